/*
 * Answers per-period questions from one table of names, extensions and record sizes, and builds
 * fixed-width text keys for replies. Period 12 has no row, so the size, extension and cacheability
 * checks fold it to period 0 first.
 */
#include "service20/history_request.h"

#include <cstdio>

#include "service20/market_code.h"

namespace qerno::service {
namespace {

struct PeriodInfo {
  std::string_view name;
  std::string_view ext;
  uint32_t recordSize;
};

// Indexed by THistoryPeriod, so the rows keep the enum's order; 30, 22 and 40 equal the packed
// sizes of TIntradayTick, TIntradayMinute and TKBar.
constexpr PeriodInfo kPeriods[] = {
    {"分笔", ".Acc", 30},     {"分时", ".Acm", 22},   {"1分钟", ".Min", 40},
    {"5分钟", ".5Min", 40},   {"日", ".Day", 40},     {"周", ".Week", 40},
    {"月", ".Mon", 40},       {"年", ".Year", 40},    {"分时信息", ".MHin", 110},
    {"日信息", ".Hin", 110},  {"", "", 1},            {"", ".Bsc", 1},
};

}  // namespace

uint32_t HistoryRecordSize(uint8_t period) {
  if (period == hpTickBars) period = hpTicks;
  return period < std::size(kPeriods) ? kPeriods[period].recordSize : 0;
}

std::string_view HistoryFileExt(uint8_t period) {
  if (period == hpTickBars) period = hpTicks;
  return period < std::size(kPeriods) ? kPeriods[period].ext : std::string_view();
}

// Period 12 is not folded here: it lies past the last row, 11, and gets an empty name.
std::string_view PeriodNames(uint8_t period) {
  return period < std::size(kPeriods) ? kPeriods[period].name : std::string_view();
}

bool IsCacheable(const THistoryRequest& request, const THistoryRange& range) {
  const uint8_t period = request.Period == hpTickBars ? static_cast<uint8_t>(hpTicks) : request.Period;
  return period < kCachedPeriods && range.Kind < rkPeriod;
}

std::string HistoryReplyKey(const THistoryRequest& request, const THistoryRange& range) {
  char text[48];
  // The casts print a negative as eight digits, First -1 as FFFFFFFF, so the text is 28 characters
  // plus the NUL.
  std::snprintf(text, sizeof text, "%02X%08X%02X%08X%08X", request.Period, static_cast<uint32_t>(request.N),
                range.Kind, static_cast<uint32_t>(range.First), static_cast<uint32_t>(range.Second));
  return CodeIdToHex(MakeCodeId(request.Market, request.CodeIndex)) + text;
}

}  // namespace qerno::service

// The reference tables ("CodeTableV2.dat", "CodeKind.dat", "MarTimes.dat") come from the
// service and from files beside the program: whatever the bytes, loading must stay inside
// them, and whatever was accepted must answer look-ups without reading past its records.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "service20/code_kind.h"
#include "service20/market_code.h"
#include "service20/market_times.h"

using namespace qerno::service;

namespace {

void CodeTable(std::span<const uint8_t> input) {
  static TCodeHandler handler("/nonexistent/qerno-fuzz/CodeTableV2.dat");
  handler.SetViewList("0000,0001,0002,001C,FFFE");
  bool loaded = false;
  try {
    loaded = handler.LoadFromBuffer(input);
  } catch (const TCodeTableError&) {
    if (handler.MarketCount() != 0 || handler.Version() != 0) std::abort();
    return;
  }
  if (!loaded) return;
  // Markets own separate runs behind the market records: together they fit there.
  const size_t records = kCodeTableHeaderSize + size_t{handler.MarketCount()} * sizeof(TMarketRecord57);
  if (records > input.size() ||
      handler.TotalCodes() * sizeof(TCodeRecord42) > input.size() - records) {
    std::abort();
  }
  for (uint16_t market : {0, 1, 2, 28, 0xFFFE}) {
    if (const auto record = handler.GetMarket(market)) {
      const uint16_t count = record->CodeCount;
      for (uint32_t i = 0; i < count && i < 64; ++i) {
        if (!handler.GetCode(market, static_cast<uint16_t>(i))) std::abort();
      }
      if (handler.GetCode(market, count)) std::abort();
    }
    handler.FindCode(market, "IF2401");
  }
}

void KindTable(std::span<const uint8_t> input) {
  TKindInMarket kinds({}, false);
  if (!kinds.LoadFromBuffer(input)) return;
  // Every kind the header counts is held: none is dropped by a repeated market.
  uint32_t announced = 0;
  std::memcpy(&announced, input.data(), sizeof announced);
  if (kinds.TotalCount() != announced) std::abort();
  if (kKindHeaderSize + kinds.TotalCount() * sizeof(TKindRecord88) > input.size()) std::abort();
  kinds.GetVersion();
  kinds.SetVersion(1);
}

void MarketTimes(std::span<const uint8_t> input) {
  TMarTradeList list({});
  if (list.LoadFromBuffer(input) != 0) {
    if (list.Count() != 0) std::abort();
    return;
  }
  if (kMarTimesHeaderSize + list.Count() * sizeof(TMarTimesItem) > input.size()) std::abort();
  for (uint16_t market = 0; market < 4; ++market) {
    const auto item = list.FindItem(market, 0);
    if (!item) continue;
    if (item->SessionMinutes() >= kMinutesPerDay * kSessionCount) std::abort();
    for (int minute = 0; minute < kMinutesPerDay; minute += 7) {
      const int index = item->MinuteIndex(minute);
      if (index < 0 || index > kSessionCount * kMinutesPerDay) std::abort();
      item->InSession(minute);
    }
    item->IsTradingDay(0);
    item->MinuteAtIndex(item->SessionMinutes() / 2);
  }
  list.TradingMinutesPerDay(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  CodeTable(input);
  KindTable(input);
  MarketTimes(input);
  return 0;
}

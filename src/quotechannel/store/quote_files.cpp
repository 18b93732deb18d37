#include "quotechannel/store/quote_files.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "quotechannel/store/history_files.h"
#include "quotechannel/store/trading_day.h"
#include "quotechannel/store/volume_day.h"

namespace qerno::channel {

namespace {

constexpr int64_t kImplausibleChange = 100'000;
// A received file larger than this is read only this far (its whole records).
constexpr size_t kMaxReceivedFileBytes = size_t{64} << 20;

bool IsComposite(int k) { return k >= kFirstCompositeIndex && k <= kLastCompositeIndex; }

int32_t SlotLimit() { return std::clamp<int32_t>(CodeCount, 0, kCodeSlots); }

// When a file was last written, on the server's clock: the server's time now less the
// file's age (the PC's own clock gives the age; its zone and its distance from the server
// do not matter). Now for a file whose time cannot be read or lies ahead.
platform::TDateTime SavedAtOnServerClock(const std::filesystem::path& file) {
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(file, ec);
  const platform::TDateTime now = ServerNow();
  if (ec) return now;
  const auto age = std::chrono::file_clock::now() - written;
  const double days = std::chrono::duration<double, std::ratio<86400>>(age).count();
  return days > 0 && std::isfinite(days) ? now - days : now;
}

}  // namespace

bool SaveAllPrices() {
  const size_t count = static_cast<size_t>(SlotLimit());
  return platform::WriteFileAtomic(
      platform::AppPath("AllPrices.dat"),
      std::string_view(reinterpret_cast<const char*>(QuoteTable.data()), count * sizeof(TQuoteRecord)));
}

void LoadAllPrices(TQuoteTable& table) {
  std::error_code ec;
  const auto path = platform::AppPath("AllPrices.dat");
  if (!std::filesystem::exists(path, ec)) return;
  table.fill(TQuoteRecord{});
  const std::string bytes = ReadFileHead(path, sizeof(TQuoteTable));
  const size_t count = std::min(bytes.size() / sizeof(TQuoteRecord), table.size());
  std::memcpy(table.data(), bytes.data(), count * sizeof(TQuoteRecord));
  for (size_t i = 0; i < count; ++i) {
    TQuoteRecord& q = table[i];
    q.CodeIndex = static_cast<uint16_t>(i);
    if (std::llabs(static_cast<int64_t>(q.Last) - q.PrevSettle) > kImplausibleChange) {
      q.Last = 0;
      q.PrevSettle = 0;
    }
  }
  if (&table != &QuoteTable) return;
  // The saved totals count the trading day the program that wrote them stood in: a live
  // item of a later one starts its count again.
  ResetQuoteVolumeDays();
  const platform::TDateTime savedAt = SavedAtOnServerClock(path);
  for (size_t i = 0; i < count; ++i) {
    const int code = static_cast<int>(i);
    SetQuoteVolumeDay(code, TradingDayOfCode(code, savedAt));
  }
}

void LoadQuoteFile(const std::filesystem::path& file, bool compositeFlag) {
  ApplyQuoteRecords(ReadFileHead(file, kMaxReceivedFileBytes), compositeFlag);
}

void ApplyQuoteRecords(std::string_view bytes, bool compositeFlag) {
  const uint32_t now = platform::GetTickCount();
  for (const TQuoteRecord& record : RecordsFromBytes<TQuoteRecord>(bytes)) {
    const int k = record.CodeIndex;
    if (!IsValidCodeIndex(k)) continue;
    TQuoteRecord& target = QuoteTable[static_cast<size_t>(k)];
    // A record older than the quote's is not taken: a quote still stale stays so, never a
    // whole record in name over an old record and the items since.
    const bool computed = compositeFlag && IsComposite(k);
    const bool taken = !computed && TakeWholeQuote(record);
    if ((taken || computed || target.Status != kStaleQuoteStatus) && target.Status != '1') target.Status = '0';
    if (k < kMaxCodeIndex) QuoteListTicks[static_cast<size_t>(k)] = now;
  }
}

void LoadDepthFile(const std::filesystem::path& file, bool compositeFlag) {
  ApplyDepthRecords(ReadFileHead(file, kMaxReceivedFileBytes), compositeFlag);
}

void ApplyDepthRecords(std::string_view bytes, bool compositeFlag) {
  const uint32_t now = platform::GetTickCount();
  for (const TDepthRecord& record : RecordsFromBytes<TDepthRecord>(bytes)) {
    const int k = record.CodeIndex;
    if (k >= kMaxCodeIndex) continue;
    if (!(compositeFlag && IsComposite(k))) DepthTable[static_cast<size_t>(k)] = record;
    DepthListTicks[static_cast<size_t>(k)] = now;
  }
}

void MarkQuotesStale() {
  for (int32_t i = 0; i < SlotLimit(); ++i) QuoteTable[static_cast<size_t>(i)].Status = kStaleQuoteStatus;
}

}  // namespace qerno::channel

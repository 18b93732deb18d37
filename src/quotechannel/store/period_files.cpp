#include "quotechannel/store/period_files.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <system_error>

#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "quotechannel/store/bar_keys.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/kline_periods.h"
#include "quotechannel/store/live_bars.h"
#include "quotechannel/store/trading_day.h"
#include "quotechannel/store/period_rollup.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"

namespace qerno::channel {

namespace fs = std::filesystem;

namespace {

constexpr size_t kRebuildKeepBars = 5'000;
constexpr size_t kAppendKeepBars = 15'000;
// A bar whose volume can't be told from the running totals is dropped when the total is
// this large (a restart of the day's count), else it takes the whole total.
constexpr int64_t kLargeUnknownVolume = 3'000;

int32_t ClampVolume(int64_t v) { return SaturateInt32(v); }

// A bar opened by its first trade.
TBarRecord OpenBar(int32_t timeKey, int32_t price) {
  TBarRecord bar{};
  bar.TimeKey = timeKey;
  bar.OpenPrice = bar.HighPrice = bar.LowPrice = bar.ClosePrice = price;
  return bar;
}

// A later trade inside an open bar.
void ExtendBar(TBarRecord& bar, int32_t price) {
  bar.HighPrice = std::max(bar.HighPrice, price);
  bar.LowPrice = std::min(bar.LowPrice, price);
  bar.ClosePrice = price;
}

bool WriteBars(const fs::path& file, const std::vector<TBarRecord>& bars) {
  return platform::WriteFileAtomic(file, RecordsToBytes(bars));
}

uint32_t CompactDatePart(uint32_t key) { return key >> 11; }

// Puts the bars of one trading day into a compact-keyed minute file. A trading day runs
// from the evening of the weekday before (its night, after midnight on the calendar's next
// day) to its day session's close: the stored bars of that day within the span the new bars
// cover give way to them, and every other stored bar stays, so a reply never leaves a day
// with less than the file held of it, nor touches another day's.
bool ReplaceDateBars(const fs::path& file, int32_t date, const std::vector<TBarRecord>& bars) {
  const uint32_t dayFirst = CompactTimeOf(CalendarDateOfTradeMinute(date, kEveningTradeMinute), kEveningTradeMinute);
  const uint32_t dayLast = CompactTimeOf(date, kEveningTradeMinute - 1);
  if (dayFirst == 0 || dayLast == 0) return false;
  std::vector<TBarRecord> fresh;
  for (const TBarRecord& bar : bars) {
    const auto key = static_cast<uint32_t>(bar.TimeKey);
    if (dayFirst <= key && key <= dayLast && (fresh.empty() || key > static_cast<uint32_t>(fresh.back().TimeKey))) {
      fresh.push_back(bar);
    }
  }
  if (fresh.empty()) return false;
  const auto from = static_cast<uint32_t>(fresh.front().TimeKey);
  const auto to = static_cast<uint32_t>(fresh.back().TimeKey);
  auto bytes = ReadFileForRewrite(file);
  if (!bytes) return false;
  auto existing = RecordsFromBytes<TBarRecord>(*bytes);
  std::vector<TBarRecord> out;
  out.reserve(existing.size() + fresh.size());
  size_t i = 0;
  while (i < existing.size() && static_cast<uint32_t>(existing[i].TimeKey) < from) out.push_back(existing[i++]);
  out.insert(out.end(), fresh.begin(), fresh.end());
  for (; i < existing.size(); ++i) {
    if (static_cast<uint32_t>(existing[i].TimeKey) > to) out.push_back(existing[i]);
  }
  return WriteBars(file, out);
}

}  // namespace

int32_t BuildPeriodFile(int codeIndex, int kind, bool fromRealFolders, int length) {
  if (kind < 0 || kind > 5) return 0;  // years and seasons have no source file
  auto code = CodeFileComponent(codeIndex);
  auto target = BarFilePath(kind, length, codeIndex);
  if (!code || !target) return 0;
  std::string folder;
  if (!fromRealFolders) {
    folder = "TEMP\\";
  } else if (kind >= 1 && kind <= 3) {
    folder = "Day\\";
  } else if (kind == 4 && length > 0) {
    folder = "Min\\";
  } else if (kind == 5) {
    folder = "OneMin\\";
  }
  fs::path source = platform::AppPath(folder + *code + (kind <= 3 ? ".Day" : ".Min"));
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) return 0;
  auto bars = RecordsFromBytes<TBarRecord>(ReadBarFileTail(source));
  if (kind >= 1 && kind <= 3) {
    // A key of no date would become its week's or month's key, or count as one of N days
    // and move every group after it.
    std::erase_if(bars, [](const TBarRecord& b) { return BarKeyFormOf(b.TimeKey) != TBarKeyForm::DateNumber; });
    TBarRecord live{};
    BuildLiveDayBar(codeIndex, live);
    AppendLiveBar(live, bars);
  }
  CombineBars(kind, length, bars);
  if (bars.empty()) return 0;
  fs::create_directories(target->parent_path(), ec);
  if (!WriteBars(*target, bars)) return 0;
  return static_cast<int32_t>(bars.size());
}

TTickRollup RollTicksIntoFile(const fs::path& file, int length, const TSessionMinutes& session,
                              bool recreate, std::string_view ticks, bool rebuild) {
  TTickRollup result;
  if (!recreate && platform::IsRefusedFile(file, kMaxStoreFileBytes)) return result;  // unreadable: left alone
  if (!recreate) {
    result.Bars = RecordsFromBytes<TBarRecord>(ReadLastRecords(
        file, sizeof(TBarRecord), rebuild ? kRebuildKeepBars : kAppendKeepBars));
  }
  const auto records = RecordsFromBytes<TMinuteRecord>(ticks);
  if (!records.empty()) result.LastTickKey = records.back().TickTime;

  bool open = false;
  TBarRecord current{};
  int64_t startVolume = 0;
  int64_t lastVolume = 0;
  int64_t previousVolume = 0;
  uint32_t previousDate = 0;
  bool anyTick = false;

  auto close = [&]() {
    if (!open) return;
    int64_t volume = lastVolume - startVolume;
    if (volume <= 0) {
      if (lastVolume >= kLargeUnknownVolume) return;
      volume = lastVolume;
    }
    current.BarVolume = ClampVolume(volume);
    current.BarAmount = 0;
    InsertBarSorted(current, result.Bars);
  };

  for (const auto& tick : records) {
    if (tick.TotalVolume <= 0 || tick.TickPrice == 0 || tick.TickTime == 0) continue;
    const uint32_t date = DosDatePart(tick.TickTime);
    if (rebuild) {
      if (anyTick && date != previousDate) previousVolume = 0;  // a new day counts from 0
      if (tick.TotalVolume < previousVolume) continue;
    }
    const int32_t price = tick.TickPrice;  // packed record: fields are read by value
    TBarRecord t{};
    t.TimeKey = tick.TickTime;
    if (!open || StartsNewBar(t, current.TimeKey, length, session)) {
      close();
      current = OpenBar(t.TimeKey, price);
      current.BarOpenInterest = tick.TickOpenInterest;
      startVolume = previousVolume;
      open = true;
    } else {
      ExtendBar(current, price);
      current.BarOpenInterest = tick.TickOpenInterest;
    }
    lastVolume = tick.TotalVolume;
    previousVolume = tick.TotalVolume;
    previousDate = date;
    anyTick = true;
  }
  close();
  // Nothing to show never replaces what the file holds.
  if (!result.Bars.empty()) result.Written = WriteBars(file, result.Bars);
  return result;
}

TTickRollup RebuildMinutePeriodFile(int length, int codeIndex, bool recreate,
                                    std::string_view ticks) {
  auto file = MinutePeriodFilePath(codeIndex, length);
  if (!file) return {};
  return RollTicksIntoFile(*file, length, SessionOf(codeIndex), recreate, ticks, true);
}

TTickRollup AppendTicksToPeriodFile(int length, int codeIndex, bool recreate,
                                    std::string_view ticks) {
  auto file = MinutePeriodFilePath(codeIndex, length);
  if (!file) return {};
  return RollTicksIntoFile(*file, length, SessionOf(codeIndex), recreate, ticks, false);
}

std::vector<TBarRecord> TradesToMinuteBars(int32_t date, std::string_view trades,
                                           bool keepZeroVolume) {
  std::vector<TBarRecord> bars;
  if (CompactTimeOf(date, 0) == 0) return bars;
  bool open = false;
  TBarRecord current{};
  int minute = -1;
  int64_t startVolume = 0, lastVolume = 0, previousVolume = 0;
  auto close = [&]() {
    if (!open) return;
    int64_t volume = lastVolume - startVolume;
    if (volume < 0 || (volume == 0 && !keepZeroVolume)) return;
    current.BarVolume = ClampVolume(volume);
    bars.push_back(current);
  };
  for (auto r : RecordsFromBytes<TTickRecord>(trades)) {
    if (r.TickVolume < 1 || r.TickLast == 0 || r.AxisMinute == 0) continue;
    // The night's opening auction trades into the night's first minute, as the exchanges'
    // and the service's minute bars have it: no bar stands before the session.
    if (r.AxisMinute == kNightAuctionTradeMinute) r.AxisMinute = kNightAuctionTradeMinute + 1;
    const int32_t price = r.TickLast;  // packed record: fields are read by value
    if (!open || r.AxisMinute != minute) {
      close();
      // The minute's own date: a night's on the evening before the trading day, after
      // midnight on the calendar's next day; 0 for a minute no day holds.
      const int32_t key = static_cast<int32_t>(CompactTimeOf(CalendarDateOfTradeMinute(date, r.AxisMinute), r.AxisMinute));
      if (key == 0) {
        open = false;
        continue;
      }
      current = OpenBar(key, price);
      minute = r.AxisMinute;
      // A total below the one before it is a count that started again: the night session
      // opens the next trading day.
      startVolume = r.TickVolume < previousVolume ? 0 : previousVolume;
      open = true;
    } else {
      ExtendBar(current, price);
    }
    current.BarOpenInterest = r.TickOI;
    lastVolume = r.TickVolume;
    previousVolume = r.TickVolume;
  }
  close();
  return bars;
}

bool MergeMinuteTradesIntoFile(std::string_view stream, const fs::path& file) {
  if (stream.size() < sizeof(int32_t)) return false;
  int32_t date = 0;
  std::memcpy(&date, stream.data(), sizeof date);
  auto records = RecordsFromBytes<TTickRecord>(stream.substr(sizeof date));
  std::reverse(records.begin(), records.end());  // stored newest first
  auto bars = TradesToMinuteBars(date, RecordsToBytes(records), true);
  return ReplaceDateBars(file, date, bars);
}

void CombineCompactMinuteBars(int length, std::vector<TBarRecord>& bars) {
  if (length <= 1 || bars.empty()) return;
  auto group = [length](const TBarRecord& b) {
    uint32_t key = static_cast<uint32_t>(b.TimeKey);
    int clock = static_cast<int>(((key >> 6) & 31u) * 60 + (key & 63u));
    return std::pair<uint32_t, int>(CompactDatePart(key), clock / length);
  };
  std::vector<TBarRecord> out{bars[0]};
  for (size_t i = 1; i < bars.size(); ++i) {
    const TBarRecord& b = bars[i];
    TBarRecord& last = out.back();
    if (group(b) == group(last)) {
      last.HighPrice = std::max(last.HighPrice, b.HighPrice);
      last.LowPrice = std::min(last.LowPrice, b.LowPrice);
      last.ClosePrice = b.ClosePrice;
      last.BarOpenInterest = b.BarOpenInterest;
      last.BarVolume = ClampVolume(static_cast<int64_t>(last.BarVolume) + b.BarVolume);
      last.BarAmount = ClampVolume(static_cast<int64_t>(last.BarAmount) + b.BarAmount);
    } else {
      out.push_back(b);
    }
  }
  bars = std::move(out);
}

void BuildBarsFromTrades(int32_t date, std::string_view trades, int length) {
  auto bars = TradesToMinuteBars(date, trades, false);
  CombineCompactMinuteBars(length, bars);
  SetChartBars(std::move(bars));
}

bool WriteOneMinuteBarsFromTrades(int32_t date, std::string_view trades, const fs::path& file) {
  auto bars = TradesToMinuteBars(date, trades, false);
  if (bars.empty()) return false;
  return WriteBars(file, bars);
}

bool WriteMinuteFileFromTrades(int32_t date, std::string_view trades, const fs::path& file) {
  return ReplaceDateBars(file, date, TradesToMinuteBars(date, trades, false));
}

}  // namespace qerno::channel

#include "quotechannel/store/period_rollup.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "quotechannel/store/bar_keys.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::channel {

namespace {

int64_t FloorDiv7(int64_t a) { return a >= 0 ? a / 7 : -((-a + 6) / 7); }

bool SameWeek(int32_t a, int32_t b) {
  int64_t da = 0, db = 0;
  if (!DayNumberOf(a / 10000, a / 100 % 100, a % 100, da)) return false;
  if (!DayNumberOf(b / 10000, b / 100 % 100, b % 100, db)) return false;
  return FloorDiv7(da) == FloorDiv7(db);
}

// The user period groups N bars counted from the first; no length groups nothing.
bool SameUserPeriod(int length, size_t index) {
  return length > 0 && index % static_cast<size_t>(length) != 0;
}

// Minute bars of one day whose trading minutes fall in one step, whatever form their keys
// are written in (a month-day-time key's day never equals a packed key's).
bool SameMinuteGroup(int64_t step, const TBarRecord& b, const TBarRecord& c) {
  if (step <= 0) return false;
  const auto x = BarKeyMinute(b.TimeKey);
  const auto y = BarKeyMinute(c.TimeKey);
  return x && y && x->Day == y->Day && x->TradeMinute / step == y->TradeMinute / step;
}

using SamePeriodFn = bool (*)(int, int, const TBarRecord&, const TBarRecord&, size_t);

int32_t Combine(int kind, int length, std::vector<TBarRecord>& bars, SamePeriodFn same,
                bool clearReserved) {
  if (bars.size() > kMaxChartBars) {
    bars.clear();
    return 0;
  }
  if (kind == 0 || (kind == 4 && length <= 1)) return static_cast<int32_t>(bars.size());
  if (bars.empty()) return 0;
  std::vector<TBarRecord> out;
  out.reserve(bars.size());
  out.push_back(bars[0]);
  for (size_t i = 1; i < bars.size(); ++i) {
    const TBarRecord& b = bars[i];
    TBarRecord& last = out.back();
    if (same(kind, length, b, last, i)) {
      last.HighPrice = std::max(last.HighPrice, b.HighPrice);
      last.LowPrice = std::min(last.LowPrice, b.LowPrice);
      last.ClosePrice = b.ClosePrice;
      last.BarOpenInterest = b.BarOpenInterest;
      last.BarVolume = SaturateInt32(int64_t{last.BarVolume} + b.BarVolume);
      last.BarAmount = SaturateInt32(int64_t{last.BarAmount} + b.BarAmount);
      if (clearReserved) last.Reserved = 0;
    } else {
      out.push_back(b);
    }
  }
  bars = std::move(out);
  return static_cast<int32_t>(bars.size());
}

// A date, not merely eight digits: packed minute keys have eight digits too.
bool IsDateKey(int32_t key) { return BarKeyFormOf(key) == TBarKeyForm::DateNumber; }

// The kinds whose bars are keyed by dates and kept in date order.
bool IsDayKind(int kind) { return kind == 0 || kind == 1 || kind == 2 || kind == 6 || kind == 7; }

void SortByKey(std::vector<TBarRecord>& bars) {
  auto byKey = [](const TBarRecord& a, const TBarRecord& b) { return a.TimeKey < b.TimeKey; };
  if (!std::is_sorted(bars.begin(), bars.end(), byKey)) std::stable_sort(bars.begin(), bars.end(), byKey);
}

bool StartsWith(const std::vector<TBarRecord>& held, const std::vector<TBarRecord>& bars) {
  return held.size() >= bars.size() &&
         (bars.empty() ||
          std::memcmp(held.data(), bars.data(), bars.size() * sizeof(TBarRecord)) == 0);
}

// Keeps at most the newest kMaxChartBars bars.
void KeepNewest(std::vector<TBarRecord>& bars) {
  if (bars.size() > kMaxChartBars) {
    bars.erase(bars.begin(), bars.end() - static_cast<ptrdiff_t>(kMaxChartBars));
  }
}

bool IsZeroBar(const TBarRecord& bar) {
  static const TBarRecord kZero{};
  return std::memcmp(&bar, &kZero, sizeof bar) == 0;
}

// Cuts the bars from the first one equal to the marker (nothing is left when that is the
// first bar), then makes the stream's first bar the new marker.
void CutAtMarker(std::vector<TBarRecord>& bars, TBarRecord& marker) {
  if (bars.empty()) return;
  TBarRecord first = bars.front();
  if (!IsZeroBar(marker)) {
    auto it = std::find_if(bars.begin(), bars.end(),
                           [&](const TBarRecord& b) { return SameBarFields(b, marker); });
    bars.erase(it, bars.end());
  }
  marker = first;
}

void PrependUnlessPresent(std::vector<TBarRecord>& held, const std::vector<TBarRecord>& bars) {
  if (StartsWith(held, bars)) return;
  // A block goes in front of the bars held; a block that reaches into them (the newest
  // block holds today's bars, which the chart may hold already, built from today's trades)
  // stands for the spans it covers: the bars held inside them go, every other stays where
  // its time puts it. Keys without a year are read in time order: a block of December
  // before January's bars reaches into none of them.
  std::vector<TBarRecord> out;
  out.reserve(held.size() + bars.size());
  if (!bars.empty()) {
    const TBlockTimes times = BlockTimesBeside(bars, held);
    const auto [first, last] = std::minmax_element(times.Block.begin(), times.Block.end());
    for (size_t i = 0; i < held.size(); ++i) {
      if (times.Held[i] < *first) out.push_back(held[i]);
    }
    out.insert(out.end(), bars.begin(), bars.end());
    for (size_t i = 0; i < held.size(); ++i) {
      if (times.Held[i] > *last) out.push_back(held[i]);
    }
  } else {
    out = held;
  }
  held = std::move(out);
  KeepNewest(held);
}

std::vector<TBarRecord> ReadNewest(std::string_view stream, size_t& bytes) {
  std::string_view tail = LastRecordsOf(stream, sizeof(TBarRecord), kMaxChartBars);
  bytes = tail.size();
  return RecordsFromBytes<TBarRecord>(tail);
}

}  // namespace

int SeasonOfMonth(int month) {
  if (month < 1 || month > 12) return 0;
  return (month - 1) / 3 + 1;
}

bool SameDayPeriod(int kind, int length, const TBarRecord& b, const TBarRecord& c, size_t index) {
  switch (kind) {
    case 1:
      return SameWeek(b.TimeKey, c.TimeKey);
    case 2:
      return b.TimeKey / 100 == c.TimeKey / 100;
    case 3:
      return SameUserPeriod(length, index);
    case 4:
      return length > 1 && SameMinuteGroup(5 * static_cast<int64_t>(length), b, c);
    case 6:
      return b.TimeKey / 10000 == c.TimeKey / 10000;
    case 7:
      return b.TimeKey / 10000 == c.TimeKey / 10000 &&
             SeasonOfMonth(b.TimeKey / 100 % 100) == SeasonOfMonth(c.TimeKey / 100 % 100);
    default:
      return false;
  }
}

bool SameMinutePeriod(int kind, int length, const TBarRecord& b, const TBarRecord& c,
                      size_t index) {
  switch (kind) {
    case 1:
    case 2:
    case 3:
      return SameDayPeriod(kind, length, b, c, index);
    case 4:
      return length > 1 && SameMinuteGroup(5 * static_cast<int64_t>(length), b, c);
    case 5:
      return length > 1 && SameMinuteGroup(length, b, c);
    default:
      return false;
  }
}

int32_t CombineBars(int kind, int length, std::vector<TBarRecord>& bars) {
  return Combine(kind, length, bars, &SameDayPeriod, true);
}

int32_t CombineMinuteBars(int kind, int length, std::vector<TBarRecord>& bars) {
  return Combine(kind, length, bars, &SameMinutePeriod, false);
}

bool LiveBarAllowed(const TLiveBarState& state) {
  if (state.CurrentTradeMinute <= state.Session.OpenMinute ||
      state.CurrentTradeMinute >= state.Session.CloseMinute + 10) {
    return false;
  }
  // The bar date's day from 05:00: a minute after midnight lies in the evening's.
  platform::TDateTime date = 0;
  if (platform::NumberToDate(state.BarDate, date)) {
    const int clock = (state.CurrentTradeMinute + 300) % 1440;
    if (!platform::IsTradingDay(state.Hours, clock < 300 ? date - 1 : date)) return false;
  }
  return true;
}

TBarRecord ShownLiveBar(const TLiveBarState& state) {
  TBarRecord live = state.LiveBar;
  if (live.TimeKey != 0 && !LiveBarAllowed(state)) live.TimeKey = 0;
  return live;
}

void AppendLiveBar(const TBarRecord& live, std::vector<TBarRecord>& bars) {
  if (live.TimeKey == 0) return;
  if (!bars.empty()) {
    TBarRecord& last = bars.back();
    if (last.BarVolume == live.BarVolume && last.BarOpenInterest == live.BarOpenInterest &&
        last.OpenPrice == live.OpenPrice && last.HighPrice == live.HighPrice &&
        last.LowPrice == live.LowPrice && last.ClosePrice == live.ClosePrice) {
      return;
    }
    if (last.TimeKey == live.TimeKey) {
      last = live;
      return;
    }
    if (last.TimeKey > live.TimeKey) return;
  }
  if (bars.size() >= kMaxChartBars) bars.erase(bars.begin());
  bars.push_back(live);
}

std::vector<TBarRecord> RollUpWithLiveBar(std::vector<TBarRecord> bars, const TLiveBarState& state,
                                          int kind, int length, bool chartWasEmpty) {
  // Before the roll-up: a stray key would become its group's key, and the whole week,
  // month, season or year would then go as one bar of no date; among N-day bars it would
  // count as a day and move every group after it.
  if (IsDayKind(kind) || kind == 3) std::erase_if(bars, [](const TBarRecord& b) { return !IsDateKey(b.TimeKey); });
  if (kind != 4 && chartWasEmpty) AppendLiveBar(ShownLiveBar(state), bars);
  if ((kind != 0 && kind != 4) || length > 1) CombineBars(kind, length, bars);
  // Only a real multiple (2, 4, ...) moves keys: plain 5-minute bars would collide. A
  // minute key off the ten-minute grid moves back five minutes, in the form it is written
  // in (a month-day-time key's last digit is its minute's).
  if (kind == 4 && length >= 2 && length % 2 == 0 && bars.size() > 1) {
    for (auto& bar : bars) {
      const auto at = BarKeyMinute(bar.TimeKey);
      if (at && at->TradeMinute % 10 != 0) bar.TimeKey = BarKeyPlusMinutes(bar.TimeKey, -5);
    }
  }
  return bars;
}

size_t LoadBarsForPeriod(const TLiveBarState& state, std::string_view stream, int kind,
                         int length) {
  size_t bytes = 0;
  auto bars = ReadNewest(stream, bytes);
  SetChartBars(RollUpWithLiveBar(std::move(bars), state, kind, length, ChartBars.empty()));
  return bytes;
}

size_t LoadPeriodBarsFromStream(const TLiveBarState& state, std::string_view stream, int kind,
                                int length) {
  size_t bytes = 0;
  auto bars = ReadNewest(stream, bytes);
  std::vector<TBarRecord> held = ChartBars;
  // A reply may list its days newest first: the days are put in order before they are
  // grouped into weeks or months, so that each group gets its own first and last day.
  if (IsDayKind(kind) || kind == 3) SortByKey(bars);
  if (kind == 4) {
    CutAtMarker(bars, MinuteBlockBar);
    bool sessionOn = state.Session.OpenMinute <= state.CurrentTradeMinute &&
                     state.CurrentTradeMinute < state.Session.CloseMinute;
    if (!held.empty() && sessionOn && !bars.empty()) bars.pop_back();
  }
  bars = RollUpWithLiveBar(std::move(bars), state, kind, length, held.empty());
  // Day bars go through the sorted insert also into an empty chart: what the chart holds
  // is what the callers store in the comparison and composite leg files.
  if (IsDayKind(kind)) {
    std::erase_if(held, [](const TBarRecord& b) { return !IsDateKey(b.TimeKey); });
    InsertBarsSorted(bars, held);
    KeepNewest(held);
  } else if (held.empty()) {
    held = std::move(bars);
  } else if (kind == 4) {
    PrependUnlessPresent(held, bars);
  }
  SetChartBars(std::move(held));
  return bytes;
}

size_t LoadPeriodBars(int kind, int length, std::string_view stream) {
  size_t bytes = 0;
  auto bars = ReadNewest(stream, bytes);
  if (length > 1) CombineMinuteBars(kind, length, bars);
  SetChartBars(std::move(bars));
  return bytes;
}

namespace {

std::vector<TBarRecord> ComparisonBlock(int length, std::string_view stream, int kind,
                                        size_t& bytes) {
  auto bars = ReadNewest(stream, bytes);
  if (kind == 5) CutAtMarker(bars, ComparisonBar);
  if (length > 1) CombineMinuteBars(kind, length, bars);
  return bars;
}

}  // namespace

size_t LoadComparisonBars(int length, std::string_view stream, int kind) {
  size_t bytes = 0;
  auto bars = ComparisonBlock(length, stream, kind, bytes);
  if (kind == 5) {
    std::vector<TBarRecord> held = ChartBars;
    PrependUnlessPresent(held, bars);
    SetChartBars(std::move(held));
  }
  return bytes;
}

size_t BuildComparisonFile(int length, std::string_view stream, std::string& out, int kind,
                           int32_t& count) {
  ComparisonBar = TBarRecord{};
  size_t bytes = 0;
  auto bars = ComparisonBlock(length, stream, kind, bytes);
  auto held = RecordsFromBytes<TBarRecord>(out);
  if (kind == 5) {
    PrependUnlessPresent(held, bars);
    out = RecordsToBytes(held);
  }
  count = static_cast<int32_t>(held.size());
  return bytes;
}

}  // namespace qerno::channel

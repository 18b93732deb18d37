#pragma once
// Combining bars into longer periods, and the loaders that fill the chart bars from a
// bar stream with today's live bar.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/trading_calendar.h"
#include "quotechannel/store/history_files.h"
#include "quotechannel/store/kline_records.h"

namespace qerno::channel {

// 1..4 for the months of each season, 0 for any other number.
int SeasonOfMonth(int month);

// Whether bar b (the `index`-th bar of the input) falls in the period of bar c.
// Day-keyed bars (YYYYMMDD) and chart-minute-keyed bars (MMDD x 10,000 + trading minute).
bool SameDayPeriod(int kind, int length, const TBarRecord& b, const TBarRecord& c, size_t index);
bool SameMinutePeriod(int kind, int length, const TBarRecord& b, const TBarRecord& c,
                      size_t index);

// Rolls the bars up in place; the new count. More than 15,001 bars give 0.
int32_t CombineBars(int kind, int length, std::vector<TBarRecord>& bars);
int32_t CombineMinuteBars(int kind, int length, std::vector<TBarRecord>& bars);

// What the loaders need to know about the live day bar and the session.
struct TLiveBarState {
  TBarRecord LiveBar{};         // BuildLiveDayBar; TimeKey 0 = none
  int CurrentTradeMinute = 1439;
  TSessionMinutes Session;
  int32_t BarDate = 0;          // YYYYMMDD of the store's bar date
  platform::TTradingHours Hours;  // which days the instrument's market trades (TradingHoursOf)
};

// Adds today's live bar (TimeKey 0 = none) behind the bars read unless the last bar
// already shows it. One bar per key: a last bar of the same date is replaced, and a live
// bar older than the last bar is not added. At the roll-up limit the oldest bar goes.
void AppendLiveBar(const TBarRecord& live, std::vector<TBarRecord>& bars);

// Whether the live bar may be shown at this time: not before the open or well after the
// close, nor on a day from 05:00 to 05:00 the market does not trade (a weekend from
// Saturday's 05:00 on, a holiday its market lists).
bool LiveBarAllowed(const TLiveBarState& state);
// The live bar of `state` where it may be shown (LiveBarAllowed), else a bar with TimeKey 0:
// what a list or chart of day bars folds in behind the stored ones with AppendLiveBar.
TBarRecord ShownLiveBar(const TLiveBarState& state);

// Steps of the day-bar loader over bars already read: for the periods keyed by dates, the
// bars whose key is no date dropped; the live bar appended (when kept and new), the roll-up
// and the 5-minute key correction. `chartWasEmpty` is whether the chart held no bars before.
std::vector<TBarRecord> RollUpWithLiveBar(std::vector<TBarRecord> bars, const TLiveBarState& state,
                                          int kind, int length, bool chartWasEmpty);

// Fill ChartBars from a bar stream: the newest 15,001 whole bars of the stream are used.
// The result is the byte count of the bars read.
size_t LoadBarsForPeriod(const TLiveBarState& state, std::string_view stream, int kind,
                         int length);
size_t LoadPeriodBarsFromStream(const TLiveBarState& state, std::string_view stream, int kind,
                                int length);
size_t LoadPeriodBars(int kind, int length, std::string_view stream);
size_t LoadComparisonBars(int length, std::string_view stream, int kind);
// As LoadComparisonBars with `out` (a stream of bars) in place of ChartBars.
size_t BuildComparisonFile(int length, std::string_view stream, std::string& out, int kind,
                           int32_t& count);

}  // namespace qerno::channel

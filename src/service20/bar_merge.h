#pragma once
// Bars of a multiple of a period (15 one-minute bars as one 15-minute bar, 2 weeks as one
// bar) and ticks gathered into bars of N seconds, for the answers of the history cache.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "service20/history_records.h"

namespace qerno::service {

class TMarTradeItem;

// Merge kinds: the history period minus 2.
enum TMergeKind : int {
  mkMinute = 0,
  mkFiveMinutes = 1,
  mkDay = 2,
  mkWeek = 3,
  mkMonth = 4,
  mkYear = 5,
};

// Merges the bars in place by the calendar: N minutes, N x 5 minutes, N days, 7 x N days,
// N months or N years from the merged bar's first bar. A merged bar keeps the time of its
// first bar. False, with nothing changed, when n < 1, the array is empty or the kind is
// unknown; outCount is the number of merged bars at the front of the array.
bool MergeBars(int kind, int32_t n, std::span<TKBar> bars, size_t& outCount);

// As MergeBars, with minute bars (kinds 0 and 1) counted in buckets of the market's
// session minutes. A finished merged bar is stamped with the end of its bucket (minute
// kinds) or the time of its last bar (other kinds); the last merged bar keeps the time of
// its last bar. Without sessions (sessions null or none used) minute bars are merged by
// the calendar.
bool MergeBarsInSessions(int kind, int32_t n, std::span<TKBar> bars,
                         const TMarTradeItem* sessions, size_t& outCount);

// Bars of N seconds from ticks: a tick more than N seconds after the first tick of the bar
// in progress (or every tick, when N < 0) starts a new bar.
std::vector<TKBar> TicksToBars(std::span<const TIntradayTick> ticks, int32_t seconds);
// The same over a byte stream of ticks, replaced by the bytes of the bars. A partial tick
// at the end of the stream is dropped.
void TicksToBars(std::string& stream, int32_t seconds);

}  // namespace qerno::service

#pragma once
// Bars of a multiple of a period (15 one-minute bars as one 15-minute bar, 2 weeks as one
// bar) and ticks gathered into bars of N seconds, for the answers of the history cache.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qerno::service {

class TMarTradeItem;

#pragma pack(push, 1)
// One bar of the intraday record and of the bar cache files.
struct TKBar {
  uint32_t Time;  // seconds since 1900
  int32_t Open;
  int32_t High;
  int32_t Low;
  int32_t Close;
  int32_t OpenInterest;
  uint32_t Volume;
  uint32_t Amount;
  int32_t Average;  // settlement (average) price
  uint32_t Reserved;
};

// One tick of the intraday record and of the ".Acc" cache files.
struct TIntradayTick {
  uint32_t Time;    // seconds since 1900
  uint32_t Volume;  // cumulative volume of the day
  int32_t OpenInterest;
  int32_t Last;
  int16_t SettleDiff;  // settlement - last, low 16 bits
  int16_t BidDiff;     // last - bid 1, low 16 bits
  int16_t AskDiff;     // ask 1 - last, low 16 bits
  uint32_t BidVolume1;
  uint32_t AskVolume1;
};
#pragma pack(pop)
static_assert(sizeof(TKBar) == 40);
static_assert(offsetof(TKBar, Open) == 4);
static_assert(offsetof(TKBar, High) == 8);
static_assert(offsetof(TKBar, Low) == 12);
static_assert(offsetof(TKBar, Close) == 16);
static_assert(offsetof(TKBar, OpenInterest) == 20);
static_assert(offsetof(TKBar, Volume) == 24);
static_assert(offsetof(TKBar, Amount) == 28);
static_assert(offsetof(TKBar, Average) == 32);
static_assert(offsetof(TKBar, Reserved) == 36);
static_assert(sizeof(TIntradayTick) == 30);
static_assert(offsetof(TIntradayTick, Volume) == 4);
static_assert(offsetof(TIntradayTick, OpenInterest) == 8);
static_assert(offsetof(TIntradayTick, Last) == 12);
static_assert(offsetof(TIntradayTick, SettleDiff) == 16);
static_assert(offsetof(TIntradayTick, BidDiff) == 18);
static_assert(offsetof(TIntradayTick, AskDiff) == 20);
static_assert(offsetof(TIntradayTick, BidVolume1) == 22);
static_assert(offsetof(TIntradayTick, AskVolume1) == 26);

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

/*
 * Checks how price bars are merged into longer bars and how ticks are gathered into bars, on small
 * hand-built inputs. The builders derive bar fields from one price, so an expected Open, Close or
 * Average shows which input it came from. Both merge functions work in place: results go to the
 * front of the array and their number into count, so entries past count are not results. MergeBars
 * stamps a merged bar with its first bar's time, while MergeBarsInSessions stamps it with an end
 * time. TicksToBars returns a new vector, or replaces a string's tick bytes with bars.
 */
#include "service20/bar_merge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/date_time.h"
#include "service20/market_times.h"
#include "service20/sec1900_clock.h"

namespace qerno::service {
namespace {

uint32_t At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return DateTimeToSec1900(platform::EncodeDate(year, month, day)) +
         static_cast<uint32_t>(hour * 3600 + minute * 60 + second);
}

// OpenInterest and Average differ from the price on purpose: a test can tell an average carried
// over from a bar (price + 1) from one recomputed as amount over volume.
TKBar Bar(uint32_t time, int32_t price, uint32_t volume = 1, uint32_t amount = 0) {
  TKBar bar{};
  bar.Time = time;
  bar.Open = bar.High = bar.Low = bar.Close = price;
  bar.OpenInterest = price * 10;
  bar.Volume = volume;
  bar.Amount = amount;
  bar.Average = price + 1;
  return bar;
}

// Takes count separately because a merge leaves the vector at its old size, with leftovers behind
// the merged bars.
std::vector<uint32_t> Times(const std::vector<TKBar>& bars, size_t count) {
  std::vector<uint32_t> times;
  for (size_t i = 0; i < count; ++i) times.push_back(bars[i].Time);
  return times;
}

// 1-minute bars stamped with the end of their minute, for every minute of the sessions.
std::vector<TKBar> SessionMinuteBars(uint32_t day, std::initializer_list<std::pair<int, int>> sessions) {
  std::vector<TKBar> bars;
  for (auto [start, end] : sessions) {
    // Starts one past the session's start because stamps are minute ends: 540 to 690 gives
    // 541..690, 150 bars.
    for (int minute = start + 1; minute <= end; ++minute) {
      // The minute of the day serves as the price, so Open and Close name the first and last
      // minute merged. Volume 2 makes a full 30-minute bucket sum to 60.
      bars.push_back(Bar(day + static_cast<uint32_t>(minute) * 60, minute, 2, 20));
    }
  }
  return bars;
}

// Session bounds are minutes since midnight: {540, 690} is 9:00 to 11:30 and {810, 900} is 13:30
// to 15:00. Slots not given stay zero, so an empty list yields an item without sessions.
TMarTradeItem Sessions(std::initializer_list<std::pair<uint16_t, uint16_t>> sessions) {
  TMarTimesItem item{};
  int i = 0;
  for (auto [start, end] : sessions) item.Sessions[i++] = {start, end};
  return TMarTradeItem(item);
}

TEST(MergeBarsTest, OneDayPerBarLeavesDailyBarsAsTheyAre) {
  std::vector<TKBar> bars = {Bar(At(2024, 1, 2), 10), Bar(At(2024, 1, 3), 11), Bar(At(2024, 1, 4), 12)};
  const std::vector<TKBar> before = bars;
  size_t count = 0;
  ASSERT_TRUE(MergeBars(mkDay, 1, bars, count));
  ASSERT_EQ(count, 3u);
  // Comparing bytes covers Average too: it stays price + 1, where recomputing it from amount 0 and
  // volume 1 would give 0.
  EXPECT_EQ(std::memcmp(bars.data(), before.data(), sizeof(TKBar) * 3), 0);
}

TEST(MergeBarsTest, MergedBarSumsAndAverages) {
  TKBar first = Bar(At(2024, 1, 2, 9, 1), 100, 10, 100);
  first.High = 105;
  first.Low = 95;
  TKBar second = Bar(At(2024, 1, 2, 9, 2), 102, 30, 600);
  second.High = 110;
  second.Low = 0;  // no trade low: must not lower the merged low
  std::vector<TKBar> bars = {first, second};
  size_t count = 0;
  ASSERT_TRUE(MergeBars(mkMinute, 5, bars, count));
  ASSERT_EQ(count, 1u);
  const TKBar& merged = bars[0];
  EXPECT_EQ(merged.Time, first.Time);
  EXPECT_EQ(merged.Open, 100);
  EXPECT_EQ(merged.High, 110);
  EXPECT_EQ(merged.Low, 95);
  EXPECT_EQ(merged.Close, 102);
  // Open interest is a level, not a flow, so the later bar's 102 * 10 replaces the earlier value
  // instead of being added.
  EXPECT_EQ(merged.OpenInterest, 1020);
  EXPECT_EQ(merged.Volume, 40u);
  EXPECT_EQ(merged.Amount, 700u);
  // Recomputed from the sums, 700 / 40 = 17.5 cut to 17; the inputs' own averages, 101 and 103,
  // play no part.
  EXPECT_EQ(merged.Average, 17);

  // A merged bar that began without trades takes the first real low.
  std::vector<TKBar> quietStart = {Bar(At(2024, 1, 2, 9, 1), 0, 0), Bar(At(2024, 1, 2, 9, 2), 50)};
  ASSERT_TRUE(MergeBars(mkMinute, 5, quietStart, count));
  EXPECT_EQ(quietStart[0].Low, 50);
}

// Zero or negative N, an empty span and a kind outside the known range (6, -1) make both functions
// return false. The preset 99 shows that count is left unwritten, and the final byte comparison
// that the bars are too.
TEST(MergeBarsTest, RefusesNothingToDo) {
  std::vector<TKBar> bars = {Bar(At(2024, 1, 2), 10), Bar(At(2024, 1, 3), 11)};
  const std::vector<TKBar> before = bars;
  struct Case {
    int kind;
    int32_t n;
    size_t bars;
  } cases[] = {{mkDay, 0, 2}, {mkDay, -3, 2}, {mkDay, 1, 0}, {6, 1, 2}, {-1, 1, 2}};
  for (const Case& c : cases) {
    size_t count = 99;
    EXPECT_FALSE(MergeBars(c.kind, c.n, std::span(bars).first(c.bars), count));
    EXPECT_FALSE(MergeBarsInSessions(c.kind, c.n, std::span(bars).first(c.bars), nullptr, count));
    EXPECT_EQ(count, 99u);
  }
  EXPECT_EQ(std::memcmp(bars.data(), before.data(), sizeof(TKBar) * 2), 0);
}

// Periods are counted from the first bar's own calendar unit, not from fixed blocks: three months
// starting in November 2024 run through January 2025, so February opens the next bar. Minute
// stamps are period ends, so with N = 15 the bar of 9:15 still joins 9:01 and 9:16 starts anew.
TEST(MergeBarsTest, CalendarPeriods) {
  struct Case {
    const char* name;
    int kind;
    int32_t n;
    std::vector<uint32_t> times;
    // Each expected time is that of the bar that opened the group. In the out-of-order case
    // January 9 opens a second group, and January 11 then joins it, being within five days of it.
    std::vector<uint32_t> merged;
  } cases[] = {
      {"15 minutes", mkMinute, 15,
       {At(2024, 1, 2, 9, 1), At(2024, 1, 2, 9, 15), At(2024, 1, 2, 9, 16), At(2024, 1, 2, 9, 31)},
       {At(2024, 1, 2, 9, 1), At(2024, 1, 2, 9, 16), At(2024, 1, 2, 9, 31)}},
      {"two 5-minute bars", mkFiveMinutes, 2,
       {At(2024, 1, 2, 9, 5), At(2024, 1, 2, 9, 10), At(2024, 1, 2, 9, 15)},
       {At(2024, 1, 2, 9, 5), At(2024, 1, 2, 9, 15)}},
      {"two weeks", mkWeek, 2,
       {At(2024, 1, 1), At(2024, 1, 8), At(2024, 1, 14, 23), At(2024, 1, 15)},
       {At(2024, 1, 1), At(2024, 1, 15)}},
      {"a month", mkMonth, 1,
       {At(2024, 1, 2), At(2024, 1, 31), At(2024, 2, 1), At(2024, 12, 31), At(2025, 1, 1)},
       {At(2024, 1, 2), At(2024, 2, 1), At(2024, 12, 31), At(2025, 1, 1)}},
      {"a quarter", mkMonth, 3,
       {At(2024, 11, 1), At(2024, 12, 1), At(2025, 1, 1), At(2025, 2, 1)},
       {At(2024, 11, 1), At(2025, 2, 1)}},
      {"two years", mkYear, 2,
       {At(2020, 6, 1), At(2021, 12, 31), At(2022, 1, 1)},
       {At(2020, 6, 1), At(2022, 1, 1)}},
      {"a bar older than the merged bar starts a new one", mkDay, 5,
       {At(2024, 1, 10), At(2024, 1, 9), At(2024, 1, 11)},
       {At(2024, 1, 10), At(2024, 1, 9)}},
      // N x 86,400 overflows 32 bits: everything is one bar.
      {"huge N", mkDay, std::numeric_limits<int32_t>::max(),
       {At(1990, 1, 1), At(2030, 1, 1)},
       {At(1990, 1, 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TKBar> bars;
    for (uint32_t time : c.times) bars.push_back(Bar(time, 10));
    size_t count = 0;
    ASSERT_TRUE(MergeBars(c.kind, c.n, bars, count));
    EXPECT_EQ(Times(bars, count), c.merged);
  }
}

TEST(MergeBarsTest, SumsDoNotWrap) {
  std::vector<TKBar> bars = {Bar(At(2024, 1, 2), 10, 0x80000000u, 0xF0000000u),
                             Bar(At(2024, 1, 3), 10, 0x80000000u, 0xF0000000u)};
  size_t count = 0;
  ASSERT_TRUE(MergeBars(mkDay, 5, bars, count));
  ASSERT_EQ(count, 1u);
  // The volumes add up to 0x100000000, which would wrap to 0 in 32 bits; the stored sum stops at
  // the largest value instead.
  EXPECT_EQ(bars[0].Volume, 0xFFFFFFFFu);
  EXPECT_EQ(bars[0].Amount, 0xFFFFFFFFu);
  EXPECT_EQ(bars[0].Average, 1);  // 0x1E0000000 / 0x100000000
}

TEST(MergeBarsInSessionsTest, ThirtyMinuteBucketsAcrossTheMiddayBreak) {
  const uint32_t day = At(2024, 1, 2);
  const TMarTradeItem item = Sessions({{540, 690}, {810, 900}});
  std::vector<TKBar> bars = SessionMinuteBars(day, {{540, 690}, {810, 900}});
  size_t count = 0;
  ASSERT_TRUE(MergeBarsInSessions(mkMinute, 30, bars, &item, count));
  // The sessions hold 150 + 90 = 240 trading minutes, hence eight buckets of 30. Each is stamped
  // with its last minute, and the step from 690 to 840 is the break being skipped.
  const std::vector<int> minutes = {570, 600, 630, 660, 690, 840, 870, 900};
  ASSERT_EQ(count, minutes.size());
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(bars[i].Time, day + minutes[i] * 60u);
    EXPECT_EQ(bars[i].Volume, 60u);
  }
  // The fifth bucket closes with the bar ending 11:30; the sixth runs 13:31..14:00.
  EXPECT_EQ(bars[4].Close, 690);
  // Minute 811 is 13:31, the first bar after the break, so nothing from the morning leaked into
  // this bucket.
  EXPECT_EQ(bars[5].Open, 811);
  EXPECT_EQ(bars[5].Close, 840);
  // Merging in sessions takes the merged-in bar's average.
  EXPECT_EQ(bars[5].Average, 841);
}

TEST(MergeBarsInSessionsTest, BucketEndsAreSessionTimes) {
  const uint32_t day = At(2024, 1, 2);
  const TMarTradeItem item = Sessions({{540, 690}, {810, 900}});

  // A 40-minute bucket that spans the break ends at 13:40, not in the break.
  std::vector<TKBar> bars = SessionMinuteBars(day, {{540, 690}, {810, 900}});
  size_t count = 0;
  ASSERT_TRUE(MergeBarsInSessions(mkMinute, 40, bars, &item, count));
  ASSERT_EQ(count, 6u);
  // Three buckets use 120 of the morning's 150 minutes; the fourth takes the remaining 30 and 10
  // more after 13:30, ending at 13:40. Its 40 bars of volume 2 give 80.
  EXPECT_EQ(bars[3].Time, day + (13 * 60 + 40) * 60u);
  EXPECT_EQ(bars[3].Volume, 80u);

  // Data that begins on the last minute of a bucket does not pull the next bucket in.
  std::vector<TKBar> late = {Bar(day + 600 * 60, 1), Bar(day + 601 * 60, 2), Bar(day + 630 * 60, 3),
                             Bar(day + 631 * 60, 4)};
  // Minute 600 ends the bucket 571..600 and so stands alone, while 601 and 630 share the next one.
  // The last bar is stamped 631, where its data ends, not 660, where its bucket would.
  ASSERT_TRUE(MergeBarsInSessions(mkMinute, 30, late, &item, count));
  EXPECT_EQ(Times(late, count),
            (std::vector<uint32_t>{day + 600 * 60, day + 630 * 60, day + 631 * 60}));

  // A new day starts a new bar, stamped with its own last minute.
  std::vector<TKBar> days = {Bar(day + 890 * 60 + 30, 1), Bar(day + 86400 + 541 * 60, 2)};
  // The first bar lies at 14:50:30 and comes out as 14:50:00: the seconds are dropped, and the
  // stamp does not move on to the bucket's end at 15:00.
  ASSERT_TRUE(MergeBarsInSessions(mkMinute, 30, days, &item, count));
  EXPECT_EQ(Times(days, count), (std::vector<uint32_t>{day + 890 * 60, day + 86400 + 541 * 60}));

  // Five-minute bars: three of them to a bucket of 15 session minutes.
  std::vector<TKBar> five;
  // Six bars ending 9:05 to 9:30. N counts bars of the source kind, so 3 means 15 minutes, with
  // buckets ending at 555 and 570.
  for (int minute = 545; minute <= 570; minute += 5) five.push_back(Bar(day + minute * 60u, minute));
  ASSERT_TRUE(MergeBarsInSessions(mkFiveMinutes, 3, five, &item, count));
  EXPECT_EQ(Times(five, count), (std::vector<uint32_t>{day + 555 * 60, day + 570 * 60}));
}

TEST(MergeBarsInSessionsTest, WithoutSessionsMinutesFollowTheCalendar) {
  const uint32_t day = At(2024, 1, 2);
  const TMarTradeItem none = Sessions({});
  // A null item and an item with no sessions must behave alike. The cast gives both list elements
  // one type, which the braced list needs for its type to be deduced.
  for (const TMarTradeItem* item : {static_cast<const TMarTradeItem*>(nullptr), &none}) {
    std::vector<TKBar> bars;
    for (int minute = 541; minute <= 560; ++minute) bars.push_back(Bar(day + minute * 60u, minute));
    size_t count = 0;
    ASSERT_TRUE(MergeBarsInSessions(mkMinute, 10, bars, item, count));
    EXPECT_EQ(Times(bars, count), (std::vector<uint32_t>{day + 550 * 60, day + 560 * 60}));
  }
}

TEST(MergeBarsInSessionsTest, LongerPeriodsTakeTheTimeOfTheirLastBar) {
  std::vector<TKBar> bars = {Bar(At(2024, 1, 2), 1), Bar(At(2024, 1, 3), 2), Bar(At(2024, 1, 4), 3),
                             Bar(At(2024, 1, 5), 4)};
  size_t count = 0;
  ASSERT_TRUE(MergeBarsInSessions(mkDay, 2, bars, nullptr, count));
  EXPECT_EQ(Times(bars, count), (std::vector<uint32_t>{At(2024, 1, 3), At(2024, 1, 5)}));
  // The average comes from the last bar merged in, 4 + 1, and is not recomputed from the sums as
  // MergeBars does.
  EXPECT_EQ(bars[1].Average, 5);
}

// Volume is the running total up to this tick, not the size of one trade. settleDiff is the
// settlement price minus last, from which a bar's Average is derived.
TIntradayTick Tick(uint32_t time, int32_t last, uint32_t volume, int16_t settleDiff = 0) {
  TIntradayTick tick{};
  tick.Time = time;
  tick.Last = last;
  tick.Volume = volume;
  tick.OpenInterest = last * 2;
  tick.SettlementLessLast = settleDiff;
  return tick;
}

TEST(TicksToBarsTest, GathersTicksIntoBarsOfNSeconds) {
  const uint32_t t = At(2024, 1, 2, 9, 0);
  const std::vector<TIntradayTick> ticks = {Tick(t, 100, 10, -3), Tick(t + 20, 104, 15, 2),
                                            Tick(t + 70, 99, 12)};
  const std::vector<TKBar> bars = TicksToBars(ticks, 60);
  ASSERT_EQ(bars.size(), 2u);
  // A bar carries the time of its last tick, not the start of its 60 seconds; the tick at t + 70
  // falls outside them and opens the second bar.
  EXPECT_EQ(bars[0].Time, t + 20);
  EXPECT_EQ(bars[0].Open, 100);
  EXPECT_EQ(bars[0].High, 104);
  EXPECT_EQ(bars[0].Low, 100);
  EXPECT_EQ(bars[0].Close, 104);
  EXPECT_EQ(bars[0].Volume, 15u);  // the first tick's cumulative volume plus the rise
  // The latest tick decides: 104 + 2 = 106. The first tick's -3 is superseded.
  EXPECT_EQ(bars[0].Average, 106);
  EXPECT_EQ(bars[1].Time, t + 70);
  EXPECT_EQ(bars[1].Volume, 12u);  // cumulative volume fell: the tick's own

  // With a negative length every tick becomes its own bar, and volume is the rise since the tick
  // before: 15 - 10 = 5.
  const std::vector<TKBar> each = TicksToBars(ticks, -1);
  ASSERT_EQ(each.size(), 3u);
  EXPECT_EQ(each[1].Volume, 5u);
  EXPECT_EQ(each[1].Average, 106);

  EXPECT_EQ(TicksToBars(std::span(ticks).first(1), 60).size(), 1u);
  EXPECT_TRUE(TicksToBars(std::span<const TIntradayTick>(), 60).empty());

  // Within a bar a fall of the cumulative volume adds nothing.
  const std::vector<TKBar> fall = TicksToBars(
      std::vector<TIntradayTick>{Tick(t, 1, 10), Tick(t + 1, 1, 8), Tick(t + 2, 1, 9)}, 60);
  ASSERT_EQ(fall.size(), 1u);
  // The first tick brings 10, the fall to 8 adds 0 but becomes the new base, and the rise to 9
  // adds 1, which makes 11.
  EXPECT_EQ(fall[0].Volume, 11u);
}

TEST(TicksToBarsTest, ByteStreamTakesWholeTicksOnly) {
  const uint32_t t = At(2024, 1, 2, 9, 0);
  const TIntradayTick ticks[] = {Tick(t, 100, 10), Tick(t + 100, 101, 11)};
  std::string stream(reinterpret_cast<const char*>(ticks), sizeof ticks);
  stream.append(29, '\x7F');  // a tick cut short
  // Converts in place: the string goes in as raw ticks and comes out as raw bars. The ticks are
  // 100 seconds apart, so each gives a bar, and the 29 trailing bytes yield none.
  TicksToBars(stream, 60);
  ASSERT_EQ(stream.size(), 2 * sizeof(TKBar));
  TKBar second;
  // Copied out rather than read through a cast pointer, since a string's bytes need not be aligned
  // for a TKBar.
  std::memcpy(&second, stream.data() + sizeof(TKBar), sizeof second);
  EXPECT_EQ(second.Time, t + 100);
  EXPECT_EQ(second.Close, 101);

  // Less than one whole tick leaves nothing to convert, so the string must end up empty rather
  // than keep its old bytes.
  std::string shortStream(29, '\x01');
  TicksToBars(shortStream, 60);
  EXPECT_TRUE(shortStream.empty());
}

}  // namespace
}  // namespace qerno::service

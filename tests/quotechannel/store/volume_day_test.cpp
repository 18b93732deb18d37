#include "quotechannel/store/volume_day.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "quotechannel/store/apply_update.h"
#include "quotechannel/store/live_bars.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"

namespace qerno::channel {
namespace {

constexpr int kNight = 5;    // 09:00-15:00 and 21:00-01:00
constexpr int kDayOnly = 6;  // 09:30-15:00
constexpr int32_t kWednesday = 20261216;
constexpr int32_t kThursday = 20261217;

class VolumeDayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const int code : {kNight, kDayOnly}) {
      savedEntries_[code - kNight] = CodeTable[code];
      savedQuotes_[code - kNight] = QuoteTable[code];
      QuoteTable[code] = {};
    }
    TCodeEntry& night = CodeTable[kNight];
    night.OpenMinute = TradeMinuteOfClock(9, 0);
    night.BreakStartMinute = TradeMinuteOfClock(15, 0);
    night.BreakEndMinute = TradeMinuteOfClock(21, 0);
    night.CloseMinute = TradeMinuteOfClock(1, 0);
    TCodeEntry& day = CodeTable[kDayOnly];
    day.OpenMinute = TradeMinuteOfClock(9, 30);
    day.BreakStartMinute = TradeMinuteOfClock(11, 30);
    day.BreakEndMinute = TradeMinuteOfClock(13, 0);
    day.CloseMinute = TradeMinuteOfClock(15, 0);
    ResetQuoteVolumeDays();
  }
  void TearDown() override {
    for (const int code : {kNight, kDayOnly}) {
      CodeTable[code] = savedEntries_[code - kNight];
      QuoteTable[code] = savedQuotes_[code - kNight];
    }
    ResetQuoteVolumeDays();
    ResetServerClock();
  }
  static void At(int day, int hour, int minute, int second, int millisecond = 0) {
    ASSERT_TRUE(SetServerClock(platform::EncodeDateTime(2026, 12, day, hour, minute, second, millisecond)));
  }
  // A quote of a trading day: its marks are that day's previous close and settlement.
  static TQuoteRecord Quote(int code, int32_t prevClose, int32_t prevSettle, int32_t volume) {
    TQuoteRecord q{};
    q.CodeIndex = static_cast<uint16_t>(code);
    q.PrevClose = prevClose;
    q.PrevSettle = prevSettle;
    q.Open = q.High = q.Low = q.Last = prevClose + 10;
    q.Volume = volume;
    return q;
  }

  TCodeEntry savedEntries_[2]{};
  TQuoteRecord savedQuotes_[2]{};
};

// Away from the instrument's own day start a whole quote is of the clock's trading day
// unless its marks name an earlier one: an instrument that closed and settled unchanged keeps
// its previous close and settlement into the next day, and Thursday's record at 10:30 is
// Thursday's, its day bar and its count Thursday's.
TEST_F(VolumeDayTest, AwayFromTheDayStartAWholeQuoteIsOfTheClocksDay) {
  TQuoteRecord unchanged = Quote(kNight, 19100, 19110, 89660);
  unchanged.Last = 19100;
  unchanged.Settle = 19110;
  struct Case {
    const char* what;
    int day, hour, minute;
    TQuoteRecord wednesday, incoming;
    int32_t named;
  } const cases[] = {
      {"Thursday morning, the marks unchanged", 17, 10, 30, unchanged, Quote(kNight, 19100, 19110, 25), kThursday},
      {"Thursday morning, the marks new", 17, 10, 30, Quote(kNight, 19100, 19110, 89660), Quote(kNight, 19140, 19135, 25),
       kThursday},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetQuoteVolumeDays();
    At(16, 14, 0, 0);
    const TQuoteRecord& wednesday = c.wednesday;
    ASSERT_TRUE(TakeWholeQuote(wednesday));
    At(c.day, c.hour, c.minute, 0);
    EXPECT_TRUE(TakeWholeQuote(c.incoming));
    EXPECT_EQ(QuoteVolumeDay(kNight), c.named);
    EXPECT_EQ(int32_t{QuoteTable[kNight].Volume}, int32_t{c.incoming.Volume});
    TBarRecord bar{};
    BuildLiveDayBar(kNight, bar);
    EXPECT_EQ(bar.TimeKey, c.named);
    // The next trade of the day continues its count.
    EXPECT_FALSE(StartsNewVolumeCount({TimeToTradeMinute(ServerNow()), kNight, kFieldVolume, c.incoming.Volume + 5}));
  }
  // A code outside the table names no day and changes nothing.
  TQuoteRecord outside = unchanged;
  outside.CodeIndex = static_cast<uint16_t>(kCodeSlots);
  EXPECT_EQ(WholeQuoteDay(outside), 0);
  EXPECT_FALSE(TakeWholeQuote(outside));
}

// Around the instrument's own day start (the minute before it to two after it) records of
// the finished day and of the new one both come: one that keeps the finished day's marks is
// the finished day's, any other the new day's; a record of the day before the one the quote
// holds is older than what the program has and is not taken.
TEST_F(VolumeDayTest, AroundTheDayStartARecordIsOfTheDayItsMarksName) {
  const TQuoteRecord wednesday = Quote(kNight, 19100, 19110, 89660);
  const TQuoteRecord thursday = Quote(kNight, 19140, 19135, 25);
  const TQuoteRecord wednesdayOfDayOnly = Quote(kDayOnly, 3800, 3805, 4000);
  const TQuoteRecord thursdayOfDayOnly = Quote(kDayOnly, 3810, 3812, 6);
  struct Case {
    const char* what;
    int day, hour, minute, second;
    TQuoteRecord held;    // taken whole the afternoon before
    int32_t heldDayNow;   // the day held when the record comes (0: as taken)
    TQuoteRecord incoming;
    bool taken;
    int32_t dayAfter;
  } const cases[] = {
      {"the finished day, before the instrument's auction", 16, 20, 59, 3, wednesday, 0, wednesday, true, kWednesday},
      {"the new day, after its auction", 16, 20, 59, 30, wednesday, 0, thursday, true, kThursday},
      {"the finished day a minute after the start", 16, 21, 0, 40, wednesday, 0, wednesday, true, kWednesday},
      {"the finished day after the new day's items", 16, 21, 1, 10, wednesday, kThursday, wednesday, false, kThursday},
      {"the finished day after an auction heard early", 16, 20, 58, 59, wednesday, kThursday, wednesday, false, kThursday},
      {"the new day after its items", 16, 21, 1, 10, wednesday, kThursday, thursday, true, kThursday},
      {"a day-only instrument's open, the finished day", 17, 9, 30, 5, wednesdayOfDayOnly, 0, wednesdayOfDayOnly, true,
       kWednesday},
      {"a day-only instrument's open, the new day", 17, 9, 30, 20, wednesdayOfDayOnly, 0, thursdayOfDayOnly, true,
       kThursday},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetQuoteVolumeDays();
    At(16, 14, 0, 0);
    ASSERT_TRUE(TakeWholeQuote(c.held));
    const int code = c.held.CodeIndex;
    At(c.day, c.hour, c.minute, c.second);
    if (c.heldDayNow != 0) {
      // The night's auction item came first: the store started the new day's count.
      ApplyQuoteUpdate({TradeMinuteOfClock(20, 59), static_cast<uint16_t>(code), kFieldVolume, 20});
      ASSERT_EQ(QuoteVolumeDay(code), c.heldDayNow);
    }
    const int32_t volumeBefore = QuoteTable[code].Volume;
    EXPECT_EQ(TakeWholeQuote(c.incoming), c.taken);
    EXPECT_EQ(QuoteVolumeDay(code), c.dayAfter);
    EXPECT_EQ(int32_t{QuoteTable[code].Volume}, c.taken ? int32_t{c.incoming.Volume} : volumeBefore);
  }
  // Where the finished day's marks are not known, the day the instrument's data hold: the
  // clock's, in the start's minute the finished one while the quote still holds it.
  ResetQuoteVolumeDays();
  QuoteTable[kNight] = {};
  At(16, 20, 59, 3);
  EXPECT_EQ(WholeQuoteDay(wednesday), kThursday);
}

// The night's auction items moved the quote to Thursday; a list then brings Wednesday's
// record again (a 2.0 list built from the price cache before the trade's record came, or
// a 1.9 reply asked for before the auction): the night's totals stay, so the night's next
// trade counts from them and the day bar stays Thursday's.
TEST_F(VolumeDayTest, AFinishedDaysRecordAfterTheAuctionChangesNoneOfTheNewDaysTotals) {
  const TQuoteRecord wednesday = Quote(kNight, 19100, 19110, 89660);
  // The auction's marks: 1.9 sends both, 2.0 its previous close only.
  for (const bool bothMarks : {true, false}) {
    SCOPED_TRACE(bothMarks ? "both marks" : "the previous close only");
    ResetQuoteVolumeDays();
    At(16, 14, 0, 0);
    ASSERT_TRUE(TakeWholeQuote(wednesday));
    At(16, 20, 59, 1);
    ASSERT_TRUE(TakeWholeQuote(wednesday));
    ASSERT_EQ(QuoteVolumeDay(kNight), kWednesday);
    At(16, 20, 59, 7);
    const uint16_t auction = TradeMinuteOfClock(20, 59);
    ApplyQuoteUpdate({auction, kNight, kFieldPrevClose, 19140});
    if (bothMarks) ApplyQuoteUpdate({auction, kNight, kFieldPrevSettle, 19135});
    ApplyQuoteUpdate({auction, kNight, kFieldVolume, 40});
    ASSERT_EQ(QuoteVolumeDay(kNight), kThursday);
    At(16, 20, 59, 30);
    EXPECT_FALSE(TakeWholeQuote(wednesday));
    EXPECT_EQ(int32_t{QuoteTable[kNight].Volume}, 40);
    EXPECT_EQ(QuoteVolumeDay(kNight), kThursday);
    TBarRecord bar{};
    BuildLiveDayBar(kNight, bar);
    EXPECT_EQ(bar.TimeKey, kThursday);
    EXPECT_EQ(bar.BarVolume, 40);
    At(16, 21, 0, 10);
    const TQuoteUpdateItem next{TradeMinuteOfClock(21, 0), kNight, kFieldVolume, 75};
    EXPECT_FALSE(StartsNewVolumeCount(next));
    ApplyQuoteUpdate(next);
    EXPECT_EQ(int32_t{QuoteTable[kNight].Volume}, 75);
    EXPECT_EQ(int32_t{QuoteTable[kNight].LastVolume}, 35);
    // Thursday's own record is taken; one made before its last trade is not.
    EXPECT_TRUE(TakeWholeQuote(Quote(kNight, 19140, 19135, 80)));
    EXPECT_EQ(int32_t{QuoteTable[kNight].Volume}, 80);
    EXPECT_FALSE(TakeWholeQuote(Quote(kNight, 19140, 19135, 75)));
    EXPECT_EQ(int32_t{QuoteTable[kNight].Volume}, 80);
  }
}

// Later in the night the finished day's record may still come (a reply on its way, a list
// built from a cache): while the quote holds the new day's marks, one that keeps the finished
// day's is the finished day's at any hour and changes none of the new day's totals, so the
// night's next trade counts its own lots. An instrument that closed and settled unchanged
// keeps its marks into the night: its open tells the days apart once the night opened at
// another price, and nothing does before. While the quote still holds the finished day (the
// instrument's night has not traded), a record of that day stays that day's, and the
// night's first trade starts its count.
TEST_F(VolumeDayTest, AFinishedDaysRecordLaterInTheNightChangesNoneOfTheNightsTotals) {
  const TQuoteRecord wednesday = Quote(kNight, 19100, 19110, 89660);
  TQuoteRecord settledUnchanged = wednesday;
  settledUnchanged.PrevClose = settledUnchanged.Last = 19110;
  settledUnchanged.PrevSettle = settledUnchanged.Settle = 19105;
  struct Case {
    const char* what;
    int minute, second;
    TQuoteRecord held;    // Wednesday's, taken whole in the afternoon
    bool nightTraded;     // the night's auction items came at 20:59
    int32_t nightOpen;    // the night's open they announced (0: none)
    TQuoteRecord incoming;
    bool taken;
    int32_t dayAfter;
    int32_t volumeAfter;
  } const cases[] = {
      {"21:02:50, the night traded", 2, 50, wednesday, true, 19150, wednesday, false, kThursday, 40},
      {"21:10, the night traded", 10, 0, wednesday, true, 19150, wednesday, false, kThursday, 40},
      {"settled unchanged, the night opened at another price", 10, 0, settledUnchanged, true, 19150, settledUnchanged,
       false, kThursday, 40},
      {"settled unchanged, no open heard: the clock's day", 10, 0, settledUnchanged, true, 0, settledUnchanged, true,
       kThursday, 89660},
      {"21:10, the night not traded yet", 10, 0, wednesday, false, 0, wednesday, true, kWednesday, 89660},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetQuoteVolumeDays();
    At(16, 14, 0, 0);
    ASSERT_TRUE(TakeWholeQuote(c.held));
    if (c.nightTraded) {
      At(16, 20, 59, 7);
      const uint16_t auction = TradeMinuteOfClock(20, 59);
      ApplyQuoteUpdate({auction, kNight, kFieldPrevClose, c.held.Last});
      ApplyQuoteUpdate({auction, kNight, kFieldPrevSettle, c.held.Settle != 0 ? c.held.Settle : 19135});
      if (c.nightOpen != 0) ApplyQuoteUpdate({auction, kNight, kFieldOpen, c.nightOpen});
      ApplyQuoteUpdate({auction, kNight, kFieldVolume, 40});
      ASSERT_EQ(QuoteVolumeDay(kNight), kThursday);
    }
    At(16, 21, c.minute, c.second);
    EXPECT_EQ(TakeWholeQuote(c.incoming), c.taken);
    EXPECT_EQ(QuoteVolumeDay(kNight), c.dayAfter);
    EXPECT_EQ(int32_t{QuoteTable[kNight].Volume}, c.volumeAfter);
    // The night's next trade: 5 lots after the auction's 40, or the night's first 45.
    const TQuoteUpdateItem next{TradeMinuteOfClock(21, c.minute), kNight, kFieldVolume, 45};
    const int64_t lots = TradedLots(next);
    ApplyQuoteUpdate(next);
    if (!c.taken) {
      EXPECT_EQ(lots, 5);
      EXPECT_EQ(int32_t{QuoteTable[kNight].LastVolume}, 5);
    } else if (c.dayAfter == kWednesday) {
      EXPECT_EQ(lots, 45);
      EXPECT_EQ(QuoteVolumeDay(kNight), kThursday);
    }
  }
}

// The day an instrument's running-day data hold: the clock's trading day, but in the minute
// the day starts the finished one until the instrument's own auction, and in the minute
// before it the new one once its auction was heard.
TEST_F(VolumeDayTest, TheRunningDayHeldAroundTheDaysStart) {
  struct Case {
    const char* what;
    int code;
    int day, hour, minute, second, millisecond;
    int32_t held;
    int32_t expected;
  } const cases[] = {
      {"the auction minute, before the instrument's auction", kNight, 16, 20, 59, 3, 0, kWednesday, kWednesday},
      {"the auction minute, after it", kNight, 16, 20, 59, 30, 0, kThursday, kThursday},
      {"the auction heard a moment before the clock turned", kNight, 16, 20, 58, 59, 600, kThursday, kThursday},
      {"the night, a quote never heard of since", kNight, 16, 21, 5, 0, 0, kWednesday, kThursday},
      {"the afternoon", kNight, 16, 14, 0, 0, 0, kWednesday, kWednesday},
      {"nothing held", kNight, 16, 20, 59, 3, 0, 0, kThursday},
      {"a day-only instrument's open, before its first trade", kDayOnly, 17, 9, 30, 5, 0, kWednesday, kWednesday},
      {"a day-only instrument, later", kDayOnly, 17, 9, 35, 0, 0, kWednesday, kThursday},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    At(c.day, c.hour, c.minute, c.second, c.millisecond);
    ResetQuoteVolumeDays();
    if (c.held != 0) SetQuoteVolumeDay(c.code, c.held);
    EXPECT_EQ(RunningDayHeld(c.code), c.expected);
  }
}

}  // namespace
}  // namespace qerno::channel

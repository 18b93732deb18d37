#include "quotechannel/store/volume_day.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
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

// A whole quote is of the day it holds: one that keeps the marks of the quote held is of
// the day held, whatever the clock reads; one that changed them is of the clock's day; while
// the day held is not known, the clock's.
TEST_F(VolumeDayTest, AWholeQuoteNamesTheDayOfWhatItHolds) {
  const TQuoteRecord wednesday = Quote(kNight, 19100, 19110, 89660);
  const TQuoteRecord thursday = Quote(kNight, 19140, 19135, 25);
  struct Case {
    const char* what;
    int day, hour, minute, second;
    int32_t heldDay;
    TQuoteRecord incoming;
    int32_t named;
  } const cases[] = {
      {"the finished day in the auction minute", 16, 20, 59, 3, kWednesday, wednesday, kWednesday},
      {"the new day after the instrument's auction", 16, 20, 59, 30, kWednesday, thursday, kThursday},
      {"the finished day sent again in the night", 16, 21, 30, 0, kWednesday, wednesday, kWednesday},
      {"the new day, its day already held", 16, 21, 30, 0, kThursday, thursday, kThursday},
      {"in the afternoon", 16, 14, 0, 0, kWednesday, wednesday, kWednesday},
      {"a day held not known", 16, 20, 59, 3, 0, wednesday, kThursday},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    At(c.day, c.hour, c.minute, c.second);
    QuoteTable[kNight] = wednesday;
    ResetQuoteVolumeDays();
    if (c.heldDay != 0) SetQuoteVolumeDay(kNight, c.heldDay);
    EXPECT_EQ(WholeQuoteDay(kNight, QuoteTable[kNight], c.incoming), c.named);
    TakeWholeQuote(c.incoming);
    EXPECT_EQ(QuoteVolumeDay(kNight), c.named);
    EXPECT_EQ(int32_t{QuoteTable[kNight].Volume}, int32_t{c.incoming.Volume});
  }
  // A record without marks (none known yet) is of the clock's day.
  At(16, 20, 59, 3);
  SetQuoteVolumeDay(kNight, kWednesday);
  QuoteTable[kNight] = Quote(kNight, 0, 0, 30);
  EXPECT_EQ(WholeQuoteDay(kNight, QuoteTable[kNight], Quote(kNight, 0, 0, 30)), kThursday);
  // A code outside the table changes nothing.
  EXPECT_EQ(WholeQuoteDay(-1, wednesday, wednesday), 0);
  TQuoteRecord outside = wednesday;
  outside.CodeIndex = static_cast<uint16_t>(kCodeSlots);
  TakeWholeQuote(outside);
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

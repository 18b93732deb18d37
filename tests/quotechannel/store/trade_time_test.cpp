/*
 * Checks the conversions between clock times, trading minutes, chart axis positions and packed
 * date keys. A trading minute counts from 05:00, so the evening and the hours after midnight
 * follow the day in one rising range from 0 to 1439; the axis and the month-day keys build on it.
 * The axis functions read the shared CodeTable, which the fixture changes for one code and puts
 * back afterwards. Input that stands for no date gives 0, -1, an empty text or no value, depending
 * on the function.
 */
#include "quotechannel/store/trade_time.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/clock.h"
#include "quotechannel/store/quote_records.h"
#include "support/market_clock_for_test.h"

namespace qerno::channel {
namespace {

using platform::EncodeDate;
using platform::EncodeDateTime;
using platform::EncodeTime;

// The clock's minutes less 300, with 1440 added when that is negative: 1:30 is 90 - 300 + 1440 =
// 1230.
TEST(TradeMinutes, CountFromFiveInTheMorning) {
  struct Case {
    int hour, minute;
    uint16_t tradeMinute;
  };
  const Case cases[] = {
      {5, 0, 0},    {8, 30, 210},  {9, 0, 240},    {21, 0, 960},
      {23, 59, 1139}, {0, 0, 1140}, {1, 30, 1230}, {4, 59, 1439},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimeToTradeMinute(EncodeTime(c.hour, c.minute, 0, 0)), c.tradeMinute)
        << c.hour << ":" << c.minute;
    EXPECT_EQ(TradeMinuteOfClock(c.hour, c.minute), c.tradeMinute);
  }
  // A time is a fraction of a day that a double often cannot hold exactly, so each minute is sent
  // both ways to catch a result cut one too low.
  for (int t = 0; t < kTradeMinutesPerDay; ++t) {
    ASSERT_EQ(TimeToTradeMinute(TradeMinuteToTime(t)), t);
  }
}

// Negative minutes are held at 05:00 and large ones wrap by the day: INT_MAX leaves 127 over
// multiples of 1440, which is 05:00 plus 2:07.
TEST(TradeMinutes, TextOfAnyMinute) {
  struct Case {
    int tradeMinute;
    const char* text;
  };
  const Case cases[] = {
      {1230, "01:30"}, {-5, "05:00"},  {0, "05:00"},     {1139, "23:59"},   {1140, "00:00"},
      {1439, "04:59"}, {1440, "05:00"}, {2880 + 210, "08:30"}, {INT_MAX, "07:07"}, {INT_MIN, "05:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(TradeMinuteToText(c.tradeMinute), c.text) << c.tradeMinute;
}

TEST(TradeMinutes, OnTheDateOfAFileTime) {
  const uint32_t dos = 1478839232;  // 2024-01-05 09:30:00
  // Minute 1140 is 00:00, and the date stays that of the file time instead of moving on to the
  // 6th.
  EXPECT_DOUBLE_EQ(DateAtTradeMinute(dos, 1140), EncodeDate(2024, 1, 5));
  EXPECT_EQ(DateAtTradeMinute(0, 270), 0);
}

class ChartAxisTest : public ::testing::Test {
 protected:
  static constexpr int kCode = 5;
  void SetUp() override {
    saved_ = CodeTable[kCode];
    CodeTable[kCode].BreakStartMinute = 615;  // 10:15
    CodeTable[kCode].BreakEndMinute = 630;    // 10:30
  }
  void TearDown() override { CodeTable[kCode] = saved_; }
  TCodeEntry saved_{};
};

// Minutes 615 to 630 fold onto axis 615, and later ones move back by 15, so 700 becomes 685. On
// the way back 615 reads as the break's start, and the extreme values return unchanged instead of
// overflowing.
TEST_F(ChartAxisTest, HidesTheMiddayBreak) {
  struct Case {
    int tradeMinute, axis;
  };
  const Case cases[] = {{600, 600}, {615, 615}, {620, 615}, {630, 615}, {631, 616}, {700, 685}};
  for (const Case& c : cases) {
    EXPECT_EQ(TradeMinuteToAxis(kCode, c.tradeMinute), c.axis) << c.tradeMinute;
  }
  EXPECT_EQ(AxisToTradeMinute(kCode, 685), 700);
  EXPECT_EQ(AxisToTradeMinute(kCode, 615), 615);
  EXPECT_EQ(AxisToTradeMinute(kCode, 616), 631);
  EXPECT_EQ(AxisToTradeMinute(kCode, INT_MAX), INT_MAX);
  EXPECT_EQ(TradeMinuteToAxis(kCode, INT_MIN), INT_MIN);
}

// An instrument with a night session: the code table's break runs from the day's close to
// the night's open, and the axis runs in the order of the trading day, the night first (its
// auction at its first minute), then the day session from the minute the night closes.
TEST_F(ChartAxisTest, ANightInstrumentsAxisRunsFromItsNightToItsDaySession) {
  TCodeEntry& e = CodeTable[kCode];
  e.OpenMinute = TradeMinuteOfClock(9, 0);
  e.BreakStartMinute = TradeMinuteOfClock(15, 0);
  e.BreakEndMinute = TradeMinuteOfClock(21, 0);
  e.CloseMinute = TradeMinuteOfClock(1, 0);
  const int start = TradeMinuteOfClock(9, 0);  // 240: the axis keeps its start and length
  // The night takes 240 axis minutes and the day session 360, so 11:30 is start + 240 + 150. Times
  // outside both are held: 20:59 at the start, 3:00 and 5:00 at the join, 18:00 at the end.
  struct Case {
    int hour, minute, axis;
  } const cases[] = {
      {20, 59, start},       {21, 0, start},       {21, 1, start + 1},     {23, 59, start + 179},
      {0, 0, start + 180},   {0, 59, start + 239}, {1, 0, start + 240},    {9, 0, start + 240},
      {9, 1, start + 241},   {11, 30, start + 390}, {14, 59, start + 599}, {15, 0, start + 600},
      {18, 0, start + 600},  {5, 0, start + 240},  {3, 0, start + 240},
  };
  for (const Case& c : cases) {
    const int minute = TradeMinuteOfClock(c.hour, c.minute);
    EXPECT_EQ(TradeMinuteToAxis(kCode, minute), c.axis) << c.hour << ":" << c.minute;
  }
  // Back from the axis: every minute of a session comes back, the join reads the night's end.
  for (int hour : {21, 22, 23, 0, 9, 10, 13, 14}) {
    // One minute past the hour keeps 9:00 out: it shares start + 240 with 1:00 and would come back
    // as 1:00.
    const int minute = TradeMinuteOfClock(hour, 1);
    EXPECT_EQ(AxisToTradeMinute(kCode, TradeMinuteToAxis(kCode, minute)), minute) << hour;
  }
  EXPECT_EQ(AxisToTradeMinute(kCode, start + 240), TradeMinuteOfClock(1, 0));
  EXPECT_EQ(AxisStartOf(kCode), start);
  EXPECT_EQ(AxisEndOf(kCode), start + 600);
  // A day-only instrument keeps its axis.
  e.BreakEndMinute = TradeMinuteOfClock(13, 30);
  e.BreakStartMinute = TradeMinuteOfClock(11, 30);
  e.CloseMinute = TradeMinuteOfClock(15, 0);
  // The break's 120 minutes are taken out, so 14:00 (540) lands on 420 and the close at 15:00
  // (600) on 480.
  EXPECT_EQ(TradeMinuteToAxis(kCode, TradeMinuteOfClock(14, 0)), TradeMinuteOfClock(12, 0));
  EXPECT_EQ(AxisStartOf(kCode), start);
  EXPECT_EQ(AxisEndOf(kCode), TradeMinuteOfClock(13, 0));
}

TEST_F(ChartAxisTest, CodesOutsideTheTableHaveNoBreak) {
  for (int code : {-1, 10001, 65535, INT_MIN}) {
    EXPECT_EQ(TradeMinuteToAxis(code, 700), 700) << code;
    EXPECT_EQ(AxisToTradeMinute(code, 685), 685) << code;
  }
}

// The key is month * 1,000,000 + day * 10,000 + trading minute: 9:07 is 247, rounded to 245, which
// gives 3030245 on 3 March. At 0:07 the date stays the one given.
TEST(BarKeyOfTime, RoundsTheMinuteDownToThePeriod) {
  const auto march3 = EncodeDate(2024, 3, 3);
  struct Case {
    int period, hour, minute;
    int32_t key;
  };
  const Case cases[] = {
      {5, 9, 7, 3030245},
      {5, 0, 7, 3031145},
      {60, 9, 59, 3030240},
      {0, 9, 7, 3030247},  // no period: nothing to round, and no division
      {-5, 9, 7, 3030247},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BarKeyOfTime(c.period, EncodeTime(c.hour, c.minute, 0, 0), march3), c.key)
        << c.period << " " << c.hour << ":" << c.minute;
  }
}

// Month and day may have one digit on input, and the output does not pad them. 0 can stand for
// unreadable text because a real value has a month of at least 1.
TEST(MonthDayTime, ParsesAndFormats) {
  struct Case {
    const char* text;
    int32_t value;
  };
  const Case cases[] = {
      {"03-15-21:05", 3150965}, {"3-15-4:30", 3151410}, {"12-31-05:00", 12310000},
      {"0315", 0},              {"03-15-09", 0},         {"ab-15-09:00", 0},
      {"13-01-09:00", 0},       {"03-32-09:00", 0},      {"03-15-24:00", 0},
      {"03-15-09:60", 0},       {"", 0},
      {"\xA3\xB0\xA3\xB3-15-21:05", 0},  // full-width digits are not digits
  };
  for (const Case& c : cases) EXPECT_EQ(ParseMonthDayTime(c.text), c.value) << c.text;
  EXPECT_EQ(MonthDayTimeToText(3150965), "3-15-21:05");
  EXPECT_EQ(MonthDayTimeToText(12310000), "12-31-05:00");
}

// The year less 1980 starts at bit 20, the month at 16, the day at 11, the hour at 6, the minute
// at 0. For 2024-01-05 09:30 that is 44 << 20 | 1 << 16 | 5 << 11 | 9 << 6 | 30 = 46213726.
TEST(CompactTime, KeysOfDatesUpTo2107) {
  struct Case {
    int32_t date;
    int tradeMinute;
    uint32_t compact;
    int32_t asInt;
    const char* longText;
    const char* shortText;
  };
  const Case cases[] = {
      {20240105, 270, 46213726, 401050930, "0105-0930", "05-093000"},
      {20440301, 240, 67308096, 403010900, "0301-0900", "01-090000"},  // past 2^31 as DOS
      // After midnight the date stays the one given: 2024-01-05 01:30.
      {20240105, 1230, 46213214, 401050130, "0105-0130", "05-013000"},
      {20240105, INT_MAX, 46213575, 401050707, "0105-0707", "05-070700"},  // 07:07
  };
  for (const Case& c : cases) {
    const uint32_t compact = CompactTimeOf(c.date, c.tradeMinute);
    EXPECT_EQ(compact, c.compact) << c.date;
    const auto parts = DecodeCompactTime(compact);
    ASSERT_TRUE(parts.has_value()) << c.date;
    EXPECT_EQ(parts->year * 10000 + parts->month * 100 + parts->day, c.date);
    // Only the year's last digit goes in front of month, day and time, so 2024 and 2044 both begin
    // with 4; two digits, as in 2401050930, would overflow int32_t.
    EXPECT_EQ(CompactTimeToInt(compact), c.asInt);
    EXPECT_EQ(CompactTimeToText(compact, 30), c.longText);
    EXPECT_EQ(CompactTimeToText(compact, 29), c.shortText);
  }
}

TEST(CompactTime, NoDateForWhatTheFormCannotHold) {
  for (int32_t date : {20240230, 19791231, 21080101, 0, -20240105}) {
    EXPECT_EQ(CompactTimeOf(date, 270), 0u) << date;
  }
  EXPECT_EQ(CompactTimeOf(20240105, -1), 0u);
  // 20774395 reads field by field as 1999-12-31 23:59 and is refused all the same, so well-formed
  // fields alone are not enough.
  for (uint32_t value : {0u, kFirstCompactTime - 1, 20774395u /* 1999-12-31 */,
                         (13u << 16) | (44u << 20) | (1u << 11) /* month 13 */,
                         UINT32_MAX}) {
    EXPECT_FALSE(DecodeCompactTime(value).has_value()) << value;
    EXPECT_EQ(CompactTimeToInt(value), 0) << value;
    EXPECT_EQ(CompactTimeToText(value, 30), "") << value;
  }
}

TEST(FileDate, TextsOfADosDateTime) {
  const uint32_t dos = 1478839239;  // 2024-01-05 09:30:14
  EXPECT_EQ(FileDateToText(dos, 30), "0105-0930");
  EXPECT_EQ(FileDateToText(dos, 0), "05-093014");
  EXPECT_EQ(FileDateToInt(dos), 401050930);
  EXPECT_EQ(FileTimeToText(dos), "5-9:30:14");
  EXPECT_EQ(FileDateToText(kFirstFileDateText - 1, 30), "");
  EXPECT_EQ(FileDateToInt(0), 0);
  const auto parts = DecodeFileDate(dos);
  ASSERT_TRUE(parts.has_value());
  // DOS times store the seconds halved: the low five bits hold 7 here.
  EXPECT_EQ(parts->second, 14);
}

TEST(SecondsSince1900, UnsignedAndRoundTripping) {
  // Day 2.0 is 1 January 1900, the zero of the count. 2024-01-05 is day 45296, so 45294 * 86400 +
  // 34200 for 09:30 gives 3913435800.
  EXPECT_EQ(SecondsSince1900(2.0), 0u);
  EXPECT_EQ(SecondsSince1900(EncodeDateTime(2024, 1, 5, 9, 30, 0, 0)), 3913435800u);
  EXPECT_EQ(SecondsSince1900(EncodeDateTime(2036, 2, 7, 6, 28, 15, 0)), UINT32_MAX);
  // Outside what 32 unsigned bits hold: no date rather than a wrapped count.
  EXPECT_EQ(SecondsSince1900(EncodeDateTime(2036, 2, 7, 6, 28, 16, 0)), 0u);
  EXPECT_EQ(SecondsSince1900(1.5), 0u);
  for (uint32_t s : {0u, 1u, 86399u, 2147483648u, 3913435800u, 3913435801u, UINT32_MAX}) {
    // Counts one second apart must stay apart, so the day fraction has to be rounded on the way
    // back, not cut.
    EXPECT_EQ(SecondsSince1900(SecondsToDateTime(s)), s) << s;
  }
  EXPECT_DOUBLE_EQ(SecondsToDateTime(3913435800u), EncodeDateTime(2024, 1, 5, 9, 30, 0, 0));
}

// Calendar days are counted first, and only the result is moved off a weekend: forward to Monday
// for plus, back to Friday for minus. 29 February 2024 plus 366 is Saturday 1 March 2025, hence
// the 3rd. A date that does not exist, or a result past year 9999, gives -1.
TEST(DateNumbers, WeekendsMoveToTheNearestWorkingDay) {
  struct Case {
    int32_t date;
    int days;
    int32_t plus;   // DatePlusDays
    int32_t minus;  // DateMinusDays
  };
  const Case cases[] = {
      {20240105, 1, 20240108, 20240104},  // Friday
      {20240108, 1, 20240109, 20240105},  // Monday
      {20240106, 0, 20240108, 20240105},  // Saturday
      {20240107, 0, 20240108, 20240105},  // Sunday
      {20240229, 366, 20250303, 20230228},
      {20240230, 1, -1, -1},
      {99991231, 5, -1, 99991224},  // the 26th is a Sunday,
      {20240105, INT_MIN, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DatePlusDays(c.date, c.days), c.plus) << c.date << " + " << c.days;
    EXPECT_EQ(DateMinusDays(c.date, c.days), c.minus) << c.date << " - " << c.days;
  }
}

TEST(DateNumbers, DateOfNumber) {
  EXPECT_DOUBLE_EQ(DateOfNumber(20240105), EncodeDate(2024, 1, 5));
  EXPECT_EQ(DateOfNumber(20240100), 0);
  EXPECT_EQ(DateOfNumber(20240230), 0);
  EXPECT_EQ(DateOfNumber(-1), 0);
}

TEST(DateNumbers, DateWithWeekday) {
  EXPECT_EQ(DateWithWeekdayText(EncodeDate(2024, 1, 5) + 0.5), "2024-1-5星期五");
}

TEST(TradingDate, WeekendsAreTheFridayBefore) {
  struct Case {
    int day;  // of January 2024; the 5th is a Friday
    int expectedDay;
  };
  for (const Case& c : {Case{3, 3}, Case{5, 5}, Case{6, 5}, Case{7, 5}}) {
    platform::LocalDateTime now;
    now.year = 2024, now.month = 1, now.day = c.day, now.hour = 10, now.minute = 15;
    qerno::test::SetExchangeClockForTest(now);
    // The clock runs on from the time set, so the time of day read is a moment later.
    const double read = TradingDate();
    // The date moves back to Friday but the time of day is kept, so Sunday 10:15 reads as Friday
    // 10:15.
    const double expected = EncodeDate(2024, 1, c.expectedDay) + EncodeTime(10, 15, 0, 0);
    EXPECT_GE(read, expected) << c.day;
    EXPECT_LT(read, expected + EncodeTime(0, 1, 0, 0)) << c.day;
  }
  platform::SetClockForTest(std::function<platform::LocalDateTime()>());
}

}  // namespace
}  // namespace qerno::channel

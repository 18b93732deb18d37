#include "platform/date_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qerno::platform {
namespace {

TEST(DateTime, CalendarRules) {
  struct Case {
    int year, month, days;
  } cases[] = {{1900, 2, 28}, {2000, 2, 29}, {2023, 2, 28}, {2024, 2, 29}, {2024, 4, 30},
               {2024, 12, 31}, {2024, 0, 0},  {2024, 13, 0}};
  for (const auto& c : cases) EXPECT_EQ(DaysInMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsValidDate(0, 1, 1));
  EXPECT_FALSE(IsValidDate(10000, 1, 1));
  EXPECT_FALSE(IsValidDate(2023, 2, 29));
  EXPECT_FALSE(IsValidTime(24, 0, 0, 0));
  EXPECT_FALSE(IsValidTime(0, 0, 60, 0));
}

TEST(DateTime, EncodesDaysSince18991230) {
  struct Case {
    int y, m, d;
    double serial;
    int weekday;  // 1 = Sunday
  } cases[] = {
      {1899, 12, 30, 0, 7}, {1900, 1, 1, 2, 2},     {1899, 12, 29, -1, 6},
      {2024, 1, 5, 45296, 6}, {2024, 1, 8, 45299, 2}, {1, 1, 1, -693593, 2},
      {9999, 12, 31, 2958465, 6},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial) << c.y << "-" << c.m << "-" << c.d;
    int y = 0, m = 0, d = 0;
    DecodeDate(c.serial, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
    // Before the epoch a time of day is added away from zero, as Delphi stores it.
    EXPECT_EQ(DayOfWeek(c.serial < 0 ? c.serial - 0.75 : c.serial + 0.75), c.weekday) << c.serial;
  }
  TDateTime untouched = 123;
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, untouched));
  EXPECT_FALSE(TryEncodeTime(12, 60, 0, 0, untouched));
  EXPECT_EQ(untouched, 123);
  EXPECT_EQ(EncodeDate(2023, 2, 29), 0);
}

TEST(DateTime, TimeOfDayRoundsToTheMillisecond) {
  TDateTime t = EncodeDateTime(2024, 3, 5, 9, 7, 3, 45);
  int h, n, s, ms;
  DecodeTime(t, h, n, s, ms);
  EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + ms, 9 * 10000000 + 7 * 100000 + 3 * 1000 + 45);
  EXPECT_EQ(DateToNumber(t), 20240305);
  EXPECT_EQ(DateOf(t), EncodeDate(2024, 3, 5));

  // Half a millisecond before midnight rounds into the next day, date and time together.
  TDateTime late = EncodeDate(2024, 2, 29) + (86400000.0 - 0.4) / 86400000.0;
  DecodeTime(late, h, n, s, ms);
  EXPECT_EQ(h + n + s + ms, 0);
  EXPECT_EQ(DateToNumber(late), 20240301);

  // Before 1899-12-30 the fraction still counts forward from midnight.
  DecodeTime(-1.25, h, n, s, ms);
  EXPECT_EQ(h, 6);
  EXPECT_EQ(DateToNumber(-1.25), 18991229);
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
}

TEST(DateTime, NonsenseValuesGiveZeros) {
  for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300,
                   -1e300, 2958466.0, -693594.0}) {
    int y = 1, m = 1, d = 1;
    DecodeDate(v, y, m, d);
    EXPECT_EQ(y + m + d, 0) << v;
    EXPECT_EQ(DateTimeToDos(v), 0u) << v;
  }
  EXPECT_EQ(DayOfWeek(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(DateTime, NumberToDateChecksTheDate) {
  TDateTime d = 0;
  EXPECT_TRUE(NumberToDate(20240229, d));
  EXPECT_EQ(d, EncodeDate(2024, 2, 29));
  for (int bad : {20230229, 20241301, 20240100, 0, -20240101, 99991232}) EXPECT_FALSE(NumberToDate(bad, d)) << bad;
}

TEST(DateTime, DosDateTime) {
  // 2024-01-05 13:45:31: seconds are kept in two-second steps.
  const uint32_t dos = (44u << 25) | (1u << 21) | (5u << 16) | (13u << 11) | (45u << 5) | 15u;
  EXPECT_EQ(DateTimeToDos(EncodeDateTime(2024, 1, 5, 13, 45, 31, 0)), dos);
  EXPECT_EQ(DosToDateTime(dos), EncodeDateTime(2024, 1, 5, 13, 45, 30, 0));
  DosDateTimeParts p = SplitDos(dos);
  EXPECT_EQ(p.year * 10000 + p.month * 100 + p.day, 20240105);
  EXPECT_EQ(p.hour * 10000 + p.minute * 100 + p.second, 134530);

  EXPECT_EQ(DateTimeToDos(EncodeDate(1979, 12, 31)), 0u);
  EXPECT_EQ(DateTimeToDos(EncodeDate(2108, 1, 1)), 0u);
  EXPECT_NE(DateTimeToDos(EncodeDateTime(2107, 12, 31, 23, 59, 58, 0)), 0u);

  const uint32_t bad[] = {
      0,                                                      // month and day 0
      (44u << 25) | (2u << 21) | (30u << 16),                 // 30 February
      (44u << 25) | (13u << 21) | (1u << 16),                 // month 13
      (44u << 25) | (1u << 21) | (1u << 16) | (24u << 11),    // hour 24
      (44u << 25) | (1u << 21) | (1u << 16) | (60u << 5),     // minute 60
      (44u << 25) | (1u << 21) | (1u << 16) | 30u,            // 60 seconds
  };
  for (uint32_t v : bad) {
    EXPECT_FALSE(IsValidDos(v)) << std::hex << v;
    TDateTime r = 7;
    EXPECT_FALSE(TryDosToDateTime(v, r));
    EXPECT_EQ(r, 7);
    EXPECT_EQ(DosToDateTime(v), 0);
  }
}

}  // namespace
}  // namespace qerno::platform

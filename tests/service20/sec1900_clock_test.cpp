/*
 * Checks the conversions between a TDateTime, a count of days held in a double, and a 32-bit count
 * of seconds since the start of 1900. One test fixes the results at and beyond both ends of the
 * count, and the next goes from count to date and back. The others round down to calendar units
 * and write a count as text.
 */
#include "service20/sec1900_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/date_time.h"

namespace qerno::service {
namespace {

using platform::EncodeDateTime;

TEST(Sec1900, FromDateTime) {
  // Casting NaN or an out-of-range double to uint32_t is undefined in C++, so the last rows hold
  // only if the limits are applied before the cast.
  const struct {
    TDateTime when;
    uint32_t seconds;
  } cases[] = {
      {EncodeDateTime(1900, 1, 1, 0, 0, 0, 0), 0},
      {EncodeDateTime(2000, 1, 1, 0, 0, 0, 0), 3155673600u},
      {EncodeDateTime(2000, 1, 1, 12, 34, 56, 789), 3155718896u},  // milliseconds dropped
      {EncodeDateTime(2036, 2, 7, 6, 28, 15, 0), 4294967295u},
      // Outside the range the count saturates instead of wrapping.
      {EncodeDateTime(2036, 2, 7, 6, 28, 16, 0), 4294967295u},
      {EncodeDateTime(2100, 1, 1, 0, 0, 0, 0), 4294967295u},
      {EncodeDateTime(1899, 12, 31, 23, 59, 59, 0), 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {std::numeric_limits<double>::infinity(), 4294967295u},
  };
  for (const auto& c : cases) EXPECT_EQ(DateTimeToSec1900(c.when), c.seconds) << c.when;
}

TEST(Sec1900, ToDateTimeRoundTrips) {
  // A second is 1/86400 of a day, which a double can only approximate, so plainly cutting off the
  // fraction could return 58 for 59.
  for (uint32_t s : {0u, 59u, 86399u, 3155673600u, 3155718896u, 4294967295u}) {
    EXPECT_EQ(DateTimeToSec1900(Sec1900ToDateTime(s)), s);
  }
  // Day 0 of a TDateTime is 1899-12-30, so 1900 starts at 2.0.
  EXPECT_DOUBLE_EQ(Sec1900ToDateTime(0), 2.0);
}

TEST(Sec1900, FloorsAndParts) {
  const uint32_t s = 3155718896u;  // 2000-01-01 12:34:56
  EXPECT_EQ(Sec1900FloorMinute(s), 3155718840u);
  // 34:56 drops back to 30:00, which is 296 seconds.
  EXPECT_EQ(Sec1900Floor5Min(s), 3155718600u);
  EXPECT_EQ(Sec1900FloorDay(s), 3155673600u);
  EXPECT_EQ(Sec1900MinuteOfDay(s), 754u);
  uint8_t h = 0, m = 0, sec = 0;
  Sec1900ToHMS(s, h, m, sec);
  EXPECT_EQ(h, 12);
  EXPECT_EQ(m, 34);
  EXPECT_EQ(sec, 56);
  EXPECT_EQ(MinutesOfDay(EncodeDateTime(2000, 1, 1, 23, 59, 30, 0)), 1439);
  // The last millisecond of a day must not round up into the next one.
  EXPECT_EQ(DateTimeToDaySec1900(EncodeDateTime(2000, 1, 1, 23, 59, 59, 999)), 3155673600u);
}

TEST(Sec1900, WeekMonthAndYearStarts) {
  const uint32_t mon19991227 = DateTimeToSec1900(EncodeDateTime(1999, 12, 27, 0, 0, 0, 0));
  const uint32_t mon20000103 = DateTimeToSec1900(EncodeDateTime(2000, 1, 3, 0, 0, 0, 0));
  const struct {
    TDateTime when;
    uint32_t week;
  } weeks[] = {
      {EncodeDateTime(2000, 1, 2, 10, 0, 0, 0), mon19991227},  // Sunday: six days back
      {EncodeDateTime(2000, 1, 3, 15, 30, 0, 0), mon20000103}, // Monday afternoon
      {EncodeDateTime(2000, 1, 8, 23, 0, 0, 0), mon20000103},  // Saturday
      {EncodeDateTime(1900, 1, 1, 8, 0, 0, 0), 0},             // the first Monday
  };
  // Second 0 falls on a Monday, so whole weeks can be counted from it without an offset.
  for (const auto& c : weeks) EXPECT_EQ(Sec1900WeekStart(c.when), c.week) << c.when;

  const TDateTime leapDay = EncodeDateTime(2000, 2, 29, 13, 0, 0, 0);
  EXPECT_EQ(Sec1900MonthStart(leapDay), DateTimeToSec1900(EncodeDateTime(2000, 2, 1, 0, 0, 0, 0)));
  EXPECT_EQ(Sec1900YearStart(leapDay), 3155673600u);
  EXPECT_EQ(Sec1900MonthStart(EncodeDateTime(1900, 1, 31, 0, 0, 0, 0)), 0u);
}

TEST(Sec1900, Text) {
  // The flag adds the separators; without it the text is fourteen bare digits.
  EXPECT_EQ(Sec1900ToText(3155673600u, true), "2000/01/01 00:00:00");
  EXPECT_EQ(Sec1900ToText(3155673600u, false), "20000101000000");
  EXPECT_EQ(Sec1900ToText(3155718896u, true), "2000/01/01 12:34:56");
  EXPECT_EQ(Sec1900ToText(4294967295u, false), "20360207062815");
}

}  // namespace
}  // namespace qerno::service

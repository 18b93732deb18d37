/*
 * Converts between day-based date-times and a 32-bit count of seconds since 1900, and finds the
 * minute, 5-minute, day, week, month and year boundaries in that count. Date-times first become
 * whole milliseconds in 64-bit integers, which floor division splits into days or seconds; Clamp
 * then fits second counts into 32 bits. Month and year starts go through std::chrono's calendar,
 * the other boundaries through plain remainders. The functions share only constants, so they need
 * no call order or locking.
 */
#include "service20/sec1900_clock.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace qerno::service {
namespace {

constexpr int64_t kMsPerDay = 86400000;
// Date-time 2.0 is 1900-01-01.
constexpr int64_t kSecondsBefore1900 = 2 * int64_t{kSecondsPerDay};
// Days from 1899-12-30 (date-time 0) to 1970-01-01.
constexpr int64_t kDateTimeDaysTo1970 = 25569;
// Far enough past 2036 that anything beyond saturates, small enough that the
// millisecond count fits in 64 bits.
constexpr double kDateTimeLimit = 1.0e8;

// Milliseconds since date-time 0, rounded the way date-times are decoded into fields.
int64_t ToMilliseconds(TDateTime dateTime) {
  // NaN would pass both limit tests below and reach llround, so it is caught first; date-time 0
  // lies before 1900 and ends up as second 0.
  if (std::isnan(dateTime)) return 0;
  if (dateTime > kDateTimeLimit) dateTime = kDateTimeLimit;
  if (dateTime < -kDateTimeLimit) dateTime = -kDateTimeLimit;
  // Rounding to the nearest millisecond absorbs the double's error, so a value from
  // Sec1900ToDateTime that lies a hair below its second doesn't lose that second in the later
  // floor.
  return std::llround(dateTime * static_cast<double>(kMsPerDay));
}

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  // C++ division truncates toward zero; the step down makes -1 / 1000 give -1, so instants before
  // date-time 0 stay in the earlier second or day.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

uint32_t Clamp(int64_t seconds) {
  if (seconds < 0) return 0;
  if (seconds > int64_t{kMaxSec1900}) return kMaxSec1900;
  return static_cast<uint32_t>(seconds);
}

// Whole days since 1900-01-01 of a date-time (time of day dropped).
int64_t DayIndex(TDateTime dateTime) {
  return FloorDiv(ToMilliseconds(dateTime), kMsPerDay) - 2;
}

std::chrono::year_month_day CivilOfDayIndex(int64_t dayIndex) {
  using namespace std::chrono;
  return year_month_day{sys_days{days{dayIndex + 2 - kDateTimeDaysTo1970}}};
}

int64_t DayIndexOfCivil(const std::chrono::year_month_day& ymd) {
  using namespace std::chrono;
  return sys_days{ymd}.time_since_epoch().count() + kDateTimeDaysTo1970 - 2;
}

// Past the range this gives kMaxSec1900, which is 06:28:15 and not a midnight.
uint32_t MidnightOf(int64_t dayIndex) { return Clamp(dayIndex * kSecondsPerDay); }

}  // namespace

uint32_t DateTimeToSec1900(TDateTime dateTime) {
  return Clamp(FloorDiv(ToMilliseconds(dateTime), 1000) - kSecondsBefore1900);
}

TDateTime Sec1900ToDateTime(uint32_t seconds) {
  return static_cast<double>(seconds) / kSecondsPerDay + 2.0;
}

uint32_t Sec1900FloorMinute(uint32_t s) { return s - s % 60; }
uint32_t Sec1900MinuteOfDay(uint32_t s) { return (s % kSecondsPerDay) / 60; }
uint32_t Sec1900Floor5Min(uint32_t s) { return s - s % 300; }
uint32_t Sec1900FloorDay(uint32_t s) { return s - s % kSecondsPerDay; }

uint32_t Sec1900MinuteSpanEnd(uint32_t seconds) {
  const uint32_t floor = Sec1900FloorMinute(seconds);
  // The last minute has no representable end, so its start is returned; adding 60 would wrap to a
  // small count.
  return floor > kMaxSec1900 - 60 ? floor : floor + 60;
}

uint32_t Sec1900FiveMinuteSpanEnd(uint32_t seconds) {
  const uint32_t floor = Sec1900Floor5Min(seconds);
  return floor > kMaxSec1900 - 300 ? floor : floor + 300;
}

uint32_t Sec1900CeilMinute(uint32_t seconds) {
  const uint32_t floor = Sec1900FloorMinute(seconds);
  // An exact minute stays as it is, unlike in Sec1900MinuteSpanEnd: 32400 gives 32400 here and
  // 32460 there.
  return floor == seconds || floor > kMaxSec1900 - 60 ? floor : floor + 60;
}

uint32_t Sec1900Ceil5Min(uint32_t seconds) {
  const uint32_t floor = Sec1900Floor5Min(seconds);
  return floor == seconds || floor > kMaxSec1900 - 300 ? floor : floor + 300;
}

uint32_t DateTimeToDaySec1900(TDateTime dateTime) { return MidnightOf(DayIndex(dateTime)); }

uint32_t Sec1900WeekStart(TDateTime dateTime) {
  // 1900-01-01 was a Monday, so the day index modulo 7 counts days since Monday.
  const int64_t day = DayIndex(dateTime);
  // Sunday 1900-01-07 is day 6 and goes back 6 days to day 0.
  return MidnightOf(day - (day % 7 + 7) % 7);
}

uint32_t Sec1900MonthStart(TDateTime dateTime) {
  const auto ymd = CivilOfDayIndex(DayIndex(dateTime));
  return MidnightOf(DayIndexOfCivil(ymd.year() / ymd.month() / std::chrono::day{1}));
}

uint32_t Sec1900YearStart(TDateTime dateTime) {
  const auto ymd = CivilOfDayIndex(DayIndex(dateTime));
  return MidnightOf(
      DayIndexOfCivil(ymd.year() / std::chrono::January / std::chrono::day{1}));
}

void Sec1900ToHMS(uint32_t seconds, uint8_t& hour, uint8_t& minute, uint8_t& second) {
  const uint32_t ofDay = seconds % kSecondsPerDay;
  hour = static_cast<uint8_t>(ofDay / 3600);
  minute = static_cast<uint8_t>(ofDay % 3600 / 60);
  second = static_cast<uint8_t>(ofDay % 60);
}

std::string Sec1900ToText(uint32_t seconds, bool longForm) {
  const auto ymd = CivilOfDayIndex(seconds / kSecondsPerDay);
  uint8_t h = 0, m = 0, s = 0;
  Sec1900ToHMS(seconds, h, m, s);
  char text[32];
  std::snprintf(text, sizeof text,
                longForm ? "%04d/%02u/%02u %02u:%02u:%02u" : "%04d%02u%02u%02u%02u%02u",
                static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), unsigned{h}, unsigned{m}, unsigned{s});
  return text;
}

uint16_t MinutesOfDay(TDateTime dateTime) {
  const int64_t ms = ToMilliseconds(dateTime);
  // The split follows the rounding, so a time less than half a millisecond before midnight gives
  // 0, not 1439.
  const int64_t msOfDay = ms - FloorDiv(ms, kMsPerDay) * kMsPerDay;
  return static_cast<uint16_t>(msOfDay / 60000);
}

}  // namespace qerno::service

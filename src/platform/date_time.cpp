/*
 * Converts between calendar fields, TDateTime values, YYYYMMDD numbers and packed DOS date-times.
 * Dates are counted in whole days by DaysFromCivil and shifted to the 1899-12-30 epoch. Whatever
 * takes a TDateTime apart goes through Split, directly or by way of DecodeDate and DecodeTime, so
 * all agree on rounding. The encoders check their fields first; the Try forms report a failure,
 * while the plain ones turn it into 0.
 */
#include "platform/date_time.h"

#include <cmath>

namespace qerno::platform {
namespace {

constexpr int64_t kMsPerDay = 86400000;

// Subtracting this turns days since 1970 into Delphi's days: 1970-01-01 becomes 25569.
const int64_t kDelphiEpoch = DaysFromCivil(1899, 12, 30);
// Day numbers of 0001-01-01 and 9999-12-31 relative to 1899-12-30.
const int64_t kFirstDay = DaysFromCivil(1, 1, 1) - kDelphiEpoch;
const int64_t kLastDay = DaysFromCivil(9999, 12, 31) - kDelphiEpoch;

// Splits a value into Delphi's day number and milliseconds of the day.
bool Split(TDateTime value, int64_t& days, int64_t& ms) {
  // The limit lies just beyond 9999-12-31, which is day 2958465, and keeps the cast to an integer
  // in range. NaN and infinities stop here too.
  if (!std::isfinite(value) || std::fabs(value) > 3.0e6) return false;
  double whole = std::trunc(value);
  days = static_cast<int64_t>(whole);
  // The fraction counts forward whatever the sign: -1.25 is day -1 at 06:00.
  ms = std::llround(std::fabs(value - whole) * static_cast<double>(kMsPerDay));
  // Rounding can reach a full day: 1.9999999999 becomes day 2 at midnight, never 24:00.
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    days += value < 0 ? -1 : 1;
  }
  return true;
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

bool IsValidTime(int hour, int minute, int second, int millisecond) {
  // A leap second of 60 is refused.
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
         millisecond >= 0 && millisecond < 1000;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (!IsValidDate(year, month, day)) return false;
  result = static_cast<double>(DaysFromCivil(year, month, day) - kDelphiEpoch);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& result) {
  if (!IsValidTime(hour, minute, second, millisecond)) return false;
  // The sum stays in integers up to 86399999, so only the division rounds; noon is 43200000 /
  // 86400000 = 0.5.
  result = static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + millisecond) /
           static_cast<double>(kMsPerDay);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime r = 0;
  TryEncodeDate(year, month, day, r);
  return r;
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  TDateTime r = 0;
  TryEncodeTime(hour, minute, second, millisecond, r);
  return r;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond) {
  // An invalid date or time turns into 0 on its own, and the other part is kept.
  TDateTime date = EncodeDate(year, month, day);
  TDateTime time = EncodeTime(hour, minute, second, millisecond);
  // Delphi's convention for days before 1899-12-30: the time still counts forward.
  return date < 0 ? date - time : date + time;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  // Cleared first, so that every early return leaves 0, 0, 0.
  year = month = day = 0;
  int64_t days = 0;
  int64_t ms = 0;
  // The range is checked after rounding, so a value that rounds up past 9999-12-31 also gives
  // zeros.
  if (!Split(value, days, ms) || days < kFirstDay || days > kLastDay) return;
  CivilFromDays(days + kDelphiEpoch, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond) {
  hour = minute = second = millisecond = 0;
  int64_t days = 0;
  int64_t ms = 0;
  if (!Split(value, days, ms)) return;
  millisecond = static_cast<int>(ms % 1000);
  second = static_cast<int>(ms / 1000 % 60);
  minute = static_cast<int>(ms / 60000 % 60);
  hour = static_cast<int>(ms / 3600000);
}

int DayOfWeek(TDateTime value) {
  int64_t days = 0;
  int64_t ms = 0;
  if (!Split(value, days, ms)) return 0;
  // 1899-12-30 was a Saturday (7).
  int64_t w = (days + 6) % 7;
  // The remainder of a negative number is negative in C++: day -7 gives -1, which becomes 6 and so
  // Saturday (7), like day 0.
  if (w < 0) w += 7;
  return static_cast<int>(w) + 1;
}

TDateTime DateOf(TDateTime value) {
  int64_t days = 0;
  int64_t ms = 0;
  if (!Split(value, days, ms)) return 0;
  return static_cast<double>(days);
}

TDateTime TimeOf(TDateTime value) {
  int64_t days = 0;
  int64_t ms = 0;
  if (!Split(value, days, ms)) return 0;
  // Not negative even for days before the epoch: -1.25 gives 0.25.
  return static_cast<double>(ms) / static_cast<double>(kMsPerDay);
}

int32_t DateToNumber(TDateTime value) {
  int y = 0, m = 0, d = 0;
  DecodeDate(value, y, m, d);
  // A value that DecodeDate rejects gives 0, which NumberToDate refuses in turn.
  return y * 10000 + m * 100 + d;
}

bool NumberToDate(int32_t yyyymmdd, TDateTime& result) {
  if (yyyymmdd <= 0) return false;
  // 20240305 splits into 2024, 3 and 5; TryEncodeDate then refuses impossible months and days.
  return TryEncodeDate(yyyymmdd / 10000, yyyymmdd / 100 % 100, yyyymmdd % 100, result);
}

DosDateTimeParts SplitDos(uint32_t dos) {
  DosDateTimeParts p{};
  // Five bits hold up to 31, so the seconds can come out as 62; the fields are unchecked until
  // IsValidDos.
  p.second = static_cast<int>(dos & 0x1F) * 2;
  p.minute = static_cast<int>(dos >> 5 & 0x3F);
  p.hour = static_cast<int>(dos >> 11 & 0x1F);
  p.day = static_cast<int>(dos >> 16 & 0x1F);
  p.month = static_cast<int>(dos >> 21 & 0x0F);
  p.year = static_cast<int>(dos >> 25 & 0x7F) + 1980;
  return p;
}

bool IsValidDos(uint32_t dos) {
  DosDateTimeParts p = SplitDos(dos);
  // A DOS value of 0 has month 0 and day 0, so it is not a valid date.
  return IsValidDate(p.year, p.month, p.day) && IsValidTime(p.hour, p.minute, p.second, 0);
}

uint32_t DateTimeToDos(TDateTime value) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  DecodeDate(value, y, mo, d);
  // Seven bits hold the years 1980 to 2107. The test also catches the year 0 that DecodeDate gives
  // for a value it rejects.
  if (y < 1980 || y > 2107) return 0;
  DecodeTime(value, h, mi, s, ms);
  // Seconds are stored in steps of two and milliseconds dropped: 13:45:31 reads back as 13:45:30.
  return static_cast<uint32_t>(y - 1980) << 25 | static_cast<uint32_t>(mo) << 21 |
         static_cast<uint32_t>(d) << 16 | static_cast<uint32_t>(h) << 11 |
         static_cast<uint32_t>(mi) << 5 | static_cast<uint32_t>(s / 2);
}

bool TryDosToDateTime(uint32_t dos, TDateTime& result) {
  if (!IsValidDos(dos)) return false;
  DosDateTimeParts p = SplitDos(dos);
  result = EncodeDateTime(p.year, p.month, p.day, p.hour, p.minute, p.second, 0);
  return true;
}

TDateTime DosToDateTime(uint32_t dos) {
  TDateTime r = 0;
  TryDosToDateTime(dos, r);
  return r;
}

}  // namespace qerno::platform

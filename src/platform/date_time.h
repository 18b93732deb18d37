#pragma once
// Dates and times as the program stores them: TDateTime (days since 1899-12-30, the
// fraction the time of day) and the 32-bit DOS date-time of its files and records.
#include <cstdint>

namespace qerno::platform {

using TDateTime = double;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar (month 1..12), and
// back; in integers, so that every caller counts days the same way (H. Hinnant's method).
constexpr int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

constexpr void CivilFromDays(int64_t days, int& year, int& month, int& day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

bool IsLeapYear(int year);
// 28..31; 0 for a month outside 1..12.
int DaysInMonth(int year, int month);
bool IsValidDate(int year, int month, int day);  // years 1..9999
bool IsValidTime(int hour, int minute, int second, int millisecond);

// false (result untouched) for an invalid date or time.
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& result);
// Invalid arguments give 0 (1899-12-30 / midnight) instead of raising.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond);

// As Delphi: the whole part is the day (truncated toward zero), the absolute value of the
// fraction the time of day, rounded to the millisecond (a time that rounds up to midnight
// moves the date on). Values outside years 1..9999, and NaN, give 0, 0, 0.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
// The time part, rounded to the millisecond; NaN and infinities give midnight.
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond);
// 1 = Sunday .. 7 = Saturday, as Delphi's DayOfWeek.
int DayOfWeek(TDateTime value);
TDateTime DateOf(TDateTime value);  // the day, time dropped
TDateTime TimeOf(TDateTime value);  // the time of day

// Date numbers YYYYMMDD.
int32_t DateToNumber(TDateTime value);
// false for a number that is not a valid date.
bool NumberToDate(int32_t yyyymmdd, TDateTime& result);

// DOS date-time: bits 0..4 seconds / 2, 5..10 minute, 11..15 hour, 16..20 day,
// 21..24 month, 25..31 year - 1980.
struct DosDateTimeParts {
  int year, month, day, hour, minute, second;
};
DosDateTimeParts SplitDos(uint32_t dos);
// Whether every field is in range (month 1..12, a real day of that month, hour < 24,
// minute < 60, second < 60).
bool IsValidDos(uint32_t dos);
// Years outside 1980..2107 give 0.
uint32_t DateTimeToDos(TDateTime value);
// An invalid DOS value gives 0.
TDateTime DosToDateTime(uint32_t dos);
bool TryDosToDateTime(uint32_t dos, TDateTime& result);

}  // namespace qerno::platform

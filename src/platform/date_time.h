#pragma once
// Dates and times as the program stores them: TDateTime (days since 1899-12-30, the
// fraction the time of day) and the 32-bit DOS date-time of its files and records.
#include <cstdint>

namespace qerno::platform {

using TDateTime = double;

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

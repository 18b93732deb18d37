#pragma once
// Trading minutes, the chart time axis and the integer date codes of the store.
//
// A market day runs from the evening session across midnight to the afternoon close,
// so time is counted in trading minutes from 05:00: 05:00 is 0, 09:00 is 240, 00:00 of
// the next day is 1140 and 04:59 is 1439.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/date_time.h"

namespace qerno::channel {

using platform::TDateTime;

inline constexpr int kTradeMinutesPerDay = 1440;
// Compact date-times below this (before the year 2000) stand for "no date".
inline constexpr uint32_t kFirstCompactTime = 21000001;
// DOS date-times below this stand for "no date" in texts.
inline constexpr uint32_t kFirstFileDateText = 30000001;

// The trading minute of "now": 1439 until the login or a live packet sets it.
extern uint16_t CurrentTradeMinute;

uint16_t TradeMinuteOfClock(int hour, int minute);
uint16_t TimeToTradeMinute(TDateTime time);
inline uint16_t TradeMinuteOf(TDateTime time) { return TimeToTradeMinute(time); }

// The clock time of a trading minute (negative minutes count as 0, whole days dropped).
TDateTime TradeMinuteToTime(int tradeMinute);
std::string TradeMinuteToText(int tradeMinute);  // "hh:mm"
// That clock time on the date of a DOS date-time; 0 when the DOS value is not a date.
TDateTime DateAtTradeMinute(uint32_t dosDateTime, int tradeMinute);

// The chart axis hides the instrument's midday break. A code index outside the code
// table has no break. An instrument with a night session (HasNightSession) has its axis in
// the order of its trading day: from the open minute on, the night (its auction at the
// night's first minute), then the day session; minutes between the sessions stand at the
// join, those after the day's close at the axis's end.
int AxisToTradeMinute(int codeIndex, int axisMinute);
int TradeMinuteToAxis(int codeIndex, int tradeMinute);
// The first and last axis minutes of the instrument's day (0 and the last minute of the
// axis outside the code table).
int AxisStartOf(int codeIndex);
int AxisEndOf(int codeIndex);

// The trading minute whose bar a live item of a trading minute falls in, by the sessions of
// the code table (from the open to the close, the break left out; a close before the open
// runs across 05:00): the minute itself inside a session; a minute of the auction before a
// session opens (kAuctionMinutes) that session's open, as the exchanges' history puts the
// auction in the session's first bar; a minute just after a session closed
// (kCloseItemMinutes: the closing items) that session's last minute. Other minutes, and
// every minute of a code without sessions, stay as they are.
inline constexpr int kAuctionMinutes = 5;
inline constexpr int kCloseItemMinutes = 15;
int SessionBarMinute(int codeIndex, int tradeMinute);
// Whether a trading minute lies in a session of the code table's slot, as SessionBarMinute
// reads the sessions; false outside the table and for a slot without sessions.
bool InSessionMinute(int codeIndex, int tradeMinute);

// Chart minute key MMDD * 10,000 + trading minute, the minute within the hour rounded
// down to the period. A period of 0 or less rounds nothing.
int32_t BarKeyOfTime(int periodMinutes, TDateTime time, TDateTime date);

// "MM-DD-hh:mm" -> MM * 1,000,000 + DD * 10,000 + trading minute; 0 on any error,
// including a month, day, hour or minute out of range.
int32_t ParseMonthDayTime(std::string_view text);
std::string MonthDayTimeToText(int32_t value);  // "M-D-hh:mm"

struct TDateParts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Compact date-time: a DOS date-time shifted right by 5 bits. 0 when the date number is
// not a date or lies outside the years 1980..2107 that the form can hold.
uint32_t CompactTimeOf(int32_t dateNumber, int tradeMinute);
// nullopt ("no date") below kFirstCompactTime or when a field is out of range.
std::optional<TDateParts> DecodeCompactTime(uint32_t value);
// nullopt when a field of the DOS date-time is out of range.
std::optional<TDateParts> DecodeFileDate(uint32_t dosDateTime);
// width >= 30: "MMDD-hhmm"; else "DD-hhmmss". Empty for no date.
std::string CompactTimeToText(uint32_t value, int width);
std::string FileDateToText(uint32_t dosDateTime, int width);  // empty below kFirstFileDateText
// (year mod 10)MMDDhhmm; 0 for no date.
int32_t CompactTimeToInt(uint32_t value);
int32_t FileDateToInt(uint32_t dosDateTime);
// "day-hour:minute:second" straight from the bits, without leading zeros.
std::string FileTimeToText(uint32_t dosDateTime);

// Whole seconds since 1900-01-01 00:00 (TDateTime 2.0), unsigned: 2024 lies above 2^31.
// 0 for a time before 1900 or past what 32 bits hold.
uint32_t SecondsSince1900(TDateTime value);
TDateTime SecondsToDateTime(uint32_t seconds);

// The server's clock now on the market-wide trading day's date (a weekend, and the night
// before a Monday's dawn, back on Friday).
TDateTime TradingDate();
// YYYYMMDD arithmetic that skips weekends: -1 on a bad date.
int32_t DateMinusDays(int32_t dateNumber, int days);  // weekend -> the Friday before
int32_t DatePlusDays(int32_t dateNumber, int days);   // weekend -> the Monday after
// 0 when the day is 0 or the number is not a date.
TDateTime DateOfNumber(int32_t dateNumber);
// The short date followed by the short weekday name.
std::string DateWithWeekdayText(TDateTime value);

}  // namespace qerno::channel

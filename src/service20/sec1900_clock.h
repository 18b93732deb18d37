#pragma once
// The time unit of the 2.0 service: unsigned 32-bit seconds since 1900-01-01 00:00:00
// local time. Date-times are days since 1899-12-30 as a double (the fraction is the time
// of day), so 1900-01-01 is 2.0.

#include <cstdint>
#include <string>

#include "platform/market_clock.h"

namespace qerno::service {

using TDateTime = double;

// Seconds in one day; midnight of any day is a multiple of it.
inline constexpr uint32_t kSecondsPerDay = 86400;
// The last representable instant, 2036-02-07 06:28:15.
inline constexpr uint32_t kMaxSec1900 = 0xFFFFFFFFu;
// The zone the exchanges of the markets served keep (China's time, hours east of UTC): a
// market whose trading times name no zone is in it, and the service's file versions count
// in it. The PC's zone never counts.
inline constexpr int kExchangeZoneHour = platform::kExchangeZoneHour;

// Whole seconds (milliseconds dropped). Instants before 1900 give 0 and instants after
// 2036-02-07 06:28:15 give kMaxSec1900 instead of a wrapped count; NaN gives 0.
uint32_t DateTimeToSec1900(TDateTime dateTime);
TDateTime Sec1900ToDateTime(uint32_t seconds);

uint32_t Sec1900FloorMinute(uint32_t seconds);
uint32_t Sec1900MinuteOfDay(uint32_t seconds);  // 0..1439
uint32_t Sec1900Floor5Min(uint32_t seconds);
uint32_t Sec1900FloorDay(uint32_t seconds);

// Seconds since 1900 rounded up to the end of the minute and of the 5-minute span.
uint32_t Sec1900CeilMinute(uint32_t seconds);
uint32_t Sec1900Ceil5Min(uint32_t seconds);
// The end of the minute and of the 5-minute span a time lies in. A span holds the times
// from its start up to its end, not the end itself, as the service's history bars hold
// their trades: a trade at 09:00:00 is the 09:00-09:05 span's, never the span before it.
uint32_t Sec1900MinuteSpanEnd(uint32_t seconds);
uint32_t Sec1900FiveMinuteSpanEnd(uint32_t seconds);

// Midnight of the day of the date-time, clamped like DateTimeToSec1900.
uint32_t DateTimeToDaySec1900(TDateTime dateTime);
// Midnight of the Monday of the week (a Sunday belongs to the week that began six days earlier).
uint32_t Sec1900WeekStart(TDateTime dateTime);
uint32_t Sec1900MonthStart(TDateTime dateTime);
uint32_t Sec1900YearStart(TDateTime dateTime);

void Sec1900ToHMS(uint32_t seconds, uint8_t& hour, uint8_t& minute, uint8_t& second);
// "yyyy/mm/dd HH:nn:ss" (longForm) or "yyyymmddHHnnss".
std::string Sec1900ToText(uint32_t seconds, bool longForm);
// hour * 60 + minute of the date-time.
uint16_t MinutesOfDay(TDateTime dateTime);

}  // namespace qerno::service

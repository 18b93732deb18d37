#pragma once
// The market's clock: the time a server named, run on by a monotonic clock.
//
// A PC's clock may be set wrong, stepped while the program runs, kept in another zone or
// moved an hour by daylight saving; none of that is the exchange's time. So the program
// reads the PC's clock once, when it first needs a time, and from then on counts only the
// seconds of a clock that is never stepped and that counts the time a suspended PC sleeps
// (the kernel's boot clock: a lid closed over lunch leaves the market's time behind by
// nothing). Until a server's time is heard, that first reading stands for the exchange's
// time as the PC's universal time in the exchange's zone, never its local time; a server's
// time, once heard, takes its place. Every time the market shows (the trading day, the
// minute, the status bar, keys of live bars, requests) comes from here; the PC's clock
// (clock.h) is left for what is the PC's: logs, file times, the local time a user asked to
// see.
#include <cstdint>
#include <functional>

#include "platform/clock.h"
#include "platform/date_time.h"

namespace qerno::platform {

// The zone the exchanges of the markets served keep all year: China's time, hours east of
// universal time.
inline constexpr int kExchangeZoneHour = 8;

// Milliseconds of that monotonic clock (never stepped, never zoned, running while the PC
// sleeps). Time-outs, which wait for the program and not for the market, keep the clock
// that stands while the PC sleeps (std::chrono::steady_clock, GetTickCount).
int64_t MonotonicMs();

// The server's local time now: the time last heard, run on by the monotonic clock; until a
// time is heard, the PC's universal time as first read, in the exchange's zone
// (kExchangeZoneHour), run on the same way.
TDateTime ServerNow();
// The same in whole milliseconds since 1899-12-30 (TDateTime's day 0), up to a few
// milliseconds behind: read without a lock or a time source, for stamps taken many times a
// second.
int64_t ServerNowMs();
// The same as calendar fields.
LocalDateTime ServerLocalNow();
// The calendar fields of a time in whole milliseconds since 1899-12-30.
LocalDateTime LocalDateTimeOfMs(int64_t ms);
// Takes a server time heard now. false, and the clock as it was, for a value that is no
// date from 1900 to the year 9999.
bool SetServerClock(TDateTime serverTime);
// Whether a server time was heard since the start or the last reset.
bool ServerClockSet();
void ResetServerClock();

// Universal time now in whole and part seconds since 1970, on the same monotonic base: the
// 2.0 service measures each market's server against it.
double SteadyUtcSeconds();

// Tests let time pass (or stand) by replacing the monotonic clock; an empty function restores
// the real one. Replacing this or the PC's clock (SetClockForTest) reads the PC's clock afresh.
void SetMonotonicForTest(std::function<int64_t()> source);

}  // namespace qerno::platform

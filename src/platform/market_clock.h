#pragma once
// The market's clock: the time a server named, run on by the monotonic clock.
//
// A PC's clock may be set wrong, stepped while the program runs, kept in another zone or
// moved an hour by daylight saving; none of that is the exchange's time. So the program
// reads the PC's clock once, when it first needs a time, and from then on counts only the
// monotonic clock's seconds; a server's time, once heard, takes the place of that first
// reading. Every time the market shows (the trading day, the minute, the status bar, keys of
// live bars, requests) comes from here; the PC's clock (clock.h) is left for what is the
// PC's: logs, file times, the local time a user asked to see.
#include <cstdint>
#include <functional>

#include "platform/clock.h"
#include "platform/date_time.h"

namespace qerno::platform {

// Milliseconds of the monotonic clock (never stepped, never zoned).
int64_t MonotonicMs();

// The server's local time now: the time last heard, run on by the monotonic clock; until a
// time is heard, the PC's local time as first read, run on the same way.
TDateTime ServerNow();
// The same as calendar fields, up to a few milliseconds behind, for stamps in whole seconds
// taken many times a second.
LocalDateTime ServerLocalNow();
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

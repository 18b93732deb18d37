#pragma once
// The program's clocks, both replaceable by tests.
#include <cstdint>
#include <functional>

#include "platform/date_time.h"

namespace qerno::platform {

// Milliseconds since an arbitrary start, wrapping at 2^32 like the system tick counter.
uint32_t GetTickCount();

struct LocalDateTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  int dayOfWeek = 0;  // 1 = Sunday .. 7 = Saturday
};

// The local date and time.
LocalDateTime LocalNow();
// The same as the system's coarse clock has it: up to one scheduler tick (a few
// milliseconds) behind LocalNow, at a small part of its cost. For stamps in whole seconds
// taken many times a second, as the kernel stamps files. The test clock and the server's
// offset apply as they do to LocalNow.
LocalDateTime CoarseLocalNow();
TDateTime Now();
TDateTime Date();  // today at midnight
TDateTime ToDateTime(const LocalDateTime& value);
LocalDateTime ToLocalDateTime(TDateTime value);

// The site's clock: LocalNow, Now and Date return the local clock (real or injected) plus
// this offset, so dates and stamps follow the server without the computer's clock ever
// being set. 0 until a server time is taken.
void SetServerTimeOffset(int64_t milliseconds);
int64_t ServerTimeOffset();
// Sets the offset so that Now() reads serverNow at this moment. false, offset unchanged,
// for a value that is not a finite date in years 1..9999.
bool SetServerTime(TDateTime serverNow);

// Replace the clocks; an empty function restores the real one.
void SetTickCountForTest(std::function<uint32_t()> source);
void SetClockForTest(std::function<LocalDateTime()> source);
// Convenience: a fixed local time (dayOfWeek filled in from the date).
void SetClockForTest(const LocalDateTime& fixed);

}  // namespace qerno::platform

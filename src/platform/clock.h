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

// The PC's local date and time: for what is the PC's (logs, file times, the local time a
// user asked to see). The market's time is market_clock.h's.
LocalDateTime LocalNow();
TDateTime Now();
TDateTime Date();  // today at midnight
TDateTime ToDateTime(const LocalDateTime& value);
LocalDateTime ToLocalDateTime(TDateTime value);

// Replace the clocks; an empty function restores the real one.
void SetTickCountForTest(std::function<uint32_t()> source);
void SetClockForTest(std::function<LocalDateTime()> source);
// Convenience: a fixed local time (dayOfWeek filled in from the date).
void SetClockForTest(const LocalDateTime& fixed);

}  // namespace qerno::platform

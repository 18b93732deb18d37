#pragma once
// A PC that sleeps, for the tests of the market's clock: the kernel's clocks as a suspend
// and a wake leave them. The time slept moves the boot clock and the wall clock on; the
// monotonic clock, which counts only the time the PC is awake, does not move, and neither
// does anything that waits on it. A step of the wall clock moves the wall clock alone.
//
// A test program linked with this library reads every clock through it (its own
// clock_gettime takes the C library's place); with nothing slept or stepped it reads the
// kernel's clocks as they are.
#include <chrono>

namespace qerno::test {

// The PC sleeps for that long, and wakes.
void SleepPcForTest(std::chrono::milliseconds slept);
// The wall clock is set on (or back) by that much.
void StepPcWallClockForTest(std::chrono::milliseconds step);
// The kernel's clocks read as they are again (at a test's end).
void ForgetPcSleepsForTest();

}  // namespace qerno::test

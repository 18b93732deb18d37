/*
 * Replaces clock_gettime for the whole program and adds test-controlled offsets to what the next
 * definition, normally the C library's, reports. The test functions only change two atomic totals,
 * which the replacement reads on each call, so a change shows from the next reading on. Offsets
 * accumulate until they are cleared.
 */
#include "support/sleeping_pc.h"

#include <dlfcn.h>
#include <time.h>

#include <atomic>
#include <cstdint>

namespace qerno::test {
namespace {

// Nanoseconds added to the boot clock (slept) and to the wall clock (slept and stepped).
std::atomic<int64_t> sleptNs{0};
std::atomic<int64_t> steppedNs{0};

using TClockGetTime = int (*)(clockid_t, timespec*);

TClockGetTime KernelClockGetTime() {
  // RTLD_NEXT looks past this program's own clock_gettime; calling that by name here would recurse
  // without end.
  static const auto next = reinterpret_cast<TClockGetTime>(dlsym(RTLD_NEXT, "clock_gettime"));
  return next;
}

void Add(timespec& ts, int64_t ns) {
  constexpr int64_t kNsPerSecond = 1'000'000'000;
  // Summing in nanoseconds carries into the seconds: 5 s 900,000,000 ns plus 200,000,000 ns gives
  // 6 s 100,000,000 ns.
  const int64_t total = int64_t{ts.tv_sec} * kNsPerSecond + ts.tv_nsec + ns;
  ts.tv_sec = static_cast<time_t>(total / kNsPerSecond);
  ts.tv_nsec = static_cast<long>(total % kNsPerSecond);
}

}  // namespace

void SleepPcForTest(std::chrono::milliseconds slept) {
  sleptNs.fetch_add(std::chrono::nanoseconds(slept).count(), std::memory_order_relaxed);
}

void StepPcWallClockForTest(std::chrono::milliseconds step) {
  steppedNs.fetch_add(std::chrono::nanoseconds(step).count(), std::memory_order_relaxed);
}

void ForgetPcSleepsForTest() {
  sleptNs.store(0, std::memory_order_relaxed);
  steppedNs.store(0, std::memory_order_relaxed);
}

}  // namespace qerno::test

// Every read of a clock in the program comes here.
extern "C" int clock_gettime(clockid_t clock, timespec* ts) noexcept {
  using namespace qerno::test;
  const int result = KernelClockGetTime()(clock, ts);
  if (result != 0) return result;
  const int64_t slept = sleptNs.load(std::memory_order_relaxed);
  switch (clock) {
    case CLOCK_BOOTTIME:
    case CLOCK_BOOTTIME_ALARM:
      Add(*ts, slept);
      break;
    case CLOCK_REALTIME:
    case CLOCK_REALTIME_COARSE:
    case CLOCK_REALTIME_ALARM:
    case CLOCK_TAI:
      Add(*ts, slept + steppedNs.load(std::memory_order_relaxed));
      break;
    // Other clocks, CLOCK_MONOTONIC among them, keep the kernel's value.
    default:
      break;
  }
  return 0;
}

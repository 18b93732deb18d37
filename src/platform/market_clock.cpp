#include "platform/market_clock.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "platform/clock_p.h"

namespace qerno::platform {
namespace {

constexpr double kMsPerDay = 86400000.0;
// A server's time lies between 1900-01-01 and the end of the year 9999.
constexpr double kFirstDate = 2.0;
constexpr double kEndDate = 2958466.0;

int64_t SystemMonotonicMs(clockid_t clock = CLOCK_MONOTONIC) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

// Universal seconds of a local date-time of the PC's zone (the zone decides, as it did when
// the PC's clock was read).
double UtcSecondsOfLocal(const LocalDateTime& t) {
  tm fields{};
  fields.tm_year = t.year - 1900;
  fields.tm_mon = t.month - 1;
  fields.tm_mday = t.day;
  fields.tm_hour = t.hour;
  fields.tm_min = t.minute;
  fields.tm_sec = t.second;
  fields.tm_isdst = -1;
  return static_cast<double>(mktime(&fields)) + t.millisecond / 1000.0;
}

struct State {
  std::mutex mutex;
  std::shared_ptr<const std::function<int64_t()>> monotonic;
  // The PC's clock as first read, local and universal, and the monotonic time of the read;
  // read again when a test replaces a clock.
  bool pcRead = false;
  uint64_t pcGeneration = 0;
  TDateTime pcLocal = 0;
  double pcUtc = 0;
  int64_t pcAtMs = 0;
  // The server's time last heard and the monotonic time it was heard at.
  bool heard = false;
  TDateTime heardTime = 0;
  int64_t heardAtMs = 0;
};

State& TheState() {
  static State state;
  return state;
}

// The coarse clock is the kernel's value at its last tick (a few milliseconds behind), read
// without a time source: for stamps in whole seconds taken many times a second.
int64_t ReadMonotonic(const State& s, clockid_t clock = CLOCK_MONOTONIC) {
  return s.monotonic ? (*s.monotonic)() : SystemMonotonicMs(clock);
}

// Under the lock: the PC's first reading, taken now if not yet (or if a test replaced a clock).
void EnsurePcRead(State& s) {
  const uint64_t generation = ClockSourceGeneration();
  if (s.pcRead && s.pcGeneration == generation) return;
  const LocalDateTime local = LocalNow();
  s.pcLocal = ToDateTime(local);
  s.pcUtc = UtcSecondsOfLocal(local);
  s.pcAtMs = ReadMonotonic(s);
  s.pcGeneration = generation;
  s.pcRead = true;
}

TDateTime ServerNowOn(clockid_t clock) {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  // The coarse clock may stand a few milliseconds behind a reference taken precisely.
  const auto since = [&](int64_t atMs) { return static_cast<double>(std::max<int64_t>(0, ReadMonotonic(s, clock) - atMs)); };
  if (s.heard) return s.heardTime + since(s.heardAtMs) / kMsPerDay;
  EnsurePcRead(s);
  return s.pcLocal + since(s.pcAtMs) / kMsPerDay;
}

}  // namespace

int64_t MonotonicMs() {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  return ReadMonotonic(s);
}

TDateTime ServerNow() { return ServerNowOn(CLOCK_MONOTONIC); }

LocalDateTime ServerLocalNow() { return ToLocalDateTime(ServerNowOn(CLOCK_MONOTONIC_COARSE)); }

bool SetServerClock(TDateTime serverTime) {
  if (!std::isfinite(serverTime) || serverTime < kFirstDate || serverTime >= kEndDate) return false;
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  s.heardTime = serverTime;
  s.heardAtMs = ReadMonotonic(s);
  s.heard = true;
  return true;
}

bool ServerClockSet() {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  return s.heard;
}

void ResetServerClock() {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  s.heard = false;
  s.heardTime = 0;
}

double SteadyUtcSeconds() {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  EnsurePcRead(s);
  return s.pcUtc + static_cast<double>(ReadMonotonic(s) - s.pcAtMs) / 1000.0;
}

void SetMonotonicForTest(std::function<int64_t()> source) {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  // The server's clock reads on the new monotonic clock what it read on the old one.
  const TDateTime serverNow = s.heardTime + static_cast<double>(ReadMonotonic(s) - s.heardAtMs) / kMsPerDay;
  s.monotonic = source ? std::make_shared<const std::function<int64_t()>>(std::move(source)) : nullptr;
  s.pcRead = false;
  if (s.heard) {
    s.heardTime = serverNow;
    s.heardAtMs = ReadMonotonic(s);
  }
}

}  // namespace qerno::platform

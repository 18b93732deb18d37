#include "platform/market_clock.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include "platform/clock_p.h"

namespace qerno::platform {
namespace {

constexpr int64_t kNsPerMs = 1'000'000;
constexpr int64_t kWholeMsPerDay = 86'400'000;
constexpr double kMsPerDay = 86400000.0;
// A server's time lies between 1900-01-01 and the end of the year 9999.
constexpr double kFirstDate = 2.0;
constexpr double kEndDate = 2958466.0;
// Days from 1970-01-01 to 1899-12-30, the day 0 of a TDateTime.
constexpr int64_t kDayZero = DaysFromCivil(1899, 12, 30);
constexpr double kExchangeZoneSeconds = kExchangeZoneHour * 3600.0;

int64_t KernelNs(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// The clock the market's time runs on: it counts the time a suspended PC sleeps and is
// never stepped.
int64_t BootMs() { return KernelNs(CLOCK_BOOTTIME) / kNsPerMs; }

// Linux keeps no coarse boot clock, so one is made of the coarse monotonic clock (the
// kernel's value at its last tick, read without a time source) and the boot clock's lead
// over the monotonic one. That lead grows only when the PC wakes; a wake moves the coarse
// wall clock's lead over the coarse monotonic one by as much (a step of the wall clock
// moves only the latter). So the sum holds while the wall clock's lead is the one measured
// with the boot clock's, and a changed lead sends the read to measure both again.
int64_t CoarseWallLeadNs() {
  // Both coarse clocks of one tick: a tick between the reads would give a lead off by it.
  for (int tries = 0;; ++tries) {
    const int64_t before = KernelNs(CLOCK_MONOTONIC_COARSE);
    const int64_t wall = KernelNs(CLOCK_REALTIME_COARSE);
    if (KernelNs(CLOCK_MONOTONIC_COARSE) == before || tries == 16) return wall - before;
  }
}

struct TLeads {
  int64_t bootNs = 0;
  int64_t wallNs = 0;
};

TLeads MeasureLeads() {
  TLeads leads;
  // A wake between the two reads of the wall clock's lead shows as a change of it.
  for (int tries = 0; tries < 16; ++tries) {
    leads.wallNs = CoarseWallLeadNs();
    const int64_t before = KernelNs(CLOCK_MONOTONIC);
    const int64_t boot = KernelNs(CLOCK_BOOTTIME);
    const int64_t after = KernelNs(CLOCK_MONOTONIC);
    leads.bootNs = boot - before - (after - before) / 2;
    if (CoarseWallLeadNs() == leads.wallNs) break;
  }
  return leads;
}

// The coarse boot clock in milliseconds, or false when the wall clock's lead is not the one
// measured (the PC woke or the wall clock was stepped since; now and then, a tick between
// the two reads).
bool CoarseBootMs(const TLeads& leads, int64_t& ms) {
  const int64_t wall = KernelNs(CLOCK_REALTIME_COARSE);
  const int64_t monotonic = KernelNs(CLOCK_MONOTONIC_COARSE);
  ms = (monotonic + leads.bootNs) / kNsPerMs;
  return wall - monotonic == leads.wallNs;
}

// A value many threads read and one at a time writes (a sequence lock): a read takes no
// lock and tries again when a write came between. Every word is an atomic, so the race is
// one the language allows.
template <typename T>
class TSeqLocked {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % sizeof(uint64_t) == 0);
  static constexpr size_t kWords = sizeof(T) / sizeof(uint64_t);

 public:
  // Writers take turns (the clock's mutex).
  void Store(const T& value) {
    const auto words = std::bit_cast<std::array<uint64_t, kWords>>(value);
    const uint64_t sequence = sequence_.load(std::memory_order_relaxed);
    sequence_.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (size_t i = 0; i < kWords; ++i) words_[i].store(words[i], std::memory_order_relaxed);
    sequence_.store(sequence + 2, std::memory_order_release);
  }

  // The number of writes so far, twice: a value read is the same while it is unchanged.
  uint64_t Sequence() const { return sequence_.load(std::memory_order_acquire); }

  T Load(uint64_t* sequenceRead = nullptr) const {
    std::array<uint64_t, kWords> words;
    for (int tries = 1;; ++tries) {
      const uint64_t sequence = sequence_.load(std::memory_order_acquire);
      if (sequenceRead) *sequenceRead = sequence;
      for (size_t i = 0; i < kWords; ++i) words[i] = words_[i].load(std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_acquire);
      if ((sequence & 1) == 0 && sequence_.load(std::memory_order_relaxed) == sequence) break;
      // A writer that lost the processor mid-write gets it back.
      if (tries % 64 == 0) std::this_thread::yield();
    }
    return std::bit_cast<T>(words);
  }

 private:
  std::atomic<uint64_t> sequence_{0};
  std::array<std::atomic<uint64_t>, kWords> words_{};
};

// What a read needs, as the last change left it.
struct TBase {
  // 0: read under the lock (a test's monotonic clock, or the PC's clock not yet read).
  int64_t lockFree = 0;
  uint64_t pcGeneration = 0;
  // The server's time last heard (before one is, the PC's first reading in the exchange's
  // zone), the monotonic milliseconds at it, and the same time in whole milliseconds since
  // day 0.
  TDateTime time = 0;
  int64_t atMs = 0;
  int64_t timeMs = 0;
  // The PC's first reading in universal seconds, and the monotonic milliseconds at it.
  double pcUtc = 0;
  int64_t pcAtMs = 0;
  TLeads leads;
};

struct State {
  std::mutex mutex;
  std::shared_ptr<const std::function<int64_t()>> monotonic;
  // The PC's clock as first read, in universal seconds, and the monotonic time of the read;
  // read again when a test replaces a clock.
  bool pcRead = false;
  uint64_t pcGeneration = 0;
  double pcUtc = 0;
  int64_t pcAtMs = 0;
  // The server's time last heard and the monotonic time it was heard at.
  bool heard = false;
  TDateTime heardTime = 0;
  int64_t heardAtMs = 0;
  TLeads leads;
  TSeqLocked<TBase> published;
};

State& TheState() {
  static State state;
  return state;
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

// Under the lock from here on.
int64_t ReadMonotonic(const State& s) { return s.monotonic ? (*s.monotonic)() : BootMs(); }

int64_t ReadCoarseMonotonic(State& s) {
  if (s.monotonic) return (*s.monotonic)();
  int64_t ms = 0;
  if (!CoarseBootMs(s.leads, ms)) {
    s.leads = MeasureLeads();
    CoarseBootMs(s.leads, ms);
  }
  return ms;
}

TBase BaseOf(const State& s) {
  TBase b;
  b.lockFree = !s.monotonic && s.pcRead;
  b.pcGeneration = s.pcGeneration;
  // Before a server's time, the PC's universal time stands for it in the exchange's zone:
  // the PC's own zone, its daylight saving or a half hour of it never reach the market.
  b.time = s.heard ? s.heardTime : static_cast<double>(-kDayZero) + (s.pcUtc + kExchangeZoneSeconds) / 86400.0;
  b.atMs = s.heard ? s.heardAtMs : s.pcAtMs;
  b.timeMs = std::llround(b.time * kMsPerDay);
  b.pcUtc = s.pcUtc;
  b.pcAtMs = s.pcAtMs;
  b.leads = s.leads;
  return b;
}

void Publish(State& s) { s.published.Store(BaseOf(s)); }

// The PC's first reading, taken now if not yet (or if a test replaced a clock), and what a
// read needs published.
TBase LockedBase(State& s) {
  const uint64_t generation = ClockSourceGeneration();
  if (!s.pcRead || s.pcGeneration != generation) {
    s.pcUtc = UtcSecondsOfLocal(LocalNow());
    s.pcAtMs = ReadMonotonic(s);
    s.pcGeneration = generation;
    s.pcRead = true;
  }
  const TBase b = BaseOf(s);
  s.published.Store(b);
  return b;
}

// What a read needs without the lock; false when it must be read under the lock.
bool LoadBase(const State& s, TBase& b) {
  b = s.published.Load();
  return b.lockFree != 0 && b.pcGeneration == ClockSourceGeneration();
}

// The coarse clock may stand a few milliseconds behind a reference taken precisely.
int64_t Since(int64_t nowMs, int64_t atMs) { return std::max<int64_t>(0, nowMs - atMs); }

}  // namespace

int64_t MonotonicMs() {
  State& s = TheState();
  TBase b;
  if (LoadBase(s, b)) return BootMs();
  std::lock_guard lock(s.mutex);
  return ReadMonotonic(s);
}

TDateTime ServerNow() {
  State& s = TheState();
  TBase b;
  if (!LoadBase(s, b)) {
    std::lock_guard lock(s.mutex);
    b = LockedBase(s);
    return b.time + static_cast<double>(Since(ReadMonotonic(s), b.atMs)) / kMsPerDay;
  }
  return b.time + static_cast<double>(Since(BootMs(), b.atMs)) / kMsPerDay;
}

int64_t ServerNowMs() {
  State& s = TheState();
  // Stamps are taken many times within a tick of the coarse clocks. While the coarse wall
  // clock reads as it did, no tick, wake or step came between, so neither did the coarse
  // boot clock move; while the published base is the one read, the time is the one read.
  struct TLastRead {
    uint64_t sequence = 1;  // odd: none
    uint64_t pcGeneration = 0;
    int64_t wallNs = 0;
    int64_t ms = 0;
  };
  thread_local TLastRead last;
  const int64_t wall = KernelNs(CLOCK_REALTIME_COARSE);
  if (wall == last.wallNs && s.published.Sequence() == last.sequence && ClockSourceGeneration() == last.pcGeneration)
    return last.ms;
  uint64_t sequence = 0;
  TBase b = s.published.Load(&sequence);
  if (b.lockFree != 0 && b.pcGeneration == ClockSourceGeneration()) {
    const int64_t monotonic = KernelNs(CLOCK_MONOTONIC_COARSE);
    if (wall - monotonic == b.leads.wallNs) {
      last = {sequence, b.pcGeneration, wall, b.timeMs + Since((monotonic + b.leads.bootNs) / kNsPerMs, b.atMs)};
      return last.ms;
    }
  }
  std::lock_guard lock(s.mutex);
  // The leads are measured again where they moved, and published with the base.
  const int64_t ms = ReadCoarseMonotonic(s);
  b = LockedBase(s);
  return b.timeMs + Since(ms, b.atMs);
}

LocalDateTime LocalDateTimeOfMs(int64_t ms) {
  const int64_t days = ms >= 0 ? ms / kWholeMsPerDay : -((-ms + kWholeMsPerDay - 1) / kWholeMsPerDay);
  const int64_t msOfDay = ms - days * kWholeMsPerDay;
  LocalDateTime t;
  CivilFromDays(days + kDayZero, t.year, t.month, t.day);
  t.hour = static_cast<int>(msOfDay / 3'600'000);
  t.minute = static_cast<int>(msOfDay / 60'000 % 60);
  t.second = static_cast<int>(msOfDay / 1000 % 60);
  t.millisecond = static_cast<int>(msOfDay % 1000);
  // Day 0 was a Saturday (7).
  t.dayOfWeek = static_cast<int>(((days + 6) % 7 + 7) % 7) + 1;
  return t;
}

LocalDateTime ServerLocalNow() { return LocalDateTimeOfMs(ServerNowMs()); }

bool SetServerClock(TDateTime serverTime) {
  if (!std::isfinite(serverTime) || serverTime < kFirstDate || serverTime >= kEndDate) return false;
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  s.heardTime = serverTime;
  s.heardAtMs = ReadMonotonic(s);
  s.heard = true;
  Publish(s);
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
  Publish(s);
}

double SteadyUtcSeconds() {
  State& s = TheState();
  TBase b;
  if (LoadBase(s, b)) return b.pcUtc + static_cast<double>(BootMs() - b.pcAtMs) / 1000.0;
  std::lock_guard lock(s.mutex);
  b = LockedBase(s);
  return b.pcUtc + static_cast<double>(ReadMonotonic(s) - b.pcAtMs) / 1000.0;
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
  Publish(s);
}

}  // namespace qerno::platform

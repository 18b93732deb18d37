#include "platform/clock.h"

#include "platform/clock_p.h"

#include <time.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

namespace qerno::platform {
namespace {

// Sources that tests put in place of the system's clocks. A read copies the source's
// pointer, not the function object (a copy of a clock that holds a fixed time would
// allocate), and takes no lock while neither is set.
struct Sources {
  std::mutex mutex;
  std::shared_ptr<const std::function<uint32_t()>> tick;
  std::shared_ptr<const std::function<LocalDateTime()>> clock;
  std::atomic<bool> hasTick{false};
  std::atomic<bool> hasClock{false};
};

Sources& TheSources() {
  static Sources sources;
  return sources;
}

uint32_t SystemTickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

// The local calendar of a second. The C library's conversion takes its zone lock and
// searches the zone's rules, and live batches read the clock many times a second; the
// last second's calendar is kept per thread and used again while the zone is the one the
// library's last tzset set (its offset, daylight flag and names).
const tm& LocalCalendarOf(time_t second) {
  struct TLastSecond {
    bool Known = false;
    time_t Second = 0;
    long Zone = 0;
    int Daylight = 0;
    const char* Names[2] = {nullptr, nullptr};
    tm Local{};
  };
  thread_local TLastSecond last;
  if (last.Known && last.Second == second && last.Zone == ::timezone && last.Daylight == ::daylight &&
      last.Names[0] == ::tzname[0] && last.Names[1] == ::tzname[1])
    return last.Local;
  // The conversion sets the zone up on its first use, so the zone is read after it.
  tm local{};
  localtime_r(&second, &local);
  last = {true, second, ::timezone, ::daylight, {::tzname[0], ::tzname[1]}, local};
  return last.Local;
}

LocalDateTime SystemLocalNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const tm& local = LocalCalendarOf(ts.tv_sec);
  LocalDateTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  // A leap second shows as :59, as the program's clock never had a :60.
  t.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  t.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
  t.dayOfWeek = local.tm_wday + 1;
  return t;
}

}  // namespace

uint32_t GetTickCount() {
  Sources& sources = TheSources();
  if (!sources.hasTick.load(std::memory_order_acquire)) return SystemTickCount();
  std::shared_ptr<const std::function<uint32_t()>> source;
  {
    std::lock_guard lock(sources.mutex);
    source = sources.tick;
  }
  return source ? (*source)() : SystemTickCount();
}

LocalDateTime LocalNow() {
  Sources& sources = TheSources();
  std::shared_ptr<const std::function<LocalDateTime()>> source;
  if (sources.hasClock.load(std::memory_order_acquire)) {
    std::lock_guard lock(sources.mutex);
    source = sources.clock;
  }
  return source ? (*source)() : SystemLocalNow();
}

// Counts replacements of the local clock, so that what was read from it is read again.
std::atomic<uint64_t> clockSourceGeneration{0};

TDateTime ToDateTime(const LocalDateTime& t) {
  TDateTime date = 0;
  TDateTime time = 0;
  if (!TryEncodeDate(t.year, t.month, t.day, date)) return 0;
  TryEncodeTime(t.hour, t.minute, t.second, t.millisecond, time);
  return date < 0 ? date - time : date + time;
}

LocalDateTime ToLocalDateTime(TDateTime value) {
  LocalDateTime t;
  DecodeDate(value, t.year, t.month, t.day);
  DecodeTime(value, t.hour, t.minute, t.second, t.millisecond);
  t.dayOfWeek = t.year == 0 ? 0 : DayOfWeek(value);
  return t;
}

TDateTime Now() { return ToDateTime(LocalNow()); }

TDateTime Date() { return DateOf(Now()); }

void SetTickCountForTest(std::function<uint32_t()> source) {
  Sources& sources = TheSources();
  std::lock_guard lock(sources.mutex);
  const bool set = static_cast<bool>(source);
  sources.tick = set ? std::make_shared<const std::function<uint32_t()>>(std::move(source)) : nullptr;
  sources.hasTick.store(set, std::memory_order_release);
}

void SetClockForTest(std::function<LocalDateTime()> source) {
  Sources& sources = TheSources();
  std::lock_guard lock(sources.mutex);
  const bool set = static_cast<bool>(source);
  sources.clock = set ? std::make_shared<const std::function<LocalDateTime()>>(std::move(source)) : nullptr;
  sources.hasClock.store(set, std::memory_order_release);
  clockSourceGeneration.fetch_add(1, std::memory_order_acq_rel);
}

void SetClockForTest(const LocalDateTime& fixed) {
  LocalDateTime t = fixed;
  TDateTime date = 0;
  t.dayOfWeek = TryEncodeDate(t.year, t.month, t.day, date) ? DayOfWeek(date) : 0;
  SetClockForTest([t] { return t; });
}

}  // namespace qerno::platform

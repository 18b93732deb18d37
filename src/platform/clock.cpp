#include "platform/clock.h"

#include <time.h>

#include <mutex>

namespace qerno::platform {
namespace {

struct Sources {
  std::mutex mutex;
  std::function<uint32_t()> tick;
  std::function<LocalDateTime()> clock;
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

LocalDateTime SystemLocalNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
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
  std::function<uint32_t()> source;
  {
    std::lock_guard lock(TheSources().mutex);
    source = TheSources().tick;
  }
  return source ? source() : SystemTickCount();
}

LocalDateTime LocalNow() {
  std::function<LocalDateTime()> source;
  {
    std::lock_guard lock(TheSources().mutex);
    source = TheSources().clock;
  }
  return source ? source() : SystemLocalNow();
}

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
  std::lock_guard lock(TheSources().mutex);
  TheSources().tick = std::move(source);
}

void SetClockForTest(std::function<LocalDateTime()> source) {
  std::lock_guard lock(TheSources().mutex);
  TheSources().clock = std::move(source);
}

void SetClockForTest(const LocalDateTime& fixed) {
  LocalDateTime t = fixed;
  TDateTime date = 0;
  t.dayOfWeek = TryEncodeDate(t.year, t.month, t.day, date) ? DayOfWeek(date) : 0;
  SetClockForTest([t] { return t; });
}

}  // namespace qerno::platform

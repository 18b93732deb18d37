#pragma once
// The market's clock of a test: the exchange's time reads a given hour and stands there
// until the test sets it again, while the PC's clock reads the same instant in the PC's own
// zone (whatever zone the machine running the tests is in). And the PC's zone for a scope.
#include <time.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/date_time.h"
#include "platform/market_clock.h"

namespace qerno::test {

// The exchanges of the markets served keep China's time.
inline constexpr int kTestExchangeZoneHour = 8;

// The PC's local time, in the PC's own zone, at the instant the exchange's clock reads
// `exchangeTime`: before a server's time is heard, the market's clock reads the exchange's
// time from it.
inline platform::LocalDateTime PcTimeAtExchangeTime(const platform::LocalDateTime& exchangeTime,
                                                    int zoneHour = kTestExchangeZoneHour) {
  // Days from 1899-12-30 to 1970-01-01.
  constexpr double kUnixEpochDays = 25569.0;
  platform::LocalDateTime whole = exchangeTime;
  whole.millisecond = 0;
  const double utc = (platform::ToDateTime(whole) - kUnixEpochDays) * 86400.0 - zoneHour * 3600.0;
  const auto second = static_cast<time_t>(std::llround(utc));
  tm local{};
  localtime_r(&second, &local);
  return {local.tm_year + 1900, local.tm_mon + 1,        local.tm_mday, local.tm_hour,
          local.tm_min,         local.tm_sec,            exchangeTime.millisecond, local.tm_wday + 1};
}

// The PC's clock fixed at the instant the exchange's clock reads `exchangeTime`.
inline void SetExchangeClockForTest(const platform::LocalDateTime& exchangeTime, int zoneHour = kTestExchangeZoneHour) {
  platform::SetClockForTest(PcTimeAtExchangeTime(exchangeTime, zoneHour));
}

// The same, the monotonic clock standing: the exchange's time stands there too.
inline void SetMarketClockForTest(const platform::LocalDateTime& exchangeTime, int zoneHour = kTestExchangeZoneHour) {
  platform::SetMonotonicForTest([] { return int64_t{0}; });
  SetExchangeClockForTest(exchangeTime, zoneHour);
}

inline void ClearMarketClockForTest() {
  platform::SetMonotonicForTest(nullptr);
  platform::SetClockForTest(std::function<platform::LocalDateTime()>());
}

// The PC's zone for a scope (the TZ variable), put back after it.
class ZoneForTest {
 public:
  explicit ZoneForTest(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneForTest() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ZoneForTest(const ZoneForTest&) = delete;
  ZoneForTest& operator=(const ZoneForTest&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace qerno::test

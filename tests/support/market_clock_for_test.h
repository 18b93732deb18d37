#pragma once
// The market's clock of a test: the exchange's time reads a given hour and stands there
// until the test sets it again, while the PC's clock reads the same instant in the PC's own
// zone (whatever zone the machine running the tests is in).
#include <time.h>

#include <cmath>
#include <cstdint>
#include <functional>

#include "platform/clock.h"
#include "platform/date_time.h"
#include "platform/market_clock.h"

namespace qerno::test {

// The exchanges of the markets served keep China's time.
inline constexpr int kTestExchangeZoneHour = 8;

inline void SetMarketClockForTest(const platform::LocalDateTime& exchangeTime, int zoneHour = kTestExchangeZoneHour) {
  // Days from 1899-12-30 to 1970-01-01.
  constexpr double kUnixEpochDays = 25569.0;
  const double utc = (platform::ToDateTime(exchangeTime) - kUnixEpochDays) * 86400.0 - zoneHour * 3600.0;
  const auto second = static_cast<time_t>(std::floor(utc));
  tm local{};
  localtime_r(&second, &local);
  const platform::LocalDateTime pc{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                   local.tm_min,         local.tm_sec,       0,            local.tm_wday + 1};
  platform::SetMonotonicForTest([] { return int64_t{0}; });
  platform::SetClockForTest([pc] { return pc; });
}

inline void ClearMarketClockForTest() {
  platform::SetMonotonicForTest(nullptr);
  platform::SetClockForTest(std::function<platform::LocalDateTime()>());
}

}  // namespace qerno::test

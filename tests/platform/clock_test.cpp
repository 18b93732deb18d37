#include "platform/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace qerno::platform {
namespace {

class ClockTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetTickCountForTest(nullptr);
    SetClockForTest(std::function<LocalDateTime()>());
  }
};

TEST_F(ClockTest, TickCountIsMilliseconds) {
  // Real time must pass for the count: at least the sleep, and no more than the monotonic
  // clock read around it, however long a loaded machine makes the sleep.
  const auto around = std::chrono::steady_clock::now();
  uint32_t before = GetTickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  uint32_t elapsed = GetTickCount() - before;  // unsigned difference survives the wrap
  const auto aroundMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - around).count();
  EXPECT_GE(elapsed, 25u);
  EXPECT_LE(elapsed, static_cast<uint64_t>(aroundMs) + 1) << "milliseconds around it: " << aroundMs;
}

TEST_F(ClockTest, InjectedTickCountWraps) {
  uint32_t now = 0xFFFFFFF0u;
  SetTickCountForTest([&] { return now; });
  uint32_t start = GetTickCount();
  now += 0x20;  // past 2^32
  EXPECT_EQ(GetTickCount(), 0x10u);
  EXPECT_EQ(GetTickCount() - start, 0x20u);
}

TEST_F(ClockTest, LocalNowMatchesTheSystemClock) {
  time_t t = time(nullptr);
  tm local{};
  localtime_r(&t, &local);
  LocalDateTime now = LocalNow();
  EXPECT_EQ(now.year, local.tm_year + 1900);
  EXPECT_EQ(now.dayOfWeek, DayOfWeek(Now()));
  EXPECT_NEAR(Now(), ToDateTime(now), 1.0 / 24);
}

// The local calendar follows a change of the zone at once, within the same second too
// (the calendar of the last second is kept).
TEST_F(ClockTest, LocalNowFollowsAChangeOfTheZone) {
  const char* old = std::getenv("TZ");
  const std::string saved = old != nullptr ? old : "";
  auto minuteOfDay = [] {
    const LocalDateTime t = LocalNow();
    return t.hour * 60 + t.minute;
  };
  for (int round = 0; round < 3; ++round) {
    setenv("TZ", "UTC0", 1);
    tzset();
    const int utc = minuteOfDay();
    setenv("TZ", "IST-5:30", 1);
    tzset();
    const int india = minuteOfDay();
    setenv("TZ", "UTC0", 1);
    tzset();
    const int utcAgain = minuteOfDay();
    // A minute may begin between two reads.
    const int ahead = (india - utc + 1440) % 1440;
    EXPECT_TRUE(ahead == 330 || ahead == 331) << ahead;
    const int back = (india - utcAgain + 1440) % 1440;
    EXPECT_TRUE(back == 330 || back == 329) << back;
  }
  if (old != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST_F(ClockTest, FixedClockDrivesNowAndDate) {
  SetClockForTest(LocalDateTime{2024, 1, 6, 21, 5, 30, 250, 0});
  LocalDateTime now = LocalNow();
  EXPECT_EQ(now.dayOfWeek, 7);  // a Saturday, filled in from the date
  EXPECT_EQ(Now(), EncodeDateTime(2024, 1, 6, 21, 5, 30, 250));
  EXPECT_EQ(Date(), EncodeDate(2024, 1, 6));
  LocalDateTime back = ToLocalDateTime(Now());
  EXPECT_EQ(back.hour * 10000 + back.minute * 100 + back.second, 210530);
  EXPECT_EQ(back.millisecond, 250);
  EXPECT_EQ(back.dayOfWeek, 7);
  // An impossible injected time does not produce a date.
  SetClockForTest(LocalDateTime{2024, 2, 30, 0, 0, 0, 0, 0});
  EXPECT_EQ(Now(), 0);
}

}  // namespace
}  // namespace qerno::platform

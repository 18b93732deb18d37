#include "platform/market_clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "support/market_clock_for_test.h"
#include "support/sleeping_pc.h"

namespace qerno::platform {
namespace {

constexpr double kMsPerDay = 86400000.0;

using qerno::test::ZoneForTest;

class MarketClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMonotonicForTest([this] { return monotonicMs_; });
    SetClockForTest([this] { return pc_; });
  }
  void TearDown() override {
    ResetServerClock();
    SetMonotonicForTest(nullptr);
    SetClockForTest(std::function<LocalDateTime()>());
  }
  void Pass(int64_t ms) { monotonicMs_ += ms; }

  int64_t monotonicMs_ = 5'000'000;
  LocalDateTime pc_{2026, 12, 16, 10, 0, 0, 0, 4};
};

// Heard once, the server's time runs on by the monotonic clock alone: the PC's clock stepped,
// put in another zone or moved by daylight saving changes nothing the market shows.
TEST_F(MarketClockTest, TheServersTimeRunsOnByTheMonotonicClockWhateverThePCsClockDoes) {
  EXPECT_FALSE(ServerClockSet());
  ASSERT_TRUE(SetServerClock(EncodeDateTime(2026, 12, 16, 20, 58, 0, 0)));
  EXPECT_TRUE(ServerClockSet());
  Pass(120'000);
  EXPECT_NEAR(ServerNow(), EncodeDateTime(2026, 12, 16, 21, 0, 0, 0), 1 / kMsPerDay);

  pc_ = {2026, 12, 16, 13, 30, 0, 0, 4};  // stepped 3 h 30 on
  {
    ZoneForTest chicago("America/Chicago");
    EXPECT_NEAR(ServerNow(), EncodeDateTime(2026, 12, 16, 21, 0, 0, 0), 1 / kMsPerDay);
  }
  Pass(30'000);
  const LocalDateTime fields = ServerLocalNow();
  EXPECT_EQ(fields.hour, 21);
  EXPECT_EQ(fields.second, 30);
  EXPECT_EQ(fields.dayOfWeek, 4);  // a Wednesday

  // A time heard again replaces the one before.
  ASSERT_TRUE(SetServerClock(EncodeDateTime(2026, 12, 16, 20, 59, 0, 0)));
  EXPECT_NEAR(ServerNow(), EncodeDateTime(2026, 12, 16, 20, 59, 0, 0), 1 / kMsPerDay);
  // Another monotonic clock (a test's) takes over where the server's time stood.
  SetMonotonicForTest([] { return int64_t{42}; });
  EXPECT_NEAR(ServerNow(), EncodeDateTime(2026, 12, 16, 20, 59, 0, 0), 1 / kMsPerDay);
}

// Before a server time is heard the PC's clock is read once and run on the same way, as its
// universal time in the exchange's zone: the PC's zone, and an hour that daylight saving
// repeats (Berlin, the last Sunday of October), reach nothing the market shows.
TEST_F(MarketClockTest, BeforeAServerTimeThePCsUniversalTimeIsReadOnceAndRunOnInTheExchangesZone) {
  struct Case {
    const char* zone;
    LocalDateTime pc;
  } const cases[] = {
      // Summer time, an hour before it ends: 23:59:50 universal time, 07:59:50 at the
      // exchange.
      {"Europe/Berlin", {2026, 10, 25, 1, 59, 50, 0, 1}},
      {"America/Chicago", {2026, 10, 24, 18, 59, 50, 0, 7}},
      {"Asia/Kolkata", {2026, 10, 25, 5, 29, 50, 0, 1}},
      {"Asia/Shanghai", {2026, 10, 25, 7, 59, 50, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    ZoneForTest zone(c.zone);
    SetClockForTest([this] { return pc_; });  // read afresh in this zone
    pc_ = c.pc;
    const double utcBefore = SteadyUtcSeconds();
    EXPECT_NEAR(ServerNow(), EncodeDateTime(2026, 10, 25, 7, 59, 50, 0), 1 / kMsPerDay);
    EXPECT_FALSE(ServerClockSet());
    // 23:59:50 universal time.
    EXPECT_NEAR(std::fmod(utcBefore, 86400.0), 23 * 3600 + 59 * 60 + 50.0, 1e-6);
    Pass(3'620'000);
    pc_.hour -= 1;  // the PC's clock stepped back an hour (Berlin's does at 03:00 that night)
    EXPECT_NEAR(ServerNow(), EncodeDateTime(2026, 10, 25, 9, 0, 10, 0), 1 / kMsPerDay);
    EXPECT_NEAR(SteadyUtcSeconds() - utcBefore, 3620.0, 1e-6);
  }
}

TEST_F(MarketClockTest, AServerTimeThatIsNoDateIsRefused) {
  ZoneForTest utc("UTC0");
  ASSERT_TRUE(SetServerClock(EncodeDateTime(2026, 12, 16, 9, 0, 0, 0)));
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), 1e300, -1e9, 2958466.0};
  for (double value : bad) EXPECT_FALSE(SetServerClock(value)) << value;
  EXPECT_NEAR(ServerNow(), EncodeDateTime(2026, 12, 16, 9, 0, 0, 0), 1 / kMsPerDay);
  EXPECT_TRUE(SetServerClock(EncodeDate(9999, 12, 31)));
  ResetServerClock();
  EXPECT_FALSE(ServerClockSet());
  // The PC's 10:00 universal time is 18:00 at the exchange.
  EXPECT_NEAR(ServerNow(), ToDateTime(pc_) + 8 / 24.0, 1 / kMsPerDay);
}

// The real clocks: the monotonic one runs, and the server's time with it.
TEST(MarketClockRealTest, TheRealClockRunsOn) {
  ASSERT_TRUE(SetServerClock(EncodeDateTime(2026, 12, 16, 9, 0, 0, 0)));
  const int64_t before = MonotonicMs();
  const TDateTime server = ServerNow();
  timespec pause{0, 20'000'000};
  nanosleep(&pause, nullptr);
  EXPECT_GE(MonotonicMs() - before, 20);
  EXPECT_GT(ServerNow(), server);
  ResetServerClock();
}

// The real clocks across a sleep of the PC. The kernel's monotonic clock stands while the
// PC sleeps, and its wall clock may be stepped at any time; the market's time counts the
// one and not the other. Bounds come from the monotonic clock read around the reads, so a
// loaded machine widens nothing but them.
class MarketClockSleepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetServerClock();
    SetMonotonicForTest(nullptr);
  }
  void TearDown() override {
    test::ForgetPcSleepsForTest();
    ResetServerClock();
    SetMonotonicForTest(nullptr);
  }
  static double AwakeMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
  }
};

// A lid closed over lunch: after two hours asleep the market's time, the stamps' coarse
// read of it and the universal time the 2.0 service measures its servers by are two hours
// on, at the first read after the wake; a step of the PC's wall clock moves none of them.
TEST_F(MarketClockSleepTest, TheMarketsTimeCountsTheTimeThePCSleptAndNotAStepOfItsClock) {
  constexpr double kSleptMs = 2 * 3600 * 1000.0;
  // The coarse read stands behind by up to a tick of the kernel's.
  constexpr double kTickMs = 20;
  const TDateTime heard = EncodeDateTime(2026, 12, 16, 11, 29, 30, 0);
  const double start = AwakeMs();
  ASSERT_TRUE(SetServerClock(heard));
  const double set = AwakeMs();
  const double utc = SteadyUtcSeconds();
  // The coarse read has read the clocks before the sleep.
  EXPECT_GE((ToDateTime(ServerLocalNow()) - heard) * kMsPerDay, -kTickMs);

  test::SleepPcForTest(std::chrono::hours(2));
  const double serverMs = (ServerNow() - heard) * kMsPerDay;
  const LocalDateTime fields = ServerLocalNow();
  const double coarseMs = (ToDateTime(fields) - heard) * kMsPerDay;
  const double utcMs = (SteadyUtcSeconds() - utc) * 1000.0;
  const double awake = AwakeMs() - start;
  EXPECT_GE(serverMs, kSleptMs);
  EXPECT_LE(serverMs, kSleptMs + awake + 1);
  EXPECT_GE(coarseMs, kSleptMs - kTickMs);
  EXPECT_LE(coarseMs, kSleptMs + awake + 1);
  EXPECT_GE(utcMs, kSleptMs - 1);
  EXPECT_LE(utcMs, kSleptMs + awake + 1);
  EXPECT_EQ(fields.hour, 13);
  EXPECT_EQ(fields.minute, 29);

  // The wall clock set back three and a half hours, then an hour on.
  for (const auto step : {-std::chrono::minutes(210), std::chrono::minutes(60)}) {
    test::StepPcWallClockForTest(step);
    const double awakeBefore = AwakeMs() - set;
    const double stepped = (ServerNow() - heard) * kMsPerDay;
    const double steppedCoarse = (ToDateTime(ServerLocalNow()) - heard) * kMsPerDay;
    const double awakeAfter = AwakeMs() - start;
    EXPECT_GE(stepped, kSleptMs + awakeBefore - 1);
    EXPECT_LE(stepped, kSleptMs + awakeAfter + 1);
    EXPECT_GE(steppedCoarse, kSleptMs + awakeBefore - kTickMs);
    EXPECT_LE(steppedCoarse, kSleptMs + awakeAfter + 1);
  }
}

}  // namespace
}  // namespace qerno::platform

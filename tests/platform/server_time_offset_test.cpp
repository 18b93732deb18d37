#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/clock.h"

namespace qerno::platform {
namespace {

constexpr double kMsPerDay = 86400000.0;

class ServerTimeOffsetTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetServerTimeOffset(0);
    SetClockForTest(std::function<LocalDateTime()>());
  }
};

TEST_F(ServerTimeOffsetTest, EveryNowFollowsTheServer) {
  SetClockForTest(LocalDateTime{2024, 3, 8, 23, 59, 0, 0, 0});
  // The server is 90 s ahead: its date is already the 9th.
  ASSERT_TRUE(SetServerTime(EncodeDateTime(2024, 3, 9, 0, 0, 30, 0)));
  EXPECT_EQ(ServerTimeOffset(), 90000);
  LocalDateTime now = LocalNow();
  EXPECT_EQ(now.day, 9);
  EXPECT_EQ(now.hour, 0);
  EXPECT_EQ(now.second, 30);
  EXPECT_EQ(now.dayOfWeek, 7);  // Saturday
  EXPECT_NEAR(Now(), EncodeDateTime(2024, 3, 9, 0, 0, 30, 0), 1 / kMsPerDay);
  EXPECT_EQ(Date(), EncodeDate(2024, 3, 9));
  EXPECT_EQ(ToDateTime(CoarseLocalNow()), ToDateTime(now));

  // Taking the server time again replaces the offset instead of adding to it.
  ASSERT_TRUE(SetServerTime(EncodeDateTime(2024, 3, 8, 23, 58, 0, 0)));
  EXPECT_EQ(ServerTimeOffset(), -60000);
  EXPECT_EQ(LocalNow().minute, 58);

  SetServerTimeOffset(0);
  EXPECT_EQ(LocalNow().minute, 59);
}

TEST_F(ServerTimeOffsetTest, AppliesToTheSystemClockToo) {
  TDateTime before = Now();
  SetServerTimeOffset(int64_t{3} * 3600 * 1000);  // three hours ahead
  TDateTime shifted = Now();
  TDateTime coarse = ToDateTime(CoarseLocalNow());
  SetServerTimeOffset(0);
  EXPECT_NEAR((shifted - before) * 24, 3.0, 0.01);
  // The coarse clock trails by a scheduler tick at most; a second is far beyond one.
  EXPECT_LE(coarse, ToDateTime(LocalNow()) + 3.0 / 24);
  EXPECT_GE(coarse, before + 3.0 / 24 - 1.0 / 86400);
  // A server an hour behind the system clock: an offset of about minus one hour.
  ASSERT_TRUE(SetServerTime(Now() - 1.0 / 24));
  EXPECT_NEAR(static_cast<double>(ServerTimeOffset()), -3600000.0, 2000.0);
}

TEST_F(ServerTimeOffsetTest, RefusesValuesThatAreNotDates) {
  SetServerTimeOffset(1234);
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), 1e300, -1e9, 2958466.0};
  for (double value : bad) {
    EXPECT_FALSE(SetServerTime(value)) << value;
    EXPECT_EQ(ServerTimeOffset(), 1234) << value;
  }
  EXPECT_TRUE(SetServerTime(EncodeDate(9999, 12, 31)));
}

}  // namespace
}  // namespace qerno::platform

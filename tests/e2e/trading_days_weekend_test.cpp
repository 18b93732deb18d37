// A program left running from a Friday's night over the weekend to Monday's morning, on each
// protocol and with the PC in each zone (in Berlin across the end of daylight saving).

#include "trading_days_fixture.h"

namespace qerno::mainwin {
namespace {

class TradingDaysWeekendTest : public TradingDaysTest {};

// From a Friday's night over the weekend to Monday's morning: Friday's night opens Monday.
// With the PC in Berlin the weekend is October's last, whose Sunday ends daylight saving while
// the program runs: the PC's clock goes back an hour, the market's does not.
TEST_P(TradingDaysWeekendTest, AProgramLeftRunningOverTheWeekendFollowsFridaysNightToMonday) {
  const QString protocol = Proto20() ? "20" : "19";
  const bool october = PcZone() != nullptr && std::string(PcZone()) == "Europe/Berlin";
  const int month = october ? 10 : 12;
  const int fri = october ? 23 : 18;
  const int32_t friday = 20260000 + month * 100 + fri;
  const int32_t monday = friday + 3;
  now_ = {2026, month, fri, 20, 55, 0, 0, 0};
  ASSERT_NO_FATAL_FAILURE(StartAndLogIn(now_));
  std::string parted;
  EXPECT_TRUE(WaitEvents([&] { return (parted = StatusDateParts()).empty(); }, kLong)) << parted;
  Press("TBItem_Tick");
  Focus();
  size_t fridayMinutes = 0;
  ASSERT_TRUE(WaitEvents([&] { return (fridayMinutes = DaySessionMinutes(friday)) > 200; }, kLong))
      << fridayMinutes << " minutes of the day in the one-minute file";
  Press("TBItem_ACM");
  EXPECT_TRUE(WaitEvents([&] { return (parted = IntradayParts()).empty(); }, kLong)) << "Friday 20:55: " << parted;

  Jump({2026, month, fri, 20, 59, 20, 0, 0});
  ASSERT_TRUE(WaitEvents([&] { return Board().Volume < 1000 && Board().Volume > 0; }, kLong))
      << "the quote does not move to the night: volume " << Board().Volume;
  EXPECT_TRUE(WaitEvents([&] { return (parted = IntradayParts()).empty(); }, kLong)) << "Friday 20:59: " << parted;
  Press("TBItem_KLine");
  EXPECT_TRUE(WaitEvents([&] { return (parted = DayChartParts(friday, monday)).empty(); }, kLong))
      << "Friday 20:59: " << parted;

  // Saturday: Monday's day, its night done; the status bar names Saturday.
  Jump({2026, month, fri + 1, 10, 0, 0, 0, 0});
  EXPECT_TRUE(WaitEvents([&] { return (parted = StatusDateParts()).empty(); }, kLong)) << parted;
  EXPECT_TRUE(WaitEvents([&] { return (parted = DayChartParts(friday, monday)).empty(); }, kLong))
      << "Saturday: " << parted;
  Press("TBItem_ACM");
  EXPECT_TRUE(WaitEvents([&] { return (parted = IntradayParts()).empty(); }, kLong)) << "Saturday: " << parted;
  EXPECT_TRUE(WaitEvents([&] { return (parted = NothingPastTheDayParts()).empty(); }, kLong)) << "Saturday: " << parted;
  ASSERT_TRUE(qerno::test::SaveScreenshot(*main_, "trading_days_saturday_" + protocol));

  if (october) {
    // Sunday 08:59:55 at the exchange is 02:59:55 summer time in Berlin: seconds later the
    // PC's clock reads 02:00 again.
    Jump({2026, 10, 25, 8, 59, 55, 0, 0});
    const platform::TDateTime after = platform::EncodeDateTime(2026, 10, 25, 9, 0, 3, 0);
    ASSERT_TRUE(WaitEvents([&] { return clock_.Now() >= after; }, kLong));
    EXPECT_EQ(PcNow().hour, 2) << "the PC's clock did not go back";
    EXPECT_LT(ServerClockLag(), 5.0) << "the program's clock followed the PC's";
    EXPECT_TRUE(WaitEvents([&] { return (parted = StatusDateParts()).empty(); }, kLong)) << parted;
  }

  // Monday's open, the page left open, then Monday's morning.
  ASSERT_NO_FATAL_FAILURE(FollowMondaysOpen({2026, month, fri + 3, 9, 0, 0, 0, 0}, Board().Volume));
  Jump({2026, month, fri + 3, 9, 5, 0, 0, 0});
  EXPECT_TRUE(WaitEvents([&] { return (parted = StatusDateParts()).empty(); }, kLong)) << parted;
  EXPECT_LT(ServerClockLag(), 5.0);
  EXPECT_TRUE(WaitEvents([&] { return (parted = IntradayParts()).empty(); }, kLong)) << "Monday 09:05: " << parted;
  ASSERT_TRUE(qerno::test::SaveScreenshot(*main_, "trading_days_monday_" + protocol));
  Press("TBItem_KLine");
  EXPECT_TRUE(WaitEvents([&] { return (parted = DayChartParts(friday, monday)).empty(); }, kLong))
      << "Monday 09:05: " << parted;
  Press("TBItem_Tick");
  EXPECT_TRUE(WaitEvents([&] { return (parted = OneMinuteFileParts(friday, fridayMinutes, monday)).empty(); }, kLong))
      << "Monday 09:05: " << parted;
  ASSERT_NO_FATAL_FAILURE(ShowFiveMinuteList());
  EXPECT_TRUE(WaitEvents([&] { return (parted = FiveMinuteListParts(monday % 10000)).empty(); }, kLong))
      << "Monday 09:05: " << parted;

  Close();
}

INSTANTIATE_TEST_SUITE_P(Zones, TradingDaysWeekendTest, TradingDaysCases(), TradingDaysCaseName);

}  // namespace
}  // namespace qerno::mainwin

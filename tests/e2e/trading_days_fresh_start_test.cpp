// Programs started just before a day session and at the weekend, on each protocol and with
// the PC in each zone: nothing is drawn or listed before a session trades.

#include "trading_days_fixture.h"

namespace qerno::mainwin {
namespace {

class TradingDaysFreshStartTest : public TradingDaysTest {};

// Started at 08:56:30 before a weekday's day session: the 5-minute list has no row before
// the session.
TEST_P(TradingDaysFreshStartTest, AFreshStartBeforeTheOpenMakesNoRowBeforeTheSession) {
  ASSERT_NO_FATAL_FAILURE(WatchTheOpenFromAFreshStart({2026, 12, 17, 8, 56, 30, 0, 0}, {2026, 12, 17, 9, 0, 0, 0, 0}));
  Close();
}

// Started on a Saturday morning: 走势 shows Friday's night, which opened Monday, and
// nothing of Monday's day session, which has not traded; left open to Monday's open it
// draws the morning from its first minute.
TEST_P(TradingDaysFreshStartTest, AFreshStartAtTheWeekendDrawsFridaysNightUntilMondaysOpen) {
  const QString protocol = Proto20() ? "20" : "19";
  now_ = {2026, 12, 19, 10, 0, 0, 0, 0};
  ASSERT_NO_FATAL_FAILURE(StartAndLogIn(now_));
  std::string parted;
  EXPECT_TRUE(WaitEvents([&] { return (parted = StatusDateParts()).empty(); }, kLong)) << parted;
  Press("TBItem_ACM");
  Focus();
  EXPECT_TRUE(WaitEvents([&] { return (parted = IntradayParts()).empty(); }, kLong)) << "Saturday: " << parted;
  EXPECT_TRUE(WaitEvents([&] { return (parted = NothingPastTheDayParts()).empty(); }, kLong)) << "Saturday: " << parted;
  ASSERT_TRUE(qerno::test::SaveScreenshot(*main_, "trading_days_saturday_start_" + protocol));
  Press("TBItem_KLine");
  Focus();
  Press("TBItem_KLine_Day");
  EXPECT_TRUE(WaitEvents([&] { return (parted = DayChartParts(20261218, 20261221)).empty(); }, kLong)) << "Saturday: " << parted;
  Press("TBItem_ACM");
  ASSERT_NO_FATAL_FAILURE(FollowMondaysOpen({2026, 12, 21, 9, 0, 0, 0, 0}, Board().Volume));
  Jump({2026, 12, 21, 9, 5, 0, 0, 0});
  EXPECT_TRUE(WaitEvents([&] { return (parted = IntradayParts()).empty(); }, kLong)) << "Monday 09:05: " << parted;
  EXPECT_TRUE(WaitEvents([&] { return (parted = NothingPastTheDayParts()).empty(); }, kLong)) << "Monday 09:05: " << parted;
  Close();
}

INSTANTIATE_TEST_SUITE_P(Zones, TradingDaysFreshStartTest, TradingDaysCases(), TradingDaysCaseName);

}  // namespace
}  // namespace qerno::mainwin

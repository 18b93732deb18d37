// Programs started just before a day session and at the weekend, on each protocol and with
// the PC in each zone: nothing is drawn or listed before a session trades.

#include <string_view>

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

// Started with the site's answers to the login's server-information requests lost: the
// status bar shows the exchange's date and time as the PC's universal time gives them, in
// whatever zone the PC keeps, and 走势 the day the site trades; the program asks again and
// takes the site's time once the site answers. With the PC in Berlin the program folder
// holds the "ServerInfo.dat" a session three days before left, whose time is no clock.
TEST_P(TradingDaysFreshStartTest, ALoginThatHearsNoServerTimeShowsTheExchangesTimeUntilTheSiteAnswers) {
  if (Proto20()) GTEST_SKIP() << "the 2.0 service's server information is the program's own";
  if (PcZone() != nullptr && std::string_view(PcZone()) == "Europe/Berlin") {
    const channel::TServerInfo old{channel::kClientBuild, site_->Options().CodeTableDate,
                                   platform::EncodeDateTime(2026, 12, 13, 10, 30, 0, 0)};
    folder_.Write("ServerInfo.dat", std::string(reinterpret_cast<const char*>(&old), sizeof old));
  }
  site_->SetUdpFault(peers::UdpFault::kSilence, channel::ccServerInfo);
  now_ = {2026, 12, 16, 10, 30, 0, 0, 0};
  ASSERT_NO_FATAL_FAILURE(StartAndLogIn(now_));
  EXPECT_FALSE(channel::ServerClockSet());
  EXPECT_EQ(channel::TradingDateNumber, 20261216);
  EXPECT_LT(ServerClockLag(), 5.0) << "the program's clock is not the exchange's";
  std::string parted;
  EXPECT_TRUE(WaitEvents([&] { return (parted = StatusDateParts()).empty(); }, kLong)) << parted;
  EXPECT_TRUE(WaitEvents([&] { return (parted = StatusTimeParts()).empty(); }, kLong)) << parted;
  Press("TBItem_ACM");
  Focus();
  EXPECT_TRUE(WaitEvents([&] { return (parted = IntradayParts()).empty(); }, kLong)) << parted;
  ASSERT_TRUE(qerno::test::SaveScreenshot(*main_, "trading_days_no_server_time"));

  site_->SetUdpFault(peers::UdpFault::kNone);
  EXPECT_TRUE(WaitEvents([] { return channel::ServerClockSet(); }, kLong)) << "the site's time never came";
  EXPECT_LT(ServerClockLag(), 5.0);
  EXPECT_TRUE(WaitEvents([&] { return (parted = StatusDateParts()).empty(); }, kLong)) << parted;
  Close();
}

// The same with the PC's clock three days behind (the Sunday before): until the site's time
// comes the program can name only the PC's day. The day chart, left open, then holds the
// site's days, the running one under Wednesday and none under the day the PC's clock named
// (Sunday's, Friday), and so do the status bar, 走势 and the one-minute file.
TEST_P(TradingDaysFreshStartTest, AServerTimeThatComesLateTakesThePlaceOfAWrongPCClock) {
  if (Proto20()) GTEST_SKIP() << "the 2.0 service's server information is the program's own";
  if (PcZone() != nullptr) GTEST_SKIP() << "one zone of the PC is enough";
  pcClockOffDays_ = -3;
  site_->SetUdpFault(peers::UdpFault::kSilence, channel::ccServerInfo);
  now_ = {2026, 12, 16, 10, 30, 0, 0, 0};
  ASSERT_NO_FATAL_FAILURE(StartAndLogIn(now_));
  EXPECT_NEAR(ServerClockLag(), 3 * 86400.0, 5.0);
  EXPECT_EQ(channel::TradingDateNumber, 20261211);
  Press("TBItem_Tick");
  Focus();
  Press("TBItem_KLine");
  Focus();
  Press("TBItem_KLine_Day");
  ASSERT_TRUE(WaitEvents([&] { return channel::CurrentPeriodKind == 0 && channel::ChartBars.size() > 10; }, kLong));
  const int32_t volume = Board().Volume;
  ASSERT_TRUE(WaitEvents([&] { return Board().Volume > volume + 10; }, kLong)) << "no live item";

  site_->SetUdpFault(peers::UdpFault::kNone);
  ASSERT_TRUE(WaitEvents([] { return channel::ServerClockSet(); }, kLong)) << "the site's time never came";
  EXPECT_LT(ServerClockLag(), 5.0);
  std::string parted;
  EXPECT_TRUE(WaitEvents([&] { return (parted = StatusDateParts()).empty(); }, kLong)) << parted;
  const int32_t wednesday = 20261216, sunday = 20261213, friday = 20261211;
  // Tuesday's bar and the PC's Friday's are the site's, the running day's bar Wednesday's.
  for (const int32_t finished : {20261215, friday}) {
    EXPECT_TRUE(WaitEvents([&] { return (parted = DayChartParts(finished, wednesday)).empty(); }, kLong)) << parted;
  }
  for (const channel::TBarRecord& bar : channel::ChartBars) {
    const int32_t key = bar.TimeKey;
    EXPECT_NE(key, sunday) << "a day bar of the PC's day";
  }
  Press("TBItem_ACM");
  Focus();
  EXPECT_TRUE(WaitEvents([&] { return (parted = IntradayParts()).empty(); }, kLong)) << parted;
  for (const FileMinute& bar : OneMinuteFile()) {
    EXPECT_NE(bar.date, sunday) << "a bar of the PC's day at " << channel::TradeMinuteToText(bar.minute);
  }
  Close();
}

INSTANTIATE_TEST_SUITE_P(Zones, TradingDaysFreshStartTest, TradingDaysCases(), TradingDaysCaseName);

}  // namespace
}  // namespace qerno::mainwin

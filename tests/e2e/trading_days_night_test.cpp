// A program left running from a weekday's afternoon through the night's auction and midnight
// to the next morning, on each protocol and with the PC in each zone.

#include "trading_days_fixture.h"

namespace qerno::mainwin {
namespace {

class TradingDaysNightTest : public TradingDaysTest {};

// A weekday from the afternoon through the night to the next morning.
TEST_P(TradingDaysNightTest, AProgramLeftRunningFollowsTheTradingDayThroughTheNight) {
  const QString protocol = Proto20() ? "20" : "19";
  ASSERT_NO_FATAL_FAILURE(AlertOn({kNightZinc, kNightGold}));
  ASSERT_NO_FATAL_FAILURE(StartAndLogIn(now_));
  std::string parted;
  EXPECT_TRUE(WaitEvents([&] { return (parted = StatusDateParts()).empty(); }, kLong)) << parted;

  // The day chart while Wednesday trades: its bar holds the values of this minute, which
  // the day's close makes old.
  Press("TBItem_KLine");
  Focus();
  ASSERT_TRUE(WaitEvents([&] { return channel::ChartBars.size() > 10 && channel::ChartBars.back().TimeKey == 20261216; }, kLong))
      << channel::ChartBars.size() << " bars, the last "
      << (channel::ChartBars.empty() ? 0 : int64_t{channel::ChartBars.back().TimeKey}) << ", the quote's volume "
      << int64_t{channel::QuoteTable[kNight].Volume} << ", the site's last day bar "
      << (SiteDayBars(kNight).empty() ? 0 : int64_t{SiteDayBars(kNight).back().TimeKey});

  // Tick图, then 走势, left open from the afternoon.
  Press("TBItem_Tick");
  Focus();
  size_t wednesday = 0;
  ASSERT_TRUE(WaitEvents([&] { return (wednesday = DaySessionMinutes(20261216)) > 200; }, kLong))
      << wednesday << " minutes of the day in the one-minute file";
  Press("TBItem_ACM");
  ASSERT_EQ(main_->Pages().CurrentCaption(), "当日走势");
  EXPECT_TRUE(WaitEvents([&] { return (parted = IntradayParts()).empty(); }, kLong)) << "14:55: " << parted;

  // The night's auctions open Thursday, each instrument's at its own second: the page moves
  // to it by itself.
  ASSERT_NO_FATAL_FAILURE(OpenTheNightOfThreeInstruments(20261217));
  // The day chart: Wednesday's bar is the site's, Thursday's runs; a day-only
  // instrument's day stays Wednesday.
  Press("TBItem_KLine");
  Focus();
  EXPECT_TRUE(WaitEvents([&] { return (parted = DayChartParts(20261216, 20261217)).empty(); }, kLong)) << "20:59: " << parted;
  Focus(kDayOnly);
  EXPECT_TRUE(WaitEvents([&] { return (parted = DayChartParts(20261216, 20261216, kDayOnly)).empty(); }, kLong))
      << "20:59, the day-only instrument: " << parted;
  // The one-minute file: Wednesday's day session stays, the night joins it on Wednesday's
  // evening.
  Press("TBItem_Tick");
  Focus();
  EXPECT_TRUE(WaitEvents([&] { return (parted = OneMinuteFileParts(20261216, wednesday, 20261217)).empty(); }, kLong))
      << "20:59: " << parted;

  // After midnight: the same trading day, the night before midnight kept.
  Jump({2026, 12, 17, 0, 1, 0, 0, 0});
  EXPECT_TRUE(WaitEvents([&] { return (parted = StatusDateParts()).empty(); }, kLong)) << parted;
  Press("TBItem_ACM");
  EXPECT_TRUE(WaitEvents([&] { return (parted = IntradayParts()).empty(); }, kLong)) << "00:01: " << parted;
  Press("TBItem_KLine");
  EXPECT_TRUE(WaitEvents([&] { return (parted = DayChartParts(20261216, 20261217)).empty(); }, kLong)) << "00:01: " << parted;
  Press("TBItem_Tick");
  EXPECT_TRUE(WaitEvents([&] { return (parted = OneMinuteFileParts(20261216, wednesday, 20261217)).empty(); }, kLong))
      << "00:01: " << parted;

  // The next morning: the night, then the morning.
  Jump({2026, 12, 17, 9, 5, 0, 0, 0});
  EXPECT_TRUE(WaitEvents([&] { return (parted = StatusDateParts()).empty(); }, kLong)) << parted;
  Press("TBItem_ACM");
  EXPECT_TRUE(WaitEvents([&] { return (parted = IntradayParts()).empty(); }, kLong)) << "09:05: " << parted;
  ASSERT_TRUE(qerno::test::SaveScreenshot(*main_, "trading_days_morning_" + protocol));
  Press("TBItem_KLine");
  EXPECT_TRUE(WaitEvents([&] { return (parted = DayChartParts(20261216, 20261217)).empty(); }, kLong)) << "09:05: " << parted;
  Press("TBItem_Tick");
  EXPECT_TRUE(WaitEvents([&] { return (parted = OneMinuteFileParts(20261216, wednesday, 20261217)).empty(); }, kLong))
      << "09:05: " << parted;
  ASSERT_NO_FATAL_FAILURE(ShowFiveMinuteList());
  EXPECT_TRUE(WaitEvents([&] { return (parted = FiveMinuteListParts(1217)).empty(); }, kLong)) << "09:05: " << parted;
  ASSERT_TRUE(qerno::test::SaveScreenshot(*main_, "trading_days_report_" + protocol));

  Close();
}

// The year's last trading day, left running from 14:54, the clock moving on to 20:58: 走势,
// opened after the close and a minute before the night's auction, shows the finished day
// to its close, and its trade list ends with the day's last trades.
TEST_P(TradingDaysNightTest, AProgramLeftRunningShowsTheFinishedDayBeforeTheNightsAuction) {
  ASSERT_NO_FATAL_FAILURE(OpenTheFinishedDayBeforeTheAuction({2026, 12, 31, 14, 54, 0, 0, 0}, {2026, 12, 31, 20, 58, 0, 0, 0}));
  Close();
}

INSTANTIATE_TEST_SUITE_P(Zones, TradingDaysNightTest, TradingDaysCases(), TradingDaysCaseName);

}  // namespace
}  // namespace qerno::mainwin

// 报表's list of day bars left on screen while its instrument trades: the running day's row
// reaches the site's bar once the market stops, without the page being opened again, from
// the live items, and from the whole record asked again when the items were lost.
#include "lossy_network_fixture.h"

namespace qerno::mainwin {
namespace {

class ReportRunningDayTest : public LossyNetworkTest {};

TEST_P(ReportRunningDayTest, TheRunningDayFollowsTheQuoteWhetherItsItemsComeOrAreLost) {
  now_ = {2026, 12, 16, 9, 10, 0, 0, 0};
  ASSERT_NO_FATAL_FAILURE(StartAndLogIn(now_));
  ShowDayReport(kNight);
  std::string parted;
  ASSERT_TRUE(WaitEvents([&] { return (parted = DayReportParts(kNight)).empty(); }, kLong)) << parted;

  struct Case {
    const char* what;
    bool itemsLost;
  };
  for (const Case& c : {Case{"the live items come", false}, Case{"every live item is lost", true}}) {
    SCOPED_TRACE(c.what);
    // From here on the live datagrams never reach the program: only the quote's own record,
    // asked for again while nothing refreshes it, brings the trades.
    if (c.itemsLost) {
      udp_.StrikeShare(1.0, 1, {peers::RelayAction::kDrop}, {peers::RelayWay::kToClient, ccQuoteBatch});
    }
    site_->SetLive(true, 400);
    const int32_t before = SiteQuote(kNight).Volume;
    ASSERT_TRUE(WaitEvents([&] { return SiteQuote(kNight).Volume > before; }, kLong)) << "the site traded nothing";
    StopTheMarket();
    EXPECT_TRUE(WaitEvents([&] { return (parted = DayReportParts(kNight)).empty(); }, kSettleMs)) << parted;
  }
  Close();
}

INSTANTIATE_TEST_SUITE_P(Protocol19, ReportRunningDayTest, ::testing::Values(TradingDaysCase{false, nullptr}),
                         TradingDaysCaseName);

}  // namespace
}  // namespace qerno::mainwin

// Replies of the site lost on the way while a page waits for them: the page's request is
// asked again on a growing wait until its answer comes, the status bar says meanwhile that
// the page waits, and the answer, once it came, draws the page as one that lost nothing
// does, each bar once.
#include <QAction>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "mainwin/main_timers.h"
#include "mainwin/menus/main_menus.h"
#include "program_fixture.h"
#include "quotechannel/protocol/awaited_requests.h"
#include "quotechannel/store/chart_data.h"
#include "support/wait_events.h"

namespace qerno::mainwin {
namespace {

using qerno::test::WaitEvents;

class LostRepliesTest : public test::ProgramFixture {
 protected:
  TfrmMain& LoggedIn() {
    TProgram& program = Start();
    EXPECT_TRUE(LogIn(program)) << program.Login()->Model().StatusText();
    return *program.Main();
  }
  static void Press(TfrmMain& main, const char* name) {
    auto* item = main.findChild<QAction*>(name);
    ASSERT_NE(item, nullptr) << name;
    item->trigger();
  }
  // The K-line page's main chart holds at least `bars` bars of the period kind, as the
  // chart layer holds them.
  ::testing::AssertionResult ChartDraws(TfrmMain& main, int kind, int bars) {
    const bool drawn = WaitEvents(
        [&] {
          TChartModule* chart = test::ShownMainChart(main);
          return chart && chart->Graph.PeriodType == kind && chart->Graph.BarCount >= bars &&
                 chart->Graph.BarCount == channel::ChartBarCount();
        },
        30000);
    if (drawn) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << channel::ChartBarCount() << " bars; the site was asked " << AskedText();
  }
  std::string AskedText() const {
    std::string asked;
    for (const peers::ReceivedTcpRequest& r : site_->TcpRequests()) {
      asked += std::to_string(r.request.Type) + "/" + std::to_string(r.request.Code) + "/" +
               std::to_string(r.request.SubArg) + "/" + std::to_string(r.request.RangeStart) + " ";
    }
    return asked;
  }
  // Each bar of the chart once, in the order of its key.
  static ::testing::AssertionResult EachBarOnce() {
    for (size_t i = 1; i < channel::ChartBars.size(); ++i) {
      if (channel::ChartBars[i].TimeKey <= channel::ChartBars[i - 1].TimeKey) {
        return ::testing::AssertionFailure() << "bar " << i << " key " << channel::ChartBars[i].TimeKey
                                             << " after " << channel::ChartBars[i - 1].TimeKey;
      }
    }
    return ::testing::AssertionSuccess();
  }
  int Asked(int16_t type) const {
    const auto seen = site_->TcpRequests();
    return static_cast<int>(
        std::count_if(seen.begin(), seen.end(), [&](const auto& r) { return r.request.Type == type; }));
  }
};

// The day bars of the K-line page: two replies lost, the third drawn.
TEST_F(LostRepliesTest, TheKLinePagesDayBarsComeDespiteTwoLostReplies) {
  TfrmMain& main = LoggedIn();
  site_->ClearObservations();
  site_->DropTcpReplies(channel::ccDayBars, 2);
  Press(main, "TBItem_KLine");
  ASSERT_EQ(main.Pages().CurrentCaption(), "K线");
  ASSERT_TRUE(ChartDraws(main, 0, 100));
  EXPECT_EQ(site_->DroppedReplies(), 2);
  EXPECT_GE(Asked(channel::ccDayBars), 3);
  EXPECT_TRUE(EachBarOnce());
  // Answered: nothing is asked again.
  ASSERT_TRUE(WaitEvents([&] { return channel::AwaitedRequestCount() == 0; }, 15000));
}

// The one-minute bars asked for when the period is chosen, their replies lost for a while:
// the status bar says that the page waits, for as long as they are asked again, and once
// one comes the page draws them and the status bar says so no more.
TEST_F(LostRepliesTest, TheOneMinuteBarsComeOnceTheirRepliesAreNoLongerLost) {
  TfrmMain& main = LoggedIn();
  Press(main, "TBItem_KLine");
  ASSERT_TRUE(ChartDraws(main, 0, 100));
  site_->ClearObservations();
  site_->SetTcpFault(peers::TcpFault::kCloseEmpty, channel::ccComparisonData);
  main.Menus().PeriodCommand(30);  // 1分钟
  ASSERT_TRUE(WaitEvents(
      [&] { return main.plStatus->text() == kWaitingForDataText && Asked(channel::ccComparisonData) >= 2; },
      30000))
      << main.plStatus->text().toStdString() << "; the site was asked " << AskedText();
  site_->SetTcpFault(peers::TcpFault::kNone);
  ASSERT_TRUE(ChartDraws(main, 5, 50));
  EXPECT_TRUE(EachBarOnce());
  ASSERT_TRUE(WaitEvents([&] { return main.plStatus->text() != kWaitingForDataText; }, 15000));
  EXPECT_EQ(channel::AwaitedRequestCount(), 0u);
}

}  // namespace
}  // namespace qerno::mainwin

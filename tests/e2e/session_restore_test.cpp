// A session the program gets back while it runs: the login window's countdown logging in
// again after the link was lost, and a reconnect to a site (1.9) or a service (2.0) that
// restarted under it. The
// trader finds the page, the instrument and the chart as he left them, the site's notice
// is not told twice, and the instrument in view has its quotes at the site's pace again,
// whichever way the session came back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <string>

#include "charts/chart_switches.h"
#include "peers/site19_wire.h"
#include "platform/clock.h"
#include "program_fixture.h"
#include "quotechannel/login/session_upkeep.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/store/trade_time.h"
#include "service20/market_code.h"
#include "support/wait_events.h"

namespace qerno::mainwin {
namespace {

using qerno::test::WaitEvents;
using test::kSite;
using test::PageItem;
using test::ShownMainChart;

constexpr int32_t kInView = 9;

// Every event posted until now has run: a posted marker comes after them.
void RunPostedEvents() {
  bool ran = false;
  QTimer::singleShot(0, qApp, [&] { ran = true; });
  ASSERT_TRUE(WaitEvents([&] { return ran; }, 15000));
}

int NoticesTold(const qerno::test::OpenMessageBoxes& boxes) {
  return static_cast<int>(std::count_if(boxes.boxes.begin(), boxes.boxes.end(),
                                        [](const auto& box) { return box.title == "登录通知"; }));
}

class SessionRestoreTest : public test::ProgramFixture {
 protected:
  // The K线 page on instrument kInView, its period stepped to (2, 2), the cross-hair on;
  // the chart has drawn its bars.
  TChartModule& KLinePageInView(TfrmMain& main) {
    PageItem(main, "K线")->trigger();
    channel::CurrentCodeIndex = kInView;
    main.Instrument().ChangeCurrentCode();
    EXPECT_TRUE(main.Instrument().ChangePeriod(2, 2));
    charts::CrosshairOn = true;
    TChartModule* chart = ShownMainChart(main);
    EXPECT_NE(chart, nullptr);
    EXPECT_TRUE(WaitEvents([&] { return chart->Graph.BarCount > 0 && chart->Graph.CodeIndex == kInView; }, 15000))
        << chart->Graph.BarCount << " bars of " << chart->Graph.CodeIndex << " on " << main.Pages().CurrentCaption()
        << ", period " << channel::CurrentPeriodKind << "/" << channel::CurrentPeriodLength;
    return *chart;
  }
  // The site's data requests for an instrument so far.
  int RequestsOf(int32_t code) const {
    const auto requests = site_->TcpRequests();
    return static_cast<int>(std::count_if(requests.begin(), requests.end(),
                                          [&](const peers::ReceivedTcpRequest& r) { return r.request.Code == code; }));
  }
  // Live items of the chart's instrument the page has heard of.
  void CountItems(TChartModule& chart) {
    chart.OnCommand = [this](TPageModule&, int command, const TQuoteUpdateItem& item) {
      if (command == pcBeforeQuote && item.CodeIndex == kInView) ++itemsHeard_;
    };
  }
  int64_t itemsHeard_ = 0;
};

// The link is lost, the quick reconnect fails, and the login window's countdown logs in
// again: the K线 page stays with its instrument, period and cross-hair, its chart asks the
// site for its bars again, the site's notice (the same text) is not told a second time,
// and the instrument's prices flow.
TEST_F(SessionRestoreTest, TheCountdownsLoginLeavesThePageTheInstrumentAndTheChartAsTheyWere) {
  TProgram& program = Start();
  TfrmMain& main = *program.Main();
  ASSERT_TRUE(LogIn(program)) << program.Login()->Model().StatusText();
  ASSERT_TRUE(WaitEvents([&] { return NoticesTold(boxes_) == 1; }, 15000));
  TChartModule& chart = KLinePageInView(main);
  const std::string indicatorSet = chart.Graph.SetName;
  const int askedBefore = RequestsOf(kInView);

  channel::TSessionUpkeep& upkeep = program.Login()->Model().Upkeep();
  const std::filesystem::path notice = folder_.Path() / kSite / "登录通知.TXT";
  site_->SetUdpFault(peers::UdpFault::kSilence, channel::ccLogin);
  channel::LastReceiveTick = platform::GetTickCount() - 30001;
  ASSERT_TRUE(WaitEvents([&] { return upkeep.CountdownActive(); }, 30000)) << main.plStatus->text().toStdString();
  EXPECT_EQ(main.plStatus->text(), "重连失败");
  site_->SetUdpFault(peers::UdpFault::kNone);
  std::filesystem::remove(notice);
  const int logins = site_->Logins();
  channel::ReconnectCountdown = 0;  // the user waited the ten seconds
  ASSERT_TRUE(WaitEvents(
      [&] { return site_->Logins() > logins && channel::SessionId > 0 && std::filesystem::exists(notice); }, 30000))
      << program.Login()->Model().StatusText();
  ASSERT_NO_FATAL_FAILURE(RunPostedEvents());
  EXPECT_TRUE(WaitEvents([&] { return RequestsOf(kInView) > askedBefore; }, 15000))
      << "the chart did not ask for its bars again";

  EXPECT_EQ(main.Pages().CurrentCaption(), "K线");
  EXPECT_EQ(channel::CurrentCodeIndex, kInView);
  EXPECT_EQ(channel::CurrentPeriodKind, 2);
  EXPECT_EQ(channel::CurrentPeriodLength, 2);
  EXPECT_EQ(ShownMainChart(main), &chart);
  EXPECT_EQ(chart.Graph.CodeIndex, kInView);
  EXPECT_EQ(chart.Graph.SetName, indicatorSet);
  EXPECT_TRUE(charts::CrosshairOn);
  EXPECT_EQ(NoticesTold(boxes_), 1) << "the unchanged notice was told again";
  EXPECT_FALSE(program.Login()->isVisible());

  ASSERT_TRUE(site_->PushBatch({{channel::CurrentTradeMinute, kInView, 20, 47110}}));
  EXPECT_TRUE(WaitEvents([&] { return int32_t{channel::QuoteTable[kInView].Last} == 47110; }, 15000));
  qerno::test::SaveScreenshot(main, "session_restored_kline_page");
  charts::CrosshairOn = false;
}

// The site restarts under the program, which holds nothing of the sessions before it: no
// code list, no quote mode, and a session and batches numbered afresh. Whichever way the
// session comes back (the quick reconnect after the silence, or a new login as a heartbeat's
// answer says the site lost the session), the instrument in view is registered again, the
// quote mode set, and every live item the site sends of it reaches the page: none is taken
// for one of the session before.
class SiteRestartTest : public SessionRestoreTest, public ::testing::WithParamInterface<bool> {
 protected:
  peers::Site19Options SiteOptions() const override {
    peers::Site19Options options;
    options.ServerTime = peers::DateTimeFromParts(2026, 12, 14, 10, 0, 0);  // a Monday, in the session
    options.Live = true;
    options.LiveRate = 200;
    return options;
  }
  void SetUp() override {
    platform::SetClockForTest(platform::LocalDateTime{2026, 12, 14, 10, 0, 0, 0, 2});
    test::ProgramFixture::SetUp();
  }
  void TearDown() override {
    test::ProgramFixture::TearDown();
    platform::SetClockForTest(std::function<platform::LocalDateTime()>());
  }
  bool Registered() const {
    const auto codes = site_->Subscriptions();
    return std::find(codes.begin(), codes.end(), kInView) != codes.end();
  }
};

TEST_P(SiteRestartTest, TheInstrumentInViewHasItsQuotesAgainAfterTheSiteRestarted) {
  const bool quickReconnect = GetParam();
  TProgram& program = Start();
  TfrmMain& main = *program.Main();
  ASSERT_TRUE(LogIn(program)) << program.Login()->Model().StatusText();
  TChartModule& chart = KLinePageInView(main);
  CountItems(chart);
  ASSERT_TRUE(WaitEvents([&] { return Registered(); }, 15000));
  // The session before the restart numbers a few hundred batches.
  ASSERT_TRUE(WaitEvents([&] { return itemsHeard_ >= 1500; }, 60000)) << itemsHeard_;
  const int32_t sessionBefore = channel::SessionId;

  site_->Stop();
  std::string error;
  ASSERT_TRUE(site_->Start(&error)) << error;
  ASSERT_FALSE(Registered());
  const int64_t sentFrom = site_->ItemsPushed(kInView);
  const int64_t heardFrom = itemsHeard_;
  const int logins = site_->Logins();
  // The silence the program would wait for: the quick reconnect's 30 seconds, or the 2
  // seconds after which a heartbeat asks the site, which no longer knows the session.
  channel::LastReceiveTick = platform::GetTickCount() - (quickReconnect ? 30001 : 2500);
  ASSERT_TRUE(WaitEvents([&] { return site_->Logins() > logins && site_->CurrentSession() != 0 && channel::SessionId > 0; },
                         30000))
      << program.Login()->Model().StatusText();
  EXPECT_EQ(channel::SessionId, sessionBefore) << "the restarted site numbers its sessions afresh";
  EXPECT_EQ(site_->Logins(), logins + 1);

  ASSERT_TRUE(WaitEvents([&] { return Registered(); }, 15000)) << "the instrument in view was not registered again";
  EXPECT_TRUE(WaitEvents([&] { return site_->QuoteMode() == channel::CommMode; }, 15000)) << site_->QuoteMode();
  // What the site sent of the instrument since it restarted, and sends on, reaches the
  // page: all of it, but for a datagram a loaded machine may lose on the way.
  // (An item taken for one of the session before is never heard: the count falls behind
  // for good.)
  ASSERT_TRUE(WaitEvents([&] { return site_->ItemsPushed(kInView) - sentFrom >= 400; }, 60000));
  int64_t sent = 0;
  EXPECT_TRUE(WaitEvents(
      [&] {
        sent = site_->ItemsPushed(kInView) - sentFrom;
        return (itemsHeard_ - heardFrom) * 10 >= sent * 9;
      },
      15000))
      << (itemsHeard_ - heardFrom) << " of " << sent << " items heard";
  EXPECT_EQ(main.Pages().CurrentCaption(), "K线");
  EXPECT_EQ(channel::CurrentCodeIndex, kInView);
  chart.OnCommand = nullptr;
  charts::CrosshairOn = false;
}

// The 2.0 service goes down and comes back on its ports, holding no registration: the
// session logs in to it again and registers the instrument in view, whose ticks reach the
// K线 page, which stayed where it was.
class ServiceRestartTest : public SessionRestoreTest {
 protected:
  void SetUp() override {
    platform::SetClockForTest(platform::LocalDateTime{2026, 12, 14, 10, 0, 0, 0, 2});
    test::ProgramFixture::SetUp();
    site20_.SetClock(peers::RunningClockFrom(peers::DateTimeFromParts(2026, 12, 14, 10, 0, 0)));
    ASSERT_NO_FATAL_FAILURE(UseService(site20_));
  }
  void TearDown() override {
    test::ProgramFixture::TearDown();
    site20_.Stop();
    platform::SetClockForTest(std::function<platform::LocalDateTime()>());
  }
  // The service's last registration holds the instrument in view.
  bool RegisteredSince(size_t registrations) {
    const auto all = site20_.Quote().Registrations();
    const uint32_t id = service::MakeCodeId(peers::SimulatedSite20::kMarket, kInView);
    return all.size() > registrations && std::find(all.back().begin(), all.back().end(), id) != all.back().end();
  }

  peers::SimulatedSite20 site20_;
};

TEST_F(ServiceRestartTest, TheInstrumentInViewIsRegisteredAgainAndItsTicksFlow) {
  ASSERT_NO_FATAL_FAILURE(StartPressingTheServiceLogin());
  site20_.StartLiveTicks(50);
  TfrmMain& main = *program_->Main();
  TChartModule& chart = KLinePageInView(main);
  CountItems(chart);
  ASSERT_TRUE(WaitEvents([&] { return RegisteredSince(0); }, 30000));
  ASSERT_TRUE(WaitEvents([&] { return itemsHeard_ >= 20; }, 30000)) << itemsHeard_;

  const uint16_t loginPort = site20_.LoginPort(), quotePort = site20_.QuotePort();
  const size_t registrations = site20_.Quote().Registrations().size();
  site20_.Stop();
  ASSERT_TRUE(site20_.Start(loginPort, quotePort));
  site20_.StartLiveTicks(50);
  ASSERT_TRUE(WaitEvents([&] { return RegisteredSince(registrations); }, 60000))
      << "the instrument in view was not registered again";
  const int64_t heard = itemsHeard_;
  EXPECT_TRUE(WaitEvents([&] { return itemsHeard_ >= heard + 20; }, 30000)) << itemsHeard_ - heard;
  EXPECT_EQ(main.Pages().CurrentCaption(), "K线");
  EXPECT_EQ(channel::CurrentCodeIndex, kInView);
  chart.OnCommand = nullptr;
  charts::CrosshairOn = false;
}

INSTANTIATE_TEST_SUITE_P(Reconnects, SiteRestartTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "QuickReconnect" : "HeartbeatsNewLogin");
                         });

}  // namespace
}  // namespace qerno::mainwin

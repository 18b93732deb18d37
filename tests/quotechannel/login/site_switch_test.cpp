// A new login to another site while requests of the last login still run: the login
// exchange, the request queue and the reply dispatchers together, against two simulated
// sites on loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "login_fixture.h"
#include "platform/text_codec.h"
#include "platform/warnings.h"
#include "quotechannel/login/login_requests.h"
#include "quotechannel/protocol/replies_system.h"
#include "quotechannel/protocol/replies_ticks.h"
#include "quotechannel/protocol/reply_dispatch.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_fixture.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/request_state.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/code_table.h"
#include "quotechannel/store/kline_periods.h"

namespace qerno::test {}
namespace qerno::channel::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

namespace fs = std::filesystem;

class AnnouncingPages : public IPageCommandSink {
 public:
  intptr_t MainCommand(int, intptr_t) override { return 0; }
  void PageCommand(int command, const TQuoteUpdateItem& item, TPageTarget) override {
    // Recorded as command/field/code index, so "15/1/1" is command 15 for field 1 of code 1.
    announced.push_back(std::to_string(command) + "/" + std::to_string(item.FieldId) + "/" +
                        std::to_string(item.CodeIndex));
  }
  std::string CurrentPageCaption() const override { return "K线"; }
  void SendDownKeyToPageForm() override {}
  void LoadMinuteStreamIntoPage(std::span<const uint8_t>) override {}
  std::vector<std::string> announced;
};

class SiteSwitchTest : public ::testing::Test {
 protected:
  static constexpr int kCode = 1;

  // The request queue, builder, reply and session state are globals, so leftovers of another test
  // are cleared before the sites start. The exe folder has to be set before AppPath is used for
  // the site file.
  void SetUp() override {
    ResetSessionGlobals();
    ResetRequestQueue();
    ResetRequestState();
    ResetBuilderState();
    ResetReplyChartState();
    SetChartBars({});
    StoredServerInfo = {};
    FirstLoginTime.clear();
    AppClosing = false;
    platform::SetExeFolder(folder_.Path());
    for (int i = 0; i < 2; ++i) {
      peers::Site19Options options;
      // Each site sends its own notice text, so a notice found in a folder tells which site it
      // came from.
      options.LoginNotice = "通知" + std::to_string(i + 1);
      sites_[i] = std::make_unique<peers::SimulatedSite19>(options);
      std::string error;
      ASSERT_TRUE(sites_[i]->Start(&error)) << error;
      platform::IniFile ini(platform::AppPath(kSiteInfoFile));
      ini.WriteString(SiteName(i), "IP", "127.0.0.1");
      // The ports are read after Start() and written under the site's section, where the login
      // looks them up by name.
      ini.WriteInteger(SiteName(i), "UDP", sites_[i]->UdpPort());
      ini.WriteInteger(SiteName(i), "Tcp", sites_[i]->TcpPort());
    }
    ASSERT_TRUE(channel_.Open(0).ok());
    UdpChannel = &channel_;
    exchange_ = std::make_unique<TLoginExchange>(channel_, view_, requests_);
    exchange_->SetWaitLimits({qerno::test::ScaledMs(1000), qerno::test::ScaledMs(600), 50});
    SetReplySink(&dispatcher_);
    RequestLimits.ReadTimeoutMs = qerno::test::ScaledMs(2000);
    RequestLimits.DeadlineMs = qerno::test::ScaledMs(5000);
  }
  // The order matters. The request threads end before the sites they talk to stop, and events
  // still queued are delivered while the dispatcher is installed, so that none reaches the next
  // test. Only then are the sink, the exchange and the channel pointer taken away, the exchange
  // before the channel it refers to. AppClosing goes back to false last, since it is global.
  void TearDown() override {
    AppClosing = true;
    ShutDownRequestThreads();
    for (auto& site : sites_) {
      if (site) site->Stop();
    }
    QCoreApplication::processEvents();
    SetReplySink(nullptr);
    exchange_.reset();
    UdpChannel = nullptr;
    ResetRequestQueue();
    ResetRequestState();
    ResetBuilderState();
    ResetReplyChartState();
    SetChartBars({});
    ResetSessionGlobals();
    StoredServerInfo = {};
    AppClosing = false;
  }

  QERNO_FALSE_RESTRICT_BEGIN  // GCC 12's false -Wrestrict, see platform/warnings.h
  static std::string SiteName(int i) { return "S" + std::to_string(i + 1); }
  QERNO_FALSE_RESTRICT_END

  bool LogIn(int i) {
    TConnectInput input;
    input.account = "12345";
    input.password = "secret";
    input.site = SiteName(i);
    return exchange_->Connect(input);
  }

  // The chart shows the code's day bars and asks for them.
  void AskForDayBars() {
    CurrentCodeIndex = kCode;
    CurrentPeriodKind = 0;
    CurrentPeriodLength = 1;
    RequestKLineHistory(0, kCode, 1, -1);
  }

  fs::path DayFile(int i) const {
    return folder_.Path() / SiteName(i) / "Day" / (CodeFileComponent(kCode).value_or("?") + ".Day");
  }
  // Returns the raw bytes of the file, which are GBK; comparisons have to convert their expected
  // text.
  std::string Notice(int i) const { return folder_.Read(SiteName(i) + "/" + kLoginNoticeFile); }

  // Replies reach the GUI thread as events, so waiting has to pump them; a plain sleep would leave
  // them undelivered. Returns false if a request still runs after 5 seconds.
  bool AllRequestsEnded() {
    return PumpEventsUntil([] { return RunningRequestThreadCount() == 0; }, 5000);
  }

  qerno::test::TempFolder folder_;
  std::unique_ptr<peers::SimulatedSite19> sites_[2];
  TUdpChannel channel_;
  FakeLoginView view_;
  TChannelLoginRequests requests_;
  std::unique_ptr<TLoginExchange> exchange_;
  AnnouncingPages pages_;
  TFixedReplySettings settings_;
  // Constructed from pages_ and settings_, so it must stay declared after them: members are built
  // in declaration order and destroyed in reverse.
  TReplyDispatcher dispatcher_{pages_, settings_, nullptr};
};

TEST_F(SiteSwitchTest, RepliesOfTheLastLoginDoNotLandInTheNextSite) {
  ASSERT_TRUE(LogIn(0));
  // The code table gives kCode its file name; without it DayFile() would fall back to "?" and the
  // checks for an absent file would prove nothing.
  LoadCodeTable();
  ASSERT_TRUE(CodeFileComponent(kCode).has_value());
  AskForDayBars();
  // The login notice and the day bars of S1 both run when the user logs in to S2; their
  // replies reach the GUI thread during or after that login.
  PumpTcpRequests();
  PumpTcpRequests();
  // Both requests must be in flight at the moment of the second login. If one had already ended,
  // its reply could not arrive late and the test would miss the case it is for.
  ASSERT_EQ(RunningRequestThreadCount(), 2u);
  ASSERT_TRUE(LogIn(1));
  ASSERT_EQ(CurrentSiteName, "S2");
  // The checks below are for things that must not appear, so they mean something only after both
  // old requests have ended.
  ASSERT_TRUE(AllRequestsEnded());

  EXPECT_FALSE(fs::exists(DayFile(1))) << "S1's bars merged into S2's day file";
  // The late bars are dropped, not redirected: they do not go into the folder of S1 either.
  EXPECT_FALSE(fs::exists(DayFile(0)));
  EXPECT_FALSE(fs::exists(folder_.Path() / "S2" / kLoginNoticeFile)) << Notice(1);
  EXPECT_TRUE(pages_.announced.empty());
  // The request of the old session must not leave the code marked as requested or arrived, or the
  // new session would have no reason to ask for its bars.
  EXPECT_EQ(KLineRequestState[kCode].State[0], kKLineNotRequested);

  // The new session's own requests are served and stored as usual.
  ASSERT_EQ(PendingRequests.size(), 1u) << "S2's login notice";
  AskForDayBars();
  PumpTcpRequests();
  PumpTcpRequests();
  ASSERT_TRUE(AllRequestsEnded());
  EXPECT_EQ(Notice(1), platform::Utf8ToGbk("通知2"));
  EXPECT_TRUE(fs::exists(DayFile(1)));
  // Exactly one announcement in the whole test, from the bars of S2; a late one from S1 would make
  // the list longer.
  EXPECT_EQ(pages_.announced, std::vector<std::string>{"15/1/1"});
  EXPECT_EQ(KLineRequestState[kCode].State[0], kKLineBlockArrived);
}

}  // namespace
}  // namespace qerno::channel::test

// The session of the whole program against the simulated site while something happens
// that the user has to hear of or the session has to mend: a notice of the site, the site
// ending or losing the session, a speed test stopped by 连接, and the automatic site-list
// update once the main window is up. Nothing of it may stop the quotes, wait inside a
// datagram's handler, or move the session to another site.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "peers/http_peer.h"
#include "peers/site19_wire.h"
#include "peers/udp_responder.h"
#include "platform/clock.h"
#include "program_fixture.h"
#include "quotechannel/login/session_upkeep.h"
#include "quotechannel/login/site_list_update.h"
#include "quotechannel/login/speed_test.h"
#include "quotechannel/protocol/udp_protocol.h"
#include "support/wait_events.h"

namespace qerno::mainwin {
namespace {

using qerno::test::OnceWhileWaiting;
using qerno::test::NothingHappensWithin;
using qerno::test::WaitEvents;
using test::kSite;

constexpr uint16_t kMinute = 300;

class LiveSessionTest : public test::ProgramFixture {
 protected:
  TProgram& LoggedIn() {
    TProgram& program = Start();
    EXPECT_TRUE(LogIn(program)) << program.Login()->Model().StatusText();
    return program;
  }
  // A live price of instrument 3 reaches the quote table.
  bool QuotesFlow(int32_t price) {
    return site_->PushBatch({{kMinute, 3, 20, price}}) &&
           WaitEvents([&] { return int32_t{channel::QuoteTable[3].Last} == price; }, 15000);
  }
};

// While the site's notice is on screen, the batches the site sends go on reaching the
// quote table, and the session lives on.
TEST_F(LiveSessionTest, TheQuotesFlowWhileASiteNoticeIsOnScreen) {
  LoggedIn();
  ASSERT_GT(channel::SessionId, 0);
  // The site's login notice comes a while after the login, in a box of its own; the notice
  // of this test comes after it, or the later of the two would open over the other.
  ASSERT_TRUE(WaitEvents([&] {
    return std::any_of(boxes_.boxes.begin(), boxes_.boxes.end(), [](const auto& box) { return box.title == "登录通知"; });
  }, 15000));
  int32_t price = 41000;
  bool noticeOpen = false;
  boxes_.onOpen = [&] {
    noticeOpen = boxes_.boxes.back().title == "通知";
    if (noticeOpen) {
      EXPECT_TRUE(site_->PushBatch({{kMinute, 3, 20, ++price}}));
    }
  };
  boxes_.until = [&] { return !noticeOpen || int32_t{channel::QuoteTable[3].Last} == price; };
  ASSERT_TRUE(site_->SendNotice("今晚停机维护"));
  ASSERT_TRUE(WaitEvents([&] { return noticeOpen && !boxes_.heldUntil.empty(); }, 15000)) << [&] {
    std::string seen = "boxes:";
    for (const auto& box : boxes_.boxes) seen += " [" + box.title + ": " + box.text + "]";
    return seen + (noticeOpen ? ", the notice open" : "") + ", held " + std::to_string(boxes_.heldUntil.size()) +
           ", session " + std::to_string(channel::SessionId) + ", price " +
           std::to_string(int32_t{channel::QuoteTable[3].Last}) + " of " + std::to_string(price);
  }();
  EXPECT_EQ(boxes_.boxes.back().text, "今晚停机维护");
  EXPECT_TRUE(boxes_.heldUntil.back()) << "no batch was read while the notice was on screen";
  EXPECT_EQ(boxes_.deepest, 1);
  boxes_.onOpen = nullptr;
  boxes_.until = nullptr;
  EXPECT_GT(channel::SessionId, 0);
  EXPECT_TRUE(QuotesFlow(41500));
}

// 退出登录: the site ends the session, the quotes stop, and the login window says so. The
// silence that follows is no lost session: no heartbeat probes it and nothing logs in
// again until the user presses 连接.
TEST_F(LiveSessionTest, LoggingOutEndsTheSessionAndWaitsForTheUserToLogInAgain) {
  TProgram& program = LoggedIn();
  TfrmMain& main = *program.Main();
  ASSERT_TRUE(QuotesFlow(44000));
  const int logins = site_->Logins();
  main.Menus().Item("N46")->trigger();
  ASSERT_TRUE(WaitEvents([&] { return site_->CountOf(channel::ccLogout) == 1 && site_->CurrentSession() == 0; }, 15000));
  EXPECT_TRUE(program.Login()->isVisible());
  EXPECT_EQ(program.Login()->Model().StatusText(), "已退出登录");
  EXPECT_EQ(main.plStatus->text(), "已退出登录");
  EXPECT_EQ(channel::SessionId, 0);
  EXPECT_FALSE(site_->PushBatch({{kMinute, 3, 20, 44010}}));  // the site pushes to no session
  // As long a silence as makes a session's watchdog probe the site.
  const int heartbeats = site_->Heartbeats();
  channel::LastReceiveTick = platform::GetTickCount() - 2500;
  EXPECT_TRUE(NothingHappensWithin([&] { return site_->Logins() > logins || site_->Heartbeats() > heartbeats; }, 3000));
  EXPECT_TRUE(program.Login()->isVisible());
  ASSERT_TRUE(qerno::test::SaveScreenshot(*program.Login(), "logged_out_login_window"));

  ASSERT_TRUE(LogIn(program)) << program.Login()->Model().StatusText();
  EXPECT_EQ(site_->Logins(), logins + 1);
  EXPECT_TRUE(QuotesFlow(44100));
}

// The site ends the session for a client time-out: the quick reconnect's first request is
// answered and read at once, the session is back, and no countdown or login window is
// left over it to log in a second time.
TEST_F(LiveSessionTest, TheSiteEndingTheSessionForATimeOutBringsItBackAtOnce) {
  TProgram& program = LoggedIn();
  TfrmMain& main = *program.Main();
  channel::TSessionUpkeep& upkeep = program.Login()->Model().Upkeep();
  const int logins = site_->Logins();
  ASSERT_TRUE(site_->SendUnregister(1));
  ASSERT_TRUE(WaitEvents(
      [&] { return site_->Logins() > logins && channel::SessionId > 0 && !upkeep.ReconnectRunning(); }, 15000));
  EXPECT_EQ(site_->Logins(), logins + 1);
  EXPECT_EQ(main.plStatus->text(), "重连成功");
  EXPECT_FALSE(upkeep.CountdownActive());
  EXPECT_FALSE(program.Login()->isVisible());
  EXPECT_TRUE(program.Login()->Model().ConnectEnabled());
  EXPECT_TRUE(QuotesFlow(42000));
  EXPECT_TRUE(NothingHappensWithin([&] { return site_->Logins() > logins + 1; }, 300));
}

// A heartbeat reply says the site lost the session: the new login's reply is read as the
// login's own (not, seconds later, as a late one), and the quotes flow again.
TEST_F(LiveSessionTest, AHeartbeatReplyThatLostTheSessionLogsInAgainAtOnce) {
  TProgram& program = LoggedIn();
  channel::TLoginExchange& exchange = program.Login()->Model().Exchange();
  const int logins = site_->Logins();
  site_->ForgetSessions();
  // Silence: the watchdog's next tick sends a heartbeat.
  channel::LastReceiveTick = platform::GetTickCount() - 2500;
  ASSERT_TRUE(WaitEvents(
      [&] { return site_->Logins() > logins && channel::SessionId > 0 && !exchange.LoginInFlight(); }, 15000));
  EXPECT_EQ(site_->Logins(), logins + 1);
  EXPECT_EQ(program.Login()->Model().StatusText(), "登录成功");
  EXPECT_TRUE(QuotesFlow(43000));

  // A second "lost" reply comes late, to the old session's heartbeat: the new session sent
  // none, and stays. The batch behind it on the socket tells that it was read.
  const int32_t session = channel::SessionId;
  const peers::Bytes late = peers::EncodeReplyHeader(10001, 65535, 0, 0);
  ASSERT_TRUE(site_->SendRaw(late));
  EXPECT_TRUE(QuotesFlow(43100));
  EXPECT_EQ(channel::SessionId, session);
  EXPECT_EQ(site_->Logins(), logins + 1);

  // The new session's own heartbeat is answered: the site knows it. A "lost" reply that
  // comes after that answers an old heartbeat too, and the session stays.
  TfrmMain& main = *program.Main();
  const int heartbeats = site_->Heartbeats();
  main.plStatus->setText("");  // the answer shows "服务正常" once it was read
  channel::LastReceiveTick = platform::GetTickCount() - 2500;
  ASSERT_TRUE(WaitEvents([&] { return site_->Heartbeats() > heartbeats && main.plStatus->text() == "服务正常"; }, 15000));
  ASSERT_TRUE(site_->SendRaw(late));
  EXPECT_TRUE(QuotesFlow(43200));
  EXPECT_EQ(channel::SessionId, session);
  EXPECT_EQ(site_->Logins(), logins + 1);
}

// A heartbeat answered "lost", and the reply of the new login lost on the way: the reconnect
// the user chose (断线自动连接) follows, and its first attempt brings the session back, with
// no countdown; meanwhile the status bar marks the link lost and the quotes stale.
TEST_F(LiveSessionTest, ALostSessionWhoseNewLoginGoesUnansweredEndsInTheReconnect) {
  TProgram& program = LoggedIn();
  TfrmMain& main = *program.Main();
  channel::TSessionUpkeep& upkeep = program.Login()->Model().Upkeep();
  ASSERT_TRUE(QuotesFlow(43000));
  ASSERT_FALSE(main.plLinkLost->isVisible());
  const int logins = site_->Logins();
  site_->ForgetSessions();
  site_->DropReplies(channel::ccLogin, 1);
  // Silence: the watchdog's next tick sends a heartbeat.
  channel::LastReceiveTick = platform::GetTickCount() - 2500;
  bool staleMeanwhile = false;
  ASSERT_TRUE(WaitEvents(
      [&] {
        staleMeanwhile = staleMeanwhile ||
                         (channel::SessionId <= 0 && main.plLinkLost->isVisible() && channel::QuotesStale);
        return site_->Logins() >= logins + 2 && channel::SessionId > 0 && !upkeep.ReconnectRunning();
      },
      15000))
      << "logins " << site_->Logins() - logins << ", session " << channel::SessionId << ", login window "
      << program.Login()->isVisible() << ": " << program.Login()->Model().StatusText();
  EXPECT_TRUE(staleMeanwhile) << "the quotes looked live while the session was lost";
  EXPECT_EQ(site_->DroppedReplies(), 1);
  EXPECT_EQ(site_->Logins(), logins + 2) << "the lost login, then the reconnect's first attempt";
  EXPECT_FALSE(main.plLinkLost->isVisible());
  EXPECT_FALSE(channel::QuotesStale);
  EXPECT_EQ(main.plStatus->text(), "重连成功");
  EXPECT_FALSE(upkeep.CountdownActive());
  EXPECT_FALSE(program.Login()->isVisible());
  EXPECT_TRUE(QuotesFlow(43500));
}

// The same without 断线自动连接: the login window comes up over the stale quotes, its status
// line saying why, and no countdown runs; 连接 brings the session and the live quotes back.
TEST_F(LiveSessionTest, ALostSessionWhoseNewLoginGoesUnansweredShowsTheLoginWindow) {
  TProgram& program = LoggedIn();
  TfrmMain& main = *program.Main();
  channel::TSessionUpkeep& upkeep = program.Login()->Model().Upkeep();
  upkeep.SetAutoReconnectChecked(false);
  ASSERT_TRUE(QuotesFlow(43000));
  const int logins = site_->Logins();
  site_->ForgetSessions();
  site_->DropReplies(channel::ccLogin, 1);
  channel::LastReceiveTick = platform::GetTickCount() - 2500;
  ASSERT_TRUE(WaitEvents([&] { return program.Login()->isVisible(); }, 15000))
      << "logins " << site_->Logins() - logins << ", session " << channel::SessionId;
  EXPECT_EQ(channel::SessionId, 0);
  EXPECT_TRUE(main.plLinkLost->isVisible());
  EXPECT_TRUE(channel::QuotesStale);
  EXPECT_EQ(program.Login()->Model().StatusText(), "登录失败：连接超时，站点错误或UDP网络不通");
  EXPECT_FALSE(upkeep.CountdownActive());
  EXPECT_EQ(site_->Logins(), logins + 1);

  ASSERT_TRUE(LogIn(program)) << program.Login()->Model().StatusText();
  EXPECT_FALSE(main.plLinkLost->isVisible());
  EXPECT_FALSE(channel::QuotesStale);
  EXPECT_TRUE(QuotesFlow(43500));
}

// The session is lost and its new login goes unanswered, and the user presses 退出登录
// while that login waits, or once the reconnect that follows it has begun: the logout is
// the user's, so nothing logs in again by itself, not even after the login's and the
// reconnect's own time-outs; the login window stays up saying 已退出登录 until 连接.
TEST_F(LiveSessionTest, LoggingOutWhileALostSessionLogsInAgainStopsEveryLogin) {
  struct Case {
    const char* what;
    int lostLogins;  // login replies lost: the heartbeat's login, then the reconnect's
  };
  const Case cases[] = {{"while the new login waits", 1}, {"while the reconnect's first attempt waits", 2}};
  TProgram& program = LoggedIn();
  TfrmMain& main = *program.Main();
  channel::TSessionUpkeep& upkeep = program.Login()->Model().Upkeep();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(QuotesFlow(45000 + c.lostLogins * 100));
    const int logins = site_->Logins();
    const int dropped = site_->DroppedReplies();
    site_->ForgetSessions();
    site_->DropReplies(channel::ccLogin, c.lostLogins);
    channel::LastReceiveTick = platform::GetTickCount() - 2500;
    ASSERT_TRUE(WaitEvents([&] { return site_->DroppedReplies() == dropped + c.lostLogins; }, 20000))
        << "logins " << site_->Logins() - logins;
    ASSERT_EQ(channel::SessionId, 0);
    main.Menus().Item("N46")->trigger();
    ASSERT_TRUE(WaitEvents([&] { return program.Login()->isVisible(); }, 15000));
    // Beyond a login's time-out and the reconnect's pause.
    EXPECT_TRUE(NothingHappensWithin([&] { return site_->Logins() > logins + c.lostLogins; }, 8000))
        << "a login went out by itself after 退出登录";
    EXPECT_EQ(channel::SessionId, 0);
    EXPECT_FALSE(upkeep.ReconnectRunning());
    EXPECT_FALSE(upkeep.CountdownActive());
    EXPECT_TRUE(program.Login()->isVisible());
    EXPECT_EQ(program.Login()->Model().StatusText(), "已退出登录");

    ASSERT_TRUE(LogIn(program)) << program.Login()->Model().StatusText();
    EXPECT_EQ(site_->Logins(), logins + c.lostLogins + 1);
  }
  EXPECT_TRUE(QuotesFlow(45500));
}

// 测速, then 连接 while the last site is being measured: the test stops and selects
// nothing, the login runs once it has, and the session keeps the site it logged in to,
// where its data requests go (the fastest site, 127.0.0.2, would have been chosen).
TEST_F(LiveSessionTest, ConnectDuringASpeedTestStopsItAndTheSessionKeepsItsSite) {
  peers::UdpResponder fast(0), silent(-1);
  ASSERT_TRUE(fast.Start(0x7F000002));
  ASSERT_TRUE(silent.Start());
  {
    platform::IniFile ini(platform::AppPath("SiteInfo.ini"));
    ini.WriteString("远站", "IP", "127.0.0.2");
    ini.WriteInteger("远站", "UDP", fast.Port());
    ini.WriteString("静站", "IP", "127.0.0.1");
    ini.WriteInteger("静站", "UDP", silent.Port());
  }
  site_->SetUdpFault(peers::UdpFault::kSilence, channel::kSpeedProbeCommand);  // its row times out
  TStartOptions options = Options();
  options.LoginOptions.speedTest.timeoutMs = 300;
  program_ = std::make_unique<TProgram>(options);
  ASSERT_EQ(program_->Start(), TProgram::TStart::kRunning);
  channel::TfrmComm& login = *program_->Login();
  ASSERT_EQ(login.Model().Sites().size(), 3u);
  ASSERT_EQ(login.Model().SelectedSiteName(), kSite);
  // Typed: the edits and the window's model hold the account and the password.
  login.Model().SetAccount("12345");
  login.Model().SetPassword("secret");
  login.ModelChanged();
  ASSERT_EQ(login.findChild<QLineEdit*>("edtPassword")->text(), "secret");

  std::optional<std::string> lastRowAtLogin;
  OnceWhileWaiting atLogin([&] { return site_->Logins() > 0; },
                           [&] { lastRowAtLogin = login.Model().Sites()[2].speed; });
  OnceWhileWaiting press([&] { return login.Model().Sites()[2].speed == channel::kSpeedTesting; },
                         [&] { login.findChild<QPushButton*>("Button1")->click(); });
  login.findChild<QPushButton*>("Button_ConDemo")->click();
  ASSERT_TRUE(press.Done());
  ASSERT_TRUE(WaitEvents([&] { return channel::SessionId > 0; }, 15000)) << login.Model().StatusText();
  atLogin.Stop();
  EXPECT_EQ(lastRowAtLogin, std::optional<std::string>(channel::kSpeedUnknown)) << "the test ended before the login";
  EXPECT_EQ(login.Model().SelectedSiteName(), kSite);
  EXPECT_EQ(channel::SiteAddress, "127.0.0.1");
  EXPECT_EQ(site_->Logins(), 1);
  EXPECT_FALSE(login.isVisible());
  EXPECT_TRUE(QuotesFlow(44000));
}

// With 自动更新选择最快站点 checked, the site list is updated once, at the login window's
// first activation after the main window was shown.
TEST_F(LiveSessionTest, TheAutomaticSiteListUpdateRunsOnceTheMainWindowIsShown) {
  peers::HttpPeer http;
  ASSERT_TRUE(http.Start());
  http.SetPage(peers::HttpPeer::SiteListPage("[新站点]\r\nIP=127.0.0.1\r\n", ""));
  folder_.Write("qsup.exe", "program");
  folder_.Write("qsup.INI", "[UPInfo]\r\nUP_Html=" + http.Url("/sites.htm") + "\r\n");
  {
    platform::IniFile ini(platform::AppPath("SiteInfo.ini"));
    ini.WriteString("System", "AutoRun", "qsup.exe");
    ini.WriteBool("System", "AutoDemoCon", true);
  }
  TStartOptions options = Options();
  options.OpenAutoRun = [](const std::filesystem::path&) {};
  options.LoginOptions.speedTest.timeoutMs = 300;
  program_ = std::make_unique<TProgram>(options);
  ASSERT_EQ(program_->Start(), TProgram::TStart::kRunning);
  EXPECT_TRUE(channel::MainWindowShown);
  channel::TfrmComm& login = *program_->Login();
  ASSERT_TRUE(WaitEvents([&] { return login.Model().Sites().size() == 2 && login.Model().SpeedTestEnabled(); }, 15000));
  EXPECT_EQ(http.Paths().size(), 1u);
  EXPECT_TRUE(channel::SiteListAutoUpdated);
  // Once a run.
  login.activateWindow();
  EXPECT_TRUE(NothingHappensWithin([&] { return http.Paths().size() > 1; }, 200));
}

}  // namespace
}  // namespace qerno::mainwin

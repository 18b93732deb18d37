#include "quotechannel/login/session_upkeep.h"

#include <gtest/gtest.h>

#include <optional>

#include "login_fixture.h"
#include "quotechannel/protocol/request_queue.h"

namespace qerno::test {}
namespace qerno::channel::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

using peers::UdpFault;

// Logged in to the simulated site, with the tick count in the test's hand.
class SessionUpkeepTest : public LoginFixture {
 protected:
  void SetUp() override {
    LoginFixture::SetUp();
    if (HasFatalFailure()) return;
    ticks_ = 1'000'000;
    platform::SetTickCountForTest([this] { return ticks_; });
    ASSERT_TRUE(exchange_->Connect(Input()));
    upkeep_->StopWatchdog();  // the test ticks it
    site_->ClearObservations();
    view_.mainCommands.clear();
  }
  void Silence(uint32_t milliseconds) { ticks_ = LastReceiveTick + milliseconds; }
  // The negative checks: no datagram of the kind reaches the site within a while.
  bool NoneReachTheSite(int kind, int before) {
    return NothingHappensWithin([&] { return site_->CountOf(kind) > before; }, 100);
  }

  uint32_t ticks_ = 0;
};

TEST_F(SessionUpkeepTest, HeartbeatsAfterTwoSecondsOfSilence) {
  const int32_t seed = SessionSeed;
  Silence(2000);
  upkeep_->WatchdogTick();
  EXPECT_TRUE(NoneReachTheSite(ccHeartbeat, 0));

  Silence(2001);
  upkeep_->WatchdogTick();
  upkeep_->WatchdogTick();
  ASSERT_TRUE(WaitEvents([&] { return site_->Heartbeats() == 2; }, 15000));
  for (const auto& beat : DatagramsOf(ccHeartbeat)) {
    EXPECT_EQ(beat.request->Value, seed);
    EXPECT_EQ(beat.request->Session, static_cast<int16_t>(SessionId));
  }
  // The tick count wraps: silence is measured as an unsigned difference.
  LastReceiveTick = 0xFFFFFF00u;
  ticks_ = 0x100;
  upkeep_->WatchdogTick();
  EXPECT_TRUE(NoneReachTheSite(ccHeartbeat, 2));
}

TEST_F(SessionUpkeepTest, RealWatchdogProbesASilentSite) {
  platform::SetTickCountForTest({});
  LastReceiveTick = platform::GetTickCount();
  upkeep_->StartWatchdog();
  ASSERT_TRUE(WaitEvents([&] { return site_->Heartbeats() >= 1; }, 15000));
  EXPECT_TRUE(upkeep_->WatchdogActive());
}

TEST_F(SessionUpkeepTest, TimeOutWithoutReconnect) {
  upkeep_->SetAutoReconnectChecked(false);
  upkeep_->StartWatchdog();
  view_.visible = false;
  Silence(30000);
  upkeep_->WatchdogTick();
  EXPECT_TRUE(NoneReachTheSite(ccLogout, 0));
  EXPECT_TRUE(upkeep_->WatchdogActive());

  ResetRequestQueue();
  SendTcpRequest(MakeTcpRequest(ccDayBars, 5), true);
  Silence(30001);
  upkeep_->WatchdogTick();
  ASSERT_TRUE(WaitEvents([&] { return site_->CountOf(ccLogout) == 1; }, 15000));
  EXPECT_TRUE(PendingRequests.empty()) << "the session's requests end with its logout";
  EXPECT_FALSE(upkeep_->WatchdogActive());
  EXPECT_FALSE(upkeep_->CountdownActive());
  EXPECT_EQ(view_.status, kSessionTimeoutText);
  EXPECT_EQ(view_.modalShows, 1);
  EXPECT_EQ(site_->Logins(), 0);
}

// The tick returns at once: each attempt sends its request, and its reply is read like any
// other datagram.
TEST_F(SessionUpkeepTest, ReconnectSucceedsOnTheSecondAttempt) {
  site_->ScriptLoginResults({11, 0});
  Silence(30001);
  upkeep_->WatchdogTick();
  EXPECT_EQ(SessionId, 0);
  EXPECT_TRUE(upkeep_->ReconnectRunning());
  EXPECT_FALSE(view_.connectEnabled) << "连接 is greyed while the reconnect holds the login";
  ASSERT_TRUE(WaitEvents([&] { return !upkeep_->ReconnectRunning(); }, 15000));
  EXPECT_GT(SessionId, 0);
  EXPECT_EQ(view_.ReconnectStates(), (std::vector<int>{0, 0, 2}));
  EXPECT_TRUE(view_.boxes.empty());  // no boxes while reconnecting
  EXPECT_FALSE(Reconnecting);
  EXPECT_TRUE(view_.connectEnabled);
  EXPECT_TRUE(UdpChannelOpen);
  EXPECT_EQ(LastReceiveTick, ticks_);
  ASSERT_TRUE(WaitEvents([&] { return site_->CountOf(ccSetQuoteMode) == 1; }, 15000));
  EXPECT_EQ(site_->Logins(), 2);
  EXPECT_EQ(site_->CountOf(ccLogout), 1);
  EXPECT_TRUE(upkeep_->WatchdogActive());  // restarted by the login reply
  EXPECT_FALSE(upkeep_->CountdownActive());
}

TEST_F(SessionUpkeepTest, ThreeFailedAttemptsStartTheCountdown) {
  site_->SetUdpFault(UdpFault::kSilence, ccLogin);
  view_.visible = false;
  Silence(30001);
  upkeep_->WatchdogTick();
  EXPECT_FALSE(upkeep_->CountdownActive());
  ASSERT_TRUE(WaitEvents([&] { return upkeep_->CountdownActive(); }, 15000));
  EXPECT_EQ(SessionId, 0);
  EXPECT_EQ(view_.ReconnectStates(), (std::vector<int>{0, 0, 0, 1}));
  EXPECT_EQ(site_->Logins(), 3);
  EXPECT_FALSE(upkeep_->ReconnectRunning());
  EXPECT_EQ(ReconnectCountdown, kReconnectCountdownSeconds);
  EXPECT_EQ(view_.status, kSessionTimeoutText);
  EXPECT_EQ(view_.modalShows, 1);

  // A session that comes back meanwhile (a late reply) ends the countdown and the window,
  // as a login does: nothing logs in a second time.
  upkeep_->CountdownTick();
  upkeep_->SessionRestored();
  EXPECT_FALSE(upkeep_->CountdownActive());
  EXPECT_EQ(view_.reconnectTexts.back(), "");
  EXPECT_FALSE(view_.visible);
  EXPECT_TRUE(upkeep_->WatchdogActive());
  upkeep_->StopWatchdog();
}

// An attempt's reply that came after its time (the packet dispatcher takes it as a late
// login reply and the session is back) ends the reconnect: no further attempt ends that
// session with a login of its own.
TEST_F(SessionUpkeepTest, ALateReplyOfAnAttemptEndsTheReconnect) {
  site_->SetUdpFault(UdpFault::kSilence, ccLogin);
  TLoginWaitLimits limits = exchange_->WaitLimits();
  limits.reconnectPauseMs = 500;
  exchange_->SetWaitLimits(limits);
  Silence(30001);
  ::qerno::test::OnceWhileWaiting lateReply([&] { return site_->Logins() == 1 && !LoginWaiting; },
                                            [&] { SessionId = 9; });
  upkeep_->WatchdogTick();
  ASSERT_TRUE(WaitEvents([&] { return !upkeep_->ReconnectRunning(); }, 15000));
  EXPECT_TRUE(lateReply.Done());
  EXPECT_EQ(SessionId, 9);
  EXPECT_EQ(site_->Logins(), 1);
  EXPECT_EQ(view_.ReconnectStates(), (std::vector<int>{0, 2}));
  EXPECT_FALSE(upkeep_->CountdownActive());
  upkeep_->StopWatchdog();
}

// The heartbeat's new login is one quick reconnect attempt: the main window hears state 0 as
// it goes, its quotes not live, and 2 once it opened a session; one whose reply was lost ends
// without a session and says no more (the packet dispatcher follows it up).
TEST_F(SessionUpkeepTest, TheNewLoginOfALostSessionIsToldAsAReconnectAttempt) {
  struct Case {
    const char* what;
    int dropped;
    bool opens;
    std::vector<int> states;
  };
  const Case cases[] = {{"answered", 0, true, {0, 2}}, {"its reply lost", 1, false, {0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view_.mainCommands.clear();
    site_->DropReplies(ccLogin, c.dropped);
    SessionId = 0;
    std::optional<bool> opened;
    ASSERT_TRUE(exchange_->LogInAgain(ClientId, 0, [&](bool o) { opened = o; }));
    ASSERT_TRUE(WaitEvents([&] { return opened.has_value(); }, 15000));
    EXPECT_EQ(*opened, c.opens);
    EXPECT_EQ(view_.ReconnectStates(), c.states);
    EXPECT_EQ(SessionId > 0, c.opens);
  }
  upkeep_->StopWatchdog();
}

TEST_F(SessionUpkeepTest, CountdownPressesConnectOnTheEleventhTick) {
  ReconnectCountdown = kReconnectCountdownSeconds;
  SessionId = 0;
  view_.reconnectTexts.clear();
  upkeep_->StartCountdown();
  for (int tick = 0; tick < 10; ++tick) upkeep_->CountdownTick();
  ASSERT_EQ(view_.reconnectTexts.size(), 10u);
  EXPECT_EQ(view_.reconnectTexts.front(), "自动重连倒计时：9秒");
  EXPECT_EQ(view_.reconnectTexts.back(), "自动重连倒计时：0秒");
  EXPECT_EQ(site_->Logins(), 0);

  // The last tick stops the countdown before anything else runs, and presses once it has
  // returned.
  upkeep_->CountdownTick();
  EXPECT_FALSE(upkeep_->CountdownActive());
  EXPECT_EQ(view_.reconnectTexts.back(), "");
  ASSERT_TRUE(WaitEvents([&] { return SessionId > 0; }, 15000));
  EXPECT_EQ(site_->Logins(), 1);
}

// A click on 连接 handled in the turn of the countdown's last tick is the press: the tick
// presses no second time.
TEST_F(SessionUpkeepTest, TheLastTickPressesOnlyWhenNoLoginRanMeanwhile) {
  ReconnectCountdown = 0;
  SessionId = 0;
  upkeep_->StartCountdown();
  bool clicked = false;
  QTimer::singleShot(0, [&] {
    clicked = true;
    EXPECT_TRUE(exchange_->Connect(Input()));
  });
  upkeep_->CountdownTick();
  ASSERT_TRUE(WaitEvents([&] { return clicked && SessionId > 0; }, 15000));
  EXPECT_TRUE(NothingHappensWithin([&] { return site_->Logins() > 1; }, 200));
  EXPECT_FALSE(upkeep_->CountdownActive());
}

TEST_F(SessionUpkeepTest, ReconnectBoxIsStoredOnlyFromTheVisibleWindow) {
  view_.visible = false;
  upkeep_->AutoReconnectClicked(false);
  EXPECT_FALSE(upkeep_->AutoReconnectChecked());
  EXPECT_FALSE(Ini().ValueExists(kSystemSection, "OutTimeAutoCon"));

  view_.visible = true;
  AutoReconnectArmed = true;
  upkeep_->AutoReconnectClicked(false);
  EXPECT_FALSE(Ini().ReadBool(kSystemSection, "OutTimeAutoCon", true));
  EXPECT_FALSE(AutoReconnectArmed);
}

}  // namespace
}  // namespace qerno::channel::test

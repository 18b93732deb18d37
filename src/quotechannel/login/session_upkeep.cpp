#include "quotechannel/login/session_upkeep.h"

#include <QTimer>

#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/ini_file.h"
#include "quotechannel/login/login_exchange.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/site_settings.h"
#include "quotechannel/protocol/udp_protocol.h"
#include "quotechannel/store/program_files.h"

namespace qerno::channel {

TSessionUpkeep::TSessionUpkeep(TLoginExchange& exchange, TLoginView& view)
    : exchange_(exchange), view_(view), watchdog_(new QTimer), countdown_(new QTimer), reconnectPause_(new QTimer) {
  watchdog_->setInterval(kWatchdogIntervalMs);
  countdown_->setInterval(kCountdownIntervalMs);
  reconnectPause_->setSingleShot(true);
  QObject::connect(watchdog_.get(), &QTimer::timeout, [this] { WatchdogTick(); });
  QObject::connect(countdown_.get(), &QTimer::timeout, [this] { CountdownTick(); });
  QObject::connect(reconnectPause_.get(), &QTimer::timeout, [this] { ReconnectPaused(); });
  exchange_.SetUpkeep(this);
}

TSessionUpkeep::~TSessionUpkeep() {
  reconnectFailed_ = nullptr;
  reconnectHold_.reset();
  exchange_.SetUpkeep(nullptr);
}

void TSessionUpkeep::StartWatchdog() { watchdog_->start(); }
void TSessionUpkeep::StopWatchdog() { watchdog_->stop(); }
bool TSessionUpkeep::WatchdogActive() const { return watchdog_->isActive(); }
void TSessionUpkeep::SetWatchdogInterval(int milliseconds) { watchdog_->setInterval(milliseconds); }
int TSessionUpkeep::WatchdogInterval() const { return watchdog_->interval(); }

void TSessionUpkeep::StartCountdown() { countdown_->start(); }
void TSessionUpkeep::StopCountdown() { countdown_->stop(); }
bool TSessionUpkeep::CountdownActive() const { return countdown_->isActive(); }

void TSessionUpkeep::AutoReconnectClicked(bool checked) {
  autoReconnectChecked_ = checked;
  if (!view_.IsVisible()) return;
  auto ini = SiteInfoFile();
  ini.WriteBool(kSystemSection, "OutTimeAutoCon", checked);
  AutoReconnectArmed = checked;
}

void TSessionUpkeep::WatchdogTick() {
  if (AppClosing) return;
  const uint32_t silence = platform::GetTickCount() - LastReceiveTick;  // wraps as unsigned
  if (silence > kHeartbeatSilenceMs && SessionId > 0) SendUdpRequest(ccHeartbeat, SessionSeed, 0);
  if (SessionId <= 0 || silence <= kSessionTimeoutMs) return;

  SendUdpRequest(ccLogout, 0, 0);
  DropPendingRequests();
  StopWatchdog();
  if (autoReconnectChecked_) {
    // Started, or a login already runs and settles the session: either way this tick is
    // done, and only attempts that all failed show the session's end.
    StartReconnect([this] {
      ReconnectCountdown = kReconnectCountdownSeconds;
      StartCountdown();
      SessionTimedOut();
    });
    return;
  }
  SessionTimedOut();
}

void TSessionUpkeep::SessionTimedOut() {
  view_.SetStatus(kSessionTimeoutText);
  if (!view_.IsVisible()) view_.ShowModal();
}

bool TSessionUpkeep::StartReconnect(std::function<void()> failed) {
  auto hold = exchange_.HoldForLogin();
  if (!hold) return false;
  reconnectHold_ = std::move(hold);
  reconnectFailed_ = std::move(failed);
  reconnectAttempt_ = 0;
  Reconnecting = true;
  ReconnectAttempt();
  return true;
}

void TSessionUpkeep::StopReconnect() {
  reconnectPause_->stop();
  reconnectFailed_ = nullptr;
  if (!reconnectHold_) return;
  Reconnecting = false;
  reconnectHold_.reset();
}

void TSessionUpkeep::ReconnectAttempt() {
  if (AppClosing || exchange_.LoginAbandoned()) {
    StopReconnect();
    return;
  }
  SessionId = 0;
  SessionSeed = NewSessionSeed();
  view_.SendMainCommand(mcReconnectState, 0);
  const int32_t param = SiteCompanyId >= 0 ? SiteCompanyId : RandomLoginParam();
  exchange_.SendLoginRequest(ClientId, param, [this](bool opened) { ReconnectReplied(opened); });
}

void TSessionUpkeep::ReconnectReplied(bool opened) {
  if (!reconnectHold_) return;
  if (AppClosing || exchange_.LoginAbandoned()) {
    StopReconnect();
    return;
  }
  if (!opened) {
    // The pause comes after the third failed attempt too.
    ++reconnectAttempt_;
    reconnectPause_->start(exchange_.WaitLimits().reconnectPauseMs);
    return;
  }
  ReconnectSucceeded();
}

void TSessionUpkeep::ReconnectSucceeded() {
  UdpChannelOpen = true;
  LastReceiveTick = platform::GetTickCount();
  StopReconnect();
  SessionRestored();
}

void TSessionUpkeep::ReconnectPaused() {
  if (!reconnectHold_) return;
  if (AppClosing || exchange_.LoginAbandoned()) {
    StopReconnect();
    return;
  }
  // The reply of an attempt that had run out of time came in the pause (read as a late
  // login reply): that session is the reconnect's, and another attempt would end it.
  if (SessionId > 0) {
    ReconnectSucceeded();
    return;
  }
  if (reconnectAttempt_ < kReconnectAttempts) {
    ReconnectAttempt();
    return;
  }
  view_.SendMainCommand(mcReconnectState, 1);
  auto failed = std::move(reconnectFailed_);
  StopReconnect();
  if (failed) failed();
}

void TSessionUpkeep::SessionRestored() {
  // A session of its own on the site, which may have restarted and holds nothing of the
  // one before: its quote mode (sent even in slow-link mode, as a reconnect does). The main
  // window's look-code timer registers what is in view again.
  if (SessionId > 0) {
    SendUdpRequest(ccSetQuoteMode, CommMode, kQuoteModeParam);
    // However it came back, the main window hears it: its quotes are live again.
    view_.SendMainCommand(mcReconnectState, 2);
  }
  StopCountdown();
  ReconnectCountdown = 0;
  view_.SetReconnectText("");
  if (!WatchdogActive()) StartWatchdog();
  // The window that the session's end brought up goes, as after a login.
  if (view_.IsVisible()) view_.Hide();
}

void TSessionUpkeep::CountdownTick() {
  if (ReconnectCountdown > 0) {
    --ReconnectCountdown;
    view_.SetReconnectText("自动重连倒计时：" + std::to_string(ReconnectCountdown) + "秒");
    return;
  }
  // Stopped first: no later tick presses again.
  StopCountdown();
  view_.SetReconnectText("");
  LastReceiveTick = platform::GetTickCount();
  // The press is a login that waits with window events running: it runs once this tick
  // has returned, and only when no login began meanwhile (a click on 连接 is the press)
  // and no session came back.
  const uint64_t logins = exchange_.LoginsBegun();
  QTimer::singleShot(0, countdown_.get(), [this, logins] {
    if (exchange_.LoginsBegun() != logins || exchange_.LoginInFlight() || SessionId > 0 || AppClosing) return;
    if (connectPress_) {
      connectPress_();
      return;
    }
    TConnectInput input = exchange_.LastInput();
    input.autoReconnect = autoReconnectChecked_;
    exchange_.Connect(input);
  });
}

}  // namespace qerno::channel

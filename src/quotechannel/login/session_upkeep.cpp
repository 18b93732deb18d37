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
    : exchange_(exchange), view_(view), watchdog_(new QTimer), countdown_(new QTimer) {
  watchdog_->setInterval(kWatchdogIntervalMs);
  countdown_->setInterval(kCountdownIntervalMs);
  QObject::connect(watchdog_.get(), &QTimer::timeout, [this] { WatchdogTick(); });
  QObject::connect(countdown_.get(), &QTimer::timeout, [this] { CountdownTick(); });
  exchange_.SetUpkeep(this);
}

TSessionUpkeep::~TSessionUpkeep() { exchange_.SetUpkeep(nullptr); }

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
    if (AutoReconnect()) return;
    ReconnectCountdown = kReconnectCountdownSeconds;
    StartCountdown();
  }
  view_.SetStatus(kSessionTimeoutText);
  if (!view_.IsVisible()) view_.ShowModal();
}

bool TSessionUpkeep::AutoReconnect() {
  // Asked from inside a login's wait (a time-out, the site ending the session): that login
  // settles the session, and a second one beside it would only fight it.
  const auto flight = exchange_.BeginLogin();
  if (!flight) return true;
  Reconnecting = true;
  bool connected = false;
  for (int attempt = 0; attempt < kReconnectAttempts && !AppClosing && !exchange_.LoginAbandoned(); ++attempt) {
    SessionId = 0;
    SessionSeed = NewSessionSeed();
    view_.SendMainCommand(mcReconnectState, 0);
    TLoginExchange::ProcessEvents();
    const int32_t param = SiteCompanyId >= 0 ? SiteCompanyId : RandomLoginParam();
    if (exchange_.SendUdpAndWait(ccLogin, ClientId, param) && SessionId > 0) {
      connected = true;
      break;
    }
    TLoginExchange::Pause(exchange_.WaitLimits().reconnectPauseMs);
  }
  if (exchange_.LoginAbandoned()) {
    // 盘后分析 ended it: no outcome to tell, no countdown to start.
    Reconnecting = false;
    return true;
  }
  if (connected) {
    SendUdpRequest(ccSetQuoteMode, CommMode, kQuoteModeParam);
    view_.SendMainCommand(mcReconnectState, 2);
    UdpChannelOpen = true;
    LastReceiveTick = platform::GetTickCount();
    Reconnecting = false;
    return true;
  }
  view_.SendMainCommand(mcReconnectState, 1);
  Reconnecting = false;
  return false;
}

void TSessionUpkeep::CountdownTick() {
  if (ReconnectCountdown > 0) {
    --ReconnectCountdown;
    view_.SetReconnectText("自动重连倒计时：" + std::to_string(ReconnectCountdown) + "秒");
    TLoginExchange::ProcessEvents();
    return;
  }
  view_.SetReconnectText("");
  TLoginExchange::ProcessEvents();
  LastReceiveTick = platform::GetTickCount();
  StopCountdown();
  if (connectPress_) {
    connectPress_();
    return;
  }
  TConnectInput input = exchange_.LastInput();
  input.autoReconnect = autoReconnectChecked_;
  exchange_.Connect(input);
}

}  // namespace qerno::channel

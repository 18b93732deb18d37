#pragma once
// Keeping the protocol 1.9 session alive: the watchdog that sends heartbeats after 2 s of
// silence and gives the session up after 30 s, the quick reconnect, and the countdown that
// presses 连接 again. Time is the platform tick count, so tests can move it. None of the
// timers' ticks waits: the quick reconnect is work of its own whose replies the channel
// reads like any other datagram, and the countdown's press comes after its tick returned.
#include <cstdint>
#include <functional>
#include <utility>
#include <memory>

#include "quotechannel/login/login_exchange.h"  // TLoginExchange::THold, TLoginView

class QTimer;

namespace qerno::channel {

inline constexpr uint32_t kHeartbeatSilenceMs = 2000;
inline constexpr uint32_t kSessionTimeoutMs = 30000;
inline constexpr int kWatchdogIntervalMs = 500;
inline constexpr int kWatchdogIntervalSocks5Ms = 2000;
inline constexpr int kCountdownIntervalMs = 1000;
inline constexpr int kReconnectAttempts = 3;
inline constexpr int kReconnectCountdownSeconds = 10;

inline constexpr char kSessionTimeoutText[] =
    "客户端超时退出:连续15秒未收到服务端心跳,请检查UDP接收网络状况";

class TSessionUpkeep {
 public:
  TSessionUpkeep(TLoginExchange& exchange, TLoginView& view);
  ~TSessionUpkeep();
  TSessionUpkeep(const TSessionUpkeep&) = delete;
  TSessionUpkeep& operator=(const TSessionUpkeep&) = delete;

  // tmrCheckTimeOut
  void StartWatchdog();
  void StopWatchdog();
  bool WatchdogActive() const;
  void SetWatchdogInterval(int milliseconds);
  int WatchdogInterval() const;

  // Timer_OutTimeAutoCon
  void StartCountdown();
  void StopCountdown();
  bool CountdownActive() const;

  // 断线自动连接 as the window shows it.
  bool AutoReconnectChecked() const { return autoReconnectChecked_; }
  void SetAutoReconnectChecked(bool checked) { autoReconnectChecked_ = checked; }
  // A click on the box while the login window is visible: stored, and armed at once.
  void AutoReconnectClicked(bool checked);
  // What the countdown does when it runs out: the login window presses its 连接, so the
  // account and password as they stand in the window are used. Without one, the last
  // input of the exchange is sent again.
  void SetConnectPress(std::function<void()> press) { connectPress_ = std::move(press); }

  // The timers' ticks, public so that a test can drive them. The countdown's last tick
  // stops the countdown and presses 连接 on a later turn of the event loop, unless a login
  // began meanwhile or a session is open by then.
  void WatchdogTick();
  void CountdownTick();
  // TfrmComm.AutoReconnect: up to three quick login attempts, as work of its own. Each
  // sends its request and returns; the reply comes through the channel, and a pause of
  // its own comes before the next. On success the session is restored; when every attempt
  // failed, `failed` runs, once. false, with nothing started, while a login runs (that
  // login settles the session). 盘后分析 ends the attempts with nothing to follow up.
  bool StartReconnect(std::function<void()> failed);
  bool ReconnectRunning() const { return reconnectHold_ != nullptr; }
  // The attempts end at once, with nothing to follow up.
  void StopReconnect();
  // A session came back without 连接 (the quick reconnect, the heartbeat's new login, a
  // late login reply): its quote mode is set, the main window hears of it (reconnect state
  // 2), the countdown stops, the watchdog runs, and the login window goes, as after a login.
  void SessionRestored();

 private:
  void ReconnectAttempt();
  void ReconnectReplied(bool opened);
  void ReconnectPaused();
  void ReconnectSucceeded();
  void SessionTimedOut();

  TLoginExchange& exchange_;
  TLoginView& view_;
  std::unique_ptr<QTimer> watchdog_;
  std::unique_ptr<QTimer> countdown_;
  std::unique_ptr<QTimer> reconnectPause_;
  bool autoReconnectChecked_ = true;
  std::function<void()> connectPress_;
  std::unique_ptr<TLoginExchange::THold> reconnectHold_;
  std::function<void()> reconnectFailed_;
  int reconnectAttempt_ = 0;
};

}  // namespace qerno::channel

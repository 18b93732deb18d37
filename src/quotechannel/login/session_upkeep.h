#pragma once
// Keeping the protocol 1.9 session alive: the watchdog that sends heartbeats after 2 s of
// silence and gives the session up after 30 s, the quick reconnect, and the countdown that
// presses 连接 again. Time is the platform tick count, so tests can move it.
#include <cstdint>
#include <functional>
#include <utility>
#include <memory>

class QTimer;

namespace qerno::channel {

class TLoginExchange;
class TLoginView;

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

  // The timers' ticks, public so that a test can drive them.
  void WatchdogTick();
  void CountdownTick();
  // Up to three quick login attempts; true when a session was opened, and at once, with
  // nothing sent, while a login is already running (that login settles the session);
  // true too when 盘后分析 ended the attempts, which leaves nothing to follow up.
  bool AutoReconnect();

 private:
  TLoginExchange& exchange_;
  TLoginView& view_;
  std::unique_ptr<QTimer> watchdog_;
  std::unique_ptr<QTimer> countdown_;
  bool autoReconnectChecked_ = true;
  std::function<void()> connectPress_;
};

}  // namespace qerno::channel

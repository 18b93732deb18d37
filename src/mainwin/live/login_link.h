#pragma once
// The packet dispatcher's view of the login window, over the login window's own view, its
// login exchange and its session upkeep (what the main block binds at start).
#include "mainwin/main_view.h"

namespace qerno::channel {
class TLoginExchange;
class TLoginView;
class TSessionUpkeep;
}  // namespace qerno::channel

namespace qerno::mainwin {

class TPacketDispatcher;

class TLoginLink : public TLoginWindowLink {
 public:
  TLoginLink(channel::TLoginView& view, channel::TLoginExchange& exchange, channel::TSessionUpkeep& upkeep)
      : view_(view), exchange_(exchange), upkeep_(upkeep) {}

  void SetStatus(const std::string& text) override;
  bool IsVisible() const override;
  void ShowModal() override;
  void Focus() override;
  void StopWatchdog() override;
  bool AutoReconnectChecked() const override;
  bool StartReconnect(std::function<void()> failed) override;
  void StartReconnectCountdown() override;
  bool LogInAgain(int32_t value, int32_t param, std::function<void(bool opened)> done) override;
  void SessionRestored() override;
  void EndSession() override;

 private:
  channel::TLoginView& view_;
  channel::TLoginExchange& exchange_;
  channel::TSessionUpkeep& upkeep_;
};

// Points the dispatcher at the login window.
void BindLoginWindow(TPacketDispatcher& dispatcher, TLoginLink& link);

}  // namespace qerno::mainwin

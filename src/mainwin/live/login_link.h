#pragma once
// The packet dispatcher's view of the login window, over the login window's own view and
// its session upkeep (what the main block binds at start).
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
  TLoginLink(channel::TLoginView& view, channel::TSessionUpkeep& upkeep)
      : view_(view), upkeep_(upkeep) {}

  void SetStatus(const std::string& text) override;
  bool IsVisible() const override;
  void ShowModal() override;
  void Focus() override;
  void StopWatchdog() override;
  bool AutoReconnectChecked() const override;
  bool AutoReconnect() override;
  void StartReconnectCountdown() override;

 private:
  channel::TLoginView& view_;
  channel::TSessionUpkeep& upkeep_;
};

// Points the dispatcher at the login window and at the exchange's waiting send.
void BindLoginWindow(TPacketDispatcher& dispatcher, TLoginLink& link, channel::TLoginExchange& exchange);

}  // namespace qerno::mainwin

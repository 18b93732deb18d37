#include "mainwin/live/login_link.h"

#include "mainwin/live/packet_dispatcher.h"
#include "quotechannel/login/login_exchange.h"
#include "quotechannel/login/session_upkeep.h"

namespace qerno::mainwin {

void TLoginLink::SetStatus(const std::string& text) { view_.SetStatus(text); }
bool TLoginLink::IsVisible() const { return view_.IsVisible(); }
void TLoginLink::ShowModal() { view_.ShowModal(); }
void TLoginLink::Focus() { view_.Focus(channel::TLoginField::kPassword); }
void TLoginLink::StopWatchdog() { upkeep_.StopWatchdog(); }
bool TLoginLink::AutoReconnectChecked() const { return upkeep_.AutoReconnectChecked(); }
bool TLoginLink::AutoReconnect() { return upkeep_.AutoReconnect(); }
void TLoginLink::StartReconnectCountdown() { upkeep_.StartCountdown(); }

void BindLoginWindow(TPacketDispatcher& dispatcher, TLoginLink& link, channel::TLoginExchange& exchange) {
  dispatcher.SetLoginWindow(&link);
  dispatcher.SendUdpAndWait = [&exchange](int16_t command, int32_t value, int32_t param) {
    return exchange.SendUdpAndWaitOutsideLogin(command, value, param);
  };
}

}  // namespace qerno::mainwin

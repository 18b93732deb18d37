/*
 * Forwards the packet dispatcher's login-window calls to three borrowed objects: the view shows
 * text and takes focus, the exchange logs in, and the upkeep runs reconnects, countdown and
 * watchdog.
 */
#include "mainwin/live/login_link.h"

#include <utility>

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
bool TLoginLink::StartReconnect(std::function<void()> failed) { return upkeep_.StartReconnect(std::move(failed)); }
void TLoginLink::StartReconnectCountdown() { upkeep_.StartCountdown(); }
bool TLoginLink::LogInAgain(int32_t value, int32_t param, std::function<void(bool opened)> done) {
  return exchange_.LogInAgain(value, param, std::move(done));
}
void TLoginLink::SessionRestored() { upkeep_.SessionRestored(); }
// Called on logout: a login, reconnect or countdown left running could open a session again after
// the user had left.
void TLoginLink::EndSession() {
  exchange_.AbandonLogin();
  upkeep_.StopReconnect();
  upkeep_.StopCountdown();
  upkeep_.StopWatchdog();
}

// The dispatcher gets a plain address and no ownership, so the link must outlive its use there.
void BindLoginWindow(TPacketDispatcher& dispatcher, TLoginLink& link) { dispatcher.SetLoginWindow(&link); }

}  // namespace qerno::mainwin

// The trading window's push connection: quotes of the ticket's code and the server's order
// and fill reports, and what those reports change.
#include <string>
#include <utility>

#include "trading/frm_main_entrust.h"

namespace qerno::trading {

// Carries bytes from the push socket through pushDecoder_ into Orders, then acts on the
// TPushEffects that each record gives back. ConnectPushSocket must run first, because it makes the
// decoder and the handlers. Each handler compares the generation_ it captured with the current
// one, so an event of an outdated connection changes nothing.
void TfrmMain_Entrust::ApplyEffects(const TPushEffects& e) {
  if (e.fundsStale) FundsStale = true;
  if (e.playFill) Sounds.Event(TSoundEvent::kFillPushed);
  for (const std::string& m : e.messages) AddMessage(m, MessagesRed);
  for (const std::string& n : e.notices) AddMessage(n, MessagesRed);
  if (e.loginAlert && settings.loginAlert) LoginAlertPending = true;
  for (const std::string& no : e.stateQueries) QueryOrderState(no);
  if (e.refreshFunds) RefreshFunds(TClickBy::kWindow);
}

void TfrmMain_Entrust::ConnectPushSocket() {
  if (!server_ || closed_) return;
  // A new decoder for each connection: whatever the old one still held must not be joined to the
  // first bytes of the new stream.
  pushDecoder_ = TPushDecoder(Kind());
  const uint64_t generation = generation_;
  TPushConnection::Handlers handlers;
  handlers.connected = [this, generation](bool ok, const std::string&) {
    if (generation != generation_) return;
    // Set before the result is looked at, so a failed attempt counts too.
    PushEverConnected = true;
    if (!ok) {
      StatusPanels[3] = "行情和回报申请失败";
      Notify();
      return;
    }
    StatusPanels[3] = "开始接收行情和成交回报";
    if (AccountPerRequest) push_.Send("0|" + std::to_string(settings.loginMode) + "|" + ActiveAccount + "|\r\n");
    // The ticket's code is asked for again on every new connection.
    if (Reference.CodeListedNoCase(Ticket.code)) push_.Send(Ticket.code);
    Notify();
  };
  handlers.data = [this, generation](const std::string& bytes) {
    if (generation != generation_) return;
    PushData(bytes);
  };
  handlers.closed = [this, generation] {
    if (generation != generation_) return;
    StatusPanels[3] = "行情和回报连接已断开";
    Notify();
  };
  push_.Connect(Endpoint(), server_->pushPort, std::move(handlers));
}

void TfrmMain_Entrust::PushData(const std::string& bytes) {
  for (const std::string& record : pushDecoder_.Feed(bytes)) {
    ApplyEffects(Orders.ApplyPushRecord(record, ActiveAccount));
  }
  // Runs once per chunk, after its last record, and also when the chunk completed no record.
  PriceChanged();
  Notify();
}

}  // namespace qerno::trading

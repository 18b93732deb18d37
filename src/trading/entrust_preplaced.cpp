// The trading window's pre-placed orders: adding the ticket as a row, sending rows, and
// filling the ticket from a row.
#include <algorithm>

#include "trading/frm_main_entrust.h"

namespace qerno::trading {

namespace {

// The item whose text is exactly the cell (both trimmed); -1 when none. A cell that is
// empty or was edited names no item, and is never read as the last item.
template <size_t N>
int ItemOf(const std::array<std::string, N>& items, std::string_view cell) {
  const std::string_view text = TrimControls(cell);
  if (text.empty()) return -1;
  for (size_t i = 0; i < N; ++i) {
    if (TrimControls(items[i]) == text) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

std::vector<std::string> TfrmMain_Entrust::Users() const {
  std::vector<std::string> users;
  for (const TAccount& a : accounts_) users.push_back(a.user);
  return users;
}

bool TfrmMain_Entrust::AddTicketToPrePlaced() {
  prePlaceAdded_ = false;
  PlaceTicket(nullptr, true);
  if (!prePlaceAdded_) return false;
  Ticket.code.clear();
  Ticket.lots.clear();
  Ticket.price.clear();
  Ticket.side = -1;
  Ticket.openClose = -1;
  Orders.SetTicketCode({});
  Notify();
  return true;
}

std::optional<TOrder> TfrmMain_Entrust::CheckPrePlacedRow(const TPrePlacedRow& row, std::string& why) const {
  TTicket t;
  t.account = row.account;
  t.code = row.code;
  t.side = ItemOf(settings.buySellItems, row.side);
  t.openClose = ItemOf(settings.openCloseItems, row.openClose);
  t.lots = std::string(TrimControls(row.lots));
  t.price = std::string(TrimControls(row.price));
  const TTicketCheck check = CheckTicket(t, Reference, Kind(), settings.loginMode, Users());
  if (!check.order) {
    why = check.message;
    return std::nullopt;
  }
  // Nobody is there to answer "强制下单" for a row of a batch.
  if (!check.limitMessage.empty()) {
    why = check.limitMessage;
    return std::nullopt;
  }
  // The row goes under its own account, which must still be one of this login.
  const bool ours = std::any_of(accounts_.begin(), accounts_.end(),
                                [&](const TAccount& a) { return a.user == check.order->account; });
  if (!ours && (settings.loginMode == 2 || accounts_.empty())) {
    why = "资金帐号错误";
    return std::nullopt;
  }
  return check.order;
}

void TfrmMain_Entrust::SendPrePlaced(bool selectedOnly, const std::vector<size_t>& selected) {
  if (!TradeLoggedIn || closed_ || placing_ || accountSendBusy_ || combinationSendBusy_) return;
  if (UnknownOrdersOpen()) {
    StatusPanels[3] = "上一笔委托结果未知，请先核对委托";
    dialogs_.Inform(StatusPanels[3]);
    Notify();
    return;
  }
  const size_t n = std::min(PrePlaced.Size(), TPrePlacedList::kMaxRows);
  std::vector<size_t> taken;
  for (size_t i = 0; i < n; ++i) {
    if (!selectedOnly || std::find(selected.begin(), selected.end(), i) != selected.end()) taken.push_back(i);
  }
  std::vector<size_t> handed;
  std::vector<std::string> refused;
  // No nested send while the rows are handed over (a message box could let one in).
  placing_ = true;
  for (size_t i : taken) {
    const TPrePlacedRow row = PrePlaced.Rows()[i];
    std::string why;
    const auto order = CheckPrePlacedRow(row, why);
    if (!order) {
      refused.push_back(row.id + " " + row.code + "：" + why);
      continue;
    }
    // Pre-placed orders always go on the request threads. A row leaves the list once its
    // order is handed over, and comes back only when it certainly is not on the server.
    const uint64_t generation = generation_;
    const bool sent = SendOrder(*order, false, false, [this, row, generation](const TRequestOutcome& o) {
      const bool notTaken =
          o.state == TSendState::kNotSent || (o.state == TSendState::kReplied && !ReplySucceeded(o.reply));
      if (notTaken && generation == generation_) PrePlaced.Add(row, platform::LocalNow());
    });
    if (sent) handed.push_back(i);
    else refused.push_back(row.id + " " + row.code + "：资金帐号错误");
  }
  placing_ = false;
  PrePlaced.Remove(handed);
  if (!refused.empty()) {
    std::string text = "以下预置单未发出：";
    for (const std::string& r : refused) text += "\r\n" + r;
    AddMessage(text, true);
    dialogs_.Inform(text);
  }
  MenuChosen = 1;
  ShowPage(TPage::kOrders);
  Notify();
}

void TfrmMain_Entrust::DeletePrePlaced(const std::vector<size_t>& rows) {
  PrePlaced.Remove(rows);
  Notify();
}

void TfrmMain_Entrust::ClearPrePlaced() {
  PrePlaced.Clear();
  Notify();
}

void TfrmMain_Entrust::TicketFromPrePlaced(size_t index) {
  if (index >= PrePlaced.Size()) return;
  const TPrePlacedRow& row = PrePlaced.Rows()[index];
  SetCode(row.code);
  Ticket.side = ItemOf(settings.buySellItems, row.side);
  Ticket.openClose = ItemOf(settings.openCloseItems, row.openClose);
  Ticket.lots = row.lots;
  Ticket.price = row.price;
  Notify();
}

}  // namespace qerno::trading

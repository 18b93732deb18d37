// The trading window's combination orders: the combinations and their items, and sending
// every item of one for the active account or every ticked account.
#include <algorithm>

#include "trading/frm_main_entrust.h"

namespace qerno::trading {

namespace {

// Maps an item's stored word back to its index in the settings list, which SendCombinationRow uses
// as the ticket's side or open/close. Both sides are trimmed and must then be equal. With the
// items {"A", "B"}, " B " gives 1 and "C" gives -1. Blank text gives -1 even if an item is blank
// too, and of two equal items the first wins.
template <size_t N>
int ExactItem(const std::array<std::string, N>& items, std::string_view text) {
  const std::string_view t = TrimControls(text);
  for (size_t i = 0; i < N; ++i) {
    if (!t.empty() && TrimControls(items[i]) == t) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

void TfrmMain_Entrust::AddCombination(const std::string& name) {
  const std::string message = Combinations.Add(name, platform::LocalNow());
  if (!message.empty()) dialogs_.Inform(message);
  Notify();
}

// The chosen item is cleared along with the combination, because its key belonged to the
// combination just removed.
void TfrmMain_Entrust::DeleteCombination() {
  if (CombinationChosen.empty()) return;
  if (!dialogs_.Confirm("您确认要删除组合单：" + CombinationChosen)) return;
  Combinations.Remove(CombinationChosen);
  CombinationChosen.clear();
  CombinationItemChosen.clear();
  Notify();
}

// Turns the ticket into an item, or returns nullopt after the user has been told why or has
// declined the price question. The item's first field stays empty here; ReplaceCombinationItem
// passes the key separately.
std::optional<TCombinationItem> TfrmMain_Entrust::CheckedCombinationTicket() {
  const std::string code(TrimControls(Ticket.code));
  if (!Reference.CodeListedNoCase(code) || !IsSafeField(code)) {
    dialogs_.Inform("代码不存在");
    return std::nullopt;
  }
  const auto lots = ParsePlainInteger(TrimControls(Ticket.lots));
  // These ranges also keep the two settings lookups in the return statement inside their arrays,
  // since side or openClose can be -1 when nothing is chosen.
  if (Ticket.side < 0 || Ticket.side > 1 || Ticket.openClose < 0 || Ticket.openClose > 2 || !lots || *lots < 1 ||
      *lots > 1'000'000) {
    dialogs_.Inform("输入错误");
    return std::nullopt;
  }
  const auto price = TPrice::Parse(TrimControls(Ticket.price));
  if (!price || price->units() <= 0) {
    dialogs_.Inform("价格输入错误");
    return std::nullopt;
  }
  // The code as the list spells it: a typed "CU0905" would reach the server as typed.
  const std::string listed = Reference.ListedSpelling(code);
  std::string limit;
  // A price outside the limits may still be stored if the user insists. SendCombinationRow checks
  // the price again and sends no order for which CheckTicket gives a limit message.
  if (!Reference.CheckPriceLimits(listed, *price, limit)) {
    if (!dialogs_.Confirm(limit + "\r\n你要强制加入组合下单吗？")) return std::nullopt;
    StatusPanels[2] = limit;
  }
  if (CombinationChosen.empty() || !Combinations.Exists(CombinationChosen)) {
    dialogs_.Inform("请先选择一个组合单名称");
    return std::nullopt;
  }
  // Side and open/close are stored as the settings' words, not as indexes, so sending depends on
  // the same words still being in the settings.
  return TCombinationItem{"", listed, settings.buySellItems[static_cast<size_t>(Ticket.side)],
                          settings.openCloseItems[static_cast<size_t>(Ticket.openClose)], price->ToText(),
                          std::to_string(*lots)};
}

void TfrmMain_Entrust::AddTicketToCombination() {
  if (const auto item = CheckedCombinationTicket()) Combinations.AddItem(CombinationChosen, *item, platform::LocalNow());
  Notify();
}

void TfrmMain_Entrust::ReplaceCombinationItem() {
  const auto item = CheckedCombinationTicket();
  if (!item) return;
  if (CombinationItemChosen.empty() || !Combinations.ReplaceItem(CombinationChosen, CombinationItemChosen, *item)) {
    dialogs_.Inform("请先选择一个组合委托项");
  }
  Notify();
}

void TfrmMain_Entrust::DeleteCombinationItem() {
  if (CombinationChosen.empty()) return dialogs_.Inform("请先选择一个组合单名称");
  if (CombinationItemChosen.empty()) return dialogs_.Inform("请先选择一个组合委托项");
  if (!dialogs_.Confirm("您确认要删除选择的委托项：" + CombinationItemChosen)) return;
  Combinations.RemoveItem(CombinationChosen, CombinationItemChosen);
  CombinationItemChosen.clear();
  Notify();
}

void TfrmMain_Entrust::SendCombination() {
  if (!TradeLoggedIn || closed_ || combinationSendBusy_ || accountSendBusy_ || placing_) return;
  if (CombinationChosen.empty()) return dialogs_.Inform("请先选择一个组合单");
  if (UnknownOrdersOpen()) {
    StatusPanels[3] = "上一笔委托结果未知，请先核对委托";
    dialogs_.Inform(StatusPanels[3]);
    return;
  }
  // Held while the question is open, so that a second press meets the guard at the top. The login
  // and the window are checked again afterwards, as either may have ended meanwhile.
  placing_ = true;
  const bool yes = dialogs_.Confirm("您确认要发送组合单中的委托信息吗？");
  placing_ = false;
  if (!yes || !TradeLoggedIn || closed_) return;
  const std::vector<std::string> keys = Combinations.ItemKeys(CombinationChosen);
  CombinationSend.clear();
  const bool anyTicked = AccountsChosen();
  // Ticked accounts replace the active one; without ticks only the active account is used. Two
  // ticked accounts and three items give six rows, the first account's three before the second's.
  for (size_t i = 0; i < accounts_.size(); ++i) {
    const bool take = anyTicked ? i < AccountChecked.size() && AccountChecked[i] : accounts_[i].user == ActiveAccount;
    if (!take) continue;
    for (const std::string& key : keys) {
      CombinationSend.push_back({accounts_[i].user, accounts_[i].displayName, CombinationChosen, key, ""});
    }
  }
  // Set before the first request: a second activation or press sends nothing again.
  combinationSendBusy_ = true;
  lostInSend_.clear();
  SendCombinationRow(0);
}

// Sends one row and moves to the next from its reply, so the combination's orders go out one after
// another. A row that yields no request line is marked and skipped at once. An index past the last
// row, which is 0 for an empty combination, ends the run.
void TfrmMain_Entrust::SendCombinationRow(size_t index) {
  if (index >= CombinationSend.size() || closed_) {
    combinationSendBusy_ = false;
    // Lost orders are gathered during the run and told together here, so no box interrupts the
    // remaining rows.
    TellOrdersLost(lostInSend_);
    lostInSend_.clear();
    QueryOrders();
    FundsStale = true;
    Notify();
    return;
  }
  TCombinationSendRow& row = CombinationSend[index];
  row.status = "开始下单";
  // Read now and checked again as a ticket: the file or the code table may have changed.
  const auto item = Combinations.Item(row.combination, row.key);
  std::optional<TOrder> order;
  if (item) {
    TTicket t;
    t.account = row.account;
    t.code = item->code;
    t.side = ExactItem(settings.buySellItems, item->side);
    t.openClose = ExactItem(settings.openCloseItems, item->openClose);
    t.price = std::string(TrimControls(item->price));
    t.lots = std::string(TrimControls(item->lots));
    const TTicketCheck check = CheckTicket(t, Reference, Kind(), settings.loginMode, Users());
    if (check.order && check.limitMessage.empty()) order = check.order;
  }
  const auto password = PasswordOf(row.account);
  const auto line = order && password ? BuildOrderLine(*order, *password) : std::nullopt;
  if (!line) {
    row.status = "委托信息错误";
    return SendCombinationRow(index + 1);
  }
  Orders.OrderSent();
  const uint64_t generation = generation_;
  const uint64_t id = OrderGoesOut(*order);
  Send(*line, [this, index, generation, id](const TRequestOutcome& o) {
    // Called before the early return, so the order is taken back even when the reply belongs to an
    // earlier generation.
    const auto sent = OrderCameBack(id);
    if (generation != generation_ || index >= CombinationSend.size() || !sent) return;
    // Looked up again by index: a reference kept from the time of sending would dangle if the list
    // had been rebuilt.
    TCombinationSendRow& r = CombinationSend[index];
    if (o.state == TSendState::kUnknown) {
      // Whichever account it went to, it waits for that account's orders list.
      r.status = "结果未知：请求已发出但未收到回复，请先查询委托";
      lostInSend_.push_back(sent->order);
      OrderResultLost(*sent, std::chrono::steady_clock::now(), false);
    } else if (o.state == TSendState::kNotSent) {
      r.status = "委托未发出：" + std::string(kAsyncFailed);
    } else {
      r.status = ReplySucceeded(o.reply) ? "下单成功" : o.reply;
      if (ReplySucceeded(o.reply)) OrderNumberTaken(r.account, o.reply);
    }
    ApplyEffects(Orders.OrderEnded());
    SendCombinationRow(index + 1);
  });
  Notify();
}

}  // namespace qerno::trading

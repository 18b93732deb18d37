// The trading window's conditional orders (自动单: requests 110, 111, 112) and automatic
// close settings (止损止盈: requests 1200, 1201, 1203). The server carries both out; the
// window composes the requests, checks what they carry, and shows the server's lists.
#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/market_clock.h"
#include "trading/frm_main_entrust.h"

namespace qerno::trading {

namespace {

int TodayNumber() {
  const platform::LocalDateTime now = platform::ServerLocalNow();
  return now.year * 10000 + now.month * 100 + now.day;
}

// A trigger or rule value: a plain decimal of 0 or more; anything else (letters, the
// -999 of an unreadable typed number, a negative distance) is "价格输入错误".
std::optional<TPrice> RuleValue(std::string_view text) { return TPrice::Parse(TrimControls(text)); }

constexpr std::array<const char*, 2> kAutoCloseSides{"1 买入", "3 卖出"};

}  // namespace

// ---------------------------------------------------------------- conditional orders

void TfrmMain_Entrust::PlaceAutoOrder() {
  if (!TradeLoggedIn || closed_ || autoBusy_) return;
  // The ticket may still hold an order that the server may have taken: nothing goes until
  // the lists show what became of it.
  if (UnknownOrdersOpen()) {
    StatusPanels[3] = "上一笔委托结果未知，请先核对委托";
    dialogs_.Inform(StatusPanels[3]);
    Notify();
    return;
  }
  if (AutoTicket.validUntil < TodayNumber()) {
    dialogs_.Inform("有效期不得低于本日");
    return;
  }
  // The checks of an order ticket: the server sends this order later, unseen.
  const TTicket snapshot = Ticket;
  const TTicketCheck check = CheckTicket(snapshot, Reference, Kind(), settings.loginMode, Users());
  if (!check.order) {
    dialogs_.Inform(check.message);
    return;
  }
  const auto trigger = TPrice::Parse(TrimControls(AutoTicket.triggerPrice));
  if (!trigger || trigger->units() <= 0) {
    dialogs_.Inform("价格输入错误");
    return;
  }
  const std::string condition(TrimControls(AutoTicket.condition));
  if (condition != ">=" && condition != "<=") {
    dialogs_.Inform("请选择触发条件");
    return;
  }
  const TOrder& order = *check.order;
  const auto password = PasswordOf(order.account);
  const auto line = password ? JoinRequestLine({"110", order.code, std::to_string(order.lots), order.price.ToText(),
                                                std::to_string(order.side), order.openClose, trigger->ToText(),
                                                order.account, *password, std::to_string(AutoTicket.validUntil),
                                                condition})
                             : std::nullopt;
  if (!line) {
    dialogs_.Inform("资金帐号错误");
    return;
  }
  autoBusy_ = true;
  StatusPanels[3] = "正在处理自动单请求...";
  // Tracked as every order is: a reply lost, or dropped by a sign-out, leaves it unknown.
  const uint64_t id = OrderGoesOut(order, TOrderTrigger{*trigger, condition, AutoTicket.validUntil});
  Send(*line, [this, id, account = order.account](const TRequestOutcome& o) {
    autoBusy_ = false;
    const auto sent = OrderCameBack(id);
    if (o.state == TSendState::kUnknown) {
      // The server may hold it: the list shows whether it does, before anything is sent
      // again from any ticket.
      StatusPanels[3] = "自动单结果未知";
      if (sent) {
        const TOrder& lost = sent->order;
        AddMessage("自动单结果未知：请求已发出但未收到回复，正在查询自动单：" + lost.code + " " +
                       std::to_string(lost.lots) + "手 " + lost.price.ToText() + " 最新价" +
                       sent->conditional->condition + sent->conditional->price.ToText(),
                   true);
        OrderResultLost(*sent, std::chrono::steady_clock::now(), false);
      }
      dialogs_.Tell("自动单结果未知：请求已发出但未收到回复，请先查看自动单列表");
      return;
    }
    const std::string reply = o.state == TSendState::kReplied ? o.reply : "自动单未发出：" + std::string(kAsyncFailed);
    dialogs_.Tell(reply);
    StatusPanels[3] = MessageOf(reply);
    if (o.state != TSendState::kReplied || !ReplySucceeded(reply)) return;  // the ticket stays for a correction
    // Its number is no longer one that a lost reply could stand for.
    orderNumbers_->Taken(ConditionalNumbersKey(account), OrderNumberAfterWei(reply));
    if (settings.loginMode == 1) Ticket.account.clear();
    Ticket.code.clear();
    Ticket.lots.clear();
    Ticket.price.clear();
    Ticket.side = -1;
    Ticket.openClose = -1;
    AutoTicket.triggerPrice.clear();
    AutoTicket.validUntil = TodayNumber();
    if (PageShown == TPage::kAuto) QueryAutoOrders();
  });
  Notify();
}

void TfrmMain_Entrust::QueryAutoOrders() { QueryAutoOrdersOf(ActiveAccount); }

void TfrmMain_Entrust::QueryAutoOrdersOf(const std::string& account) {
  const auto line = JoinRequestLine({"111", account, "1"});
  if (!TradeLoggedIn || account.empty() || !line) return;
  if (std::find(conditionalsListed_.begin(), conditionalsListed_.end(), account) == conditionalsListed_.end()) {
    conditionalsListed_.push_back(account);
  }
  const auto queriedAt = std::chrono::steady_clock::now();
  const uint64_t turn = account == ActiveAccount ? autoOrdersTurn_.Ask() : 0;
  SendConditionalsQuery(*line, account,
                        [this, l = *line, account, queriedAt, turn](const TRequestOutcome& o,
                                                                    TConditionalsListing&& listing) {
                          ListAnswered(ListKey(account, true), o.state == TSendState::kReplied && listing.read);
                          if (o.state != TSendState::kReplied) {
                            // Not read: the next showing of the page asks for it again.
                            std::erase(conditionalsListed_, account);
                            return ReportFailure(l, o);
                          }
                          SettleUnknownOrders(account, listing.candidates, queriedAt, true);
                          if (turn != 0 && account == ActiveAccount && autoOrdersTurn_.Newer(turn)) {
                            DisposeLater(std::exchange(AutoOrders, std::move(listing.table)));
                          }
                        });
}

void TfrmMain_Entrust::CancelAutoOrder(size_t row) {
  if (!TradeLoggedIn || row >= AutoOrders.rows.size()) return;
  const std::string id(TrimControls(AutoOrders.rows[row].caption));
  // "112" and "||||||||" before the identifier, as the server reads it.
  const auto line = JoinRequestLine({"112", "", "", "", "", "", "", "", id});
  if (id.empty() || !line) return;
  Send(*line, [this](const TRequestOutcome& o) {
    dialogs_.Tell(o.state == TSendState::kReplied  ? o.reply
                  : o.state == TSendState::kUnknown ? std::string("撤消自动单结果未知，请刷新自动单列表")
                                                    : std::string(kAsyncFailed));
    QueryAutoOrders();
  });
}

void TfrmMain_Entrust::SpinAutoPrice(int direction) {
  const auto value = RuleValue(AutoTicket.triggerPrice);
  if (!value) {
    dialogs_.Inform("价格输入错误");
    return;
  }
  const auto next = StepPrice(AutoTicket.triggerPrice, TickSizeOf(Ticket.code, TradeLoggedIn), direction);
  if (next) AutoTicket.triggerPrice = *next;
  Notify();
}

// ---------------------------------------------------------------- automatic close

std::array<std::string, 2> TfrmMain_Entrust::AutoCloseCaptions() const {
  if (AutoClose.side == 1) return {"止盈操作", "止损操作"};
  return {"止损操作", "止盈操作"};
}

void TfrmMain_Entrust::SubmitAutoClose() {
  if (!TradeLoggedIn || closed_ || autoCloseBusy_) return;
  const std::string code(TrimControls(AutoClose.code));
  if (code.empty()) {
    dialogs_.Inform("合约号不能为空");
    return;
  }
  if (!Reference.CodeListed(code) || !IsSafeField(code)) {
    dialogs_.Inform("合约号不正确");
    return;
  }
  if (AutoClose.side != 0 && AutoClose.side != 1) {
    dialogs_.Inform("买卖方向不正确");
    return;
  }
  std::array<std::string, 4> values;
  for (size_t i = 0; i < values.size(); ++i) {
    const auto value = RuleValue(AutoClose.values[i]);
    if (!value) {
      dialogs_.Inform("价格输入错误");
      return;
    }
    values[i] = value->ToText();
  }
  const std::vector<std::string> users = Users();
  const std::string account(TrimControls(AutoClose.account));
  if (std::find(users.begin(), users.end(), account) == users.end()) {
    dialogs_.Inform("资金帐号错误");
    return;
  }
  const auto line = JoinRequestLine({"1200", account, code, std::to_string(AutoClose.side + 1), values[0], values[1],
                                     values[2], values[3]});
  if (!line) return;
  autoCloseBusy_ = true;
  Send(*line, [this](const TRequestOutcome& o) {
    autoCloseBusy_ = false;
    StatusPanels[3] = o.state == TSendState::kReplied  ? o.reply
                      : o.state == TSendState::kUnknown ? std::string("止损止盈设置结果未知，请刷新")
                                                        : std::string(kAsyncFailed);
    QueryAutoCloseSettings();
  });
  Notify();
}

void TfrmMain_Entrust::DeleteAutoClose() {
  if (!TradeLoggedIn || closed_ || autoCloseBusy_) return;
  // A field with "|" would shift the others and delete another setting: the setting is
  // named by an account of this login, a listed code and a chosen direction.
  const std::vector<std::string> users = Users();
  const std::string account(TrimControls(AutoClose.account));
  const std::string code(TrimControls(AutoClose.code));
  if (std::find(users.begin(), users.end(), account) == users.end() || !Reference.CodeListed(code) ||
      (AutoClose.side != 0 && AutoClose.side != 1)) {
    dialogs_.Inform("请选择要删除的止损止盈设置");
    return;
  }
  const auto line = JoinRequestLine({"1201", account, code, std::to_string(AutoClose.side + 1)});
  if (!line) return;
  autoCloseBusy_ = true;
  Send(*line, [this](const TRequestOutcome& o) {
    autoCloseBusy_ = false;
    StatusPanels[3] = o.state == TSendState::kReplied  ? o.reply
                      : o.state == TSendState::kUnknown ? std::string("删除结果未知，请刷新")
                                                        : std::string(kAsyncFailed);
    QueryAutoCloseSettings();
  });
  Notify();
}

void TfrmMain_Entrust::QueryAutoCloseSettings() {
  const auto line = JoinRequestLine({"1203", ActiveAccount});
  if (!TradeLoggedIn || !line) return;
  SendTableQuery(*line, 1203, [this, l = *line](const TRequestOutcome& o, TTradeTable&& table) {
    if (o.state != TSendState::kReplied) return ReportFailure(l, o);
    AutoCloseRows = std::move(table);
  });
}

void TfrmMain_Entrust::ShowAutoClose(const TTableRow& row) {
  AutoClose.account = row.caption;
  AutoClose.code = row.Cell(0);
  const std::string_view side = TrimControls(row.Cell(1));
  AutoClose.side = !side.empty() && std::string_view(kAutoCloseSides[0]).find(side) != std::string_view::npos ? 0 : 1;
  // The list gives the stop-loss pair first; the edits keep the falling rule first.
  if (AutoClose.side == 0) {
    AutoClose.values = {row.Cell(2), row.Cell(3), row.Cell(4), row.Cell(5)};
  } else {
    AutoClose.values = {row.Cell(4), row.Cell(5), row.Cell(2), row.Cell(3)};
  }
}

void TfrmMain_Entrust::AutoCloseRowClicked(size_t row) {
  if (row >= AutoCloseRows.rows.size()) return;
  ShowAutoClose(AutoCloseRows.rows[row]);
  Notify();
}

void TfrmMain_Entrust::AutoCloseSideChanged(int side) {
  AutoClose.side = side == 0 || side == 1 ? side : -1;
  bool found = false;
  if (AutoClose.side >= 0) {
    const std::string_view sideText = kAutoCloseSides[static_cast<size_t>(AutoClose.side)];
    for (const TTableRow& row : AutoCloseRows.rows) {
      const std::string_view cell = TrimControls(row.Cell(1));
      if (row.caption == AutoClose.account && row.Cell(0) == AutoClose.code && !cell.empty() &&
          sideText.find(cell) != std::string_view::npos) {
        ShowAutoClose(row);
        found = true;
        break;
      }
    }
  }
  if (!found) AutoClose.values = {"0", "0", "0", "0"};
  Notify();
}

void TfrmMain_Entrust::SpinAutoCloseValue(size_t edit, int direction) {
  if (edit >= AutoClose.values.size()) return;
  std::string& text = AutoClose.values[edit];
  if (!RuleValue(text)) {
    dialogs_.Inform("价格输入错误");
    return;
  }
  const auto next = StepPrice(text, TickSizeOf(TrimControls(AutoClose.code), TradeLoggedIn), direction);
  if (next) text = *next;
  Notify();
}

}  // namespace qerno::trading

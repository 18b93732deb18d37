// The trading window's orders once they leave the ticket: the send and its reply, the new
// row of the order list, the cancel and the amendment (a cancel, then the new order for
// the lots still open).
#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <string>
#include <vector>

#include "quotechannel/store/program_files.h"
#include "trading/frm_main_entrust.h"
#include "trading/frm_main_entrust_p.h"

namespace qerno::trading {

namespace {
constexpr const char* kNoOrderNumber = "委托号为空，请先刷新委托";
}  // namespace

bool TfrmMain_Entrust::SendOrder(const TOrder& order, bool syncMode, bool fromTicket, ReplyFn after) {
  const auto password = PasswordOf(order.account);
  const auto line = password ? BuildOrderLine(order, *password) : std::nullopt;
  if (!line) {
    if (fromTicket) dialogs_.Inform("资金帐号错误");
    return false;
  }
  Orders.OrderSent();
  if (syncMode) ++syncOrdersInFlight_;
  StatusPanels[3] = "正在处理委托请求...";
  if (!syncMode && fromTicket) {
    // The thread path takes the next order at once; the ticket is emptied so that a
    // second press cannot send the same order again.
    if (!QuickOrderMode) Ticket.lots.clear();
    Ticket.price.clear();
  }
  const uint64_t id = OrderGoesOut(order);
  const TTicketAtSend atSend{Ticket.price, Ticket.lots, ticketPriceEdits_, ticketLotsEdits_, fromTicket};
  Send(*line, [this, id, order, syncMode, atSend, after = std::move(after)](const TRequestOutcome& o) {
    const auto sent = OrderCameBack(id);
    OrderReplied(sent ? *sent : TOrderInFlight{id, order, ActiveAccount, ServerKey(), 0, orderNumbers_, {}, {}}, syncMode,
                 o, atSend);
    if (after) after(o);
  });
  return true;
}

void TfrmMain_Entrust::OrderReplied(const TOrderInFlight& sent, bool syncMode, const TRequestOutcome& o,
                                    const TTicketAtSend& atSend) {
  const TOrder& order = sent.order;
  if (syncMode && syncOrdersInFlight_ > 0) --syncOrdersInFlight_;
  if (o.state == TSendState::kUnknown) {
    // The server may hold the order: never shown as failed, never sent again blindly.
    StatusPanels[3] = "委托结果未知";
    OrderResultLost(sent, std::chrono::steady_clock::now(), true);
  } else if (o.state == TSendState::kNotSent) {
    StatusPanels[3] = "委托未发出";
    if (syncMode) Sounds.Event(TSoundEvent::kOrderFailed);
    AddMessage("委托未发出：" + MessageOf(kSyncConnectFailed), true);
    if (!OrderPageShown || syncMode) dialogs_.Tell("委托未发出：" + MessageOf(kSyncConnectFailed));
  } else if (!ReplySucceeded(o.reply)) {
    // The synchronous path plays the order's sound; the thread path only beeps (view).
    if (syncMode) Sounds.Event(TSoundEvent::kOrderFailed);
    if (syncMode && Kind() == TInterfaceKind::kFirst) {
      if (!o.reply.empty()) dialogs_.Tell(ErrorCodeText(o.reply));
      StatusPanels[3] = o.reply;
      AddMessage("委托失败：" + o.reply, true);
    } else if (syncMode) {
      StatusPanels[3] = MessageOf(o.reply);
      AddMessage(MessageOf(o.reply), true);
    } else {
      if (!OrderPageShown) dialogs_.Tell("委托失败：" + o.reply);
      AddMessage("委托失败：" + o.reply, true);
      StatusPanels[3] = "委托失败：" + o.reply;
    }
  } else {
    channel::AppendDailyLog(o.reply);
    FundsStale = true;
    AddOrderRow(order, o.reply);
    const std::string shown = Kind() == TInterfaceKind::kSecond ? Field(o.reply, 0, '|') : o.reply;
    StatusPanels[3] = shown;
    AddMessage(shown, false);
    if (!syncMode && Beep) Beep();
    if (syncMode) {
      Sounds.Event(TSoundEvent::kOrderPlaced);
      // The ticket is emptied of this order, not of the next: a box the user typed into
      // while the reply was out keeps what was typed, whole (the reply may come between
      // two keys), and a box still holding this order's value is emptied, so that it is
      // never sent again by mistake.
      if (!QuickOrderMode && Ticket.lots == atSend.lots && ticketLotsEdits_ == atSend.lotsEdits) Ticket.lots.clear();
      if (Ticket.price == atSend.price && ticketPriceEdits_ == atSend.priceEdits) Ticket.price.clear();
      // The funds page's 刷新: the order moved both the funds and the positions.
      RefreshFunds(TClickBy::kWindow);
      // The ticket's order is then shown where it is listed: the menu's 委托下单, with the
      // list fetched. Off the bill page only: leaving it may ask a question, which a reply
      // never opens.
      if (atSend.fromTicket && !OrderPageShown && PageShown != TPage::kBill) MenuClick(1);
    }
  }
  // Whatever the outcome, this order is no longer in flight: held updates are applied.
  ApplyEffects(Orders.OrderEnded());
}

void TfrmMain_Entrust::TicketBoxesTyped(const std::string& price, const std::string& lots) {
  if (price != Ticket.price) {
    Ticket.price = price;
    ++ticketPriceEdits_;
  }
  if (lots != Ticket.lots) {
    Ticket.lots = lots;
    ++ticketLotsEdits_;
  }
}

void TfrmMain_Entrust::AddOrderRow(const TOrder& order, const std::string& reply) {
  TTableRow row;
  const bool second = Kind() == TInterfaceKind::kSecond;
  row.caption = "未报";
  const std::string number = OrderNumberAfterWei(second ? Field(reply, 0, '|') : reply);
  row.cells = {number,
               order.account,
               order.code,
               second ? OpenCloseText(order.openClose) : OpenCloseRowCaption(order.openClose, Kind()),
               channel::BuySellCaption(std::to_string(order.side)),
               order.price.ToText(),
               std::to_string(order.lots),
               "0",
               "0",
               TimeText(true)};
  if (second) {
    for (size_t f : {1, 3}) row.cells.push_back(std::string(TrimControls(Field(reply, f, '|'))));
    row.cells.push_back("0");
    for (size_t f : {2, 4}) row.cells.push_back(std::string(TrimControls(Field(reply, f, '|'))));
    row.caption = OrderStateText(TrimControls(Field(reply, 5, '|')));
  }
  Orders.InsertTop(std::move(row));
  // This order's number: never taken for another order of unknown result.
  orderNumbers_->Taken(NumbersKey(order.account), number);
  // Without a number the row can't be matched by pushes or cancelled: the list is fetched.
  if (number.empty()) QueryOrders();
}

void TfrmMain_Entrust::CancelOrder(size_t rowIndex, bool fromMenu) {
  if (!TradeLoggedIn || rowIndex >= Orders.Rows().size()) return;
  TTableRow& row = Orders.Rows()[rowIndex];
  const std::string& s = row.caption;
  // Replies keep coming while the question is open and may move, add or remove rows: the
  // cancel goes to the order asked about, found again by its number, never to the row that
  // took its place.
  auto askAndSend = [this, orderNo = row.Cell(kCellOrderNo)] {
    if (!Quick.noCancelQuestion && !dialogs_.Confirm("确定撤单？")) return;
    if (!TradeLoggedIn) return;
    if (orderNo.empty()) return dialogs_.Inform(kNoOrderNumber);
    if (const TTableRow* now = Orders.Find(orderNo)) SendCancelOf(static_cast<size_t>(now - Orders.Rows().data()));
  };
  if (Kind() == TInterfaceKind::kSecond) {
    static const std::vector<std::string> kOpen{"n", "s", "a", "p", "等待报入", "正在申报", "已报入", "部分成交"};
    if (std::find(kOpen.begin(), kOpen.end(), s) == kOpen.end() && !Contains(s, "未")) return;
    askAndSend();
    return;
  }
  const bool final = s == "部撤" || s == "已撤" || s == "已成" || s == "废单";
  if (!final && (Contains(s, "报") || Contains(s, "部") || Contains(s, "撤废") || Contains(s, "未"))) {
    askAndSend();
    return;
  }
  if (fromMenu) {
    dialogs_.Inform("此单不能撤");
    return;
  }
  if (Contains(s, "成")) {
    const auto line = JoinRequestLine({"300", Ticket.account, row.Cell(kCellOrderNo)});
    if (!line) return;
    SendTableQuery(*line, -1, [this, l = *line](const TRequestOutcome& o, TTradeTable&& table) {
      if (o.state != TSendState::kReplied) return ReportFailure(l, o);
      if (Contains(o.reply, "错误")) return;
      OrderFills = std::move(table);
      ShowingOrderFills = true;
    });
    return;
  }
  if (Contains(s, "已")) return;
  QueryOrderState(row.Cell(kCellOrderNo));
}

void TfrmMain_Entrust::SendCancelOf(size_t rowIndex) {
  TTableRow& row = Orders.Rows()[rowIndex];
  const std::string orderNo = row.Cell(kCellOrderNo);
  if (orderNo.empty()) {
    dialogs_.Inform(kNoOrderNumber);
    return;
  }
  std::optional<std::string> line;
  if (Kind() == TInterfaceKind::kSecond) {
    const auto password = PasswordOf(row.Cell(kCellAccount));
    const auto lots = ParsePlainInteger(row.Cell(kCellLots), true);
    const auto filled = ParsePlainInteger(row.Cell(kCellFilled), true);
    if (!password || !lots || !filled) {
      dialogs_.Inform("数据有错误，撤单失败！");
      return;
    }
    line = JoinRequestLine({"2", row.Cell(kCellAccount), *password, row.Cell(10), row.Cell(kCellCode),
                            BuySellCode(row.Cell(kCellSide)), OpenCloseCode(row.Cell(kCellOpenClose)), "0",
                            row.Cell(kCellLots), row.Cell(kCellPrice), orderNo, std::to_string(*lots - *filled),
                            row.Cell(13), row.Cell(14), ""});
  } else {
    line = JoinRequestLine({"2", "", "", "", "", "", "", "", orderNo});
  }
  if (!line) {
    dialogs_.Inform("数据有错误，撤单失败！");
    return;
  }
  const std::string oldCaption = row.caption;
  row.caption = "正撤";
  Send(*line, [this, orderNo, oldCaption](const TRequestOutcome& o) { CancelReplied(orderNo, oldCaption, o); });
  Notify();
}

void TfrmMain_Entrust::CancelReplied(const std::string& orderNo, const std::string& oldCaption,
                                     const TRequestOutcome& o) {
  TTableRow* row = Orders.Find(orderNo);
  if (o.state == TSendState::kReplied && ReplySucceeded(o.reply)) {
    Ticket.maxLots.clear();
    FundsStale = true;
    if (row && Contains(row->caption, "报")) row->caption = "正撤";
    StatusPanels[2] = o.reply;
    ContinueAmendment(orderNo, true);
    return;
  }
  if (o.state == TSendState::kUnknown) {
    // The cancel may have been carried out: the order's state is asked for.
    AddMessage("撤单结果未知，正在查询委托" + orderNo, true);
    StatusPanels[2] = "撤单结果未知";
    QueryOrderState(orderNo);
    ContinueAmendment(orderNo, false);
    return;
  }
  // Refused or not sent: the order is still live and the row says so again.
  if (row && row->caption == "正撤") row->caption = oldCaption;
  const std::string text = o.state == TSendState::kReplied ? o.reply : "撤单未发出：" + MessageOf(kSyncConnectFailed);
  if (!OrderPageShown) dialogs_.Tell(text);
  AddMessage(text, true);
  StatusPanels[2] = text;
  ContinueAmendment(orderNo, false);
}

void TfrmMain_Entrust::AmendPrice(size_t rowIndex, const std::string& newPrice) {
  if (!TradeLoggedIn || rowIndex >= Orders.Rows().size()) return;
  const TTableRow& row = Orders.Rows()[rowIndex];
  const std::string& s = row.caption;
  if (!(s == "已报" || s == "未报" || Contains(s, "部")) || s == "部撤") {
    dialogs_.Inform("状态为" + s + "的单不能修改委托价");
    return;
  }
  const auto price = TPrice::Parse(TrimControls(newPrice));
  if (!price || price->units() <= 0) {
    dialogs_.Inform("价格错误");
    return;
  }
  const auto old = TPrice::Parse(TrimControls(row.Cell(kCellPrice)));
  if (old && *old == *price) return;
  StartAmendment(rowIndex, *price);
}

void TfrmMain_Entrust::LowerPrice(size_t rowIndex) {
  if (!TradeLoggedIn || rowIndex >= Orders.Rows().size()) return;
  const TTableRow& row = Orders.Rows()[rowIndex];
  const std::string& s = row.caption;
  if (!(s == "已报" || s == "未报" || Contains(s, "部")) || s == "部撤") return;
  const auto old = TPrice::Parse(TrimControls(row.Cell(kCellPrice)));
  if (!old) {
    dialogs_.Inform("数据有错误，修改失败！");
    return;
  }
  TPrice step = TickSizeOf(TrimControls(row.Cell(kCellCode)), TradeLoggedIn);
  if (step.units() <= 0) step = TPrice::FromInteger(1);
  const TPrice lower = *old - step;
  if (lower.units() <= 0) {
    dialogs_.Inform("价格错误");
    return;
  }
  StartAmendment(rowIndex, lower);
}

void TfrmMain_Entrust::StartAmendment(size_t rowIndex, TPrice newPrice) {
  const TTableRow& row = Orders.Rows()[rowIndex];
  const int side = SideOfCell(row.Cell(kCellSide));
  const int oc = OpenCloseOfCell(row.Cell(kCellOpenClose));
  const auto ordered = ParsePlainInteger(TrimControls(row.Cell(kCellLots)));
  const std::string orderNo = row.Cell(kCellOrderNo);
  if (side < 0 || oc < 0 || !ordered || orderNo.empty()) {
    dialogs_.Inform("数据有错误，修改失败！");
    return;
  }
  const std::string code(TrimControls(row.Cell(kCellCode)));
  std::string message;
  if (!Reference.CheckPriceLimits(code, newPrice, message)) {
    dialogs_.Inform("修改失败！  " + message);
    return;
  }
  for (const Amendment& a : amendments_) {
    if (a.orderNo == orderNo) return;  // already being amended
  }
  Amendment a;
  a.orderNo = orderNo;
  a.ordered = *ordered;
  a.order.code = code;
  a.order.price = newPrice;
  a.order.side = side + 1;
  a.order.openClose = OpenCloseCodeOfItem(oc, Kind());
  a.order.account = std::string(TrimControls(row.Cell(kCellAccount)));
  if (a.order.account.empty()) a.order.account = ActiveAccount;
  const size_t before = amendments_.size();
  amendments_.push_back(a);
  // The old order is cancelled first; the new one waits for that cancel to be confirmed.
  CancelOrder(rowIndex);
  const bool cancelStarted = Orders.Find(orderNo) && Orders.Find(orderNo)->caption == "正撤";
  if (!cancelStarted && amendments_.size() > before) {
    amendments_.erase(std::remove_if(amendments_.begin(), amendments_.end(),
                                     [&](const Amendment& x) { return x.orderNo == orderNo; }),
                      amendments_.end());
  }
  Notify();
}

void TfrmMain_Entrust::KeepAmendmentsOfEndedLogin() {
  // Their replies go with the login; the new order is never sent later behind the user's
  // back, and the user is told at the account's next login.
  for (Amendment& a : amendments_) {
    keptAmendments_.push_back(TKeptAmendment{ServerKey(), a.order.account, a.orderNo, a.order, a.cancelConfirmed});
  }
  amendments_.clear();
}

void TfrmMain_Entrust::ContinueAmendment(const std::string& orderNo, bool cancelled) {
  auto it = std::find_if(amendments_.begin(), amendments_.end(), [&](const Amendment& a) { return a.orderNo == orderNo; });
  if (it == amendments_.end()) return;
  if (!cancelled) {
    amendments_.erase(it);
    AddMessage("改价未完成：委托" + orderNo + "的撤单未得到确认，未发出新委托", true);
    return;
  }
  it->cancelConfirmed = true;
  // The lots still open when the cancel took effect come from the order's state.
  const std::string line = *JoinRequestLine(
      AccountPerRequest ? std::initializer_list<std::string_view>{"100", ActiveAccount, activePassword_, orderNo, ""}
                        : std::initializer_list<std::string_view>{"100", orderNo});
  Send(line, [this, orderNo](const TRequestOutcome& o) {
    auto it = std::find_if(amendments_.begin(), amendments_.end(), [&](const Amendment& a) { return a.orderNo == orderNo; });
    if (it == amendments_.end()) return;
    Amendment a = *it;
    amendments_.erase(it);
    if (o.state != TSendState::kReplied) {
      AddMessage("改价未完成：查询委托" + orderNo + "失败，未发出新委托", true);
      return;
    }
    ApplyEffects(Orders.ApplyOrderState(orderNo, o.reply));
    const bool second = Kind() == TInterfaceKind::kSecond;
    const auto filled = ParsePlainInteger(TrimControls(second ? Field(o.reply, 1, '|') : Field(o.reply, 4, ';')));
    if (!filled) {
      AddMessage("改价未完成：委托" + orderNo + "的成交数无法识别，未发出新委托", true);
      return;
    }
    const int64_t remaining = a.ordered - *filled;
    if (remaining < 1) {
      AddMessage("委托" + orderNo + "已全部成交，未发出新委托", false);
      return;
    }
    a.order.lots = remaining;
    SendOrder(a.order, false, false);
  });
}

}  // namespace qerno::trading

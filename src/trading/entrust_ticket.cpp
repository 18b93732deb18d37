// The trading window's order ticket: its checks and question before an order goes, the
// forced close, the code, price and lots boxes, the ticket modes, and what fills it (a
// quote of the main window, a position row, another program's hand-off).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/market_clock.h"
#include "trading/frm_main_entrust.h"
#include "trading/frm_main_entrust_p.h"
#include "trading/order_handoff.h"

namespace qerno::trading {

// Gate for callers that would change the ticket before sending, such as ForcedClose. PlaceTicket
// tests the same conditions one by one, so that it can tell the user what holds the order up.
// Orders of unknown result block only while UnknownOrdersOpen counts them, so one given up as
// unclear no longer does.
bool TfrmMain_Entrust::CanPlaceOrder() const {
  return TradeLoggedIn && !placing_ && syncOrdersInFlight_ == 0 && !UnknownOrdersOpen() && !accountSendBusy_ &&
         !combinationSendBusy_ && !closed_;
}

void TfrmMain_Entrust::PlaceOrder() { PlaceTicket(nullptr, false); }

// Closes a position row at the day's price limit: a sell goes at DropStop and a buy at RaiseStop,
// the furthest price each side may name. The ticket is filled from the row first, then its price
// is replaced, and the order leaves through PlaceTicket with a question of its own. No row chosen
// and an index past the list's end get the same message.
void TfrmMain_Entrust::ForcedClose(std::optional<size_t> positionRow) {
  if (!positionRow || *positionRow >= Positions.rows.size()) {
    dialogs_.Inform("请选择要平仓的合约");
    return;
  }
  // Tested before the ticket is touched, so a click while another order is busy leaves what the
  // user typed in place.
  if (!CanPlaceOrder()) return;
  // Never whatever the ticket holds since the last click: the row's own closing order.
  if (!TicketFromPosition(*positionRow)) return;
  // The side is already the closing one here: a long position made TicketFromPosition set 1, a
  // sell, so the lower limit is looked up.
  const bool sell = Ticket.side != 0;
  const auto limit = TPrice::Parse(TrimControls(Reference.LimitValue(Ticket.code, sell ? "DropStop" : "RaiseStop")));
  if (!limit || limit->units() <= 0) {
    // TicketFromPosition may have put the last price in the box. Left there, the next ordinary
    // click would offer a closing order at a price the user never chose.
    Ticket.price.clear();
    dialogs_.Inform("没有" + Ticket.code + "的涨跌停价，不能强平");
    Notify();
    return;
  }
  Ticket.price = limit->ToText();
  Notify();
  const std::string question = "请确认！\r\n要要强制平仓吗？";
  // A question that is not null does more than supply text: PlaceTicket then asks whatever the
  // confirmation settings say, and keeps the order from being spread over the chosen accounts. The
  // pointer is to a local string, which works because PlaceTicket uses it only before returning.
  PlaceTicket(&question, false);
}

void TfrmMain_Entrust::PlaceTicket(const std::string* forcedCloseQuestion, bool prePlace) {
  if (!TradeLoggedIn || placing_ || closed_) return;
  // A pre-placed row sends nothing now: orders in flight or unknown don't hold it up.
  if (prePlace) {
  } else if (syncOrdersInFlight_ > 0) {
    StatusPanels[3] = "正在处理委托请求...";
    Notify();
    return;
  }
  if (UnknownOrdersOpen()) {
    StatusPanels[3] = "上一笔委托结果未知，请先核对委托";
    Notify();
    return;
  }
  // A multi-account or combination send is going out: nothing joins it.
  if (!prePlace && (accountSendBusy_ || combinationSendBusy_)) return;
  // The accounts' own lots stand in for an empty lots box.
  if (!prePlace && AccountsChosen() && UseAccountShares && TrimControls(Ticket.lots).empty()) Ticket.lots = "1";
  if (TrimControls(Ticket.price).empty() || TrimControls(Ticket.lots).empty()) {
    dialogs_.Inform("价格和数量不能为空！");
    return;
  }
  placing_ = true;
  // Clears placing_ on every return below. Without it, one refused check or declined question
  // would leave the flag set and block all later orders.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{placing_};
  // Every check and the question work on a copy: what is confirmed is what leaves.
  const TTicket snapshot = Ticket;
  const TTicketCheck check = CheckTicket(snapshot, Reference, Kind(), settings.loginMode, Users());
  // CheckTicket has two outcomes short of a plain pass: no order means a refusal with its reason,
  // while an order with a limitMessage may still go if the user insists.
  if (!check.order) {
    dialogs_.Inform(check.message);
    return;
  }
  if (!check.limitMessage.empty()) {
    if (!dialogs_.Confirm(check.limitMessage + "\r\n你要强制下单吗？")) return;
    StatusPanels[2] = check.limitMessage;
  }
  if (prePlace) {
    TPrePlacedRow row;
    row.code = check.order->code;
    row.name = Reference.LimitValue(row.code, "Name");
    row.openClose = settings.openCloseItems[static_cast<size_t>(snapshot.openClose)];
    row.side = settings.buySellItems[static_cast<size_t>(snapshot.side)];
    row.lots = std::string(TrimControls(snapshot.lots));
    row.price = std::string(TrimControls(snapshot.price));
    row.account = check.order->account;
    if (!PrePlaced.Add(std::move(row), platform::LocalNow())) {
      dialogs_.Inform("最多只允许" + std::to_string(TPrePlacedList::kMaxRows) + "张预埋单！");
    }
    prePlaceAdded_ = true;
    MenuChosen = 5;
    ShowPage(TPage::kPrePlaced);
    Notify();
    return;
  }
  if (forcedCloseQuestion) {
    const std::string text = *forcedCloseQuestion + "\r\n" +
                             ConfirmationText(*check.order, settings.buySellItems[snapshot.side],
                                              settings.openCloseItems[snapshot.openClose]);
    if (!dialogs_.Confirm(text)) {
      // A declined forced close must not leave the limit price behind, where the next ordinary
      // click would use it.
      Ticket.price.clear();
      Notify();
      return;
    }
  } else if (settings.enturstSure || (QuickOrderMode && !Quick.noOrderQuestion)) {
    const std::string text = ConfirmationText(*check.order, settings.buySellItems[snapshot.side],
                                              settings.openCloseItems[snapshot.openClose]);
    if (!dialogs_.Confirm(text)) return;
  }
  // The login can end or the window close while a question is open, so both are tested again after
  // the last answer and before anything is sent.
  if (closed_ || !TradeLoggedIn) return;
  // Only an ordinary order is spread over the chosen accounts. A forced close belongs to one
  // position row and goes out as the single order that was confirmed.
  if (AccountsChosen() && !forcedCloseQuestion) {
    SendToAccounts(*check.order);
    Notify();
    return;
  }
  SendOrder(*check.order, !(server_ && server_->enturstMultiThread));
  Notify();
}

// Makes a code the ticket's own, after expanding any shortcut. The maximum lots shown belonged to
// the former code, so they go first, even when the new code is empty. Default lots are applied in
// here, so a caller bringing its own lots, price or side must set them after this call, as the
// fill methods below do.
void TfrmMain_Entrust::SetCode(const std::string& text) {
  Ticket.maxLots.clear();
  std::string code = ApplyCodeShortcut(text);
  Ticket.code = code;
  Orders.SetTicketCode(code);
  if (code.empty()) {
    Notify();
    return;
  }
  ApplyDefaultLots();
  if (Reference.CodeListedNoCase(code)) {
    if (push_.IsConnected()) {
      push_.Send(code);
    } else if (PushEverConnected && TradeLoggedIn) {
      ConnectPushSocket();
    }
  }
  Notify();
}

// Marks a price that reaches the other side's best. The best is read out of the label, between the
// first colon and the next space: a label ending in ":3500 12" gives 3500. A buy at 3501 is then
// marked ▲, and a buy at 3499 clears the mark.
void TfrmMain_Entrust::PriceChanged() {
  const auto price = TPrice::Parse(TrimControls(Ticket.price));
  if (!price || price->units() <= 0) return;
  const bool buying = Ticket.side == 0;
  const std::string label = buying ? Orders.SellLabel() : Orders.BuyLabel();
  const auto best = TPrice::Parse(TrimControls(Field(Field(label, 1, ':'), 0, ' ')));
  if (!best || best->units() <= 0) return;
  if (buying) PriceMark = *best <= *price ? "▲" : "";
  else PriceMark = *best >= *price ? "▼" : "";
}

void TfrmMain_Entrust::SpinPrice(int direction) {
  const auto next = StepPrice(Ticket.price, TickSizeOf(Ticket.code, TradeLoggedIn), direction);
  if (!next) {
    dialogs_.Inform("价格输入错误");
    return;
  }
  Ticket.price = *next;
  PriceChanged();
  Notify();
}

void TfrmMain_Entrust::SpinLots(int direction) {
  Ticket.lots = StepLots(Ticket.lots, direction);
  Notify();
}

void TfrmMain_Entrust::PercentLots(int percent) {
  // The maximum is taken from the display text that RequestMaxLots wrote. When no lots can be
  // worked out of it, the box keeps what it has.
  const std::string lots = LotsFromPercent(Ticket.maxLots, percent);
  if (!lots.empty()) Ticket.lots = lots;
  Notify();
}

void TfrmMain_Entrust::RequestMaxLots() {
  if (!TradeLoggedIn) return;
  const std::string oc = OpenCloseCodeOfItem(Ticket.openClose, Kind());
  if (Ticket.account.empty() || Ticket.code.empty() || oc.empty() || Ticket.side < 0) return;
  // A code the push connection hasn't delivered has no last price: 0 is sent.
  const TQuoteRecord* quote = Orders.Quote(Orders.GetCodeIndex2(TrimControls(Ticket.code), false));
  const std::string last = std::to_string(quote ? quote->Last : 0);
  // The ticket counts sides from 0 and the request from 1: a buy goes as "1", a sell as "2".
  const std::string side = std::to_string(Ticket.side + 1);
  const auto line = AccountPerRequest
                        ? JoinRequestLine({"200", ActiveAccount, activePassword_, Ticket.code, oc, side, last})
                        : JoinRequestLine({"200", Ticket.account, Ticket.code, oc, side, last});
  if (!line) return;
  Send(*line, [this](const TRequestOutcome& o) {
    if (o.state != TSendState::kReplied) return ReportFailure("200", o);
    const std::string reply(TrimControls(o.reply));
    if (Kind() == TInterfaceKind::kFirst) {
      Ticket.maxLots = "最大下单数:" + reply;
    } else if (ParsePlainInteger(reply)) {
      Ticket.maxLots = "最大开仓数:" + reply;
    } else {
      // A reply that is no single number holds all lots and today's lots, parted by a semicolon:
      // "10;3" is shown as 7 old and 3 of today. If either part is unreadable, the former text
      // stays.
      const auto all = ParsePlainInteger(Field(reply, 0, ';'));
      const auto today = ParsePlainInteger(Field(reply, 1, ';'));
      if (all && today) Ticket.maxLots = "老仓:" + std::to_string(*all - *today) + "今仓:" + std::to_string(*today);
    }
  });
}

void TfrmMain_Entrust::SetCodeAndPrices(int codeIndex, int decimals, const std::string& code, const std::string& last,
                                        const std::string& bid, const std::string& ask) {
  // UpdateFromQuote compares incoming quotes with this index to decide whether they belong to the
  // ticket.
  TicketCodeIndex = codeIndex;
  const std::string text = Kind() == TInterfaceKind::kSecond
                               ? WidenContractCodeNear(TrimControls(code), platform::ServerLocalNow().year)
                               : std::string(TrimControls(code));
  // An unchanged code skips SetCode, so clicking the same contract again keeps the maximum lots
  // and doesn't apply the default lots anew.
  if (text != Ticket.code) SetCode(text);
  // A last price of 0 (no trade yet) is no order price: the box is left empty then.
  const auto lastValue = ParsePlainInteger(TrimControls(last), true);
  Ticket.price = lastValue && *lastValue > 0 ? InsertDecimalPoint(TrimControls(last), decimals) : std::string();
  (void)bid;
  (void)ask;
  Notify();
}

void TfrmMain_Entrust::TicketFromQuote(int codeIndex, int decimals, const std::string& code, const std::string& last,
                                       const std::string& bid, const std::string& ask, int side, int openClose,
                                       const std::optional<std::string>& lots, const std::string& price) {
  SetCodeAndPrices(codeIndex, decimals, code, last, bid, ask);
  // What the user clicked is the order: the last price just set gives way to it.
  Ticket.side = side == 1 ? 1 : 0;
  Ticket.openClose = std::clamp(openClose, 0, 2);
  if (lots) Ticket.lots = *lots;
  Ticket.price = price;
  // Called only now because the mark depends on both the side and the price just set.
  PriceChanged();
  Notify();
}

void TfrmMain_Entrust::HandleOrderHandoff(const THandoff& handoff) {
  // SetCode comes before the other fields, since it applies default lots that would otherwise
  // replace the ones handed over. This only fills the ticket; nothing is sent from here.
  if (handoff.code != Ticket.code) SetCode(handoff.code);
  Ticket.side = handoff.side;
  Ticket.openClose = handoff.openClose;
  Ticket.lots = handoff.lots;
  Ticket.price = handoff.price;
  Notify();
}

// Turns a position row into the order that closes it. Every refusal comes before the first write
// to the ticket, so false means the ticket is as it was; ForcedClose relies on the result to stop
// there.
bool TfrmMain_Entrust::TicketFromPosition(size_t row) {
  if (row >= Positions.rows.size()) return false;
  const TTableRow& r = Positions.rows[row];
  // A row of five sub-items or fewer is not a position the server listed in full.
  if (r.cells.size() <= 5) return false;
  // Columns are found by caption; a reply without them is read by its layout.
  auto cell = [&](std::initializer_list<const char*> captions, std::string fallback) -> std::string {
    for (const char* caption : captions) {
      // Column 0 is the row's caption and column n is Cell(n - 1); a negative result means the
      // caption is absent. The first caption in the list that is found wins.
      const int column = Positions.ColumnOf(caption);
      if (column == 0) return r.caption;
      if (column > 0) return r.Cell(static_cast<size_t>(column - 1));
    }
    return fallback;
  };
  const bool ishs = server_ && server_->ishs;
  // The fallback layouts differ by one place: with ishs the code is the caption and side and lots
  // are cells 1 and 2, otherwise the three are cells 1, 2 and 3.
  const std::string code(TrimControls(cell({"合约", "代码", "合约号"}, ishs ? r.caption : r.Cell(1))));
  const int side = SideOfCell(cell({"买卖", "方向", "买卖方向"}, ishs ? r.Cell(1) : r.Cell(2)));
  const auto lots = ParsePlainInteger(TrimControls(cell({"总仓", "手数", "总持仓", "持仓"}, ishs ? r.Cell(2) : r.Cell(3))));
  if (code.empty() || side < 0 || !lots || *lots < 1) {
    dialogs_.Inform("持仓数据无法识别，不能生成平仓单");
    return false;
  }
  // Today's positions close with close-today, for today's lots only. The first interface
  // kind names them by the row's caption; the second counts them in a cell of their own
  // and knows no such caption, so there the count alone decides.
  int openClose = 1;
  std::string closeLots = std::to_string(*lots);
  const bool second = Kind() == TInterfaceKind::kSecond;
  const std::string today(TrimControls(cell({"今仓"}, second ? r.Cell(6) : "")));
  const auto todayLots = ParsePlainInteger(today);
  // An empty cell counts as no lots of today, but text that is no count is refused, because it
  // leaves open which kind of close the row needs.
  if (!ishs && second && !today.empty() && (!todayLots || *todayLots < 0)) {
    dialogs_.Inform("持仓数据无法识别，不能生成平仓单");
    return false;
  }
  if (!ishs && (second ? todayLots && *todayLots > 0 : r.caption == "上海今仓")) {
    openClose = 2;
    // Of 10 lots with 3 opened today, the ticket closes 3 with close-today; the other 7 need a
    // further order. The smaller number is taken so that the order never exceeds the row's total.
    // Without a count, the whole row is closed.
    if (todayLots && *todayLots > 0) closeLots = std::to_string(std::min(*todayLots, *lots));
  }
  SetCode(code);
  Ticket.side = side == 0 ? 1 : 0;  // a long position is closed by selling
  Ticket.openClose = openClose;
  Ticket.lots = closeLots;
  if (!ishs && QuoteField) {
    const std::string quoted = Kind() == TInterfaceKind::kSecond ? ToTradeCode(code) : code;
    const std::string last(TrimControls(QuoteField(quoted, 20)));
    // Only a price the ticket could send: never a zero or missing last price.
    const auto price = TPrice::Parse(last);
    if (price && price->units() > 0) {
      Ticket.price = last;
      QuickLastLabel = last;
    }
    QuickBuyLabel = TrimControls(QuoteField(quoted, 5));
    QuickSellLabel = TrimControls(QuoteField(quoted, 6));
  }
  Notify();
  return true;
}

// Takes one changed quote field and does two jobs: it refreshes the ticket's price labels, and on
// a last price (field 20) it recomputes the floating profit of the matching positions and the
// total in the funds. It doesn't notify; the result tells the caller whether something shown has
// changed.
bool TfrmMain_Entrust::UpdateFromQuote(int codeIndex, const std::string& tradeCode, int decimals, int field,
                                       int64_t value) {
  decimals = std::clamp(decimals, 0, TPrice::kScaleDigits);
  int64_t scale = 1;
  // Brings the quote's integer to the units of TPrice: with decimals two short of kScaleDigits,
  // the value is multiplied by 100.
  for (int i = decimals; i < TPrice::kScaleDigits; ++i) scale *= 10;
  const TPrice price = TPrice::FromUnits(value * scale);
  bool changed = false;
  // A negative index matches nothing, even if the ticket's own index is negative too.
  if (codeIndex >= 0 && codeIndex == TicketCodeIndex) {
    const std::string text = price.ToText(decimals);
    if (field == 5) QuickBuyLabel = text;
    if (field == 6) QuickSellLabel = text;
    if (field == 20) QuickLastLabel = text;
    if (field == 20 && BindLast) QuickBuyLabel = QuickSellLabel = text;
    changed = field == 5 || field == 6 || field == 20;
  }
  if (field != 20 || !FundsPageShown || Positions.rows.empty()) return changed;
  const std::string code = Kind() == TInterfaceKind::kSecond
                               ? WidenContractCodeNear(TrimControls(tradeCode), platform::ServerLocalNow().year)
                               : std::string(TrimControls(tradeCode));
  auto column = [](const TTradeTable& t, std::initializer_list<const char*> captions) {
    for (const char* caption : captions) {
      const int at = t.ColumnOf(caption);
      if (at >= 0) return at;
    }
    return -1;
  };
  const int sideColumn = column(Positions, {"买卖", "买卖方向"});
  const int lotsColumn = column(Positions, {"手数", "可用", "总持仓"});
  const int averageColumn = column(Positions, {"平均价", "平均价格"});
  const int profitColumn = column(Positions, {"浮动盈亏"});
  const int totalColumn = column(Funds, {"总浮动盈亏", "浮动盈亏"});
  // Cells are addressed below by column minus one, so a missing column (-1) must stop here. The
  // total is then left alone as well.
  if (std::min({sideColumn, lotsColumn, averageColumn, profitColumn, totalColumn}) < 2) return changed;
  const std::string letters = ProductLetters(code);
  // A product missing from lotSizes_ counts one unit per lot.
  int64_t unitsPerLot = 1;
  for (const auto& [product, n] : lotSizes_) {
    if (product == letters) unitsPerLot = n;
  }
  const int codeColumn = column(Positions, {"合约", "代码", "合约号"});
  auto codeOf = [&](const TTableRow& row) -> std::string {
    if (codeColumn == 0) return row.caption;
    return row.Cell(codeColumn > 0 ? static_cast<size_t>(codeColumn - 1) : 1);
  };
  // Wider than 64 bits, because the sum of several rows can pass INT64_MAX even though each row is
  // held within it.
  __int128 total = 0;
  // Rows of other contracts are not recomputed, but their present profit cells still go into the
  // total, so the loop has to visit them all.
  for (TTableRow& row : Positions.rows) {
    if (TrimControls(codeOf(row)) == code) {
      const int64_t lots = ParsePlainInteger(TrimControls(row.Cell(lotsColumn - 1)), true).value_or(0);
      const TPrice average = TPrice::Parse(TrimControls(row.Cell(averageColumn - 1)), true).value_or(TPrice());
      const bool buy = TrimControls(row.Cell(sideColumn - 1)) == "买入";
      // A buy of 2 lots at 3500 with 10 units per lot gains 200 when the last price is 3510; the
      // same position sold loses 200. The cast comes before the multiplications, so that these are
      // done in 128 bits.
      const __int128 units = static_cast<__int128>(buy ? (price - average).units() : (average - price).units()) *
                             lots * unitsPerLot;
      const __int128 bound = static_cast<__int128>(INT64_MAX);
      // Clamped before narrowing: an extreme product shows the largest value of its sign instead
      // of wrapping round to the other one.
      row.SetCell(profitColumn - 1, TPrice::FromUnits(static_cast<int64_t>(std::clamp(units, -bound, bound))).ToText());
      changed = true;
    }
    // A cell that is no number (the server's own text) counts as 0 in the total.
    total += TPrice::Parse(TrimControls(row.Cell(profitColumn - 1)), true).value_or(TPrice()).units();
  }
  if (!Funds.rows.empty()) {
    const __int128 bound = static_cast<__int128>(INT64_MAX);
    Funds.rows[0].SetCell(totalColumn - 1, TPrice::FromUnits(static_cast<int64_t>(std::clamp(total, -bound, bound))).ToText());
  }
  return changed;
}

// Switches the ticket's mode and rebuilds its layout from the defaults, so nothing set for the
// former mode lingers. Only the regular and quick modes are remembered in LastOrdinaryMode.
void TfrmMain_Entrust::SetTicketMode(TTicketMode mode) {
  TicketMode = mode;
  TTicketLayout layout;
  layout.selectorShown = mode == TTicketMode::kRegular || mode == TTicketMode::kQuick;
  QuickOrderMode = mode == TTicketMode::kQuick;
  layout.sideAndPriceShown = !QuickOrderMode;
  layout.editsEnabled = !QuickOrderMode;
  switch (mode) {
    case TTicketMode::kRegular:
      LastOrdinaryMode = mode;
      break;
    case TTicketMode::kQuick:
      LastOrdinaryMode = mode;
      layout.panelHeight = 146;
      // The edits are disabled in quick mode, so the lots are filled in here. They also survive
      // the clearing at the end, which spares this mode.
      ApplyDefaultLots();
      break;
    case TTicketMode::kAuto:
      layout.autoPanelShown = true;
      {
        // The validity starts as today whenever the mode is chosen.
        const platform::LocalDateTime now = platform::ServerLocalNow();
        // The date is packed as year, month, day in one number: 5 March 2024 becomes 20240305. It
        // follows the server's local date, not this computer's.
        AutoTicket.validUntil = now.year * 10000 + now.month * 100 + now.day;
      }
      layout.panelHeight = 196;
      layout.ticketWidth = 260;
      break;
    case TTicketMode::kCombination:
      break;
  }
  TicketLayout = layout;
  // A mode change never carries lots typed for another kind of order.
  if (!QuickOrderMode) Ticket.lots.clear();
  Notify();
}

}  // namespace qerno::trading

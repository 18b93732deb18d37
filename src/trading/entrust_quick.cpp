// The trading window's quick trading: the two buttons and keys, the labels that follow the
// ticket's code, the offset and the default lots.
#include "trading/frm_main_entrust.h"

namespace qerno::trading {

std::optional<TPrice> TfrmMain_Entrust::QuickOffset() const {
  if (!Quick.offsetOn) return std::nullopt;
  const TPrice tick = TickSizeOf(TrimControls(Ticket.code), TradeLoggedIn);
  if (tick.units() <= 0) return std::nullopt;
  // Exact decimals: 3 ticks of 0.2 are 0.6, never 0.6000000000000001.
  return TPrice::FromUnits(tick.units() * Quick.offsetTicks);
}

void TfrmMain_Entrust::ApplyDefaultLots() {
  const std::string code(TrimControls(Ticket.code));
  if (QuickOrderMode && Quick.defaultLotsOn && !code.empty()) Ticket.lots = std::to_string(DefaultLotsOf(code));
}

void TfrmMain_Entrust::OpenCloseChanged(int item) {
  Ticket.openClose = item;
  ApplyDefaultLots();
  Notify();
}

void TfrmMain_Entrust::QuickButtonDown(bool buy, bool goesOn) {
  quickSecondPress_ = goesOn;
  quickPressed_ = buy;
}

void TfrmMain_Entrust::QuickButtonUp(bool buy) {
  const bool pressedHere = quickPressed_ == buy;
  const bool endsDoubleClick = quickSecondPress_;
  quickPressed_.reset();
  quickSecondPress_ = false;
  // The second release of a double click: the order's reply may already be back, and
  // quick mode keeps the lots and fills the price again, so nothing else would stop it.
  if (!pressedHere || endsDoubleClick) return;
  QuickOrder(buy);
}

bool TfrmMain_Entrust::QuickOrderRefused() {
  if (!TradeLoggedIn || placing_ || closed_) return true;
  std::string why;
  if (syncOrdersInFlight_ > 0) {
    why = "上一笔委托尚未回报，本笔委托未发出";
  } else if (UnknownOrdersOpen()) {
    why = "上一笔委托结果未知，请先核对委托";
  } else if (accountSendBusy_) {
    why = "多用户下单尚未完成，本笔委托未发出";
  } else if (combinationSendBusy_) {
    why = "组合单尚未发送完毕，本笔委托未发出";
  }
  if (why.empty()) return false;
  // A press the user meant as an order: never dropped without a word.
  StatusPanels[3] = why;
  dialogs_.Inform(why);
  Notify();
  return true;
}

void TfrmMain_Entrust::QuickOrder(bool buy) {
  if (QuickOrderRefused()) return;
  const std::string code(TrimControls(Ticket.code));
  // The position rule reads the active account's positions: it holds only for an order
  // that goes to the active account alone.
  const bool simple = !Quick.closeHeld || AccountsPanelShown || AccountsChosen();
  // The price first: without a price there is no order, and the ticket stays as it was.
  // The offset goes the way that gets the order filled: above the ask, below the bid.
  std::optional<TPrice> offset;
  if (const auto ticks = BindLast ? std::nullopt : QuickOffset()) offset = buy ? *ticks : TPrice() - *ticks;
  const std::string base = BindLast ? QuickLastLabel : buy ? QuickSellLabel : QuickBuyLabel;
  const auto price = QuickOrderPrice(base, offset);
  if (!price) {
    dialogs_.Inform(std::string(buy ? "没有卖价" : "没有买价") + "，不能快速下单");
    return;
  }
  if (!simple) {
    const auto held = FindClosablePosition(Positions, code, buy);
    if (!held) {
      Ticket.openClose = 0;
    } else {
      const int64_t old = held->lots - held->today;
      if ((held->today > 0 && Quick.todayFirst) || old < held->today) {
        Ticket.openClose = 2;
        Ticket.lots = std::to_string(held->today);
      } else {
        Ticket.openClose = 1;
        Ticket.lots = std::to_string(old);
      }
    }
  }
  Ticket.side = buy ? 0 : 1;
  const TPrice tick = TickSizeOf(code, TradeLoggedIn);
  Ticket.price = price->ToText(tick.units() > 0 ? tick.Decimals() : 0);
  PlaceOrder();
}

void TfrmMain_Entrust::QuickKeyOrder(bool buy) {
  if (QuickOrderRefused()) return;
  const auto price = QuickOrderPrice(buy ? QuickSellLabel : QuickBuyLabel, std::nullopt);
  if (!price) {
    dialogs_.Inform(std::string(buy ? "没有卖价" : "没有买价") + "，不能快速下单");
    return;
  }
  Ticket.side = buy ? 0 : 1;
  Ticket.price = price->ToText();
  PlaceOrder();
}

void TfrmMain_Entrust::FollowTicketCode() {
  if (!TradeLoggedIn || !QuoteField) return;
  const std::string code(TrimControls(Ticket.code));
  if (code.empty() || code == codeFollowed_) return;
  const std::string quoted = Kind() == TInterfaceKind::kSecond ? ToTradeCode(code) : code;
  const std::string last(TrimControls(QuoteField(quoted, 20)));
  if (last.empty()) return;  // a code the code table doesn't know: the next tick tries again
  codeFollowed_ = code;
  // The box takes the last price only when it is empty or holds what the timer put there:
  // a price the user or another program set is never replaced.
  const auto lastPrice = TPrice::Parse(last);
  const std::string box(TrimControls(Ticket.price));
  if (lastPrice && lastPrice->units() > 0 && (box.empty() || box == autoPrice_)) {
    Ticket.price = last;
    autoPrice_ = last;
  }
  QuickLastLabel = last;
  QuickBuyLabel = TrimControls(QuoteField(quoted, 5));
  QuickSellLabel = TrimControls(QuoteField(quoted, 6));
  if (BindLast) QuickBuyLabel = QuickSellLabel = QuickLastLabel;
  Notify();
}

void TfrmMain_Entrust::SetBindLast(bool on) {
  BindLast = on;
  if (on) {
    QuickBuyLabel = QuickSellLabel = QuickLastLabel;
  } else if (QuoteField) {
    // The ticket's own code, never whatever instrument was last put on it.
    const std::string code(TrimControls(Ticket.code));
    const std::string quoted = Kind() == TInterfaceKind::kSecond ? ToTradeCode(code) : code;
    if (!code.empty()) {
      QuickBuyLabel = TrimControls(QuoteField(quoted, 5));
      QuickSellLabel = TrimControls(QuoteField(quoted, 6));
    }
  }
  Notify();
}

}  // namespace qerno::trading

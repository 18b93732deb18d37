// The trading window's queries: the orders, fills, positions and funds of the active
// account, the fill history, one order's state and the code table.
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "trading/frm_main_entrust.h"

namespace qerno::trading {

// Builds one request line per query in one of two layouts, with the account's password when
// AccountPerRequest is set and without it otherwise, and stores the answer from a callback. A
// query is dropped when there is no account or the line can't be joined. Fills, positions and
// funds take a turn number when asked, so an answer that has been overtaken doesn't replace a
// later one. The Refresh methods add the button rules on top.
void TfrmMain_Entrust::QueryOrders(TClickBy by) {
  if (ActiveAccount.empty()) return;
  const TUserAsks asks(*this, by == TClickBy::kUser);
  const auto line = AccountPerRequest ? JoinRequestLine({"11", ActiveAccount, activePassword_, ""})
                                      : JoinRequestLine({"11", ActiveAccount, "4", settings.queryStatus});
  if (!line) return;
  const auto queriedAt = std::chrono::steady_clock::now();
  // Read before the query leaves: Replace and SettleUnknownOrders need the state at asking, not at
  // answering, to judge orders placed in between.
  const uint64_t asked = Orders.Asked();
  // A list the user's state filter cut may leave out the very order: it settles nothing.
  const bool everyState = QueryListsEveryState();
  SendOrdersQuery(*line, ActiveAccount, everyState,
                  [this, l = *line, queriedAt, asked, everyState, account = ActiveAccount](const TRequestOutcome& o,
                                                                                           TOrdersListing&& listing) {
                    // Comes before the failure return, so a list that failed or couldn't be read
                    // is reported as well, with false.
                    if (everyState) ListAnswered(ListKey(account, false), o.state == TSendState::kReplied && listing.read);
                    if (o.state != TSendState::kReplied) return ReportFailure(l, o);
                    MessagesRed = false;
                    DisposeLater(Orders.Replace(std::move(listing.list), asked));
                    SettleUnknownOrders(account, listing.candidates, queriedAt);
                  });
}

void TfrmMain_Entrust::QueryFills(bool summary) {
  if (ActiveAccount.empty()) return;
  const auto line = AccountPerRequest ? JoinRequestLine({"12", ActiveAccount, activePassword_, ""})
                                      : JoinRequestLine({"12", ActiveAccount, summary ? "1" : "0"});
  if (!line) return;
  // The AccountPerRequest line has no summary flag, so its answer goes to Fills even when summary
  // is true. Turn counter and target table are picked by this same flag and must stay paired.
  const bool intoSummary = summary && !AccountPerRequest;
  const uint64_t turn = (intoSummary ? fillSummaryTurn_ : fillsTurn_).Ask();
  SendTableQuery(*line, 12, [this, l = *line, intoSummary, turn](const TRequestOutcome& o, TTradeTable&& table) {
    if (o.state != TSendState::kReplied) return ReportFailure(l, o);
    if (!(intoSummary ? fillSummaryTurn_ : fillsTurn_).Newer(turn)) return DisposeLater(std::move(table));
    // The new table moves in and the old one is handed to DisposeLater instead of being destroyed
    // here.
    DisposeLater(std::exchange(intoSummary ? FillSummary : Fills, std::move(table)));
  });
}

void TfrmMain_Entrust::QueryPositions() {
  if (ActiveAccount.empty()) return;
  const auto line = AccountPerRequest ? JoinRequestLine({"13", ActiveAccount, activePassword_, ""})
                                      : JoinRequestLine({"13", ActiveAccount});
  if (!line) return;
  // The turn is taken while the callback is built, after the line check and before the send, so a
  // query that is never sent uses up no turn.
  SendTableQuery(*line, 13, [this, l = *line, turn = positionsTurn_.Ask()](const TRequestOutcome& o, TTradeTable&& table) {
    if (o.state != TSendState::kReplied) return ReportFailure(l, o);
    if (!positionsTurn_.Newer(turn)) return DisposeLater(std::move(table));
    DisposeLater(std::exchange(Positions, std::move(table)));
  });
}

void TfrmMain_Entrust::QueryFunds() {
  if (ActiveAccount.empty()) return;
  const auto line = AccountPerRequest
                        ? JoinRequestLine({"14", ActiveAccount, activePassword_, ""})
                        : JoinRequestLine({"14", std::to_string(settings.loginMode), ActiveAccount});
  if (!line) return;
  // Cleared at sending, not at the answer: a push report that sets it through ApplyEffects while
  // the query is under way is then not lost.
  FundsStale = false;
  SendTableQuery(*line, 14, [this, l = *line, turn = fundsTurn_.Ask()](const TRequestOutcome& o, TTradeTable&& table) {
    if (o.state != TSendState::kReplied) return ReportFailure(l, o);
    if (fundsTurn_.Newer(turn)) Funds = std::move(table);
  });
}

void TfrmMain_Entrust::RefreshFunds(TClickBy by) {
  // The disabled button holds back only the user. A refresh the window starts itself, as
  // ApplyEffects does, still goes out.
  if (!TradeLoggedIn || (by == TClickBy::kUser && !QueryButtons.btnRefresh)) return;
  // Stays alive to the end of the function, so it spans both queries below.
  const TUserAsks asks(*this, by == TClickBy::kUser);
  QueryButtons.btnRefresh = false;
  QueryFunds();
  QueryPositions();
}

void TfrmMain_Entrust::RefreshFills(bool summary, TClickBy by) {
  // A reference, so clearing it below disables the very button that was checked.
  bool& enabled = summary ? QueryButtons.bnRefreshAccept2 : QueryButtons.bnRefreshAccept;
  if (!TradeLoggedIn || (by == TClickBy::kUser && !enabled)) return;
  const TUserAsks asks(*this, by == TClickBy::kUser);
  enabled = false;
  QueryFills(summary);
}

void TfrmMain_Entrust::QueryHistory(bool todayOnly) {
  bool& enabled = todayOnly ? QueryButtons.btTodayAccept : QueryButtons.btHis;
  // Both history queries fill HistoryGrid, so one flag lets only one of them run at a time,
  // whichever button started it.
  if (ActiveAccount.empty() || historyBusy_ || !enabled) return;
  const std::string code(AccountPerRequest ? TrimControls(History.code) : std::string_view(History.code));
  std::optional<std::string> line;
  if (todayOnly) {
    line = AccountPerRequest ? JoinRequestLine({"12", ActiveAccount, activePassword_, code, ""})
                             : JoinRequestLine({"12", ActiveAccount});
  } else {
    // A date left empty is no limit; a typed one must be a day of the calendar.
    const std::string start(TrimControls(History.start)), end(TrimControls(History.end));
    if ((!start.empty() && !ParseDateText(start)) || (!end.empty() && !ParseDateText(end))) {
      dialogs_.Inform("起止日期输入错误");
      return;
    }
    line = AccountPerRequest ? JoinRequestLine({"120", ActiveAccount, activePassword_, "", "", start, end,
                                                History.rows, code, ""})
                             : JoinRequestLine({"120", ActiveAccount, History.rows, start, end, code});
  }
  if (!line) {
    dialogs_.Inform("查询条件不能含有|或换行");
    return;
  }
  // Set only after the input checks, so a mistyped date or code leaves the button usable.
  historyBusy_ = true;
  enabled = false;
  const TUserAsks asks(*this, true);
  Send(*line, [this, l = *line](const TRequestOutcome& o) {
    // Must come before the failure return, or one failed query would block every later history
    // query.
    historyBusy_ = false;
    if (o.state != TSendState::kReplied) return ReportFailure(l, o);
    HistoryGrid.Fill(o.reply);
  });
}

void TfrmMain_Entrust::QueryOrderState(const std::string& orderNo) {
  if (orderNo.empty() || ActiveAccount.empty()) return;
  const auto line = AccountPerRequest ? JoinRequestLine({"100", ActiveAccount, activePassword_, orderNo, ""})
                                      : JoinRequestLine({"100", orderNo});
  if (!line) return;
  Send(*line, [this, orderNo, l = *line](const TRequestOutcome& o) {
    if (o.state != TSendState::kReplied) return ReportFailure(l, o);
    // The reply gives the same kind of effects as a push record, so its messages, fill sound and
    // funds refresh take the same path.
    ApplyEffects(Orders.ApplyOrderState(orderNo, o.reply));
  });
}

void TfrmMain_Entrust::RefreshCodes(TClickBy by) {
  if (!TradeLoggedIn || (by == TClickBy::kUser && !QueryButtons.btFreshCodeTable)) return;
  const TUserAsks asks(*this, by == TClickBy::kUser);
  QueryButtons.btFreshCodeTable = false;
  // The tick table is asked for from the callback of the limit prices, so the two loads run one
  // after the other.
  LoadLimitPrices([this] {
    if (DingdianInterface) LoadTickTable([] {});
  });
}

}  // namespace qerno::trading

// The trading window's orders of unknown result: every order handed to the worker is
// tracked until its reply is handled; one whose reply was lost, or dropped by a sign-out
// or a new login, stays unknown, kept with its account, until a list of that account's
// orders that leaves no state out shows it, or shows it absent a whole reply time-out
// after the server last could have acted on it.
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <iterator>

#include "trading/frm_main_entrust.h"
#include "trading/frm_main_entrust_p.h"

namespace qerno::trading {

namespace {

const char* const kUnknownOrderText = "委托结果未知：请求已发出但未收到回复，正在查询委托，请核对后再下单";

// Lots of 0: the server divides the order among the accounts (one request for several).
std::string WhatOf(const TOrder& o, const std::optional<TfrmMain_Entrust::TAutoTicket>& conditional = std::nullopt) {
  const std::string what =
      o.code + " " + (o.lots > 0 ? std::to_string(o.lots) + "手 " : std::string()) + o.price.ToText();
  if (!conditional) return what;
  return "自动单 " + what + " 最新价" + conditional->condition + conditional->triggerPrice;
}

// The numbers seen for an account, added to.
void Remember(std::vector<std::pair<std::string, std::vector<std::string>>>& seen, const std::string& account,
              const std::string& number) {
  if (number.empty()) return;
  auto it = std::find_if(seen.begin(), seen.end(), [&](const auto& entry) { return entry.first == account; });
  if (it == seen.end()) {
    seen.emplace_back(account, std::vector<std::string>{});
    it = std::prev(seen.end());
  }
  if (std::find(it->second.begin(), it->second.end(), number) == it->second.end()) it->second.push_back(number);
}

std::vector<std::string> Seen(const std::vector<std::pair<std::string, std::vector<std::string>>>& seen,
                              const std::string& account) {
  for (const auto& [owner, numbers] : seen) {
    if (owner == account) return numbers;
  }
  return {};
}

void AddNumber(std::vector<std::string>& numbers, const std::string& number) {
  if (!number.empty() && std::find(numbers.begin(), numbers.end(), number) == numbers.end()) numbers.push_back(number);
}

}  // namespace

size_t TfrmMain_Entrust::KeptUnknownOrders(const std::string& account) const {
  return static_cast<size_t>(std::count_if(keptUnknownOrders_.begin(), keptUnknownOrders_.end(),
                                           [&](const TUnknownOrder& u) { return u.owner == account; }));
}

std::string TfrmMain_Entrust::OwnerOf(const std::string& account) const {
  for (const TAccount& a : accounts_) {
    if (a.user == account) return account;
  }
  return ActiveAccount;
}

void TfrmMain_Entrust::RememberOrderNumber(const std::string& account, const std::string& number) {
  Remember(seenOrderNumbers_, account, number);
}

void TfrmMain_Entrust::RememberAutoNumber(const std::string& account, const std::string& number) {
  Remember(seenAutoNumbers_, account, std::string(TrimControls(number)));
}

std::vector<std::string> TfrmMain_Entrust::KnownOrderNumbers(const std::string& account) const {
  std::vector<std::string> numbers = Seen(seenOrderNumbers_, account);
  auto add = [&](const std::vector<TTableRow>& rows) {
    for (const TTableRow& row : rows) AddNumber(numbers, row.Cell(kCellOrderNo));
  };
  if (account == ActiveAccount) add(Orders.Rows());
  for (const auto& [owner, table] : accountOrders_) {
    if (owner == account) add(table.rows);
  }
  return numbers;
}

uint64_t TfrmMain_Entrust::OrderGoesOut(const TOrder& order, const std::optional<TAutoTicket>& conditional) {
  // The numbers known now are the orders that were there before this one: of the orders
  // list, or of the conditional orders list (whose rows are named by their captions).
  std::vector<std::string> before;
  if (conditional) {
    before = Seen(seenAutoNumbers_, order.account);
    if (order.account == ActiveAccount) {
      for (const TTableRow& row : AutoOrders.rows) AddNumber(before, std::string(TrimControls(row.caption)));
    }
  } else {
    before = KnownOrderNumbers(order.account);
  }
  ordersInFlight_.push_back(TOrderInFlight{++nextOrderId_, order, OwnerOf(order.account), std::move(before),
                                           std::chrono::steady_clock::now(), conditional});
  return nextOrderId_;
}

std::optional<TfrmMain_Entrust::TOrderInFlight> TfrmMain_Entrust::OrderCameBack(uint64_t id) {
  auto it = std::find_if(ordersInFlight_.begin(), ordersInFlight_.end(), [&](const TOrderInFlight& f) { return f.id == id; });
  if (it == ordersInFlight_.end()) return std::nullopt;
  TOrderInFlight sent = std::move(*it);
  ordersInFlight_.erase(it);
  return sent;
}

void TfrmMain_Entrust::OrderResultLost(const TOrderInFlight& sent, std::chrono::steady_clock::time_point at, bool tell) {
  unknownOrders_.push_back(TUnknownOrder{sent.order, sent.owner, sent.numbersBefore, at, sent.conditional});
  if (tell) TellOrdersLost({sent.order});
  CheckUnknownOrders();
}

void TfrmMain_Entrust::TellOrdersLost(const std::vector<TOrder>& orders) {
  if (orders.empty()) return;
  // Whichever send lost them (one account, several, a combination): told alike.
  for (const TOrder& o : orders) {
    const std::string whose = o.account == ActiveAccount ? std::string() : "帐户" + o.account + "：";
    AddMessage(std::string(kUnknownOrderText) + "：" + whose + WhatOf(o), true);
  }
  StatusPanels[3] = "委托结果未知";
  if (!OrderPageShown) dialogs_.Inform(kUnknownOrderText);
}

void TfrmMain_Entrust::KeepUnknownOrdersOfEndedLogin() {
  // A reply still out is dropped with the login: the server may take the order until the
  // client would have stopped waiting for it.
  for (TOrderInFlight& sent : ordersInFlight_) {
    unknownOrders_.push_back(TUnknownOrder{std::move(sent.order), std::move(sent.owner), std::move(sent.numbersBefore),
                                           sent.sentAt + std::chrono::milliseconds(requestReadTimeoutMs),
                                           std::move(sent.conditional)});
  }
  ordersInFlight_.clear();
  for (TUnknownOrder& unknown : unknownOrders_) keptUnknownOrders_.push_back(std::move(unknown));
  unknownOrders_.clear();
  seenOrderNumbers_.clear();
  seenAutoNumbers_.clear();
}

void TfrmMain_Entrust::ShowKeptUnknownOrders(const std::string& account) {
  std::vector<TUnknownOrder> still;
  bool any = false;
  for (TUnknownOrder& unknown : keptUnknownOrders_) {
    if (unknown.owner != account) {
      still.push_back(std::move(unknown));
      continue;
    }
    AddMessage(std::string(kUnknownOrderText) + "：" + (account == ActiveAccount ? "" : "帐户" + account + "：") +
                   WhatOf(unknown.order, unknown.conditional),
               true);
    unknownOrders_.push_back(std::move(unknown));
    any = true;
  }
  keptUnknownOrders_ = std::move(still);
  if (!any) return;
  StatusPanels[3] = "委托结果未知";
  // The login has just asked for the active account's list.
  CheckUnknownOrders(true);
}

bool TfrmMain_Entrust::QueryListsEveryState() const {
  // The account-per-request interface has no state filter; an empty one leaves none out.
  return AccountPerRequest || settings.queryStatus.empty();
}

void TfrmMain_Entrust::CheckUnknownOrders(bool activeListAsked) {
  std::vector<std::string> asked, askedConditional;
  for (const TUnknownOrder& unknown : unknownOrders_) {
    const std::string& account = unknown.order.account;
    if (unknown.conditional) {
      if (std::find(askedConditional.begin(), askedConditional.end(), account) != askedConditional.end()) continue;
      askedConditional.push_back(account);
      QueryAutoOrdersOf(account);
      continue;
    }
    if (std::find(asked.begin(), asked.end(), account) != asked.end()) continue;
    asked.push_back(account);
    if (account == ActiveAccount) {
      // The list the user sees, with the user's filter: it settles too when it leaves
      // no state out.
      if (!activeListAsked) QueryOrders();
      if (QueryListsEveryState()) continue;
    }
    std::optional<std::string> line;
    if (AccountPerRequest) {
      const auto password = PasswordOf(account);
      if (password) line = JoinRequestLine({"11", account, *password, ""});
    } else {
      line = JoinRequestLine({"11", account, "4", ""});
    }
    if (!line) continue;
    const auto queriedAt = std::chrono::steady_clock::now();
    SendTableQuery(*line, 11, [this, l = *line, account, queriedAt](const TRequestOutcome& o, TTradeTable&& table) {
      if (o.state != TSendState::kReplied) return ReportFailure(l, o);
      for (const TTableRow& row : table.rows) RememberOrderNumber(account, row.Cell(kCellOrderNo));
      SettleUnknownOrders(account, table.rows, queriedAt);
    });
  }
}

void TfrmMain_Entrust::SettleUnknownOrders(const std::string& account, const std::vector<TTableRow>& rows,
                                           std::chrono::steady_clock::time_point queriedAt) {
  // A listed order settles one unknown order at most, so two alike orders of unknown
  // result need two rows.
  std::vector<std::string> claimed;
  std::vector<TUnknownOrder> open;
  for (TUnknownOrder& unknown : unknownOrders_) {
    const TOrder& o = unknown.order;
    if (o.account != account || unknown.conditional) {
      open.push_back(std::move(unknown));
      continue;
    }
    const std::string what = WhatOf(o);
    const std::string whose = account == ActiveAccount ? std::string() : "帐户" + account + "：";
    bool found = false;
    for (const TTableRow& row : rows) {
      const std::string& number = row.Cell(kCellOrderNo);
      if (number.empty() || std::find(unknown.numbersBefore.begin(), unknown.numbersBefore.end(), number) !=
                                unknown.numbersBefore.end() ||
          std::find(claimed.begin(), claimed.end(), number) != claimed.end()) {
        continue;
      }
      const auto price = TPrice::Parse(TrimControls(row.Cell(kCellPrice)));
      const auto lots = ParsePlainInteger(TrimControls(row.Cell(kCellLots)));
      const bool sameLots = lots && (o.lots == 0 || *lots == o.lots);
      if (TrimControls(row.Cell(kCellCode)) == o.code && price && *price == o.price && sameLots &&
          SideOfCell(row.Cell(kCellSide)) == o.side - 1) {
        claimed.push_back(number);
        AddMessage(whose + "委托" + number + "（" + what + "）已在服务器上，请勿重复下单", false);
        found = true;
        break;
      }
    }
    if (found) continue;
    // Not in the list: proof only once the server has had a whole reply time-out more.
    if (queriedAt - unknown.at < std::chrono::milliseconds(requestReadTimeoutMs)) {
      open.push_back(std::move(unknown));
      continue;
    }
    AddMessage(whose + "服务器上没有这笔委托（" + what + "），可以重新下单", false);
  }
  unknownOrders_ = std::move(open);
}

void TfrmMain_Entrust::SettleUnknownAutoOrders(const std::string& account, const TTradeTable& list,
                                               std::chrono::steady_clock::time_point queriedAt) {
  // The list's columns are the server's: those found by caption must agree; a row of the
  // list is the order when its caption is a number the list didn't hold when it was sent.
  auto column = [&](std::initializer_list<const char*> captions) {
    for (const char* caption : captions) {
      const int at = list.ColumnOf(caption);
      if (at > 0) return at;
    }
    return -1;
  };
  const int codeColumn = column({"合约", "代码", "合约号"});
  const int lotsColumn = column({"手数", "数量"});
  const int priceColumn = column({"价格", "委托价格"});
  const int triggerColumn = column({"触发价", "触发价格"});
  auto agrees = [](const TTableRow& row, int at, const std::function<bool(std::string_view)>& same) {
    return at < 0 || same(TrimControls(row.Cell(static_cast<size_t>(at - 1))));
  };
  std::vector<std::string> claimed;
  std::vector<TUnknownOrder> open;
  for (TUnknownOrder& unknown : unknownOrders_) {
    const TOrder& o = unknown.order;
    if (o.account != account || !unknown.conditional) {
      open.push_back(std::move(unknown));
      continue;
    }
    const auto trigger = TPrice::Parse(TrimControls(unknown.conditional->triggerPrice));
    const std::string what = WhatOf(o, unknown.conditional);
    const std::string whose = account == ActiveAccount ? std::string() : "帐户" + account + "：";
    bool found = false;
    for (const TTableRow& row : list.rows) {
      const std::string number(TrimControls(row.caption));
      const auto& before = unknown.numbersBefore;
      if (number.empty() || std::find(before.begin(), before.end(), number) != before.end() ||
          std::find(claimed.begin(), claimed.end(), number) != claimed.end()) {
        continue;
      }
      const bool same =
          agrees(row, codeColumn, [&](std::string_view cell) { return cell == o.code; }) &&
          agrees(row, lotsColumn, [&](std::string_view cell) { return ParsePlainInteger(cell) == o.lots; }) &&
          agrees(row, priceColumn, [&](std::string_view cell) { return TPrice::Parse(cell) == o.price; }) &&
          agrees(row, triggerColumn, [&](std::string_view cell) { return trigger && TPrice::Parse(cell) == trigger; });
      if (!same) continue;
      claimed.push_back(number);
      AddMessage(whose + "自动单" + number + "（" + what + "）已在服务器上，请勿重复下单", false);
      found = true;
      break;
    }
    if (found) continue;
    // Not in the list: proof only once the server has had a whole reply time-out more.
    if (queriedAt - unknown.at < std::chrono::milliseconds(requestReadTimeoutMs)) {
      open.push_back(std::move(unknown));
      continue;
    }
    AddMessage(whose + "服务器上没有这笔自动单（" + what + "），可以重新下单", false);
  }
  unknownOrders_ = std::move(open);
}

}  // namespace qerno::trading

// The trading window's orders of unknown result: every order handed to the worker is
// tracked until its reply is handled; one whose reply was lost, or dropped by a sign-out
// or a new login, stays unknown, kept with its account, until a list of that account's
// orders that leaves no state out shows it, or shows it absent a whole reply time-out
// after the server last could have acted on it.
#include <algorithm>
#include <iterator>

#include "trading/frm_main_entrust.h"
#include "trading/frm_main_entrust_p.h"

namespace qerno::trading {

namespace {

const char* const kUnknownOrderText = "委托结果未知：请求已发出但未收到回复，正在查询委托，请核对后再下单";

// Lots of 0: the server divides the order among the accounts (one request for several).
std::string WhatOf(const TOrder& o) {
  return o.code + " " + (o.lots > 0 ? std::to_string(o.lots) + "手 " : std::string()) + o.price.ToText();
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
  if (number.empty()) return;
  auto it = std::find_if(seenOrderNumbers_.begin(), seenOrderNumbers_.end(),
                         [&](const auto& entry) { return entry.first == account; });
  if (it == seenOrderNumbers_.end()) {
    seenOrderNumbers_.emplace_back(account, std::vector<std::string>{});
    it = std::prev(seenOrderNumbers_.end());
  }
  if (std::find(it->second.begin(), it->second.end(), number) == it->second.end()) it->second.push_back(number);
}

std::vector<std::string> TfrmMain_Entrust::KnownOrderNumbers(const std::string& account) const {
  std::vector<std::string> numbers;
  for (const auto& [owner, seen] : seenOrderNumbers_) {
    if (owner == account) numbers = seen;
  }
  auto add = [&](const std::vector<TTableRow>& rows) {
    for (const TTableRow& row : rows) {
      const std::string& number = row.Cell(kCellOrderNo);
      if (!number.empty() && std::find(numbers.begin(), numbers.end(), number) == numbers.end())
        numbers.push_back(number);
    }
  };
  if (account == ActiveAccount) add(Orders.Rows());
  for (const auto& [owner, table] : accountOrders_) {
    if (owner == account) add(table.rows);
  }
  return numbers;
}

uint64_t TfrmMain_Entrust::OrderGoesOut(const TOrder& order) {
  // The numbers known now are the orders that were there before this one.
  ordersInFlight_.push_back(
      TOrderInFlight{++nextOrderId_, order, OwnerOf(order.account), KnownOrderNumbers(order.account),
                     std::chrono::steady_clock::now()});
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
  unknownOrders_.push_back(TUnknownOrder{sent.order, sent.owner, sent.numbersBefore, at});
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
                                           sent.sentAt + std::chrono::milliseconds(requestReadTimeoutMs)});
  }
  ordersInFlight_.clear();
  for (TUnknownOrder& unknown : unknownOrders_) keptUnknownOrders_.push_back(std::move(unknown));
  unknownOrders_.clear();
  seenOrderNumbers_.clear();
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
                   WhatOf(unknown.order),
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
  std::vector<std::string> asked;
  for (const TUnknownOrder& unknown : unknownOrders_) {
    const std::string& account = unknown.order.account;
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
    if (o.account != account) {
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

}  // namespace qerno::trading

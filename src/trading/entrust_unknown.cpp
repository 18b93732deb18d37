// The trading window's orders of unknown result: every order handed to the worker is
// tracked until its reply is handled; one whose reply was lost, or dropped by a sign-out
// or a new login, stays unknown, kept with its account and server, until a list of that
// account's orders that leaves no state out shows it, or shows it absent a whole reply
// time-out after the server last could have acted on it. A conditional order (自动单) is
// tracked alike, by the account's conditional orders list. A listed order is taken for it
// only when every field the list shows agrees and no other listed order could be it as
// well; otherwise it stays unknown. Where listed orders leave it unclear for good, it stays
// shown as unknown, the user is told once, and the ticket opens again: only the user can
// tell which order is which. The lists are read and searched on the worker, so a list of
// any size costs the GUI thread no step per row.
#include <algorithm>
#include <iterator>

#include "trading/frm_main_entrust.h"
#include "trading/frm_main_entrust_p.h"

namespace qerno::trading {

namespace {

const char* const kUnknownOrderText = "委托结果未知：请求已发出但未收到回复，正在查询委托，请核对后再下单";
// The notice of orders whose replies were lost: what it tells is over once no order waits
// for a list to settle it.
const char* const kOrdersLostKey = "orders lost";

// Lots of 0: the server divides the order among the accounts (one request for several).
std::string WhatOf(const TOrder& o, const std::optional<TOrderTrigger>& conditional = std::nullopt) {
  const std::string what =
      o.code + " " + (o.lots > 0 ? std::to_string(o.lots) + "手 " : std::string()) + o.price.ToText();
  if (!conditional) return what;
  return "自动单 " + what + " 最新价" + conditional->condition + conditional->price.ToText();
}

bool SharesANumber(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return std::any_of(a.begin(), a.end(), [&](const std::string& n) { return std::find(b.begin(), b.end(), n) != b.end(); });
}

}  // namespace

bool TfrmMain_Entrust::UnknownOrdersOpen() const {
  return std::any_of(unknownOrders_.begin(), unknownOrders_.end(), [](const TUnknownOrder& u) { return u.unclear.empty(); });
}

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

std::string TfrmMain_Entrust::ServerKey() const {
  return server_ ? server_->host + ":" + std::to_string(server_->port) : std::string();
}

std::string TfrmMain_Entrust::NumbersKey(const std::string& account) const {
  return TOrderNumbers::Key(ServerKey(), account);
}

std::string TfrmMain_Entrust::ConditionalNumbersKey(const std::string& account) const {
  return TOrderNumbers::ConditionalKey(ServerKey(), account);
}

void TfrmMain_Entrust::OrderNumberTaken(const std::string& account, const std::string& reply) {
  orderNumbers_->Taken(NumbersKey(account),
                       OrderNumberAfterWei(Kind() == TInterfaceKind::kSecond ? Field(reply, 0, '|') : reply));
}

uint64_t TfrmMain_Entrust::OrderGoesOut(const TOrder& order, const std::optional<TOrderTrigger>& conditional) {
  // A number met from this turn on may be this order's; one met before was there before
  // it. The turns are those of the orders and the conditional orders alike.
  ordersInFlight_.push_back(TOrderInFlight{++nextOrderId_, order, OwnerOf(order.account), ServerKey(),
                                           orderNumbers_->NextTurn(), orderNumbers_, std::chrono::steady_clock::now(),
                                           conditional});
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
  unknownOrders_.push_back(
      TUnknownOrder{sent.id, sent.order, sent.owner, sent.server, sent.turn, sent.numbers, at, sent.conditional});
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
  if (!OrderPageShown) dialogs_.Tell(kUnknownOrderText, kOrdersLostKey);
}

void TfrmMain_Entrust::KeepUnknownOrdersOfEndedLogin() {
  // A reply still out is dropped with the login: the server may take the order until the
  // client would have stopped waiting for it.
  for (TOrderInFlight& sent : ordersInFlight_) {
    unknownOrders_.push_back(TUnknownOrder{sent.id, std::move(sent.order), std::move(sent.owner), std::move(sent.server),
                                           sent.turn, std::move(sent.numbers),
                                           sent.sentAt + std::chrono::milliseconds(requestReadTimeoutMs),
                                           std::move(sent.conditional)});
  }
  ordersInFlight_.clear();
  for (TUnknownOrder& unknown : unknownOrders_) keptUnknownOrders_.push_back(std::move(unknown));
  unknownOrders_.clear();
  // The next login meets its numbers afresh; the orders kept keep the numbers they left in.
  orderNumbers_ = std::make_shared<TOrderNumbers>();
  conditionalsListed_.clear();
  // The next login asks, and tells, afresh.
  listRetries_.clear();
  failuresTold_.clear();
}

void TfrmMain_Entrust::ShowKeptUnknownOrders(const std::string& account) {
  const std::string server = ServerKey();
  const std::string whose = account == ActiveAccount ? "" : "帐户" + account + "：";
  // Amendments the last login of this account cut short: their new orders were not sent.
  std::vector<TKeptAmendment> otherAmendments;
  for (TKeptAmendment& a : keptAmendments_) {
    if (a.account != account || a.server != server) {
      otherAmendments.push_back(std::move(a));
      continue;
    }
    const std::string text = whose + "改价未完成：委托" + a.orderNo + "改价为" + a.order.price.ToText() + "时已退出登录，" +
                             (a.cancelConfirmed ? "撤单已成功" : "撤单结果未知") + "，新委托（" + a.order.code + " " +
                             a.order.price.ToText() + "）未发出，请核对委托后重新下单";
    AddMessage(text, true);
    if (!OrderPageShown) dialogs_.Tell(text);
  }
  keptAmendments_ = std::move(otherAmendments);

  std::vector<TUnknownOrder> still;
  bool open = false;
  // The lists that settle the open ones, each asked once: the conditional orders lists,
  // and the orders lists of accounts other than the one logging in (an account typed in
  // the ticket), whose own list its login asks for next.
  std::vector<std::string> lists, conditionalLists;
  for (TUnknownOrder& unknown : keptUnknownOrders_) {
    // The same account on another server is another account: its list says nothing of it.
    if (unknown.owner != account || unknown.server != server) {
      still.push_back(std::move(unknown));
      continue;
    }
    if (unknown.unclear.empty()) {
      AddMessage(std::string(kUnknownOrderText) + "：" + whose + WhatOf(unknown.order, unknown.conditional), true);
      StatusPanels[3] = "委托结果未知";
      open = true;
      auto& asked = unknown.conditional ? conditionalLists : lists;
      if ((unknown.conditional || unknown.order.account != account) &&
          std::find(asked.begin(), asked.end(), unknown.order.account) == asked.end()) {
        asked.push_back(unknown.order.account);
      }
    } else {
      // No list will settle it: shown again as it stands, and not asked for. The orders
      // that could be it are met before any order this login sends, so that none of them
      // is ever taken for one of those.
      const std::string& owner = unknown.order.account;
      const std::string key = unknown.conditional ? ConditionalNumbersKey(owner) : NumbersKey(owner);
      for (const std::string& number : unknown.couldBe) orderNumbers_->Seen(key, number);
      AddMessage(whose + unknown.unclear, true);
      if (!open) StatusPanels[3] = whose + unknown.unclear;
    }
    unknownOrders_.push_back(std::move(unknown));
  }
  keptUnknownOrders_ = std::move(still);
  for (const std::string& a : lists) QueryOrdersOfEveryState(a);
  for (const std::string& a : conditionalLists) QueryAutoOrdersOf(a);
}

bool TfrmMain_Entrust::QueryListsEveryState() const {
  // The account-per-request interface has no state filter; an empty one leaves none out.
  return AccountPerRequest || settings.queryStatus.empty();
}

std::string TfrmMain_Entrust::ListKey(const std::string& account, bool conditional) {
  return (conditional ? "111|" : "11|") + account;
}

bool TfrmMain_Entrust::ListDue(const std::string& key) const {
  const auto it = std::find_if(listRetries_.begin(), listRetries_.end(), [&](const auto& r) { return r.first == key; });
  return it == listRetries_.end() || ticks_ >= it->second.dueTick;
}

void TfrmMain_Entrust::ListAnswered(const std::string& key, bool read) {
  auto it = std::find_if(listRetries_.begin(), listRetries_.end(), [&](const auto& r) { return r.first == key; });
  if (read) {
    if (it != listRetries_.end()) listRetries_.erase(it);
    return;
  }
  if (it == listRetries_.end()) it = listRetries_.insert(listRetries_.end(), {key, TListRetry{}});
  TListRetry& retry = it->second;
  // A server that can't be reached, or that refuses the lists, is asked less and less
  // often, but still asked: only a list read settles the order.
  if (retry.failed < 32) ++retry.failed;
  const uint64_t wait = std::min<uint64_t>(uint64_t{1} << std::min(retry.failed - 1, 16u), kListRetryMaxTicks);
  retry.dueTick = ticks_ + wait;
}

void TfrmMain_Entrust::CheckUnknownOrders() {
  std::vector<std::string> asked, askedConditional;
  for (const TUnknownOrder& unknown : unknownOrders_) {
    if (!unknown.unclear.empty()) continue;  // no list will settle it
    const std::string& account = unknown.order.account;
    if (unknown.conditional) {
      if (std::find(askedConditional.begin(), askedConditional.end(), account) != askedConditional.end()) continue;
      askedConditional.push_back(account);
      if (ListDue(ListKey(account, true))) QueryAutoOrdersOf(account);
      continue;
    }
    if (std::find(asked.begin(), asked.end(), account) != asked.end()) continue;
    asked.push_back(account);
    if (!ListDue(ListKey(account, false))) continue;
    if (account == ActiveAccount) {
      // The list the user sees, with the user's filter: it settles too when it leaves
      // no state out.
      QueryOrders();
      if (QueryListsEveryState()) continue;
    }
    QueryOrdersOfEveryState(account);
  }
}

void TfrmMain_Entrust::QueryOrdersOfEveryState(const std::string& account) {
  std::optional<std::string> line;
  if (AccountPerRequest) {
    const auto password = PasswordOf(account);
    if (password) line = JoinRequestLine({"11", account, *password, ""});
  } else {
    line = JoinRequestLine({"11", account, "4", ""});
  }
  if (!line) return;
  const auto queriedAt = std::chrono::steady_clock::now();
  SendOrdersQuery(*line, account, true,
                  [this, l = *line, account, queriedAt](const TRequestOutcome& o, TOrdersListing&& listing) {
                    ListAnswered(ListKey(account, false), o.state == TSendState::kReplied && listing.read);
                    if (o.state != TSendState::kReplied) return ReportFailure(l, o);
                    SettleUnknownOrders(account, listing.candidates, queriedAt);
                  });
}

void TfrmMain_Entrust::ListOrdersAtLogin(const std::string& account) {
  // Until it is read (on the worker: an order may leave meanwhile), a listed order of the
  // account may be one placed before the login, and is never taken for an order of
  // unknown result.
  if (account == ActiveAccount) {
    QueryOrders();
    if (QueryListsEveryState()) return;
  }
  QueryOrdersOfEveryState(account);
}

void TfrmMain_Entrust::ListConditionalsOfOtherAccounts() {
  // In login mode 2 the ticket's account is the active one's, and the page lists that.
  if (settings.loginMode == 2) return;
  for (const TAccount& a : accounts_) {
    if (a.user == ActiveAccount ||
        std::find(conditionalsListed_.begin(), conditionalsListed_.end(), a.user) != conditionalsListed_.end()) {
      continue;
    }
    QueryAutoOrdersOf(a.user);
  }
}

void TfrmMain_Entrust::SettleUnknownOrders(const std::string& account, const std::vector<TListedCandidates>& listed,
                                           std::chrono::steady_clock::time_point queriedAt, bool conditional) {
  const std::string key = conditional ? ConditionalNumbersKey(account) : NumbersKey(account);
  const std::string server = ServerKey();
  // What the user reads: an order, or a conditional order, and its list.
  const std::string noun = conditional ? "自动单" : "委托";
  // The orders of unknown result the list was searched for, with the listed orders that
  // may still be each: one settled or replied since is some other order's.
  struct TPending {
    size_t at;
    const TListedCandidates* listed;
    std::vector<std::string> numbers;
    bool settled = false;
  };
  std::vector<TPending> pending;
  for (size_t i = 0; i < unknownOrders_.size(); ++i) {
    const TUnknownOrder& u = unknownOrders_[i];
    if (u.order.account != account || u.server != server || u.conditional.has_value() != conditional) continue;
    const auto found = std::find_if(listed.begin(), listed.end(), [&](const TListedCandidates& c) { return c.id == u.id; });
    if (found == listed.end()) continue;  // sent after the list was asked for
    pending.push_back(TPending{i, &*found, {}});
  }
  auto stillOpen = [&](TPending& p) {
    const TUnknownOrder& u = unknownOrders_[p.at];
    const TOrderNumbers& left = u.numbers ? *u.numbers : *orderNumbers_;
    std::erase_if(p.numbers,
                  [&](const std::string& n) { return !TOrderNumbers::MayBe(left, *orderNumbers_, key, n, u.turn); });
  };
  for (TPending& p : pending) {
    p.numbers = p.listed->numbers;
    stillOpen(p);
  }
  // An order of the account whose reply is still out may be named one of the listed
  // orders by that reply, which then is not the order of unknown result.
  const bool replyOut = std::any_of(ordersInFlight_.begin(), ordersInFlight_.end(), [&](const TOrderInFlight& f) {
    return f.order.account == account && f.server == server;
  });
  std::string toldNow;  // of the orders no list will settle, as told in the message list

  for (TPending& p : pending) {
    TUnknownOrder& u = unknownOrders_[p.at];
    const std::string what = WhatOf(u.order, u.conditional);
    const std::string whose = account == ActiveAccount ? std::string() : "帐户" + account + "：";
    stillOpen(p);
    // Alike orders of unknown result may share listed orders, one each; a listed order
    // that could also be another, different order, or more listed orders than alike
    // orders of unknown result, leave it open which is which.
    size_t alike = 1;
    bool otherShares = false;
    for (TPending& q : pending) {
      if (&q == &p || q.settled) continue;
      stillOpen(q);
      if (!SharesANumber(p.numbers, q.numbers)) continue;
      const TUnknownOrder& other = unknownOrders_[q.at];
      if (AlikeOrders(u.order, u.conditional, other.order, other.conditional)) ++alike;
      else otherShares = true;
    }
    // Before a list of every state was read, a listed order may also be one placed before
    // the login: not even one alike listed order is known to be this one.
    const bool earlier = p.listed->mayBeEarlier && !p.numbers.empty();
    const bool unclear = p.listed->unreadable || p.listed->more || otherShares || p.numbers.size() > alike || earlier;
    if (unclear) {
      // Asked a whole reply time-out after it left, the list holds it if the server took
      // it. Listed orders stay on the day's list, so once no reply can name one of them,
      // no later list tells them apart: it stays shown as unknown, the user is told once,
      // the lists are no longer asked for it, and the ticket opens again; the user, told
      // to check the orders, is the only one who can decide.
      const bool forGood = !replyOut && queriedAt - u.at >= std::chrono::milliseconds(requestReadTimeoutMs);
      if (forGood && u.unclear.empty()) {
        std::string which;
        for (const std::string& n : p.numbers) which += (which.empty() ? "" : "、") + n;
        std::string text;
        if (p.numbers.size() >= 2) {
          text = noun + which + (p.listed->more ? "等" : "") + "都可能是这笔" + noun + "（" + what + "）";
        } else if (otherShares) {
          text = noun + which + "可能是这笔" + noun + "（" + what + "），也可能是另一笔结果未知的" + noun;
        } else if (earlier && !p.listed->unreadable) {
          text = noun + which + "可能是这笔" + noun + "（" + what + "），也可能是此前下的" + noun;
        } else {
          text = noun + "列表中有无法识别的" + noun + "，可能是这笔" + noun + "（" + what + "）";
        }
        u.unclear = noun + "结果仍未知：" + text + "，请核对" + noun + "后再下单";
        u.couldBe = p.numbers;
        AddMessage(whose + u.unclear, true);
        StatusPanels[3] = whose + u.unclear;
        toldNow += (toldNow.empty() ? "" : "\r\n") + whose + u.unclear;
      }
      continue;
    }
    if (!p.numbers.empty()) {
      // Alike orders share the listed orders one each, but a later one can't be a listed
      // order met before it left: this one takes first a listed order no other can be.
      std::string number = p.numbers.front();
      for (const std::string& n : p.numbers) {
        const bool shared = std::any_of(pending.begin(), pending.end(), [&](const TPending& q) {
          return &q != &p && !q.settled && std::find(q.numbers.begin(), q.numbers.end(), n) != q.numbers.end();
        });
        if (!shared) {
          number = n;
          break;
        }
      }
      orderNumbers_->Taken(key, number);
      AddMessage(whose + noun + number + "（" + what + "）已在服务器上，请勿重复下单", false);
      p.settled = true;
      continue;
    }
    // Not in the list: proof only once the server has had a whole reply time-out more.
    if (queriedAt - u.at < std::chrono::milliseconds(requestReadTimeoutMs)) continue;
    AddMessage(whose + "服务器上没有这笔" + noun + "（" + what + "），可以重新下单", false);
    p.settled = true;
  }

  std::vector<bool> settled(unknownOrders_.size(), false);
  for (const TPending& p : pending) settled[p.at] = p.settled;
  std::vector<TUnknownOrder> open;
  for (size_t i = 0; i < unknownOrders_.size(); ++i) {
    if (!settled[i]) open.push_back(std::move(unknownOrders_[i]));
  }
  unknownOrders_ = std::move(open);
  // A notice still waiting behind a box would tell of orders no longer unknown.
  if (!UnknownOrdersOpen()) dialogs_.Withdraw(kOrdersLostKey);
  // The ticket opens again on this word: a box, so that it is read before the next order.
  if (!toldNow.empty()) dialogs_.Tell(toldNow);
}

}  // namespace qerno::trading

// The trading window's further accounts: logging them in, their shares of an order, the
// multi-account order, the merged order view and cancelling every open order.
#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "trading/frm_main_entrust.h"
#include "trading/frm_main_entrust_p.h"
#include "trading/merged_orders.h"

namespace qerno::trading {

namespace {

platform::IniFile ShareFile() { return platform::IniFile(platform::AppPath("TradeUserCfgList.ini")); }

// The order replies of one "统计", gathered on the workers that read them; the worker of
// the last reply parses and matches them all, so the GUI thread only takes the tables.
struct TMergeJob {
  std::mutex mutex;
  std::vector<std::string> users;                   // the ticked accounts, in list order
  std::vector<std::optional<std::string>> replies;  // the usable replies, by account
  size_t left = 0;
  bool secondKind = false;
  std::vector<std::pair<std::string, TTradeTable>> tables;  // each usable reply, parsed
  std::shared_ptr<TOrderNumbers> numbers;  // the numbers each account's list shows are recorded
  std::vector<std::string> keys;           // by account, as users
  TMergedOrders merged;
  TTradeTable mergedTable;
};

void GatherAccountOrders(TMergeJob& job, size_t index, const TRequestOutcome& o) {
  std::lock_guard lock(job.mutex);
  if (o.state == TSendState::kReplied && !Contains(o.reply, "失败")) job.replies[index] = o.reply;
  if (--job.left > 0) return;
  std::vector<std::string> texts;
  for (size_t i = 0; i < job.users.size(); ++i) {
    if (!job.replies[i]) continue;
    job.tables.emplace_back(job.users[i], ParseTableReply(*job.replies[i], 11, job.secondKind));
    job.numbers->SeenRows(job.keys[i], job.tables.back().second.rows);
    texts.push_back(std::move(*job.replies[i]));
  }
  job.merged = MergeOrderReplies(texts);
  if (job.merged.outcome == TMergedOrders::Outcome::kMerged) {
    job.mergedTable = ParseTableReply(job.merged.reply, 11, job.secondKind);
  }
}

}  // namespace

TfrmMain_Entrust::TAccountShare TfrmMain_Entrust::ReadAccountShare(const std::string& user) {
  TAccountShare share;
  const platform::IniFile ini = ShareFile();
  const auto num = ParsePlainInteger(TrimControls(ini.ReadString(user, "Num", "0")), true);
  share.num = num ? *num : 0;
  share.bfb = std::string(TrimControls(ini.ReadString(user, "BFB", "0")));
  return share;
}

bool TfrmMain_Entrust::SaveAccountShare(const std::string& user, int64_t num, const std::string& bfb) {
  const auto value = TPrice::Parse(TrimControls(bfb));
  if (!value) {
    dialogs_.Inform("请输入正确的浮点值");
    return false;
  }
  if (*value > TPrice::FromInteger(1)) {
    dialogs_.Inform("资金比例不能大于1，即不能超出全额资金下单");
    return false;
  }
  // A negative count would be an order of negative lots.
  if (num < 0 || num > 1'000'000 || user.empty() || !IsSafeField(user)) {
    dialogs_.Inform("手数不正确");
    return false;
  }
  platform::IniFile ini = ShareFile();
  return ini.WriteString(user, "Num", std::to_string(num)) && ini.WriteString(user, "BFB", value->ToText());
}

void TfrmMain_Entrust::LoginFurtherAccount(const std::string& user, const std::string& password) {
  if (!TradeLoggedIn || furtherLoginBusy_ || closed_) return;
  if (user.empty()) {
    dialogs_.Inform("用户名不能为空！");
    return;
  }
  // Exact on the account: user 123 is not user 9123.
  if (std::any_of(accounts_.begin(), accounts_.end(), [&](const TAccount& a) { return a.user == user; })) {
    dialogs_.Inform("此用户已登陆");
    return;
  }
  const auto line = JoinRequestLine({"0", std::to_string(settings.loginMode), user, password});
  if (!line || Contains(user, "->") || Contains(password, "->")) {
    dialogs_.Inform("用户名或密码含有非法字符");
    return;
  }
  furtherLoginBusy_ = true;
  Send(*line, [this, user, password](const TRequestOutcome& o) {
    furtherLoginBusy_ = false;
    const std::string reply = o.state == TSendState::kReplied ? o.reply : std::string(kSyncReadFailed);
    if (!ReplySucceeded(reply)) {
      if (!reply.empty()) dialogs_.Tell(reply);
      return;
    }
    if (std::any_of(accounts_.begin(), accounts_.end(), [&](const TAccount& a) { return a.user == user; })) return;
    const std::string display = AccountPerRequest ? Field(reply, 1, '|') : MessageOf(reply);
    accounts_.push_back(TAccount{user, password, display});
    // The list is built again; no check mark survives it.
    AccountChecked.assign(accounts_.size(), false);
    ShowKeptUnknownOrders(user);
    ListOrdersAtLogin(user);
    // The 自动单 ticket may name it from now on.
    if (PageShown == TPage::kAuto) ListConditionalsOfOtherAccounts();
  });
  Notify();
}

void TfrmMain_Entrust::MakeAccountActive(size_t index) {
  // Not while an order's reply is out, or an amendment runs: the switch would drop it.
  if (!TradeLoggedIn || index >= accounts_.size() || placing_ || accountSendBusy_ || !ordersInFlight_.empty() ||
      !amendments_.empty()) {
    return;
  }
  const TAccount account = accounts_[index];
  if (account.user == ActiveAccount) return;
  // The lists, replies and rows of the account before are its own, never the next one's.
  PrePlaced.Save(ActiveAccount);
  PrePlaced.Load(account.user);
  ++generation_;
  DisposeLater(std::make_tuple(Orders.Clear(), std::exchange(Positions, {}), std::exchange(Fills, {}),
                               std::exchange(FillSummary, {})));
  Funds = {};
  AutoOrders = {};
  AutoCloseRows = {};
  historyBusy_ = billBusy_ = billConfirmBusy_ = autoBusy_ = autoCloseBusy_ = mergeBusy_ = false;
  // Nothing has been asked for this account yet.
  QueryButtons = {};
  BillReceived = billShownIsReceived_ = false;
  ActiveAccount = account.user;
  activePassword_ = account.password;
  Ticket.account = AutoClose.account = account.user;
  StatusPanels[1] = account.displayName;
  MenuClick(99);
  if (PageShown != TPage::kFunds) RefreshFunds(TClickBy::kWindow);
  Notify();
}

bool TfrmMain_Entrust::AccountsChosen() const {
  return accounts_.size() >= 2 && std::find(AccountChecked.begin(), AccountChecked.end(), true) != AccountChecked.end();
}

void TfrmMain_Entrust::SendToAccounts(const TOrder& order) {
  if (accountSendBusy_ || closed_ || !TradeLoggedIn) return;
  AccountSend.clear();
  for (size_t i = 0; i < accounts_.size(); ++i) {
    const bool chosen = i < AccountChecked.size() && AccountChecked[i];
    AccountSend.push_back({accounts_[i].user, accounts_[i].displayName, chosen ? "" : "未选择", chosen});
  }
  // Set before the first request: nothing that runs while the rows go out starts them again.
  accountSendBusy_ = true;
  lostInSend_.clear();
  if (DingdianInterface) {
    // One request for every chosen account; the server divides the order.
    std::string accountsText;
    for (TAccountSendRow& row : AccountSend) {
      if (!row.chosen) continue;
      row.status = "开始下单";
      const TAccountShare share = ReadAccountShare(row.account);
      const auto password = PasswordOf(row.account);
      if (!password || !IsSafeField(*password) || Contains(*password, ";") || Contains(row.account, ";")) {
        row.status = "资金帐号错误";
        continue;
      }
      accountsText += row.account + "|" + *password + "|" + std::to_string(share.num) + "|" + share.bfb + "|;";
    }
    const auto head = JoinRequestLine({"111111", order.code, std::to_string(order.lots), order.price.ToText(),
                                       std::to_string(order.side), order.openClose, UseAccountShares ? "1" : "0"},
                                      true);
    if (!head || accountsText.empty()) {
      accountSendBusy_ = false;
      Notify();
      return;
    }
    Orders.OrderSent();
    // Each account's order is tracked on its own; the server sets its lots.
    std::vector<std::pair<std::string, uint64_t>> ids;
    for (const TAccountSendRow& row : AccountSend) {
      if (!row.chosen || row.status != "开始下单") continue;
      TOrder each = order;
      each.account = row.account;
      each.lots = 0;
      ids.emplace_back(row.account, OrderGoesOut(each));
    }
    Send(*head + ";" + accountsText, [this, ids](const TRequestOutcome& o) {
      accountSendBusy_ = false;
      const std::string unknownText = "结果未知：请求已发出但未收到回复，请先查询各帐户委托";
      const std::string text = o.state == TSendState::kReplied  ? o.reply
                               : o.state == TSendState::kUnknown ? unknownText
                                                                 : "委托未发出：" + std::string(kAsyncFailed);
      if (o.state != TSendState::kReplied || !Contains(text, "$")) {
        for (TAccountSendRow& row : AccountSend) {
          if (row.chosen && row.status == "开始下单") row.status = text;
        }
      } else {
        std::string lines = text;
        std::replace(lines.begin(), lines.end(), '$', '\n');
        for (const std::string& line : SplitFields(TrimControls(lines), '\n')) {
          const std::string user(TrimControls(Field(line, 0, '|')));
          for (TAccountSendRow& row : AccountSend) {
            if (row.chosen && row.account == user) row.status = Field(line, 1, '|');
          }
          if (ReplySucceeded(Field(line, 1, '|'))) OrderNumberTaken(user, Field(line, 1, '|'));
        }
        // An account the reply says nothing of may hold its order as well.
        for (TAccountSendRow& row : AccountSend) {
          if (row.chosen && row.status == "开始下单") row.status = unknownText;
        }
      }
      std::vector<TOrder> lost;
      for (const auto& entry : ids) {
        const auto sent = OrderCameBack(entry.second);
        const bool unknown = std::any_of(AccountSend.begin(), AccountSend.end(), [&](const TAccountSendRow& row) {
          return row.account == entry.first && row.status == unknownText;
        });
        if (!sent || !unknown) continue;
        lost.push_back(sent->order);
        OrderResultLost(*sent, std::chrono::steady_clock::now(), false);
      }
      // Told as the send to one account tells it, not only in the rows of the window.
      TellOrdersLost(lost);
      ApplyEffects(Orders.OrderEnded());
      QueryOrders();
      FundsStale = true;
    });
    Notify();
    return;
  }
  SendToAccount(0, order);
}

void TfrmMain_Entrust::SendToAccount(size_t index, TOrder order) {
  while (index < AccountSend.size() && !AccountSend[index].chosen) ++index;
  if (index >= AccountSend.size() || closed_) {
    accountSendBusy_ = false;
    // Told as the send to one account tells it, not only in the rows of the window.
    TellOrdersLost(lostInSend_);
    lostInSend_.clear();
    // The active account's own list shows what it was given.
    QueryOrders();
    FundsStale = true;
    Notify();
    return;
  }
  TAccountSendRow& row = AccountSend[index];
  row.status = "开始下单";
  order.account = row.account;
  if (!UseAccountShares || (order.openClose == "1" && ReadAccountShare(row.account).num > 0)) {
    if (UseAccountShares) {
      order.lots = ReadAccountShare(row.account).num;
      row.status = "使用自定手数开仓：" + std::to_string(order.lots) + "手";
    }
    SendAccountOrder(index, order);
    return;
  }
  // The lots come from the account's maximum (request 200).
  const auto password = PasswordOf(row.account);
  const bool second = Kind() == TInterfaceKind::kSecond;
  const std::string side = std::to_string(order.side);
  const auto line = !password ? std::nullopt
                    : second  ? JoinRequestLine({"200", row.account, *password, order.code, order.openClose, side,
                                                 order.price.ToText()})
                              : JoinRequestLine({"200", row.account, order.code, order.openClose, side,
                                                 order.price.ToText()});
  const bool opening = order.openClose == "1";
  const TAccountShare share = ReadAccountShare(row.account);
  row.status = opening ? "使用自定资金比例：" + share.bfb + " 下单-正在获取可下手数" : "正在获取可平仓手数";
  if (!line) {
    row.status = "资金帐号错误";
    return SendToAccount(index + 1, order);
  }
  const uint64_t generation = generation_;
  Send(*line, [this, index, order, opening, share, second, generation](const TRequestOutcome& o) {
    if (generation != generation_ || index >= AccountSend.size()) return;
    TAccountSendRow& r = AccountSend[index];
    if (o.state != TSendState::kReplied || Contains(o.reply, "失败")) {
      r.status = opening ? "最大下单数获取失败" : "最大平仓数获取失败";
      return SendToAccount(index + 1, order);
    }
    const std::string reply(TrimControls(o.reply));
    const auto a = ParsePlainInteger(TrimControls(Field(reply, 0, ';')), true);
    const auto b = ParsePlainInteger(TrimControls(Field(reply, 1, ';')), true);
    int64_t lots = 0;
    TOrder next = order;
    if (opening) {
      // n × BFB to the nearest lot, exactly (halves to even).
      const auto n = ParsePlainInteger(reply, true);
      const auto bfb = TPrice::Parse(share.bfb);
      if (n && bfb && *n > 0 && *n < 1'000'000) {
        const int64_t scaled = *n * bfb->units();
        const int64_t whole = scaled / TPrice::kScale, rest = scaled % TPrice::kScale;
        lots = whole + ((rest * 2 > TPrice::kScale || (rest * 2 == TPrice::kScale && whole % 2 == 1)) ? 1 : 0);
      }
      r.status = "使用自定资金比例：" + share.bfb + " 下单 " + std::to_string(lots) + " 手";
    } else if (!second) {
      lots = a.value_or(0);
      r.status = "平当前品种持仓：" + std::to_string(lots) + "手";
    } else if (order.openClose == "2") {
      lots = std::max<int64_t>(0, a.value_or(0) - b.value_or(0));
      r.status = "平当前品种老持仓：" + std::to_string(lots) + "手";
    } else {
      lots = b.value_or(0);
      r.status = "平当前品种今持仓：" + std::to_string(lots) + "手";
    }
    // Never an order of no lots, or of a count the server made up.
    if (lots < 1 || lots > 1'000'000) {
      r.status += "，可下手数不足，未下单";
      return SendToAccount(index + 1, order);
    }
    next.lots = lots;
    SendAccountOrder(index, next);
  });
}

void TfrmMain_Entrust::SendAccountOrder(size_t index, const TOrder& order) {
  const auto password = PasswordOf(order.account);
  const auto line = password ? BuildOrderLine(order, *password) : std::nullopt;
  if (!line) {
    AccountSend[index].status = "资金帐号错误";
    return SendToAccount(index + 1, order);
  }
  Orders.OrderSent();
  const uint64_t generation = generation_;
  const uint64_t id = OrderGoesOut(order);
  Send(*line, [this, index, id, generation](const TRequestOutcome& o) {
    const auto sent = OrderCameBack(id);
    if (generation != generation_ || index >= AccountSend.size() || !sent) return;
    TAccountSendRow& r = AccountSend[index];
    if (o.state == TSendState::kUnknown) {
      // The server may hold it: shown as unknown, never sent again from here, and
      // settled by that account's own orders list, whichever account is active.
      r.status = "结果未知：请求已发出但未收到回复，请先查询该帐户委托";
      lostInSend_.push_back(sent->order);
      OrderResultLost(*sent, std::chrono::steady_clock::now(), false);
    } else if (o.state == TSendState::kNotSent) {
      r.status = "委托未发出：" + std::string(kAsyncFailed);
    } else {
      r.status = ReplySucceeded(o.reply) ? "下单成功" : o.reply;
      if (ReplySucceeded(o.reply)) OrderNumberTaken(r.account, o.reply);
    }
    ApplyEffects(Orders.OrderEnded());
    SendToAccount(index + 1, sent->order);
  });
  Notify();
}

void TfrmMain_Entrust::QueryMergedOrders() {
  if (!TradeLoggedIn || mergeBusy_) return;
  std::vector<std::pair<std::string, std::string>> lines;
  for (size_t i = 0; i < accounts_.size(); ++i) {
    if (i >= AccountChecked.size() || !AccountChecked[i]) continue;
    const TAccount& a = accounts_[i];
    const auto line = AccountPerRequest ? JoinRequestLine({"11", a.user, a.password, ""})
                                        : JoinRequestLine({"11", a.user, "4", settings.queryStatus});
    if (line) lines.emplace_back(a.user, *line);
  }
  if (lines.size() < 2) {
    dialogs_.Inform("请先在多用户列表中选择1个以上用户");
    return;
  }
  mergeBusy_ = true;
  const TUserAsks asks(*this, true);
  auto job = std::make_shared<TMergeJob>();
  for (const auto& entry : lines) job->users.push_back(entry.first);
  job->replies.resize(lines.size());
  job->left = lines.size();
  job->secondKind = AccountPerRequest;
  job->numbers = orderNumbers_;
  for (const auto& entry : lines) job->keys.push_back(NumbersKey(entry.first));
  auto left = std::make_shared<size_t>(lines.size());
  const uint64_t generation = generation_;
  for (size_t i = 0; i < lines.size(); ++i) {
    Send(
        lines[i].second,
        [this, job, left, generation, l = lines[i].second](const TRequestOutcome& o) {
          if (generation != generation_) return;
          // An account's list that could not be read is told, each time the user asks.
          if (o.state != TSendState::kReplied) ReportFailure(l, o);
          if (--*left > 0) return;
          mergeBusy_ = false;
          // Everything was parsed and matched on the worker that read the last reply; the
          // tables it replaces are freed on a worker too.
          DisposeLater(std::exchange(accountOrders_, std::move(job->tables)));
          if (job->merged.outcome == TMergedOrders::Outcome::kBadTime) {
            // A list matched on a time it could not read would be a guess: the old one stays.
            dialogs_.Tell("委托时间无法识别，多用户委托未能统计");
            return;
          }
          if (job->merged.outcome != TMergedOrders::Outcome::kMerged) return;
          DisposeLater(std::exchange(MergedOrders, std::move(job->mergedTable)));
        },
        [job, i](const TRequestOutcome& o) { GatherAccountOrders(*job, i, o); });
  }
}

void TfrmMain_Entrust::CancelAllOpenOrders() {
  if (!TradeLoggedIn) return;
  std::vector<TCancelOfAll> cancels;
  // Every ticked account's own open orders, each once: the merged view hides orders that
  // were placed for one account only.
  for (const auto& entry : accountOrders_) {
    const std::string& user = entry.first;
    const auto& table = entry.second;
    const bool loggedIn = std::any_of(accounts_.begin(), accounts_.end(), [&](const TAccount& a) { return a.user == user; });
    if (!loggedIn) continue;
    for (const TTableRow& row : table.rows) {
      const std::string& s = row.caption;
      bool open = false;
      if (Kind() == TInterfaceKind::kSecond) {
        static const std::vector<std::string> kOpen{"n", "s", "a", "p", "等待报入", "正在申报", "已报入", "部分成交"};
        open = std::find(kOpen.begin(), kOpen.end(), s) != kOpen.end() || Contains(s, "未");
      } else {
        const bool final = s == "部撤" || s == "已撤" || s == "已成" || s == "废单" || s == "正撤";
        open = !final && (Contains(s, "报") || Contains(s, "部") || Contains(s, "撤废") || Contains(s, "未"));
      }
      const std::string orderNo(TrimControls(row.Cell(kCellOrderNo)));
      if (!open || orderNo.empty()) continue;
      std::optional<std::string> line;
      if (Kind() == TInterfaceKind::kSecond) {
        // The row's own account and its own password, or nothing.
        const std::string account(TrimControls(row.Cell(kCellAccount)));
        const auto password = account == user ? PasswordOf(account) : std::nullopt;
        const auto lots = ParsePlainInteger(row.Cell(kCellLots), true);
        const auto filled = ParsePlainInteger(row.Cell(kCellFilled), true);
        if (!password || !lots || !filled) {
          AddMessage("委托" + orderNo + "的帐号无法确认，未撤单", true);
          continue;
        }
        line = JoinRequestLine({"2", account, *password, row.Cell(10), row.Cell(kCellCode), BuySellCode(row.Cell(kCellSide)),
                                OpenCloseCode(row.Cell(kCellOpenClose)), "0", row.Cell(kCellLots), row.Cell(kCellPrice),
                                orderNo, std::to_string(*lots - *filled), row.Cell(13), row.Cell(14), ""});
      } else {
        line = JoinRequestLine({"2", "", "", "", "", "", "", "", orderNo});
      }
      if (!line) continue;
      cancels.push_back({*line, user, orderNo});
    }
  }
  // Cancelled orders are not open any more: the next 撤消所有未成交单 needs a new 统计.
  DisposeLater(std::exchange(accountOrders_, {}));
  auto failed = std::make_shared<TCancelsFailed>();
  failed->left = cancels.size();
  for (const TCancelOfAll& c : cancels) {
    Send(c.line, [this, failed, account = c.account, orderNo = c.orderNo](const TRequestOutcome& o) {
      CancelOfAllReplied(failed, account, orderNo, o);
    });
  }
  Notify();
}

void TfrmMain_Entrust::CancelOfAllReplied(const std::shared_ptr<TCancelsFailed>& failed, const std::string& account,
                                          const std::string& orderNo, const TRequestOutcome& o) {
  const std::string whose = account == ActiveAccount ? std::string() : "帐户" + account + "：";
  std::string text;
  if (o.state == TSendState::kReplied) {
    text = whose + orderNo + " " + o.reply;
    AddMessage(text, !ReplySucceeded(o.reply));
    if (!ReplySucceeded(o.reply)) failed->texts.push_back(text);
  } else if (o.state == TSendState::kUnknown) {
    // The cancel may have been carried out: the order's state is asked for, as the user's
    // own question, and the box waits for its answer, so that it never tells as unknown
    // what is known by then.
    text = whose + "撤单结果未知，正在查询委托" + orderNo;
    AddMessage(text, true);
    ++failed->left;
    const TUserAsks asks(*this, true);
    AskStateAfterCancel(account, orderNo, [this, failed, whose, orderNo](const std::optional<std::string>& state) {
      failed->texts.push_back(whose + "委托" + orderNo + "撤单结果未知，" +
                              (state ? "当前状态：" + *state : std::string("状态查询失败，请刷新委托")));
      CancelsOfAllBack(*failed);
    });
  } else {
    text = whose + "委托" + orderNo + "撤单未发出：" + MessageOf(kSyncConnectFailed);
    AddMessage(text, true);
    failed->texts.push_back(text);
  }
  StatusPanels[2] = text;
  CancelsOfAllBack(*failed);
}

void TfrmMain_Entrust::CancelsOfAllBack(TCancelsFailed& failed) {
  if (--failed.left > 0 || failed.texts.empty()) return;
  // Once all are back, one box for the cancels that did not surely take effect: told each
  // time the user asks, as every reply is in the message list.
  constexpr size_t kShown = 10;
  std::string box;
  for (size_t i = 0; i < failed.texts.size() && i < kShown; ++i) box += (i == 0 ? "" : "\r\n") + failed.texts[i];
  if (failed.texts.size() > kShown) box += "\r\n等" + std::to_string(failed.texts.size()) + "笔撤单未确认";
  if (!OrderPageShown) dialogs_.Tell(box);
}

void TfrmMain_Entrust::AskStateAfterCancel(const std::string& account, const std::string& orderNo,
                                           std::function<void(const std::optional<std::string>&)> told) {
  const bool second = Kind() == TInterfaceKind::kSecond;
  const auto password = account == ActiveAccount ? std::optional<std::string>(activePassword_) : PasswordOf(account);
  const auto line = second && !password ? std::nullopt
                    : second            ? JoinRequestLine({"100", account, *password, orderNo, ""})
                                        : JoinRequestLine({"100", orderNo});
  if (!line) return told(std::nullopt);
  Send(*line, [this, l = *line, account, orderNo, second, told = std::move(told)](const TRequestOutcome& o) {
    if (o.state != TSendState::kReplied) {
      ReportFailure(l, o);
      return told(std::nullopt);
    }
    // Rows of the orders list are the active account's: another account's order is told.
    if (account == ActiveAccount) ApplyEffects(Orders.ApplyOrderState(orderNo, o.reply));
    const std::string state(second ? OrderStateText(TrimControls(Field(o.reply, 0, '|')))
                                   : std::string(TrimControls(Field(o.reply, 0, ';'))));
    const std::string whose = account == ActiveAccount ? std::string() : "帐户" + account + "：";
    AddMessage(whose + "委托" + orderNo + "当前状态：" + state, false);
    told(state);
  });
}

}  // namespace qerno::trading

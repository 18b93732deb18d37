// The trading window's login: the server chosen, the login request and what follows it
// (the code table, the tick table, the first queries and the push connection), the
// password change and the sign-out.
#include <functional>
#include <string>
#include <tuple>
#include <utility>

#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "trading/frm_main_entrust.h"
#include "trading/frm_main_entrust_p.h"

namespace qerno::trading {

void TfrmMain_Entrust::Login(const std::string& serverName, const std::string& user, const std::string& password) {
  if (loginBusy_ || closed_) return;
  TradeLoggedIn = false;
  if (user.empty()) {
    dialogs_.Inform("用户名不能为空！");
    return;
  }
  platform::IniFile ini = EntrustConfig();
  ini.WriteString("Last", "Index", serverName);
  ini.WriteBool("Info", "Save", settings.saveUserName);
  const auto server = ReadServerSection(serverName);
  if (!server) {
    dialogs_.Inform("请选择一个有效的交易服务器");
    StatusPanels[2] = "登陆失败";
    Notify();
    return;
  }
  const auto line = JoinRequestLine({"0", std::to_string(settings.loginMode), user, password});
  if (!line || Contains(user, "->") || Contains(password, "->")) {
    dialogs_.Inform("用户名或密码含有非法字符");
    return;
  }
  if (settings.saveUserName) ini.WriteString(serverName, "UserName", user);
  // A new login: replies of the one before are dropped, its lists go; its orders of
  // unknown result are kept for their accounts' next login.
  KeepUnknownOrdersOfEndedLogin();
  KeepAmendmentsOfEndedLogin();
  ++generation_;
  push_.Close();
  DisposeLater(Orders.Clear());
  syncOrdersInFlight_ = 0;
  server_ = server;
  loginBusy_ = true;
  StatusPanels[2] = "正在登陆，请稍候。。。。。。";
  Notify();
  Send(*line, [this, user, password](const TRequestOutcome& o) { LoginReplied(user, password, o); });
}

std::string TfrmMain_Entrust::ServerChosen(const std::string& serverName) {
  platform::IniFile ini = EntrustConfig();
  if (ini.ReadString("Last", "Index", "") != serverName) ini.WriteString("Last", "Index", serverName);
  settings.saveUserName = ini.ReadBool("Info", "Save", false);
  if (!settings.saveUserName || serverName.empty()) return {};
  return ini.ReadString(serverName, "UserName", "");
}

void TfrmMain_Entrust::LoginReplied(const std::string& user, const std::string& password, const TRequestOutcome& o) {
  const std::string reply = o.state == TSendState::kReplied ? o.reply
                            : o.state == TSendState::kNotSent ? std::string(kSyncConnectFailed)
                                                              : std::string(kSyncReadFailed);
  if (!ReplySucceeded(reply)) {
    loginBusy_ = false;
    if (!reply.empty()) dialogs_.Tell(reply);
    StatusPanels[1] = MessageOf(reply);
    StatusPanels[2] = "登陆失败";
    return;
  }
  DingdianInterface = Contains(reply, "顶点接口");
  AccountPerRequest = Contains(reply, "金世达接口");
  BillLoginFields = {"", ""};
  if (AccountPerRequest) BillLoginFields = {Field(reply, 2, '|'), Field(reply, 3, '|')};
  const std::string display = AccountPerRequest ? Field(reply, 1, '|') : MessageOf(reply);
  if (settings.displayUserName) StatusPanels[1] = display;
  StatusPanels[2] = "登陆成功";
  EverLoggedIn = true;
  if (settings.loginMode == 2) Ticket.account = AutoClose.account = user;
  ActiveAccount = user;
  activePassword_ = password;
  accounts_ = {TAccount{user, password, display}};
  AccountChecked.assign(1, false);
  Orders.SetKind(Kind());
  Orders.SetIshs(server_ && server_->ishs);
  pushDecoder_ = TPushDecoder(Kind());
  StatusPanels[3] = "正在获取代码表，请稍候......";
  LoadLimitPrices([this] {
    StatusPanels[3] = "代码表获取完毕";
    if (DingdianInterface) {
      LoadTickTable([this] { FinishLogin(); });
    } else {
      FinishLogin();
    }
  });
}

void TfrmMain_Entrust::FinishLogin() {
  ConnectPushSocket();
  if ((BillLoginFields[0] == "1" || BillLoginFields[0] == "2") && BillLoginFields[1] == "0") AllowBillComfirm = true;
  else AllowBillComfirm = server_ && server_->allowBillConfirm;
  loginBusy_ = false;
  TradeLoggedIn = true;
  // The account's pre-placed orders, read once for this login into an empty list.
  PrePlaced.Load(ActiveAccount);
  BillReceived = false;
  billShownIsReceived_ = false;
  QueryButtons = {};
  RefreshFunds(TClickBy::kWindow);
  // The funds page, whose queries have just gone out.
  MenuChosen = 2;
  ShowPage(TPage::kFunds);
  StatusPanels[3] = "双击持仓产生反向平仓委托";
  // The account's orders of unknown result kept from its last login first: the orders
  // list of the login is searched for them.
  ShowKeptUnknownOrders(ActiveAccount);
  ListOrdersAtLogin(ActiveAccount);
  Notify();
}

void TfrmMain_Entrust::LoadLimitPrices(std::function<void()> then) {
  const auto line = AccountPerRequest ? JoinRequestLine({"16", ActiveAccount, activePassword_})
                                      : JoinRequestLine({"16", ""});
  if (!line) {
    then();
    return;
  }
  Send(*line, [this, then](const TRequestOutcome& o) {
    // The stored codes are replaced only by a whole table; a failure keeps them.
    const auto table = o.state == TSendState::kReplied ? ParseLimitPricesReply(o.reply) : std::nullopt;
    if (table) {
      if (!Reference.Replace(*table)) AddMessage("代码表保存失败", true);
    } else {
      AddMessage("代码表获取失败，沿用上次的代码表", true);
      Reference.Load();
    }
    then();
  });
}

void TfrmMain_Entrust::LoadTickTable(std::function<void()> then) {
  if (AccountPerRequest) {
    then();
    return;
  }
  Send("1717", [then](const TRequestOutcome& o) {
    if (o.state == TSendState::kReplied && Contains(o.reply, "[")) {
      std::string text;
      size_t start = 0;
      for (;;) {
        const size_t at = o.reply.find("|^|", start);
        text += o.reply.substr(start, at == std::string::npos ? std::string::npos : at - start) + "\r\n";
        if (at == std::string::npos) break;
        start = at + 3;
      }
      if (text.size() > 4) platform::WriteFileAtomic(platform::AppPath("TradeCodeTypeInfo.ini"), platform::Utf8ToGbk(text));
    }
    then();
  });
}

bool TfrmMain_Entrust::ChangePassword(const std::string& oldPassword, const std::string& newPassword,
                                      const std::string& again) {
  if (newPassword != again) {
    dialogs_.Inform("两次密码输入不一致！");
    return false;
  }
  if (!TradeLoggedIn) return false;
  const std::string mode = AccountPerRequest ? "2" : std::to_string(settings.loginMode);
  const auto line = Contains(newPassword, "->") ? std::nullopt
                                                : JoinRequestLine({"5", mode, ActiveAccount, oldPassword, newPassword});
  if (!line) {
    dialogs_.Inform("密码含有非法字符");
    return true;
  }
  const std::string account = ActiveAccount;
  Send(*line, [this, account, newPassword](const TRequestOutcome& o) {
    const std::string reply = o.state == TSendState::kReplied ? o.reply : std::string(kSyncReadFailed);
    if (o.state == TSendState::kReplied && ReplySucceeded(reply)) {
      for (TAccount& a : accounts_) {
        if (a.user == account) a.password = newPassword;
      }
      if (account == ActiveAccount) activePassword_ = newPassword;
    }
    dialogs_.Tell(o.state == TSendState::kUnknown ? "修改密码结果未知，请重新登录确认" : reply);
  });
  // The passwords don't stay in the edits.
  return true;
}

void TfrmMain_Entrust::SignOut() {
  // Orders whose reply is still out, and those of unknown result, stay with their
  // accounts: shown again, and settled, at the next login. So do amendments cut short.
  KeepUnknownOrdersOfEndedLogin();
  KeepAmendmentsOfEndedLogin();
  if (!ActiveAccount.empty() && ActiveAccount != "0" && server_) {
    for (const TAccount& a : accounts_) {
      const auto line = AccountPerRequest
                            ? JoinRequestLine({"6", std::to_string(settings.loginMode), a.user, a.password})
                            : JoinRequestLine({"6", std::to_string(settings.loginMode), a.user});
      if (line) worker_.StartFinal(Endpoint(), *line, [](const TRequestOutcome&) {});
    }
  }
  // The rows are this account's: written to its file, and gone before another logs in.
  if (!ActiveAccount.empty()) PrePlaced.Save(ActiveAccount);
  PrePlaced.Clear();
  BillReceived = false;
  billShownIsReceived_ = false;
  BillText.clear();
  billBusy_ = billConfirmBusy_ = autoBusy_ = autoCloseBusy_ = false;
  AutoOrders = {};
  AutoCloseRows = {};
  AccountChecked.clear();
  AccountSend.clear();
  AccountsPanelShown = false;
  furtherLoginBusy_ = accountSendBusy_ = mergeBusy_ = combinationSendBusy_ = false;
  CombinationSend.clear();
  ++generation_;
  push_.Close();
  pushDecoder_.Reset();
  ActiveAccount.clear();
  activePassword_.clear();
  accounts_.clear();
  TradeLoggedIn = false;
  PushEverConnected = false;
  AllowBillComfirm = false;
  loginBusy_ = false;
  historyBusy_ = false;
  QueryButtons = {};
  HistoryGrid = {};
  MenuChosen = 1;
  ShowPage(TPage::kLogin);
  StatusPanels[1].clear();
  StatusPanels[2].clear();
  StatusPanels[3].clear();
  // The lists of the login, of thousands of rows each, are freed on a worker.
  DisposeLater(std::make_tuple(Orders.Clear(), std::exchange(Positions, {}), std::exchange(Fills, {}),
                               std::exchange(FillSummary, {}), std::exchange(MergedOrders, {}),
                               std::exchange(accountOrders_, {})));
  Funds = {};
  syncOrdersInFlight_ = 0;
  Ticket.price.clear();
  Ticket.lots.clear();
  Ticket.maxLots.clear();
  if (settings.loginMode == 2) Ticket.account.clear();
  Notify();
}

}  // namespace qerno::trading

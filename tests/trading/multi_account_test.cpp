// Several accounts logged in together: further logins, each account's share of an order,
// the multi-account order, the merged order view and cancelling every open order.
#include <gtest/gtest.h>

#include "entrust_fixture.h"
#include "platform/ini_file.h"

namespace qerno::test {}
namespace qerno::trading::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

using peers::TradePeer;

class MultiAccount : public EntrustFixture {
 protected:
  explicit MultiAccount(TradePeer::Options options = {}) : EntrustFixture(options) {}
  void SetUp() override {
    peer.AddAccount("9123", "p9", "九");
    peer.AddAccount("123", "p1", "一");
    EntrustFixture::SetUp();
  }
  void SendWhenDone() {
    ASSERT_TRUE(queue.PumpUntil([&] { return !window->AccountSendBusy(); }, 8000));
    Settle();
  }
  std::vector<std::string> Statuses() const {
    std::vector<std::string> out;
    for (const auto& row : window->AccountSend) out.push_back(row.status);
    return out;
  }
  size_t MessagesWith(const std::string& text) const {
    return static_cast<size_t>(std::count_if(window->Messages.begin(), window->Messages.end(),
                                             [&](const std::string& m) { return m.find(text) != std::string::npos; }));
  }
  // An order in each of the two accounts logged in, then 统计 and 撤消所有未成交单 twice, the
  // server reading neither cancel either time (the orders stay live): each time every cancel
  // is told with its order number, each order's state is asked of its own account and
  // told (the live state shown as live), and off the order page one box names them all
  // with their states.
  void CancelsTheServerNeverReadAreToldEveryTime(const std::string& liveState) {
    window->AccountChecked = {true, true};
    FillTicket("cu1005", 0, 0, "44000", "1");
    window->PlaceOrder();
    SendWhenDone();
    const auto placed = peer.Ledger();
    ASSERT_EQ(placed.size(), 2u);
    window->MenuClick(2);  // the funds page: failures are told in boxes too
    Settle();
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      window->QueryMergedOrders();
      Settle();
      peer.ScriptFault(2, TradePeer::Fault::kDropUnread, 2);
      dialogs.boxes.clear();
      window->Messages.clear();
      window->CancelAllOpenOrders();
      Settle();
      ASSERT_EQ(dialogs.boxes.size(), 1u);
      for (const auto& e : placed) {
        SCOPED_TRACE(e.account);
        const std::string whose = e.account == window->ActiveAccount ? "" : "帐户" + e.account + "：";
        EXPECT_EQ(MessagesWith(whose + "撤单结果未知，正在查询委托" + e.orderNo), 1u);
        EXPECT_EQ(MessagesWith(whose + "委托" + e.orderNo + "当前状态：" + liveState), 1u);
        EXPECT_NE(dialogs.boxes[0].find(whose + "委托" + e.orderNo + "撤单结果未知，当前状态：" + liveState),
                  std::string::npos)
            << dialogs.boxes[0];
      }
      EXPECT_NE(window->StatusPanels[2].find("撤单结果未知"), std::string::npos);
      for (const auto& e : peer.Ledger()) EXPECT_EQ(e.state, "已报") << e.orderNo;
    }
  }
};

TEST_F(MultiAccount, FurtherLoginsCompareAccountsExactly) {
  LogIn("9123", "p9");
  LogInFurther("123", "p1");  // the tail of a logged-in account is another account
  EXPECT_EQ(window->LoggedInAccounts()[1].displayName, "一");
  EXPECT_EQ(window->AccountChecked, (std::vector<bool>{false, false}));
  for (const auto& [user, password, message] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"9123", "p9", "此用户已登陆"},
           {"", "x", "用户名不能为空！"},
           {"demo", "a->b", "用户名或密码含有非法字符"},
           {"demo|1", "pw", "用户名或密码含有非法字符"}}) {
    window->LoginFurtherAccount(user, password);
    EXPECT_EQ(dialogs.boxes.back(), message) << user;
  }
  const size_t boxes = dialogs.boxes.size();
  window->LoginFurtherAccount("demo", "wrong");
  // The refusal's box opens once the reply's handler has returned.
  ASSERT_TRUE(queue.PumpUntil([&] { return !window->FurtherLoginBusy() && dialogs.boxes.size() > boxes; }));
  EXPECT_EQ(dialogs.boxes.back(), "用户名或密码错误-登录失败");
  EXPECT_EQ(window->LoggedInAccounts().size(), 2u);
}

TEST_F(MultiAccount, SharesAreRefusedUnlessAFractionFromZeroToOne) {
  EXPECT_TRUE(window->SaveAccountShare("demo", 0, "0.5"));
  EXPECT_EQ(TfrmMain_Entrust::ReadAccountShare("demo").bfb, "0.5");
  struct Case {
    int64_t num;
    const char *bfb, *message;
  };
  for (const Case& c : {Case{0, "1.5", "资金比例不能大于1，即不能超出全额资金下单"}, Case{0, "abc", "请输入正确的浮点值"},
                        Case{0, "-0.5", "请输入正确的浮点值"}, Case{0, "-999999", "请输入正确的浮点值"},
                        Case{-6, "0", "手数不正确"}}) {
    EXPECT_FALSE(window->SaveAccountShare("demo", c.num, c.bfb)) << c.bfb;
    EXPECT_EQ(dialogs.boxes.back(), c.message) << c.bfb;
  }
  EXPECT_EQ(TfrmMain_Entrust::ReadAccountShare("demo").bfb, "0.5");
}

TEST_F(MultiAccount, SharesDecideTheLotsAndNoAccountGetsAnOrderOfNoLots) {
  LogIn();
  LogInFurther("other", "pw2");
  LogInFurther("123", "p1");
  ASSERT_TRUE(window->SaveAccountShare("demo", 0, "0.5"));   // half of the 10 it may open: 5
  ASSERT_TRUE(window->SaveAccountShare("other", 3, "0"));    // 3 lots, no question asked
  ASSERT_TRUE(window->SaveAccountShare("123", 0, "0.01"));   // 0.1 lot rounds to none
  window->AccountChecked = {true, true, true};
  window->UseAccountShares = true;
  FillTicket("cu1005", 0, 0, "44000", "");
  window->PlaceOrder();
  SendWhenDone();
  const auto ledger = peer.Ledger();
  ASSERT_EQ(ledger.size(), 2u);
  EXPECT_EQ(ledger[0].account + "/" + ledger[0].lots, "demo/5");
  EXPECT_EQ(ledger[1].account + "/" + ledger[1].lots, "other/3");
  EXPECT_EQ(Statuses()[2], "使用自定资金比例：0.01 下单 0 手，可下手数不足，未下单");
  size_t maxLots = 0;
  for (const std::string& l : peer.RequestLines()) maxLots += l.rfind("200|", 0) == 0;
  EXPECT_EQ(maxLots, 2u);  // the fixed lots of "other" need no question
}

TEST_F(MultiAccount, MakingAnotherAccountActiveKeepsEachAccountsOwnLists) {
  LogIn();
  LogInFurther("other", "pw2");
  FillTicket("cu1005", 0, 0, "44000", "1");
  ASSERT_TRUE(window->AddTicketToPrePlaced());
  FillTicket("cu1005", 0, 0, "44000", "1");
  window->PlaceOrder();
  Settle();
  ASSERT_FALSE(window->Orders.Rows().empty());
  window->MakeAccountActive(1);
  EXPECT_EQ(window->ActiveAccount, "other");
  EXPECT_EQ(window->Ticket.account, "other");
  EXPECT_EQ(window->PrePlaced.Size(), 0u);
  Settle();
  EXPECT_TRUE(window->Orders.Rows().empty() || window->Orders.Rows()[0].caption == "没有找到" ||
              window->Orders.Rows()[0].Cell(kCellAccount) == "other");
  window->MakeAccountActive(0);
  EXPECT_EQ(window->PrePlaced.Size(), 1u);
}

TEST_F(MultiAccount, TheMergedViewShowsOrdersPlacedTogetherAndCancelAllCancelsEachOnce) {
  LogIn();
  LogInFurther("other", "pw2");
  window->AccountChecked = {true, true};
  FillTicket("cu1005", 0, 0, "44000", "2");
  window->PlaceOrder();
  SendWhenDone();
  // An order of one account alone: not in the merged view, but still cancelled.
  window->AccountChecked = {true, false};
  FillTicket("cu1005", 1, 0, "44500", "1");
  window->PlaceOrder();
  Settle();
  ASSERT_EQ(peer.Ledger().size(), 3u);
  // A fourth order of demo, half filled and its rest cancelled: 部撤 is final, never
  // cancelled again.
  FillTicket("cu1005", 0, 0, "43000", "2");
  window->AccountChecked = {false, false};
  window->PlaceOrder();
  Settle();
  ASSERT_EQ(peer.Ledger().size(), 4u);
  const std::string partly = peer.Ledger()[3].orderNo;
  ASSERT_TRUE(peer.Fill(partly, 1));
  window->QueryOrders();
  Settle();
  size_t row = 0;
  while (row < window->Orders.Rows().size() && window->Orders.Rows()[row].Cell(kCellOrderNo) != partly) ++row;
  ASSERT_LT(row, window->Orders.Rows().size());
  window->CancelOrder(row);
  Settle();
  ASSERT_EQ(peer.Ledger()[3].state, "部撤");
  window->AccountChecked = {true, true};
  window->QueryMergedOrders();
  ASSERT_TRUE(queue.PumpUntil([&] { return window->MergedOrders.rows.size() == 2; }));
  EXPECT_EQ(window->MergedOrders.rows[0].Cell(kCellAccount), "other");  // the other account's row first
  EXPECT_EQ(window->MergedOrders.rows[1].Cell(kCellAccount), "demo");
  window->CancelAllOpenOrders();
  window->CancelAllOpenOrders();  // pressed again: the same orders are not cancelled twice
  Settle();
  std::vector<std::string> cancelled;
  for (const std::string& l : peer.RequestLines()) {
    if (l.rfind("2|", 0) == 0) cancelled.push_back(Field(l, 8, '|'));
  }
  std::sort(cancelled.begin(), cancelled.end());
  std::vector<std::string> expected{peer.Ledger()[0].orderNo, peer.Ledger()[1].orderNo, peer.Ledger()[2].orderNo, partly};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(cancelled, expected);  // the 部撤 order once, by the user's own cancel
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(peer.Ledger()[i].state, "已撤") << i;
}

TEST_F(MultiAccount, CancelsOfCancelAllThatTheServerNeverReadAreToldEveryTime) {
  LogIn();
  LogInFurther("other", "pw2");
  CancelsTheServerNeverReadAreToldEveryTime("已报");
}

TEST_F(MultiAccount, ListsOfThousandsOfOrdersTheWindowNoLongerNeedsAreFreedOffTheGuiThread) {
  // Two accounts with thousands of orders each, placed together from another terminal and
  // filled. The window drops each account's orders and the merged view of a 统计 at the
  // next 统计, at 撤消所有未成交单 and at the sign-out, the orders list at an account switch
  // and at the sign-out, and the replies of a 统计 the sign-out overtook: none of those
  // rows is freed on this thread (the GUI thread).
  constexpr int kOrders = 1500;
  LogIn();
  LogInFurther("other", "pw2");
  for (int i = 0; i < kOrders; ++i) {
    for (const char* account : {"demo", "other"}) {
      const std::string number = peer.PlaceOrderElsewhere(account, "cu1005", "1", std::to_string(40000 + i), "1", "1");
      ASSERT_TRUE(peer.Fill(number, 1));
    }
  }
  window->AccountChecked = {true, true};
  window->QueryMergedOrders();
  window->QueryOrders();
  Settle();
  ASSERT_EQ(window->MergedOrders.rows.size(), 2u * kOrders);
  ASSERT_EQ(window->Orders.Rows().size(), static_cast<size_t>(kOrders));

  const uint64_t before = RowsFreedOnThisThread();
  window->QueryMergedOrders();
  Settle();
  ASSERT_EQ(window->MergedOrders.rows.size(), 2u * kOrders);
  window->CancelAllOpenOrders();  // every order is filled: nothing is cancelled
  window->QueryMergedOrders();
  Settle();
  window->MakeAccountActive(1);
  Settle();
  ASSERT_EQ(window->ActiveAccount, "other");
  window->QueryMergedOrders();
  window->SignOut();
  ASSERT_TRUE(queue.PumpUntil([&] { return window->RequestsRunning() == 0; }));
  EXPECT_TRUE(queue.NothingHappensWithin(
      [&] { return RowsFreedOnThisThread() - before >= static_cast<uint64_t>(kOrders / 10); }, 300));
  for (const std::string& line : peer.RequestLines()) EXPECT_NE(line.rfind("2|", 0), 0u) << line;
}

class MultiAccountOneRequest : public MultiAccount {
 protected:
  MultiAccountOneRequest() : MultiAccount(TradePeer::Options{.dingdian = true}) {}
};

TEST_F(MultiAccountOneRequest, EveryChosenAccountGoesInOneRequestAndGetsItsOwnStatus) {
  LogIn();
  LogInFurther("other", "pw2");
  LogInFurther("123", "p1");
  ASSERT_TRUE(window->SaveAccountShare("other", 3, "0"));
  window->AccountChecked = {true, true, false};
  FillTicket("cu1005", 0, 0, "44000", "1");
  window->PlaceOrder();
  window->PlaceOrder();
  SendWhenDone();
  std::vector<std::string> batch;
  for (const std::string& l : peer.RequestLines()) {
    if (l.rfind("111111|", 0) == 0) batch.push_back(l);
  }
  ASSERT_EQ(batch, std::vector<std::string>{"111111|cu1005|1|44000|1|1|0|;demo|pw|0|0|;other|pw2|3|0|;"});
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"下单成功,委托号为1001", "下单成功,委托号为1002", "未选择"}));
  ASSERT_EQ(peer.Ledger().size(), 2u);
  EXPECT_EQ(peer.Ledger()[1].lots, "3");
}

class MultiAccountSecondKind : public MultiAccount {
 protected:
  MultiAccountSecondKind() : MultiAccount(TradePeer::Options{.secondKind = true, .stateCodes = true}) {}
};

TEST_F(MultiAccountSecondKind, EachCancelCarriesTheRowsOwnAccountAndPassword) {
  // 9123 first: its line would be the first to "contain" 123.
  LogIn("9123", "p9");
  LogInFurther("123", "p1");
  window->AccountChecked = {true, true};
  FillTicket("cu1005", 0, 0, "44000", "1");
  window->PlaceOrder();
  SendWhenDone();
  ASSERT_EQ(peer.Ledger().size(), 2u);
  window->QueryMergedOrders();
  ASSERT_TRUE(queue.PumpUntil([&] { return window->MergedOrders.rows.size() == 2; }));
  window->CancelAllOpenOrders();
  Settle();
  for (const auto& e : peer.Ledger()) EXPECT_EQ(e.state, "已撤") << e.account;
  for (const std::string& l : peer.RequestLines()) {
    if (l.rfind("2|", 0) != 0) continue;
    EXPECT_EQ(Field(l, 2, '|'), Field(l, 1, '|') == "123" ? "p1" : "p9") << l;
  }
}

// The state of each order is asked with the row's own account and password.
TEST_F(MultiAccountSecondKind, CancelsOfCancelAllThatTheServerNeverReadAreToldEveryTime) {
  folder.Write("JSDCFG.INI", platform::Utf8ToGbk("[WTStateInfo]\r\na=已报入\r\nd=已撤销\r\n"));
  LogIn("9123", "p9");
  LogInFurther("123", "p1");
  CancelsTheServerNeverReadAreToldEveryTime("已报入");
  for (const std::string& l : peer.RequestLines()) {
    if (l.rfind("100|", 0) != 0) continue;
    EXPECT_EQ(Field(l, 2, '|'), Field(l, 1, '|') == "123" ? "p1" : "p9") << l;
  }
}

}  // namespace
}  // namespace qerno::trading::test

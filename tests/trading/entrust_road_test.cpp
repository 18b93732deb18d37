// The trading road end to end against the simulated server: log in, reference data,
// order, push, query, cancel, amend, sign out; in both interface kinds.
#include <gtest/gtest.h>

#include "entrust_fixture.h"
#include "support/no_wait.h"

namespace qerno::test {}
namespace qerno::trading::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

using peers::TradePeer;

class EntrustRoad : public EntrustFixture {};

TEST_F(EntrustRoad, LogInOrderFillCancelAmendSignOut) {
  LogIn();
  EXPECT_EQ(window->StatusPanels[1], "演示客户");
  EXPECT_EQ(window->Ticket.account, "demo");
  EXPECT_EQ(window->Kind(), TInterfaceKind::kFirst);
  ASSERT_EQ(window->LoggedInAccounts().size(), 1u);
  EXPECT_EQ(window->LoggedInAccounts()[0].displayName, "演示客户");
  // Reference data: the server's codes are the ticket's code list, and Prices.ini holds them.
  EXPECT_TRUE(window->Reference.CodeListed("cu1005"));
  EXPECT_NE(platform::GbkToUtf8(folder.Read("Prices.ini")).find("沪铜1005"), std::string::npos);

  // An order from the ticket: one ledger entry, one row with its number, the push says 已报.
  FillTicket("cu1005", 0, 0, "44000", "2");
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return Row("1001") && Row("1001")->caption == "已报"; }));
  ASSERT_EQ(peer.Ledger().size(), 1u);
  EXPECT_EQ(peer.Ledger()[0].price, "44000");
  EXPECT_EQ(window->Ticket.price, "");                   // the synchronous mode empties the ticket
  EXPECT_EQ(window->Ticket.code, "cu1005");

  // A fill pushed by the server: the row is filled and positions can be fetched.
  ASSERT_TRUE(peer.Fill("1001", 2));
  ASSERT_TRUE(queue.PumpUntil([&] { return Row("1001")->caption == "已成"; }));
  EXPECT_EQ(Row("1001")->Cell(kCellFilled), "2");
  window->QueryPositions();
  ASSERT_TRUE(queue.PumpUntil([&] { return !window->Positions.rows.empty(); }));
  EXPECT_EQ(window->Positions.rows[0].Cell(0), "cu1005");

  // The position row gives the closing ticket: sell, close, 2 lots.
  ASSERT_TRUE(window->TicketFromPosition(0));
  EXPECT_EQ(window->Ticket.side, 1);
  EXPECT_EQ(window->Ticket.openClose, 1);
  EXPECT_EQ(window->Ticket.lots, "2");

  // A second order, cancelled.
  FillTicket("cu1005", 1, 0, "45000", "3");
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return Row("1002") != nullptr; }));
  window->CancelOrder(0);
  ASSERT_TRUE(queue.PumpUntil([&] { return Row("1002")->caption == "已撤"; }));
  EXPECT_EQ(Row("1002")->Cell(kCellCancelled), "3");
  EXPECT_EQ(peer.Ledger()[1].state, "已撤");

  // An amendment of a partly filled order: the new order goes out after the cancel is
  // confirmed, for the lots still open, at the new price.
  FillTicket("cu1005", 0, 0, "44100", "10");
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return Row("1003") != nullptr && Row("1003")->caption == "已报"; }));
  ASSERT_TRUE(peer.Fill("1003", 3));
  ASSERT_TRUE(queue.PumpUntil([&] { return Row("1003")->caption == "部成"; }));
  window->AmendPrice(0, "44200");
  ASSERT_TRUE(queue.PumpUntil([&] { return peer.Ledger().size() == 4 && Row("1004") != nullptr; }));
  const auto ledger = peer.Ledger();
  EXPECT_EQ(ledger[2].cancelled, 7);
  EXPECT_EQ(ledger[3].lots, "7");
  EXPECT_EQ(ledger[3].price, "44200");
  EXPECT_EQ(ledger[3].side, "1");
  EXPECT_EQ(ledger[3].openClose, "1");

  // Sign-out: the line goes out, the lists and the push connection go. The amendment's
  // pushes and the state queries they start are over first: those travel on connections
  // of their own, so one still in flight could reach the server after the sign-out line.
  Settle();
  window->SignOut();
  EXPECT_FALSE(window->TradeLoggedIn);
  EXPECT_TRUE(window->Orders.Rows().empty());
  EXPECT_TRUE(window->Positions.rows.empty());
  EXPECT_FALSE(window->PushConnected());
  Settle();
  EXPECT_EQ(peer.RequestLines().back(), "6|2|demo");
  EXPECT_EQ(peer.PushConnections(), 0);
  // Nothing can be ordered while logged out.
  FillTicket("cu1005", 0, 0, "44000", "1");
  window->PlaceOrder();
  Settle(100);
  EXPECT_EQ(peer.Ledger().size(), 4u);
}

// A ticket's order placed while another page shows is then shown in the orders list (the
// menu's 委托下单). The server's order updates reach the message list as they came; each
// names the lots it is about: the accepted order its 4 lots, the fill the lots filled, the
// cancel the order's lots beside the lots it took back.
TEST_F(EntrustRoad, ATicketsOrderIsShownListedAndItsUpdatesNameTheirLots) {
  LogIn();
  ASSERT_EQ(window->PageShown, TfrmMain_Entrust::TPage::kFunds);
  FillTicket("cu1005", 0, 0, "44000", "4");
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return Row("1001") && Row("1001")->caption == "已报"; }));
  EXPECT_EQ(window->PageShown, TfrmMain_Entrust::TPage::kOrders);
  EXPECT_EQ(window->MenuChosen, 1);
  ASSERT_TRUE(peer.Fill("1001", 2));
  ASSERT_TRUE(queue.PumpUntil([&] { return Row("1001")->caption == "部成"; }));
  window->CancelOrder(0);
  // The updates as they came, oldest first; the order's state asked after a fill may show
  // before its update does.
  const auto updates = [&] {
    std::vector<std::string> found;
    for (const std::string& line : window->Messages) {
      if (line.rfind("委托号:1001,", 0) == 0) found.insert(found.begin(), line);
    }
    return found;
  };
  ASSERT_TRUE(queue.PumpUntil([&] { return Row("1001")->caption == "部撤" && updates().size() >= 3; }));
  EXPECT_EQ(Row("1001")->Cell(kCellFilled), "2");
  EXPECT_EQ(Row("1001")->Cell(kCellCancelled), "2");
  EXPECT_EQ(updates(), (std::vector<std::string>{"委托号:1001,[下单成功]:0:手数:4,&cu1005",
                                                 "委托号:1001,[成交回报]:0:手数:2,&cu1005",
                                                 "委托号:1001,[撤单成功]:2:手数:4,&cu1005"}));
}

// The program's end signs out and closes at once: the sign-out line must still leave,
// and a server slow to answer it must not hold the close up for its reply. The close may
// wait kFinalWriteWaitMs of its own for the line to be written, far inside the bound.
TEST_F(EntrustRoad, TheSignOutLineLeavesBeforeTheCloseStopsTheThreads) {
  for (const bool slowReply : {false, true}) {
    SCOPED_TRACE(slowReply ? "slow reply" : "prompt reply");
    LogIn();
    if (slowReply) {
      peer.ScriptFault(6, TradePeer::Fault::kSlowReply, 1, kFarDelayMs);
      window->requestReadTimeoutMs = kFarDelayMs;  // nothing of the window's own ends the wait sooner
    }
    auto signOuts = [&] {
      const auto lines = peer.RequestLines();
      return std::count(lines.begin(), lines.end(), "6|2|demo");
    };
    const auto before = signOuts();
    window->SignOut();
    WallTimer took;
    window->Close();
    EXPECT_EQ(window->RequestsRunning(), 0u);
    EXPECT_TRUE(took.DidNotWait());
    ASSERT_TRUE(queue.PumpUntil([&] { return signOuts() == before + 1; }, 2000));
    EXPECT_TRUE(queue.PumpUntil([&] { return peer.PushConnections() == 0; }, 2000));
    window = std::make_unique<TfrmMain_Entrust>(queue.Poster(), dialogs);
    window->LoadSettings();
  }
  EXPECT_TRUE(dialogs.questions.empty());
}

TEST_F(EntrustRoad, CredentialsGoOnlyToAListedServer) {
  // A typed name that is no [host] key, and a server whose port is out of range.
  window->Login("elsewhere", "demo", "pw");
  WriteConfig("");
  folder.Write("config_Entrust.ini", "[host]\r\nbad=127.0.0.1\r\n[Port]\r\nbad=70000\r\n");
  window->Login("bad", "demo", "pw");
  Settle(100);
  EXPECT_TRUE(peer.RequestLines().empty());
  EXPECT_FALSE(window->TradeLoggedIn);
  EXPECT_EQ(dialogs.boxes.size(), 2u);
}

TEST_F(EntrustRoad, ARefusedLoginAndAFieldThatWouldAddARequest) {
  window->Login("sim", "demo", "wrong");
  ASSERT_TRUE(queue.PumpUntil([&] { return !window->LoginBusy(); }));
  EXPECT_FALSE(window->TradeLoggedIn);
  EXPECT_EQ(window->StatusPanels[2], "登陆失败");
  EXPECT_EQ(window->StatusPanels[1], "用户名或密码错误");
  // A password that would put an order line after the login is never sent.
  window->Login("sim", "demo", "pw\r\n1|cu1005|1|44000|1|1||demo|pw");
  window->Login("sim", "demo", "ab->cd");
  Settle(100);
  EXPECT_EQ(peer.RequestLines().size(), 1u);
  EXPECT_TRUE(peer.Ledger().empty());
}

TEST_F(EntrustRoad, APasswordChangeIsUsedByTheLaterRequests) {
  LogIn();
  EXPECT_TRUE(window->ChangePassword("pw", "new1", "new1"));
  ASSERT_TRUE(queue.PumpUntil([&] { return !dialogs.boxes.empty(); }));
  EXPECT_EQ(dialogs.boxes.back(), "修改密码成功");
  EXPECT_EQ(window->LoggedInAccounts()[0].password, "new1");
  FillTicket("cu1005", 0, 0, "44000", "1");
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return Row("1001") != nullptr; }));
  EXPECT_EQ(peer.Ledger().size(), 1u);
}

TEST_F(EntrustRoad, ATableOfTicketsThatNeverLeave) {
  LogIn();
  struct Case {
    const char* name;
    std::string code, price, lots, account;
    int side, openClose;
    std::string box;
  } cases[] = {
      {"unlisted code", "CU1005", "44000", "1", "demo", 0, 0, "代码不存在,请注意大小写"},
      {"lots 0", "cu1005", "44000", "0", "demo", 0, 0, "输入错误"},
      {"hex lots", "cu1005", "44000", "$10", "demo", 0, 0, "输入错误"},
      {"exponent lots", "cu1005", "44000", "1e3", "demo", 0, 0, "输入错误"},
      {"lots with a field", "cu1005", "44000", "1|2", "demo", 0, 0, "输入错误"},
      {"no side", "cu1005", "44000", "1", "demo", -1, 0, "输入错误"},
      {"price 0", "cu1005", "0", "1", "demo", 0, 0, "价格错误"},
      {"price -0", "cu1005", "-0", "1", "demo", 0, 0, "价格错误"},
      {"exponent price", "cu1005", "4.5e4", "1", "demo", 0, 0, "价格错误"},
      {"inf price", "cu1005", "inf", "1", "demo", 0, 0, "价格错误"},
      {"empty account", "cu1005", "44000", "1", "", 0, 0, "资金帐号错误"},
      {"another account", "cu1005", "44000", "1", "other", 0, 0, "资金帐号错误"},
      {"empty price", "cu1005", "", "1", "demo", 0, 0, "价格和数量不能为空！"},
  };
  for (const auto& c : cases) {
    dialogs.boxes.clear();
    FillTicket(c.code, c.side, c.openClose, c.price, c.lots);
    window->Ticket.account = c.account;
    window->PlaceOrder();
    ASSERT_EQ(dialogs.boxes.size(), 1u) << c.name;
    EXPECT_EQ(dialogs.boxes[0], c.box) << c.name;
  }
  Settle(100);
  EXPECT_TRUE(peer.Ledger().empty());
}

TEST_F(EntrustRoad, LimitsAskBeforeForcingAndDecimalLimitsCount) {
  LogIn();
  dialogs.answer = false;
  FillTicket("au1006", 0, 0, "235.51", "1");
  window->PlaceOrder();
  ASSERT_EQ(dialogs.questions.size(), 1u);
  EXPECT_EQ(dialogs.questions[0], "委托价格超出涨停板!\r\n你要强制下单吗？");
  Settle(100);
  EXPECT_TRUE(peer.Ledger().empty());
  dialogs.answer = true;
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return peer.Ledger().size() == 1; }));
  EXPECT_EQ(peer.Ledger()[0].price, "235.51");
  EXPECT_EQ(window->StatusPanels[2], "委托价格超出涨停板!");
}

TEST_F(EntrustRoad, CloseTodayOfTheFirstKindShowsItsCaption) {
  LogIn();
  FillTicket("cu1005", 1, 2, "44000", "1");
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return Row("1001") != nullptr; }));
  EXPECT_EQ(peer.Ledger()[0].openClose, "3");
  EXPECT_EQ(Row("1001")->Cell(kCellOpenClose), "平今仓");
}

TEST_F(EntrustRoad, ARefusedCancelLeavesTheOrderShownLive) {
  LogIn();
  FillTicket("cu1005", 0, 0, "44000", "2");
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return Row("1001") && Row("1001")->caption == "已报"; }));
  peer.ScriptFault(2, TradePeer::Fault::kRefuse);
  window->CancelOrder(0);
  EXPECT_EQ(Row("1001")->caption, "正撤");
  // The refusal, not a list fetched meanwhile, is what the row waits for.
  ASSERT_TRUE(queue.PumpUntil([&] { return !window->Messages.empty() && window->Messages.front() == "撤单失败-模拟拒绝"; }));
  EXPECT_EQ(Row("1001")->caption, "已报");
  EXPECT_TRUE(window->MessagesRed);
}

TEST_F(EntrustRoad, AnAmendmentWhoseCancelIsRefusedOrDeclinedSendsNoNewOrder) {
  LogIn();
  FillTicket("cu1005", 0, 0, "44000", "4");
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return Row("1001") && Row("1001")->caption == "已报"; }));
  // Declined at the cancel question.
  dialogs.answer = false;
  window->AmendPrice(0, "44010");
  Settle();
  EXPECT_FALSE(window->AmendmentPending());
  // Refused by the server.
  dialogs.answer = true;
  peer.ScriptFault(2, TradePeer::Fault::kRefuse);
  window->AmendPrice(0, "44010");
  Settle();
  EXPECT_FALSE(window->AmendmentPending());
  // Price 0, a price with text and the same price send nothing.
  for (const char* price : {"0", "-1", "44x", "44000", "44000.0"}) window->AmendPrice(0, price);
  Settle();
  EXPECT_EQ(peer.Ledger()[0].state, "已报");
  // The cancel's reply lost: the server did cancel, but the client can't know it, so it
  // asks for the order's state and sends no new order.
  peer.ScriptFault(2, TradePeer::Fault::kLoseReply);
  window->AmendPrice(0, "44010");
  ASSERT_TRUE(queue.PumpUntil([&] { return Row("1001")->caption == "已撤"; }));
  Settle();
  EXPECT_EQ(peer.Ledger().size(), 1u);
  // A filled order is not amended.
  FillTicket("cu1005", 0, 0, "44000", "2");
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return Row("1002") && Row("1002")->caption == "已报"; }));
  ASSERT_TRUE(peer.Fill("1002", 2));
  ASSERT_TRUE(queue.PumpUntil([&] { return Row("1002")->caption == "已成"; }));
  dialogs.boxes.clear();
  window->AmendPrice(0, "44010");
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0], "状态为已成的单不能修改委托价");
  Settle();
  EXPECT_EQ(peer.Ledger().size(), 2u);
}

// Replies are handled while the cancel question is open: the cancel goes to the order
// asked about wherever its row went, and to none when the list no longer holds it.
TEST_F(EntrustRoad, ACancelConfirmedAfterTheListChangedGoesToTheOrderAskedAbout) {
  LogIn();
  for (const char* price : {"44000", "44010"}) {
    FillTicket("cu1005", 0, 0, price, "1");
    window->PlaceOrder();
    ASSERT_TRUE(queue.PumpUntil([&] { return window->CanPlaceOrder() && window->RequestsRunning() == 0; }));
  }
  ASSERT_TRUE(queue.PumpUntil([&] { return Row("1002") && Row("1002")->caption == "已报"; }));
  ASSERT_EQ(window->Orders.Rows()[1].Cell(kCellOrderNo), "1001");
  auto cancelled = [&](const std::string& orderNo) {
    for (const auto& e : peer.Ledger()) {
      if (e.orderNo == orderNo) return e.cancelled;
    }
    return -1;
  };
  // An order comes in at the top while the question about 1001 is open.
  dialogs.onConfirm = [&] {
    TTableRow arrived;
    arrived.caption = "已报";
    arrived.cells = {"9999", "demo", "cu1005", "开仓", "买入", "44020", "1", "0", "0", "09:31:00"};
    window->Orders.InsertTop(arrived);
  };
  window->CancelOrder(1);
  ASSERT_TRUE(queue.PumpUntil([&] { return Row("1001")->caption == "已撤"; }));
  Settle();
  EXPECT_EQ(cancelled("1001"), 1);
  EXPECT_EQ(cancelled("1002"), 0);
  // The list replaced by one without the order while the question about 1002 is open.
  dialogs.onConfirm = [&] { window->Orders.Clear(); };
  window->CancelOrder(1);
  dialogs.onConfirm = nullptr;
  Settle();
  EXPECT_EQ(cancelled("1002"), 0);
  const auto lines = peer.RequestLines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("2|", 0) == 0; }), 1);
}

TEST_F(EntrustRoad, LoweringADecimalPriceGoesOneTickDown) {
  LogIn();
  FillTicket("au1006", 1, 0, "220.55", "1");
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return Row("1001") && Row("1001")->caption == "已报"; }));
  window->LowerPrice(0);
  ASSERT_TRUE(queue.PumpUntil([&] { return peer.Ledger().size() == 2; }));
  EXPECT_EQ(peer.Ledger()[1].price, "220.54");
  EXPECT_EQ(peer.Ledger()[1].side, "2");
}

class EntrustRoadSecondKind : public EntrustFixture {
 protected:
  EntrustRoadSecondKind() : EntrustFixture(TradePeer::Options{.secondKind = true, .negate = true}) {}
  void SetUp() override {
    EntrustFixture::SetUp();
    WriteConfig("Encrypt=1\r\n");
  }
};

TEST_F(EntrustRoadSecondKind, LinesCarryTheAccountAndCancelsMatchTheirOrderNumber) {
  LogIn();
  EXPECT_EQ(window->Kind(), TInterfaceKind::kSecond);
  EXPECT_EQ(window->BillLoginFields[0], "0");
  // Close today is 4 in this kind.
  FillTicket("cu1005", 1, 2, "44000", "5");
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return Row("1001") != nullptr; }));
  EXPECT_EQ(peer.Ledger()[0].openClose, "4");
  const auto lines = peer.RequestLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "13|demo|pw|"), lines.end());
  // The push greeting went out on the push port.
  ASSERT_TRUE(queue.PumpUntil([&] {
    const auto got = peer.PushReceived();
    return !got.empty() && got[0].rfind("0|2|demo|", 0) == 0;
  }));
  // 5 lots ordered: the cancel must mark order 1001, not a row numbered 5.
  window->CancelOrder(0);
  ASSERT_TRUE(queue.PumpUntil([&] { return peer.Ledger()[0].state == "已撤"; }));
  std::string cancel;
  for (const std::string& line : peer.RequestLines()) {
    if (line.rfind("2|", 0) == 0) cancel = line;
  }
  EXPECT_EQ(Field(cancel, 10, '|'), "1001");
  EXPECT_EQ(Field(cancel, 11, '|'), "5");
  EXPECT_EQ(Field(cancel, 2, '|'), "pw");
}

TEST_F(EntrustRoadSecondKind, AnOrdersReplyIsParsedBeforeItReachesTheGuiThread) {
  LogIn();
  FillTicket("cu1005", 0, 0, "44000", "1");
  window->PlaceOrder();
  Settle();
  // This kind's state codes are named by JSDCFG.INI when the reply is parsed.
  folder.Write("JSDCFG.INI", platform::Utf8ToGbk("[WTStateInfo]\r\n已报=已报入\r\n"));
  window->QueryOrders();
  // The worker is done with the reply and has posted it; the GUI thread has not run
  // anything yet, so the request still counts as running.
  ASSERT_TRUE(WaitUntil([&] { return queue.Waiting() > 0; }, 10000));
  EXPECT_EQ(window->RequestsRunning(), 1u);
  // Renamed now: a table parsed on the GUI thread would show the new name.
  folder.Write("JSDCFG.INI", platform::Utf8ToGbk("[WTStateInfo]\r\n已报=改名\r\n"));
  Settle(50);
  ASSERT_EQ(window->Orders.Rows().size(), 1u);
  EXPECT_EQ(window->Orders.Rows()[0].caption, "已报入");
}

TEST_F(EntrustRoadSecondKind, TodaysLotsAloneMakeAClosingTicketCloseToday) {
  LogIn();
  ASSERT_EQ(window->Kind(), TInterfaceKind::kSecond);
  // Captions the ticket does not know: the cells are read by the server's layout, today's
  // lots in sub-item 6. The first kind's "上海今仓" caption means nothing here.
  struct Case {
    std::string row;
    bool ok;
    int openClose;
    std::string lots;
  } cases[] = {
      {"上海今仓;x;cu0905;卖出;4;a;b;0", true, 1, "4"},
      {"上海今仓;x;cu0905;卖出;4;a;b;", true, 1, "4"},
      {"今仓;x;cu0905;卖出;4;a;b;3", true, 2, "3"},
      {"今仓;x;cu0905;卖出;4;a;b;9", true, 2, "4"},
      {"今仓;x;cu0905;卖出;4;a;b;3手", false, 0, ""},  // a count that is no number closes nothing
      {"今仓;x;cu0905;卖出;4;a;b;-1", false, 0, ""},
  };
  for (const auto& c : cases) {
    window->Positions = ParseTableReply("0|类别;标记;品种;多空;数量;甲;乙;丙|" + c.row, 13, true);
    window->Ticket.side = 1;
    window->Ticket.openClose = 0;
    window->Ticket.lots.clear();
    EXPECT_EQ(window->TicketFromPosition(0), c.ok) << c.row;
    if (!c.ok) continue;
    EXPECT_EQ(window->Ticket.side, 0) << c.row;  // a short position is closed by buying
    EXPECT_EQ(window->Ticket.openClose, c.openClose) << c.row;
    EXPECT_EQ(window->Ticket.lots, c.lots) << c.row;
  }
}

}  // namespace
}  // namespace qerno::trading::test

namespace qerno::trading::test {
namespace {

class EntrustUpkeep : public EntrustFixture {};

TEST_F(EntrustUpkeep, AFailedCodeReloadKeepsTheCodesAndTheLimits) {
  LogIn();
  const std::string before = folder.Read("Prices.ini");
  for (auto fault : {TradePeer::Fault::kRefuse, TradePeer::Fault::kLoseReply}) {
    peer.ScriptFault(16, fault);
    window->RefreshCodes();
    Settle();
    EXPECT_EQ(folder.Read("Prices.ini"), before);
    EXPECT_TRUE(window->Reference.CodeListed("cu1005"));
  }
  // The limit check still holds after the failed reloads.
  dialogs.answer = false;
  FillTicket("cu1005", 0, 0, "48000", "1");
  window->PlaceOrder();
  EXPECT_EQ(dialogs.questions.size(), 1u);
  Settle(100);
  EXPECT_TRUE(peer.Ledger().empty());
}

TEST_F(EntrustUpkeep, RepliesOfAnEndedLoginAreDropped) {
  LogIn();
  FillTicket("cu1005", 0, 0, "44000", "1");
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return Row("1001") != nullptr; }));
  // A slow orders query of demo, then sign-out and a login as other.
  peer.ScriptFault(11, TradePeer::Fault::kSlowReply, 1, 400);
  window->QueryOrders();
  window->SignOut();
  LogIn("other", "pw2");
  Settle(600);
  EXPECT_EQ(window->ActiveAccount, "other");
  EXPECT_TRUE(window->Orders.Rows().empty());  // demo's orders never come back
}

TEST_F(EntrustUpkeep, TheTimerPollsUnsettledOrdersInTurn) {
  LogIn();
  for (const char* price : {"44000", "44001"}) {
    FillTicket("cu1005", 0, 0, price, "1");
    window->PlaceOrder();
    Settle();
  }
  ASSERT_EQ(window->Orders.Rows().size(), 2u);
  // One row stuck in 正撤 must not starve the other.
  window->Orders.Rows()[0].caption = "正撤";
  window->Orders.Rows()[1].caption = "未报";
  const size_t before = peer.RequestLines().size();
  window->Timer();
  window->Timer();
  Settle(100);
  std::vector<std::string> polled;
  const auto lines = peer.RequestLines();
  for (size_t i = before; i < lines.size(); ++i) {
    if (lines[i].rfind("100|", 0) == 0) polled.push_back(lines[i]);
  }
  ASSERT_EQ(polled.size(), 2u);
  EXPECT_NE(polled[0], polled[1]);
}

TEST_F(EntrustUpkeep, ADroppedPushConnectionIsReopenedAndResubscribed) {
  LogIn();
  window->SetCode("cu1005");
  ASSERT_TRUE(queue.PumpUntil([&] { return peer.PushReceived().size() == 1; }));
  peer.DropPushConnections();
  ASSERT_TRUE(queue.PumpUntil([&] { return !window->PushConnected(); }));
  window->Timer();
  ASSERT_TRUE(queue.PumpUntil([&] { return window->PushConnected() && peer.PushReceived().size() == 2; }));
  EXPECT_EQ(peer.PushReceived()[1], "cu1005");
  // Pushes in pieces still reach the row whole.
  peer.SetPushInPieces(true);
  FillTicket("cu1005", 0, 0, "44000", "3");
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return Row("1001") && Row("1001")->caption == "已报"; }));
  ASSERT_TRUE(peer.Fill("1001", 2));
  ASSERT_TRUE(queue.PumpUntil([&] { return Row("1001")->caption == "部成"; }));
  EXPECT_EQ(Row("1001")->Cell(kCellFilled), "2");
}

TEST_F(EntrustUpkeep, FloatingProfitFollowsTheLastPrice) {
  folder.Write("JYCodeInfo.ini", "[CodeHand]\r\ncu=5\r\n");
  window->LoadSettings();
  LogIn();
  window->FundsPageShown = true;
  struct Case {
    const char* side;
    std::string profit;
  } cases[] = {{"买入", "100"}, {"卖出", "-100"}, {"多头", "-100"}};
  for (const auto& c : cases) {
    window->Positions = ParseTableReply(std::string("0|持仓;合约;买卖;手数;平均价;浮动盈亏|今仓;cu1005;") + c.side +
                                            ";2;3500;x|今仓;al1005;买入;1;100;7.5",
                                        13, false);
    window->Funds = ParseTableReply("0|帐号;权益;浮动盈亏|demo;1;0", 14, false);
    // The last price 3510.00 held with 2 decimals; another code's item changes nothing.
    EXPECT_FALSE(window->UpdateFromQuote(3, "zn1005", 2, 20, 351000));
    EXPECT_TRUE(window->UpdateFromQuote(3, "cu1005", 2, 20, 351000));
    EXPECT_EQ(window->Positions.rows[0].Cell(4), c.profit) << c.side;
    // The total adds every row's profit; the other row's server value counts as it is.
    const int64_t total = std::stoll(c.profit) * 10 + 75;
    EXPECT_EQ(window->Funds.rows[0].Cell(1), TPrice::FromUnits(total * 100000).ToText()) << c.side;
  }
  // Not the funds page, or another field: nothing.
  window->FundsPageShown = false;
  EXPECT_FALSE(window->UpdateFromQuote(3, "cu1005", 2, 20, 360000));
}

TEST_F(EntrustUpkeep, PositionRowsGiveTheirClosingTicket) {
  LogIn();
  struct Case {
    std::string row;
    bool ok;
    int side, openClose;
    std::string lots;
  } cases[] = {
      {"今仓;cu1005;买入;3;3;44000;0", true, 1, 1, "3"},
      {"上海今仓;cu1005;卖出;5;2;44000;0", true, 0, 2, "2"},  // today's lots only, with close-today
      {"今仓;cu1005;买入 ;3;3;44000;0", true, 1, 1, "3"},
      {"今仓;cu1005;多头;3;3;44000;0", false, 0, 0, ""},     // never read as a sell-to-close guess
      {"今仓;cu1005;;3;3;44000;0", false, 0, 0, ""},
      {"今仓;cu1005;买入;0;0;44000;0", false, 0, 0, ""},
      {"今仓;cu1005;买入;3;3;44000", false, 0, 0, ""},        // five sub-items: not a full position row
      {"今仓", false, 0, 0, ""},
  };
  for (const auto& c : cases) {
    window->Positions = ParseTableReply("0|持仓;合约;买卖;手数;今仓;平均价;浮动盈亏|" + c.row, 13, false);
    window->Ticket.side = window->Ticket.openClose = 0;
    EXPECT_EQ(window->TicketFromPosition(0), c.ok) << c.row;
    if (!c.ok) continue;
    EXPECT_EQ(window->Ticket.code, "cu1005");
    EXPECT_EQ(window->Ticket.side, c.side) << c.row;
    EXPECT_EQ(window->Ticket.openClose, c.openClose) << c.row;
    EXPECT_EQ(window->Ticket.lots, c.lots) << c.row;
  }
}

TEST_F(EntrustUpkeep, TheFillsOfAFilledOrderAndThePriceMark) {
  LogIn();
  window->SetCode("cu1005");
  FillTicket("cu1005", 0, 0, "44000", "2");
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return Row("1001") && Row("1001")->caption == "已报"; }));
  ASSERT_TRUE(peer.Fill("1001", 2));
  ASSERT_TRUE(queue.PumpUntil([&] { return Row("1001")->caption == "已成"; }));
  // The menu's cancel on a filled order says so and sends nothing; a double click asks
  // for its fills.
  window->CancelOrder(0, true);
  EXPECT_EQ(dialogs.boxes.back(), "此单不能撤");
  window->CancelOrder(0);
  ASSERT_TRUE(queue.PumpUntil([&] { return window->ShowingOrderFills; }));
  const auto lines = peer.RequestLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "300|demo|1001"), 1);
  window->OrderListClicked();
  EXPECT_FALSE(window->ShowingOrderFills);
  // A quote of the ticket's code: a buy at or above the best ask is marked.
  peer.PushQuote("cu1005", 44000);
  ASSERT_TRUE(queue.PumpUntil([&] { return window->Orders.SellLabel() == "卖价:44001 量:4"; }));
  struct Case {
    int side;
    std::string price, mark;
  } cases[] = {{0, "44001", "▲"}, {0, "44000.5", ""}, {1, "43999", "▼"}, {1, "44000", ""}};
  for (const auto& c : cases) {
    window->Ticket.side = c.side;
    window->Ticket.price = c.price;
    window->PriceChanged();
    EXPECT_EQ(window->PriceMark, c.mark) << c.price;
  }
  window->Ticket.price = "abc";
  window->PriceChanged();
  EXPECT_EQ(window->PriceMark, "");  // unchanged
}

TEST_F(EntrustUpkeep, InstrumentsFromTheMainWindowAndTheMaximumLots) {
  LogIn();
  // A last price of 0 (no trade yet) never becomes the order price.
  window->SetCodeAndPrices(12, 2, " au1006 ", "0", "0", "0");
  EXPECT_EQ(window->Ticket.code, "au1006");
  EXPECT_EQ(window->Ticket.price, "");
  EXPECT_EQ(window->TicketCodeIndex, 12);
  window->SetCodeAndPrices(12, 2, "au1006", "22055", "22054", "22056");
  EXPECT_EQ(window->Ticket.price, "220.55");
  window->SetCodeAndPrices(12, 2, "au1006", "-5", "0", "0");
  EXPECT_EQ(window->Ticket.price, "");
  // Maximum lots for a code the push connection never delivered: last price 0 is sent.
  window->SetCode("cu1005");
  window->Ticket.side = 0;
  window->Ticket.openClose = 0;
  window->RequestMaxLots();
  ASSERT_TRUE(queue.PumpUntil([&] { return window->Ticket.maxLots == "最大下单数:10"; }));
  const auto lines = peer.RequestLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "200|demo|cu1005|1|1|0"), 1);
  window->PercentLots(60);
  EXPECT_EQ(window->Ticket.lots, "6");
}

TEST_F(EntrustUpkeep, ALoginElsewhereIsAskedAboutOutsideThePushEvent) {
  LogIn();
  window->settings.loginAlert = true;  // "同帐号登录警告" is off unless ticked
  peer.PushNotice("demo", "您的帐号在别处上线了，请注意");
  ASSERT_TRUE(queue.PumpUntil([&] { return window->LoginAlertPending; }));
  EXPECT_TRUE(dialogs.questions.empty());  // the view asks later, not inside the event
  EXPECT_EQ(window->Messages.front(), "demo 您的帐号在别处上线了，请注意");
}

TEST_F(EntrustUpkeep, AFailedQueryIsReportedAsNotSentOrUnknown) {
  LogIn();
  window->MenuClick(1);  // the order page, whose list shows failures
  Settle(50);
  // Its reply lost: the query may have reached the server.
  peer.ScriptFault(14, TradePeer::Fault::kLoseReply);
  window->QueryFunds();
  ASSERT_TRUE(queue.PumpUntil([&] { return window->StatusPanels[3] == "查资金结果未知!"; }));
  EXPECT_TRUE(dialogs.boxes.empty());  // the order page is shown: the list says it
  // A server that refuses the connection, with another page shown: a box as well.
  peer.Stop();
  window->OrderPageShown = false;
  window->QueryFunds();
  ASSERT_TRUE(queue.PumpUntil([&] { return window->StatusPanels[3] == "查资金请求失败!"; }));
  EXPECT_EQ(window->Messages.front(), "连接服务器失败，请确认网络是否通畅   查资金请求失败!");
  EXPECT_TRUE(window->MessagesRed);
  // The box opens once the reply's handler has returned.
  ASSERT_TRUE(queue.PumpUntil([&] { return !dialogs.boxes.empty(); }));
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0], "连接服务器失败，请确认网络是否通畅");
}

TEST_F(EntrustRoadSecondKind, TheGreetingIsSentAgainEveryFifthTick) {
  LogIn();
  ASSERT_TRUE(queue.PumpUntil([&] { return peer.PushReceived().size() == 1; }));
  for (int i = 0; i < 10; ++i) window->Timer();
  // Reads may join the greetings: what arrived is counted as text.
  auto received = [&] {
    std::string all;
    for (const std::string& got : peer.PushReceived()) all += got;
    return all;
  };
  ASSERT_TRUE(queue.PumpUntil([&] { return received().size() >= 3 * std::string("0|2|demo|\r\n").size(); }));
  EXPECT_EQ(received(), "0|2|demo|\r\n0|2|demo|\r\n0|2|demo|\r\n");
}

TEST_F(EntrustRoadSecondKind, AnAmendedCloseTodayKeepsItsCode) {
  LogIn();
  FillTicket("cu1005", 1, 2, "44000", "2");
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return Row("1001") != nullptr; }));
  // A caption both the cancel and the amendment accept in this kind.
  window->Orders.Rows()[0].caption = "部分成交";
  window->AmendPrice(0, "44010");
  ASSERT_TRUE(queue.PumpUntil([&] { return peer.Ledger().size() == 2; }));
  EXPECT_EQ(peer.Ledger()[1].openClose, "4");
  EXPECT_EQ(peer.Ledger()[1].lots, "2");
}

}  // namespace
}  // namespace qerno::trading::test

#include "support/dante_proxy.h"

namespace qerno::trading::test {
namespace {

TEST_F(EntrustUpkeep, ThroughTheSocksProxyAndTheSettingsFileStaysPrivate) {
  const std::string why = qerno::test::DanteProxy::Unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  qerno::test::DanteProxy proxy;
  std::string error;
  ASSERT_TRUE(proxy.Start({}, &error)) << error;
  WriteConfig("[Proxy]\r\nEnabled=1\r\nHost=127.0.0.1\r\nPort=" + std::to_string(proxy.Port()) + "\r\nVersion=3\r\n");
  window->LoadSettings();
  EXPECT_EQ(window->settings.proxy.kind, platform::ProxyKind::kSocks5);
  LogIn();
  FillTicket("cu1005", 0, 0, "44000", "1");
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return Row("1001") && Row("1001")->caption == "已报"; }));
  EXPECT_EQ(std::filesystem::status(folder.Path() / "config_Entrust.ini").permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // A proxy port out of range means no proxy, never a wrapped port.
  WriteConfig("[Proxy]\r\nEnabled=1\r\nHost=127.0.0.1\r\nPort=70000\r\nVersion=3\r\n");
  window->LoadSettings();
  EXPECT_EQ(window->settings.proxy.kind, platform::ProxyKind::kNone);
}

}  // namespace
}  // namespace qerno::trading::test

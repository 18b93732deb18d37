// A scripted run of what users do to an order ticket (double clicks, Enter held down, a
// quick key during the question, replies lost or late, the link dropped during a send,
// an amendment while a fill arrives), after which the server's ledger holds exactly the
// orders the user confirmed, each once, as confirmed; and every send whose result is
// unknown was shown as unknown, never as failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include "entrust_fixture.h"
#include "platform/clock.h"

namespace qerno::test {}
namespace qerno::trading::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

using peers::TradePeer;

struct Expected {
  std::string code, lots, price, side, openClose;
};

class OrderLedger : public EntrustFixture {
 protected:
  explicit OrderLedger(TradePeer::Options options = {}) : EntrustFixture(options) {}
  void SetUp() override {
    EntrustFixture::SetUp();
    window->requestReadTimeoutMs = 700;
  }
  void TearDown() override {
    platform::SetTickCountForTest({});
    EntrustFixture::TearDown();
  }

  // Waits for the server without running the client's replies: what the server did
  // before the client hears of it.
  static bool ServerDid(const std::function<bool()>& done, int timeoutMs = 5000) {
    return WaitUntil(done, timeoutMs);
  }

  // Asks again on every idle moment, as the timer does, until done() holds.
  bool TimerUntil(const std::function<bool()>& done, int timeoutMs = 6000) {
    return queue.PumpUntil([&] {
      if (window->RequestsRunning() == 0) window->Timer();
      return done();
    }, timeoutMs);
  }
  // The same until no order is of unknown result.
  bool SettleUnknown(int timeoutMs = 6000) {
    return TimerUntil([&] { return !window->OrderResultUnknown(); }, timeoutMs);
  }

  void Order(const std::string& price, const std::string& lots, int side = 0, int openClose = 0) {
    FillTicket("cu1005", side, openClose, price, lots);
  }

  size_t MessagesWith(const std::string& word) const {
    size_t n = 0;
    for (const std::string& m : window->Messages) n += m.find(word) != std::string::npos;
    return n;
  }

  // Whether an orders list asked after the first `asked` request lines is back and handled.
  bool ListBackSince(size_t asked) const {
    const auto lines = peer.RequestLines();
    const auto isList = [](const std::string& line) { return line.starts_with("11|"); };
    const bool listed =
        lines.size() > asked && std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(asked), lines.end(), isList);
    return listed && window->RequestsRunning() == 0;
  }

  void ExpectLedger(const std::vector<Expected>& expected) {
    const auto ledger = peer.Ledger();
    ASSERT_EQ(ledger.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(ledger[i].code, expected[i].code) << i;
      EXPECT_EQ(ledger[i].lots, expected[i].lots) << i;
      EXPECT_EQ(ledger[i].price, expected[i].price) << i;
      EXPECT_EQ(ledger[i].side, expected[i].side) << i;
      EXPECT_EQ(ledger[i].openClose, expected[i].openClose) << i;
    }
  }
};

TEST_F(OrderLedger, EachConfirmedOrderOnceAndUnknownResultsShownAsUnknown) {
  LogIn();
  std::vector<Expected> confirmed;

  // 1. A double click: the second click meets the order in flight.
  Order("44000", "1");
  window->PlaceOrder();
  EXPECT_FALSE(window->CanPlaceOrder());
  window->PlaceOrder();
  Settle();
  confirmed.push_back({"cu1005", "1", "44000", "1", "1"});
  ExpectLedger(confirmed);

  // 2. Enter held down in the lots box while the server is slow (but in time).
  peer.ScriptFault(1, TradePeer::Fault::kSlowReply, 1, 300);
  Order("44010", "2", 1, 1);
  for (int i = 0; i < 25; ++i) window->PlaceOrder();
  Settle();
  confirmed.push_back({"cu1005", "2", "44010", "2", "2"});
  ExpectLedger(confirmed);

  // 3. The question is on screen and a quick key presses the order button again.
  window->settings.enturstSure = true;
  dialogs.onConfirm = [&] { window->PlaceOrder(); };
  Order("44020", "3", 0, 2);
  window->PlaceOrder();
  Settle();
  EXPECT_EQ(dialogs.questions.size(), 1u);
  confirmed.push_back({"cu1005", "3", "44020", "1", "3"});
  ExpectLedger(confirmed);
  dialogs.onConfirm = nullptr;
  window->settings.enturstSure = false;

  // 4. The reply is lost after the server took the order: shown as unknown, the ticket
  //    keeps its values but refuses to send until the orders list shows what happened.
  peer.ScriptFault(1, TradePeer::Fault::kLoseReply);
  Order("44030", "4");
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return window->OrderResultUnknown(); }));
  EXPECT_EQ(window->StatusPanels[3], "委托结果未知");
  EXPECT_EQ(window->Ticket.price, "44030");
  window->PlaceOrder();  // pressed again at once: refused
  ASSERT_TRUE(queue.PumpUntil([&] { return !window->OrderResultUnknown(); }));
  confirmed.push_back({"cu1005", "4", "44030", "1", "1"});
  ExpectLedger(confirmed);
  EXPECT_NE(window->Orders.Find("1004"), nullptr);  // the user sees the order it holds

  // 5. A reply later than the client waits, and the server takes the order only after
  //    the first orders list came back without it: the ticket stays closed meanwhile,
  //    and the late order shows up.
  peer.ScriptFault(1, TradePeer::Fault::kSlowReply, 1, 1200);
  Order("44040", "5");
  const size_t asked = peer.RequestLines().size();
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return window->OrderResultUnknown(); }, 3000));
  // The first list, without the order, is back.
  ASSERT_TRUE(queue.PumpUntil([&] { return ListBackSince(asked); }));
  ASSERT_LT(peer.Ledger().size(), 5u) << "the server took the order before the list came back";
  for (int i = 0; i < 3; ++i) window->PlaceOrder();
  EXPECT_TRUE(window->OrderResultUnknown());
  ASSERT_TRUE(queue.PumpUntil([&] { return peer.Ledger().size() == 5; }, 3000));
  window->Timer();
  ASSERT_TRUE(queue.PumpUntil([&] { return !window->OrderResultUnknown(); }));
  EXPECT_NE(window->Orders.Find("1005"), nullptr);
  confirmed.push_back({"cu1005", "5", "44040", "1", "1"});
  ExpectLedger(confirmed);

  // 6. The link drops while the line is sent: the server did nothing. The first orders
  //    list comes too early to prove it; the timer asks again after a reply time-out, and
  //    then the user sends the order again, and it is there once.
  peer.ScriptFault(1, TradePeer::Fault::kDropUnread);
  Order("44050", "6");
  const size_t sent = peer.RequestLines().size();
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return window->OrderResultUnknown(); }));
  ASSERT_TRUE(queue.PumpUntil([&] { return ListBackSince(sent); }));
  EXPECT_TRUE(window->OrderResultUnknown());
  window->PlaceOrder();
  // A whole reply time-out of the window's own passes.
  queue.PumpFor(window->requestReadTimeoutMs);
  window->Timer();
  ASSERT_TRUE(queue.PumpUntil([&] { return !window->OrderResultUnknown(); }));
  ExpectLedger(confirmed);
  window->PlaceOrder();
  Settle();
  confirmed.push_back({"cu1005", "6", "44050", "1", "1"});
  ExpectLedger(confirmed);

  // 7. A reply cut in the middle: unknown, never failed.
  peer.ScriptFault(1, TradePeer::Fault::kCutReply);
  Order("44060", "1", 1, 0);
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return window->OrderResultUnknown(); }));
  ASSERT_TRUE(queue.PumpUntil([&] { return !window->OrderResultUnknown(); }));
  confirmed.push_back({"cu1005", "1", "44060", "2", "1"});
  ExpectLedger(confirmed);

  // 8. A refusal is a refusal: shown as failed, nothing in the ledger, the next order goes.
  peer.ScriptFault(1, TradePeer::Fault::kRefuse);
  Order("44070", "1");
  window->PlaceOrder();
  Settle();
  // Shown among the messages: the push of step 7's order may still come in after it.
  EXPECT_NE(std::find(window->Messages.begin(), window->Messages.end(), "委托失败：委托失败-模拟拒绝"),
            window->Messages.end());
  EXPECT_EQ(window->Orders.OrdersInFlight(), 0);
  ExpectLedger(confirmed);

  // 9. An amendment while a fill arrives: the fill lands before the cancel; the new
  //    order is for what was still open, at the new price, once.
  Order("44080", "10");
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return window->Orders.Find("1008") != nullptr && window->Orders.Find("1008")->caption == "已报"; }));
  confirmed.push_back({"cu1005", "10", "44080", "1", "1"});
  size_t row = 0;
  while (window->Orders.Rows()[row].Cell(kCellOrderNo) != "1008") ++row;
  peer.ScriptFault(2, TradePeer::Fault::kSlowReply, 1, 200);
  window->AmendPrice(row, "44090");
  ASSERT_TRUE(peer.Fill("1008", 4));
  window->AmendPrice(row, "44095");  // pressed again while the first amendment runs
  ASSERT_TRUE(queue.PumpUntil([&] { return peer.Ledger().size() == confirmed.size() + 1; }));
  Settle();
  confirmed.push_back({"cu1005", "6", "44090", "1", "1"});
  ExpectLedger(confirmed);

  // Every unknown send was shown as unknown and none of them as failed.
  EXPECT_EQ(MessagesWith("委托结果未知"), 4u);
  EXPECT_EQ(MessagesWith("委托失败"), 1u);
}

// One order at a time: what the user types into the ticket while an order's reply is out
// is what the ticket holds after the reply, whether the reply lands before the typing,
// between two keys or after it (a box typed into starts again with the same text as the
// order's, too); a box left as the order had it is emptied, so that nothing the user did
// not type is offered. The next order is the one typed, once, and no question is asked.
TEST_F(OrderLedger, ATicketTypedWhileTheReplyIsOutIsKeptAsTyped) {
  window->requestReadTimeoutMs = 15000;
  LogIn();
  // Keys typed into a box, each edit's text given to the ticket as the box does: after the
  // box's text, or after deleting it first (replace).
  struct Keys {
    bool price;
    std::string text;
    bool replace;
  };
  const auto edit = [&](bool price, const std::string& box) {
    if (price) window->TicketBoxesTyped(box, window->Ticket.lots);
    else window->TicketBoxesTyped(window->Ticket.price, box);
  };
  const auto type = [&](const Keys& k) {
    std::string box = k.price ? window->Ticket.price : window->Ticket.lots;
    if (k.replace && !box.empty()) edit(k.price, box = std::string());
    for (char key : k.text) edit(k.price, box += key);
  };
  struct Case {
    const char* what;
    std::vector<Keys> before, after;  // typed before the reply lands, and after
    std::string price, lots;          // the ticket then
  };
  // Each order sent is 44000 for 1 lot.
  const Case cases[] = {
      {"the price typed before the reply", {{true, "44020", true}}, {}, "44020", ""},
      {"the price typed across the reply", {{true, "440", true}}, {{true, "20", false}}, "44020", ""},
      {"the price typed after the reply", {}, {{true, "44020", true}}, "44020", ""},
      {"the lots typed across the reply, as the order's first", {{false, "1", true}}, {{false, "0", false}}, "", "10"},
      {"both boxes typed across the reply", {{true, "4401", true}, {false, "2", true}}, {{true, "5", false}, {false, "0", false}},
       "44015", "20"},
  };
  std::vector<Expected> confirmed;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Order("44000", "1");
    peer.ScriptFault(1, TradePeer::Fault::kSlowReply, 1, 800);
    window->PlaceOrder();
    ASSERT_FALSE(window->CanPlaceOrder());  // the reply is out
    for (const Keys& k : c.before) type(k);
    ASSERT_TRUE(queue.PumpUntil([&] { return window->CanPlaceOrder(); }, 10000));
    confirmed.push_back({"cu1005", "1", "44000", "1", "1"});
    ExpectLedger(confirmed);
    for (const Keys& k : c.after) type(k);
    EXPECT_EQ(window->Ticket.price, c.price);
    EXPECT_EQ(window->Ticket.lots, c.lots);
    dialogs.questions.clear();
    window->PlaceOrder();
    if (c.price.empty() || c.lots.empty()) {
      EXPECT_EQ(dialogs.boxes.back(), "价格和数量不能为空！");
    } else {
      Settle();
      confirmed.push_back({"cu1005", c.lots, c.price, "1", "1"});
    }
    EXPECT_TRUE(dialogs.questions.empty());  // never asked whether to force an order
    ExpectLedger(confirmed);
  }
}

TEST_F(OrderLedger, TheThreadPathEmptiesTheTicketSoASecondPressSendsNothing) {
  WriteConfig("EnturstMultiThread=1\r\n");
  LogIn();
  Order("44000", "2");
  window->PlaceOrder();
  EXPECT_TRUE(window->CanPlaceOrder());  // the thread path takes the next order at once
  window->PlaceOrder();
  EXPECT_EQ(dialogs.boxes.back(), "价格和数量不能为空！");
  Settle();
  ExpectLedger({{"cu1005", "2", "44000", "1", "1"}});
}

// The orders list asked for (a page shown, the timer) is read by the server before an
// order reaches it, and its reply comes after the order's: the order's row stays. On
// both order paths: one at a time, and the request threads.
class ListOutWhileAnOrderIsAnswered : public OrderLedger, public ::testing::WithParamInterface<bool> {};

TEST_P(ListOutWhileAnOrderIsAnswered, TheOrdersRowStays) {
  WriteConfig(GetParam() ? "EnturstMultiThread=1\r\n" : "");
  LogIn();
  window->requestReadTimeoutMs = 5000;
  peer.ScriptFault(11, TradePeer::Fault::kLateReply, 1, 1000);
  window->QueryOrders();
  ASSERT_TRUE(ServerDid([&] { return peer.RequestLines().back().rfind("11|", 0) == 0; }));
  Order("44000", "1");
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return peer.Ledger().size() == 1; }));
  const std::string number = peer.Ledger().back().orderNo;
  ASSERT_TRUE(queue.PumpUntil([&] { return Row(number) != nullptr; }));
  ASSERT_TRUE(queue.PumpUntil([&] { return window->RequestsRunning() == 0; }));
  EXPECT_NE(Row(number), nullptr);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, ListOutWhileAnOrderIsAnswered, ::testing::Bool());

// A list asked for twice, the first reply late: the second, newer one is what stays
// shown, whichever comes last.
TEST_F(OrderLedger, ALateReplyOfAListNeverReplacesANewerOne) {
  LogIn();
  window->requestReadTimeoutMs = 5000;
  struct Case {
    const char* what;
    int code;
    std::function<void()> ask;
    std::function<bool()> newer;  // the list shows what changed in between
  } cases[] = {
      {"positions", 13, [&] { window->QueryPositions(); }, [&] { return !window->Positions.rows.empty(); }},
      {"fills", 12, [&] { window->QueryFills(false); }, [&] { return window->Fills.rows.size() >= 2; }},
      {"conditional orders", 111, [&] { window->QueryAutoOrders(); },
       [&] { return window->AutoOrders.rows.size() == 1; }},
  };
  // What changes between the two asks: a fill, another fill, a conditional order.
  auto change = [&](int code) {
    if (code == 111) {
      peer.PlaceAutoOrderElsewhere({"", "demo", "cu1005", "1", "44000", "1", "1", "44500", "20991231", ">="});
      return;
    }
    const std::string number = peer.PlaceOrderElsewhere("demo", "cu1005", "1", "44000", "1", "1");
    ASSERT_TRUE(peer.Fill(number, 1));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t asked = peer.RequestLines().size();
    peer.ScriptFault(c.code, TradePeer::Fault::kLateReply, 1, 1000);
    c.ask();
    ASSERT_TRUE(ServerDid([&] { return peer.RequestLines().size() == asked + 1; }));
    change(c.code);
    c.ask();
    ASSERT_TRUE(queue.PumpUntil([&] { return window->RequestsRunning() == 0; }));
    EXPECT_TRUE(c.newer());
  }
}

TEST_F(OrderLedger, TheThreadPathTracksEveryUnknownOrderUntilEachIsSettled) {
  WriteConfig("EnturstMultiThread=1\r\n");
  LogIn();
  // A: the server takes it late, after the client stopped waiting. B, sent while A is
  // still out: the link drops before the server reads it. Both are unknown at once.
  peer.ScriptFault(1, TradePeer::Fault::kSlowReply, 1, 1500);
  Order("44000", "1");
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return peer.RequestLines().back().rfind("1|", 0) == 0; }));
  peer.ScriptFault(1, TradePeer::Fault::kDropUnread);
  Order("44100", "2");
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return window->UnknownOrders() == 2; }, 3000));
  EXPECT_FALSE(window->CanPlaceOrder());

  // A shows up in the orders list, and only a list asked for a reply time-out after B
  // settles B: each is reported on its own.
  ASSERT_TRUE(queue.PumpUntil([&] { return peer.Ledger().size() == 1; }, 3000));
  window->Timer();
  ASSERT_TRUE(queue.PumpUntil([&] { return MessagesWith("已在服务器上") == 1; }));
  EXPECT_EQ(MessagesWith("（cu1005 1手 44000）已在服务器上"), 1u);
  ASSERT_TRUE(queue.PumpUntil([&] { return !window->OrderResultUnknown(); }, 3000)) << window->UnknownOrders();
  EXPECT_EQ(MessagesWith("服务器上没有这笔委托（cu1005 2手 44100）"), 1u);
  EXPECT_TRUE(window->CanPlaceOrder());
  ExpectLedger({{"cu1005", "1", "44000", "1", "1"}});
}

TEST_F(OrderLedger, OneListedOrderSettlesOneOfTwoAlikeUnknownOrders) {
  WriteConfig("EnturstMultiThread=1\r\n");
  LogIn();
  // Two alike orders; the server takes the first late and never reads the second.
  peer.ScriptFault(1, TradePeer::Fault::kSlowReply, 1, 1500);
  Order("44000", "1");
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return peer.RequestLines().back().rfind("1|", 0) == 0; }));
  peer.ScriptFault(1, TradePeer::Fault::kDropUnread);
  Order("44000", "1");
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return window->UnknownOrders() == 2; }, 3000));
  ASSERT_TRUE(queue.PumpUntil([&] { return peer.Ledger().size() == 1; }, 3000));
  ASSERT_TRUE(queue.PumpUntil([&] {
    if (window->RequestsRunning() == 0) window->Timer();
    return !window->OrderResultUnknown();
  }, 4000));
  EXPECT_EQ(MessagesWith("已在服务器上"), 1u);
  EXPECT_EQ(MessagesWith("服务器上没有这笔委托"), 1u);
  ExpectLedger({{"cu1005", "1", "44000", "1", "1"}});
}

TEST_F(OrderLedger, PrePlacedListsAreSentOnceWhateverTheActivationsAndPresses) {
  // Two stored rows; the window is activated twice before 全部发出 is pressed twice, the
  // second time while the first orders are still out (the server is slow), and a third
  // row added meanwhile goes with the next press.
  folder.Write("demo预备.txt", platform::Utf8ToGbk("[13090000]\r\n合约号=cu1005\r\n开平=1 开仓\r\n买卖=1 买入\r\n"
                                                  "数量=1\r\n委托价格=44000\r\n"
                                                  "[13090001]\r\n合约号=cu1005\r\n开平=3 平仓\r\n买卖=3 卖出\r\n"
                                                  "数量=2\r\n委托价格=44100\r\n"));
  LogIn();
  window->FormActivate();
  window->FormActivate();
  ASSERT_EQ(window->PrePlaced.Size(), 2u);
  peer.ScriptFault(1, TradePeer::Fault::kSlowReply, 2, 300);
  window->SendPrePlaced(false);
  window->SendPrePlaced(false);
  Order("44200", "3");
  ASSERT_TRUE(window->AddTicketToPrePlaced());
  window->SendPrePlaced(false);
  Settle();
  window->FormActivate();
  window->SendPrePlaced(false);
  Settle();
  EXPECT_EQ(window->PrePlaced.Size(), 0u);
  const auto ledger = peer.Ledger();
  ASSERT_EQ(ledger.size(), 3u);
  std::multiset<std::string> prices;
  for (const auto& e : ledger) prices.insert(e.price + "/" + e.lots + "/" + e.side + "/" + e.openClose);
  EXPECT_EQ(prices, (std::multiset<std::string>{"44000/1/1/1", "44100/2/2/2", "44200/3/1/1"}));
}

TEST_F(OrderLedger, ABillAcceptedTwicePlacesNothingAndIsConfirmedOnce) {
  WriteConfig("AllowBillComfirm=1\r\n");
  LogIn();
  Order("44000", "1");
  window->PlaceOrder();
  Settle();
  window->MenuClick(8);
  window->BillBegin = window->BillEnd = "20260101";
  window->FetchBill();
  window->FetchBill();  // pressed again while the bill is on its way
  ASSERT_TRUE(queue.PumpUntil([&] { return !window->BillBusy(); }));
  window->MenuClick(1);  // accepted on leaving the page
  window->MenuClick(8);
  window->Timer();  // 查询 waits for the timer's next tick
  window->FetchBill();
  ASSERT_TRUE(queue.PumpUntil([&] { return !window->BillBusy(); }));
  window->MenuClick(1);
  Settle();
  size_t fetches = 0, acceptances = 0;
  for (const std::string& l : peer.RequestLines()) {
    fetches += l.rfind("20|", 0) == 0;
    acceptances += l.rfind("21|", 0) == 0;
  }
  EXPECT_EQ(fetches, 2u);
  EXPECT_EQ(acceptances, 1u);
  EXPECT_EQ(dialogs.questions.size(), 1u);
  ExpectLedger({{"cu1005", "1", "44000", "1", "1"}});
}

TEST_F(OrderLedger, AMultiAccountSendWithAFailureInTheMiddleSendsEachAccountOnce) {
  peer.AddAccount("third", "pw3", "第三");
  LogIn();
  for (const auto& [user, password] : std::vector<std::pair<std::string, std::string>>{{"other", "pw2"}, {"third", "pw3"}}) {
    LogInFurther(user, password);
  }
  ASSERT_EQ(window->LoggedInAccounts().size(), 3u);
  window->AccountChecked = {true, true, true};
  // demo: taken; other: refused; third: taken, then the reply is lost.
  peer.ScriptFault(1, TradePeer::Fault::kSlowReply, 1, 200);
  peer.ScriptFault(1, TradePeer::Fault::kRefuse);
  peer.ScriptFault(1, TradePeer::Fault::kLoseReply);
  Order("44000", "2");
  window->PlaceOrder();
  // The window is activated again, the button pressed again, while the rows go out.
  window->FormActivate();
  window->PlaceOrder();
  window->SendToAccounts(TOrder{"cu1005", 2, *TPrice::Parse("44000"), 1, "1", "demo"});
  ASSERT_TRUE(queue.PumpUntil([&] { return !window->AccountSendBusy(); }, 8000));
  Settle();
  ASSERT_EQ(window->AccountSend.size(), 3u);
  EXPECT_EQ(window->AccountSend[0].status, "下单成功");
  EXPECT_EQ(window->AccountSend[1].status, "委托失败-模拟拒绝");
  EXPECT_EQ(window->AccountSend[2].status.rfind("结果未知", 0), 0u);  // unknown, never failed
  const auto ledger = peer.Ledger();
  ASSERT_EQ(ledger.size(), 2u);
  EXPECT_EQ(ledger[0].account, "demo");
  EXPECT_EQ(ledger[1].account, "third");
  for (const auto& e : ledger) EXPECT_EQ(e.lots + "/" + e.price, "2/44000");
  EXPECT_EQ(window->Orders.OrdersInFlight(), 0);
}

TEST_F(OrderLedger, AForcedCloseActsOnTheRowSelectedWhenTheUserConfirms) {
  LogIn();
  Order("44000", "3");
  window->PlaceOrder();
  Settle();
  Order("44100", "2", 1, 0);
  window->PlaceOrder();
  Settle();
  ASSERT_EQ(peer.Ledger().size(), 2u);
  ASSERT_TRUE(peer.Fill(peer.Ledger()[0].orderNo, 3));
  ASSERT_TRUE(peer.Fill(peer.Ledger()[1].orderNo, 2));
  window->QueryPositions();
  ASSERT_TRUE(queue.PumpUntil([&] { return window->Positions.rows.size() == 2; }));
  // The selection moved by keyboard to the second row: no click, the ticket holds the
  // first row's order. 强平 closes the row selected when the user confirms, once.
  ASSERT_TRUE(window->TicketFromPosition(0));
  const size_t selected = 1;
  const std::string side = window->Positions.rows[selected].Cell(1);
  window->ForcedClose(selected);
  window->ForcedClose(selected);  // pressed again while the first is out: nothing
  Settle();
  const auto ledger = peer.Ledger();
  ASSERT_EQ(ledger.size(), 3u);
  ASSERT_EQ(dialogs.questions.size(), 1u);
  EXPECT_EQ(ledger[2].openClose, "2");
  EXPECT_EQ(ledger[2].side, side == "买入" ? "2" : "1");
  EXPECT_EQ(ledger[2].lots, side == "买入" ? "3" : "2");
}

TEST_F(OrderLedger, ACombinationWithABadItemAndAFailureInTheMiddleSendsEachGoodItemOnce) {
  LogIn();
  ASSERT_EQ(window->Combinations.Add("组合", platform::LocalNow()), "");
  window->CombinationChosen = "组合";
  for (const char* price : {"44000", "44010", "44020", "44030"}) {
    Order(price, "1");
    window->AddTicketToCombination();
  }
  auto items = window->Combinations.Items("组合");
  ASSERT_EQ(items.size(), 4u);
  // Edited by hand since: a side that is no item of the box any more.
  items[1].side = "B 买入";
  ASSERT_TRUE(window->Combinations.ReplaceItem("组合", items[1].key, items[1]));
  peer.ScriptFault(1, TradePeer::Fault::kSlowReply, 1, 100);
  peer.ScriptFault(1, TradePeer::Fault::kRefuse);
  peer.ScriptFault(1, TradePeer::Fault::kLoseReply);
  window->SendCombination();
  window->SendCombination();  // pressed again while the rows go out
  window->FormActivate();
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return !window->CombinationSendBusy(); }, 8000));
  ASSERT_EQ(window->CombinationSend.size(), 4u);
  EXPECT_EQ(window->CombinationSend[0].status, "下单成功");
  EXPECT_EQ(window->CombinationSend[1].status, "委托信息错误");
  EXPECT_EQ(window->CombinationSend[2].status, "委托失败-模拟拒绝");
  EXPECT_EQ(window->CombinationSend[3].status.rfind("结果未知", 0), 0u);
  EXPECT_EQ(dialogs.questions.size(), 1u);
  // The unknown order is the active account's: the window waits until the list shows it.
  ASSERT_TRUE(queue.PumpUntil([&] { return !window->OrderResultUnknown(); }, 5000));
  Settle();
  ExpectLedger({{"cu1005", "1", "44000", "1", "1"}, {"cu1005", "1", "44030", "1", "1"}});
}

TEST_F(OrderLedger, AServerThatIsDownMeansNotSent) {
  LogIn();
  peer.Stop();
  Order("44000", "1");
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return window->StatusPanels[3] == "委托未发出"; }));
  EXPECT_FALSE(window->OrderResultUnknown());
  EXPECT_TRUE(window->CanPlaceOrder());
  EXPECT_EQ(window->Ticket.price, "44000");  // kept for the user to send again
  EXPECT_EQ(window->Orders.OrdersInFlight(), 0);
}

// A filled order whose reply was lost, whatever states the user's orders list leaves out:
// only a list of every state may settle it, so it is found, never declared absent.
struct FilterCase {
  const char* queryStatus;
  bool threaded;
};

class LostReplyOfAFilledOrder : public OrderLedger, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(LostReplyOfAFilledOrder, IsFoundWhateverTheStateFilterOfTheOrdersList) {
  if (GetParam().threaded) WriteConfig("EnturstMultiThread=1\r\n");
  LogIn();
  window->settings.queryStatus = GetParam().queryStatus;
  peer.ScriptFault(1, TradePeer::Fault::kLoseReply);
  Order("44000", "2");
  window->PlaceOrder();
  // The server takes the order and fills it before the client hears anything.
  ASSERT_TRUE(ServerDid([&] { return peer.Ledger().size() == 1; }));
  ASSERT_TRUE(peer.Fill(peer.Ledger()[0].orderNo, 2));
  ASSERT_TRUE(queue.PumpUntil([&] { return window->OrderResultUnknown(); }));
  EXPECT_FALSE(window->CanPlaceOrder());
  ASSERT_TRUE(SettleUnknown());
  EXPECT_EQ(MessagesWith("（cu1005 2手 44000）已在服务器上"), 1u);
  EXPECT_EQ(MessagesWith("服务器上没有这笔委托"), 0u);
  ExpectLedger({{"cu1005", "2", "44000", "1", "1"}});
}

INSTANTIATE_TEST_SUITE_P(EveryFilter, LostReplyOfAFilledOrder,
                         ::testing::Values(FilterCase{"", false}, FilterCase{"", true}, FilterCase{"A", false},
                                           FilterCase{"A", true}, FilterCase{"AC", false}, FilterCase{"8A", true},
                                           FilterCase{"a", false}, FilterCase{"123456789ABC", false},
                                           FilterCase{"123456789ABC", true}),
                         [](const ::testing::TestParamInfo<FilterCase>& info) {
                           const std::string filter = info.param.queryStatus;
                           return (filter.empty() ? std::string("NoFilter") : "LeavingOut" + filter) +
                                  (info.param.threaded ? "Threaded" : "Sync");
                         });

TEST_F(OrderLedger, AnOrderWhoseReplyASignOutDroppedIsShownAtThatAccountsNextLogin) {
  // Taken by the server, its reply out when the user signs out: on either path, another
  // account's login doesn't see it, the next login of its own account shows it and
  // settles it.
  std::vector<Expected> confirmed;
  for (const bool threaded : {false, true}) {
    const std::string price = threaded ? "44100" : "44000";
    WriteConfig(threaded ? "EnturstMultiThread=1\r\n" : "");
    LogIn();
    window->settings.queryStatus = "A";  // the orders list leaves filled orders out
    peer.ScriptFault(1, TradePeer::Fault::kLoseReply);
    Order(price, "3");
    window->PlaceOrder();
    ASSERT_TRUE(ServerDid([&] { return peer.Ledger().size() == confirmed.size() + 1; }));
    ASSERT_TRUE(peer.Fill(peer.Ledger().back().orderNo, 3));
    window->SignOut();
    confirmed.push_back({"cu1005", "3", price, "1", "1"});

    LogIn("other", "pw2");
    EXPECT_FALSE(window->OrderResultUnknown());
    EXPECT_TRUE(window->CanPlaceOrder());
    EXPECT_EQ(window->KeptUnknownOrders("demo"), 1u);
    window->SignOut();

    const size_t shownBefore = MessagesWith("委托结果未知");
    LogIn();
    EXPECT_EQ(MessagesWith("委托结果未知"), shownBefore + 1) << threaded;
    ASSERT_TRUE(SettleUnknown());
    EXPECT_EQ(MessagesWith("（cu1005 3手 " + price + "）已在服务器上"), 1u) << threaded;
    EXPECT_EQ(MessagesWith("服务器上没有这笔委托"), 0u);
    ExpectLedger(confirmed);
    window->SignOut();
  }
}

TEST_F(OrderLedger, AnOrderTheServerNeverReadIsUnknownAfterASignOutUntilAListProvesItAbsent) {
  window->requestReadTimeoutMs = 1000;
  LogIn();
  peer.ScriptFault(1, TradePeer::Fault::kDropUnread);
  Order("44000", "1");
  window->PlaceOrder();
  window->SignOut();  // at once: the reply is certainly out
  LogIn();
  EXPECT_TRUE(window->OrderResultUnknown());
  EXPECT_FALSE(window->CanPlaceOrder());
  Order("44000", "1");
  window->PlaceOrder();  // refused while the first may be on the server
  ASSERT_TRUE(SettleUnknown());
  EXPECT_EQ(MessagesWith("服务器上没有这笔委托（cu1005 1手 44000）"), 1u);
  ExpectLedger({});
  window->PlaceOrder();
  Settle();
  ExpectLedger({{"cu1005", "1", "44000", "1", "1"}});
}

TEST_F(OrderLedger, ALostReplyOfAnAccountThatIsNotActiveIsTrackedAndSettledByItsOwnList) {
  LogIn();
  LogInFurther();
  ASSERT_EQ(window->LoggedInAccounts().size(), 2u);
  window->settings.queryStatus = "A";
  const auto sendToOther = [&](TradePeer::Fault fault, const std::string& price) {
    window->AccountChecked = {false, true};
    peer.ScriptFault(1, fault);
    Order(price, "2");
    window->PlaceOrder();
    ASSERT_TRUE(queue.PumpUntil([&] { return !window->AccountSendBusy(); }));
    ASSERT_EQ(window->AccountSend.size(), 2u);
    EXPECT_EQ(window->AccountSend[1].status.rfind("结果未知", 0), 0u);
  };

  // Taken and filled: the other account's own list of every state shows it.
  sendToOther(TradePeer::Fault::kLoseReply, "44000");
  ASSERT_TRUE(SettleUnknown());
  EXPECT_EQ(MessagesWith("帐户other：委托1001（cu1005 2手 44000）已在服务器上"), 1u);

  // Never read: unknown, the ticket closed, until a list a reply time-out later.
  sendToOther(TradePeer::Fault::kDropUnread, "44100");
  EXPECT_TRUE(window->OrderResultUnknown());
  EXPECT_FALSE(window->CanPlaceOrder());
  ASSERT_TRUE(SettleUnknown());
  EXPECT_EQ(MessagesWith("帐户other：服务器上没有这笔委托（cu1005 2手 44100）"), 1u);
  const auto ledger = peer.Ledger();
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0].account, "other");
  EXPECT_EQ(ledger[0].lots + "/" + ledger[0].price, "2/44000");
}

// The extra first-kind features: one request carries the order of every ticked account,
// and the server sets each account's lots.
class OneRequestForSeveralAccounts : public OrderLedger {
 protected:
  OneRequestForSeveralAccounts() : OrderLedger(Dingdian()) {}
  static TradePeer::Options Dingdian() {
    TradePeer::Options options;
    options.dingdian = true;
    return options;
  }
};

TEST_F(OneRequestForSeveralAccounts, ALostReplyLeavesEachAccountsOrderUnknownUntilItsOwnListShowsIt) {
  LogIn();
  LogInFurther();
  window->AccountChecked = {true, true};
  peer.ScriptFault(111111, TradePeer::Fault::kLoseReply);
  Order("44000", "2");
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return !window->AccountSendBusy(); }));
  ASSERT_EQ(window->AccountSend.size(), 2u);
  for (const auto& row : window->AccountSend) EXPECT_EQ(row.status.rfind("结果未知", 0), 0u) << row.account;
  EXPECT_FALSE(window->CanPlaceOrder());
  ASSERT_TRUE(SettleUnknown());
  EXPECT_EQ(MessagesWith("委托1001（cu1005 44000）已在服务器上"), 1u);
  EXPECT_EQ(MessagesWith("帐户other：委托1002（cu1005 44000）已在服务器上"), 1u);
  EXPECT_EQ(MessagesWith("服务器上没有这笔委托"), 0u);
  const auto ledger = peer.Ledger();
  ASSERT_EQ(ledger.size(), 2u);
  EXPECT_EQ(ledger[0].account + "/" + ledger[1].account, "demo/other");
}

TEST_F(OrderLedger, AQuickDoubleClickIsOneOrderHoweverLateItsSecondReleaseIsHandled) {
  std::atomic<uint32_t> ticks{100000};
  platform::SetTickCountForTest([&] { return ticks.load(); });
  LogIn();
  window->SetTicketMode(TfrmMain_Entrust::TTicketMode::kQuick);
  window->Quick.noOrderQuestion = true;
  FillTicket("cu1005", 0, 0, "", "1");
  window->QuickSellLabel = "44010";
  window->QuickBuyLabel = "43990";

  // Pressed, released 50 ms later; the second press of the double click comes after the
  // first order's reply, is held, and its release is handled 460 ms after the first one,
  // later than the desktop's double-click interval.
  window->QuickButtonDown(true, false);
  ticks += 50;
  window->QuickButtonUp(true);
  Settle();
  ticks += 310;
  window->QuickButtonDown(true, true);
  Settle();
  ticks += 460 - 310;
  window->QuickButtonUp(true);
  Settle();
  ExpectLedger({{"cu1005", "1", "44010", "1", "1"}});
  // A click of the other button is an order of its own.
  ticks += 5000;
  window->QuickButtonDown(false, false);
  window->QuickButtonUp(false);
  Settle();
  ExpectLedger({{"cu1005", "1", "44010", "1", "1"}, {"cu1005", "1", "43990", "2", "1"}});

  // While an order's result is unknown no press sends, however late; the user is told why.
  peer.ScriptFault(1, TradePeer::Fault::kDropUnread);
  ticks += 5000;
  window->QuickOrder(true);
  ASSERT_TRUE(queue.PumpUntil([&] { return window->OrderResultUnknown(); }));
  ticks += 5000;
  window->QuickOrder(true);
  EXPECT_EQ(dialogs.boxes.back(), "上一笔委托结果未知，请先核对委托");
  ASSERT_TRUE(SettleUnknown());
  ExpectLedger({{"cu1005", "1", "44010", "1", "1"}, {"cu1005", "1", "43990", "2", "1"}});
}

// A conditional order whose reply is lost, or dropped by a sign-out: the ticket still
// holds it, and neither 加入自动单 nor any other ticket sends until the conditional orders
// list shows what became of it: listed, it is on the server; absent a whole reply time-out
// after it went, it may go again, once.
TEST_F(OrderLedger, AConditionalOrderOfUnknownResultIsNotSentAgainUntilItsListShowsWhatBecameOfIt) {
  const int today = MarketToday();
  const auto fillAutoTicket = [&] {
    Order("44000", "1");
    window->AutoTicket = {"44500", ">=", today};
  };
  struct Case {
    const char* what;
    TradePeer::Fault fault;
    bool signOut;  // the user signs out while the reply is out, and logs in again
    size_t held;   // conditional orders the server took
    const char* told;
  } cases[] = {
      {"taken, reply lost", TradePeer::Fault::kLoseReply, false, 1, "（自动单 cu1005 1手 44000 最新价>=44500）已在服务器上"},
      {"never read", TradePeer::Fault::kDropUnread, false, 0, "服务器上没有这笔自动单（自动单 cu1005 1手 44000 最新价>=44500）"},
      {"taken, reply out at a sign-out", TradePeer::Fault::kLoseReply, true, 1, "已在服务器上"},
  };
  LogIn();
  // The 自动单 page, where the ticket takes conditional orders; its list is read as it shows.
  window->MenuClick(10);
  Settle();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = peer.AutoOrders().size();
    const size_t toldBefore = MessagesWith(c.told);
    peer.ScriptFault(110, c.fault);
    fillAutoTicket();
    window->PlaceAutoOrder();
    if (c.signOut) {
      ASSERT_TRUE(ServerDid([&] { return peer.AutoOrders().size() == before + 1; }));
      window->SignOut();
      EXPECT_EQ(window->KeptUnknownOrders("demo"), 1u);
      const size_t shownBefore = MessagesWith("委托结果未知");
      LogIn();  // shown again, and its list asked for at once
      EXPECT_EQ(MessagesWith("委托结果未知"), shownBefore + 1);
      fillAutoTicket();
    } else {
      ASSERT_TRUE(queue.PumpUntil([&] { return window->OrderResultUnknown(); }));
      window->PlaceAutoOrder();
      EXPECT_EQ(dialogs.boxes.back(), "上一笔委托结果未知，请先核对委托");
      window->PlaceOrder();
    }
    ASSERT_TRUE(SettleUnknown());
    EXPECT_EQ(MessagesWith(c.told), toldBefore + 1);
    EXPECT_EQ(peer.AutoOrders().size(), before + c.held);
    ExpectLedger({});
  }
  // Settled, the ticket sends again.
  const size_t before = peer.AutoOrders().size();
  window->PlaceAutoOrder();
  Settle();
  EXPECT_EQ(peer.AutoOrders().size(), before + 1);
}

// Conditional orders of unknown result against the account's other terminal, which places
// conditional orders too: (cu1005 买 开仓 44000 x1, 最新价>=44500, valid until today) is the
// user's.
class ConditionalLedger : public OrderLedger {
 protected:
  void SetUp() override {
    OrderLedger::SetUp();
    today = MarketToday();
  }
  void FillAutoTicket() {
    Order("44000", "1");
    window->AutoTicket = {"44500", ">=", today};
  }
  // The user's conditional order as the other terminal would place it.
  TradePeer::AutoOrder Alike() const {
    return {"", "demo", "cu1005", "1", "44000", "1", "1", "44500", std::to_string(today), ">="};
  }
  size_t Sent(const std::string& prefix) const {
    const auto lines = peer.RequestLines();
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
  int today = 0;
};

// The other terminal's conditional order that the list shows as well as the user's, or
// that was listed before the user's left, or that differs from the user's in one field the
// list shows, is never taken for it: the user's never-read order is found absent, and may
// go again, once; where two listed conditional orders could be the user's, it stays
// unknown and the user is told so once.
TEST_F(ConditionalLedger, AnotherTerminalsConditionalOrderIsNeverTakenForTheUsers) {
  struct Case {
    const char* what;
    std::function<void(TradePeer::AutoOrder&)> other;  // how the other terminal's differs
    bool listedBefore;  // the list showed it before the user's order left
    TradePeer::Fault fault;
    const char* told;
  } cases[] = {
      {"alike, listed before", [](TradePeer::AutoOrder&) {}, true, TradePeer::Fault::kDropUnread,
       "服务器上没有这笔自动单（自动单 cu1005 1手 44000 最新价>=44500），可以重新下单"},
      {"another trigger", [](TradePeer::AutoOrder& o) { o.trigger = "44600"; }, false, TradePeer::Fault::kDropUnread,
       "服务器上没有这笔自动单"},
      {"another condition", [](TradePeer::AutoOrder& o) { o.condition = "<="; }, false, TradePeer::Fault::kDropUnread,
       "服务器上没有这笔自动单"},
      {"sells", [](TradePeer::AutoOrder& o) { o.side = "2"; }, false, TradePeer::Fault::kDropUnread,
       "服务器上没有这笔自动单"},
      {"closes", [](TradePeer::AutoOrder& o) { o.openClose = "2"; }, false, TradePeer::Fault::kDropUnread,
       "服务器上没有这笔自动单"},
      {"valid a day longer", [&](TradePeer::AutoOrder& o) { o.validUntil = std::to_string(today + 1); }, false,
       TradePeer::Fault::kDropUnread, "服务器上没有这笔自动单"},
      {"alike, both listed", [](TradePeer::AutoOrder&) {}, false, TradePeer::Fault::kLoseReply,
       "都可能是这笔自动单（自动单 cu1005 1手 44000 最新价>=44500）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogIn();
    TradePeer::AutoOrder other = Alike();
    c.other(other);
    std::string otherId;
    if (c.listedBefore) otherId = peer.PlaceAutoOrderElsewhere(other);
    // The list shows the conditional orders of the cases before (the page is shown).
    window->QueryAutoOrders();
    Settle(0);
    ASSERT_EQ(window->AutoOrders.rows.size(), peer.AutoOrders().size());
    if (!c.listedBefore) otherId = peer.PlaceAutoOrderElsewhere(other);
    const size_t held = peer.AutoOrders().size();
    peer.ScriptFault(110, c.fault);
    FillAutoTicket();
    window->PlaceAutoOrder();
    ASSERT_TRUE(queue.PumpUntil([&] { return window->OrderResultUnknown(); }));
    ASSERT_TRUE(TimerUntil([&] { return MessagesWith(c.told) > 0 || !window->OrderResultUnknown(); }));
    EXPECT_EQ(MessagesWith(c.told), 1u);
    EXPECT_EQ(MessagesWith("已在服务器上"), 0u);
    if (c.fault == TradePeer::Fault::kLoseReply) {
      // No later list can tell the two apart: it stays shown as unknown, the list is not
      // asked for it again, nothing more is told, and the user, told to check, may send.
      EXPECT_EQ(MessagesWith("自动单" + otherId + "、" + std::to_string(std::stoi(otherId) + 1) + "都可能是这笔自动单"), 1u);
      const size_t lists = Sent("111|");
      for (int tick = 0; tick < 4; ++tick) {
        window->Timer();
        Settle();
      }
      EXPECT_EQ(Sent("111|"), lists);
      EXPECT_TRUE(window->OrderResultUnknown());
      EXPECT_EQ(MessagesWith("都可能是这笔自动单"), 1u);
      EXPECT_EQ(MessagesWith("服务器上没有这笔自动单"), 0u);
      // The server took the lost one; the user's own new send goes once.
      EXPECT_EQ(peer.AutoOrders().size(), held + 1);
      window->PlaceAutoOrder();
      Settle();
      EXPECT_EQ(peer.AutoOrders().size(), held + 2);
    } else {
      EXPECT_FALSE(window->OrderResultUnknown());
      EXPECT_EQ(peer.AutoOrders().size(), held);
      window->PlaceAutoOrder();
      Settle();
      EXPECT_EQ(peer.AutoOrders().size(), held + 1);
    }
    window->SignOut();
    window->Messages.clear();
  }
}

// An account whose other terminal holds thousands of conditional orders: the lists, read
// and searched for the user's lost one on the worker, reach the GUI thread (this thread)
// with nothing left to do per row.
TEST_F(ConditionalLedger, AListOfThousandsOfConditionalOrdersCostsTheGuiThreadNoStepPerRow) {
  constexpr int kRows = 5000;
  LogIn();
  for (int i = 0; i < kRows; ++i) {
    TradePeer::AutoOrder other = Alike();
    other.price = "43000";
    peer.PlaceAutoOrderElsewhere(other);
  }
  peer.ScriptFault(110, TradePeer::Fault::kDropUnread);
  FillAutoTicket();
  const uint64_t before = CellReadsOnThisThread();
  window->PlaceAutoOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return window->OrderResultUnknown(); }));
  ASSERT_TRUE(SettleUnknown());
  EXPECT_LT(CellReadsOnThisThread() - before, static_cast<uint64_t>(kRows / 10));
  EXPECT_EQ(window->AutoOrders.rows.size(), static_cast<size_t>(kRows));
  EXPECT_EQ(MessagesWith("服务器上没有这笔自动单"), 1u);
  EXPECT_EQ(peer.AutoOrders().size(), static_cast<size_t>(kRows));
}

}  // namespace
}  // namespace qerno::trading::test

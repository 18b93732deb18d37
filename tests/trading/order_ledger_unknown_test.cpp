// The ledger run on orders whose result is unknown, against a server whose account is
// used from another terminal too: an order that never reached the server is never taken
// for another terminal's order that differs from it, an order two listed orders could be
// stays unknown, a list of any size costs the GUI thread no step per row, and an
// amendment a sign-out cut short is told at the next login. After each, the server's
// ledger holds every order the user confirmed exactly once, as confirmed, and nothing else
// but the other terminal's orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "entrust_fixture.h"
#include "platform/clock.h"

namespace qerno::test {}
namespace qerno::trading::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

using peers::TradePeer;

class UnknownLedger : public EntrustFixture {
 protected:
  explicit UnknownLedger(TradePeer::Options options = {}) : EntrustFixture(options) {}
  void SetUp() override {
    EntrustFixture::SetUp();
    // Short, for the tests that wait it out; the server's replies (a list of thousands of
    // orders) take longer on a loaded machine.
    window->requestReadTimeoutMs = ScaledMs(700);
  }

  // Waits for the server without running the client's replies.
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
  bool SettleUnknown() { return TimerUntil([&] { return !window->OrderResultUnknown(); }); }

  size_t MessagesWith(const std::string& word) const {
    size_t n = 0;
    for (const std::string& m : window->Messages) n += m.find(word) != std::string::npos;
    return n;
  }

  // The orders this window placed (those of the other terminal left out).
  std::vector<std::string> OwnOrders() const {
    std::vector<std::string> own;
    for (const auto& e : peer.Ledger()) {
      if (!e.elsewhere) own.push_back(e.account + " " + e.code + " " + e.lots + "@" + e.price + " " + e.side + e.openClose);
    }
    return own;
  }
};

// ---------------------------------------------------------------- other terminal's orders

// An order of the other terminal that differs from the user's in one field the list shows.
struct OtherOrderCase {
  const char* name;
  std::string openClose;
  std::string hedge;
  bool listHedgeFlag;
};

class AnotherTerminalsOrder : public UnknownLedger, public ::testing::WithParamInterface<OtherOrderCase> {
 protected:
  AnotherTerminalsOrder() : UnknownLedger(TradePeer::Options{.listHedgeFlag = GetParam().listHedgeFlag}) {}
};

TEST_P(AnotherTerminalsOrder, IsNotTakenForTheUsersOrderThatNeverReachedTheServer) {
  LogIn();
  // cu1005 买 44000 x1 from the other terminal, after the login's list.
  peer.PlaceOrderElsewhere("demo", "cu1005", "1", "44000", "1", GetParam().openClose, GetParam().hedge);
  // The user's 买 开仓 44000 x1: the connection closes before the server reads it.
  peer.ScriptFault(1, TradePeer::Fault::kDropUnread);
  FillTicket("cu1005", 0, 0, "44000", "1");
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return window->OrderResultUnknown(); }));
  ASSERT_TRUE(SettleUnknown());
  EXPECT_EQ(MessagesWith("已在服务器上"), 0u);
  EXPECT_EQ(MessagesWith("服务器上没有这笔委托（cu1005 1手 44000），可以重新下单"), 1u);
  EXPECT_TRUE(OwnOrders().empty());
  // Told it is not there, the user sends it again: it is there once.
  window->PlaceOrder();
  Settle();
  EXPECT_EQ(OwnOrders(), std::vector<std::string>{"demo cu1005 1@44000 11"});
}

INSTANTIATE_TEST_SUITE_P(
    DifferingInOneField, AnotherTerminalsOrder,
    ::testing::Values(OtherOrderCase{"Close", "2", "投机", false}, OtherOrderCase{"CloseToday", "3", "投机", false},
                      OtherOrderCase{"HedgeFlag", "1", "套保", true}),
    [](const ::testing::TestParamInfo<OtherOrderCase>& info) { return std::string(info.param.name); });

// Every way an order leaves, the other terminal's 平仓 order in the account it goes to.
enum class SendPath { kTicket, kThreadTicket, kQuick, kPrePlaced, kCombination, kAnotherAccount, kOneRequest };

struct SendPathCase {
  const char* name;
  SendPath path;
};

class EverySendPath : public UnknownLedger, public ::testing::WithParamInterface<SendPathCase> {
 protected:
  EverySendPath() : UnknownLedger(TradePeer::Options{.dingdian = GetParam().path == SendPath::kOneRequest}) {}
};

TEST_P(EverySendPath, NeverTakesAnotherTerminalsOrderWithTheOtherOpenCloseForTheLostOne) {
  const SendPath path = GetParam().path;
  if (path == SendPath::kThreadTicket) WriteConfig("EnturstMultiThread=1\r\n");
  LogIn();
  const bool further = path == SendPath::kAnotherAccount || path == SendPath::kOneRequest;
  if (further) {
    LogInFurther("other", "pw2");
    ASSERT_EQ(window->LoggedInAccounts().size(), 2u);
  }
  const std::string account = path == SendPath::kAnotherAccount ? "other" : "demo";
  peer.PlaceOrderElsewhere(account, "cu1005", "1", "44000", "1", "2");
  peer.ScriptFault(path == SendPath::kOneRequest ? 111111 : 1, TradePeer::Fault::kDropUnread);
  FillTicket("cu1005", 0, 0, "44000", "1");
  switch (path) {
    case SendPath::kTicket:
    case SendPath::kThreadTicket:
      window->PlaceOrder();
      break;
    case SendPath::kQuick:
      window->SetTicketMode(TfrmMain_Entrust::TTicketMode::kQuick);
      window->Quick.noOrderQuestion = true;
      window->QuickSellLabel = "44000";
      window->QuickBuyLabel = "43990";
      window->QuickOrder(true);
      break;
    case SendPath::kPrePlaced:
      ASSERT_TRUE(window->AddTicketToPrePlaced());
      window->SendPrePlaced(false);
      break;
    case SendPath::kCombination:
      ASSERT_EQ(window->Combinations.Add("组合", platform::LocalNow()), "");
      window->CombinationChosen = "组合";
      window->AddTicketToCombination();
      window->SendCombination();
      break;
    case SendPath::kAnotherAccount:
      window->AccountChecked = {false, true};
      window->PlaceOrder();
      break;
    case SendPath::kOneRequest:
      window->AccountChecked = {true, true};
      window->PlaceOrder();
      break;
  }
  ASSERT_TRUE(queue.PumpUntil([&] { return window->OrderResultUnknown(); }));
  ASSERT_TRUE(SettleUnknown());
  EXPECT_EQ(MessagesWith("已在服务器上"), 0u);
  const std::string what = path == SendPath::kOneRequest ? "cu1005 44000" : "cu1005 1手 44000";
  const std::string whose = path == SendPath::kAnotherAccount ? "帐户other：" : "";
  EXPECT_EQ(MessagesWith(whose + "服务器上没有这笔委托（" + what + "）"), path == SendPath::kOneRequest ? 2u : 1u);
  if (path == SendPath::kOneRequest) {
    EXPECT_EQ(MessagesWith("帐户other：服务器上没有这笔委托（" + what + "）"), 1u);
  }
  EXPECT_TRUE(OwnOrders().empty());
  EXPECT_TRUE(window->CanPlaceOrder());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, EverySendPath,
    ::testing::Values(SendPathCase{"Ticket", SendPath::kTicket}, SendPathCase{"ThreadTicket", SendPath::kThreadTicket},
                      SendPathCase{"Quick", SendPath::kQuick}, SendPathCase{"PrePlaced", SendPath::kPrePlaced},
                      SendPathCase{"Combination", SendPath::kCombination},
                      SendPathCase{"AnotherAccount", SendPath::kAnotherAccount},
                      SendPathCase{"OneRequestForSeveralAccounts", SendPath::kOneRequest}),
    [](const ::testing::TestParamInfo<SendPathCase>& info) { return std::string(info.param.name); });

// Where the order two listed orders could be went: the active account, or another account
// logged in beside it (a multi-account send), settled by its own list.
struct AmbiguousCase {
  const char* name;
  bool otherAccount;
};

class AnOrderTwoListedOrdersCouldBe : public UnknownLedger, public ::testing::WithParamInterface<AmbiguousCase> {
 protected:
  size_t ListRequests() const {
    size_t n = 0;
    for (const std::string& line : peer.RequestLines()) n += line.rfind("11|", 0) == 0;
    return n;
  }
  size_t BoxesWith(const std::string& word) const {
    return static_cast<size_t>(std::count_if(dialogs.boxes.begin(), dialogs.boxes.end(),
                                             [&](const std::string& box) { return box.find(word) != std::string::npos; }));
  }
  // Timer ticks, each with its replies handled: what the list asks while nothing changes.
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) {
      window->Timer();
      Settle(50);
    }
  }
  void ChooseAccount() {
    if (GetParam().otherAccount) window->AccountChecked = {false, true};
  }
};

TEST_P(AnOrderTwoListedOrdersCouldBe, StaysShownAsUnknownButHoldsNeitherTheTicketNorTheList) {
  const bool other = GetParam().otherAccount;
  const std::string account = other ? "other" : "demo";
  const std::string whose = other ? "帐户other：" : "";
  const std::string told = whose + "委托结果仍未知：委托1001、1002都可能是这笔委托（cu1005 1手 44000），请核对委托后再下单";
  LogIn();
  if (other) LogInFurther("other", "pw2");
  // The other terminal places the very same order; the user's is taken and its reply lost.
  peer.PlaceOrderElsewhere(account, "cu1005", "1", "44000", "1", "1");
  peer.ScriptFault(1, TradePeer::Fault::kLoseReply);
  FillTicket("cu1005", 0, 0, "44000", "1");
  ChooseAccount();
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return window->OrderResultUnknown(); }));
  // No list yet, then the list asked at once, before the server had a whole reply
  // time-out more to act: the order may still turn up, the ticket stays closed.
  EXPECT_FALSE(window->CanPlaceOrder());
  ASSERT_TRUE(queue.PumpUntil([&] { return ListRequests() > 0 && window->RequestsRunning() == 0; }));
  EXPECT_FALSE(window->CanPlaceOrder());
  EXPECT_EQ(MessagesWith("都可能是这笔委托"), 0u);

  // A list asked in time: neither listed order is taken for the user's, and none ever
  // will be. The user is told once, in the message list, the status bar and a box.
  ASSERT_TRUE(TimerUntil([&] { return MessagesWith("都可能是这笔委托") > 0 || !window->OrderResultUnknown(); }));
  Settle(50);
  EXPECT_EQ(MessagesWith(told), 1u);
  EXPECT_EQ(window->StatusPanels[3], told);
  EXPECT_EQ(BoxesWith(told), 1u);
  // Shown as unknown, never as placed, absent or failed; the ticket takes orders again,
  // and the list is no longer asked for it.
  EXPECT_TRUE(window->OrderResultUnknown());
  EXPECT_TRUE(window->CanPlaceOrder());
  const size_t lists = ListRequests();
  Ticks(4);
  EXPECT_EQ(ListRequests(), lists);
  EXPECT_EQ(MessagesWith("都可能是这笔委托"), 1u);
  EXPECT_EQ(BoxesWith("都可能是这笔委托"), 1u);
  for (const char* word : {"已在服务器上", "服务器上没有这笔委托", "委托失败", "未发出"}) EXPECT_EQ(MessagesWith(word), 0u) << word;
  EXPECT_EQ(OwnOrders(), std::vector<std::string>{account + " cu1005 1@44000 11"});

  // Over a sign-out: that account's next login shows it as it stands, asks no list for it
  // and keeps the ticket open; the program never sends it again.
  window->SignOut();
  LogIn();
  if (other) LogInFurther("other", "pw2");
  EXPECT_EQ(MessagesWith(told), 2u);
  EXPECT_EQ(window->Messages.front(), told);
  EXPECT_EQ(BoxesWith("都可能是这笔委托"), 1u);
  EXPECT_TRUE(window->OrderResultUnknown());
  EXPECT_TRUE(window->CanPlaceOrder());
  const size_t listsAfterLogin = ListRequests();
  Ticks(4);
  EXPECT_EQ(ListRequests(), listsAfterLogin);
  EXPECT_EQ(OwnOrders(), std::vector<std::string>{account + " cu1005 1@44000 11"});

  // Told to check, the user sends it again: it is placed once, and never taken for the
  // order of unknown result.
  FillTicket("cu1005", 0, 0, "44000", "1");
  ChooseAccount();
  window->PlaceOrder();
  Settle();
  window->QueryOrders();
  Settle();
  EXPECT_EQ(OwnOrders(), (std::vector<std::string>{account + " cu1005 1@44000 11", account + " cu1005 1@44000 11"}));
  EXPECT_EQ(MessagesWith("已在服务器上"), 0u);
  EXPECT_TRUE(window->OrderResultUnknown());
}

INSTANTIATE_TEST_SUITE_P(Accounts, AnOrderTwoListedOrdersCouldBe,
                         ::testing::Values(AmbiguousCase{"ActiveAccount", false}, AmbiguousCase{"AnotherAccount", true}),
                         [](const ::testing::TestParamInfo<AmbiguousCase>& info) { return std::string(info.param.name); });

// Once the user has been told, the user's next order goes on every path, once.
enum class NextPath { kQuick, kPrePlaced, kCombination };

struct NextPathCase {
  const char* name;
  NextPath path;
};

class AfterAnOrderTwoListedOrdersCouldBe : public UnknownLedger, public ::testing::WithParamInterface<NextPathCase> {};

TEST_P(AfterAnOrderTwoListedOrdersCouldBe, TheNextOrderIsPlacedOnce) {
  LogIn();
  peer.PlaceOrderElsewhere("demo", "cu1005", "1", "44000", "1", "1");
  peer.ScriptFault(1, TradePeer::Fault::kLoseReply);
  FillTicket("cu1005", 0, 0, "44000", "1");
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return window->OrderResultUnknown(); }));
  ASSERT_TRUE(TimerUntil([&] { return MessagesWith("都可能是这笔委托") > 0 || !window->OrderResultUnknown(); }));
  Settle(50);
  FillTicket("cu1005", 0, 0, "44100", "1");
  switch (GetParam().path) {
    case NextPath::kQuick:
      window->SetTicketMode(TfrmMain_Entrust::TTicketMode::kQuick);
      window->Quick.noOrderQuestion = true;
      window->QuickSellLabel = "44100";
      window->QuickBuyLabel = "44090";
      window->QuickOrder(true);
      break;
    case NextPath::kPrePlaced:
      ASSERT_TRUE(window->AddTicketToPrePlaced());
      window->SendPrePlaced(false);
      break;
    case NextPath::kCombination:
      ASSERT_EQ(window->Combinations.Add("组合", platform::LocalNow()), "");
      window->CombinationChosen = "组合";
      window->AddTicketToCombination();
      window->SendCombination();
      break;
  }
  Settle();
  EXPECT_EQ(OwnOrders(), (std::vector<std::string>{"demo cu1005 1@44000 11", "demo cu1005 1@44100 11"}));
  EXPECT_EQ(MessagesWith("已在服务器上"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Paths, AfterAnOrderTwoListedOrdersCouldBe,
                         ::testing::Values(NextPathCase{"Quick", NextPath::kQuick},
                                           NextPathCase{"PrePlaced", NextPath::kPrePlaced},
                                           NextPathCase{"Combination", NextPath::kCombination}),
                         [](const ::testing::TestParamInfo<NextPathCase>& info) { return std::string(info.param.name); });

TEST_F(UnknownLedger, AnOrderWhoseReplyCameBackIsNeverTakenForAnotherWhoseResultIsUnknown) {
  // On the thread path A goes out, then the alike B; A's reply comes back, B's doesn't
  // and B never reached the server. A's row is A's: B is absent, not found.
  WriteConfig("EnturstMultiThread=1\r\n");
  LogIn();
  peer.ScriptFault(1, TradePeer::Fault::kSlowReply, 1, 300);
  FillTicket("cu1005", 0, 0, "44000", "1");
  window->PlaceOrder();
  ASSERT_TRUE(ServerDid([&] { return peer.RequestLines().back().rfind("1|", 0) == 0; }));
  peer.ScriptFault(1, TradePeer::Fault::kDropUnread);
  FillTicket("cu1005", 0, 0, "44000", "1");
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return window->Orders.Find("1001") != nullptr && window->OrderResultUnknown(); }));
  ASSERT_TRUE(SettleUnknown());
  EXPECT_EQ(MessagesWith("已在服务器上"), 0u);
  EXPECT_EQ(MessagesWith("服务器上没有这笔委托（cu1005 1手 44000）"), 1u);
  EXPECT_EQ(OwnOrders(), std::vector<std::string>{"demo cu1005 1@44000 11"});
}

TEST_F(UnknownLedger, ACombinationsPlacedItemIsNeverTakenForItsAlikeItemWhoseResultIsUnknown) {
  LogIn();
  ASSERT_EQ(window->Combinations.Add("组合", platform::LocalNow()), "");
  window->CombinationChosen = "组合";
  FillTicket("cu1005", 0, 0, "44000", "1");
  // Two alike items (keys are the times they were added, to the millisecond).
  ASSERT_TRUE(queue.PumpUntil([&] {
    window->AddTicketToCombination();
    return window->Combinations.Items("组合").size() == 2;
  }));
  peer.ScriptFault(1, TradePeer::Fault::kSlowReply, 1, 0);  // the first is placed
  peer.ScriptFault(1, TradePeer::Fault::kDropUnread);        // the second never read
  window->SendCombination();
  ASSERT_TRUE(queue.PumpUntil([&] { return !window->CombinationSendBusy(); }));
  ASSERT_EQ(window->CombinationSend.size(), 2u);
  EXPECT_EQ(window->CombinationSend[0].status, "下单成功");
  ASSERT_TRUE(SettleUnknown());
  EXPECT_EQ(MessagesWith("已在服务器上"), 0u);
  EXPECT_EQ(MessagesWith("服务器上没有这笔委托（cu1005 1手 44000）"), 1u);
  EXPECT_EQ(OwnOrders(), std::vector<std::string>{"demo cu1005 1@44000 11"});
}

// A server that lists its orders newest first (the account-per-request interface).
class NewestFirstLedger : public UnknownLedger {
 protected:
  NewestFirstLedger() : UnknownLedger(TradePeer::Options{.secondKind = true}) {}
};

TEST_F(NewestFirstLedger, TwoAlikeOrdersLostTogetherAreEachFoundAsTheOrderOnlyItCanBe) {
  // On the thread path A is taken at once and its reply comes after the client stopped
  // waiting; the user's list shows A; then the alike B goes the same way. A could be
  // either listed order, B only the one met after it left, which the list names first:
  // both are on the server, neither is declared absent (and sent again by the user).
  WriteConfig("EnturstMultiThread=1\r\n");
  LogIn();
  window->requestReadTimeoutMs = 2000;
  peer.ScriptFault(1, TradePeer::Fault::kLateReply, 2, 4000);
  FillTicket("cu1005", 0, 0, "44000", "1");
  window->PlaceOrder();
  ASSERT_TRUE(ServerDid([&] { return peer.Ledger().size() == 1; }));
  const std::string a = peer.Ledger()[0].orderNo;
  window->QueryOrders();
  ASSERT_TRUE(queue.PumpUntil([&] { return window->Orders.Find(a) != nullptr; }));
  FillTicket("cu1005", 0, 0, "44000", "1");
  window->PlaceOrder();
  ASSERT_TRUE(ServerDid([&] { return peer.Ledger().size() == 2; }));
  const std::string b = peer.Ledger()[1].orderNo;
  ASSERT_TRUE(queue.PumpUntil([&] { return window->UnknownOrders() == 2; }));
  ASSERT_TRUE(SettleUnknown());
  EXPECT_EQ(MessagesWith("委托" + a + "（cu1005 1手 44000）已在服务器上"), 1u);
  EXPECT_EQ(MessagesWith("委托" + b + "（cu1005 1手 44000）已在服务器上"), 1u);
  EXPECT_EQ(MessagesWith("服务器上没有这笔委托"), 0u);
  EXPECT_EQ(OwnOrders(), (std::vector<std::string>{"demo cu1005 1@44000 11", "demo cu1005 1@44000 11"}));
}

TEST_F(UnknownLedger, AnOrderKeptOverASignOutIsSettledByTheListItsNextLoginAsksFor) {
  // Taken, its reply lost, then the sign-out: the next login's own orders list shows it,
  // so the login ends with the order settled and the ticket open, without waiting for the
  // timer to ask again.
  LogIn();
  peer.ScriptFault(1, TradePeer::Fault::kLoseReply);
  FillTicket("cu1005", 0, 0, "44000", "1");
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return window->OrderResultUnknown(); }));
  window->SignOut();
  LogIn();  // no timer tick
  EXPECT_FALSE(window->OrderResultUnknown());
  EXPECT_TRUE(window->CanPlaceOrder());
  EXPECT_EQ(MessagesWith("委托1001（cu1005 1手 44000）已在服务器上"), 1u);
  EXPECT_EQ(OwnOrders(), std::vector<std::string>{"demo cu1005 1@44000 11"});
}

// ---------------------------------------------------------------- earlier orders

// The other terminal placed an order alike to the user's (cu1005 买 开仓 44000 x1, for a
// conditional order 最新价>=44500 too) before this window's login, and the user's never
// reaches the server. Where it goes, and whether a list of every state of that account was
// read before it left: the login's own list where it leaves no state out, a silent one
// beside it where the user's filter cuts it, a further account's at its login, the
// conditional orders of every account as the 自动单 page shows.
enum class EarlierIn { kActiveAccountFiltered, kFurtherAccount, kFurtherAccountConditional };

struct EarlierCase {
  const char* name;
  EarlierIn in;
  bool listReadBefore;  // false: the account's first list comes back after the order left
};

class AnEarlierAlikeOrder : public UnknownLedger, public ::testing::WithParamInterface<EarlierCase> {
 protected:
  void SetUp() override {
    UnknownLedger::SetUp();
    // A late list comes back well within a reply time-out.
    window->requestReadTimeoutMs = 2000;
    today = MarketToday();
  }
  bool Conditional() const { return GetParam().in == EarlierIn::kFurtherAccountConditional; }
  std::string Account() const { return GetParam().in == EarlierIn::kActiveAccountFiltered ? "demo" : "other"; }
  // The first list of the account the order goes to comes back a while after it left.
  void ListsLate(int count) {
    if (!GetParam().listReadBefore) peer.ScriptFault(Conditional() ? 111 : 11, TradePeer::Fault::kLateReply, count, 1000);
  }
  void Send() {
    FillTicket("cu1005", 0, 0, "44000", "1");
    if (Conditional()) {
      window->Ticket.account = "other";
      window->AutoTicket = {"44500", ">=", today};
      window->PlaceAutoOrder();
    } else {
      if (Account() == "other") window->AccountChecked = {false, true};
      window->PlaceOrder();
    }
  }
  // The user's orders on the server (the other terminal's left out).
  size_t Placed(const std::string& earlier) const {
    if (!Conditional()) return OwnOrders().size();
    const auto held = peer.AutoOrders();
    return static_cast<size_t>(std::count_if(held.begin(), held.end(), [&](const auto& o) { return o.id != earlier; }));
  }
  int today = 0;
};

TEST_P(AnEarlierAlikeOrder, IsNeverTakenForTheUsersLostOrder) {
  const EarlierCase& c = GetParam();
  const bool conditional = Conditional();
  const std::string whose = Account() == "demo" ? "" : "帐户other：";
  const std::string noun = conditional ? "自动单" : "委托";
  const std::string what = conditional ? "自动单 cu1005 1手 44000 最新价>=44500" : "cu1005 1手 44000";

  std::string earlier;
  if (conditional) {
    earlier = peer.PlaceAutoOrderElsewhere(
        {"", "other", "cu1005", "1", "44000", "1", "1", "44500", std::to_string(today), ">="});
  } else {
    earlier = peer.PlaceOrderElsewhere(Account(), "cu1005", "1", "44000", "1", "1");
  }
  if (c.in == EarlierIn::kActiveAccountFiltered) {
    // Filled, and so left out of the list the user asks for.
    ASSERT_TRUE(peer.Fill(earlier, 1));
    window->settings.queryStatus = "A";
    ListsLate(2);
    window->Login("sim", "demo", "pw");
    ASSERT_TRUE(queue.PumpUntil([&] { return window->TradeLoggedIn; }));
  } else {
    // The ticket names the account: conditional orders go to the account it names.
    if (conditional) window->settings.loginMode = 1;
    LogIn();
    if (!conditional) ListsLate(1);
    window->LoginFurtherAccount("other", "pw2");
    ASSERT_TRUE(queue.PumpUntil([&] { return window->LoggedInAccounts().size() == 2; }));
    if (conditional) {
      Settle();
      ListsLate(2);
      window->MenuClick(10);  // the 自动单 page, whose ticket places conditional orders
    }
  }
  if (c.listReadBefore) Settle();
  peer.ScriptFault(conditional ? 110 : 1, TradePeer::Fault::kDropUnread);
  Send();
  ASSERT_TRUE(queue.PumpUntil([&] { return window->OrderResultUnknown(); }));

  if (c.listReadBefore) {
    // The earlier order was listed before the user's left: a list of every state, a whole
    // reply time-out later, proves the user's absent.
    ASSERT_TRUE(SettleUnknown());
    EXPECT_EQ(MessagesWith(whose + "服务器上没有这笔" + noun + "（" + what + "），可以重新下单"), 1u);
  } else {
    // No list told what was there before: the listed order may be the user's or the
    // earlier one. It stays shown as unknown, and the user is told once.
    const std::string told = whose + noun + "结果仍未知：" + noun + earlier + "可能是这笔" + noun + "（" + what +
                             "），也可能是此前下的" + noun + "，请核对" + noun + "后再下单";
    ASSERT_TRUE(TimerUntil([&] { return MessagesWith("也可能是此前下的") > 0 || !window->OrderResultUnknown(); }));
    EXPECT_EQ(MessagesWith(told), 1u);
    EXPECT_TRUE(window->OrderResultUnknown());
    EXPECT_EQ(MessagesWith("服务器上没有这笔"), 0u);
  }
  EXPECT_EQ(MessagesWith("已在服务器上"), 0u);
  EXPECT_EQ(Placed(earlier), 0u);
  // The user sends it again: it reaches the server once.
  Send();
  Settle();
  EXPECT_EQ(Placed(earlier), 1u);
  EXPECT_EQ(MessagesWith("已在服务器上"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Accounts, AnEarlierAlikeOrder,
    ::testing::Values(EarlierCase{"ActiveAccountFiltered", EarlierIn::kActiveAccountFiltered, true},
                      EarlierCase{"ActiveAccountFilteredListLate", EarlierIn::kActiveAccountFiltered, false},
                      EarlierCase{"FurtherAccount", EarlierIn::kFurtherAccount, true},
                      EarlierCase{"FurtherAccountListLate", EarlierIn::kFurtherAccount, false},
                      EarlierCase{"Conditional", EarlierIn::kFurtherAccountConditional, true},
                      EarlierCase{"ConditionalListLate", EarlierIn::kFurtherAccountConditional, false}),
    [](const ::testing::TestParamInfo<EarlierCase>& info) { return std::string(info.param.name); });

// A list the server refused is no list: it shows neither the order, taken though its reply
// was lost, nor its absence, however late it was asked. The next list read shows it.
TEST_F(UnknownLedger, ARefusedListProvesNothing) {
  const int today = MarketToday();
  for (const bool conditional : {false, true}) {
    SCOPED_TRACE(conditional ? "conditional order" : "order");
    LogIn();
    if (conditional) {
      window->MenuClick(10);
      Settle();
    }
    const std::string list = conditional ? "111|" : "11|";
    const auto lists = [&] {
      size_t n = 0;
      for (const std::string& line : peer.RequestLines()) n += line.rfind(list, 0) == 0;
      return n;
    };
    const size_t before = lists();
    const size_t held = peer.AutoOrders().size();
    constexpr int kRefused = 3;
    peer.ScriptFault(conditional ? 110 : 1, TradePeer::Fault::kLoseReply);
    peer.ScriptFault(conditional ? 111 : 11, TradePeer::Fault::kRefuse, kRefused);
    FillTicket("cu1005", 0, 0, "44000", "1");
    const auto sentAt = std::chrono::steady_clock::now();
    if (conditional) {
      window->AutoTicket = {"44500", ">=", today};
      window->PlaceAutoOrder();
    } else {
      window->PlaceOrder();
    }
    ASSERT_TRUE(queue.PumpUntil([&] { return window->OrderResultUnknown(); }));
    // A whole reply time-out on, the server refuses the list asked then too.
    ASSERT_TRUE(queue.PumpUntil([&] {
      return std::chrono::steady_clock::now() - sentAt > std::chrono::milliseconds(window->requestReadTimeoutMs + 100);
    }, 5000));
    window->Timer();
    Settle(50);
    ASSERT_GT(lists(), before + 1);
    ASSERT_LE(lists(), before + kRefused);
    EXPECT_TRUE(window->OrderResultUnknown());
    EXPECT_EQ(MessagesWith("服务器上没有这笔"), 0u);
    ASSERT_TRUE(SettleUnknown());
    EXPECT_EQ(MessagesWith("已在服务器上"), 1u);
    EXPECT_EQ(MessagesWith("服务器上没有这笔"), 0u);
    EXPECT_EQ(conditional ? peer.AutoOrders().size() - held : OwnOrders().size(), 1u);
    window->SignOut();
    window->Messages.clear();
  }
}

// ---------------------------------------------------------------- large lists

TEST_F(UnknownLedger, AListOfThousandsOfOrdersCostsTheGuiThreadNoStepPerRow) {
  // An order of unknown result kept over a sign-out, and an account whose other terminal
  // placed thousands of orders: the next login's lists, read, indexed and searched for the
  // order, reach the GUI thread (this thread) with nothing left to do per row.
  constexpr int kRows = 5000;
  LogIn();
  peer.ScriptFault(1, TradePeer::Fault::kDropUnread);
  FillTicket("cu1005", 0, 0, "44000", "1");
  window->PlaceOrder();
  window->SignOut();
  for (int i = 0; i < kRows; ++i) peer.PlaceOrderElsewhere("demo", "cu1005", "1", "43000", "1", "1");

  const uint64_t before = CellReadsOnThisThread();
  LogIn();
  ASSERT_EQ(window->Orders.Rows().size(), static_cast<size_t>(kRows));
  ASSERT_TRUE(SettleUnknown());
  const uint64_t onGuiThread = CellReadsOnThisThread() - before;
  EXPECT_LT(onGuiThread, static_cast<uint64_t>(kRows / 10));
  EXPECT_EQ(MessagesWith("服务器上没有这笔委托（cu1005 1手 44000）"), 1u);
  // The rows stay reachable by number: a pushed fill of the oldest finds its row.
  ASSERT_TRUE(peer.Fill("1001", 1));
  ASSERT_TRUE(queue.PumpUntil([&] { return window->Orders.Find("1001")->caption == "已成"; }));
  EXPECT_TRUE(OwnOrders().empty());
}

// ---------------------------------------------------------------- amendments

// Where the sign-out cuts the amendment: before the cancel's reply, or after it while the
// order's open lots are asked for.
struct CutCase {
  const char* name;
  int slowRequest;
  const char* told;
};

class AmendmentCutShort : public UnknownLedger, public ::testing::WithParamInterface<CutCase> {};

TEST_P(AmendmentCutShort, BySignOutIsToldAtThatAccountsNextLoginAndSendsNothing) {
  LogIn();
  FillTicket("cu1005", 0, 0, "44000", "2");
  window->PlaceOrder();
  Settle();
  ASSERT_NE(window->Orders.Find("1001"), nullptr);
  // 改价 to 44100; the sign-out comes while the slow step is out.
  peer.ScriptFault(GetParam().slowRequest, TradePeer::Fault::kSlowReply, 1, 500);
  window->AmendPrice(0, "44100");
  const std::string awaited = GetParam().slowRequest == 2 ? "2|" : "100|";
  ASSERT_TRUE(queue.PumpUntil([&] {
    const auto lines = peer.RequestLines();
    return !lines.empty() && lines.back().rfind(awaited, 0) == 0;
  }));
  window->SignOut();
  ASSERT_TRUE(ServerDid([&] { return peer.Ledger()[0].state == "已撤"; }));

  // Another account's login is told nothing of it.
  LogIn("other", "pw2");
  EXPECT_EQ(MessagesWith("改价未完成"), 0u);
  window->SignOut();

  LogIn();
  EXPECT_EQ(MessagesWith(std::string("改价未完成：委托1001改价为44100时已退出登录，") + GetParam().told +
                         "，新委托（cu1005 44100）未发出"),
            1u);
  ASSERT_FALSE(dialogs.boxes.empty());
  EXPECT_EQ(dialogs.boxes.back().rfind("改价未完成", 0), 0u);
  Settle();
  window->Timer();
  Settle();
  EXPECT_EQ(MessagesWith("改价未完成"), 1u);  // once
  ASSERT_EQ(peer.Ledger().size(), 1u);         // the new order was never sent
  EXPECT_EQ(peer.Ledger()[0].state, "已撤");
  ASSERT_NE(window->Orders.Find("1001"), nullptr);
  EXPECT_EQ(window->Orders.Find("1001")->caption, "已撤");
}

INSTANTIATE_TEST_SUITE_P(Cuts, AmendmentCutShort,
                         ::testing::Values(CutCase{"DuringTheCancel", 2, "撤单结果未知"},
                                           CutCase{"AfterTheCancel", 100, "撤单已成功"}),
                         [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

TEST_F(UnknownLedger, AnAmendmentKeepsItsAccountActiveUntilItsNewOrderIsSent) {
  LogIn();
  LogInFurther("other", "pw2");
  FillTicket("cu1005", 0, 0, "44000", "2");
  window->PlaceOrder();
  Settle();
  peer.ScriptFault(2, TradePeer::Fault::kSlowReply, 1, 300);
  window->AmendPrice(0, "44100");
  // A double click on the other account while the cancel is out: no switch, which would
  // drop the amendment's replies and with them the new order.
  window->MakeAccountActive(1);
  EXPECT_EQ(window->ActiveAccount, "demo");
  ASSERT_TRUE(queue.PumpUntil([&] { return peer.Ledger().size() == 2; }));
  Settle();
  EXPECT_FALSE(window->AmendmentPending());
  EXPECT_EQ(OwnOrders(), (std::vector<std::string>{"demo cu1005 2@44000 11", "demo cu1005 2@44100 11"}));
  window->MakeAccountActive(1);
  EXPECT_EQ(window->ActiveAccount, "other");
}

}  // namespace
}  // namespace qerno::trading::test

// The ledger of the quick buttons and keys beside the other ways an order leaves: a click
// of the other quick button soon after an order is an order of its own, a press that may
// not send now is refused aloud, and a lost reply is told alike whichever send lost it.
// Afterwards the server holds each order the user meant once, as meant, or the window shows
// it as unknown until a list of every state settles it.
#include <gtest/gtest.h>

#include <atomic>

#include "entrust_fixture.h"
#include "platform/clock.h"

namespace qerno::test {}
namespace qerno::trading::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

using peers::TradePeer;

struct Expected {
  std::string account, side, lots, price;
};

class QuickLedger : public EntrustFixture {
 protected:
  explicit QuickLedger(TradePeer::Options options = {}) : EntrustFixture(options) {}
  void SetUp() override {
    EntrustFixture::SetUp();
    window->requestReadTimeoutMs = 700;
    platform::SetTickCountForTest([this] { return ticks.load(); });
  }
  void TearDown() override {
    EntrustFixture::TearDown();
    platform::SetTickCountForTest({});
  }

  void QuickMode() {
    window->SetTicketMode(TfrmMain_Entrust::TTicketMode::kQuick);
    window->Quick.noOrderQuestion = true;
    FillTicket("cu1005", 0, 0, "", "1");
    window->QuickSellLabel = "44010";
    window->QuickBuyLabel = "43990";
  }
  // A press and release of a quick button, as the view hands them over.
  void Click(bool buy) {
    window->QuickButtonDown(buy, false);
    ticks += 50;
    window->QuickButtonUp(buy);
  }
  bool SettleUnknown(int timeoutMs = 6000) {
    return queue.PumpUntil([&] {
      if (window->RequestsRunning() == 0) window->Timer();
      return !window->OrderResultUnknown();
    }, timeoutMs);
  }
  size_t MessagesWith(const std::string& word) const {
    size_t n = 0;
    for (const std::string& m : window->Messages) n += m.find(word) != std::string::npos;
    return n;
  }
  void ExpectLedger(const std::vector<Expected>& expected) {
    const auto ledger = peer.Ledger();
    ASSERT_EQ(ledger.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(ledger[i].account + "/" + ledger[i].side + "/" + ledger[i].lots + "/" + ledger[i].price + "/" +
                    ledger[i].code + "/" + ledger[i].openClose,
                expected[i].account + "/" + expected[i].side + "/" + expected[i].lots + "/" + expected[i].price +
                    "/cu1005/1")
          << i;
    }
  }

  std::atomic<uint32_t> ticks{100000};
};

// Quick mode, buy, its reply, 150 ms, sell: on either path the sell is sent; so is a buy
// 150 ms later, and a quick key 150 ms after that. Nothing is shown but the orders. (The
// desktop may pair the sell and that buy as a double click; the view hands the buy over
// as a press of its own, since the press before it went to the other button.)
class OtherButtonSoonAfter : public QuickLedger, public ::testing::WithParamInterface<bool> {};

TEST_P(OtherButtonSoonAfter, IsAnOrderOfItsOwn) {
  if (GetParam()) WriteConfig("EnturstMultiThread=1\r\n");
  LogIn();
  QuickMode();
  Click(true);
  Settle();
  ticks += 150;
  Click(false);
  Settle();
  ticks += 150;
  Click(true);
  Settle();
  ticks += 150;
  window->QuickKeyOrder(false);
  Settle();
  ExpectLedger({{"demo", "1", "1", "44010"},
                {"demo", "2", "1", "43990"},
                {"demo", "1", "1", "44010"},
                {"demo", "2", "1", "43990"}});
  EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes.front();
}

INSTANTIATE_TEST_SUITE_P(BothPaths, OtherButtonSoonAfter, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Threaded" : "Sync");
                         });

// While the ticket is held by a send still going out, a quick button or key sends nothing
// and says why; once the send is done the same click goes.
enum class Holder { kSyncOrder, kAccountsSend, kCombinationSend };

class AQuickPressThatMustWait : public QuickLedger, public ::testing::WithParamInterface<Holder> {};

TEST_P(AQuickPressThatMustWait, IsRefusedAloudAndSentOnceTheSendIsDone) {
  LogIn();
  QuickMode();
  std::vector<Expected> expected;
  std::string why;
  peer.ScriptFault(1, TradePeer::Fault::kSlowReply, 1, 400);
  switch (GetParam()) {
    case Holder::kSyncOrder:
      Click(true);
      expected = {{"demo", "1", "1", "44010"}};
      why = "上一笔委托尚未回报，本笔委托未发出";
      break;
    case Holder::kAccountsSend:
      LogInFurther();
      window->AccountChecked = {true, true};
      Click(true);
      ASSERT_TRUE(window->AccountSendBusy());
      expected = {{"demo", "1", "1", "44010"}, {"other", "1", "1", "44010"}};
      why = "多用户下单尚未完成，本笔委托未发出";
      break;
    case Holder::kCombinationSend:
      ASSERT_EQ(window->Combinations.Add("组合", platform::LocalNow()), "");
      window->CombinationChosen = "组合";
      FillTicket("cu1005", 0, 0, "44000", "2");
      window->AddTicketToCombination();
      window->SendCombination();
      ASSERT_TRUE(window->CombinationSendBusy());
      expected = {{"demo", "1", "2", "44000"}};
      why = "组合单尚未发送完毕，本笔委托未发出";
      window->Ticket.lots = "1";
      break;
  }
  ticks += 150;
  Click(false);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0], why);
  EXPECT_EQ(window->StatusPanels[3], why);
  ticks += 150;
  window->QuickKeyOrder(false);
  ASSERT_EQ(dialogs.boxes.size(), 2u);
  EXPECT_EQ(dialogs.boxes[1], why);
  ASSERT_TRUE(queue.PumpUntil([&] { return window->CanPlaceOrder(); }));
  Settle();
  ExpectLedger(expected);

  window->AccountChecked.clear();
  ticks += 150;
  Click(false);
  Settle();
  expected.push_back({"demo", "2", "1", "43990"});
  ExpectLedger(expected);
}

INSTANTIATE_TEST_SUITE_P(EveryHolder, AQuickPressThatMustWait,
                         ::testing::Values(Holder::kSyncOrder, Holder::kAccountsSend, Holder::kCombinationSend),
                         [](const ::testing::TestParamInfo<Holder>& info) {
                           switch (info.param) {
                             case Holder::kSyncOrder: return std::string("SyncOrder");
                             case Holder::kAccountsSend: return std::string("AccountsSend");
                             default: return std::string("CombinationSend");
                           }
                         });

// A reply lost after the server took the order: whichever send lost it (the ticket to one
// account, to several one by one, to several in one request, a combination), the user is
// told alike: a line for each order, the box once when the order page is not shown, and
// the status; then each order is found on the server.
enum class Send { kOneAccount, kAccountsOneByOne, kAccountsInOneRequest, kCombination };

struct LostCase {
  Send send;
  bool orderPageShown;
};

class ALostReply : public QuickLedger, public ::testing::WithParamInterface<LostCase> {
 protected:
  ALostReply() : QuickLedger(Options()) {}
  static TradePeer::Options Options() {
    TradePeer::Options options;
    options.dingdian = GetParam().send == Send::kAccountsInOneRequest;
    return options;
  }
};

TEST_P(ALostReply, IsToldAlikeWhicheverSendLostIt) {
  const Send send = GetParam().send;
  LogIn();
  if (send == Send::kAccountsOneByOne || send == Send::kAccountsInOneRequest) {
    LogInFurther();
    window->AccountChecked = {true, true};
  }
  window->MenuClick(GetParam().orderPageShown ? 1 : 2);
  Settle();
  window->Messages.clear();
  std::vector<std::string> lines;
  const std::string told = "委托结果未知：请求已发出但未收到回复，正在查询委托，请核对后再下单：";
  switch (send) {
    case Send::kOneAccount:
      peer.ScriptFault(1, TradePeer::Fault::kLoseReply);
      FillTicket("cu1005", 0, 0, "44000", "2");
      window->PlaceOrder();
      lines = {told + "cu1005 2手 44000"};
      break;
    case Send::kAccountsOneByOne:
      // The first account's reply comes, the second's is lost.
      peer.ScriptFault(1, TradePeer::Fault::kSlowReply, 1, 50);
      peer.ScriptFault(1, TradePeer::Fault::kLoseReply);
      FillTicket("cu1005", 0, 0, "44000", "2");
      window->PlaceOrder();
      lines = {told + "帐户other：cu1005 2手 44000"};
      break;
    case Send::kAccountsInOneRequest:
      peer.ScriptFault(111111, TradePeer::Fault::kLoseReply);
      FillTicket("cu1005", 0, 0, "44000", "2");
      window->PlaceOrder();
      lines = {told + "帐户other：cu1005 44000", told + "cu1005 44000"};
      break;
    case Send::kCombination:
      ASSERT_EQ(window->Combinations.Add("组合", platform::LocalNow()), "");
      window->CombinationChosen = "组合";
      FillTicket("cu1005", 0, 0, "44000", "2");
      window->AddTicketToCombination();
      peer.ScriptFault(1, TradePeer::Fault::kLoseReply);
      window->SendCombination();
      lines = {told + "cu1005 2手 44000"};
      break;
  }
  ASSERT_TRUE(queue.PumpUntil([&] {
    return window->OrderResultUnknown() && !window->AccountSendBusy() && !window->CombinationSendBusy();
  }));
  EXPECT_EQ(window->StatusPanels[3], "委托结果未知");
  std::vector<std::string> shown;
  for (const std::string& m : window->Messages) {
    if (m.rfind(told, 0) == 0) shown.push_back(m);
  }
  EXPECT_EQ(shown, lines);
  const std::string box = "委托结果未知：请求已发出但未收到回复，正在查询委托，请核对后再下单";
  // The box opens once the reply's handler has returned.
  if (!GetParam().orderPageShown) {
    ASSERT_TRUE(queue.PumpUntil([&] { return !dialogs.boxes.empty(); }));
  }
  EXPECT_EQ(dialogs.boxes, GetParam().orderPageShown ? std::vector<std::string>{} : std::vector<std::string>{box});
  ASSERT_TRUE(SettleUnknown());
  EXPECT_EQ(MessagesWith("已在服务器上"), lines.size());
  EXPECT_EQ(MessagesWith("服务器上没有这笔委托"), 0u);
  const auto ledger = peer.Ledger();
  EXPECT_EQ(ledger.size(), send == Send::kAccountsOneByOne || send == Send::kAccountsInOneRequest ? 2u : 1u);
  for (const auto& e : ledger) EXPECT_EQ(e.code + "/" + e.price + "/" + e.side, "cu1005/44000/1");
}

std::string LostCaseName(const ::testing::TestParamInfo<LostCase>& info) {
  static const char* const kNames[] = {"OneAccount", "AccountsOneByOne", "AccountsInOneRequest", "Combination"};
  return std::string(kNames[static_cast<int>(info.param.send)]) +
         (info.param.orderPageShown ? "OnTheOrderPage" : "OnAnotherPage");
}

INSTANTIATE_TEST_SUITE_P(EverySend, ALostReply,
                         ::testing::Values(LostCase{Send::kOneAccount, false}, LostCase{Send::kOneAccount, true},
                                           LostCase{Send::kAccountsOneByOne, false},
                                           LostCase{Send::kAccountsOneByOne, true},
                                           LostCase{Send::kAccountsInOneRequest, false},
                                           LostCase{Send::kAccountsInOneRequest, true},
                                           LostCase{Send::kCombination, false}),
                         LostCaseName);

}  // namespace
}  // namespace qerno::trading::test

// The ledger run while the lists that settle an order of unknown result keep failing (the
// connection drops, no reply comes in time, the server refuses them), with the page the
// login shows (资金持仓) in front, so that failures are told in boxes. A box runs an event
// loop of its own in which the timer ticks on and replies come in, and the boxes of these
// tests do the same. No box opens on top of another; each failure is told once, until a
// list is read; the lists are asked again at a growing interval that stops growing at its
// bound; the order stays unknown and the ticket closed until a list shows it; the server
// holds the order once.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "entrust_fixture.h"
#include "platform/clock.h"

namespace qerno::test {}
namespace qerno::trading::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

using peers::TradePeer;

enum class Lost { kOrder, kConditional, kOrderOfAnotherAccount };

struct FailingCase {
  const char* name;
  Lost lost;
  TradePeer::Fault fault;
  int delayMs;
  bool told;  // whether the failure is one the user is told of (a refused list reads as a reply)
};

class FailingLists : public EntrustFixture, public ::testing::WithParamInterface<FailingCase> {
 protected:
  static constexpr int kFailures = 5;     // lists in a row that can't be read
  static constexpr int kTicksInABox = 6;  // ticks while the user reads a box

  void SetUp() override {
    EntrustFixture::SetUp();
    window->requestReadTimeoutMs = 700;
    dialogs.onInform = [this] {
      ++onScreen_;
      deepest_ = std::max(deepest_, onScreen_);
      if (onScreen_ == 1) {
        for (int i = 0; i < kTicksInABox; ++i) Tick();
      }
      --onScreen_;
    };
  }

  std::string Account() const { return GetParam().lost == Lost::kOrderOfAnotherAccount ? "other" : "demo"; }
  bool Conditional() const { return GetParam().lost == Lost::kConditional; }
  std::string ListPrefix() const { return (Conditional() ? "111|" : "11|") + Account() + "|"; }

  // The lists the server was asked for, read or not.
  size_t Lists() const {
    std::istringstream raw(peer.RawRequestBytes());
    size_t n = 0;
    for (std::string line; std::getline(raw, line);) n += line.rfind(ListPrefix(), 0) == 0;
    return n;
  }

  // One tick of the window's timer, its replies handled: the tick at which it asked for a
  // list is noted. A box may open meanwhile and tick on in its own loop; the lists of those
  // ticks are theirs.
  void Tick() {
    const size_t before = Lists();
    const size_t innerBefore = innerLists_;
    window->Timer();
    const uint64_t tick = window->TickCounter();
    Settle(20);
    const size_t own = Lists() - before - (innerLists_ - innerBefore);
    if (own > 0) asked_.push_back(tick);
    innerLists_ += own;
    // Until a list shows the order, it is unknown and the ticket holds every order.
    if (window->OrderResultUnknown()) {
      EXPECT_FALSE(window->CanPlaceOrder());
    }
  }

  void SendTheOrder() {
    FillTicket("cu1005", 0, 0, "44000", "1");
    if (Conditional()) {
      window->AutoTicket = {"44500", ">=", MarketToday()};
      window->PlaceAutoOrder();
    } else {
      window->PlaceOrder();
    }
  }

  size_t MessagesWith(const std::string& word) const {
    return static_cast<size_t>(std::count_if(window->Messages.begin(), window->Messages.end(),
                                             [&](const std::string& m) { return m.find(word) != std::string::npos; }));
  }
  size_t BoxesWith(const std::string& word) const {
    return static_cast<size_t>(std::count_if(dialogs.boxes.begin(), dialogs.boxes.end(),
                                             [&](const std::string& b) { return b.find(word) != std::string::npos; }));
  }
  size_t FailureBoxes() const { return BoxesWith("连接服务器失败") + BoxesWith("结果未知：请求已发出但未收到回复，请先查询委托"); }
  size_t FailureLines() const { return MessagesWith("请求失败!") + MessagesWith("结果未知!"); }

  // The orders this window placed on the server (conditional orders, or orders).
  size_t Placed() const { return Conditional() ? peer.AutoOrders().size() : peer.Ledger().size(); }

  int onScreen_ = 0;
  int deepest_ = 0;
  std::vector<uint64_t> asked_;
  size_t innerLists_ = 0;
};

TEST_P(FailingLists, AreAskedLessAndLessOftenAndToldOnceWithNoBoxOnAnother) {
  const FailingCase& c = GetParam();
  LogIn();
  if (c.lost == Lost::kOrderOfAnotherAccount) {
    LogInFurther("other", "pw2");
    window->AccountChecked = {false, true};
  }
  if (Conditional()) {
    window->MenuClick(10);  // the 自动单 page, whose ticket places conditional orders
    Settle();
  }
  ASSERT_FALSE(window->OrderPageShown);
  dialogs.boxes.clear();
  window->Messages.clear();
  const size_t listsBefore = Lists();

  // The order is taken, its reply lost; the lists that follow can't be read.
  peer.ScriptFault(Conditional() ? 110 : 1, TradePeer::Fault::kLoseReply);
  peer.ScriptFault(Conditional() ? 111 : 11, c.fault, kFailures, c.delayMs);
  SendTheOrder();
  // The order's box comes with the reply, and the timer ticks on while it is read.
  const std::string unknownBox = Conditional() ? "自动单结果未知" : "委托结果未知";
  ASSERT_TRUE(queue.PumpUntil([&] { return BoxesWith(unknownBox) > 0 && window->RequestsRunning() == 0; }));

  // The timer ticks on until a list shows the order.
  int ticks = 0;
  while (window->OrderResultUnknown() && ticks < 80) {
    Tick();
    ++ticks;
  }
  Settle(50);
  ASSERT_FALSE(window->OrderResultUnknown()) << "lists asked: " << Lists();
  EXPECT_EQ(deepest_, 1) << "a box opened on top of another";
  // Each list failed once (another list of the same code may have met a failure too).
  EXPECT_LE(Lists() - listsBefore, static_cast<size_t>(kFailures + 1));

  // The interval grows, and stops growing at its bound.
  ASSERT_GE(asked_.size(), 4u);
  std::sort(asked_.begin(), asked_.end());
  std::vector<uint64_t> gaps;
  for (size_t i = 1; i < asked_.size(); ++i) gaps.push_back(asked_[i] - asked_[i - 1]);
  EXPECT_TRUE(std::is_sorted(gaps.begin(), gaps.end())) << ::testing::PrintToString(gaps);
  EXPECT_GE(gaps.back(), 4u) << ::testing::PrintToString(gaps);
  EXPECT_LE(gaps.back(), TfrmMain_Entrust::kListRetryMaxTicks) << ::testing::PrintToString(gaps);

  // Told once: that the order's result is unknown, and (but for a refusal, which is a
  // reply) that the lists fail; then that the order is on the server.
  EXPECT_EQ(BoxesWith(unknownBox), 1u);
  EXPECT_EQ(FailureBoxes(), c.told ? 1u : 0u);
  EXPECT_EQ(FailureLines(), c.told ? 1u : 0u);
  EXPECT_EQ(dialogs.boxes.size(), c.told ? 2u : 1u) << ::testing::PrintToString(dialogs.boxes);
  EXPECT_EQ(MessagesWith("已在服务器上"), 1u);
  for (const char* word : {"服务器上没有这笔", "委托失败", "未发出"}) EXPECT_EQ(MessagesWith(word), 0u) << word;
  EXPECT_EQ(Placed(), 1u);
  EXPECT_TRUE(window->CanPlaceOrder());

  // A list was read: the next failure is news again, told once more.
  peer.ScriptFault(Conditional() ? 110 : 1, TradePeer::Fault::kLoseReply);
  peer.ScriptFault(Conditional() ? 111 : 11, c.fault, kFailures - 1, c.delayMs);
  SendTheOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return BoxesWith(unknownBox) == 2 && window->RequestsRunning() == 0; }));
  ticks = 0;
  while (window->OrderResultUnknown() && ticks < 20) {
    Tick();
    ++ticks;
  }
  Settle(50);
  EXPECT_FALSE(window->OrderResultUnknown());
  EXPECT_EQ(deepest_, 1);
  EXPECT_EQ(FailureBoxes(), c.told ? 2u : 0u);
  EXPECT_EQ(FailureLines(), c.told ? 2u : 0u);
  EXPECT_EQ(MessagesWith("已在服务器上"), 2u);
  EXPECT_EQ(Placed(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailingLists,
    ::testing::Values(FailingCase{"OrdersListDropped", Lost::kOrder, TradePeer::Fault::kDropUnread, 0, true},
                      FailingCase{"OrdersListTooLate", Lost::kOrder, TradePeer::Fault::kSlowReply, 1500, true},
                      FailingCase{"OrdersListRefused", Lost::kOrder, TradePeer::Fault::kRefuse, 0, false},
                      FailingCase{"ConditionalsListDropped", Lost::kConditional, TradePeer::Fault::kDropUnread, 0, true},
                      FailingCase{"AnotherAccountsListDropped", Lost::kOrderOfAnotherAccount,
                                  TradePeer::Fault::kDropUnread, 0, true}),
    [](const ::testing::TestParamInfo<FailingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qerno::trading::test

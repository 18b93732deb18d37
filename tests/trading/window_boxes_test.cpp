// The trading window's boxes: a notice never opens on top of another box nor inside the
// handler that brings it, the same text is shown once, one withdrawn never shows (the
// unknown result of an order the lists found meanwhile); a request that the timer asks
// again and again (its poll of an order's state, with the server gone) is told once until
// it is answered, and one the user asks for every time.
#include "trading/window_boxes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "entrust_fixture.h"

namespace qerno::test {}
namespace qerno::trading::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

using peers::TradePeer;

// Boxes that run what the test gives them while they are on screen, as a box's own event
// loop runs the window's timer and replies.
class OnScreenDialogs : public TEntrustDialogs {
 public:
  bool Confirm(const std::string& text) override {
    Open(text);
    return true;
  }
  void Inform(const std::string& text) override { Open(text); }
  std::function<void()> whileOpen;  // once, in the first box
  std::vector<std::string> shown;
  int deepest = 0;

 private:
  void Open(const std::string& text) {
    shown.push_back(text);
    ++onScreen_;
    deepest = std::max(deepest, onScreen_);
    if (auto run = std::exchange(whileOpen, nullptr)) run();
    --onScreen_;
  }
  int onScreen_ = 0;
};

TEST(WindowBoxes, ANoticeWaitsForTheBoxOnScreenAndShowsOnce) {
  PostQueue queue;
  OnScreenDialogs dialogs;
  TWindowBoxes boxes(dialogs, queue.Poster());
  bool viewDialog = false;
  boxes.ModalOnScreen = [&] { return viewDialog; };

  // While the user reads a box of the user's own action, replies bring notices: the same
  // failure twice, one that is over before it could show, the box's own text, a question.
  dialogs.whileOpen = [&] {
    boxes.Tell("连接服务器失败", "request 11");
    boxes.Tell("连接服务器失败", "request 13");
    boxes.Tell("查资金结果未知", "request 14");
    boxes.Tell("价格输入错误");
    boxes.AskLater("bill", [&] { boxes.Confirm("您认可帐单得内容吗?"); });
    boxes.AskLater("bill", [&] { boxes.Confirm("您认可帐单得内容吗?"); });
    boxes.Withdraw("request 14");
  };
  boxes.Inform("价格输入错误");
  EXPECT_EQ(dialogs.shown, std::vector<std::string>{"价格输入错误"});
  EXPECT_EQ(boxes.Waiting(), 2u);
  // Once it is closed, and the action it belonged to has gone on, one after the other.
  queue.PumpUntil([&] { return boxes.Waiting() == 0; }, 2000);
  EXPECT_EQ(dialogs.shown, (std::vector<std::string>{"价格输入错误", "连接服务器失败", "您认可帐单得内容吗?"}));
  EXPECT_EQ(dialogs.deepest, 1);

  // A dialog of the view on screen, which the boxes did not open, holds them too.
  viewDialog = true;
  boxes.Tell("委托失败：资金不足");
  boxes.ShowWaiting();
  EXPECT_EQ(dialogs.shown.size(), 3u);
  viewDialog = false;
  boxes.ShowWaiting();
  EXPECT_EQ(dialogs.shown.back(), "委托失败：资金不足");

  // The window ends: nothing more shows.
  viewDialog = true;
  boxes.Tell("连接服务器失败");
  boxes.Close();
  viewDialog = false;
  boxes.ShowWaiting();
  EXPECT_EQ(dialogs.shown.size(), 4u);
}

// A reply, a push or a tick that brings a notice or a question returns first: the box
// opens by work of its own, never inside the handler, which would run the next reply or
// tick inside itself.
TEST(WindowBoxes, ANoticeOrQuestionOpensOnlyOnceTheHandlerThatBringsItHasReturned) {
  PostQueue queue;
  OnScreenDialogs dialogs;
  TWindowBoxes boxes(dialogs, queue.Poster());
  bool asked = false;
  boxes.Tell("连接服务器失败");
  boxes.AskLater("bill", [&] { asked = true; });
  boxes.ShowWaitingLater();
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_FALSE(asked);
  queue.PumpUntil([&] { return boxes.Waiting() == 0; }, 2000);
  EXPECT_EQ(dialogs.shown, std::vector<std::string>{"连接服务器失败"});
  EXPECT_TRUE(asked);
}

using RepeatedFailures = EntrustFixture;

TEST_F(RepeatedFailures, OfTheTimersOrderPollAreToldOnceUntilThePollIsAnswered) {
  LogIn();  // the funds page in front: failures are told in boxes too
  ASSERT_FALSE(window->OrderPageShown);
  FillTicket("cu1005", 0, 0, "44000", "1");
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return Row("1001") != nullptr; }));
  Settle();
  // The order is shown in the orders list; the funds page is put in front again.
  window->MenuClick(2);
  Settle();
  ASSERT_FALSE(window->OrderPageShown);
  dialogs.boxes.clear();
  window->Messages.clear();
  const std::string box(kResultUnknown);
  const auto told = [&] {
    size_t n = 0;
    for (const std::string& m : window->Messages) n += m.rfind(box, 0) == 0;
    EXPECT_EQ(n, dialogs.boxes.size());
    for (const std::string& b : dialogs.boxes) EXPECT_EQ(b, box);
    return dialogs.boxes.size();
  };

  // Each tick polls the order's state (it shows as not yet reported); its connection drops
  // before the reply, the status bar says so every time.
  struct Step {
    int dropped;     // polls whose connection drops
    size_t toldAfter;
  };
  const Step steps[] = {{3, 1}, {0, 1}, {2, 2}, {0, 2}, {1, 3}};
  for (const Step& step : steps) {
    if (step.dropped > 0) peer.ScriptFault(100, TradePeer::Fault::kDropUnread, step.dropped);
    for (int i = 0; i < std::max(step.dropped, 1); ++i) {
      window->Orders.Rows()[0].caption = "未报";
      window->Timer();
      Settle(20);
      const std::string& status = window->StatusPanels[3];
      if (step.dropped > 0) {
        EXPECT_EQ(status.substr(status.size() - std::string("结果未知!").size()), "结果未知!");
      }
    }
    EXPECT_EQ(told(), step.toldAfter) << "after " << step.dropped << " dropped";
  }
}

// What the user asks for is told every time it fails, in the message list and, off the
// order page, in a box: the funds page's 刷新, the fills' 刷新, the history and the 统计 of
// several accounts, each failing twice in a row the same way.
TEST_F(RepeatedFailures, OfWhatTheUserAsksForAreToldEveryTime) {
  LogIn();
  LogInFurther();
  window->AccountChecked = {true, true};
  ASSERT_FALSE(window->OrderPageShown);
  struct Case {
    const char* what;
    int code;  // the request whose connection drops before its reply
    std::function<void()> ask;
  } cases[] = {
      {"资金持仓 刷新", 14, [&] { window->RefreshFunds(); }},
      {"当日成交 刷新", 12, [&] { window->RefreshFills(false); }},
      {"历史成交", 120, [&] { window->QueryHistory(false); }},
      {"统计", 11, [&] { window->QueryMergedOrders(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int time = 0; time < 2; ++time) {
      SCOPED_TRACE(time);
      window->QueryButtons = {};  // the timer's tick, which enables the buttons again
      peer.ScriptFault(c.code, TradePeer::Fault::kDropUnread);
      dialogs.boxes.clear();
      window->Messages.clear();
      c.ask();
      Settle(20);
      EXPECT_EQ(dialogs.boxes, std::vector<std::string>{std::string(kResultUnknown)});
      ASSERT_FALSE(window->Messages.empty());
      EXPECT_EQ(window->Messages.front().rfind(std::string(kResultUnknown), 0), 0u) << window->Messages.front();
    }
  }
}

// An order whose reply is lost while a dialog of the view is on screen: the notice that its
// result is unknown waits for the dialog. The orders list finds the order meanwhile, so
// that notice, which would tell of an order no longer unknown, never shows.
TEST_F(RepeatedFailures, ALostOrdersNoticeThatWaitedIsWithdrawnOnceTheOrderIsFound) {
  LogIn();  // the funds page in front: told in a box
  window->requestReadTimeoutMs = 700;
  bool viewDialog = true;
  window->Boxes().ModalOnScreen = [&] { return viewDialog; };
  peer.ScriptFault(1, TradePeer::Fault::kLoseReply);
  dialogs.boxes.clear();
  FillTicket("cu1005", 0, 0, "44000", "1");
  window->PlaceOrder();
  ASSERT_TRUE(queue.PumpUntil([&] { return window->OrderResultUnknown(); }));
  EXPECT_EQ(window->Boxes().Waiting(), 1u);
  ASSERT_TRUE(queue.PumpUntil([&] {
    if (window->RequestsRunning() == 0) window->Timer();
    return !window->OrderResultUnknown();
  }));
  viewDialog = false;
  window->Timer();
  Settle(50);
  EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes.front();
  EXPECT_TRUE(std::any_of(window->Messages.begin(), window->Messages.end(),
                          [](const std::string& m) { return m.find("已在服务器上") != std::string::npos; }));
}

}  // namespace
}  // namespace qerno::trading::test

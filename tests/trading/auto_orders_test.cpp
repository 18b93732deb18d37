// Conditional orders (requests 110, 111, 112) and automatic-close settings (1200, 1201,
// 1203) against the simulated server: what each request carries, what is refused before
// anything is sent, and how the lists and edits show the server's settings.
#include <gtest/gtest.h>

#include "entrust_fixture.h"
#include "platform/clock.h"

namespace qerno::test {}
namespace qerno::trading::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

using peers::TradePeer;

// Fills the order ticket and its trigger part together, then reads back from the simulated server
// which requests went out.
class AutoOrders : public EntrustFixture {
 protected:
  // The default date is worked out anew at each call, not once for the program.
  void AutoTicket(int side, int openClose, const std::string& lots, const std::string& trigger,
                  const std::string& condition, int date = MarketToday()) {
    FillTicket("cu1005", side, openClose, "44000", lots);
    window->AutoTicket = {trigger, condition, date};
  }
  std::vector<std::string> LinesOf(const std::string& code) {
    std::vector<std::string> out;
    for (const std::string& l : peer.RequestLines()) {
      // The bar belongs to the match: "110" alone would also find a code that merely begins with
      // it.
      if (l.rfind(code + "|", 0) == 0) out.push_back(l);
    }
    return out;
  }
};

TEST_F(AutoOrders, AConditionalOrderCarriesTheCheckedTicketAndIsListedAndCancelled) {
  LogIn();
  window->MenuClick(10);
  EXPECT_EQ(window->TicketMode, TfrmMain_Entrust::TTicketMode::kAuto);
  AutoTicket(0, 0, "2", "3000", ">=");
  window->PlaceAutoOrder();
  window->PlaceAutoOrder();  // a second press while the first is out sends nothing
  Settle();
  // One line in the whole list proves that the second press sent nothing. Side 0 and open/close 0
  // each go out as 1, one above the window's own index.
  ASSERT_EQ(LinesOf("110"),
            std::vector<std::string>{"110|cu1005|2|44000|1|1|3000|demo|pw|" + std::to_string(MarketToday()) + "|>="});
  ASSERT_EQ(peer.RawRequestBytes().find("\r\n\r\n"), std::string::npos);  // one line end
  ASSERT_EQ(peer.AutoOrders().size(), 1u);
  // The order waits among the conditional ones; nothing has reached the ledger of ordinary orders
  // yet.
  EXPECT_TRUE(peer.Ledger().empty());
  EXPECT_NE(dialogs.boxes.back().find("成功"), std::string::npos);
  // Success clears both parts of the ticket; after a refusal they stay, as the refused reply's
  // test shows.
  EXPECT_TRUE(window->Ticket.code.empty());
  EXPECT_TRUE(window->AutoTicket.triggerPrice.empty());
  // Listed again on its page: the list is asked for after the reply, so on a loaded
  // machine it may come after the settling time.
  queue.PumpUntil([&] { return window->AutoOrders.rows.size() == 1u; });
  ASSERT_EQ(window->AutoOrders.rows.size(), 1u);

  // Kept before the cancel, since the server's list is empty afterwards.
  const std::string id = peer.AutoOrders()[0].id;
  window->CancelAutoOrder(0);
  Settle();
  // A cancel carries the id alone; the fields between it and the code stay empty.
  EXPECT_EQ(LinesOf("112"), std::vector<std::string>{"112||||||||" + id});
  EXPECT_TRUE(peer.AutoOrders().empty());
  queue.PumpUntil([&] { return window->AutoOrders.rows.empty(); });
  EXPECT_TRUE(window->AutoOrders.rows.empty());
}

TEST_F(AutoOrders, AnIncompleteTicketIsRefusedBeforeAnythingIsSent) {
  LogIn();
  struct Case {
    int side, openClose;
    const char *lots, *trigger, *condition;
    int date;
    const char* message;
  };
  // Each row spoils one field and leaves the others good, so the message belongs to that field. An
  // index of -1 stands for no choice made, "-999" reads as a number yet is refused as a price, and
  // "=" is refused just like an empty condition.
  const Case cases[] = {
      {0, 0, "1", "3000", ">=", MarketToday() - 1, "有效期不得低于本日"},
      {-1, 0, "1", "3000", ">=", MarketToday(), "输入错误"},
      {0, -1, "1", "3000", ">=", MarketToday(), "输入错误"},
      {0, 0, "0", "3000", ">=", MarketToday(), "输入错误"},
      {0, 0, "1", "abc", ">=", MarketToday(), "价格输入错误"},
      {0, 0, "1", "-999", ">=", MarketToday(), "价格输入错误"},
      {0, 0, "1", "3000", "", MarketToday(), "请选择触发条件"},
      {0, 0, "1", "3000", "=", MarketToday(), "请选择触发条件"},
  };
  for (const Case& c : cases) {
    AutoTicket(c.side, c.openClose, c.lots, c.trigger, c.condition, c.date);
    window->PlaceAutoOrder();
    ASSERT_FALSE(dialogs.boxes.empty());
    EXPECT_EQ(dialogs.boxes.back(), c.message) << c.lots << " " << c.trigger << " " << c.condition;
  }
  // Gives a request sent by mistake time to arrive, so that the empty list below means something.
  // One look covers all the rows.
  Settle(50);
  EXPECT_TRUE(LinesOf("110").empty());
}

TEST_F(AutoOrders, ANegatedReplyIsAFailureAndTheTicketStays) {
  LogIn();
  peer.ScriptFault(110, TradePeer::Fault::kRefuse);
  // Side 1 with open/close 2, a trigger with a decimal part and the other condition: the values
  // the first test leaves out.
  AutoTicket(1, 2, "1", "3000.5", "<=");
  window->PlaceAutoOrder();
  Settle();
  EXPECT_EQ(dialogs.boxes.back(), "自动单设置不成功-模拟拒绝");
  // The box alone would not show this: a refused ticket keeps its code and trigger price, so it
  // can be corrected and sent again.
  EXPECT_EQ(window->Ticket.code, "cu1005");
  EXPECT_EQ(window->AutoTicket.triggerPrice, "3000.5");
  // Close today goes out under the first kind's code.
  EXPECT_EQ(Field(LinesOf("110").at(0), 5, '|'), "3");
}

class AutoClose : public EntrustFixture {
 protected:
  // Replaces the whole form at once, without going through the window's handler for a changed
  // direction.
  void Edit(const std::string& account, const std::string& code, int side, std::array<std::string, 4> values) {
    window->AutoClose = {account, code, side, values};
  }
};

TEST_F(AutoClose, SubmitChecksInOrderThenTheListShowsTheRuleByDirection) {
  LogIn();
  struct Case {
    const char *account, *code;
    int side;
    const char* value;
    const char* message;
  };
  // The first four rows mend one fault at a time: the first has a blank code, no direction and a
  // bad value, yet only the code is reported. That fixes the order of the checks: code, direction,
  // then values. In the last row the account alone is wrong.
  const Case cases[] = {
      {"demo", " ", -1, "x", "合约号不能为空"},
      {"demo", "zz9999", -1, "x", "合约号不正确"},
      {"demo", "cu1005", -1, "x", "买卖方向不正确"},
      {"demo", "cu1005", 0, "x", "价格输入错误"},
      {"demo", "cu1005", 0, "-999", "价格输入错误"},
      {"A1|al0905|1", "cu1005", 0, "5", "资金帐号错误"},
  };
  for (const Case& c : cases) {
    // The tried value goes into the third edit; the other three hold good numbers.
    Edit(c.account, c.code, c.side, {"10", "2", c.value, "3"});
    window->SubmitAutoClose();
    ASSERT_FALSE(dialogs.boxes.empty());
    EXPECT_EQ(dialogs.boxes.back(), c.message) << c.code << " " << c.value;
  }
  Settle(50);
  EXPECT_TRUE(peer.AutoCloseRules().empty());

  // A sold position: the falling rule (Edit1, Edit2) is its take-profit.
  Edit("demo", "cu1005", 1, {"10", "2", "20", "3"});
  EXPECT_EQ(window->AutoCloseCaptions(), (std::array<std::string, 2>{"止盈操作", "止损操作"}));
  window->SubmitAutoClose();
  Settle();
  ASSERT_EQ(peer.AutoCloseRules().size(), 1u);
  // The line before the last, as another request has followed the setting by then. Side 1 goes out
  // as 2, and the four values follow in the order of the edits.
  EXPECT_EQ(peer.RequestLines().end()[-2], "1200|demo|cu1005|2|10|2|20|3");
  ASSERT_EQ(window->AutoCloseRows.rows.size(), 1u);

  // Emptied first, so what the form shows next can only come from the clicked row.
  Edit("", "", -1, {"0", "0", "0", "0"});
  window->AutoCloseRowClicked(0);
  EXPECT_EQ(window->AutoClose.account, "demo");
  EXPECT_EQ(window->AutoClose.side, 1);
  EXPECT_EQ(window->AutoClose.values, (std::array<std::string, 4>{"10", "2", "20", "3"}));
  // The other direction has no rule: every edit reads 0.
  window->AutoCloseSideChanged(0);
  // The captions swap with the direction: for side 0 the first pair of edits is the stop-loss and
  // the second the take-profit.
  EXPECT_EQ(window->AutoCloseCaptions(), (std::array<std::string, 2>{"止损操作", "止盈操作"}));
  EXPECT_EQ(window->AutoClose.values, (std::array<std::string, 4>{"0", "0", "0", "0"}));
  window->AutoCloseSideChanged(1);
  // Going back to side 1 brings its rule back, so the zeros shown for side 0 did not overwrite it.
  EXPECT_EQ(window->AutoClose.values[2], "20");
}

TEST_F(AutoClose, ADeleteNamesOneSettingOfThisLoginOrNothing) {
  LogIn();
  Edit("demo", "cu1005", 0, {"1", "1", "1", "1"});
  window->SubmitAutoClose();
  Settle();
  ASSERT_EQ(peer.AutoCloseRules().size(), 1u);
  // Three ways to name no setting of this login: an account with bars in it, another account, and
  // no direction. The bars are the separators of a request, so the first would read as account A1,
  // code al0905 and side 1.
  for (const auto& [account, side] : std::vector<std::pair<std::string, int>>{{"A1|al0905|1", 0}, {"other", 0}, {"demo", -1}}) {
    Edit(account, "cu1005", side, {"0", "0", "0", "0"});
    window->DeleteAutoClose();
    EXPECT_EQ(dialogs.boxes.back(), "请选择要删除的止损止盈设置") << account;
  }
  Settle(50);
  // The setting is still on the server, so none of the three presses deleted it.
  ASSERT_EQ(peer.AutoCloseRules().size(), 1u);
  // The edits hold zeros while the stored rule holds ones: account, code and direction pick the
  // setting, not its values.
  Edit("demo", "cu1005", 0, {"0", "0", "0", "0"});
  window->DeleteAutoClose();
  Settle();
  EXPECT_TRUE(peer.AutoCloseRules().empty());
  EXPECT_EQ(window->StatusPanels[3], "删除成功");
  EXPECT_TRUE(window->AutoCloseRows.rows.empty());
}

TEST_F(AutoClose, StepsRefuseWhatIsNoNumber) {
  LogIn();
  Edit("demo", "cu1005", 0, {"abc", "0", "0", "0"});
  // A step on text that is no number must leave it as typed, not start counting from zero.
  window->SpinAutoCloseValue(0, 1);
  EXPECT_EQ(dialogs.boxes.back(), "价格输入错误");
  EXPECT_EQ(window->AutoClose.values[0], "abc");
  // Here the text does read as a number, but a step must not turn the refused -999 into a price
  // next to it.
  window->AutoTicket.triggerPrice = "-999";
  window->SpinAutoPrice(1);
  EXPECT_EQ(window->AutoTicket.triggerPrice, "-999");
}

}  // namespace
}  // namespace qerno::trading::test

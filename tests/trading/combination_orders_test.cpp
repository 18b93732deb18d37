// Combination orders: the combinations and their items in "组合单.ini", and sending one.
#include <gtest/gtest.h>

#include "entrust_fixture.h"
#include "platform/clock.h"
#include "platform/ini_file.h"

namespace qerno::test {}
namespace qerno::trading::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

using peers::TradePeer;

// Drives the trading window's combinations from storing to sending. Names and items go into the
// window's store, tickets become items through the window's checks, and a send runs on the posted
// queue until CombinationSendBusy() turns false; its rows are then compared with the simulated
// server's ledger. The window's calls act on what CombinationChosen and CombinationItemChosen
// hold, so a test sets these first. Tests that fill tickets or send log in beforehand; those on
// the store alone need no login.
class CombinationOrders : public EntrustFixture {
 protected:
  void Chosen(const std::string& name) {
    ASSERT_EQ(window->Combinations.Add(name, platform::LocalNow()), "");
    window->CombinationChosen = name;
  }
};

TEST_F(CombinationOrders, NamesAreTrimmedUniqueAndSafeForTheFile) {
  TCombinationStore& store = window->Combinations;
  EXPECT_EQ(store.Add("套利一", platform::LocalNow()), "");
  EXPECT_EQ(store.Add("  套利一 ", platform::LocalNow()), "组合名称已存在");
  EXPECT_EQ(store.Add("   ", platform::LocalNow()), "组合名称不能为空");
  // Each of these holds a character with a meaning in an ini line or a separated record. Only a
  // refusal is required here, not a particular wording.
  for (const char* name : {"a]b", "x=y", ";c", "d|e", "f\ng"}) {
    EXPECT_NE(store.Add(name, platform::LocalNow()), "") << name;
  }
  // Refused names must leave nothing behind, and the trimmed duplicate must not show up as a
  // second entry.
  EXPECT_EQ(store.Names(), std::vector<std::string>{"套利一"});
  window->CombinationChosen = "套利一";
  // A declined question has to leave the combination in place; only the second call, answered yes,
  // deletes it.
  dialogs.answer = false;
  window->DeleteCombination();
  EXPECT_TRUE(store.Exists("套利一"));
  dialogs.answer = true;
  window->DeleteCombination();
  EXPECT_FALSE(store.Exists("套利一"));
}

TEST_F(CombinationOrders, ItemsStoredInTheSameMillisecondKeepTheirOwnKeys) {
  Chosen("组合");
  // 999 milliseconds makes the next free key carry into the seconds: day 13, 09:30:01.999 gives
  // 13093001999, and one further is 13093002000. Month and year are not part of the key, which is
  // why a later month can collide.
  const platform::LocalDateTime at{2026, 12, 13, 9, 30, 1, 999, 0};
  const TCombinationItem item{"", "cu1005", "1 买入", "1 开仓", "44000", "1"};
  const std::string a = window->Combinations.AddItem("组合", item, at);
  const std::string b = window->Combinations.AddItem("组合", item, at);
  // Another month, the same day and time: the same key, again moved on.
  const std::string c = window->Combinations.AddItem("组合", item, platform::LocalDateTime{2027, 1, 13, 9, 30, 1, 999, 0});
  EXPECT_EQ(a, "13093001999");
  EXPECT_EQ(b, "13093002000");
  EXPECT_EQ(c, "13093002001");
  EXPECT_EQ(window->Combinations.Items("组合").size(), 3u);
}

TEST_F(CombinationOrders, TheTicketBecomesAnItemOnlyAfterItsChecks) {
  LogIn();
  struct Case {
    const char *code, *price, *lots;
    int side, openClose;
    const char* message;
  };
  Chosen("组合");
  const Case cases[] = {
      {"zz9999", "44000", "1", 0, 0, "代码不存在"},   {"cu1005", "44000", "1", -1, 0, "输入错误"},
      {"cu1005", "44000", "0", 0, 0, "输入错误"},      {"cu1005", "abc", "1", 0, 0, "价格输入错误"},
      {"cu1005", "0", "1", 0, 0, "价格输入错误"},
  };
  for (const Case& c : cases) {
    FillTicket(c.code, c.side, c.openClose, c.price, c.lots);
    window->AddTicketToCombination();
    EXPECT_EQ(dialogs.boxes.back(), c.message) << c.code << " " << c.price << " " << c.lots;
  }
  // The ticket that follows is valid, so the missing combination name is the only reason left to
  // refuse it.
  window->CombinationChosen.clear();
  FillTicket("cu1005", 0, 0, "44000", "1");
  window->AddTicketToCombination();
  EXPECT_EQ(dialogs.boxes.back(), "请先选择一个组合单名称");
  EXPECT_TRUE(window->Combinations.Items("组合").empty());

  // Typed in capitals: stored as the code list spells it.
  window->CombinationChosen = "组合";
  // Side and openClose are positions counted from 0, while the item stores the caption with its
  // own code: 1 and 1 become "3 卖出" and "3 平仓".
  FillTicket("CU1005", 1, 1, "44100", "2");
  window->AddTicketToCombination();
  const auto items = window->Combinations.Items("组合");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].code, "cu1005");
  EXPECT_EQ(items[0].side, "3 卖出");
  EXPECT_EQ(items[0].openClose, "3 平仓");
  window->CombinationItemChosen = items[0].key;
  FillTicket("cu1005", 0, 0, "44200", "3");
  window->ReplaceCombinationItem();
  EXPECT_EQ(window->Combinations.Items("组合")[0].price, "44200");
  // The item is not chosen again after the replacement, so this also requires the earlier choice
  // to still lead to the replaced item.
  window->DeleteCombinationItem();
  EXPECT_TRUE(window->Combinations.Items("组合").empty());
}

TEST_F(CombinationOrders, TwoTickedAccountsGetEveryItemInOrder) {
  LogIn();
  LogInFurther();
  Chosen("组合");
  // The prices differ so that the ledger can show the order in which the items went out.
  for (const char* price : {"44000", "44010", "44020"}) {
    FillTicket("cu1005", 0, 0, price, "1");
    window->AddTicketToCombination();
  }
  window->AccountChecked = {true, true};
  window->SendCombination();
  // Replies are applied only when the queue is pumped on this thread, so a plain wait would never
  // see the send finish.
  ASSERT_TRUE(queue.PumpUntil([&] { return !window->CombinationSendBusy(); }, 8000));
  Settle();
  ASSERT_EQ(window->CombinationSend.size(), 6u);
  const auto ledger = peer.Ledger();
  ASSERT_EQ(ledger.size(), 6u);
  // Two accounts times three items: the first account gets its whole list before the second one
  // starts.
  const char* expected[6][2] = {{"demo", "44000"},  {"demo", "44010"},  {"demo", "44020"},
                                {"other", "44000"}, {"other", "44010"}, {"other", "44020"}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(ledger[i].account, expected[i][0]) << i;
    EXPECT_EQ(ledger[i].price, expected[i][1]) << i;
    EXPECT_EQ(window->CombinationSend[i].status, "下单成功") << i;
  }
}

TEST_F(CombinationOrders, AnItemEmptiedInTheFileIsReportedAndTheOthersStillGo) {
  LogIn();
  Chosen("组合");
  for (const char* price : {"44000", "44010", "44020"}) {
    FillTicket("cu1005", 0, 0, price, "1");
    window->AddTicketToCombination();
  }
  // Read before the file is damaged, because the emptied item's key can't be had from Items()
  // afterwards.
  const auto items = window->Combinations.Items("组合");
  ASSERT_EQ(items.size(), 3u);
  // Written past the store: the key stays in the section, but its value no longer holds an item.
  platform::IniFile(platform::AppPath("组合单.ini")).WriteString("组合", items[1].key, "");
  EXPECT_EQ(window->Combinations.Items("组合").size(), 2u);  // the list shows what it can read
  window->SendCombination();
  ASSERT_TRUE(queue.PumpUntil([&] { return !window->CombinationSendBusy(); }, 8000));
  Settle();
  // Three rows although the list shows two: the unreadable item keeps its place and key in the
  // send, and only the other two reach the ledger.
  ASSERT_EQ(window->CombinationSend.size(), 3u);
  EXPECT_EQ(window->CombinationSend[0].status, "下单成功");
  EXPECT_EQ(window->CombinationSend[1].key, items[1].key);
  EXPECT_EQ(window->CombinationSend[1].status, "委托信息错误");
  EXPECT_EQ(window->CombinationSend[2].status, "下单成功");
  const auto ledger = peer.Ledger();
  ASSERT_EQ(ledger.size(), 2u);
  EXPECT_EQ(ledger[0].price, "44000");
  EXPECT_EQ(ledger[1].price, "44020");
}

}  // namespace
}  // namespace qerno::trading::test

// Pre-placed orders against the simulated server: rows added from checked tickets, kept
// per account in "<account>预备.txt", read once a login, and sent once each after being
// checked again as a ticket.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "entrust_fixture.h"
#include "platform/clock.h"
#include "platform/ini_file.h"

namespace qerno::test {}
namespace qerno::trading::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

using peers::TradePeer;

class PrePlacedOrders : public EntrustFixture {
 protected:
  void TearDown() override {
    platform::SetClockForTest(std::function<platform::LocalDateTime()>());
    EntrustFixture::TearDown();
  }

  void Add(const std::string& price, const std::string& lots, int side = 0, int openClose = 0) {
    FillTicket("cu1005", side, openClose, price, lots);
    ASSERT_TRUE(window->AddTicketToPrePlaced()) << (dialogs.boxes.empty() ? "" : dialogs.boxes.back());
  }

  // A stored list as another run (or a hand edit) left it.
  void WriteList(const std::string& account, const std::vector<std::array<std::string, 6>>& rows) {
    std::string text;
    for (size_t i = 0; i < rows.size(); ++i) {
      text += "[1309000" + std::to_string(i) + "]\r\n";
      for (size_t k = 0; k < 6; ++k) text += std::string(kPrePlacedKeys[k]) + "=" + rows[i][k] + "\r\n";
    }
    folder.Write(account + "预备.txt", platform::Utf8ToGbk(text));
  }

  std::vector<std::string> OrderLines() {
    std::vector<std::string> out;
    for (const std::string& l : peer.RequestLines()) {
      if (l.rfind("1|", 0) == 0) out.push_back(l);
    }
    return out;
  }
};

TEST_F(PrePlacedOrders, AdditionsGetTheirOwnNumbersEvenWithinOneSecond) {
  LogIn();
  platform::SetClockForTest(platform::LocalDateTime{2026, 12, 13, 9, 30, 59, 0, 0});
  Add("44000", "1");
  Add("44010", "2", 1, 1);
  Add("44020", "3");
  const auto& rows = window->PrePlaced.Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, "13093059");
  EXPECT_EQ(rows[1].id, "13093100");  // the next free second, never the same section
  EXPECT_EQ(rows[2].id, "13093101");
  EXPECT_EQ(rows[1].side, "3 卖出");
  EXPECT_EQ(rows[1].openClose, "3 平仓");
  EXPECT_EQ(rows[1].name, "沪铜1005");
  EXPECT_EQ(window->PageShown, TfrmMain_Entrust::TPage::kPrePlaced);
  EXPECT_TRUE(window->Ticket.code.empty());
  EXPECT_TRUE(window->Ticket.price.empty());
  EXPECT_EQ(window->Ticket.side, -1);
  EXPECT_TRUE(peer.Ledger().empty());

  // A ticket the checks refuse adds nothing and keeps what the user typed.
  FillTicket("cu1005", 0, 0, "abc", "1");
  EXPECT_FALSE(window->AddTicketToPrePlaced());
  EXPECT_EQ(window->PrePlaced.Size(), 3u);
  EXPECT_EQ(window->Ticket.price, "abc");
}

TEST_F(PrePlacedOrders, AFullListTakesNoMoreRows) {
  LogIn();
  for (size_t i = 0; i < TPrePlacedList::kMaxRows; ++i) {
    window->PrePlaced.Add({"", "cu1005", "", "1 开仓", "1 买入", "1", "44000", "demo"}, platform::LocalNow());
  }
  FillTicket("cu1005", 0, 0, "44000", "1");
  EXPECT_TRUE(window->AddTicketToPrePlaced());  // the ticket is emptied all the same
  EXPECT_EQ(window->PrePlaced.Size(), TPrePlacedList::kMaxRows);
  ASSERT_FALSE(dialogs.boxes.empty());
  EXPECT_EQ(dialogs.boxes.back(), "最多只允许100张预埋单！");
}

TEST_F(PrePlacedOrders, EachAccountsRowsAreReadOnceALoginAndWrittenAtSignOut) {
  WriteList("demo", {{"cu1005", "沪铜1005", "1 开仓", "1 买入", "1", "44000"},
                     {"cu1005", "沪铜1005", "3 平仓", "3 卖出", "2", "44100"}});
  LogIn();
  ASSERT_EQ(window->PrePlaced.Size(), 2u);
  // Activations read nothing again: no row twice, none in another's place.
  window->FormActivate();
  window->FormActivate();
  ASSERT_EQ(window->PrePlaced.Size(), 2u);
  EXPECT_EQ(window->PrePlaced.Rows()[1].price, "44100");
  EXPECT_EQ(window->PrePlaced.Rows()[1].account, "demo");

  window->SignOut();
  EXPECT_EQ(window->PrePlaced.Size(), 0u);
  platform::IniFile stored(folder.Path() / std::filesystem::u8path("demo预备.txt"));
  ASSERT_EQ(stored.ReadSections().size(), 2u);
  EXPECT_EQ(stored.ReadString("13090001", "委托价格", ""), "44100");

  // Another account sees none of them, and its empty list leaves no file.
  LogIn("other", "pw2");
  EXPECT_EQ(window->PrePlaced.Size(), 0u);
  window->SignOut();
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / std::filesystem::u8path("other预备.txt")));
  EXPECT_TRUE(std::filesystem::exists(folder.Path() / std::filesystem::u8path("demo预备.txt")));

  // Emptied by its own account: the file goes.
  LogIn();
  window->ClearPrePlaced();
  window->SignOut();
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / std::filesystem::u8path("demo预备.txt")));
}

TEST(PrePlacedFile, TheAccountNameNeverLeadsOutOfTheProgramFolder) {
  qerno::test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  EXPECT_EQ(TPrePlacedList::FileOf("demo"), folder.Path() / std::filesystem::u8path("demo预备.txt"));
  for (const char* name : {"", "../x", "..\\..\\x\\", "C:", "a/b", "a\nb"}) {
    EXPECT_FALSE(TPrePlacedList::FileOf(name)) << name;
    TPrePlacedList list;
    list.Add({"", "cu1005", "", "1 开仓", "1 买入", "1", "44000", name}, platform::LocalNow());
    EXPECT_FALSE(list.Save(name)) << name;
  }
}

TEST_F(PrePlacedOrders, EachRowIsCheckedAgainAsTheTicketWouldAndRefusedRowsStay) {
  WriteList("demo", {
                        {"cu1005", "", "1 开仓", "3 卖出", "2", "44000"},      // sent: side 2, open 1
                        {"cu1005", "", "1 开仓", "2 卖出", "1", "44000"},      // not an item of the box
                        {"cu1005", "", "", "1 买入", "1", "44000"},            // no open/close
                        {"cu1005", "", "1 开仓", "1 买入", "0", "44000"},      // no lots
                        {"cu1005|9", "", "1 开仓", "1 买入", "1", "44000"},    // would shift the fields
                        {"cu1005", "", "1 开仓", "1 买入", "1", "价格"},       // no price
                        {"cu1005", "", "1 开仓", "1 买入", "1", "99999"},      // above the limit
                        {"zz9999", "", "1 开仓", "1 买入", "1", "44000"},      // not listed
                    });
  LogIn();
  window->Ticket.price = "43990";  // what the user has on the ticket stays there
  window->SendPrePlaced(false);
  Settle();
  ASSERT_EQ(OrderLines(), std::vector<std::string>{"1|cu1005|2|44000|2|1||demo|pw"});
  ASSERT_EQ(peer.Ledger().size(), 1u);
  EXPECT_EQ(window->PrePlaced.Size(), 7u);  // the refused rows, for the user to mend or delete
  EXPECT_EQ(window->Ticket.price, "43990");
  ASSERT_FALSE(dialogs.boxes.empty());
  EXPECT_NE(dialogs.boxes.back().find("以下预置单未发出"), std::string::npos);
  EXPECT_EQ(window->PageShown, TfrmMain_Entrust::TPage::kOrders);
}

TEST_F(PrePlacedOrders, ASelectionSendsExactlyItsRowsAndTheServersRefusalKeepsTheRow) {
  LogIn();
  for (int i = 0; i < 6; ++i) Add(std::to_string(44000 + i), "1");
  window->SendPrePlaced(true, {1, 4, 17});
  Settle();
  // Each row on a request thread of its own: they reach the server in either order.
  ASSERT_EQ(peer.Ledger().size(), 2u);
  std::set<std::string> prices{peer.Ledger()[0].price, peer.Ledger()[1].price};
  EXPECT_EQ(prices, (std::set<std::string>{"44001", "44004"}));
  ASSERT_EQ(window->PrePlaced.Size(), 4u);
  EXPECT_EQ(window->PrePlaced.Rows()[1].price, "44002");

  // Refused by the server: nothing was taken, the row is back for another try. Lost
  // after the server took it: the row stays out, and the order shows as unknown.
  peer.ScriptFault(1, TradePeer::Fault::kRefuse);
  window->SendPrePlaced(true, {0});
  Settle();
  EXPECT_EQ(window->PrePlaced.Size(), 4u);
  peer.ScriptFault(1, TradePeer::Fault::kLoseReply);
  window->requestReadTimeoutMs = 500;
  window->SendPrePlaced(true, {0});
  ASSERT_TRUE(queue.PumpUntil([&] { return window->OrderResultUnknown(); }));
  EXPECT_EQ(window->PrePlaced.Size(), 3u);
  EXPECT_EQ(peer.Ledger().size(), 3u);
  // Nothing more leaves until the unknown order is settled.
  window->SendPrePlaced(false);
  EXPECT_TRUE(queue.NothingHappensWithin([&] { return peer.Ledger().size() > 3; }, 100));
  EXPECT_EQ(window->PrePlaced.Size(), 3u);
}

TEST_F(PrePlacedOrders, AClickFillsTheTicketByExactItemsOnly) {
  LogIn();
  window->PrePlaced.Add({"", "cu1005", "", "3 平仓", "3 卖出", "2", "44100", "demo"}, platform::LocalNow());
  window->PrePlaced.Add({"", "au1006", "", "", "", "1", "220", "demo"}, platform::LocalNow());
  window->TicketFromPrePlaced(0);
  EXPECT_EQ(window->Ticket.code, "cu1005");
  EXPECT_EQ(window->Ticket.side, 1);
  EXPECT_EQ(window->Ticket.openClose, 1);
  EXPECT_EQ(window->Ticket.lots, "2");
  EXPECT_EQ(window->Ticket.price, "44100");
  // Empty cells choose nothing (never the last item, 平今仓 or 卖出).
  window->TicketFromPrePlaced(1);
  EXPECT_EQ(window->Ticket.side, -1);
  EXPECT_EQ(window->Ticket.openClose, -1);
  EXPECT_TRUE(peer.Ledger().empty());
}

}  // namespace
}  // namespace qerno::trading::test

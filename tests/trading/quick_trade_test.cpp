// Quick trading: the button prices, the position a quick order closes, the keys and
// default lots as stored, the labels that follow the ticket's code, and quick orders
// against the simulated server.
#include "trading/quick_trade.h"

#include <gtest/gtest.h>

#include "entrust_fixture.h"
#include "platform/ini_file.h"

namespace qerno::test {}
namespace qerno::trading::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

using peers::TradePeer;

// A price comes back only if the sum is above zero: 1 with the offset -2 would be -1, so it gives
// nothing. A base that is a caption, a dash, empty or "0" is no quote, and the offset alone never
// makes a price.
TEST(QuickTrade, ThePriceIsTheQuoteAndTheOffsetInExactDecimalsOrNoPriceAtAll) {
  struct Case {
    const char* base;
    const char* offset;  // "" none
    const char* expected;  // "" no order
  };
  const Case cases[] = {
      {"3456", "2", "3458"},       {"3455", "-2", "3453"},     {"3456.2", "0.6", "3456.8"},
      {"3456", "", "3456"},        {"卖价", "2", ""},          {"", "2", ""},
      {"-", "2", ""},              {"0", "2", ""},             {"1", "-2", ""},
  };
  for (const Case& c : cases) {
    // An empty offset cell is passed as nullopt, not as a parsed zero, so that row covers the path
    // without an offset. The second argument of Parse lets the "-2" rows through.
    const auto offset = *c.offset ? TPrice::Parse(c.offset, true) : std::nullopt;
    const auto price = QuickOrderPrice(c.base, offset);
    // A missing price is shown as "", so refused and priced rows share one expected column.
    EXPECT_EQ(price ? price->ToText() : "", c.expected) << c.base << " " << c.offset;
  }
}

TEST(QuickTrade, TheClosablePositionSumsTheRowsOfTheCodeHeldTheOtherWay) {
  const TTradeTable positions = ParseTableReply(
      "0|持仓;合约;买卖;手数;今仓|"
      "今仓;cu1005;卖出;2;1|老仓;cu1005;卖出;3;2|今仓;cu1005;买入;7;7|今仓;au1006;卖出;4;0",
      13, false);
  // A buy closes what was sold: the two 卖出 rows of cu1005 give 2+3=5 lots, of which 1+2=3 are
  // today's. The 买入 row of 7 and the row of au1006 must stay out of both sums.
  const auto buy = FindClosablePosition(positions, "cu1005", true);
  ASSERT_TRUE(buy);
  EXPECT_EQ(buy->lots, 5);
  EXPECT_EQ(buy->today, 3);
  const auto sell = FindClosablePosition(positions, "cu1005", false);
  ASSERT_TRUE(sell);
  EXPECT_EQ(sell->lots, 7);
  EXPECT_FALSE(FindClosablePosition(positions, "al1005", true));
  EXPECT_FALSE(FindClosablePosition(positions, "au1006", false));  // held the same way
  // No today column: today counts 0; no side column: nothing is closable.
  EXPECT_EQ(FindClosablePosition(ParseTableReply("0|持仓;合约;买卖;手数|x;cu1005;卖出;4", 13, false), "cu1005", true)->today, 0);
  EXPECT_FALSE(FindClosablePosition(ParseTableReply("0|持仓;合约;手数|x;cu1005;4", 13, false), "cu1005", true));
}

TEST(QuickTrade, KeysAndDefaultLotsAreCheckedWhenReadAndWhenStored) {
  qerno::test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  EXPECT_EQ(QuickKeyText(36), "F1");
  EXPECT_EQ(QuickKeyText(0), "小键盘0");
  EXPECT_EQ(QuickKeyText(48), "");
  // One bad value puts both keys back to 0 and 1: 60, the repeated 5, 12 or -1. In the last pair
  // the 2 isn't kept either, since sell comes back as 1.
  for (const auto& [buy, sell] : std::vector<std::pair<int, int>>{{60, 1}, {5, 5}, {12, 1}, {-1, 2}}) {
    // Written straight to the file, around SaveKeys, so that it is Load itself that has to reject
    // the pair.
    EntrustConfig().WriteInteger("JYKJKEY", "BUY", buy);
    EntrustConfig().WriteInteger("JYKJKEY", "SELL", sell);
    TQuickTradeSettings s;
    s.Load();
    EXPECT_EQ(s.buyKey, 0) << buy << " " << sell;
    EXPECT_EQ(s.sellKey, 1) << buy << " " << sell;
  }
  TQuickTradeSettings s;
  std::string message;
  s.buyKey = s.sellKey = 36;
  EXPECT_FALSE(s.SaveKeys(message));
  s.buyKey = 12;  // C
  // Sell is now a different key, so the refusal is due to 12 alone: the rule applies on saving as
  // it does in Load.
  s.sellKey = 36;
  EXPECT_FALSE(s.SaveKeys(message));
  s.buyKey = 37;
  EXPECT_TRUE(s.SaveKeys(message));
  // A fresh object, so the two keys can only have come from the file.
  TQuickTradeSettings read;
  read.Load();
  EXPECT_EQ(read.buyKey, 37);
  EXPECT_EQ(read.sellKey, 36);

  for (const char* text : {"0", "-5", "x", ""}) {
    EXPECT_FALSE(SetDefaultLots("cu1005", text, message)) << text;
    EXPECT_EQ(message, "输入手数不对");
  }
  // The refused texts left nothing behind: the code still has 1, the lots of a code with no stored
  // default.
  EXPECT_EQ(DefaultLotsOf("cu1005"), 1);
  EXPECT_TRUE(SetDefaultLots("cu1005", "3", message));
  EXPECT_EQ(DefaultLotsOf("cu1005"), 3);
}

// Quick orders with quotes made up by the test. The lambda reads last, bid and ask at each call,
// so a test can move the market by assigning to a member. Fields 20, 5 and 6 are the last price,
// the bid and the ask; a code it doesn't know gets empty text.
class QuickOrders : public EntrustFixture {
 protected:
  void SetUp() override {
    EntrustFixture::SetUp();
    window->QuoteField = [this](const std::string& code, int field) -> std::string {
      // au1006 has a last price but neither bid nor ask.
      if (code == "au1006") return field == 20 ? "220" : "";
      if (code != "cu1005") return "";
      return field == 20 ? last : field == 5 ? bid : field == 6 ? ask : "";
    };
  }
  // Puts the positions straight into the window without a request. The rows must follow the five
  // header cells in order, with "|" between rows.
  void Held(const std::string& rows) { window->Positions = ParseTableReply("0|持仓;合约;买卖;手数;今仓|" + rows, 13, false); }
  std::string last = "44000", bid = "43990", ask = "44010";
};

TEST_F(QuickOrders, TheLabelsFollowTheCodeButNeverReplaceAPriceTheUserSet) {
  LogIn();
  window->SetTicketMode(TfrmMain_Entrust::TTicketMode::kQuick);
  // The blank at the end is deliberate: the fixture's quotes know only "cu1005", so the labels
  // fill only if the code is trimmed before the lookup.
  window->SetCode("cu1005 ");
  window->FollowTicketCode();
  EXPECT_EQ(window->Ticket.price, "44000");  // the empty box takes the last price
  EXPECT_EQ(window->QuickSellLabel, "44010");
  window->Ticket.price = "43900";            // the user's own price
  // Moved while the box holds the user's price. On the way back to cu1005 the label has to show
  // 44050 and the box still 43900.
  last = "44050";
  window->SetCode("au1006");
  window->FollowTicketCode();
  EXPECT_EQ(window->Ticket.price, "43900");
  EXPECT_EQ(window->QuickLastLabel, "220");
  window->SetCode("cu1005 ");
  window->FollowTicketCode();
  // Following again with the code unchanged must leave the price alone too.
  window->FollowTicketCode();
  EXPECT_EQ(window->Ticket.price, "43900");
  EXPECT_EQ(window->QuickLastLabel, "44050");
}

TEST_F(QuickOrders, ThePositionDecidesOpenOrCloseOnlyForTheActiveAccountAlone) {
  LogIn();
  window->SetTicketMode(TfrmMain_Entrust::TTicketMode::kQuick);
  window->Quick.closeHeld = true;
  window->SetCode("cu1005");
  window->FollowTicketCode();
  // The last two members are the codes and lots the server should receive: "1" opens, "2" closes
  // and "3" closes today's lots.
  struct Case {
    const char* rows;
    bool todayFirst;
    const char *openClose, *lots;
  };
  // One order closes one part of the position, never both. Of 5 held with 3 from today, 2 are
  // older; without todayFirst the larger part goes, here today's 3. With todayFirst today's part
  // goes even when smaller, but if it is 0 the older lots are closed instead.
  const Case cases[] = {
      {"今仓;cu1005;卖出;5;3", false, "3", "3"},  // O = 2 < 3: close today, 3
      {"今仓;cu1005;卖出;5;2", false, "2", "3"},  // close 3
      {"今仓;cu1005;卖出;5;2", true, "3", "2"},   // today first: close today, 2
      {"今仓;cu1005;卖出;4;0", true, "2", "4"},
      {"今仓;cu1005;卖出;2;1|今仓;cu1005;卖出;3;2", false, "3", "3"},  // two rows: 5 and 3
      {"今仓;cu1005;买入;5;0", false, "1", "1"},  // held the same way: open with the ticket's lots
  };
  size_t n = 0;
  for (const Case& c : cases) {
    Held(c.rows);
    window->Quick.todayFirst = c.todayFirst;
    // Set again in each round, so that no case depends on what the one before left on the ticket.
    // The last row expects exactly these lots.
    window->Ticket.openClose = 0;
    window->Ticket.lots = "1";
    window->QuickOrder(true);
    Settle();
    // Stops here if no order arrived; otherwise back() below would be the order of the round
    // before.
    ASSERT_EQ(peer.Ledger().size(), ++n) << c.rows;
    EXPECT_EQ(peer.Ledger().back().openClose, c.openClose) << c.rows;
    EXPECT_EQ(peer.Ledger().back().lots, c.lots) << c.rows;
    EXPECT_EQ(peer.Ledger().back().side, "1");
    // A quick buy goes out at the ask, not at the last price of 44000.
    EXPECT_EQ(peer.Ledger().back().price, "44010");
  }
  // A ticked account: the order goes to the ticked accounts, so the active account's
  // positions decide nothing.
  LogInFurther();
  window->AccountChecked = {false, true};
  // The same row closed 3 of today's lots in the first case. Now the ticket's own values, open and
  // 1 lot, must go out.
  Held("今仓;cu1005;卖出;5;3");
  window->Ticket.openClose = 0;
  window->Ticket.lots = "1";
  window->QuickOrder(true);
  // The send to the ticked accounts has to end first, or back() could still be an order of the
  // loop above.
  ASSERT_TRUE(queue.PumpUntil([&] { return !window->AccountSendBusy(); }));
  Settle();
  EXPECT_EQ(peer.Ledger().back().account, "other");
  EXPECT_EQ(peer.Ledger().back().openClose, "1");
  EXPECT_EQ(peer.Ledger().back().lots, "1");
}

TEST_F(QuickOrders, TheDefaultLotsComeBackWithEveryCodeAndOpenCloseChange) {
  LogIn();
  std::string message;
  ASSERT_TRUE(SetDefaultLots("cu1005", "4", message));
  window->Quick.defaultLotsOn = true;
  window->SetTicketMode(TfrmMain_Entrust::TTicketMode::kQuick);
  window->SetCode("cu1005");
  EXPECT_EQ(window->Ticket.lots, "4");
  // Differs from the stored 4, so the check below proves that the open/close change wrote the lots
  // again.
  window->Ticket.lots = "9";
  window->OpenCloseChanged(1);
  EXPECT_EQ(window->Ticket.openClose, 1);
  EXPECT_EQ(window->Ticket.lots, "4");
  // Outside the quick mode the lots stay as typed.
  window->SetTicketMode(TfrmMain_Entrust::TTicketMode::kRegular);
  window->Ticket.lots = "9";
  window->OpenCloseChanged(0);
  EXPECT_EQ(window->Ticket.lots, "9");
}

TEST_F(QuickOrders, NoQuoteMeansNoOrder) {
  LogIn();
  window->SetTicketMode(TfrmMain_Entrust::TTicketMode::kQuick);
  window->Quick.offsetOn = true;
  window->SetCode("cu1005");
  window->Ticket.lots = "1";
  // Set by hand after the code, while the fixture still quotes 44010 for cu1005: the order must go
  // by the label and not fetch a price behind it.
  window->QuickSellLabel = "卖价";
  window->QuickOrder(true);
  window->QuickBuyLabel = "-";
  window->QuickOrder(false);
  window->QuickKeyOrder(false);
  Settle(50);
  EXPECT_TRUE(peer.Ledger().empty());
  // The last box comes from a sell, which needs the bid; that is why it names 买价.
  EXPECT_EQ(dialogs.boxes.back(), "没有买价，不能快速下单");
}

}  // namespace
}  // namespace qerno::trading::test

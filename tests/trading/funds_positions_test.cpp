// The funds panel, the history grid, the colours of position rows and the forced close.
#include <gtest/gtest.h>

#include <algorithm>

#include "entrust_fixture.h"

namespace qerno::test {}
namespace qerno::trading::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

TEST(FundPanel, EachEditShowsItsColumnAndShortRowsReadAsEmpty) {
  struct Case {
    std::string reply;
    std::vector<std::pair<std::string, std::string>> fields;  // label, text of edits 0..
  } cases[] = {
      {"s|a;b;c;d;e|1;2;3;4;5", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}}},
      // A row shorter than the captions: the missing cells are empty, the labels stay.
      {"s|a;b;c;d;e|1;2", {{"a", "1"}, {"b", "2"}, {"c", ""}, {"d", ""}, {"e", ""}}},
      {"s|a;b;c||9;9;9", {{"a", ""}, {"b", ""}, {"c", ""}}},  // an empty first row
      {"s|a;b;c", {}},                                      // no rows: nothing at all
      {"连接服务器失败", {}},
  };
  for (const auto& c : cases) {
    const auto fields = FundPanelFields(ParseTableReply(c.reply, 14, false));
    ASSERT_EQ(fields.size(), kFundPanelFields);
    for (size_t i = 0; i < kFundPanelFields; ++i) {
      const auto want = i < c.fields.size() ? c.fields[i] : std::pair<std::string, std::string>{};
      EXPECT_EQ(fields[i].label, want.first) << c.reply << " edit " << i;
      EXPECT_EQ(fields[i].text, want.second) << c.reply << " edit " << i;
    }
  }
  std::string thirteen = "s|";
  for (int i = 0; i < 13; ++i) thirteen += "c" + std::to_string(i) + ";";
  EXPECT_FALSE(FundsFitPanel(ParseTableReply(thirteen + "|1", 14, false)));
  EXPECT_TRUE(FundsFitPanel(ParseTableReply("s|a;b|1;2", 14, false)));
}

TEST(PositionColours, BuyRedSellGreenOnlyByTheSideColumn) {
  struct Case {
    std::string reply;
    std::optional<uint32_t> colour;
  } cases[] = {
      {"0|持仓;合约;买卖;手数|今仓;cu1005;买入;3", 0xFF0000u},
      {"0|持仓;合约;买卖方向;手数|今仓;cu1005;卖出;3", 0x008000u},
      {"0|持仓;合约;买卖;手数|今仓;cu1005;买入 ;3", std::nullopt},  // exact texts only
      {"0|持仓;合约;买卖;手数|今仓;cu1005", std::nullopt},          // short row
      {"0|持仓;买卖;手数|今仓;买入;3", std::nullopt},              // column 1 doesn't count
      {"0|合约;名称|cu1005;买入", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PositionRowColour(ParseTableReply(c.reply, 13, false), 0), c.colour) << c.reply;
  EXPECT_EQ(PositionRowColour(ParseTableReply(cases[0].reply, 13, false), 1), std::nullopt);
}

TEST(HistoryGrid, SizesAreClampedAndUnfilledCellsKeepTheirText) {
  THistoryGrid grid;
  grid.Fill("3;4|日期;合约;价格;手数|20260101;cu1005;44000;2|20260102;au1006;;9");
  EXPECT_EQ(grid.rows, 3u);
  EXPECT_EQ(grid.columns, 4u);
  EXPECT_EQ(grid.Cell(0, 1), "合约");
  EXPECT_EQ(grid.Cell(1, 3), "2");
  EXPECT_EQ(grid.Cell(2, 1), "au1006");
  EXPECT_EQ(grid.Cell(2, 3), "");  // the row ended at its empty cell
  // A failure text: one cell, which keeps its text.
  grid.Fill("连接服务器失败");
  EXPECT_EQ(grid.rows, 1u);
  EXPECT_EQ(grid.columns, 1u);
  EXPECT_EQ(grid.Cell(0, 0), "日期");

  struct Case {
    std::string head;
    size_t rows, columns;
  } cases[] = {
      {"99999999999999999999;7", 1, 7},  // too big to be a number
      {"100000;100", 500, 20},
      {"-3;-1", 1, 1},
      {"2;$10", 2, 1},
      {"", 1, 1},
  };
  for (const auto& c : cases) {
    THistoryGrid g;
    g.Fill(c.head + "|a;b");
    EXPECT_EQ(g.rows, c.rows) << c.head;
    EXPECT_EQ(g.columns, c.columns) << c.head;
    EXPECT_EQ(g.cells.size(), c.rows);
  }
  // The rows end at the first empty field.
  grid = {};
  grid.Fill("4;2|a;b|1;2||3;4");
  EXPECT_EQ(grid.Cell(1, 0), "1");
  EXPECT_EQ(grid.Cell(3, 0), "");
}

class FundsPositions : public EntrustFixture {
 protected:
  // A filled buy of 2 lots of cu1005, listed as a position.
  void HoldLong() {
    FillTicket("cu1005", 0, 0, "44000", "2");
    window->PlaceOrder();
    ASSERT_TRUE(queue.PumpUntil([&] { return Row("1001") && Row("1001")->caption == "已报"; }));
    ASSERT_TRUE(peer.Fill("1001", 2));
    ASSERT_TRUE(queue.PumpUntil([&] { return Row("1001")->caption == "已成"; }));
    window->QueryPositions();
    ASSERT_TRUE(queue.PumpUntil([&] { return !window->Positions.rows.empty(); }));
  }
};

TEST_F(FundsPositions, HistoryQueriesSendTheEditsAndFillTheGrid) {
  LogIn();
  HoldLong();
  window->History = {"cu1005", "50", "20260101", "20260110"};
  window->QueryHistory(false);
  EXPECT_TRUE(window->HistoryBusy());
  window->QueryHistory(false);  // a second press while the first runs sends nothing
  ASSERT_TRUE(queue.PumpUntil([&] { return !window->HistoryBusy(); }));
  EXPECT_EQ(window->HistoryGrid.Cell(0, 1), "合约");
  EXPECT_EQ(window->HistoryGrid.Cell(1, 0), "1001");
  EXPECT_EQ(window->HistoryGrid.Cell(1, 4), "2");
  const auto lines = peer.RequestLines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("120|", 0) == 0; }),
            1);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "120|demo|50|20260101|20260110|cu1005"), lines.end());
  window->Timer();  // the button waits for the timer's next tick

  // Dates that are no days of the calendar are refused before anything is sent.
  for (const char* start : {"99999999999", "20260230", "2026-01-01"}) {
    window->History.start = start;
    window->QueryHistory(false);
    EXPECT_FALSE(window->HistoryBusy()) << start;
    ASSERT_FALSE(dialogs.boxes.empty());
    EXPECT_EQ(dialogs.boxes.back(), "起止日期输入错误") << start;
  }
  window->History.start = "20260101";

  // A filter that would add fields is refused before anything is sent.
  for (const char* code : {"cu1005|x", "cu1005\r\n6|demo|pw"}) {
    window->History.code = code;
    window->QueryHistory(false);
    EXPECT_FALSE(window->HistoryBusy());
    ASSERT_FALSE(dialogs.boxes.empty());
    EXPECT_EQ(dialogs.boxes.back(), "查询条件不能含有|或换行");
  }
}

TEST_F(FundsPositions, APositionClickTakesTheLivePricesButNeverAZeroLast) {
  LogIn();
  struct Case {
    std::string last, price;
  } cases[] = {{"44010", "44010"}, {"44010.5", "44010.5"}, {"0", "12"}, {"", "12"}, {"-", "12"}, {"-5", "12"}};
  for (const auto& c : cases) {
    window->QuoteField = [&](const std::string& code, int field) -> std::string {
      EXPECT_EQ(code, "cu1005");
      return field == 20 ? c.last : field == 5 ? "44000" : "44020";
    };
    window->Positions = ParseTableReply("0|持仓;合约;买卖;手数;今仓;平均价;浮动盈亏|今仓;cu1005;买入;3;0;44000;0", 13, false);
    window->Ticket.price = "12";
    ASSERT_TRUE(window->TicketFromPosition(0));
    EXPECT_EQ(window->Ticket.price, c.price) << c.last;
    EXPECT_EQ(window->QuickBuyLabel, "44000");
    EXPECT_EQ(window->QuickSellLabel, "44020");
  }
}

TEST_F(FundsPositions, AForcedCloseSendsTheSelectedPositionsCloseAtTheLimitOnce) {
  LogIn();
  HoldLong();
  // After the click the user typed another order into the ticket.
  ASSERT_TRUE(window->TicketFromPosition(0));
  FillTicket("au1006", 0, 0, "230", "9");

  // No: nothing sent, the price box emptied.
  dialogs.answer = false;
  window->ForcedClose(0);
  ASSERT_EQ(dialogs.questions.size(), 1u);
  EXPECT_NE(dialogs.questions[0].find("要要强制平仓吗？"), std::string::npos);
  EXPECT_NE(dialogs.questions[0].find("cu1005"), std::string::npos);
  EXPECT_EQ(window->Ticket.price, "");
  Settle(100);
  EXPECT_EQ(peer.Ledger().size(), 1u);

  // Yes: the row's closing order, a sell to close 2 lots at limit-down, once.
  dialogs.answer = true;
  FillTicket("au1006", 0, 0, "230", "9");
  window->ForcedClose(0);
  window->ForcedClose(0);  // pressed again while it is sent
  Settle();
  const auto ledger = peer.Ledger();
  ASSERT_EQ(ledger.size(), 2u);
  EXPECT_EQ(ledger[1].code, "cu1005");
  EXPECT_EQ(ledger[1].side, "2");
  EXPECT_EQ(ledger[1].openClose, "2");
  EXPECT_EQ(ledger[1].lots, "2");
  EXPECT_EQ(ledger[1].price, "41000");

  // Nothing selected.
  window->ForcedClose(std::nullopt);
  EXPECT_EQ(dialogs.boxes.back(), "请选择要平仓的合约");
}

// An order of the synchronous path that succeeds runs the funds page's 刷新: the funds and
// the positions, each asked once, on whatever page is shown, and even when the user has
// just pressed 刷新 (the order changed both). One that fails asks nothing.
TEST_F(FundsPositions, ASynchronousOrderThatSucceedsAsksForTheFundsAndThePositionsOnce) {
  LogIn();
  const auto sent = [&](const std::string& prefix) {
    const auto lines = peer.RequestLines();
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  };
  struct Case {
    const char* what;
    int page;            // the menu label of the page shown
    bool refreshedJust;  // 刷新 was pressed just before the order
    bool refused;
    long asked;          // funds and positions queries each
  } cases[] = {
      {"order page", 1, false, false, 1},
      {"funds page", 2, false, false, 1},
      {"funds page, just refreshed", 2, true, false, 1},
      {"refused", 1, false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window->MenuClick(c.page);
    window->Timer();
    if (c.refreshedJust) window->MenuClick(99);
    Settle(50);
    const long funds = sent("14|"), positions = sent("13|");
    if (c.refused) peer.ScriptFault(1, peers::TradePeer::Fault::kRefuse);
    FillTicket("cu1005", 0, 0, "44000", "1");
    window->PlaceOrder();
    Settle();
    EXPECT_EQ(sent("14|"), funds + c.asked);
    EXPECT_EQ(sent("13|"), positions + c.asked);
  }
}

}  // namespace
}  // namespace qerno::trading::test

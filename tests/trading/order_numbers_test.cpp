// Which listed orders could be an order of unknown result: every field a list shows must
// agree, an unreadable one leaves the question open, and a number met before the order
// left, or known to be another order, is never it.
#include "trading/order_numbers.h"

#include <gtest/gtest.h>

#include "trading/order_book.h"

namespace qerno::trading {
namespace {

TOrder BuyOpen() { return TOrder{"cu1005", 1, *TPrice::Parse("44000"), 1, "1", "demo"}; }

TTableRow Listed(std::vector<std::string> cells) {
  TTableRow row;
  row.caption = "已报";
  row.cells = std::move(cells);
  return row;
}

TEST(MatchListedOrder, EveryFieldTheListShowsMustAgree) {
  const std::vector<std::string> captions{"状态", "委托号", "帐号",  "合约", "开平",     "买卖", "价格",
                                          "手数", "成交",   "撤单",  "时间", "投机套保", "委托类型"};
  const TListedColumns columns = ListedColumnsOf(captions);
  ASSERT_EQ(columns.hedge, 10u);
  ASSERT_EQ(columns.kind, 11u);
  struct Case {
    const char* name;
    std::vector<std::string> cells;
    TListedMatch match;
  } cases[] = {
      {"the order", {"7", "demo", "cu1005", "开仓", "买入", "44000", "1", "0", "0", "09:30:00", "投机", "限价"},
       TListedMatch::kYes},
      {"codes and padded account", {"7", "000demo", "CU1005", "1", "1", "44000.0", "1", "", "", "", "", ""},
       TListedMatch::kYes},
      {"close", {"7", "demo", "cu1005", "平仓", "买入", "44000", "1"}, TListedMatch::kNo},
      {"close today", {"7", "demo", "cu1005", "平今仓", "买入", "44000", "1"}, TListedMatch::kNo},
      {"sell", {"7", "demo", "cu1005", "开仓", "卖出", "44000", "1"}, TListedMatch::kNo},
      {"price", {"7", "demo", "cu1005", "开仓", "买入", "44010", "1"}, TListedMatch::kNo},
      {"lots", {"7", "demo", "cu1005", "开仓", "买入", "44000", "2"}, TListedMatch::kNo},
      {"code", {"7", "demo", "cu1006", "开仓", "买入", "44000", "1"}, TListedMatch::kNo},
      {"account", {"7", "demo2", "cu1005", "开仓", "买入", "44000", "1"}, TListedMatch::kNo},
      {"hedge", {"7", "demo", "cu1005", "开仓", "买入", "44000", "1", "0", "0", "", "套保", "限价"}, TListedMatch::kNo},
      {"market order", {"7", "demo", "cu1005", "开仓", "买入", "44000", "1", "0", "0", "", "投机", "市价"},
       TListedMatch::kNo},
      {"triggered conditional", {"7", "demo", "cu1005", "开仓", "买入", "44000", "1", "0", "0", "", "", "条件单"},
       TListedMatch::kNo},
      {"fak", {"7", "demo", "cu1005", "开仓", "买入", "44000", "1", "0", "0", "", "", "限价fak"}, TListedMatch::kNo},
      {"flag written as a code", {"7", "demo", "cu1005", "开仓", "买入", "44000", "1", "0", "0", "", "1", "0"},
       TListedMatch::kYes},
      {"open/close unreadable", {"7", "demo", "cu1005", "?", "买入", "44000", "1"}, TListedMatch::kMaybe},
      {"side unreadable", {"7", "demo", "cu1005", "开仓", "Error", "44000", "1"}, TListedMatch::kMaybe},
      {"price unreadable", {"7", "demo", "cu1005", "开仓", "买入", "", "1"}, TListedMatch::kMaybe},
      {"unreadable, but another field differs", {"7", "demo", "cu1005", "平仓", "Error", "44000", "1"},
       TListedMatch::kNo},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchListedOrder(BuyOpen(), Listed(c.cells), columns), c.match) << c.name;

  // An order whose lots the server set (one request for several accounts) takes any lots.
  TOrder shared = BuyOpen();
  shared.lots = 0;
  EXPECT_EQ(MatchListedOrder(shared, Listed({"7", "demo", "cu1005", "开仓", "买入", "44000", "9"}), {}),
            TListedMatch::kYes);
  // Close today is 3 in the first kind and 4 in the second: the same order either way.
  TOrder today = BuyOpen();
  today.openClose = "3";
  EXPECT_EQ(MatchListedOrder(today, Listed({"7", "demo", "cu1005", "4", "1", "44000", "1"}), {}), TListedMatch::kYes);
}

// A conditional orders list names its columns; a row's caption is its number. A field
// listed in words this window can't be sure of leaves the question open rather than call
// the user's order absent (which would let it go again).
TEST(MatchListedConditional, EveryFieldTheListShowsMustAgree) {
  const TOrderTrigger trigger{*TPrice::Parse("44500"), ">=", 20260105};
  const TConditionalColumns all =
      ConditionalColumnsOf({"编号", "合约", "手数", "价格", "买卖", "开平", "触发价", "条件", "有效期"});
  ASSERT_EQ(all.code, 0u);
  ASSERT_EQ(all.validUntil, 7u);
  struct Case {
    const char* name;
    std::vector<std::string> cells;
    TListedMatch match;
  } cases[] = {
      {"the order", {"cu1005", "1", "44000", "1", "1", "44500", ">=", "20260105"}, TListedMatch::kYes},
      {"in words", {"CU1005", "1", "44000.0", "买入", "开仓", "44500", "≥", "2026-01-05"}, TListedMatch::kYes},
      {"code", {"cu1006", "1", "44000", "1", "1", "44500", ">=", "20260105"}, TListedMatch::kNo},
      {"lots", {"cu1005", "2", "44000", "1", "1", "44500", ">=", "20260105"}, TListedMatch::kNo},
      {"price", {"cu1005", "1", "44010", "1", "1", "44500", ">=", "20260105"}, TListedMatch::kNo},
      {"side", {"cu1005", "1", "44000", "卖出", "1", "44500", ">=", "20260105"}, TListedMatch::kNo},
      {"open/close code", {"cu1005", "1", "44000", "1", "3", "44500", ">=", "20260105"}, TListedMatch::kNo},
      {"trigger", {"cu1005", "1", "44000", "1", "1", "44600", ">=", "20260105"}, TListedMatch::kNo},
      {"condition", {"cu1005", "1", "44000", "1", "1", "44500", "<=", "20260105"}, TListedMatch::kNo},
      {"validity", {"cu1005", "1", "44000", "1", "1", "44500", ">=", "20260106"}, TListedMatch::kNo},
      {"open/close in other words", {"cu1005", "1", "44000", "1", "平仓", "44500", ">=", "20260105"},
       TListedMatch::kMaybe},
      {"trigger unreadable", {"cu1005", "1", "44000", "1", "1", "", ">=", "20260105"}, TListedMatch::kMaybe},
      {"condition unreadable", {"cu1005", "1", "44000", "1", "1", "44500", "大于", "20260105"}, TListedMatch::kMaybe},
      {"validity unreadable", {"cu1005", "1", "44000", "1", "1", "44500", ">=", "1月5日"}, TListedMatch::kMaybe},
  };
  const TOrder order = BuyOpen();
  for (const auto& c : cases) {
    TTableRow row = Listed(c.cells);
    row.caption = "12";
    EXPECT_EQ(MatchListedConditional(order, trigger, row, all), c.match) << c.name;
  }
  // A list that doesn't name the trigger price can't tell conditional orders apart; the
  // fields it doesn't list at all are not asked for.
  TTableRow row = Listed({"cu1005", "1", "44000"});
  EXPECT_EQ(MatchListedConditional(order, trigger, row, ConditionalColumnsOf({"编号", "合约", "手数", "价格"})),
            TListedMatch::kMaybe);
  row = Listed({"cu1005", "1", "44000", "44500"});
  EXPECT_EQ(MatchListedConditional(order, trigger, row, ConditionalColumnsOf({"编号", "合约", "手数", "价格", "触发价格"})),
            TListedMatch::kYes);
}

TEST(OrderNumbers, ANumberMetBeforeTheOrderLeftOrTakenByAnotherIsNeverIt) {
  TOrderNumbers numbers;
  const std::string demo = TOrderNumbers::Key("127.0.0.1:3698", "demo");
  const std::string elsewhere = TOrderNumbers::Key("10.0.0.1:3698", "demo");
  numbers.Seen(demo, "1001");
  const uint64_t turn = numbers.NextTurn();
  numbers.Seen(demo, "1002");
  numbers.Seen(demo, "1001");  // seen again: still from before
  numbers.Taken(demo, "1003");
  EXPECT_FALSE(numbers.MayBe(demo, "1001", turn));
  EXPECT_TRUE(numbers.MayBe(demo, "1002", turn));
  EXPECT_FALSE(numbers.MayBe(demo, "1003", turn));
  EXPECT_TRUE(numbers.MayBe(demo, "1004", turn));
  EXPECT_FALSE(numbers.MayBe(demo, "", turn));
  // The same account on another server has numbers of its own.
  EXPECT_TRUE(numbers.MayBe(elsewhere, "1001", turn));
  // An order kept over a sign-out keeps the numbers of the login it left in; the next
  // login's replies and settled orders count against it too.
  TOrderNumbers next;
  next.Seen(demo, "1001");
  next.Taken(demo, "1004");
  EXPECT_FALSE(TOrderNumbers::MayBe(numbers, next, demo, "1001", turn));
  EXPECT_TRUE(TOrderNumbers::MayBe(numbers, next, demo, "1002", turn));
  EXPECT_FALSE(TOrderNumbers::MayBe(numbers, next, demo, "1004", turn));

  // A whole list, recorded on a worker, and searched there: the rows that may be the order,
  // up to one more than the orders searched for.
  TTradeTable table;
  table.columns = {"状态", "委托号", "帐号", "合约", "开平", "买卖", "价格", "手数"};
  for (const char* number : {"1001", "1005", "1006", "1007", "1008"}) {
    table.rows.push_back(Listed({number, "demo", "cu1005", "开仓", "买入", "44000", "1"}));
  }
  table.rows.push_back(Listed({"1009", "demo", "cu1005", "平仓", "买入", "44000", "1"}));
  const std::vector<TListedCandidates> found =
      FindListedCandidates(table, {TUnknownProbe{5, BuyOpen(), turn, nullptr}}, numbers, demo);
  numbers.SeenRows(demo, table.rows);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, 5u);
  EXPECT_EQ(found[0].numbers, (std::vector<std::string>{"1005", "1006"}));
  EXPECT_TRUE(found[0].more);
  EXPECT_FALSE(found[0].unreadable);
  EXPECT_FALSE(numbers.MayBe(demo, "1009", numbers.NextTurn()));
}

}  // namespace
}  // namespace qerno::trading

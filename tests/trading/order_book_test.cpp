// The order list under pushed records, order-state replies and orders in flight, and the
// push stream cut into records.
#include "trading/order_book.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/store/program_files.h"
#include "support/temp_folder.h"
#include "trading/push_decoder.h"

namespace qerno::trading {
namespace {

TTableRow OrderRow(const std::string& caption, const std::string& number, const std::string& lots) {
  TTableRow row;
  row.caption = caption;
  row.cells = {number, "demo", "cu1005", "开仓", "买入", "44000", lots, "0", "0", "093000"};
  return row;
}

// A first-kind order update as the server lays it out (ISHS off).
std::string Update(const std::string& number, const std::string& state, int cancelled, int filled) {
  return "1AAAAA委托号:" + number + ",[" + state + "]:" + std::to_string(cancelled) + ":手数:" +
         std::to_string(filled) + ",&cu1005";
}

TEST(PushStateText, CancelAndRejectionReportsAreNotFills) {
  struct Case {
    const char* text;
    const char* caption;
  } cases[] = {
      {"撤单成功", "已撤"}, {"撤单回报", "已撤"}, {"废单回报", "废单"}, {"委托回报", "已报"},
      {"成交回报", "已成"}, {"下单成功", "已报"}, {"撤单成功 ", "已撤"}, {"其他", "未知"},
  };
  for (const auto& c : cases) EXPECT_EQ(PushStateText(c.text), c.caption) << c.text;
}

TEST(OrderBook, FillsAndCancelsPushed) {
  struct Case {
    const char* name;
    std::string record;
    std::string caption, filled, cancelled;
    bool stateQuery;
  } cases[] = {
      {"whole fill", Update("7", "成交回报", 0, 5), "已成", "5", "0", false},
      {"partial fill", Update("7", "成交回报", 0, 3), "部成", "3", "0", true},
      {"whole cancel", Update("7", "撤单成功", 5, 0), "已撤", "0", "5", false},
      {"partial cancel", Update("7", "撤单成功", 2, 0), "部撤", "0", "2", true},
      {"rejected", Update("7", "废单回报", 0, 0), "废单", "0", "0", false},
      {"cancel count no number", "1AAAAA委托号:7,[撤单成功]:x:手数:0,&", "部撤", "0", "0", true},
  };
  for (const auto& c : cases) {
    TOrderBook book;
    book.InsertTop(OrderRow("已报", "7", "5"));
    const TPushEffects e = book.ApplyPushRecord(c.record, "demo");
    const TTableRow& row = book.Rows()[0];
    EXPECT_EQ(row.caption, c.caption) << c.name;
    EXPECT_EQ(row.Cell(kCellFilled), c.filled) << c.name;
    EXPECT_EQ(row.Cell(kCellCancelled), c.cancelled) << c.name;
    EXPECT_EQ(!e.stateQueries.empty(), c.stateQuery) << c.name;
  }
}

TEST(OrderBook, UpdatesWaitWhileOrdersAreInFlightAndFollowEveryOutcome) {
  TOrderBook book;
  book.InsertTop(OrderRow("已报", "7", "5"));
  book.OrderSent();
  book.OrderSent();
  const std::string fill = Update("7", "成交回报", 0, 5);
  book.ApplyPushRecord(fill, "demo");
  book.ApplyPushRecord("1aaaaa" + fill.substr(6), "demo");  // the same text in another case
  EXPECT_EQ(book.Queued().size(), 1u);
  EXPECT_EQ(book.Rows()[0].caption, "已报");
  // The first of two orders ends (refused): the second is still in flight.
  book.OrderEnded();
  EXPECT_EQ(book.Rows()[0].caption, "已报");
  // The second ends, whatever its outcome: the held update is applied.
  const TPushEffects e = book.OrderEnded();
  EXPECT_EQ(book.Rows()[0].caption, "已成");
  EXPECT_TRUE(e.fundsStale);
  EXPECT_TRUE(book.Queued().empty());
}

TEST(OrderBook, ShortRowsAndEmptyNumbersAreSafe) {
  TOrderBook book;
  TTableRow empty;
  empty.caption = "未报";  // a row of a success reply without a number, and no cells at all
  book.InsertTop(empty);
  TTableRow noNumber = OrderRow("未报", "", "5");
  book.InsertTop(noNumber);
  book.ApplyPushRecord("1AAAAA委托号:,[成交回报]:0:手数:5,&", "demo");
  EXPECT_EQ(book.Rows()[0].caption, "未报");
  EXPECT_EQ(book.Rows()[1].caption, "未报");
  EXPECT_EQ(book.Find(""), nullptr);
  // "手数" beyond the part before "&", and an "&" at the very start.
  book.InsertTop(OrderRow("已报", "9", "5"));
  book.ApplyPushRecord("1AAAAA委托号:9,[成交回报]&x:手数:12345678901234", "demo");
  book.ApplyPushRecord("&AAAAA委托号:9,[成交回报]", "demo");
  EXPECT_EQ(book.Rows()[0].caption, "部成");
}

TEST(OrderBook, OrderStateRepliesKeepGoingOnBadNumbers) {
  test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  TOrderBook second(TInterfaceKind::kSecond);
  second.InsertTop(OrderRow("a", "7", "5"));
  second.InsertTop(OrderRow("a", "7", "x"));
  TPushEffects e = second.ApplyOrderState("7", "c|2|0");
  EXPECT_TRUE(e.refreshFunds);
  EXPECT_EQ(second.Rows()[1].Cell(kCellFilled), "2");
  EXPECT_EQ(second.Rows()[1].Cell(kCellCancelled), "3");
  EXPECT_EQ(second.Rows()[0].Cell(kCellCancelled), "0");  // lots not a number: kept
  e = second.ApplyOrderState("7", "|-2147483648|abc");
  EXPECT_FALSE(e.refreshFunds);  // an empty state code has no first character
  EXPECT_EQ(second.Rows()[1].Cell(kCellFilled), "-2147483648");
  TOrderBook first;
  first.InsertTop(OrderRow("已报", "7", "5"));
  first.ApplyOrderState("7", "部成;;;;2;0");
  EXPECT_EQ(first.Rows()[0].caption, "部成");
  EXPECT_EQ(first.Rows()[0].Cell(kCellFilled), "2");
}

TEST(OrderBook, RowsAreFoundByNumberWithoutAStepPerRow) {
  // A list of thousands, rows inserted on top since, and two rows of one number: an
  // update reaches every row of its number, and neither it nor a search reads the list.
  constexpr int kRows = 5000;
  TTradeTable table;
  for (int i = 0; i < kRows; ++i) table.rows.push_back(OrderRow("已报", std::to_string(1001 + i), "5"));
  table.rows.push_back(OrderRow("已报", "1001", "5"));  // the server lists 1001 twice
  TOrderBook book;
  book.ReplaceFromTable(std::move(table));
  book.InsertTop(OrderRow("未报", "9001", "5"));
  book.InsertTop(OrderRow("未报", "", "5"));  // no number yet

  const uint64_t before = CellReadsOnThisThread();
  EXPECT_EQ(book.Find("9001"), &book.Rows()[1]);
  EXPECT_EQ(book.Find("1001"), &book.Rows()[2]);
  EXPECT_EQ(book.Find(""), nullptr);
  EXPECT_EQ(book.Find("77"), nullptr);
  book.ApplyPushRecord(Update("1001", "撤单成功", 5, 0), "demo");
  book.ApplyPushRecord(Update("3000", "成交回报", 0, 5), "demo");
  book.ApplyPushRecord(Update("77", "成交回报", 0, 5), "demo");
  EXPECT_LT(CellReadsOnThisThread() - before, 100u);
  EXPECT_EQ(book.Rows()[2].caption, "已撤");
  EXPECT_EQ(book.Rows().back().caption, "已撤");
  EXPECT_EQ(book.Rows()[2 + 1999].caption, "已成");
  EXPECT_EQ(book.Rows()[3].caption, "已报");
}

TEST(OrderBook, AViewFollowsTheListByItsGenerationAndTheRowsInsertedOnTop) {
  TTradeTable table;
  table.rows = {OrderRow("已报", "7", "5"), OrderRow("已报", "8", "5")};
  TOrderBook book;
  const uint64_t empty = book.Generation();
  book.Replace(IndexOrderList(table));  // indexed where it was read
  const uint64_t listed = book.Generation();
  EXPECT_NE(listed, empty);
  EXPECT_EQ(book.InsertedAtTop(), 0u);
  book.InsertTop(OrderRow("未报", "9", "5"));
  book.ApplyPushRecord(Update("8", "成交回报", 0, 5), "demo");
  EXPECT_EQ(book.Generation(), listed);  // cells change in place
  EXPECT_EQ(book.InsertedAtTop(), 1u);
  EXPECT_EQ(book.Find("9"), &book.Rows()[0]);
  EXPECT_EQ(book.Find("8")->caption, "已成");
  book.Clear();
  EXPECT_NE(book.Generation(), listed);
  EXPECT_EQ(book.InsertedAtTop(), 0u);
  EXPECT_EQ(book.Find("9"), nullptr);
}

// A list's reply may come after the replies of orders placed while it was out.
TEST(OrderBook, AListAskedBeforeOrdersWereAnsweredKeepsTheirRowsAndAnOlderListIsNotShown) {
  auto list = [](std::vector<TTableRow> rows) {
    TTradeTable table;
    table.rows = std::move(rows);
    return IndexOrderList(std::move(table));
  };
  auto numbers = [](const TOrderBook& book) {
    std::vector<std::string> out;
    for (const TTableRow& row : book.Rows()) out.push_back(row.Cell(kCellOrderNo));
    return out;
  };
  TOrderBook book;
  book.Replace(list({OrderRow("已报", "7", "1")}));
  const uint64_t first = book.Asked();
  book.InsertTop(OrderRow("未报", "8", "1"));
  const uint64_t second = book.Asked();
  book.InsertTop(OrderRow("未报", "9", "1"));
  book.InsertTop(OrderRow("未报", "10", "1"));
  book.ApplyPushRecord(Update("9", "成交回报", 0, 1), "demo");
  // Asked before 8, 9 and 10 were answered: it holds 8 (the server had it), not 9 or 10.
  book.Replace(list({OrderRow("已报", "8", "1"), OrderRow("已报", "7", "1")}), first);
  EXPECT_EQ(numbers(book), (std::vector<std::string>{"10", "9", "8", "7"}));
  EXPECT_EQ(book.Rows()[1].caption, "已成");  // as the push left it
  for (size_t i = 0; i < book.Rows().size(); ++i) EXPECT_EQ(book.Find(book.Rows()[i].Cell(kCellOrderNo)), &book.Rows()[i]);
  // A list asked before the one shown is older than it: nothing changes.
  book.Replace(list({OrderRow("未报", "10", "1"), OrderRow("已成", "9", "1"), OrderRow("已报", "8", "1"),
                     OrderRow("已报", "7", "1")}),
               book.Asked());
  const uint64_t shown = book.Generation();
  book.Replace(list({OrderRow("已报", "7", "1")}), first);
  EXPECT_EQ(book.Generation(), shown);
  EXPECT_EQ(numbers(book), (std::vector<std::string>{"10", "9", "8", "7"}));
  // A list asked after 9 and 10 were answered and without them is the server's word.
  book.Replace(list({OrderRow("已报", "7", "1")}), second + 2);
  EXPECT_EQ(numbers(book), (std::vector<std::string>{"7"}));
  // Nor is a list asked before the list was cleared (another account's) ever shown.
  const uint64_t beforeClear = book.Asked();
  book.Clear();
  book.Replace(list({OrderRow("已报", "7", "1")}), beforeClear);
  EXPECT_TRUE(book.Rows().empty());
}

TEST(OrderBook, SecondKindLinesWriteTheirRowOnly) {
  test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  TOrderBook book(TInterfaceKind::kSecond);
  book.InsertTop(OrderRow("a", "8", "5"));
  book.InsertTop(OrderRow("a", "7", "5"));
  const TPushEffects e = book.ApplyPushRecord("1AAAAAc|8|demo|cu1005|4|2|44000|5|5|0", "demo");
  EXPECT_TRUE(e.refreshFunds);
  EXPECT_EQ(book.Rows()[1].caption, "c");
  EXPECT_EQ(book.Rows()[1].Cell(kCellOpenClose), "平今仓");
  EXPECT_EQ(book.Rows()[1].Cell(kCellSide), "卖出");
  EXPECT_EQ(book.Rows()[0].caption, "a");
  EXPECT_FALSE(book.ApplyPushRecord("0AAAAAc|7", "demo").playFill);
}

TEST(OrderBook, QuotesFillTheTableAndOnlyTheTicketsCodeTheLabels) {
  TOrderBook book;
  book.SetTicketCode("cu0905");
  const std::string item = "cu0905,x,3000,3010,3009,5,8,3011,4,6,3020,2990,3005,20,1500,800,123456789.50";
  book.ApplyPushRecord("0AAAAA" + item, "demo");
  const int index = book.GetCodeIndex2("CU0905", false);
  ASSERT_EQ(index, 0);
  const TQuoteRecord* q = book.Quote(index);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(+q->Open, 3000);
  EXPECT_EQ(+q->Last, 3010);
  EXPECT_EQ(+q->BidVolume2, 3);
  EXPECT_EQ(+q->AskVolume2, 2);
  EXPECT_EQ(+q->PrevSettle, 2990);
  EXPECT_EQ(+q->OpenInterest, 800);
  EXPECT_EQ(+q->Amount, 12345);
  EXPECT_EQ(book.MarketCaption(), "cu0905 最新:3010 涨跌:20 成交量:1500 持仓:800");
  EXPECT_EQ(book.BuyLabel(), "买价:3009 量:5");
  EXPECT_EQ(book.SellLabel(), "卖价:3011 量:4");
  // Another code's quote (an old subscription) and overflowing numbers.
  book.ApplyPushRecord("0AAAAAal0905,x,1,2147483647,1,-5,2147483647,1,1,1,1,1,1,-1,1,0,1", "demo");
  EXPECT_EQ(book.BuyLabel(), "买价:3009 量:5");
  const TQuoteRecord* other = book.Quote(book.GetCodeIndex2("al0905", false));
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(+other->BidVolume2, 2147483647);
  EXPECT_EQ(+other->PrevSettle, 2147483647);
  EXPECT_EQ(book.GetCodeIndex2("zn0905", false), -1);
}

TEST(OrderBook, NoticesOnlyForTheActiveAccount) {
  TOrderBook book;
  TPushEffects e = book.ApplyPushRecord("2 other 您的帐号在别处上线了", "demo");
  EXPECT_TRUE(e.notices.empty());
  e = book.ApplyPushRecord("2 demo 您的帐号在别处上线了", "demo");
  ASSERT_EQ(e.notices.size(), 1u);
  EXPECT_EQ(e.notices[0], "demo 您的帐号在别处上线了");
  EXPECT_TRUE(e.loginAlert);
  e = book.ApplyPushRecord("2 demo 资金变动通知：入金", "demo");
  EXPECT_FALSE(e.loginAlert);
  EXPECT_TRUE(book.ApplyPushRecord("2 demo 上线", "").notices.empty());  // signed out
}

TEST(PushDecoder, RecordsCutBetweenReadsWaitForTheirEnd) {
  TPushDecoder first(TInterfaceKind::kFirst);
  const std::string a = platform::Utf8ToGbk("1AAAAA委托号:7,[成交回报]:0:手数:5,&x|");
  const std::string b = platform::Utf8ToGbk("2 demo 有人在别处上线了，请注意|");
  const std::string stream = a + "short|" + b;
  std::vector<std::string> got;
  for (size_t at = 0; at < stream.size(); at += 5) {
    for (auto& r : first.Feed(stream.substr(at, 5))) got.push_back(r);
  }
  ASSERT_EQ(got.size(), 2u);  // the piece of 20 bytes or fewer carries nothing
  EXPECT_EQ(got[0], "1AAAAA委托号:7,[成交回报]:0:手数:5,&x");
  EXPECT_EQ(got[1], "2 demo 有人在别处上线了，请注意");
  // A negated stream is turned back, in pieces too.
  TPushDecoder negated(TInterfaceKind::kFirst);
  const std::string n = channel::NegateBytes(a);
  auto r1 = negated.Feed(n.substr(0, 3));
  auto r2 = negated.Feed(n.substr(3));
  ASSERT_EQ(r1.size() + r2.size(), 1u);
  // Second kind: two lines in one read, and one line in two reads.
  TPushDecoder second(TInterfaceKind::kSecond);
  auto lines = second.Feed("1AAAAAc|8|x\r\n1AAAAAa|9|");
  ASSERT_EQ(lines.size(), 1u);
  lines = second.Feed("y\r\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "1AAAAAa|9|y");
}

TEST(PushDecoder, AnEndlessRecordIsDroppedNotKept) {
  TPushDecoder first(TInterfaceKind::kFirst);
  const std::string big(TPushDecoder::kMaxRecordBytes + 10, 'x');
  EXPECT_TRUE(first.Feed(big).empty());
  EXPECT_TRUE(first.Feed("tail of it|").empty());
  auto r = first.Feed("2 demo 一条完整的帐户通知信息|");
  EXPECT_EQ(r.size(), 1u);
}

TEST(TableReply, ColumnsRowsAndNothingFound) {
  TTradeTable t = ParseTableReply("0|[状态];委托号;[;;帐号||x|已报;1001;demo;|", 11, false);
  ASSERT_EQ(t.columns.size(), 3u);
  EXPECT_EQ(t.columns[0], "状态");
  EXPECT_EQ(t.columns[1], "委托号");
  EXPECT_EQ(t.columns[2], "[");
  ASSERT_EQ(t.rows.size(), 3u);
  EXPECT_TRUE(t.rows[0].cells.empty());
  EXPECT_EQ(t.rows[2].caption, "已报");
  EXPECT_EQ(t.rows[2].cells.size(), 2u);
  EXPECT_EQ(t.rows[2].Cell(5), "");
  EXPECT_TRUE(ParseTableReply("0|a;b|没;有;找;到", 13, false).rows.empty());
  EXPECT_EQ(ParseTableReply("0|a;b|r1;x|r2;y", 11, true).rows[0].cells[0], "y");
  // An empty rows field, with or without its closing bar, is no blank row.
  for (const char* reply : {"0|a;b|", "0|a;b||", "成功|[委托号];状态|"}) {
    const TTradeTable empty = ParseTableReply(reply, 11, false);
    EXPECT_EQ(empty.columns.size(), 2u) << reply;
    EXPECT_TRUE(empty.rows.empty()) << reply;
  }
}

// Each kind names its states its own way: a caption of the other kind is unknown to it
// and shows red, and the cancelled states that leave nothing open keep the window's text.
TEST(OrderRowColour, ByStateCaptionOfEachKind) {
  constexpr auto kFirst = TInterfaceKind::kFirst;
  constexpr auto kSecond = TInterfaceKind::kSecond;
  struct Case {
    TInterfaceKind kind;
    std::string caption;
    std::optional<uint32_t> colour;
  };
  const Case cases[] = {
      {kSecond, "已撤销", 0x800000},   {kSecond, "等待报入", 0x0000FF}, {kSecond, "正在申报", 0x0000FF},
      {kSecond, "已报入", 0x808000},   {kSecond, "全部成交", 0x00C800}, {kSecond, "部分成交", 0x007000},
      {kSecond, "系统撤销", std::nullopt}, {kSecond, "正在撤销", std::nullopt}, {kSecond, "正撤", std::nullopt},
      {kSecond, "用户撤销", std::nullopt}, {kSecond, "部成部撤", std::nullopt},
      {kSecond, "已成", 0xFF0000},     {kSecond, "", 0xFF0000},         {kSecond, "全部成交 ", 0xFF0000},
      {kFirst, "废单", 0x800000},      {kFirst, "未报", 0x0000FF},      {kFirst, "已成", 0x008000},
      {kFirst, "已撤", std::nullopt},  {kFirst, "部撤", std::nullopt},  {kFirst, "部成", 0xFF0000},
      {kFirst, "已报", 0xFF0000},      {kFirst, "全部成交", 0xFF0000}, {kFirst, "已撤销", 0xFF0000},
      {kFirst, "", 0xFF0000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OrderRowColour(c.kind, c.caption), c.colour)
        << (c.kind == kFirst ? "first " : "second ") << c.caption;
  }
}

}  // namespace
}  // namespace qerno::trading

// The multi-account order view "统计": which rows of the accounts' order replies it shows.
#include "trading/merged_orders.h"

#include <gtest/gtest.h>

#include "trading/table_reply.h"

namespace qerno::trading {
namespace {

// Eleven captions, in the order in which Row writes its eleven fields; Shown checks that count, so
// the three change together.
constexpr const char* kCaptions = "状态;委托号;帐号;合约;开平;买卖;价格;手数;成交;撤单;时间";

// Contract, direction and lots are fixed, so whether rows of two accounts match turns on time and
// price alone.
std::string Row(const std::string& orderNo, const std::string& account, const std::string& time,
                const std::string& price = "44000") {
  // The state comes first and is parsed into the row's caption, which makes the order number
  // Cell(0).
  return "已报;" + orderNo + ";" + account + ";cu1005;开仓;买入;" + price + ";2;0;0;" + time;
}

// Each row gets a bar in front and none follows the last. An empty status makes the reply start
// with "|", with the captions still in the second field.
std::string Reply(const std::string& status, const std::vector<std::string>& rows) {
  std::string reply = status + "|" + kCaptions;
  for (const std::string& row : rows) reply += "|" + row;
  return reply;
}

// The order numbers of the merged view, top to bottom; "-" when it keeps what it shows.
std::string Shown(const std::vector<std::string>& replies) {
  const TMergedOrders merged = MergeOrderReplies(replies);
  // "-" stands apart from "", which means a merge that succeeded and matched no rows.
  if (merged.outcome != TMergedOrders::Outcome::kMerged) return "-";
  const TTradeTable table = ParseTableReply(merged.reply, 11, false);
  EXPECT_EQ(table.columns.size(), 11u) << merged.reply;
  // front() on an empty vector is undefined, and the EXPECT above does not stop the function,
  // hence the empty() test.
  EXPECT_EQ(table.columns.empty() ? "" : table.columns.front(), "状态") << merged.reply;
  std::string numbers;
  for (const TTableRow& row : table.rows) {
    // A blank row on its own would otherwise give "", the same text as no rows.
    numbers += (numbers.empty() ? "" : " ") + (row.Cell(0).empty() ? std::string("(blank)") : row.Cell(0));
  }
  return numbers;
}

// The first reply gives the base rows, and matching rows of the other accounts stand above them.
// Order 7 at 09:30:02 is one second from both 1 (09:30:01) and 2 (09:30:03), yet the view is "7 1
// 2", with 7 once.
TEST(MergedOrders, RowsOfSeveralAccountsWithinTenSecondsAndNothingElse) {
  struct Case {
    const char* what;
    std::vector<std::string> replies;
    std::string shown;
  } cases[] = {
      {"eight seconds apart: the other account's row first",
       {Reply("0", {Row("1", "a", "09:30:01")}), Reply("0", {Row("7", "b", "09:30:09")})}, "7 1"},
      {"eleven seconds apart: neither",
       {Reply("0", {Row("1", "a", "09:30:01")}), Reply("0", {Row("7", "b", "09:30:12")})}, ""},
      {"another price: neither",
       {Reply("0", {Row("1", "a", "09:30:01")}), Reply("0", {Row("7", "b", "09:30:01", "44010")})}, ""},
      {"an empty status field keeps the caption line",
       {Reply("", {Row("1", "a", "09:30:01")}), Reply("", {Row("7", "b", "09:30:02")})}, "7 1"},
      {"an empty status field and no match: captions, no blank row",
       {Reply("", {Row("1", "a", "09:30:01")}), Reply("", {Row("7", "b", "09:40:00")})}, ""},
      {"another account's row once, however many base rows it matches",
       {Reply("0", {Row("1", "a", "09:30:01"), Row("2", "a", "09:30:03")}), Reply("0", {Row("7", "b", "09:30:02")})},
       "7 1 2"},
      {"three accounts in account order",
       {Reply("0", {Row("1", "a", "09:30:01")}), Reply("0", {Row("7", "b", "09:30:02")}),
        Reply("0", {Row("9", "c", "09:30:03")})},
       "7 9 1"},
      {"an account without orders",
       {Reply("0", {Row("1", "a", "09:30:01")}), Reply("0", {"没有找到"})}, ""},
      {"fewer than two replies keep the view", {Reply("0", {Row("1", "a", "09:30:01")})}, "-"},
      {"a time that is no time of day keeps the view",
       {Reply("0", {Row("1", "a", "09:30:01")}), Reply("0", {Row("7", "b", "9点30分")})}, "-"},
      {"a base row's time that is no time of day keeps the view",
       {Reply("0", {Row("1", "a", "25:00:00")}), Reply("0", {Row("7", "b", "09:30:01")})}, "-"},
  };
  for (const Case& c : cases) EXPECT_EQ(Shown(c.replies), c.shown) << c.what;
}

TEST(MergedOrders, ABadTimeIsReportedAsSuch) {
  // Shown turns every outcome but kMerged into "-", so the reason is checked here on the outcome
  // itself. The empty time is in the base row.
  const TMergedOrders merged =
      MergeOrderReplies({Reply("0", {Row("1", "a", "")}), Reply("0", {Row("7", "b", "09:30:01")})});
  EXPECT_EQ(merged.outcome, TMergedOrders::Outcome::kBadTime);
  EXPECT_EQ(MergeOrderReplies({}).outcome, TMergedOrders::Outcome::kTooFew);
}

}  // namespace
}  // namespace qerno::trading

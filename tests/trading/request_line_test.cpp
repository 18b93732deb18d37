// The request line rules and the code maps every request path shares.
#include "trading/request_line.h"

#include <gtest/gtest.h>

#include "platform/app_paths.h"
#include "support/temp_folder.h"

namespace qerno::trading {
namespace {

TEST(RequestLine, FieldsThatWouldShiftOrSplitTheLineAreRefused) {
  struct Case {
    std::string field;
    bool safe;
  } cases[] = {
      {"cu1005", true}, {"", true},         {"密码ab", true},   {"1|2", false},
      {"pw\r\n1", false}, {"a\nb", false},  {std::string("a\0b", 3), false}, {"x\r", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSafeField(c.field), c.safe) << c.field;
    // One unsafe field refuses the whole line; it isn't cut or escaped, so the caller must handle
    // a missing result.
    EXPECT_EQ(JoinRequestLine({"0", "2", "user", c.field}).has_value(), c.safe) << c.field;
  }
  // Empty fields keep their separators, as the server reads by position: 123 has to stay the ninth
  // field.
  EXPECT_EQ(*JoinRequestLine({"2", "", "", "", "", "", "", "", "123"}), "2||||||||123");
  EXPECT_EQ(*JoinRequestLine({"11", "acct", "pw", ""}), "11|acct|pw|");
  // The second argument adds a closing "|" after the last field.
  EXPECT_EQ(*JoinRequestLine({"16"}, true), "16|");
}

TEST(RequestLine, OperationNamesAndCodeMaps) {
  EXPECT_EQ(TradeOperationName(300), "查成交");
  EXPECT_EQ(TradeOperationName(110), "下自动单");
  EXPECT_EQ(TradeOperationName(4), "下自动单");
  EXPECT_EQ(TradeOperationName(21), "未知操作");
  EXPECT_EQ(TradeOperationName(1717), "未知操作");
  EXPECT_EQ(TradeOperationName(14), "查资金");
  EXPECT_EQ(TradeOperationName(1203), "查询自动平仓单设置");
  EXPECT_EQ(RequestCodeOf("14|2|acct"), 14);
  // Text that isn't a plain number gives 0, so 0 stands for no request code.
  EXPECT_EQ(RequestCodeOf("x|2"), 0);
  EXPECT_EQ(RequestCodeOf("$10|2"), 0);
  EXPECT_EQ(OpenCloseText("4"), "平今仓");
  // Unknown codes come back as they are. The "3" that the first kind uses for 平今仓 is not
  // translated here; OpenCloseRowCaption, which knows the kind, does that.
  EXPECT_EQ(OpenCloseText("3"), "3");
  EXPECT_EQ(OpenCloseCode("平仓"), "2");
  EXPECT_EQ(BuySellCode("卖出"), "2");
  EXPECT_EQ(BuySellCode("多头"), "多头");
}

// Parts count from 1, and a last part without a separator after it isn't found: "a->b" has a part
// 1 but no part 2.
TEST(RequestLine, GetPartBySepNeedsTheSeparatorAfterThePart) {
  EXPECT_EQ(GetPartBySep("a->b->c->", "->", 3), "c");
  EXPECT_EQ(GetPartBySep("a->b", "->", 2), "");
  EXPECT_EQ(GetPartBySep("a->b", "->", 1), "a");
  EXPECT_EQ(GetPartBySep("a->b->", "->", 0), "");
}

// Each 成功 is judged by the words before it. One that isn't negated is enough, so 未成功，但撤单成功
// succeeds although it begins with a refusal.
TEST(RequestLine, RefusalsThatHoldTheWordSuccessAreNotSuccess) {
  struct Case {
    std::string reply;
    bool success;
  } cases[] = {
      {"下单成功,委托号为1001", true},  {"撤单成功", true},        {"委托失败-资金不足", false},
      {"下单不成功-资金不足", false},   {"委托未成功", false},      {"自动单设置没有成功", false},
      {"没成功", false},                {"未成功，但撤单成功", true}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplySucceeded(c.reply), c.success) << c.reply;
}

TEST(RequestLine, OrderNumberIsLeftEmptyWhenItCannotBeOne) {
  EXPECT_EQ(OrderNumberAfterWei("下单成功,委托号为1001"), "1001");
  EXPECT_EQ(OrderNumberAfterWei("委托成功为 77 "), "77");
  // No 为: the literal whole-reply-less-a-byte would split a character and go into
  // requests 2 and 100.
  EXPECT_EQ(OrderNumberAfterWei("下单成功"), "");
  // Refused whole and not cut to 12, because a "|" inside the number would shift the fields of a
  // later request.
  EXPECT_EQ(OrderNumberAfterWei("成功为12|3"), "");
  EXPECT_EQ(OrderNumberAfterWei("成功为编号"), "");
}

TEST(RequestLine, StateAndErrorTextsComeFromTheUsersFiles) {
  test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  EXPECT_EQ(OrderStateText("c"), "c");  // no JSDCFG.INI
  EXPECT_EQ(OrderStateText(""), "");
  EXPECT_EQ(ErrorCodeText(""), "意外错误");
  EXPECT_EQ(ErrorCodeText("E12"), "E12");
  // Written in GBK after the first lookups, and the next ones must see it: a missing file isn't
  // remembered, and the texts come back as UTF-8.
  folder.Write("JSDCFG.INI", "[WTStateInfo]\r\nc=\xC8\xAB\xB2\xBF\xB3\xC9\xBD\xBB\r\n");  // 全部成交
  folder.Write("config_Entrust.ini", "[ErrCode]\r\nE12=\xD7\xCA\xBD\xF0\xB2\xBB\xD7\xE3\r\n");  // 资金不足
  EXPECT_EQ(OrderStateText("c"), "全部成交");
  EXPECT_EQ(ErrorCodeText("E12"), "资金不足");
}

TEST(RequestLine, StrictIntegersRefuseWhatLenientParsersAccept) {
  for (const char* bad : {"$10", "1e3", "5abc", " 5", "5 ", "+5", "", "-0x1", "1|2"}) {
    EXPECT_FALSE(ParsePlainInteger(bad).has_value()) << bad;
  }
  // Leading zeros don't make it octal. A minus is taken only when the second argument allows it.
  EXPECT_EQ(*ParsePlainInteger("0012"), 12);
  EXPECT_EQ(*ParsePlainInteger("-3", true), -3);
  EXPECT_FALSE(ParsePlainInteger("-3").has_value());
}

}  // namespace
}  // namespace qerno::trading

// The bytes of the request paths: negation, line ends, reply framing and bulk lengths.
#include "trading/trade_wire.h"

#include <gtest/gtest.h>

#include "platform/text_codec.h"
#include "trading/price.h"

namespace qerno::trading {
namespace {

TEST(TradeWire, NegatedRequestGoesOutWithAPlainLineEnd) {
  // Six bytes negated, then the plain 0x0D 0x0A.
  const auto wire = EncodeRequestLine("16|abc", true);
  ASSERT_TRUE(wire);
  ASSERT_EQ(wire->size(), 8u);
  EXPECT_EQ(static_cast<uint8_t>((*wire)[0]), 256 - '1');
  EXPECT_EQ(static_cast<uint8_t>((*wire)[5]), 256 - 'c');
  EXPECT_EQ(wire->substr(6), "\r\n");
  // A caller's own CR LF is not sent as a second, empty line.
  EXPECT_EQ(*EncodeRequestLine("16|\r\n", false), "16|\r\n");
  EXPECT_EQ(*EncodeRequestLine("  14|2|a \r\n", false), "14|2|a\r\n");
}

TEST(TradeWire, ALineWhoseNegationHoldsALineEndIsRefused) {
  // GBK byte 0xF6 negates to LF and 0xF3 to CR: the server would see two requests.
  const std::string withF6 = platform::GbkToUtf8("\xF6\xA1");
  ASSERT_FALSE(withF6.empty());
  EXPECT_FALSE(EncodeRequestLine("0|2|" + withF6, true).has_value());
  EXPECT_TRUE(EncodeRequestLine("0|2|" + withF6, false).has_value());
  EXPECT_FALSE(EncodeRequestLine("0|2|a\nb", false).has_value());
}

TEST(TradeWire, ReplyLinesPlainAndNegated) {
  TReplyLineDecoder negated(true);
  EXPECT_EQ(negated.Feed(std::string("\xB1\xB5", 2)), TReplyLineDecoder::State::kNeedMore);
  EXPECT_EQ(negated.Feed(std::string("\0junk", 5)), TReplyLineDecoder::State::kDone);
  EXPECT_EQ(negated.Text(), "OK");

  TReplyLineDecoder plain(false);
  plain.Feed("\xB3\xC9\xB9\xA6");  // 成功 in GBK, in two pieces
  plain.Feed("\r\nrest");
  EXPECT_EQ(plain.Text(), "成功");

  TReplyLineDecoder capped(false, 10);
  capped.Feed("0123456");
  EXPECT_EQ(capped.Feed("789ab\n"), TReplyLineDecoder::State::kTooLong);
  EXPECT_EQ(capped.Text(), "");
}

TEST(TradeWire, GbkTrailBytesEqualToTheSeparatorDoNotSplitFields) {
  // 亅 is 81 7C in GBK: splitting the raw bytes at 0x7C would cut it in two.
  TReplyLineDecoder plain(false);
  plain.Feed("a|\x81\x7C|b\n");
  const std::string text = plain.Text();
  EXPECT_EQ(text, "a|亅|b");
}

TEST(TradeWire, BulkLengths) {
  struct Case {
    std::string bytes;
    TBulkLength::Kind kind;
    size_t length;
  } cases[] = {
      {std::string("\x00\x10\x00\x00", 4), TBulkLength::Kind::kOk, 1'048'576},
      {std::string("\x00\x10\x00\x01", 4), TBulkLength::Kind::kTooLarge, 0},
      {std::string("\x00\x00\x00\x00", 4), TBulkLength::Kind::kEmpty, 0},
      {std::string("\xFF\xFF\xFF\xFF", 4), TBulkLength::Kind::kEmpty, 0},
      {std::string("\x00\x00\x00\x05", 4), TBulkLength::Kind::kOk, 5},
  };
  for (const auto& c : cases) {
    const auto r = DecodeBulkLength(c.bytes);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, c.kind);
    EXPECT_EQ(r->length, c.length);
  }
  EXPECT_FALSE(DecodeBulkLength("abc").has_value());
}

TEST(Price, ExactDecimalsAndStrictText) {
  EXPECT_EQ((*TPrice::Parse("3000.2") + *TPrice::Parse("0.2")).ToText(), "3000.4");
  EXPECT_EQ((*TPrice::Parse("3456.2") + *TPrice::Parse("0.6")).ToText(1), "3456.8");
  EXPECT_EQ(TPrice::Parse("235.50")->ToText(), "235.5");
  EXPECT_EQ(TPrice::Parse("4523")->ToText(2), "4523.00");
  EXPECT_LT(*TPrice::Parse("47000"), *TPrice::Parse("47000.5"));
  for (const char* bad : {"4.5e4", "inf", "-0", "+1", " 1", "1.", ".5", "1.2.3", "0x10", "", "1|2", "nan",
                          "1.1234567"}) {
    EXPECT_FALSE(TPrice::Parse(bad).has_value()) << bad;
  }
  EXPECT_EQ(TPrice::Parse("-5", true)->ToText(), "-5");
}

}  // namespace
}  // namespace qerno::trading

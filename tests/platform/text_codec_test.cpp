#include "platform/text_codec.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qerno::platform {
namespace {

const std::string kGbkModuleChinese = "\xC4\xA3\xBF\xE9\xD6\xD0\xCE\xC4";  // 模块中文

TEST(TextCodec, GbkRoundTripsThroughUtf8) {
  struct Case {
    std::string gbk;
    std::string utf8;
  } cases[] = {
      {"", ""},
      {"abc 123", "abc 123"},
      {std::string("\t\0\x7F", 3), std::string("\t\0\x7F", 3)},  // the ends of the single-byte range
      {kGbkModuleChinese, "模块中文"},
      {"\xA1\xA1", "\xE3\x80\x80"},  // ideographic space
      {"\x80", "€"},                 // the code page's single-byte euro sign
      {"\x81\x41Z", "丄Z"},          // a trail byte in the range of ASCII letters
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8) << c.utf8;
    EXPECT_EQ(Utf8ToGbk(c.utf8), c.gbk) << c.utf8;
  }
}

TEST(TextCodec, ReadsGb18030FourByteForms) {
  // Characters outside GBK come in GB18030's four-byte form; writing them back as GBK
  // cannot keep them.
  EXPECT_EQ(GbkToUtf8("\x94\x39\xFC\x36"), "😀");
  EXPECT_EQ(GbkToUtf8("\x81\x30\x89\x37"), "\xC3\x9E");  // Þ
}

TEST(TextCodec, BadBytesNeverThrowAndKeepTheRest) {
  struct Case {
    std::string gbk;
    std::string utf8;
  } cases[] = {
      {"\xFF" "a", "\xEF\xBF\xBD" "a"},
      {"a\xD6", "a\xEF\xBF\xBD"},               // lead byte cut off by the end
      {"\xD6\x0A" "b", "\xEF\xBF\xBD\nb"},       // lead byte before a control byte
      {std::string("x\0y", 3), std::string("x\0y", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8);
}

TEST(TextCodec, UnencodableTextBecomesQuestionMarks) {
  EXPECT_EQ(Utf8ToGbk("a😀b"), "a?b");
  EXPECT_EQ(Utf8ToGbk("a\xC3(b"), "a?(b");    // malformed sequence: one '?' per bad byte
  EXPECT_EQ(Utf8ToGbk("\xED\xA0\x80"), "???");  // an encoded surrogate is not UTF-8
}

TEST(TextCodec, LongTextCrossesTheConversionBuffer) {
  std::string gbk;
  std::string utf8;
  for (int i = 0; i < 3000; ++i) {
    gbk += kGbkModuleChinese;
    utf8 += "模块中文";
  }
  EXPECT_EQ(GbkToUtf8(gbk), utf8);
  EXPECT_EQ(Utf8ToGbk(utf8), gbk);
}

TEST(TextCodec, Big5BothWays) {
  const std::string big5 = "\xA4\xA4\xA4\xE5";  // 中文 in Big5
  EXPECT_EQ(Big5ToUtf8(big5), "中文");
  EXPECT_EQ(Utf8ToBig5("中文"), big5);
  EXPECT_EQ(Big5ToUtf8("\xFF"), "\xEF\xBF\xBD");
}

TEST(TextCodec, CutGbkNeverSplitsACharacter) {
  const std::string text = "ab" + kGbkModuleChinese;  // a b 模 块 中 文
  struct Case {
    size_t max;
    std::string expected;
  } cases[] = {
      {0, ""},
      {2, "ab"},
      {3, "ab"},  // would split 模
      {4, "ab\xC4\xA3"},
      {5, "ab\xC4\xA3"},
      {9, "ab\xC4\xA3\xBF\xE9\xD6\xD0"},
      {10, text},
      {100, text},
  };
  for (const auto& c : cases) EXPECT_EQ(CutGbk(text, c.max), c.expected) << c.max;
  // A trail byte that looks like a lead byte does not shift the pairing.
  EXPECT_EQ(CutGbk("\xD6\xD0\xD6\xD0", 3), "\xD6\xD0");
  // Four-byte forms stay whole; a lead byte before a digit alone is not one.
  const std::string four = "a\x94\x39\xFC\x36" "b";
  for (size_t max : {1, 2, 3, 4}) EXPECT_EQ(CutGbk(four, max), "a") << max;
  EXPECT_EQ(CutGbk(four, 5), "a\x94\x39\xFC\x36");
  EXPECT_EQ(CutGbk("\x94\x39zz", 3), "\x94\x39z");
}

TEST(TextCodec, FixedFieldsStopAtNulAndWidth) {
  const char field[6] = {'a', 'b', 0, 'c', 'd', 'e'};
  EXPECT_EQ(FixedField(field, 6), "ab");
  const char full[4] = {'w', 'x', 'y', 'z'};
  EXPECT_EQ(FixedField(full, 4), "wxyz");  // no NUL: never reads past the field
  EXPECT_EQ(FixedField(full, 0), "");

  char out[6];
  std::memset(out, 'Z', sizeof out);
  StoreFixedField(out, 5, "ab" + kGbkModuleChinese);
  EXPECT_EQ(std::string(out, 5), std::string("ab\xC4\xA3\0", 5));  // 块 would not fit
  EXPECT_EQ(out[5], 'Z');
  StoreFixedField(out, 4, "abcd", true);
  EXPECT_EQ(std::string(out, 4), std::string("abc\0", 4));
}

TEST(TextCodec, Utf8Validity) {
  EXPECT_TRUE(IsValidUtf8("plain 模块 😀"));
  EXPECT_FALSE(IsValidUtf8("\xC0\x80"));  // overlong
  EXPECT_FALSE(IsValidUtf8("\xE4\xB8"));  // cut off
  EXPECT_FALSE(IsValidUtf8(kGbkModuleChinese));
}

TEST(TextCodec, LeadBytes) {
  EXPECT_FALSE(IsGbkLeadByte(0x80));
  EXPECT_TRUE(IsGbkLeadByte(0x81));
  EXPECT_TRUE(IsGbkLeadByte(0xFE));
  EXPECT_FALSE(IsGbkLeadByte(0xFF));
  EXPECT_FALSE(IsGbkLeadByte('A'));
}

}  // namespace
}  // namespace qerno::platform

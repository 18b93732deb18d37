/*
 * Checks text and file-name helpers: padding numbers, cutting out fields, replacing text, reading
 * a number behind a prefix, extremes of a list, wildcard masks and folder listings. Many tests run
 * a table of inputs against expected results. Text replacement is also compared with a plain
 * rescan and timed on input that would grow without end. The listing tests first point the
 * executable's folder at a temporary one, because their masks are relative to it.
 */
#include "quotechannel/store/string_helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>
#include <vector>

#include "platform/app_paths.h"
#include "support/temp_folder.h"
#include "support/deadline_scale.h"

namespace qerno::channel {
namespace {

// The width counts the sign: -7 in width 3 takes one zero, "-07". A number already wider is not
// cut, and a width of 0 or less pads nothing.
TEST(PadIntLeft, PadsAfterTheSign) {
  struct Case {
    int64_t n;
    int width;
    const char* expected;
  };
  const Case cases[] = {
      {7, 2, "07"},
      {-7, 3, "-07"},
      {123, 2, "123"},
      {0, 3, "000"},
      {5, 0, "5"},
      {5, -4, "5"},
      {INT32_MIN, 12, "-02147483648"},
      {INT32_MIN, 2, "-2147483648"},
      {INT64_MIN, 1, "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PadIntLeft(c.n, c.width), c.expected) << c.n << " width " << c.width;
    EXPECT_EQ(ZeroPadInt(c.n, c.width), c.expected);
  }
  // A huge width must not build a huge text; the result stays within 255 characters.
  EXPECT_LE(PadIntLeft(1, INT32_MAX).size(), 255u);
}

// An empty field and one that does not exist both give an empty text, so the result cannot tell a
// trailing separator from a number past the end.
TEST(GetFieldBySep, CountsFieldsFromZero) {
  struct Case {
    const char* text;
    int64_t n;
    char sep;
    const char* expected;
  };
  const Case cases[] = {
      {"a|b|c", 0, '|', "a"},
      {"a|b|c", 1, '|', "b"},
      {"a|b|c", 2, '|', "c"},
      {"a|b|c", 3, '|', ""},
      {"abc", 0, '|', "abc"},
      {"abc", 1, '|', ""},
      {"a||c", 1, '|', ""},
      {"a||c", 2, '|', "c"},
      {"|a", 0, '|', ""},
      {"a|b|", 2, '|', ""},
      {"03-15-21:05", 2, '-', "21:05"},
      {"a|b", -1, '|', ""},
      {"a|b", INT64_MAX, '|', ""},
      {"", 0, '|', ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetFieldBySep(c.text, c.n, c.sep), c.expected) << c.text << " #" << c.n;
  }
}

// After a replacement the search sees the joined text again: "aaaa" goes to "aaa", "aa" and "a".
// Where the new text contains the old one that would not end, so the inserted text is then not
// searched.
TEST(ReplaceAllText, RescansFromTheStartAndAlwaysEnds) {
  struct Case {
    const char* text;
    const char* oldText;
    const char* newText;
    const char* expected;
  };
  const Case cases[] = {
      {"aaaa", "aa", "a", "a"},
      {"aabb", "ab", "", ""},          // removing one "ab" makes the next
      {"xabcy", "abc", "", "xy"},
      {"a\\b\\c", "\\", "/", "a/b/c"},
      {"abc", "", "x", "abc"},          // nothing to look for
      {"a.b.c", ".", "..", "a..b..c"},  // new text holds the old one: one pass
      {"abab", "ab", "abab", "abababab"},
      {"", "a", "b", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceAllText(c.text, c.oldText, c.newText), c.expected)
        << c.text << " / " << c.oldText << " / " << c.newText;
  }
}

TEST(ReplaceAllText, SameResultAsRescanningFromTheStart) {
  // The literal reading, for short texts: replace the first occurrence, search again from
  // the start. Every text of 'a' and 'b' up to 8 bytes, under rules that end.
  auto rescan = [](std::string text, const std::string& oldText, const std::string& newText) {
    for (size_t at; (at = text.find(oldText)) != std::string::npos;) text.replace(at, oldText.size(), newText);
    return text;
  };
  // In none of these rules does the new text hold the old one, as the plain rescan would then loop
  // forever.
  const std::pair<std::string, std::string> rules[] = {
      {"ab", ""}, {"ab", "b"}, {"ab", "ba"}, {"ba", "ab"}, {"aa", "a"}, {"aba", "b"},
      {"abb", "ba"}, {"bab", "aa"}, {"aab", "ba"}, {"b", "aa"}, {"ab", "bba"},
  };
  for (const auto& [oldText, newText] : rules) {
    for (int length = 0; length <= 8; ++length) {
      for (int bits = 0; bits < (1 << length); ++bits) {
        std::string text;
        // Bit i set puts a 'b' at place i, so length 3 with bits 5 gives "bab"; the lengths 0 to 8
        // make 511 texts a rule.
        for (int i = 0; i < length; ++i) text += (bits >> i & 1) ? 'b' : 'a';
        EXPECT_EQ(ReplaceAllText(text, oldText, newText), rescan(text, oldText, newText))
            << text << " / " << oldText << " / " << newText;
      }
    }
  }
}

TEST(ReplaceAllText, RulesThatNeverEndStopSoon) {
  // Each replacement makes the next occurrence ("aab" -> "abbaa" -> "bbaabaa" ...), and the
  // rescan never runs out. The text only grows, so it stops at a bound, and quickly.
  const struct {
    std::string text;
    const char* oldText;
    const char* newText;
  } cases[] = {
      {"aab", "ab", "bbaa"},
      {"aaaab", "aab", "abbaa"},
      {std::string(1000, 'a') + "b", "ab", "bbaa"},
  };
  for (const auto& c : cases) {
    qerno::test::MachineClock start;
    const std::string result = ReplaceAllText(c.text, c.oldText, c.newText);
    EXPECT_LT(start.ElapsedMs(), 5000) << c.text;
    EXPECT_LE(result.size(), size_t{4} << 20) << c.text;
  }
  // Long texts with many replacements stay linear: a long text of line breaks to convert.
  std::string lines;
  for (int i = 0; i < 20'000; ++i) lines += "quote line\r\n";
  qerno::test::MachineClock start;
  const std::string converted = ReplaceAllText(lines, "\r\n", "\n");
  EXPECT_LT(start.ElapsedMs(), 5000);
  EXPECT_EQ(converted.size(), 20'000u * 11);
}

// The first three characters are skipped, and the whole rest must be an optional sign and digits.
// Zero stands for failure, overflow included: 2147483648 gives 0, neither wrapped nor held at
// INT32_MAX.
TEST(NumberAfterPrefix, OnlyPlainDecimalNumbers) {
  struct Case {
    const char* text;
    int32_t expected;
  };
  const Case cases[] = {
      {"Sel123", 123},
      {"abc-45", -45},
      {"abc+7", 7},
      {"abc2147483647", INT32_MAX},
      {"abc-2147483648", INT32_MIN},
      {"abc2147483648", 0},
      {"abc99999999999999999999", 0},
      {"abc12x", 0},
      {"abc-", 0},
      {"abc", 0},
      {"ab", 0},
      {"", 0},
      {"abc\xA3\xB1\xA3\xB2", 0},  // full-width digits in GBK are not digits
      {"abc0x1F", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberAfterPrefix(c.text), c.expected) << c.text;
  }
}

// The first element starts both results, even when it is 0; only later zeros are passed over. In
// {-3, 0, -5} the maximum is therefore -3, not 0.
TEST(MinMaxNonZero, SkipZerosAfterTheFirstElement) {
  struct Case {
    std::vector<double> values;
    double min;
    double max;
  };
  const Case cases[] = {
      {{}, 0, 0},
      {{0}, 0, 0},
      {{4, 0, 2}, 2, 4},
      {{0, 5, 3}, 0, 5},    // a leading 0 stays the minimum...
      {{0, -1, 3}, -1, 3},  // ...unless a negative element follows
      {{-3, 0, -5}, -5, -3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MinNonZero(c.values), c.min);
    EXPECT_EQ(MaxNonZero(c.values), c.max);
  }
}

TEST(MatchesMask, WildcardsWithoutRegardToCase) {
  EXPECT_TRUE(MatchesMask("a.cod", "*.COD"));
  EXPECT_TRUE(MatchesMask("0.自选.Sel", "*.Sel"));
  EXPECT_TRUE(MatchesMask("ab.txt", "a?.*"));
  EXPECT_FALSE(MatchesMask("a.code", "*.COD"));
  EXPECT_FALSE(MatchesMask("cod", "*.COD"));
  // With no 'b' in the text, a matcher that tries each way to split 200 characters over 50 stars
  // would practically never finish.
  EXPECT_FALSE(MatchesMask(std::string(200, 'a'), std::string(50, '*') + "b*"));
}

class ListFileNamesTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetExeFolder(folder_.Path()); }
  test::TempFolder folder_;
};

TEST_F(ListFileNamesTest, SortedNamesWithoutExtension) {
  folder_.Write("MCODE/b.COD", "x");
  folder_.Write("MCODE/a.cod", "x");
  folder_.Write("MCODE/c.txt", "x");
  std::filesystem::create_directories(folder_.Path() / "MCODE" / "d.COD");
  std::vector<std::string> names = {"stale"};
  // The old content goes, the directory d.COD is not listed though its name fits, and the
  // extension matches in either case.
  ListFileNames("MCODE\\*.COD", &names);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));

  ListFileNames("missing\\*.COD", &names);
  EXPECT_TRUE(names.empty());
  ListFileNames("MCODE\\*.COD", nullptr);  // no list: nothing happens
}

TEST_F(ListFileNamesTest, AFileNamedByItsExtensionAloneIsListedWhole) {
  folder_.Write("CodeType/.Type", "x");
  folder_.Write("CodeType/金属.Type", "x");
  std::vector<std::string> names;
  // Cutting the extension off ".Type" would leave an empty name, so it stays whole, and
  // ListedFileName must not append the extension to it again.
  ListFileNames("CodeType\\*.Type", &names);
  EXPECT_EQ(names, (std::vector<std::string>{".Type", "金属"}));
  // Each name leads back to its own file.
  for (const std::string& name : names) {
    EXPECT_TRUE(std::filesystem::is_regular_file(folder_.Path() / "CodeType" / ListedFileName(name, ".Type"))) << name;
  }
  EXPECT_EQ(ListedFileName(".TYPE", ".Type"), ".TYPE");
  EXPECT_EQ(ListedFileName("a.Type", ".Type"), "a.Type.Type");
}

TEST_F(ListFileNamesTest, BlockListsAreTheNamesWithADot) {
  folder_.Write("cfg/.Sel", "x");  // ".Sel" has no prefix: no block
  folder_.Write("cfg/0.自选.Sel", "x");
  folder_.Write("cfg/商品排名.Sel", "x");
  folder_.Write("cfg/B.Metals.sel", "x");
  folder_.Write("cfg/Config.dat", "x");
  std::vector<std::string> names;
  ListFileNamesWith("cfg\\*.Sel", &names, '.');
  // The dot is looked for in the name without its extension, so 商品排名 is left out while B.Metals
  // stays.
  EXPECT_EQ(names, (std::vector<std::string>{"0.自选", "B.Metals"}));
}

}  // namespace
}  // namespace qerno::channel

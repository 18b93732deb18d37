// Code lookups and the text converters: the preferred form of a run wherever the
// search lands in it, round trips, and the byte rules that keep the result no longer
// than the text.
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "charconv/code_conversion.h"
#include "charconv/code_tables.h"

namespace {

using namespace qerno::charconv;

int32_t CodeOf(const std::string& twoBytes) {
  EXPECT_EQ(twoBytes.size(), 2u);
  return static_cast<unsigned char>(twoBytes[0]) << 8 | static_cast<unsigned char>(twoBytes[1]);
}

struct CodeCase {
  int32_t from;
  int32_t to;
};

TEST(CodeLookup, GbkToBig5GivesThePreferredForm) {
  const CodeCase cases[] = {
      {0xB9FA, 0xB0EA},  // 国 -> 國
      {0xB2A2, 0xA8C3},  // 并 -> 並, the first of three rows
      {0xB8C9, 0xA47A},  // 干 -> 干 itself, before 乾 幹 榦
      {0xB7A2, 0xB56F},  // 发 -> 發, not 髮
      {0xC5CC, 0xBA6E},  // 盘 -> 槃
      {0xC3C9, 0xBB58},  // 蒙
      {0xD4DC, 0xF5C1},  // 攒 -> 儹
      {0xD4BF, 0xC5D4},  // 钥 -> 籥
      {0x3F3F, 0xF9D6},  // "??" -> the first ETEN hanzi
      {0xB5FA, 0xB5FA},  // 碟 has no row: unchanged
      {0xD6F8, 0xD6F8},  // 著 has no row
      {0x0000, 0x0000},
      {0xFFFF, 0xFFFF},
  };
  for (const CodeCase& c : cases) EXPECT_EQ(CodeOf(GBKCodeToBig5(c.from)), c.to) << std::hex << c.from;
}

TEST(CodeLookup, Big5ToGbk) {
  const CodeCase cases[] = {
      {0xB0EA, 0xB9FA}, {0xA8C3, 0xB2A2}, {0xA67D, 0xB2A2}, {0xA8D6, 0xB2A2}, {0xBE76, 0xB7A2},
      {0xF9D6, 0x3F3F}, {0xF9DC, 0x3F3F}, {0xA140, 0xA1A1},
      // no keys: their own two bytes
      {0xB17F, 0xB17F}, {0xB1A0, 0xB1A0}, {0xC6A1, 0xC6A1}, {0xC8FE, 0xC8FE}, {0xF9DD, 0xF9DD},
      {0xF9FE, 0xF9FE}, {0x0041, 0x0041},
  };
  for (const CodeCase& c : cases) EXPECT_EQ(CodeOf(Big5CodeToGBK(c.from)), c.to) << std::hex << c.from;
}

TEST(CodeLookup, OutOfRangeCodesComeBackAsTheirLowTwoBytes) {
  EXPECT_EQ(GBKCodeToBig5(0x12B9FA), std::string("\xB9\xFA", 2));  // not 国: no key is that large
  EXPECT_EQ(Big5CodeToGBK(-1), std::string("\xFF\xFF", 2));
}

// Every row of both tables, so that a search that lands in the middle of a run, or at
// either end of a table, is covered.
TEST(CodeLookup, EveryKeyAndRoundTrip) {
  for (int i = 0; i < CodePairCount; ++i) {
    const TCodePair& row = GBKToBig5Table[i];
    const bool first = i == 0 || GBKToBig5Table[i - 1].Key != row.Key;
    const int32_t preferred = CodeOf(GBKCodeToBig5(row.Key));
    if (first) {
      ASSERT_EQ(preferred, row.Value) << "row " << i + 1;
    }
    // A GBK code with a row survives the round trip.
    ASSERT_EQ(CodeOf(Big5CodeToGBK(preferred)), row.Key) << "row " << i + 1;
  }
  for (int i = 0; i < CodePairCount; ++i) {
    const TCodePair& row = Big5ToGBKTable[i];
    ASSERT_EQ(CodeOf(Big5CodeToGBK(row.Key)), row.Value) << "row " << i + 1;
  }
  // A Big5 code survives only when it is the first of its run: 髮 comes back as 發.
  EXPECT_EQ(CodeOf(GBKCodeToBig5(CodeOf(Big5CodeToGBK(0xBE76)))), 0xB56F);
  EXPECT_EQ(CodeOf(GBKCodeToBig5(CodeOf(Big5CodeToGBK(0xBAD0)))), 0xBA6E);  // 碟 -> 盘 -> 槃
}

struct TextCase {
  const char* name;
  std::string in;
  std::string out;
};

TEST(TextConversion, GbkToBig5ByteRules) {
  const TextCase cases[] = {
      {"empty", "", ""},
      {"ASCII only", "IF2406 ok?", "IF2406 ok?"},
      {"mixed", "A\xB9\xFA" "1\xBB\xAA", "A\xB0\xEA" "1\xB5\xD8"},  // A国1华 -> A國1華
      {"question marks stay", "??", "??"},
      {"no row", "\xB5\xFA", "\xB5\xFA"},  // 碟
      {"lone lead byte at the end is dropped", "\xB9\xFA\xB9", "\xB0\xEA"},
      {"lead byte joins the ASCII byte after it", std::string("\x81\x41X", 3), std::string("\x81\x41X", 3)},
      {"lead byte joins a NUL", std::string("\xB9\x00\x41", 3), std::string("\xB9\x00\x41", 3)},
      {"bytes 80 and FF are lead bytes too", "\x80\xFF\xFF", "\x80\xFF"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(GBKToBig5(c.in), c.out) << c.name;
}

TEST(TextConversion, Big5ToGbkByteRules) {
  const TextCase cases[] = {
      {"empty", "", ""},
      {"ASCII only", "cu2406", "cu2406"},
      {"one kept, one simplified", "\xEA\xC0\xF2\xAA", "\xBA\x4A\xB9\x59"},  // 篔簹 -> 篔筜
      {"ETEN hanzi", "\xF9\xD6", "??"},
      {"trail byte below 80", "\xA4\x40=", "\xD2\xBB="},  // 一
      {"unknown code passes", "\xC6\xA1", "\xC6\xA1"},
      {"lone lead byte at the end is dropped", "x\xB0", "x"},
      // GBK 碟 passed through unchanged reads as Big5 詠, which becomes 咏.
      {"no-row code read as the other code page", "\xB5\xFA", "\xD3\xBD"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(Big5ToGBK(c.in), c.out) << c.name;
}

// Callers write the result back into the fixed-size field the text came from.
TEST(TextConversion, ResultIsNeverLongerThanTheText) {
  std::string text;
  uint32_t seed = 12345;
  for (int round = 0; round < 2000; ++round) {
    seed = seed * 1103515245 + 12345;
    text.push_back(static_cast<char>(seed >> 16));
    const size_t expected = [&] {
      size_t n = 0;
      for (size_t i = 0; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) < 0x80) ++n;
        else if (i + 1 < text.size()) n += 2, ++i;
      }
      return n;
    }();
    ASSERT_EQ(GBKToBig5(text).size(), expected);
    ASSERT_EQ(Big5ToGBK(text).size(), expected);
  }
}

TEST(TextConversion, RunsFromManyThreadsWithoutSetUp) {
  InitCodeTables();  // a no-op, however often it is called
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  for (size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&results, t] {
      for (int i = 0; i < 2000; ++i) results[t] = GBKToBig5("\xB9\xFA\xBC\xCA");  // 国际
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& r : results) EXPECT_EQ(Big5ToGBK(r), "\xB9\xFA\xBC\xCA");
}

}  // namespace

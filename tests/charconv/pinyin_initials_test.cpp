// The generated initial-letter table of the code search: the layout the code search
// indexes by, a few well-known readings, and what non-hanzi codes hold.
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

namespace {

const unsigned char kTable[] = {
#include "pinyin_initials.inc"
};

unsigned char InitialOf(unsigned lead, unsigned trail) { return kTable[(lead - 0xA1) * 94 + (trail - 0xA1)]; }

TEST(PinyinInitialsTable, CoversRowsAndColumnsA1ToFE) { EXPECT_EQ(sizeof kTable, 8836u); }

TEST(PinyinInitialsTable, GivesTheUpperCaseInitialOfKnownHanzi) {
  struct Case {
    unsigned code;  // GBK
    const char* name;
    char initial;
  };
  const Case cases[] = {
      {0xD6D0, "zhong", 'Z'}, {0xB9FA, "guo", 'G'},  {0xCDAD, "tong", 'T'}, {0xC2C1, "lv", 'L'},
      {0xD2F8, "yin", 'Y'},   {0xB6B9, "dou", 'D'},  {0xC3DE, "mian", 'M'}, {0xB0A1, "a (first hanzi)", 'A'},
      {0xD7F9, "zuo (last of level 1)", 'Z'},         {0xD8A1, "first of level 2", 'C'},
      {0xC6DA, "qi", 'Q'},    {0xBBF5, "huo", 'H'},  {0xB8D6, "gang", 'G'}, {0xCFC2, "xia", 'X'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InitialOf(c.code >> 8, c.code & 0xFF), static_cast<unsigned char>(c.initial)) << c.name;
  }
}

TEST(PinyinInitialsTable, FullWidthDigitsAndLettersGiveTheirAsciiForm) {
  for (unsigned i = 0; i < 10; ++i) EXPECT_EQ(InitialOf(0xA3, 0xB0 + i), '0' + i);
  for (unsigned i = 0; i < 26; ++i) {
    EXPECT_EQ(InitialOf(0xA3, 0xC1 + i), 'A' + i);  // upper case
    EXPECT_EQ(InitialOf(0xA3, 0xE1 + i), 'A' + i);  // lower case, upper-cased like the rest
  }
}

TEST(PinyinInitialsTable, OtherCodesHoldAByteNoSearchTextHolds) {
  // full-width comma, ideographic space, Greek alpha, a hiragana, user-defined and
  // unassigned codes
  const unsigned codes[] = {0xA3AC, 0xA1A1, 0xA6A1, 0xA4A2, 0xAAA1, 0xF8A1, 0xFEFE, 0xD7FA};
  for (unsigned code : codes) EXPECT_EQ(InitialOf(code >> 8, code & 0xFF), 0x7F) << std::hex << code;
  // Every entry is an upper-case letter, a digit or that byte: never 0, never lower case.
  for (unsigned char b : kTable) {
    EXPECT_TRUE((b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == 0x7F) << int(b);
  }
}

TEST(PinyinInitialsTable, EveryGb2312HanziHasALetter) {
  for (unsigned lead = 0xB0; lead <= 0xF7; ++lead) {
    for (unsigned trail = 0xA1; trail <= 0xFE; ++trail) {
      if (lead == 0xD7 && trail > 0xF9) continue;  // the five empty codes after the last level-1 hanzi
      const unsigned char b = InitialOf(lead, trail);
      EXPECT_TRUE(b >= 'A' && b <= 'Z') << std::hex << lead << trail;
    }
  }
}

}  // namespace

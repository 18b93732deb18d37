#include "quotechannel/store/code_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/text_codec.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::channel {
namespace {

// GBK bytes of a few names, with their readings' initials from the built-in table.
const std::string kCopper = "\xCD\xAD";  // tong
const std::string kAluminium = "\xC2\xC1";  // lv
const std::string kSilver = "\xD2\xF8";  // yin

size_t EntryOf(uint8_t lead, uint8_t trail) { return size_t{lead - 0xA1u} * 94 + (trail - 0xA1u); }

// A table with exactly kPinyinTableSize bytes on the heap, so a lookup past it is caught.
std::vector<uint8_t> SmallTable() {
  std::vector<uint8_t> table(kPinyinTableSize, 0);
  table[EntryOf(0xCD, 0xAD)] = 't';
  table[EntryOf(0xFE, 0xFE)] = 'z';
  return table;
}

// Text without a terminator after it, so a read past its end is caught.
std::string PinyinOfExact(const std::string& bytes, std::span<const uint8_t> table) {
  auto copy = std::make_unique<char[]>(bytes.size());
  std::memcpy(copy.get(), bytes.data(), bytes.size());
  return PinyinInitials(std::string_view(copy.get(), bytes.size()), table);
}

TEST(PinyinInitials, LooksUpOnlyPairsInsideTheTable) {
  const std::vector<uint8_t> table = SmallTable();
  struct Case {
    std::string gbk;
    std::string expected;
  };
  const Case cases[] = {
      {kCopper + " ab1", "TAB1"},              // the space is dropped, letters upper-cased
      {"\xFE\xFE", "Z"},                        // the last entry of the table
      {"\x81\x40", "\x81\x40"},                 // a trail byte below 0xA1: copied byte by byte
      {"\xA1\x7F", "\xA1\x7F"},
      {"\xFF\xA1", "\xFF\xA1"},                 // 0xFF is no lead of the table
      {"\xA1\xFF", "\xA1\xFF"},
      {"x\xCD", "X\xCD"},                       // a lead byte at the end: nothing read past it
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PinyinOfExact(c.gbk, table), c.expected);
  }
}

TEST(PinyinInitials, TooShortATableCountsAsZero) {
  const std::vector<uint8_t> shortTable(100, 'q');
  EXPECT_EQ(PinyinOfExact(kCopper + "a", shortTable), std::string("\0A", 2));
}

TEST(PinyinInitials, BuiltInTable) {
  EXPECT_EQ(PinyinInitials(kCopper + kAluminium + " 2401"), "TL2401");
  EXPECT_EQ(PinyinInitialTable().size(), kPinyinTableSize);
}

class SearchCodesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedCodes_ = std::make_unique<std::array<TCodeEntry, kCodeSlots>>(CodeTable);
    savedWizard_ = WizardEntries;
    std::fill(CodeTable.begin(), CodeTable.end(), TCodeEntry{});
    WizardEntries = {};
  }
  void TearDown() override {
    CodeTable = *savedCodes_;
    WizardEntries = savedWizard_;
  }
  static void SetCode(int slot, const char* code, const std::string& gbkName) {
    TCodeEntry& e = CodeTable[slot];
    std::memcpy(e.Code, code, std::min<size_t>(std::strlen(code), sizeof e.Code));
    std::memcpy(e.Name, gbkName.data(), gbkName.size());
  }
  static std::vector<std::string> Search(const char* typed, bool includeFixed = false, int limit = 100) {
    std::vector<std::string> list = {"stale"};
    SearchCodes(typed, &list, includeFixed, limit);
    return list;
  }
  std::unique_ptr<std::array<TCodeEntry, kCodeSlots>> savedCodes_;
  std::array<TCode, kWizardEntryCount> savedWizard_;
};

TEST_F(SearchCodesTest, BestPositionFirstThenCandidateOrder) {
  SetCode(0, "XCU001", kAluminium);       // "CU" at 2 of the code
  SetCode(1, "CU2401", kCopper + "2401");  // at 1
  SetCode(2, "AL2401", kAluminium + "2401");
  SetCode(3, "AG2401", kSilver + "CU");   // initials "YCU": at 2
  SetCode(4, "CU2402", kCopper);          // at 1
  EXPECT_EQ(Search("cu"), (std::vector<std::string>{
                              "CU2401  铜2401", "CU2402  铜", "XCU001  铝", "AG2401  银CU"}));
}

TEST_F(SearchCodesTest, ExactCodeComesFirstAndInitialsMatchToo) {
  SetCode(0, "TL0001", "x");
  SetCode(1, "AL2401", kCopper + kAluminium);  // initials "TL"
  SetCode(2, "TL", kSilver);
  // "TL" matches all three at position 1; the exact code goes to the top.
  EXPECT_EQ(Search("tl"), (std::vector<std::string>{"TL      银", "TL0001  x", "AL2401  铜铝"}));
}

TEST_F(SearchCodesTest, CodesMatchWhateverTheirCaseAndKeepItInTheList) {
  SetCode(0, "cu2701", kCopper + "2701");
  SetCode(1, "IF2701", kSilver);
  for (const char* typed : {"cu2701", "CU2701", "Cu27"}) {
    EXPECT_EQ(Search(typed), std::vector<std::string>{"cu2701  铜2701"}) << typed;
  }
  EXPECT_EQ(Search("if2701"), std::vector<std::string>{"IF2701  银"});
  // The second byte of a double-byte character is no letter, in the code or in the key:
  // two characters that differ only there stay apart.
  SetCode(2, "X\xCD\x61", kSilver);
  const std::string lower = platform::GbkToUtf8("\xCD\x61");
  const std::string upper = platform::GbkToUtf8("\xCD\x41");
  ASSERT_FALSE(lower.empty());
  ASSERT_FALSE(upper.empty());
  EXPECT_EQ(Search(lower.c_str()).size(), 1u);
  EXPECT_TRUE(Search(upper.c_str()).empty());
}

TEST_F(SearchCodesTest, MatchesUpToTheTenthPosition) {
  SetCode(0, "A00001", "abcdefghiXY");  // "XY" at position 10 of the initials
  SetCode(1, "A00002", "abcdefghijXY");  // at 11: not taken
  SetCode(2, "A00003", "XY");
  EXPECT_EQ(Search("xy"), (std::vector<std::string>{"A00003  XY", "A00001  abcdefghiXY"}));
}

TEST_F(SearchCodesTest, EmptyTextListsFixedEntriesThenInstrumentsUpToLimitPlusOne) {
  WizardEntries[1] = {"01", "热键   F1"};
  WizardEntries[2] = {"02", "热键   F2"};  // entry 0 has no code and is skipped
  SetCode(0, "CU2401", kCopper);
  SetCode(1, "AL2401", kAluminium);
  SetCode(2, "   ", kSilver);  // blank code: never listed
  SetCode(3, "AG2401", kSilver);

  EXPECT_EQ(Search("", true, 100), (std::vector<std::string>{
                                      "01      热键   F1", "02      热键   F2", "CU2401  铜",
                                      "AL2401  铝", "AG2401  银"}));
  EXPECT_EQ(Search(" ", true, 2).size(), 3u);
  EXPECT_EQ(Search("", false, 0), (std::vector<std::string>{"CU2401  铜"}));
  EXPECT_TRUE(Search("", false, -1).empty());
}

TEST_F(SearchCodesTest, FixedEntriesAreSearchedOnlyWhenAsked) {
  WizardEntries[25] = {"*5", "均线"};
  SetCode(0, "CU2401", kCopper);
  EXPECT_EQ(Search("*5", true), (std::vector<std::string>{"*5      均线"}));
  EXPECT_TRUE(Search("*5", false).empty());
}

TEST_F(SearchCodesTest, LastSlotIsNotSearchedAndFullFieldsStayInside) {
  SetCode(kMaxCodeIndex, "ZZ0001", kCopper);
  std::memset(CodeTable[7].Name, 'N', sizeof CodeTable[7].Name);  // no terminator at all
  SetCode(7, "ZZ0002", "");
  const std::vector<std::string> found = Search("zz");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], "ZZ0002  " + std::string(sizeof CodeTable[7].Name, 'N'));
  SearchCodes("zz", nullptr, true, 10);  // no list: nothing happens
}

}  // namespace
}  // namespace qerno::channel

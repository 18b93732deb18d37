/*
 * Exercises the loading of the code table and the lookups over it. The fixture points the program
 * folder at a temporary one and empties the global table, a test writes raw record files there,
 * and LoadCodeTable turns them into CodeTable, CodeCount and CodeKindBytes. The finders then
 * search that shared table, so they depend on a load having run first. Names are stored as GBK
 * bytes, and the tests convert them to UTF-8 before comparing. The contract-code test needs no
 * table, only a fixed clock.
 */
#include "quotechannel/store/code_table.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/text_codec.h"
#include "quotechannel/store/quote_records.h"
#include "support/temp_folder.h"

namespace qerno::channel {
namespace {

// One 32-byte record of the server's code-table file.
std::string CodeRecord(std::string_view nameGbk, std::string_view trade, std::string_view code,
                       uint8_t kind = 1, uint8_t decimals = 2, uint16_t open = 240,
                       uint16_t close = 600) {
  // Zero bytes fill the record first, so a text shorter than its field stays NUL-padded. Each copy
  // is capped at its field's width (8 bytes at 0, 6 at 8, 6 at 14), which keeps a long argument
  // from running into the next field.
  std::string r(32, '\0');
  std::memcpy(r.data(), nameGbk.data(), std::min<size_t>(nameGbk.size(), 8));
  std::memcpy(r.data() + 8, trade.data(), std::min<size_t>(trade.size(), 6));
  std::memcpy(r.data() + 14, code.data(), std::min<size_t>(code.size(), 6));
  r[22] = static_cast<char>(kind);
  r[23] = static_cast<char>(decimals);
  std::memcpy(r.data() + 24, &open, 2);
  std::memcpy(r.data() + 30, &close, 2);
  return r;
}

// CodeTable and CodeCount are globals that outlive a test; without the reset in SetUp, entries
// loaded by an earlier test would still be found here.
class CodeTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(dir_.Path());
    CodeTable.fill(TCodeEntry{});
    CodeCount = 0;
  }
  std::string Name(int i) const {
    const TCodeEntry& e = CodeTable[static_cast<size_t>(i)];
    return platform::GbkToUtf8(platform::FixedField(e.Name, sizeof e.Name));
  }
  test::TempFolder dir_;
};

TEST_F(CodeTableTest, MissingFilesAreCreatedEmpty) {
  LoadCodeTable();
  EXPECT_EQ(CodeCount, 0);
  EXPECT_EQ(CodeKindBytes, 0u);
  EXPECT_TRUE(std::filesystem::exists(dir_.Path() / "CodeTableEx.dat"));
  EXPECT_TRUE(std::filesystem::exists(dir_.Path() / "CodeType.dat"));
}

TEST_F(CodeTableTest, WholeRecordsWithTheirFields) {
  // Three records make 96 bytes and the four Q bytes bring the file to 100, so 100 / 32 gives
  // three whole records with four bytes left over.
  std::string file = CodeRecord("IF  ", "IF01", "IF2401", 3, 1, 555, 900) +
                     CodeRecord("cu", "cu01", "cu2401") + CodeRecord("", "x", "ZZ0001");
  dir_.Write("CodeTableEx.dat", file + std::string(4, 'Q'));  // 100 bytes
  dir_.Write("CodeType.dat", std::string(5000, '\x07'));
  LoadCodeTable();
  ASSERT_EQ(CodeCount, 3);
  const TCodeEntry& e = CodeTable[0];
  EXPECT_EQ(Name(0), "IF  ");
  EXPECT_EQ(platform::FixedField(e.Code, 6), "IF2401");
  EXPECT_EQ(platform::FixedField(e.TradeCode, 6), "IF01");
  EXPECT_EQ(e.Kind, 3);
  EXPECT_EQ(e.Decimals, 1);
  EXPECT_EQ(static_cast<int>(e.OpenMinute), 555);
  EXPECT_EQ(static_cast<int>(e.CloseMinute), 900);
  // An empty name stays empty, but the record's other fields are taken.
  EXPECT_EQ(Name(2), "");
  EXPECT_EQ(platform::FixedField(CodeTable[2].Code, 6), "ZZ0001");
  EXPECT_TRUE(CodeTable[3].Code[0] == 0);  // the partial fourth record is not one
  EXPECT_EQ(CodeKindBytes, kCodeKindBufferBytes);
}

// The first record's name carries two trailing spaces while the ini key has none, so the match
// works on the trimmed name. The lookup must happen before the name is replaced.
TEST_F(CodeTableTest, NameChangesByTrimmedShortName) {
  std::string longName;
  for (int i = 0; i < 200; ++i) longName += "铜";  // 400 GBK bytes
  dir_.Write("CodeTableEx.dat", CodeRecord(platform::Utf8ToGbk("沪铜  "), "cu", "cu2401") +
                                    CodeRecord("IF", "IF", "IF2401") + CodeRecord("al", "al", "al2401"));
  dir_.Write("namechange.ini", platform::Utf8ToGbk("[Namechange]\r\n沪铜=沪铜主力\r\nIF=" + longName +
                                                   "\r\nal=\r\n"));
  LoadCodeTable();
  EXPECT_EQ(Name(0), "沪铜主力");
  // Cut to 250 bytes without splitting a character: 125 characters.
  EXPECT_EQ(platform::Utf8ToGbk(Name(1)).size(), 250u);
  EXPECT_EQ(Name(1), longName.substr(0, 125 * 3));
  // A key with nothing after the equals sign counts as a change too: the name becomes empty
  // instead of staying "al".
  EXPECT_EQ(Name(2), "");
}

// Records 1 and 3 share the code IF24, and the lookup must return 1, the first of them. Trade
// codes are trimmed on both sides, names only in the table, and codes not at all.
TEST_F(CodeTableTest, Finders) {
  dir_.Write("CodeTableEx.dat", CodeRecord(" A1 ", " t1 ", "IF2401") + CodeRecord("B2", "t2", "IF24") +
                                    CodeRecord(platform::Utf8ToGbk("沪铜"), "t3", "cu2401") +
                                    CodeRecord("dup", "t4", "IF24"));
  LoadCodeTable();
  struct Case {
    const char* what;
    int got, expected;
  } cases[] = {
      {"code full width", FindCodeIndex("IF2401"), 0},
      {"code shorter", FindCodeIndex("IF24"), 1},
      {"code is not a prefix", FindCodeIndex("IF240"), -1},
      {"code padded", FindCodeIndex("IF24 "), -1},
      {"empty code", FindCodeIndex(""), -1},
      {"trade code trimmed", FindCodeByTradeCode("  t1"), 0},
      {"trade code missing", FindCodeByTradeCode("t9"), -1},
      {"name trimmed in the table", FindCodeByName("A1"), 0},
      {"name argument not trimmed", FindCodeByName(" A1"), -1},
      {"name in GBK", FindCodeByName("沪铜"), 2},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

// With the clock in 2026, a code ending in exactly three digits gets the tens digit 2 in front of
// them: IF701 becomes IF2701. Two or four digits, a letter among the digits, or no digits leave
// the code as it is.
TEST(WidenContractCode, AddsTheTensOfTheYear) {
  platform::LocalDateTime now{};
  now.year = 2026;
  now.month = 3;
  now.day = 4;
  platform::SetClockForTest(now);
  const std::pair<const char*, const char*> cases[] = {
      {"IF701", "IF2701"}, {"IF2701", "IF2701"}, {"cu12", "cu12"}, {"701", "2701"},
      {"IF7a1", "IF7a1"},  {"", ""},              {"SR", "SR"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(WidenContractCode(in), out) << in;
  // The clock is shared by the whole process, so the fixed date is replaced by an empty function
  // before later tests run.
  platform::SetClockForTest(std::function<platform::LocalDateTime()>{});
}

}  // namespace
}  // namespace qerno::channel

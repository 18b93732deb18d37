/*
 * Writes small workbooks into a temporary folder and reads them back with the test reader, so the
 * checks rest on what the saved file holds. The first test follows texts from the callback to
 * their cell references, cell types and sheet name. The second puts one good workbook on disk,
 * lets three further writes fail, and then checks that it still reads "old" and that no stray
 * entry is left.
 */
#include "platform/xlsx_sheet.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "platform/text_codec.h"
#include "support/temp_folder.h"
#include "support/xlsx_reader.h"

namespace qerno::platform {
namespace {

namespace fs = std::filesystem;

TEST(WriteXlsxSheet, TextsLandAsTextCellsNeverAsFormulas) {
  test::TempFolder folder;
  const fs::path path = folder.Path() / "报价.xlsx";
  // Only the first cell is handed over as GBK bytes; A1 must still read back as the same
  // characters in UTF-8.
  const std::vector<std::vector<std::string>> rows = {
      {Utf8ToGbk("名称"), "最新价", "=cmd|' /C calc'!A0"},
      {"沪铜2501", "71230", "@SUM(A1:A2)"},
      {"+1+1", "-2", ""},
      {"a<b&c>\"d\"", "  blanks  ", "line\nbreak"},
  };
  // The callback gets zero-based indexes: r = 3, c = 2 supplies the text expected at C4.
  const XlsxResult result = WriteXlsxSheet(path, "报价", 4, 3, [&](int32_t r, int32_t c) { return rows[r][c]; });
  ASSERT_TRUE(result.ok) << result.error;
  std::map<std::string, std::string> kinds;
  const auto cells = test::SheetTexts(path, &kinds);
  const std::map<std::string, std::string> expected = {
      {"A1", "名称"},        {"B1", "最新价"},     {"C1", "=cmd|' /C calc'!A0"},
      {"A2", "沪铜2501"},    {"B2", "71230"},      {"C2", "@SUM(A1:A2)"},
      {"A3", "+1+1"},        {"B3", "-2"},         {"A4", "a<b&c>\"d\""},
      {"B4", "  blanks  "},  {"C4", "line\nbreak"},
  };
  EXPECT_EQ(cells, expected);
  for (const auto& [ref, kind] : kinds) EXPECT_EQ(kind, "inlineStr") << ref;  // text, no formula
  // rows[2][2] is empty, and an empty text gets no cell at all, so C3 is missing from both maps.
  EXPECT_EQ(kinds.count("C3"), 0u);
  const auto workbook = test::ReadZipMember(path, "xl/workbook.xml");
  ASSERT_TRUE(workbook);
  EXPECT_NE(workbook->find("name=\"报价\""), std::string::npos);
}

TEST(WriteXlsxSheet, AFailedWriteReportsAndLeavesTheOldFile) {
  test::TempFolder folder;
  const fs::path path = folder.Path() / "out.xlsx";
  ASSERT_TRUE(WriteXlsxSheet(path, {}, 1, 1, [](int32_t, int32_t) { return "old"; }).ok);
  // Too large for a worksheet.
  XlsxResult result = WriteXlsxSheet(path, {}, 1048577, 1, [](int32_t, int32_t) { return "x"; });
  // 1048577 is one past the 1,048,576 rows a worksheet can have. This attempt aims at the good
  // file itself, which gives the check for "old" further down its point.
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(result.error.empty());
  // A folder that can't be written.
  fs::create_directories(folder.Path() / "locked");
  ::chmod((folder.Path() / "locked").c_str(), 0500);
  // Root may write whatever the mode bits say, so this case holds only for other users.
  if (::geteuid() != 0) {
    result = WriteXlsxSheet(folder.Path() / "locked" / "x.xlsx", {}, 1, 1, [](int32_t, int32_t) { return "x"; });
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.empty());
  }
  ::chmod((folder.Path() / "locked").c_str(), 0700);
  // A path that is a folder: the rename fails and nothing is left behind.
  fs::create_directories(folder.Path() / "dir.xlsx" / "inner");
  result = WriteXlsxSheet(folder.Path() / "dir.xlsx", {}, 1, 1, [](int32_t, int32_t) { return "x"; });
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(test::SheetTexts(path), (std::map<std::string, std::string>{{"A1", "old"}}));
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(folder.Path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 3);  // out.xlsx, locked, dir.xlsx: no temporary file
}

}  // namespace
}  // namespace qerno::platform

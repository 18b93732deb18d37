/*
 * Exports string grids to xlsx files and reads them back to check what was written. The first test
 * covers a single export, cell by cell. The second drives one timer object through a fixed series
 * of Bind and Tick calls, so its steps depend on their order: each starts from the tick count and
 * the file that the step before left behind.
 */
#include "quotetable/excel_export.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "quotetable/string_grid.h"
#include "support/temp_folder.h"
#include "support/xlsx_reader.h"

namespace qerno::quotetable {
namespace {

namespace fs = std::filesystem;

// The first row sets the column count, so rows must not be empty and no later row may be longer.
void Fill(TStringGrid& grid, const std::vector<std::vector<std::string>>& rows) {
  grid.SetRowCount(static_cast<int32_t>(rows.size()));
  grid.SetColCount(static_cast<int32_t>(rows[0].size()));
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) grid.SetCells(int32_t(c), int32_t(r), rows[r][c]);
  }
}

TEST(ExcelExport, EveryGridCellLandsAtItsWorksheetCell) {
  test::TempFolder folder;
  TStringGrid grid;
  Fill(grid, {{"名称", "最新价", "涨跌"}, {"沪铜2501", "71230", "=HYPERLINK(\"x\")"}, {"沪铝2501", "", "-15"}});
  const fs::path path = folder.Path() / "报价.xlsx";
  const auto result = ExportGridToExcel(grid, path);
  ASSERT_TRUE(result.ok) << result.error;
  std::map<std::string, std::string> kinds;
  const auto cells = test::SheetTexts(path, &kinds);
  // Column c and row r of the grid become letter c and number r + 1, so (2, 1) is C2. The empty
  // cell B3 is not expected among the texts read back.
  const std::map<std::string, std::string> expected = {
      {"A1", "名称"},     {"B1", "最新价"}, {"C1", "涨跌"},  {"A2", "沪铜2501"},
      {"B2", "71230"},    {"C2", "=HYPERLINK(\"x\")"},     {"A3", "沪铝2501"}, {"C3", "-15"}};
  EXPECT_EQ(cells, expected);
  // The text that begins with an equals sign must stay a string and not turn into a formula.
  EXPECT_EQ(kinds["C2"], "inlineStr");
}

TEST(ExcelExport, TheTimerExportRunsEveryNthTickWhileLoggedIn) {
  test::TempFolder folder;
  TStringGrid grid;
  Fill(grid, {{"名称"}, {"沪铜2501"}});
  std::vector<std::string> failures;
  TExcelTimerExport timer;
  timer.OnFailure = [&](const std::string& text, const std::string&) { failures.push_back(text); };

  // Nothing bound: the ticks write nothing and never fail.
  timer.Bind({}, 4);
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(timer.Tick(true, &grid));
  EXPECT_TRUE(failures.empty());

  const fs::path path = folder.Path() / "auto.xlsx";
  timer.Bind(path, 3);  // 3 and below: off
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(timer.Tick(true, &grid));
  EXPECT_FALSE(fs::exists(path));

  timer.Bind(path, 4);
  std::vector<int> written;
  // Tick 4 writes; 5, 6 and 7 count, 8 does not, so 9 is the fourth counted tick.
  for (int i = 1; i <= 9; ++i) {
    if (timer.Tick(i != 8, &grid)) written.push_back(i);  // logged out at 8: that tick does not count
  }
  EXPECT_EQ(written, (std::vector<int>{4, 9}));
  EXPECT_EQ(test::SheetTexts(path)["A2"], "沪铜2501");

  // Rewritten whole: the new cells, no temporary left beside it.
  grid.SetCells(0, 1, "沪铝2501");
  // The write at tick 9 started the count again, so exactly four ticks bring the next one.
  for (int i = 0; i < 4; ++i) timer.Tick(true, &grid);
  EXPECT_EQ(test::SheetTexts(path)["A2"], "沪铝2501");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);

  // A failing file is reported once, and again only after a success.
  fs::create_directories(folder.Path() / "dir.xlsx" / "x");
  timer.Bind(folder.Path() / "dir.xlsx", 4);
  // The target is a folder with something in it, which a file cannot replace. Twelve ticks make
  // the export due three times, yet one failure is expected.
  for (int i = 0; i < 12; ++i) timer.Tick(true, &grid);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].rfind(kExcelFailedText, 0), 0u);
}

}  // namespace
}  // namespace qerno::quotetable

#include "quotetable/ui/excel_export_view.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "quotetable/excel_export.h"
#include "quotetable/string_grid.h"
#include "support/temp_folder.h"

namespace qerno::quotetable {
namespace {

TEST(ExportGridFromMenu, WritesTheChosenFileAndTellsOfAFailure) {
  test::TempFolder folder;
  TStringGrid grid;
  grid.SetRowCount(2);
  grid.SetColCount(2);
  grid.SetCells(0, 0, "名称");
  std::vector<std::string> shown;
  TDialogMessages messages;
  messages.Show = [&](const std::string& text, const std::string&) { shown.push_back(text); };
  const QString good = QString::fromStdString((folder.Path() / "a.xlsx").string());
  auto chosen = [](QString path) { return [path] { return path; }; };

  EXPECT_FALSE(ExportGridFromMenu(nullptr, grid, false, true, chosen(good), messages));
  EXPECT_FALSE(ExportGridFromMenu(nullptr, grid, true, false, chosen(good), messages));
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "a.xlsx"));
  EXPECT_FALSE(ExportGridFromMenu(nullptr, grid, true, true, chosen({}), messages));  // cancelled
  EXPECT_TRUE(shown.empty());

  EXPECT_TRUE(ExportGridFromMenu(nullptr, grid, true, true, chosen(good), messages));
  EXPECT_TRUE(std::filesystem::exists(folder.Path() / "a.xlsx"));
  EXPECT_TRUE(shown.empty());

  std::filesystem::create_directories(folder.Path() / "b.xlsx" / "x");
  const QString bad = QString::fromStdString((folder.Path() / "b.xlsx").string());
  EXPECT_FALSE(ExportGridFromMenu(nullptr, grid, true, true, chosen(bad), messages));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind(kExcelFailedText, 0), 0u);
}

}  // namespace
}  // namespace qerno::quotetable

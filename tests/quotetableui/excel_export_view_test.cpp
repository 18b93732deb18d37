/*
 * Runs the export of a grid to an .xlsx workbook with a callable in place of the save dialog, so
 * no window is needed. The return value, the recorded message texts and the files in a temporary
 * folder show the outcome together. One test goes through refusals, a cancel, a success and a
 * failed write; the other runs a table of typed names against the names the workbook gets.
 */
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
  // Stands in for the save dialog by returning a fixed path; an empty QString is the cancelled
  // dialog.
  auto chosen = [](QString path) { return [path] { return path; }; };

  // Either flag being false refuses the export, though a good path is on offer: no file appears
  // and no message is shown.
  EXPECT_FALSE(ExportGridFromMenu(nullptr, grid, false, true, chosen(good), messages));
  EXPECT_FALSE(ExportGridFromMenu(nullptr, grid, true, false, chosen(good), messages));
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "a.xlsx"));
  EXPECT_FALSE(ExportGridFromMenu(nullptr, grid, true, true, chosen({}), messages));  // cancelled
  EXPECT_TRUE(shown.empty());

  EXPECT_TRUE(ExportGridFromMenu(nullptr, grid, true, true, chosen(good), messages));
  EXPECT_TRUE(std::filesystem::exists(folder.Path() / "a.xlsx"));
  EXPECT_TRUE(shown.empty());

  // A non-empty folder now holds the workbook's name, so the write cannot succeed.
  std::filesystem::create_directories(folder.Path() / "b.xlsx" / "x");
  const QString bad = QString::fromStdString((folder.Path() / "b.xlsx").string());
  EXPECT_FALSE(ExportGridFromMenu(nullptr, grid, true, true, chosen(bad), messages));
  ASSERT_EQ(shown.size(), 1u);
  // rfind from position 0 can match only at the start, so details may follow the fixed text.
  EXPECT_EQ(shown[0].rfind(kExcelFailedText, 0), 0u);
}

// A name typed without the workbook's extension is written with it, as a desktop program's
// save dialog adds it; a name with another extension gets it too, and the file of that
// other name is left alone. A file the added extension names is replaced only when the
// user says so.
TEST(ExportGridFromMenu, TheWorkbookIsWrittenUnderItsOwnExtension) {
  test::TempFolder folder;
  TStringGrid grid;
  grid.SetRowCount(1);
  grid.SetColCount(1);
  grid.SetCells(0, 0, "名称");
  const std::string notes = "the user's own notes";
  folder.Write("c.txt", notes);
  folder.Write("e.xlsx", "kept");
  // The answer doubles as the export's expected result, since a refused replacement writes
  // nothing.
  struct TCase {
    const char* typed;
    const char* written;
    bool answer;  // to the question about replacing another file
  };
  // The extension is matched without regard to case, and a trailing dot is not doubled: "d." gives
  // "d.xlsx".
  const TCase cases[] = {
      {"a", "a.xlsx", true},      {"b.XLSX", "b.XLSX", true}, {"c.txt", "c.txt.xlsx", true},
      {"d.", "d.xlsx", true},     {"报表", "报表.xlsx", true}, {"e", "e.xlsx", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.typed);
    std::vector<std::string> asked;
    TDialogMessages messages;
    messages.Show = [](const std::string&, const std::string&) {};
    messages.Ask = [&](const std::string& text, const std::string&) {
      asked.push_back(text);
      return c.answer;
    };
    const QString typed = QString::fromStdString((folder.Path() / c.typed).string());
    EXPECT_EQ(ExportGridFromMenu(nullptr, grid, true, true, [typed] { return typed; }, messages), c.answer);
    EXPECT_EQ(WorkbookPath(folder.Path() / c.typed), folder.Path() / c.written);
    // Only "e" leads to an existing file the user did not type.
    EXPECT_EQ(asked.size(), std::string(c.typed) == "e" ? 1u : 0u);
    if (c.answer) {
      EXPECT_GT(std::filesystem::file_size(folder.Path() / c.written), 100u);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "a"));
  EXPECT_EQ(folder.Read("c.txt"), notes);
  EXPECT_EQ(folder.Read("e.xlsx"), "kept");
}

}  // namespace
}  // namespace qerno::quotetable

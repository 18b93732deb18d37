#pragma once
// EXCEL文件: a quote table's cells into a spreadsheet file, cell (column c, row r) of the
// grid into worksheet cell (r + 1, c + 1), so the header row and the name column land
// like every other cell and grid cell (0, 0) is A1.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/xlsx_sheet.h"

namespace qerno::quotetable {

class TStringGrid;

inline constexpr char kExcelCaption[] = "提示";
inline constexpr char kExcelFailedText[] = "EXCEL文件导出失败：";

// Writes every cell of the grid; the file is replaced at once or not at all.
platform::XlsxResult ExportGridToExcel(const TStringGrid& grid, const std::filesystem::path& path);

inline constexpr char kWorkbookExtension[] = ".xlsx";
// The file a workbook is written to when the user typed `chosen`: a name that does not end
// in ".xlsx" (in any case) gets it, as a save dialog of a desktop program adds the
// extension of the type it saves. A name with another extension gets it too ("a.txt" is
// written as "a.txt.xlsx"): a workbook under a text file's name would open as garbage,
// and would replace that file.
std::filesystem::path WorkbookPath(const std::filesystem::path& chosen);

// The export that the main window's 500 ms timer repeats: every N-th tick while logged in
// (N above 3), always into the same file. With no file bound nothing is written. A failure
// is reported once, not on every tick, until an export succeeds again.
class TExcelTimerExport {
 public:
  void Bind(std::filesystem::path path, int32_t everyTicks);
  const std::filesystem::path& Path() const { return path_; }
  // One timer tick; true when the grid was written on it.
  bool Tick(bool loggedIn, const TStringGrid* grid);
  // One export now, for a caller whose own timer counts the ticks; a failure is reported
  // as on a tick.
  bool ExportNow(const TStringGrid& grid);
  std::function<void(const std::string& text, const std::string& caption)> OnFailure;

 private:
  std::filesystem::path path_;
  int32_t everyTicks_ = 0;
  int64_t ticks_ = 0;
  bool failing_ = false;
};

}  // namespace qerno::quotetable

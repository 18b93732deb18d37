/*
 * Writes a grid's cells to a workbook file, on demand or by counting ticks. Tick decides whether a
 * write is due and calls ExportNow, which goes through ExportGridToExcel to the bound path;
 * failing_ carries the last outcome over to the next export. Bind must come first, as an empty
 * path writes nothing.
 */
#include "quotetable/excel_export.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "quotetable/string_grid.h"

namespace qerno::quotetable {

std::filesystem::path WorkbookPath(const std::filesystem::path& chosen) {
  const std::string name = chosen.filename().string();
  const std::string_view wanted = kWorkbookExtension;
  // Strictly longer, so a bare ".xlsx" counts as a name without extension and becomes
  // ".xlsx.xlsx".
  const bool has = name.size() > wanted.size() &&
                   std::equal(wanted.begin(), wanted.end(), name.end() - static_cast<std::ptrdiff_t>(wanted.size()),
                              [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
  if (has || name.empty()) return chosen;
  std::filesystem::path out = chosen;
  // "a." is "a" with the dot the user typed before the extension.
  out.replace_filename(name.back() == '.' ? name + std::string(wanted.substr(1)) : name + std::string(wanted));
  return out;
}

platform::XlsxResult ExportGridToExcel(const TStringGrid& grid, const std::filesystem::path& path) {
  return platform::WriteXlsxSheet(path, {}, grid.RowCount(), grid.ColCount(),
                                  [&grid](int32_t row, int32_t col) { return grid.Cells(col, row); });
}

void TExcelTimerExport::Bind(std::filesystem::path path, int32_t everyTicks) {
  path_ = std::move(path);
  everyTicks_ = everyTicks;
  ticks_ = 0;
  failing_ = false;
}

bool TExcelTimerExport::Tick(bool loggedIn, const TStringGrid* grid) {
  if (!loggedIn || everyTicks_ <= 3) return false;
  // Ticks count only while logged in: with everyTicks_ 4, the 4th and 8th counted ticks are due.
  if (++ticks_ % everyTicks_ != 0) return false;
  if (!grid) return false;
  return ExportNow(*grid);
}

bool TExcelTimerExport::ExportNow(const TStringGrid& grid) {
  if (path_.empty()) return false;
  const platform::XlsxResult result = ExportGridToExcel(grid, path_);
  if (!result.ok && !failing_ && OnFailure) OnFailure(kExcelFailedText + result.error, kExcelCaption);
  failing_ = !result.ok;
  return result.ok;
}

}  // namespace qerno::quotetable

#include "quotetable/excel_export.h"

#include "quotetable/string_grid.h"

namespace qerno::quotetable {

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

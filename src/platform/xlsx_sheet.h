#pragma once
// A spreadsheet file (.xlsx) of one worksheet of texts, in place of driving a running
// spreadsheet application.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace qerno::platform {

struct XlsxResult {
  bool ok = false;
  std::string error;  // why not, when !ok
};

// The text of one cell, rows and columns from 0.
using XlsxCellText = std::function<std::string(int32_t row, int32_t col)>;

// Writes rows x cols cells into a new workbook at path, replacing any file there at once
// (readers see the old file or the new one, never a part). Every cell is stored as text,
// so a text that starts like a formula ("=", "+", "@") is never evaluated. Texts are UTF-8;
// a text that is not (GBK bytes from a record) is converted from GBK. Empty texts leave
// their cell blank.
XlsxResult WriteXlsxSheet(const std::filesystem::path& path, std::string_view sheetName, int32_t rows,
                          int32_t cols, const XlsxCellText& cell);

}  // namespace qerno::platform

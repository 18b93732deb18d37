/*
 * Writes a grid of texts as a one-sheet workbook and puts it in place in a single step.
 * WriteXlsxSheet builds the workbook under a temporary name in the target's own folder, asks the
 * caller's function for each cell row by row, closes and syncs the file, and only then renames it
 * over the target. The first error is kept as text, ends the work and has the temporary file
 * removed, so a failed write leaves the target as it was.
 */
#include "platform/xlsx_sheet.h"

#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <random>

#include "platform/text_codec.h"
#include "platform/warnings.h"

namespace qerno::platform {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxCellBytes = 32767;  // the format's limit is in characters; bytes are never fewer

// The cut falls on a character boundary: when a three-byte character fills bytes 32766 to 32768,
// byte 32767 is a continuation byte, so the cut steps back to 32766 and the whole character goes.
std::string CellUtf8(std::string text) {
  if (!IsValidUtf8(text)) text = GbkToUtf8(text);
  if (text.size() > kMaxCellBytes) {
    size_t cut = kMaxCellBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  return text;
}

// The temporary name WriteFileAtomic uses, so a stale one is cleaned up the same way.
fs::path TemporaryBeside(const fs::path& path) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device device;
  std::string suffix;
  // sizeof counts the closing NUL as well, hence the - 1: the index stays within the 62 letters
  // and digits.
  for (int i = 0; i < 6; ++i) suffix += kChars[device() % (sizeof kChars - 1)];
  QERNO_FALSE_RESTRICT_BEGIN  // GCC 12's false -Wrestrict, see platform/warnings.h
  std::string name = "." + path.filename().string() + ".tmp." + suffix;
  QERNO_FALSE_RESTRICT_END
  return path.parent_path() / name;
}

// Must run after the workbook is closed and before the rename; otherwise a crash could leave the
// target's name on a file whose data never reached the disk.
bool SyncFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

XlsxResult WriteXlsxSheet(const fs::path& path, std::string_view sheetName, int32_t rows, int32_t cols,
                          const XlsxCellText& cell) {
  // These are counts, not indexes, so a grid of exactly the maximum still passes: its last index
  // is one less.
  if (rows < 0 || cols < 0 || rows > LXW_ROW_MAX || cols > LXW_COL_MAX) {
    std::string error = "表格过大：";
    error += std::to_string(rows) + " 行 " + std::to_string(cols) + " 列";
    return {false, error};
  }
  std::error_code ec;
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  fs::create_directories(folder, ec);
  const fs::path temporary = TemporaryBeside(path.parent_path().empty() ? "./" / path : path);

  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;  // rows go out in order; no table of every text kept
  lxw_workbook* workbook = workbook_new_opt(temporary.c_str(), &options);
  if (!workbook) return {false, "无法创建文件 " + path.string()};
  const std::string name = CellUtf8(std::string(sheetName));
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, name.empty() ? nullptr : name.c_str());
  std::string error;
  if (!sheet) error = "无法添加工作表";
  for (int32_t r = 0; r < rows && error.empty(); ++r) {
    for (int32_t c = 0; c < cols; ++c) {
      const std::string text = CellUtf8(cell(r, c));
      if (text.empty()) continue;
      const lxw_error result = worksheet_write_string(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                                                      text.c_str(), nullptr);
      if (result != LXW_NO_ERROR) {
        error = lxw_strerror(result);
        break;
      }
    }
  }
  // Closing is what assembles the .xlsx and frees the workbook, so it runs after a failed cell
  // too; the earlier error then keeps precedence over the one from closing.
  const lxw_error closed = workbook_close(workbook);
  if (error.empty() && closed != LXW_NO_ERROR) error = lxw_strerror(closed);
  if (error.empty() && !SyncFile(temporary)) error = "无法写入文件 " + path.string();
  if (error.empty()) {
    fs::rename(temporary, path, ec);
    if (ec) error = "无法写入文件 " + path.string() + "：" + ec.message();
  }
  if (!error.empty()) {
    fs::remove(temporary, ec);
    return {false, error};
  }
  return {true, {}};
}

}  // namespace qerno::platform

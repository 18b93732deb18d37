/*
 * Builds the built-in page set in its stored forms and writes what a program folder lacks.
 * InstallDefaultPages runs the steps in order: the registry export, the label boards through
 * InstallBoards, then the layout files with the page list last, since a list that exists ends the
 * work before any layout file is looked at. The export and the layout files come from the same
 * kFiles table, so an edit there reaches both stores. That table holds UTF-8 text and '/' paths;
 * both are converted only on the way out.
 */
#include "mainwin/pages/default_pages.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <system_error>
#include <vector>

#include "mainwin/pages/page_layout_store.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/ini_document.h"
#include "platform/text_codec.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::mainwin {

namespace fs = std::filesystem;

namespace {

constexpr TDefaultPageFile kFiles[] = {
#include "pages/default_pages.inc"
};

// Compared as a whole string with the paths in kFiles, so the table has to spell the list's path
// exactly like this.
constexpr char kPageListPath[] = "模块/模块.ini";
constexpr char kRegistryRoot[] = "HKEY_CURRENT_USER\\software\\qnsoft\\模块";
// Takes the place of the folder name "1024X768" in registry sections; '*' cannot stand in a
// Windows file name.
constexpr char kRegistrySet[] = "1024*768";

std::string Backslashed(std::string_view path) {
  std::string s(path);
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// Accepts an optional minus and one to nine digits, so the value always fits a 32-bit long: "-5"
// passes, while "", "-" and the ten digits of "1234567890" do not.
bool IsInteger(std::string_view text) {
  if (text.empty()) return false;
  size_t i = text.front() == '-' ? 1 : 0;
  if (i == text.size() || text.size() - i > 9) return false;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

std::string RegValue(const TLayoutValue& value) {
  const std::string text = value.AsText();
  if (IsInteger(text)) {
    char buf[20];
    // The cast to unsigned writes a negative number in two's complement: "10" gives dword:0000000a
    // and "-1" gives dword:ffffffff.
    std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<unsigned>(std::stol(text)));
    return buf;
  }
  return "\"" + text + "\"";
}

// A board's field: its column (left or right, as the board's dialog places them) and its
// row; row 0 lies under the instrument's name, so the boards begin at row 1.
enum TBoardColumn : int32_t { kLeft = 10, kRight = 135 };
struct TBoardPlace {
  int Field;
  TBoardColumn Column;
  int32_t Row;
};
// A field's y is Row * 20 + 18, so row 1 lies at 38 and row 11 at 238.
constexpr int32_t kBoardRowPitch = 20;
constexpr int32_t kBoardFirstRowY = 18;
constexpr int kBoardLineCount = 6;  // lines 1..5 and a value the board keeps unread

namespace ch = channel;

// Price first, then the best bid and ask, then the day; futures show open interest and
// settlement where stocks show amount, turnover and the previous close.
constexpr TBoardPlace kFuturesBoard[] = {
    {ch::kFieldLast, kLeft, 1},           {ch::kFieldChange, kRight, 1},
    {ch::kFieldBidPrice1, kLeft, 2},      {ch::kFieldBidVolume1, kRight, 2},
    {ch::kFieldAskPrice1, kLeft, 3},      {ch::kFieldAskVolume1, kRight, 3},
    {ch::kFieldChangePercent, kLeft, 4},  {ch::kFieldLastVolume, kRight, 4},
    {ch::kFieldOpen, kLeft, 5},           {ch::kFieldVolume, kRight, 5},
    {ch::kFieldHigh, kLeft, 6},           {ch::kFieldOpenInterest, kRight, 6},
    {ch::kFieldLow, kLeft, 7},            {ch::kFieldOpenInterestChange, kRight, 7},
    {ch::kFieldPrevSettle, kLeft, 8},     {ch::kFieldSettle, kRight, 8},
    {ch::kFieldInnerVolume, kLeft, 9},    {ch::kFieldOuterVolume, kRight, 9},
    {ch::kFieldOpened, kLeft, 10},        {ch::kFieldClosed, kRight, 10},
    {ch::kFieldBidAskRatio, kLeft, 11},   {ch::kFieldBidAskDiff, kRight, 11},
};
// Rows 1 to 5 match the futures board, and the inner and outer volumes are in row 9 on both, which
// lets the two boards share kBoardLines. Moving the bid, ask or volume rows on one board alone
// would put its lines in the wrong place.
constexpr TBoardPlace kStockBoard[] = {
    {ch::kFieldLast, kLeft, 1},           {ch::kFieldChange, kRight, 1},
    {ch::kFieldBidPrice1, kLeft, 2},      {ch::kFieldBidVolume1, kRight, 2},
    {ch::kFieldAskPrice1, kLeft, 3},      {ch::kFieldAskVolume1, kRight, 3},
    {ch::kFieldChangePercent, kLeft, 4},  {ch::kFieldLastVolume, kRight, 4},
    {ch::kFieldOpen, kLeft, 5},           {ch::kFieldVolume, kRight, 5},
    {ch::kFieldHigh, kLeft, 6},           {ch::kFieldAmount, kRight, 6},
    {ch::kFieldLow, kLeft, 7},            {ch::kFieldTurnoverRate, kRight, 7},
    {ch::kFieldPrevClose, kLeft, 8},      {ch::kFieldVolumeRatio, kRight, 8},
    {ch::kFieldInnerVolume, kLeft, 9},    {ch::kFieldOuterVolume, kRight, 9},
    {ch::kFieldBidAskRatio, kLeft, 10},   {ch::kFieldBidAskDiff, kRight, 10},
};
// Red lines under the name, under the best bid and ask, and above the inner and outer
// volumes: the y of each is the top of the row below it, less 2.
constexpr int32_t LineAbove(int32_t row) { return row * kBoardRowPitch + kBoardFirstRowY - 2; }
// Works out to 36, 96 and 196 for the three lines in use.
constexpr int32_t kBoardLines[kBoardLineCount] = {LineAbove(1), LineAbove(4), LineAbove(9), 0, 0, -1};

void AppendInt32(std::string& bytes, int32_t value) {
  const auto u = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((u >> shift) & 0xFF));
}

// The position in the file is the field number, eight bytes to a field, so every field gets a pair
// and one the board does not place keeps -1, -1. A field in row 2 of the right column is stored as
// 135, 58. Each Field must be below kQuoteFieldCount, as it indexes the array unchecked; a field
// listed twice keeps its last place.
std::string BoardPlacesBytes(std::span<const TBoardPlace> board) {
  std::array<std::pair<int32_t, int32_t>, ch::kQuoteFieldCount> places;
  places.fill({-1, -1});
  for (const TBoardPlace& p : board) places[static_cast<size_t>(p.Field)] = {p.Column, p.Row * kBoardRowPitch + kBoardFirstRowY};
  std::string bytes;
  for (const auto& [x, y] : places) {
    AppendInt32(bytes, x);
    AppendInt32(bytes, y);
  }
  return bytes;
}

std::string BoardLinesBytes() {
  std::string bytes;
  for (int32_t y : kBoardLines) AppendInt32(bytes, y);
  return bytes;
}

// Both files of a family's folder, or neither; a linked folder is left alone.
TDefaultPagesInstall InstallBoards(const fs::path& programFolder) {
  TDefaultPagesInstall result;
  const std::vector<TDefaultBoardFile> files = DefaultBoardFiles();
  // Takes the files two at a time, so DefaultBoardFiles must list both files of a family next to
  // each other.
  for (size_t i = 0; i + 1 < files.size(); i += 2) {
    const std::array<const TDefaultBoardFile*, 2> family = {&files[i], &files[i + 1]};
    std::array<fs::path, 2> targets;
    bool present = false;
    std::error_code ec;
    for (size_t k = 0; k < 2; ++k) {
      targets[k] = platform::PathBelow(programFolder, Backslashed(family[k]->Path));
      // symlink_status looks at the entry itself, so a link whose target is gone still counts as
      // present and is not written over.
      present = present || fs::exists(fs::symlink_status(targets[k], ec));
    }
    if (present || fs::is_symlink(fs::symlink_status(targets[0].parent_path(), ec))) continue;
    for (size_t k = 0; k < 2; ++k) {
      if (!platform::WriteFileAtomic(targets[k], family[k]->Bytes)) {
        result.Ok = false;
        return result;
      }
      ++result.BoardFilesWritten;
    }
  }
  return result;
}

}  // namespace

std::span<const TDefaultPageFile> DefaultPageFiles() { return kFiles; }

std::vector<TDefaultBoardFile> DefaultBoardFiles() {
  return {
      {"futures/labelcfg.dat", BoardPlacesBytes(kFuturesBoard)},
      {"futures/LabelLine.dat", BoardLinesBytes()},
      {"stock/labelcfg.dat", BoardPlacesBytes(kStockBoard)},
      {"stock/LabelLine.dat", BoardLinesBytes()},
  };
}

// Turns each layout file into one registry section and the page list into values of the root
// section. Keys are put in quotes and values take the form RegValue gives them; section, key and
// value are converted to GBK one by one as they are set.
std::string DefaultPagesRegistryExport() {
  platform::IniDocument doc;
  const auto set = [&](const std::string& section, const std::string& key, const std::string& value) {
    doc.Set(platform::Utf8ToGbk(section), platform::Utf8ToGbk("\"" + key + "\""), platform::Utf8ToGbk(value));
  };
  for (const TDefaultPageFile& file : kFiles) {
    const std::string_view path = file.Path;
    if (path == kPageListPath) {
      const TLayoutNode list = ParseModuleFile(platform::Utf8ToGbk(file.Text), kPageListSection);
      for (const auto& [name, value] : list.Values.Items()) set(kRegistryRoot, name, RegValue(value));
      continue;
    }
    // "模块/<page>/1024X768/<panels>/<n>.ini"
    std::vector<std::string> parts;
    size_t start = 0;
    // Running while start <= size also takes the part after the last '/'; that part sets start to
    // size + 1, which ends the loop.
    while (start <= path.size()) {
      size_t end = path.find('/', start);
      if (end == std::string_view::npos) end = path.size();
      parts.emplace_back(path.substr(start, end - start));
      start = end + 1;
    }
    // A layout needs at least the root, page, set and file parts, and parts[1] and the panel loop
    // below rely on that.
    if (parts.size() < 4) continue;
    std::string module = parts.back();
    module = module.substr(0, module.rfind('.'));
    // The set folder parts[2] is left out and kRegistrySet put in its place.
    // "模块/P/1024X768/A/1.ini" becomes the root followed by \P\1024*768\A\1, and a file directly in
    // the set folder has no panel part.
    std::string section = std::string(kRegistryRoot) + "\\" + parts[1] + "\\" + kRegistrySet;
    for (size_t i = 3; i + 1 < parts.size(); ++i) section += "\\" + parts[i];
    section += "\\" + module;
    // The module's name, the file name without its extension, is also the section read from the
    // file.
    const TLayoutNode node = ParseModuleFile(platform::Utf8ToGbk(file.Text), module);
    for (const auto& [name, value] : node.Values.Items()) set(section, name, RegValue(value));
  }
  return doc.Serialize();
}

TDefaultPagesInstall InstallDefaultPages(const fs::path& programFolder) {
  TDefaultPagesInstall result;
  std::error_code ec;
  const fs::path layouts = platform::PathBelow(programFolder, kLayoutFolderName);
  // Checked before anything is written, so a linked layout folder also keeps the registry file and
  // the boards from being installed.
  if (fs::is_symlink(fs::symlink_status(layouts, ec))) {
    result.Ok = false;
    return result;
  }
  const fs::path regFile = platform::PathBelow(programFolder, kRegistryImportFile);
  if (!fs::exists(fs::symlink_status(regFile, ec))) {
    result.RegistryFileWritten = platform::WriteFileAtomic(regFile, DefaultPagesRegistryExport());
    // A failure here is only noted: the boards and layouts are still tried, and Ok stays false to
    // the end.
    result.Ok = result.RegistryFileWritten;
  }
  const TDefaultPagesInstall boards = InstallBoards(programFolder);
  result.BoardFilesWritten = boards.BoardFilesWritten;
  result.Ok = result.Ok && boards.Ok;
  const fs::path list = platform::PathBelow(programFolder, Backslashed(kPageListPath));
  // From here on only a folder without a page list is filled.
  if (fs::exists(fs::symlink_status(list, ec))) return result;

  const TDefaultPageFile* listFile = nullptr;
  for (const TDefaultPageFile& file : kFiles) {
    if (std::string_view(file.Path) == kPageListPath) {
      listFile = &file;
      continue;
    }
    const fs::path target = platform::PathBelow(programFolder, Backslashed(file.Path));
    // A file left by an earlier run that stopped half-way is kept and not counted, so a new run
    // goes on where that one ended.
    if (fs::exists(fs::symlink_status(target, ec))) continue;
    if (!platform::WriteFileAtomic(target, platform::Utf8ToGbk(file.Text))) {
      result.Ok = false;
      return result;  // without the list the next start tries again
    }
    ++result.FilesWritten;
  }
  // Reached only when every other file is in place, so a list on disk means its layouts were
  // written first.
  if (listFile) {
    result.PageListWritten = platform::WriteFileAtomic(list, platform::Utf8ToGbk(listFile->Text));
    result.Ok = result.Ok && result.PageListWritten;
  }
  return result;
}

}  // namespace qerno::mainwin

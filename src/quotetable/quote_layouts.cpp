/*
 * Turns list files into the fixed record a quote table works with, and changes lists on disk by
 * reading the whole record, altering part of it and writing it back. Names first become paths,
 * with looser rules for reading than for writing; ReadList then takes the bytes, and their number
 * alone tells which of the three forms they hold. A stored row above 0 means listed, while 0 and
 * -1 both mean not listed. Nothing is kept between calls, so a table holding a layout has to
 * reload or take the returned record to see a change made here.
 */
#include "quotetable/quote_layouts.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <map>

#include "platform/app_paths.h"
#include "platform/atomic_file.h"

namespace qerno::quotetable {

namespace fs = std::filesystem;

namespace {

// The two older forms know 41 fields, and their column block and width block each have this size.
// With the rows that gives 164 + 40,004 + 164 = 40,332 bytes, or 164 + 28,004 + 164 = 28,332 for
// 7,001 rows.
constexpr size_t kOldHeaderBytes = 41 * 4;  // 164
constexpr size_t kRowBytes = kLayoutCodeCount * 4;  // 40,004

// The result is a view into the caller's text, which must outlive it. Only ASCII spaces and tabs
// go, so a name made of them alone comes back empty.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The record's memory image is the file form, so changing the order, type or size of its members
// changes the files too.
std::string Bytes(const TQuoteTableLayout& layout) {
  return std::string(reinterpret_cast<const char*>(&layout), sizeof layout);
}

bool IsInside(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  // Both paths are resolved before the comparison, so ".." parts and links count for where they
  // really lead; a path that cannot be resolved counts as outside.
  const fs::path p = fs::weakly_canonical(path, ec);
  if (ec) return false;
  const fs::path f = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
    if (fi->empty()) continue;
    // Whole components are compared, not text: "/app2/x" is not inside "/app", though the strings
    // share a beginning.
    if (pi == p.end() || *pi != *fi) return false;
  }
  // The folder itself does not count as inside; something must be left after its components.
  return pi != p.end();
}

// The first 40,596 bytes of a list (later bytes are never part of the record).
std::optional<std::string> ReadList(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(kCurrentLayoutSize, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return std::nullopt;
  // A file shorter than the buffer sets the end and fail flags but not bad, so it gets here and is
  // cut to what was read. Callers rely on this size to tell the forms apart.
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

}  // namespace

TQuoteTableLayout EmptyLayout() {
  TQuoteTableLayout layout{};
  std::fill(std::begin(layout.ColumnOfField), std::end(layout.ColumnOfField), -1);
  std::fill(std::begin(layout.RowOfCode), std::end(layout.RowOfCode), -1);
  return layout;
}

TQuoteTableLayout BuiltInLayout(int32_t codeCount) {
  TQuoteTableLayout layout = EmptyLayout();
  // Columns count from 1: field 20, second in the table, gets column 2. Fields not named there
  // keep -1.
  for (int i = 0; i < 11; ++i) layout.ColumnOfField[kDefaultColumnFields[i]] = i + 1;
  // As a new block list: every column 90 pixels, room for a name and a price.
  std::fill(std::begin(layout.ColumnWidth), std::end(layout.ColumnWidth), 90);
  const int32_t count = std::clamp(codeCount, 0, kLayoutCodeCount);
  for (int32_t code = 0; code < count; ++code) layout.RowOfCode[code] = code + 1;
  return layout;
}

// The record starts zeroed, so whatever an older form lacks stays 0: the widths of fields from 41
// on, and the rows of codes from 7001 on in the oldest form, which are thereby not listed. Sizes
// are tested from the largest down, and a size between two forms is read as the smaller.
std::optional<TQuoteTableLayout> WidenLayoutBytes(std::span<const char> bytes) {
  TQuoteTableLayout layout{};
  auto* out = reinterpret_cast<char*>(&layout);
  if (bytes.size() >= kCurrentLayoutSize) {
    std::memcpy(out, bytes.data(), kCurrentLayoutSize);
    return layout;
  }
  size_t rows;
  if (bytes.size() >= kOlderLayoutSize) {
    rows = kLayoutCodeCount;
  } else if (bytes.size() >= kOldestLayoutSize) {
    // The oldest form is read as what it is, so its widths never land in the rows of
    // codes 7001..7041.
    rows = kOldestRowCount;
  } else {
    return std::nullopt;
  }
  std::memcpy(layout.ColumnOfField, bytes.data(), kOldHeaderBytes);
  std::memcpy(layout.RowOfCode, bytes.data() + kOldHeaderBytes, rows * 4);
  // The widths follow the rows directly, so their offset depends on the form: 40,168 with 10,001
  // rows, 28,168 with 7,001.
  std::memcpy(layout.ColumnWidth, bytes.data() + kOldHeaderBytes + rows * 4, kOldHeaderBytes);
  return layout;
}

std::optional<fs::path> LayoutWritePath(std::string_view layoutFile) {
  const auto safe = platform::SafeComponent(layoutFile);
  if (!safe) return std::nullopt;
  return platform::AppPath("cfg\\" + *safe);
}

std::optional<fs::path> LayoutReadPath(std::string_view layoutFile) {
  if (platform::IsSafeComponent(layoutFile)) return LayoutWritePath(layoutFile);
  // The colon test only sorts out candidates: "ab:c" passes it too and is refused below because it
  // is not absolute.
  const bool full = (layoutFile.size() > 1 && layoutFile.find(':', 1) != std::string_view::npos) ||
                    (!layoutFile.empty() && layoutFile.front() == '/');
  if (!full) return std::nullopt;
  std::string text(layoutFile);
  std::replace(text.begin(), text.end(), '\\', '/');
  const fs::path path(text);
  if (!path.is_absolute() || !IsInside(path, platform::ExeFolder())) return std::nullopt;
  return path;
}

std::optional<TQuoteTableLayout> LoadLayoutFile(std::string_view layoutFile) {
  const auto path = LayoutReadPath(layoutFile);
  if (!path) return std::nullopt;
  const auto bytes = ReadList(*path);
  if (!bytes) return std::nullopt;
  return WidenLayoutBytes(*bytes);
}

// With a limit of 3 and stored rows 5, 2, 5 for codes 0, 1, 2, the map holds 2 -> 1 and 5 -> 2, so
// the codes shown are 1, 2. Code 0 lost its row and is not in hidden either. Without a nameOf
// every name is empty, and all codes that have a row end up hidden.
TListedCodes ListedCodes(const TQuoteTableLayout& layout, int32_t codeCount, const TNameOf& nameOf) {
  TListedCodes result;
  const int32_t limit = std::clamp(codeCount, 0, kLayoutCodeCount);
  // Rows are only an order: sorting them, rather than using them as positions, keeps a
  // row of 2^31-1 from sizing anything.
  std::map<int32_t, int32_t> byRow;  // row -> the highest code claiming it
  for (int32_t code = 0; code < kLayoutCodeCount; ++code) {
    const int32_t row = layout.RowOfCode[code];
    if (row <= 0) continue;
    if (code >= limit) {
      result.hidden.emplace_back(code, row);
      continue;
    }
    // Codes come in ascending order, so a later, higher one overwrites the claim of a lower one.
    byRow[row] = code;
  }
  for (const auto& [row, code] : byRow) {
    const std::string name = nameOf ? nameOf(code) : std::string();
    const std::string_view trimmed = TrimBlanks(name);
    if (trimmed.empty()) {
      result.hidden.emplace_back(code, row);
      continue;
    }
    if (trimmed == "保留" || trimmed == "新增加") continue;
    result.codes.push_back(code);
  }
  return result;
}

bool SaveLayoutFile(std::string_view layoutFile, const TQuoteTableLayout& layout) {
  const auto path = LayoutWritePath(layoutFile);
  return path && platform::WriteFileAtomic(*path, Bytes(layout));
}

bool StoreColumnWidthsFile(std::string_view layoutFile, std::span<const int32_t, kLayoutFieldCount> widths) {
  const auto path = LayoutWritePath(layoutFile);
  if (!path) return false;
  const auto bytes = ReadList(*path);
  if (!bytes) return false;
  TQuoteTableLayout layout{};
  if (bytes->size() >= kCurrentLayoutSize) {
    // 40,300 bytes are enough here although the older form needs 40,332: the stored widths are
    // replaced anyway, so only the 40,168 bytes of columns and rows must be present.
    std::memcpy(&layout, bytes->data(), kCurrentLayoutSize);
  } else if (bytes->size() >= offsetof(TQuoteTableLayout, ColumnWidth)) {
    // 164 bytes of columns and 40,004 of rows, widened.
    std::memcpy(layout.ColumnOfField, bytes->data(), kOldHeaderBytes);
    std::memcpy(layout.RowOfCode, bytes->data() + kOldHeaderBytes, kRowBytes);
  } else {
    return false;
  }
  std::memcpy(layout.ColumnWidth, widths.data(), sizeof layout.ColumnWidth);
  return platform::WriteFileAtomic(*path, Bytes(layout));
}

TQuoteTableLayout NewBlockLayout() {
  TQuoteTableLayout layout = BuiltInLayout(0);
  // BuiltInLayout(0) leaves the rows at -1; a block stores 0 for codes it does not list, as a
  // removal does.
  std::fill(std::begin(layout.RowOfCode), std::end(layout.RowOfCode), 0);
  return layout;
}

TOwnListResult AddToOwnListFile(int32_t code) {
  if (code < 0 || code >= kLayoutCodeCount) return TOwnListResult::kBadCode;
  const auto path = LayoutWritePath(kOwnListFile);
  if (!path) return TOwnListResult::kNoFile;
  std::error_code ec;
  if (!fs::exists(*path, ec)) {
    // A new program folder has no own list, and the block manager offers no "0" to make
    // one: the first instrument added makes it, as the block manager's opening does.
    TQuoteTableLayout layout = NewBlockLayout();
    layout.RowOfCode[code] = 1;
    return platform::WriteFileAtomic(*path, Bytes(layout)) ? TOwnListResult::kCreated : TOwnListResult::kWriteFailed;
  }
  const auto bytes = ReadList(*path);
  if (!bytes) return TOwnListResult::kBadFile;
  // Widened before the code's row is looked at: the oldest form has only 7,001 rows.
  auto layout = WidenLayoutBytes(*bytes);
  if (!layout) return TOwnListResult::kBadFile;
  if (layout->RowOfCode[code] > 0) return TOwnListResult::kAlreadyListed;
  int32_t largest = 0;
  for (const int32_t row : layout->RowOfCode) largest = std::max(largest, row);
  if (largest == INT32_MAX) {
    // No row is left after the largest: close the gaps first, keeping the order.
    std::vector<std::pair<int32_t, int32_t>> listed;
    for (int32_t c = 0; c < kLayoutCodeCount; ++c) {
      if (layout->RowOfCode[c] > 0) listed.emplace_back(layout->RowOfCode[c], c);
    }
    // Sorting by row, then code, gives codes that shared a row separate ones, the lower code
    // first. Rows 3 and 2147483647 become 1 and 2, and the added code gets 3.
    std::sort(listed.begin(), listed.end());
    int32_t next = 0;
    for (const auto& [row, c] : listed) layout->RowOfCode[c] = ++next;
    largest = next;
  }
  layout->RowOfCode[code] = largest + 1;
  return platform::WriteFileAtomic(*path, Bytes(*layout)) ? TOwnListResult::kAdded : TOwnListResult::kWriteFailed;
}

TRemoveResult RemoveFromListFile(std::string_view layoutFile, int32_t code) {
  TRemoveResult result;
  if (code < 0 || code >= kLayoutCodeCount) {
    result.Outcome = TRemoveOutcome::kBadCode;
    return result;
  }
  const auto path = LayoutWritePath(layoutFile);
  std::error_code ec;
  if (!path || !fs::exists(*path, ec)) return result;  // kNoFile
  const auto bytes = ReadList(*path);
  if (!bytes || bytes->size() < kCurrentLayoutSize) {
    result.Outcome = TRemoveOutcome::kReadError;
    return result;
  }
  std::memcpy(&result.Layout, bytes->data(), kCurrentLayoutSize);
  // A code that was not listed is treated the same way: the file is rewritten and the outcome is
  // kRemoved.
  result.Layout.RowOfCode[code] = 0;
  result.Outcome =
      platform::WriteFileAtomic(*path, Bytes(result.Layout)) ? TRemoveOutcome::kRemoved : TRemoveOutcome::kWriteFailed;
  return result;
}

int SetWidthInAllListFiles(int32_t width) {
  const fs::path folder = platform::AppPath("cfg");
  std::error_code ec;
  int written = 0;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Errors of a single entry go to their own variable, because the loop ends once ec is set. A
    // missing folder sets ec at the start, and the result is 0.
    std::error_code fileEc;
    if (!it->is_regular_file(fileEc)) continue;
    const std::string name = it->path().filename().string();
    if (name.size() <= 4) continue;
    std::string ext = name.substr(name.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext != ".sel" || name == kRankingListFile) continue;
    const auto bytes = ReadList(it->path());
    // Lists in the oldest form are left as they are, though WidenLayoutBytes could read them;
    // those in the older form are written back in the current one.
    if (!bytes || bytes->size() < kOlderLayoutSize) continue;
    auto layout = WidenLayoutBytes(*bytes);
    if (!layout) continue;
    std::fill(std::begin(layout->ColumnWidth), std::end(layout->ColumnWidth), width);
    if (platform::WriteFileAtomic(it->path(), Bytes(*layout))) ++written;
  }
  return written;
}

}  // namespace qerno::quotetable

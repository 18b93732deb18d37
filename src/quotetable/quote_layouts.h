#pragma once
// The stored instrument lists of a quote table ("cfg\Config.dat", "cfg\*.Sel"): reading
// in the three file sizes, the rows a list shows, and the writers (widths, the own list,
// removal, one width for all lists). Every writer replaces its file atomically.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quotechannel/store/quote_table_layout.h"

namespace qerno::quotetable {

using channel::TQuoteTableLayout;
using channel::kLayoutFieldCount;
using channel::kLayoutCodeCount;

inline constexpr size_t kCurrentLayoutSize = 40596;
inline constexpr size_t kOlderLayoutSize = 40332;
inline constexpr size_t kOldestLayoutSize = 28332;
inline constexpr int32_t kOldestRowCount = 7001;

inline constexpr char kOwnListFile[] = "0.自选.Sel";
inline constexpr char kRankingListFile[] = "商品排名.Sel";
inline constexpr char kDefaultLayoutFile[] = "Config.dat";

// A record of all -1 columns and rows and zero widths, entry 73 reserved at -1.
TQuoteTableLayout EmptyLayout();

// The columns of a new list, field id by column 1..11: 名称 最新价 涨跌 买价 卖价 买量 卖量
// 成交量 持仓量 最高价 最低价.
inline constexpr int kDefaultColumnFields[11] = {0, 20, 26, 5, 6, 7, 8, 17, 19, 3, 4};
// The table a program folder without "cfg\Config.dat" shows: the default columns, 90
// pixels wide as in a new block list, and every loaded instrument in code order. Nothing
// is written until the user saves.
TQuoteTableLayout BuiltInLayout(int32_t codeCount);
// A new block: the default columns, no rows, every column 90 pixels wide.
TQuoteTableLayout NewBlockLayout();

// The layout in the bytes of a list file by size: the current form from 40,596 bytes, the
// older form from 40,332, the oldest from 28,332 (its 7,001 rows); nullopt when shorter.
std::optional<TQuoteTableLayout> WidenLayoutBytes(std::span<const char> bytes);

// Where a table reads its list: a plain name lies in "cfg\" of the program folder; a full
// path (":" after its first character, or starting with "/") is followed only while it lies
// inside the program folder. nullopt for anything else.
std::optional<std::filesystem::path> LayoutReadPath(std::string_view layoutFile);
// Where writers put a list: plain names in "cfg\" only.
std::optional<std::filesystem::path> LayoutWritePath(std::string_view layoutFile);

// Reads a list for display; nullopt when the name is refused, the file is missing or too
// short (the table then keeps what it had).
std::optional<TQuoteTableLayout> LoadLayoutFile(std::string_view layoutFile);

// The codes a list shows, in stored row order (the rows 1..n they get). Codes at or above
// codeCount are not listed; a row claimed twice goes to the higher code; codes whose
// trimmed name is empty, "保留" or "新增加" are dropped.
struct TListedCodes {
  std::vector<int32_t> codes;
  // Codes kept out only because the code table did not know them (yet), with their stored
  // rows: a later save keeps them in the file.
  std::vector<std::pair<int32_t, int32_t>> hidden;  // (code, stored row)
};
using TNameOf = std::function<std::string(int32_t code)>;
TListedCodes ListedCodes(const TQuoteTableLayout& layout, int32_t codeCount, const TNameOf& nameOf);

// Writes the table's record as the current form.
bool SaveLayoutFile(std::string_view layoutFile, const TQuoteTableLayout& layout);

// Replaces the width block of an existing list (a 40,300..40,595-byte file is widened
// first); a missing or shorter file is left alone. true when written.
bool StoreColumnWidthsFile(std::string_view layoutFile, std::span<const int32_t, kLayoutFieldCount> widths);

enum class TOwnListResult { kAdded, kCreated, kAlreadyListed, kNoFile, kBadFile, kBadCode, kWriteFailed };
// Appends a code to "0.自选.Sel" one row past the largest stored row (renumbering the rows
// when that would overflow); the file is written in the current form. Without the file,
// it is made as a new block holding the code alone (kCreated).
TOwnListResult AddToOwnListFile(int32_t code);
inline constexpr char kOwnListBadFileText[] = "0.自选.Sel文件格式不正确，请在更改代码中删除非法代码。";
inline constexpr char kOwnListWriteFailedText[] = "0.自选.Sel文件写入失败，未能添加代码。";
inline constexpr char kOwnListBadFileCaption[] = "错误";

// Takes a code out of a current-form list. Only kRemoved changes the file and carries
// the list as written; a list shorter than the current form is a read error.
enum class TRemoveOutcome { kRemoved, kNoFile, kReadError, kBadCode, kWriteFailed };
struct TRemoveResult {
  TRemoveOutcome Outcome = TRemoveOutcome::kNoFile;
  TQuoteTableLayout Layout{};
};
TRemoveResult RemoveFromListFile(std::string_view layoutFile, int32_t code);
// What the table says, after the list's name, when a removal failed on a list that is there.
inline constexpr char kListReadErrorText[] = "文件格式不正确，未能删除代码。";
inline constexpr char kListWriteErrorText[] = "文件写入失败，未能删除代码。";
inline constexpr char kListErrorCaption[] = "错误";

// Sets every width of every "*.Sel" list but the ranking list; lists shorter than the older
// form, folders and files that fail are skipped. Returns the number of lists written.
int SetWidthInAllListFiles(int32_t width);

}  // namespace qerno::quotetable

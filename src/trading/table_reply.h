#pragma once
// The generic table reply of the queries: field 0 a status, field 1 the column captions
// (";"), then one row per "|" field, cells at ";", cell 0 the row's caption.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qerno::trading {

struct TTableRow {
  std::string caption;
  std::vector<std::string> cells;  // the sub-items, column 1 onwards
  TTableRow() = default;
  TTableRow(const TTableRow&) = default;
  TTableRow(TTableRow&&) noexcept = default;
  TTableRow& operator=(const TTableRow&) = default;
  TTableRow& operator=(TTableRow&&) noexcept = default;
  ~TTableRow();  // counted for RowsFreedOnThisThread
  // Sub-item k, or "" when the row is shorter: rows come from the server's cells.
  const std::string& Cell(size_t k) const;
  // Writes sub-item k, growing the row as needed.
  void SetCell(size_t k, std::string value);
};

// Reads of TTableRow::Cell on the calling thread since it started: tests use it to see that
// the GUI thread's share of a list does not grow with the list's rows.
uint64_t CellReadsOnThisThread();
// Rows that held cells freed on the calling thread since it started: tests use it to see
// that the GUI thread leaves a list of many rows it no longer needs to a worker to free.
uint64_t RowsFreedOnThisThread();

struct TTradeTable {
  std::vector<std::string> columns;
  std::vector<TTableRow> rows;
  // The column whose caption is the text, -1 when none.
  int ColumnOf(std::string_view caption) const;
};

// FillListViewFromReply's rules. code is the request code; with secondKind and code 11
// the rows come newest last and are reversed, and the state, open/close and side cells
// are turned into texts.
TTradeTable ParseTableReply(std::string_view reply, int code, bool secondKind);

// The funds panel: twelve labelled edits, edit i showing funds column i of the first row.
// A column the reply lacks, or a cell a short row lacks, leaves its edit and label empty.
struct TFundField {
  std::string label;
  std::string text;
};
constexpr size_t kFundPanelFields = 12;
std::vector<TFundField> FundPanelFields(const TTradeTable& funds);
// With more columns than the panel has edits the funds list is shown instead.
inline bool FundsFitPanel(const TTradeTable& funds) { return funds.columns.size() <= kFundPanelFields; }
// The panel's layout: the last three edits go to a fourth column from this width on.
constexpr int kFundPanelWideFrom = 700;

// Text colour of a position row, 0xRRGGBB: red for "买入", green for "卖出" in the first
// column captioned "买卖" or "买卖方向", when that is column 2 or further right.
std::optional<uint32_t> PositionRowColour(const TTradeTable& positions, size_t row);

// The history grid. Its reply: field 0 "rows;columns", field 1 the caption row, then
// the data rows; a row ends at its first empty cell and the rows at the first empty
// field. The grid takes at most 500 rows and 20 columns, never fewer than one of each,
// and cells the reply doesn't fill keep their text.
struct THistoryGrid {
  static constexpr size_t kMaxRows = 500, kMaxColumns = 20;
  size_t rows = 1, columns = 5;
  std::vector<std::vector<std::string>> cells;  // rows × columns
  const std::string& Cell(size_t row, size_t column) const;
  void Fill(std::string_view reply);
};

}  // namespace qerno::trading

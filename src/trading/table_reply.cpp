/*
 * Turns '|' and ';' separated replies into tables and grids, and picks display data out of them.
 * ParseTableReply keeps a row's first cell as its caption and the rest as sub-items, so table
 * column n is sub-item n - 1; the funds panel and the position colour both rely on that shift. The
 * history grid is filled in place, over what it held before.
 */
#include "trading/table_reply.h"

#include <algorithm>
#include <map>

#include "quotechannel/store/program_files.h"
#include "trading/request_line.h"

namespace qerno::trading {

namespace {
// One counter per thread: counting needs no lock, and a worker's reads or frees never show up in
// the GUI thread's figures.
thread_local uint64_t cellReads = 0;
thread_local uint64_t rowsFreed = 0;
}  // namespace

uint64_t CellReadsOnThisThread() { return cellReads; }
uint64_t RowsFreedOnThisThread() { return rowsFreed; }

TTableRow::~TTableRow() {
  // A row moved from holds nothing: only a row whose cells go with it is freed.
  if (!cells.empty()) ++rowsFreed;
}

// Counts the read even when k is past the end. The empty string is static, so the returned
// reference outlives the call.
const std::string& TTableRow::Cell(size_t k) const {
  static const std::string kEmpty;
  ++cellReads;
  return k < cells.size() ? cells[k] : kEmpty;
}

void TTableRow::SetCell(size_t k, std::string value) {
  if (k >= cells.size()) cells.resize(k + 1);
  cells[k] = std::move(value);
}

int TTradeTable::ColumnOf(std::string_view caption) const {
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i] == caption) return static_cast<int>(i);
  }
  return -1;
}

TTradeTable ParseTableReply(std::string_view reply, int code, bool secondKind) {
  TTradeTable table;
  for (std::string caption : SplitFields(Field(reply, 1, '|'), ';')) {
    if (caption.empty()) break;
    // One bracket comes off at either end: "[ab]" becomes "ab", while a lone "[" stays because the
    // size must exceed 1.
    if (caption.size() > 1 && caption.front() == '[') caption.erase(0, 1);
    if (caption.size() > 1 && caption.back() == ']') caption.pop_back();
    table.columns.push_back(std::move(caption));
  }
  const size_t first = reply.find('|');
  const size_t second = first == std::string_view::npos ? first : reply.find('|', first + 1);
  if (second == std::string_view::npos) return table;
  const std::string_view rowsText = reply.substr(second + 1);
  // Cell separators are taken out before the search, so the "nothing found" text is recognised
  // even when ';' splits it. The captions are still returned.
  std::string stripped;
  for (char c : rowsText) {
    if (c != ';') stripped += c;
  }
  if (stripped.find("没有找到") != std::string::npos) return table;
  std::vector<std::string> rows = SplitFields(rowsText, '|');
  if (!rows.empty() && rows.back().empty() && !rowsText.empty() && rowsText.back() == '|') rows.pop_back();
  // An empty rows field lists nothing; it is not one blank order.
  if (rows.size() == 1 && rows.front().empty()) rows.clear();
  const bool newestLast = code == 11 && secondKind;
  if (newestLast) std::reverse(rows.begin(), rows.end());
  // The state names come from a file; a reply holds a handful of states however many rows.
  std::map<std::string, std::string, std::less<>> stateNames;
  // Looks up each distinct state once per reply. The returned reference points into the map, where
  // later insertions don't move it.
  auto stateName = [&](std::string_view state) -> const std::string& {
    auto it = stateNames.find(state);
    if (it == stateNames.end()) it = stateNames.emplace(std::string(state), OrderStateText(state)).first;
    return it->second;
  };
  for (const std::string& rowText : rows) {
    TTableRow row;
    std::vector<std::string> cells = SplitFields(rowText, ';');
    // A closing ';' starts no new cell: "a;b;" gives caption "a" and one sub-item "b".
    if (!cells.empty() && cells.back().empty() && !rowText.empty() && rowText.back() == ';') cells.pop_back();
    // An empty row between others stays, without caption or cells, so the rows after it keep their
    // positions.
    if (rowText.empty()) cells.clear();
    if (!cells.empty()) {
      row.caption = cells[0];
      if (newestLast) {
        row.caption = stateName(TrimControls(cells[0]));
        // Indices here still count the caption as cell 0; after the erase below, cells 4 and 5 are
        // sub-items 3 and 4.
        if (cells.size() > 4) cells[4] = OpenCloseText(cells[4]);
        if (cells.size() > 5) cells[5] = channel::BuySellCaption(cells[5]);
      }
      cells.erase(cells.begin());
    }
    row.cells = std::move(cells);
    table.rows.push_back(std::move(row));
  }
  return table;
}

std::vector<TFundField> FundPanelFields(const TTradeTable& funds) {
  std::vector<TFundField> fields(kFundPanelFields);
  if (funds.rows.empty()) return fields;
  const TTableRow& first = funds.rows.front();
  for (size_t tag = 0; tag < kFundPanelFields && tag < funds.columns.size(); ++tag) {
    fields[tag].label = funds.columns[tag];
    fields[tag].text = tag == 0 ? first.caption : first.Cell(tag - 1);
  }
  return fields;
}

std::optional<uint32_t> PositionRowColour(const TTradeTable& positions, size_t row) {
  if (row >= positions.rows.size()) return std::nullopt;
  int column = positions.ColumnOf("买卖");
  if (column < 0) column = positions.ColumnOf("买卖方向");
  // A side column at 3 is read from sub-item 2.
  if (column < 2) return std::nullopt;
  const std::string& side = positions.rows[row].Cell(static_cast<size_t>(column - 1));
  if (side == "买入") return 0xFF0000u;
  if (side == "卖出") return 0x008000u;
  return std::nullopt;
}

const std::string& THistoryGrid::Cell(size_t row, size_t column) const {
  static const std::string kEmpty;
  if (row >= cells.size() || column >= cells[row].size()) return kEmpty;
  return cells[row][column];
}

void THistoryGrid::Fill(std::string_view reply) {
  const std::vector<std::string> fields = SplitFields(reply, '|');
  const std::string head = fields.empty() ? std::string() : fields[0];
  // Reads one grid dimension and clamps it: "0" or text that is no number gives 1, "600" rows give
  // 500.
  auto count = [](std::string_view text, size_t most) -> size_t {
    const auto n = ParsePlainInteger(TrimControls(text));
    if (!n || *n < 1) return 1;
    return static_cast<size_t>(std::min<int64_t>(*n, static_cast<int64_t>(most)));
  };
  rows = count(Field(head, 0, ';'), kMaxRows);
  columns = count(Field(head, 1, ';'), kMaxColumns);
  // Cells that remain keep their text; those cut off by a smaller grid are gone, and come back
  // empty if it grows again.
  cells.resize(rows);
  for (auto& row : cells) row.resize(columns);
  for (size_t i = 1; i < fields.size() && i - 1 < rows; ++i) {
    if (fields[i].empty()) break;
    const std::vector<std::string> rowCells = SplitFields(fields[i], ';');
    for (size_t j = 0; j < rowCells.size() && j < columns; ++j) {
      if (rowCells[j].empty()) break;
      cells[i - 1][j] = rowCells[j];
    }
  }
}

}  // namespace qerno::trading

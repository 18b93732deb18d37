#pragma once
// The generic table reply of the queries: field 0 a status, field 1 the column captions
// (";"), then one row per "|" field, cells at ";", cell 0 the row's caption.
#include <string>
#include <string_view>
#include <vector>

namespace qerno::trading {

struct TTableRow {
  std::string caption;
  std::vector<std::string> cells;  // the sub-items, column 1 onwards
  // Sub-item k, or "" when the row is shorter: rows come from the server's cells.
  const std::string& Cell(size_t k) const;
  // Writes sub-item k, growing the row as needed.
  void SetCell(size_t k, std::string value);
};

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

}  // namespace qerno::trading

/*
 * Keeps alignment, wrapping, fonts, colours, edit permission and hints for grid cells in sparse
 * maps, and draws, sorts, edits and exports the grid by them. Each setting is looked up from the
 * cell to its column, its row and then the grid's default. Row and column keyed maps must follow
 * their content, so moves, insertions, exchanges and sorts rekey them. Text goes out and comes
 * back as separated lines, which copy, cut and paste share. Keyboard travel and automatic editing
 * both go through NextCell, and an edit runs from EditorLoaded to EndEdit or CancelEdit.
 */
#include "quotetable/align_grid.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <stdexcept>

#include "platform/atomic_file.h"
#include "platform/text_codec.h"
#include "platform/warnings.h"

namespace qerno::quotetable {

namespace {

// The result is a view into the argument, so the caller's text must outlive it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// Each mark takes several bytes in UTF-8, so marks are searched for and erased as strings, not as
// single characters.
constexpr std::string_view kGain = "▲";
constexpr std::string_view kLoss = "▼";
constexpr std::string_view kUp = "↑";
constexpr std::string_view kDown = "↓";
constexpr std::string_view kFlat = "→";

// A change or percentage text as a signed number: "▲1.25", "▼3", "12.34↑", "0.5↓", "→".
std::string SignedText(std::string_view text) {
  // Marks are removed first and the rest trimmed after, so a space between mark and digits does no
  // harm: "▼ 3" becomes " 3", then "3", then "-3". A lone "→" leaves an empty string, which the
  // comparators count as 0.
  std::string s(text);
  bool negative = false;
  auto strip = [&](std::string_view mark, bool minus) {
    const size_t at = s.find(mark);
    if (at == std::string::npos) return;
    s.erase(at, mark.size());
    if (minus) negative = true;
  };
  strip(kGain, false);
  strip(kLoss, true);
  strip(kUp, false);
  strip(kDown, true);
  strip(kFlat, false);
  std::string trimmed(Trim(s));
  if (negative) trimmed.insert(trimmed.begin(), '-');
  return trimmed;
}

// Three-way result for the comparators. NaN cannot reach it from them, because ParseGridNumber
// refuses values that are not finite.
int Sign(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Fits element text and double-quoted attributes, the two places GridToHtmlTable uses it. Bytes of
// multi-byte characters pass through unchanged.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Red sits in the lowest byte of a TColor while HTML wants it first, so the bytes are written in
// reverse: a resolved 0x0000FF gives "FF0000". The buffer holds six digits and the terminator.
std::string HtmlColor(TColor color) {
  const TColor rgb = ResolveColor(color);
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X", rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
  return buf;
}

// Lines are views into text and stay valid only as long as it does. Both "\n" and "\r\n" end a
// line, and a final line break adds no empty line: "a\r\n\r\nb\r\n" gives "a", "" and "b".
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

// Accepts a whole decimal number or nothing. The syntax is checked by hand because from_chars
// alone would also take "inf" and "nan" and would stop quietly before trailing text such as the
// "x" in "12x".
std::optional<double> ParseGridNumber(std::string_view text) {
  text = Trim(text);
  if (text.empty()) return std::nullopt;
  size_t i = 0;
  if (text[i] == '+' || text[i] == '-') ++i;
  const size_t digitsStart = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
  // "-" do not.
  size_t digits = i - digitsStart;
  if (i < text.size() && text[i] == '.') {
    ++i;
    const size_t fracStart = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    digits += i - fracStart;
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t expStart = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    // An exponent mark needs digits after it: "1e" is refused rather than read as 1.
    if (i == expStart) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  // from_chars takes no leading '+'; the syntax was checked above.
  const size_t skip = text[0] == '+' ? 1 : 0;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data() + skip, text.data() + text.size(), value);
  // A value outside the range of double, such as "1e999", fails here although its syntax is right.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Maps a font size to the HTML steps 1 to 7; 12 and -12 both give 4. The magnitude is taken in 64
// bits because negating the smallest int32_t would overflow.
int HtmlFontSize(int32_t points) {
  // A font given by its pixel height has a negative size; its magnitude is the size.
  const int64_t p = points < 0 ? -int64_t{points} : points;
  if (p <= 5) return 1;
  if (p <= 9) return 2;
  if (p == 10) return 3;
  if (p <= 13) return 4;
  if (p <= 17) return 5;
  if (p <= 21) return 6;
  return 7;
}

TStringAlignGrid::TStringAlignGrid() {
  FixedFont = Font;
  defaultFontCopy_ = Font;
}

// ---- stores ------------------------------------------------------------------------------

TCellProperties& TStringAlignGrid::Props(TPropStore store, int32_t col, int32_t row) {
  // The map operator creates a missing entry, so this is for writers; readers use FindProps. Cell
  // entries are keyed by row first and column second, which lets a row move carry a whole inner
  // map.
  switch (store) {
    case TPropStore::Cell: return propCell_[row][col];
    case TPropStore::Col: return propCol_[col];
    case TPropStore::FixedCol: return propFixedCol_[col];
    case TPropStore::Row: return propRow_[row];
    case TPropStore::FixedRow: return propFixedRow_[row];
  }
  return propCol_[col];
}

// Looks up without creating anything and gives nullptr when there is no entry. The pointer refers
// into the maps, so it must not be kept across a call that clears or rekeys them.
const TCellProperties* TStringAlignGrid::FindProps(TPropStore store, int32_t col, int32_t row) const {
  auto find = [](const std::map<int32_t, TCellProperties>& m, int32_t i) -> const TCellProperties* {
    const auto it = m.find(i);
    return it == m.end() ? nullptr : &it->second;
  };
  switch (store) {
    case TPropStore::Cell: {
      const auto r = propCell_.find(row);
      return r == propCell_.end() ? nullptr : find(r->second, col);
    }
    case TPropStore::Col: return find(propCol_, col);
    case TPropStore::FixedCol: return find(propFixedCol_, col);
    case TPropStore::Row: return find(propRow_, row);
    case TPropStore::FixedRow: return find(propFixedRow_, row);
  }
  return nullptr;
}

void TStringAlignGrid::SetAlign(TPropStore store, int32_t col, int32_t row, TTextAlign align) {
  Props(store, col, row).Align = align;
  InvalidateGrid();
}

void TStringAlignGrid::SetWordwrap(TPropStore store, int32_t col, int32_t row, TWordwrap wrap) {
  Props(store, col, row).Wordwrap = wrap;
  InvalidateGrid();
}

void TStringAlignGrid::SetEditable(TPropStore store, int32_t col, int32_t row, bool editable) {
  // Three states: 0 means not set and lets the lookup go on to the next store, 1 forbids editing
  // and 2 allows it.
  Props(store, col, row).Editable = editable ? 2 : 1;
}

void TStringAlignGrid::SetFont(TPropStore store, int32_t col, int32_t row, const TGridFont& font) {
  TGridFont copy = font;
  // GridToHtmlTable writes a font tag only for fonts marked as changed, so a font set here shows
  // up in the export.
  copy.Changed = true;
  Props(store, col, row).Font = copy;
  // A cell entry affects one cell; an entry in another store can affect a whole row or column, so
  // the whole grid is repainted.
  if (store == TPropStore::Cell) InvalidateCell(col, row);
  else InvalidateGrid();
}

void TStringAlignGrid::SetColor(TPropStore store, int32_t col, int32_t row, TColor color) {
  Props(store, col, row).Brush = TGridBrush{color, true};
  if (store == TPropStore::Cell) InvalidateCell(col, row);
  else InvalidateGrid();
}

void TStringAlignGrid::SetSelectedColor(TPropStore store, int32_t col, int32_t row, TColor color) {
  Props(store, col, row).SelectedBrush = TGridBrush{color, true};
  if (store == TPropStore::Cell) InvalidateCell(col, row);
  else InvalidateGrid();
}

// Gives a font that can be edited in place. The first call stores a copy of the grid's Font in the
// entry, and from then on the lookup finds that copy, so later changes to Font no longer reach the
// cells it covers.
TGridFont& TStringAlignGrid::FontOf(TPropStore store, int32_t col, int32_t row) {
  TCellProperties& props = Props(store, col, row);
  if (!props.Font) {
    props.Font = Font;
    props.Font->Changed = false;
  }
  return *props.Font;
}

// Hints go as well, not only the five property stores.
void TStringAlignGrid::ClearProperties() {
  propCell_.clear();
  propCol_.clear();
  propFixedCol_.clear();
  propRow_.clear();
  propFixedRow_.clear();
  hints_.clear();
  InvalidateGrid();
}

void TStringAlignGrid::SetHint(int32_t col, int32_t row, const std::string& hint) {
  // An empty hint removes the entry. The row's inner map may stay behind empty, which Hint reads
  // the same way as a missing one.
  if (hint.empty()) {
    auto r = hints_.find(row);
    if (r != hints_.end()) r->second.erase(col);
    return;
  }
  hints_[row][col] = hint;
}

std::string TStringAlignGrid::Hint(int32_t col, int32_t row) const {
  const auto r = hints_.find(row);
  if (r == hints_.end()) return {};
  const auto c = r->second.find(col);
  return c == r->second.end() ? std::string() : c->second;
}

// ---- resolution -------------------------------------------------------------------------------

template <typename Pick>
static const TCellProperties* Resolve(const TStringAlignGrid& grid, int32_t col, int32_t row, Pick has) {
  // The cell's own entry wins over the column's and the column's over the row's. An entry may
  // exist with only some properties set, so `has` skips those that leave the wanted one open: a
  // cell entry holding just a colour does not hide its column's alignment.
  const bool fixed = grid.IsFixed(col, row);
  for (const TPropStore store : {TPropStore::Cell, fixed ? TPropStore::FixedCol : TPropStore::Col,
                                 fixed ? TPropStore::FixedRow : TPropStore::Row}) {
    const TCellProperties* p = grid.FindProps(store, col, row);
    if (p && has(*p)) return p;
  }
  return nullptr;
}

// Never returns alDefault: when neither the stores nor the grid choose, the text goes left.
TTextAlign TStringAlignGrid::GetCellAlignment(int32_t col, int32_t row) const {
  const auto* p = Resolve(*this, col, row, [](const TCellProperties& c) { return c.Align != TTextAlign::alDefault; });
  if (p) return p->Align;
  return Alignment == TTextAlign::alDefault ? TTextAlign::alLeft : Alignment;
}

TWordwrap TStringAlignGrid::GetCellWordwrap(int32_t col, int32_t row) const {
  const auto* p = Resolve(*this, col, row, [](const TCellProperties& c) { return c.Wordwrap != TWordwrap::ww_default; });
  if (p) return p->Wordwrap;
  return Wordwrap == TWordwrap::ww_default ? TWordwrap::ww_none : Wordwrap;
}

bool TStringAlignGrid::GetCellEditable(int32_t col, int32_t row) const {
  const auto* p = Resolve(*this, col, row, [](const TCellProperties& c) { return c.Editable != 0; });
  if (p) return p->Editable == 2;
  return Editable;
}

// Returns a reference into the stores or to a grid member, so it must not outlive a change to
// them. Fixed cells fall back to FixedFont.
const TGridFont& TStringAlignGrid::GetCellFont(int32_t col, int32_t row) const {
  const auto* p = Resolve(*this, col, row, [](const TCellProperties& c) { return c.Font.has_value(); });
  if (p) return *p->Font;
  return IsFixed(col, row) ? FixedFont : Font;
}

TColor TStringAlignGrid::GetCellBrush(int32_t col, int32_t row) const {
  const auto* p = Resolve(*this, col, row, [](const TCellProperties& c) { return c.Brush.has_value(); });
  if (p) return p->Brush->Color;
  return IsFixed(col, row) ? FixedColor : Color;
}

// ---- painting -------------------------------------------------------------------------------

void TStringAlignGrid::DrawCell(TGridCanvas& canvas, int32_t col, int32_t row, const TRect& rect,
                                TGridDrawState state) {
  TColor brush = GetCellBrush(col, row);
  // The selection colour replaces the cell's own, except on the focused cell, which keeps its
  // colour unless goDrawFocusSelected or goRowSelect is on.
  if (DrawSelection && (state & gdSelected) &&
      (!(state & gdFocused) || Has(goDrawFocusSelected) || Has(goRowSelect))) {
    brush = SelectedRowColor;
  }
  TRect inner = rect;
  if (DefaultDrawing) {
    canvas.FillRect(rect, brush);
    inner = {rect.Left + 2, rect.Top + 2, rect.Right - 2, rect.Bottom - 2};
    // The limits below keep Right from dropping under Left when the cell is narrower than its
    // button.
    if (CellHasButton(col, row)) {
      DrawCellButton(canvas, rect);
      // The text stops where the button starts.
      inner.Right = std::max(inner.Left, std::min(inner.Right, rect.Right - kButtonWidth - 2));
    }
    const std::string& text = Cells(col, row);
    if (!text.empty()) {
      canvas.DrawText(ShownTextBox(col, inner), rect, text, ShownFont(col, row), GetCellAlignment(col, row),
                      GetCellWordwrap(col, row));
    }
  }
  // Runs after the default drawing, so a handler paints on top of it. It receives the area left
  // for text, or the full cell rectangle when DefaultDrawing is off.
  if (OnDrawCell) OnDrawCell(canvas, col, row, inner, state);
}

void TStringAlignGrid::DrawCellButton(TGridCanvas& canvas, const TRect& cell) {
  // In a cell narrower than kButtonWidth the button takes the full width instead of reaching into
  // the cell to the left.
  const TRect button{std::max(cell.Left, cell.Right - kButtonWidth), cell.Top, cell.Right, cell.Bottom};
  if (button.Empty()) return;
  canvas.FillRect(button, clBtnFace);
  canvas.DrawRaisedEdge(button, true, true, true, true);
}

// Both the grid's own conditions and the current cell's resolved permission must agree.
bool TStringAlignGrid::CanEditShow() const {
  return TStringGrid::CanEditShow() && GetCellEditable(Col(), Row());
}

void TStringAlignGrid::GridMouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  // Fixed cells report a single left press before the normal mouse handling below, which runs for
  // every press. A corner cell, fixed in both directions, reports neither a row nor a column.
  if (button == TMouseButton::mbLeft && !(shift & ssDouble)) {
    const TGridCoord cell = MouseToCell(x, y);
    if (cell.X >= 0 && cell.Y >= 0) {
      const bool fixedCol = cell.X < FixedCols();
      const bool fixedRow = cell.Y < FixedRows();
      if (fixedCol && !fixedRow) {
        if (OnFixedRowClick) OnFixedRowClick(cell.Y);
      } else if (fixedRow && !fixedCol) {
        if (OnFixedColClick) OnFixedColClick(cell.X);
      }
    }
  }
  MouseDown(button, shift, x, y);
}

// ---- moves --------------------------------------------------------------------------------

void TStringAlignGrid::ColumnMoved(int32_t from, int32_t to) {
  // Moves the keys the way the columns move. From 1 to 3, key 1 becomes 3, 2 becomes 1 and 3
  // becomes 2; from 3 to 1, key 3 becomes 1, 1 becomes 2 and 2 becomes 3. A second map is filled
  // because shifting keys in place would run into entries not yet moved.
  auto moveKeyed = [&](auto& m) {
    std::remove_reference_t<decltype(m)> moved;
    for (auto& [k, v] : m) {
      int32_t i = k;
      if (i == from) i = to;
      else if (from < to && i > from && i <= to) --i;
      else if (from > to && i >= to && i < from) ++i;
      moved.emplace(i, std::move(v));
    }
    m = std::move(moved);
  };
  for (auto& [row, cols] : propCell_) moveKeyed(cols);
  for (auto& [row, cols] : hints_) moveKeyed(cols);
  moveKeyed(propCol_);
  moveKeyed(propFixedCol_);
  TStringGrid::ColumnMoved(from, to);
}

template <typename NewRow>
void TStringAlignGrid::RekeyRowStores(NewRow newRow) {
  auto rekey = [&](auto& m) {
    std::remove_reference_t<decltype(m)> moved;
    // newRow must give different results for different rows: emplace drops a second entry with the
    // same key, and its properties would be lost.
    for (auto& [k, v] : m) moved.emplace(newRow(k), std::move(v));
    m = std::move(moved);
  };
  rekey(propCell_);
  rekey(hints_);
  rekey(propRow_);
  rekey(propFixedRow_);
}

// Same rule as for columns: moving row 5 to 2 turns key 5 into 2, and 2, 3 and 4 into 3, 4 and 5.
// Rows outside that span keep their keys.
void TStringAlignGrid::RowMoved(int32_t from, int32_t to) {
  RekeyRowStores([&](int32_t i) {
    if (i == from) return to;
    if (from < to && i > from && i <= to) return i - 1;
    if (from > to && i >= to && i < from) return i + 1;
    return i;
  });
  TStringGrid::RowMoved(from, to);
}

void TStringAlignGrid::RowsInserted(int32_t index, int32_t count) {
  // Entries at index and below it move down by count. With index 2 and count 3, key 2 becomes 5
  // and key 1 stays, so the new rows start without properties or hints.
  RekeyRowStores([&](int32_t i) { return i >= index ? i + count : i; });
  TStringGrid::RowsInserted(index, count);
}

// Swaps texts, properties and hints of two rows, and the current cell goes along with its row.
void TStringAlignGrid::ExchangeRows(int32_t a, int32_t b) {
  if (a == b) return;
  ExchangeRowCells(a, b);
  auto swapKeyed = [&](auto& m) {
    auto ia = m.find(a);
    auto ib = m.find(b);
    if (ia == m.end() && ib == m.end()) return;
    // A side without an entry takes part as a default value, so both keys exist afterwards. Both
    // values are moved out before the erase, which would otherwise destroy them.
    auto va = ia == m.end() ? typename std::remove_reference_t<decltype(m)>::mapped_type{} : std::move(ia->second);
    auto vb = ib == m.end() ? typename std::remove_reference_t<decltype(m)>::mapped_type{} : std::move(ib->second);
    m.erase(a);
    m.erase(b);
    m.emplace(a, std::move(vb));
    m.emplace(b, std::move(va));
  };
  swapKeyed(propCell_);
  swapKeyed(hints_);
  swapKeyed(propRow_);
  swapKeyed(propFixedRow_);
  if (Row() == a) MoveCurrent(Col(), b, true, false);
  else if (Row() == b) MoveCurrent(Col(), a, true, false);
}

// perm[i] names the old row whose content goes to row first + i. With first 1 and perm {3, 1, 2},
// old row 3 lands on 1, old 1 on 2 and old 2 on 3. perm must hold each row from first to first +
// size - 1 exactly once.
void TStringAlignGrid::PermuteRows(int32_t first, const std::vector<int32_t>& perm) {
  PermuteRowCells(first, perm);
  auto permuteKeyed = [&](auto& m) {
    using Map = std::remove_reference_t<decltype(m)>;
    // Old and new rows overlap, so entries are collected here under their new keys, then the whole
    // range is emptied, and only then are they put back. Emptying also removes old entries at rows
    // whose new content has none.
    Map moved;
    for (size_t i = 0; i < perm.size(); ++i) {
      auto it = m.find(perm[i]);
      if (it != m.end()) moved.emplace(first + static_cast<int32_t>(i), std::move(it->second));
    }
    for (auto it = m.begin(); it != m.end();) {
      if (it->first >= first && it->first < first + static_cast<int32_t>(perm.size())) it = m.erase(it);
      else ++it;
    }
    for (auto& [k, v] : moved) m.emplace(k, std::move(v));
  };
  permuteKeyed(propCell_);
  permuteKeyed(hints_);
  permuteKeyed(propRow_);
  // The current row follows its content.
  const int32_t current = Row();
  for (size_t i = 0; i < perm.size(); ++i) {
    if (perm[i] == current) {
      MoveCurrent(Col(), first + static_cast<int32_t>(i), true, false);
      // Each row occurs once in perm, so there is no second match to look for.
      break;
    }
  }
}

// Sorts row numbers first and moves the rows once at the end, so OnCompareCol can read cells by
// their old positions throughout. Fixed rows stay in place, and without a comparator nothing
// happens.
void TStringAlignGrid::SortColumn(int32_t col, bool ascending) {
  if (!OnCompareCol) return;
  const int32_t first = FixedRows();
  if (RowCount() - first < 2) return;
  std::vector<int32_t> perm(static_cast<size_t>(RowCount() - first));
  std::iota(perm.begin(), perm.end(), first);
  std::stable_sort(perm.begin(), perm.end(), [&](int32_t a, int32_t b) {
    const int c = OnCompareCol(col, a, b);
    // Descending order turns the test round instead of reversing the result, so rows that compare
    // equal keep their earlier order in both directions.
    return ascending ? c < 0 : c > 0;
  });
  PermuteRows(first, perm);
}

// ---- comparators ------------------------------------------------------------------------------

int TStringAlignGrid::CompareText(int32_t col, int32_t a, int32_t b) const {
  // Names compare in the byte order of their stored (GBK) form, as the lists are sorted.
  const std::string ga = platform::Utf8ToGbk(Cells(col, a));
  const std::string gb = platform::Utf8ToGbk(Cells(col, b));
  // std::string compares bytes as unsigned, so GBK double-byte characters come after ASCII
  // letters.
  const int c = ga.compare(gb);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Text that is no number counts as 0, so a cell showing "--" sorts with the zeros, between losses
// and gains.
int TStringAlignGrid::CompareNumber(int32_t col, int32_t a, int32_t b) const {
  return Sign(ParseGridNumber(Cells(col, a)).value_or(0), ParseGridNumber(Cells(col, b)).value_or(0));
}

// Only the part before the first '%' is read: "▼1.5%" gives "▼1.5" and then -1.5. A cell without
// '%' counts as 0.
int TStringAlignGrid::ComparePercent(int32_t col, int32_t a, int32_t b) const {
  auto value = [&](int32_t row) -> double {
    const std::string& text = Cells(col, row);
    const size_t pct = text.find('%');
    if (pct == std::string::npos) return 0;
    return ParseGridNumber(SignedText(std::string_view(text).substr(0, pct))).value_or(0);
  };
  return Sign(value(a), value(b));
}

int TStringAlignGrid::CompareChange(int32_t col, int32_t a, int32_t b) const {
  auto value = [&](int32_t row) { return ParseGridNumber(SignedText(Cells(col, row))).value_or(0); };
  return Sign(value(a), value(b));
}

// Unlike the comparators, this throws on text that is not an integer: "12x" and "1.5" are refused,
// as is a value beyond 64 bits. Blank cells give 0.
int64_t TStringAlignGrid::CellAsInt(int32_t col, int32_t row) const {
  const std::string_view text = Trim(Cells(col, row));
  if (text.empty()) return 0;
  int64_t value = 0;
  // from_chars accepts '-' but not '+', so a leading plus is stepped over.
  const auto [end, ec] = std::from_chars(text.data() + (text[0] == '+' ? 1 : 0), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    QERNO_FALSE_RESTRICT_BEGIN  // GCC 12's false -Wrestrict, see platform/warnings.h
    throw std::invalid_argument("'" + std::string(text) + "' is not a valid integer value");
    QERNO_FALSE_RESTRICT_END
  }
  return value;
}

// ---- text, HTML, clipboard -------------------------------------------------------------------

std::string TStringAlignGrid::GridToText(char separator, TGridRect rect) const {
  // A negative left or top means the first column or row. A right or bottom that is negative or
  // before its start means the last one, and larger values are cut to the grid.
  const int32_t left = rect.Left < 0 ? 0 : rect.Left;
  const int32_t top = rect.Top < 0 ? 0 : rect.Top;
  const int32_t right = rect.Right < 0 || rect.Right < left ? ColCount() - 1 : std::min(rect.Right, ColCount() - 1);
  const int32_t bottom = rect.Bottom < 0 || rect.Bottom < top ? RowCount() - 1 : std::min(rect.Bottom, RowCount() - 1);
  std::string out;
  for (int32_t row = top; row <= bottom; ++row) {
    for (int32_t col = left; col <= right; ++col) {
      // A cell is one field of one line: a TAB, a line break or the separator inside it
      // (names come from the server) would move the columns after it or start a line.
      for (const char c : Cells(col, row)) {
        // The cast matters where char is signed: bytes of UTF-8 characters would be negative,
        // count as below 0x20 and turn into spaces.
        const auto b = static_cast<unsigned char>(c);
        out += (b < 0x20 || b == 0x7F || c == separator) ? ' ' : c;
      }
      // The last field is followed by a separator too. TextToGrid skips the empty field this
      // makes, so text written here reads back into the same columns.
      out += separator;
    }
    out += "\r\n";
  }
  return out;
}

void TStringAlignGrid::TextToGrid(std::string_view text, char separator, TGridRect rect, bool editableOnly) {
  const int32_t left = std::max(0, rect.Left);
  const int32_t top = std::max(0, rect.Top);
  // An end before its start means no limit: the text then fills as many rows or columns as it has,
  // and the grid grows to hold them.
  const bool rowsUnbounded = rect.Bottom < top;
  const bool colsUnbounded = rect.Right < left;
  int32_t row = top;
  BeginUpdate();
  for (std::string_view line : SplitLines(text)) {
    if (!rowsUnbounded && row > rect.Bottom) break;
    int32_t col = left;
    size_t start = 0;
    // Splits one line into fields. "1\t\t3\t" writes "1", "" and "3": an empty field in the middle
    // clears its cell, while the empty one at the end is skipped. An empty line writes nothing but
    // still uses up a row.
    while (start <= line.size()) {
      if (!colsUnbounded && col > rect.Right) break;
      size_t end = line.find(separator, start);
      const bool last = end == std::string_view::npos;
      if (last) end = line.size();
      const std::string_view field = line.substr(start, end - start);
      if (last && field.empty()) break;  // an empty last field is not written
      // The grid grows only when a field has a place to go, one row or column at a time.
      if (row >= RowCount()) SetRowCount(row + 1);
      if (col >= ColCount()) SetColCount(col + 1);
      // A cell that may not be edited still uses up its field, so the fields after it stay in
      // their columns.
      if (!editableOnly || GetCellEditable(col, row)) SetCells(col, row, std::string(field));
      ++col;
      if (last) break;
      start = end + 1;
    }
    ++row;
  }
  EndUpdate();
}

bool TStringAlignGrid::SaveGridAsText(const std::string& path, char separator) const {
  return platform::WriteFileAtomic(path, GridToText(separator));
}

std::string TStringAlignGrid::GridToHtmlTable() const {
  // The table carries the grid's colour, and a cell names its own only where it differs. They are
  // compared after ResolveColor, so two codes for the same colour count as equal.
  std::string out = "<table bgcolor=#" + HtmlColor(Color);
  if (HtmlBorder > 0) out += " border=" + std::to_string(HtmlBorder);
  if (!HtmlCaption.empty()) out += " caption=\"" + HtmlEscape(HtmlCaption) + "\"";
  out += ">\r\n";
  for (int32_t row = 0; row < RowCount(); ++row) {
    out += " <tr>\r\n";
    for (int32_t col = 0; col < ColCount(); ++col) {
      const bool fixed = IsFixed(col, row);
      out += fixed ? "  <th" : "  <td";
      switch (GetCellAlignment(col, row)) {
        case TTextAlign::alRight: out += " align=right"; break;
        case TTextAlign::alCenter: out += " align=center"; break;
        default: out += " align=left"; break;
      }
      const TColor brush = GetCellBrush(col, row);
      if (ResolveColor(brush) != ResolveColor(Color)) out += " bgcolor=#" + HtmlColor(brush);
      out += ">";
      const std::string& text = Cells(col, row);
      const TGridFont& font = GetCellFont(col, row);
      // Unchanged fonts and empty cells get no font tag, which keeps the output short.
      if (!text.empty() && font.Changed) {
        out += "   <font color=#" + HtmlColor(font.Color) + " size=" + std::to_string(HtmlFontSize(font.Size)) + ">";
        if (font.Bold) out += "<b>";
        if (font.Italic) out += "<i>";
        if (font.StrikeOut) out += "<strike>";
        if (font.Underline) out += "<u>";
        out += HtmlEscape(text);
        // Closing tags come in the reverse order of the opening ones, so the elements nest
        // properly.
        if (font.Underline) out += "</u>";
        if (font.StrikeOut) out += "</strike>";
        if (font.Italic) out += "</i>";
        if (font.Bold) out += "</b>";
        out += "</font>";
      } else {
        out += HtmlEscape(text);
      }
      out += fixed ? "  </th>" : "  </td>";
    }
    out += " </tr>\r\n";
  }
  out += "</table>\r\n";
  return out;
}

std::string TStringAlignGrid::CopySelection() const { return GridToText('\t', Selection()); }

// The returned text holds the selected cells in full, including those that may not be edited;
// these keep their content in the grid. The text must be taken before the clearing starts.
std::string TStringAlignGrid::CutSelection() {
  const std::string text = CopySelection();
  const TGridRect sel = Selection();
  BeginUpdate();
  for (int32_t row = sel.Top; row <= sel.Bottom; ++row) {
    for (int32_t col = sel.Left; col <= sel.Right; ++col) {
      if (GetCellEditable(col, row)) SetCells(col, row, "");
    }
  }
  EndUpdate();
  return text;
}

// The selection limits the paste, so with one cell selected only the first field of the first line
// is written.
void TStringAlignGrid::PasteIntoSelection(std::string_view text) {
  TextToGrid(text, '\t', Selection(), true);
}

}  // namespace qerno::quotetable

namespace qerno::quotetable {

// Turns both steps round but keeps the axis walked first, so Shift+Tab retraces the path of Tab.
TNextCell OppositeDirection(TNextCell d) {
  switch (d) {
    case TNextCell::nc_rightdown: return TNextCell::nc_leftup;
    case TNextCell::nc_leftup: return TNextCell::nc_rightdown;
    case TNextCell::nc_downright: return TNextCell::nc_upleft;
    case TNextCell::nc_upleft: return TNextCell::nc_downright;
    case TNextCell::nc_leftdown: return TNextCell::nc_rightup;
    case TNextCell::nc_rightup: return TNextCell::nc_leftdown;
    case TNextCell::nc_downleft: return TNextCell::nc_upright;
    case TNextCell::nc_upright: return TNextCell::nc_downleft;
  }
  return d;
}

namespace {
// The axis a direction walks first and the step on each axis.
struct TSteps {
  bool colsFirst;
  int dc, dr;
};
// nc_rightdown walks along a row and then goes one down; nc_downright walks down a column and then
// goes one right.
TSteps StepsOf(TNextCell d) {
  switch (d) {
    case TNextCell::nc_rightdown: return {true, 1, 1};
    case TNextCell::nc_downright: return {false, 1, 1};
    case TNextCell::nc_leftdown: return {true, -1, 1};
    case TNextCell::nc_downleft: return {false, -1, 1};
    case TNextCell::nc_leftup: return {true, -1, -1};
    case TNextCell::nc_upleft: return {false, -1, -1};
    case TNextCell::nc_rightup: return {true, 1, -1};
    case TNextCell::nc_upright: return {false, 1, -1};
  }
  return {true, 1, 1};
}
}  // namespace

// Moves the current cell one step and returns whether it moved. In a grid of four columns without
// fixed cells, nc_rightdown goes from column 3 of row 0 to column 0 of row 1. Fixed cells are
// never entered; `rule` decides what happens past the last cell.
bool TStringAlignGrid::NextCell(TNextCell direction, TLastCell rule) {
  // Cleared on each call, so it tells only about the latest one and lets a caller distinguish
  // lc_exit from lc_stop.
  ExitRequested = false;
  const TSteps s = StepsOf(direction);
  const int32_t firstCol = FixedCols(), firstRow = FixedRows();
  auto startCol = [&] { return s.dc > 0 ? firstCol : ColCount() - 1; };
  auto startRow = [&] { return s.dr > 0 ? firstRow : RowCount() - 1; };
  int32_t col = Col(), row = Row();
  // References to col and row let the code below serve both walking orders: a change to primary or
  // secondary is a change to one of them.
  int32_t& primary = s.colsFirst ? col : row;
  int32_t& secondary = s.colsFirst ? row : col;
  const int primaryStep = s.colsFirst ? s.dc : s.dr;
  const int secondaryStep = s.colsFirst ? s.dr : s.dc;
  auto primaryOut = [&] {
    return s.colsFirst ? (col < firstCol || col >= ColCount()) : (row < firstRow || row >= RowCount());
  };
  auto secondaryOut = [&] {
    return s.colsFirst ? (row < firstRow || row >= RowCount()) : (col < firstCol || col >= ColCount());
  };
  primary += primaryStep;
  if (primaryOut()) {
    primary = s.colsFirst ? startCol() : startRow();
    secondary += secondaryStep;
    if (secondaryOut()) {
      switch (rule) {
        // col and row are local until FocusCell, so returning here leaves the current cell where
        // it was.
        case TLastCell::lc_stop: return false;
        case TLastCell::lc_exit: ExitRequested = true; return false;
        case TLastCell::lc_first:
          col = startCol();
          row = startRow();
          break;
        case TLastCell::lc_newcolrow:
          // Going forward, secondary already equals the old count, the index of the row or column
          // now added: with 5 rows it is 5, valid once there are 6. Going backward it lies before
          // the first free index, so a new one is inserted there and secondary is set to it.
          if (secondaryStep > 0) {
            if (s.colsFirst) SetRowCount(RowCount() + 1);
            else SetColCount(ColCount() + 1);
          } else {
            if (s.colsFirst) InsertRow(firstRow);
            else InsertColumn(firstCol);
            secondary = s.colsFirst ? firstRow : firstCol;
          }
          break;
      }
    }
  }
  // lc_first in a grid with a single free cell ends up where it began, which is no move.
  if (col == Col() && row == Row()) return false;
  FocusCell(col, row, true);
  return true;
}

// Steps until a cell allows editing. Each step moves the focus, so after a false result the
// current cell may differ from the one at the start. The starting cell itself counts if the walk
// comes back to it and it is editable.
bool TStringAlignGrid::NextEditableCell() {
  const TGridCoord start{Col(), Row()};
  const int32_t cells = ColCount() * RowCount();
  for (int32_t i = 0; i < cells + 1; ++i) {
    const int32_t cols = ColCount(), rows = RowCount();
    if (!NextCell(NextCellEdit, AfterLastCellEdit)) return false;
    if (GetCellEditable(Col(), Row())) return true;
    if (Col() == start.X && Row() == start.Y) return false;
    // Under lc_newcolrow the walk would go on adding rows or columns if new cells were not
    // editable, so it stops at the first one added.
    if (ColCount() != cols || RowCount() != rows) return true;
  }
  return false;
}

void TStringAlignGrid::EditorLoaded() {
  // The cell and its text are recorded before OnBeforeEdit runs, so CancelEdit restores what was
  // there before a handler changed anything.
  editCell_ = EditorCell();
  editStartText_ = Cells(editCell_.X, editCell_.Y);
  if (OnBeforeEdit) OnBeforeEdit(editCell_.X, editCell_.Y);
}

bool TStringAlignGrid::EndEdit() {
  // If the editor is already hidden, the recorded cell is used, so the edit can still be
  // validated. A negative column means no edit is open, which counts as success.
  const TGridCoord cell = EditorShowing() ? EditorCell() : editCell_;
  if (cell.X < 0) return true;
  bool valid = true;
  if (OnValidateEdit) OnValidateEdit(cell.X, cell.Y, valid);
  if (!valid) {
    // A refused edit keeps the user on the cell with the editor open.
    if (Col() != cell.X || Row() != cell.Y) MoveCurrent(cell.X, cell.Y, true, true);
    ShowEditor();
    return false;
  }
  HideEditor();
  // The record is cleared before OnAfterEdit, so a handler does not find the finished edit still
  // recorded.
  editCell_ = {-1, -1};
  if (OnAfterEdit) OnAfterEdit(cell.X, cell.Y);
  if (AutoEditNextCell && NextEditableCell()) ShowEditor();
  return true;
}

void TStringAlignGrid::CancelEdit() {
  const TGridCoord cell = EditorShowing() ? EditorCell() : editCell_;
  if (cell.X < 0) return;
  // The starting text goes to the editor before it is hidden and to the cell afterwards, so the
  // last write to the cell is the old text.
  EditorTextChanged(editStartText_);
  HideEditor();
  SetCells(cell.X, cell.Y, editStartText_);
  editCell_ = {-1, -1};
  if (OnCancelEdit) OnCancelEdit(cell.X, cell.Y);
}

void TStringAlignGrid::KeyDown(int& key, TShiftState shift) {
  if (key == kKeyTab && !(shift & ssAlt) && !(shift & ssCtrl)) {
    const TNextCell direction = (shift & ssShift) ? OppositeDirection(NextCellTab) : NextCellTab;
    // Columns that are no tab stops are passed over.
    const int32_t limit = ColCount() * RowCount();
    // The limit ends the loop when no column is a tab stop; without it, lc_first would circle for
    // ever.
    for (int32_t i = 0; i < limit; ++i) {
      if (!NextCell(direction, AfterLastCellTab)) break;
      if (TabStop(Col())) break;
    }
    // Marks the key as used even when no move was possible.
    key = 0;
    return;
  }
  TStringGrid::KeyDown(key, shift);
}

// Only names the action in the result; it does not end or cancel the edit itself. Keys that arrive
// with no editor showing are dropped.
TCustomGrid::TEditorKey TStringAlignGrid::EditorKeyDown(int key, TShiftState shift, const TEditorCaret& caret) {
  if (!EditorShowing()) return TEditorKey::Drop;
  if (key == kKeyReturn) return TEditorKey::EndEdit;
  if (key == kKeyEscape) return TEditorKey::CancelEdit;
  return TStringGrid::EditorKeyDown(key, shift, caret);
}

TCustomGrid::TEditorKey TStringAlignGrid::EditorKeyPress(char32_t ch, const TEditorCaret& caret) {
  if (!EditorShowing()) return TEditorKey::Drop;
  if (ch == '\r') return TEditorKey::EndEdit;
  if (ch == 27) return TEditorKey::CancelEdit;
  return TStringGrid::EditorKeyPress(ch, caret);
}

// OnShowHintCell may replace the stored text or refuse the hint, and it is asked even when the
// cell has none, so hints can be made on demand.
bool TStringAlignGrid::HintAt(int32_t x, int32_t y, std::string& hint, TRect& cell) const {
  if (!ShowCellHints) return false;
  const TGridCoord at = MouseToCell(x, y);
  if (at.X < 0) return false;
  hint = Hint(at.X, at.Y);
  bool show = true;
  if (OnShowHintCell) OnShowHintCell(at.X, at.Y, hint, show);
  cell = CellRect(at.X, at.Y);
  return show && !hint.empty();
}

void TStringAlignGrid::AdjustLastColumn() {
  if (ColCount() < 1) return;
  int32_t sum = 0;
  for (int32_t c = 0; c + 1 < ColCount(); ++c) sum += ColWidth(c);
  if (sum >= ClientWidth()) return;
  const bool lines = Has(goVertLine) || Has(goFixedVertLine);
  // Gives the last column what the others leave, less one line width per column. With 500 pixels,
  // three columns of 100 and lines of 1, it gets 500 - 300 - 4 = 196. This can also narrow it.
  const int32_t width = ClientWidth() - sum - (lines ? ColCount() * GridLineWidth() : 0);
  if (width > 1) SetColWidth(ColCount() - 1, width);
}

// Returns 0 for an empty cell or without OnTextWidth, which must be set even when OnTextExtent
// does the measuring. Margins on both sides and the button are included.
int32_t TStringAlignGrid::CellTextExtent(int32_t col, int32_t row) const {
  if (!OnTextWidth) return 0;
  const std::string& text = Cells(col, row);
  if (text.empty()) return 0;
  const TGridFont& font = GetCellFont(col, row);
  int32_t extent = (OnTextExtent ? OnTextExtent(text, font) : OnTextWidth(text, font)) + 2 * kCellTextMargin;
  if (CellHasButton(col, row)) extent += kButtonWidth;
  return extent;
}

int32_t TStringAlignGrid::TextColumnLimit() const {
  // A negative size is already in pixels; a positive one is converted from points at 96 pixels per
  // inch and rounded. Size 11 gives (1056 + 36) / 72 = 15, so the limit is 480 before the client
  // width cuts it.
  const int32_t em = Font.Size < 0 ? -Font.Size : (Font.Size * 96 + 36) / 72;
  const int32_t limit = 32 * std::max(1, em);
  return ClientWidth() > 0 ? std::min(limit, ClientWidth()) : limit;
}

bool TStringAlignGrid::WidenColumnToCell(int32_t col, int32_t row) {
  if (!OnTextWidth || col < 0 || col >= ColCount() || row < 0 || row >= RowCount()) return false;
  const int32_t width = ColWidth(col);
  // The limit holds back growth only and never narrows a column. With a limit of 384, a text of
  // 500 widens a column from 100 to 384, but one already at 400 stays.
  const int32_t wanted = std::min(CellTextExtent(col, row), std::max(width, TextColumnLimit()));
  if (wanted <= width) return false;
  SetColWidth(col, wanted);
  return true;
}

bool TStringAlignGrid::WidenColumnsToText(int32_t firstRow, int32_t lastRow) {
  if (!OnTextWidth || ColCount() < 1 || RowCount() < 1) return false;
  // Fixed rows are measured separately below, so headings count whichever rows are asked for, and
  // none is measured twice.
  firstRow = std::max(firstRow, FixedRows());
  lastRow = std::min(lastRow, RowCount() - 1);
  std::vector<int32_t> wanted(static_cast<size_t>(ColCount()), 0);
  const auto measure = [&](int32_t row) {
    for (int32_t c = 0; c < ColCount(); ++c) {
      int32_t& w = wanted[static_cast<size_t>(c)];
      w = std::max(w, CellTextExtent(c, row));
    }
  };
  for (int32_t r = 0; r < FixedRows(); ++r) measure(r);
  for (int32_t r = firstRow; r <= lastRow; ++r) measure(r);
  const int32_t limit = TextColumnLimit();
  bool changed = false;
  // Measured first, widened after: each width change lays the grid out again.
  for (int32_t c = 0; c < ColCount(); ++c) {
    const int32_t width = ColWidth(c);
    const int32_t w = std::min(wanted[static_cast<size_t>(c)], std::max(width, limit));
    if (w > width) {
      SetColWidth(c, w);
      changed = true;
    }
  }
  return changed;
}

void TStringAlignGrid::InsertRow(int32_t index) {
  // Clamped against the old count, so an index equal to RowCount appends. Rows cannot be inserted
  // above the fixed ones.
  index = std::clamp(index, FixedRows(), RowCount());
  SetRowCount(RowCount() + 1);
  // The new last row is moved to index: everything from index on shifts one down.
  MoveRow(RowCount() - 1, index);
}

void TStringAlignGrid::InsertColumn(int32_t index) {
  // Works as InsertRow does: a column is added at the end and moved into place, never before the
  // fixed columns.
  index = std::clamp(index, FixedCols(), ColCount());
  SetColCount(ColCount() + 1);
  MoveColumn(ColCount() - 1, index);
}

}  // namespace qerno::quotetable

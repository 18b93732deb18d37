/*
 * Holds each cell's text and object in nested sparse lists, rows first and then columns, where a
 * row gets its column list at its first write. Writes to a cell end in CellChanged, which
 * invalidates that cell or, between BeginUpdate and EndUpdate, only notes that the whole grid
 * needs one repaint. The row and column views store nothing but a signed index and pass each call
 * on to the grid. Moves, insertions and size changes rearrange the same storage, so that cells
 * stay with their row or column.
 */
#include "quotetable/string_grid.h"

#include <algorithm>

namespace qerno::quotetable {

// ---- TStringGridStrings ----------------------------------------------------------------

int32_t TStringGridStrings::Count() const { return index_ > 0 ? grid_.ColCount() : grid_.RowCount(); }

std::string TStringGridStrings::Get(int32_t i) const {
  // Index 3 is row 2, with i as the column; index -3 is column 2 (3 - 1), with i as the row.
  return index_ > 0 ? grid_.Cells(i, index_ - 1) : grid_.Cells(-index_ - 1, i);
}

void TStringGridStrings::Put(int32_t i, const std::string& text) {
  if (index_ > 0) grid_.SetCells(i, index_ - 1, text);
  else grid_.SetCells(-index_ - 1, i, text);
}

int64_t TStringGridStrings::GetObject(int32_t i) const {
  return index_ > 0 ? grid_.Objects(i, index_ - 1) : grid_.Objects(-index_ - 1, i);
}

void TStringGridStrings::PutObject(int32_t i, int64_t object) {
  if (index_ > 0) grid_.SetObjects(i, index_ - 1, object);
  else grid_.SetObjects(-index_ - 1, i, object);
}

int32_t TStringGridStrings::Add(const std::string& text) {
  for (int32_t i = 0; i < Count(); ++i) {
    // Only the text decides: a cell with an object but no text is taken too, and keeps its object.
    if (Get(i).empty()) {
      // A stored empty text would leave the cell free, and the next Add would overwrite it.
      Put(i, text.empty() ? std::string(" ") : text);
      return i;
    }
  }
  return -1;
}

void TStringGridStrings::Clear() {
  for (int32_t i = 0; i < Count(); ++i) {
    Put(i, "");
    PutObject(i, 0);
  }
}

void TStringGridStrings::Assign(const std::vector<std::string>& texts) {
  BeginUpdate();
  // Surplus texts are dropped and cells past the last text keep theirs: 3 texts in a row of 5
  // leave columns 3 and 4 alone.
  const int32_t n = std::min<int32_t>(Count(), static_cast<int32_t>(texts.size()));
  for (int32_t i = 0; i < n; ++i) Put(i, texts[static_cast<size_t>(i)]);
  EndUpdate();
}

void TStringGridStrings::Insert(int32_t, const std::string&) { throw EInvalidGridOperation(kErrCannotInsertDelete); }
void TStringGridStrings::Delete(int32_t) { throw EInvalidGridOperation(kErrCannotInsertDelete); }
void TStringGridStrings::BeginUpdate() { grid_.BeginUpdate(); }
void TStringGridStrings::EndUpdate() { grid_.EndUpdate(); }

// ---- TStringGrid -------------------------------------------------------------------------

TStringGrid::TStringGrid() = default;
TStringGrid::~TStringGrid() = default;

TStringGrid::TRowCells& TStringGrid::RowList(int32_t row) {
  std::shared_ptr<TRowCells>& slot = data_.Slot(row);
  // The section size is fixed at the row's first write and stays when the column count changes
  // later.
  if (!slot) slot = std::make_shared<TRowCells>(ColCount() > 512);
  return *slot;
}

const std::string& TStringGrid::Cells(int32_t col, int32_t row) const {
  static const std::string kEmpty;
  if (col < 0 || row < 0) throw EListError();
  const std::shared_ptr<TRowCells>& cells = data_.Get(row);
  if (!cells) return kEmpty;
  return cells->Get(col).Text;
}

int64_t TStringGrid::Objects(int32_t col, int32_t row) const {
  if (col < 0 || row < 0) throw EListError();
  const std::shared_ptr<TRowCells>& cells = data_.Get(row);
  return cells ? cells->Get(col).Object : 0;
}

void TStringGrid::SetCells(int32_t col, int32_t row, const std::string& text) {
  if (col < 0 || row < 0) throw EListError();
  // A cell that shows this text already is neither changed nor painted again: a live
  // stream writes the same value many times.
  if (const std::shared_ptr<TRowCells>& shown = data_.Get(row); shown ? shown->Get(col).Text == text : text.empty()) {
    return;
  }
  TRowCells& cells = RowList(row);
  // Without text and object the cell returns to the default item, which the sparse list counts as
  // empty; with an object it loses only its text.
  if (text.empty() && cells.Get(col).Object == 0) {
    if (cells.Has(col) && !(cells.Get(col) == TStrItem{})) cells.Put(col, TStrItem{});
  } else {
    cells.Slot(col).Text = text;
  }
  CellChanged(col, row);
}

void TStringGrid::SetObjects(int32_t col, int32_t row, int64_t object) {
  if (col < 0 || row < 0) throw EListError();
  const std::shared_ptr<TRowCells>& existing = data_.Get(row);
  // Clearing an empty cell ends here, before RowList would allocate a row for it.
  if (object == 0 && (!existing || existing->Get(col) == TStrItem{})) return;
  TRowCells& cells = RowList(row);
  cells.Slot(col).Object = object;
  CellChanged(col, row);
}

void TStringGrid::CellChanged(int32_t col, int32_t row) {
  if (updating_ > 0) {
    needsRepaint_ = true;
  } else {
    InvalidateCell(col, row);
  }
  // Inside SetEditText the text comes from the editor itself, so it is not loaded back.
  if (col == Col() && row == Row() && editUpdate_ == 0) ReloadEditor();
}

void TStringGrid::EndUpdate() {
  // Only the outermost call repaints: after two BeginUpdate calls the first EndUpdate just lowers
  // 2 to 1. An unmatched call leaves the count at 0.
  if (updating_ > 0 && --updating_ == 0 && needsRepaint_) {
    needsRepaint_ = false;
    InvalidateGrid();
  }
}

TStringGridStrings& TStringGrid::Rows(int32_t row) {
  if (row < 0) throw EListError();
  if (rowViews_.size() <= static_cast<size_t>(row)) rowViews_.resize(static_cast<size_t>(row) + 1);
  auto& view = rowViews_[static_cast<size_t>(row)];
  // Held by pointer, so a returned reference survives growth of the vector. The view stands for a
  // position: after a row move it shows whatever row is there now.
  if (!view) view = std::make_unique<TStringGridStrings>(*this, row + 1);
  return *view;
}

TStringGridStrings& TStringGrid::Cols(int32_t col) {
  if (col < 0) throw EListError();
  if (colViews_.size() <= static_cast<size_t>(col)) colViews_.resize(static_cast<size_t>(col) + 1);
  auto& view = colViews_[static_cast<size_t>(col)];
  if (!view) view = std::make_unique<TStringGridStrings>(*this, -(col + 1));
  return *view;
}

void TStringGrid::SetEditText(int32_t col, int32_t row, const std::string& text) {
  ++editUpdate_;
  if (Cells(col, row) != text) SetCells(col, row, text);
  --editUpdate_;
}

TRect TStringGrid::ShownTextBox(int32_t col, const TRect& box) const {
  TRect shown = box;
  // Two pixels before the edge, as before a cell's side.
  const int32_t edge = ClientWidth() - 2;
  if (ClientWidth() > 0 && ColWidth(col) <= ClientWidth() && shown.Right > edge) {
    // With a client width of 200, a box from 150 to 230 ends at 198; one starting at 199 becomes
    // empty rather than inverted.
    shown.Right = std::max(shown.Left, edge);
  }
  return shown;
}

void TStringGrid::DrawCell(TGridCanvas& canvas, int32_t col, int32_t row, const TRect& rect, TGridDrawState state) {
  if (!DefaultDrawing) return;
  const TRect text = ShownTextBox(col, {rect.Left + 2, rect.Top + 2, rect.Right, rect.Bottom});
  TGridFont font = Font;
  // The focused cell keeps the normal font colour unless one of the two options is set.
  if ((state & gdSelected) && (!(state & gdFocused) || Has(goDrawFocusSelected) || Has(goRowSelect))) {
    font.Color = clHighlightText;
  }
  canvas.DrawText(text, rect, Cells(col, row), font, TTextAlign::alLeft, TWordwrap::ww_none);
}

void TStringGrid::ColumnMoved(int32_t from, int32_t to) {
  data_.ForAll([&](int32_t, const std::shared_ptr<TRowCells>& cells) {
    if (cells) cells->Move(from, to);
    return false;
  });
  InvalidateGrid();
}

void TStringGrid::RowMoved(int32_t from, int32_t to) {
  data_.Move(from, to);
  InvalidateGrid();
}

void TStringGrid::RowsInserted(int32_t index, int32_t count) { data_.InsertEmpty(index, count); }

void TStringGrid::SizeChanged(int32_t oldColCount, int32_t oldRowCount) {
  // Rows go first, so the column pass visits only the rows that remain.
  if (RowCount() < oldRowCount) data_.Truncate(RowCount());
  if (ColCount() < oldColCount) {
    data_.ForAll([&](int32_t, const std::shared_ptr<TRowCells>& cells) {
      if (cells) cells->Truncate(ColCount());
      return false;
    });
  }
}

size_t TStringGrid::HeldSections() const {
  size_t sections = data_.Sections();
  data_.ForAll([&](int32_t, const std::shared_ptr<TRowCells>& cells) {
    if (cells) sections += cells->Sections();
    return false;
  });
  return sections;
}

void TStringGrid::ExchangeRowCells(int32_t a, int32_t b) {
  data_.Exchange(a, b);
  InvalidateRow(a);
  InvalidateRow(b);
}

void TStringGrid::PermuteRowCells(int32_t first, const std::vector<int32_t>& perm) {
  std::vector<std::shared_ptr<TRowCells>> rows(perm.size());
  // All rows are collected before any is written, since sources and targets overlap: first 1 with
  // {3, 1, 2} puts row 3 at 1, row 1 at 2 and row 2 at 3. Each row may be named only once, or two
  // rows would share one cell list.
  for (size_t i = 0; i < perm.size(); ++i) rows[i] = data_.Get(perm[i]);
  for (size_t i = 0; i < perm.size(); ++i) {
    const int32_t at = first + static_cast<int32_t>(i);
    if (rows[i]) data_.Put(at, rows[i]);
    else if (data_.Has(at)) data_.Put(at, nullptr);
  }
  InvalidateGrid();
}

}  // namespace qerno::quotetable

/*
 * Keeps a cell grid's counts, extents, current cell and selection consistent, works out where
 * cells lie on the client area, and paints them. CalcLayout measures both axes afresh from counts,
 * extents, options and the top-left cell; hit tests, cell rectangles, scroll limits and painting
 * work from its result. Setters change the state first and then report repaints and scroll ranges
 * through the callbacks. Count changes go through ChangeSize, which undoes its work when a step
 * throws; a delete is a move to the end plus a shrink, and an insert is growth at the end plus a
 * shift. The per-cell vectors stay empty while defaults suffice, so code that touches them must
 * handle both forms.
 */
#include "quotetable/custom_grid.h"

#include <algorithm>
#include <utility>

namespace qerno::quotetable {

// A top byte of 0xFF marks a system colour whose index is in the low byte; other values are plain
// colours and only lose their top byte. An index without a case of its own becomes black.
TColor ResolveColor(TColor color) {
  if ((color >> 24) != 0xFF) return color & 0xFFFFFF;
  switch (color & 0xFF) {
    case 0x02: return Rgb(0, 84, 227);     // active caption
    case 0x05: return clWhite;             // window
    case 0x08: return clBlack;             // window text
    case 0x0D: return Rgb(0, 120, 215);    // highlight
    case 0x0E: return clWhite;             // highlight text
    case 0x0F: return Rgb(240, 240, 240);  // button face
    default: return clBlack;
  }
}

namespace {

// Gives the new position of index i after the entry at from has moved to to, so that i keeps
// naming the same cell. For from 1 and to 3, index 1 becomes 3, 2 becomes 1 and 3 becomes 2;
// indexes outside that span stay as they are.
void AdjustIndex(int32_t& i, int32_t from, int32_t to) {
  if (i == from) {
    i = to;
  } else if (from < to && i > from && i <= to) {
    --i;
  } else if (from > to && i >= to && i < from) {
    ++i;
  }
}

// Moves one entry and closes the gap it leaves. The vector has already shrunk by one when the
// value goes back in, so to is the final position in both directions: moving 0 to 2 in {a, b, c,
// d} gives {b, c, a, d}.
template <typename T>
void MoveEntry(std::vector<T>& v, int32_t from, int32_t to) {
  // An empty vector means that defaults apply, and defaults look the same in any order.
  if (v.empty()) return;
  T value = v[static_cast<size_t>(from)];
  v.erase(v.begin() + from);
  v.insert(v.begin() + to, value);
}

}  // namespace

TCustomGrid::TCustomGrid() = default;

// ---- counts and extents -----------------------------------------------------------

void TCustomGrid::SetColCount(int32_t count) {
  // A grid keeps at least one column, which the clamps to count - 1 elsewhere rely on.
  if (count < 1) count = 1;
  if (count == colCount_) return;
  ChangeSize(count, rowCount_);
}

void TCustomGrid::SetRowCount(int32_t count) {
  if (count < 1) count = 1;
  if (count == rowCount_) return;
  ChangeSize(colCount_, count);
}

void TCustomGrid::SetFixedCols(int32_t count) {
  if (count < 0) throw EInvalidGridOperation(kErrIndexOutOfRange);
  // At least one column must remain to scroll, so the fixed count stays below the column count.
  if (count >= colCount_) throw EInvalidGridOperation(kErrFixedColTooBig);
  fixedCols_ = count;
  // The scrolling area must not start inside the fixed columns, or a column would be shown twice.
  topLeft_.X = std::max(topLeft_.X, count);
  // A current cell that has just become fixed moves to the first scrolling column. The row is
  // raised too, so that the target is not in a fixed row.
  if (current_.X < count) MoveCurrent(count, std::max(current_.Y, fixedRows_), true, true);
  InvalidateGrid();
  ScrollRangeChanged();
}

void TCustomGrid::SetFixedRows(int32_t count) {
  if (count < 0) throw EInvalidGridOperation(kErrIndexOutOfRange);
  if (count >= rowCount_) throw EInvalidGridOperation(kErrFixedRowTooBig);
  fixedRows_ = count;
  // Same rule as for columns: the top row never lies among the fixed ones.
  topLeft_.Y = std::max(topLeft_.Y, count);
  if (current_.Y < count) MoveCurrent(std::max(current_.X, fixedCols_), count, true, true);
  InvalidateGrid();
  ScrollRangeChanged();
}

void TCustomGrid::SetDefaultColWidth(int32_t width) {
  defaultColWidth_ = width;
  // Emptying the vector is what resets the single widths, since ColWidth then falls back to the
  // default.
  colWidths_.clear();
  FitColOffset();
  InvalidateGrid();
  ScrollRangeChanged();
}

void TCustomGrid::SetDefaultRowHeight(int32_t height) {
  defaultRowHeight_ = height;
  rowHeights_.clear();
  InvalidateGrid();
  ScrollRangeChanged();
}

int32_t TCustomGrid::ColWidth(int32_t col) const {
  // An index outside the vector gives the default width instead of raising, so measuring code can
  // call this without a range check of its own.
  if (colWidths_.empty() || col < 0 || col >= static_cast<int32_t>(colWidths_.size())) return defaultColWidth_;
  return colWidths_[static_cast<size_t>(col)];
}

int32_t TCustomGrid::RowHeight(int32_t row) const {
  if (rowHeights_.empty() || row < 0 || row >= static_cast<int32_t>(rowHeights_.size())) return defaultRowHeight_;
  return rowHeights_[static_cast<size_t>(row)];
}

void TCustomGrid::SetColWidth(int32_t col, int32_t width) {
  if (col < 0 || col >= colCount_) throw EInvalidGridOperation(kErrIndexOutOfRange);
  // The vector comes into being with the first width that differs from the default. Setting the
  // default width on a grid without single widths therefore costs nothing and raises no
  // notification.
  if (colWidths_.empty()) {
    if (width == defaultColWidth_) return;
    colWidths_.assign(static_cast<size_t>(colCount_), defaultColWidth_);
  }
  if (colWidths_[static_cast<size_t>(col)] == width) return;
  colWidths_[static_cast<size_t>(col)] = width;
  // The width feeds into the one-column pixel offset, so the offset is fitted before the view
  // hears of the new range.
  FitColOffset();
  InvalidateGrid();
  ColWidthsChanged();
  ScrollRangeChanged();
}

void TCustomGrid::SetRowHeight(int32_t row, int32_t height) {
  if (row < 0 || row >= rowCount_) throw EInvalidGridOperation(kErrIndexOutOfRange);
  // Heights follow the same scheme as widths: once one row differs, every row gets an entry.
  // InsertRows can shift pixels only while this vector is empty.
  if (rowHeights_.empty()) {
    if (height == defaultRowHeight_) return;
    rowHeights_.assign(static_cast<size_t>(rowCount_), defaultRowHeight_);
  }
  if (rowHeights_[static_cast<size_t>(row)] == height) return;
  rowHeights_[static_cast<size_t>(row)] = height;
  InvalidateGrid();
  RowHeightsChanged();
  ScrollRangeChanged();
}

bool TCustomGrid::TabStop(int32_t col) const {
  if (tabStops_.empty() || col < 0 || col >= static_cast<int32_t>(tabStops_.size())) return true;
  return tabStops_[static_cast<size_t>(col)] != 0;
}

void TCustomGrid::SetTabStop(int32_t col, bool stop) {
  if (col < 0 || col >= colCount_) throw EInvalidGridOperation(kErrIndexOutOfRange);
  if (tabStops_.empty()) {
    // A missing vector already means that every column is a tab stop, so only the first false
    // needs storage.
    if (stop) return;
    tabStops_.assign(static_cast<size_t>(colCount_), 1);
  }
  tabStops_[static_cast<size_t>(col)] = stop ? 1 : 0;
}

void TCustomGrid::SetGridLineWidth(int32_t width) {
  // Negative widths count as 0, which CalcAxis treats like a grid without lines.
  gridLineWidth_ = std::max(0, width);
  InvalidateGrid();
  ScrollRangeChanged();
}

void TCustomGrid::SetOptions(TGridOptions options) {
  if (options == options_) return;
  constexpr TGridOptions kLines = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine;
  // Compared before options_ is overwritten. Lines take up room between cells, so only a change in
  // them can alter the scroll range.
  const bool linesChanged = (options & kLines) != (options_ & kLines);
  // Row selection rules out a permanently shown editor, so that option is dropped whatever the
  // caller passed.
  if (options & goRowSelect) options &= static_cast<TGridOptions>(~goAlwaysShowEditor);
  options_ = options;
  // Turning on the permanent editor enters editor mode at once; otherwise, losing goEditing leaves
  // the mode and hides an open editor.
  if (!editorMode_ && Has(goAlwaysShowEditor)) {
    editorMode_ = true;
  } else if (!Has(goEditing)) {
    editorMode_ = false;
    HideEditorWindow();
  }
  // Row selection is stored as an ordinary selection whose corners are the first scrolling column
  // and the last column, so Selection needs no special case.
  if (Has(goRowSelect)) {
    anchor_.X = colCount_ - 1;
    current_.X = std::min(std::max(fixedCols_, 0), colCount_ - 1);
  }
  InvalidateGrid();
  if (linesChanged) ScrollRangeChanged();
}

// Sets both counts and brings the dependent state back into range. The old state is copied first
// because the SizeChanged hook or a callback may throw after the counts have changed; the catch
// block then puts the copies back, reports a repaint and a new range, and rethrows.
void TCustomGrid::ChangeSize(int32_t newColCount, int32_t newRowCount) {
  const int32_t oldColCount = colCount_, oldRowCount = rowCount_;
  const int32_t oldFixedCols = fixedCols_, oldFixedRows = fixedRows_;
  const TGridCoord oldTopLeft = topLeft_;
  const std::vector<int32_t> oldWidths = colWidths_, oldHeights = rowHeights_;
  const std::vector<uint8_t> oldTabs = tabStops_;
  const TGridCoord oldCurrent = current_, oldAnchor = anchor_;
  auto apply = [&](int32_t cols, int32_t rows) {
    // Both limits are checked before the first write, so a refused size has changed nothing yet.
    if (cols > kMaxGridCells || rows > kMaxGridCells) throw EInvalidGridOperation(kErrGridTooLarge);
    if (cols < 0 || rows < 0) throw EInvalidGridOperation(kErrTooManyDeleted);
    colCount_ = cols;
    rowCount_ = rows;
    // Shrinking can take the fixed cells with it: going from 5 columns with 3 fixed to 2 columns
    // leaves 1 fixed and 1 scrolling. This must precede the clamps below, which need fixedCols_ <=
    // cols - 1 as a valid range.
    if (fixedCols_ > cols - 1) fixedCols_ = std::max(0, cols - 1);
    if (fixedRows_ > rows - 1) fixedRows_ = std::max(0, rows - 1);
    // Only vectors in use are resized; new cells enter them with the default values.
    if (!colWidths_.empty()) colWidths_.resize(static_cast<size_t>(cols), defaultColWidth_);
    if (!tabStops_.empty()) tabStops_.resize(static_cast<size_t>(cols), 1);
    if (!rowHeights_.empty()) rowHeights_.resize(static_cast<size_t>(rows), defaultRowHeight_);
    // The top-left cell stays within the new counts and never scrolls past the last cell.
    const TGridCoord maxTopLeft = MaxTopLeft();
    topLeft_.X = std::clamp(topLeft_.X, fixedCols_, std::max(fixedCols_, maxTopLeft.X));
    topLeft_.Y = std::clamp(topLeft_.Y, fixedRows_, std::max(fixedRows_, maxTopLeft.Y));
    // A current cell that was cut off, or that lies among the fixed cells, goes to the nearest
    // scrolling cell. The selection collapses onto it, or onto its row with row selection.
    if (current_.X >= cols || current_.Y >= rows || current_.X < fixedCols_ || current_.Y < fixedRows_) {
      const int32_t c = std::clamp(current_.X, fixedCols_, cols - 1);
      const int32_t r = std::clamp(current_.Y, fixedRows_, rows - 1);
      current_ = {c, r};
      anchor_ = current_;
      if (Has(goRowSelect)) anchor_.X = cols - 1;
      ScrollCellIntoView(c, r);
    }
    // The anchor is clamped separately because it may lie beyond the new counts while the current
    // cell is still valid.
    anchor_.X = std::clamp(anchor_.X, 0, cols - 1);
    anchor_.Y = std::clamp(anchor_.Y, 0, rows - 1);
    if (Has(goRowSelect)) anchor_.X = cols - 1;
  };
  // Taken before the change, so that it can be compared with the places afterwards.
  const TRowPlaces places = RowPlaces();
  try {
    apply(newColCount, newRowCount);
    FitColOffset();
    // Rows that come or go at the foot leave the rows above them as they were.
    if (newColCount != oldColCount || !(current_ == oldCurrent) || !(anchor_ == oldAnchor) ||
        !InvalidateRowsFrom(places, std::min(oldRowCount, newRowCount))) {
      InvalidateGrid();
    }
    if (OnScrollRangeChanged) OnScrollRangeChanged();
    SizeChanged(oldColCount, oldRowCount);
  } catch (...) {
    colCount_ = oldColCount;
    rowCount_ = oldRowCount;
    fixedCols_ = oldFixedCols;
    fixedRows_ = oldFixedRows;
    colWidths_ = oldWidths;
    rowHeights_ = oldHeights;
    tabStops_ = oldTabs;
    topLeft_ = oldTopLeft;
    current_ = oldCurrent;
    anchor_ = oldAnchor;
    InvalidateGrid();
    if (OnScrollRangeChanged) OnScrollRangeChanged();
    throw;
  }
}

// ---- current cell, selection, top-left ------------------------------------------------

TGridRect TCustomGrid::Selection() const {
  // The current cell and the anchor are two opposite corners in either order, so each side takes
  // the smaller or larger of the two.
  return {std::min(current_.X, anchor_.X), std::min(current_.Y, anchor_.Y), std::max(current_.X, anchor_.X),
          std::max(current_.Y, anchor_.Y)};
}

// Puts the current cell at the top left of rect and the anchor at the opposite corner. Left and
// Top must be valid indexes or MoveCurrent raises, while Right and Bottom are clamped to the grid.
void TCustomGrid::SetSelection(const TGridRect& rect) {
  const TGridRect old = Selection();
  MoveCurrent(rect.Left, rect.Top, true, true);
  anchor_ = {std::clamp(rect.Right, 0, colCount_ - 1), std::clamp(rect.Bottom, 0, rowCount_ - 1)};
  if (Has(goRowSelect)) anchor_.X = colCount_ - 1;
  // MoveCurrent reported only the collapsed selection; this covers the step from the old rectangle
  // to the final one.
  InvalidateSelectionChange(old);
}

void TCustomGrid::MoveCurrent(int32_t col, int32_t row, bool moveAnchor, bool show) {
  if (col < 0 || row < 0 || col >= colCount_ || row >= rowCount_) throw EInvalidGridOperation(kErrIndexOutOfRange);
  // SelectCell can refuse the move; nothing has changed at this point, and the caller gets no
  // error.
  if (!SelectCell(col, row)) return;
  const TGridRect oldSel = Selection();
  const TGridCoord oldCurrent = current_;
  current_ = {col, row};
  if (!Has(goAlwaysShowEditor)) HideEditorWindow();
  // Without goRangeSelect the selection cannot outgrow one cell or row, so the anchor follows even
  // when the caller asked to leave it.
  if (moveAnchor || !Has(goRangeSelect)) {
    anchor_ = current_;
    if (Has(goRowSelect)) anchor_.X = colCount_ - 1;
  }
  // Done after the anchor is set, so that the pair spans the row from the first scrolling column
  // to the last one.
  if (Has(goRowSelect)) current_.X = fixedCols_;
  if (show) ScrollCellIntoView(current_.X, current_.Y);
  InvalidateSelectionChange(oldSel);
  InvalidateCell(oldCurrent.X, oldCurrent.Y);
  InvalidateCell(current_.X, current_.Y);
}

void TCustomGrid::FocusCell(int32_t col, int32_t row, bool moveAnchor) {
  MoveCurrent(col, row, moveAnchor, true);
  UpdateEditor();
  if (OnClick) OnClick();
}

void TCustomGrid::MoveAnchor(TGridCoord cell) {
  // Extends the selection by moving only its far corner. Where ranges are not allowed, or cells
  // can be edited, the current cell moves instead and takes the anchor along.
  if (Has(goRangeSelect) && !Has(goEditing)) {
    const TGridRect oldSel = Selection();
    anchor_ = cell;
    if (Has(goRowSelect)) anchor_.X = colCount_ - 1;
    ScrollCellIntoView(cell.X, cell.Y);
    InvalidateSelectionChange(oldSel);
  } else {
    MoveCurrent(cell.X, cell.Y, true, true);
  }
}

int32_t TCustomGrid::VisibleColCount() const {
  // Gives at least 1, because CalcAxis starts LastFullVisibleCell at the top-left cell even when
  // that cell does not fit whole.
  return CalcLayout().Horz.LastFullVisibleCell - topLeft_.X + 1;
}

int32_t TCustomGrid::VisibleRowCount() const {
  return CalcLayout().Vert.LastFullVisibleCell - topLeft_.Y + 1;
}

// Clamps only to the existing scrolling cells, so a caller can go beyond MaxTopLeft;
// ScrollRangeChanged is what pulls the grid back to that limit. An unchanged position ends here
// without a notification.
void TCustomGrid::MoveTopLeft(int32_t col, int32_t row) {
  col = std::clamp(col, fixedCols_, std::max(fixedCols_, colCount_ - 1));
  row = std::clamp(row, fixedRows_, std::max(fixedRows_, rowCount_ - 1));
  if (col == topLeft_.X && row == topLeft_.Y) return;
  topLeft_ = {col, row};
  // A repaint of the visible area is cheaper to reason about than scrolling bands, and the
  // view repaints only what Qt reports as exposed.
  InvalidateGrid();
  if (OnScrollRangeChanged) OnScrollRangeChanged();
  // An open editor has to follow its cell, which has just changed place.
  if (EditorShowing() && OnEditorChanged) OnEditorChanged();
  TopLeftChanged();
}

void TCustomGrid::ScrollCellIntoView(int32_t col, int32_t row) {
  const TGridLayout layout = CalcLayout();
  TGridCoord next = topLeft_;
  // Fixed cells are on screen regardless of scrolling, so they count as in view on their axis.
  const bool colIn = col < fixedCols_ || (col >= topLeft_.X && col <= layout.Horz.LastFullVisibleCell);
  const bool rowIn = row < fixedRows_ || (row >= topLeft_.Y && row <= layout.Vert.LastFullVisibleCell);
  if (colIn && rowIn) return;
  if (col >= fixedCols_) {
    // Scrolls no further than needed: a cell before the view becomes the first one shown, and a
    // cell behind it becomes the last one that fits whole.
    if (col < topLeft_.X) next.X = col;
    else if (col > layout.Horz.LastFullVisibleCell) next.X = FirstCellShowing(layout.Horz, true, col);
  }
  if (row >= fixedRows_) {
    if (row < topLeft_.Y) next.Y = row;
    else if (row > layout.Vert.LastFullVisibleCell) next.Y = FirstCellShowing(layout.Vert, false, row);
  }
  MoveTopLeft(next.X, next.Y);
}

// ---- layout ------------------------------------------------------------------------

void TCustomGrid::ScrollRangeChanged() {
  // More room, shorter rows or narrower columns can leave the top-left cell past the
  // furthest the grid scrolls to: the cells before it would stay hidden with nothing to
  // scroll them back, so it is pulled back to that furthest cell.
  const TGridCoord maxTopLeft = MaxTopLeft();
  // The fixed count is the lower bound, so a client too small for one scrolling cell cannot push
  // the top-left cell into the fixed area.
  const int32_t col = std::min(topLeft_.X, std::max(fixedCols_, maxTopLeft.X));
  const int32_t row = std::min(topLeft_.Y, std::max(fixedRows_, maxTopLeft.Y));
  if (col != topLeft_.X || row != topLeft_.Y) MoveTopLeft(col, row);  // tells the view too
  else if (OnScrollRangeChanged) OnScrollRangeChanged();
}

void TCustomGrid::SetClientSize(int32_t width, int32_t height) {
  if (width == clientWidth_ && height == clientHeight_) return;
  const int32_t oldWidth = clientWidth_, oldHeight = clientHeight_;
  clientWidth_ = std::max(0, width);
  clientHeight_ = std::max(0, height);
  // The offset and the top-left cell are fitted to the new room before ClientSizeChanged runs, so
  // the hook sees a settled layout.
  FitColOffset();
  ScrollRangeChanged();
  ClientSizeChanged(oldWidth, oldHeight);
}

// Measures one axis: first the fixed cells, then the scrolling cells from the top-left one until
// the client is full. With an extent of 100, cells of 24, lines of 1 and one fixed cell,
// FixedBoundary is 25; cells 1 to 3 end at 50, 75 and 100, cell 4 would end at 125, so
// LastFullVisibleCell is 3.
void TCustomGrid::CalcAxis(TGridAxis& axis, bool cols) const {
  const TGridOptions lineOptions = cols ? (goFixedVertLine | goVertLine) : (goFixedHorzLine | goHorzLine);
  // One kind of line, fixed or data, is enough to reserve the width in both areas, which keeps
  // their cells aligned. PaintLines covers the room of the kind that is off with the background
  // colour.
  axis.EffectiveLineWidth = (options_ & lineOptions) ? gridLineWidth_ : 0;
  axis.FixedCellCount = cols ? fixedCols_ : fixedRows_;
  axis.FirstGridCell = cols ? topLeft_.X : topLeft_.Y;
  axis.GridCellCount = cols ? colCount_ : rowCount_;
  axis.GridExtent = cols ? clientWidth_ : clientHeight_;
  axis.FixedBoundary = 0;
  for (int32_t i = 0; i < axis.FixedCellCount; ++i) axis.FixedBoundary += Extent(cols, i) + axis.EffectiveLineWidth;
  axis.GridBoundary = axis.FixedBoundary;
  axis.FullVisBoundary = axis.FixedBoundary;
  axis.LastFullVisibleCell = axis.FirstGridCell;
  for (int32_t i = axis.FirstGridCell; i < axis.GridCellCount; ++i) {
    axis.GridBoundary += Extent(cols, i) + axis.EffectiveLineWidth;
    // The line after the last cell may fall outside the client without making the cell count as
    // cut off, hence the extra line width.
    if (axis.GridBoundary > axis.GridExtent + axis.EffectiveLineWidth) {
      // A cell that is cut off ends at the client's edge as far as painting is concerned.
      axis.GridBoundary = axis.GridExtent;
      break;
    }
    axis.LastFullVisibleCell = i;
    axis.FullVisBoundary = axis.GridBoundary;
  }
}

TGridLayout TCustomGrid::CalcLayout() const {
  TGridLayout layout;
  CalcAxis(layout.Horz, true);
  CalcAxis(layout.Vert, false);
  return layout;
}

TGridCoord TCustomGrid::MouseToCell(int32_t x, int32_t y) const {
  const TGridLayout layout = CalcLayout();
  // Walks the cells from the start of the area that pos lies in. A line belongs to the cell before
  // it: with cells of 24 and lines of 1, position 24 still hits the first cell and 25 the next.
  auto hit = [&](const TGridAxis& axis, bool cols, int32_t pos) -> int32_t {
    int32_t start = 0, line = 0;
    if (pos >= axis.FixedBoundary) {
      start = axis.FirstGridCell;
      line = axis.FixedBoundary;
    }
    if (pos < 0) return -1;
    for (int32_t i = start; i < axis.GridCellCount; ++i) {
      line += Extent(cols, i) + axis.EffectiveLineWidth;
      if (pos < line) return i;
      // Cells beyond the client cannot be hit, so the walk ends there; with no extent at all it
      // runs to the last cell.
      if (line > axis.GridExtent + axis.EffectiveLineWidth && axis.GridExtent > 0) break;
    }
    return -1;
  };
  // With a single column the content is drawn colOffset_ pixels to the left, so the pointer is
  // moved right by as much.
  TGridCoord cell{hit(layout.Horz, true, x + (colCount_ == 1 ? colOffset_ : 0)), hit(layout.Vert, false, y)};
  // A miss on one axis makes the whole hit a miss, so callers need to test only one of the two
  // coordinates.
  if (cell.X < 0 || cell.Y < 0) return {-1, -1};
  return cell;
}

int32_t TCustomGrid::CellStart(bool cols, int32_t index, const TGridAxis& axis) const {
  if (index < axis.FixedCellCount) {
    int32_t pos = 0;
    for (int32_t i = 0; i < index; ++i) pos += Extent(cols, i) + axis.EffectiveLineWidth;
    return pos;
  }
  // A cell scrolled off before the top-left one has no start; CellRect filters such cells out
  // before it asks.
  if (index < axis.FirstGridCell) return -1;
  int32_t pos = axis.FixedBoundary;
  for (int32_t i = axis.FirstGridCell; i < index; ++i) pos += Extent(cols, i) + axis.EffectiveLineWidth;
  return pos;
}

// The rectangle leaves out the line after the cell and is cut at the client's right and bottom
// edges. Cells outside the grid or the view give an empty rectangle, which the invalidating
// methods use as their visibility test.
TRect TCustomGrid::CellRect(int32_t col, int32_t row) const {
  if (col < 0 || row < 0 || col >= colCount_ || row >= rowCount_) return {};
  const TGridLayout layout = CalcLayout();
  auto visible = [](const TGridAxis& axis, int32_t index) {
    // The extra cell is the one cut off at the edge, which is visible in part.
    return index < axis.FixedCellCount || (index >= axis.FirstGridCell && index <= axis.LastFullVisibleCell + 1);
  };
  if (!visible(layout.Horz, col) || !visible(layout.Vert, row)) return {};
  const int32_t left = CellStart(true, col, layout.Horz);
  const int32_t top = CellStart(false, row, layout.Vert);
  TRect rect{left, top, left + ColWidth(col), top + RowHeight(row)};
  rect.Right = std::min(rect.Right, clientWidth_);
  rect.Bottom = std::min(rect.Bottom, clientHeight_);
  if (rect.Empty()) return {};
  return rect;
}

// Uses only the extent, line width and fixed part of the layout, none of which depends on the
// present top-left cell. ChangeSize can therefore call it before topLeft_ has been corrected.
TGridCoord TCustomGrid::MaxTopLeft() const {
  const TGridLayout layout = CalcLayout();
  auto maxCell = [&](const TGridAxis& axis, bool cols) {
    return std::max(FirstCellShowing(axis, cols, axis.GridCellCount - 1), axis.FixedCellCount);
  };
  return {maxCell(layout.Horz, true), maxCell(layout.Vert, false)};
}

// The first cell from which the scrolling area still shows cell `start` whole, walking back
// over the cells of positive extent.
int32_t TCustomGrid::FirstCellShowing(const TGridAxis& axis, bool cols, int32_t start) const {
  int32_t result = start;
  // The budget includes the line that may fall outside the client, as in CalcAxis. With extent
  // 100, fixed boundary 25, cells of 24, lines of 1 and start 9, the remainder goes 101, 76, 51,
  // 26; cell 6 would leave 1, which is below 25, so the result is 7.
  int32_t line = axis.GridExtent + axis.EffectiveLineWidth;
  for (int32_t i = start; i >= axis.FixedCellCount; --i) {
    const int32_t extent = Extent(cols, i);
    if (extent > 0) {
      line -= extent + axis.EffectiveLineWidth;
      if (line < axis.FixedBoundary) {
        // When start itself has no extent, the nearest cell with one stands in for it even if it
        // does not fit whole.
        if (result == start && Extent(cols, start) <= 0) result = i;
        break;
      }
      result = i;
    }
  }
  return result;
}

// ---- invalidation ---------------------------------------------------------------

void TCustomGrid::InvalidateGrid() {
  if (OnInvalidateAll) OnInvalidateAll();
}

void TCustomGrid::InvalidateCell(int32_t col, int32_t row) {
  if (!OnInvalidateRect) return;
  const TRect rect = CellRect(col, row);
  if (!rect.Empty()) OnInvalidateRect(rect);
}

// Repaints the visible part of a cell range as one rectangle. Without OnInvalidateRect nothing is
// reported.
void TCustomGrid::InvalidateRange(const TGridRect& range) {
  if (!OnInvalidateRect) return;
  const TGridLayout layout = CalcLayout();
  // A range that begins in the fixed columns keeps its left edge; otherwise it is cut at the
  // top-left column. With 1 fixed column and the view starting at 10, a range from 0 stays at 0
  // and one from 3 starts at 10.
  const int32_t left = std::max(range.Left, std::min(range.Left, fixedCols_) < fixedCols_ ? range.Left : topLeft_.X);
  const int32_t top = std::max(range.Top, std::min(range.Top, fixedRows_) < fixedRows_ ? range.Top : topLeft_.Y);
  const int32_t right = std::min(range.Right, layout.Horz.LastFullVisibleCell + 1);
  const int32_t bottom = std::min(range.Bottom, layout.Vert.LastFullVisibleCell + 1);
  // The range lies wholly outside the view, such as columns 3 to 5 when the view starts at 10.
  if (left > right || top > bottom) return;
  const TRect a = CellRect(left, top);
  const TRect b = CellRect(std::min(right, colCount_ - 1), std::min(bottom, rowCount_ - 1));
  if (a.Empty() || b.Empty()) return;
  OnInvalidateRect({a.Left, a.Top, b.Right, b.Bottom});
}

void TCustomGrid::InvalidateRow(int32_t row) { InvalidateRange({0, row, colCount_ - 1, row}); }
void TCustomGrid::InvalidateCol(int32_t col) { InvalidateRange({col, 0, col, rowCount_ - 1}); }

void TCustomGrid::InvalidateSelectionChange(const TGridRect& oldSel) {
  const TGridRect now = Selection();
  if (now == oldSel) return;
  // Both rectangles are needed: cells leaving the selection lose the highlight, and cells joining
  // it gain it.
  InvalidateRange(oldSel);
  InvalidateRange(now);
}

// ---- moves ---------------------------------------------------------------------------

void TCustomGrid::MoveColumn(int32_t from, int32_t to) {
  if (from == to) return;
  if (from < 0 || to < 0 || from >= colCount_ || to >= colCount_) throw EInvalidGridOperation(kErrIndexOutOfRange);
  MoveEntry(colWidths_, from, to);
  MoveEntry(tabStops_, from, to);
  AdjustIndex(current_.X, from, to);
  AdjustIndex(anchor_.X, from, to);
  if (editorCol_ >= 0) AdjustIndex(editorCol_, from, to);
  // Columns outside the span between from and to keep their places and need no repaint.
  InvalidateRange({std::min(from, to), 0, std::max(from, to), rowCount_ - 1});
  ColumnMoved(from, to);
  if (!colWidths_.empty()) ColWidthsChanged();
  UpdateEditor();
}

// Works as MoveColumn does, with heights as the only per-row setting to carry along.
void TCustomGrid::MoveRow(int32_t from, int32_t to) {
  if (from == to) return;
  if (from < 0 || to < 0 || from >= rowCount_ || to >= rowCount_) throw EInvalidGridOperation(kErrIndexOutOfRange);
  MoveEntry(rowHeights_, from, to);
  AdjustIndex(current_.Y, from, to);
  AdjustIndex(anchor_.Y, from, to);
  if (editorRow_ >= 0) AdjustIndex(editorRow_, from, to);
  RowMoved(from, to);
  if (!rowHeights_.empty()) RowHeightsChanged();
  UpdateEditor();
}

void TCustomGrid::InsertRows(int32_t index, int32_t count) {
  if (count <= 0) return;
  if (index < 0 || index > rowCount_) throw EInvalidGridOperation(kErrIndexOutOfRange);
  const int32_t old = rowCount_;
  // Must be taken before SetRowCount, which may itself move the top-left cell or change the fixed
  // rows.
  const TRowPlaces places = RowPlaces();
  // The new rows first appear at the end with default heights, and a count beyond the limit raises
  // here, before anything has been shifted.
  SetRowCount(old + count);
  if (index == old) return;
  if (!rowHeights_.empty()) {
    // Brings the new heights from the end to index. Heights {10, 20, 30} with two rows of 24
    // inserted at 1 become {10, 20, 30, 24, 24} and then {10, 24, 24, 20, 30}.
    std::rotate(rowHeights_.begin() + index, rowHeights_.begin() + old, rowHeights_.begin() + old + count);
  }
  const auto shift = [&](int32_t& row) {
    if (row >= index && row < old) row += count;
  };
  // The current cell, anchor and editor belong to rows, not positions, so they move down with the
  // rows from index on.
  shift(current_.Y);
  shift(anchor_.Y);
  if (editorRow_ >= 0) shift(editorRow_);
  RowsInserted(index, count);
  if (!rowHeights_.empty()) RowHeightsChanged();
  UpdateEditor();
  // The rows from the first scrolling one at or after index show what the rows above them
  // showed: with rows of one height the view moves their pixels down, and only the rows
  // that went in on screen are painted (a busy report takes its ticks in at the top at
  // every frame).
  const int32_t first = std::max(index, topLeft_.Y);
  // Moving pixels is right only if every row below shifts by the same amount and nothing else on
  // screen has moved. A missing callback, a fixed row at index, an open editor, single heights or
  // a changed layout call for the full repaint.
  if (!OnMoveRows || index < fixedRows_ || EditorShowing() || !places.UniformRows || !(RowPlaces() == places)) {
    InvalidateGrid();
    return;
  }
  const int32_t top = ScrollingRowTop(first);
  // The first shifted row lies below the view, so nothing visible has changed.
  if (top >= clientHeight_) return;
  // Computed in 64 bits, since the height of many rows can exceed 32 bits; the result is then
  // capped at the client height, as a longer shift clears the area just the same.
  const int64_t pitch = int64_t{defaultRowHeight_} + CalcLayout().Vert.EffectiveLineWidth;
  const int64_t dy = std::min<int64_t>(pitch * count, clientHeight_);
  OnMoveRows(TRect{0, top, clientWidth_, clientHeight_}, static_cast<int32_t>(dy));
}

TCustomGrid::TRowPlaces TCustomGrid::RowPlaces() const {
  return {topLeft_, fixedCols_, fixedRows_, colCount_, colOffset_, clientWidth_, clientHeight_, rowHeights_.empty()};
}

int32_t TCustomGrid::ScrollingRowTop(int32_t row) const {
  const TGridAxis vert = CalcLayout().Vert;
  int64_t top = vert.FixedBoundary;
  // Stops at the client's bottom edge, so a row far below the view costs no more than one screen
  // of steps.
  for (int32_t r = topLeft_.Y; r < row && top < clientHeight_; ++r) top += RowHeight(r) + vert.EffectiveLineWidth;
  return static_cast<int32_t>(std::min<int64_t>(top, clientHeight_));
}

bool TCustomGrid::InvalidateRowsFrom(const TRowPlaces& before, int32_t row) {
  TRowPlaces now = RowPlaces();
  // A change above the scrolling view, or among the fixed rows, would move rows that are not
  // covered by a repaint from row down, so the caller is told to repaint everything.
  if (!(now == before) || row < std::max(fixedRows_, topLeft_.Y)) return false;
  const int32_t top = ScrollingRowTop(row);
  if (top < clientHeight_ && OnInvalidateRect) OnInvalidateRect(TRect{0, top, clientWidth_, clientHeight_});
  // Also true when row lies below the view and nothing had to be painted.
  return true;
}

void TCustomGrid::WantFrame() {
  if (OnFrameWanted) {
    OnFrameWanted();
  } else {
    InvalidateGrid();
  }
}

// Moves the column behind the others and then cuts it off, so derived grids see a ColumnMoved
// followed by a SizeChanged. The last remaining column cannot go, since SetColCount holds the
// count at 1.
void TCustomGrid::DeleteColumn(int32_t col) {
  MoveColumn(col, colCount_ - 1);
  SetColCount(colCount_ - 1);
}

void TCustomGrid::DeleteRow(int32_t row) {
  MoveRow(row, rowCount_ - 1);
  SetRowCount(rowCount_ - 1);
}

// ---- painting ---------------------------------------------------------------------------

void TCustomGrid::PaintLines(TGridCanvas& canvas, const TGridLayout& layout) {
  const TGridAxis& h = layout.Horz;
  const TGridAxis& v = layout.Vert;
  // Lines on a silver background are drawn in gray instead of the configured colour.
  const TColor dataLine = ResolveColor(Color) == clSilver ? clGray : NetLineColor;
  struct TRegion {
    int32_t x0, y0, x1, y1;  // pixel area
    int32_t firstCol, firstRow;
    int32_t lastCol, lastRow;  // exclusive cell bounds to walk
    bool fixedRegion;
  };
  const TRegion regions[4] = {
      {0, 0, h.FixedBoundary, v.FixedBoundary, 0, 0, fixedCols_, fixedRows_, true},
      {h.FixedBoundary, 0, h.GridBoundary, v.FixedBoundary, topLeft_.X, 0, colCount_, fixedRows_, true},
      {0, v.FixedBoundary, h.FixedBoundary, v.GridBoundary, 0, topLeft_.Y, fixedCols_, rowCount_, true},
      {h.FixedBoundary, v.FixedBoundary, h.GridBoundary, v.GridBoundary, topLeft_.X, topLeft_.Y, colCount_, rowCount_,
       false},
  };
  for (const TRegion& r : regions) {
    if (r.x1 <= r.x0 || r.y1 <= r.y0) continue;
    std::vector<std::pair<TPoint, TPoint>> vert, horz;
    if (h.EffectiveLineWidth > 0) {
      // Only a one-column grid's scrolling cells are shifted by the pixel offset; fixed areas stay
      // put.
      int32_t x = r.x0 - (r.fixedRegion || colCount_ != 1 ? 0 : colOffset_);
      for (int32_t c = r.firstCol; c < r.lastCol && x < r.x1; ++c) {
        x += ColWidth(c);
        // The segment runs along the middle of the space reserved for the line: a width of 3
        // starting at x is drawn at x + 1.
        const int32_t at = x + h.EffectiveLineWidth / 2;
        // A repaint of a few cells draws the lines beside them, not every line of the grid.
        if (canvas.Exposes({x, r.y0, x + h.EffectiveLineWidth, r.y1})) vert.push_back({{at, r.y0}, {at, r.y1}});
        x += h.EffectiveLineWidth;
      }
    }
    if (v.EffectiveLineWidth > 0) {
      int32_t y = r.y0;
      for (int32_t row = r.firstRow; row < r.lastRow && y < r.y1; ++row) {
        y += RowHeight(row);
        const int32_t at = y + v.EffectiveLineWidth / 2;
        if (canvas.Exposes({r.x0, y, r.x1, y + v.EffectiveLineWidth})) horz.push_back({{r.x0, at}, {r.x1, at}});
        y += v.EffectiveLineWidth;
      }
    }
    const bool fixedV = Has(goFixedVertLine), fixedH = Has(goFixedHorzLine);
    TColor vColor, hColor;
    bool horzOn;
    if (r.fixedRegion) {
      // A line that is switched off is still drawn, in the background colour, because CalcAxis may
      // have reserved its room for the other area's lines.
      vColor = fixedV ? clBlack : FixedColor;
      hColor = fixedH ? clBlack : FixedColor;
      horzOn = fixedH;
    } else {
      vColor = Has(goVertLine) ? dataLine : Color;
      hColor = Has(goHorzLine) ? dataLine : Color;
      horzOn = Has(goHorzLine);
    }
    // Horizontal lines in the background colour go first, so that they do not cut gaps into
    // visible vertical lines; visible horizontal lines go last, on top.
    if (!horzOn && !horz.empty()) canvas.DrawLines(horz, hColor, v.EffectiveLineWidth);
    if (!vert.empty()) canvas.DrawLines(vert, vColor, h.EffectiveLineWidth);
    if (horzOn && !horz.empty()) canvas.DrawLines(horz, hColor, v.EffectiveLineWidth);
  }
}

// Paints the lines, then the cells of the four areas, then the focus frame of a selected row, and
// last the empty client area right of and below the cells.
void TCustomGrid::Paint(TGridCanvas& canvas) {
  const TGridLayout layout = CalcLayout();
  const TGridAxis& h = layout.Horz;
  const TGridAxis& v = layout.Vert;
  if (h.EffectiveLineWidth > 0 || v.EffectiveLineWidth > 0) PaintLines(canvas, layout);

  const TGridRect sel = Selection();
  // Walks one area from its first cell until the stop position or the last cell is reached. The
  // state in include applies to every cell of the area, and the focused and selected bits are
  // added cell by cell.
  auto drawCells = [&](int32_t firstCol, int32_t firstRow, int32_t startX, int32_t startY, int32_t stopX,
                       int32_t stopY, TGridDrawState include) {
    int32_t top = startY;
    for (int32_t row = firstRow; top < stopY && row < rowCount_; ++row) {
      const int32_t bottom = top + RowHeight(row);
      int32_t left = startX;
      for (int32_t col = firstCol; left < stopX && col < colCount_; ++col) {
        const int32_t right = left + ColWidth(col);
        const TRect where{left, top, right, bottom};
        // Hidden columns of zero width are skipped, as are cells outside the part being repainted.
        if (right > left && canvas.Exposes(where)) {
          TGridDrawState state = include;
          if (Focused && col == current_.X && row == current_.Y) state |= gdFocused;
          if (sel.Contains(col, row)) state |= gdSelected;
          // The in-place editor covers the focused cell while editor mode is on, so painting
          // beneath it is left out.
          const bool editorCovers = (state & gdFocused) && Has(goEditing) && editorMode_;
          if (!editorCovers) {
            if (DefaultDrawing) {
              TColor brush = (state & gdFixed) ? FixedColor : Color;
              // The focused cell keeps its normal background so that it stands out from the rest
              // of the selection, unless an option asks for it to be highlighted too.
              if ((state & gdSelected) &&
                  (!(state & gdFocused) || Has(goDrawFocusSelected) || Has(goRowSelect))) {
                brush = clHighlight;
              }
              canvas.FillRect(where, brush);
            }
            DrawCell(canvas, col, row, where, state);
            if (DefaultDrawing && (state & gdFixed) && Ctl3D && (Has(goFixedVertLine) || Has(goFixedHorzLine))) {
              TRect edge = where;
              // With only one kind of fixed line on, the edge reaches across the room of the
              // missing line, so neighbouring fixed cells join without a gap.
              if (Has(goFixedHorzLine) && !Has(goFixedVertLine)) edge.Right += h.EffectiveLineWidth;
              if (Has(goFixedVertLine) && !Has(goFixedHorzLine)) edge.Bottom += v.EffectiveLineWidth;
              canvas.DrawRaisedEdge(edge, false, false, Has(goFixedVertLine), Has(goFixedHorzLine));
              canvas.DrawRaisedEdge(edge, Has(goFixedVertLine), Has(goFixedHorzLine), false, false);
            }
            // With row selection a single frame around the whole row is drawn further down, so the
            // cell gets none of its own.
            if (DefaultDrawing && (state & gdFocused) && !Has(goRowSelect) &&
                !(Has(goEditing) && Has(goAlwaysShowEditor))) {
              canvas.DrawFocusRect(where);
            }
          }
        }
        left = right + h.EffectiveLineWidth;
      }
      top = bottom + v.EffectiveLineWidth;
    }
  };
  const int32_t offset = colCount_ == 1 ? colOffset_ : 0;
  // The order matches the layout: corner, fixed rows, fixed columns, data. Only the two areas
  // holding scrolling columns take the offset, and the data cells carry no fixed bit.
  drawCells(0, 0, 0, 0, h.FixedBoundary, v.FixedBoundary, gdFixed);
  drawCells(topLeft_.X, 0, h.FixedBoundary - offset, 0, h.GridBoundary, v.FixedBoundary, gdFixed);
  drawCells(0, topLeft_.Y, 0, v.FixedBoundary, h.FixedBoundary, v.GridBoundary, gdFixed);
  drawCells(topLeft_.X, topLeft_.Y, h.FixedBoundary - offset, v.FixedBoundary, h.GridBoundary, v.GridBoundary, 0);

  if (Has(goRowSelect) && DefaultDrawing && Focused) {
    // The selection is cut to the rows in view, including one cut off at the bottom, because
    // CellRect gives an empty rectangle for rows out of view.
    const int32_t top = std::max(sel.Top, topLeft_.Y);
    const int32_t bottom = std::min(sel.Bottom, v.LastFullVisibleCell + 1);
    if (top <= bottom && top < rowCount_) {
      const TRect a = CellRect(std::max(sel.Left, topLeft_.X), top);
      const TRect b = CellRect(std::min(sel.Right, h.LastFullVisibleCell + 1), std::min(bottom, rowCount_ - 1));
      if (!a.Empty() && !b.Empty()) canvas.DrawFocusRect({a.Left, a.Top, b.Right, b.Bottom});
    }
  }
  // The right strip ends where the rows end, and the bottom strip spans the full width, so the
  // corner is filled once.
  if (h.GridBoundary < clientWidth_) canvas.FillRect({h.GridBoundary, 0, clientWidth_, v.GridBoundary}, Color);
  if (v.GridBoundary < clientHeight_) canvas.FillRect({0, v.GridBoundary, clientWidth_, clientHeight_}, Color);
}

}  // namespace qerno::quotetable

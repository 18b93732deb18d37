// The grid engine's input half: keys, mouse selecting, sizing and moving with the 60 ms
// timer, scrolling on the 0..127 range, and the in-place editor's state.
#include <algorithm>

#include "quotetable/custom_grid.h"

namespace qerno::quotetable {

// ---- keys ----------------------------------------------------------------------------

void TCustomGrid::KeyDown(int& key, TShiftState shift) {
  // A refused key becomes 0, which matches no case below, and the caller sees the 0 too.
  if (!CanGridAcceptKey(key, shift)) key = 0;
  const TGridLayout layout = CalcLayout();
  // A page is one line short of what fits, so the last full line becomes the first: with top row 1
  // and last full row 20 the step is 19 and Page Down puts row 20 on top. At least 1, or a page
  // key would stand still when a single line fits.
  const int32_t pageWidth = std::max(1, layout.Horz.LastFullVisibleCell - topLeft_.X);
  const int32_t pageHeight = std::max(1, layout.Vert.LastFullVisibleCell - topLeft_.Y);
  TGridCoord newTopLeft = topLeft_;
  TGridCoord newCurrent = current_;
  bool shiftHeld = (shift & ssShift) != 0;
  // With Ctrl, Up and Down scroll the view and leave the current cell where it is, while Page Up
  // and Page Down move the current row to the first or last full row without scrolling by a page.
  // The targets may run out of range here; they are clamped after the switch.
  if (shift & ssCtrl) {
    switch (key) {
      case kKeyUp: --newTopLeft.Y; break;
      case kKeyDown: ++newTopLeft.Y; break;
      case kKeyLeft:
        if (!Has(goRowSelect)) {
          newCurrent.X -= pageWidth;
          newTopLeft.X -= pageWidth;
        }
        break;
      case kKeyRight:
        if (!Has(goRowSelect)) {
          newCurrent.X += pageWidth;
          newTopLeft.X += pageWidth;
        }
        break;
      case kKeyPrior: newCurrent.Y = topLeft_.Y; break;
      case kKeyNext: newCurrent.Y = layout.Vert.LastFullVisibleCell; break;
      case kKeyHome: newCurrent = {fixedCols_, fixedRows_}; break;
      case kKeyEnd: newCurrent = {colCount_ - 1, rowCount_ - 1}; break;
      default: break;
    }
  } else {
    switch (key) {
      case kKeyUp: --newCurrent.Y; break;
      case kKeyDown: ++newCurrent.Y; break;
      case kKeyLeft:
      case kKeyRight:
        // Left and Right are left to the page (they change the instrument there).
        break;
      case kKeyNext:
        newCurrent.Y += pageHeight;
        newTopLeft.Y += pageHeight;
        break;
      case kKeyPrior:
        newCurrent.Y -= pageHeight;
        newTopLeft.Y -= pageHeight;
        break;
      case kKeyHome:
        if (Has(goRowSelect)) newCurrent.Y = fixedRows_;
        else newCurrent.X = fixedCols_;
        break;
      case kKeyEnd:
        if (Has(goRowSelect)) newCurrent.Y = rowCount_ - 1;
        else newCurrent.X = colCount_ - 1;
        break;
      case kKeyTab:
        if (!(shift & ssAlt)) {
          const int32_t startCol = current_.X;
          int guard = 0;
          // Walks cell by cell, wrapping at the row's end into the next row and from the last row
          // to the first, until a column is a tab stop. If no column is one, the walk ends in the
          // starting column one row further on. The guard ends it when the starting column is
          // never met again, such as one inside the fixed columns.
          do {
            if (shiftHeld) {
              --newCurrent.X;
              if (newCurrent.X < fixedCols_) {
                newCurrent.X = colCount_ - 1;
                --newCurrent.Y;
                if (newCurrent.Y < fixedRows_) newCurrent.Y = rowCount_ - 1;
              }
            } else {
              ++newCurrent.X;
              if (newCurrent.X >= colCount_) {
                newCurrent.X = fixedCols_;
                ++newCurrent.Y;
                if (newCurrent.Y >= rowCount_) newCurrent.Y = fixedRows_;
              }
            }
          } while (!TabStop(newCurrent.X) && newCurrent.X != startCol && ++guard <= colCount_);
          shiftHeld = false;  // a backward tab is a move, not a selection
        }
        break;
      case kKeyF2: SetEditorMode(true); break;
      default: break;
    }
  }
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
  // not allow; that can happen when everything fits and there is nothing to scroll.
  const TGridCoord maxTopLeft = MaxTopLeft();
  newTopLeft.X = std::clamp(newTopLeft.X, fixedCols_, std::max(fixedCols_, maxTopLeft.X));
  newTopLeft.Y = std::clamp(newTopLeft.Y, fixedRows_, std::max(fixedRows_, maxTopLeft.Y));
  if (!(newTopLeft == topLeft_)) MoveTopLeft(newTopLeft.X, newTopLeft.Y);
  newCurrent.X = std::clamp(newCurrent.X, fixedCols_, colCount_ - 1);
  newCurrent.Y = std::clamp(newCurrent.Y, fixedRows_, rowCount_ - 1);
  // With Shift held the last argument is false, so the move extends the selection instead of
  // starting a new one.
  if (!(newCurrent == current_)) FocusCell(newCurrent.X, newCurrent.Y, !shiftHeld);
}

void TCustomGrid::KeyPress(char& key) {
  // Enter toggles the editor and is zeroed as used. With the always-shown editor it is left alone,
  // and EditorKeyPress reads the difference from the key.
  if (key == '\r' && !Has(goAlwaysShowEditor)) {
    if (editorMode_) HideEditor();
    else ShowEditor();
    key = 0;
  }
}

// ---- mouse ---------------------------------------------------------------------------

int32_t TCustomGrid::CalcSizing(int32_t x, int32_t y, TGridState& state, int32_t& index, int32_t& sizingPos,
                                int32_t& sizingOfs) const {
  // The answer is in the reference arguments; the return value is 0 on every path. Without a hit
  // the state stays gsNormal and index -1, and sizingPos and sizingOfs are not written, so callers
  // must test the state first.
  state = TGridState::gsNormal;
  index = -1;
  if (!Has(goColSizing) && !Has(goRowSizing)) return 0;
  const TGridLayout layout = CalcLayout();
  auto axisState = [&](const TGridAxis& axis, bool cols, int32_t pos, TGridState which) {
    const int32_t w = axis.EffectiveLineWidth;
    // Thin grid lines get a wider band to grab: for w = 1, back is 3 and range 7, so positions
    // from line - 3 to line + 4 hit. A line of 7 pixels or more starts its band at its own edge.
    const int32_t back = w < 7 ? (7 - w) / 2 : 0;
    const int32_t range = std::max(7, w);
    int32_t line = axis.FixedBoundary;
    for (int32_t i = axis.FirstGridCell; i < axis.GridCellCount; ++i) {
      line += Extent(cols, i);
      if (line > axis.GridBoundary) break;
      if (pos >= line - back && pos <= line - back + range) {
        state = which;
        sizingPos = line;
        // The distance from pointer to line is kept for the whole drag so the line does not jump
        // under the mouse: grabbed at 98 with the line at 100, the offset is 2, and a pointer at
        // 120 puts the line at 122.
        sizingOfs = line - pos;
        index = i;
        return;
      }
      line += w;
    }
    // When cells reach the window's edge, the edge itself stands in for the border of the first
    // cell that does not fully fit. Its real border lies outside the window, so it could not be
    // grabbed otherwise.
    if (axis.GridBoundary == axis.GridExtent && pos >= axis.GridExtent - back && pos <= axis.GridExtent &&
        axis.LastFullVisibleCell + 1 < axis.GridCellCount) {
      state = which;
      sizingPos = axis.GridExtent;
      sizingOfs = axis.GridExtent - pos;
      index = axis.LastFullVisibleCell + 1;
    }
  };
  // Columns are sized only from the fixed rows at the top and rows only from the fixed columns at
  // the left; in the body a press near a line has to select.
  if (x > layout.Horz.FixedBoundary && Has(goColSizing)) {
    if (y >= layout.Vert.FixedBoundary) return 0;
    axisState(layout.Horz, true, x, TGridState::gsColSizing);
  } else if (y > layout.Vert.FixedBoundary && Has(goRowSizing)) {
    if (x >= layout.Horz.FixedBoundary) return 0;
    axisState(layout.Vert, false, y, TGridState::gsRowSizing);
  }
  return 0;
}

TCustomGrid::TCursor TCustomGrid::CursorAt(int32_t x, int32_t y) {
  ColSizingCursor = false;
  TGridState state = state_;
  // During a drag the running state decides, so the sizing cursor stays even when the pointer
  // leaves the line.
  if (state_ == TGridState::gsNormal) {
    int32_t index, pos, ofs;
    CalcSizing(x, y, state, index, pos, ofs);
  }
  if (state == TGridState::gsColSizing) {
    ColSizingCursor = true;
    return TCursor::HSplit;
  }
  if (state == TGridState::gsRowSizing) return TCursor::VSplit;
  return TCursor::Default;
}

void TCustomGrid::SetTimer(bool on) {
  // OnTimer hears only real changes, so callers may switch the timer off without knowing whether
  // it runs.
  if (on == timerOn_) return;
  timerOn_ = on;
  if (OnTimer) OnTimer(on);
}

void TCustomGrid::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  // Comes before anything can change the current cell: it writes the edited text back to the cell
  // it was loaded from. editorMode_ stays as it was, so UpdateEditor can open the editor again on
  // the new cell.
  HideEditorWindow();
  Focused = true;
  if (button == TMouseButton::mbLeft) {
    if (shift & ssDouble) {
      if (OnDblClick) OnDblClick();
    } else {
      TGridState sizing;
      int32_t index = -1, pos = 0, ofs = 0;
      // Borders are tested before cells because their band overlaps the cells on both sides. A
      // press that starts sizing returns at once, without OnMouseDown.
      CalcSizing(x, y, sizing, index, pos, ofs);
      if (sizing != TGridState::gsNormal) {
        state_ = sizing;
        sizingIndex_ = index;
        sizingPos_ = pos;
        sizingOfs_ = ofs;
        SetDragLine({true, sizing == TGridState::gsColSizing, pos, 1});
        return;
      }
      const TGridCoord cell = MouseToCell(x, y);
      if (cell.X >= fixedCols_ && cell.Y >= fixedRows_) {
        // An editable grid does not drag a selection: a click on the current cell opens the
        // editor, one elsewhere moves there, and OnClick fires on the press. In the other branch
        // OnClick waits for MouseUp.
        if (Has(goEditing)) {
          if (cell == current_) {
            ShowEditor();
          } else {
            MoveCurrent(cell.X, cell.Y, true, true);
            UpdateEditor();
          }
          if (OnClick) OnClick();
        } else {
          // The timer keeps the selection growing while the pointer rests outside the cells. With
          // Shift only the anchor moves and the current cell stays, which stretches the selection
          // between them.
          state_ = TGridState::gsSelecting;
          SetTimer(true);
          if (shift & ssShift) MoveAnchor(cell);
          else MoveCurrent(cell.X, cell.Y, true, true);
        }
      } else if (Has(goRowMoving) && cell.X >= 0 && cell.X < fixedCols_ && cell.Y >= fixedRows_) {
        // moveIndex_ keeps the row taken and movePos_ follows the target. They start equal, so a
        // release without a move changes nothing. If BeginRowDrag refuses, the state stays normal
        // and neither line nor timer starts.
        moveIndex_ = movePos_ = cell.Y;
        int32_t origin = cell.Y;
        if (BeginRowDrag(origin, x, y)) {
          state_ = TGridState::gsRowMoving;
          const TRect r = CellRect(0, movePos_);
          SetDragLine({true, false, r.Bottom, 5});
          SetTimer(true);
        }
      } else if (Has(goColMoving) && cell.Y >= 0 && cell.Y < fixedRows_ && cell.X >= fixedCols_) {
        moveIndex_ = movePos_ = cell.X;
        int32_t origin = cell.X;
        if (BeginColumnDrag(origin, x, y)) {
          state_ = TGridState::gsColMoving;
          const TRect r = CellRect(movePos_, 0);
          SetDragLine({true, true, r.Right, 5});
          SetTimer(true);
        }
      }
    }
  } else if (button == TMouseButton::mbRight) {
    // The pop-up menu that follows acts on the current row: a right click on another cell
    // makes it current first. One inside the selection keeps it, so a menu can act on a
    // range the user chose.
    const TGridCoord cell = MouseToCell(x, y);
    const TGridRect sel = Selection();
    const bool selected = cell.X >= sel.Left && cell.X <= sel.Right && cell.Y >= sel.Top && cell.Y <= sel.Bottom;
    if (cell.X >= fixedCols_ && cell.Y >= fixedRows_ && !selected) MoveCurrent(cell.X, cell.Y, true, true);
  }
  try {
    if (OnMouseDown) OnMouseDown(button, shift, x, y);
  } catch (...) {
    if (state_ == TGridState::gsColMoving || state_ == TGridState::gsRowMoving) SetDragLine({});
    throw;
  }
}

void TCustomGrid::MoveStep(bool cols, int32_t pointer, int32_t hit) {
  TGridLayout layout = CalcLayout();
  const TGridAxis* axis = cols ? &layout.Horz : &layout.Vert;
  const int32_t count = cols ? colCount_ : rowCount_;
  const int32_t fixed = cols ? fixedCols_ : fixedRows_;
  // Nothing to do when the target is already under the pointer, or when it is the first or last
  // line and the pointer is beyond that end.
  if (hit == movePos_ || (movePos_ == fixed && pointer < axis->FixedBoundary) ||
      (movePos_ == count - 1 && pointer > axis->GridBoundary)) {
    return;
  }
  if (pointer < axis->FixedBoundary) {
    if (movePos_ > fixed) {
      if (cols) MoveTopLeft(topLeft_.X - 1, topLeft_.Y);
      else MoveTopLeft(topLeft_.X, topLeft_.Y - 1);
    }
    hit = cols ? topLeft_.X : topLeft_.Y;
  } else if (pointer >= axis->FullVisBoundary) {
    // The target first jumps to the last full line; only when it is already there does a further
    // step scroll by one. The layout is then computed again, since the old one still names the
    // last full line from before the scroll.
    if (movePos_ == axis->LastFullVisibleCell && movePos_ < count - 1) {
      if (cols) MoveTopLeft(topLeft_.X + 1, topLeft_.Y);
      else MoveTopLeft(topLeft_.X, topLeft_.Y + 1);
      layout = CalcLayout();
      axis = cols ? &layout.Horz : &layout.Vert;
    }
    hit = axis->LastFullVisibleCell;
  } else if (hit < 0) {
    hit = movePos_;
  }
  int32_t origin = moveIndex_;
  // A refused target leaves movePos_ alone, and the line is drawn again at the last accepted
  // place.
  if (cols ? CheckColumnDrag(origin, hit, 0) : CheckRowDrag(origin, 0, hit)) movePos_ = hit;
  const TRect r = cols ? CellRect(movePos_, 0) : CellRect(0, movePos_);
  // The line marks the side on which the moved one will land: row 3 dragged to 6 shows it below
  // row 6, row 6 dragged to 3 above row 3.
  const bool forward = movePos_ > moveIndex_;
  SetDragLine({true, cols, cols ? (forward ? r.Right : r.Left) : (forward ? r.Bottom : r.Top), 5});
}

void TCustomGrid::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  switch (state_) {
    case TGridState::gsColSizing:
    case TGridState::gsRowSizing:
      // Only the line follows the mouse; the width or height itself is set on release.
      sizingPos_ = (state_ == TGridState::gsColSizing ? x : y) + sizingOfs_;
      SetDragLine({true, state_ == TGridState::gsColSizing, sizingPos_, 1});
      break;
    case TGridState::gsSelecting:
    case TGridState::gsColMoving:
    case TGridState::gsRowMoving: {
      const TGridLayout layout = CalcLayout();
      const TGridCoord cell = MouseToCell(x, y);
      // One cell past the last full one is accepted, so the partly visible cell at the edge can be
      // reached.
      const bool colOk = cell.X >= fixedCols_ && cell.X <= layout.Horz.LastFullVisibleCell + 1;
      const bool rowOk = cell.Y >= fixedRows_ && cell.Y <= layout.Vert.LastFullVisibleCell + 1;
      if (state_ == TGridState::gsSelecting) {
        if (colOk && rowOk && !(cell == anchor_)) MoveAnchor(cell);
      } else if (state_ == TGridState::gsColMoving) {
        // A negative index means the pointer is over no cell. MoveStep still has to run then, as
        // it scrolls by the pointer's position and not by the cell.
        if (colOk || cell.X < 0) MoveStep(true, x, cell.X);
      } else {
        if (rowOk || cell.Y < 0) MoveStep(false, y, cell.Y);
      }
      break;
    }
    default: break;
  }
}

void TCustomGrid::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  // The destructor sets the state back on every way out, exceptions included, and only after
  // OnMouseUp has run. Until then the branches below, and the handler, still see which drag is
  // ending.
  struct TBackToNormal {
    TCustomGrid& grid;
    ~TBackToNormal() { grid.state_ = TGridState::gsNormal; }
  } backToNormal{*this};
  switch (state_) {
    case TGridState::gsSelecting:
      // Takes in the release position, which may differ from that of the last move.
      MouseMove(shift, x, y);
      SetTimer(false);
      UpdateEditor();
      if (OnClick) OnClick();
      break;
    case TGridState::gsColSizing:
    case TGridState::gsRowSizing: {
      SetDragLine({});
      const bool cols = state_ == TGridState::gsColSizing;
      const TGridLayout layout = CalcLayout();
      const TGridAxis& axis = cols ? layout.Horz : layout.Vert;
      const int32_t count = cols ? colCount_ : rowCount_;
      if (sizingIndex_ >= 0 && sizingIndex_ < count) {
        const int32_t start = CellStart(cols, sizingIndex_, axis);
        const int32_t size = sizingPos_ - start;
        if (start >= 0 && size > 1) {
          // A new size repaints the grid; an unchanged one needs only the line gone.
          if (cols) SetColWidth(sizingIndex_, size);
          else SetRowHeight(sizingIndex_, size);
        }
      }
      break;
    }
    case TGridState::gsColMoving:
    case TGridState::gsRowMoving: {
      SetDragLine({});
      SetTimer(false);
      const bool cols = state_ == TGridState::gsColMoving;
      int32_t origin = moveIndex_, dest = movePos_;
      // The end hook runs even when the target equals the origin, so each drag that began also
      // ends; the comparison then keeps a pointless move away. The hook gets copies, and the move
      // itself uses the members.
      if ((cols ? EndColumnDrag(origin, dest, x, y) : EndRowDrag(origin, dest, x, y)) && movePos_ != moveIndex_) {
        if (cols) MoveColumn(moveIndex_, movePos_);
        else MoveRow(moveIndex_, movePos_);
      }
      UpdateEditor();
      break;
    }
    default:
      UpdateEditor();
      break;
  }
  if (OnMouseUp) OnMouseUp(button, shift, x, y);
}

bool TCustomGrid::MouseWheel(bool down) {
  // The wheel moves the current row by one, not just the view. At either end nothing moves, yet
  // the result is still true.
  if (down) {
    if (current_.Y < rowCount_ - 1) SetRow(current_.Y + 1);
  } else if (current_.Y > fixedRows_) {
    SetRow(current_.Y - 1);
  }
  return true;
}

void TCustomGrid::TimerTick(int32_t x, int32_t y) {
  const TGridLayout layout = CalcLayout();
  // A mouse held still sends no moves, so the timer repeats the step for it. That is what keeps a
  // drag scrolling while the pointer rests beyond an edge.
  switch (state_) {
    case TGridState::gsColMoving: MoveStep(true, x, MouseToCell(x, y).X); break;
    case TGridState::gsRowMoving: MoveStep(false, y, MouseToCell(x, y).Y); break;
    case TGridState::gsSelecting: {
      TGridCoord cell = anchor_;
      bool any = false;
      // Each tick moves the anchor by at most one cell per axis, and both axes can move together:
      // from column 3, row 20, a pointer beyond the lower right corner leads to column 4, row 21.
      // The limits hold it between the fixed cells and the last one.
      if (x < layout.Horz.FixedBoundary && cell.X > fixedCols_) { --cell.X; any = true; }
      if (x > layout.Horz.FullVisBoundary && cell.X < colCount_ - 1) { ++cell.X; any = true; }
      if (y < layout.Vert.FixedBoundary && cell.Y > fixedRows_) { --cell.Y; any = true; }
      if (y > layout.Vert.FullVisBoundary && cell.Y < rowCount_ - 1) { ++cell.Y; any = true; }
      if (any) MoveAnchor(cell);
      break;
    }
    default: break;
  }
}

TRect TCustomGrid::DragLineRect(const TDragLine& line) const {
  if (!line.shown) return {};
  // The pen is centred on the position; one pixel more each side for rounding.
  const int32_t half = line.width / 2 + 1;
  // For a width of 5 at position 100, half is 3 and the rectangle runs from 97 to 104, over the
  // full height of the window.
  if (line.vertical) return {line.pos - half, 0, line.pos + half + 1, clientHeight_};
  return {0, line.pos - half, clientWidth_, line.pos + half + 1};
}

void TCustomGrid::SetDragLine(const TDragLine& line) {
  // The old place must be repainted to erase the line and the new one to draw it. dragLine_ is set
  // before the callbacks, so a repaint made inside them already finds the new line.
  const TRect was = DragLineRect(dragLine_);
  dragLine_ = line;
  const TRect now = DragLineRect(dragLine_);
  if (was == now) return;
  if (!OnInvalidateRect) return;
  if (!was.Empty()) OnInvalidateRect(was);
  if (!now.Empty()) OnInvalidateRect(now);
}

void TCustomGrid::CancelMode() {
  // Drops the drag without applying it: no size is set, no line is moved, and neither the end
  // hooks nor OnMouseUp are called. A selection keeps the extent it had reached.
  switch (state_) {
    case TGridState::gsSelecting: SetTimer(false); break;
    case TGridState::gsColSizing:
    case TGridState::gsRowSizing: SetDragLine({}); break;
    case TGridState::gsColMoving:
    case TGridState::gsRowMoving:
      SetDragLine({});
      SetTimer(false);
      break;
    default: break;
  }
  state_ = TGridState::gsNormal;
}

// ---- scrolling -------------------------------------------------------------------------

int32_t TCustomGrid::ScrollMax(bool vertical) const {
  // A single column scrolls by pixels, as there is no next column to go to. The maximum is its
  // hidden part: 500 wide in 400 pixels of space gives 100.
  if (!vertical && colCount_ == 1) {
    const TGridLayout layout = CalcLayout();
    return std::max(0, ColWidth(0) - (clientWidth_ - layout.Horz.FixedBoundary));
  }
  const TGridCoord maxTopLeft = MaxTopLeft();
  const int32_t fixed = vertical ? fixedRows_ : fixedCols_;
  return (vertical ? maxTopLeft.Y : maxTopLeft.X) > fixed ? kScrollRange : 0;
}

int32_t TCustomGrid::ScrollPos(bool vertical) const {
  if (!vertical && colCount_ == 1) return colOffset_;
  const TGridCoord maxTopLeft = MaxTopLeft();
  const int64_t fixed = vertical ? fixedRows_ : fixedCols_;
  const int64_t range = (vertical ? maxTopLeft.Y : maxTopLeft.X) - fixed;
  // An axis with nothing to scroll sits at 0 rather than dividing by its empty range.
  if (range <= 0) return 0;
  const int64_t at = (vertical ? topLeft_.Y : topLeft_.X) - fixed;
  return static_cast<int32_t>(std::clamp<int64_t>((at * kScrollRange + range / 2) / range, 0, kScrollRange));
}

int32_t TCustomGrid::ScrollTarget(bool vertical, TScrollCode code, int32_t pos) const {
  const TGridLayout layout = CalcLayout();
  const TGridAxis& axis = vertical ? layout.Vert : layout.Horz;
  const int32_t minimum = vertical ? fixedRows_ : fixedCols_;
  const TGridCoord maxTopLeft = MaxTopLeft();
  const int32_t maximum = std::max(minimum, vertical ? maxTopLeft.Y : maxTopLeft.X);
  const int32_t old = vertical ? topLeft_.Y : topLeft_.X;
  // Takes its starting line as an argument so that the loop below can repeat the same step from a
  // hidden line.
  auto step = [&](int32_t from) -> int32_t {
    switch (code) {
      case TScrollCode::LineUp: return from - 1;
      case TScrollCode::LineDown: return from + 1;
      case TScrollCode::PageUp: {
        int32_t first = from;
        int32_t line = axis.GridExtent + axis.EffectiveLineWidth;
        for (int32_t i = from; i >= minimum; --i) {
          const int32_t extent = Extent(!vertical, i);
          if (extent <= 0) continue;
          line -= extent + axis.EffectiveLineWidth;
          if (line < axis.FixedBoundary) break;
          first = i;
        }
        return from - std::max(1, from - first);
      }
      // Repeated from a line at or past the last full one, the difference is no longer positive
      // and the step falls to 1.
      case TScrollCode::PageDown: return from + std::max(1, axis.LastFullVisibleCell - from);
      case TScrollCode::ThumbTrack:
        // Without thumb tracking the view waits for the ThumbPosition that ends the drag.
        if (!Has(goThumbTracking)) return from;
        [[fallthrough]];
      case TScrollCode::ThumbPosition: {
        const int64_t span = int64_t{maximum} - minimum;
        const int64_t p = std::clamp<int64_t>(pos, 0, kScrollRange);
        return minimum + static_cast<int32_t>((p * span + kScrollRange / 2) / kScrollRange);
      }
      case TScrollCode::Top: return minimum;
      case TScrollCode::Bottom: return maximum;
      default: return from;
    }
  };
  int32_t result = step(old);
  const bool repeatable = code == TScrollCode::LineUp || code == TScrollCode::LineDown ||
                          code == TScrollCode::PageUp || code == TScrollCode::PageDown;
  // A line of no height cannot serve as the first one, so the step repeats in its direction: Line
  // Down from 4 with rows 5 and 6 hidden goes on to 7. It stops at either limit, and the guard
  // bounds it by the number of lines. Thumb, Top and Bottom name a place and do not repeat.
  for (int guard = 0; repeatable && result > minimum && result < maximum && Extent(!vertical, result) <= 0 &&
                      guard < (vertical ? rowCount_ : colCount_);
       ++guard) {
    const int32_t next = step(result);
    if (next == result) break;
    result = next;
  }
  return std::clamp(result, minimum, maximum);
}

void TCustomGrid::Scroll(bool vertical, TScrollCode code, int32_t pos) {
  if (!vertical && colCount_ == 1) {
    const TGridLayout layout = CalcLayout();
    const int32_t space = clientWidth_ - layout.Horz.FixedBoundary;
    const int32_t limit = std::max(0, ColWidth(0) - space);
    int32_t offset = colOffset_;
    switch (code) {
      case TScrollCode::LineUp: offset -= LineStepWidth(); break;
      case TScrollCode::LineDown: offset += LineStepWidth(); break;
      case TScrollCode::PageUp: offset -= space; break;
      case TScrollCode::PageDown: offset += space; break;
      case TScrollCode::ThumbTrack:
        if (!Has(goThumbTracking)) break;
        [[fallthrough]];
      // Here pos is a pixel offset, matching the pixel range that ScrollMax gives for one column.
      case TScrollCode::ThumbPosition: offset = pos; break;
      case TScrollCode::Top: offset = 0; break;
      case TScrollCode::Bottom: offset = limit; break;
      default: break;
    }
    offset = std::clamp(offset, 0, limit);
    // At a limit nothing changed, so neither a repaint nor the range callback is needed.
    if (offset != colOffset_) {
      colOffset_ = offset;
      InvalidateGrid();
      if (OnScrollRangeChanged) OnScrollRangeChanged();
    }
    return;
  }
  const int32_t target = ScrollTarget(vertical, code, pos);
  if (vertical) MoveTopLeft(topLeft_.X, target);
  else MoveTopLeft(target, topLeft_.Y);
}

// ---- editor ----------------------------------------------------------------------------

int32_t TCustomGrid::LineStepWidth() const {
  if (OnTextWidth) return std::max(1, OnTextWidth("0", Font));
  // A digit is about half as wide as the font is high (points at 96 dots per inch).
  const int32_t pixels = Font.Size < 0 ? -Font.Size : (Font.Size * 96 + 36) / 72;
  // A size of 9 points gives (9 * 96 + 36) / 72 = 12 pixels and a step of 6; a negative size is
  // already in pixels. At least 1, or a line step would not scroll.
  return std::max(1, pixels / 2);
}

void TCustomGrid::FitColOffset() {
  // Pulls the offset back once the column narrows or the window widens: column 500 in a space of
  // 300 allows 200, so 250 becomes 200. With more than one column the limit is 0, since only a
  // single column scrolls by pixels.
  if (colOffset_ == 0) return;
  const int32_t space = clientWidth_ - CalcLayout().Horz.FixedBoundary;
  const int32_t limit = colCount_ == 1 ? std::max(0, ColWidth(0) - space) : 0;
  if (colOffset_ > limit) {
    colOffset_ = limit;
    InvalidateGrid();
  }
}

bool TCustomGrid::CanEditShow() const {
  // editorMode_ is only the wish to edit. The editor appears when editing is allowed, rows are not
  // selected whole, and the grid has the focus or always shows its editor.
  return Has(goEditing) && !Has(goRowSelect) && editorMode_ && (Has(goAlwaysShowEditor) || Focused);
}

void TCustomGrid::SetEditorMode(bool on) {
  if (on) {
    ShowEditor();
  } else {
    HideEditor();
  }
}

void TCustomGrid::ShowEditor() {
  // The mode stays on even if UpdateEditor cannot show anything yet, so a later call can open the
  // editor.
  editorMode_ = true;
  UpdateEditor();
}

void TCustomGrid::HideEditor() {
  editorMode_ = false;
  HideEditorWindow();
}

void TCustomGrid::LoadEditor() {
  // A column of 0 or more marks the editor as loaded; -1 means there is none. The position is kept
  // apart from current_, so the text still finds its cell after the current one has moved.
  editorCol_ = current_.X;
  editorRow_ = current_.Y;
  editorText_ = GetEditText(editorCol_, editorRow_);
  editLimit_ = GetEditLimit();
  // A limit of -1 makes the cell read-only: its text is shown but not written back.
  canEditModify_ = editLimit_ != -1;
  EditorLoaded();
}

void TCustomGrid::UpdateEditor() {
  if (!CanEditShow()) return;
  if (editorCol_ < 0) {
    LoadEditor();
  } else if (editorCol_ != current_.X || editorRow_ != current_.Y) {
    // The old cell's text has to be written first, because LoadEditor replaces both the text and
    // the position.
    HideEditorWindow();
    LoadEditor();
  }
  if (OnEditorChanged) OnEditorChanged();
}

void TCustomGrid::EditorTextChanged(const std::string& text) {
  editorText_ = text;
  if (editorCol_ < 0 || !canEditModify_) return;
  // The flag is up just while SetEditText runs, so code reached from there can tell the editor's
  // own write from others.
  editorWriting_ = true;
  SetEditText(editorCol_, editorRow_, text);
  editorWriting_ = false;
}

void TCustomGrid::HideEditorWindow() {
  // Without a loaded editor this does nothing, so it may be called at any time. The position is
  // cleared only after the write, which needs it, and before OnEditorChanged, which must find the
  // editor gone.
  if (editorCol_ < 0) return;
  if (canEditModify_) {
    editorWriting_ = true;
    SetEditText(editorCol_, editorRow_, editorText_);
    editorWriting_ = false;
  }
  editorCol_ = editorRow_ = -1;
  if (OnEditorChanged) OnEditorChanged();
}

TCustomGrid::TEditorKey TCustomGrid::EditorKeyDown(int key, TShiftState shift, const TEditorCaret& caret) {
  const bool ctrl = (shift & ssCtrl) != 0;
  // Only with the always-shown editor do Left, Right, Home and End leave the cell, either with
  // Ctrl or when the caret is already at that end. Otherwise they move the caret.
  const bool always = Has(goAlwaysShowEditor);
  switch (key) {
    case kKeyUp:
    case kKeyDown:
    case kKeyPrior:
    case kKeyNext:
    case kKeyEscape: return TEditorKey::ToGrid;
    case kKeyTab: return (shift & ssAlt) ? TEditorKey::Edit : TEditorKey::ToGrid;
    case kKeyLeft:
    case kKeyHome: return always && (ctrl || caret.AtLeftEnd()) ? TEditorKey::ToGrid : TEditorKey::Edit;
    case kKeyRight:
    case kKeyEnd: return always && (ctrl || caret.AtRightEnd()) ? TEditorKey::ToGrid : TEditorKey::Edit;
    case kKeyInsert:
      if ((shift & (ssShift | ssCtrl | ssAlt)) == 0) return TEditorKey::ToGrid;
      // A read-only cell drops Shift+Insert, which would paste, but Ctrl+Insert still reaches the
      // editor because copying changes nothing.
      if ((shift & ssShift) && !canEditModify_) return TEditorKey::Drop;
      return TEditorKey::Edit;
    case kKeyF2: return TEditorKey::CaretToEnd;
    case kKeyDelete: return canEditModify_ ? TEditorKey::Edit : TEditorKey::Drop;
    default: return TEditorKey::Edit;
  }
}

TCustomGrid::TEditorKey TCustomGrid::EditorKeyPress(char32_t ch, const TEditorCaret& caret) {
  // Only Enter is offered to the grid; for other characters gridKey stays 0 and the block is
  // skipped.
  char gridKey = ch == '\r' ? '\r' : '\0';
  if (gridKey) {
    // The grid sees Enter first: without the always-shown editor it closes the editor.
    KeyPress(gridKey);
    if (gridKey == 0) return TEditorKey::Drop;
  }
  if (ch >= 32 && ch != 127 && !CanEditAcceptKey(ch)) return TEditorKey::Beep;
  // Codes 8, 22 and 24 and the printable characters count as changes and are dropped in a
  // read-only cell. Other control codes, such as 3, pass on to the switch.
  const bool modifies = ch == 8 || ch == 22 || ch == 24 || (ch >= 32 && ch != 127);
  if (modifies && !canEditModify_) return TEditorKey::Drop;
  switch (ch) {
    case '\r': return TEditorKey::SelectAll;
    case '\t':
    case 27: return TEditorKey::Drop;
    default: return TEditorKey::Edit;
  }
}

bool TCustomGrid::ShowEditorChar(char32_t ch) {
  if (!Has(goEditing) || !(ch == 8 || (ch >= 32 && ch != 127))) return false;
  ShowEditor();
  // Tells whether the editor really opened, as CanEditShow may still refuse. The character itself
  // is not inserted here, so that is left to the caller.
  return EditorShowing();
}

}  // namespace qerno::quotetable

// The grid engine: counts with roll-back, layout, hit tests, painting order, keys, mouse
// sizing and moving, scrolling on the 0..127 range.
#include "quotetable/custom_grid.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>

#include "quotetable/string_grid.h"
#include "recording_canvas.h"

namespace qerno::quotetable {
namespace {

using test::TDrawn;
using test::TRecordingCanvas;

// Room for exactly 5 x 5 cells of 64 x 24 with one-pixel lines.
TStringGrid& Sized(TStringGrid& grid, int w = 5 * 65, int h = 5 * 25) {
  grid.SetClientSize(w, h);
  return grid;
}

TEST(CustomGridTest, ANewGridHasTheStandardShape) {
  TStringGrid grid;
  Sized(grid);
  EXPECT_EQ(grid.ColCount(), 5);
  EXPECT_EQ(grid.RowCount(), 5);
  EXPECT_EQ(grid.FixedCols(), 1);
  EXPECT_EQ(grid.FixedRows(), 1);
  EXPECT_EQ(grid.Col(), 1);
  EXPECT_EQ(grid.Row(), 1);
  EXPECT_EQ(grid.ColWidth(3), 64);
  EXPECT_EQ(grid.RowHeight(3), 24);
  const TGridLayout layout = grid.CalcLayout();
  // Cell indexes start at 0 and include the fixed ones, so five full columns end at index 4.
  // VisibleRowCount leaves the fixed row out and gives 4 as well.
  EXPECT_EQ(layout.Horz.LastFullVisibleCell, 4);
  EXPECT_EQ(layout.Vert.LastFullVisibleCell, 4);
  EXPECT_EQ(layout.Horz.GridBoundary, 5 * 65);
  EXPECT_EQ(grid.VisibleRowCount(), 4);
}

TEST(CustomGridTest, CountChangesCheckTheirLimitsAndKeepTheOldShapeOnError) {
  TStringGrid grid;
  try {
    // Five fixed columns out of five would leave none to scroll. The call throws and the old count
    // of 1 stays in force.
    grid.SetFixedCols(5);
    FAIL();
  } catch (const EInvalidGridOperation& e) {
    EXPECT_STREQ(e.what(), kErrFixedColTooBig);
  }
  EXPECT_EQ(grid.FixedCols(), 1);
  // Zero is raised to one column instead of being refused. That single column may not be fixed, so
  // the fixed count drops to 0 with it.
  grid.SetColCount(0);
  EXPECT_EQ(grid.ColCount(), 1);
  EXPECT_EQ(grid.FixedCols(), 0);
  try {
    grid.SetRowCount(kMaxGridCells + 1);
    FAIL();
  } catch (const EInvalidGridOperation& e) {
    EXPECT_STREQ(e.what(), kErrGridTooLarge);
  }
  EXPECT_EQ(grid.RowCount(), 5);
  // Shrinking below the current cell moves it to the last row.
  grid.SetColCount(5);
  // The shrink to one column took the fixed column away, and growing back to five does not restore
  // it.
  grid.SetFixedCols(1);
  grid.SetRow(4);
  grid.SetRowCount(3);
  EXPECT_EQ(grid.Row(), 2);
  // With three rows the last index is 2. Setting a row outside the range throws, whereas shrinking
  // the grid moves the current row by itself.
  EXPECT_THROW(grid.SetRow(3), EInvalidGridOperation);
}

TEST(CustomGridTest, DefaultSizesResetSingleSizes) {
  TStringGrid grid;
  grid.SetColWidth(2, 100);
  EXPECT_EQ(grid.ColWidth(2), 100);
  // A new default replaces widths that were set one by one, so a caller that wants both must set
  // the default first.
  grid.SetDefaultColWidth(50);
  EXPECT_EQ(grid.ColWidth(2), 50);
}

TEST(CustomGridTest, MouseToCellAndCellRectFollowTheScrolledLayout) {
  TStringGrid grid;
  // With 20 columns and room for five there is something to scroll in the second half of the test.
  grid.SetColCount(20);
  Sized(grid);
  struct Case {
    int x, y, col, row;
  } cases[] = {{0, 0, 0, 0},     {63, 23, 0, 0},  {64, 24, 0, 0},  // the line gap belongs to the cell before it
               {65, 25, 1, 1},   {200, 60, 3, 2}, {-1, 10, -1, -1}, {5000, 10, -1, -1}};
  for (const Case& c : cases) {
    // Columns repeat every 65 pixels and rows every 25: x = 200 lies past 3 x 65 = 195 and gives
    // column 3, y = 60 lies past 50 and gives row 2. A point outside on one axis gives -1 on both,
    // even where the other would hit a row.
    const TGridCoord cell = grid.MouseToCell(c.x, c.y);
    EXPECT_EQ(cell.X, c.col) << c.x << "," << c.y;
    EXPECT_EQ(cell.Y, c.row) << c.x << "," << c.y;
  }
  grid.SetLeftCol(5);
  EXPECT_EQ(grid.MouseToCell(70, 30).X, 5);
  EXPECT_EQ(grid.MouseToCell(10, 30).X, 0);  // the fixed column stays
  // Column 5 now stands directly after the fixed column. The rectangle leaves out the line pixels:
  // it starts at 65 and its right edge, 65 + 64 = 129, is exclusive.
  EXPECT_EQ(grid.CellRect(5, 1), (TRect{65, 25, 129, 49}));
  EXPECT_TRUE(grid.CellRect(2, 1).Empty());  // scrolled away
}

TEST(CustomGridTest, PaintsLinesThenCellsRegionByRegionWithTheirColours) {
  TStringGrid grid;
  Sized(grid);
  // One text in each of the four regions makes the painting order readable from the recorded
  // texts.
  grid.SetCells(0, 0, "corner");
  grid.SetCells(2, 0, "top");
  grid.SetCells(0, 2, "left");
  grid.SetCells(2, 2, "data");
  TRecordingCanvas canvas({0, 0, 5 * 65, 5 * 25});
  grid.Paint(canvas);
  ASSERT_FALSE(canvas.drawn.empty());
  // Lines come first; the data lines are in their own colour, the fixed ones black.
  bool cellSeen = false;
  std::vector<TColor> lineColors;
  for (const TDrawn& d : canvas.drawn) {
    if (d.kind == TDrawn::Kind::Lines) {
      EXPECT_FALSE(cellSeen) << "lines after a cell";
      lineColors.push_back(d.color);
    }
    if (d.kind == TDrawn::Kind::Text) cellSeen = true;
  }
  ASSERT_FALSE(lineColors.empty());
  EXPECT_EQ(lineColors.back(), Rgb(150, 0, 0));
  EXPECT_EQ(lineColors.front(), clBlack);
  std::vector<std::string> texts;
  for (const TDrawn& d : canvas.drawn) {
    // Cells without content are painted with an empty text, which would otherwise fill the list.
    if (d.kind == TDrawn::Kind::Text && !d.text.empty()) texts.push_back(d.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"corner", "top", "left", "data"}));
  // The text begins 2 pixels inside its cell, at 130 + 2 = 132.
  EXPECT_EQ(canvas.TextAt("data")->rect.Left, 2 * 65 + 2);

  // On silver the data lines are gray whatever the line colour says.
  grid.Color = clSilver;
  TRecordingCanvas silver({0, 0, 5 * 65, 5 * 25});
  grid.Paint(silver);
  // Data lines are drawn last, so the colour left after the loop is theirs.
  TColor last = 0;
  for (const TDrawn& d : silver.drawn) {
    if (d.kind == TDrawn::Kind::Lines) last = d.color;
  }
  EXPECT_EQ(last, clGray);
}

TEST(CustomGridTest, RowSelectPaintsTheRowSelectedWithOneFocusRectangle) {
  TStringGrid grid;
  Sized(grid);
  grid.SetOptions(grid.Options() | goRowSelect);
  // The focus rectangle is tied to the grid having the focus, so the flag is set before painting.
  grid.Focused = true;
  grid.SetRow(2);
  TRecordingCanvas canvas({0, 0, 5 * 65, 5 * 25});
  grid.Paint(canvas);
  int focus = 0, highlighted = 0;
  for (const TDrawn& d : canvas.drawn) {
    if (d.kind == TDrawn::Kind::Focus) ++focus;
    // The fixed cell of row 2 is painted without the highlight, so only columns 1 to 4 count.
    if (d.kind == TDrawn::Kind::Fill && d.color == clHighlight) ++highlighted;
  }
  EXPECT_EQ(focus, 1);
  EXPECT_EQ(highlighted, 4);  // the four data cells of row 2
}

TEST(CustomGridTest, KeysMoveTheCurrentCellAndLeftRightDoNothing) {
  TStringGrid grid;
  grid.SetRowCount(50);
  grid.SetColCount(20);
  Sized(grid);  // 4 data rows and columns on screen
  // The cases run on one grid, each starting where the one before it stopped, so their order
  // matters. Page Down moves by the visible rows less one, from row 2 to 2 + 3 = 5 with the top
  // going from 1 to 4. Ctrl+End puts the last four rows on screen, so the top is 50 - 4 = 46. End
  // and Home without Ctrl change only the column.
  struct Case {
    int key;
    TShiftState shift;
    int col, row, top;
  } cases[] = {
      {kKeyDown, 0, 1, 2, 1},        {kKeyRight, 0, 1, 2, 1},       {kKeyLeft, 0, 1, 2, 1},
      {kKeyNext, 0, 1, 5, 4},        {kKeyPrior, 0, 1, 2, 1},       {kKeyEnd, 0, 19, 2, 1},
      {kKeyHome, 0, 1, 2, 1},        {kKeyEnd, ssCtrl, 19, 49, 46}, {kKeyHome, ssCtrl, 1, 1, 1},
      {kKeyTab, ssShift, 19, 49, 46},  // Shift+Tab from the first cell wraps to the last
  };
  for (const Case& c : cases) {
    int key = c.key;
    grid.KeyDown(key, c.shift);
    EXPECT_EQ(grid.Col(), c.col) << c.key;
    EXPECT_EQ(grid.Row(), c.row) << c.key;
    EXPECT_EQ(grid.TopRow(), c.top) << c.key;
  }
  // Row select too: Left and Right change neither the cell nor the scroll.
  grid.SetOptions(grid.Options() | goRowSelect);
  const int32_t left = grid.LeftCol();
  int key = kKeyRight;
  grid.KeyDown(key, 0);
  EXPECT_EQ(grid.LeftCol(), left);
}

TEST(CustomGridTest, PageDownWithOneVisibleRowMovesOneRow) {
  TStringGrid grid;
  grid.SetRowCount(10);
  // There is room for the fixed row and one data row. A page of visible rows less one would be 0
  // here and the key would do nothing, so the step is at least 1.
  grid.SetClientSize(300, 25 + 25);
  int key = kKeyNext;
  grid.KeyDown(key, 0);
  EXPECT_EQ(grid.Row(), 2);
}

TEST(CustomGridTest, ColumnBordersSizeWithinTheirBandAndNeverBelowTwoPixels) {
  TStringGrid grid;
  grid.SetOptions(grid.Options() | goColSizing);
  Sized(grid);
  // The border after column 1 is at x = 65 + 64 = 129 (its line pixel).
  struct Case {
    int x;
    bool sizing;
  } cases[] = {{125, false}, {126, true}, {129, true}, {133, true}, {134, false}};
  // The band runs from 3 pixels before the line to 4 after it, both ends included: 129 - 3 = 126
  // and 129 + 4 = 133.
  for (const Case& c : cases) {
    grid.CursorAt(c.x, 5);
    EXPECT_EQ(grid.ColSizingCursor, c.sizing) << c.x;
  }
  // The x is right on the border, but y = 40 is past the header's 24 pixels, and columns are sized
  // only from the header.
  grid.CursorAt(129, 40);  // below the header row
  EXPECT_FALSE(grid.ColSizingCursor);

  grid.MouseDown(TMouseButton::mbLeft, 0, 129, 5);
  EXPECT_EQ(grid.State(), TGridState::gsColSizing);
  // Column 1 starts at x = 65, so the new width is 66 - 65 = 1. That is under the minimum of 2 and
  // the old width of 64 stays; it is not raised to 2. The second drag ends at 67 and gives exactly
  // 2, which is accepted.
  grid.MouseMove(0, 66, 5);  // 1 pixel wide
  grid.MouseUp(TMouseButton::mbLeft, 0, 66, 5);
  EXPECT_EQ(grid.ColWidth(1), 64);
  EXPECT_EQ(grid.State(), TGridState::gsNormal);
  grid.MouseDown(TMouseButton::mbLeft, 0, 129, 5);
  grid.MouseMove(0, 67, 5);
  grid.MouseUp(TMouseButton::mbLeft, 0, 67, 5);
  EXPECT_EQ(grid.ColWidth(1), 2);
}

TEST(CustomGridTest, AHeaderPressAwayFromABorderWithoutMovingDoesNothingToTheGrid) {
  TStringGrid grid;
  // With moving switched off, a press in the header can only start sizing. Column 2 covers 130 to
  // 193, so x = 160 is far from the borders at 129 and 194.
  grid.SetOptions((grid.Options() | goColSizing) & ~goColMoving);
  Sized(grid);
  int downs = 0;
  grid.OnMouseDown = [&](TMouseButton, TShiftState, int32_t, int32_t) { ++downs; };
  grid.MouseDown(TMouseButton::mbLeft, 0, 160, 5);
  EXPECT_EQ(grid.State(), TGridState::gsNormal);
  EXPECT_EQ(grid.Col(), 1);
  // The handler runs although the press changed neither the state nor the current cell.
  EXPECT_EQ(downs, 1);
}

// The pop-up menu after a right click acts on the current cell: the click makes the cell
// under it current, unless it lies in the selection already or on a fixed cell.
TEST(CustomGridTest, ARightClickMakesTheCellUnderItCurrentOutsideTheSelection) {
  // Gives a point well inside a cell, away from its line pixels and from the border bands that
  // start sizing.
  const auto at = [](int col, int row) { return std::pair{col * 65 + 30, row * 25 + 12}; };
  struct Case {
    const char* what;
    TGridOptions extra;
    TGridRect before;  // the selection, its top-left cell current
    int col, row;      // clicked
    TGridRect after;
  } cases[] = {
      {"another row of a row-select grid", goRowSelect, {1, 1, 4, 1}, 2, 3, {1, 3, 4, 3}},
      {"the current row elsewhere", goRowSelect, {1, 1, 4, 1}, 3, 1, {1, 1, 4, 1}},
      {"a cell outside a range", 0, {1, 1, 2, 2}, 3, 3, {3, 3, 3, 3}},
      {"a cell inside a range", 0, {1, 1, 2, 2}, 2, 2, {1, 1, 2, 2}},
      {"a column header", goRowSelect, {1, 2, 4, 2}, 3, 0, {1, 2, 4, 2}},
      {"a row header", goRowSelect, {1, 2, 4, 2}, 0, 4, {1, 2, 4, 2}},
  };
  for (const Case& c : cases) {
    TStringGrid grid;
    grid.SetOptions(grid.Options() | c.extra);
    Sized(grid);
    grid.MoveCurrent(c.before.Left, c.before.Top, true, false);
    // With row select, moving the current cell already selects columns 1 to 4 of its row.
    // Otherwise the move selects one cell, and the range has to be set separately.
    if (!(c.extra & goRowSelect)) grid.SetSelection(c.before);
    ASSERT_EQ(grid.Selection(), c.before) << c.what;
    std::vector<TMouseButton> downs;
    grid.OnMouseDown = [&](TMouseButton button, TShiftState, int32_t, int32_t) { downs.push_back(button); };
    const auto [x, y] = at(c.col, c.row);
    grid.MouseDown(TMouseButton::mbRight, 0, x, y);
    grid.MouseUp(TMouseButton::mbRight, 0, x, y);
    EXPECT_EQ(grid.Selection(), c.after) << c.what;
    // For a click inside a selection this also shows that the current row stays at the top:
    // clicking (2, 2) in the range from (1, 1) leaves row 1 current.
    EXPECT_EQ(grid.Row(), c.after.Top) << c.what;
    EXPECT_EQ(grid.State(), TGridState::gsNormal) << c.what;
    // The table's own handler (the current instrument) runs after the move.
    EXPECT_EQ(downs, std::vector<TMouseButton>{TMouseButton::mbRight}) << c.what;
  }
}

TEST(CustomGridTest, DraggingAHeaderMovesTheColumnWithItsWidthAndCells) {
  TStringGrid grid;
  grid.SetOptions(grid.Options() | goColMoving);
  Sized(grid, 800, 5 * 25);
  // The widened column moves the others: column 2 starts at 65 + 71 = 136 and column 3 at 136 + 65
  // = 201. The release at x = 230 is therefore over column 3.
  grid.SetColWidth(1, 70);
  grid.SetCells(1, 2, "moved");
  grid.MouseDown(TMouseButton::mbLeft, 0, 80, 5);
  EXPECT_EQ(grid.State(), TGridState::gsColMoving);
  grid.MouseMove(0, 230, 5);  // over column 3
  grid.MouseUp(TMouseButton::mbLeft, 0, 230, 5);
  EXPECT_EQ(grid.State(), TGridState::gsNormal);
  EXPECT_EQ(grid.Cells(3, 2), "moved");
  EXPECT_EQ(grid.ColWidth(3), 70);
  // Columns 2 and 3 each move one place to the left to fill the gap, so column 1 now shows the
  // empty cells of the former column 2.
  EXPECT_EQ(grid.Cells(1, 2), "");
}

TEST(CustomGridTest, ScrollPositionsMapTheRangeOnto127AndAnAxisWithNothingToScrollSitsAtZero) {
  TStringGrid grid;
  grid.SetRowCount(101);
  grid.SetClientSize(5 * 65, 5 * 25);  // all columns fit: nothing to scroll sideways
  EXPECT_EQ(grid.ScrollMax(false), 0);
  EXPECT_EQ(grid.ScrollPos(false), 0);
  EXPECT_EQ(grid.ScrollMax(true), kScrollRange);
  grid.Scroll(true, TScrollCode::Bottom);
  // Of the 100 data rows four fit on screen, so the last useful top row is 101 - 4 = 97.
  EXPECT_EQ(grid.TopRow(), 97);
  EXPECT_EQ(grid.ScrollPos(true), 127);
  EXPECT_EQ(grid.ScrollPos(false), 0);
  grid.Scroll(true, TScrollCode::ThumbPosition, 64);
  // The top row can move 97 - 1 = 96 steps, spread over 127 positions. Adding 63, half of 127
  // rounded down, rounds to the nearest step: (6144 + 63) / 127 = 48, so the top row is 49.
  EXPECT_EQ(grid.TopRow(), 1 + (64 * 96 + 63) / 127);
  // A dragged thumb scrolls only with thumb tracking.
  const int32_t top = grid.TopRow();
  grid.Scroll(true, TScrollCode::ThumbTrack, 0);
  EXPECT_EQ(grid.TopRow(), top);
  grid.SetOptions(grid.Options() | goThumbTracking);
  grid.Scroll(true, TScrollCode::ThumbTrack, 0);
  EXPECT_EQ(grid.TopRow(), 1);
  // Line steps pass over hidden rows.
  grid.SetRowHeight(2, 0);
  grid.Scroll(true, TScrollCode::LineDown);
  EXPECT_EQ(grid.TopRow(), 3);
}

TEST(CustomGridTest, MoreRoomOrSmallerCellsPullTheTopLeftBackWithinReach) {
  // Scrolled to the last column and row, then the cells shrink or the room grows: the
  // top-left cell comes back to the furthest one the bars can still reach, so no cell
  // before it stays hidden without a bar to bring it back. Less room pulls nothing.
  struct Case {
    const char* what;
    std::function<void(TStringGrid&)> change;
    // True where the change must move the top-left cell back, false where both its column and row
    // must stay.
    bool pulled;
  } cases[] = {
      {"a larger client", [](TStringGrid& g) { g.SetClientSize(10 * 65, 27 * 25); }, true},
      {"a client holding every cell", [](TStringGrid& g) { g.SetClientSize(21 * 65, 31 * 25); }, true},
      {"lower rows", [](TStringGrid& g) { g.SetDefaultRowHeight(12); }, true},
      {"the last two rows lower",
       [](TStringGrid& g) {
         // Each of the two rows now takes 3 pixels with its line instead of 25. Of the 600 pixels
         // under the fixed row, 594 remain, enough for 23 more rows. So 25 rows fit instead of 24,
         // and the last top row goes from 6 to 5.
         g.SetRowHeight(28, 2);
         g.SetRowHeight(29, 2);
       },
       true},
      {"narrower columns", [](TStringGrid& g) { g.SetDefaultColWidth(20); }, true},
      {"no grid lines", [](TStringGrid& g) { g.SetGridLineWidth(0); }, true},
      {"grid lines switched off", [](TStringGrid& g) { g.SetOptions(goRangeSelect); }, true},
      {"a smaller client", [](TStringGrid& g) { g.SetClientSize(4 * 65, 20 * 25); }, false},
      {"higher rows", [](TStringGrid& g) { g.SetDefaultRowHeight(40); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TStringGrid grid;
    grid.SetColCount(20);
    grid.SetRowCount(30);
    Sized(grid, 5 * 65, 25 * 25);  // 4 columns and 24 rows beside and under the fixed ones
    int ranges = 0;
    grid.OnScrollRangeChanged = [&] { ++ranges; };
    grid.Scroll(true, TScrollCode::Bottom);
    grid.Scroll(false, TScrollCode::Bottom);
    // The furthest position in the starting layout: column 20 - 4 = 16 and row 30 - 24 = 6.
    const TGridCoord before{grid.LeftCol(), grid.TopRow()};
    ASSERT_GT(before.X, 1);
    ASSERT_GT(before.Y, 1);
    // Building and scrolling the grid may have raised the event already; only calls caused by the
    // change may count.
    ranges = 0;
    c.change(grid);
    EXPECT_GT(ranges, 0);  // the view takes the new ranges
    const TGridCoord reach = grid.MaxTopLeft();
    EXPECT_LE(grid.LeftCol(), reach.X);
    EXPECT_LE(grid.TopRow(), reach.Y);
    // One axis moving is enough, since a case such as narrower columns leaves the rows alone. The
    // vertical bar must be at its end after each pull; where every row fits, position and maximum
    // are both 0.
    if (c.pulled) {
      EXPECT_TRUE(grid.LeftCol() < before.X || grid.TopRow() < before.Y);
      EXPECT_EQ(grid.ScrollPos(true), grid.ScrollMax(true));
    } else {
      EXPECT_EQ(grid.LeftCol(), before.X);
      EXPECT_EQ(grid.TopRow(), before.Y);
    }
  }

  // A row made current before the grid has any room (a table told its instrument before
  // it is laid out) is the top row until the room comes; then the rows above it show.
  TStringGrid grid;
  grid.SetRowCount(30);
  grid.SetRow(25);
  // Without room no row fits below another, so the current row itself has to be the top one.
  EXPECT_EQ(grid.TopRow(), 25);
  grid.SetClientSize(5 * 65, 31 * 25);
  EXPECT_EQ(grid.TopRow(), 1);
  EXPECT_EQ(grid.ScrollMax(true), 0);
}

TEST(CustomGridTest, TheWheelMovesTheRowAndIsAlwaysHandled) {
  TStringGrid grid;
  grid.SetRow(4);
  // True turns the wheel towards higher rows. Row 4 is the last of five, so nothing moves, but the
  // result is still true.
  EXPECT_TRUE(grid.MouseWheel(true));
  EXPECT_EQ(grid.Row(), 4);
  EXPECT_TRUE(grid.MouseWheel(false));
  EXPECT_EQ(grid.Row(), 3);
}

TEST(CustomGridTest, TheEditorWritesBackAndHidesWhenTheCellChanges) {
  TStringGrid grid;
  grid.SetOptions(grid.Options() | goEditing);
  grid.Focused = true;
  grid.SetCells(1, 1, "old");
  grid.ShowEditor();
  ASSERT_TRUE(grid.EditorShowing());
  EXPECT_EQ(grid.EditorText(), "old");
  // The cell takes each change of the text at once; no Enter is needed before the check that
  // follows.
  grid.EditorTextChanged("new");
  EXPECT_EQ(grid.Cells(1, 1), "new");
  // Moving the current cell closes the editor. The text is not lost, because it was written to the
  // cell when it changed.
  grid.SetCol(2);
  EXPECT_FALSE(grid.EditorShowing());
}

TEST(CustomGridTest, OneColumnLineStepsMoveByTheWidthOfZeroInTheGridFont) {
  struct Case {
    const char* name;
    int32_t fontSize;
    bool measured;
    // Measured steps are the handler's result. The estimates equal half the font height in pixels:
    // 24 gives 12, and 9 points, which are 12 pixels at 96 dots per inch, give 6.
    int32_t step;
  } cases[] = {
      {"measured small font", 9, true, 7},
      {"measured large font", 20, true, 15},
      {"estimated 9 points", 9, false, 6},
      {"estimated 24 pixels", -24, false, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStringGrid grid;
    grid.SetFixedCols(0);
    grid.SetColCount(1);
    // A single column wider than the client cannot be scrolled by whole columns, so the grid keeps
    // an offset in pixels inside it.
    grid.SetColWidth(0, 500);
    grid.SetClientSize(200, 100);
    grid.Font.Size = c.fontSize;
    std::vector<std::string> asked;
    if (c.measured) {
      grid.OnTextWidth = [&](const std::string& text, const TGridFont& font) {
        asked.push_back(text);
        return font.Size == 9 ? 7 : 15;
      };
    }
    grid.Scroll(false, TScrollCode::LineDown);
    EXPECT_EQ(grid.ColOffset(), c.step);
    grid.Scroll(false, TScrollCode::LineDown);
    EXPECT_EQ(grid.ColOffset(), 2 * c.step);
    grid.Scroll(false, TScrollCode::LineUp);
    EXPECT_EQ(grid.ColOffset(), c.step);
    if (c.measured) {
      EXPECT_EQ(asked.front(), "0");
    }
    // The first of these two steps reaches 0. The second has nowhere to go and must not make the
    // offset negative.
    grid.Scroll(false, TScrollCode::LineUp);
    grid.Scroll(false, TScrollCode::LineUp);
    EXPECT_EQ(grid.ColOffset(), 0);
  }
}

TEST(CustomGridTest, AOneColumnOffsetFollowsAWiderClientOrANarrowerColumn) {
  TStringGrid grid;
  grid.SetFixedCols(0);
  grid.SetColCount(1);
  grid.SetColWidth(0, 500);
  grid.SetClientSize(200, 100);
  grid.Scroll(false, TScrollCode::Bottom);
  // The furthest offset puts the column's end on the client's edge: 500 - 200 = 300. The later
  // changes follow the same sum, 500 - 350 = 150 and 400 - 350 = 50, and a client of 600 needs no
  // offset at all.
  EXPECT_EQ(grid.ColOffset(), 300);
  grid.SetClientSize(350, 100);  // the column's end would stop short of the edge
  EXPECT_EQ(grid.ColOffset(), 150);
  grid.SetColWidth(0, 400);
  EXPECT_EQ(grid.ColOffset(), 50);
  grid.SetClientSize(600, 100);
  EXPECT_EQ(grid.ColOffset(), 0);
  EXPECT_EQ(grid.ScrollMax(false), 0);
}

// A grid whose editor limit and accepted characters a test sets.
class TEditRulesGrid : public TStringGrid {
 public:
  // The editor tests use two values: 0 lets the cell be edited and -1 makes it read-only.
  int32_t limit = 0;
  bool digitsRefused = false;

 protected:
  int32_t GetEditLimit() override { return limit; }
  // Refuses the digits 0 to 9 while the flag is set and accepts all other characters.
  bool CanEditAcceptKey(char32_t ch) override { return !(digitsRefused && ch >= '0' && ch <= '9'); }
};

using TEditorKey = TCustomGrid::TEditorKey;
using TCaret = TCustomGrid::TEditorCaret;

TEST(CustomGridTest, TheEditorPassesNavigationToTheGridAndKeepsReadOnlyCellsUnchanged) {
  // The three numbers are the caret or selection start, the selected length and the text length.
  // So {0, 5, 5} is a fully selected text and {5, 0, 5} a caret behind the last character.
  const TCaret middle{2, 0, 5}, start{0, 0, 5}, end{5, 0, 5}, whole{0, 5, 5}, partStart{0, 2, 5};
  // Left, Right, Home and End leave the editor only if it is always shown, and then only when the
  // caret is at the matching end, the whole text is selected or Ctrl is held. A partial selection
  // from the start keeps Left in the editor, although its start is 0 too. Read-only cells drop the
  // keys that would change the text, Delete and Shift+Insert.
  struct Case {
    const char* name;
    bool always;
    bool readOnly;
    int key;
    TShiftState shift;
    TCaret caret;
    TEditorKey expected;
  } cases[] = {
      {"up", false, false, kKeyUp, 0, middle, TEditorKey::ToGrid},
      {"page down", false, false, kKeyNext, 0, middle, TEditorKey::ToGrid},
      {"escape", false, false, kKeyEscape, 0, middle, TEditorKey::ToGrid},
      {"tab", false, false, kKeyTab, 0, middle, TEditorKey::ToGrid},
      {"alt tab", false, false, kKeyTab, ssAlt, middle, TEditorKey::Edit},
      {"left inside the text", true, false, kKeyLeft, 0, middle, TEditorKey::Edit},
      {"left at the start", true, false, kKeyLeft, 0, start, TEditorKey::ToGrid},
      {"left at the start, editor not always shown", false, false, kKeyLeft, 0, start, TEditorKey::Edit},
      {"left with a selection from the start", true, false, kKeyLeft, 0, partStart, TEditorKey::Edit},
      {"ctrl left inside the text", true, false, kKeyLeft, ssCtrl, middle, TEditorKey::ToGrid},
      {"home with all selected", true, false, kKeyHome, 0, whole, TEditorKey::ToGrid},
      {"right at the end", true, false, kKeyRight, 0, end, TEditorKey::ToGrid},
      {"end inside the text", true, false, kKeyEnd, 0, middle, TEditorKey::Edit},
      {"insert", false, false, kKeyInsert, 0, middle, TEditorKey::ToGrid},
      {"shift insert, read-only", false, true, kKeyInsert, ssShift, middle, TEditorKey::Drop},
      {"shift insert", false, false, kKeyInsert, ssShift, middle, TEditorKey::Edit},
      {"f2", false, false, kKeyF2, 0, whole, TEditorKey::CaretToEnd},
      {"delete, read-only", false, true, kKeyDelete, 0, middle, TEditorKey::Drop},
      {"delete", false, false, kKeyDelete, 0, middle, TEditorKey::Edit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TEditRulesGrid grid;
    // The limit is set before the editor opens, so that it applies from the start.
    grid.limit = c.readOnly ? -1 : 0;
    grid.SetOptions(grid.Options() | goEditing | (c.always ? goAlwaysShowEditor : 0));
    grid.Focused = true;
    grid.ShowEditor();
    ASSERT_TRUE(grid.EditorShowing());
    // The result only says who handles the key. The caller passes it to the grid, leaves it to the
    // edit box or drops it.
    EXPECT_EQ(grid.EditorKeyDown(c.key, c.shift, c.caret), c.expected);
  }
}

TEST(CustomGridTest, TheEditorTakesOnlyCharactersItMayAndEnterSelectsOrClosesIt) {
  // The low codes are control characters: 3, 22 and 24 are Ctrl+C, V and X, 8 is Backspace, 9 Tab,
  // 13 Enter and 27 Escape. Copying stays possible in a read-only cell because it changes nothing.
  // A refused digit beeps even when the cell is read-only, so that check takes priority over the
  // read-only one.
  struct Case {
    const char* name;
    bool always;
    bool readOnly;
    bool digitsRefused;
    char32_t ch;
    TEditorKey expected;
    bool editorAfter;
  } cases[] = {
      {"letter", false, false, false, 'a', TEditorKey::Edit, true},
      {"chinese character", false, false, false, U'价', TEditorKey::Edit, true},
      {"letter, read-only", false, true, false, 'a', TEditorKey::Drop, true},
      {"backspace, read-only", false, true, false, 8, TEditorKey::Drop, true},
      {"ctrl v, read-only", false, true, false, 22, TEditorKey::Drop, true},
      {"ctrl x, read-only", false, true, false, 24, TEditorKey::Drop, true},
      {"ctrl c, read-only", false, true, false, 3, TEditorKey::Edit, true},
      {"ctrl v", false, false, false, 22, TEditorKey::Edit, true},
      {"refused digit", false, false, true, '7', TEditorKey::Beep, true},
      {"refused digit, read-only", false, true, true, '7', TEditorKey::Beep, true},
      {"tab", false, false, false, 9, TEditorKey::Drop, true},
      {"escape", false, false, false, 27, TEditorKey::Drop, true},
      {"enter closes an editor that is not always shown", false, false, false, 13, TEditorKey::Drop, false},
      {"enter in an always shown editor", true, false, false, 13, TEditorKey::SelectAll, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TEditRulesGrid grid;
    grid.limit = c.readOnly ? -1 : 0;
    grid.digitsRefused = c.digitsRefused;
    grid.SetOptions(grid.Options() | goEditing | (c.always ? goAlwaysShowEditor : 0));
    grid.Focused = true;
    grid.ShowEditor();
    EXPECT_EQ(grid.EditorKeyPress(c.ch, {0, 0, 3}), c.expected);
    // Enter closes an editor that is not always shown, while one that is always shown stays and
    // has its text selected.
    EXPECT_EQ(grid.EditorShowing(), c.editorAfter);
  }
}

TEST(CustomGridTest, TypingOnTheGridOpensTheEditorOnlyWithEditingOn) {
  // Backspace opens the editor like a letter does, because it edits the text. Enter and Escape do
  // not open it, and without goEditing not even a letter does.
  struct Case {
    bool editing;
    char32_t ch;
    bool opens;
  } cases[] = {{true, 'x', true}, {true, 8, true}, {true, 13, false}, {true, 27, false}, {false, 'x', false}};
  for (const Case& c : cases) {
    TStringGrid grid;
    if (c.editing) grid.SetOptions(grid.Options() | goEditing);
    grid.Focused = true;
    EXPECT_EQ(grid.ShowEditorChar(c.ch), c.opens) << static_cast<uint32_t>(c.ch);
    EXPECT_EQ(grid.EditorShowing(), c.opens);
  }
}

TEST(CustomGridTest, DraggingRepaintsOnlyWhereTheLineWasAndIs) {
  struct Case {
    const char* name;
    TGridOptions option;
    TPoint press, move;
    bool vertical;
    int32_t width;
    int32_t linePos;
  } cases[] = {
      // Column 1's border is its line pixel at x = 129.
      {"column sizing", goColSizing, {129, 5}, {150, 5}, true, 1, 150},
      {"row sizing", goRowSizing, {5, 49}, {5, 60}, false, 1, 60},
      // Column 3 ends at x = 65 * 4 - 1.
      {"column moving", goColMoving, {80, 5}, {230, 5}, true, 5, 259},
      {"row moving", goRowMoving, {5, 35}, {5, 90}, false, 5, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStringGrid grid;
    grid.SetOptions(grid.Options() | c.option);
    Sized(grid);
    grid.MouseDown(TMouseButton::mbLeft, 0, c.press.X, c.press.Y);
    ASSERT_TRUE(grid.DragLine().shown);
    // Read before the move, because the place where the line was must be repainted as well.
    const int32_t before = grid.DragLine().pos;
    int wholes = 0;
    std::vector<TRect> rects;
    // Hooked up only after the press, so the repainting caused by the press itself is not counted.
    grid.OnInvalidateAll = [&] { ++wholes; };
    grid.OnInvalidateRect = [&](const TRect& r) { rects.push_back(r); };
    grid.MouseMove(0, c.move.X, c.move.Y);
    EXPECT_EQ(wholes, 0);
    EXPECT_EQ(grid.DragLine().pos, c.linePos);
    EXPECT_EQ(grid.DragLine().vertical, c.vertical);
    EXPECT_EQ(grid.DragLine().width, c.width);
    // One rectangle removes the line from its old place and the other shows it at the new one, in
    // that order.
    ASSERT_EQ(rects.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      const int32_t at = i == 0 ? before : c.linePos;
      const TRect& r = rects[i];
      const int32_t lo = c.vertical ? r.Left : r.Top, hi = c.vertical ? r.Right : r.Bottom;
      // The line is centred on its position. With a width of 5 at 259 it covers 257 to 261, so the
      // left edge may be at most 257 and the exclusive right edge must be over 261. Up to 3 spare
      // pixels are allowed across the line; along it the rectangle spans the whole client.
      EXPECT_LE(lo, at - c.width / 2);
      EXPECT_GT(hi, at + c.width / 2);
      EXPECT_LE(hi - lo, c.width + 3);
      EXPECT_EQ(c.vertical ? r.Height() : r.Width(), c.vertical ? grid.ClientHeight() : grid.ClientWidth());
    }
    // Letting go takes the line away.
    rects.clear();
    grid.CancelMode();
    EXPECT_FALSE(grid.DragLine().shown);
    EXPECT_EQ(wholes, 0);
    // With the line gone there is no new place to draw, so only the old one is repainted.
    ASSERT_EQ(rects.size(), 1u);
  }
}

}  // namespace
}  // namespace qerno::quotetable

namespace qerno::quotetable {
namespace {

// Any order of the grid's operations keeps its cells, scroll and selection in range.
TEST(CustomGridTest, ARandomWalkOfOperationsKeepsTheGridConsistent) {
  // The fixed seed makes each run produce the same sequence, so a failing step can be reached
  // again.
  std::mt19937 random(2027);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  TStringGrid grid;
  // Replaces the options instead of adding to them, so sizing, moving and thumb tracking of both
  // axes are all part of the walk.
  grid.SetOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect | goColSizing |
                  goRowSizing | goColMoving | goRowMoving | goThumbTracking | goTabs);
  grid.SetClientSize(300, 200);
  test::TRecordingCanvas canvas({0, 0, 300, 200});
  for (int step = 0; step < 4000; ++step) {
    switch (pick(0, 11)) {
      case 0: grid.SetColCount(pick(1, 40)); break;
      case 1: grid.SetRowCount(pick(1, 300)); break;
      case 2:
        // Earlier steps may have left too few columns or rows for the number picked. That
        // exception is an expected outcome, and the checks after the switch then prove that the
        // grid still has a valid shape.
        try {
          grid.SetFixedCols(pick(0, 3));
          grid.SetFixedRows(pick(0, 3));
        } catch (const EInvalidGridOperation&) {
        }
        break;
      case 3: {
        int key = std::array<int, 9>{kKeyUp, kKeyDown, kKeyLeft, kKeyRight, kKeyPrior, kKeyNext, kKeyHome, kKeyEnd,
                                     kKeyTab}[static_cast<size_t>(pick(0, 8))];
        grid.KeyDown(key, static_cast<TShiftState>(pick(0, 7)));
        break;
      }
      case 4: {
        // The points reach past the client on all sides, so presses, drags and releases outside
        // the grid are covered too.
        const int x = pick(-10, 320), y = pick(-10, 220);
        grid.MouseDown(TMouseButton::mbLeft, static_cast<TShiftState>(pick(0, 1)), x, y);
        grid.MouseMove(0, pick(-10, 320), pick(-10, 220));
        grid.TimerTick(pick(-10, 320), pick(-10, 220));
        // Each press is released within the same step. Without this the check for gsNormal below
        // would fail whenever a press had started a drag.
        grid.MouseUp(TMouseButton::mbLeft, 0, pick(-10, 320), pick(-10, 220));
        break;
      }
      // Positions from -5 to 140 go past both ends of the scroll range 0 to 127, so the grid has
      // to limit them itself.
      case 5: grid.Scroll(pick(0, 1) == 1, static_cast<TScrollCode>(pick(0, 7)), pick(-5, 140)); break;
      case 6:
        if (grid.ColCount() > 1) grid.SetColWidth(pick(0, grid.ColCount() - 1), pick(0, 120));
        break;
      case 7:
        if (grid.RowCount() > 1) grid.SetRowHeight(pick(0, grid.RowCount() - 1), pick(0, 40));
        break;
      case 8: grid.MoveRow(pick(0, grid.RowCount() - 1), pick(0, grid.RowCount() - 1)); break;
      case 9: grid.SetCells(pick(0, grid.ColCount() - 1), pick(0, grid.RowCount() - 1), "x"); break;
      // The size may become 0 x 0, and the following steps then work on a grid without any room.
      case 10: grid.SetClientSize(pick(0, 400), pick(0, 300)); break;
      case 11: grid.MouseWheel(pick(0, 1) == 1); break;
    }
    ASSERT_GE(grid.Col(), 0);
    ASSERT_LT(grid.Col(), grid.ColCount());
    ASSERT_LT(grid.Row(), grid.RowCount());
    ASSERT_GE(grid.LeftCol(), grid.FixedCols());
    // LeftCol is normally below ColCount. The larger of the two limits always leaves FixedCols
    // itself as an allowed value.
    ASSERT_LT(grid.LeftCol(), std::max(grid.ColCount(), grid.FixedCols() + 1));
    ASSERT_GE(grid.TopRow(), grid.FixedRows());
    ASSERT_GE(grid.ScrollPos(true), 0);
    ASSERT_LE(grid.ScrollPos(true), kScrollRange);
    ASSERT_EQ(grid.State(), TGridState::gsNormal);
    // Painting every 50th step gives 80 paintings over the walk. Their output is not compared;
    // they show that painting copes with the shapes reached.
    if (step % 50 == 0) grid.Paint(canvas);
  }
}

}  // namespace
}  // namespace qerno::quotetable

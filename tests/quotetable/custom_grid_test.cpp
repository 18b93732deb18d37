// The grid engine: counts with roll-back, layout, hit tests, painting order, keys, mouse
// sizing and moving, scrolling on the 0..127 range.
#include "quotetable/custom_grid.h"

#include <gtest/gtest.h>

#include <array>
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
  EXPECT_EQ(layout.Horz.LastFullVisibleCell, 4);
  EXPECT_EQ(layout.Vert.LastFullVisibleCell, 4);
  EXPECT_EQ(layout.Horz.GridBoundary, 5 * 65);
  EXPECT_EQ(grid.VisibleRowCount(), 4);
}

TEST(CustomGridTest, CountChangesCheckTheirLimitsAndKeepTheOldShapeOnError) {
  TStringGrid grid;
  try {
    grid.SetFixedCols(5);
    FAIL();
  } catch (const EInvalidGridOperation& e) {
    EXPECT_STREQ(e.what(), kErrFixedColTooBig);
  }
  EXPECT_EQ(grid.FixedCols(), 1);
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
  grid.SetFixedCols(1);
  grid.SetRow(4);
  grid.SetRowCount(3);
  EXPECT_EQ(grid.Row(), 2);
  EXPECT_THROW(grid.SetRow(3), EInvalidGridOperation);
}

TEST(CustomGridTest, DefaultSizesResetSingleSizes) {
  TStringGrid grid;
  grid.SetColWidth(2, 100);
  EXPECT_EQ(grid.ColWidth(2), 100);
  grid.SetDefaultColWidth(50);
  EXPECT_EQ(grid.ColWidth(2), 50);
}

TEST(CustomGridTest, MouseToCellAndCellRectFollowTheScrolledLayout) {
  TStringGrid grid;
  grid.SetColCount(20);
  Sized(grid);
  struct Case {
    int x, y, col, row;
  } cases[] = {{0, 0, 0, 0},     {63, 23, 0, 0},  {64, 24, 0, 0},  // the line gap belongs to the cell before it
               {65, 25, 1, 1},   {200, 60, 3, 2}, {-1, 10, -1, -1}, {5000, 10, -1, -1}};
  for (const Case& c : cases) {
    const TGridCoord cell = grid.MouseToCell(c.x, c.y);
    EXPECT_EQ(cell.X, c.col) << c.x << "," << c.y;
    EXPECT_EQ(cell.Y, c.row) << c.x << "," << c.y;
  }
  grid.SetLeftCol(5);
  EXPECT_EQ(grid.MouseToCell(70, 30).X, 5);
  EXPECT_EQ(grid.MouseToCell(10, 30).X, 0);  // the fixed column stays
  EXPECT_EQ(grid.CellRect(5, 1), (TRect{65, 25, 129, 49}));
  EXPECT_TRUE(grid.CellRect(2, 1).Empty());  // scrolled away
}

TEST(CustomGridTest, PaintsLinesThenCellsRegionByRegionWithTheirColours) {
  TStringGrid grid;
  Sized(grid);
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
    if (d.kind == TDrawn::Kind::Text && !d.text.empty()) texts.push_back(d.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"corner", "top", "left", "data"}));
  EXPECT_EQ(canvas.TextAt("data")->rect.Left, 2 * 65 + 2);

  // On silver the data lines are gray whatever the line colour says.
  grid.Color = clSilver;
  TRecordingCanvas silver({0, 0, 5 * 65, 5 * 25});
  grid.Paint(silver);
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
  grid.Focused = true;
  grid.SetRow(2);
  TRecordingCanvas canvas({0, 0, 5 * 65, 5 * 25});
  grid.Paint(canvas);
  int focus = 0, highlighted = 0;
  for (const TDrawn& d : canvas.drawn) {
    if (d.kind == TDrawn::Kind::Focus) ++focus;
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
  for (const Case& c : cases) {
    grid.CursorAt(c.x, 5);
    EXPECT_EQ(grid.ColSizingCursor, c.sizing) << c.x;
  }
  grid.CursorAt(129, 40);  // below the header row
  EXPECT_FALSE(grid.ColSizingCursor);

  grid.MouseDown(TMouseButton::mbLeft, 0, 129, 5);
  EXPECT_EQ(grid.State(), TGridState::gsColSizing);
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
  grid.SetOptions((grid.Options() | goColSizing) & ~goColMoving);
  Sized(grid);
  int downs = 0;
  grid.OnMouseDown = [&](TMouseButton, TShiftState, int32_t, int32_t) { ++downs; };
  grid.MouseDown(TMouseButton::mbLeft, 0, 160, 5);
  EXPECT_EQ(grid.State(), TGridState::gsNormal);
  EXPECT_EQ(grid.Col(), 1);
  EXPECT_EQ(downs, 1);
}

TEST(CustomGridTest, DraggingAHeaderMovesTheColumnWithItsWidthAndCells) {
  TStringGrid grid;
  grid.SetOptions(grid.Options() | goColMoving);
  Sized(grid, 800, 5 * 25);
  grid.SetColWidth(1, 70);
  grid.SetCells(1, 2, "moved");
  grid.MouseDown(TMouseButton::mbLeft, 0, 80, 5);
  EXPECT_EQ(grid.State(), TGridState::gsColMoving);
  grid.MouseMove(0, 230, 5);  // over column 3
  grid.MouseUp(TMouseButton::mbLeft, 0, 230, 5);
  EXPECT_EQ(grid.State(), TGridState::gsNormal);
  EXPECT_EQ(grid.Cells(3, 2), "moved");
  EXPECT_EQ(grid.ColWidth(3), 70);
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
  EXPECT_EQ(grid.TopRow(), 97);
  EXPECT_EQ(grid.ScrollPos(true), 127);
  EXPECT_EQ(grid.ScrollPos(false), 0);
  grid.Scroll(true, TScrollCode::ThumbPosition, 64);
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

TEST(CustomGridTest, TheWheelMovesTheRowAndIsAlwaysHandled) {
  TStringGrid grid;
  grid.SetRow(4);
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
  grid.EditorTextChanged("new");
  EXPECT_EQ(grid.Cells(1, 1), "new");
  grid.SetCol(2);
  EXPECT_FALSE(grid.EditorShowing());
}

}  // namespace
}  // namespace qerno::quotetable

namespace qerno::quotetable {
namespace {

// Any order of the grid's operations keeps its cells, scroll and selection in range.
TEST(CustomGridTest, ARandomWalkOfOperationsKeepsTheGridConsistent) {
  std::mt19937 random(2027);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  TStringGrid grid;
  grid.SetOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect | goColSizing |
                  goRowSizing | goColMoving | goRowMoving | goThumbTracking | goTabs);
  grid.SetClientSize(300, 200);
  test::TRecordingCanvas canvas({0, 0, 300, 200});
  for (int step = 0; step < 4000; ++step) {
    switch (pick(0, 11)) {
      case 0: grid.SetColCount(pick(1, 40)); break;
      case 1: grid.SetRowCount(pick(1, 300)); break;
      case 2:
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
        const int x = pick(-10, 320), y = pick(-10, 220);
        grid.MouseDown(TMouseButton::mbLeft, static_cast<TShiftState>(pick(0, 1)), x, y);
        grid.MouseMove(0, pick(-10, 320), pick(-10, 220));
        grid.TimerTick(pick(-10, 320), pick(-10, 220));
        grid.MouseUp(TMouseButton::mbLeft, 0, pick(-10, 320), pick(-10, 220));
        break;
      }
      case 5: grid.Scroll(pick(0, 1) == 1, static_cast<TScrollCode>(pick(0, 7)), pick(-5, 140)); break;
      case 6:
        if (grid.ColCount() > 1) grid.SetColWidth(pick(0, grid.ColCount() - 1), pick(0, 120));
        break;
      case 7:
        if (grid.RowCount() > 1) grid.SetRowHeight(pick(0, grid.RowCount() - 1), pick(0, 40));
        break;
      case 8: grid.MoveRow(pick(0, grid.RowCount() - 1), pick(0, grid.RowCount() - 1)); break;
      case 9: grid.SetCells(pick(0, grid.ColCount() - 1), pick(0, grid.RowCount() - 1), "x"); break;
      case 10: grid.SetClientSize(pick(0, 400), pick(0, 300)); break;
      case 11: grid.MouseWheel(pick(0, 1) == 1); break;
    }
    ASSERT_GE(grid.Col(), 0);
    ASSERT_LT(grid.Col(), grid.ColCount());
    ASSERT_LT(grid.Row(), grid.RowCount());
    ASSERT_GE(grid.LeftCol(), grid.FixedCols());
    ASSERT_LT(grid.LeftCol(), std::max(grid.ColCount(), grid.FixedCols() + 1));
    ASSERT_GE(grid.TopRow(), grid.FixedRows());
    ASSERT_GE(grid.ScrollPos(true), 0);
    ASSERT_LE(grid.ScrollPos(true), kScrollRange);
    ASSERT_EQ(grid.State(), TGridState::gsNormal);
    if (step % 50 == 0) grid.Paint(canvas);
  }
}

}  // namespace
}  // namespace qerno::quotetable

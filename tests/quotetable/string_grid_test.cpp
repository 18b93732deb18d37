// The text grid: sparse cells far down a grid made small, row and column views, objects.
#include "quotetable/string_grid.h"

#include <gtest/gtest.h>

namespace qerno::quotetable {
namespace {

TEST(StringGridTest, CellsReachRowsFarBeyondTheGridItWasMadeAs) {
  TStringGrid grid;  // made 5 x 5: small sections
  grid.SetRowCount(10'002);
  grid.SetCells(3, 10'001, "last");
  grid.SetObjects(0, 10'001, 77);
  EXPECT_EQ(grid.Cells(3, 10'001), "last");
  EXPECT_EQ(grid.Objects(0, 10'001), 77);
  EXPECT_EQ(grid.Cells(3, 10'000), "");
  EXPECT_THROW(grid.Cells(-1, 0), EListError);
  // An empty text without an object removes the item; with an object it stays.
  grid.SetCells(0, 10'001, "x");
  grid.SetCells(0, 10'001, "");
  EXPECT_EQ(grid.Objects(0, 10'001), 77);
  grid.SetObjects(0, 10'001, 0);
  EXPECT_EQ(grid.Objects(0, 10'001), 0);
}

TEST(StringGridTest, RowAndColumnViewsWriteThroughAndKeepTheirCounts) {
  TStringGrid grid;
  TStringGridStrings& row = grid.Rows(2);
  EXPECT_EQ(row.Count(), 5);
  row.Put(0, "a");
  EXPECT_EQ(row.Add(""), 1);  // the first empty cell, as one blank
  EXPECT_EQ(grid.Cells(1, 2), " ");
  EXPECT_THROW(row.Insert(0, "x"), EInvalidGridOperation);
  EXPECT_THROW(row.Delete(0), EInvalidGridOperation);
  TStringGridStrings& col = grid.Cols(1);
  EXPECT_EQ(col.Count(), 5);
  EXPECT_EQ(col.Get(2), " ");
  col.Assign({"p", "q"});
  EXPECT_EQ(grid.Cells(1, 0), "p");
  EXPECT_EQ(grid.Cells(1, 1), "q");
  EXPECT_EQ(grid.Cells(1, 2), " ");
  col.Clear();
  EXPECT_EQ(grid.Cells(1, 2), "");
}

TEST(StringGridTest, MovingAColumnOrRowCarriesItsCells) {
  TStringGrid grid;
  grid.SetCells(1, 1, "a");
  grid.SetCells(2, 1, "b");
  grid.SetCells(1, 3, "c");
  grid.MoveColumn(1, 3);
  EXPECT_EQ(grid.Cells(3, 1), "a");
  EXPECT_EQ(grid.Cells(1, 1), "b");
  grid.MoveRow(3, 1);
  EXPECT_EQ(grid.Cells(3, 1), "c");
  EXPECT_EQ(grid.Cells(3, 2), "a");
}

// Rows and columns that fall out of the counts go with their cells; grown again, the grid
// shows empty cells there, not what it held before.
TEST(StringGridTest, RowsAndColumnsPastTheCountsAreLetGo) {
  TStringGrid grid;
  grid.SetColCount(12);
  grid.SetRowCount(1000);
  for (int32_t r = 0; r < 1000; ++r) {
    for (int32_t c = 0; c < 12; ++c) grid.SetCells(c, r, std::to_string(r));
  }
  const size_t full = grid.HeldSections();
  grid.SetRowCount(10);
  EXPECT_EQ(grid.HeldRows(), 10);
  EXPECT_LT(grid.HeldSections() * 50, full);
  grid.SetColCount(2);
  grid.SetRowCount(1000);
  grid.SetColCount(12);
  EXPECT_EQ(grid.Cells(0, 9), "9");
  EXPECT_EQ(grid.Cells(5, 9), "");
  EXPECT_EQ(grid.Cells(0, 10), "");
}

}  // namespace
}  // namespace qerno::quotetable

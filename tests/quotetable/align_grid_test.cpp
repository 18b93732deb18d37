// The aligned-cell grid: settings resolution, comparators and sorting, text, HTML and
// clipboard exchange.
#include "quotetable/align_grid.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "recording_canvas.h"

namespace qerno::quotetable {
namespace {

// The cell's own alDefault counts as no setting, so (2,2) falls through to column 2 and reads
// alCenter, while (3,2) has nothing in any store and ends at the grid's alRight. The column store
// is addressed by the first index and the row store by the second, with 0 passed for the unused
// one.
TEST(AlignGridTest, SettingsResolveCellThenColumnThenRowThenGrid) {
  TStringAlignGrid grid;
  grid.Alignment = TTextAlign::alRight;
  grid.SetAlign(TPropStore::Cell, 2, 2, TTextAlign::alDefault);
  grid.SetAlign(TPropStore::Col, 2, 0, TTextAlign::alCenter);
  EXPECT_EQ(grid.GetCellAlignment(2, 2), TTextAlign::alCenter);
  EXPECT_EQ(grid.GetCellAlignment(3, 2), TTextAlign::alRight);
  grid.SetAlign(TPropStore::Row, 0, 3, TTextAlign::alLeft);
  EXPECT_EQ(grid.GetCellAlignment(3, 3), TTextAlign::alLeft);
  // A header takes the fixed stores, never the data ones.
  EXPECT_EQ(grid.GetCellAlignment(2, 0), TTextAlign::alRight);
  // The header font is a separate field from the data font: changing it must reach (2,0) and leave
  // (2,2) on the grid's own font.
  grid.FixedFont.Name = "黑体";
  EXPECT_EQ(grid.GetCellFont(2, 0).Name, "黑体");
  EXPECT_EQ(grid.GetCellFont(2, 2).Name, grid.Font.Name);
  // FontCell takes a whole font, so the test copies the grid's and changes the colour alone.
  // Starting from an empty font would also replace name and size. The stored font then reports
  // Changed, which tells it from an inherited one.
  TGridFont red = grid.Font;
  red.Color = clRed;
  grid.FontCell(2, 2, red);
  EXPECT_EQ(grid.GetCellFont(2, 2).Color, clRed);
  EXPECT_TRUE(grid.GetCellFont(2, 2).Changed);
}

// The cell painted lies in the selected row, so its background and its text are decided
// separately: the fill comes from SelectedRowColor, while the text keeps the green of the cell's
// own font.
TEST(AlignGridTest, PaintsTheResolvedFontAndTheSelectionColour) {
  TStringAlignGrid grid;
  grid.SetClientSize(400, 200);
  grid.SetOptions(grid.Options() | goRowSelect);
  grid.SelectedRowColor = clNavy;
  grid.SetCells(2, 1, "cell");
  TGridFont green = grid.Font;
  green.Color = Rgb(0, 230, 0);
  grid.FontCell(2, 1, green);
  test::TRecordingCanvas canvas({0, 0, 400, 200});
  grid.Paint(canvas);
  const test::TDrawn* text = canvas.TextAt("cell");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->color, Rgb(0, 230, 0));
  bool navy = false;
  // The whole condition is evaluated before it is or-ed in, so one navy fill anywhere on the
  // canvas is enough; its place is not checked here.
  for (const auto& d : canvas.drawn) navy |= d.kind == test::TDrawn::Kind::Fill && d.color == clNavy;
  EXPECT_TRUE(navy);
}

// The colour a cell's own painting filled it with last.
TColor CellFill(const test::TRecordingCanvas& canvas, const TRect& cell) {
  // This start value comes back when no fill has exactly the cell's rectangle, so a cell that was
  // not painted fails the comparison instead of passing by chance. Fills of larger or partial
  // areas are ignored, and the last match wins because it covers the earlier ones.
  TColor last = 0xDEADBEEF;
  for (const auto& d : canvas.drawn) {
    if (d.kind == test::TDrawn::Kind::Fill && d.rect == cell) last = d.color;
  }
  return last;
}

// Yellow and red are decoys: they are given to every selected-cell, selected-font and
// selected-brush setting, so any of them on the canvas shows that a kept setting was painted. The
// only right answers are navy, the grid's selection colour, and the cell's own brush.
TEST(AlignGridTest, SelectedCellsTakeTheSelectionColourNotTheirKeptSelectedBrush) {
  constexpr TColor own = Rgb(10, 20, 30);
  struct Case {
    const char* name;
    TGridOptions extra;
    bool drawSelection;
    bool focused;
    TGridCoord cell;
    TColor expected;
  } cases[] = {
      {"selected, not the current cell", 0, true, true, {2, 2}, clNavy},
      {"the focused current cell keeps its brush", 0, true, true, {1, 1}, own},
      {"the current cell without focus is only selected", 0, true, false, {1, 1}, clNavy},
      {"focused and draw-focus-selected", goDrawFocusSelected, true, true, {1, 1}, clNavy},
      {"focused in row select", goRowSelect, true, true, {1, 1}, clNavy},
      {"selection drawing off", 0, false, true, {2, 2}, own},
      {"outside the selection", 0, true, true, {3, 3}, own},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStringAlignGrid grid;
    grid.SetClientSize(400, 200);
    grid.SetOptions(grid.Options() | c.extra);
    grid.DrawSelection = c.drawSelection;
    grid.Focused = c.focused;
    grid.SelectedRowColor = clNavy;
    grid.SelectedCellColor = clYellow;
    grid.SelectedFontColor = clRed;
    for (int32_t col = 1; col < 4; ++col) {
      for (int32_t row = 1; row < 4; ++row) {
        grid.SetColor(TPropStore::Cell, col, row, own);
        grid.SetSelectedColor(TPropStore::Cell, col, row, clYellow);
      }
    }
    // Cell (2,2) now has a selected brush from its cell, its column and its row at once, so the
    // first case proves that none of the three stores gets into the painting.
    grid.SetSelectedColor(TPropStore::Col, 2, 0, clRed);
    grid.SetSelectedColor(TPropStore::Row, 0, 2, clRed);
    // The rectangle is left, top, right, bottom: it takes in (1,1) and (2,2) and leaves (3,3)
    // outside. With goRowSelect the grid keeps the selection it starts with, which the expected
    // navy at (1,1) relies on.
    if (!(c.extra & goRowSelect)) grid.SetSelection({1, 1, 2, 2});
    grid.SetCells(c.cell.X, c.cell.Y, "x");
    test::TRecordingCanvas canvas({0, 0, 400, 200});
    grid.Paint(canvas);
    EXPECT_EQ(CellFill(canvas, grid.CellRect(c.cell.X, c.cell.Y)), c.expected);
    // The text keeps the cell's font: no selected font is painted either.
    ASSERT_NE(canvas.TextAt("x"), nullptr);
    EXPECT_EQ(canvas.TextAt("x")->color, grid.Font.Color);
    // The kept brush stays with its set.
    ASSERT_NE(grid.FindProps(TPropStore::Cell, 2, 2), nullptr);
    EXPECT_EQ(grid.FindProps(TPropStore::Cell, 2, 2)->SelectedBrush->Color, clYellow);
  }
}

// Sorting "c", "a", "b" upwards sends "c" from row 1 to row 3, and the brush kept for the row must
// travel with it. If it stayed by index, it would end up on "a".
TEST(AlignGridTest, TheKeptSelectedBrushMovesWithItsRowInASort) {
  TStringAlignGrid grid;
  grid.SetColCount(2);
  grid.SetRowCount(4);
  const char* texts[] = {"c", "a", "b"};
  for (int32_t r = 1; r < 4; ++r) grid.SetCells(1, r, texts[r - 1]);
  grid.SetSelectedColor(TPropStore::Row, 0, 1, clYellow);  // the row of "c"
  grid.OnCompareCol = [&grid](int32_t col, int32_t a, int32_t b) { return grid.CompareText(col, a, b); };
  grid.SortColumn(1, true);
  ASSERT_EQ(grid.Cells(1, 3), "c");
  ASSERT_NE(grid.FindProps(TPropStore::Row, 0, 3), nullptr);
  EXPECT_EQ(grid.FindProps(TPropStore::Row, 0, 3)->SelectedBrush->Color, clYellow);
  // After the move row 1 may have no property set or one without a selected brush. Both mean that
  // nothing was left behind, so the pointer is tested before it is followed.
  const TCellProperties* first = grid.FindProps(TPropStore::Row, 0, 1);
  EXPECT_TRUE(first == nullptr || !first->SelectedBrush);
}

// A grid whose cells of one column carry the push button.
class TButtonGrid : public TStringAlignGrid {
 protected:
  // Fixed rows are excluded, so the header of column 2 serves as a cell in the same column without
  // a button.
  bool CellHasButton(int32_t col, int32_t row) const override { return col == 2 && row >= FixedRows(); }
};

TEST(AlignGridTest, ACellWithAButtonDrawsItAtItsRightEdgeAndKeepsTheTextClearOfIt) {
  TButtonGrid grid;
  grid.SetClientSize(400, 200);
  grid.SetColWidth(2, 80);
  grid.SetCells(2, 1, "with");
  grid.SetCells(3, 1, "without");
  grid.SetCells(2, 0, "header");
  test::TRecordingCanvas canvas({0, 0, 400, 200});
  grid.Paint(canvas);
  const TRect cell = grid.CellRect(2, 1);
  // The button takes the rightmost kButtonWidth of the cell at full height. The loop matches this
  // exact rectangle, so a button of another size or place counts as none.
  const TRect button{cell.Right - TStringAlignGrid::kButtonWidth, cell.Top, cell.Right, cell.Bottom};
  int edges = 0, faces = 0;
  for (const auto& d : canvas.drawn) {
    if (d.rect == button && d.kind == test::TDrawn::Kind::Edge) ++edges;
    if (d.rect == button && d.kind == test::TDrawn::Kind::Fill && d.color == clBtnFace) ++faces;
  }
  // Exactly one edge and one face are expected: zero would mean no button, two that it was painted
  // twice.
  EXPECT_EQ(edges, 1);
  EXPECT_EQ(faces, 1);
  ASSERT_NE(canvas.TextAt("with"), nullptr);
  EXPECT_LE(canvas.TextAt("with")->rect.Right, button.Left);
  // Cells without a button keep their whole width for text.
  ASSERT_NE(canvas.TextAt("without"), nullptr);
  // Without a button the text rectangle ends two pixels inside the cell's right edge, so a
  // button's space must not be taken off cells that have none.
  EXPECT_EQ(canvas.TextAt("without")->rect.Right, grid.CellRect(3, 1).Right - 2);
  ASSERT_NE(canvas.TextAt("header"), nullptr);
  EXPECT_EQ(canvas.TextAt("header")->rect.Right, grid.CellRect(2, 0).Right - 2);
}

// Reading starts below the fixed rows, so the result holds the data rows alone, in their present
// order, and can be compared directly with a sorted list.
std::vector<std::string> Column(const TStringAlignGrid& grid, int32_t col) {
  std::vector<std::string> out;
  for (int32_t r = grid.FixedRows(); r < grid.RowCount(); ++r) out.push_back(grid.Cells(col, r));
  return out;
}

// An arrow gives the sign whether it stands before or after the digits: "▼0.5" reads as -0.5 and
// sorts below "1", "1.20↓" as -1.20. A lone "→" falls between falls and rises, as zero would.
// Placeholders such as "--" sort below the positive values instead of raising an error.
TEST(AlignGridTest, ComparatorsReadArrowsDecimalsAndNothingElse) {
  struct Case {
    const char* name;
    int (TStringAlignGrid::*compare)(int32_t, int32_t, int32_t) const;
    std::vector<std::string> cells;
    std::vector<std::string> ascending;
  } cases[] = {
      {"change", &TStringAlignGrid::CompareChange, {"▲12", "▼3", "5"}, {"▼3", "5", "▲12"}},
      {"change decimals", &TStringAlignGrid::CompareChange, {"▲1.25", "1", "▼0.5"}, {"▼0.5", "1", "▲1.25"}},
      {"change arrows after", &TStringAlignGrid::CompareChange, {"0.30↑", "1.20↓", "→"}, {"1.20↓", "→", "0.30↑"}},
      {"percent", &TStringAlignGrid::ComparePercent, {"1.5%", "--", "1.2 %"}, {"--", "1.2 %", "1.5%"}},
      {"percent with arrows", &TStringAlignGrid::ComparePercent, {"▲0.1%", "▼1.5%", "0%"}, {"▼1.5%", "0%", "▲0.1%"}},
      {"number", &TStringAlignGrid::CompareNumber, {"10", "-", "2.5"}, {"-", "2.5", "10"}},
      {"number refuses nan inf hex", &TStringAlignGrid::CompareNumber, {"1", "nan", "inf", "0x10"},
       {"nan", "inf", "0x10", "1"}},
  };
  for (const Case& c : cases) {
    TStringAlignGrid grid;
    grid.SetColCount(2);
    grid.SetRowCount(static_cast<int32_t>(c.cells.size()) + 1);
    for (size_t i = 0; i < c.cells.size(); ++i) grid.SetCells(1, static_cast<int32_t>(i) + 1, c.cells[i]);
    auto compare = c.compare;
    // The comparators are member functions, so a lambda binds the chosen one to this grid. Running
    // them through SortColumn checks the sign of their result as the sort uses it.
    grid.OnCompareCol = [&grid, compare](int32_t col, int32_t a, int32_t b) { return (grid.*compare)(col, a, b); };
    grid.SortColumn(1, true);
    EXPECT_EQ(Column(grid, 1), c.ascending) << c.name;
    grid.SortColumn(1, false);
    std::vector<std::string> descending(c.ascending.rbegin(), c.ascending.rend());
    // "nan", "inf" and "0x10" are all refused as numbers and have no order among themselves. A
    // descending sort need not reverse rows that compare equal, so the reversed list is no fair
    // expectation for this case.
    if (std::string(c.name) != "number refuses nan inf hex") {
      EXPECT_EQ(Column(grid, 1), descending) << c.name;
    }
  }
}

// Text, object, hint and cell colour are kept apart from each other, and a sort must move them all
// by the same permutation. Row "c" starts at row 1 with object 101 and ends at row 3 with the same
// object.
TEST(AlignGridTest, SortingMovesObjectsSettingsAndHintsWithTheirRows) {
  TStringAlignGrid grid;
  grid.SetColCount(2);
  grid.SetRowCount(4);
  const char* names[] = {"c", "a", "b"};
  for (int32_t r = 1; r <= 3; ++r) {
    grid.SetCells(0, r, names[r - 1]);
    grid.SetObjects(0, r, 100 + r);
    grid.SetHint(0, r, std::string("hint ") + names[r - 1]);
  }
  grid.SetColor(TPropStore::Cell, 1, 1, clRed);  // row "c"
  grid.OnCompareCol = [&](int32_t col, int32_t a, int32_t b) { return grid.CompareText(col, a, b); };
  grid.SortColumn(0, true);
  EXPECT_EQ(Column(grid, 0), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(grid.Objects(0, 3), 101);
  EXPECT_EQ(grid.Hint(0, 3), "hint c");
  EXPECT_EQ(grid.GetCellBrush(1, 3), clRed);
  // The colour must also have left row 1, which now holds "a"; a copy instead of a move would pass
  // the line above and fail here.
  EXPECT_NE(grid.GetCellBrush(1, 1), clRed);
}

TEST(AlignGridTest, NamesSortInTheirStoredByteOrder) {
  TStringAlignGrid grid;
  grid.SetColCount(1);
  grid.SetFixedCols(0);
  grid.SetRowCount(4);
  // In GBK 铝 is C2 C1 and 铜 CD AD: 铝 first, though their UTF-8 forms order the other way.
  grid.SetCells(0, 1, "铜");
  grid.SetCells(0, 2, "铝");
  grid.SetCells(0, 3, "A");
  grid.OnCompareCol = [&](int32_t col, int32_t a, int32_t b) { return grid.CompareText(col, a, b); };
  grid.SortColumn(0, true);
  // "A" is the single byte 41, below both lead bytes, so the order is 41, C2, CD. Comparing the
  // UTF-8 text would put 铜 (E9 93 9C) before 铝 (E9 93 9D).
  EXPECT_EQ(Column(grid, 0), (std::vector<std::string>{"A", "铝", "铜"}));
}

TEST(AlignGridTest, HtmlExportMarksHeadersEscapesAndSizesFonts) {
  TStringAlignGrid grid;
  grid.SetFixedCols(0);
  grid.SetColCount(2);
  grid.SetRowCount(2);
  grid.SetCells(0, 0, "名称");
  grid.SetCells(1, 0, "价");
  grid.SetCells(0, 1, "a<b");
  grid.SetCells(1, 1, "1");
  TGridFont pixels = grid.Font;
  pixels.Size = -12;  // a font given by its height
  pixels.Bold = true;
  grid.FontCell(1, 1, pixels);
  // The quotes in the caption would end the attribute early if written as they are, so the export
  // has to turn each into &quot;.
  grid.HtmlCaption = "x\" onload=\"y";
  const std::string html = grid.GridToHtmlTable();
  auto count = [&](const std::string& what) {
    size_t n = 0;
    // The search resumes one character after each hit, and npos ends it, so text that does not
    // occur gives 0.
    for (size_t at = html.find(what); at != std::string::npos; at = html.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("  <th"), 2u);
  EXPECT_EQ(count("  <td"), 2u);
  EXPECT_NE(html.find("a&lt;b"), std::string::npos);
  EXPECT_NE(html.find(" caption=\"x&quot; onload=&quot;y\""), std::string::npos) << html;
  EXPECT_NE(html.find("size=4><b>1</b></font>"), std::string::npos) << html;
  // The closing tag has 8 characters and the line end 2, so a last match at size - 10 means that
  // nothing follows the table.
  EXPECT_EQ(html.rfind("</table>\r\n"), html.size() - 10);
}

// Each control character becomes one space, so the line break in "a\r\nb" leaves two. The
// separator in use is replaced as well: "x|y" keeps its bar in tab-separated text and loses it
// when the bar separates fields.
TEST(AlignGridTest, ACellsControlCharactersAndSeparatorsStayInsideItsField) {
  TStringAlignGrid grid;
  grid.SetRowCount(2);
  grid.SetColCount(3);
  grid.SetCells(0, 0, "沪铜\t2501");
  grid.SetCells(1, 0, "a\r\nb");
  grid.SetCells(2, 0, "x|y\x7F");
  grid.SetCells(0, 1, "1");
  struct Case {
    char separator;
    const char* text;
  } cases[] = {
      {'\t', "沪铜 2501\ta  b\tx|y \t\r\n1\t\t\t\r\n"},
      {'|', "沪铜 2501|a  b|x y |\r\n1|||\r\n"},
  };
  for (const Case& c : cases) {
    const std::string text = grid.GridToText(c.separator);
    EXPECT_EQ(text, c.text) << c.separator;
    // Two lines of three fields each, as the grid has them.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    // A separator follows every field, the last of a line included: 2 lines of 3 fields give 6. A
    // separator left inside a text would raise the count and shift the columns for a reader.
    EXPECT_EQ(std::count(text.begin(), text.end(), c.separator), 6);
  }
}

TEST(AlignGridTest, TextRoundTripsAndPasteFillsOnlyTheEditableSelection) {
  TStringAlignGrid grid;
  grid.SetRowCount(3);
  grid.SetColCount(3);
  grid.SetCells(1, 1, "a");
  grid.SetCells(2, 1, "b");
  EXPECT_EQ(grid.GridToText('\t', {1, 1, 2, 1}), "a\tb\t\r\n");
  // Three lines into one selected cell: only the first field of the first line.
  grid.SetSelection({1, 2, 1, 2});
  grid.PasteIntoSelection("x\ty\r\nz\r\nw\r\n");
  EXPECT_EQ(grid.Cells(1, 2), "x");
  EXPECT_EQ(grid.Cells(2, 2), "");
  // Cells that are not editable are neither cut nor pasted over.
  grid.SetEditable(TPropStore::Col, 2, 0, false);
  grid.SetSelection({1, 1, 2, 1});
  // The cut returns the text of both cells but empties the editable one alone, so "b" is both in
  // the result and still in the grid.
  EXPECT_EQ(grid.CutSelection(), "a\tb\t\r\n");
  EXPECT_EQ(grid.Cells(1, 1), "");
  EXPECT_EQ(grid.Cells(2, 1), "b");
  // "q" falls on the column that is not editable and is dropped; it does not slide on to another
  // cell.
  grid.PasteIntoSelection("p\tq");
  EXPECT_EQ(grid.Cells(1, 1), "p");
  EXPECT_EQ(grid.Cells(2, 1), "b");
  // Text beyond the grid's end grows it.
  grid.TextToGrid("1\t2\t3\t4\r\n5\r\n", '\t', {0, 3, -1, -1});
  EXPECT_EQ(grid.ColCount(), 4);
  EXPECT_EQ(grid.RowCount(), 5);
  EXPECT_EQ(grid.Cells(3, 3), "4");
}

TEST(AlignGridTest, CellAsIntReadsEmptyAsZeroAndRaisesOnWords) {
  TStringAlignGrid grid;
  EXPECT_EQ(grid.CellAsInt(1, 1), 0);
  grid.SetCellAsInt(1, 1, -42);
  EXPECT_EQ(grid.CellAsInt(1, 1), -42);
  grid.SetCells(1, 1, "abc");
  // Text that is no number raises instead of reading as 0, so a caller that reads cells a user can
  // type into has to expect the exception.
  EXPECT_THROW(grid.CellAsInt(1, 1), std::invalid_argument);
}

TEST(AlignGridTest, AHeaderPressFiresTheHeaderClickAndNotForTheCorner) {
  TStringAlignGrid grid;
  grid.SetClientSize(400, 200);
  std::vector<int32_t> cols, rows;
  grid.OnFixedColClick = [&](int32_t c) { cols.push_back(c); };
  grid.OnFixedRowClick = [&](int32_t r) { rows.push_back(r); };
  // Columns are 64 wide with a line of one pixel, so column 2 starts at 2 * 65 = 130 and x = 150
  // lies in it.
  grid.GridMouseDown(TMouseButton::mbLeft, 0, 150, 5);  // header of column 2
  grid.GridMouseDown(TMouseButton::mbLeft, 0, 5, 60);   // row header of row 2
  grid.GridMouseDown(TMouseButton::mbLeft, 0, 5, 5);    // corner
  // Each list holds exactly one entry, so the corner press, which is in both a fixed row and a
  // fixed column, reached neither handler.
  EXPECT_EQ(cols, std::vector<int32_t>{2});
  EXPECT_EQ(rows, std::vector<int32_t>{2});
}

}  // namespace
}  // namespace qerno::quotetable

namespace qerno::quotetable {
namespace {

TEST(AlignGridEditTest, TabWalksByItsDirectionAndEndRule) {
  TStringAlignGrid grid;  // 5 x 5, one fixed row and column
  int key = kKeyTab;
  // Shift+Tab from the first cell with lc_first: the starting corner of the reverse walk.
  grid.AfterLastCellTab = TLastCell::lc_first;
  grid.KeyDown(key, ssShift);
  EXPECT_EQ(grid.Col(), 4);
  EXPECT_EQ(grid.Row(), 4);
  // Past the last cell: lc_newcolrow adds a row; lc_stop stays; lc_exit asks to leave.
  grid.AfterLastCellTab = TLastCell::lc_newcolrow;
  // The key is a variable handed to KeyDown, so it is loaded again before each press; the test
  // then does not depend on what the handler left in it.
  key = kKeyTab;
  grid.KeyDown(key, 0);
  // The Tab left (4,4), the last cell of five rows: the grid grows to six and the walk goes on in
  // the new row 5, at the first column that is not fixed.
  EXPECT_EQ(grid.RowCount(), 6);
  EXPECT_EQ(grid.Col(), 1);
  EXPECT_EQ(grid.Row(), 5);
  // Column 4 of row 5 is again the last cell, so both calls below have nowhere to go and return
  // false. They differ in ExitRequested, which lc_exit sets for the owner of the grid to act on.
  grid.SetCol(4);
  EXPECT_FALSE(grid.NextCell(TNextCell::nc_rightdown, TLastCell::lc_stop));
  EXPECT_EQ(grid.Col(), 4);
  EXPECT_FALSE(grid.NextCell(TNextCell::nc_rightdown, TLastCell::lc_exit));
  EXPECT_TRUE(grid.ExitRequested);
  // Down first, then right.
  grid.FocusCell(2, 1, true);
  EXPECT_TRUE(grid.NextCell(TNextCell::nc_downright, TLastCell::lc_stop));
  EXPECT_EQ(grid.Row(), 2);
  // Columns that are no tab stops are passed over.
  grid.FocusCell(1, 1, true);
  grid.SetTabStop(2, false);
  key = kKeyTab;
  grid.KeyDown(key, 0);
  EXPECT_EQ(grid.Col(), 3);
}

TEST(AlignGridEditTest, InsertingARowMovesTextsSettingsAndTheCurrentRow) {
  TStringAlignGrid grid;
  grid.SetCells(1, 2, "two");
  grid.SetHint(1, 2, "hint");
  grid.SetColor(TPropStore::Cell, 1, 2, clRed);
  grid.SetRow(2);
  // Index 0 is the header, so the new row becomes row 1 and everything from there moves down:
  // "two" with its hint and colour goes from row 2 to 3. The current row follows its content to 3
  // instead of staying at its number.
  grid.InsertRow(0);  // a fixed index means the first data row
  EXPECT_EQ(grid.RowCount(), 6);
  EXPECT_EQ(grid.Cells(1, 1), "");
  EXPECT_EQ(grid.Cells(1, 3), "two");
  EXPECT_EQ(grid.Hint(1, 3), "hint");
  EXPECT_EQ(grid.GetCellBrush(1, 3), clRed);
  EXPECT_EQ(grid.Row(), 3);
  // Inserting at column 2 leaves column 1 where it is. The later insert at 1 moves both texts:
  // "c3" from column 3 to 4, "two" from 1 to 2.
  grid.InsertColumn(2);
  EXPECT_EQ(grid.ColCount(), 6);
  EXPECT_EQ(grid.Cells(1, 3), "two");
  grid.SetCells(3, 1, "c3");
  grid.InsertColumn(1);
  EXPECT_EQ(grid.Cells(4, 1), "c3");
  EXPECT_EQ(grid.Cells(2, 3), "two");
}

TEST(AlignGridEditTest, EditsAreValidatedAndEscapeRestoresTheText) {
  TStringAlignGrid grid;
  grid.SetOptions(grid.Options() | goEditing);
  grid.Focused = true;
  grid.SetCells(1, 1, "old");
  std::vector<std::string> events;
  grid.OnBeforeEdit = [&](int32_t c, int32_t r) { events.push_back("before"); };
  grid.OnAfterEdit = [&](int32_t c, int32_t r) { events.push_back("after"); };
  grid.OnCancelEdit = [&](int32_t c, int32_t r) { events.push_back("cancel"); };
  bool accept = false;
  // The handler reads accept by reference at the time of the call, so changing the variable later
  // turns refusal into acceptance without setting a new handler.
  grid.OnValidateEdit = [&](int32_t, int32_t, bool& valid) { valid = accept; };
  grid.ShowEditor();
  grid.EditorTextChanged("bad");
  // A refused edit stays open so that the user can correct or cancel it, and it fires neither the
  // after nor the cancel event.
  EXPECT_FALSE(grid.EndEdit());
  EXPECT_TRUE(grid.EditorShowing());
  grid.CancelEdit();
  EXPECT_EQ(grid.Cells(1, 1), "old");
  EXPECT_FALSE(grid.EditorShowing());
  accept = true;
  grid.ShowEditor();
  grid.EditorTextChanged("new");
  EXPECT_TRUE(grid.EndEdit());
  EXPECT_EQ(grid.Cells(1, 1), "new");
  // Each opening pairs with one ending: the first edit is cancelled, the second accepted. The
  // refused EndEdit leaves no trace in the list.
  EXPECT_EQ(events, (std::vector<std::string>{"before", "cancel", "before", "after"}));
  // A cell that is not editable never opens the editor.
  grid.SetEditable(TPropStore::Cell, 2, 1, false);
  grid.SetCol(2);
  grid.ShowEditor();
  EXPECT_FALSE(grid.EditorShowing());
}

// Both editor calls return what is to be done with the key, and the test checks that answer alone.
// Enter must give the same answer as a key and as character 13, while a typed tab is dropped so
// that it does not enter the text.
TEST(AlignGridEditTest, EnterEndsAndEscapeUndoesTheEditAndAnUnboundEditorTakesNoKey) {
  using K = TCustomGrid::TEditorKey;
  const TCustomGrid::TEditorCaret caret{1, 0, 3};
  struct Case {
    const char* name;
    bool bound;
    int key;  // 0: the character below instead
    char32_t ch;
    K expected;
  } cases[] = {
      {"enter", true, kKeyReturn, 0, K::EndEdit},
      {"escape", true, kKeyEscape, 0, K::CancelEdit},
      {"enter typed", true, 0, 13, K::EndEdit},
      {"up still goes to the grid", true, kKeyUp, 0, K::ToGrid},
      {"f2", true, kKeyF2, 0, K::CaretToEnd},
      {"tab typed", true, 0, 9, K::Drop},
      {"letter", true, 0, 'a', K::Edit},
      {"unbound: up", false, kKeyUp, 0, K::Drop},
      {"unbound: letter", false, 0, 'a', K::Drop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStringAlignGrid grid;
    grid.SetOptions(grid.Options() | goEditing);
    grid.Focused = true;
    // Without ShowEditor no cell is bound, and even keys that a bound editor passes to the grid,
    // such as up, are dropped.
    if (c.bound) grid.ShowEditor();
    ASSERT_EQ(grid.EditorShowing(), c.bound);
    EXPECT_EQ(c.key ? grid.EditorKeyDown(c.key, 0, caret) : grid.EditorKeyPress(c.ch, caret), c.expected);
  }
}

TEST(AlignGridEditTest, TheLastColumnFillsTheWidthAndHintsBelongToTheirCell) {
  TStringAlignGrid grid;
  grid.SetClientSize(500, 200);
  grid.AdjustLastColumn();
  // The last column takes what the other four leave: 500 less 4 * 64 for them and 5 for the lines
  // is 239.
  EXPECT_EQ(grid.ColWidth(4), 500 - 4 * 64 - 5);
  grid.SetHint(2, 2, "二");
  std::string hint;
  TRect cell;
  // Only the last column was widened, so column 2 still starts at 130 and x = 140 hits it; x = 70
  // below lies in column 1, which has no hint.
  EXPECT_TRUE(grid.HintAt(140, 60, hint, cell));
  EXPECT_EQ(hint, "二");
  EXPECT_EQ(cell, grid.CellRect(2, 2));
  EXPECT_FALSE(grid.HintAt(70, 60, hint, cell));
  // The handler has the last word: with show set to false the same point gives no hint, though the
  // cell still has its text.
  grid.OnShowHintCell = [](int32_t, int32_t, std::string&, bool& show) { show = false; };
  EXPECT_FALSE(grid.HintAt(140, 60, hint, cell));
}

}  // namespace
}  // namespace qerno::quotetable

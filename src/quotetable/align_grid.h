#pragma once
// The aligned-cell grid: display settings per cell, column and row (alignment, word wrap,
// font, brush, editability, hint), resolved cell first, then column, then row, then the
// grid; its own cell painting with a selection colour; column sorting through
// comparators; text, HTML and clipboard exchange.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quotetable/string_grid.h"

namespace qerno::quotetable {

struct TCellProperties {
  std::optional<TGridBrush> Brush, SelectedBrush;
  std::optional<TGridFont> Font, SelectedFont;
  TTextAlign Align = TTextAlign::alDefault;
  TWordwrap Wordwrap = TWordwrap::ww_default;
  uint8_t Editable = 0;  // 0 not set, 1 not editable, 2 editable
  bool IsDefault() const {
    return !Brush && !SelectedBrush && !Font && !SelectedFont && Align == TTextAlign::alDefault &&
           Wordwrap == TWordwrap::ww_default && Editable == 0;
  }
};

// Where Enter and Tab move next, and what happens past the last cell.
enum class TNextCell : uint8_t { nc_rightdown, nc_downright, nc_leftdown, nc_downleft, nc_leftup, nc_upleft, nc_rightup,
                                 nc_upright };
enum class TLastCell : uint8_t { lc_newcolrow, lc_stop, lc_first, lc_exit };
TNextCell OppositeDirection(TNextCell direction);

// Which store a setting goes to.
enum class TPropStore : uint8_t { Cell, Col, FixedCol, Row, FixedRow };

// A comparator answers <0, 0 or >0 for the values of two rows in one column.
using TCompareCol = std::function<int(int32_t col, int32_t rowA, int32_t rowB)>;

class TStringAlignGrid : public TStringGrid {
 public:
  TStringAlignGrid();

  // ---- settings ----
  TTextAlign Alignment = TTextAlign::alLeft;
  TWordwrap Wordwrap = TWordwrap::ww_none;
  bool Editable = true;
  bool DrawSelection = true;
  TColor SelectedRowColor = clNavy;
  // Kept with the other settings for whoever stores them; selected cells are painted in
  // SelectedRowColor, whatever these say.
  TColor SelectedCellColor = clActiveCaption;
  TColor SelectedFontColor = clWhite;
  TGridFont FixedFont;
  bool ShowCellHints = true;
  std::string HtmlCaption;
  int32_t HtmlBorder = 0;

  // The set of a store entry, created on first use (col or row ignored where the store
  // has only one index).
  TCellProperties& Props(TPropStore store, int32_t col, int32_t row);
  const TCellProperties* FindProps(TPropStore store, int32_t col, int32_t row) const;

  void SetAlign(TPropStore store, int32_t col, int32_t row, TTextAlign align);
  void SetWordwrap(TPropStore store, int32_t col, int32_t row, TWordwrap wrap);
  void SetEditable(TPropStore store, int32_t col, int32_t row, bool editable);
  // A copy of the font becomes the store's own, marked changed.
  void SetFont(TPropStore store, int32_t col, int32_t row, const TGridFont& font);
  void SetColor(TPropStore store, int32_t col, int32_t row, TColor color);
  // The selected brush of a cell, column or row: kept, moved and sorted with the set like
  // every other setting, never painted (see SelectedCellColor).
  void SetSelectedColor(TPropStore store, int32_t col, int32_t row, TColor color);
  // The store's own font, created as an unchanged copy of the grid's default on first use.
  TGridFont& FontOf(TPropStore store, int32_t col, int32_t row);
  void SetHint(int32_t col, int32_t row, const std::string& hint);
  // Forgets every setting and hint of cells, columns and rows.
  void ClearProperties();
  std::string Hint(int32_t col, int32_t row) const;

  // Convenience setters of the quote table.
  void AlignCol(int32_t col, TTextAlign a) { SetAlign(TPropStore::Col, col, 0, a); }
  void FixedAlignCol(int32_t col, TTextAlign a) { SetAlign(TPropStore::FixedCol, col, 0, a); }
  void FontCell(int32_t col, int32_t row, const TGridFont& f) { SetFont(TPropStore::Cell, col, row, f); }

  bool IsFixed(int32_t col, int32_t row) const { return col < FixedCols() || row < FixedRows(); }
  TTextAlign GetCellAlignment(int32_t col, int32_t row) const;
  TWordwrap GetCellWordwrap(int32_t col, int32_t row) const;
  bool GetCellEditable(int32_t col, int32_t row) const;
  const TGridFont& GetCellFont(int32_t col, int32_t row) const;
  TColor GetCellBrush(int32_t col, int32_t row) const;

  // ---- editing and moving on ----
  TNextCell NextCellEdit = TNextCell::nc_rightdown;
  TNextCell NextCellTab = TNextCell::nc_rightdown;
  TLastCell AfterLastCellEdit = TLastCell::lc_newcolrow;
  TLastCell AfterLastCellTab = TLastCell::lc_first;
  bool AutoEditNextCell = false;
  bool AutoAdjustLastCol = false;
  // Moves the current cell one step; false when it stayed (lc_stop) or the focus is to
  // leave the grid (lc_exit: ExitRequested is set).
  bool NextCell(TNextCell direction, TLastCell rule);
  // NextCell until an editable cell, the start again, no move, or the grid grew.
  bool NextEditableCell();
  bool ExitRequested = false;
  // Enter in the editor: validation may refuse (the editor stays on the cell).
  bool EndEdit();
  // Escape in the editor: the cell gets its text back.
  void CancelEdit();
  std::function<void(int32_t col, int32_t row)> OnBeforeEdit, OnAfterEdit, OnCancelEdit;
  std::function<void(int32_t col, int32_t row, bool& valid)> OnValidateEdit;
  // The hint of the cell under a point; false when none is to show.
  std::function<void(int32_t col, int32_t row, std::string& hint, bool& show)> OnShowHintCell;
  bool HintAt(int32_t x, int32_t y, std::string& hint, TRect& cell) const;
  // The last column fills the client width.
  void AdjustLastColumn();
  // A quick measure of a text for fitting columns: never less than its width as drawn
  // (OnTextWidth), at most a pixel or two more. Without it, OnTextWidth measures.
  std::function<int32_t(const std::string&, const TGridFont&)> OnTextExtent;
  // Widens every column whose texts in the fixed rows and in rows first..last (their own
  // fonts, the cell's margins included) need more room than it has, up to the larger of
  // its width and TextColumnLimit(). Columns never get narrower here. Without a text
  // measure (OnTextWidth) nothing changes. True when a width changed.
  bool WidenColumnsToText(int32_t firstRow, int32_t lastRow);
  // The same for the one cell's column.
  bool WidenColumnToCell(int32_t col, int32_t row);
  // The width a cell's text needs: its text's width and the margins the painting leaves
  // around it; 0 for an empty cell or without a text measure.
  int32_t CellTextExtent(int32_t col, int32_t row) const;
  // How wide a column may grow for its texts: the client width, and no more than 32 ems
  // of the grid font (a hostile 251-byte name must not push every other column away).
  int32_t TextColumnLimit() const;
  // The room the cell painting leaves on each side of a text.
  static constexpr int32_t kCellTextMargin = 2;
  // An empty row or column at index (at the first non-fixed one when index is fixed);
  // texts, settings and hints from there on move one further.
  void InsertRow(int32_t index);
  void InsertColumn(int32_t index);
  void KeyDown(int& key, TShiftState shift) override;
  // Enter ends the edit and Escape undoes it; an editor bound to no cell takes no key.
  TEditorKey EditorKeyDown(int key, TShiftState shift, const TEditorCaret& caret) override;
  TEditorKey EditorKeyPress(char32_t ch, const TEditorCaret& caret) override;

  // ---- sorting ----
  TCompareCol OnCompareCol;
  // Rows FixedRows..RowCount-1 by the column; texts, objects, settings and hints move
  // with their rows.
  void SortColumn(int32_t col, bool ascending);
  void ExchangeRows(int32_t a, int32_t b);
  // The built-in comparators over this grid's texts.
  int CompareText(int32_t col, int32_t a, int32_t b) const;
  int CompareNumber(int32_t col, int32_t a, int32_t b) const;
  int ComparePercent(int32_t col, int32_t a, int32_t b) const;
  int CompareChange(int32_t col, int32_t a, int32_t b) const;

  // A cell as an integer: empty reads 0; other texts that are no number raise.
  int64_t CellAsInt(int32_t col, int32_t row) const;
  void SetCellAsInt(int32_t col, int32_t row, int64_t value) { SetCells(col, row, std::to_string(value)); }

  // ---- text and HTML ----
  // Rows of the rectangle (negative or reversed bounds: the whole grid that way), each
  // cell followed by the separator, each row by CR LF. Control characters and the
  // separator inside a cell become blanks.
  std::string GridToText(char separator, TGridRect rect) const;
  std::string GridToText(char separator) const { return GridToText(separator, {-1, -1, -1, -1}); }
  // Fills cells from lines of text; a row or column past the grid's end is added.
  void TextToGrid(std::string_view text, char separator, TGridRect rect, bool editableOnly = false);
  bool SaveGridAsText(const std::string& path, char separator) const;
  std::string GridToHtmlTable() const;

  // ---- clipboard (the view moves the text to and from the system clipboard) ----
  std::string CopySelection() const;
  // Copies the selection, then empties its editable cells.
  std::string CutSelection();
  // Fills the editable cells of the selection from clipboard text.
  void PasteIntoSelection(std::string_view text);

  // Fired by a left press on a header cell.
  std::function<void(int32_t col)> OnFixedColClick;
  std::function<void(int32_t row)> OnFixedRowClick;
  // The font a cell's text is drawn in: its own, unless the grid shows it otherwise.
  virtual TGridFont ShownFont(int32_t col, int32_t row) const { return GetCellFont(col, row); }

  // Fired after this grid's own drawing of a cell.
  std::function<void(TGridCanvas&, int32_t col, int32_t row, const TRect&, TGridDrawState)> OnDrawCell;

  // A left press: header clicks first, then the grid base's handling.
  void GridMouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);

 protected:
  void DrawCell(TGridCanvas& canvas, int32_t col, int32_t row, const TRect& rect, TGridDrawState state) override;
  bool CanEditShow() const override;
  void ColumnMoved(int32_t from, int32_t to) override;
  void RowMoved(int32_t from, int32_t to) override;
  void RowsInserted(int32_t index, int32_t count) override;
  void EditorLoaded() override;
  // Cells that carry a push button at their right edge. No cell of this program does;
  // a grid that wants one answers true here.
  virtual bool CellHasButton(int32_t col, int32_t row) const { return false; }
  // A kButtonWidth-pixel raised button at the right edge of the cell's rectangle.
  virtual void DrawCellButton(TGridCanvas& canvas, const TRect& cell);

 public:
  static constexpr int32_t kButtonWidth = 16;

 private:
  std::string editStartText_;
  TGridCoord editCell_{-1, -1};
  using TRowMap = std::map<int32_t, TCellProperties>;
  void PermuteRows(int32_t first, const std::vector<int32_t>& perm);
  // Every setting and hint kept by row moves to the row newRow(row) gives.
  template <typename NewRow>
  void RekeyRowStores(NewRow newRow);

  std::unordered_map<int32_t, TRowMap> propCell_;  // row -> column -> set
  std::map<int32_t, TCellProperties> propCol_, propFixedCol_, propRow_, propFixedRow_;
  std::unordered_map<int32_t, std::map<int32_t, std::string>> hints_;  // row -> column -> text
  TGridFont defaultFontCopy_;
};

// Reads a number the way the grid's comparators accept it: optional sign, digits, an
// optional fraction and exponent, blanks around; nothing else (no "nan", "inf", hex).
std::optional<double> ParseGridNumber(std::string_view text);

// The HTML font size of a point size.
int HtmlFontSize(int32_t points);

}  // namespace qerno::quotetable

#pragma once
// The cell grid engine: counts, fixed cells, extents, options, current cell and selection,
// the layout on a client area, hit tests, painting through a canvas, keys, mouse sizing,
// moving and selecting, and scrolling on the 0..127 scroll-bar range. It draws no cell
// content itself: DrawCell belongs to the concrete grids.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "quotetable/grid_types.h"

namespace qerno::quotetable {

// Key codes the grid handles (the platform's virtual-key numbers).
enum TGridKey : int {
  kKeyBack = 8, kKeyTab = 9, kKeyReturn = 13, kKeyEscape = 27, kKeyPrior = 33, kKeyNext = 34,
  kKeyEnd = 35, kKeyHome = 36, kKeyLeft = 37, kKeyUp = 38, kKeyRight = 39, kKeyDown = 40,
  kKeyInsert = 45, kKeyDelete = 46, kKeyF2 = 113,
};
enum TShiftBit : uint8_t { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssDouble = 16 };
using TShiftState = uint8_t;
enum class TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };

// Scroll-bar request codes.
enum class TScrollCode : uint8_t {
  LineUp, LineDown, PageUp, PageDown, ThumbPosition, ThumbTrack, Top, Bottom, EndScroll
};

inline constexpr int32_t kScrollRange = 127;

// One axis of the layout (columns horizontally, rows vertically).
struct TGridAxis {
  int32_t EffectiveLineWidth = 0;
  int32_t FixedBoundary = 0;
  int32_t GridBoundary = 0;
  int32_t FullVisBoundary = 0;
  int32_t GridExtent = 0;  // client size
  int32_t LastFullVisibleCell = 0;
  int32_t FixedCellCount = 0;
  int32_t FirstGridCell = 0;
  int32_t GridCellCount = 0;
};
struct TGridLayout {
  TGridAxis Horz, Vert;
};

class TCustomGrid {
 public:
  TCustomGrid();
  virtual ~TCustomGrid() = default;
  TCustomGrid(const TCustomGrid&) = delete;
  TCustomGrid& operator=(const TCustomGrid&) = delete;

  // ---- model ----
  int32_t ColCount() const { return colCount_; }
  int32_t RowCount() const { return rowCount_; }
  void SetColCount(int32_t count);
  void SetRowCount(int32_t count);
  int32_t FixedCols() const { return fixedCols_; }
  int32_t FixedRows() const { return fixedRows_; }
  void SetFixedCols(int32_t count);
  void SetFixedRows(int32_t count);
  int32_t DefaultColWidth() const { return defaultColWidth_; }
  int32_t DefaultRowHeight() const { return defaultRowHeight_; }
  // Resets every single width (height) to the default.
  void SetDefaultColWidth(int32_t width);
  void SetDefaultRowHeight(int32_t height);
  int32_t ColWidth(int32_t col) const;
  int32_t RowHeight(int32_t row) const;
  void SetColWidth(int32_t col, int32_t width);
  void SetRowHeight(int32_t row, int32_t height);
  bool HasColWidths() const { return !colWidths_.empty(); }
  bool TabStop(int32_t col) const;
  void SetTabStop(int32_t col, bool stop);
  int32_t GridLineWidth() const { return gridLineWidth_; }
  void SetGridLineWidth(int32_t width);
  TGridOptions Options() const { return options_; }
  void SetOptions(TGridOptions options);
  bool Has(TGridOption o) const { return (options_ & o) != 0; }
  TScrollStyle ScrollBars = TScrollStyle::ssBoth;
  bool DefaultDrawing = true;
  bool Ctl3D = true;
  TColor Color = clWindow;
  TColor FixedColor = clBtnFace;
  TColor NetLineColor = Rgb(150, 0, 0);  // data-area lines; written directly, repainted by the writer
  TGridFont Font;
  bool ColSizingCursor = false;  // the column-sizing cursor is shown

  int32_t Col() const { return current_.X; }
  int32_t Row() const { return current_.Y; }
  void SetCol(int32_t col) { MoveCurrent(col, current_.Y, true, true); }
  void SetRow(int32_t row) { MoveCurrent(current_.X, row, true, true); }
  // Moves the current cell (and the anchor when moveAnchor) and scrolls it into view
  // when show; raises "Grid index out of range" outside the counts.
  void MoveCurrent(int32_t col, int32_t row, bool moveAnchor, bool show);
  void FocusCell(int32_t col, int32_t row, bool moveAnchor);
  void MoveAnchor(TGridCoord cell);
  TGridRect Selection() const;
  void SetSelection(const TGridRect& rect);
  int32_t LeftCol() const { return topLeft_.X; }
  int32_t TopRow() const { return topLeft_.Y; }
  void SetLeftCol(int32_t col) { MoveTopLeft(col, topLeft_.Y); }
  void SetTopRow(int32_t row) { MoveTopLeft(topLeft_.X, row); }
  int32_t VisibleColCount() const;
  int32_t VisibleRowCount() const;
  TGridState State() const { return state_; }
  bool Focused = false;  // the grid is the active control

  // ---- layout ----
  void SetClientSize(int32_t width, int32_t height);
  int32_t ClientWidth() const { return clientWidth_; }
  int32_t ClientHeight() const { return clientHeight_; }
  TGridLayout CalcLayout() const;
  TGridCoord MouseToCell(int32_t x, int32_t y) const;
  TRect CellRect(int32_t col, int32_t row) const;
  // Largest top-left that still shows the last column and row fully.
  TGridCoord MaxTopLeft() const;

  // ---- painting ----
  void Paint(TGridCanvas& canvas);
  // Set by a view that repaints at most once a frame: a model may then put work whose only
  // result is what the screen shows off until BeforeFrame, which the view calls before each
  // frame's repaint (and before rendering).
  bool FramedRepaint = false;
  virtual void BeforeFrame() {}

  // ---- moves ----
  void MoveColumn(int32_t from, int32_t to);
  void MoveRow(int32_t from, int32_t to);
  // count empty rows at index (0..RowCount()); the rows from there on, with their
  // settings, and the current cell move count further, in one pass however many come.
  void InsertRows(int32_t index, int32_t count);
  void DeleteColumn(int32_t col);
  void DeleteRow(int32_t row);

  // ---- input ----
  virtual void KeyDown(int& key, TShiftState shift);
  void KeyPress(char& key);
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  void MouseMove(TShiftState shift, int32_t x, int32_t y);
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  // Reports the wheel as handled always.
  bool MouseWheel(bool down);
  void TimerTick(int32_t x, int32_t y);
  void CancelMode();
  // Updates ColSizingCursor for the pointer at (x, y); true when a sizing cursor shows.
  enum class TCursor : uint8_t { Default, HSplit, VSplit };
  TCursor CursorAt(int32_t x, int32_t y);

  // ---- scrolling ----
  void Scroll(bool vertical, TScrollCode code, int32_t pos = 0);
  int32_t ScrollPos(bool vertical) const;
  int32_t ScrollMax(bool vertical) const;  // 0 or 127, or a pixel range for one column
  int32_t ColOffset() const { return colOffset_; }
  void ScrollCellIntoView(int32_t col, int32_t row);
  void MoveTopLeft(int32_t col, int32_t row);

  // ---- editor ----
  // The caret and selection of the in-place editor, in characters.
  struct TEditorCaret {
    int32_t SelStart = 0;
    int32_t SelLength = 0;
    int32_t TextLength = 0;
    bool AtLeftEnd() const { return (SelStart == 0 && SelLength == 0) || WholeSelected(); }
    bool AtRightEnd() const { return (SelLength == 0 && SelStart == TextLength) || WholeSelected(); }
    bool WholeSelected() const { return SelStart == 0 && SelLength == TextLength; }
  };
  // What the editor does with a key before its own handling sees it.
  enum class TEditorKey : uint8_t {
    Edit,        // the edit's own handling
    ToGrid,      // the grid's key handling (KeyDown); consumed
    Drop,        // consumed, nothing happens
    Beep,        // consumed with a beep
    CaretToEnd,  // no selection, caret after the last character
    SelectAll,   // the whole text selected, or the caret to the end when it already is
    EndEdit,     // the edit is done (the aligned-cell grid's Enter)
    CancelEdit,  // the edit is undone (the aligned-cell grid's Escape)
  };
  virtual TEditorKey EditorKeyDown(int key, TShiftState shift, const TEditorCaret& caret);
  // A character typed in the editor (Backspace 8, Enter 13, Tab 9, Escape 27, Ctrl+V 22,
  // Ctrl+X 24, or the character's code).
  virtual TEditorKey EditorKeyPress(char32_t ch, const TEditorCaret& caret);
  // A character typed on the grid: with editing on, Backspace and printable characters
  // open the editor, which then takes the character; true when it did.
  bool ShowEditorChar(char32_t ch);
  // Maximum length of the editor's text (0 = no limit); -1 made the cell read-only.
  int32_t EditorLimit() const { return editLimit_; }
  bool EditorMode() const { return editorMode_; }
  void SetEditorMode(bool on);
  void ShowEditor();
  void HideEditor();
  bool EditorShowing() const { return editorCol_ >= 0; }
  TGridCoord EditorCell() const { return {editorCol_, editorRow_}; }
  // The editor's text changed (written back at once).
  void EditorTextChanged(const std::string& text);
  const std::string& EditorText() const { return editorText_; }
  bool CanEditModify() const { return canEditModify_; }
  // The editor is writing its text into the cell right now.
  bool EditorWriting() const { return editorWriting_; }
  // Forgets the editor's cell so that the next update loads it again.
  void ReloadEditor() {
    if (editorCol_ >= 0 && !editorWriting_) {
      editorCol_ = editorRow_ = -1;
      UpdateEditor();
    }
  }

  // ---- hooks to the view ----
  std::function<void(const TRect&)> OnInvalidateRect;
  std::function<void()> OnInvalidateAll;
  // The pixels of `area` move `dy` down (rows went in above them), what they leave is
  // painted anew; without it the area is repainted.
  std::function<void(const TRect& area, int32_t dy)> OnMoveRows;
  // A repaint is wanted for work put off to the frame (BeforeFrame), which marks itself
  // what it changes; without it the whole grid is repainted.
  std::function<void()> OnFrameWanted;
  void WantFrame();
  std::function<void(bool)> OnTimer;  // the 60 ms timer starts (true) or stops
  std::function<void()> OnEditorChanged;  // shown, hidden, moved or reloaded
  std::function<void()> OnScrollRangeChanged;
  std::function<void()> OnClick;
  std::function<void(TMouseButton, TShiftState, int32_t, int32_t)> OnMouseDown;
  std::function<void(TMouseButton, TShiftState, int32_t, int32_t)> OnMouseUp;
  std::function<void()> OnDblClick;
  // Width of a text in a font as the screen draws it; without it the width is estimated
  // from the font's size.
  std::function<int32_t(const std::string&, const TGridFont&)> OnTextWidth;
  // One line step of one-column pixel scrolling: the width of "0" in the grid's font.
  int32_t LineStepWidth() const;

  // Sizing and move lines drawn right now (the view draws them over the cells).
  struct TDragLine {
    bool shown = false;
    bool vertical = false;  // a line from top to bottom at `pos`
    int32_t pos = 0;
    int32_t width = 1;
  };
  const TDragLine& DragLine() const { return dragLine_; }

 protected:
  virtual void DrawCell(TGridCanvas& canvas, int32_t col, int32_t row, const TRect& rect, TGridDrawState state) {}
  virtual bool SelectCell(int32_t col, int32_t row) { return true; }
  virtual void ColumnMoved(int32_t from, int32_t to) {}
  virtual void RowMoved(int32_t from, int32_t to) {}
  // The rows from index on moved count further (InsertRows).
  virtual void RowsInserted(int32_t index, int32_t count) {}
  virtual void SizeChanged(int32_t oldColCount, int32_t oldRowCount) {}
  // The room the cells have changed (the control was resized).
  virtual void ClientSizeChanged(int32_t oldWidth, int32_t oldHeight) {}
  virtual void TopLeftChanged() {}
  virtual void ColWidthsChanged() {}
  virtual void RowHeightsChanged() {}
  virtual bool CanEditShow() const;
  virtual std::string GetEditText(int32_t col, int32_t row) { return {}; }
  virtual void SetEditText(int32_t col, int32_t row, const std::string& text) {}
  virtual int32_t GetEditLimit() { return 0; }
  // The editor was just loaded with the current cell's text.
  virtual void EditorLoaded() {}
  virtual bool CanGridAcceptKey(int key, TShiftState shift) { return true; }
  virtual bool CanEditAcceptKey(char32_t ch) { return true; }
  virtual bool BeginColumnDrag(int32_t& origin, int32_t x, int32_t y) { return true; }
  virtual bool BeginRowDrag(int32_t& origin, int32_t x, int32_t y) { return true; }
  virtual bool CheckColumnDrag(int32_t& origin, int32_t x, int32_t y) { return true; }
  virtual bool CheckRowDrag(int32_t& origin, int32_t x, int32_t y) { return true; }
  virtual bool EndColumnDrag(int32_t& origin, int32_t& dest, int32_t x, int32_t y) { return true; }
  virtual bool EndRowDrag(int32_t& origin, int32_t& dest, int32_t x, int32_t y) { return true; }

 public:
  void InvalidateCell(int32_t col, int32_t row);
  void InvalidateRow(int32_t row);
  void InvalidateCol(int32_t col);
  void InvalidateGrid();
  void UpdateEditor();

 private:
  void ChangeSize(int32_t newColCount, int32_t newRowCount);
  void CalcAxis(TGridAxis& axis, bool cols) const;
  int32_t FirstCellShowing(const TGridAxis& axis, bool cols, int32_t start) const;
  int32_t Extent(bool cols, int32_t index) const { return cols ? ColWidth(index) : RowHeight(index); }
  void InvalidateRange(const TGridRect& range);
  void InvalidateSelectionChange(const TGridRect& oldSel);
  int32_t CalcSizing(int32_t x, int32_t y, TGridState& state, int32_t& index, int32_t& sizingPos, int32_t& sizingOfs) const;
  void MoveStep(bool cols, int32_t pointer, int32_t hit);
  void CancelInteraction();
  void SetTimer(bool on);
  void LoadEditor();
  void HideEditorWindow();
  int32_t ScrollTarget(bool vertical, TScrollCode code, int32_t pos) const;
  int32_t CellStart(bool cols, int32_t index, const TGridAxis& axis) const;
  void PaintLines(TGridCanvas& canvas, const TGridLayout& layout);
  // Shows, moves or hides the sizing or move line, repainting only where it was and is.
  void SetDragLine(const TDragLine& line);
  TRect DragLineRect(const TDragLine& line) const;
  // A one-column grid's offset never leaves the column's end short of the client edge.
  void FitColOffset();
  // After a change of sizes, counts or room: the top-left cell within reach of the scroll
  // bars, and the view told of the new ranges.
  void ScrollRangeChanged();

  int32_t colCount_ = 5, rowCount_ = 5;
  int32_t fixedCols_ = 1, fixedRows_ = 1;
  int32_t defaultColWidth_ = 64, defaultRowHeight_ = 24;
  std::vector<int32_t> colWidths_, rowHeights_;  // empty = every cell has the default
  std::vector<uint8_t> tabStops_;                // empty = every column is a tab stop
  int32_t gridLineWidth_ = 1;
  TGridOptions options_ = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect;
  TGridCoord current_{1, 1}, anchor_{1, 1}, topLeft_{1, 1};
  int32_t clientWidth_ = 0, clientHeight_ = 0;
  TGridState state_ = TGridState::gsNormal;
  int32_t sizingIndex_ = 0, sizingPos_ = 0, sizingOfs_ = 0;
  int32_t moveIndex_ = 0, movePos_ = 0;
  int32_t colOffset_ = 0;
  bool editorMode_ = false;
  bool canEditModify_ = true;
  int32_t editLimit_ = 0;
  int32_t editorCol_ = -1, editorRow_ = -1;
  std::string editorText_;
  bool editorWriting_ = false;
  bool timerOn_ = false;
  TDragLine dragLine_;

  // What decides where a row lies on screen besides the row count: rows that go in or
  // out move only what lies below them while it stays the same.
  struct TRowPlaces {
    TGridCoord TopLeft;
    int32_t FixedCols = 0, FixedRows = 0, ColCount = 0, ColOffset = 0, ClientWidth = 0, ClientHeight = 0;
    bool UniformRows = true;
    bool operator==(const TRowPlaces&) const = default;
  };
  TRowPlaces RowPlaces() const;
  // The top on screen of `row`, a scrolling row at or after the top-left one; the client's
  // height when it lies below the view.
  int32_t ScrollingRowTop(int32_t row) const;
  // Repaints from `row` down; true when the rows before it keep their places.
  bool InvalidateRowsFrom(const TRowPlaces& before, int32_t row);
};

}  // namespace qerno::quotetable

#pragma once
// The text grid: a string and an object per cell in sparse storage, drawn as plain text.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quotetable/custom_grid.h"
#include "quotetable/sparse_list.h"

namespace qerno::quotetable {

// One cell's content. Object 0 = none.
struct TStrItem {
  std::string Text;
  int64_t Object = 0;
  bool operator==(const TStrItem&) const = default;
};

class TStringGrid;

// A row (index n >= 1: row n-1) or column (index -(c+1): column c) seen as a string list.
class TStringGridStrings {
 public:
  TStringGridStrings(TStringGrid& grid, int32_t index) : grid_(grid), index_(index) {}
  int32_t Count() const;
  std::string Get(int32_t i) const;
  void Put(int32_t i, const std::string& text);
  int64_t GetObject(int32_t i) const;
  void PutObject(int32_t i, int64_t object);
  // Writes into the first empty cell (an empty text as one blank); -1 when none is empty.
  int32_t Add(const std::string& text);
  void Clear();
  void Assign(const std::vector<std::string>& texts);
  // A grid's rows and columns keep their counts: both raise.
  void Insert(int32_t i, const std::string& text);
  void Delete(int32_t i);
  void BeginUpdate();
  void EndUpdate();

 private:
  TStringGrid& grid_;
  int32_t index_;
};

class TStringGrid : public TCustomGrid {
 public:
  TStringGrid();
  ~TStringGrid() override;

  const std::string& Cells(int32_t col, int32_t row) const;
  void SetCells(int32_t col, int32_t row, const std::string& text);
  int64_t Objects(int32_t col, int32_t row) const;
  void SetObjects(int32_t col, int32_t row, int64_t object);
  TStringGridStrings& Rows(int32_t row);
  TStringGridStrings& Cols(int32_t col);

  void BeginUpdate() { ++updating_; }
  void EndUpdate();

  // Rows whose cells are held, and the sections of the rows and their cells: what the
  // grid's texts take in memory.
  int32_t HeldRows() const { return data_.Count(); }
  size_t HeldSections() const;

  // Swaps the content of two rows (texts and objects).
  void ExchangeRowCells(int32_t a, int32_t b);
  // Puts row perm[i] at row first + i, for every i.
  void PermuteRowCells(int32_t first, const std::vector<int32_t>& perm);

 protected:
  void DrawCell(TGridCanvas& canvas, int32_t col, int32_t row, const TRect& rect, TGridDrawState state) override;
  std::string GetEditText(int32_t col, int32_t row) override { return Cells(col, row); }
  void SetEditText(int32_t col, int32_t row, const std::string& text) override;
  void ColumnMoved(int32_t from, int32_t to) override;
  void RowMoved(int32_t from, int32_t to) override;
  void RowsInserted(int32_t index, int32_t count) override;
  // Rows and columns that fall out of the counts go with their cells: a report that takes
  // ticks in at the top and lets the oldest go at the bottom keeps only what it shows, and
  // a grid grown again shows empty cells there.
  void SizeChanged(int32_t oldColCount, int32_t oldRowCount) override;
  void CellChanged(int32_t col, int32_t row);
  // A cell's text box as far as the grid's client area shows it: a column the client area
  // could show whole but shows only in part (the last one at its right edge) gets a text
  // box that ends at the edge, so that its text is marked as cut there rather than read as
  // another value. A column wider than the client area scrolls by pixels and keeps it.
  TRect ShownTextBox(int32_t col, const TRect& box) const;

 private:
  using TRowCells = TSparseList<TStrItem>;
  TRowCells& RowList(int32_t row);

  TSparseList<std::shared_ptr<TRowCells>> data_{false};
  std::vector<std::unique_ptr<TStringGridStrings>> rowViews_, colViews_;
  int updating_ = 0;
  bool needsRepaint_ = false;
  int editUpdate_ = 0;
};

}  // namespace qerno::quotetable

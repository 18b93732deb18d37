#pragma once
// 深度行情 (TForm_DepthMarket): one instrument's day values and ten book levels on each
// side, as captions and values in a grid of 8 columns and 15 rows. The window shown is
// kept current: a live item of its instrument fills it anew from the store's tables.
#include <array>
#include <cstdint>
#include <string>

#include "quotechannel/store/quote_records.h"

namespace qerno::quotetable {

inline constexpr int kDepthCols = 8;
inline constexpr int kDepthRows = 15;
inline constexpr const char* kDepthCaptionSuffix = "-深度行情";

class TDepthMarketModel {
 public:
  using TCells = std::array<std::array<std::string, kDepthCols>, kDepthRows>;  // [row][col]

  // Empties every cell, then writes the captions and values of both records.
  void FillDepth(const channel::TQuoteRecord& quote, const channel::TDepthRecord& depth);
  // Fills from the store's tables and sets the caption; false (nothing changes) for a code
  // outside the tables, such as 65,535 from a label board without an instrument.
  bool ShowDepth(int32_t code);
  // A live item: when it is for the instrument shown, the cells are filled anew. True
  // when they were.
  bool AfterQuote(const channel::TQuoteUpdateItem& item);
  void Clear();

  const TCells& Cells() const { return cells_; }
  const std::string& Cell(int col, int row) const { return cells_[row][col]; }
  const std::string& Caption() const { return caption_; }
  // The code shown, -1 before the first opening.
  int32_t ShownCode() const { return shownCode_; }

 private:
  TCells cells_;
  std::string caption_;
  int32_t shownCode_ = -1;
};

}  // namespace qerno::quotetable

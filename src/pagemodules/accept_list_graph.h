#pragma once
// The tick list (TAcceptListGraph, "成交列表"): the latest trades of one instrument with
// their volume, open-interest change and the open and close counts derived from them;
// filled from a received tick stream, from today's trade file, or live from the items
// the page hands it before the quote table takes them.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

#include "pagemodules/base_graph.h"
#include "quotechannel/store/cell_format.h"

namespace qerno::pagemodules {

using channel::TColor;

// One row: time, price, volume, open-interest change, open count, close count and the
// colour of the trade's direction.
struct TAcceptListRecord {
  std::string Time;
  std::string Price;
  std::string Volume;
  std::string OIChange;
  std::string Open;
  std::string Close;
  TColor Color = channel::kColorWhite;
  // The day's volume and open interest once the trade was made; 0 where unknown.
  int64_t DayVolume = 0;
  int64_t OpenInterest = 0;
  bool Live = false;  // from live items, not from loaded records
};

// The open and close counts of a trade of volume v whose open interest changed by d: a
// change beyond the volume counts as the volume; "-" for both when no split fits.
std::pair<std::string, std::string> OpenCloseCounts(int64_t v, int64_t d);

// What the list shows in its two count columns (OpenFlatVolX2: counted on both sides).
std::pair<std::string, std::string> ShownCounts(const TAcceptListRecord& row, bool bothSides);
// TradeHintMode: the side word and the nature word of a row.
std::string TradeHintText(const TAcceptListRecord& row);

// Rows the main window asks trade data for (every paint of a tick list sets it).
extern int32_t TickListRows;

class TAcceptListGraph : public TBaseGraph {
 public:
  explicit TAcceptListGraph(mainwin::TPageSystem* pages = nullptr);

  // The instrument: rows cleared; while logged in, a repaint and, on NewMode sites, a
  // request for its last ticks.
  void SetCodeIndex(int64_t codeIndex) override;
  // Page command 11: an item of its own instrument before the quote table takes it.
  void ApplyQuote(const TQuoteUpdateItem& item) override;
  // Received 22-byte tick records (LoadTickStreamIntoPage).
  void LoadTicksFromStream(std::string_view stream) override;
  // "daily\" + code + ".Acc": the last records of today's trade file.
  void LoadTicksFromFile();
  void LayoutApplied() override;

  // The list's height in pixels: the rows that fit, and (from two rows) the file's ticks.
  void SetClientHeight(int height);
  // The rows the list keeps: one per 20 pixels below the title, at least one; a list not
  // sized yet keeps (and asks for) kUnsizedRows.
  int MaxRows() const { return maxRows_; }
  static constexpr int kUnsizedRows = 20;
  // A paint of the given height (TickListRows).
  void NotePaint(int height);

  void SetShowName(bool value);
  void ToggleTradeHintMode();  // a right click, unless NoShowReportHint

  // The colour of a row's price: that of a last-price item of the row's price.
  TColor PriceColor(const TAcceptListRecord& row) const;

  bool ShowName = true;
  bool TradeHintMode = false;
  static constexpr int kTitleHeight = 18;
  static constexpr int kRowHeight = 20;
  int32_t OIReference = 0;
  // The cumulative volume and the open interest of the last trade the rows take in, from
  // the records loaded or the live items since; 0 before any. A tick reply may reach
  // further than the quote record when it comes before the items of its last trades.
  int64_t ListedVolume = 0;
  int64_t ListedOpenInterest = 0;
  bool Pending = false;
  // The instrument's trading day the rows are of; 0 before the first.
  int32_t Day = 0;
  std::deque<TAcceptListRecord> Rows;

 protected:
  void ModuleCommand(int command, const TQuoteUpdateItem& item) override;

 private:
  void AddRow(const TQuoteUpdateItem& item, int64_t v, int64_t d, int64_t openInterest, int64_t dayVolume);
  // After a load: the live rows of `before` (of `beforeDay`) that the loaded records do not
  // reach.
  void KeepLaterRows(std::deque<TAcceptListRecord> before, int32_t beforeDay);
  void Trim();
  int maxRows_ = kUnsizedRows;
};

}  // namespace qerno::pagemodules

/*
 * Turns a quote record and its depth record into display strings for a fixed grid, and refills the
 * grid when a live item arrives for the code on show. AfterQuote filters by code and hands over to
 * ShowDepth, which copies both records out of the shared tables and lets FillDepth rebuild the
 * cells. Columns 0 and 1 come from a table of captions and getters; the book levels are merged
 * from both records. shownCode_ links the two entry points.
 */
#include "quotetable/depth_market.h"

#include "platform/text_codec.h"
#include "quotechannel/store/string_helpers.h"

namespace qerno::quotetable {
namespace {

using channel::TDepthRecord;
using channel::TQuoteRecord;

struct TDayRow {
  const char* caption;
  int64_t (*value)(const TQuoteRecord&);
};

// Differences in 64 bits: two extreme 32-bit values must not wrap.
const TDayRow kDayRows[kDepthRows] = {
    {"开盘价", [](const TQuoteRecord& q) -> int64_t { return q.Open; }},
    {"最高价", [](const TQuoteRecord& q) -> int64_t { return q.High; }},
    {"最低价", [](const TQuoteRecord& q) -> int64_t { return q.Low; }},
    {"最新价", [](const TQuoteRecord& q) -> int64_t { return q.Last; }},
    {"前收盘", [](const TQuoteRecord& q) -> int64_t { return q.PrevClose; }},
    {"前结算", [](const TQuoteRecord& q) -> int64_t { return q.PrevSettle; }},
    {"涨  跌", [](const TQuoteRecord& q) -> int64_t { return int64_t{q.Last} - q.PrevSettle; }},
    {"结算价", [](const TQuoteRecord& q) -> int64_t { return q.Settle; }},
    {"成交量", [](const TQuoteRecord& q) -> int64_t { return q.Volume; }},
    {"持仓量", [](const TQuoteRecord& q) -> int64_t { return q.OpenInterest; }},
    {"成交额", [](const TQuoteRecord& q) -> int64_t { return q.Amount; }},
    {"前持仓", [](const TQuoteRecord& q) -> int64_t { return q.PrevOpenInterest; }},
    {"持仓差",
     [](const TQuoteRecord& q) -> int64_t { return int64_t{q.OpenInterest} - q.PrevOpenInterest; }},
    {"买  盘", [](const TQuoteRecord& q) -> int64_t { return q.InnerVolume; }},
    {"卖  盘", [](const TQuoteRecord& q) -> int64_t { return q.OuterVolume; }},
};

// Level n (1..10) of one side: price and volume.
channel::TDepthLevel Level(const TQuoteRecord& q, const TDepthRecord& d, bool bid, int n) {
  // The first three levels sit in the quote record and the rest in the depth record, whose index 0
  // is level 4: n = 10 reads index 6.
  if (n >= 4) return bid ? d.Bid[n - 4] : d.Ask[n - 4];
  const int32_t bids[3][2] = {{q.BidPrice1, q.BidVolume1}, {q.BidPrice2, q.BidVolume2}, {q.BidPrice3, q.BidVolume3}};
  const int32_t asks[3][2] = {{q.AskPrice1, q.AskVolume1}, {q.AskPrice2, q.AskVolume2}, {q.AskPrice3, q.AskVolume3}};
  const auto& pair = bid ? bids[n - 1] : asks[n - 1];
  return {pair[0], pair[1]};
}

}  // namespace

void TDepthMarketModel::Clear() {
  for (auto& row : cells_) row.fill({});
}

void TDepthMarketModel::FillDepth(const TQuoteRecord& quote, const TDepthRecord& depth) {
  Clear();
  for (int r = 0; r < kDepthRows; ++r) {
    cells_[r][0] = kDayRows[r].caption;
    cells_[r][1] = std::to_string(kDayRows[r].value(quote));
  }
  // Columns 2 to 7 run down the levels in the order 买n价, 买n量, 卖n价, 卖n量 for n = 1..10,
  // wrapping from row 14 of one column pair to row 0 of the next.
  int slot = 0;
  // Ten levels, two sides and two kinds make 40 slots. Slot 14 (n = 4, 卖, price) goes to row 14 of
  // columns 2 and 3, and slot 15, its volume, to row 0 of columns 4 and 5. Slots 30 to 39 fill
  // rows 0 to 9 of the last pair, so rows 10 to 14 there stay as Clear left them.
  for (int n = 1; n <= 10; ++n) {
    for (bool bid : {true, false}) {
      const channel::TDepthLevel level = Level(quote, depth, bid, n);
      const std::string side = bid ? "买" : "卖";
      for (bool price : {true, false}) {
        const int pair = 1 + slot / kDepthRows;
        const int row = slot % kDepthRows;
        cells_[row][2 * pair] = side + std::to_string(n) + (price ? "价" : "量");
        cells_[row][2 * pair + 1] = std::to_string(price ? level.Price : level.Volume);
        ++slot;
      }
    }
  }
}

bool TDepthMarketModel::ShowDepth(int32_t code) {
  if (!channel::IsValidCodeIndex(code)) return false;
  // Copies: the tables change under live items while the cells are written.
  const TQuoteRecord quote = channel::QuoteTable[code];
  const TDepthRecord depth = channel::DepthTable[code];
  FillDepth(quote, depth);
  shownCode_ = code;
  const auto& entry = channel::CodeTable[code];
  std::string name = platform::GbkToUtf8(platform::FixedField(entry.Name, sizeof entry.Name));
  caption_ = std::string(channel::TrimText(name)) + kDepthCaptionSuffix;
  return true;
}

bool TDepthMarketModel::AfterQuote(const channel::TQuoteUpdateItem& item) {
  // The test for a negative shownCode_ keeps an item with CodeIndex -1 from matching before the
  // first opening.
  if (shownCode_ < 0 || item.CodeIndex != shownCode_) return false;
  return ShowDepth(shownCode_);
}

}  // namespace qerno::quotetable

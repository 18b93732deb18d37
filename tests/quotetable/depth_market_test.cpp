/*
 * Checks the depth table model against records with known numbers: which cell gets which caption
 * and value, how differences are printed, and which instrument is shown and refreshed. The first
 * two tests hand records straight to FillDepth, while the fixture's tests write the global channel
 * tables and go through ShowDepth and AfterQuote. Cell takes the column first and then the row,
 * but the first test's case table lists the row first. A caption's value stands one column to its
 * right.
 */
#include "quotetable/depth_market.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/text_codec.h"

namespace qerno::quotetable {
namespace {

using channel::TDepthRecord;
using channel::TQuoteRecord;

// Every value different: price p of level n is 1000 * n + side, its volume 10 * n + side.
void DistinctRecords(TQuoteRecord& q, TDepthRecord& d) {
  q = {};
  d = {};
  // PrevSettle breaks the run of numbers so that the two computed cells can be told apart from
  // copied fields: 104 - 100 = 4 for the change, 500 - 480 = 20 for the open interest difference.
  q.Open = 101, q.High = 102, q.Low = 103, q.Last = 104, q.PrevClose = 105, q.PrevSettle = 100;
  q.Settle = 107, q.Volume = 108, q.OpenInterest = 500, q.Amount = 110, q.PrevOpenInterest = 480;
  q.InnerVolume = 113, q.OuterVolume = 114;
  q.BidPrice1 = 1001, q.BidVolume1 = 11, q.AskPrice1 = 1002, q.AskVolume1 = 12;
  q.BidPrice2 = 2001, q.BidVolume2 = 21, q.AskPrice2 = 2002, q.AskVolume2 = 22;
  q.BidPrice3 = 3001, q.BidVolume3 = 31, q.AskPrice3 = 3002, q.AskVolume3 = 32;
  // Levels 1 to 3 sit in the quote record and 4 to 10 in the depth record, so level 10 goes to
  // index 6.
  for (int n = 4; n <= 10; ++n) {
    d.Bid[n - 4] = {1000 * n + 1, 10 * n + 1};
    d.Ask[n - 4] = {1000 * n + 2, 10 * n + 2};
  }
}

TEST(TDepthMarketModel, EveryCellHoldsItsCaptionAndValue) {
  TQuoteRecord q;
  TDepthRecord d;
  DistinctRecords(q, d);
  TDepthMarketModel model;
  model.FillDepth(q, d);
  struct Case {
    int row, col;
    const char* caption;
    const char* value;
  };
  // Each level takes four cells, running down a column and on into the next pair. The volume of 卖4
  // is cell 4 * 3 + 3 = 15, counted from 0, so after 15 rows it lands at row 0 of column 4.
  const Case cases[] = {
      {0, 0, "开盘价", "101"},   {3, 0, "最新价", "104"},   {5, 0, "前结算", "100"},
      {6, 0, "涨  跌", "4"},     {10, 0, "成交额", "110"},  {12, 0, "持仓差", "20"},
      {13, 0, "买  盘", "113"},  {14, 0, "卖  盘", "114"},  {0, 2, "买1价", "1001"},
      {1, 2, "买1量", "11"},     {3, 2, "卖1量", "12"},     {11, 2, "卖3量", "32"},
      {14, 2, "卖4价", "4002"},  {0, 4, "卖4量", "42"},     {1, 4, "买5价", "5001"},
      {14, 4, "买8量", "81"},    {0, 6, "卖8价", "8002"},   {6, 6, "买10价", "10001"},
      {9, 6, "卖10量", "102"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    EXPECT_EQ(model.Cell(c.col, c.row), c.caption);
    EXPECT_EQ(model.Cell(c.col + 1, c.row), c.value);
  }
  // Ten levels make 40 cells, 15 + 15 + 10, so the last pair is blank from row 10 down.
  for (int row = 10; row < kDepthRows; ++row) {
    EXPECT_EQ(model.Cell(6, row), "");
    EXPECT_EQ(model.Cell(7, row), "");
  }
}

TEST(TDepthMarketModel, DifferencesAreSignedAndNeverWrap) {
  struct Case {
    int32_t last, prevSettle, oi, prevOi;
    const char* change;
    const char* oiChange;
  };
  // The last case needs 64-bit arithmetic: in 32 bits its change would wrap to 1 and its open
  // interest difference to -1.
  const Case cases[] = {
      {0, 0, 0, 0, "0", "0"},
      {95, 100, 10, 12, "-5", "-2"},
      {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, "-4294967295", "4294967295"},
  };
  for (const Case& c : cases) {
    TQuoteRecord q{};
    TDepthRecord d{};
    q.Last = c.last, q.PrevSettle = c.prevSettle, q.OpenInterest = c.oi, q.PrevOpenInterest = c.prevOi;
    TDepthMarketModel model;
    model.FillDepth(q, d);
    EXPECT_EQ(model.Cell(1, 6), c.change);
    EXPECT_EQ(model.Cell(1, 12), c.oiChange);
    if (c.last == 0 && c.oi == 0) {
      for (int row = 0; row < kDepthRows; ++row) {
        for (int col = 1; col < kDepthCols; col += 2) {
          if (!model.Cell(col - 1, row).empty()) {
            EXPECT_EQ(model.Cell(col, row), "0") << row << "," << col;
          }
        }
      }
    }
  }
}

class DepthFromTables : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int code : {7, 8}) {
      DistinctRecords(channel::QuoteTable[code], channel::DepthTable[code]);
      channel::CodeTable[code] = {};
    }
    platform::StoreFixedField(channel::CodeTable[7].Name, 251, platform::Utf8ToGbk("  铜1905 "), true);
    platform::StoreFixedField(channel::CodeTable[8].Name, 251, platform::Utf8ToGbk("铝1905"), true);
    // Both instruments get the same records, so this price is what tells 8 from 7.
    channel::QuoteTable[8].Last = 999;
  }
};

TEST_F(DepthFromTables, CodesOutsideTheTablesAreIgnored) {
  TDepthMarketModel model;
  for (int32_t code : {-1, 10001, 65535}) {
    EXPECT_FALSE(model.ShowDepth(code)) << code;
    EXPECT_EQ(model.Caption(), "");
    EXPECT_EQ(model.Cell(0, 0), "");
  }
  ASSERT_TRUE(model.ShowDepth(7));
  // A refused code must leave the instrument already shown in place, caption included.
  EXPECT_FALSE(model.ShowDepth(65535));
  EXPECT_EQ(model.Caption(), "铜1905-深度行情");
  EXPECT_EQ(model.ShownCode(), 7);
}

TEST_F(DepthFromTables, ASecondInstrumentReplacesEveryCellAndLiveItemsRefreshTheOneShown) {
  TDepthMarketModel model;
  ASSERT_TRUE(model.ShowDepth(7));
  EXPECT_EQ(model.Cell(1, 3), "104");
  ASSERT_TRUE(model.ShowDepth(8));
  EXPECT_EQ(model.Caption(), "铝1905-深度行情");
  EXPECT_EQ(model.Cell(1, 3), "999");

  channel::QuoteTable[8].BidPrice1 = 4242;
  // Index 6 is level 10, whose ask price and volume are rows 8 and 9 of the last pair.
  channel::DepthTable[8].Ask[6] = {77, 88};
  channel::QuoteTable[7].Last = 1;
  EXPECT_FALSE(model.AfterQuote({0, 7, 0, 1}));  // another instrument: nothing changes
  EXPECT_EQ(model.Cell(3, 0), "1001");
  EXPECT_TRUE(model.AfterQuote({0, 8, 0, 4242}));
  EXPECT_EQ(model.Cell(3, 0), "4242");
  EXPECT_EQ(model.Cell(7, 8), "77");
  EXPECT_EQ(model.Cell(7, 9), "88");
}

}  // namespace
}  // namespace qerno::quotetable

// The depth window offscreen: the grid a trader reads, in a CJK font, and kept current by
// live items of the instrument shown.
#include "quotetable/ui/depth_market_view.h"

#include <QFontMetrics>
#include <QImage>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <vector>

#include "platform/text_codec.h"
#include "support/screenshot.h"

namespace qerno::quotetable {
namespace {

TEST(TForm_DepthMarket, ShowsTheGridAndFollowsLiveItems) {
  // The quote, depth and code tables are globals, so the entries used are reset before being
  // filled; values left by another case would otherwise show in the grid.
  auto& q = channel::QuoteTable[12];
  auto& d = channel::DepthTable[12];
  q = {};
  d = {};
  q.Open = 71000, q.High = 71560, q.Low = 70880, q.Last = 71230, q.PrevClose = 70950;
  q.PrevSettle = 71020, q.Volume = 86420, q.OpenInterest = 153200, q.PrevOpenInterest = 151900;
  q.BidPrice1 = 71220, q.BidVolume1 = 15, q.AskPrice1 = 71240, q.AskVolume1 = 8;
  // Bids fall and asks rise by 10 per level. The last bid is 71190 - 60 = 71130, which the grid
  // shows beside 买10价.
  for (int k = 0; k < 7; ++k) d.Bid[k] = {71190 - 10 * k, 3 + k}, d.Ask[k] = {71270 + 10 * k, 5 + k};
  channel::CodeTable[12] = {};
  platform::StoreFixedField(channel::CodeTable[12].Name, 251, platform::Utf8ToGbk("沪铜2501"), true);

  TForm_DepthMarket form;
  // A number without an instrument is refused, and the window stays hidden instead of opening
  // empty.
  EXPECT_FALSE(form.ShowDepth(65535));
  EXPECT_FALSE(form.isVisible());
  ASSERT_TRUE(form.ShowDepth(12));
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.windowTitle(), "沪铜2501-深度行情");
  EXPECT_EQ(form.size(), QSize(526, 385));
  EXPECT_EQ(form.CellText(0, 0), "开盘价");
  // The change is taken from the previous settlement, 71230 - 71020 = 210; against the previous
  // close of 70950 it would be 280. After the last price rises to 71300 below, 71300 - 71020 gives
  // 280.
  EXPECT_EQ(form.CellText(1, 6), "210");
  EXPECT_EQ(form.CellText(6, 6), "买10价");
  EXPECT_EQ(form.CellText(7, 6), "71130");
  EXPECT_EQ(form.CellText(6, 12), "");

  q.Last = 71300;
  // The table already holds the new price, but this item belongs to instrument 13, so the grid
  // must keep its old text. Only an item for instrument 12, the one shown, refreshes the cells.
  form.AfterQuote({0, 13, 0, 1});
  EXPECT_EQ(form.CellText(1, 3), "71230");
  form.AfterQuote({0, 12, 0, 71300});
  EXPECT_EQ(form.CellText(1, 3), "71300");
  EXPECT_EQ(form.CellText(1, 6), "280");

  auto* grid = form.findChild<QTableWidget*>("StringGrid_DepthMarket");
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->rowCount(), 15);
  EXPECT_EQ(grid->columnCount(), 8);
  EXPECT_EQ(grid->rowHeight(0), 24);
  const QImage image = form.grab().toImage();
  int red = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // Smoothed glyph edges blend with the background and can fall outside these limits, so the
      // check below asks for a minimum count, not an exact one.
      if (c.red() > 180 && c.green() < 80 && c.blue() < 80) ++red;
    }
  }
  EXPECT_GT(red, 500);  // the texts are drawn in red
  EXPECT_TRUE(test::SaveScreenshot(form, "depth_market"));
}

TEST(TForm_DepthMarket, NumbersOfTenDigitsShowWholeInTheirColumns) {
  auto& q = channel::QuoteTable[12];
  auto& d = channel::DepthTable[12];
  q = {};
  d = {};
  q.Open = 12345678, q.High = 12399999, q.Low = 12300000, q.Last = 12345678, q.PrevClose = 12300000;
  q.PrevSettle = 432085000, q.Volume = 432073045, q.Amount = 2147483647, q.OpenInterest = 987654321;
  q.PrevOpenInterest = 1419727366;  // a change of -432073045
  q.BidPrice1 = 12345670, q.BidVolume1 = 123456789, q.AskPrice1 = 12345690, q.AskVolume1 = 987654321;
  for (int k = 0; k < 7; ++k) d.Bid[k] = {12345600 - k, 100000000 + k}, d.Ask[k] = {12345700 + k, 200000000 + k};
  channel::CodeTable[12] = {};
  platform::StoreFixedField(channel::CodeTable[12].Name, 251, platform::Utf8ToGbk("燃油2701"), true);

  TForm_DepthMarket form;
  ASSERT_TRUE(form.ShowDepth(12));
  ASSERT_EQ(form.CellText(1, 10), "2147483647");
  ASSERT_EQ(form.CellText(1, 12), "-432073045");
  auto* grid = form.findChild<QTableWidget*>("StringGrid_DepthMarket");
  ASSERT_NE(grid, nullptr);
  // The window has the same size as with short numbers, so the wide columns must find their room
  // inside it.
  EXPECT_EQ(form.size(), QSize(526, 385));
  const QFontMetrics metrics(grid->font());
  for (int row = 0; row < 15; ++row) {
    for (int col = 0; col < 8; ++col) {
      const QString text = form.CellText(col, row);
      if (text.isEmpty()) continue;
      // The text and the blank the item painting keeps on each side of it.
      EXPECT_GE(grid->columnWidth(col), metrics.horizontalAdvance(text) + 6) << text.toStdString();
    }
  }
  // The columns still fill the window.
  int sum = 0;
  for (int col = 0; col < 8; ++col) sum += grid->columnWidth(col);
  EXPECT_GE(sum, grid->viewport()->width() - 8);
  EXPECT_TRUE(test::SaveScreenshot(form, "depth_market_wide"));
  // Clears the shared tables again so that these large numbers do not reach a later case.
  q = {};
  d = {};
  channel::CodeTable[12] = {};
}

// While one instrument is shown the columns only grow: a price that crosses a power of ten
// and back moves no column line; another instrument has its columns fitted afresh.
TEST(TForm_DepthMarket, ColumnsOnlyGrowWhileOneInstrumentIsShown) {
  // Both instruments get the same short numbers, so wide columns left over from the first would
  // show up when the second is opened.
  for (const int code : {12, 13}) {
    auto& q = channel::QuoteTable[code];
    q = {};
    channel::DepthTable[code] = {};
    q.Open = q.High = q.Low = q.Last = q.PrevClose = q.PrevSettle = 9990;
    q.Volume = 500, q.OpenInterest = 800, q.PrevOpenInterest = 790;
    q.BidPrice1 = 9980, q.AskPrice1 = 9995;
    channel::CodeTable[code] = {};
  }
  TForm_DepthMarket form;
  ASSERT_TRUE(form.ShowDepth(12));
  auto* grid = form.findChild<QTableWidget*>("StringGrid_DepthMarket");
  ASSERT_NE(grid, nullptr);
  auto widths = [&] {
    std::vector<int> w;
    for (int col = 0; col < 8; ++col) w.push_back(grid->columnWidth(col));
    return w;
  };
  std::vector<int> before = widths();
  std::vector<int> afterRise;
  // The price starts at 9990, gains a fifth digit, loses it, gains it again and loses it again.
  // The first rise may widen columns; after that the widths must equal those kept in afterRise,
  // both when the text shrinks and when five digits return.
  for (const int32_t last : {10010, 9990, 10020, 9980}) {
    channel::QuoteTable[12].Last = last;
    form.AfterQuote({0, 12, 20, last});
    ASSERT_EQ(form.CellText(1, 3), QString::number(last));
    const std::vector<int> now = widths();
    for (int col = 0; col < 8; ++col) EXPECT_GE(now[col], before[col]) << "column " << col << " at " << last;
    if (afterRise.empty()) {
      afterRise = now;
    } else {
      EXPECT_EQ(now, afterRise) << "at " << last;
    }
    before = now;
  }
  // A price of five digits shows whole.
  EXPECT_GE(grid->columnWidth(1), QFontMetrics(grid->font()).horizontalAdvance("10020") + 6);

  // Another instrument: fitted to its own texts, the window's width shared out again.
  ASSERT_TRUE(form.ShowDepth(13));
  int sum = 0;
  for (const int w : widths()) sum += w;
  // The columns together must fill exactly the space inside the frame, so widths grown for the
  // first instrument may leave neither an overhang nor a gap.
  EXPECT_EQ(sum, form.width() - 2 * grid->frameWidth());
  for (const int code : {12, 13}) {
    channel::QuoteTable[code] = {};
    channel::CodeTable[code] = {};
  }
}

}  // namespace
}  // namespace qerno::quotetable

// The label board as the default pages show it, painted offscreen and read back by its
// pixels: the separator lines run between the rows of text, each value ends before the
// next column, and a decimal point is a point on the digits' baseline.
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "mainwin/pages/default_pages.h"
#include "pagemodules/module_switches.h"
#include "pagemodules/ui/base_graph_view.h"
#include "pagemodules/ui/label_graph_view.h"
#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/cell_format.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/quote_fields.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"

namespace qerno::pagemodules {
namespace {

namespace ch = channel;
constexpr int kCode = 11;  // the instrument of the default pages

// Ink: what stands out of the black board; the faint edge of a glyph's smoothing is not.
bool Ink(QRgb c) { return std::max({qRed(c), qGreen(c), qBlue(c)}) > 96; }

struct TInkBox {
  int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
  bool Empty() const { return right < 0; }
  void Add(int x, int y) {
    left = std::min(left, x), right = std::max(right, x);
    top = std::min(top, y), bottom = std::max(bottom, y);
  }
};

// The ink of rows [top, bottom) and columns [left, right).
TInkBox InkIn(const QImage& image, int left, int right, int top, int bottom) {
  TInkBox box;
  for (int y = std::max(0, top); y < std::min(bottom, image.height()); ++y) {
    for (int x = std::max(0, left); x < std::min(right, image.width()); ++x) {
      if (Ink(image.pixel(x, y))) box.Add(x, y);
    }
  }
  return box;
}

// The glyphs of a text row, left to right: runs of columns that hold ink.
std::vector<TInkBox> Glyphs(const QImage& image, int left, int right, int top, int bottom) {
  std::vector<TInkBox> glyphs;
  std::optional<TInkBox> open;
  for (int x = std::max(0, left); x <= std::min(right, image.width()); ++x) {
    const TInkBox column = x < std::min(right, image.width()) ? InkIn(image, x, x + 1, top, bottom) : TInkBox{};
    if (!column.Empty()) {
      if (!open) open = TInkBox{};
      open->Add(x, column.top);
      open->Add(x, column.bottom);
    } else if (open) {
      glyphs.push_back(*open);
      open.reset();
    }
  }
  return glyphs;
}

class LabelGraphViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    ch::ResetTitles();
    ch::ResetSessionGlobals();
    ModuleSwitches() = {};
    ch::KBG = 0;
    // The boards' layouts as a new program folder gets them.
    for (const mainwin::TDefaultBoardFile& file : mainwin::DefaultBoardFiles()) folder_.Write(file.Path, file.Bytes);
    ch::TCodeEntry& e = ch::CodeTable[kCode];
    const std::string name = platform::Utf8ToGbk("燃油2701");
    std::memcpy(e.Name, name.data(), name.size());
    std::memcpy(e.Code, "fu2701", 6);
    std::memcpy(e.TradeCode, "fu2701", 6);
    e.Kind = 5;
    e.Decimals = 0;
    ch::TQuoteRecord& q = ch::QuoteTable[kCode];
    q.CodeIndex = kCode;
    q.Open = 3095;
    q.High = 3108;
    q.Low = 3095;
    q.PrevSettle = 3100;
    q.PrevClose = 3100;
    q.Last = 3108;
    q.BidPrice1 = 3107;
    q.AskPrice1 = 3109;
    q.Volume = 349;
    q.LastVolume = 40;
    q.OpenInterest = 51431;
    q.PrevOpenInterest = 51441;
    q.InnerVolume = 255;
    q.OuterVolume = 94;
  }
  void TearDown() override {
    ch::CodeTable[kCode] = {};
    ch::QuoteTable[kCode] = {};
    ModuleSwitches() = {};
  }

  qerno::test::TempFolder folder_;
};

// The page sizes of the board: the K线 page gives it the whole right column, 当日走势 the
// top of it above the tick list.
constexpr struct {
  const char* page;
  int width, height;
} kPages[] = {{"kline", 262, 880}, {"intraday", 262, 330}};

// Values of the widest and of everyday texts: 委比 and 涨跌幅 with two decimals and "%".
constexpr struct {
  int32_t last, bidVolume, askVolume;
} kQuotes[] = {{3108, 110, 71}, {3108, 70, 57}, {3410, 70, 0}, {2790, 0, 57}, {3100, 9999, 1}};

TEST_F(LabelGraphViewTest, SeparatorLinesRunBetweenTheRowsOfText) {
  for (const auto& page : kPages) {
    for (const auto& quote : kQuotes) {
      SCOPED_TRACE(std::string(page.page) + " last " + std::to_string(quote.last) + " bids " +
                   std::to_string(quote.bidVolume) + " asks " + std::to_string(quote.askVolume));
      ch::QuoteTable[kCode].Last = quote.last;
      ch::QuoteTable[kCode].BidVolume1 = quote.bidVolume;
      ch::QuoteTable[kCode].AskVolume1 = quote.askVolume;
      TLabelGraph board;
      board.SetCodeIndex(kCode);
      TLabelGraphView view(board);
      view.resize(page.width, page.height);
      const QImage lined = view.grab().toImage();
      ASSERT_TRUE(qerno::test::SaveScreenshot(view, QString("label_board_%1").arg(page.page)));

      // Where text may stand: the title above the first row's line, and each field's row.
      std::vector<std::pair<int, int>> bands;
      int firstRow = page.height;
      for (int f = 1; f < kLabelFieldCount; ++f) {
        const TLabelPlace& p = board.Places[static_cast<size_t>(f)];
        if (p.x < 0 || p.y < 0) continue;
        bands.emplace_back(p.y, p.y + board.RowHeight);
        firstRow = std::min(firstRow, p.y);
      }
      ASSERT_GT(bands.size(), 20u);
      bands.emplace_back(0, firstRow - 2);
      const auto inBand = [&](int y) {
        return std::any_of(bands.begin(), bands.end(), [y](auto b) { return y >= b.first && y < b.second; });
      };
      std::vector<int> lineRows;
      for (int line = 1; line <= 5; ++line) {
        if (auto y = board.LineY(line)) lineRows.push_back(*y);
      }
      ASSERT_EQ(lineRows.size(), 3u);
      for (int y : lineRows) {
        EXPECT_FALSE(inBand(y)) << "line at " << y;
        EXPECT_EQ(lined.pixelColor(page.width / 2, y), QColor(180, 0, 0)) << "line at " << y;
      }

      // Without the lines, every pixel of ink is inside a band: no row's text reaches a line.
      board.Lines.fill(-1);
      const QImage text = view.grab().toImage();
      int strays = 0, firstStray = -1;
      for (int y = 0; y < page.height - 1; ++y) {
        if (inBand(y) || InkIn(text, 0, page.width, y, y + 1).Empty()) continue;
        ++strays;
        if (firstStray < 0) firstStray = y;
      }
      EXPECT_EQ(strays, 0) << "ink outside the rows, first at y " << firstStray;
    }
  }
}

// Each field of the board alone on it: its value apart from its caption (told by the
// caption's aqua; values are yellow, white, red or green), within its column (the next
// column's caption starts at its x; the right column ends with the board), and whole: as
// wide as the value drawn alone in the face the board chose for it. Returns how many
// values of nine characters or more were looked at.
int ExpectEveryValueWholeInItsColumn(TLabelGraph& board, TLabelGraphView& view) {
  const TLabelPlaces places = board.Places;
  int wide = 0;
  for (int f = 1; f < kLabelFieldCount; ++f) {
    const TLabelPlace& p = places[static_cast<size_t>(f)];
    const TLabelCell cell = board.Cell(f);
    if (p.x < 0 || p.y < 0 || cell.Text.empty() || cell.Text == ch::kNoValueText) continue;
    SCOPED_TRACE("field " + std::to_string(f) + " " + cell.Text);
    board.Places.fill({-1, -1});
    board.Places[static_cast<size_t>(f)] = p;
    QImage value = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    TInkBox captionInk;
    for (int y = p.y; y < p.y + board.RowHeight; ++y) {
      for (int x = 0; x < view.width(); ++x) {
        const QRgb c = value.pixel(x, y);
        if (!Ink(c) || qRed(c) > 96 || qGreen(c) <= 96 || qBlue(c) <= 96) continue;
        captionInk.Add(x, y);
        value.setPixel(x, y, qRgb(0, 0, 0));
      }
    }
    const TInkBox valueInk = InkIn(value, 0, view.width(), p.y, p.y + board.RowHeight);
    EXPECT_FALSE(valueInk.Empty());
    EXPECT_FALSE(captionInk.Empty());
    if (valueInk.Empty() || captionInk.Empty()) continue;
    EXPECT_LT(captionInk.right + 1, valueInk.left);
    EXPECT_LT(valueInk.right, p.x == kLeftColumnX ? kRightColumnX - 1 : view.width() - 1);
    const TLabelFieldFit& shown = view.ShownField(f);
    EXPECT_TRUE(shown.ValueCut.isEmpty()) << "cut to " << shown.ValueCut.toStdString();
    QImage alone(view.width(), board.RowHeight * 2, QImage::Format_RGB32);
    alone.fill(Qt::black);
    {
      QPainter painter(&alone);
      painter.setFont(ModuleFont(shown.ValuePoints));
      painter.setPen(Bgr(cell.Color));
      DrawPriceText(painter, 10, 4, cell.Text);
    }
    const TInkBox whole = InkIn(alone, 0, alone.width(), 0, alone.height());
    EXPECT_NEAR(valueInk.right - valueInk.left, whole.right - whole.left, 1) << "at " << shown.ValuePoints << " points";
    wide += QString::fromStdString(cell.Text).size() >= 9;
  }
  board.Places = places;
  return wide;
}

TEST_F(LabelGraphViewTest, EachValueEndsBeforeTheNextColumnAndAfterItsCaption) {
  for (const auto& quote : kQuotes) {
    SCOPED_TRACE("last " + std::to_string(quote.last) + " bids " + std::to_string(quote.bidVolume) + " asks " +
                 std::to_string(quote.askVolume));
    ch::QuoteTable[kCode].Last = quote.last;
    ch::QuoteTable[kCode].BidVolume1 = quote.bidVolume;
    ch::QuoteTable[kCode].AskVolume1 = quote.askVolume;
    TLabelGraph board;
    board.SetCodeIndex(kCode);
    TLabelGraphView view(board);
    view.resize(262, 330);
    ExpectEveryValueWholeInItsColumn(board, view);
  }
}

TEST_F(LabelGraphViewTest, ValuesOfNineCharactersAndMoreShowWholeBesideTheirCaptions) {
  ch::TQuoteRecord& q = ch::QuoteTable[kCode];
  q.Volume = 432073045;
  q.OpenInterest = 987654321;
  q.PrevOpenInterest = 1419727366;  // a change of -432073045
  q.BidVolume1 = 123456789;
  q.AskVolume1 = 987654321;
  q.InnerVolume = 216036522;
  q.OuterVolume = 216036523;
  TLabelGraph board;
  board.SetCodeIndex(kCode);
  TLabelGraphView view(board);
  view.resize(262, 330);
  ASSERT_TRUE(qerno::test::SaveScreenshot(view, "label_board_wide_values"));
  EXPECT_GE(ExpectEveryValueWholeInItsColumn(board, view), 6);
}

TEST_F(LabelGraphViewTest, ADecimalPointIsAPointOnTheDigitsBaseline) {
  const struct {
    int field;
    int32_t last, bidVolume, askVolume;
    const char* text;
  } cases[] = {
      {ch::kFieldChangePercent, 3108, 70, 57, "▲0.26%"},
      {ch::kFieldBidAskRatio, 3108, 110, 71, "21.55%"},
      {ch::kFieldBidAskRatio, 3108, 70, 0, "100.00%"},
      {ch::kFieldChangePercent, 2790, 70, 57, "▼10.00%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ch::QuoteTable[kCode].Last = c.last;
    ch::QuoteTable[kCode].BidVolume1 = c.bidVolume;
    ch::QuoteTable[kCode].AskVolume1 = c.askVolume;
    TLabelGraph board;
    board.SetCodeIndex(kCode);
    ASSERT_EQ(board.Cell(c.field).Text, c.text);
    TLabelGraphView view(board);
    view.resize(262, 330);
    for (std::string& caption : board.Titles.Fields) caption.clear();
    const QImage image = view.grab().toImage();
    const TLabelPlace& p = board.Places[static_cast<size_t>(c.field)];
    const std::vector<TInkBox> glyphs = Glyphs(image, p.x, p.x + kColumnWidth, p.y, p.y + board.RowHeight);
    // The point: the one small glyph, between two digits.
    const auto point = std::find_if(glyphs.begin(), glyphs.end(), [](const TInkBox& g) {
      return g.right - g.left <= 3 && g.bottom - g.top <= 3;
    });
    ASSERT_NE(point, glyphs.end()) << "no point among " << glyphs.size() << " glyphs";
    ASSERT_TRUE(point != glyphs.begin() && point + 1 != glyphs.end());
    const TInkBox& before = *(point - 1);
    const TInkBox& after = *(point + 1);
    // On the line the digits stand on, low in their height; nothing of the value below it.
    EXPECT_NEAR(point->bottom, before.bottom, 1);
    EXPECT_NEAR(after.bottom, before.bottom, 1);
    EXPECT_GT(point->top, (before.top + before.bottom) / 2);
    const TInkBox value = InkIn(image, p.x, p.x + kColumnWidth, p.y, p.y + board.RowHeight);
    EXPECT_LE(value.bottom, before.bottom + 1);
  }
}

}  // namespace
}  // namespace qerno::pagemodules

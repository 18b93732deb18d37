// The quote table on screen, offscreen: what a trader sees (Chinese names in a CJK font,
// coloured prices, the flash), keys and clicks reaching the model, and the scroll bars.
#include "quotetable/ui/prices_grid_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPaintEvent>
#include <QRegion>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <tuple>

#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/store/cell_format.h"
#include "quotechannel/store/kline_records.h"
#include "quotechannel/store/quote_fields.h"
#include "quotetable/ui/grid_canvas.h"
#include "support/wait_events.h"
#include "support/paint_recorder.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"

namespace qerno::quotetable {
namespace {

class TQuietHost : public TPricesGridHost {
 public:
  bool LoggedIn() const override { return true; }
  void Subscribe(int32_t) override {}
  void ResetSubscription() override {}
  void SendSubscription() override {}
  std::string CurrentPageCaption() const override { return caption; }
  std::string caption;
};

const char* const kNames[] = {"沪铜2501", "沪铝2501", "螺纹钢2505", "黄金2506", "白银2506", "大豆2505",
                              "豆粕2505", "棉花2505", "白糖2505", "橡胶2505", "燃油2505", "玉米2505"};

class PricesGridViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    channel::ResetTitles();
    channel::CodeCount = 60;
    for (int32_t code = 0; code < 60; ++code) {
      auto& entry = channel::CodeTable[static_cast<size_t>(code)];
      entry = {};
      const std::string gbk = platform::Utf8ToGbk(kNames[code % 12]);
      std::memcpy(entry.Name, gbk.data(), gbk.size());
      entry.Decimals = code % 3 == 0 ? 0 : 1;
      auto& q = channel::QuoteTable[static_cast<size_t>(code)];
      q = {};
      q.PrevSettle = 40000 + code * 10;
      q.Last = q.PrevSettle + (code % 5 - 2) * 30;
      q.Open = q.PrevSettle;
      q.High = q.Last + 50;
      q.Low = q.Last - 50;
      q.BidPrice1 = q.Last - 10;
      q.AskPrice1 = q.Last + 10;
      q.BidVolume1 = 5 + code;
      q.AskVolume1 = 7 + code;
      q.Volume = 12000 + code * 37;
      q.OpenInterest = 88000 + code * 11;
    }
    TQuoteTableLayout layout = EmptyLayout();
    const int fields[] = {0, 20, 26, 5, 6, 7, 8, 17, 19, 3, 4};  // the columns of a new list
    for (int i = 0; i < 11; ++i) layout.ColumnOfField[fields[i]] = i + 1;
    for (int32_t code = 0; code < 60; ++code) layout.RowOfCode[code] = code + 1;
    ASSERT_TRUE(SaveLayoutFile("Config.dat", layout));
    grid_ = std::make_unique<TPricesGrid>(&host_);
    view_ = std::make_unique<TPricesGridView>(*grid_);
    view_->resize(900, 420);
    grid_->SetClientSize(view_->viewport()->width(), view_->viewport()->height());
    grid_->SetMode(kQuoteListMode);
    view_->show();
    ASSERT_TRUE(qerno::test::WaitExposed(*view_));
  }
  void TearDown() override {
    view_.reset();
    grid_.reset();
    for (int32_t code = 0; code < 60; ++code) {
      channel::CodeTable[static_cast<size_t>(code)] = {};
      channel::QuoteTable[static_cast<size_t>(code)] = {};
    }
    channel::CodeCount = 0;
  }
  // Pixels within a cell close to a colour (text edges are blended with the background).
  int CountColor(const QImage& image, int32_t col, int32_t row, QColor color) {
    const TRect r = grid_->CellRect(col, row);
    int n = 0;
    for (int y = r.Top; y < r.Bottom; ++y) {
      for (int x = r.Left; x < r.Right; ++x) {
        const QColor c(image.pixel(x, y));
        n += std::abs(c.red() - color.red()) < 50 && std::abs(c.green() - color.green()) < 50 &&
             std::abs(c.blue() - color.blue()) < 50;
      }
    }
    return n;
  }

  // `count` ticks of code 2 ("rb2505") a minute apart from 09:00 on, as its day file holds
  // them; the day's total traded ends in `volume`.
  static std::string Ticks(int count, int32_t& volume) {
    std::memcpy(channel::CodeTable[2].Code, "rb2505", 6);
    std::string ticks;
    int32_t oi = 5000;
    volume = 100;
    for (int i = 0; i < count; ++i) {
      channel::TTickRecord t{};
      t.AxisMinute = static_cast<uint16_t>(240 + i);
      volume += 3 + i % 4;
      oi += (i % 3) - 1;
      t.TickVolume = volume;
      t.TickOI = oi;
      t.TickLast = 40000 + (i % 7) * 10;
      t.BidOffset = 10;
      t.AskOffset = 10;
      ticks.append(reinterpret_cast<const char*>(&t), sizeof t);
    }
    return ticks;
  }

  // The one-minute tick report of code 2: 30 ticks from 09:00 on.
  void ShowTickReport() {
    int32_t volume = 0;
    folder_.Write("daily/rb2505.Acm", Ticks(30, volume));
    grid_->CodeIndex = 2;
    grid_->SetMode(3);
  }

  // Rows of a picture area that hold ink: pixels well apart from the background. A line
  // across the whole area (the raised edge of a header cell) is no text.
  static int InkRows(const QImage& image, const QRect& area, QColor background) {
    int rows = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      int ink = 0;
      for (int x = area.left(); x <= area.right(); ++x) {
        const QColor c(image.pixel(x, y));
        ink += std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                   std::abs(c.blue() - background.blue()) > 60;
      }
      rows += ink > 0 && ink < area.width();
    }
    return rows;
  }
  // The most frequent colour of an area: the cell's background.
  static QColor Background(const QImage& image, const QRect& area) {
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y)];
    }
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
      if (it.value() > most) std::tie(best, most) = std::pair{it.key(), it.value()};
    }
    return QColor(best);
  }
  // Renders the table and checks that the text of every shown row, the header's too, fits
  // its row: by the font's line against the row height, and by the pixels, where a cell
  // shows as many rows of ink as its text drawn alone without any clip, give or take one.
  // Cells whose text is wider than the cell are left out (ExpectEveryTextWhole looks at
  // their sides); every row must still have some cell checked.
  void ExpectEveryRowFits(const std::string& what) {
    grid_->Focused = false;  // no dotted focus frame over the cells' edges
    const QImage image = view_->Render();
    const int32_t last = std::min(grid_->TopRow() + grid_->VisibleRowCount() - 1, grid_->RowCount() - 1);
    std::vector<int32_t> rows{0};
    for (int32_t r = grid_->TopRow(); r <= last; ++r) rows.push_back(r);
    ASSERT_GT(rows.size(), 3u) << what;
    for (const int32_t r : rows) {
      int checked = 0;
      for (int32_t c = 0; c < grid_->ColCount(); ++c) {
        const std::string& text = grid_->Cells(c, r);
        const TRect cell = grid_->CellRect(c, r);
        if (text.empty() || cell.Empty()) continue;
        const TGridFont& font = grid_->GetCellFont(c, r);
        const QFont qfont = ToQFont(font);
        const QFontMetrics metrics(qfont);
        const QString qtext = QString::fromStdString(text);
        const TCellTextLine line = CellTextLine(qfont);
        EXPECT_LE(2 + line.Height, grid_->RowHeight(r)) << what << " row " << r << " font " << font.Size;
        if (metrics.horizontalAdvance(qtext) > cell.Width() - 4 || cell.Right >= image.width()) continue;
        // Inside the cell's side edges, which a header cell draws.
        const QRect area(cell.Left + 1, cell.Top, cell.Width() - 2, cell.Height());
        const QColor background = Background(image, area);
        QImage alone(metrics.horizontalAdvance(qtext) + 20, metrics.height() * 3, QImage::Format_RGB32);
        alone.fill(background);
        {
          QPainter painter(&alone);
          painter.setFont(qfont);
          painter.setPen(ToQColor(font.Color));
          painter.drawText(QPoint(10, metrics.height() * 2), qtext);
        }
        const int whole = InkRows(alone, alone.rect(), background);
        // Glyph edges fall on other fractions of a pixel in the cell: one row of
        // antialiasing may come or go. A cut takes more.
        EXPECT_NEAR(InkRows(image, area, background), whole, 1)
            << what << ": the text of cell (" << c << ", " << r << ") \"" << text << "\" is cut";
        ++checked;
      }
      EXPECT_GT(checked, 0) << what << ": no cell of row " << r << " could be checked";
    }
  }

  // Values wider than a zoom step's column: a six-digit price with two decimals, nine-digit
  // volumes and open interest, a change of -432073045, and a name of two characters and
  // four digits, in rows 1 and 2.
  static void SetWideValues() {
    auto& fuel = channel::CodeTable[0];
    std::memset(fuel.Name, 0, sizeof fuel.Name);
    const std::string name = platform::Utf8ToGbk("燃油2701");
    std::memcpy(fuel.Name, name.data(), name.size());
    fuel.Decimals = 2;
    auto& q = channel::QuoteTable[0];
    q.PrevSettle = 12300000;
    q.Last = 12345678;  // 123456.78
    q.High = 12345999;
    q.Low = 12300000;
    q.BidPrice1 = 12345670;
    q.AskPrice1 = 12345690;
    q.BidVolume1 = 123456789;
    q.AskVolume1 = 987654321;
    q.Volume = 432073045;
    q.OpenInterest = 987654321;
    channel::CodeTable[1].Decimals = 0;
    auto& fall = channel::QuoteTable[1];
    fall.PrevSettle = 432074045;
    fall.Last = 1000;  // a change of -432073045
  }

  // The extent of the ink in an area: the first and the last pixel column that hold some.
  static std::pair<int, int> InkColumns(const QImage& image, const QRect& area, QColor background) {
    int first = -1, last = -1;
    for (int x = area.left(); x <= area.right(); ++x) {
      for (int y = area.top(); y <= area.bottom(); ++y) {
        const QColor c(image.pixel(x, y));
        if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                std::abs(c.blue() - background.blue()) > 60) {
          if (first < 0) first = x;
          last = x;
          break;
        }
      }
    }
    return {first, last};
  }

  // Renders the table and checks that every shown cell shows its whole text: the ink in
  // the cell is as wide as the text drawn alone in the cell's font, give or take a pixel
  // of smoothing. A text cut at a side, or ended in an ellipsis, is narrower or wider.
  void ExpectEveryTextWhole(const std::string& what) {
    grid_->Focused = false;
    const QImage image = view_->Render();
    const TGridLayout layout = grid_->CalcLayout();
    std::vector<int32_t> rows, cols;
    for (int32_t r = 0; r < grid_->FixedRows(); ++r) rows.push_back(r);
    for (int32_t r = grid_->TopRow(); r <= layout.Vert.LastFullVisibleCell; ++r) rows.push_back(r);
    for (int32_t c = 0; c < grid_->FixedCols(); ++c) cols.push_back(c);
    for (int32_t c = grid_->LeftCol(); c <= layout.Horz.LastFullVisibleCell; ++c) cols.push_back(c);
    int checked = 0;
    for (const int32_t r : rows) {
      for (const int32_t c : cols) {
        const std::string& text = grid_->Cells(c, r);
        const TRect cell = grid_->CellRect(c, r);
        if (text.empty() || cell.Empty()) continue;
        // Inside the cell's edges: the text's own box, and the cell's height less its edges.
        const QRect box(cell.Left + 2, cell.Top + 1, cell.Width() - 4, cell.Height() - 2);
        const QColor background = Background(image, box);
        const TGridFont& font = grid_->GetCellFont(c, r);
        const QFont qfont = ToQFont(font);
        const QFontMetrics metrics(qfont);
        const QString qtext = QString::fromStdString(text);
        QImage alone(metrics.horizontalAdvance(qtext) + 40, metrics.height() * 2, QImage::Format_RGB32);
        alone.fill(background);
        {
          QPainter painter(&alone);
          painter.setFont(qfont);
          painter.setPen(ToQColor(font.Color));
          painter.drawText(QPoint(20, metrics.ascent() + 4), qtext);
        }
        const auto [wholeLeft, wholeRight] = InkColumns(alone, alone.rect(), background);
        const auto [left, right] = InkColumns(image, box, background);
        ASSERT_GE(wholeLeft, 0) << what << " \"" << text << "\"";
        EXPECT_NEAR(right - left, wholeRight - wholeLeft, 1)
            << what << ": cell (" << c << ", " << r << ") of width " << cell.Width() << " shows \"" << text
            << "\" cut";
        ++checked;
      }
    }
    EXPECT_GT(checked, 20) << what;
    // A column the right edge shows in part ends its texts before the edge, marked as
    // cut, rather than cut there to what reads as another value.
    const int32_t partial = layout.Horz.LastFullVisibleCell + 1;
    if (partial < grid_->ColCount() && grid_->CellRect(partial, 0).Left < image.width() - 4) {
      for (const int32_t r : rows) {
        const TRect cell = grid_->CellRect(partial, r);
        const QRect shown(cell.Left + 2, cell.Top + 1, image.width() - cell.Left - 2, cell.Height() - 2);
        const auto [left, right] = InkColumns(image, shown, Background(image, shown));
        EXPECT_LT(right, image.width() - 2) << what << ": the text of cell (" << partial << ", " << r
                                            << ") runs to the edge";
      }
    }
  }

  qerno::test::TempFolder folder_;
  TQuietHost host_;
  std::unique_ptr<TPricesGrid> grid_;
  std::unique_ptr<TPricesGridView> view_;
};

TEST_F(PricesGridViewTest, ChineseNamesTakeACjkFontThatHasTheirGlyphs) {
  for (const char* name : {"宋体", "黑体", "Arial"}) {
    const QFont font = ToQFont(TGridFont{name, 9});
    const QFontMetrics metrics(font);
    EXPECT_TRUE(metrics.inFontUcs4(U'铜')) << name << " -> " << font.family().toStdString();
    EXPECT_TRUE(metrics.inFontUcs4(U'价')) << name;
  }
  EXPECT_EQ(InstalledFamily("宋体"), "Noto Serif CJK SC");
  EXPECT_EQ(ToQFont(TGridFont{"宋体", 9}).pixelSize(), 12);
}

TEST_F(PricesGridViewTest, ShowsNamesInYellowAndRisingPricesInRedOnBlack) {
  const QImage image = view_->Render();
  ASSERT_TRUE(qerno::test::SaveScreenshot(*view_, "quote_table"));
  EXPECT_EQ(QColor(image.pixel(image.width() - 3, image.height() - 3)), QColor(Qt::black));
  EXPECT_GT(CountColor(image, 0, 1, QColor(255, 255, 0)), 20);  // the name
  // Code 4 is 60 above its settlement: red; code 0 60 below: green.
  EXPECT_GT(CountColor(image, 1, 5, QColor(230, 0, 0)), 10);
  EXPECT_GT(CountColor(image, 1, 1, QColor(0, 230, 0)), 10);
  EXPECT_EQ(CountColor(image, 1, 1, QColor(230, 0, 0)), 0);
}

TEST_F(PricesGridViewTest, ALiveItemFlashesWhiteUntilTheNextTick) {
  channel::QuoteTable[2].Last = 40300;
  TQuoteUpdateItem item{};
  item.CodeIndex = 2;
  item.FieldId = 20;
  item.Value = 40300;
  grid_->PageCommand(kPcAfterQuote, item);
  QImage image = view_->Render();
  ASSERT_TRUE(qerno::test::SaveScreenshot(*view_, "quote_table_flash"));
  EXPECT_GT(CountColor(image, 1, 3, QColor(255, 255, 255)), 10);
  for (int i = 0; i < 3; ++i) grid_->FlashTimerTick();
  image = view_->Render();
  EXPECT_EQ(CountColor(image, 1, 3, QColor(255, 255, 255)), 0);
  EXPECT_GT(CountColor(image, 1, 3, QColor(230, 0, 0)), 10);
}

using qerno::test::TPaintRecorder;

// Live items change cells many times between two frames of the screen: what a frame
// gathers is painted once, only where cells changed, and the screen then shows what a
// whole repaint shows, the flash included. A cell that gets the text it shows, in the
// flash it shows, is not painted again, and a text is shaped once however often it is
// painted.
TEST_F(PricesGridViewTest, LiveItemsArePaintedOnceAFrameWhereTheyChangedCells) {
  QWidget& screen = *view_->viewport();
  // The flashes end when this test says.
  view_->FlashTimer()->stop();
  view_->FlushFrame();
  ASSERT_TRUE(qerno::test::WaitEvents([&] { return !view_->FramePending(); }, 5000));
  // Frames held back: nothing is painted until this test flushes one.
  view_->Frame().SetInterval(3'600'000);
  view_->FlushFrame();
  QApplication::processEvents();
  TPaintRecorder recorder(screen);
  const auto send = [&](int32_t code, int field, int32_t value) {
    auto& q = channel::QuoteTable[static_cast<size_t>(code)];
    if (field == 20) q.Last = value;
    if (field == 17) q.Volume = value;
    TQuoteUpdateItem item{};
    item.CodeIndex = static_cast<uint16_t>(code);
    item.FieldId = static_cast<uint16_t>(field);
    item.Value = value;
    grid_->PageCommand(kPcAfterQuote, item);
  };
  for (int turn = 0; turn < 10; ++turn) {
    send(2, 20, 40300 + turn);
    send(4, 17, 20000 + turn);
    QApplication::processEvents();
  }
  EXPECT_EQ(recorder.paints, 0);
  const uint64_t shapedBefore = view_->TextCache().ShapedCount();
  view_->FlushFrame();
  ASSERT_TRUE(qerno::test::WaitEvents([&] { return recorder.paints > 0; }, 5000));
  QApplication::processEvents();
  EXPECT_EQ(recorder.paints, 1);
  const auto cellArea = [&](int32_t col, int32_t row) {
    const TRect r = grid_->CellRect(col, row);
    return QRect(r.Left, r.Top, r.Width(), r.Height());
  };
  const int32_t row2 = grid_->RowOfCode(2), row4 = grid_->RowOfCode(4);
  EXPECT_EQ(recorder.painted.intersected(cellArea(1, row2)), QRegion(cellArea(1, row2)));  // 最新价
  EXPECT_EQ(recorder.painted.intersected(cellArea(7, row4)), QRegion(cellArea(7, row4)));  // 成交量
  EXPECT_FALSE(recorder.painted.intersects(cellArea(0, row2)));  // the name did not change
  EXPECT_FALSE(recorder.painted.intersects(cellArea(1, grid_->RowOfCode(6))));
  // Each cell shaped its last text, not every text it had within the frame.
  EXPECT_LE(view_->TextCache().ShapedCount() - shapedBefore, 12u);
  // What the screen shows is what a whole repaint shows: the last price in its flash.
  const QImage shown = screen.screen()->grabWindow(view_->window()->winId()).toImage().convertToFormat(QImage::Format_RGB32);
  const QImage whole = view_->Render();
  const QPoint at = screen.mapTo(view_->window(), QPoint(0, 0));
  ASSERT_GE(shown.width(), at.x() + whole.width());
  EXPECT_EQ(shown.copy(QRect(at, whole.size())), whole);
  EXPECT_GT(CountColor(whole, 1, row2, QColor(255, 255, 255)), 10);
  EXPECT_EQ(grid_->Cells(1, row2), channel::PriceToText(40309, 2));

  // The same value again, the cell still in its flash: nothing to paint or shape.
  const uint64_t shapedAfter = view_->TextCache().ShapedCount();
  send(2, 20, 40309);
  EXPECT_FALSE(view_->FramePending());
  screen.repaint();
  EXPECT_EQ(view_->TextCache().ShapedCount(), shapedAfter);
  // Once the flash is over, the same value flashes again.
  for (int i = 0; i < 40; ++i) grid_->FlashTimerTick();
  ASSERT_EQ(CountColor(view_->Render(), 1, row2, QColor(255, 255, 255)), 0);
  view_->FlushFrame();
  send(2, 20, 40309);
  EXPECT_TRUE(view_->FramePending());
  EXPECT_GT(CountColor(view_->Render(), 1, row2, QColor(255, 255, 255)), 10);
}

TEST_F(PricesGridViewTest, KeysClicksAndTheScrollBarReachTheModel) {
  view_->setFocus();
  QTest::keyClick(view_.get(), Qt::Key_Down);
  EXPECT_EQ(grid_->Row(), 2);
  QTest::keyClick(view_.get(), Qt::Key_PageDown);
  EXPECT_GT(grid_->TopRow(), 1);
  QTest::keyClick(view_.get(), Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(grid_->Row(), 1);
  EXPECT_EQ(grid_->TopRow(), 1);

  QScrollBar* bar = view_->verticalScrollBar();
  EXPECT_EQ(bar->maximum(), 127);
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(grid_->TopRow() + grid_->VisibleRowCount() - 1, 60);
  EXPECT_EQ(bar->value(), 127);
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(grid_->TopRow(), 1);

  // A click on a row selects it; a click on the 最新价 header sorts... only small tables.
  const TRect cell = grid_->CellRect(0, 4);
  QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, QPoint(cell.Left + 5, cell.Top + 5));
  EXPECT_EQ(grid_->Row(), 4);
  EXPECT_EQ(channel::CurrentCodeIndex, 3);
}

TEST_F(PricesGridViewTest, AHeaderClickSortsASmallTable) {
  TQuoteTableLayout layout = *LoadLayoutFile("Config.dat");
  for (int32_t code = 12; code < 60; ++code) layout.RowOfCode[code] = -1;
  ASSERT_TRUE(SaveLayoutFile("Config.dat", layout));
  grid_->Reload();
  ASSERT_EQ(grid_->RowCount(), 13);
  const TRect header = grid_->CellRect(1, 0);
  QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, QPoint(header.Left + 20, header.Top + 5));
  double last = -1e18;
  for (int32_t r = 1; r < grid_->RowCount(); ++r) {
    const double v = std::stod(grid_->Cells(1, r));
    EXPECT_GE(v, last) << r;
    last = v;
  }
  ASSERT_TRUE(qerno::test::SaveScreenshot(*view_, "quote_table_sorted"));
}

TEST_F(PricesGridViewTest, EveryZoomStepKeepsTheTextOfEveryRowWithinItsRow) {
  // Three steps up and three down from a new table's size, one more at the smallest step,
  // then up through every step and once more at the largest.
  struct Step {
    bool larger;
    int32_t fontSize;
  } steps[] = {{true, 10},  {true, 12},  {true, 14},  {false, 12}, {false, 10}, {false, 9},  {false, 9},  {true, 10},
               {true, 12},  {true, 14},  {true, 16},  {true, 18},  {true, 20},  {true, 22},  {true, 22}};
  ExpectEveryRowFits("a new table");
  for (const Step& step : steps) {
    grid_->StepFontSize(step.larger);
    const std::string what = std::string(step.larger ? "larger" : "smaller") + " to " + std::to_string(step.fontSize);
    ASSERT_EQ(grid_->Font.Size, step.fontSize) << what;
    // Font, row height and column widths go together: no row or column keeps a size of
    // the step before.
    for (int32_t r = 0; r < grid_->RowCount(); ++r) ASSERT_EQ(grid_->RowHeight(r), grid_->DefaultRowHeight()) << what;
    for (int32_t c = 0; c < grid_->ColCount(); ++c) ASSERT_GE(grid_->ColWidth(c), grid_->DefaultColWidth()) << what;
    ExpectEveryRowFits(what);
    if (step.fontSize == 9 || step.fontSize == 22) {
      const QString name = step.fontSize == 9 ? "quote_table_smallest_step" : "quote_table_largest_step";
      ASSERT_TRUE(qerno::test::SaveScreenshot(*view_, name));
    }
  }
  // The same table showing ticks steps its rows alike, three steps each way.
  ShowTickReport();
  ASSERT_EQ(grid_->RowCount(), 31);
  for (const bool larger : {false, false, false, true, true, true}) {
    grid_->StepFontSize(larger);
    ASSERT_EQ(grid_->Mode, 3);
    ExpectEveryRowFits("the tick report at " + std::to_string(grid_->Font.Size));
  }
}

TEST_F(PricesGridViewTest, AtEveryZoomStepEveryValueAndNameShowsWhole) {
  SetWideValues();
  grid_->Reload();
  ASSERT_EQ(grid_->Cells(1, 1), "123456.78");
  ExpectEveryTextWhole("a new table");
  // Up through every step to the largest, then down through every step to the smallest.
  const bool steps[] = {true, true, true, true, true, true, true, false, false, false, false, false, false, false};
  for (const bool larger : steps) {
    grid_->StepFontSize(larger);
    const std::string what = std::string(larger ? "larger" : "smaller") + " to " + std::to_string(grid_->Font.Size);
    // A step's width is the least a column has.
    for (int32_t c = 0; c < grid_->ColCount(); ++c) ASSERT_GE(grid_->ColWidth(c), grid_->DefaultColWidth()) << what;
    ExpectEveryTextWhole(what);
    if (grid_->Font.Size == 12) {
      ASSERT_TRUE(qerno::test::SaveScreenshot(*view_, larger ? "quote_table_wide_12pt" : "quote_table_wide_12pt_back"));
    }
    if (grid_->Font.Size == 22 && larger) {
      ASSERT_TRUE(qerno::test::SaveScreenshot(*view_, "quote_table_wide_22pt"));
      // The columns scrolled into view show whole too.
      view_->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
      ASSERT_GT(grid_->LeftCol(), 0);
      ExpectEveryTextWhole(what + ", scrolled to the last column");
      view_->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    }
  }
  // A live item wider than its column widens it at once, in its bold flash too.
  TQuoteUpdateItem item{};
  item.CodeIndex = 2;
  item.FieldId = channel::kFieldVolume;
  item.Value = 2147483600;
  channel::QuoteTable[2].Volume = item.Value;
  grid_->PageCommand(kPcAfterQuote, item);
  ASSERT_TRUE(grid_->GetCellFont(7, 3).Bold);
  ExpectEveryTextWhole("a live volume of ten digits");

  // The tick report of the same table: wide prices, volumes and open interest.
  ShowTickReport();
  channel::CodeTable[2].Decimals = 2;
  std::string ticks;
  for (int i = 0; i < 20; ++i) {
    channel::TTickRecord t{};
    t.AxisMinute = static_cast<uint16_t>(240 + i);
    t.TickVolume = 400000000 + i * 2073045;
    t.TickOI = 987654321 - i * 3;
    t.TickLast = 12345678 + i;
    t.BidOffset = 1;
    t.AskOffset = 1;
    ticks.append(reinterpret_cast<const char*>(&t), sizeof t);
  }
  folder_.Write("daily/rb2505.Acm", ticks);
  grid_->Reload();
  ASSERT_EQ(grid_->RowCount(), 21);
  for (const bool larger : {true, true, true, false, false, false, false}) {
    grid_->StepFontSize(larger);
    ExpectEveryTextWhole("the tick report at " + std::to_string(grid_->Font.Size));
  }
}

TEST_F(PricesGridViewTest, TheFirstLargerStepNarrowsNoColumnOfTheOpenedTable) {
  // A table opened as a new block list is: every column 90 pixels wide.
  TQuoteTableLayout layout = *LoadLayoutFile("Config.dat");
  std::fill(std::begin(layout.ColumnWidth), std::end(layout.ColumnWidth), 90);
  ASSERT_TRUE(SaveLayoutFile("Config.dat", layout));
  grid_->Reload();
  std::vector<int32_t> opened;
  for (int32_t c = 0; c < grid_->ColCount(); ++c) opened.push_back(grid_->ColWidth(c));
  ASSERT_EQ(opened[1], 90);
  grid_->StepFontSize(true);
  ASSERT_EQ(grid_->Font.Size, 10);
  for (int32_t c = 0; c < grid_->ColCount(); ++c) EXPECT_GE(grid_->ColWidth(c), opened[static_cast<size_t>(c)]) << c;
  // Nor does a reload afterwards, nor the next larger step.
  grid_->Reload();
  grid_->StepFontSize(true);
  ASSERT_EQ(grid_->Font.Size, 12);
  for (int32_t c = 0; c < grid_->ColCount(); ++c) EXPECT_GE(grid_->ColWidth(c), opened[static_cast<size_t>(c)]) << c;
  ExpectEveryTextWhole("two steps larger");
}

TEST_F(PricesGridViewTest, AScrollBarShowsWheneverRowsOrColumnsAreOutOfView) {
  const auto outOfView = [&](bool rows) {
    const TGridLayout layout = grid_->CalcLayout();
    if (rows) return grid_->TopRow() > grid_->FixedRows() || layout.Vert.LastFullVisibleCell < grid_->RowCount() - 1;
    return grid_->LeftCol() > grid_->FixedCols() || layout.Horz.LastFullVisibleCell < grid_->ColCount() - 1;
  };
  const auto expectBars = [&](const std::string& what) {
    QApplication::processEvents();
    EXPECT_EQ(view_->verticalScrollBar()->isVisible(), outOfView(true)) << what << ": rows";
    EXPECT_EQ(view_->horizontalScrollBar()->isVisible(), outOfView(false)) << what << ": columns";
    // The cells have the room the bars leave.
    EXPECT_EQ(grid_->ClientWidth(), view_->viewport()->width()) << what;
    EXPECT_EQ(grid_->ClientHeight(), view_->viewport()->height()) << what;
  };

  // A table told its instrument (row 50 of 60) before it is laid out, in a view that
  // holds every row: all rows show, from the first.
  view_.reset();
  grid_ = std::make_unique<TPricesGrid>(&host_);
  grid_->SetMode(kQuoteListMode);
  grid_->ShowCode(49);
  ASSERT_EQ(grid_->Row(), 50);
  view_ = std::make_unique<TPricesGridView>(*grid_);
  view_->resize(890, 61 * 19 + 10);
  view_->show();
  ASSERT_TRUE(qerno::test::WaitExposed(*view_));
  expectBars("opened on row 50 with room for every row");
  EXPECT_EQ(grid_->TopRow(), 1);
  EXPECT_EQ(grid_->Row(), 50);

  view_->resize(890, 420);
  expectBars("made lower");
  EXPECT_TRUE(view_->verticalScrollBar()->isVisible());

  // At 14 points the eleven columns of 79 pixels fit beside no bar but not beside the
  // rows' bar, which then needs the columns' bar too.
  for (int i = 0; i < 3; ++i) {
    grid_->StepFontSize(true);
    expectBars("zoomed in to " + std::to_string(grid_->Font.Size));
  }
  ASSERT_EQ(grid_->DefaultColWidth(), 79);
  EXPECT_TRUE(view_->horizontalScrollBar()->isVisible());
  view_->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(grid_->CalcLayout().Horz.LastFullVisibleCell, grid_->ColCount() - 1);
  for (int i = 0; i < 3; ++i) {
    grid_->StepFontSize(false);
    expectBars("zoomed out to " + std::to_string(grid_->Font.Size));
  }
  EXPECT_EQ(grid_->LeftCol(), 0);

  // Scrolled to the end, then rows get lower or the view taller, until every row fits.
  grid_->StepFontSize(true);
  view_->resize(890, 61 * 15 + 10);  // every row at 9 points, not at 10
  view_->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
  ASSERT_GT(grid_->TopRow(), 1);
  expectBars("scrolled to the end at 10 points");
  grid_->StepFontSize(false);
  expectBars("zoomed out to 9 points at the end");
  EXPECT_EQ(grid_->TopRow(), 1);
  grid_->StepFontSize(true);
  view_->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
  ASSERT_GT(grid_->TopRow(), 1);
  view_->resize(890, 61 * 18 + 10);
  expectBars("made taller at the end");
  EXPECT_EQ(grid_->TopRow(), 1);
}

TEST_F(PricesGridViewTest, TheTickReportShowsTheNewestTickOnTop) {
  ShowTickReport();
  ASSERT_EQ(grid_->RowCount(), 31);
  EXPECT_EQ(grid_->Cells(1, 1), "09:29");  // trading minute 0 is 05:00
  EXPECT_EQ(grid_->Cells(1, 30), "09:00");
  const QImage image = view_->Render();
  ASSERT_TRUE(qerno::test::SaveScreenshot(*view_, "tick_report"));
  // Every tick row is in the plain colour: nothing of the quote list's colours stays.
  EXPECT_GT(CountColor(image, 0, 2, QColor(255, 255, 0)), 10);
  for (int32_t c = 1; c < grid_->ColCount(); ++c) {
    EXPECT_EQ(CountColor(image, c, 2, QColor(230, 0, 0)), 0) << c;
    EXPECT_EQ(CountColor(image, c, 2, QColor(0, 230, 0)), 0) << c;
  }
}

// The live ticks of a busy instrument go in at the top of the report once a frame: the
// rows below move with their pixels and only the rows that went in are painted, and the
// screen then shows what a whole repaint shows: one tick, a few, a tick without a price,
// more than the view holds, and the list scrolled down.
TEST_F(PricesGridViewTest, LiveTicksMoveTheRowsBelowThemAndPaintOnlyTheNewRows) {
  host_.caption = "报表";
  auto& q = channel::QuoteTable[2];
  int32_t volume = 0;
  folder_.Write("daily/rb2505.Acc", Ticks(40, volume));
  q.Volume = volume;
  grid_->CodeIndex = 2;
  grid_->SetMode(2);
  view_->FlashTimer()->stop();
  view_->FlushFrame();
  QApplication::processEvents();
  ASSERT_GT(grid_->RowCount(), 40);
  QWidget& screen = *view_->viewport();
  view_->Frame().SetInterval(3'600'000);
  const auto trade = [&](int n, bool priced) {
    for (int i = 0; i < n; ++i) {
      q.Volume += 2;
      q.Last = priced ? 40000 + (q.Volume % 9) * 10 : 0;
      TQuoteUpdateItem item{};
      item.CodeIndex = 2;
      item.FieldId = 17;
      item.Minute = 300;
      grid_->PageCommand(kPcAfterQuote, item);
    }
  };
  const int rowHeight = grid_->CellRect(1, 2).Top - grid_->CellRect(1, 1).Top;
  const struct {
    const char* what;
    int trades;
    bool priced;
    int scrollTo;  // the first scrolling row, 0 to leave it
  } steps[] = {
      {"one tick", 1, true, 0},   {"three ticks", 3, true, 0},       {"a tick without a price", 1, false, 0},
      {"two after it", 2, true, 0}, {"more than the view holds", 30, true, 0}, {"scrolled down", 2, true, 10},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.scrollTo > 0) {
      grid_->SetTopRow(step.scrollTo);
      view_->FlushFrame();
      QApplication::processEvents();
    }
    const int32_t rowsBefore = grid_->RowCount();
    TPaintRecorder recorder(screen);
    trade(step.trades, step.priced);
    view_->FlushFrame();
    ASSERT_TRUE(qerno::test::WaitEvents([&] { return recorder.paints > 0; }, 5000));
    QApplication::processEvents();
    ASSERT_EQ(grid_->RowCount(), rowsBefore + step.trades);
    if (step.trades <= 3 && step.scrollTo == 0) {
      // The rows that went in and little more: not the table.
      const QRect bounds = recorder.painted.boundingRect();
      EXPECT_LE(bounds.height(), (step.trades + 2) * rowHeight) << bounds.top() << " " << bounds.bottom();
    }
    const QImage shown = screen.screen()->grabWindow(view_->window()->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage whole = view_->Render();
    const QPoint at = screen.mapTo(view_->window(), QPoint(0, 0));
    ASSERT_EQ(shown.copy(QRect(at, whole.size())), whole);
  }
}

}  // namespace
}  // namespace qerno::quotetable

namespace qerno::quotetable {
namespace {

// A text drawn from the view's cache of shaped texts lands on the pixels the painter's own
// layout gives it: each alignment, a bold face, a row too low for its line, a text cut
// with an ellipsis, and Chinese; on a cell's plain ground, where the text is copied from
// its tile, on another ground, where it is not, and on a ground something else was drawn on.
TEST(GridTextCacheTest, CachedTextsArePaintedAsThePainterLaysThemOut) {
  TGridTextCache cache;
  enum class TGround { kNone, kFilled, kFilledThenLined };
  const auto paint = [&](bool cached, TGround ground) {
    QImage image(360, 200, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    std::unique_ptr<TQtGridCanvas> canvas =
        cached ? std::make_unique<TQtGridCanvas>(painter, QRegion(image.rect()), cache)
               : std::make_unique<TQtGridCanvas>(painter, image.rect());
    TGridFont font;
    font.Name = "宋体";
    font.Size = 9;
    font.Color = clYellow;
    TGridFont bold = font;
    bold.Bold = true;
    bold.Size = 12;
    bold.Color = clRed;
    const struct {
      TRect cell;
      const char* text;
      const TGridFont* font;
      TTextAlign align;
    } cells[] = {{{0, 0, 120, 18}, "40300.5", &font, TTextAlign::alRight},
                 {{120, 0, 240, 18}, "▲12", &font, TTextAlign::alCenter},
                 {{240, 0, 360, 18}, "沪铜2501", &font, TTextAlign::alLeft},
                 {{0, 40, 120, 52}, "123456", &bold, TTextAlign::alRight},  // too low for its line
                 {{120, 40, 160, 58}, "123456789.25", &font, TTextAlign::alRight},  // cut
                 {{0, 80, 200, 100}, "-0.25%", &bold, TTextAlign::alCenter},
                 {{200, 80, 261, 100}, "-0.25%", &bold, TTextAlign::alCenter}};  // half a pixel over
    for (int round = 0; round < 2; ++round) {
      for (const auto& c : cells) {
        const TRect box{c.cell.Left + 2, c.cell.Top + 2, c.cell.Right - 2, c.cell.Bottom - 2};
        // Grounds of their own: the program's kept text pixels are the other grids' too.
        if (ground != TGround::kNone) canvas->FillRect(c.cell, round == 0 ? TColor{0x503010} : TColor{0x102030});
        if (ground == TGround::kFilledThenLined) {
          canvas->DrawLines({{{c.cell.Left, c.cell.Top + 6}, {c.cell.Right, c.cell.Top + 6}}}, clSilver, 1);
        }
        canvas->DrawText(box, c.cell, c.text, *c.font, c.align, TWordwrap::ww_none);
      }
    }
    return image;
  };
  for (const TGround ground : {TGround::kNone, TGround::kFilled, TGround::kFilledThenLined}) {
    SCOPED_TRACE(static_cast<int>(ground));
    const QImage plain = paint(false, ground);
    EXPECT_EQ(paint(true, ground), plain);
    // Drawn again from what the cache kept.
    EXPECT_EQ(paint(true, ground), plain);
  }
  // Each text shaped once, whether it fits or is cut, however often it is painted; the
  // texts that fit drawn once on each plain ground they had, and copied after.
  EXPECT_EQ(cache.ShapedCount(), 6u);
  EXPECT_EQ(cache.TilesDrawn(), 2u * 6u);
}

TEST(GridViewEditorTest, TheEditorSitsOnItsCellLooksLikeItAndEnterOrEscapeEndIt) {
  TStringAlignGrid grid;
  grid.SetOptions(grid.Options() | goEditing);
  grid.SetCells(1, 1, "old");
  grid.SetAlign(TPropStore::Col, 1, 0, TTextAlign::alRight);
  TGridView view(grid);
  view.resize(400, 200);
  view.show();
  ASSERT_TRUE(qerno::test::WaitExposed(view));
  view.setFocus();
  grid.Focused = true;
  QTest::keyClick(&view, Qt::Key_F2);
  QLineEdit* editor = view.viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(editor->isVisible());
  const TRect cell = grid.CellRect(1, 1);
  EXPECT_EQ(editor->geometry(), QRect(cell.Left, cell.Top, cell.Width(), cell.Height()));
  EXPECT_TRUE(editor->alignment() & Qt::AlignRight);
  EXPECT_EQ(editor->text(), "old");
  editor->selectAll();
  QTest::keyClicks(editor, "42.5");
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_EQ(grid.Cells(1, 1), "old");
  EXPECT_FALSE(editor->isVisible());
  QTest::keyClick(&view, Qt::Key_F2);
  editor->selectAll();
  QTest::keyClicks(editor, "42.5");
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(grid.Cells(1, 1), "42.5");
  EXPECT_FALSE(editor->isVisible());
}

// An aligned-cell grid with the cell text limit of a test.
class TLimitedGrid : public TStringAlignGrid {
 public:
  int32_t limit = 0;

 protected:
  int32_t GetEditLimit() override { return limit; }
};

struct TEditorFixture {
  explicit TEditorFixture(int32_t limit) : view(grid) {
    grid.limit = limit;
    grid.SetOptions(grid.Options() | goEditing);
    grid.SetCells(1, 1, "old");
    grid.SetCells(1, 2, "below");
    view.resize(400, 200);
    view.show();
    view.activateWindow();
    EXPECT_TRUE(qerno::test::WaitExposed(view));
    view.setFocus();
    grid.Focused = true;
  }
  QLineEdit* Open() {
    QTest::keyClick(&view, Qt::Key_F2);
    QLineEdit* editor = view.viewport()->findChild<QLineEdit*>();
    EXPECT_NE(editor, nullptr);
    return editor;
  }
  TLimitedGrid grid;
  TGridView view;
};

TEST(GridViewEditorTest, F2InsertAndArrowsInTheEditorFollowTheGridsRules) {
  TEditorFixture f(0);
  QLineEdit* editor = f.Open();
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(editor->isVisible());
  EXPECT_EQ(editor->selectedText(), "old");  // opens with its text selected
  QTest::keyClick(editor, Qt::Key_F2);
  EXPECT_FALSE(editor->hasSelectedText());
  EXPECT_EQ(editor->cursorPosition(), 3);
  QTest::keyClicks(editor, "er");
  EXPECT_EQ(f.grid.Cells(1, 1), "older");
  QTest::keyClick(editor, Qt::Key_Insert);  // the grid's, not the edit's
  EXPECT_TRUE(editor->isVisible());
  EXPECT_EQ(editor->text(), "older");
  QTest::keyClick(editor, Qt::Key_Down);  // the grid moves on; the editor follows
  EXPECT_EQ(f.grid.Row(), 2);
  EXPECT_TRUE(editor->isVisible());
  EXPECT_EQ(editor->text(), "below");
  EXPECT_EQ(editor->geometry().top(), f.grid.CellRect(1, 2).Top);
  EXPECT_EQ(f.grid.Cells(1, 1), "older");
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_FALSE(editor->isVisible());
  EXPECT_EQ(f.grid.Cells(1, 2), "below");
  // A character typed on the grid opens the editor with it.
  QTest::keyClick(&f.view, Qt::Key_Z, Qt::NoModifier);
  ASSERT_TRUE(editor->isVisible());
  EXPECT_EQ(editor->text(), "z");
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_FALSE(editor->isVisible());
  EXPECT_EQ(f.grid.Cells(1, 2), "z");
}

TEST(GridViewEditorTest, APressOnTheEditorRightAfterThePressThatOpenedItIsADoubleClick) {
  TEditorFixture f(0);
  int doubles = 0;
  f.grid.OnDblClick = [&] { ++doubles; };
  QLineEdit* editor = f.Open();  // opened by a key: no press before
  ASSERT_NE(editor, nullptr);
  QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(doubles, 0);
  f.grid.HideEditor();
  const TRect cell = f.grid.CellRect(1, 1);
  QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, QPoint(cell.Left + 5, cell.Top + 5));
  ASSERT_TRUE(editor->isVisible());  // a press on the current cell opens the editor
  QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(doubles, 1);
  EXPECT_TRUE(editor->isVisible());
  QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(6, 5));  // the grid's press counts once
  EXPECT_EQ(doubles, 1);
}

TEST(GridViewEditorTest, PastingAndDeletingStopAtReadOnlyCellsAndAtTheCellLimit) {
  struct Case {
    const char* name;
    int32_t limit;
    std::function<void(QLineEdit*)> keys;
    QString expected;
  } cases[] = {
      {"ctrl v, read-only", -1, [](QLineEdit* e) { QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier); }, "old"},
      {"shift insert, read-only", -1, [](QLineEdit* e) { QTest::keyClick(e, Qt::Key_Insert, Qt::ShiftModifier); },
       "old"},
      {"ctrl x, read-only", -1, [](QLineEdit* e) { QTest::keyClick(e, Qt::Key_X, Qt::ControlModifier); }, "old"},
      {"backspace, read-only", -1, [](QLineEdit* e) { QTest::keyClick(e, Qt::Key_Backspace); }, "old"},
      {"delete, read-only", -1, [](QLineEdit* e) { QTest::keyClick(e, Qt::Key_Delete); }, "old"},
      {"typing, read-only", -1, [](QLineEdit* e) { QTest::keyClicks(e, "new"); }, "old"},
      {"ctrl v within the limit of 4", 4, [](QLineEdit* e) { QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier); },
       "1234"},
      {"ctrl v without a limit", 0, [](QLineEdit* e) { QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier); },
       "123456"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TEditorFixture f(c.limit);
    QApplication::clipboard()->setText("123456");
    QLineEdit* editor = f.Open();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->isVisible());
    editor->selectAll();
    c.keys(editor);
    EXPECT_EQ(editor->text(), c.expected);
    EXPECT_EQ(QString::fromStdString(f.grid.Cells(1, 1)), c.expected);
  }
}

TEST(GridViewTest, AOneColumnGridScrollsByTheWidthOfZeroInItsFont) {
  for (const int points : {9, 24}) {
    TStringGrid grid;
    grid.SetFixedCols(0);
    grid.SetColCount(1);
    grid.SetColWidth(0, 2000);
    grid.Font.Size = points;
    TGridView view(grid);
    view.resize(300, 120);
    view.show();
    ASSERT_TRUE(qerno::test::WaitExposed(view));
    const int zero = QFontMetrics(ToQFont(grid.Font)).horizontalAdvance("0");
    ASSERT_GT(zero, 0);
    view.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(grid.ColOffset(), zero) << points;
    view.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(grid.ColOffset(), 2 * zero) << points;
  }
}

TEST(GridViewTest, SizingAndMoveLinesAreDottedOverTheCells) {
  TStringAlignGrid grid;
  grid.SetOptions(grid.Options() | goColSizing | goRowMoving);
  grid.SetColCount(6);
  grid.SetRowCount(8);
  for (int32_t c = 0; c < 6; ++c) {
    for (int32_t r = 0; r < 8; ++r) grid.SetCells(c, r, std::to_string(c * 10 + r));
  }
  TGridView view(grid);
  view.resize(6 * 65, 8 * 25);
  view.show();
  ASSERT_TRUE(qerno::test::WaitExposed(view));
  const QImage plain = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Column 2's border is its line pixel at x = 194; drag it to x = 230.
  grid.MouseDown(TMouseButton::mbLeft, 0, 194, 5);
  grid.MouseMove(0, 230, 5);
  ASSERT_TRUE(qerno::test::SaveScreenshot(view, "grid_sizing_line"));
  QImage sizing = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
  int black = 0, white = 0;
  const int bottom = grid.CalcLayout().Vert.GridBoundary;
  for (int y = 0; y < sizing.height(); ++y) {
    const QRgb at = sizing.pixel(230, y) & 0xFFFFFF;
    if (y < bottom) {
      black += at == 0x000000;
      white += at == 0xFFFFFF;
    } else {
      EXPECT_EQ(sizing.pixel(230, y), plain.pixel(230, y));  // the line ends with the cells
    }
    EXPECT_EQ(sizing.pixel(240, y), plain.pixel(240, y));  // nothing beside the line
  }
  // Dotted in black and white across the header and the data rows alike.
  EXPECT_GT(black, bottom / 3);
  EXPECT_GT(white, bottom / 3);
  grid.MouseUp(TMouseButton::mbLeft, 0, 230, 5);
  EXPECT_EQ(grid.ColWidth(2), 100);

  // Row 2 dragged below row 5: a 5-pixel line under row 5 across the whole width.
  grid.MouseDown(TMouseButton::mbLeft, 0, 5, 2 * 25 + 10);
  grid.MouseMove(0, 5, 5 * 25 + 10);
  ASSERT_TRUE(qerno::test::SaveScreenshot(view, "grid_move_line"));
  const QImage moving = view.Render();
  const int lineY = grid.CellRect(0, 5).Bottom;
  int rows = 0;
  for (int dy = -3; dy <= 3; ++dy) {
    int differ = 0;
    for (int x = 0; x < moving.width(); ++x) differ += moving.pixel(x, lineY + dy) != plain.pixel(x, lineY + dy);
    if (differ > moving.width() / 4) ++rows;
  }
  EXPECT_EQ(rows, 5);
  grid.CancelMode();
}

}  // namespace
}  // namespace qerno::quotetable

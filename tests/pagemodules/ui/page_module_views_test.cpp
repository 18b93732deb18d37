// The small page modules on screen, offscreen: what each paints (with Chinese in a CJK
// face), the clicks they take, the label dialog, and their registration as module kinds.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "mainwin/pages/page_layout_store.h"
#include "pagemodules/module_switches.h"
#include "pagemodules/ui/accept_list_view.h"
#include "pagemodules/ui/base_graph_view.h"
#include "pagemodules/ui/frm_label_cfg.h"
#include "pagemodules/ui/label_graph_view.h"
#include "pagemodules/ui/prices_stats_view.h"
#include "pagemodules/ui/register_page_modules.h"
#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/cell_format.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/quote_fields.h"
#include "support/paint_recorder.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"
#include "ui_frm_label_cfg.h"

namespace qerno::pagemodules {
namespace {

constexpr int kCode = 3;

std::string BoardLayout() {
  // Two columns: open, high, low, last, volume, open interest, bid and ask.
  TLabelPlaces places;
  places.fill({-1, -1});
  const struct {
    int field, column, row;
  } placed[] = {{1, 0, 0}, {3, 0, 1}, {4, 0, 2}, {20, 1, 0}, {26, 1, 1}, {27, 1, 2},
                {5, 0, 4}, {6, 1, 4},  {17, 0, 5}, {19, 1, 5}, {2, 0, 3}, {21, 1, 3}};
  for (const auto& p : placed) {
    places[static_cast<size_t>(p.field)] = {p.column ? kRightColumnX : kLeftColumnX, p.row * 20 + 38};
  }
  std::string bytes(kLabelCfgBytes, '\0');
  std::memcpy(bytes.data(), places.data(), bytes.size());
  return bytes;
}

// A tick list of the test instrument, shown in a view of 260 x 200.
struct ShownTickList {
  explicit ShownTickList(bool showName) {
    list.SetCodeIndex(kCode);
    list.ShowName = showName;
    view.resize(260, 200);
    view.show();
    QApplication::processEvents();
  }
  TAcceptListGraph list;
  TAcceptListView view{list};
};

class PageModuleViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    channel::ResetTitles();
    channel::ResetSessionGlobals();
    ModuleSwitches() = {};
    channel::KBG = 0;
    channel::TCodeEntry& e = channel::CodeTable[kCode];
    const std::string name = platform::Utf8ToGbk("沪深主力");
    std::memcpy(e.Name, name.data(), name.size());
    std::memcpy(e.Code, "IF0001", 6);
    std::memcpy(e.TradeCode, "IF2612", 6);
    e.Kind = 5;
    e.Decimals = 1;
    channel::TQuoteRecord& q = channel::QuoteTable[kCode];
    q.CodeIndex = kCode;
    q.Open = 39800;
    q.High = 40250;
    q.Low = 39710;
    q.PrevClose = 39850;
    q.PrevSettle = 39900;
    q.Last = 40120;
    q.Volume = 125430;
    q.OpenInterest = 98120;
    q.BidPrice1 = 40118;
    q.AskPrice1 = 40122;
    q.BidVolume1 = 12;
    q.AskVolume1 = 7;
    folder_.Write("futures/labelcfg.dat", BoardLayout());
    std::string lines(kLabelLineBytes, '\0');
    const int32_t y = 116;
    std::memcpy(lines.data(), &y, sizeof y);
    folder_.Write("futures/LabelLine.dat", lines);
  }
  void TearDown() override {
    channel::CodeTable[kCode] = {};
    channel::QuoteTable[kCode] = {};
    mainwin::ClearLayoutModuleKinds();
    ModuleSwitches() = {};
  }

  qerno::test::TempFolder folder_;
};

// Pixels of a colour in an image.
int CountColor(const QImage& image, QColor color) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y) == color;
  }
  return n;
}

TEST_F(PageModuleViewsTest, TheLabelBoardPaintsItsFieldsAndTakesCtrlClicksAndTheDialog) {
  TLabelGraph board;
  board.SetCodeIndex(kCode);
  TLabelGraphView view(board);
  view.resize(260, 170);
  view.show();
  board.ApplyQuote({600, kCode, channel::kFieldLast, 40130});
  const QImage frame = view.grab().toImage();
  ASSERT_TRUE(qerno::test::SaveScreenshot(view, "label_board"));
  EXPECT_GT(CountColor(frame, QColor(0, 255, 255)), 50);  // captions in aqua
  EXPECT_GT(CountColor(frame, QColor(230, 0, 0)), 10);    // the last price above settlement
  EXPECT_GT(CountColor(frame, QColor(180, 0, 0)), 200);   // separator and bottom lines

  // Ctrl-click picks the open, the next one the last price: their places swap.
  const TLabelPlace open = board.Places[1];
  const TLabelPlace last = board.Places[20];
  QTest::mouseClick(&view, Qt::LeftButton, Qt::ControlModifier, QPoint(20, open.y + 5));
  QTest::mouseClick(&view, Qt::LeftButton, Qt::ControlModifier, QPoint(140, last.y + 5));
  EXPECT_EQ(board.Places[1].x, last.x);
  EXPECT_EQ(board.Places[20].x, open.x);

  // The right button opens the dialog only where the settings allow it.
  int opened = 0;
  view.OpenDialog = [&](TLabelGraph&) { ++opened; };
  QTest::mouseClick(&view, Qt::RightButton);
  EXPECT_EQ(opened, 0);
  ModuleSwitches().LabelCfg_Enabled = true;
  QTest::mouseClick(&view, Qt::RightButton);
  EXPECT_EQ(opened, 1);
}

// A list of whole quotes (some a second on 2.0) repaints the board on screen, but draws
// again only the fields whose value it changed (and their neighbours where they touch);
// one that comes after the board's look changed (here its background) draws it whole.
// Either way the board shows what a board painted afresh shows.
TEST_F(PageModuleViewsTest, AQuoteListDrawsOnlyTheBoardsChangedFieldsAgain) {
  TLabelGraph board;
  board.SetCodeIndex(kCode);
  TLabelGraphView view(board);
  view.resize(260, 170);
  qerno::test::TPaintRecorder recorder(view);
  view.show();
  ASSERT_TRUE(qerno::test::WaitEvents([&] { return recorder.paints > 0; }, 5000));
  const uint64_t whole = view.FieldsDrawn();
  ASSERT_GE(whole, 12u);
  const auto quoteList = [&] {
    recorder.paints = 0;
    recorder.painted = QRegion();
    board.PageCommand(mainwin::pcRepaint, {});
    return qerno::test::WaitEvents([&] { return recorder.paints > 0; }, 5000);
  };
  // The board as a new view of another board of the instrument paints it.
  const auto freshFrame = [&] {
    TLabelGraph other;
    other.SetCodeIndex(kCode);
    TLabelGraphView fresh(other);
    fresh.resize(view.size());
    fresh.grab();
    return fresh.Frame();
  };

  // Nothing changed: the frame is copied to the screen, no field drawn.
  uint64_t before = view.FieldsDrawn();
  ASSERT_TRUE(quoteList());
  EXPECT_EQ(recorder.painted, QRegion(view.rect()));
  EXPECT_EQ(view.FieldsDrawn(), before);

  channel::QuoteTable[kCode].Last = 40160;
  before = view.FieldsDrawn();
  ASSERT_TRUE(quoteList());
  EXPECT_EQ(recorder.painted, QRegion(view.rect()));
  const uint64_t drawn = view.FieldsDrawn() - before;
  EXPECT_GE(drawn, 1u);
  EXPECT_LT(drawn, whole);
  EXPECT_EQ(view.Frame(), freshFrame());

  channel::KBG = 0x400000;
  channel::QuoteTable[kCode].Last = 40170;
  before = view.FieldsDrawn();
  ASSERT_TRUE(quoteList());
  EXPECT_EQ(view.FieldsDrawn() - before, whole);
  EXPECT_EQ(view.Frame(), freshFrame());
}

TEST_F(PageModuleViewsTest, TheLabelDialogFillsItsControlsAndConfirmsOntoTheBoard) {
  TLabelGraph board;
  board.SetCodeIndex(kCode);
  TfrmLabelCFG dialog(board);
  dialog.show();
  Ui::frmLabelCFG& form = dialog.Form();
  ASSERT_EQ(form.lstboxType->count(), 73);
  EXPECT_EQ(form.ListBox_Line->count(), 5);
  // Nothing chosen: 确认 leaves the board as it is.
  const TLabelPlaces before = board.Places;
  form.Button2->click();
  EXPECT_EQ(std::memcmp(before.data(), board.Places.data(), sizeof before), 0);

  form.lstboxType->setCurrentRow(20);
  EXPECT_TRUE(form.CheckBox1->isChecked());
  EXPECT_EQ(form.ComboBox1->currentText(), "右边");
  EXPECT_EQ(form.edtH->text(), "1");
  form.ComboBox1->setCurrentIndex(0);
  form.edtH->setText("7");
  form.Button2->click();
  EXPECT_EQ(board.Places[20].x, kLeftColumnX);
  EXPECT_EQ(board.Places[20].y, 7 * 20 + 18);
  ASSERT_TRUE(qerno::test::SaveScreenshot(dialog, "label_dialog"));
}

TEST_F(PageModuleViewsTest, TheTickListPaintsRowsWithCountsOrHints) {
  ShownTickList shown(true);
  auto& [list, view] = shown;
  EXPECT_EQ(list.MaxRows(), 9);
  channel::TQuoteRecord& q = channel::QuoteTable[kCode];
  for (int i = 0; i < 12; ++i) {
    list.ApplyQuote({static_cast<uint16_t>(600 + i), kCode, channel::kFieldVolume, q.Volume + 2 + i});
    q.Volume += 2 + i;
    q.OpenInterest += (i % 3) - 1;
  }
  EXPECT_EQ(list.Rows.size(), 9u);
  QImage frame = view.grab().toImage();
  ASSERT_TRUE(qerno::test::SaveScreenshot(view, "tick_list"));
  EXPECT_GT(CountColor(frame, QColor(255, 255, 0)), 100);  // title and volumes

  QTest::mouseDClick(&view, Qt::LeftButton);
  EXPECT_FALSE(list.ShowName);
  QTest::mouseClick(&view, Qt::RightButton);
  EXPECT_TRUE(list.TradeHintMode);
  ModuleSwitches().OpenFlatVolX2 = true;
  ASSERT_TRUE(qerno::test::SaveScreenshot(view, "tick_list_hints"));
}

// Trades move the rows up: the rows already drawn move with them in the frame and only the
// rows that show something new are drawn, and the frame is what a whole paint draws, for
// one trade, a few, more than the list holds, nothing new, a title toggled and the hints.
TEST_F(PageModuleViewsTest, TradesDrawOnlyTheRowsThatShowSomethingNew) {
  // A market the test runs again from its start for each picture of a whole paint: every
  // trade moves the quote and reaches a list as the live road hands it an item, before the
  // quote holds the item's total, so the list counts the trade's lots from the total it held.
  const channel::TQuoteRecord opening = channel::QuoteTable[kCode];
  struct Market {
    channel::TQuoteRecord& q = channel::QuoteTable[kCode];
    uint16_t time = 600;
    void Trade(TAcceptListGraph& list, int n) {
      for (int i = 0; i < n; ++i) {
        const int32_t total = q.Volume + Lots(time);
        q.Last += (time % 3) - 1;
        q.OpenInterest += (time % 3) - 1;
        list.ApplyQuote({time++, kCode, channel::kFieldVolume, total});
        q.Volume = total;
      }
    }
    static int Lots(uint16_t time) { return 2 + time % 5; }
  };
  const struct Step {
    const char* what;
    int trades;
    std::function<void(TAcceptListGraph&)> change;
    uint64_t leastRows, mostRows;  // drawn by the paint after it
  } steps[] = {
      {"one trade", 1, {}, 1, 2},
      {"three trades", 3, {}, 3, 4},
      {"nothing new", 0, {}, 0, 0},
      {"more than the list holds", 30, {}, 9, 10},
      {"the title", 1, [](TAcceptListGraph& l) { l.ShowName = false; }, 9, 10},
      {"one more trade", 1, {}, 1, 2},
      {"the hints", 2, [](TAcceptListGraph& l) { l.TradeHintMode = true; }, 9, 10},
      {"two with hints", 2, {}, 2, 3},
  };
  constexpr int kFirstTrades = 12;
  // What a list shown afresh draws in its first paint, the trades and changes up to step
  // `last` handed to it: every row drawn whole. (A resize paints whole too, but it loads
  // the list again, which is not what is checked here.)
  const auto wholePaint = [&](size_t last) {
    const channel::TQuoteRecord now = channel::QuoteTable[kCode];
    channel::QuoteTable[kCode] = opening;
    ShownTickList fresh(true);
    Market market;
    market.Trade(fresh.list, kFirstTrades);
    for (size_t i = 0; i <= last; ++i) {
      market.Trade(fresh.list, steps[i].trades);
      if (steps[i].change) steps[i].change(fresh.list);
    }
    QApplication::processEvents();
    const QImage image = fresh.view.grab().toImage();
    EXPECT_EQ(std::memcmp(&channel::QuoteTable[kCode], &now, sizeof now), 0) << "the market ran otherwise";
    channel::QuoteTable[kCode] = now;
    return image;
  };

  ShownTickList shown(true);
  auto& [list, view] = shown;
  Market market;
  market.Trade(list, kFirstTrades);
  ASSERT_EQ(list.Rows.size(), list.MaxRows());
  view.repaint();
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE(step.what);
    const TAcceptListRecord lastBefore = list.Rows.back();
    market.Trade(list, step.trades);
    if (step.change) step.change(list);
    // Every trade is a row, the last one the last trade's.
    ASSERT_EQ(list.Rows.size(), list.MaxRows());
    if (step.trades > 0) {
      EXPECT_EQ(list.Rows.back().Volume, std::to_string(Market::Lots(market.time - 1)));
      EXPECT_NE(list.Rows.back().Time, lastBefore.Time);
    }
    // The rows drawn by the paint the frame pacer may deliver first, or by the one asked.
    const uint64_t before = view.RowsDrawn();
    QApplication::processEvents();
    view.repaint();
    EXPECT_GE(view.RowsDrawn() - before, step.leastRows);
    EXPECT_LE(view.RowsDrawn() - before, step.mostRows);
    ASSERT_EQ(view.grab().toImage(), wholePaint(i));
  }
}

TEST_F(PageModuleViewsTest, ATickRowValueTooWideForItsColumnStopsAtTheNext) {
  ShownTickList shown(false);
  auto& [list, view] = shown;
  TAcceptListRecord row;
  row.Time = "09:30";
  row.Price = channel::PriceToText(INT32_MAX, kCode);  // above the previous settlement: red
  row.Color = 0x00C000;                                   // the arrow in green
  list.Rows.assign(1, row);
  const QImage frame = view.grab().toImage();
  const auto reddish = [](QColor c) { return c.red() > 100 && c.green() < 60 && c.blue() < 60; };
  int inPrice = 0, pastPrice = 0;
  for (int y = TAcceptListGraph::kTitleHeight; y < TAcceptListGraph::kTitleHeight + TAcceptListGraph::kRowHeight; ++y) {
    for (int x = 0; x < frame.width(); ++x) {
      if (!reddish(frame.pixelColor(x, y))) continue;
      (x < 138 ? inPrice : pastPrice) += 1;
    }
  }
  EXPECT_GT(inPrice, 20);
  EXPECT_EQ(pastPrice, 0);  // nothing of the price in the volume column
}

// The ink of an area: its first and last pixel columns that stand out of a black or dark
// background (-1 when none).
std::pair<int, int> InkColumns(const QImage& image, int left, int right, int top, int bottom) {
  int first = -1, last = -1;
  for (int x = std::max(0, left); x < std::min(right, image.width()); ++x) {
    for (int y = std::max(0, top); y < std::min(bottom, image.height()); ++y) {
      const QColor c = image.pixelColor(x, y);
      if (std::max({c.red(), c.green(), c.blue()}) > 96) {
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
  }
  return {first, last};
}

// Values too wide for the columns of the small modules: shown whole in a smaller face or
// ended in an ellipsis, never cut unmarked by a column's end or the module's edge, where
// the digits left would read as another value.
TEST_F(PageModuleViewsTest, ValuesTooWideForTheirPlaceAreNeverCutUnmarked) {
  const int row = TAcceptListGraph::kTitleHeight;
  const int rowEnd = row + TAcceptListGraph::kRowHeight;
  {
    SCOPED_TRACE("tick list");
    ShownTickList shown(false);
    auto& [list, view] = shown;
    TAcceptListRecord wide;
    wide.Time = "09:30";
    wide.Price = channel::PriceToText(INT32_MAX, kCode);
    wide.Volume = "432073045";
    wide.Open = "216036522";
    wide.Close = "216036523";
    list.Rows.assign(1, wide);
    const QImage frame = view.grab().toImage();
    ASSERT_TRUE(qerno::test::SaveScreenshot(view, "tick_list_wide_values"));
    // Each column's text ends before the next column starts (price at 68, volume at 138,
    // open at 188, close at 228) and the close before the edge; the price stays whole,
    // at least as wide as drawn alone in the smallest face.
    const struct {
      int left, right;
    } columns[] = {{68, 138}, {138, 188}, {188, 228}, {228, 260}};
    for (const auto& column : columns) {
      const auto [first, last] = InkColumns(frame, column.left, column.right, row, rowEnd);
      EXPECT_GE(first, column.left) << column.left;
      EXPECT_LT(last, column.right - 1) << column.left;
    }
    QImage alone(260, 40, QImage::Format_RGB32);
    alone.fill(Qt::black);
    {
      QPainter painter(&alone);
      QFont smallest = ModuleFont(kSmallestFittedPoints);
      painter.setFont(smallest);
      painter.setPen(Qt::white);
      DrawPriceText(painter, 10, 10, wide.Price);
    }
    const auto [wholeFirst, wholeLast] = InkColumns(alone, 0, 260, 0, 40);
    const auto [priceFirst, priceLast] = InkColumns(frame, 68, 138, row, rowEnd);
    EXPECT_GE(priceLast - priceFirst, wholeLast - wholeFirst - 1) << wide.Price;
  }
  {
    SCOPED_TRACE("trade statistics");
    TPricesStats stats;
    stats.SetCodeIndex(kCode);
    TPricesStatsView view(stats);
    view.resize(320, 260);
    view.show();
    stats.Records.push_back({40120, 400000000, 10000000, 200000000});
    stats.Records.push_back({40115, 300000000, -20000000, 100000000});
    const QImage frame = view.grab().toImage();
    ASSERT_TRUE(qerno::test::SaveScreenshot(view, "trade_stats_wide_values"));
    for (int y = 0; y + 12 <= frame.height(); y += 12) {
      EXPECT_LT(InkColumns(frame, 0, frame.width(), y, y + 12).second, frame.width() - 1) << "at y " << y;
    }
  }
  {
    SCOPED_TRACE("simple label");
    channel::QuoteTable[kCode].Volume = 432073045;
    channel::QuoteTable[kCode].OpenInterest = 987654321;
    TSimpleLabel label;
    label.SetCodeIndex(kCode);
    TSimpleLabelView view(label);
    view.show();
    // Widths that end the label in a field's digits, wherever its glyphs fall.
    for (int width = 270; width <= 320; width += 5) {
      view.resize(width, 30);
      const QImage frame = view.grab().toImage();
      EXPECT_LT(InkColumns(frame, 0, frame.width(), 0, frame.height()).second, frame.width() - 1) << width;
    }
    ASSERT_TRUE(qerno::test::SaveScreenshot(view, "simple_label_wide_values"));
  }
}

TEST_F(PageModuleViewsTest, TheTradeStatisticsPaintTheRequestTextThenTheirBars) {
  TPricesStats stats;
  stats.SetCodeIndex(kCode);
  TPricesStatsView view(stats);
  view.resize(320, 260);
  view.show();
  const QImage waiting = view.grab().toImage();
  ASSERT_TRUE(qerno::test::SaveScreenshot(view, "trade_stats_waiting"));
  EXPECT_GT(CountColor(waiting, QColor(255, 255, 255)), 30);

  for (int i = 0; i < 12; ++i) {
    stats.Records.push_back({40080 + i * 5, 40 + (i * 37) % 90, (i % 5) * 6 - 10, 20 + i});
  }
  stats.Records.push_back({40120, 150, 30, 70});
  std::sort(stats.Records.begin(), stats.Records.end(), [](auto& a, auto& b) { return a.Price > b.Price; });
  const QImage frame = view.grab().toImage();
  ASSERT_TRUE(qerno::test::SaveScreenshot(view, "trade_stats"));
  EXPECT_GT(CountColor(frame, QColor(0, 0, 255)), 100);    // opened bars
  EXPECT_GT(CountColor(frame, QColor(0, 128, 128)), 10);   // the row of the last price
}

TEST_F(PageModuleViewsTest, TheSimpleLabelShowsItsLockInItsColour) {
  TSimpleLabel label;
  label.SetCodeIndex(kCode);
  TSimpleLabelView view(label);
  view.resize(400, 30);
  view.show();
  EXPECT_GT(CountColor(view.grab().toImage(), QColor(255, 255, 0)), 20);
  QTest::mouseClick(&view, Qt::LeftButton, Qt::ControlModifier);
  EXPECT_TRUE(label.Locked);
  const QImage locked = view.grab().toImage();
  ASSERT_TRUE(qerno::test::SaveScreenshot(view, "simple_label_locked"));
  EXPECT_GT(CountColor(locked, QColor(0, 255, 255)), 20);
}

TEST_F(PageModuleViewsTest, EveryKindOfTheseModulesIsRegisteredWithItsWidget) {
  RegisterPageModules();
  mainwin::TPageSystem pages;
  const struct {
    int kind;
    bool (*is)(mainwin::TLayoutModule&);
  } kinds[] = {
      {mainwin::kKindLabelGraph, [](mainwin::TLayoutModule& m) { return dynamic_cast<TLabelGraph*>(&m) != nullptr; }},
      {mainwin::kKindAcceptList, [](mainwin::TLayoutModule& m) { return dynamic_cast<TAcceptListGraph*>(&m) != nullptr; }},
      {mainwin::kKindSimpleLabel, [](mainwin::TLayoutModule& m) { return dynamic_cast<TSimpleLabel*>(&m) != nullptr; }},
      {mainwin::kKindPricesStats, [](mainwin::TLayoutModule& m) { return dynamic_cast<TPricesStats*>(&m) != nullptr; }},
  };
  QWidget host;
  for (const auto& k : kinds) {
    std::unique_ptr<mainwin::TLayoutModule> module = mainwin::CreateLayoutModule(k.kind, pages);
    ASSERT_TRUE(module) << k.kind;
    EXPECT_TRUE(k.is(*module)) << k.kind;
    auto* own = dynamic_cast<mainwin::TModuleWidget*>(module.get());
    ASSERT_NE(own, nullptr) << k.kind;
    QWidget* widget = own->ModuleWidget(&host);
    EXPECT_EQ(widget, own->ModuleWidget(&host));
    EXPECT_EQ(widget->parent(), &host);
  }
  EXPECT_TRUE(host.children().isEmpty());  // each view went with its module
}

}  // namespace
}  // namespace qerno::pagemodules

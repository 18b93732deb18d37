#include "charts/ui/easy_graph_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPrinter>
#include <QScreen>
#include <QWindow>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>

#include "chart_fixture.h"
#include "charts/ui/bitmap_print.h"
#include "charts/ui/hint_window.h"
#include "platform/ui/bounded_picture.h"
#include "support/no_wait.h"
#include "support/picture_bytes.h"
#include "support/wait_events.h"

namespace qerno::test {}
namespace qerno::charts::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

using TMS = TEasyGraph::TMouseState;

class EasyGraphViewTest : public ChartFixture {
 protected:
  void SetUp() override {
    ChartFixture::SetUp();
    CrosshairOn = false;
    CrossBar = -1;
    ch::SetChartBars(WalkBars(300));
    MakeKLine(chart_, "K线", true);
    chart_.ZoomTime = 0;
  }
  void TearDown() override {
    CrosshairOn = false;
    ChartFixture::TearDown();
  }
  // Renders once so that the chart has the scales the mouse maps through.
  void Render(int w = 800, int h = 400) {
    QImage frame;
    RenderChart(chart_, frame, w, h);
  }
  TEasyGraph chart_;
};

TEST_F(EasyGraphViewTest, PaintsRenderOnlyAStaleFrame) {
  TEasyGraphView view(chart_);
  view.resize(640, 360);
  const qint64 first = view.Frame().cacheKey();
  EXPECT_EQ(view.Frame().cacheKey(), first);
  // The cross-hair moves over the frame as it is.
  CrosshairOn = true;
  chart_.MoveCrossHair(300, 100, 0);
  EXPECT_EQ(chart_.NeedsRender, 0);
  EXPECT_EQ(view.Frame().cacheKey(), first);
  // A view change makes it stale.
  chart_.SetViewRect({100, 200, 0, 1});
  EXPECT_NE(view.Frame().cacheKey(), first);
  view.resize(500, 300);
  EXPECT_EQ(view.Frame().width(), 500);
}

// A chart that follows a stream repaints at each live tick only where its picture changed,
// and renders only the last bar's part when nothing else can have moved: for every default
// set, main picture and pane, with the cross-hair on a bar, as the last bar moves within
// its range, makes a new high or low (the scale moves), trades volume or stays as it was,
// the frame after each tick is to the pixel a whole render of the chart as it then stands,
// and the window shows it: nothing it showed before stays where it changed. A tick that
// changed nothing repaints nothing.
TEST_F(EasyGraphViewTest, LiveTicksRepaintWhatChangedAsAWholeRenderPaintsIt) {
  struct Step {
    const char* what;
    std::function<void(ch::TBarRecord&)> change;
    bool changes;
  };
  const Step steps[] = {
      {"close inside the range", [](ch::TBarRecord& b) { b.ClosePrice = (b.HighPrice + b.LowPrice) / 2; }, true},
      {"close at the low", [](ch::TBarRecord& b) { b.ClosePrice = b.LowPrice; }, true},
      {"volume", [](ch::TBarRecord& b) { b.BarVolume += 7000; }, true},
      {"nothing", [](ch::TBarRecord&) {}, false},
      {"a new high", [](ch::TBarRecord& b) { b.HighPrice = b.ClosePrice = b.HighPrice + 4000; }, true},
      {"close back inside", [](ch::TBarRecord& b) { b.ClosePrice = b.LowPrice + 10; }, true},
      {"a new low", [](ch::TBarRecord& b) { b.LowPrice = b.ClosePrice = b.LowPrice - 9000; }, true},
      {"open", [](ch::TBarRecord& b) { b.OpenPrice = b.LowPrice + 50; }, true},
  };
  SetChartBeep([] {});
  const auto flat = [](const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); };
  int partial = 0, ticks = 0;
  for (const TDefaultSet& set : DefaultIndicatorSets()) {
    for (const bool main : {true, false}) {
      SCOPED_TRACE(set.Name + (main ? " main" : " pane"));
      ch::SetChartBars(WalkBars(300));
      TEasyGraph chart;
      MakeKLine(chart, set.Name, main);
      TEasyGraphView view(chart);
      view.resize(760, 380);
      view.show();
      ASSERT_TRUE(qerno::test::WaitEvents([&] { return view.windowHandle() && view.windowHandle()->isExposed(); }, 5000));
      CrosshairOn = true;
      chart.CrossVisible = true;
      CrossBar = 296;
      chart.CrossY = 120;
      view.update();
      QCoreApplication::processEvents();
      for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(ch::ChartBars.back());
        chart.MarkStale();
        view.LiveTick();
        ++ticks;
        const bool rendered = !view.LastLiveRepaint().isEmpty();
        if (rendered && view.LastRenderedPart() != QRegion(view.rect())) ++partial;
        if (!step.changes) {
          EXPECT_TRUE(view.LastLiveRepaint().isEmpty());
        }
        // The frame is what a whole render of the chart paints now...
        QImage whole;
        RenderChart(chart, whole, view.width(), view.height());
        ASSERT_EQ(view.Frame(), whole);
        // ...and after the repaints the window asked for, the window shows the frame with
        // the cross-hair over it, as a paint of all of it would.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const QImage shown = flat(view.screen()->grabWindow(view.winId()).toImage());
        ASSERT_EQ(shown, flat(view.grab().toImage()));
      }
    }
  }
  SetChartBeep({});
  // Most ticks moved the last bar alone within the scales.
  EXPECT_GT(partial, ticks / 3);
}

TEST_F(EasyGraphViewTest, AnimatedZoomRunsOnTheGuiThreadAndEndsWithTheView) {
  chart_.ZoomTime = 120;
  auto view = std::make_unique<TEasyGraphView>(chart_);
  view->resize(640, 360);
  view->Frame();
  const TViewRect start = chart_.ViewRect;
  ASSERT_TRUE(chart_.ZoomOut());
  EXPECT_TRUE(view->ZoomTimerActive());
  qerno::test::WaitEvents([&] { return !chart_.Zoom.Running(); }, 3000);
  EXPECT_FALSE(chart_.Zoom.Running());
  EXPECT_EQ(chart_.ViewRect.XMin, std::max<TMDFloat>(start.XMin - (start.XMax - start.XMin) / 2, -10));

  // The page goes away in the middle of an animation: the steps stop with the view and
  // nothing touches it afterwards. The animation lasts a minute, so that however busy the
  // machine, it still runs after 20 ms of its steps.
  chart_.ZoomTime = qerno::test::kFarDelayMs;
  ASSERT_TRUE(chart_.ZoomIn());
  qerno::test::RunEventsFor(20);
  ASSERT_TRUE(chart_.Zoom.Running());
  view.reset();
  EXPECT_FALSE(chart_.Zoom.Running());
  EXPECT_FALSE(chart_.OnRepaint);
  EXPECT_TRUE(qerno::test::NothingHappensWithin([&] { return chart_.Zoom.Running() || chart_.OnRepaint; }, 200));
  // A chart model that outlives its page has nothing left to step either.
  auto model = std::make_unique<TEasyGraph>();
  {
    TEasyGraphView shortLived(*model);
    model->ViewRect = {0, 100, 0, 100};
    model->ZoomTime = 200;
    ASSERT_TRUE(model->ZoomOut());
  }
  EXPECT_FALSE(model->Zoom.Running());
  EXPECT_TRUE(qerno::test::NothingHappensWithin([&] { return model->Zoom.Running(); }, 50));
}

TEST_F(EasyGraphViewTest, RightDragPansAndShiftRightClickZoomsOut) {
  Render();
  const TChartGeometry g = chart_.Geometry;
  const TViewRect before = chart_.ViewRect;
  const int x = (g.Plot.Left + g.Plot.Right) / 2, y = (g.Plot.Top + g.Plot.Bottom) / 2;
  TMS right;
  right.Right = true;
  chart_.MouseDown(TEasyGraph::mbRight, right, x, y);
  chart_.MouseMove(right, x + 10, y);
  chart_.MouseMove(right, x + 20, y);
  EXPECT_EQ(chart_.ViewRect, before);  // not before the third move
  chart_.MouseMove(right, x + 30, y);
  EXPECT_LT(chart_.ViewRect.XMin, before.XMin);
  chart_.MouseUp(TEasyGraph::mbRight, right, x + 30, y);
  EXPECT_EQ(chart_.MouseAction, 0);
  EXPECT_FALSE(CrosshairOn);  // a drag is not a click

  const TViewRect panned = chart_.ViewRect;
  TMS shiftRight = right;
  shiftRight.Shift = true;
  chart_.MouseDown(TEasyGraph::mbRight, shiftRight, x, y);
  chart_.MouseUp(TEasyGraph::mbRight, shiftRight, x, y);
  EXPECT_NEAR(static_cast<double>(chart_.ViewRect.XMax - chart_.ViewRect.XMin), 2.0 * static_cast<double>(panned.XMax - panned.XMin), 1e-6);
}

TEST_F(EasyGraphViewTest, SelectionCountsByWidthAndStaysUntilTheNextPress) {
  TEasyGraph intraday;
  intraday.CodeIndex = kCode;
  intraday.ViewRect = {0, 240, 0, 100};
  QImage frame;
  RenderChart(intraday, frame, 600, 300);
  const TChartGeometry& g = intraday.Geometry;
  const int y0 = g.Plot.Top + 20;
  TMS left;
  left.Left = true;
  struct Case {
    int minutes;
    bool counts;
  } cases[] = {{10, false}, {20, true}};
  for (const Case& c : cases) {
    const int x0 = BarToPixelX(g, 30);
    intraday.MouseDown(TEasyGraph::mbLeft, left, x0, y0);
    intraday.MouseMove(left, BarToPixelX(g, 30 + c.minutes), y0 + 40);
    EXPECT_EQ(intraday.SelectionValid, c.counts ? 1 : 0) << c.minutes;
    intraday.MouseUp(TEasyGraph::mbLeft, left, BarToPixelX(g, 30 + c.minutes), y0 + 40);
    // Released: what counted is still there for the Ctrl and Alt keys.
    EXPECT_EQ(intraday.SelectionValid, c.counts ? 1 : 0) << c.minutes;
    if (c.counts) {
      EXPECT_LT(intraday.SelectionValues.XMin, intraday.SelectionValues.XMax);
      EXPECT_LT(intraday.SelectionValues.YMin, intraday.SelectionValues.YMax);
    }
  }
  // A drag up or to the left draws nothing.
  intraday.MouseDown(TEasyGraph::mbLeft, left, 300, 150);
  intraday.MouseMove(left, 250, 100);
  EXPECT_EQ(intraday.SelectRect.Right, 300);
  EXPECT_EQ(intraday.SelectionValid, 0);
}

TEST_F(EasyGraphViewTest, ClicksToggleTheCrossHairAndCycleTheVolumeDisplay) {
  Render();
  std::vector<int> commands;
  chart_.OnMainCommand = [&](int c, const ch::TQuoteUpdateItem*) { commands.push_back(c); };
  const int x = chart_.Geometry.Plot.Left + 50, y = chart_.Geometry.Plot.Top + 50;
  TMS left;
  left.Left = true;
  chart_.MouseDown(TEasyGraph::mbLeft, left, x, y);
  chart_.MouseUp(TEasyGraph::mbLeft, left, x, y);
  EXPECT_TRUE(CrosshairOn);
  chart_.MouseDown(TEasyGraph::mbLeft, left, x, y);
  chart_.MouseUp(TEasyGraph::mbLeft, left, x, y);
  EXPECT_FALSE(CrosshairOn);
  EXPECT_EQ(commands, (std::vector<int>{9, 17}));

  // Ctrl + Alt + click: the time labels.
  TMS ctrlAlt = left;
  ctrlAlt.Ctrl = ctrlAlt.Alt = true;
  chart_.MouseDown(TEasyGraph::mbLeft, ctrlAlt, x, y);
  EXPECT_FALSE(chart_.NumbHoriz);

  TEasyGraph volume;
  volume.SetDispType(kDispIntradayVolume);
  int sent = 0;
  volume.OnMainCommand = [&](int c, const ch::TQuoteUpdateItem*) { sent += c == 17; };
  TMS right;
  right.Right = true;
  const std::pair<int, int> expected[] = {{1, 1}, {2, 1}, {1, 0}};  // display type, split
  for (auto [disp, split] : expected) {
    volume.MouseUp(TEasyGraph::mbRight, right, 10, 10);
    EXPECT_EQ(volume.DispType, disp);
    EXPECT_EQ(volume.VolumeSplit, split);
  }
  EXPECT_EQ(sent, 3);
}

TEST_F(EasyGraphViewTest, CrossHairKeys) {
  Render();
  const TChartGeometry& g = chart_.Geometry;
  // First left press: the rightmost visible bar.
  chart_.MoveCrossHair(0, 0, -1);
  EXPECT_EQ(CrossBar, std::min(PixelToBar(g, g.Plot.Right - 1), chart_.BarCount - 1));
  // Bar 0 is a bar: a left press there stays on it.
  chart_.SetViewRect({0, 50, chart_.ViewRect.YMin, chart_.ViewRect.YMax});
  Render();
  CrossBar = 0;
  chart_.MoveCrossHair(0, 0, -1);
  EXPECT_EQ(CrossBar, 0);
  EXPECT_EQ(chart_.CrossX, BarToPixelX(chart_.Geometry, 0));
  // Right on the last visible bar moves the view instead.
  const TViewRect before = chart_.ViewRect;
  CrossBar = PixelToBar(chart_.Geometry, chart_.Geometry.Plot.Right - 1);
  chart_.MoveCrossHair(0, 0, 1);
  EXPECT_EQ(chart_.ViewRect.XMin, before.XMin + 1);
  // The date label of a daily bar carries its weekday.
  EXPECT_EQ(chart_.DateLabelText(0), "20230102一");
}

TEST_F(EasyGraphViewTest, TheCrossHairFollowsItsBarWhenTheBarsAreTakenAnew) {
  // The local file's bars first, the reply's after: the same last bars and more before them.
  const std::vector<ch::TBarRecord> reply = WalkBars(500);
  ch::SetChartBars({reply.end() - 300, reply.end()});
  chart_.Recalculate(kDispKLine);
  Render();
  CrosshairOn = true;
  chart_.MoveCrossHair(0, 0, -1);
  const int32_t placed = CrossBar;
  ASSERT_GE(placed, 0);
  const int32_t key = ch::ChartBars[static_cast<size_t>(placed)].TimeKey;

  ch::SetChartBars(reply);
  chart_.Recalculate(kDispKLine);
  Render();
  EXPECT_EQ(CrossBar, placed + 200);
  EXPECT_EQ(ch::ChartBars[static_cast<size_t>(CrossBar)].TimeKey, key);
  EXPECT_EQ(chart_.LegendBar, CrossBar);
  EXPECT_TRUE(chart_.CrossVisible);
  const int x = BarToPixelX(chart_.Geometry, CrossBar);
  EXPECT_TRUE(x >= chart_.Geometry.Plot.Left && x < chart_.Geometry.Plot.Right) << x;

  // A live bar on the end leaves it where it is.
  std::vector<ch::TBarRecord> more = reply;
  more.push_back(more.back());
  more.back().TimeKey += 1;
  ch::SetChartBars(more);
  chart_.Recalculate(kDispKLine);
  EXPECT_EQ(CrossBar, placed + 200);
  EXPECT_TRUE(chart_.CrossVisible);

  // Bars without its bar (another instrument's, a short file): it goes.
  ch::SetChartBars(WalkBars(100));
  chart_.Recalculate(kDispKLine);
  EXPECT_FALSE(chart_.CrossVisible);
  EXPECT_LT(CrossBar, 0);

  // The mouse past the last bar: no bar to follow, the cross-hair stays under the mouse.
  ch::SetChartBars(reply);
  chart_.Recalculate(kDispKLine);
  Render();
  chart_.MoveCrossHair(chart_.Geometry.Plot.Right - 1, chart_.Geometry.Plot.Top + 5, 0);
  const int32_t past = CrossBar;
  ASSERT_GE(past, chart_.BarCount);
  chart_.Recalculate(kDispKLine);
  EXPECT_EQ(CrossBar, past);
  EXPECT_TRUE(chart_.CrossVisible);
}

TEST_F(EasyGraphViewTest, AKeyBringsACrossHairTheViewDoesNotShowBackOntoTheBars) {
  // Clicked on while a period's bars were still on their way: the cross-hair stands on
  // bar 0 of an empty chart, which the bars that come then leave far out of the view.
  // It goes with them from every chart of the page, rather than show its row alone.
  TEasyGraph volume;
  MakeKLine(volume, "K线无均线", false);
  ch::SetChartBars({});
  for (TEasyGraph* chart : {&chart_, &volume}) chart->Recalculate(kDispKLine);
  Render();
  CrosshairOn = true;
  chart_.MoveCrossHair(400, 100, 0);
  volume.MoveCrossHair(400, 1, 0);
  ASSERT_EQ(CrossBar, 0);
  ASSERT_TRUE(chart_.CrossVisible);
  ch::SetChartBars(WalkBars(300));
  for (TEasyGraph* chart : {&chart_, &volume}) chart->Recalculate(kDispKLine);
  Render();
  EXPECT_FALSE(chart_.CrossVisible);
  EXPECT_FALSE(volume.CrossVisible);
  const auto shown = [this] {
    const int x = BarToPixelX(chart_.Geometry, CrossBar);
    return CrossBar >= 0 && x >= chart_.Geometry.Plot.Left && x < chart_.Geometry.Plot.Right;
  };
  ASSERT_FALSE(shown());
  const TViewRect view = chart_.ViewRect;
  chart_.MoveCrossHair(0, 0, -1);
  EXPECT_TRUE(shown()) << CrossBar;
  EXPECT_EQ(CrossBar, std::min(PixelToBar(chart_.Geometry, chart_.Geometry.Plot.Right - 1), chart_.BarCount - 1));
  EXPECT_EQ(chart_.ViewRect.XMin, view.XMin);
  EXPECT_EQ(chart_.LegendBar, CrossBar);
  EXPECT_TRUE(chart_.CrossVisible);

  // Left behind by a pan to the start of the bars: a right press lands on the left edge.
  chart_.SetViewRect({0, 50, chart_.ViewRect.YMin, chart_.ViewRect.YMax});
  Render();
  ASSERT_FALSE(shown());
  chart_.MoveCrossHair(0, 0, 1);
  EXPECT_TRUE(shown()) << CrossBar;
  EXPECT_EQ(CrossBar, PixelToBar(chart_.Geometry, chart_.Geometry.Plot.Left));
}

TEST_F(EasyGraphViewTest, KeysFromTheFarEndOfAZoomedOutViewStayOnTheBars) {
  // Zoomed out without animation until the right edge lies beyond the bars an int names.
  for (int i = 0; i < 40; ++i) chart_.ZoomOut();
  Render();
  const TChartGeometry& g = chart_.Geometry;
  chart_.MoveCrossHair(g.Plot.Right - 1, g.Plot.Top + 1, 0);
  ASSERT_EQ(CrossBar, INT32_MAX);
  for (const int32_t step : {1, -1}) {
    CrossBar = INT32_MAX;
    chart_.MoveCrossHair(0, 0, step);
    EXPECT_GE(CrossBar, 0) << step;
    EXPECT_LT(CrossBar, chart_.BarCount) << step;
  }
  // An intraday chart keeps the cross-hair in its view, as far out as that reaches.
  TEasyGraph intraday;
  intraday.CodeIndex = kCode;
  intraday.Series.Add().AddPoint(240, 3000);
  intraday.ViewRect = {0, 1e10, 3000, 3600};
  QImage frame;
  RenderChart(intraday, frame, 600, 300);
  CrossBar = INT32_MAX;
  intraday.MoveCrossHair(0, 0, 1);
  EXPECT_EQ(CrossBar, INT32_MAX);
}

TEST_F(EasyGraphViewTest, DroppedInstrumentsFromModulesOfTheProgramOnly) {
  std::vector<int> codes;
  chart_.OnMainCommand = [&](int command, const ch::TQuoteUpdateItem* item) {
    if (command == 10 && item) codes.push_back(item->CodeIndex);
  };
  EXPECT_FALSE(chart_.DropCode(-1));
  EXPECT_FALSE(chart_.DropCode(65535));
  EXPECT_TRUE(chart_.DropCode(12));
  EXPECT_EQ(codes, (std::vector<int>{12}));

  QWidget otherModule;
  auto dropped = [&](QObject* source, const QByteArray& text) {
    QMimeData data;
    data.setData(kCodeMimeType, text);
    return TEasyGraphView::DroppedCode(source, data);
  };
  EXPECT_EQ(dropped(&otherModule, "7"), 7);
  EXPECT_FALSE(dropped(nullptr, "8").has_value());  // from outside the program
  EXPECT_FALSE(dropped(&otherModule, "x").has_value());
  const auto refused = dropped(&otherModule, "-1");  // a module without an instrument
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(chart_.DropCode(*refused));
}

TEST_F(EasyGraphViewTest, PeriodAndRateSetters) {
  EXPECT_FALSE(chart_.SetIntradayPeriod(9, 1));
  EXPECT_TRUE(chart_.SetIntradayPeriod(4, 3));
  EXPECT_EQ(chart_.PeriodType, 4);
  EXPECT_EQ(chart_.PeriodN, 3);
  EXPECT_EQ(chart_.DataChanged, 1);
  for (TMDFloat bad : {TMDFloat(0), TMDFloat(-2), std::numeric_limits<TMDFloat>::quiet_NaN()}) EXPECT_FALSE(chart_.SetPriceRate(bad));
  EXPECT_TRUE(chart_.SetPriceRate(2));
  EXPECT_EQ(chart_.PriceRate, 2);
}

TEST_F(EasyGraphViewTest, ValueMarkerOnlyWhereTheLineHasAPoint) {
  TEasyGraph intraday;
  intraday.CodeIndex = kCode;
  intraday.ValueMarker = 1;
  TPoints& line = intraday.Series.Add();
  for (int m = 240; m <= 250; ++m) line.AddPoint(m, 3000 + m);
  intraday.ViewRect = {240, 600, 3000, 3600};
  QImage frame;
  RenderChart(intraday, frame, 600, 300);
  CrossBar = 245;
  intraday.MoveCrossHair(0, 0, 1);
  EXPECT_EQ(CrossBar, 246);
  EXPECT_EQ(intraday.CrossY, ValueToPixelY(intraday.Geometry, 3246));
  CrossBar = 400;  // the line has no point there
  intraday.MoveCrossHair(0, 0, 1);
  EXPECT_EQ(intraday.CrossY, -1);
  CrossBar = 700;  // beyond the view: kept inside it
  intraday.MoveCrossHair(0, 0, 1);
  EXPECT_EQ(CrossBar, 600);
}

TEST_F(EasyGraphViewTest, CtrlZoomsToTheSelectionAndAltShowsItsStatistics) {
  TEasyGraphView view(chart_);
  view.resize(800, 400);
  view.Frame();
  const TChartGeometry g = chart_.Geometry;
  TMS left;
  left.Left = true;
  const int x1 = BarToPixelX(g, chart_.ViewRect.XMin + 20), x2 = BarToPixelX(g, chart_.ViewRect.XMin + 60);
  chart_.MouseDown(TEasyGraph::mbLeft, left, x1, g.Plot.Top + 10);
  chart_.MouseMove(left, x2, g.Plot.Bottom - 10);
  chart_.MouseUp(TEasyGraph::mbLeft, left, x2, g.Plot.Bottom - 10);
  ASSERT_EQ(chart_.SelectionValid, 1);
  QString shown;
  view.OnShowStats = [&](const QString& text) { shown = text; };
  QKeyEvent alt(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
  QApplication::sendEvent(&view, &alt);
  EXPECT_TRUE(shown.contains("成交量:"));
  const TViewRect target = chart_.SelectionValues;
  QKeyEvent ctrl(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
  QApplication::sendEvent(&view, &ctrl);
  EXPECT_EQ(chart_.ViewRect.XMin, target.XMin);
  EXPECT_EQ(chart_.ViewRect.XMax, target.XMax);
  EXPECT_EQ(chart_.SelectionValid, 0);
  EXPECT_TRUE(AxisLocked);
  AxisLocked = false;
}

// The picture of the user guide: a year of day bars up to this winter, with their
// settlement, of an instrument quoted with two decimals.
TEST_F(EasyGraphViewTest, CrossHairHintAndSelectionForReview) {
  const std::string name = platform::Utf8ToGbk("沪金2701");
  std::memset(ch::CodeTable[kCode].Name, 0, sizeof ch::CodeTable[kCode].Name);
  std::memcpy(ch::CodeTable[kCode].Name, name.data(), name.size());
  ch::CodeTable[kCode].Decimals = 2;
  std::vector<ch::TBarRecord> bars = WalkBars(300);
  std::chrono::sys_days day = std::chrono::year{2025} / std::chrono::October / 13;
  for (ch::TBarRecord& b : bars) {
    for (int32_t* price : {&b.OpenPrice, &b.HighPrice, &b.LowPrice, &b.ClosePrice}) *price = static_cast<int32_t>(int64_t{*price} * 56000 / 68000 / 2 * 2);
    b.SettlePrice = (b.HighPrice + b.LowPrice + 2 * b.ClosePrice) / 8 * 2;
    const std::chrono::year_month_day ymd{day};
    b.TimeKey = static_cast<int>(ymd.year()) * 10000 + static_cast<int>(static_cast<unsigned>(ymd.month())) * 100 +
                static_cast<int>(static_cast<unsigned>(ymd.day()));
    do day += std::chrono::days{1};
    while (std::chrono::weekday{day} == std::chrono::Saturday || std::chrono::weekday{day} == std::chrono::Sunday);
  }
  ch::QuoteTable[kCode].PrevSettle = bars[bars.size() - 2].SettlePrice;  // the figures' colours
  ch::SetChartBars(bars);
  MakeKLine(chart_, "K线", true);
  TEasyGraphView view(chart_);
  view.resize(900, 460);
  view.Frame();
  const TChartGeometry g = chart_.Geometry;
  CrosshairOn = true;
  const int x = BarToPixelX(g, chart_.ViewRect.XMin + 70);
  QMouseEvent move(QEvent::MouseMove, QPointF(x, 200), QPointF(x, 200), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&view, &move);
  EXPECT_EQ(CrossBar, PixelToBar(g, x));
  EXPECT_EQ(chart_.LegendBar, CrossBar);  // the legend shows the bar under the cross-hair
  QImage shot = view.grab().toImage();
  // The vertical line runs through the plot in white.
  EXPECT_EQ(shot.pixel(x, g.Plot.Top + 5), qRgb(255, 255, 255));
  // For the picture, the hint window where it floats over the chart.
  ASSERT_NE(view.HintForm(), nullptr);
  {
    QPainter p(&shot);
    p.drawImage(view.mapFromGlobal(view.HintForm()->pos()), view.HintForm()->Bitmap());
  }
  EXPECT_TRUE(SaveFrame(shot, "chart_crosshair_hint"));
  CrosshairOn = false;

  TMS left;
  left.Left = true;
  const int x1 = BarToPixelX(g, chart_.ViewRect.XMin + 20), x2 = BarToPixelX(g, chart_.ViewRect.XMin + 45);
  chart_.MouseDown(TEasyGraph::mbLeft, left, x1, g.Plot.Top + 40);
  chart_.MouseMove(left, x2, g.Plot.Bottom - 60);
  EXPECT_TRUE(SaveFrame(view.grab().toImage(), "chart_selection"));
}

TEST_F(EasyGraphViewTest, HintIsAWindowOfItsOwnThatFollowsTheCrossHair) {
  QWidget mainForm;
  mainForm.resize(1000, 500);
  TEasyGraphView& view = *new TEasyGraphView(chart_, &mainForm);
  view.setGeometry(50, 20, 900, 460);
  mainForm.show();
  view.Frame();
  const TChartGeometry g = chart_.Geometry;
  CrosshairOn = true;
  const int x = BarToPixelX(g, chart_.ViewRect.XMin + 70);
  // `held`: the buttons down during the event (a drag's moves hold the left one).
  auto mouseTo = [&](QWidget& w, QEvent::Type type, QPoint local, Qt::MouseButton button = Qt::NoButton, Qt::MouseButtons held = Qt::NoButton) {
    QMouseEvent e(type, QPointF(local), QPointF(w.mapToGlobal(local)), button, held | button, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
  };
  mouseTo(view, QEvent::MouseMove, QPoint(x, 200));
  const QImage chartShot = view.grab().toImage();
  TEGHintForm* form = view.HintForm();
  ASSERT_NE(form, nullptr);
  // A frameless window of its own, over the main form, that leaves the keys to the chart.
  EXPECT_TRUE(form->isWindow());
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->parentWidget(), &mainForm);
  EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(form->windowFlags() & Qt::WindowDoesNotAcceptFocus);
  // Beside the plot, at the bar panel's size, filled with the bar under the cross-hair.
  EXPECT_EQ(form->pos(), view.mapToGlobal(QPoint(g.Plot.Left + 2, g.Plot.Top + 2)));
  EXPECT_EQ(form->size(), QSize(60, 220));
  EXPECT_EQ(view.HintWindow().Panel.Title, BarInfo(kCode, CrossBar, 0).Title);
  EXPECT_EQ(form->Bitmap().pixel(30, 3), qRgb(255, 0, 0));  // the title strip, not locked
  // Its tips: how the strip works, and the instrument below it.
  EXPECT_EQ(form->ToolTipAt(QPoint(20, 5)), "双击 锁定/不锁定 位置模式切换");
  EXPECT_EQ(form->ToolTipAt(QPoint(20, 100)), "沪铜2406");
  // The chart's own frame has no panel drawn on it: the plot's corner shows the chart.
  EXPECT_NE(chartShot.pixel(g.Plot.Left + 30, g.Plot.Top + 5), qRgb(255, 0, 0));

  // Dragged by its title strip; a double click there locks it (and colours the strip).
  const QPoint start = form->pos();
  mouseTo(*form, QEvent::MouseButtonPress, QPoint(20, 5), Qt::LeftButton);
  mouseTo(*form, QEvent::MouseMove, QPoint(60, 45), Qt::NoButton, Qt::LeftButton);
  mouseTo(*form, QEvent::MouseButtonRelease, QPoint(60, 45), Qt::LeftButton);
  EXPECT_FALSE(view.HintWindow().Dragging);
  EXPECT_EQ(form->pos(), start + QPoint(40, 40));
  // A press below the strip does not drag.
  mouseTo(*form, QEvent::MouseButtonPress, QPoint(20, 100), Qt::LeftButton);
  mouseTo(*form, QEvent::MouseMove, QPoint(80, 160), Qt::NoButton, Qt::LeftButton);
  mouseTo(*form, QEvent::MouseButtonRelease, QPoint(80, 160), Qt::LeftButton);
  EXPECT_EQ(form->pos(), start + QPoint(40, 40));
  mouseTo(*form, QEvent::MouseButtonDblClick, QPoint(20, 5), Qt::LeftButton);
  EXPECT_TRUE(view.HintWindow().Locked);
  EXPECT_EQ(form->Bitmap().pixel(30, 3), qRgb(0, 255, 255));

  // The cross-hair off closes it; on again, the locked window comes back where it was.
  CrosshairOn = false;
  view.grab();  // paints
  EXPECT_FALSE(form->isVisible());
  CrosshairOn = true;
  mouseTo(view, QEvent::MouseMove, QPoint(x + 20, 210));
  view.grab();  // paints
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->pos(), start + QPoint(40, 40));
  // Unlocked, it is placed beside the chart again.
  view.HintWindow().TitleDoubleClick();
  CrosshairOn = false;
  view.grab();  // paints
  CrosshairOn = true;
  view.grab();  // paints
  EXPECT_EQ(form->pos(), start);
  // An intraday main chart shows the minute panel, 150 px high.
  CrosshairOn = false;
  view.grab();  // paints
  chart_.SetDispType(kDispIntradayPrice);
  chart_.KLineMode = 0;
  CrosshairOn = true;
  view.grab();  // paints
  // The cross-hair stood on a bar, which names no minute of this chart: none shows.
  EXPECT_FALSE(chart_.CrossHairStands());
  EXPECT_FALSE(form->isVisible());
  chart_.MoveCrossHair(BarToPixelX(chart_.Geometry, 250), 210, 0);  // the mouse places it
  view.grab();  // paints
  EXPECT_EQ(form->size(), QSize(60, 150));
  EXPECT_EQ(view.HintWindow().Panel.Rows.front().Label, "最新价");
  // A chart that is not the page's main picture has no hint window.
  CrosshairOn = false;
  view.grab();  // paints
  chart_.MainPic = 0;
  CrosshairOn = true;
  view.grab();  // paints
  EXPECT_FALSE(form->isVisible());
  CrosshairOn = false;
}

TEST_F(EasyGraphViewTest, DrawnLinesAreHitAndEditedInDrawingMode) {
  Render();
  const TChartGeometry& g = chart_.Geometry;
  const TMDFloat lo = chart_.ViewRect.YMin, hi = chart_.ViewRect.YMax, span = hi - lo;
  const int b0 = static_cast<int>(chart_.ViewRect.XMin) + 10;
  // Line A rises from bar b0 to b0 + 20; line B stands straight up on bar b0 + 40.
  TPoints& a = chart_.Series.Add();
  a.SetDrawStyle(kDrawStyleDrawnLine);
  a.AddPoint(b0, lo + span * 0.2);
  a.AddPoint(b0 + 20, lo + span * 0.6);
  TPoints& b = chart_.Series.Add();
  b.SetDrawStyle(kDrawStyleDrawnLine);
  b.AddPoint(b0 + 40, lo + span * 0.3);
  b.AddPoint(b0 + 40, lo + span * 0.7);
  const int ia = chart_.Series.Count() - 2, ib = chart_.Series.Count() - 1;
  DrawingMode = true;
  TMS left;
  left.Left = true;
  struct Case {
    int bar;
    TMDFloat value;
    int line, anchor;
  } cases[] = {
      {b0 + 10, lo + span * 0.4, ia, -1},  // the middle of A
      {b0 + 20, lo + span * 0.6, ia, 1},   // A's second anchor
      {b0 + 40, lo + span * 0.5, ib, -1},  // on the vertical B
      {b0 + 30, lo + span * 0.9, -1, -1},  // nowhere near
  };
  for (const Case& c : cases) {
    chart_.MouseDown(TEasyGraph::mbLeft, left, BarToPixelX(g, c.bar), ValueToPixelY(g, c.value));
    EXPECT_EQ(chart_.SelectedLine, c.line) << c.bar;
    EXPECT_EQ(chart_.SelectedAnchor, c.anchor) << c.bar;
    chart_.MouseUp(TEasyGraph::mbLeft, left, BarToPixelX(g, c.bar), ValueToPixelY(g, c.value));
  }
  EXPECT_EQ(chart_.LastSelectedLine, ib);
  // Dragging A's second anchor moves it to the bar under the mouse.
  chart_.MouseDown(TEasyGraph::mbLeft, left, BarToPixelX(g, b0 + 20), ValueToPixelY(g, lo + span * 0.6));
  chart_.MouseMove(left, BarToPixelX(g, b0 + 25), ValueToPixelY(g, lo + span * 0.5));
  EXPECT_EQ(a.GetPoint(1).X, b0 + 25);
  EXPECT_EQ(a.GetPoint(0).X, b0);
  chart_.MouseUp(TEasyGraph::mbLeft, left, 0, 0);
  DrawingMode = false;
  EXPECT_EQ(chart_.LineYAtX(b, BarToPixelX(g, b0 + 40)), TEasyGraph::kNoLineRow);
}

TEST_F(EasyGraphViewTest, WideExportLeavesTheScalesOfTheScreen) {
  TEasyGraphView view(chart_);
  view.resize(400, 300);
  view.Frame();
  const TChartGeometry g = chart_.Geometry;
  const auto jpg = folder_.Path() / "wide.jpg";
  ASSERT_TRUE(view.SaveToWideJpegFile(jpg));
  QImage saved(QString::fromStdString(jpg.string()));
  EXPECT_EQ(saved.width(), 3200);
  EXPECT_EQ(chart_.Geometry.Plot.Right, g.Plot.Right);
  EXPECT_EQ(chart_.WidthFactor, 1);
  EXPECT_TRUE(view.SaveToBitmapFile(folder_.Path() / "plain.bmp"));
  EXPECT_TRUE(view.SaveToJpegFile(folder_.Path() / "plain.jpg"));
  EXPECT_FALSE(view.SaveToJpegFile(folder_.Path() / "missing" / "x.jpg"));
}

TEST(BitmapPrint, StretchedDrawingOfPaddedRows) {
  for (int w : {3, 5, 1366}) {
    QImage src(w, 2, QImage::Format_RGB32);
    for (int x = 0; x < w; ++x) {
      src.setPixel(x, 0, qRgb(x % 256, 10, 20));
      src.setPixel(x, 1, qRgb(30, x % 256, 40));
    }
    QImage dst(w, 2, QImage::Format_RGB32);
    dst.fill(Qt::black);
    QPainter p(&dst);
    DrawBitmapStretched(p, 0, 0, src, 2, w);
    p.end();
    EXPECT_EQ(dst.pixel(w - 1, 0), src.pixel(w - 1, 0)) << w;
    EXPECT_EQ(dst.pixel(0, 1), src.pixel(0, 1)) << w;
  }
}

TEST(BitmapPrint, RotatesAnyDecodablePicture) {
  for (QImage::Format f : {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_RGB888, QImage::Format_Indexed8,
                           QImage::Format_Mono, QImage::Format_RGB16}) {
    QImage src(3, 2, QImage::Format_RGB32);
    src.fill(Qt::white);
    src.setPixel(2, 0, qRgb(0, 0, 0));
    const QImage converted = src.convertToFormat(f);
    const QImage out = RotateBitmap90(converted);
    ASSERT_EQ(out.size(), QSize(2, 3)) << f;
    EXPECT_EQ(out.pixel(0, 0) & 0xFFFFFF, 0u) << f;  // the top-right pixel is top-left now
    EXPECT_NE(out.pixel(1, 2) & 0xFFFFFF, 0u) << f;
  }
  EXPECT_TRUE(RotateBitmap90(QImage()).isNull());
}

// The window's picture is as large as the screen: a small picture's bounded read left
// Qt's process-wide reader bound at a megabyte, and the turned picture of a screen larger
// than 1280 × 1024 was no longer read, so nothing printed.
TEST(BitmapPrint, TheWindowsPictureIsTurnedAfterASmallPictureIsRead) {
  EXPECT_FALSE(platform::DecodeBoundedPicture(EncodedPicture(20, 20, "PNG"), 400).isNull());
  QImage window(1600, 1200, QImage::Format_RGB32);
  window.fill(Qt::darkBlue);
  EXPECT_EQ(RotateBitmap90(window).size(), QSize(1200, 1600));
}

TEST(BitmapPrint, CancelledFailedAndPrinted) {
  QImage picture(40, 20, QImage::Format_RGB32);
  picture.fill(Qt::red);
  qerno::test::TempFolder folder;
  QPrinter printer;
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString((folder.Path() / "page.pdf").string()));
  EXPECT_EQ(PrintBitmap(picture, false, printer, [](QPrinter&) { return false; }), TPrintOutcome::Cancelled);
  EXPECT_EQ(PrintBitmap(QImage(), false, printer, [](QPrinter&) { return true; }), TPrintOutcome::Failed);
  EXPECT_EQ(PrintBitmap(picture, true, printer, [](QPrinter&) { return true; }), TPrintOutcome::Printed);
  EXPECT_GT(std::filesystem::file_size(folder.Path() / "page.pdf"), 0u);
  QPrinter nowhere;
  nowhere.setOutputFormat(QPrinter::PdfFormat);
  nowhere.setOutputFileName(QString::fromStdString((folder.Path() / "no" / "such" / "page.pdf").string()));
  EXPECT_EQ(PrintBitmap(picture, false, nowhere, [](QPrinter&) { return true; }), TPrintOutcome::Failed);
  EXPECT_EQ(PrintTarget(QRect(0, 0, 600, 800), true), QRect(0, 0, 600, 400));
  EXPECT_EQ(PrintTarget(QRect(0, 0, 600, 800), false), QRect(0, 0, 600, 800));
}

}  // namespace
}  // namespace qerno::charts::test

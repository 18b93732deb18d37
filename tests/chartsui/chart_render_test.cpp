#include "charts/ui/chart_render.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>
#include <chrono>
#include <climits>

#include "chart_fixture.h"
#include "platform/ui/bounded_picture.h"
#include "support/deadline_scale.h"
#include "support/picture_bytes.h"

namespace qerno::test {}
namespace qerno::charts::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

class ChartRenderTest : public ChartFixture {};

// Pixels of colour `c` in the column x between rows y0..y1.
int CountInColumn(const QImage& img, int x, int y0, int y1, QRgb c) {
  int n = 0;
  for (int y = std::max(0, y0); y <= std::min(img.height() - 1, y1); ++y) n += (img.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF);
  return n;
}

TEST_F(ChartRenderTest, CandleBodiesAndWicks) {
  // A falling bar, a rising bar and a flat one, in a fixed view.
  ch::SetChartBars({ch::TBarRecord{20240603, 1100, 1150, 950, 1000, 10, 0, 0, 0, 0},
                    ch::TBarRecord{20240604, 1000, 1200, 980, 1100, 10, 0, 0, 0, 0},
                    ch::TBarRecord{20240605, 1050, 1080, 1020, 1050, 10, 0, 0, 0, 0}});
  TEasyGraph chart;
  MakeKLine(chart, "K线无均线", false);
  HighLowMarksOff = true;
  chart.NumbHoriz = false;
  chart.ViewRect = {-0.5, 2.5, 900, 1300};
  QImage frame;
  RenderChart(chart, frame, 400, 300);
  HighLowMarksOff = false;
  const TChartGeometry& g = chart.Geometry;
  ASSERT_FALSE(g.Plot.Empty());
  const QRgb yin = Rgb(ch::kDefaultKYin), yan = Rgb(ch::kDefaultKYan), back = Rgb(ch::kDefaultKBG);
  const int half = static_cast<int>(std::lround(static_cast<double>(g.PixelsPerX) / 2 - 1));
  ASSERT_GT(half, 10);

  // Falling: a filled body from open to close, the wick from high to low.
  const int x0 = BarToPixelX(g, 0);
  const int open0 = ValueToPixelY(g, 1100), close0 = ValueToPixelY(g, 1000);
  EXPECT_EQ(frame.pixel(x0 - half / 2, (open0 + close0) / 2), yin);
  EXPECT_EQ(frame.pixel(x0, ValueToPixelY(g, 1140)), yin);  // upper wick
  EXPECT_EQ(frame.pixel(x0, ValueToPixelY(g, 960)), yin);   // lower wick
  EXPECT_NE(frame.pixel(x0, ValueToPixelY(g, 1170)), yin);  // nothing above the high
  EXPECT_NE(frame.pixel(x0 + half + 2, (open0 + close0) / 2), yin);

  // Rising: hollow, the outline in KYan, the inside background.
  const int x1 = BarToPixelX(g, 1);
  const int open1 = ValueToPixelY(g, 1000), close1 = ValueToPixelY(g, 1100);
  EXPECT_EQ(frame.pixel(x1 - half, (open1 + close1) / 2), yan);
  EXPECT_EQ(frame.pixel(x1 + half, (open1 + close1) / 2), yan);
  EXPECT_EQ(frame.pixel(x1 - half / 2, (open1 + close1) / 2), back);
  EXPECT_EQ(frame.pixel(x1, (open1 + close1) / 2), back);  // the wick stops at the body
  EXPECT_EQ(frame.pixel(x1, ValueToPixelY(g, 1150)), yan);
  EXPECT_EQ(frame.pixel(x1, ValueToPixelY(g, 990)), yan);

  // Flat: one horizontal stroke in KYan across the body.
  const int x2 = BarToPixelX(g, 2), y2 = ValueToPixelY(g, 1050);
  for (int dx : {-half, 0, half}) EXPECT_EQ(frame.pixel(x2 + dx, y2), yan) << dx;
  EXPECT_EQ(CountInColumn(frame, x2 - half, y2 - 5, y2 + 5, yan), 1);
}

TEST_F(ChartRenderTest, PriceLabelsSitLeftOfThePlot) {
  ch::SetChartBars(WalkBars(80));
  TEasyGraph chart;
  MakeKLine(chart, "K线无均线", true);
  QImage frame;
  RenderChart(chart, frame, 640, 400);
  const TChartGeometry& g = chart.Geometry;
  const QRgb label = Rgb(ch::kDefaultKZB);
  int rightmost = -1, count = 0;
  for (int y = g.Plot.Top; y < g.Plot.Bottom; ++y) {
    for (int x = 0; x < g.Plot.Left; ++x) {
      if (frame.pixel(x, y) == label) {
        rightmost = std::max(rightmost, x);
        ++count;
      }
    }
  }
  EXPECT_GT(count, 50);  // some labels were written
  EXPECT_LE(rightmost, g.Plot.Left - 6);
  EXPECT_GT(rightmost, g.Plot.Left - 20);  // right-aligned against the plot
  // The scale on the right instead.
  ScaleOnLeft = false;
  RenderChart(chart, frame, 640, 400);
  int leftmost = frame.width();
  for (int y = chart.Geometry.Plot.Top; y < chart.Geometry.Plot.Bottom; ++y) {
    for (int x = chart.Geometry.Plot.Right; x < frame.width(); ++x) {
      if (frame.pixel(x, y) == label) leftmost = std::min(leftmost, x);
    }
  }
  EXPECT_GE(leftmost, chart.Geometry.Plot.Right + 5);
  EXPECT_LT(leftmost, chart.Geometry.Plot.Right + 12);
}

// The date axis of minute bars marks each day once, whichever packed form the bars' keys
// are written in and whatever the site's data mode: the keys are read in their own form.
TEST_F(ChartRenderTest, TheMinuteDateAxisMarksEachDayInEveryKeyForm) {
  struct TRestore {
    ~TRestore() { SiteNewMode = false; }
  } restore;
  using TKeyOf = int32_t (*)(int32_t date, int tradeMinute);
  const std::pair<const char*, TKeyOf> forms[] = {
      {"compact", [](int32_t date, int minute) { return static_cast<int32_t>(ch::CompactTimeOf(date, minute)); }},
      {"DOS", [](int32_t date, int minute) { return static_cast<int32_t>(ch::CompactTimeOf(date, minute) << 5); }},
  };
  for (const auto& [name, keyOf] : forms) {
    // Three days of twenty 5-minute bars from 09:00.
    std::vector<ch::TBarRecord> bars = WalkBars(60);
    for (int i = 0; i < 60; ++i) bars[static_cast<size_t>(i)].TimeKey = keyOf(20261207 + i / 20, 240 + 5 * (i % 20));
    ch::SetChartBars(bars);
    for (const bool newMode : {false, true}) {
      SiteNewMode = newMode;
      for (const uint8_t period : {4, 5}) {
        SCOPED_TRACE(std::string(name) + ", period " + std::to_string(period) + (newMode ? ", new mode" : ""));
        TEasyGraph chart;
        MakeKLine(chart, "K线无均线", true);
        chart.PeriodType = period;
        QImage frame;
        RenderChart(chart, frame, 640, 400);
        // A day's mark runs from below the plot to the chart's bottom; the hour ticks are
        // five pixels long.
        const int bottom = chart.Geometry.Plot.Bottom;
        int days = 0;
        for (int x = chart.Geometry.Plot.Left; x < chart.Geometry.Plot.Right; ++x) {
          if (CountInColumn(frame, x, bottom + 8, frame.height() - 2, qRgb(210, 0, 0)) == frame.height() - 2 - bottom - 8 + 1) {
            ++days;
          }
        }
        EXPECT_EQ(days, 3);
      }
    }
  }
}

TEST_F(ChartRenderTest, DegenerateViewsAndSizes) {
  TEasyGraph chart;
  chart.CodeIndex = kCode;
  QImage frame(200, 100, QImage::Format_RGB32);
  frame.fill(Qt::magenta);
  chart.ViewRect = {3, 3, 0, 10};  // no width: the last frame stays
  RenderChart(chart, frame, 200, 100);
  EXPECT_EQ(frame.pixel(100, 50), qRgb(255, 0, 255));

  // A fresh 60 x 40 control without data: background and frame, nothing else.
  TEasyGraph fresh;
  RenderChart(fresh, frame, 60, 40);
  EXPECT_EQ(frame.size(), QSize(60, 40));

  // Intraday charts too narrow for any time label, and views spanning far more minutes
  // than a plot can label, come back at once.
  struct Case {
    int width;
    TViewRect view;
  } cases[] = {{125, {0, 240, 0, 100}}, {150, {0, 1e10, 0, 100}}, {60, {-1e10, 1e10, 0, 1}}};
  for (const Case& c : cases) {
    TEasyGraph intraday;
    intraday.CodeIndex = kCode;
    intraday.ViewRect = c.view;
    qerno::test::MachineClock start;
    RenderChart(intraday, frame, c.width, 200);
    EXPECT_LT(start.ElapsedMs(), 2000) << c.width;
  }

  // Gradients on a control without rows or columns.
  for (uint8_t style : {uint8_t(1), uint8_t(2)}) {
    TEasyGraph g2;
    g2.BgStyle = style;
    RenderChart(g2, frame, 0, 50);
    RenderChart(g2, frame, 50, 0);
    RenderChart(g2, frame, 1, 1);
  }
}

TEST_F(ChartRenderTest, ZoomedOutKLineWalksOnlyTheBars) {
  ch::SetChartBars(WalkBars(200));
  TEasyGraph chart;
  MakeKLine(chart, "美国线", false);
  chart.ViewRect = {-5e9, 5e9, 60000, 70000};
  QImage frame;
  qerno::test::MachineClock start;
  RenderChart(chart, frame, 300, 200);
  EXPECT_LT(start.ElapsedMs(), 2000);
}

TEST_F(ChartRenderTest, ShiftedLinesStayWithinTheirPoints) {
  ch::SetChartBars(WalkBars(120));
  TEasyGraph chart;
  MakeKLine(chart, "K线", false);
  ASSERT_GE(chart.Series.Count(), 2);
  TPoints& line = chart.Series.GetItem(1);
  line.SetDefIndex(kShiftedLineDef);
  line.SetColor(0xFF00FF);
  chart.ViewRect.XMax = chart.BarCount + 20;
  QImage frame;
  const QRgb magenta = qRgb(255, 0, 255);
  // Rightmost pixel of the line, leaving out the mark it sets on the plot's right edge.
  auto rightmost = [&] {
    int right = -1;
    for (int y = 0; y < frame.height(); ++y) {
      for (int x = 0; x < chart.Geometry.Plot.Right - 1; ++x) {
        if (frame.pixel(x, y) == magenta) right = std::max(right, x);
      }
    }
    return right;
  };
  // A line shifted 5 bars into the future ends 5 bars right of the last bar.
  line.P3 = 5;
  RenderChart(chart, frame, 600, 300);
  const int lastBar = BarToPixelX(chart.Geometry, chart.BarCount - 1);
  const int step = BarToPixelX(chart.Geometry, 1) - BarToPixelX(chart.Geometry, 0);
  EXPECT_NEAR(rightmost(), lastBar + 5 * step, 1);
  // Shifts from a set file of any size draw within the points there are.
  for (int32_t p3 : {-5, INT32_MAX, INT32_MIN, -1000}) {
    line.P3 = p3;
    RenderChart(chart, frame, 600, 300);
  }
}

TEST_F(ChartRenderTest, CrossingPairMarksCrossingsBothWays) {
  TEasyGraph chart;
  chart.CodeIndex = kCode;
  chart.SetDispType(kDispKLine);
  chart.SetName = "Ravelo";
  TPoints& first = chart.Series.Add();
  TPoints& second = chart.Series.Add();
  // Line 1 crosses line 0 upwards between bars 0 and 1, downwards between 2 and 3.
  const double l0[] = {10, 10, 10, 10, 10}, l1[] = {5, 15, 15, 5, 5};
  for (int i = 0; i < 5; ++i) {
    first.AddPoint(i, l0[i]);
    second.AddPoint(i, l1[i]);
  }
  chart.ViewRect = {-0.5, 4.5, 0, 20};
  chart.NumbHoriz = false;
  QImage frame;
  RenderChart(chart, frame, 500, 300);
  const TChartGeometry& g = chart.Geometry;
  // White marker outlines near each crossing's column (bars 0.5 and 2.5).
  auto whiteNear = [&](double bar) {
    const int x = BarToPixelX(g, bar);
    int n = 0;
    for (int y = g.Plot.Top; y < g.Plot.Bottom; ++y) {
      for (int dx = -6; dx <= 6; ++dx) n += frame.pixel(x + dx, y) == qRgb(255, 255, 255);
    }
    return n;
  };
  EXPECT_GT(whiteNear(0.5), 5);
  EXPECT_GT(whiteNear(2.5), 5);
  EXPECT_EQ(whiteNear(1.5), 0);
  // Each step takes the colour of the order: line 1 above in aqua, below in red.
  const int y10 = ValueToPixelY(g, 10);
  EXPECT_EQ(frame.pixel(BarToPixelX(g, 1.5), y10), qRgb(0, 255, 255));
  EXPECT_EQ(frame.pixel(BarToPixelX(g, 3.5), y10), qRgb(255, 0, 0));
}

TEST_F(ChartRenderTest, CrossingMarkerPicturesStandOnTheBottomOrHangFromRow20) {
  // A crossing in the upper half of the plot gets its picture standing on the plot's
  // bottom, one in the lower half hanging from row 20; the picture names the order the
  // lines took.
  struct TCase {
    double l0[3], l1[3];  // a crossing between bars 0 and 1
    const char* picture;
    bool standing;
  };
  const TCase cases[] = {
      {{16, 16, 16}, {12, 20, 20}, "cs_b2", true},   // line 1 goes above, high up
      {{16, 16, 16}, {20, 12, 12}, "cs_r2", true},   // line 0 goes above, high up
      {{4, 4, 4}, {0, 8, 8}, "cs_b1", false},        // low down
      {{4, 4, 4}, {8, 0, 0}, "cs_r1", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.picture);
    TEasyGraph chart;
    chart.CodeIndex = kCode;
    chart.SetDispType(kDispKLine);
    chart.SetName = "Ravelo";
    TPoints& first = chart.Series.Add();
    TPoints& second = chart.Series.Add();
    for (int i = 0; i < 3; ++i) {
      first.AddPoint(i, c.l0[i]);
      second.AddPoint(i, c.l1[i]);
    }
    chart.ViewRect = {-0.5, 2.5, 0, 20};
    chart.NumbHoriz = false;
    QImage frame;
    RenderChart(chart, frame, 500, 300);
    const TChartGeometry& g = chart.Geometry;
    const QImage& picture = CrossingMarkerPicture(c.picture);
    ASSERT_FALSE(picture.isNull());
    const int x = static_cast<int>(std::lround((BarToPixelX(g, 0) + BarToPixelX(g, 1)) / 2.0));
    const int left = x - picture.width() / 2;
    const int top = c.standing ? g.Plot.Bottom - picture.height() : 20;
    int opaque = 0, same = 0;
    for (int py = 0; py < picture.height(); ++py) {
      for (int px = 0; px < picture.width(); ++px) {
        if (qAlpha(picture.pixel(px, py)) != 255) continue;
        ++opaque;
        same += (frame.pixel(left + px, top + py) & 0xFFFFFF) == (picture.pixel(px, py) & 0xFFFFFF);
      }
    }
    EXPECT_GT(opaque, 40);
    EXPECT_EQ(same, opaque);
  }
  // The six pictures exist, and only they.
  for (const char* name : {"cs_b1", "cs_r1", "cs_b2", "cs_r2", "cs_y1", "cs_y2"}) EXPECT_FALSE(CrossingMarkerPicture(name).isNull()) << name;
  EXPECT_TRUE(CrossingMarkerPicture("cs_b3").isNull());
  EXPECT_TRUE(CrossingMarkerPicture("").isNull());
}

TEST_F(ChartRenderTest, SignalColumnsBeepWhenTheirLastPointTurns) {
  int beeps = 0;
  SetChartBeep([&beeps] { ++beeps; });
  struct TCase {
    char mark;
    std::vector<double> values;
    int beepsPerRender;
  };
  const TCase cases[] = {
      {'*', {1, 3, 2}, 1},   // falls after a rise
      {'*', {1, 2, 3}, 0},   // rises again
      {'*', {1, 3, 3}, 1},   // flat after a rise
      {'*', {1, 0, -1}, 0},  // falls again
      {'+', {1, 2, -3}, 1},  // drops below zero
      {'+', {1, 2, 3}, 0},
      {'+', {-1, -2, -3}, 0},
      {0, {1, 2, -3}, 0},    // only signal marks sound
      {'x', {1, 2, -3}, 0},
      {'*', {2}, 0},         // one point has nothing to turn from
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(1, c.mark) + " " + std::to_string(c.values.size()) + " points");
    TEasyGraph chart;
    chart.CodeIndex = kCode;
    chart.KLineMode = 1;
    chart.DispType = kDispKLine;
    chart.BarCount = static_cast<int32_t>(c.values.size());
    TPoints& line = chart.Series.Add();
    line.SetDrawStyle(3);
    line.SetMark(c.mark);
    for (size_t i = 0; i < c.values.size(); ++i) line.AddPoint(static_cast<int32_t>(i), c.values[i]);
    chart.ViewRect = {-0.5, 2.5, -5, 5};
    QImage frame;
    beeps = 0;
    RenderChart(chart, frame, 300, 200);
    chart.NeedsRender = 1;
    RenderChart(chart, frame, 300, 200);
    EXPECT_EQ(beeps, 2 * c.beepsPerRender);  // at every render
    // Scrolled away from the newest point, the turn still sounds.
    beeps = 0;
    chart.ViewRect = {-0.5, 0.5, -5, 5};
    RenderChart(chart, frame, 300, 200);
    EXPECT_EQ(beeps, c.beepsPerRender);
    // A hidden line is not drawn and stays silent.
    beeps = 0;
    line.SetVisible(false);
    RenderChart(chart, frame, 300, 200);
    EXPECT_EQ(beeps, 0);
  }
  SetChartBeep({});
}

TEST_F(ChartRenderTest, RiskRateColumnsWriteTheirRatioOverTheRightScaleLabels) {
  // Ratios 20, 10, 13, 17, 17.5 % map onto a view of 0..100 as 100, 0, 30, 70, 75: the
  // scale lines at 0, 20, .., 100 take the ratio of the column whose top is nearest
  // among those that, with the column before, enclose the line.
  const double values[] = {2000, 1000, 1300, 1700, 1750};
  const double onView[] = {100, 0, 30, 70, 75};
  const uint32_t color = 0x00FFFF;  // yellow
  for (bool bothSides : {true, false}) {
    SCOPED_TRACE(bothSides ? "scale on both sides" : "scale on the left");
    ScaleBothSides = bothSides;
    TEasyGraph chart;
    chart.CodeIndex = kCode;
    chart.KLineMode = 1;
    chart.DispType = kDispKLine;
    chart.SetName = kFundRiskSet;
    chart.NumbHoriz = false;
    chart.BarCount = 5;
    TPoints& line = chart.Series.Add();
    line.SetDrawStyle(5);
    line.SetDefIndex(kRiskRateDef);
    line.SetColor(color);
    for (int i = 0; i < 5; ++i) line.AddPoint(i, values[i]);
    chart.ViewRect = {-1.5, 5.5, 0, 1};
    chart.AutoScaleY();
    ASSERT_EQ(chart.ViewRect.YMin, 0);
    ASSERT_EQ(chart.ViewRect.YMax, 100);
    QImage frame;
    RenderChart(chart, frame, 500, 400);
    if (bothSides) {
      EXPECT_TRUE(SaveFrame(frame, "chart_risk_rate_labels"));
    }
    const TChartGeometry& g = chart.Geometry;
    // The table holds the six scale lines 0, 20, .., 100.
    for (int k = 0; k < 6; ++k) {
      const TScaleLabelRow& row = chart.ScaleLabelRows[static_cast<size_t>(k)];
      EXPECT_EQ(row.Y, ValueToPixelY(g, 20 * k)) << k;
      EXPECT_EQ(row.X, g.Plot.Right);
      EXPECT_EQ(row.LabelLeft, g.Plot.Right + 5);
      EXPECT_LT(row.LabelTop, row.Y);
    }
    // Columns stand at their mapped heights, in the line's colour.
    for (int i : {0, 2, 3}) {
      const int x = BarToPixelX(g, i), top = ValueToPixelY(g, onView[i]);
      EXPECT_EQ(frame.pixel(x, top + 1), Rgb(color)) << i;
      EXPECT_NE(frame.pixel(x, top - 2), Rgb(color)) << i;
    }
    // Scale line -> the column that wins it (its value on the view).
    const std::pair<int, double> winners[] = {{1, 30}, {2, 70}, {3, 70}, {4, 0}};
    for (auto [k, winner] : winners) {
      const TScaleLabelRow& row = chart.ScaleLabelRows[static_cast<size_t>(k)];
      const bool boxed = frame.pixel(row.LabelLeft - 1, row.LabelTop) == Rgb(color);
      if (bothSides) {
        EXPECT_EQ(row.BestDistance, std::abs(ValueToPixelY(g, winner) - row.Y)) << k;
        EXPECT_TRUE(boxed) << k;
      } else {
        EXPECT_EQ(row.BestDistance, INT32_MAX) << k;
        EXPECT_FALSE(boxed) << k;
      }
    }
  }
  ScaleBothSides = false;
}

TEST_F(ChartRenderTest, DecoratedCandleBodies) {
  ch::SetChartBars({ch::TBarRecord{20240603, 1000, 1200, 950, 1100, 10, 0, 0, 0, 0}});
  TEasyGraph chart;
  MakeKLine(chart, "K线无均线", false);
  HighLowMarksOff = true;
  chart.ViewRect = {-0.5, 0.5, 900, 1300};
  QImage frame;
  struct Case {
    int16_t kind;
    QRgb shadow;
  } cases[] = {{1, qRgb(255, 0, 0)}, {2, qRgb(150, 0, 0)}, {5, qRgb(255, 0, 0)}};
  for (const Case& c : cases) {
    KLineKind = c.kind;
    RenderChart(chart, frame, 300, 300);
    const TChartGeometry& g = chart.Geometry;
    const int x = BarToPixelX(g, 0), mid = (ValueToPixelY(g, 1000) + ValueToPixelY(g, 1100)) / 2;
    EXPECT_EQ(frame.pixel(x, ValueToPixelY(g, 1150)), c.shadow) << c.kind;
    const QColor centre(frame.pixel(x, mid)), edge(frame.pixel(x - 100, mid));
    EXPECT_EQ(centre.green(), 0) << c.kind;  // rising: shades of red
    EXPECT_GT(centre.red(), 0) << c.kind;
    if (c.kind == 1) {
      EXPECT_GT(centre.red(), edge.red());  // bright in the middle
    }
    if (c.kind == 2) {
      EXPECT_LT(centre.red(), edge.red());
    }
  }
  KLineKind = 0;
  HighLowMarksOff = false;
}

TEST_F(ChartRenderTest, DrawnLinesWithAnchorsInOneColumn) {
  ch::SetChartBars(WalkBars(60));
  TEasyGraph chart;
  MakeKLine(chart, "K线无均线", false);
  chart.NumbHoriz = false;
  TPoints& drawn = chart.Series.Add();
  drawn.SetDrawStyle(kDrawStyleDrawnLine);
  drawn.SetColor(0xFF00FF);
  chart.ViewRect = {0, 62, 60000, 80000};
  QImage frame;
  const QRgb magenta = qRgb(255, 0, 0xFF);
  for (int tool : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 100, 101}) {
    SCOPED_TRACE(tool);
    drawn.P1 = tool;
    // Drawn straight up: both anchors on bar 30.
    drawn.Clear();
    drawn.AddPoint(30, 65000);
    drawn.AddPoint(30, 75000);
    RenderChart(chart, frame, 600, 400);
    const TChartGeometry& g = chart.Geometry;
    const int x = BarToPixelX(g, 30);
    if (tool == 2 || tool == 3 || tool == 6 || tool == 7) {
      // Extended "on the same slope": a vertical line through the plot.
      int column = 0;
      for (int y = g.Plot.Top; y < g.Plot.Bottom; ++y) column += frame.pixel(x, y) == magenta;
      EXPECT_GT(column, g.Plot.Height() / 2);
    }
    // The anchors: yellow squares.
    EXPECT_EQ(frame.pixel(x - 3, ValueToPixelY(g, 65000)), qRgb(255, 255, 0));
    // And a line that rises to the right.
    drawn.Clear();
    drawn.AddPoint(20, 66000);
    drawn.AddPoint(40, 74000);
    RenderChart(chart, frame, 600, 400);
  }
  // The selected line is white; its anchors stay yellow.
  drawn.P1 = 1;
  chart.SelectedLine = chart.Series.Count() - 1;
  RenderChart(chart, frame, 600, 400);
  const TChartGeometry& g = chart.Geometry;
  const int mx = BarToPixelX(g, 30), my = ValueToPixelY(g, 70000);
  int white = 0;
  for (int dy = -2; dy <= 2; ++dy) white += frame.pixel(mx, my + dy) == qRgb(255, 255, 255);
  EXPECT_GT(white, 0);
  EXPECT_EQ(frame.pixel(BarToPixelX(g, 20) - 3, ValueToPixelY(g, 66000)), qRgb(255, 255, 0));
}

TEST_F(ChartRenderTest, BackgroundPicturesOnlyFromTheProgramFolder) {
  QImage picture(4, 4, QImage::Format_RGB32);
  picture.fill(qRgb(10, 20, 30));
  ASSERT_TRUE(picture.save(QString::fromStdString((folder_.Path() / "bg.bmp").string())));
  qerno::test::TempFolder elsewhere;
  ASSERT_TRUE(picture.save(QString::fromStdString((elsewhere.Path() / "bg.bmp").string())));
  EXPECT_FALSE(LoadBackgroundPicture("bg.bmp").isNull());
  EXPECT_FALSE(LoadBackgroundPicture((folder_.Path() / "bg.bmp").string()).isNull());
  for (const std::string& path : {(elsewhere.Path() / "bg.bmp").string(), std::string("../bg.bmp"), std::string("/dev/zero"),
                                  std::string("//host/share/x.bmp"), std::string("missing.bmp"), std::string()}) {
    EXPECT_TRUE(LoadBackgroundPicture(path).isNull()) << path;
  }
  // Stretched over the whole frame.
  TEasyGraph chart;
  chart.BgStyle = 3;
  const QImage loaded = LoadBackgroundPicture("bg.bmp");
  QImage frame;
  RenderChart(chart, frame, 120, 80, &loaded);
  EXPECT_EQ(frame.pixel(1, 1), qRgb(10, 20, 30));
}

// A picture with transparent pixels, stretched or tiled: every frame starts from the
// chart's background colour, so a render over an earlier frame (its lines and labels at
// another scale) or over a frame just made for a new size equals a fresh render.
TEST_F(ChartRenderTest, APicturesTransparentPixelsShowTheBackgroundNotAnEarlierFrame) {
  QImage picture(8, 8, QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      if ((x + y) % 3 == 0) picture.setPixel(x, y, qRgba(10, 20, 30, 255));
    }
  }
  ASSERT_TRUE(picture.save(QString::fromStdString((folder_.Path() / "holes.png").string())));
  const QImage loaded = LoadBackgroundPicture("holes.png");
  ASSERT_TRUE(loaded.hasAlphaChannel());
  const QRgb stale = qRgb(1, 254, 3);  // no colour of the chart
  const auto count = [](const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    }
    return n;
  };
  ch::SetChartBars(WalkBars(80));
  for (uint8_t style : {uint8_t(3), uint8_t(4)}) {
    SCOPED_TRACE(style);
    TEasyGraph chart;
    MakeKLine(chart, "K线", true);
    chart.BgStyle = style;
    // What the memory held before: the previous frame's own pixels, in a colour of its own.
    QImage frame(640, 400, QImage::Format_RGB32);
    frame.fill(stale);
    RenderChart(chart, frame, 640, 400, &loaded);
    const TViewRect first = chart.ViewRect;
    // The scale changes: the old price lines and labels lie elsewhere.
    chart.ViewRect.YMin -= (first.YMax - first.YMin) / 3;
    RenderChart(chart, frame, 640, 400, &loaded);
    QImage fresh;
    RenderChart(chart, fresh, 640, 400, &loaded);
    EXPECT_EQ(count(frame, stale), 0);
    EXPECT_GT(count(frame, Rgb(ch::KBG)), 640 * 400 / 4);  // the holes of the picture
    EXPECT_TRUE(frame == fresh);
    // A resize: the frame made for the new size starts from the background too.
    QImage resized(40, 40, QImage::Format_RGB32);
    resized.fill(stale);
    RenderChart(chart, resized, 500, 300, &loaded);
    QImage freshResized;
    RenderChart(chart, freshResized, 500, 300, &loaded);
    EXPECT_EQ(count(resized, stale), 0);
    EXPECT_TRUE(resized == freshResized);
    if (style == 3) {
      EXPECT_TRUE(SaveFrame(frame, "chart_transparent_background"));
    }
  }
}

// A background is read within bounds, rebuilt, and whatever a small picture's read did to
// the reader's process-wide bound: it left a megabyte, and a background of more than
// 1.3 M pixels stayed blank.
TEST_F(ChartRenderTest, ABackgroundIsReadWithinItsOwnBounds) {
  EXPECT_FALSE(platform::DecodeBoundedPicture(test::EncodedPicture(20, 20, "PNG"), 400).isNull());
  QImage large(1400, 1000, QImage::Format_RGB32);
  large.fill(qRgb(10, 20, 30));
  ASSERT_TRUE(large.save(QString::fromStdString((folder_.Path() / "large.bmp").string())));
  EXPECT_EQ(LoadBackgroundPicture("large.bmp").size(), large.size());
  // Past the bound of pixels, though one bit a pixel.
  QImage huge(4096, kMaxBackgroundPixels / 4096 + 1, QImage::Format_Mono);
  huge.fill(0);
  ASSERT_TRUE(huge.save(QString::fromStdString((folder_.Path() / "huge.bmp").string())));
  EXPECT_TRUE(LoadBackgroundPicture("huge.bmp").isNull());
  // What draws no pixel is left out.
  const QByteArray png =
      test::WithChunksAfterHeader(test::EncodedPicture(30, 20, "PNG"), test::CompressedTextChunk("Comment", 1 << 16));
  folder_.Write("text.png", png.toStdString());
  const QImage text = LoadBackgroundPicture("text.png");
  EXPECT_EQ(text.size(), QSize(30, 20));
  EXPECT_TRUE(text.text("Comment").isEmpty());
}

// 火车轨1 on a calm market (a day's swing well under the rails' 3 %): the candles between
// two rails, each drawn across the plot's bars, and the scale reaching past both.
TEST_F(ChartRenderTest, TrainTrackRailsStandAboveAndBelowTheCandles) {
  std::vector<ch::TBarRecord> bars;
  int key = 20250102;
  for (int i = 0; i < 160; ++i) {
    const int close = 2440 + static_cast<int>(std::lround(8 * std::sin(i / 7.0)));
    ch::TBarRecord b{};
    b.TimeKey = key;
    b.OpenPrice = close - 2;
    b.HighPrice = close + 4;
    b.LowPrice = close - 5;
    b.ClosePrice = close;
    b.BarVolume = 30000;
    bars.push_back(b);
    key = ch::DatePlusDays(key, 1);
  }
  ch::SetChartBars(bars);
  TEasyGraph chart;
  MakeKLine(chart, "火车轨1", true);
  ASSERT_EQ(chart.Series.Count(), 3);
  QImage frame;
  RenderChart(chart, frame, 1000, 460);
  EXPECT_TRUE(SaveFrame(frame, "chart_train_track_rails"));

  const TPoints& upper = chart.Series.GetItem(1);
  const TPoints& lower = chart.Series.GetItem(2);
  ASSERT_EQ(upper.Count(), 160);
  ASSERT_EQ(lower.Count(), 160);
  EXPECT_GE(chart.ViewRect.YMax, upper.Points().back().Value);
  EXPECT_LE(chart.ViewRect.YMin, lower.Points().back().Value);
  EXPECT_GT(upper.Points().back().Value, 2440 * 1.02);
  EXPECT_LT(lower.Points().back().Value, 2440 * 0.98);

  // Each rail's colour in nearly every pixel column of the bars shown.
  const TChartGeometry& g = chart.Geometry;
  const int firstX = std::max(g.Plot.Left, BarToPixelX(g, std::max<TMDFloat>(0, std::ceil(chart.ViewRect.XMin))));
  const int lastX = std::min(g.Plot.Right - 1, BarToPixelX(g, 159));
  ASSERT_GT(lastX - firstX, 500);
  const auto columns = [&](QRgb color) {
    int found = 0;
    for (int x = firstX; x <= lastX; ++x) {
      for (int y = g.Plot.Top; y < g.Plot.Bottom; ++y) {
        if (frame.pixel(x, y) == color) {
          ++found;
          break;
        }
      }
    }
    return found;
  };
  const int width = lastX - firstX + 1;
  EXPECT_GT(columns(Rgb(upper.Color())), width * 9 / 10);
  EXPECT_GT(columns(Rgb(lower.Color())), width * 9 / 10);
}

TEST_F(ChartRenderTest, KLineWithAveragesAndMacdForReview) {
  ch::SetChartBars(WalkBars(260));
  TEasyGraph main, macd, volume;
  MakeKLine(main, "K线", true);
  MakeKLine(volume, "成交量", false);
  MakeKLine(macd, "Macd", false);
  QImage top, middle, bottom;
  RenderChart(main, top, 1000, 460);
  RenderChart(volume, middle, 1000, 150);
  RenderChart(macd, bottom, 1000, 170);
  QImage page(1000, 780, QImage::Format_RGB32);
  QPainter p(&page);
  p.drawImage(0, 0, top);
  p.drawImage(0, 460, middle);
  p.drawImage(0, 610, bottom);
  p.end();
  EXPECT_TRUE(SaveFrame(page, "chart_kline_ma_macd"));
  // The title and the averages' legend are drawn on the main picture.
  EXPECT_GT(main.TitleWidth, 20);
  EXPECT_FALSE(main.LegendRect.Empty());
  EXPECT_EQ(main.LegendBar, 259);
}

}  // namespace
}  // namespace qerno::charts::test

#include "charts/chart_view.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <vector>

#include "charts/easy_graph.h"
#include "quotechannel/store/chart_data.h"

namespace qerno::test {}
namespace qerno::charts::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

namespace ch = qerno::channel;

TChartGeometry Geometry(TChartRect plot, TViewRect view, bool inverted = false) {
  TChartGeometry g;
  g.Plot = plot;
  g.View = view;
  g.Inverted = inverted;
  UpdateScales(g);
  return g;
}

TEST(ChartView, MappingsRoundTrip) {
  // Plot 100 px wide (10..110), 101 rows (20..121); view 0..50 bars, 1000..2000.
  const TChartGeometry g = Geometry({10, 20, 110, 121}, {0, 50, 1000, 2000});
  EXPECT_EQ(BarToPixelX(g, 0), 10);
  EXPECT_EQ(BarToPixelX(g, 25), 60);
  EXPECT_EQ(ValueToPixelY(g, 2000), 20);   // top row
  EXPECT_EQ(ValueToPixelY(g, 1000), 120);  // bottom row
  EXPECT_EQ(ValueToPixelY(g, 1500), 70);
  EXPECT_EQ(PixelToBar(g, 60), 25);
  EXPECT_EQ(PixelToBar(g, -500), 0);  // never left of bar 0
  EXPECT_DOUBLE_EQ(static_cast<double>(PixelToValue(g, 70)), 1500.0);

  // Upside down: the high is at the bottom.
  const TChartGeometry inv = Geometry({10, 20, 110, 121}, {0, 50, 1000, 2000}, true);
  EXPECT_EQ(ValueToPixelY(inv, 2000), 120);
  EXPECT_EQ(ValueToPixelY(inv, 1000), 20);
  EXPECT_DOUBLE_EQ(static_cast<double>(PixelToValue(inv, 20)), 1000.0);

  // No scale: the inverse mappings give 0 instead of dividing by it.
  const TChartGeometry flat = Geometry({10, 20, 110, 121}, {5, 5, 7, 7});
  EXPECT_EQ(PixelToBar(flat, 60), 0);
  EXPECT_EQ(PixelToValue(flat, 60), 0);
}

TEST(ChartView, FarValuesSaturateOutsideThePlot) {
  const TChartGeometry g = Geometry({0, 0, 200, 101}, {0, 1, 0, 1});
  for (TMDFloat v : {TMDFloat(1e12), TMDFloat(-1e12), TMDFloat(3e9), std::numeric_limits<TMDFloat>::infinity()}) {
    const int32_t y = ValueToPixelY(g, v);
    EXPECT_TRUE(y <= -kPixelLimit / 2 || y >= kPixelLimit / 2) << static_cast<double>(v) << " -> " << y;
  }
  EXPECT_EQ(BarToPixelX(g, 1.48e9), kPixelLimit);
  EXPECT_EQ(ValueToPixelY(g, std::numeric_limits<TMDFloat>::quiet_NaN()), kPixelLimit);
}

TEST(ChartView, RoundToPixelIsTheLibraryRoundingSaturated) {
  // Halves either way, the values next to them, the edges of the fast range and beyond,
  // under every rounding mode the FPU may be left in.
  std::vector<TMDFloat> values = {0, -0.0L, 0.5L, -0.5L, 1.5L, -1.5L, 2.5L, -2.5L, 1e-20L, -1e-20L,
                                  0x1p40L - 0.5L, -(0x1p40L - 0.5L), 0x1p40L, -0x1p40L, 1e30L, -1e30L,
                                  std::numeric_limits<TMDFloat>::infinity(), -std::numeric_limits<TMDFloat>::infinity(),
                                  std::numeric_limits<TMDFloat>::quiet_NaN(), 4194303.5L, -4194304.5L, 123456.49999L};
  for (TMDFloat half : {0.5L, 1.5L, 2.5L, 1000.5L, 4194302.5L, 0x1p39L + 0.5L}) {
    for (TMDFloat sign : {1.0L, -1.0L}) {
      values.push_back(sign * std::nextafter(half, TMDFloat(0)));
      values.push_back(sign * std::nextafter(half, TMDFloat(1e30)));
    }
  }
  uint64_t seed = 5;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    const TMDFloat unit = static_cast<TMDFloat>(seed >> 11) / static_cast<TMDFloat>(uint64_t{1} << 53);
    values.push_back((unit - 0.5L) * std::pow(10.0L, static_cast<int>(seed % 14)));
  }
  for (int mode : {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
    std::fesetround(mode);
    for (TMDFloat v : values) {
      for (int32_t offset : {0, 7, -13, kPixelLimit, -kPixelLimit}) {
        const int32_t want = SaturatePixel(std::round(v) + static_cast<TMDFloat>(offset));
        ASSERT_EQ(RoundToPixel(v, offset), want) << "mode " << mode << " value " << static_cast<double>(v) << " offset " << offset;
      }
    }
  }
  std::fesetround(FE_TONEAREST);
}

TEST(ChartView, NormalizeKeepsSpansInRange) {
  struct Case {
    TViewRect in;
    TViewRect out;
  } cases[] = {
      {{0, 0.5, 0, 10}, {-0.25, 0.75, -5, 15}},     // X 0.5 -> 1, Y in ratio
      {{0, 2e10, 0, 4}, {5e9, 1.5e10, 1, 3}},       // X 2e10 -> 1e10
      {{0, 10, 100, 100.5}, {-5, 15, 99.75, 100.75}},  // Y 0.5 -> 1, X in ratio
      {{0, 10, 0, 20}, {0, 10, 0, 20}},
      {{3, 3, 0, 0.5}, {3, 3, 0, 0.5}},              // a zero span is left alone
  };
  for (const Case& c : cases) {
    TViewRect v = c.in;
    NormalizeView(v, false, 1, 100, 100);
    EXPECT_NEAR(static_cast<double>(v.XMin), static_cast<double>(c.out.XMin), 1e-6);
    EXPECT_NEAR(static_cast<double>(v.XMax), static_cast<double>(c.out.XMax), 1e-6);
    EXPECT_NEAR(static_cast<double>(v.YMin), static_cast<double>(c.out.YMin), 1e-6);
    EXPECT_NEAR(static_cast<double>(v.YMax), static_cast<double>(c.out.YMax), 1e-6);
  }
}

TEST(ChartView, AspectRatioOnlyOnAPlotWithArea) {
  TViewRect v{0, 100, 0, 100};
  NormalizeView(v, true, 1, 200, 100);  // twice as wide: X doubles
  EXPECT_DOUBLE_EQ(static_cast<double>(v.XMax - v.XMin), 200.0);
  for (auto [w, h] : {std::pair{-5, 5}, std::pair{100, 0}, std::pair{0, 0}}) {
    TViewRect u{0, 100, 0, 100};
    NormalizeView(u, true, 1, w, h);
    EXPECT_EQ(u, (TViewRect{0, 100, 0, 100})) << w << "x" << h;
  }
}

TEST(ChartView, ZoomTargets) {
  const TChartGeometry g = Geometry({0, 0, 100, 101}, {0, 100, 0, 100});
  EXPECT_EQ(ZoomOutTarget(g.View), (TViewRect{-50, 150, -50, 150}));
  EXPECT_EQ(ZoomInTarget(g, false, 0, 0, 0, 0), (TViewRect{25, 75, 25, 75}));
  // A selection from (20, 30) to (60, 80): bars 20..60, values under rows 80 and 30.
  const auto sel = ZoomInTarget(g, true, 60, 30, 20, 80);
  ASSERT_TRUE(sel.has_value());
  EXPECT_EQ(sel->XMin, 20);
  EXPECT_EQ(sel->XMax, 60);
  EXPECT_DOUBLE_EQ(static_cast<double>(sel->YMin), 20.0);
  EXPECT_DOUBLE_EQ(static_cast<double>(sel->YMax), 70.0);
  // Both edges of a 1-px selection fall on one bar: no view without width.
  const TChartGeometry wide = Geometry({0, 0, 100, 101}, {0, 10, 0, 100});
  EXPECT_FALSE(ZoomInTarget(wide, true, 50, 10, 52, 60).has_value());
}

TEST(ChartView, AnimationLandsOnTheTargetAndKeepsToTheData) {
  TZoomAnimation a;
  const TViewRect from{0, 100, 0, 100}, to{-50, 150, -50, 150};
  EXPECT_FALSE(a.Start(from, to, 0, 0, {}));  // no duration: nothing to animate
  ASSERT_TRUE(a.Start(from, to, 200, 0, {}));
  const auto mid = a.Step(100);
  ASSERT_TRUE(mid.has_value());
  EXPECT_DOUBLE_EQ(static_cast<double>(mid->XMin), -25.0);
  EXPECT_TRUE(a.Running());
  EXPECT_EQ(a.Step(260), to);  // the last step uses the duration itself
  EXPECT_FALSE(a.Running());

  // K-line bounds: a target left of -10 stops there.
  ASSERT_TRUE(a.Start({0, 40, 0, 1}, {-20, 40, 0, 1}, 200, 0, {true, -10, 40}));
  EXPECT_EQ(a.Step(200)->XMin, -10);
  // A target wholly right of the data would invert the view: the zoom ends unchanged.
  ASSERT_TRUE(a.Start({0, 40, 0, 1}, {50, 60, 0, 1}, 200, 0, {true, -10, 40}));
  EXPECT_FALSE(a.Step(200).has_value());
  EXPECT_FALSE(a.Running());
}

class EasyGraphViewTest : public testing::Test {
 protected:
  void SetUp() override { ch::SetChartBars({}); }
  TEasyGraph chart_;
};

TEST_F(EasyGraphViewTest, SetViewRectRefusesEmptyViewsAndScrollsPastBarZero) {
  chart_.ViewRect = {10, 20, 0, 1};
  EXPECT_FALSE(chart_.SetViewRect({5, 5, 0, 1}));
  EXPECT_FALSE(chart_.SetViewRect({0, 10, 3, 3}));
  EXPECT_TRUE(chart_.SetViewRect({0, 10, 0, 1}));
  EXPECT_EQ(chart_.VisibleBarCount, 10);
  EXPECT_FALSE(chart_.SetViewRect({-1, 9, 0, 1}));  // at bar 0 already: no further left
  EXPECT_EQ(chart_.ViewRect.XMin, 0);
  EXPECT_TRUE(chart_.SetViewRect({1, 11, 0, 1}));
}

TEST_F(EasyGraphViewTest, ZoomWithoutDurationAppliesAtOnce) {
  for (int zoomTime : {0, -5}) {
    chart_.ZoomTime = zoomTime;
    chart_.ViewRect = {10, 110, 0, 100};
    chart_.Geometry = Geometry({0, 0, 100, 101}, chart_.ViewRect);
    EXPECT_TRUE(chart_.ZoomIn());
    EXPECT_FALSE(chart_.Zoom.Running());
    EXPECT_EQ(chart_.ViewRect, (TViewRect{35, 85, 25, 75}));
  }
}

TEST_F(EasyGraphViewTest, AnimatedZoomStepsOnTheChartAndRefusesASecondOne) {
  chart_.ZoomTime = 200;
  chart_.ViewRect = {10, 110, 0, 100};
  int repaints = 0;
  chart_.OnRepaint = [&] { ++repaints; };
  ASSERT_TRUE(chart_.ZoomOut());
  EXPECT_FALSE(chart_.ZoomOut());  // running: the second request is ignored
  chart_.ZoomStep(50);
  EXPECT_EQ(chart_.ViewRect.XMin, -2.5L);
  chart_.ZoomStep(400);
  EXPECT_EQ(chart_.ViewRect, (TViewRect{-40, 160, -50, 150}));
  EXPECT_FALSE(chart_.Zoom.Running());
  EXPECT_EQ(repaints, 2);
}

TEST_F(EasyGraphViewTest, SettersRefuseValuesOutOfRange) {
  EXPECT_FALSE(chart_.SetCodeIndex(-1));
  EXPECT_FALSE(chart_.SetCodeIndex(10001));
  EXPECT_FALSE(chart_.SetCodeIndex(65535));
  EXPECT_EQ(chart_.CodeIndex, -1);
  EXPECT_FALSE(chart_.SetDispType(5));
  EXPECT_FALSE(chart_.SetDispType(255));
  EXPECT_TRUE(chart_.SetDispType(3));
  EXPECT_EQ(chart_.KLineMode, 1);
  EXPECT_FALSE(chart_.SetPeriodType(8));
  EXPECT_EQ(chart_.PeriodType, 0);
}

}  // namespace
}  // namespace qerno::charts::test

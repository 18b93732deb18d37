/*
 * Checks how a chart gets its indicator lines and its view: a set is read from disk or replaced by
 * default lines, each line is calculated from its definition over the loaded bars, and the view is
 * then fitted to the result. The bars, definitions, code table and comparison switches are globals
 * shared with the charts, so a test must fill them before it loads a set or recalculates. Most
 * tests go through LoadIndicatorSet, Recalculate or CalcKLineLines. The value range tests mostly
 * add points by hand and call AutoScaleY alone, which keeps calculation out of their results.
 */
#include "charts/easy_graph.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>

#include "charts/chart_switches.h"
#include "charts/my_parser.h"
#include "indicator_fixture.h"
#include "support/deadline_scale.h"

namespace qerno::test {}
namespace qerno::charts::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

namespace ch = qerno::channel;
namespace fs = std::filesystem;

// Builds one line record as a set file stores it. The value-initialisation zeroes the fields not
// given here, so records can be written and compared without stray contents. The index is not
// checked: tests pass 300 and -1 on purpose.
TIndicatorLine SetLine(int defIndex, uint32_t color, uint8_t style = 0, int p1 = 0, int p2 = 0, int p3 = 0) {
  TIndicatorLine line{};
  line.Color = color;
  line.DrawStyle = style;
  line.DefIndex = defIndex;
  line.P1 = p1;
  line.P2 = p2;
  line.P3 = p3;
  return line;
}

// Drops the X of each point and keeps the order, so a whole line can be compared with a plain list
// in one check.
std::vector<TMDFloat> Values(const TPoints& line) {
  std::vector<TMDFloat> out;
  for (const TChartPoint& p : line.Points()) out.push_back(p.Value);
  return out;
}

// Gives each test one instrument of kind 5, three known definitions and an empty chart for that
// instrument. Definitions are referred to by number in the set lines, so changing one here changes
// the expected values of many tests.
class EasyGraphTest : public IndicatorTest {
 protected:
  void SetUp() override {
    IndicatorTest::SetUp();
    // The code table outlives the test, so the entry is kept here and put back in TearDown. Tests
    // may therefore change its Kind freely.
    saved_ = ch::CodeTable[kCode];
    ch::CodeTable[kCode] = {};
    ch::CodeTable[kCode].Kind = 5;
    // Definition 0: the close; 1: an average of P1 closes; 2: the chart's own SAR.
    Define(0, MakeDef("CLOSE", "X", {{kFuncValue, kFieldClose, 0}}));
    // The count is taken from P1 of the line that uses the definition, so one definition serves
    // averages of different lengths.
    Define(1, MakeDef("MA", "X", {{kFuncAverage, kFieldClose, kCountP1}}));
    Define(2, MakeDef("SAR", ":SAR"));
    chart_.CodeIndex = kCode;
  }
  void TearDown() override {
    ch::CodeTable[kCode] = saved_;
    IndicatorTest::TearDown();
  }

  // A failed ASSERT leaves only this helper, not the calling test, which then goes on without the
  // file.
  void WriteShared(const std::string& name, const std::vector<TIndicatorLine>& lines) {
    ASSERT_TRUE(WriteIndicatorSetFile(*SharedSetPath(name, ".zb"), lines));
  }

  static constexpr int kCode = 7;
  ch::TCodeEntry saved_{};
  TEasyGraph chart_;
};

TEST_F(EasyGraphTest, SetComesFromThePageThenTheSharedFolderThenTheDefaults) {
  const fs::path page = folder_.Path() / "page";
  fs::create_directories(page);
  ASSERT_TRUE(WriteIndicatorSetFile(page / "MACD.zb", std::vector<TIndicatorLine>{SetLine(0, 1), SetLine(0, 2), SetLine(0, 3)}));
  WriteShared("MACD", {SetLine(1, 10, 0, 5)});
  folder_.Write("指标/MACD.Visible", "[Visible]\r\n0=0\r\n");
  folder_.Write("page/MACD.Visible", "[Visible]\r\n2=0\r\n");

  struct Case {
    const char* What;
    uint8_t KLineMode;
    fs::path Folder;
    std::string Name;
    std::vector<uint32_t> Colors;
    std::vector<bool> Visible;
  };
  const Case cases[] = {
      {"page file on a K-line chart", 1, page, "MACD", {1, 2, 3}, {true, true, false}},
      {"no page folder", 1, {}, "MACD", {10}, {false}},
      {"page folder without the set", 1, folder_.Path(), "MACD", {10}, {false}},
      {"intraday chart: the defaults", 0, page, "MACD", {0xFFFFFF, 0xFFFF}, {false, true}},
      {"unknown set", 1, page, "none", {0xFFFFFF, 0xFFFF}, {true, true}},
      {"empty name", 1, page, "", {0xFFFFFF, 0xFFFF}, {true, true}},
      {"name that leaves the folder", 1, page, "../指标/MACD", {0xFFFFFF, 0xFFFF}, {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ch::SetChartBars(BarsOfCloses({1, 2, 3}));
    TEasyGraph chart;
    chart.CodeIndex = kCode;
    chart.KLineMode = c.KLineMode;
    chart.LayoutFolder = c.Folder;
    // The display type is the same in every case, so KLineMode, the folder and the name alone make
    // the difference.
    chart.DispType = kDispIntradayPrice;
    chart.LoadIndicatorSet(c.Name);
    EXPECT_EQ(chart.SetName, c.Name);
    ASSERT_EQ(chart.Series.Count(), static_cast<int>(c.Colors.size()));
    for (int i = 0; i < chart.Series.Count(); ++i) {
      EXPECT_EQ(chart.Series.GetItem(i).Color(), c.Colors[static_cast<size_t>(i)]) << i;
      EXPECT_EQ(chart.Series.GetItem(i).Visible(), c.Visible[static_cast<size_t>(i)]) << i;
    }
  }
}

// A set name is given, but KLineMode is not set and no set file is written, so what appears are
// the default lines. Their number depends on both inputs: an intraday price chart has two lines
// for kind 5 and one for kind 10.
TEST_F(EasyGraphTest, DefaultLinesFollowTheInstrumentKindAndDisplayType) {
  struct Case {
    int Kind;
    uint8_t DispType;
    std::vector<uint32_t> Colors;
  };
  const Case cases[] = {
      {5, kDispIntradayPrice, {0xFFFFFF, 0xFFFF}},
      {5, kDispIntradayVolume, {0xFFFF, 0xFFFF}},
      {10, kDispIntradayPrice, {0xFFFFFF}},
      {200, kDispKLine, {0xFFFF}},
  };
  for (const Case& c : cases) {
    ch::CodeTable[kCode].Kind = static_cast<uint8_t>(c.Kind);
    TEasyGraph chart;
    chart.CodeIndex = kCode;
    chart.DispType = c.DispType;
    chart.LoadIndicatorSet("K线");
    ASSERT_EQ(chart.Series.Count(), static_cast<int>(c.Colors.size())) << c.Kind;
    for (int i = 0; i < chart.Series.Count(); ++i) {
      const TPoints& line = chart.Series.GetItem(i);
      EXPECT_EQ(line.Color(), c.Colors[static_cast<size_t>(i)]);
      EXPECT_EQ(line.DefIndex(), kDefaultLineDefIndex);
      EXPECT_EQ(line.DrawStyle(), 0);
    }
  }
}

TEST_F(EasyGraphTest, KLineCalculationComputesEveryLineOverEveryBar) {
  ch::SetChartBars({MakeBar(1, 9, 10, 8, 9), MakeBar(2, 11, 12, 10, 11), MakeBar(3, 10, 11, 9, 10),
                    MakeBar(4, 12, 14, 11, 13)});
  // One line for each path of the calculation: an average, the SAR, a line hidden by the file
  // below, two indexes without a definition, a line shifted by P3 and a line drawn in style 4. A
  // line that cannot be calculated must stay empty without stopping those after it.
  WriteShared("SET", {SetLine(1, 1, 0, 2), SetLine(2, 2, 0, 2), SetLine(0, 3), SetLine(300, 4),
                      SetLine(-1, 5), SetLine(19, 6, 0, 0, 0, 5), SetLine(0, 7, 4)});
  folder_.Write("指标/SET.Visible", "[Visible]\r\n2=0\r\n");
  // KLineMode and the display type must be set before the load: the first lets the set file be
  // read, and the load calculates the lines at once for the second.
  chart_.KLineMode = 1;
  chart_.DispType = kDispKLine;
  int repaints = 0, reloads = 0;
  chart_.OnReloadDrawnLines = [&] { ++reloads; };
  chart_.OnRepaint = [&] { ++repaints; };
  chart_.LoadIndicatorSet("SET");
  EXPECT_EQ(reloads, 1);
  // Loading a K-line set does not call the repaint handler; it leaves NeedsRender set instead, as
  // checked below.
  EXPECT_EQ(repaints, 0);
  EXPECT_EQ(chart_.BarCount, 4);
  // Averages of two closes over 9, 11, 10, 13. The first bar has no predecessor and averages
  // itself alone: 9, then (9+11)/2 = 10, (11+10)/2 = 10.5 and (10+13)/2 = 11.5.
  EXPECT_EQ(Values(chart_.Series.GetItem(0)), std::vector<TMDFloat>({9, 10, 10.5, 11.5}));
  const TPoints& sar = chart_.Series.GetItem(1);
  ASSERT_EQ(sar.Count(), 4);
  EXPECT_DOUBLE_EQ(static_cast<double>(sar.GetPoint(0).Value), 0.2);
  EXPECT_EQ(chart_.Series.GetItem(2).Count(), 0);  // hidden
  EXPECT_EQ(chart_.Series.GetItem(3).Count(), 0);  // no such definition
  EXPECT_EQ(chart_.Series.GetItem(4).Count(), 0);
  EXPECT_EQ(chart_.Series.GetItem(5).Count(), 4);
  // Definition 19 with P3 = 5 widens the view by five slots.
  EXPECT_EQ(chart_.RightShift, 5);
  EXPECT_EQ(chart_.ViewRect.XMax, 4 + 2 + 5);
  EXPECT_EQ(chart_.ViewRect.XMin, -6);  // max(-5, 6 - 100) - 1
  EXPECT_EQ(chart_.LegendRightReserve, 8);
  EXPECT_EQ(chart_.NeedsRender, 1);
  // Every update lock taken during the calculation must have been released, or the series would go
  // on holding back its change notices.
  EXPECT_EQ(chart_.Series.UpdateLock(), 0);
}

// The rails of a channel: the moving average of entry 19 with P2 ten-thousandths above
// and below itself. Those are the rails' values wherever one is read: the points (which
// the legend and the cross-hair read), the value range of the view, and the last bar
// taken alone after a live change. P2 of any other definition is its formula's.
TEST_F(EasyGraphTest, TheRailsOfAChannelAreTheAverageMovedByP2) {
  Define(19, MakeDef("MA", "X", {{kFuncAverage, kFieldClose, kCountP1}}));
  std::vector<ch::TBarRecord> bars;
  for (int i = 0; i < 8; ++i) bars.push_back(MakeBar(20260105 + i, 10000 + 10 * i, 10020 + 10 * i, 9990 + 10 * i, 10000 + 10 * i));
  ch::SetChartBars(bars);
  // The rails share definition 19 and differ only in the sign of P2. The last line has a P2 of 26
  // with definition 1 and must come out as the plain average, which shows that P2 moves entry 19
  // alone.
  WriteShared("RAILS", {SetLine(0, 1, 4), SetLine(19, 2, 0, 2, 300), SetLine(19, 3, 0, 2, -300), SetLine(1, 4, 0, 2, 26)});
  chart_.KLineMode = 1;
  chart_.DispType = kDispKLine;
  chart_.LoadIndicatorSet("RAILS");
  const auto expectRails = [&](const char* when) {
    SCOPED_TRACE(when);
    const auto upper = chart_.Series.GetItem(1).Points(), lower = chart_.Series.GetItem(2).Points(),
               plain = chart_.Series.GetItem(3).Points();
    ASSERT_EQ(upper.size(), ch::ChartBars.size());
    ASSERT_EQ(lower.size(), upper.size());
    ASSERT_EQ(plain.size(), upper.size());
    for (size_t b = 0; b < upper.size(); ++b) {
      // Bar 0 is averaged with itself, giving 10000 and rails at 10300 and 9700. At bar 1 the
      // average is 10005, 3 % of it is 300.15, rounded to 300, and the rails are 10305 and 9705.
      // The offset is rounded, not the rail.
      const TMDFloat average = (ch::ChartBars[b].ClosePrice + ch::ChartBars[b > 0 ? b - 1 : 0].ClosePrice) / TMDFloat{2};
      EXPECT_EQ(plain[b].Value, average) << b;
      EXPECT_EQ(upper[b].Value, average + std::round(average * 0.03L)) << b;
      EXPECT_EQ(lower[b].Value, average - std::round(average * 0.03L)) << b;
    }
    // The view holds both rails, 3 % beyond the bars.
    EXPECT_EQ(chart_.ViewRect.YMax, upper.back().Value);
    EXPECT_EQ(chart_.ViewRect.YMin, lower.front().Value);
  };
  expectRails("whole calculation");
  // A live change of the last bar alone evaluates that bar again.
  ch::ChartBars.back().ClosePrice += 400;
  // The high rises with the close so that the bar stays possible: 10490 against a close of 10470.
  ch::ChartBars.back().HighPrice += 400;
  // The bar was changed in place, so the chart has to be told. The new last average is
  // (10470+10060)/2 = 10265, its offset 307.95 rounds to 308, and the upper rail becomes 10573,
  // still above the bar's high.
  chart_.MarkStale();
  ASSERT_TRUE(chart_.Settle());
  // Without this check the rails could pass after a whole recalculation, and the path for the last
  // bar alone would stay untested.
  EXPECT_TRUE(chart_.SettledLastBarAlone());
  expectRails("last bar alone");
}

TEST_F(EasyGraphTest, AShiftedLineWidensTheViewByAtMostTheBarsAChartHolds) {
  // P3 comes from a set file: a stored shift of billions must not make a view billions
  // of bars wide, while every shift a chart can show stays as it is.
  ch::SetChartBars(BarsOfCloses({1, 2, 3, 4}));
  constexpr int32_t kMost = static_cast<int32_t>(ch::kMaxChartBars);
  struct Case {
    std::vector<int32_t> shifts;  // P3 of each definition-19 line
    int32_t rightShift;
  };
  // The largest shift counts, not the sum: 5 and 3 give 5. A negative shift widens nothing, and
  // anything above kMost is cut to kMost, even when smaller shifts stand around it.
  const Case cases[] = {
      {{-7}, 0},
      {{5, 3}, 5},
      {{kMost}, kMost},
      {{kMost + 1}, kMost},
      {{INT32_MAX}, kMost},
      {{2, INT32_MAX, 9}, kMost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.shifts));
    std::vector<TIndicatorLine> lines;
    for (int32_t shift : c.shifts) lines.push_back(SetLine(19, 6, 0, 0, 0, shift));
    WriteShared("SHIFT", lines);
    chart_.KLineMode = 1;
    chart_.DispType = kDispKLine;
    chart_.LoadIndicatorSet("SHIFT");
    EXPECT_EQ(chart_.RightShift, c.rightShift);
    EXPECT_EQ(chart_.ViewRect.XMax, 4 + 2 + c.rightShift);
    EXPECT_EQ(chart_.LegendRightReserve, c.rightShift + 3);
  }
}

TEST_F(EasyGraphTest, RecalculateByDisplayType) {
  ch::SetChartBars(BarsOfCloses({1, 2, 3}));
  struct Case {
    uint8_t DispType;
    int Points;
    int IntradayCalls;
    int Repaints;
  };
  // Only the K-line type calculates points from the definitions, one for each of the three bars.
  // The three intraday types leave the points to the handler, which merely counts here, and ask
  // for a repaint. Ticks and the unknown type 9 do neither.
  const Case cases[] = {{kDispKLine, 3, 0, 0}, {kDispIntradayPrice, 0, 1, 1}, {kDispIntradayVolume, 0, 1, 1},
                        {kDispIntradayOpenInterest, 0, 1, 1}, {kDispTicks, 0, 0, 0}, {9, 0, 0, 0}};
  for (const Case& c : cases) {
    TEasyGraph chart;
    chart.Series.Add().SetDefIndex(0);
    int intraday = 0, repaints = 0;
    chart.OnIntradayLines = [&] { ++intraday; };
    chart.OnRepaint = [&] { ++repaints; };
    chart.Recalculate(c.DispType);
    // The type is stored even when nothing is calculated for it, as with 9.
    EXPECT_EQ(chart.DispType, c.DispType);
    EXPECT_EQ(chart.Series.GetItem(0).Count(), c.Points) << int(c.DispType);
    EXPECT_EQ(intraday, c.IntradayCalls) << int(c.DispType);
    EXPECT_EQ(repaints, c.Repaints) << int(c.DispType);
    EXPECT_EQ(chart.KLineMode, c.DispType == kDispKLine ? 1 : 0);
  }
}

TEST_F(EasyGraphTest, DrawnLinesKeepTheirPointsOnlyWhileDrawing) {
  ch::SetChartBars(BarsOfCloses({1, 2}));
  TPoints& drawn = chart_.Series.Add();
  drawn.SetDrawStyle(kDrawStyleDrawnLine);
  // The line gets a working definition on purpose: if drawn lines were calculated like others, it
  // would hold 1 and 2 instead of 42.
  drawn.SetDefIndex(0);
  drawn.AddPoint(0, 42);
  DrawingMode = true;
  chart_.CalcKLineLines();
  EXPECT_EQ(Values(drawn), std::vector<TMDFloat>({42}));  // not computed from its definition
  DrawingMode = false;
  chart_.CalcKLineLines();
  EXPECT_EQ(drawn.Count(), 0);
}

TEST_F(EasyGraphTest, AnyCountOfBarsToShowKeepsTheViewTheRightWayRound) {
  ch::SetChartBars(BarsOfCloses({1, 2, 3, 4, 5}));
  chart_.Series.Add().SetDefIndex(0);
  for (const int32_t count : {INT32_MIN, -1, 0, 1, 3, INT32_MAX}) {
    chart_.VisibleBarCount = count;
    chart_.CalcKLineLines();
    EXPECT_LT(chart_.ViewRect.XMin, chart_.ViewRect.XMax) << count;
    // Five bars plus the two slots kept free on the right make 7, as no line is shifted. The left
    // edge goes no further than -5 - 1 = -6, however many bars are asked for.
    EXPECT_LE(chart_.ViewRect.XMax, 7) << count;
    EXPECT_GE(chart_.ViewRect.XMin, -6) << count;
  }
}

TEST_F(EasyGraphTest, LockedAxisKeepsTheViewUntilTheFirstBarChanges) {
  ch::SetChartBars(BarsOfCloses({1, 2, 3}));
  chart_.Series.Add().SetDefIndex(0);
  LockAxis();
  // The view is changed after locking, so what the calculation must preserve is the current view,
  // not one noted by LockAxis.
  chart_.ViewRect.XMin = 1;
  chart_.ViewRect.XMax = 2;
  chart_.CalcKLineLines();
  EXPECT_TRUE(AxisLocked);
  EXPECT_EQ(chart_.ViewRect.XMax, 2);
  // There are again three bars, so the count cannot reveal the change; the first bar itself has
  // to. Unlocked, the right edge is 3 + 2 = 5.
  ch::SetChartBars(BarsOfCloses({5, 6, 7}));
  chart_.CalcKLineLines();
  EXPECT_FALSE(AxisLocked);
  EXPECT_EQ(chart_.ViewRect.XMax, 5);
}

TEST_F(EasyGraphTest, AFormulaThatDoesNotParseReachesTheCallerAndLeavesTheChartUsable) {
  ch::SetChartBars(BarsOfCloses({1, 2, 3}));
  Define(9, MakeDef("BAD", "(1+"));
  WriteShared("BAD", {SetLine(0, 1), SetLine(9, 2)});
  chart_.KLineMode = 1;
  chart_.DispType = kDispKLine;
  int notices = 0;
  chart_.Series.OnChange = [&] { ++notices; };
  EXPECT_THROW(chart_.LoadIndicatorSet("BAD"), EMathParserError);
  EXPECT_EQ(chart_.Series.UpdateLock(), 0);
  // The check covers all lines, also the one calculated before the failing one: an exception must
  // not leave a parser attached to any of them.
  for (int i = 0; i < chart_.Series.Count(); ++i) EXPECT_EQ(chart_.Series.GetItem(i).Parser, nullptr);
  // A definition reaching itself is refused the same way.
  Define(9, MakeDef("LOOP", "X", {{109, 0, 1}}));
  EXPECT_THROW(chart_.CalcKLineLines(), EIndicatorDefinitionError);
  EXPECT_EQ(chart_.Series.UpdateLock(), 0);
  // The same chart is used again after both failures. With closes 1, 2, 3 the formula gives 2, 4,
  // 6.
  Define(9, MakeDef("OK", "X*2", {{kFuncValue, kFieldClose, 0}}));
  notices = 0;
  chart_.CalcKLineLines();
  EXPECT_GT(notices, 0);  // the series' notices are no longer held back
  EXPECT_EQ(Values(chart_.Series.GetItem(1)), std::vector<TMDFloat>({2, 4, 6}));
}

TEST_F(EasyGraphTest, ComparisonChartReadsItsInstrumentForEveryLineTheSarToo) {
  ch::SetChartBars(BarsOfCloses({1, 2, 3}));
  ch::ComparisonMode = true;
  // The tag counts from 1 and the bar tables from 0, so tag 2 reads table 1. Six bars here against
  // three in the main table make a mix-up visible in the count alone.
  ch::ComparisonBars[1] = BarsOfCloses({4, 5, 6, 7, 8, 9});
  chart_.Tag = 2;
  chart_.Series.Add().SetDefIndex(0);
  TPoints& sar = chart_.Series.Add();
  sar.SetDefIndex(2);
  sar.P1 = 2;
  chart_.Recalculate(kDispKLine);
  EXPECT_EQ(ch::ComparisonIndex, 2);
  EXPECT_EQ(chart_.BarCount, 6);
  EXPECT_EQ(Values(chart_.Series.GetItem(0)), std::vector<TMDFloat>({4, 5, 6, 7, 8, 9}));
  // The stop-and-reverse line of the instrument's bars, not of the main table's.
  const std::vector<TMDFloat> comparisonSar = Values(sar);
  // The expected SAR is not written out: the same six bars become the main table and a second
  // chart outside comparison mode calculates it.
  ch::ComparisonMode = false;
  ch::SetChartBars(ch::ComparisonBars[1]);
  TEasyGraph alone;
  TPoints& aloneSar = alone.Series.Add();
  aloneSar.SetDefIndex(2);
  aloneSar.P1 = 2;
  alone.Recalculate(kDispKLine);
  // Checked first because two empty lines would also compare equal.
  ASSERT_EQ(comparisonSar.size(), 6u);
  EXPECT_EQ(comparisonSar, Values(alone.Series.GetItem(0)));
  // The main table is filled again so that a chart falling back to it would show three bars
  // instead of none.
  ch::SetChartBars(BarsOfCloses({1, 2, 3}));
  ch::ComparisonMode = true;
  chart_.Tag = 11;  // no such instrument: no bars
  chart_.Recalculate(kDispKLine);
  EXPECT_EQ(chart_.BarCount, 0);
  EXPECT_EQ(chart_.Series.GetItem(0).Count(), 0);
}

TEST_F(EasyGraphTest, ValueRangeOfTheView) {
  struct LineSpec {
    int DefIndex;
    uint8_t Style;
    std::vector<TMDFloat> Values;
    bool Visible = true;
  };
  struct Case {
    const char* What;
    std::string SetName;
    std::vector<LineSpec> Lines;
    TMDFloat Low, High;
  };
  const Case cases[] = {
      {"all zero", "X", {{0, 0, {0, 0, 0}}}, 0, 100},
      {"no lines", "X", {}, 0, 100},
      {"zeros don't lower the minimum", "X", {{0, 0, {5, 0, 7}}}, 5, 7},
      {"one value", "X", {{0, 0, {5}}}, 4, 6},
      {"style 5 starts at zero", "X", {{0, 5, {5, 9}}}, 0, 9},
      {"hidden lines don't count", "X", {{0, 0, {5, 9}}, {0, 0, {-50, 90}, false}}, 5, 9},
      {"risk set: style 5 keeps its minimum", kFundRiskSet, {{31, 5, {5, 9}}}, 5, 9},
      {"risk set: other definitions don't count", kFundRiskSet, {{31, 0, {5, 9}}, {0, 0, {-50, 90}}, {66, 0, {300, 0}}}, 5, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TEasyGraph chart;
    chart.SetName = c.SetName;
    chart.DispType = kDispKLine;
    // Wide enough for every point added below, since points outside the horizontal view do not
    // count.
    chart.ViewRect = {-1, 10, 0, 0};
    for (const LineSpec& spec : c.Lines) {
      TPoints& line = chart.Series.Add();
      line.SetDefIndex(spec.DefIndex);
      line.SetDrawStyle(spec.Style);
      line.SetVisible(spec.Visible);
      for (size_t i = 0; i < spec.Values.size(); ++i) line.AddPoint(static_cast<int>(i), spec.Values[i]);
    }
    chart.AutoScaleY();
    EXPECT_EQ(chart.ViewRect.YMin, c.Low);
    EXPECT_EQ(chart.ViewRect.YMax, c.High);
    // Halves go to the even neighbour in the default rounding mode: the range 0 to 9 gives 4.5 and
    // so 4, where std::round would give 5.
    EXPECT_EQ(chart.HalfRange, std::nearbyint((c.High - c.Low) / 2));
  }
}

TEST_F(EasyGraphTest, RiskRatesAndPointsOutsideTheView) {
  TEasyGraph chart;
  chart.SetName = kFundRiskSet;
  chart.ViewRect = {1, 3, 0, 0};
  TPoints& risk = chart.Series.Add();
  risk.SetDefIndex(kRiskLineDef);
  TPoints& rate = chart.Series.Add();
  rate.SetDefIndex(kRiskRateDef);
  // In view are 20, 0 and 40. The zero does not lower the minimum, so the range is 20 to 40, while
  // 1000 or 3000 would show up at once if the edges were not respected.
  const TMDFloat values[] = {1000, 20, 0, 40, 3000};  // points 0 and 4 lie outside 1..3
  for (int i = 0; i < 5; ++i) {
    risk.AddPoint(i, values[i]);
    rate.AddPoint(i, values[i]);
  }
  chart.AutoScaleY();
  EXPECT_EQ(chart.ViewRect.YMax, 40);
  EXPECT_EQ(chart.ViewRect.YMin, 20);
  EXPECT_EQ(chart.RiskLineMax, 40);
  EXPECT_EQ(chart.RiskRawRange.Max, 40);
  EXPECT_EQ(chart.RiskRawRange.Min, 20);
  // The division is done in TMDFloat, like the expected type; a double literal such as 0.4 need
  // not be equal to it.
  EXPECT_EQ(chart.RiskRateRange.Max, TMDFloat(40) / 100);
  EXPECT_EQ(chart.RiskRateRange.Min, TMDFloat(20) / 100);
}

TEST_F(EasyGraphTest, BarStylesWalkOnlyTheBarsThatExist) {
  ch::SetChartBars({MakeBar(1, 20, 30, 15, 25), MakeBar(2, 20, 50, 12, 25), MakeBar(0, 1, 90, 1, 1),
                    MakeBar(4, 20, 8, 5, 6), MakeBar(5, 20, 40, 11, 25)});
  struct Case {
    TMDFloat XMin, XMax;
    TMDFloat Low, High;
    int LowBar, HighBar;
  };
  // In the full view bars 0, 1 and 4 count. Their lows are 15, 12 and 11 and their highs 30, 50
  // and 40, so the low comes from bar 4 and the high from bar 1.
  const Case cases[] = {
      {-6, 7, 11, 50, 4, 1},           // bar 2 (no time key) and bar 3 (high 10 or less) skipped
      {-1e30L, 1e30L, 11, 50, 4, 1},   // a huge view costs no more than the bars
      {2, 2.5, 0, 100, -1, -1},        // bars 3 and 2: no usable bar in view
      {NAN, NAN, 0, 100, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.XMin << ".." << c.XMax);
    TEasyGraph chart;
    // Starting from -1 makes it visible that a view without a usable bar names no bar as highest
    // or lowest.
    chart.HighBarIndex = chart.LowBarIndex = -1;
    chart.ViewRect = {c.XMin, c.XMax, 0, 0};
    chart.PriceFactor = 1;
    chart.Series.Add().SetDrawStyle(4);
    qerno::test::MachineClock start;
    chart.AutoScaleY();
    // Stepping slot by slot through a view 2e30 wide would not end, so even this loose limit tells
    // a walk bound by the view from one bound by the bars.
    EXPECT_LT(start.ElapsedMs(), 10000);
    EXPECT_EQ(chart.ViewRect.YMin, c.Low);
    EXPECT_EQ(chart.ViewRect.YMax, c.High);
    EXPECT_EQ(chart.LowBarIndex, c.LowBar);
    EXPECT_EQ(chart.HighBarIndex, c.HighBar);
  }
}

TEST_F(EasyGraphTest, ReferenceValueOfAnIntradayPriceChartIsThePreviousSettlement) {
  // The fixture puts back only the code table entry, so the quote is saved here and restored at
  // the end. The checks between are EXPECTs, which go on after a failure; an ASSERT would skip the
  // restoring line.
  const int32_t saved = ch::QuoteTable[kCode].PrevSettle;
  ch::QuoteTable[kCode].PrevSettle = 1234;
  TEasyGraph chart;
  chart.CodeIndex = kCode;
  chart.DispType = kDispIntradayPrice;
  chart.Series.Add().AddPoint(0, 10);
  chart.AutoScaleY();
  EXPECT_EQ(chart.ReferenceValue, 1234);
  chart.DispType = kDispKLine;
  chart.AutoScaleY();
  EXPECT_EQ(chart.ReferenceValue, 10);
  ch::QuoteTable[kCode].PrevSettle = saved;
}

TEST_F(EasyGraphTest, SavedSetLoadsBackWithTheSameLines) {
  ch::SetChartBars(BarsOfCloses({1, 2}));
  chart_.SetName = "我的指标";
  for (int i = 0; i < 4; ++i) {
    TPoints& line = chart_.Series.Add();
    line.SetColor(0x100u + static_cast<uint32_t>(i));
    line.SetDrawStyle(static_cast<uint8_t>(i + 1));
    line.SetMark(static_cast<char>('A' + i));
    line.SetDefIndex(i == 3 ? 1 : 0);
    line.P1 = i + 1;
    line.P2 = 20;
    line.P3 = -i;
  }
  chart_.Series.GetItem(2).SetVisible(false);
  ASSERT_TRUE(chart_.SaveIndicatorSet());
  EXPECT_EQ(fs::file_size(folder_.Path() / "指标" / "我的指标.zb"), 7172u);
  EXPECT_FALSE(fs::exists(folder_.Path() / "指标" / "我的指标.Visible"));
  // The line editor writes the visibility beside the set.
  std::vector<bool> visible;
  for (int i = 0; i < chart_.Series.Count(); ++i) visible.push_back(chart_.Series.GetItem(i).Visible());
  ASSERT_TRUE(WriteSetVisibility(*SharedSetPath("我的指标", ".Visible"), visible));
  TEasyGraph loaded;
  loaded.KLineMode = 1;
  loaded.DispType = kDispKLine;
  loaded.LoadIndicatorSet("我的指标");
  ASSERT_EQ(loaded.Series.Count(), 4);
  const auto a = chart_.IndicatorLines();
  const auto b = loaded.IndicatorLines();
  // Comparing the bytes takes in all fields of the records at once. The count asserted above comes
  // first because the length is taken from the saved chart only.
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(TIndicatorLine)), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(loaded.Series.GetItem(i).Visible(), i != 2) << i;

  while (chart_.Series.Count() <= kMaxSetLines) chart_.Series.Add();
  EXPECT_FALSE(chart_.SaveIndicatorSet());  // a 257th line does not fit the file
  chart_.SetName = "../outside";
  // Back to the number of lines a file can hold, so the refusal below can come only from the name.
  chart_.Series.Delete(0);
  EXPECT_FALSE(chart_.SaveIndicatorSet());
}

}  // namespace
}  // namespace qerno::charts::test

#include "charts/draw_line_tool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "charts/chart_switches.h"
#include "charts/easy_graph.h"
#include "indicator_fixture.h"
#include "platform/atomic_file.h"

namespace qerno::test {}
namespace qerno::charts::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

namespace ch = qerno::channel;
namespace fs = std::filesystem;

constexpr TEasyGraph::TMouseState kLeftDown{true, false, false, false, false};

// Charts of 60 day bars drawn 10 pixels a bar and one pixel a price unit (value 500 at
// the top row), in drawing mode with the tool window open.
class DrawLineToolTest : public IndicatorTest {
 protected:
  void SetUp() override {
    IndicatorTest::SetUp();
    std::vector<ch::TBarRecord> bars;
    for (int i = 0; i < 60; ++i) bars.push_back(MakeBar(20260101 + i, 300, 320, 280, 310, 100 + i));
    ch::SetChartBars(bars);
    DrawingMode = true;
    RegionSelectAllowed = true;
    Prepare(chart_);
    tool_.OnMainCommand = [this](int command, const ch::TQuoteUpdateItem* item) {
      commands_.push_back(command);
      if (item != nullptr) fileArrivedCode_ = item->CodeIndex;
    };
  }
  void TearDown() override {
    DrawingMode = false;
    RegionSelectAllowed = true;
    IndicatorTest::TearDown();
  }

  static void Prepare(TEasyGraph& chart) {
    chart.CodeIndex = 7;
    chart.SetName = "K线";
    chart.KLineMode = 1;
    chart.DispType = kDispKLine;
    chart.Geometry.Plot = {0, 0, 1000, 501};
    chart.Geometry.View = {0, 100, 0, 500};
    UpdateScales(chart.Geometry);
    chart.OnReloadDrawnLines = [&chart] { chart.LoadDrawnLines(); };
  }

  static void Press(TEasyGraph& chart, int x, int y) { chart.MouseDown(TEasyGraph::mbLeft, kLeftDown, x, y); }
  static void Move(TEasyGraph& chart, int x, int y) { chart.MouseMove(kLeftDown, x, y); }
  static void Release(TEasyGraph& chart, int x, int y) { chart.MouseUp(TEasyGraph::mbLeft, {}, x, y); }
  static void Drag(TEasyGraph& chart, int x0, int y0, int x1, int y1) {
    Press(chart, x0, y0);
    Move(chart, (x0 + x1) / 2 + 1, (y0 + y1) / 2);
    Move(chart, x1, y1);
    Release(chart, x1, y1);
  }

  static std::vector<const TPoints*> Drawn(const TEasyGraph& chart) {
    std::vector<const TPoints*> out;
    for (int i = 0; i < chart.Series.Count(); ++i) {
      if (chart.Series.GetItem(i).DrawStyle() == kDrawStyleDrawnLine) out.push_back(&chart.Series.GetItem(i));
    }
    return out;
  }

  TEasyGraph chart_;
  TDrawLineTool tool_;
  std::vector<int> commands_;
  int fileArrivedCode_ = -1;
};

TEST_F(DrawLineToolTest, ADragMakesALineFromItsLeftEndSavesItAndGivesTheChartBack) {
  std::vector<int> ownDowns;
  chart_.OnMouseDown = [&](int32_t x, int32_t) { ownDowns.push_back(x); };
  struct Case {
    int x0, y0, x1, y1;
  } cases[] = {{100, 100, 300, 50}, {300, 50, 100, 100}};  // left to right, right to left
  for (const Case& c : cases) {
    ch::SetChartBars(ch::ChartBars);
    tool_.ToolButton4Click(kToolSegment);
    commands_.clear();
    Drag(chart_, c.x0, c.y0, c.x1, c.y1);
    const TPoints& line = *Drawn(chart_).back();
    ASSERT_EQ(line.Count(), 2);
    EXPECT_EQ(line.P1, kToolSegment);
    EXPECT_EQ(line.GetPoint(0).X, 10);
    EXPECT_EQ(static_cast<double>(line.GetPoint(0).Value), 400);
    EXPECT_EQ(line.GetPoint(1).X, 30);
    EXPECT_EQ(static_cast<double>(line.GetPoint(1).Value), 450);
    EXPECT_EQ(line.AnchorBars[0].TimeKey, 20260111);
    EXPECT_EQ(commands_, (std::vector<int>{kCmdReleaseDrawTools, kCmdFileArrived}));
    EXPECT_EQ(fileArrivedCode_, 7);
    EXPECT_FALSE(tool_.Armed);
    EXPECT_EQ(tool_.CheckedButton, 0);
    EXPECT_EQ(tool_.TargetChart(), nullptr);
    EXPECT_TRUE(chart_.DrawPreview.empty());
  }
  // Each new line is light: red and green 150..249, blue below 250.
  for (const TPoints* line : Drawn(chart_)) {
    const uint32_t c = line->Color();
    EXPECT_GE(c & 0xFF, 150u);
    EXPECT_GE((c >> 8) & 0xFF, 150u);
    EXPECT_LT((c >> 16) & 0xFF, 250u);
  }
  EXPECT_EQ(platform::ReadWholeFile(*chart_.DrawnLinesFile())->size(), 2 * kDrawnLineRecordSize);
  // The page's own handler is back on the chart, and it did not see the presses that
  // drew (it sees the next one).
  EXPECT_TRUE(ownDowns.empty());
  EXPECT_TRUE(RegionSelectAllowed);
  Press(chart_, 5, 5);
  EXPECT_EQ(ownDowns, std::vector<int>{5});
}

// A line drawn on a chart whose file the load refused is not saved over it: the user is
// told once, and the next load shows the file's lines, without it.
TEST_F(DrawLineToolTest, ALineThatCouldNotBeSavedIsToldBeforeItGoes) {
  std::vector<std::string> told;
  chart_.OnDrawnLinesNotSaved = [&](const std::string& text) { told.push_back(text); };
  const auto file = folder_.Write("DrawLineData/0007/K线/0/1.dat", "");
  fs::resize_file(file, 100'001u * kDrawnLineRecordSize);
  tool_.ToolButton4Click(kToolSegment);
  Drag(chart_, 100, 100, 300, 50);
  ASSERT_EQ(Drawn(chart_).size(), 1u);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("DrawLineData/0007/K线/0/1.dat 过大或无法读取，已原样保留"), std::string::npos);
  EXPECT_EQ(fs::file_size(file), 100'001u * kDrawnLineRecordSize);
  chart_.LoadDrawnLines();
  EXPECT_TRUE(Drawn(chart_).empty());
  tool_.FormClose(true);
  EXPECT_EQ(told.size(), 1u);
}

TEST_F(DrawLineToolTest, MouseCoordinatesFarApartPreviewInsideThePixelRange) {
  const auto inRange = [](const std::vector<TDrawShape>& shapes) {
    for (const TDrawShape& s : shapes) {
      for (const int32_t v : {s.X1, s.Y1, s.X2, s.Y2}) {
        if (std::abs(int64_t{v}) > 4 * int64_t{kPixelLimit}) return false;
      }
    }
    return true;
  };
  for (const int32_t tool : {kToolSegment, kToolTrendLine, kToolParallel, kToolRegion, kToolCycle, kToolSpeed,
                             kToolGann, kToolFibonacciTime, kToolGolden, kToolWave, kToolPercent}) {
    SCOPED_TRACE(tool);
    EXPECT_TRUE(inRange(DrawPreviewShapes(chart_, tool, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN)));
    EXPECT_TRUE(inRange(DrawPreviewShapes(chart_, tool, INT32_MAX, INT32_MIN, INT32_MIN + 1, INT32_MAX)));
    // The same through the chart's mouse.
    tool_.ToolButton4Click(tool);
    Press(chart_, INT32_MIN, INT32_MIN);
    Move(chart_, INT32_MAX, INT32_MAX);
    EXPECT_TRUE(inRange(chart_.DrawPreview));
    Release(chart_, INT32_MAX, INT32_MAX);
  }
}

TEST_F(DrawLineToolTest, ALineMovedWithTheMouseIsSavedWhereItWasLetGo) {
  tool_.ToolButton4Click(kToolSegment);
  Drag(chart_, 100, 100, 300, 200);
  ASSERT_EQ(Drawn(chart_).size(), 1u);
  // Not armed: a press on the line's right anchor picks it, the drag moves the anchor.
  Press(chart_, 300, 200);
  ASSERT_EQ(chart_.SelectedAnchor, 1);
  Move(chart_, 400, 250);
  Release(chart_, 400, 250);
  EXPECT_EQ(chart_.LastSelectedLine, 0);
  // A recalculation reads the file: the line stays where it was put.
  chart_.Recalculate(chart_.DispType);
  ASSERT_EQ(Drawn(chart_).size(), 1u);
  EXPECT_EQ(Drawn(chart_)[0]->GetPoint(1).X, 40);
  EXPECT_EQ(static_cast<double>(Drawn(chart_)[0]->GetPoint(1).Value), 250);
  EXPECT_EQ(Drawn(chart_)[0]->GetPoint(0).X, 10);
}

TEST_F(DrawLineToolTest, ClicksAndShortDragsSetTheStartPoint) {
  tool_.ToolButton4Click(kToolTrendLine);
  // A drag of 9 pixels both ways is a click: no line, the start point is kept.
  Press(chart_, 100, 100);
  Release(chart_, 109, 91);
  EXPECT_TRUE(tool_.ClickPending);
  EXPECT_TRUE(Drawn(chart_).empty());
  // The next press is ignored; a release 10 pixels away ends the line at the first press.
  Press(chart_, 400, 300);
  Release(chart_, 110, 100);
  ASSERT_EQ(Drawn(chart_).size(), 1u);
  EXPECT_EQ(Drawn(chart_)[0]->GetPoint(0).X, 10);
  EXPECT_EQ(Drawn(chart_)[0]->GetPoint(1).X, 11);

  // Fibonacci time lines come from a plain click, both anchors on one bar.
  tool_.ToolButton4Click(kToolFibonacciTime);
  Press(chart_, 200, 100);
  Release(chart_, 201, 100);
  ASSERT_EQ(Drawn(chart_).size(), 2u);
  EXPECT_EQ(Drawn(chart_)[1]->GetPoint(0).X, Drawn(chart_)[1]->GetPoint(1).X);

  // A segment whose preview passed the vertical makes no line.
  tool_.ToolButton4Click(kToolSegment);
  Press(chart_, 300, 100);
  Move(chart_, 300, 200);
  Release(chart_, 340, 200);
  EXPECT_EQ(Drawn(chart_).size(), 2u);
}

TEST_F(DrawLineToolTest, ChoosingAToolOrTheSelectionToolForgetsAHalfMadeLine) {
  tool_.ToolButton4Click(kToolSegment);
  Press(chart_, 100, 100);
  Release(chart_, 102, 102);  // a click: start point kept
  ASSERT_TRUE(tool_.ClickPending);
  tool_.ToolButton1Click();
  EXPECT_FALSE(tool_.ClickPending);
  EXPECT_FALSE(tool_.Pressed);
  EXPECT_TRUE(RegionSelectAllowed);
  tool_.ToolButton4Click(kToolSegment);
  Drag(chart_, 500, 100, 700, 100);
  ASSERT_EQ(Drawn(chart_).size(), 1u);
  EXPECT_EQ(Drawn(chart_)[0]->GetPoint(0).X, 50);  // from the new press, not the old click
}

TEST_F(DrawLineToolTest, ReArmingWhileAChartIsHeldGivesItBackFirst) {
  TEasyGraph other;
  Prepare(other);
  int downsA = 0, downsB = 0;
  chart_.OnMouseDown = [&](int32_t, int32_t) { ++downsA; };
  other.OnMouseDown = [&](int32_t, int32_t) { ++downsB; };
  tool_.ToolButton4Click(kToolSegment);
  Press(chart_, 100, 100);
  Release(chart_, 101, 101);  // chart A held, waiting for the end of the line
  ASSERT_EQ(tool_.HookedChart(), &chart_);
  tool_.ToolButton4Click(kToolRegion);
  EXPECT_EQ(tool_.HookedChart(), nullptr);
  EXPECT_TRUE(RegionSelectAllowed);
  chart_.OnMouseDown(5, 5);
  EXPECT_EQ(downsA, 1);  // A's own handler again
  // Now B can be taken, and A's handler never lands on B.
  tool_.ToolButton4Click(kToolRegion);
  Drag(other, 100, 100, 300, 300);
  EXPECT_EQ(Drawn(other).size(), 1u);
  other.OnMouseDown(5, 5);
  chart_.OnMouseDown(5, 5);
  EXPECT_EQ(downsB, 1);
  EXPECT_EQ(downsA, 2);
}

TEST_F(DrawLineToolTest, AChartThatGoesIsLetGo) {
  auto page = std::make_unique<TEasyGraph>();
  Prepare(*page);
  tool_.ToolButton4Click(kToolSegment);
  Press(*page, 100, 100);
  Release(*page, 101, 101);
  ASSERT_EQ(tool_.TargetChart(), page.get());
  page.reset();  // the page is rebuilt
  EXPECT_EQ(tool_.TargetChart(), nullptr);
  EXPECT_EQ(tool_.HookedChart(), nullptr);
  EXPECT_TRUE(RegionSelectAllowed);
  tool_.FormClose(true);
  tool_.ToolButton21Click();
  tool_.ToolButton10Click();
  // And the window takes the next chart.
  tool_.ToolButton4Click(kToolSegment);
  Drag(chart_, 100, 100, 300, 300);
  EXPECT_EQ(Drawn(chart_).size(), 1u);
}

TEST_F(DrawLineToolTest, DeletingInOrderAndDeletingAll) {
  for (int x : {100, 300, 500}) {
    tool_.ToolButton4Click(kToolSegment);
    Drag(chart_, x, 100, x + 100, 200);
  }
  ASSERT_EQ(Drawn(chart_).size(), 3u);
  tool_.SetTargetChart(&chart_);
  // Without a selection the most recent drawn line goes.
  tool_.ToolButton21Click();
  ASSERT_EQ(Drawn(chart_).size(), 2u);
  EXPECT_EQ(Drawn(chart_).back()->GetPoint(0).X, 30);
  // The line selected last goes, line 0 as well.
  tool_.SetTargetChart(&chart_);
  ASSERT_EQ(chart_.Series.GetItem(0).DrawStyle(), kDrawStyleDrawnLine);
  chart_.LastSelectedLine = 0;
  tool_.ToolButton21Click();
  ASSERT_EQ(Drawn(chart_).size(), 1u);
  EXPECT_EQ(Drawn(chart_)[0]->GetPoint(0).X, 30);
  EXPECT_EQ(chart_.LastSelectedLine, -1);
  // A selected line that is no drawn line stays.
  chart_.Series.Add();
  chart_.LastSelectedLine = chart_.Series.Count() - 1;
  tool_.SetTargetChart(&chart_);
  tool_.ToolButton21Click();
  EXPECT_EQ(chart_.Series.Count(), 2);
  // A selection past the end on a chart of no lines deletes nothing and raises nothing.
  TEasyGraph empty;
  Prepare(empty);
  empty.CodeIndex = 8;
  empty.LastSelectedLine = 3;
  tool_.SetTargetChart(&empty);
  tool_.ToolButton21Click();
  EXPECT_EQ(empty.Series.Count(), 0);

  // "删除全部画线" also forgets lines whose bars are not loaded now.
  ch::SetChartBars(std::vector<ch::TBarRecord>(ch::ChartBars.begin(), ch::ChartBars.begin() + 20));
  chart_.LoadDrawnLines();
  ASSERT_EQ(chart_.HiddenDrawnLines().size(), 1u);
  tool_.SetTargetChart(&chart_);
  tool_.ToolButton10Click();
  EXPECT_TRUE(Drawn(chart_).empty());
  EXPECT_EQ(platform::ReadWholeFile(*chart_.DrawnLinesFile()), "");
  EXPECT_EQ(tool_.TargetChart(), nullptr);
}

TEST_F(DrawLineToolTest, ClosingSavesAndOnYesRestoresTheSet) {
  tool_.ToolButton4Click(kToolSegment);
  Press(chart_, 100, 100);
  Release(chart_, 101, 101);
  std::vector<std::string> asked;
  tool_.Ask = [&](const std::string& q) {
    asked.push_back(q);
    return true;
  };
  tool_.CurrentSetEntry = [] { return std::string("MACD"); };
  tool_.RestoreSetName = "K线";
  chart_.SetName = kPlainKLineSet;
  tool_.FormClose(true);
  EXPECT_EQ(asked, std::vector<std::string>{kClearLinesQuestion});
  EXPECT_EQ(chart_.SetName, "K线");
  EXPECT_EQ(tool_.HookedChart(), nullptr);
  EXPECT_TRUE(fs::exists(*DrawnLinePath(7, kPlainKLineSet, 0, 1, 30)));
}

TEST_F(DrawLineToolTest, TheDrawingSwitchShowsAndSavesTheMainChartsLines) {
  DrawingMode = false;
  EXPECT_FALSE(tool_.SwitchDrawing(true, nullptr));
  EXPECT_FALSE(DrawingMode);
  // Lines drawn earlier on the set without averages.
  chart_.SetName = kPlainKLineSet;
  TPoints& old = chart_.Series.Add();
  old.SetDrawStyle(kDrawStyleDrawnLine);
  old.AddPoint(3, 100);
  old.AddPoint(8, 200);
  ASSERT_TRUE(chart_.SaveDrawnLines());
  chart_.Series.Delete(0);

  chart_.SetName = "K线";
  std::vector<std::string> asked;
  tool_.Ask = [&](const std::string& q) {
    asked.push_back(q);
    return true;
  };
  ASSERT_TRUE(tool_.SwitchDrawing(true, &chart_));
  EXPECT_TRUE(DrawingMode);
  EXPECT_EQ(tool_.TargetChart(), &chart_);
  EXPECT_EQ(tool_.RestoreSetName, "K线");
  EXPECT_EQ(asked, std::vector<std::string>{kSwitchToPlainSetQuestion});
  EXPECT_EQ(chart_.SetName, kPlainKLineSet);
  ASSERT_EQ(Drawn(chart_).size(), 1u);

  tool_.ToolButton4Click(kToolRegion);
  Drag(chart_, 100, 100, 300, 300);
  tool_.SwitchDrawing(false, &chart_);
  EXPECT_FALSE(DrawingMode);
  EXPECT_EQ(platform::ReadWholeFile(*chart_.DrawnLinesFile())->size(), 2 * kDrawnLineRecordSize);
}

TEST(DrawPreviewTest, ShapesOfEachTool) {
  TEasyGraph chart;
  chart.Geometry.Plot = {0, 0, 1000, 501};
  chart.Geometry.View = {0, 100, 0, 500};
  UpdateScales(chart.Geometry);
  struct Case {
    int32_t tool;
    size_t shapes;
  } cases[] = {{kToolSegment, 2}, {kToolTrendLine, 2}, {kToolParallel, 3}, {kToolRegion, 1}, {kToolCycle, 5},
               {kToolSpeed, 7},   {kToolGann, 8},      {kToolGolden, 8},   {kToolWave, 5},   {kToolPercent, 11},
               {kToolUpMarker, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(DrawPreviewShapes(chart, c.tool, 100, 300, 300, 200).size(), c.shapes) << c.tool;
  }
  // The segment's angle: a line rising on screen has a positive angle; vertical ones 90.
  EXPECT_EQ(DrawPreviewShapes(chart, kToolSegment, 100, 300, 200, 200)[1].Text, "45");
  EXPECT_EQ(DrawPreviewShapes(chart, kToolSegment, 100, 300, 100, 200)[1].Text, "-90");
  EXPECT_EQ(DrawPreviewShapes(chart, kToolSegment, 100, 300, 100, 400)[1].Text, "90");
  // Golden-section levels at the odd ratio the program always used.
  EXPECT_EQ(DrawPreviewShapes(chart, kToolGolden, 0, 0, 10, 1000000)[2].Y1, 236029);
  // Fibonacci time lines at bars b, b+1, b+2, b+4, b+7, b+12, ... until the right edge.
  std::vector<int32_t> xs;
  for (const TDrawShape& s : DrawPreviewShapes(chart, kToolFibonacciTime, 0, 0, 100, 0)) xs.push_back(s.X1);
  EXPECT_EQ(xs, (std::vector<int32_t>{100, 110, 120, 140, 170, 220, 300, 430, 640, 980, 1530}));
  // A chart with no horizontal scale ends the lines at once instead of looping.
  chart.Geometry.PixelsPerX = 0;
  EXPECT_EQ(DrawPreviewShapes(chart, kToolFibonacciTime, 0, 0, 100, 0).size(), 1u);
}

}  // namespace
}  // namespace qerno::charts::test

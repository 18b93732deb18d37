#include "pagemodules/ui/frm_draw_line.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QToolButton>

#include "chartsui/chart_fixture.h"
#include "charts/ui/easy_graph_view.h"
#include "platform/registry.h"
#include "support/screenshot.h"

namespace qerno::test {}
namespace qerno::charts::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

// A main K-line chart on screen with the drawing window open, as the main window sets
// them up when drawing is switched on: the window's data-arrived command recalculates the
// chart, which reads its drawn lines back from the file.
class FrmDrawLineTest : public ChartFixture {
 protected:
  void SetUp() override {
    ChartFixture::SetUp();
    platform::SetRegistryFile(folder_.Path() / "registry.ini");
    ch::SetChartBars(WalkBars(120));
    chart_.OnReloadDrawnLines = [this] { chart_.LoadDrawnLines(); };
    MakeKLine(chart_, kPlainKLineSet, true);
    DrawingMode = true;
    view_ = std::make_unique<TEasyGraphView>(chart_);
    view_->resize(900, 460);
    view_->show();
    view_->Frame();
    window_ = std::make_unique<pagemodules::TfrmDrawLine>();
    window_->Tool().OnMainCommand = [this](int command, const ch::TQuoteUpdateItem*) {
      if (command == kCmdFileArrived) chart_.Recalculate(chart_.DispType);
    };
    window_->show();
  }
  void TearDown() override {
    window_.reset();
    view_.reset();
    DrawingMode = false;
    ChartFixture::TearDown();
  }

  // Chooses a tool on the window and drags it across the chart with the mouse.
  void DrawWithMouse(int32_t tool, QPoint from, QPoint to) {
    QToolButton* button = window_->ToolButton(tool);
    ASSERT_NE(button, nullptr) << tool;
    button->click();
    QTest::mousePress(view_.get(), Qt::LeftButton, {}, from);
    QTest::mouseMove(view_.get(), (from + to) / 2 + QPoint(0, 1));
    QTest::mouseMove(view_.get(), to);
    QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, to);
  }
  // A point of the plot, in fractions of its width and height.
  QPoint At(double fx, double fy) const {
    const TChartRect& p = chart_.Geometry.Plot;
    return QPoint(p.Left + static_cast<int>(fx * p.Width()), p.Top + static_cast<int>(fy * p.Height()));
  }
  int DrawnCount() const {
    int n = 0;
    for (int i = 0; i < chart_.Series.Count(); ++i) n += chart_.Series.GetItem(i).DrawStyle() == kDrawStyleDrawnLine;
    return n;
  }

  TEasyGraph chart_;
  std::unique_ptr<TEasyGraphView> view_;
  std::unique_ptr<pagemodules::TfrmDrawLine> window_;
};

TEST_F(FrmDrawLineTest, DrawingWithTheMouseShowsAPreviewThenTheLineOnItsBars) {
  qerno::test::SaveScreenshot(*window_, "draw_line_window");
  QToolButton* segment = window_->ToolButton(kToolSegment);
  segment->click();
  EXPECT_TRUE(segment->isChecked());
  EXPECT_TRUE(window_->DeleteInOrderButton()->isEnabled());
  const QPoint from = At(0.2, 0.7), to = At(0.6, 0.2);
  QTest::mousePress(view_.get(), Qt::LeftButton, {}, from);
  QTest::mouseMove(view_.get(), to);
  ASSERT_FALSE(chart_.DrawPreview.empty());
  qerno::test::SaveScreenshot(*view_, "draw_line_preview");
  QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, to);
  EXPECT_TRUE(chart_.DrawPreview.empty());
  ASSERT_EQ(DrawnCount(), 1);
  // Recalculated from the file: on the bars under the press and the release, white.
  const TPoints& line = chart_.Series.GetItem(chart_.Series.Count() - 1);
  EXPECT_EQ(line.GetPoint(0).X, PixelToBar(chart_.Geometry, from.x()));
  EXPECT_EQ(line.GetPoint(1).X, PixelToBar(chart_.Geometry, to.x()));
  EXPECT_EQ(line.Color(), 0xFFFFFFu);
  EXPECT_TRUE(window_->ToolButton(0)->isChecked());
  EXPECT_TRUE(RegionSelectAllowed);

  // "按顺序删除" on the chart the user picked takes the line off again.
  QTest::mouseClick(view_.get(), Qt::LeftButton, {}, At(0.95, 0.95));
  window_->DeleteInOrderButton()->click();
  EXPECT_EQ(DrawnCount(), 0);
}

TEST_F(FrmDrawLineTest, EachKindOfDrawnLineOnAChart) {
  struct Stroke {
    int32_t tool;
    double x0, y0, x1, y1;
  };
  const Stroke first[] = {{kToolSegment, 0.05, 0.8, 0.3, 0.3},  {kToolTrendLine, 0.1, 0.6, 0.4, 0.5},
                          {kToolParallel, 0.35, 0.35, 0.5, 0.25}, {kToolRegion, 0.55, 0.3, 0.75, 0.6},
                          {kToolCycle, 0.6, 0.9, 0.68, 0.9},      {kToolSpeed, 0.08, 0.9, 0.25, 0.55},
                          {kToolGann, 0.4, 0.9, 0.55, 0.7}};
  for (const Stroke& s : first) DrawWithMouse(s.tool, At(s.x0, s.y0), At(s.x1, s.y1));
  EXPECT_EQ(DrawnCount(), 7);
  view_->Frame();
  qerno::test::SaveScreenshot(*view_, "drawn_lines_1");

  window_->DeleteAllButton()->click();
  // The delete buttons act on the chart picked last; pick it.
  QTest::mouseClick(view_.get(), Qt::LeftButton, {}, At(0.95, 0.95));
  window_->DeleteAllButton()->click();
  EXPECT_EQ(DrawnCount(), 0);
  const Stroke second[] = {{kToolFibonacciTime, 0.3, 0.5, 0.3, 0.5}, {kToolGolden, 0.05, 0.2, 0.25, 0.7},
                           {kToolWave, 0.45, 0.15, 0.6, 0.45},      {kToolPercent, 0.7, 0.55, 0.85, 0.95},
                           {kToolUpMarker, 0.5, 0.6, 0.65, 0.75},   {kToolDownMarker, 0.6, 0.2, 0.8, 0.25}};
  for (const Stroke& s : second) {
    if (s.tool >= kToolUpMarker) {
      window_->Tool().ToolButton4Click(s.tool);  // hidden buttons
      QTest::mousePress(view_.get(), Qt::LeftButton, {}, At(s.x0, s.y0));
      QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, At(s.x1, s.y1));
    } else {
      DrawWithMouse(s.tool, At(s.x0, s.y0), At(s.x1, s.y1));
    }
  }
  EXPECT_EQ(DrawnCount(), 6);
  view_->Frame();
  qerno::test::SaveScreenshot(*view_, "drawn_lines_2");
}

TEST_F(FrmDrawLineTest, TheWindowComesBackWhereItWasClosed) {
  window_->move(321, 123);
  window_->close();
  pagemodules::TfrmDrawLine again;
  again.show();
  EXPECT_EQ(again.pos(), QPoint(321, 123));
}

}  // namespace
}  // namespace qerno::charts::test

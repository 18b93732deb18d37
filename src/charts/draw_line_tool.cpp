/*
 * Turns mouse drags on a chart into drawn lines. Choosing a tool arms the window; a press on a
 * chart then reaches TakePress through DrawingPress, and the chart's three mouse handlers are
 * swapped for the window's own. Press, move and release fix the start point, show the shapes of
 * DrawPreviewShapes as a rubber band and add a series anchored to two bars, after which
 * UnhookChart puts the handlers back. The target and the held chart are watched pointers that
 * become null when the chart is freed, so they must be read again after a call that may free it.
 */
#include "charts/draw_line_tool.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "charts/chart_switches.h"
#include "charts/easy_graph.h"
#include "quotechannel/store/chart_data.h"

namespace qerno::charts {

namespace ch = qerno::channel;

namespace {

// A drag within this many pixels both ways is a click.
constexpr int32_t kClickSlop = 9;
// Fibonacci time lines shown at most: far more than any chart is wide in bars.
constexpr int kMaxFibonacciLines = 64;

int32_t Round(double v) { return SaturatePixel(static_cast<TMDFloat>(std::nearbyint(v))); }

std::string AngleText(int32_t dx, int32_t dy, double slope) {
  if (dx == 0) return dy < 1 ? "-90" : "90";
  // Pixel rows grow downward, so the slope is negated to make a rising line positive: dx 100 and
  // dy -100 give slope -1 and the text "45".
  return std::to_string(static_cast<int>(std::nearbyint(std::atan(-slope) * 180 / std::numbers::pi)));
}

const std::vector<double>& LevelRatios(int32_t tool) {
  static const std::vector<double> golden = {0.236029032, 0.381924, 0.5, 0.618, 1.618, 2.618};
  static const std::vector<double> waves = {0.25, 1.0 / 3, 0.5};
  static const std::vector<double> percents = {0.125, 0.25, 1.0 / 3, 0.375, 0.5, 0.625, 2.0 / 3, 0.75, 0.875};
  return tool == kToolGolden ? golden : tool == kToolWave ? waves : percents;
}

}  // namespace

std::vector<TDrawShape> DrawPreviewShapes(const TEasyGraph& chart, int32_t tool, int32_t sx, int32_t sy, int32_t x,
                                          int32_t y) {
  // Mouse points are held to the pixel range, so their differences and the sums below
  // stay inside an int.
  sx = ClampPixel(sx), sy = ClampPixel(sy), x = ClampPixel(x), y = ClampPixel(y);
  const TChartGeometry& g = chart.Geometry;
  // The frame reaches as far right of the plot as the plot starts from the left edge.
  const int32_t w = ClampPixel(int64_t{g.Plot.Right} + g.Plot.Left), h = ClampPixel(int64_t{g.Plot.Bottom} + g.Plot.Top);
  const int32_t dx = x - sx, dy = y - sy;
  // A vertical drag has no slope; 0 stands in for it so that nothing below divides by zero.
  const double s = dx == 0 ? 0.0 : static_cast<double>(dy) / dx;
  std::vector<TDrawShape> out;
  auto line = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool dotted = false) {
    out.push_back({dotted ? TDrawShape::kDottedLine : TDrawShape::kLine, x1, y1, x2, y2, {}});
  };
  auto angle = [&](int32_t left) { out.push_back({TDrawShape::kText, left, sy, 0, 0, AngleText(dx, dy, s)}); };
  switch (tool) {
    case kToolSegment:
      line(sx, sy, x, y);
      angle(sx);
      break;
    case kToolTrendLine:
      // Runs one frame width to both sides of the start, so the line spans the frame from any
      // start inside it. With w 800 and slope 0.5 the ends lie 800 pixels across and 400 down or
      // up.
      line(sx + w, sy + Round(w * s), sx - w, sy - Round(w * s));
      angle(sx);
      break;
    case kToolParallel:
      for (int i = -1; i <= 1; ++i) {
        const int64_t e = sx + static_cast<int64_t>(i) * dx;
        // Each parallel crosses the height sy at its own e, which is sx - dx, sx or x, and is cut
        // at both frame edges.
        line(0, sy - Round(static_cast<double>(e) * s), w, sy + Round(static_cast<double>(w - e) * s));
      }
      break;
    case kToolRegion:
      out.push_back({TDrawShape::kRect, sx, sy, x, y, {}});
      break;
    case kToolCycle:
      // A step of zero would never leave the loop below, and a negative one would walk away from
      // w.
      if (dx >= 1) {
        // From the first line inside the frame: a start far left draws nothing before it.
        const int64_t skipped = sx < 0 ? (-int64_t{sx} + dx - 1) / dx : 0;
        // With sx -250 and dx 100, skipped is (250 + 99) / 100 = 3, so the first line stands at
        // 50.
        for (int64_t cx = sx + skipped * dx; cx < w; cx += dx) line(static_cast<int32_t>(cx), 0, static_cast<int32_t>(cx), h);
      }
      break;
    case kToolSpeed: {
      angle(sx - 5);
      int32_t ry = y;
      for (int i = 0; i < 3; ++i) {
        // ry carries over from one round to the next, so the cuts compound: a drag 90 pixels down
        // gives rays 90, 60 and 20 pixels below the start.
        ry = ry - (i * (ry - sy)) / 3;
        const double s2 = dx == 0 ? 0.0 : static_cast<double>(ry - sy) / dx;
        line(sx, sy, x, ry);
        line(x, ry, sx + w, sy + Round(w * s2));
      }
      break;
    }
    case kToolGann:
      // The slope is doubled or halved per step, from an eighth to eight times the drag's own;
      // only the ray through the mouse point (k = 0) is solid.
      for (int k = -3; k <= 3; ++k) line(sx, sy, sx + w, sy + Round(w * s * std::ldexp(1.0, k)), k != 0);
      angle(sx);
      break;
    case kToolFibonacciTime: {
      // Bars b, b+1, b+2, b+4, b+7, ... until a line reaches the right edge; a scale
      // that does not move the pixel with the bar ends it as well.
      const int64_t b = PixelToBar(g, x);
      int64_t offset = 0, step = 1, nextStep = 1;  // steps 1, 1, 2, 3, 5, ...
      int32_t lastX = INT32_MIN;
      for (int n = 0; n < kMaxFibonacciLines; ++n) {
        const int32_t px = BarToPixelX(g, static_cast<TMDFloat>(b + offset));
        if (px <= lastX) break;
        line(px, 0, px, h);
        // Tested after drawing, so the line that reaches the right edge is still part of the
        // preview.
        if (px >= w) break;
        lastX = px;
        offset += step;
        const int64_t following = step + nextStep;
        step = nextStep;
        nextStep = following;
      }
      break;
    }
    case kToolGolden:
    case kToolWave:
    case kToolPercent:
      line(0, sy, w, sy);
      line(0, y, w, y);
      for (double r : LevelRatios(tool)) {
        // Levels count from the start point: from sy 100 to y 200, ratio 0.618 lands on 162, and
        // 1.618 on 262, beyond the end of the drag.
        const int32_t ly = Round(sy + r * dy);
        line(0, ly, w, ly, true);
      }
      break;
    default:
      break;
  }
  return out;
}

TDrawLineTool::TDrawLineTool() {
  DrawingPress = [this](TEasyGraph& chart) { return TakePress(chart); };
}

// The handlers in the chart and in DrawingPress capture this window, so all of them must be gone
// before it is.
TDrawLineTool::~TDrawLineTool() {
  if (hooked_ != nullptr) UnhookChart();
  SetTargetChart(nullptr);
  DrawingPress = nullptr;
}

// Letting go of a held chart happens while target_ still names the old one, and UnhookChart then
// disarms the window. Callers that want it armed must set Armed afterwards.
void TDrawLineTool::SetTargetChart(TEasyGraph* chart) {
  if (chart == target_) return;
  // The window holds the mouse of one chart only, and gives it back before it turns to another.
  if (hooked_ != nullptr && hooked_ != chart) UnhookChart();
  target_ = chart;
  targetWatch_.Reset(chart, [this] { target_ = nullptr; });
}

void TDrawLineTool::HookChart() {
  // RegionSelectAllowed doubles as a lock: when it is already off, the chart is left alone. A
  // second hook would save the window's own handlers as if they were the chart's.
  if (!RegionSelectAllowed || target_ == nullptr || hooked_ != nullptr) return;
  RegionSelectAllowed = false;
  hooked_ = target_;
  hookedWatch_.Reset(hooked_, [this] {
    // Its handlers went with it; what was being drawn on it is over.
    hooked_ = nullptr;
    // The saved handlers belonged to the freed chart, so they are dropped and not put back. Armed
    // is left as it is, so the chosen tool can still take another chart.
    savedMouseDown_ = savedMouseMove_ = savedMouseUp_ = nullptr;
    RegionSelectAllowed = true;
    Pressed = false;
    ClickPending = false;
  });
  savedMouseDown_ = std::move(hooked_->OnMouseDown);
  savedMouseMove_ = std::move(hooked_->OnMouseMove);
  savedMouseUp_ = std::move(hooked_->OnMouseUp);
  hooked_->OnMouseDown = [this](int32_t x, int32_t y) { ChartMouseDown(x, y); };
  hooked_->OnMouseMove = [this](int32_t x, int32_t y) { ChartMouseMove(x, y); };
  hooked_->OnMouseUp = [this](int32_t x, int32_t y) { ChartMouseUp(x, y); };
}

void TDrawLineTool::UnhookChart() {
  if (hooked_ != nullptr) {
    // Back onto the chart they were taken from, whatever the target is by now.
    hooked_->OnMouseDown = std::move(savedMouseDown_);
    hooked_->OnMouseMove = std::move(savedMouseMove_);
    hooked_->OnMouseUp = std::move(savedMouseUp_);
    // A moved-from std::function has no specified content, so the three are emptied explicitly.
    savedMouseDown_ = savedMouseMove_ = savedMouseUp_ = nullptr;
    // Must run before hooked_ is cleared, because ClearPreview picks the held chart first and
    // would otherwise turn to the target.
    ClearPreview();
    hooked_ = nullptr;
    hookedWatch_.Reset();
    RegionSelectAllowed = true;
  }
  if (target_ != nullptr) Armed = false;
}

// Fails when the window is unarmed, has another chart as its target, or HookChart declines. Even
// then a window without a target adopts the pressed chart, which gives the delete buttons
// something to work on.
bool TDrawLineTool::TakePress(TEasyGraph& chart) {
  bool took = false;
  if (Armed && (target_ == nullptr || target_ == &chart)) {
    SetTargetChart(&chart);
    HookChart();
    took = hooked_ == &chart;
  }
  if (target_ == nullptr) SetTargetChart(&chart);
  return took;
}

void TDrawLineTool::ClearPreview() {
  TEasyGraph* chart = hooked_ != nullptr ? hooked_ : target_;
  if (chart == nullptr || chart->DrawPreview.empty()) return;
  chart->DrawPreview.clear();
  if (chart->OnRepaint) chart->OnRepaint();
}

void TDrawLineTool::Changed() {
  if (OnChange) OnChange();
}

void TDrawLineTool::ChartMouseDown(int32_t x, int32_t y) {
  // After a click has set the start, the second press must not move it: clicks at (100, 100) and
  // (300, 200) make one line between these points, finished by the second release.
  if (ClickPending || !Armed) return;
  VerticalSeen = false;
  Pressed = true;
  StartX = ClampPixel(x);
  StartY = ClampPixel(y);
}

void TDrawLineTool::ChartMouseMove(int32_t x, int32_t y) {
  if (!Pressed || hooked_ == nullptr) return;
  x = ClampPixel(x), y = ClampPixel(y);
  const bool far = std::abs(x - StartX) > kClickSlop || std::abs(y - StartY) > kClickSlop;
  if (!far && Tool != kToolFibonacciTime) return;
  // Stays set until a press fixes a new start, even if the line leans again before the release.
  if ((Tool == kToolSegment || Tool == kToolTrendLine) && x == StartX) VerticalSeen = true;
  hooked_->DrawPreview = DrawPreviewShapes(*hooked_, Tool, StartX, StartY, x, y);
  if (hooked_->OnRepaint) hooked_->OnRepaint();
}

void TDrawLineTool::ChartMouseUp(int32_t x, int32_t y) {
  // A release with no press before it (the window was not armed) starts nothing.
  if (!Pressed || hooked_ == nullptr) return;
  x = ClampPixel(x), y = ClampPixel(y);
  ClearPreview();
  // From (100, 100) a release at (109, 91) is a click, one at (110, 100) a drag. Tools from 100 up
  // and the Fibonacci tool need no second point, so a click completes them.
  if (std::abs(x - StartX) <= kClickSlop && std::abs(y - StartY) <= kClickSlop && Tool < 100 &&
      Tool != kToolFibonacciTime) {
    ClickPending = true;
    return;
  }
  ClickPending = false;
  // The chart stays held and the tool armed. ClickPending is already cleared, otherwise the next
  // press could not set a new start.
  if (VerticalSeen) return;
  TEasyGraph& chart = *hooked_;
  if (ch::ComparisonMode) ch::ComparisonIndex = chart.Tag;  // the anchors are this chart's bars
  TPoints& line = chart.Series.Add();
  line.Clear();
  line.SetDrawStyle(kDrawStyleDrawnLine);
  std::uniform_int_distribution<uint32_t> light(0, 99), blue(0, 249);
  const uint32_t r = 150 + light(Random), g = 150 + light(Random), b = blue(Random);
  // Red sits in the low byte: r 200, g 150 and b 16 make 0x1096C8.
  line.SetColor(r | (g << 8) | (b << 16));
  // P1 is a formula parameter on calculated lines; on a drawn line it holds the tool number.
  line.P1 = Tool;
  int32_t x0 = StartX, y0 = StartY, x1 = x, y1 = y;
  // The left end becomes anchor 0, and each y moves along with its x.
  if (x1 < x0) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  const int32_t bar0 = PixelToBar(chart.Geometry, x0), bar1 = PixelToBar(chart.Geometry, x1);
  ch::GetBarRecord(bar0, line.AnchorBars[0]);
  ch::GetBarRecord(bar1, line.AnchorBars[1]);
  line.AddPoint(bar0, PixelToValue(chart.Geometry, y0));
  line.AddPoint(bar1, PixelToValue(chart.Geometry, y1));
  // Filled while the chart is at hand, since the commands below may free it. The handler gets a
  // pointer to this local, valid only during the call.
  const ch::TQuoteUpdateItem item{0, static_cast<uint16_t>(chart.CodeIndex), chart.KLineMode, 0};
  TEasyGraph* drawnOn = &chart;
  UnhookChart();
  Pressed = false;
  CheckedButton = 0;
  if (DrawingMode) {
    // Saved before any command goes out, because a recalculation takes the drawn lines from the
    // file.
    drawnOn->SaveDrawnLines();
    if (OnMainCommand) OnMainCommand(kCmdReleaseDrawTools, nullptr);
    Armed = false;
    SetTargetChart(nullptr);
  }
  Changed();
  if (OnMainCommand) OnMainCommand(kCmdFileArrived, &item);
}

void TDrawLineTool::ToolButton4Click(int32_t tool) {
  // A chart still held from the last tool is given back first, and a half-made line of
  // it is forgotten: the new tool starts from its own press.
  if (hooked_ != nullptr) UnhookChart();
  ClearPreview();
  SetTargetChart(nullptr);
  Pressed = false;
  ClickPending = false;
  VerticalSeen = false;
  // Set only now, because UnhookChart above may have cleared it.
  Armed = true;
  Tool = tool;
  CheckedButton = tool;
  DeleteInOrderEnabled = true;
  Changed();
}

void TDrawLineTool::ToolButton1Click() {
  Armed = false;
  if (hooked_ != nullptr) UnhookChart();
  SetTargetChart(nullptr);
  Pressed = false;
  ClickPending = false;
  VerticalSeen = false;
  CheckedButton = 0;
  Changed();
}

// Callers save first; a deletion that is not yet in the file would be undone here.
void TDrawLineTool::Reload(TEasyGraph& chart) {
  // The recalculation reads the drawn lines back from the file just written.
  chart.Recalculate(chart.DispType);
}

void TDrawLineTool::ToolButton21Click() {
  if (target_ == nullptr) return;
  TEasyGraph& chart = *target_;
  TSeries& series = chart.Series;
  if (chart.LastSelectedLine >= 0) {
    if (series.Count() > 0) {
      // The remembered index may be past the end by now: 7 with five series becomes 4. The style
      // check then keeps a calculated line from being deleted.
      const int i = std::min(chart.LastSelectedLine, series.Count() - 1);
      if (series.GetItem(i).DrawStyle() == kDrawStyleDrawnLine) series.Delete(i);
    }
    chart.LastSelectedLine = -1;
  } else {
    for (int i = series.Count() - 1; i >= 0; --i) {
      if (series.GetItem(i).DrawStyle() == kDrawStyleDrawnLine) {
        series.Delete(i);
        break;
      }
    }
  }
  chart.SaveDrawnLines();
  Reload(chart);
  // The recalculation runs hooks that may free the chart; the watch then clears target_, and the
  // reference above must not be used any more.
  if (target_ == nullptr) return;
  bool anyLeft = false;
  for (int i = 0; i < target_->Series.Count() && !anyLeft; ++i) {
    anyLeft = target_->Series.GetItem(i).DrawStyle() == kDrawStyleDrawnLine;
  }
  if (!anyLeft) ToolButton1Click();
}

void TDrawLineTool::ToolButton10Click() {
  if (target_ == nullptr) return;
  TEasyGraph& chart = *target_;
  // Runs backwards so that a deletion does not shift the indices still to be visited.
  for (int i = chart.Series.Count() - 1; i >= 0; --i) {
    if (chart.Series.GetItem(i).DrawStyle() == kDrawStyleDrawnLine) chart.Series.Delete(i);
  }
  chart.ForgetHiddenDrawnLines();
  chart.SaveDrawnLines();
  Reload(chart);
  ToolButton1Click();
}

bool TDrawLineTool::SwitchDrawing(bool on, TEasyGraph* mainChart) {
  if (mainChart == nullptr) return false;
  DrawingMode = on;
  SetTargetChart(mainChart);
  if (!on) {
    mainChart->SaveDrawnLines();
    return true;
  }
  // Noted before the set may change, since LoadIndicatorSet overwrites SetName.
  RestoreSetName = mainChart->SetName.find("K线") != std::string::npos ? mainChart->SetName : std::string();
  if (mainChart->SetName.find("无均线") == std::string::npos && Ask && Ask(kSwitchToPlainSetQuestion)) {
    mainChart->LoadIndicatorSet(kPlainKLineSet);
  }
  // Comes after the set change, which deletes every series and would take the drawn lines with it.
  mainChart->LoadDrawnLines();
  return true;
}

void TDrawLineTool::FormClose(bool visible) {
  if (target_ == nullptr) return;
  // A closed window holds no chart's mouse.
  if (hooked_ != nullptr) UnhookChart();
  ClearPreview();
  Pressed = false;
  ClickPending = false;
  TEasyGraph& chart = *target_;
  // Saved under the present set name, before a set loaded below replaces both the name and the
  // series.
  chart.SaveDrawnLines();
  if (!PageShown && !RestoreSetName.empty() && visible && Ask && Ask(kClearLinesQuestion)) {
    const std::string entry = CurrentSetEntry ? CurrentSetEntry() : std::string();
    if (!entry.empty()) chart.LoadIndicatorSet(entry == kPlainKLineSet ? std::string(kPlainKLineSet) : RestoreSetName);
  }
}

}  // namespace qerno::charts

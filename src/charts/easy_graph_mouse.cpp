// Mouse and cross-hair of TEasyGraph: zoom, pan, region selection with its statistics,
// the page-wide cross-hair and the volume display cycle of intraday volume charts.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "charts/chart_switches.h"
#include "charts/easy_graph.h"
#include "charts/selection_stats.h"
#include "quotechannel/store/bar_keys.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/trade_time.h"

namespace qerno::charts {

namespace ch = qerno::channel;

namespace {

enum : uint8_t { maNone = 0, maRight = 1, maShift = 2, maCtrl = 3, maAlt = 4 };
enum : uint8_t { kActZoom = 1, kActPan = 2, kActSelect = 4, kActHint = 8 };
constexpr uint16_t kCmdCrossHair = 9;
constexpr uint16_t kCmdCrossHairOff = 17;

bool Triggered(uint8_t trigger, TEasyGraph::TMouseButton button, const TEasyGraph::TMouseState& s) {
  switch (trigger) {
    case maRight: return button == TEasyGraph::mbRight;
    case maShift: return button == TEasyGraph::mbLeft && s.Shift;
    case maCtrl: return button == TEasyGraph::mbLeft && s.Ctrl;
    case maAlt: return button == TEasyGraph::mbLeft && s.Alt;
    default: return false;
  }
}

}  // namespace

bool TEasyGraph::SelectionCounts(int32_t x1, int32_t x2) const {
  if (Geometry.PixelsPerX <= 0) return false;
  const TMDFloat units = (x2 - x1) / Geometry.PixelsPerX;
  if (DispType == kDispKLine) return UseMouseZoom && units > 3;
  return units > 15;
}

bool TEasyGraph::ZoomToSelection() {
  if (!SelectionValid) return false;
  const TViewRect target = SelectionValues;
  SelectionValid = 0;
  SelectionValues = {0, 0, 0, 0};
  SelectRect = {};
  StatsLines.clear();
  if (!target.HasArea()) return false;
  if (!AnimateViewTo(target)) return false;
  // Locked axes keep the chosen bars across recalculations (the main window's rule).
  if (KLineMode == 1 && !AxisLocked) LockAxis();
  return true;
}

int32_t TEasyGraph::LineYAtX(const TPoints& line, int32_t x) const {
  const auto pts = line.Points();
  if (pts.size() < 2 || Geometry.PixelsPerX == 0) return kNoLineRow;
  for (size_t i = 1; i < pts.size(); ++i) {
    const int64_t xa = BarToPixelX(Geometry, pts[i - 1].X), xb = BarToPixelX(Geometry, pts[i].X);
    if (x < std::min(xa, xb) || x > std::max(xa, xb)) continue;
    if (xa == xb) continue;  // a vertical part has no single row
    const int64_t ya = ValueToPixelY(Geometry, pts[i - 1].Value), yb = ValueToPixelY(Geometry, pts[i].Value);
    return static_cast<int32_t>(ya + (yb - ya) * (x - xa) / (xb - xa));
  }
  return kNoLineRow;
}

void TEasyGraph::HitTestLines() {
  SelectedLine = -1;
  SelectedAnchor = -1;
  const int32_t x = AnchorX, y = AnchorY;
  // The bar and value under the mouse, on every kind of chart.
  const int32_t bar = PixelToBar(Geometry, x);
  const TMDFloat value = PixelToValue(Geometry, y);
  constexpr int kTolerance = 3;
  for (int i = 0; i < Series.Count() && SelectedLine < 0; ++i) {
    const TPoints& line = Series.GetItem(i);
    if (!line.Visible() || line.DrawStyle() != kDrawStyleDrawnLine || line.Count() < 2) continue;
    const auto pts = line.Points();
    int32_t anchor = -1;
    for (size_t k = 0; k < 2; ++k) {
      // Ten price units, or a few pixels where a unit is far less than a pixel.
      const bool nearValue = std::fabs(static_cast<double>(pts[k].Value - value)) < 10 ||
                             std::abs(ValueToPixelY(Geometry, pts[k].Value) - y) <= kTolerance + 1;
      if (std::abs(static_cast<int64_t>(pts[k].X) - bar) < 2 && nearValue) {
        anchor = static_cast<int32_t>(k);
        break;
      }
    }
    bool hit = anchor >= 0;
    // Beside the line: the mouse row between the rows of two neighbouring columns.
    int32_t prev = LineYAtX(line, x - 2);
    for (int32_t cx = x - 1; cx <= x + 2 && !hit; ++cx) {
      const int32_t cur = LineYAtX(line, cx);
      if (prev != kNoLineRow && cur != kNoLineRow && y >= std::min(prev, cur) - kTolerance && y <= std::max(prev, cur) + kTolerance) hit = true;
      prev = cur;
    }
    // On a vertical part: both anchors in one column.
    const int32_t x0 = BarToPixelX(Geometry, pts[0].X), x1 = BarToPixelX(Geometry, pts[1].X);
    if (!hit && x0 == x1 && std::abs(x - x0) <= 2) {
      const int32_t y0 = ValueToPixelY(Geometry, pts[0].Value), y1 = ValueToPixelY(Geometry, pts[1].Value);
      hit = y >= std::min(y0, y1) - kTolerance && y <= std::max(y0, y1) + kTolerance;
    }
    if (hit) {
      SelectedLine = i;
      SelectedAnchor = anchor;  // the anchor belongs to the line that was hit
    }
  }
}

// The mouse's coordinates are held to the pixel range where they come in: everything
// after adds and subtracts them.
void TEasyGraph::MouseDown(TMouseButton button, const TMouseState& s, int32_t x, int32_t y) {
  x = ClampPixel(x), y = ClampPixel(y);
  MouseDownOwn(button, s, x, y);
  if (OnMouseDown) OnMouseDown(x, y);
}

void TEasyGraph::MouseMove(const TMouseState& s, int32_t x, int32_t y) {
  x = ClampPixel(x), y = ClampPixel(y);
  MouseMoveOwn(s, x, y);
  if (OnMouseMove) OnMouseMove(x, y);
}

void TEasyGraph::MouseUp(TMouseButton button, const TMouseState& s, int32_t x, int32_t y) {
  x = ClampPixel(x), y = ClampPixel(y);
  MouseUpOwn(button, s, x, y);
  if (OnMouseUp) OnMouseUp(x, y);
}

void TEasyGraph::MouseDownOwn(TMouseButton button, const TMouseState& s, int32_t x, int32_t y) {
  if (s.Ctrl && s.Alt) {
    NumbHoriz = !NumbHoriz;
    NeedsRender = 1;
    if (OnRepaint) OnRepaint();
  }
  AnchorX = x;
  AnchorY = y;
  PressX = x;
  PressY = y;
  drawnLineMoved_ = false;
  if (DrawingMode && button == mbLeft) {
    // Drawing: the press picks the drawn line (and anchor) that the moves then edit,
    // unless the line-drawing window takes the press to start a new line.
    HitTestLines();
    if (DrawingPress && DrawingPress(*this)) {
      SelectedLine = -1;
      SelectedAnchor = -1;
    }
    return;
  }
  if (!UseMouseZoom || DrawingMode || MouseAction != 0 || Zoom.Running()) return;
  MoveCount = 0;
  if (!Geometry.Plot.Contains(x, y)) return;
  if (Triggered(MouseFuncHint, button, s)) {
    MouseAction = kActHint;
    HitTestLines();
    return;
  }
  if (Triggered(MouseZoom, button, s)) MouseAction = kActZoom;
  if (Triggered(MousePan, button, s)) MouseAction |= kActPan;
  if (button == mbLeft && MouseAction == 0 && MouseZoom != maNone && RegionSelectAllowed) {
    // A new press is where the last selection ends.
    MouseAction = kActSelect;
    SelectRect = {x, y, x, y};
    SelectionValues = {0, 0, 0, 0};
    SelectionValid = 0;
    StatsLines.clear();
  }
}

void TEasyGraph::MouseMoveOwn(const TMouseState& s, int32_t x, int32_t y) {
  ++MoveCount;
  if (DrawingMode && s.Left && SelectedLine >= 0 && SelectedLine < Series.Count() &&
      Series.GetItem(SelectedLine).Count() >= 2) {
    TPoints& line = Series.GetItem(SelectedLine);
    if (SelectedAnchor < 0) {
      // The whole line follows the mouse.
      for (int k = 0; k < 2; ++k) {
        const TChartPoint p = line.GetPoint(k);
        const int32_t px = BarToPixelX(Geometry, p.X) + (x - PressX), py = ValueToPixelY(Geometry, p.Value) + (y - PressY);
        line.SetPoint(k, PixelToBar(Geometry, px), PixelToValue(Geometry, py));
      }
      PressX = x;
      PressY = y;
    } else {
      line.SetPoint(SelectedAnchor, PixelToBar(Geometry, x), PixelToValue(Geometry, y));
    }
    drawnLineMoved_ = true;
    NeedsRender = 1;
    if (OnRepaint) OnRepaint();
    return;
  }
  if ((MouseAction & kActPan) && MoveCount > 2) {
    if (MousePan != maRight || s.Right) {
      MouseAction = kActPan;
      const TChartGeometry& g = Geometry;
      if (g.Plot.Width() > 0 && g.Plot.Height() > 0) {
        const TMDFloat dx = (x - AnchorX) * (ViewRect.XMax - ViewRect.XMin) / g.Plot.Width();
        TMDFloat dy = (y - AnchorY) * (ViewRect.YMax - ViewRect.YMin) / g.Plot.Height();
        if (g.Inverted) dy = -dy;
        ViewRect.XMin -= dx;
        ViewRect.XMax -= dx;
        ViewRect.YMin += dy;
        ViewRect.YMax += dy;
      }
      AnchorX = x;
      AnchorY = y;
      NeedsRender = 1;
      if (OnRepaint) OnRepaint();
    } else {
      MouseAction = 0;
    }
  }
  if (MouseAction != kActSelect) {
    MouseX = x;
    MouseY = y;
    return;
  }
  if (x <= SelectRect.Left || y <= SelectRect.Top) return;
  const TChartRect& plot = Geometry.Plot;
  SelectRect.Right = std::clamp(x, plot.Left, plot.Right - 1);
  SelectRect.Bottom = std::clamp(y, plot.Top, plot.Bottom - 1);
  if (!SelectionCounts(SelectRect.Left, SelectRect.Right)) {
    SelectionValid = 0;
    StatsLines.clear();
    return;
  }
  const TMDFloat b1 = PixelToBar(Geometry, SelectRect.Left), b2 = PixelToBar(Geometry, SelectRect.Right);
  const TMDFloat v1 = PixelToValue(Geometry, SelectRect.Top), v2 = PixelToValue(Geometry, SelectRect.Bottom);
  // Laid out as a view to zoom to: smaller values first, whichever way the chart is drawn.
  SelectionValues = {std::min(b1, b2), std::max(b1, b2), std::min(v1, v2), std::max(v1, v2)};
  SelectionValid = (b1 != b2 && v1 != v2) ? 1 : 0;
  if (ch::ComparisonMode) ch::ComparisonIndex = Tag;  // the bars under the selection are this chart's
  StatsLines = SelectionStatsText(Geometry, DispType == kDispKLine, CodeIndex, SelectRect.Left, SelectRect.Right);
}

void TEasyGraph::MouseUpOwn(TMouseButton button, const TMouseState& s, int32_t x, int32_t y) {
  const uint8_t action = MouseAction;
  if (DrawingMode) {
    if (SelectedLine >= 0 && SelectedLine < Series.Count() && Series.GetItem(SelectedLine).Count() > 1) LastSelectedLine = SelectedLine;
    SelectedLine = -1;
    // The next recalculation reads the drawn lines back from their file: a line moved
    // with the mouse is saved where it was let go.
    if (drawnLineMoved_) SaveDrawnLines();
  }
  drawnLineMoved_ = false;
  if ((DispType == kDispIntradayVolume || DispType == kDispIntradayOpenInterest) && button == mbRight) {
    if (DispType == kDispIntradayVolume && !VolumeSplit) {
      VolumeSplit = 1;
    } else if (DispType == kDispIntradayVolume) {
      SetDispType(kDispIntradayOpenInterest);
    } else {
      SetDispType(kDispIntradayVolume);
      VolumeSplit = 0;
    }
    MouseAction = 0;
    NeedsRender = 1;
    if (OnMainCommand) OnMainCommand(kCmdCrossHairOff, nullptr);
    return;
  }
  const bool counted = action == kActSelect && button == mbLeft && SelectRect.Right > SelectRect.Left &&
                       SelectionCounts(SelectRect.Left, SelectRect.Right);
  // A drag that panned or selected is not a click: the cross-hair stays as it is.
  const bool click = !(action == kActPan) && !counted;
  if (click) {
    CrosshairOn = !CrosshairOn;
    if (!CrosshairOn) {
      CrossVisible = false;
      crossAwaitsBars_ = false;
      if (OnMainCommand) OnMainCommand(kCmdCrossHairOff, nullptr);
    } else if (!DrawingMode) {
      MoveCrossHair(x, y == 0 ? 1 : y, 0);
      ch::TQuoteUpdateItem item{static_cast<uint16_t>(PeriodN), static_cast<uint16_t>(CodeIndex),
                                static_cast<uint16_t>(PeriodType * 10 + KLineMode), x};
      if (OnMainCommand) OnMainCommand(kCmdCrossHair, &item);
    }
  }
  if (counted) {
    MouseAction = 0;  // the rectangle and its text stay until the next press
    return;
  }
  if ((action & kActZoom) && UseMouseZoom && MoveCount < 3 && s.Shift) ZoomOut();
  MouseAction = 0;
}

void TEasyGraph::MoveCrossHair(int32_t x, int32_t y, int32_t step) {
  if (DrawingMode) return;
  if (step == 0 && y < -1) {
    // Only wiped (a chart of the other kind on the page the mouse moves over): the page's
    // one bar stays where the chart under the mouse put it, for that chart's panel.
    CrossVisible = false;
    if (OnRepaint) OnRepaint();
    return;
  }
  if (ch::ComparisonMode) ch::ComparisonIndex = Tag;
  const TChartGeometry& g = Geometry;
  const bool kLine = DispType == kDispKLine;
  if (step == 0) {
    CrossBar = PixelToBar(g, x);
  } else {
    if (!AcceptKeyBoard || g.Plot.Width() <= 0) return;
    // A K-line cross-hair whose bar the plot does not show (put on the chart before its
    // bars came, or left behind by a zoom or a pan) starts again from the edge: a step
    // from there would move the view a bar at a time while the line and its panel stay
    // out of sight, naming a bar the user cannot see. The bar on either edge, drawn or
    // not, is the edge's: a step from it moves the view.
    const bool placed = CrossBar >= 0 && (!kLine || (int64_t{CrossBar} >= int64_t{PixelToBar(g, g.Plot.Left)} - 1 &&
                                                     int64_t{CrossBar} <= int64_t{PixelToBar(g, g.Plot.Right - 1)} + 1));
    // A bar taken from a far zoomed-out view may be INT32_MAX: the step is taken in 64
    // bits and the result held to the bars an int can name.
    const int64_t target = int64_t{CrossBar} + step;
    const auto held = static_cast<int32_t>(std::clamp<int64_t>(target, INT32_MIN, INT32_MAX));
    const int32_t px = placed ? BarToPixelX(g, static_cast<TMDFloat>(target)) : 0;
    if (!placed) {
      // Not yet placed: the first press lands on the edge it moves away from.
      CrossBar = PixelToBar(g, step < 0 ? g.Plot.Right - 1 : g.Plot.Left);
    } else if (kLine && ((px < g.Plot.Left && step < 0) || (px >= g.Plot.Right && step > 0))) {
      // The cross-hair is at the plot's edge: the view moves instead.
      TViewRect v = ViewRect;
      v.XMin += step;
      v.XMax += step;
      SetViewRect(v);
      if (target >= 0 && target < BarCount) CrossBar = held;
    } else {
      CrossBar = held;
    }
    if (kLine) {
      // Bar 0 is a bar; the cross-hair stays on bars that exist.
      CrossBar = BarCount > 0 ? std::clamp(CrossBar, 0, BarCount - 1) : 0;
    } else {
      CrossBar = std::clamp<int32_t>(CrossBar, static_cast<int32_t>(std::lround(static_cast<double>(std::max<TMDFloat>(ViewRect.XMin, INT32_MIN)))),
                                     static_cast<int32_t>(std::lround(static_cast<double>(std::min<TMDFloat>(ViewRect.XMax, INT32_MAX)))));
    }
    y = -1;
    if (ValueMarker || MainPic) {
      if (kLine && Series.Count() > 0 && Series.GetItem(0).DrawStyle() == 4 && CrossBar < BarCount) {
        ch::TBarRecord b;
        ch::GetBarRecord(CrossBar, b);
        y = ValueToPixelY(g, b.ClosePrice * PriceFactor);
      } else if (Series.Count() > 0) {
        // The first line's point at the cross-hair, when it has one there.
        for (const TChartPoint& p : Series.GetItem(0).Points()) {
          if (p.X == CrossBar) y = ValueToPixelY(g, p.Value);
        }
      }
    }
  }
  CrossX = BarToPixelX(g, CrossBar);
  CrossY = y >= g.Plot.Top && y < g.Plot.Bottom ? y : -1;
  CrossVisible = true;
  crossAxis_ = XAxis();
  crossAwaitsBars_ = false;
  if (kLine) {
    LegendBar = CrossBar;
    LegendDirty = 1;
    CrossBarKey = CrossBar >= 0 && static_cast<size_t>(CrossBar) < ch::ChartBars.size()
                      ? ch::ChartBars[static_cast<size_t>(CrossBar)].TimeKey
                      : 0;
  }
  if (OnRepaint) OnRepaint();
}

void TEasyGraph::KeepCrossHairOnItsBar() {
  // The bars a period's request brings replace those of the local file, often more of
  // them: the number the cross-hair stood on is then another bar, or one out of the view,
  // while the line and its panel would name it. It follows its bar's time instead, and
  // goes where the new bars have no such bar.
  if (DispType != kDispKLine || ch::ComparisonMode || !(CrossVisible || crossAwaitsBars_)) return;
  const bool waited = crossAwaitsBars_;
  crossAwaitsBars_ = false;
  if (CrossBar < 0 || (waited && !CrosshairOn)) {
    // Another chart of the page found its bar gone, or the cross-hair was turned off.
    CrossVisible = false;
    return;
  }
  if (CrossBarKey == 0) {
    // A cross-hair off the bars (the mouse past either end) has no bar to follow and stays
    // while the view reaches it. One put on the chart before its bars came stands outside
    // the view they bring, where only its row would show: it goes.
    if (CrossBar < ViewRect.XMin || CrossBar > ViewRect.XMax) {
      CrossBar = -1;
      CrossVisible = false;
    }
    return;
  }
  const auto& bars = ch::ChartBars;
  if (bars.empty()) {
    // An instrument not shown before has no bars until its reply: the cross-hair waits for
    // them out of sight (its row alone would stand over an empty chart), to stand on its
    // date there as it does where the bars were at hand.
    CrossVisible = false;
    crossAwaitsBars_ = true;
    return;
  }
  int32_t found = -1;
  if (static_cast<size_t>(CrossBar) < bars.size() && bars[static_cast<size_t>(CrossBar)].TimeKey == CrossBarKey) {
    found = CrossBar;
  } else {
    for (size_t i = bars.size(); i-- > 0;) {
      if (bars[i].TimeKey == CrossBarKey) {
        found = static_cast<int32_t>(i);
        break;
      }
    }
  }
  if (found < 0) {
    CrossBar = -1;
    CrossVisible = false;
    return;
  }
  CrossVisible = true;
  if (found == CrossBar && !waited) return;
  CrossBar = found;
  LegendBar = found;
  LegendDirty = 1;
}

void TEasyGraph::StepCrossHairFrom(int32_t from, int32_t step) {
  if (DrawingMode || !AcceptKeyBoard || Geometry.Plot.Width() <= 0) return;
  CrossBar = from;
  MoveCrossHair(0, 0, step);
}

TEasyGraph::TXAxis TEasyGraph::XAxis() const {
  if (DispType == kDispTicks) return TXAxis::TradeTimes;
  if (DispType > kDispIntradayOpenInterest) return TXAxis::Bars;
  // Minute charts count the records of the minute-data stream in the trade trend and,
  // from a site of the old mode, in the tick mode; from a site of the new mode the tick
  // mode's minute charts count packed date-times.
  if (ch::TradeTrendMode) return TXAxis::Records;
  if (TickChartMode) return SiteNewMode ? TXAxis::TradeTimes : TXAxis::Records;
  return TXAxis::Minutes;
}

std::string TEasyGraph::DateLabelText(int32_t bar) const {
  if (ch::ComparisonMode) ch::ComparisonIndex = Tag;
  const TXAxis axis = XAxis();
  if (axis == TXAxis::Bars) {
    if (BarCount <= 0) return {};
    ch::TBarRecord b;
    ch::GetBarRecord(std::clamp(bar, 0, BarCount - 1), b);
    const int32_t key = b.TimeKey;
    // Each key read in the form it is written in, whatever period the chart shows.
    if (ch::IsMinuteBarKey(key)) return ch::BarKeyText(key, IntradayPeriodUnits);
    if (key <= 0) return "错误日期";
    if (key % 100 == 0) return std::to_string(key);
    const auto day = std::chrono::year_month_day{std::chrono::year{key / 10000},
                                                 std::chrono::month{static_cast<unsigned>(key / 100 % 100)},
                                                 std::chrono::day{static_cast<unsigned>(key % 100)}};
    if (key <= 0 || !day.ok()) return "错误日期";
    static constexpr const char* kWeekdays[] = {"日", "一", "二", "三", "四", "五", "六"};
    return std::to_string(key) + kWeekdays[std::chrono::weekday{std::chrono::sys_days{day}}.c_encoding()];
  }
  if (axis == TXAxis::Records) {
    // Records only: the slots right of the last record have no time.
    ch::TTickRecord r;
    if (!ch::GetStreamMinute(CodeIndex, bar, r)) return {};
    return ch::TradeMinuteToText(r.AxisMinute);
  }
  if (axis == TXAxis::TradeTimes) {
    const auto t = ch::DecodeFileDate(static_cast<uint32_t>(bar));
    if (!t) return {};
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t->hour, t->minute, t->second);
    return text;
  }
  return ch::TradeMinuteToText(ch::AxisToTradeMinute(CodeIndex, bar));
}

}  // namespace qerno::charts

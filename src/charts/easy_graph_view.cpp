// The view side of TEasyGraph: view changes, zoom and the setters that switch what a
// chart shows.
#include <algorithm>
#include <cmath>
#include <exception>

#include "charts/chart_switches.h"
#include "charts/easy_graph.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"

namespace qerno::charts {

namespace ch = qerno::channel;

namespace {
constexpr TMDFloat kKLineLeftLimit = -10;
constexpr TMDFloat kMinuteAxisMargin = 5;
}  // namespace

bool TEasyGraph::SetViewRect(const TViewRect& rect) {
  if (!rect.HasArea() || std::isnan(rect.XMin + rect.XMax + rect.YMin + rect.YMax)) return false;
  if (ViewRect.XMin <= 0 && rect.XMin <= ViewRect.XMin && rect.XMin < rect.XMax &&
      rect.XMax - rect.XMin == ViewRect.XMax - ViewRect.XMin) {
    // A scroll to the left past bar 0: the view stays where it is.
    return false;
  }
  ViewRect = rect;
  if (KLineMode == 1) AutoScaleY();
  NeedsRender = 1;
  LegendDirty = 1;
  VisibleBarCount = static_cast<int32_t>(std::clamp<TMDFloat>(std::round(ViewRect.XMax - ViewRect.XMin), 0, INT32_MAX));
  if (OnRepaint) OnRepaint();
  return true;
}

TZoomClamp TEasyGraph::ZoomClamp() const {
  TZoomClamp c;
  if (KLineMode == 1) {
    c.Active = true;
    c.Min = kKLineLeftLimit;
    // The view keeps empty slots right of the last bar: never clamp below them.
    c.Max = std::max<TMDFloat>(BarCount, ViewRect.XMax);
    return c;
  }
  // Only minute axes have a trading day to keep to: trade-trend records and tick time
  // keys do not.
  if (DispType <= kDispIntradayOpenInterest && !ch::TradeTrendMode && ch::IsValidCodeIndex(CodeIndex)) {
    c.Active = true;
    c.Min = ch::AxisStartOf(CodeIndex) - kMinuteAxisMargin;
    c.Max = ch::AxisEndOf(CodeIndex) + kMinuteAxisMargin;
    if (!(c.Max > c.Min)) c.Active = false;
  }
  return c;
}

bool TEasyGraph::AnimateViewTo(const TViewRect& target) {
  if (Zoom.Running()) return false;
  if (ZoomTime <= 0) return SetViewRect(target);
  if (!Zoom.Start(ViewRect, target, ZoomTime, ZoomStartElapsed, ZoomClamp())) return false;
  if (OnZoomStarted) OnZoomStarted();
  return true;
}

void TEasyGraph::ZoomStep(int64_t elapsedMs) {
  const std::optional<TViewRect> cur = Zoom.Step(elapsedMs);
  if (!cur) return;
  ViewRect = *cur;
  if (KLineMode == 1) AutoScaleY();
  NeedsRender = 1;
  if (OnRepaint) OnRepaint();
}

bool TEasyGraph::ZoomOut() {
  if (Zoom.Running()) return false;
  return AnimateViewTo(ZoomOutTarget(ViewRect));
}

bool TEasyGraph::ZoomIn() {
  if (Zoom.Running()) return false;
  TChartGeometry g = Geometry;
  g.View = ViewRect;
  UpdateScales(g);
  const bool has = !SelectRect.Empty();
  const auto target = ZoomInTarget(g, has, SelectRect.Left, SelectRect.Top, SelectRect.Right, SelectRect.Bottom);
  if (!target) return false;
  return AnimateViewTo(*target);
}

bool TEasyGraph::SetCodeIndex(int32_t code) {
  if (!ch::IsValidCodeIndex(code)) return false;
  LegendCount = -1;
  LegendBar = -1;
  SelectionValues = {0, 0, 0, 0};
  SelectionValid = 0;
  CodeIndex = code;
  if (OnCodeIndex) OnCodeIndex(code);
  PriceFactor = 1;
  try {
    Recalculate(DispType);
  } catch (const std::exception&) {
    // A set whose formula no longer parses: the chart keeps what it had computed.
  }
  if (ch::CurrentTradeMinute != 0 && KLineMode == 1) {
    VisibleBarCount = (ch::ComparisonMode || NewDataDown_Mode) ? 60 : 100;
    LegendDirty = 1;
    DataChanged = 1;
  }
  return true;
}

bool TEasyGraph::SetDispType(int32_t type) {
  if (type < 0 || type > kDispTicks) return false;
  DispType = static_cast<uint8_t>(type);
  KLineMode = type == kDispKLine ? 1 : 0;
  return true;
}

bool TEasyGraph::SetPeriodType(int32_t type) {
  if (type < 0 || type > 7) return false;
  if (type == PeriodType) return true;
  VisibleBarCount = 60;
  PeriodType = static_cast<uint8_t>(type);
  DataChanged = 1;
  CalcKLineLines();
  NeedsRender = 1;
  if (OnRepaint) OnRepaint();
  return true;
}

bool TEasyGraph::DropCode(int32_t code) {
  if (!ch::IsValidCodeIndex(code)) return false;
  // The code change goes to the active panel: the chart's own, not the one active before.
  if (OnActivateParentPanel) OnActivateParentPanel();
  if (OnMainCommand) {
    const ch::TQuoteUpdateItem item{0, static_cast<uint16_t>(code), 0, code};
    OnMainCommand(10, &item);
  }
  return true;
}

bool TEasyGraph::SetIntradayPeriod(int32_t kind, int32_t n) {
  if (kind < 0 || kind > 7) return false;
  if (kind == PeriodType && n == PeriodN) return true;
  PeriodType = static_cast<uint8_t>(kind);
  PeriodN = std::max(1, n);
  DataChanged = 1;
  PriceRate = 1;
  try {
    CalcKLineLines();
  } catch (const std::exception&) {
    // A set whose formula does not parse keeps its last lines.
  }
  NeedsRender = 1;
  if (OnRepaint) OnRepaint();
  return true;
}

void TEasyGraph::SetShowPriceLine(bool on) {
  ShowPriceLine = on ? 1 : 0;
  NeedsRender = 1;
  if (OnRepaint) OnRepaint();
}

bool TEasyGraph::SetPriceRate(TMDFloat rate) {
  if (!(rate > 0) || !std::isfinite(static_cast<double>(rate))) return false;
  PriceRate = rate;
  DataChanged = 0;
  try {
    Recalculate(DispType);
  } catch (const std::exception&) {
  }
  return true;
}

}  // namespace qerno::charts

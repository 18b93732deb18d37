/*
 * Converts between chart pixels and view coordinates, and works out the views a zoom leads to. The
 * pixel lookups and the selection zoom read the scales stored in the geometry, so UpdateScales has
 * to run after a change of plot, view or inversion. The animation keeps its own copies of the
 * start, target and clamp, and derives each step from the elapsed time, not from the previous
 * step. Callers apply the returned views themselves.
 */
#include "charts/chart_view.h"

#include <algorithm>
#include <cmath>

namespace qerno::charts {

namespace {

constexpr TMDFloat kMaxSpan = 1e10;

// Widens or shrinks [lo, hi] symmetrically to `span`.
void SetSpan(TMDFloat& lo, TMDFloat& hi, TMDFloat span) {
  const TMDFloat mid = (lo + hi) / 2;
  lo = mid - span / 2;
  hi = mid + span / 2;
}

// Rules 1 and 2 for one axis `a`, the other axis `b` following in ratio.
void LimitSpan(TMDFloat& aLo, TMDFloat& aHi, TMDFloat& bLo, TMDFloat& bHi) {
  const TMDFloat a = aHi - aLo;
  const TMDFloat b = bHi - bLo;
  // An empty span has no ratio to keep, and dividing by it would fail.
  if (a == 0 || b == 0) return;
  const TMDFloat absA = std::fabs(a);
  if (absA < 1) {
    SetSpan(aLo, aHi, a < 0 ? -1 : 1);
    // With a span of 0.5 against 20, the first becomes 1 and the second 40. Signs are kept, so a
    // reversed axis stays reversed.
    SetSpan(bLo, bHi, b / absA);
  } else if (absA > kMaxSpan) {
    SetSpan(aLo, aHi, a < 0 ? -kMaxSpan : kMaxSpan);
    SetSpan(bLo, bHi, b * kMaxSpan / absA);
  }
}

}  // namespace

int32_t SaturatePixel(TMDFloat v) {
  // NaN fails both range checks below and would reach lround, which has no defined result for it.
  if (std::isnan(v)) return kPixelLimit;
  if (v >= kPixelLimit) return kPixelLimit;
  if (v <= -kPixelLimit) return -kPixelLimit;
  return static_cast<int32_t>(std::lround(static_cast<double>(v)));
}

void UpdateScales(TChartGeometry& g) {
  const TMDFloat xs = g.View.XMax - g.View.XMin;
  const TMDFloat ys = g.View.YMax - g.View.YMin;
  g.PixelsPerX = xs == 0 ? 0 : g.Plot.Width() / xs;
  // The bottom row is Bottom - 1: YMin lands on it, YMax on the top row.
  g.PixelsPerY = ys == 0 ? 0 : (g.Plot.Height() - 1) / ys;
  // With 101 rows and a view of 0..50 the scale is 2 pixels per unit. Inverted it is -2, and
  // measured from the bottom row that puts YMax at the bottom and YMin at the top.
  if (g.Inverted) g.PixelsPerY = -g.PixelsPerY;
}

int32_t PixelToBar(const TChartGeometry& g, int32_t x) {
  if (g.PixelsPerX == 0) return 0;
  const TMDFloat bar = std::round((x - g.Plot.Left) / g.PixelsPerX + g.View.XMin);
  // Written as a negation so that NaN also gives 0. The upper bound is checked before the cast,
  // which is undefined for values outside int32_t.
  if (!(bar > 0)) return 0;
  return bar >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(bar);
}

TMDFloat PixelToValue(const TChartGeometry& g, int32_t y) {
  if (g.PixelsPerY == 0) return 0;
  const int32_t base = g.Inverted ? g.Plot.Bottom - 1 : g.Plot.Top;
  return g.View.YMax - (y - base) / g.PixelsPerY;
}

void NormalizeView(TViewRect& v, bool maintainRatio, TMDFloat aspectRatio, int32_t plotWidth, int32_t plotHeight) {
  LimitSpan(v.XMin, v.XMax, v.YMin, v.YMax);
  LimitSpan(v.YMin, v.YMax, v.XMin, v.XMax);
  // The ratio rule needs a plot with an area: the 60 x 40 control of a fresh page has
  // none once its margins are taken.
  if (!maintainRatio || plotWidth <= 0 || plotHeight <= 0 || !(aspectRatio > 0)) return;
  const TMDFloat xs = v.XMax - v.XMin;
  const TMDFloat ys = v.YMax - v.YMin;
  if (xs <= 0 || ys <= 0) return;
  // The wanted X span per unit of Y span. Only the axis that falls short is widened, so nothing
  // visible is cut off: a 200 x 100 plot with ratio 1 wants 2, so a 30 x 10 view becomes 30 x 15.
  const TMDFloat t = static_cast<TMDFloat>(plotWidth) / plotHeight * aspectRatio;
  if (xs / ys > t) {
    SetSpan(v.YMin, v.YMax, xs / t);
  } else if (xs / ys < t) {
    SetSpan(v.XMin, v.XMax, t * ys);
  }
}

TViewRect ZoomOutTarget(const TViewRect& v) {
  const TMDFloat s = v.XMax - v.XMin;
  const TMDFloat t = v.YMax - v.YMin;
  return {v.XMin - s / 2, v.XMax + s / 2, v.YMin - t / 2, v.YMax + t / 2};
}

std::optional<TViewRect> ZoomInTarget(const TChartGeometry& g, bool hasSelection, int32_t x1, int32_t y1,
                                      int32_t x2, int32_t y2) {
  const TViewRect& v = g.View;
  TViewRect target;
  if (!hasSelection || x1 == x2 || y1 == y2) {
    const TMDFloat s = v.XMax - v.XMin;
    const TMDFloat t = v.YMax - v.YMin;
    target = {v.XMin + s / 4, v.XMax - s / 4, v.YMin + t / 4, v.YMax - t / 4};
  } else {
    const int32_t left = std::min(x1, x2), right = std::max(x1, x2);
    const int32_t top = std::min(y1, y2), bottom = std::max(y1, y2);
    target.XMin = PixelToBar(g, left);
    target.XMax = PixelToBar(g, right);
    const TMDFloat a = PixelToValue(g, bottom), b = PixelToValue(g, top);
    // On an inverted chart the lower pixel holds the larger value, so the two are sorted.
    target.YMin = std::min(a, b);
    target.YMax = std::max(a, b);
  }
  // Both edges under one bar: a view without width would stop the chart for good.
  if (!(target.XMax > target.XMin) || !(target.YMax > target.YMin)) return std::nullopt;
  NormalizeView(target, false, 1, 0, 0);
  // Normalizing may have widened the target again. A 1 x 40 view halves to 0.5 x 20 and is scaled
  // back to 1 x 40, so zooming in stops there.
  const bool narrower = (target.XMax - target.XMin) < (v.XMax - v.XMin) || (target.YMax - target.YMin) < (v.YMax - v.YMin);
  if (!narrower) return std::nullopt;
  return target;
}

bool TZoomAnimation::Start(const TViewRect& from, const TViewRect& to, int32_t durationMs, int32_t startElapsedMs,
                           const TZoomClamp& clamp) {
  // Cleared before the checks, so a refused start also ends an animation already under way.
  running_ = false;
  if (durationMs <= 0 || !to.HasArea()) return false;
  from_ = from;
  to_ = to;
  duration_ = durationMs;
  startElapsed_ = std::max(0, startElapsedMs);
  clamp_ = clamp;
  // Change per millisecond: a bound going from 0 to 100 in 200 ms moves 0.5, so at 50 ms with a
  // start credit of 10 it stands at 30.
  d_[0] = (to.XMin - from.XMin) / durationMs;
  d_[1] = (to.XMax - from.XMax) / durationMs;
  d_[2] = (to.YMin - from.YMin) / durationMs;
  d_[3] = (to.YMax - from.YMax) / durationMs;
  running_ = true;
  return true;
}

std::optional<TViewRect> TZoomAnimation::Step(int64_t elapsedMs) {
  if (!running_) return std::nullopt;
  int64_t t = std::max<int64_t>(0, elapsedMs) + startElapsed_;
  TViewRect cur;
  if (t >= duration_) {
    t = duration_;
    running_ = false;
    cur = to_;  // exactly the target, free of rounding
  } else {
    cur = {from_.XMin + t * d_[0], from_.XMax + t * d_[1], from_.YMin + t * d_[2], from_.YMax + t * d_[3]};
  }
  // Limits X only, and the last step too, so the final view may be the target cut to the clamp.
  if (clamp_.Active) {
    cur.XMin = std::max(cur.XMin, clamp_.Min);
    cur.XMax = std::min(cur.XMax, clamp_.Max);
  }
  if (!(cur.XMax > cur.XMin) || !(cur.YMax > cur.YMin)) {
    running_ = false;
    return std::nullopt;
  }
  return cur;
}

}  // namespace qerno::charts

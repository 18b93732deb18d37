#pragma once
// What a chart shows and where: the view rectangle, the mapping between bars or minutes
// and pixels and between values and pixels, the zoom targets and the steps of an
// animated zoom. Plain values, so the render, the mouse code and the tests share them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "formula/md_parser.h"

namespace qerno::charts {

struct TViewRect {
  TMDFloat XMin = -10;
  TMDFloat XMax = 10;
  TMDFloat YMin = -10;
  TMDFloat YMax = 10;
  bool HasArea() const { return XMin != XMax && YMin != YMax; }
  bool operator==(const TViewRect&) const = default;
};

// A rectangle in chart pixels (right and bottom exclusive).
struct TChartRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  bool Empty() const { return Right <= Left || Bottom <= Top; }
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  bool Contains(int32_t x, int32_t y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
};

// The scales of the last render. Inverted: a main K-line chart drawn upside down, where
// values grow downwards from the plot's top.
struct TChartGeometry {
  TChartRect Plot;
  TViewRect View;
  TMDFloat PixelsPerX = 0;
  TMDFloat PixelsPerY = 0;
  bool Inverted = false;
};

// Pixel coordinates are saturated this far out, so a value far outside the view lands
// well outside the plot instead of wrapping onto it.
inline constexpr int32_t kPixelLimit = 1 << 22;
int32_t SaturatePixel(TMDFloat v);
// SaturatePixel(std::round(v) + offset), without the library's rounding call where v is
// well inside the range (the chart maps every point of every line through it), and
// without switching the FPU to truncation as a cast to an integer does: adding 1.5 * 2^63
// leaves a sum whose last significand bit is worth 1, so its significand holds v rounded
// to an integer (by whatever rounding mode is set); from there exact comparisons find
// v truncated, and halves go away from zero as with std::round.
inline int32_t RoundToPixel(TMDFloat v, int32_t offset) {
  constexpr TMDFloat kExactRange = static_cast<TMDFloat>(int64_t{1} << 40);
  if (v > -kExactRange && v < kExactRange) {  // false for NaN
    constexpr TMDFloat kShift = 0x1.8p63L;
    const TMDFloat shifted = v + kShift;
    uint64_t significand;
    std::memcpy(&significand, &shifted, sizeof significand);
    int64_t whole = static_cast<int64_t>(significand - 0xC000000000000000u);
    // To v truncated, so that the fraction v - whole is exact (it keeps v's sign).
    if (v >= 0) {
      if (static_cast<TMDFloat>(whole) > v) --whole;
      if (static_cast<TMDFloat>(whole + 1) <= v) ++whole;
      if (v - static_cast<TMDFloat>(whole) >= TMDFloat(0.5)) ++whole;
    } else {
      if (static_cast<TMDFloat>(whole) < v) ++whole;
      if (static_cast<TMDFloat>(whole - 1) >= v) --whole;
      if (v - static_cast<TMDFloat>(whole) <= TMDFloat(-0.5)) --whole;
    }
    return static_cast<int32_t>(std::clamp<int64_t>(whole + offset, -kPixelLimit, kPixelLimit));
  }
  return SaturatePixel(std::round(v) + static_cast<TMDFloat>(offset));
}
// A pixel coordinate from outside (the mouse) held to the same range, so that
// differences and sums of coordinates stay far inside an int.
constexpr int32_t ClampPixel(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -kPixelLimit, kPixelLimit)); }

// Fills PixelsPerX and PixelsPerY from the plot and the view (0 for an empty span).
void UpdateScales(TChartGeometry& g);
inline int32_t BarToPixelX(const TChartGeometry& g, TMDFloat x) {
  return RoundToPixel((x - g.View.XMin) * g.PixelsPerX, g.Plot.Left);
}
inline int32_t ValueToPixelY(const TChartGeometry& g, TMDFloat value) {
  // Plot bottom is exclusive: the lowest drawn row is Bottom - 1.
  return RoundToPixel((g.View.YMax - value) * g.PixelsPerY, g.Inverted ? g.Plot.Bottom - 1 : g.Plot.Top);
}
// The bar (or minute) under a pixel column, never below 0; 0 without a scale.
int32_t PixelToBar(const TChartGeometry& g, int32_t x);
TMDFloat PixelToValue(const TChartGeometry& g, int32_t y);

// Keeps spans within 1 .. 1e10 (adjusting the other axis in ratio) and, with
// maintainRatio on a plot that has an area, the aspect ratio of the plot.
void NormalizeView(TViewRect& view, bool maintainRatio, TMDFloat aspectRatio, int32_t plotWidth, int32_t plotHeight);

// Both spans doubled around the centre.
TViewRect ZoomOutTarget(const TViewRect& view);
// The middle half without a selection, else the bars and values under the selection's
// edges; nullopt when the target has a zero span or is not narrower than the view.
std::optional<TViewRect> ZoomInTarget(const TChartGeometry& g, bool hasSelection, int32_t x1, int32_t y1,
                                      int32_t x2, int32_t y2);

// How an animated zoom keeps the view inside the data: bars -10..BarCount on K-line
// charts, open - 5 .. close + 5 on minute axes, nothing on record or time-key axes.
struct TZoomClamp {
  bool Active = false;
  TMDFloat Min = 0;
  TMDFloat Max = 0;
};

// The steps of one animated zoom, computed on the GUI thread between repaints. Each step
// moves every bound linearly in time; the last one lands on the target exactly.
class TZoomAnimation {
 public:
  // False (nothing to animate) for a duration of 0 or less or a target without area.
  bool Start(const TViewRect& from, const TViewRect& to, int32_t durationMs, int32_t startElapsedMs,
             const TZoomClamp& clamp);
  bool Running() const { return running_; }
  void Stop() { running_ = false; }
  // The view at `elapsedMs` after the start (plus the start credit); nullopt when a clamp
  // would leave no span, which ends the animation without a change. Ends the animation
  // at the last step.
  std::optional<TViewRect> Step(int64_t elapsedMs);

 private:
  TViewRect from_, to_;
  TMDFloat d_[4] = {0, 0, 0, 0};
  int32_t duration_ = 0;
  int32_t startElapsed_ = 0;
  TZoomClamp clamp_;
  bool running_ = false;
};

}  // namespace qerno::charts

#pragma once
// One frame of a chart: background, border and title, margins, view normalisation,
// axes, the lines by draw style and the indicator legend, painted into a QImage.
#include <QImage>
#include <QRegion>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "charts/chart_view.h"

namespace qerno::charts {

class TEasyGraph;

// Chooses, once the render knows its scales, the part of the frame it paints: nullopt for
// all of it. The frame must hold the chart's last render outside that part.
using TRenderClip = std::function<std::optional<QRegion>(const TChartGeometry& geometry)>;

// Renders `chart` into `frame` (made width x WidthFactor wide and height high when its
// size differs) and stores the scales of the render on the chart. A view without area
// paints nothing: the frame keeps its last picture.
// `background` is the picture of the picture styles, already loaded (null: none).
// With `clip`, the render paints only the part the clip chooses, pixel for pixel as a
// whole render paints it; what it stores on the chart is a whole render's.
void RenderChart(TEasyGraph& chart, QImage& frame, int width, int height, const QImage* background = nullptr,
                 const TRenderClip& clip = {});

// The picture of a chart's BgImage: only a file below the program folder, loaded once,
// rebuilt and within kMaxBackgroundBytes and kMaxBackgroundPixels (a 4K screen's picture
// fits); a null image, with a line in the log saying why, for any other path or a file
// that is not read so.
inline constexpr qint64 kMaxBackgroundBytes = qint64{32} << 20;
inline constexpr qint64 kMaxBackgroundPixels = qint64{8} << 20;
QImage LoadBackgroundPicture(const std::string& path);

// The system beep a render sounds (a coloured column line whose last point changed its
// colour); QApplication::beep unless a hook is set. An empty hook restores the default.
void SetChartBeep(std::function<void()> hook);
void ChartBeep();

// The crossing markers of the "Ravelo" pair, by name: "cs_b1", "cs_r1", "cs_b2",
// "cs_r2", "cs_y1", "cs_y2" ("b": line 1 went above, "r": line 0 went above, "y": the
// lines met; "1": hangs from the top of the plot, "2": stands on its bottom). Painted
// once; a null image for any other name.
const QImage& CrossingMarkerPicture(std::string_view name);

}  // namespace qerno::charts

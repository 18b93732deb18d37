#pragma once
// One frame of a chart: background, border and title, margins, view normalisation,
// axes, the lines by draw style and the indicator legend, painted into a QImage.
#include <QImage>

namespace qerno::charts {

class TEasyGraph;

// Renders `chart` into `frame` (made width x WidthFactor wide and height high when its
// size differs) and stores the scales of the render on the chart. A view without area
// paints nothing: the frame keeps its last picture.
// `background` is the picture of the picture styles, already loaded (null: none).
void RenderChart(TEasyGraph& chart, QImage& frame, int width, int height, const QImage* background = nullptr);

// The picture of a chart's BgImage: only a file below the program folder, loaded once;
// a null image for any other path or a file that does not decode.
QImage LoadBackgroundPicture(const std::string& path);

}  // namespace qerno::charts

#pragma once
// Painting helpers shared by the chart renderers: colours of the store's $00BBGGRR
// form, the chart fonts (Chinese captions need a CJK face) and the frame of a render.
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>
#include <cstdint>
#include <vector>

#include "charts/chart_view.h"
#include "charts/drawn_lines.h"
#include "platform/ui/shaped_text.h"

namespace qerno::charts {

class TEasyGraph;

inline QColor Bgr(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
// "宋体" and "Arial" of the captions: a face that holds the Chinese characters.
QFont ChartFont(int points, bool bold = false);
// A chart measures and writes the same few texts (scale labels, dates, the legend's
// names) in the same two faces at every render: each is shaped once.
inline int TextWidth(QPainter& p, const QString& text) { return platform::ShapedTextWidth(p, text); }
// p.drawText(x, y, text) (y the baseline).
inline void DrawChartText(QPainter& p, int x, int y, const QString& text) { platform::DrawShapedText(p, x, y, text); }

// What one render paints on and with.
struct TRenderContext {
  TEasyGraph& Chart;
  QPainter& P;
  const TChartGeometry& G;
  int32_t Width;   // of the whole frame
  int32_t Height;
};

// Axes (chart_axes.cpp).
void DrawKLineAxes(TRenderContext& rc);
void DrawIntradayAxes(TRenderContext& rc);
// Lines by draw style (line_renderers.cpp); false for a style without a renderer.
bool DrawLine(TRenderContext& rc, int lineIndex);
// The two lines of the "Ravelo" set together, coloured by which is above, with the
// crossings marked.
void DrawCrossingPair(TRenderContext& rc);
inline constexpr char kCrossingPairSet[] = "Ravelo";
// The indicator values of one bar in the title row (K-line charts).
void DrawValueLegend(TRenderContext& rc, int32_t bar);
// The rubber-band preview of a line being drawn, over the frame (draw_preview.cpp).
void PaintDrawPreview(QPainter& p, const std::vector<TDrawShape>& shapes);
// The price text of a value on the chart's instrument.
QString PriceText(int64_t value, int codeIndex);
// A time label under the plot: its text and its left edge.
struct TTimeLabel {
  int Left = 0;
  QString Text;
};
// The time labels of a chart whose X counts the trades of the minute-data stream: a busy
// minute spans many steps of trades, so a label every step would repeat it. One stands at
// each minute's first trade shown, and one at the first trade shown when its minute began
// before it and there is room; none overlaps the one before it (chart_axes.cpp).
std::vector<TTimeLabel> TradeMinuteLabels(const TEasyGraph& c, const TChartGeometry& g, const QFontMetrics& fm);

}  // namespace qerno::charts

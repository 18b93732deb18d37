/*
 * Strokes the shapes of a drawing in progress onto the view's painter after the frame is copied,
 * so they stay out of the cached picture.
 */
#include <QPainter>

#include "charts/easy_graph.h"
#include "charts/ui/chart_paint.h"

namespace qerno::charts {

void PaintDrawPreview(QPainter& p, const std::vector<TDrawShape>& shapes) {
  if (shapes.empty()) return;
  p.save();
  // White on the chart's dark ground, as the lines being drawn always were.
  const QPen solid(Qt::white, 1), dotted(Qt::white, 1, Qt::DotLine);
  p.setBrush(Qt::NoBrush);
  p.setFont(ChartFont(9));
  const QFontMetrics fm(p.font());
  for (const TDrawShape& s : shapes) {
    switch (s.Kind) {
      case TDrawShape::kLine:
      case TDrawShape::kDottedLine:
        p.setPen(s.Kind == TDrawShape::kLine ? solid : dotted);
        p.drawLine(s.X1, s.Y1, s.X2, s.Y2);
        break;
      case TDrawShape::kRect:
        p.setPen(solid);
        // The second corner may lie left of or above the first; normalized() swaps them.
        p.drawRect(QRect(QPoint(s.X1, s.Y1), QPoint(s.X2, s.Y2)).normalized());
        break;
      case TDrawShape::kText:
        p.setPen(solid);
        // drawText takes a baseline: with Y1 100 and ascent 9 it is 109, so Y1 is the text's top.
        p.drawText(s.X1, s.Y1 + fm.ascent(), QString::fromStdString(s.Text));
        break;
    }
  }
  p.restore();
}

}  // namespace qerno::charts

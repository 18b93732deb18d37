#include "charts/ui/dotted_row.h"

#include <QImage>
#include <QPen>
#include <array>

namespace qerno::charts {

namespace {

// One dotted line stroked once: its dots on transparent pixels, as long as the picture is
// wide (a row) or high (a column).
struct TDottedLine {
  bool Column = false;
  int Length = -1;  // of the picture across the line; -1 for an empty entry
  int From = 0, To = 0;
  QRgb Color = 0;
  QImage Dots;
};

// The strokes of a chart's few distinct lines (the main picture and its panes, a row or a
// column each): a small ring of them, GUI thread only.
const QImage& Dots(bool column, int length, int from, int to, const QColor& color, const QPen& pen) {
  static std::array<TDottedLine, 16> lines;
  static size_t next = 0;
  const QRgb rgb = color.rgba();
  for (TDottedLine& l : lines) {
    if (l.Column == column && l.Length == length && l.From == from && l.To == to && l.Color == rgb) return l.Dots;
  }
  TDottedLine& found = lines[next];
  next = (next + 1) % lines.size();
  found = {column, length, from, to, rgb, QImage(column ? 1 : length, column ? length : 1, QImage::Format_ARGB32_Premultiplied)};
  found.Dots.fill(Qt::transparent);
  QPainter q(&found.Dots);
  q.setRenderHint(QPainter::Antialiasing, false);
  q.setPen(pen);
  if (column) q.drawLine(0, from, 0, to);
  else q.drawLine(from, 0, to, 0);
  return found.Dots;
}

// Whether the copied stroke lands on the pixels the stroke itself paints.
bool Plain(const QPainter& p, const QColor& color) {
  const QPaintDevice* device = p.device();
  return device != nullptr && p.transform().isIdentity() && !p.testRenderHint(QPainter::Antialiasing) &&
         p.compositionMode() == QPainter::CompositionMode_SourceOver && color.alpha() == 255 &&
         device->devicePixelRatioF() == 1.0 && device->width() > 0 && device->height() > 0;
}

}  // namespace

void DrawDottedRow(QPainter& p, int x1, int x2, int y, const QColor& color) {
  const QPen pen(color, 1, Qt::DotLine);
  p.setPen(pen);
  // A clip cuts the copied row as it cuts the stroked one, pixel for pixel.
  if (!Plain(p, color) || y < 0 || y >= p.device()->height()) {
    p.drawLine(x1, y, x2, y);
    return;
  }
  p.drawImage(0, y, Dots(false, p.device()->width(), x1, x2, color, pen));
}

void DrawDottedColumn(QPainter& p, int x, int y1, int y2, const QColor& color) {
  const QPen pen(color, 1, Qt::DotLine);
  p.setPen(pen);
  if (!Plain(p, color) || x < 0 || x >= p.device()->width()) {
    p.drawLine(x, y1, x, y2);
    return;
  }
  p.drawImage(x, 0, Dots(true, p.device()->height(), y1, y2, color, pen));
}

}  // namespace qerno::charts

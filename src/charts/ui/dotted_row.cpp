#include "charts/ui/dotted_row.h"

#include <QImage>
#include <QPen>
#include <array>

namespace qerno::charts {

namespace {

struct TDottedRow {
  int Width = -1;  // of the picture; -1 for an empty entry
  int X1 = 0, X2 = 0;
  QRgb Color = 0;
  QImage Row;  // the dots on transparent pixels, as wide as the picture
};

}  // namespace

void DrawDottedRow(QPainter& p, int x1, int x2, int y, const QColor& color) {
  const QPen pen(color, 1, Qt::DotLine);
  p.setPen(pen);
  QPaintDevice* device = p.device();
  // A clip cuts the copied row as it cuts the stroked one, pixel for pixel.
  const bool plain = device != nullptr && p.transform().isIdentity() &&
                     !p.testRenderHint(QPainter::Antialiasing) && p.compositionMode() == QPainter::CompositionMode_SourceOver &&
                     color.alpha() == 255 && device->devicePixelRatioF() == 1.0 && y >= 0 && y < device->height() && device->width() > 0;
  if (!plain) {
    p.drawLine(x1, y, x2, y);
    return;
  }
  // A chart paints a few distinct rows (the main picture and its panes): a small ring of
  // them, GUI thread only.
  static std::array<TDottedRow, 8> rows;
  static size_t next = 0;
  const int width = device->width();
  const QRgb rgb = color.rgba();
  TDottedRow* found = nullptr;
  for (TDottedRow& r : rows) {
    if (r.Width == width && r.X1 == x1 && r.X2 == x2 && r.Color == rgb) found = &r;
  }
  if (found == nullptr) {
    found = &rows[next];
    next = (next + 1) % rows.size();
    found->Width = width;
    found->X1 = x1;
    found->X2 = x2;
    found->Color = rgb;
    found->Row = QImage(width, 1, QImage::Format_ARGB32_Premultiplied);
    found->Row.fill(Qt::transparent);
    QPainter q(&found->Row);
    q.setRenderHint(QPainter::Antialiasing, false);
    q.setPen(pen);
    q.drawLine(x1, 0, x2, 0);
  }
  p.drawImage(0, y, found->Row);
}

}  // namespace qerno::charts

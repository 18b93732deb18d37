#pragma once
// The dotted grid lines of the charts. Qt strokes a dotted pen dot by dot, so a grid row
// across a wide chart costs as much as hundreds of short lines; but the dots of a row
// depend only on its ends, the width of the picture and the colour, so each such row is
// stroked once into a one-row picture and then copied onto every row that needs it, pixel
// for pixel what the stroke would paint there; and a column likewise.
#include <QColor>
#include <QPainter>

namespace qerno::charts {

// p.setPen(QPen(color, 1, Qt::DotLine)); p.drawLine(x1, y, x2, y), and leaves that pen
// set. A painter with a transform, antialiasing or another composition mode, and a row
// outside the picture, get the stroke itself; a clip cuts the copy as it cuts a stroke.
void DrawDottedRow(QPainter& p, int x1, int x2, int y, const QColor& color);
// The same down a column: p.drawLine(x, y1, x, y2) with that pen (the intraday charts'
// time grid).
void DrawDottedColumn(QPainter& p, int x, int y1, int y2, const QColor& color);

}  // namespace qerno::charts

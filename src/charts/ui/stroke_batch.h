#pragma once
// Strokes of one-pixel solid pens, painted as QPainter paints them one by one, with fewer
// calls: at 15,000 bars a chart puts eight or more bars into each pixel column, and most
// of their strokes are vertical pieces of one column that continue each other.
//
// Consecutive vertical strokes of one colour in one column that overlap or touch are
// joined into one stroke over their union (an aliased vertical stroke covers its column
// from one end to the other, both ends included, whichever way it is drawn); the strokes
// of one colour go to the painter in one call, as separate lines (a polyline would join
// them with other pixels), and the pen is set only when the colour changes. A colour is
// painted before the next one begins, so a later colour still covers an earlier one.
// Only for painters without antialiasing, with an identity transform and an opaque
// solid pen of width 1.
//
// Where the painter paints plain pixels of an image (TPixelTarget), the batch writes the
// strokes and fills into the pixels itself, exactly as the painter's stroker and fill
// would: a chart's line of 150 points is 150 short strokes, and the stroker's cost per
// stroke is several times that of its pixels.
#include <QColor>
#include <QPainter>
#include <QLine>
#include <QPen>
#include <QRect>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace qerno::charts {

// Whether the painter paints a one-pixel solid opaque square-capped pen as plain pixels:
// no antialiasing, no transform (the device's included), full opacity, source-over.
bool PaintsPlainPixels(const QPainter& p);

// p.drawLine(x1, y1, x2, y2) for a line along a row or a column. The stroker paints
// such a line pixel by pixel; with a plain pen (above) it covers exactly the rectangle
// between its ends, both included, which a fill paints in one span per row. Any other
// line or pen is drawn.
void DrawStraightLine(QPainter& p, int x1, int y1, int x2, int y2);

// The pixels of an image that a painter paints on, for writing strokes straight into
// them: only for an RGB32 or premultiplied ARGB32 image painted by the raster engine as
// plain pixels (above), with no clip or a clip of one or two rectangles (a chart's render
// of its last bar and its legend). Pixels is null otherwise.
struct TPixelTarget {
  uint32_t* Pixels = nullptr;
  qsizetype Stride = 0;  // in pixels
  QRect Clip;            // the pixels a stroke may change: the clip within the image
  QRect SecondClip;      // and those of a second rectangle of clip; empty for none
  QRect Image;
};
TPixelTarget PixelTargetOf(QPainter& p);

// Writes the stroke from (x1, y1) to (x2, y2) into the target's pixels as the painter's
// stroker paints it with a plain one-pixel pen of `color`, clipped to the target's clip;
// false, writing nothing, for a stroke that the stroker would first cut at the edge of
// the image (an end more than a pixel outside it), which the painter must draw.
bool WriteStroke(const TPixelTarget& target, QRgb color, int x1, int y1, int x2, int y2);
// Fills the rectangle (a valid one), clipped, with the opaque `color`, as fillRect does.
void WriteFill(const TPixelTarget& target, QRgb color, const QRect& rect);

class TStrokeBatch {
 public:
  explicit TStrokeBatch(QPainter& p) : p_(p) {}
  ~TStrokeBatch() { Flush(); }
  TStrokeBatch(const TStrokeBatch&) = delete;
  TStrokeBatch& operator=(const TStrokeBatch&) = delete;

  // The colour of the strokes that follow.
  void SetColor(QRgb color) {
    if (haveColor_ && color == color_) return;
    Flush();
    color_ = color;
    haveColor_ = true;
    penSet_ = false;
  }

  void Line(int x1, int y1, int x2, int y2) {
    if (x1 == x2) {
      Vertical(x1, std::min(y1, y2), std::max(y1, y2));
      return;
    }
    CloseVertical();
    lines_.emplace_back(x1, y1, x2, y2);
  }

  // Rows top..bottom (top <= bottom) of column x.
  void Vertical(int x, int top, int bottom) {
    if (open_ && x == x_ && top <= bottom_ + 1 && bottom + 1 >= top_) {
      top_ = std::min(top_, top);
      bottom_ = std::max(bottom_, bottom);
      return;
    }
    CloseVertical();
    open_ = true;
    x_ = x;
    top_ = top;
    bottom_ = bottom;
  }

  // fillRect(rect, colour) in the current colour.
  void Fill(const QRect& rect) { fills_.push_back(rect); }
  // drawRect(x, y, width, height) without a brush, in the current colour (the painter's
  // brush is then none, as after painting it so).
  void Outline(int x, int y, int width, int height) { outlines_.emplace_back(x, y, width, height); }

  // Paints what is held back; call before painting anything else on the painter.
  void Flush();

  // The painter's state was changed (pen, clip or anything else): what is held back is
  // painted, and the pen and the painter's target are looked at again.
  void PenChanged() {
    Flush();
    penSet_ = false;
    targetKnown_ = false;
  }

 private:
  void CloseVertical() {
    if (!open_) return;
    open_ = false;
    lines_.emplace_back(x_, top_, x_, bottom_);
  }

  void ApplyPen() {
    if (penSet_) return;
    p_.setPen(QPen(QColor::fromRgb(color_), 1));
    penSet_ = true;
  }

  QPainter& p_;
  QRgb color_ = 0;
  bool haveColor_ = false;
  bool penSet_ = false;
  bool open_ = false;
  int x_ = 0, top_ = 0, bottom_ = 0;
  std::vector<QLine> lines_;  // of the current colour, not painted yet
  std::vector<QRect> fills_;
  std::vector<QRect> outlines_;
  // Where strokes are written without the painter's stroker, found at the first flush.
  bool targetKnown_ = false;
  TPixelTarget target_;
};

}  // namespace qerno::charts

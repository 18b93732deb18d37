#include "charts/ui/stroke_batch.h"

#include <QImage>
#include <QPaintEngine>
#include <QRegion>
#include <cstdlib>

namespace qerno::charts {

namespace {

// The largest picture whose strokes are written here: the stroker's 16.16 fixed-point
// positions of pixels further out would overflow.
constexpr int kMaxSide = 16383;

inline void Plot(const TPixelTarget& t, uint32_t color, int x, int y) {
  if (t.Clip.contains(x, y)) t.Pixels[static_cast<qsizetype>(y) * t.Stride + x] = color;
}

}  // namespace

bool PaintsPlainPixels(const QPainter& p) {
  const QPen& pen = p.pen();
  return pen.style() == Qt::SolidLine && pen.capStyle() == Qt::SquareCap && pen.widthF() <= 1 &&
         pen.brush().style() == Qt::SolidPattern && pen.color().alpha() == 255 && p.opacity() == 1 &&
         !p.testRenderHint(QPainter::Antialiasing) && p.compositionMode() == QPainter::CompositionMode_SourceOver &&
         p.deviceTransform().isIdentity();
}

void DrawStraightLine(QPainter& p, int x1, int y1, int x2, int y2) {
  if ((x1 == x2 || y1 == y2) && PaintsPlainPixels(p)) {
    p.fillRect(QRect(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2))),
               p.pen().color());
    return;
  }
  p.drawLine(x1, y1, x2, y2);
}

TPixelTarget PixelTargetOf(QPainter& p) {
  TPixelTarget target;
  QPaintDevice* device = p.device();
  const QPaintEngine* engine = p.paintEngine();
  if (device == nullptr || engine == nullptr || engine->type() != QPaintEngine::Raster ||
      device->devType() != QInternal::Image || !PaintsPlainPixels(p))
    return target;
  auto* image = static_cast<QImage*>(device);
  if ((image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied) ||
      image->devicePixelRatio() != 1 || image->width() > kMaxSide || image->height() > kMaxSide ||
      image->bytesPerLine() % 4 != 0)
    return target;
  QRect clip = image->rect();
  QRect second;
  if (p.hasClipping()) {
    const QRegion region = p.clipRegion();
    if (region.rectCount() < 1 || region.rectCount() > 2) return target;
    clip &= *region.begin();
    if (region.rectCount() == 2) second = *(region.begin() + 1) & image->rect();
  }
  target.Image = image->rect();
  target.Clip = clip;
  target.SecondClip = second;
  target.Stride = image->bytesPerLine() / 4;
  // The painter paints into the image's buffer as it was when painting began, shared or
  // not; so does this (bits() would detach a shared image from the painter's buffer).
  target.Pixels = reinterpret_cast<uint32_t*>(const_cast<uchar*>(image->constBits()));
  return target;
}

namespace {

// The stroker's rule for an aliased stroke with square caps between whole pixels, in its
// own fixed-point steps: ends at 26.6, the position across the stroke at 16.16, the
// stroke lengthened by half a pixel at each end, and one pixel in each row (steep
// strokes) or column (flat ones) from the first to the last that the lengthened stroke
// reaches.
// One stroke into the pixels of one rectangle of clip (t.Clip), its ends within the
// stroker's bounds.
void WriteClippedStroke(const TPixelTarget& t, uint32_t pixel, int x1, int y1, int x2, int y2) {
  if (x1 == x2 && y1 == y2) {
    Plot(t, pixel, x1, y1);
    return;
  }
  const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
  if (dx < dy) {
    if (y1 > y2) {
      std::swap(x1, x2);
      std::swap(y1, y2);
    }
    // Per row, in 16.16; the start moves back half a row for the cap, then to the middle
    // of the first row (rounded towards the stroke's side).
    const int step = static_cast<int>((int64_t{x2 - x1} * 64 * 65536) / ((y2 - y1) * 64));
    int x = x1 * 65536 - (step >> 1);
    x += ((step > 0 ? 64 : 32) * step) >> 6;
    const int64_t from = std::max(y1, t.Clip.top()), to = std::min(y2, t.Clip.bottom());
    if (from > to) return;
    x += static_cast<int>((from - y1) * step);
    uint32_t* row = t.Pixels + from * t.Stride;
    for (int64_t y = from; y <= to; ++y, x += step, row += t.Stride) {
      const int px = x >> 16;
      if (px >= t.Clip.left() && px <= t.Clip.right()) row[px] = pixel;
    }
    return;
  }
  if (x1 > x2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const int step = static_cast<int>((int64_t{y2 - y1} * 64 * 65536) / ((x2 - x1) * 64));
  int y = y1 * 65536 - (step >> 1);
  y += ((step > 0 ? 64 : 32) * step) >> 6;
  const int64_t from = std::max(x1, t.Clip.left()), to = std::min(x2, t.Clip.right());
  if (from > to) return;
  y += static_cast<int>((from - x1) * step);
  for (int64_t x = from; x <= to; ++x, y += step) {
    const int py = y >> 16;
    if (py >= t.Clip.top() && py <= t.Clip.bottom()) t.Pixels[py * t.Stride + x] = pixel;
  }
}

// The target with its second rectangle of clip as its only one.
TPixelTarget SecondTarget(const TPixelTarget& t) {
  TPixelTarget second = t;
  second.Clip = t.SecondClip;
  second.SecondClip = QRect();
  return second;
}

}  // namespace

bool WriteStroke(const TPixelTarget& t, QRgb color, int x1, int y1, int x2, int y2) {
  // The stroker cuts a stroke with an end beyond these bounds in floating point first.
  const int left = t.Image.left() - 1, right = t.Image.right() + 2;
  const int top = t.Image.top() - 1, bottom = t.Image.bottom() + 2;
  if (x1 < left || x1 > right || x2 < left || x2 > right || y1 < top || y1 > bottom || y2 < top || y2 > bottom)
    return false;
  const uint32_t pixel = color | 0xFF000000u;
  WriteClippedStroke(t, pixel, x1, y1, x2, y2);
  if (!t.SecondClip.isEmpty()) WriteClippedStroke(SecondTarget(t), pixel, x1, y1, x2, y2);
  return true;
}

void WriteFill(const TPixelTarget& t, QRgb color, const QRect& rect) {
  const uint32_t pixel = color | 0xFF000000u;
  for (const QRect& clip : {t.Clip, t.SecondClip}) {
    const QRect r = rect & clip;
    if (r.isEmpty()) continue;
    for (int y = r.top(); y <= r.bottom(); ++y) {
      uint32_t* row = t.Pixels + static_cast<qsizetype>(y) * t.Stride;
      std::fill(row + r.left(), row + r.right() + 1, pixel);
    }
  }
}

void TStrokeBatch::Flush() {
  CloseVertical();
  if (lines_.empty() && fills_.empty() && outlines_.empty()) return;
  ApplyPen();
  const bool hadOutlines = !outlines_.empty();
  if (!targetKnown_) {
    target_ = PixelTargetOf(p_);
    targetKnown_ = true;
  }
  if (target_.Pixels != nullptr) {
    size_t kept = 0;
    for (const QLine& l : lines_) {
      if (!WriteStroke(target_, color_, l.x1(), l.y1(), l.x2(), l.y2())) lines_[kept++] = l;
    }
    lines_.resize(kept);
    kept = 0;
    for (const QRect& r : fills_) {
      if (r.isValid()) {
        WriteFill(target_, color_, r);
      } else {
        fills_[kept++] = r;  // corners out of order: the painter has its own rule
      }
    }
    fills_.resize(kept);
    kept = 0;
    for (const QRect& r : outlines_) {
      // A closed outline of a rectangle with area covers its four sides, corners once.
      const int x2 = r.x() + r.width(), y2 = r.y() + r.height();
      if (r.width() > 0 && r.height() > 0 && WriteStroke(target_, color_, r.x(), r.y(), x2, r.y()) &&
          WriteStroke(target_, color_, r.x(), y2, x2, y2)) {
        WriteStroke(target_, color_, r.x(), r.y(), r.x(), y2);
        WriteStroke(target_, color_, x2, r.y(), x2, y2);
      } else {
        outlines_[kept++] = r;
      }
    }
    outlines_.resize(kept);
  }
  if (!lines_.empty()) p_.drawLines(lines_.data(), static_cast<int>(lines_.size()));
  for (const QRect& r : fills_) p_.fillRect(r, QColor::fromRgb(color_));
  if (hadOutlines) p_.setBrush(Qt::NoBrush);
  for (const QRect& r : outlines_) p_.drawRect(r);
  lines_.clear();
  fills_.clear();
  outlines_.clear();
}

}  // namespace qerno::charts

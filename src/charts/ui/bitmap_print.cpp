#include "charts/ui/bitmap_print.h"

#include <QBuffer>
#include <QPainter>
#include <QPrinter>
#include <algorithm>
#include <climits>
#include <cstring>
#include <span>
#include <vector>

#include "charts/bitmap_file.h"
#include "platform/ui/bounded_picture.h"

namespace qerno::charts {

void DrawBitmapStretched(QPainter& target, int x, int y, const QImage& image, int height, int width) {
  if (image.isNull() || width <= 0 || height <= 0) return;
  const QImage rgb = image.convertToFormat(QImage::Format_BGR888);
  const int w = rgb.width(), h = rgb.height();
  const int64_t rowBytes = DibRowBytes(24, w);
  // The block holds the padded rows a device hands out: sized by rows, not pixels.
  std::vector<uint8_t> bits(static_cast<size_t>(DibImageSize(w, h, 24)), 0);
  for (int row = 0; row < h; ++row) {
    std::memcpy(bits.data() + static_cast<size_t>((h - 1 - row) * rowBytes), rgb.constScanLine(row), static_cast<size_t>(w) * 3);
  }
  const QImage dib(bits.data(), w, h, static_cast<qsizetype>(rowBytes), QImage::Format_BGR888);
  target.drawImage(QRect(x, y, width, height), dib.mirrored(false, true));
}

QImage RotateBitmap90(const QImage& source) {
  if (source.isNull()) return {};
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!source.save(&buffer, "BMP")) return {};
  const auto turned = RotateBitmapFile90(std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())));
  if (!turned) return {};
  // The picture is the window's own, of any size the screen has: the reader's bound is
  // set for it, whatever a bounded read of a small picture left (it gives back its own).
  const qint64 megabytes = qint64{source.width()} * source.height() * 4 / (1 << 20) + 1;
  const platform::TPictureAllocationLimit limit(static_cast<int>(std::min<qint64>(megabytes, INT_MAX)));
  QImage out;
  out.loadFromData(turned->data(), static_cast<int>(turned->size()), "BMP");
  return out;
}

QRect PrintTarget(const QRect& page, bool halfPage) {
  return QRect(page.left(), page.top(), page.width(), halfPage ? page.height() / 2 : page.height());
}

TPrintOutcome PrintBitmap(const QImage& image, bool halfPage, QPrinter& printer,
                          const std::function<bool(QPrinter&)>& confirm) {
  if (confirm && !confirm(printer)) return TPrintOutcome::Cancelled;
  if (image.isNull()) return TPrintOutcome::Failed;
  QPainter painter;
  if (!painter.begin(&printer)) return TPrintOutcome::Failed;
  const QRect target = PrintTarget(QRect(QPoint(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size()), halfPage);
  DrawBitmapStretched(painter, target.x(), target.y(), image, target.height(), target.width());
  return painter.end() ? TPrintOutcome::Printed : TPrintOutcome::Failed;
}

}  // namespace qerno::charts

#include "charts/ui/dotted_row.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPen>
#include <cstdint>
#include <vector>

namespace qerno::test {}
namespace qerno::charts::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

// A row from X1 to X2 at Y, or with Column a column from X1 to X2 (as rows) at Y (as x).
struct Row {
  int X1, X2, Y;
  QColor Color;
};

// The rows (or columns) painted over a picture with something on it already, by the
// stroke itself or through DrawDottedRow (DrawDottedColumn), optionally under a clip.
QImage Paint(const std::vector<Row>& rows, int width, bool helper, bool clipped, bool columns) {
  QImage image(columns ? 40 : width, columns ? width : 40, QImage::Format_RGB32);
  image.fill(qRgb(0, 0, 40));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(5, 5, 20, 20, QColor(0, 200, 0));
  if (clipped) p.setClipRect(columns ? QRect(3, 7, 30, width / 2) : QRect(7, 3, width / 2, 30));
  for (const Row& r : rows) {
    if (helper) {
      if (columns) DrawDottedColumn(p, r.Y, r.X1, r.X2, r.Color);
      else DrawDottedRow(p, r.X1, r.X2, r.Y, r.Color);
    } else {
      p.setPen(QPen(r.Color, 1, Qt::DotLine));
      if (columns) p.drawLine(r.Y, r.X1, r.Y, r.X2);
      else p.drawLine(r.X1, r.Y, r.X2, r.Y);
    }
  }
  return image;
}

TEST(DottedRow, PaintsWhatTheDottedStrokePaints) {
  const QColor red(150, 0, 0), white(255, 255, 255);
  std::vector<Row> rows = {
      {10, 90, 0, red},   {10, 90, 39, red}, {10, 90, 20, red},  {90, 10, 21, red},   {11, 90, 22, red},
      {-7, 60, 23, red},  {3, 500, 24, red}, {-50, -3, 25, red}, {40, 40, 26, white}, {10, 90, 27, white},
      {10, 90, -1, red},  {10, 90, 40, red}, {0, 99, 28, red},   {1, 98, 29, white},
  };
  // More distinct rows than the helper keeps, and each again after others.
  uint32_t seed = 3;
  auto next = [&seed](int range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
  };
  for (int i = 0; i < 60; ++i) rows.push_back({next(30) - 10, next(120), next(44) - 2, next(2) == 0 ? red : white});
  for (bool columns : {false, true}) {
    for (int width : {100, 37}) {
      for (bool clipped : {false, true}) {
        SCOPED_TRACE(testing::Message() << (columns ? "columns " : "rows ") << "length " << width
                                        << (clipped ? " clipped" : ""));
        EXPECT_EQ(Paint(rows, width, true, clipped, columns), Paint(rows, width, false, clipped, columns));
      }
    }
  }
}

}  // namespace
}  // namespace qerno::charts::test

#include "charts/ui/stroke_batch.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <vector>

namespace qerno::charts::test {
namespace {

struct Stroke {
  QRgb Color;
  int X1, Y1, X2, Y2;
};

// The strokes painted one by one, and through the batch, into pictures of 64 x 48 with
// the chart's painter settings and a clip inside the picture.
QImage Paint(const std::vector<Stroke>& strokes, bool batched) {
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setClipRect(QRect(3, 2, 56, 40));
  if (batched) {
    TStrokeBatch batch(p);
    for (const Stroke& s : strokes) {
      batch.SetColor(s.Color);
      batch.Line(s.X1, s.Y1, s.X2, s.Y2);
    }
  } else {
    for (const Stroke& s : strokes) {
      p.setPen(QPen(QColor::fromRgb(s.Color), 1));
      p.drawLine(s.X1, s.Y1, s.X2, s.Y2);
    }
  }
  return image;
}

TEST(StrokeBatch, PaintsThePixelsOfTheStrokesOneByOne) {
  const QRgb red = qRgb(240, 0, 0), cyan = qRgb(0, 255, 255), white = qRgb(255, 255, 255);
  struct Case {
    const char* Name;
    std::vector<Stroke> Strokes;
  };
  std::vector<Case> cases = {
      {"touching pieces of a column, both ways",
       {{red, 10, 5, 10, 9}, {red, 10, 10, 10, 14}, {red, 10, 20, 10, 15}, {red, 10, 21, 10, 21}}},
      {"a gap of one row stays a gap", {{red, 10, 5, 10, 9}, {red, 10, 11, 10, 14}}},
      {"nested and overlapping pieces", {{red, 12, 5, 12, 30}, {red, 12, 10, 12, 12}, {red, 12, 28, 12, 35}}},
      {"points", {{red, 20, 7, 20, 7}, {red, 20, 8, 20, 8}, {red, 20, 10, 20, 10}}},
      {"a later colour covers an earlier one",
       {{red, 8, 5, 8, 30}, {cyan, 8, 10, 8, 12}, {red, 8, 20, 8, 40}, {cyan, 8, 11, 8, 11}}},
      {"diagonals between columns",
       {{white, 5, 5, 6, 30}, {white, 6, 30, 6, 10}, {white, 6, 10, 7, 9}, {white, 7, 9, 7, 3}, {white, 7, 3, 30, 40}}},
      {"across the clip and far outside the picture",
       {{red, 4, -4194304, 4, 20}, {red, 4, 21, 4, 4194304}, {red, 2, 5, 2, 30}, {red, 59, 0, 59, 47},
        {red, 40, -100, 40, -50}, {red, 41, 100, 41, 60}, {red, -5, 10, 70, 12}}},
  };
  // Random walks of a line over many points per column, in two colours.
  uint32_t seed = 17;
  auto next = [&seed](int range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
  };
  for (int walk = 0; walk < 40; ++walk) {
    Case c{"random walk", {}};
    int x = next(10) - 5, y = next(60) - 6;
    for (int i = 0; i < 200; ++i) {
      const int nx = x + (next(5) == 0 ? 1 : 0), ny = y + next(9) - 4;
      c.Strokes.push_back({walk % 2 == 0 || next(3) != 0 ? red : cyan, x, y, nx, ny});
      x = nx;
      y = ny;
    }
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Paint(c.Strokes, true), Paint(c.Strokes, false));
  }
}

}  // namespace
}  // namespace qerno::charts::test

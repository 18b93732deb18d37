#include "charts/ui/stroke_batch.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <string>
#include <vector>

namespace qerno::test {}
namespace qerno::charts::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

struct Stroke {
  QRgb Color;
  int X1, Y1, X2, Y2;
  bool Fill = false;     // fillRect of the rectangle between the two corners
  bool Outline = false;  // drawRect(X1, Y1, X2, Y2) without a brush
};

uint32_t gSeed = 17;
int Next(int range) {
  gSeed = gSeed * 1103515245u + 12345u;
  return static_cast<int>((gSeed >> 8) % static_cast<uint32_t>(range));
}

// The pixels where two pictures differ, and the strokes, for a failure's message.
std::string Differences(const QImage& a, const QImage& b, const std::vector<Stroke>& strokes) {
  std::string out;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (a.pixel(x, y) != b.pixel(x, y)) out += "(" + std::to_string(x) + "," + std::to_string(y) + ") ";
    }
  }
  out += "\nstrokes:";
  for (const Stroke& s : strokes) {
    out += " " + std::string(s.Fill ? "fill " : s.Outline ? "outline " : "") + std::to_string(s.X1) + "," + std::to_string(s.Y1) + "-" +
           std::to_string(s.X2) + "," + std::to_string(s.Y2) + "#" + std::to_string(s.Color & 0xFFFFFF);
  }
  return out;
}

// The strokes painted one by one, and through the batch, into pictures of 64 x 48 with
// the chart's painter settings and a clip inside the picture.
QImage Paint(const std::vector<Stroke>& strokes, bool batched) {
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setClipRect(QRect(3, 2, 56, 40));
  p.setBrush(Qt::NoBrush);
  if (batched) {
    TStrokeBatch batch(p);
    for (const Stroke& s : strokes) {
      batch.SetColor(s.Color);
      if (s.Fill) {
        batch.Fill(QRect(QPoint(s.X1, s.Y1), QPoint(s.X2, s.Y2)));
      } else if (s.Outline) {
        batch.Outline(s.X1, s.Y1, s.X2, s.Y2);
      } else {
        batch.Line(s.X1, s.Y1, s.X2, s.Y2);
      }
    }
  } else {
    for (const Stroke& s : strokes) {
      p.setPen(QPen(QColor::fromRgb(s.Color), 1));
      if (s.Fill) {
        p.fillRect(QRect(QPoint(s.X1, s.Y1), QPoint(s.X2, s.Y2)), QColor::fromRgb(s.Color));
      } else if (s.Outline) {
        p.setBrush(Qt::NoBrush);
        p.drawRect(s.X1, s.Y1, s.X2, s.Y2);
      } else {
        p.drawLine(s.X1, s.Y1, s.X2, s.Y2);
      }
    }
  }
  EXPECT_EQ(p.brush().style(), Qt::NoBrush);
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
  auto next = Next;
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

// The batch writes strokes into the picture's pixels itself: every slope, length and
// direction, ends on and beyond the picture's edge and the clip, must come out as the
// painter's own stroker paints them, and fills as fillRect paints them.
TEST(StrokeBatch, WritesThePixelsThePainterWould) {
  const QRgb colors[] = {qRgb(240, 0, 0), qRgb(0, 255, 255), qRgb(255, 255, 255)};
  {
    QImage image(64, 48, QImage::Format_RGB32);
    QPainter p(&image);
    p.setClipRect(QRect(3, 2, 56, 40));
    p.setPen(QPen(Qt::red, 1));
    const TPixelTarget target = PixelTargetOf(p);
    ASSERT_NE(target.Pixels, nullptr) << "the case below would not test the writing";
    EXPECT_EQ(target.Clip, QRect(3, 2, 56, 40));
  }
  for (int round = 0; round < 300; ++round) {
    std::vector<Stroke> strokes;
    const int count = 1 + Next(30);
    for (int i = 0; i < count; ++i) {
      // Ends mostly near the picture (64 x 48, clip 3..58 x 2..41), some far off.
      auto coordinate = [](int size) { return Next(8) == 0 ? Next(4000) - 2000 : Next(size + 8) - 4; };
      Stroke s{colors[Next(3)], coordinate(64), coordinate(48), 0, 0, Next(6) == 0};
      if (!s.Fill && Next(6) == 0) {
        s.Outline = true;
        s.X2 = Next(8) == 0 ? Next(4000) - 2000 : Next(40) - 2;  // width and height
        s.Y2 = Next(8) == 0 ? Next(4000) - 2000 : Next(40) - 2;
        strokes.push_back(s);
        continue;
      }
      switch (Next(4)) {
        case 0:  // short, any slope
          s.X2 = s.X1 + Next(9) - 4;
          s.Y2 = s.Y1 + Next(9) - 4;
          break;
        case 1:  // long and nearly flat or nearly steep
          s.X2 = s.X1 + Next(81) - 40;
          s.Y2 = s.Y1 + (Next(2) == 0 ? Next(5) - 2 : Next(161) - 80);
          break;
        default:
          s.X2 = coordinate(64);
          s.Y2 = coordinate(48);
      }
      strokes.push_back(s);
    }
    SCOPED_TRACE(round);
    const QImage batched = Paint(strokes, true), single = Paint(strokes, false);
    ASSERT_EQ(batched, single) << Differences(batched, single, strokes);
  }
}

// Pictures and painters whose pixels are not written directly; the batch paints through
// the painter there, as before.
TEST(StrokeBatch, LeavesOtherPaintersToThePainter) {
  struct Case {
    const char* Name;
    QImage::Format Format;
    void (*Set)(QPainter&);
    bool Batched;  // within the batch's own conditions: its pixels are compared too
  };
  const Case cases[] = {
      {"antialiasing", QImage::Format_RGB32, [](QPainter& p) { p.setRenderHint(QPainter::Antialiasing); }, false},
      {"a transform", QImage::Format_RGB32, [](QPainter& p) { p.translate(2, 1); }, false},
      {"half opacity", QImage::Format_RGB32, [](QPainter& p) { p.setOpacity(0.5); }, false},
      {"a clip of two rectangles", QImage::Format_RGB32,
       [](QPainter& p) { p.setClipRegion(QRegion(3, 2, 20, 20) + QRegion(30, 20, 20, 20)); }, true},
      {"another pixel format", QImage::Format_RGB16, [](QPainter&) {}, true},
  };
  std::vector<Stroke> strokes;
  for (int i = 0; i < 40; ++i) {
    const int x1 = Next(70) - 3, y1 = Next(54) - 3, x2 = Next(70) - 3, y2 = Next(54) - 3;
    strokes.push_back(i % 7 == 0 ? Stroke{qRgb(0, 255, 255), std::min(x1, x2), std::min(y1, y2), std::max(x1, x2),
                                          std::max(y1, y2), true}
                                 : Stroke{qRgb(240, 0, 0), x1, y1, x2, y2});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    QImage batched(64, 48, c.Format), single(64, 48, c.Format);
    for (QImage* image : {&batched, &single}) {
      image->fill(Qt::black);
      QPainter p(image);
      c.Set(p);
      p.setPen(QPen(Qt::red, 1));
      if (image == &single) {
        EXPECT_EQ(PixelTargetOf(p).Pixels, nullptr);
        for (const Stroke& s : strokes) {
          p.setPen(QPen(QColor::fromRgb(s.Color), 1));
          if (s.Fill) {
            p.fillRect(QRect(QPoint(s.X1, s.Y1), QPoint(s.X2, s.Y2)), QColor::fromRgb(s.Color));
          } else {
            p.drawLine(s.X1, s.Y1, s.X2, s.Y2);
          }
        }
      } else if (c.Batched) {
        TStrokeBatch batch(p);
        for (const Stroke& s : strokes) {
          batch.SetColor(s.Color);
          if (s.Fill) {
            batch.Fill(QRect(QPoint(s.X1, s.Y1), QPoint(s.X2, s.Y2)));
          } else {
            batch.Line(s.X1, s.Y1, s.X2, s.Y2);
          }
        }
      }
    }
    if (c.Batched) {
      EXPECT_EQ(batched, single);
    }
  }
}

// Lines along a row or a column as fills, against the painter's strokes, with the pens
// that must still be stroked.
TEST(StrokeBatch, StraightLinesAsFills) {
  for (const QPen& pen : {QPen(Qt::red, 1), QPen(Qt::red, 0), QPen(Qt::red, 1, Qt::DotLine), QPen(Qt::red, 3),
                          QPen(Qt::red, 1, Qt::SolidLine, Qt::FlatCap)}) {
    for (int round = 0; round < 40; ++round) {
      const int x1 = Next(80) - 8, y1 = Next(60) - 6, length = Next(90) - 45;
      const bool row = Next(2) == 0;
      QImage filled(64, 48, QImage::Format_RGB32), stroked(64, 48, QImage::Format_RGB32);
      for (QImage* image : {&filled, &stroked}) {
        image->fill(Qt::black);
        QPainter p(image);
        p.setClipRect(QRect(3, 2, 56, 40));
        p.setPen(pen);
        const int x2 = row ? x1 + length : x1, y2 = row ? y1 : y1 + length;
        if (image == &filled) {
          DrawStraightLine(p, x1, y1, x2, y2);
        } else {
          p.drawLine(x1, y1, x2, y2);
        }
      }
      SCOPED_TRACE(round);
      ASSERT_EQ(filled, stroked) << "pen width " << pen.widthF() << " style " << pen.style();
    }
  }
}

}  // namespace
}  // namespace qerno::charts::test

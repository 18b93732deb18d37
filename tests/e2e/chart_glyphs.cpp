// The characters of a chart's figures as the charts draw them, for the X tests that read
// a chart's numbers off the screen: run on the test's display (the same fonts and
// resolution as the program), it writes one line per form of a character: the character,
// the ink's width and height, and its rows of '#' and '.' separated by '/'. A text's
// characters stand at fractions of a pixel, and a character's ink depends on the
// fraction: each one is drawn at many, each form written once.
#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "charts/ui/chart_paint.h"

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QFont font = qerno::charts::ChartFont(9);
  // Texts the charts write before their figures, and digits: behind each of its
  // beginnings a character stands at another fraction of a pixel.
  const QString before =
      "BOLL20=UB20=LB20=MA5=MA10=DIF12=DEA12=MACD12=SAR10=VOL1=K9=RSI6=WR10=MTM12=0123456789.-%"
      "3.14159265358979323846264338327950288419716939937510582097494459230781640628620899862803482534211706798";
  for (const char c : std::string("0123456789.-=%")) {
    std::set<std::string> forms;
    for (qsizetype length = 0; length <= before.size(); ++length) {
      // Laid out as a chart lays out its texts (DrawChartText); the character alone drawn
      // where the layout puts it, into an RGB32 image as a chart's frame is.
      const QString text = before.left(length) + QChar(c);
      QTextLayout layout(text, font);
      layout.beginLayout();
      const QTextLine line = layout.createLine();
      layout.endLayout();
      const QList<QGlyphRun> runs = layout.glyphRuns();
      if (runs.size() != 1 || runs.front().glyphIndexes().size() != text.size()) return 1;
      // Only the fraction of its place counts.
      const QPointF at = runs.front().positions().back();
      QGlyphRun last = runs.front();
      last.setGlyphIndexes({runs.front().glyphIndexes().back()});
      last.setPositions({QPointF(at.x() - std::floor(at.x()), at.y())});
      QImage image(64, 64, QImage::Format_RGB32);
      image.fill(Qt::black);
      QPainter p(&image);
      p.setPen(Qt::white);
      p.drawGlyphRun(QPointF(20, 40 - line.ascent()), last);
      p.end();
      int left = image.width(), right = -1, top = image.height(), bottom = -1;
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
          if (qGray(image.pixel(x, y)) < 128) continue;
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
      }
      if (right < 0) return 1;
      std::string rows;
      for (int y = top; y <= bottom; ++y) {
        if (y > top) rows += '/';
        for (int x = left; x <= right; ++x) rows += qGray(image.pixel(x, y)) >= 128 ? '#' : '.';
      }
      const std::string form = std::to_string(right - left + 1) + " " + std::to_string(bottom - top + 1) + " " + rows;
      if (forms.insert(form).second) std::printf("%c %s\n", c, form.c_str());
    }
  }
  return 0;
}

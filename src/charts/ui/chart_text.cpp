#include <QFontMetrics>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QPaintDevice>
#include <QTextLayout>
#include <vector>

#include "charts/ui/chart_paint.h"

namespace qerno::charts {

namespace {

// A text laid out once: its glyphs and the distance from its top to its baseline.
struct TLaidOutText {
  QList<QGlyphRun> Runs;
  qreal Ascent = 0;
};

// What is known of texts in one font on devices of one resolution.
struct TFontTexts {
  QFont Font;
  int Dpi = 0;
  QHash<QString, int> Widths;
  QHash<QString, TLaidOutText> Layouts;
};

// A chart measures and writes the same few texts (scale labels, dates, the legend's
// names) in the same two faces at every render, and QPainter shapes a text afresh at
// each measurement and each drawText. Kept on the heap for the life of the program (GUI
// thread only): a QFont must not be destroyed after the application.
TFontTexts& TextsOf(QPainter& p) {
  static auto* const fonts = new std::vector<TFontTexts>;
  constexpr size_t kMaxFonts = 8;
  constexpr qsizetype kMaxTexts = 4096;
  const QFont font = p.font();
  const int dpi = p.device() != nullptr ? p.device()->logicalDpiY() : 0;
  for (TFontTexts& f : *fonts) {
    if (f.Dpi == dpi && f.Font == font) {
      if (f.Widths.size() >= kMaxTexts) f.Widths.clear();
      if (f.Layouts.size() >= kMaxTexts) f.Layouts.clear();
      return f;
    }
  }
  if (fonts->size() >= kMaxFonts) fonts->erase(fonts->begin());
  return fonts->emplace_back(TFontTexts{font, dpi, {}, {}});
}

}  // namespace

int TextWidth(QPainter& p, const QString& text) {
  TFontTexts& texts = TextsOf(p);
  if (const auto found = texts.Widths.constFind(text); found != texts.Widths.cend()) return found.value();
  const int width = QFontMetrics(texts.Font).horizontalAdvance(text);
  texts.Widths.insert(text, width);
  return width;
}

void DrawChartText(QPainter& p, int x, int y, const QString& text) {
  TFontTexts& texts = TextsOf(p);
  auto found = texts.Layouts.constFind(text);
  if (found == texts.Layouts.cend()) {
    // One line, laid out as drawText lays it out: the same glyphs at the same places.
    QTextLayout layout(text, texts.Font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    found = texts.Layouts.insert(text, TLaidOutText{layout.glyphRuns(), line.isValid() ? line.ascent() : 0});
  }
  const QPointF origin(x, y - found->Ascent);
  for (const QGlyphRun& run : found->Runs) p.drawGlyphRun(origin, run);
}

}  // namespace qerno::charts

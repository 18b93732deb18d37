#include "platform/ui/shaped_text.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QPaintDevice>
#include <QPainter>
#include <QRectF>
#include <QTextLayout>
#include <QTextOption>
#include <vector>

namespace qerno::platform {

namespace {

// A text laid out once: its glyphs and the distance from its top to its baseline.
struct TLaidOutText {
  QList<QGlyphRun> Runs;
  qreal Ascent = 0;
  // Where its glyphs may reach from the line's top left (a pixel wider each way for
  // antialiasing).
  QRectF Reach;
};

// What is known of texts in one face on devices of one resolution and direction.
struct TFaceTexts {
  QFont Font;
  int Dpi = 0;
  Qt::LayoutDirection Direction = Qt::LeftToRight;
  QHash<QString, int> Widths;
  QHash<QString, TLaidOutText> Layouts;
};

constexpr size_t kMostFaces = 16;
// A face's texts are forgotten together when they reach this many: the texts of a live
// view are a few hundred, and a stream of ever new ones must not grow the memory.
constexpr qsizetype kMostTexts = 4096;

uint64_t shapedCount = 0;

// On the heap for the life of the program: a QFont must not be destroyed after the
// application.
std::vector<TFaceTexts>& Faces() {
  static auto* const faces = new std::vector<TFaceTexts>;
  return *faces;
}

TFaceTexts& FaceOf(QPainter& p, const QFont& font) {
  std::vector<TFaceTexts>& faces = Faces();
  const int dpi = p.device() != nullptr ? p.device()->logicalDpiY() : 0;
  const Qt::LayoutDirection direction = p.layoutDirection();
  for (TFaceTexts& face : faces) {
    if (face.Dpi == dpi && face.Direction == direction && face.Font == font) return face;
  }
  if (faces.size() >= kMostFaces) faces.erase(faces.begin());
  return faces.emplace_back(TFaceTexts{font, dpi, direction, {}, {}});
}

QFontMetrics MetricsOn(const QPainter& p, const QFont& font) {
  return p.device() != nullptr ? QFontMetrics(font, p.device()) : QFontMetrics(font);
}

}  // namespace

int ShapedTextWidth(QPainter& p, const QString& text) { return ShapedTextWidth(p, p.font(), text); }

int ShapedTextWidth(QPainter& p, const QFont& font, const QString& text) {
  TFaceTexts& face = FaceOf(p, font);
  if (const auto found = face.Widths.constFind(text); found != face.Widths.cend()) return found.value();
  if (face.Widths.size() >= kMostTexts) face.Widths.clear();
  const int width = MetricsOn(p, face.Font).horizontalAdvance(text);
  ++shapedCount;
  face.Widths.insert(text, width);
  return width;
}

void DrawShapedText(QPainter& p, int x, int baseline, const QString& text) {
  TFaceTexts& face = FaceOf(p, p.font());
  auto found = face.Layouts.constFind(text);
  if (found == face.Layouts.cend()) {
    if (face.Layouts.size() >= kMostTexts) face.Layouts.clear();
    // One line without a width, laid out as drawText lays it out: the same glyphs at the
    // same places, in the painter's direction.
    QTextLayout layout(text, face.Font, p.device());
    QTextOption option;
    option.setTextDirection(face.Direction);
    layout.setTextOption(option);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    ++shapedCount;
    TLaidOutText laid{layout.glyphRuns(), line.isValid() ? line.ascent() : 0, {}};
    for (const QGlyphRun& run : laid.Runs) laid.Reach |= run.boundingRect();
    if (line.isValid()) laid.Reach |= line.naturalTextRect();
    laid.Reach.adjust(-1, -1, 1, 1);
    found = face.Layouts.insert(text, laid);
  }
  const QPointF origin(x, baseline - found->Ascent);
  // A partial repaint draws only what reaches its clip: a chart's scale labels and
  // title stand beside the newest minute it renders again.
  if (p.hasClipping() && !p.clipBoundingRect().intersects(found->Reach.translated(origin))) return;
  for (const QGlyphRun& run : found->Runs) p.drawGlyphRun(origin, run);
}

uint64_t ShapedTextCount() { return shapedCount; }

}  // namespace qerno::platform

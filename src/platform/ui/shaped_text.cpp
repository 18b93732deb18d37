#include "platform/ui/shaped_text.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPaintDevice>
#include <QPainter>
#include <QRectF>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace qerno::platform {

namespace {

// How a text was drawn on a plain ground: what its pixels there depend on besides the
// text and the face.
struct TGroundDraw {
  QRgb Pen = 0;
  QRgb Ground = 0;
  qreal Fraction = 0;  // of the line's top below its whole pixel
  unsigned Hints = 0;
  QImage::Format Format = QImage::Format_Invalid;
  bool operator==(const TGroundDraw&) const = default;
};

// A text's pixels as drawn on a plain ground, from the whole pixel at the top left of its
// reach.
struct TGroundTile {
  TGroundDraw Drawn;
  QImage Pixels;
};

// A text laid out once: its glyphs and the distance from its top to its baseline.
struct TLaidOutText {
  QList<QGlyphRun> Runs;
  qreal Ascent = 0;
  // Where its glyphs may reach from the line's top left (a pixel wider each way for
  // antialiasing).
  QRectF Reach;
  // The last drawing on a plain ground that kept no pixels (a text drawn once, as a
  // volume that only grows, is not worth keeping), and the pixels kept of those seen
  // again.
  std::optional<TGroundDraw> LastGround;
  std::vector<TGroundTile> Tiles;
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

// The CJK faces are drawn with darkened stems and blended in linear light, several times
// the cost of copying the same pixels, and a live view draws the same few texts (prices,
// times, captions, scale labels) on the same ground at every paint: their pixels are kept,
// within this many bytes for all faces.
constexpr qsizetype kMostTileBytes = qsizetype{4} << 20;
constexpr size_t kMostTilesPerText = 4;
qsizetype tileBytes = 0;
uint64_t tilesDrawn = 0;

void DropTiles(TLaidOutText& text) {
  for (const TGroundTile& tile : text.Tiles) tileBytes -= tile.Pixels.sizeInBytes();
  text.Tiles.clear();
}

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
  if (faces.size() >= kMostFaces) {
    for (TLaidOutText& text : faces.front().Layouts) DropTiles(text);
    faces.erase(faces.begin());
  }
  return faces.emplace_back(TFaceTexts{font, dpi, direction, {}, {}});
}

QFontMetrics MetricsOn(const QPainter& p, const QFont& font) {
  return p.device() != nullptr ? QFontMetrics(font, p.device()) : QFontMetrics(font);
}

// The image a painter draws on, when its pixels are plain 32-bit colours placed one for
// one and the text's pixels depend on nothing but the ground under them and the pen.
QImage* PlainImage(QPainter& p) {
  QPaintDevice* device = p.device();
  if (device == nullptr || device->devType() != QInternal::Image) return nullptr;
  auto* image = static_cast<QImage*>(device);
  if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied) return nullptr;
  if (image->devicePixelRatio() != 1.0 || p.worldTransform().type() != QTransform::TxNone || p.opacity() != 1.0 ||
      p.compositionMode() != QPainter::CompositionMode_SourceOver || p.pen().style() != Qt::SolidLine ||
      p.pen().brush().style() != Qt::SolidPattern || p.pen().color().alpha() != 255) {
    return nullptr;
  }
  return image;
}

// The one colour of every pixel of `area` (inside the image), or nullopt.
std::optional<QRgb> PlainGround(const QImage& image, const QRect& area) {
  if (area.isEmpty()) return std::nullopt;
  const QRgb mask = image.format() == QImage::Format_RGB32 ? 0x00FFFFFFu : 0xFFFFFFFFu;
  const QRgb ground = reinterpret_cast<const QRgb*>(image.constScanLine(area.top()))[area.left()] & mask;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y)) + area.left();
    for (int x = 0; x < area.width(); ++x) {
      if ((row[x] & mask) != ground) return std::nullopt;
    }
  }
  return ground;
}

// Draws the text from its pixels kept on this ground (keeping them the second time it is
// drawn so); false when it is not on a plain ground, to be drawn from its glyphs.
bool DrawOnPlainGround(QPainter& p, const QPointF& origin, TLaidOutText& text) {
  QImage* image = PlainImage(p);
  if (image == nullptr || text.Runs.isEmpty()) return false;
  // From the whole pixel at the top left of the text's reach, a pixel more each way.
  const QRect ink = text.Reach.translated(origin).toAlignedRect().adjusted(-1, -1, 1, 1);
  if (!image->rect().contains(ink)) return false;
  // Under a clip only what it lets through must lie on the ground: the kept pixels are
  // drawn under the same clip.
  const QRect checked = p.hasClipping() ? ink & p.clipBoundingRect().toAlignedRect() : ink;
  if (checked.isEmpty()) return true;
  const std::optional<QRgb> ground = PlainGround(*image, checked);
  if (!ground) return false;
  const TGroundDraw drawn{p.pen().color().rgb(), *ground, origin.y() - std::floor(origin.y()), p.renderHints().toInt(),
                          image->format()};
  const auto kept = std::find_if(text.Tiles.begin(), text.Tiles.end(), [&](const TGroundTile& t) { return t.Drawn == drawn; });
  if (kept != text.Tiles.end()) {
    p.drawImage(ink.topLeft(), kept->Pixels);
    return true;
  }
  if (text.LastGround != drawn) {
    text.LastGround = drawn;
    return false;
  }
  QImage pixels(ink.size(), image->format());
  pixels.fill(image->format() == QImage::Format_RGB32 ? (*ground | 0xFF000000u) : *ground);
  {
    QPainter tp(&pixels);
    tp.setRenderHints(p.renderHints());
    tp.setPen(p.pen());
    const QPointF at = origin - QPointF(ink.topLeft());
    for (const QGlyphRun& run : text.Runs) tp.drawGlyphRun(at, run);
  }
  ++tilesDrawn;
  if (tileBytes + pixels.sizeInBytes() > kMostTileBytes) {
    for (TFaceTexts& face : Faces()) {
      for (TLaidOutText& each : face.Layouts) DropTiles(each);
    }
  }
  if (text.Tiles.size() >= kMostTilesPerText) {
    tileBytes -= text.Tiles.front().Pixels.sizeInBytes();
    text.Tiles.erase(text.Tiles.begin());
  }
  tileBytes += pixels.sizeInBytes();
  text.Tiles.push_back({drawn, std::move(pixels)});
  p.drawImage(ink.topLeft(), text.Tiles.back().Pixels);
  return true;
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
  auto found = face.Layouts.find(text);
  if (found == face.Layouts.end()) {
    if (face.Layouts.size() >= kMostTexts) {
      for (TLaidOutText& each : face.Layouts) DropTiles(each);
      face.Layouts.clear();
    }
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
    TLaidOutText laid{layout.glyphRuns(), line.isValid() ? line.ascent() : 0, {}, {}, {}};
    for (const QGlyphRun& run : laid.Runs) laid.Reach |= run.boundingRect();
    if (line.isValid()) laid.Reach |= line.naturalTextRect();
    laid.Reach.adjust(-1, -1, 1, 1);
    found = face.Layouts.insert(text, laid);
  }
  const QPointF origin(x, baseline - found->Ascent);
  // A partial repaint draws only what reaches its clip: a chart's scale labels and
  // title stand beside the newest minute it renders again.
  if (p.hasClipping() && !p.clipBoundingRect().intersects(found->Reach.translated(origin))) return;
  if (DrawOnPlainGround(p, origin, *found)) return;
  for (const QGlyphRun& run : found->Runs) p.drawGlyphRun(origin, run);
}

uint64_t ShapedTextCount() { return shapedCount; }

uint64_t ShapedTextPixelsDrawn() { return tilesDrawn; }

}  // namespace qerno::platform

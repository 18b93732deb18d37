#include "pagemodules/ui/base_graph_view.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <map>
#include <utility>
#include <optional>

#include "charts/ui/easy_graph_view.h"
#include "pagemodules/price_text.h"
#include "platform/ui/shaped_text.h"

namespace qerno::pagemodules {

QFont ModuleFont(int points, bool bold) {
  // Every field and row of a paint asks: each face is made once (GUI thread only; on the
  // heap, as a QFont must not go after the application).
  static auto* const faces = new std::map<std::pair<int, bool>, QFont>;
  const std::pair<int, bool> key{std::max(1, points), bold};
  if (const auto found = faces->find(key); found != faces->end()) return found->second;
  QFont f;
  f.setFamilies({"Noto Sans CJK SC", "Noto Sans CJK JP", "DejaVu Sans"});
  f.setPointSize(key.first);
  f.setBold(bold);
  return faces->emplace(key, f).first->second;
}

namespace {

QFont Smaller(const QFont& f) {
  QFont small = f;
  small.setPointSize(std::max(1, f.pointSize() - 1));
  return small;
}

QFontMetrics MetricsOn(const QPainter& p, const QFont& font) {
  return p.device() ? QFontMetrics(font, p.device()) : QFontMetrics(font);
}

int ShiftOf(const TPriceTextParts& parts, const QFontMetrics& fm) {
  const int digit = fm.horizontalAdvance('8');
  return parts.Shift == 1 ? digit : parts.Shift == 2 ? digit + 1 : 0;
}

QString PointAndDecimals(const TPriceTextParts& parts) { return "." + QString::fromStdString(parts.Decimals); }

}  // namespace

int TextBaseline(const QPainter& p, int top) { return top + qRound(TextLineHeight(p) * 0.88); }

int TextLineHeight(const QPainter& p) {
  // Every row of a list asks; the font is matched once per face and resolution (GUI
  // thread only; on the heap: a QFont must not go after the application).
  static auto* const last = new QFont;
  static int lastDpi = 0;
  static int pixels = 0;
  const QFont& font = p.font();
  const int dpi = p.device() != nullptr ? p.device()->logicalDpiY() : 0;
  if (pixels == 0 || dpi != lastDpi || !(font == *last)) {
    *last = font;
    lastDpi = dpi;
    pixels = std::max(1, p.fontInfo().pixelSize());
  }
  return pixels;
}

int PriceTextShift(QPainter& p, const std::string& text) {
  return ShiftOf(SplitPriceText(text), MetricsOn(p, p.font()));
}

int PriceTextWidth(QPainter& p, const std::string& text) {
  const TPriceTextParts parts = SplitPriceText(text);
  const QFont font = p.font();
  const QFontMetrics fm = MetricsOn(p, font);
  int width = ShiftOf(parts, fm) + platform::ShapedTextWidth(p, QString::fromStdString(parts.Integer));
  if (parts.Point) width += platform::ShapedTextWidth(p, Smaller(font), PointAndDecimals(parts));
  if (parts.Percent) width += fm.horizontalAdvance('%');
  return width;
}

int DrawPriceText(QPainter& p, int x, int top, const std::string& text) {
  const TPriceTextParts parts = SplitPriceText(text);
  const QFont font = p.font();
  const QFontMetrics fm = MetricsOn(p, font);
  x += ShiftOf(parts, fm);
  const int baseline = TextBaseline(p, top);
  const QString integer = QString::fromStdString(parts.Integer);
  platform::DrawShapedText(p, x, baseline, integer);
  x += platform::ShapedTextWidth(p, integer);
  if (parts.Point) {
    const QFont small = Smaller(font);
    p.setFont(small);
    const QString decimals = PointAndDecimals(parts);
    platform::DrawShapedText(p, x, baseline, decimals);
    x += platform::ShapedTextWidth(p, decimals);
    p.setFont(font);
  }
  if (parts.Percent) {
    platform::DrawShapedText(p, x, baseline, QStringLiteral("%"));
    x += fm.horizontalAdvance('%');
  }
  return x;
}

namespace {

// The face one step smaller than `face` (a point, or for a face sized in pixels the pixels
// of a point), nullopt below the smallest.
std::optional<QFont> SmallerFace(const QFont& face) {
  QFont smaller = face;
  if (face.pointSize() > 0) {
    if (face.pointSize() <= kSmallestFittedPoints) return std::nullopt;
    smaller.setPointSize(face.pointSize() - 1);
  } else {
    const int smallestPixels = (kSmallestFittedPoints * 96 + 36) / 72;
    if (face.pixelSize() <= smallestPixels) return std::nullopt;
    smaller.setPixelSize(face.pixelSize() - 1);
  }
  return smaller;
}

// The largest face from the painter's own down to the smallest in which width(painter)
// is at most `room`; nullopt when none is. The painter keeps the face it ends with.
template <typename Width>
std::optional<QFont> FittingFace(QPainter& p, int room, Width width) {
  std::optional<QFont> face = p.font();
  while (face) {
    p.setFont(*face);
    if (width() <= room) return face;
    face = SmallerFace(*face);
  }
  return std::nullopt;
}

// The smallest face FittingFace tries.
QFont SmallestFace(const QFont& own) {
  QFont face = own;
  while (const auto smaller = SmallerFace(face)) face = *smaller;
  return face;
}

int DrawCut(QPainter& p, int x, int right, int baseline, const QString& text) {
  const QFontMetrics fm = MetricsOn(p, p.font());
  const QString cut = fm.elidedText(text, Qt::ElideRight, std::max(0, right - x));
  p.drawText(x, baseline, cut);
  return x + fm.horizontalAdvance(cut);
}

}  // namespace

int DrawTextWithinOn(QPainter& p, int x, int right, int baseline, const QString& text) {
  const QFont own = p.font();
  const auto face = FittingFace(p, right - x, [&] { return platform::ShapedTextWidth(p, text); });
  int end;
  if (face) {
    platform::DrawShapedText(p, x, baseline, text);
    end = x + platform::ShapedTextWidth(p, text);
  } else {
    p.setFont(SmallestFace(own));
    end = DrawCut(p, x, right, baseline, text);
  }
  p.setFont(own);
  return end;
}

int DrawTextWithin(QPainter& p, int x, int right, int top, const QString& text) {
  return DrawTextWithinOn(p, x, right, TextBaseline(p, top), text);
}

int DrawPriceTextWithin(QPainter& p, int x, int right, int top, const std::string& text) {
  const QFont own = p.font();
  const int baseline = TextBaseline(p, top);
  const auto face = FittingFace(p, right - x, [&] { return PriceTextWidth(p, text); });
  int end;
  if (face) {
    // DrawPriceText places a face by its top: the top that puts it on the same baseline.
    end = DrawPriceText(p, x, baseline - TextBaseline(p, 0), text);
  } else {
    p.setFont(SmallestFace(own));
    end = DrawCut(p, x, right, baseline, QString::fromStdString(text));
  }
  p.setFont(own);
  return end;
}

TBaseGraphView::TBaseGraphView(TBaseGraph& module, QWidget* parent) : QWidget(parent), module_(module) {
  setAcceptDrops(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  pacer_ = new platform::TFramePacer(this, [this] { update(); });
  module_.OnRepaint = [this] { pacer_->Request(); };
}

TBaseGraphView::~TBaseGraphView() { module_.OnRepaint = nullptr; }

void TBaseGraphView::paintEvent(QPaintEvent* event) {
  const bool fresh = frame_.size() != size();
  if (fresh) frame_ = QImage(size(), QImage::Format_RGB32);
  if (frame_.isNull()) return;
  // The frame keeps what the paints before painted: a paint of a part of the module (a
  // board's changed cells) paints that part of it again.
  if (const QRegion renewed = Renewed(event->region(), fresh); !renewed.isEmpty()) {
    QPainter fp(&frame_);
    if (!fresh) fp.setClipRegion(renewed);
    PaintModule(fp);
  }
  QPainter p(this);
  p.drawImage(event->rect(), frame_, event->rect());
}

void TBaseGraphView::dragEnterEvent(QDragEnterEvent* e) {
  if (charts::TEasyGraphView::DroppedCode(e->source(), *e->mimeData())) e->acceptProposedAction();
}

void TBaseGraphView::dropEvent(QDropEvent* e) {
  const auto code = charts::TEasyGraphView::DroppedCode(e->source(), *e->mimeData());
  if (!code) return;
  module_.SetCodeIndex(*code);
  e->acceptProposedAction();
}

}  // namespace qerno::pagemodules

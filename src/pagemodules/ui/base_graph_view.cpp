#include "pagemodules/ui/base_graph_view.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>

#include <algorithm>

#include "charts/ui/easy_graph_view.h"
#include "pagemodules/price_text.h"

namespace qerno::pagemodules {

QFont ModuleFont(int points, bool bold) {
  QFont f;
  f.setFamilies({"Noto Sans CJK SC", "Noto Sans CJK JP", "DejaVu Sans"});
  f.setPointSize(std::max(1, points));
  f.setBold(bold);
  return f;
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

int TextLineHeight(const QPainter& p) { return std::max(1, p.fontInfo().pixelSize()); }

int PriceTextWidth(QPainter& p, const std::string& text) {
  const TPriceTextParts parts = SplitPriceText(text);
  const QFont font = p.font();
  const QFontMetrics fm = MetricsOn(p, font);
  int width = ShiftOf(parts, fm) + fm.horizontalAdvance(QString::fromStdString(parts.Integer));
  if (parts.Point) width += MetricsOn(p, Smaller(font)).horizontalAdvance(PointAndDecimals(parts));
  if (parts.Percent) width += fm.horizontalAdvance('%');
  return width;
}

int DrawPriceText(QPainter& p, int x, int top, const std::string& text) {
  const TPriceTextParts parts = SplitPriceText(text);
  const QFont font = p.font();
  const QFontMetrics fm = MetricsOn(p, font);
  x += ShiftOf(parts, fm);
  const int baseline = TextBaseline(p, top);
  p.drawText(x, baseline, QString::fromStdString(parts.Integer));
  x += fm.horizontalAdvance(QString::fromStdString(parts.Integer));
  if (parts.Point) {
    const QFont small = Smaller(font);
    p.setFont(small);
    const QString decimals = PointAndDecimals(parts);
    p.drawText(x, baseline, decimals);
    x += MetricsOn(p, small).horizontalAdvance(decimals);
    p.setFont(font);
  }
  if (parts.Percent) {
    p.drawText(x, baseline, "%");
    x += fm.horizontalAdvance('%');
  }
  return x;
}

TBaseGraphView::TBaseGraphView(TBaseGraph& module, QWidget* parent) : QWidget(parent), module_(module) {
  setAcceptDrops(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  module_.OnRepaint = [this] { update(); };
}

TBaseGraphView::~TBaseGraphView() { module_.OnRepaint = nullptr; }

void TBaseGraphView::paintEvent(QPaintEvent*) {
  if (frame_.size() != size()) frame_ = QImage(size(), QImage::Format_RGB32);
  if (frame_.isNull()) return;
  {
    QPainter fp(&frame_);
    PaintModule(fp);
  }
  QPainter p(this);
  p.drawImage(0, 0, frame_);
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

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
  small.setUnderline(true);
  return small;
}

}  // namespace

int PriceTextWidth(QPainter& p, const std::string& text) {
  const TPriceTextParts parts = SplitPriceText(text);
  const QFont font = p.font();
  int width = QFontMetrics(font).horizontalAdvance(QString::fromStdString(parts.Integer));
  if (!parts.Decimals.empty()) width += QFontMetrics(Smaller(font)).horizontalAdvance(QString::fromStdString(parts.Decimals));
  if (parts.Percent) width += QFontMetrics(font).horizontalAdvance('%');
  return width;
}

int DrawPriceText(QPainter& p, int x, int top, const std::string& text) {
  const TPriceTextParts parts = SplitPriceText(text);
  const QFont font = p.font();
  const QFontMetrics fm(font);
  const int digit = fm.horizontalAdvance('8');
  if (parts.Shift == 1) x += digit;
  if (parts.Shift == 2) x += digit + 1;
  const int baseline = top + fm.ascent();
  p.drawText(x, baseline, QString::fromStdString(parts.Integer));
  x += fm.horizontalAdvance(QString::fromStdString(parts.Integer));
  if (!parts.Decimals.empty()) {
    const QFont small = Smaller(font);
    p.setFont(small);
    const QString decimals = QString::fromStdString(parts.Decimals);
    p.drawText(x, baseline, decimals);
    x += QFontMetrics(small).horizontalAdvance(decimals);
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

/*
 * Shows a list model in a scroll area whose vertical bar counts rows, not pixels. A change in the
 * model arrives through OnInvalidate and runs Sync, which sets the bar from the item count and
 * TopIndex. Scrolling by the user goes the other way: scrollContentsBy writes the bar's value into
 * TopIndex, from which painting starts.
 */
#include "charts/ui/legend_list_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "charts/legend_list.h"

namespace qerno::charts {

namespace {

// Red is the lowest byte: 0xFF8000 gives red 0, green 128, blue 255.
QColor FromBgr(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Right and Bottom are exclusive: 2 to 12 is 10 px wide.
QRect ToQRect(const TLegendRect& r) { return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }

}  // namespace

TEGLegendListView::TEGLegendListView(TEGLegendList& list, QWidget* parent) : QAbstractScrollArea(parent), list_(list) {
  setFont(QFont(QStringList{"宋体", "Noto Sans CJK SC"}, 9));
  // Only ever raised, so a taller row set beforehand stays.
  list_.ItemHeight = std::max(list_.ItemHeight, fontMetrics().height() + 2);
  list_.OnInvalidate = [this] { Sync(); };
  verticalScrollBar()->setSingleStep(1);
  Sync();
}

// The callback holds this view's pointer and must not outlast it.
TEGLegendListView::~TEGLegendListView() { list_.OnInvalidate = nullptr; }

void TEGLegendListView::Sync() {
  list_.Width = viewport()->width();
  const int shown = list_.ItemHeight > 0 ? viewport()->height() / list_.ItemHeight : 0;
  const int count = static_cast<int>(list_.Items.size());
  // Whole rows only: 100 px at 16 px a row shows 6, so 20 items scroll from 0 to 14.
  verticalScrollBar()->setRange(0, std::max(0, count - shown));
  verticalScrollBar()->setPageStep(std::max(1, shown));
  // A changed value comes back through scrollContentsBy, which stores it, limited to the range, in
  // TopIndex.
  if (verticalScrollBar()->value() != list_.TopIndex) verticalScrollBar()->setValue(list_.TopIndex);
  viewport()->update();
}

void TEGLegendListView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  Sync();
}

void TEGLegendListView::scrollContentsBy(int, int) {
  list_.TopIndex = verticalScrollBar()->value();
  viewport()->update();
}

void TEGLegendListView::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  const QPalette pal = palette();
  p.fillRect(viewport()->rect(), pal.color(QPalette::Base));
  list_.Width = viewport()->width();
  const int count = static_cast<int>(list_.Items.size());
  for (int row = list_.TopIndex; row < count; ++row) {
    const TLegendRect r = list_.RowRect(row);
    // A row cut by the lower edge is still painted.
    if (r.Top >= viewport()->height()) break;
    const TLegendRow& item = list_.Items[static_cast<size_t>(row)];
    const bool selected = row == list_.ItemIndex;
    p.fillRect(ToQRect(r), selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
    const TLegendRowLayout at = LegendRowLayout(r, list_.CheckBoxes());
    p.setPen(Qt::black);
    if (list_.CheckBoxes()) {
      // A 1 px outline reaches one pixel past the rectangle's width and height, hence the
      // shrinking.
      const QRect box = ToQRect(at.Check).adjusted(0, 0, -1, -1);
      p.fillRect(box, Qt::white);
      p.drawRect(box);
      if (item.Visible()) {
        p.drawLine(box.topLeft(), box.bottomRight());
        p.drawLine(box.topRight(), box.bottomLeft());
      }
    }
    const QRect swatch = ToQRect(at.Swatch).adjusted(0, 0, -1, -1);
    p.fillRect(swatch, FromBgr(item.Color()));
    p.drawRect(swatch);
    const QRect text = ToQRect(at.Text);
    if (item.Caption.empty()) {
      p.setPen(FromBgr(kEmptyCaptionColor));
      p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, kEmptyCaptionText);
    } else {
      p.setPen(selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
      p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromStdString(item.Caption));
    }
  }
}

void TEGLegendListView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const QPoint at = event->position().toPoint();
    list_.LeftButtonDown(at.x(), at.y());
  }
  QAbstractScrollArea::mousePressEvent(event);
}

}  // namespace qerno::charts

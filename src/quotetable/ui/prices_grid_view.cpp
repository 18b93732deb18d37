/*
 * Drives the quote table from Qt events: a repeating timer runs the table's flash ticks, and mouse
 * presses and releases reach it in the view's pixel coordinates. Double click and move go through
 * the base view first, then to the hooks if they are set.
 */
#include "quotetable/ui/prices_grid_view.h"

#include <QMouseEvent>
#include <QTimer>

namespace qerno::quotetable {

TPricesGridView::TPricesGridView(TPricesGrid& grid, QWidget* parent) : TGridView(grid, parent), prices_(grid) {
  flashTimer_ = new QTimer(this);
  flashTimer_->setInterval(200);
  // Qt's event loop does not carry exceptions, so one that left this slot would end the program.
  connect(flashTimer_, &QTimer::timeout, this, [this] {
    // A failed tick only loses its restores; the next one tries again.
    try {
      prices_.FlashTimerTick();
    } catch (...) {
    }
  });
  flashTimer_->start();
  SyncScrollBars();
}

void TPricesGridView::AfterMouseDown(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  prices_.GridMouseDownAt(TMouseButton::mbLeft, ShiftOf(event->modifiers(), event->buttons()), at.x(), at.y());
}

void TPricesGridView::AfterMouseUp(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  prices_.GridMouseUpAt(TMouseButton::mbLeft, ShiftOf(event->modifiers(), event->buttons()), at.x(), at.y());
}

void TPricesGridView::mouseDoubleClickEvent(QMouseEvent* event) {
  TGridView::mouseDoubleClickEvent(event);
  if (OnGridDoubleClick) {
    OnGridDoubleClick(event);
    return;
  }
  // Without the hook only a quote list opens an instrument; rows below 1 and negative codes are
  // passed over.
  if (prices_.Mode != kQuoteListMode || prices_.Row() < 1) return;
  const int32_t code = prices_.GetCurrentCode();
  if (code >= 0 && OnOpenInstrument) OnOpenInstrument(code);
}

}  // namespace qerno::quotetable

namespace qerno::quotetable {

void TPricesGridView::mouseMoveEvent(QMouseEvent* event) {
  TGridView::mouseMoveEvent(event);
  if (!HandCursorAt) return;
  const QPoint at = event->position().toPoint();
  if (prices_.CursorAt(at.x(), at.y()) != TCustomGrid::TCursor::Default) return;
  if (HandCursorAt(at.x())) viewport()->setCursor(Qt::PointingHandCursor);
}

}  // namespace qerno::quotetable

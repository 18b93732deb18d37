/*
 * Shows a splitter bar and turns a left-button drag into steps handed to the module, laying the
 * page out again after each step it accepts.
 */
#include "pagemodules/ui/splitter_view.h"

#include <QMouseEvent>
#include <QPainter>

#include "mainwin/frm_main.h"

namespace qerno::pagemodules {

TSplitterView::TSplitterView(TSplitterModule& module, QWidget* parent) : QWidget(parent), module_(module) {
  setCursor(module.Vertical() ? Qt::SplitVCursor : Qt::SplitHCursor);
}

void TSplitterView::paintEvent(QPaintEvent*) {
  const int32_t c = module_.Colour();
  // Red sits in the lowest byte: 0x0000FF paints red.
  QPainter(this).fillRect(rect(), QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
}

void TSplitterView::mousePressEvent(QMouseEvent* event) { pressedAt_ = event->globalPosition().toPoint(); }

void TSplitterView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  const QPoint now = event->globalPosition().toPoint();
  const int delta = module_.Vertical() ? now.y() - pressedAt_.y() : now.x() - pressedAt_.x();
  // A refused step keeps the old origin, so small movements add up until the module accepts them.
  if (!module_.Drag(delta)) return;
  pressedAt_ = now;
  if (auto* main = qobject_cast<mainwin::TfrmMain*>(window())) main->RefreshPage();
}

// The QPointer is already null if the parent widget deleted the view first.
TSplitterModule::~TSplitterModule() { delete view_.data(); }

QWidget* TSplitterModule::ModuleWidget(QWidget* parent) {
  if (!view_) view_ = new TSplitterView(*this, parent);
  return view_;
}

}  // namespace qerno::pagemodules

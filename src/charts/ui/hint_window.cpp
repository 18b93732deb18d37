/*
 * Renders a model's panel into an off-screen image and shows that image in a small frameless
 * widget. Sync compares the model with a snapshot of what was last drawn, renders again only on a
 * difference, then aligns size, place and visibility. Painting merely copies the image, so a
 * change in the model shows once Sync has run. Mouse presses on the title strip go to the model,
 * and a drag moves the widget to the place the model computes.
 */
#include "charts/ui/hint_window.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "charts/ui/chart_paint.h"
#include "platform/ui/plain_text.h"

namespace qerno::charts {

QImage RenderHintBitmap(const THintWindowModel& model) {
  // At least 1 by 1: a zero or negative size would make a null image, which no painter can draw
  // on.
  const int w = std::max(1, model.Width), h = std::max(1, model.Height);
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter p(&image);
  const int title = THintWindowModel::kTitleHeight;
  // Framed: highlight top-left, shadow bottom-right.
  p.setPen(QColor(192, 192, 192));
  p.drawLine(0, title, w - 1, title);
  p.drawLine(0, title, 0, h - 1);
  p.setPen(QColor(64, 64, 64));
  p.drawLine(w - 1, title, w - 1, h - 1);
  p.drawLine(0, h - 1, w - 1, h - 1);
  p.fillRect(QRect(0, 0, w, title), Bgr(model.TitleColor()));
  p.setFont(ChartFont(7));  // a date and its weekday fit the 60 px
  p.setPen(Qt::black);
  p.drawText(QRect(0, 0, w, title), Qt::AlignCenter, QString::fromStdString(model.Panel.Title));
  p.setFont(ChartFont(9));
  const QFontMetrics fm(p.font());
  int y = THintWindowModel::kFirstLabelTop;
  for (const THintRow& row : model.Panel.Rows) {
    p.setPen(Qt::white);
    p.drawText(5, y - 2 + fm.ascent(), QString::fromStdString(row.Label));
    const QString value = QString::fromStdString(row.Value);
    p.setPen(Bgr(row.Color));
    // drawText takes a baseline, hence the ascent. In a window 80 px wide a value 30 px wide
    // starts at 80 - 5 - 30 = 45.
    p.drawText(w - 5 - fm.horizontalAdvance(value), y + 10 + fm.ascent(), value);
    y += THintWindowModel::kRowPitch;
  }
  return image;
}

TEGHintForm::TEGHintForm(THintWindowModel& model, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus), model_(model) {
  // The chart keeps the keyboard: the window never takes the focus from it.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QString TEGHintForm::ToolTipAt(QPoint local) const {
  if (local.y() < THintWindowModel::kTitleHeight) return "双击 锁定/不锁定 位置模式切换";
  return QString::fromStdString(model_.Hint);
}

bool TEGHintForm::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    const QString tip = ToolTipAt(help->pos());
    if (tip.isEmpty()) {
      QToolTip::hideText();
    } else {
      QToolTip::showText(help->globalPos(), platform::PlainAsRich(tip), this);
    }
    return true;
  }
  return QWidget::event(e);
}

bool TEGHintForm::TShown::operator==(const TShown& o) const {
  // Equal row counts are settled first, since the loop below indexes both lists.
  if (Width != o.Width || Height != o.Height || TitleColor != o.TitleColor || Panel.Title != o.Panel.Title ||
      Panel.Rows.size() != o.Panel.Rows.size()) {
    return false;
  }
  for (size_t i = 0; i < Panel.Rows.size(); ++i) {
    const THintRow& a = Panel.Rows[i];
    const THintRow& b = o.Panel.Rows[i];
    if (a.Label != b.Label || a.Value != b.Value || a.Color != b.Color) return false;
  }
  return true;
}

void TEGHintForm::Sync() {
  TShown now{model_.Panel, model_.Width, model_.Height, model_.TitleColor()};
  // A null bitmap forces the first render, even when the model equals a default snapshot.
  if (bitmap_.isNull() || !(now == shown_)) {
    bitmap_ = RenderHintBitmap(model_);
    shown_ = std::move(now);
    ++renders_;
    update();
  }
  // Follows the bitmap, not the model, whose width or height may be below the 1 px minimum.
  if (size() != bitmap_.size()) resize(bitmap_.size());
  if (pos() != QPoint(model_.X, model_.Y)) move(model_.X, model_.Y);
  if (model_.Visible != isVisible()) setVisible(model_.Visible);
}

void TEGHintForm::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.drawImage(event->rect(), bitmap_, event->rect());
}

void TEGHintForm::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || e->position().y() >= THintWindowModel::kTitleHeight) return;
  // Global coordinates: local ones would shift as the window moves under the pointer.
  const QPoint g = e->globalPosition().toPoint();
  model_.TitlePress(g.x(), g.y());
}

void TEGHintForm::mouseMoveEvent(QMouseEvent* e) {
  if (!model_.Dragging) return;
  const QPoint g = e->globalPosition().toPoint();
  model_.TitleMove(g.x(), g.y());
  move(model_.X, model_.Y);
}

void TEGHintForm::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) model_.TitleRelease();
}

void TEGHintForm::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->position().y() >= THintWindowModel::kTitleHeight) return;
  // Qt sends this in place of the second press, so the first press and its release have already
  // reached the model.
  model_.TitleDoubleClick();
  Sync();
}

}  // namespace qerno::charts

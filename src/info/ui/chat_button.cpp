#include "info/ui/chat_button.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "platform/ui/plain_text.h"

namespace qerno::info {

TForm_Chat_XFC::TForm_Chat_XFC(const QString& caption, std::function<void()> onDoubleClick, QWidget* parent)
    : QWidget(parent), onDoubleClick_(std::move(onDoubleClick)) {
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setWindowTitle("聊天悬浮窗");
  setCursor(Qt::PointingHandCursor);
  // The caption is SiteInfo.ini's: shown as it stands.
  Label_Chat = new QLabel(this);
  Label_Chat->setTextFormat(Qt::PlainText);
  Label_Chat->setText(caption);
  Label_Chat->setGeometry(1, 32, 47, 14);
  Label_Chat->setAlignment(Qt::AlignCenter);
  Label_Chat->setStyleSheet("color: yellow; font-size: 12px; background: transparent;");
  Label_Chat->setAttribute(Qt::WA_TransparentForMouseEvents);
  setToolTip(platform::PlainAsRich("双击显示" + caption));
}

void TForm_Chat_XFC::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), QColor(20, 60, 110));
  // Two speech bubbles above the caption.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255));
  p.drawRoundedRect(QRectF(6, 5, 24, 16), 5, 5);
  p.setBrush(QColor(255, 215, 0));
  p.drawRoundedRect(QRectF(19, 12, 24, 16), 5, 5);
  // The frame along the edges.
  p.setPen(QColor(65, 137, 207));
  p.setBrush(Qt::NoBrush);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TForm_Chat_XFC::mousePressEvent(QMouseEvent* event) { pressedAt_ = event->position().toPoint(); }

void TForm_Chat_XFC::mouseMoveEvent(QMouseEvent* event) {
  // Only while a button is down: a release that never arrived leaves nothing following the pointer.
  if (event->buttons() != Qt::NoButton) move(pos() + event->position().toPoint() - pressedAt_);
}

void TForm_Chat_XFC::mouseDoubleClickEvent(QMouseEvent*) {
  if (onDoubleClick_) onDoubleClick_();
}

}  // namespace qerno::info

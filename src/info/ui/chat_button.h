#pragma once
// 聊天悬浮窗: the floating chat button. The user drags it with any mouse button held and
// double-clicks it to run the main window's chat item.
#include <QWidget>

#include <functional>

class QLabel;

namespace qerno::info {

class TForm_Chat_XFC : public QWidget {
  Q_OBJECT

 public:
  TForm_Chat_XFC(const QString& caption, std::function<void()> onDoubleClick, QWidget* parent = nullptr);
  QLabel* Label() const { return Label_Chat; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QLabel* Label_Chat = nullptr;
  std::function<void()> onDoubleClick_;
  QPoint pressedAt_;
};

}  // namespace qerno::info

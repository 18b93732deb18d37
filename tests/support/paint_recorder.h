#pragma once
// The paint events a widget gets and the area they cover: what a repaint asked Qt to paint.
#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>
#include <QWidget>

namespace qerno::test {

class TPaintRecorder : public QObject {
 public:
  explicit TPaintRecorder(QWidget& widget) : widget_(widget) { widget.installEventFilter(this); }
  ~TPaintRecorder() override { widget_.removeEventFilter(this); }
  int paints = 0;
  QRegion painted;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &widget_ && event->type() == QEvent::Paint) {
      ++paints;
      painted += static_cast<QPaintEvent*>(event)->region();
    }
    return false;
  }

 private:
  QWidget& widget_;
};

}  // namespace qerno::test

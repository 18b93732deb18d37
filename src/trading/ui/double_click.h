#pragma once
// A double click is one gesture: whatever a click of a button or label does (send an
// order, run a query) happens once for it. Qt reports the second press of a double click
// as a double-click event, which a button takes as another press and a label that acts on
// its release as another click. This filter drops that event and the release that ends
// it, on the widgets it watches, when the first press of the pair went to the same
// widget; the desktop pairs presses by time and place only, so a double-click event on
// another widget is a press of its own.
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace qerno::trading {

class TDoubleClickIsOneClick : public QObject {
 public:
  using QObject::QObject;
  void Watch(QWidget* widget) { widget->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        lastPressed_ = watched;
        ending_ = nullptr;
        break;
      case QEvent::MouseButtonDblClick:
        if (lastPressed_ == watched) {
          ending_ = watched;
          return true;
        }
        lastPressed_ = watched;
        ending_ = nullptr;
        break;
      case QEvent::MouseButtonRelease:
        if (ending_ == watched) {
          ending_ = nullptr;
          return true;
        }
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QPointer<QObject> lastPressed_;  // the watched widget pressed last
  QPointer<QObject> ending_;       // its double click: the release that ends it does nothing
};

}  // namespace qerno::trading

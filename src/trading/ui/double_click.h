#pragma once
// A double click is one gesture: whatever a click of a button or label does (send an
// order, run a query) happens once for it. Qt reports the second press of a double click
// as a double-click event, which a button takes as another press and a label that acts on
// its release as another click. This filter drops that event and the release that ends
// it, on the widgets it watches, when the first press of the pair went to the same
// widget; the desktop pairs presses by time and place only, so a double-click event on
// another widget is a press of its own.
//
// A triple click is a double click and one press more, and Qt reports that third press as
// a press of its own. A press of the same widget within the desktop's double-click
// interval after its double-click event goes on with the gesture, as Qt's own widgets
// take a triple click: it and its release are dropped too. The interval is measured
// between the events' own times, the window system's, never the times they are handled:
// a busy GUI thread handles a slow third click as late as a quick one.
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QObject>
#include <QPointer>
#include <QStyleHints>
#include <QWidget>

namespace qerno::trading {

// The double click last made on one of a window's widgets, by its event's own time.
class TDoubleClickTimes {
 public:
  void DoubleClicked(QObject* widget, const QMouseEvent& event) {
    widget_ = widget;
    at_ = event.timestamp();
  }
  // A press of widget that goes on with the double click last made on it: a triple click.
  bool ThirdPress(QObject* widget, const QMouseEvent& event) const {
    if (!widget_ || widget_ != widget) return false;
    const auto interval = static_cast<quint64>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    // An event time before the double click's is no later press of the same gesture.
    return event.timestamp() >= at_ && event.timestamp() - at_ < interval;
  }

 private:
  QPointer<QObject> widget_;
  quint64 at_ = 0;
};

class TDoubleClickIsOneClick : public QObject {
 public:
  using QObject::QObject;
  void Watch(QWidget* widget) { widget->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        lastPressed_ = watched;
        if (times_.ThirdPress(watched, *static_cast<QMouseEvent*>(event))) {
          ending_ = watched;
          return true;
        }
        ending_ = nullptr;
        break;
      case QEvent::MouseButtonDblClick:
        // Whichever widget had the first press: the next press of this one within the
        // interval is the third of a click of it.
        times_.DoubleClicked(watched, *static_cast<QMouseEvent*>(event));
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
  TDoubleClickTimes times_;
};

}  // namespace qerno::trading

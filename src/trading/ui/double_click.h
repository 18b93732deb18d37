#pragma once
// A double click is one gesture: whatever a click of a button or label does (send an
// order, run a query) happens once for it. Qt reports the second press of a double click
// as a double-click event, which a button takes as another press and a label that acts on
// its release as another click. The desktop pairs two presses into a double click by time
// and place alone, whichever widgets they went to: a press a few pixels beside a button
// and a click of the button just after it are reported as a double click of the button.
// So a double-click event goes on with a gesture of its widget only when the press just
// before it, of any widget of the application, went to that same widget, was released
// inside it (a click of it: a press that slipped off and was released outside clicked
// nothing, but for a widget that acts on any release), and came within the desktop's
// double-click interval before it; every other
// press starts a gesture of its own. Presses of the watched widgets alone cannot tell:
// the last of them may be an order sent seconds ago, with only typing and a press on the
// panel since. Nor can the presses this trail sees alone: a press on a window that a box
// of the program blocks reaches no widget, yet the desktop pairs it with the next, so a
// box on screen ends every gesture begun before it.
//
// An item view runs its double-click command (cancel the order, send the pre-placed
// orders) for a double-click event on the row its own last press went to, however long
// ago: a press beside the list and a click of that row just after it would run it. Such a
// double-click event, the press before it gone to another widget, reaches the view as the
// press it is: a click of the row.
//
// A triple click is a double click and one press more, and Qt reports that third press as
// a press of its own. A press of the same widget right after its double-click event, with
// no press anywhere between them, the double click released inside the widget, and within
// the desktop's double-click interval, goes on with the gesture, as Qt's own widgets take
// a triple click. The interval is measured between the events' own times, the window
// system's, never the times they are handled: a busy GUI thread handles a slow third click
// as late as a quick one.
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QObject>
#include <QPointer>
#include <QStyleHints>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace qerno::trading {

// Every press of every widget of the application, in the order the desktop made them, as
// the application hands them out: the newest, and whether it goes on with a gesture of the
// widget it went to. It watches the application, before any widget's own filters: a press
// that one of them takes is still a press. A press the program makes itself is none the
// desktop paired.
class TPressTrail : public QObject {
 public:
  explicit TPressTrail(QObject* parent = nullptr) : QObject(parent) {
    if (QCoreApplication* application = QCoreApplication::instance()) application->installEventFilter(this);
  }

  // Whether a press or double-click event, now given to widget, goes on with a gesture of
  // that widget. A press this trail has not seen goes on with nothing.
  bool GoesOn(const QObject* widget, const QMouseEvent& event) const {
    return last_.widget == widget && last_.at == event.timestamp() && last_.type == event.type() && last_.goesOn;
  }
  // A widget that acts on its release wherever it comes (the quick buttons): any release of
  // a press of it is a click of it.
  void ClicksAtAnyRelease(QWidget* widget) { anyRelease_.push_back(widget); }

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    const QEvent::Type type = event->type();
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) && event->spontaneous() &&
        receiver->isWidgetType()) {
      Pressed(static_cast<QWidget*>(receiver), *static_cast<QMouseEvent*>(event));
    } else if (type == QEvent::MouseButtonRelease && event->spontaneous() && receiver->isWidgetType()) {
      Released(*static_cast<QMouseEvent*>(event));
    } else if (type == QEvent::WindowBlocked) {
      // A box of the program on screen: the desktop may pair a press on a blocked window,
      // which no widget is given, with the next press after the box.
      last_ = Press{};
    }
    return false;
  }

 private:
  struct Press {
    QPointer<QWidget> widget;
    quint64 at = 0;
    QEvent::Type type = QEvent::None;
    bool goesOn = false;
    bool released = false;        // its release was seen
    bool releasedInside = false;  // inside the widget pressed: a click of it
  };

  // The release of the last press (the widget that took the press is given it, and each
  // parent it leaves it to after that).
  void Released(const QMouseEvent& event) {
    if (!last_.widget || last_.released || event.timestamp() < last_.at) return;
    last_.released = true;
    last_.releasedInside = std::find(anyRelease_.begin(), anyRelease_.end(), last_.widget) != anyRelease_.end() ||
                           last_.widget->rect().contains(last_.widget->mapFromGlobal(event.globalPosition()).toPoint());
  }

  void Pressed(QWidget* widget, const QMouseEvent& event) {
    const quint64 at = event.timestamp();
    // A press that a widget leaves to its parents comes to each of them with its time
    // unchanged: still the one press, of the widget under the mouse.
    if (last_.widget && at == last_.at && event.type() == last_.type &&
        (last_.widget == widget || widget->isAncestorOf(last_.widget))) {
      return;
    }
    // A click of this same widget just before, by the events' own times: an event time
    // before it is no later press of the same gesture.
    const auto interval = static_cast<quint64>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    const bool clickedJustBefore = last_.widget && last_.widget == widget && last_.releasedInside && at >= last_.at &&
                                   at - last_.at < interval;
    // A double-click event the desktop paired with that click, or a third press after it.
    const bool goesOn = clickedJustBefore &&
                        (event.type() == QEvent::MouseButtonDblClick || last_.type == QEvent::MouseButtonDblClick);
    last_ = Press{widget, at, event.type(), goesOn};
  }

  Press last_;
  std::vector<QPointer<QWidget>> anyRelease_;
};

// A double-click event on a list's rows whose press before it went elsewhere: the press
// it is.
class TRowDoubleClicks : public QObject {
 public:
  TRowDoubleClicks(const TPressTrail* trail, QObject* parent) : QObject(parent), trail_(trail) {}

 protected:
  bool eventFilter(QObject* viewport, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonDblClick) return QObject::eventFilter(viewport, event);
    const auto& twice = *static_cast<QMouseEvent*>(event);
    if (trail_->GoesOn(viewport, twice)) return QObject::eventFilter(viewport, event);
    QMouseEvent press(QEvent::MouseButtonPress, twice.position(), twice.scenePosition(), twice.globalPosition(),
                      twice.button(), twice.buttons(), twice.modifiers(), twice.pointingDevice());
    press.setTimestamp(twice.timestamp());
    QCoreApplication::sendEvent(viewport, &press);
    event->setAccepted(press.isAccepted());
    return true;
  }

 private:
  const TPressTrail* trail_;
};

// The release that ends a press going on with a gesture does nothing either: a button
// clicks at the release, and so do the labels that act as buttons.
class TDoubleClickIsOneClick : public QObject {
 public:
  explicit TDoubleClickIsOneClick(QObject* parent = nullptr)
      : QObject(parent), trail_(new TPressTrail(this)), rows_(new TRowDoubleClicks(trail_, this)) {}
  void Watch(QWidget* widget) { widget->installEventFilter(this); }
  // A list whose double click on a row is a command.
  void WatchRows(QAbstractItemView* list) { list->viewport()->installEventFilter(rows_); }
  // For the widgets that take their presses themselves (the quick buttons), which act on
  // their release wherever it comes.
  bool GoesOn(const QObject* widget, const QMouseEvent& event) const { return trail_->GoesOn(widget, event); }
  void ClicksAtAnyRelease(QWidget* widget) { trail_->ClicksAtAnyRelease(widget); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        if (trail_->GoesOn(watched, *static_cast<QMouseEvent*>(event))) {
          ending_ = watched;
          return true;
        }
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
  TPressTrail* trail_;
  TRowDoubleClicks* rows_;
  QPointer<QObject> ending_;  // the widget whose press went on with a gesture: its release does nothing
};

}  // namespace qerno::trading

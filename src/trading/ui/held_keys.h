#pragma once
// A held key repeats its press. Whatever a press sends (an order, a pre-placed order) is
// sent by the press alone: this filter drops the repeats of the keys that send.
//
// A button greyed while the keyboard is on it hands the keyboard to the next widget of
// the focus chain, and the next key meant for it presses that one: Space tapped twice on
// 下单, greyed while its reply is out, adds the order just sent as a pre-placed row. So
// the keyboard waits on a sink where the keys that press a button do nothing, and goes
// back to the button once it is enabled again, unless the user has moved it meanwhile.
#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace qerno::trading {

class TDropHeldKeys : public QObject {
 public:
  using QObject::QObject;
  static void Install(QObject* target) { target->installEventFilter(new TDropHeldKeys(target)); }

  static bool IsHeldSendKey(const QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    const int code = key->key();
    return key->isAutoRepeat() &&
           (code == Qt::Key_Return || code == Qt::Key_Enter || code == Qt::Key_Space || code == Qt::Key_Delete);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    return IsHeldSendKey(event) || QObject::eventFilter(watched, event);
  }
};

class TKeySink : public QWidget {
 public:
  explicit TKeySink(QWidget* parent) : QWidget(parent) {
    // Out of the tab chain and out of sight; it takes the keyboard only when given it.
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 1, 1);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

  // In place of button->setEnabled(enabled).
  void SetEnabled(QAbstractButton* button, bool enabled) {
    if (!enabled && button->isEnabled() && button->window()->focusWidget() == button) {
      held_ = button;
      setFocus(Qt::OtherFocusReason);
    }
    button->setEnabled(enabled);
    if (enabled && held_ == button) {
      held_ = nullptr;
      if (window()->focusWidget() == this) button->setFocus(Qt::OtherFocusReason);
    }
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override { Swallow(event); }
  void keyReleaseEvent(QKeyEvent* event) override { Swallow(event); }

 private:
  // The keys that press a button go no further; the rest (the function keys, Tab) are the
  // window's as ever.
  static void Swallow(QKeyEvent* event) {
    const int key = event->key();
    event->setAccepted(key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter ||
                       key == Qt::Key_Select);
  }

  QPointer<QAbstractButton> held_;
};

}  // namespace qerno::trading

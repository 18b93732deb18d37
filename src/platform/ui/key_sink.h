#pragma once
// A control greyed while the keyboard is on it hands the keyboard to the next widget of
// the focus chain, and the next key meant for it presses that one: Space tapped twice on a
// button that greys while its work runs (连接 of a login window, 下单 of the trading
// window) presses the button after it (盘后分析, 取消, a pre-placed order). So the
// keyboard waits on a sink where the keys that press a button do nothing, and goes back to
// the control once it is enabled again, unless the user has moved it meanwhile.
//
//   auto* sink = new platform::TKeySink(window);
//   sink->SetEnabled(button, model.CanConnect());   // in place of button->setEnabled(...)
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace qerno::platform {

class TKeySink : public QWidget {
 public:
  explicit TKeySink(QWidget* parent) : QWidget(parent) {
    // Out of the tab chain and out of sight; it takes the keyboard only when given it.
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 1, 1);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

  // In place of control->setEnabled(enabled).
  void SetEnabled(QWidget* control, bool enabled) {
    if (!enabled && control->isEnabled() && control->window()->focusWidget() == control) {
      held_ = control;
      setFocus(Qt::OtherFocusReason);
    }
    control->setEnabled(enabled);
    if (enabled && held_ == control) {
      held_ = nullptr;
      if (window()->focusWidget() == this) control->setFocus(Qt::OtherFocusReason);
    }
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override { Swallow(event); }
  void keyReleaseEvent(QKeyEvent* event) override { Swallow(event); }

 private:
  // The keys that press a button go no further; the rest (the function keys, Tab, Escape)
  // are the window's as ever.
  static void Swallow(QKeyEvent* event) {
    const int key = event->key();
    event->setAccepted(key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter ||
                       key == Qt::Key_Select);
  }

  QPointer<QWidget> held_;
};

}  // namespace qerno::platform

#pragma once
// A held key repeats its press. Whatever a press sends (an order, a pre-placed order) is
// sent by the press alone: this filter drops the repeats of the keys that send. (A key
// tapped again on a button greyed meanwhile: platform/ui/key_sink.h.)
#include <QEvent>
#include <QKeyEvent>
#include <QObject>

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

}  // namespace qerno::trading

#include "mainwin/keys/frm_keyboard.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QScopedValueRollback>
#include <QScreen>
#include <QToolButton>

#include <algorithm>

#include "ui_frm_keyboard.h"

namespace qerno::mainwin {

namespace {

std::unique_ptr<QKeyEvent> CopyOf(const QKeyEvent& key) {
  return std::make_unique<QKeyEvent>(key.type(), key.key(), key.modifiers(), key.nativeScanCode(),
                                     key.nativeVirtualKey(), key.nativeModifiers(), key.text(), key.isAutoRepeat(),
                                     key.count());
}

// Whether the widget is the window's or one of a window the window opened.
bool InWindow(const QWidget* widget, const QWidget* window) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (w == window) return true;
  }
  return false;
}

}  // namespace

// Sees every event of the program while the wizard is open (or about to open) and hands
// the rest of the program's input to the wizard.
class Tfrmkeyboard::TOtherWindows : public QObject {
 public:
  explicit TOtherWindows(Tfrmkeyboard& wizard) : QObject(&wizard), wizard_(wizard) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    if (InWindow(widget, &wizard_)) {
      // No shortcut of the program acts on a key typed into the wizard: the key comes to
      // the wizard as a key press.
      if (event->type() != QEvent::ShortcutOverride) return false;
      event->accept();
      return true;
    }
    // A message box or a menu opened meanwhile is above the wizard and has its own input.
    const QWidget* window = widget->window();
    if (window->isModal() || window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip) return false;
    return wizard_.OtherWindowEvent(widget, event);
  }

 private:
  Tfrmkeyboard& wizard_;
};

Tfrmkeyboard::Tfrmkeyboard(TKeyboardWizard::THooks hooks, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      ui_(std::make_unique<Ui::frmkeyboard>()),
      model_([this, hooks = std::move(hooks)]() mutable {
        auto close = std::move(hooks.Close);
        hooks.Close = [this, close = std::move(close)] {
          hide();
          if (close) close();
        };
        return hooks;
      }()) {
  ui_->setupUi(this);
  // Modal without the window system's modality: that throws away the keys still on their
  // way to the main window while the wizard is being shown and activated (a window
  // manager takes a few tens of milliseconds for it), and those are the keys typed right
  // after the one that opened the wizard. The rest of the program's input is held here
  // instead, its keys going on in the wizard.
  otherWindows_ = new TOtherWindows(*this);
  ui_->ListBox1->setVisible(false);
  connect(ui_->Edit1, &QLineEdit::textEdited, this, &Tfrmkeyboard::Edit1Change);
  connect(ui_->Edit1, &QLineEdit::returnPressed, this, &Tfrmkeyboard::ChooseLine);
  connect(ui_->ListBox1, &QListWidget::itemActivated, this, [this] { ChooseLine(); });
  connect(ui_->ListBox1, &QListWidget::currentRowChanged, this, [this](int row) { model_.Selected = row; });
  connect(ui_->SpeedButton1, &QToolButton::clicked, this, [this] { hide(); });
  ui_->ListBox1->installEventFilter(this);
  ui_->Edit1->installEventFilter(this);
}

Tfrmkeyboard::~Tfrmkeyboard() {
  if (qApp) qApp->removeEventFilter(otherWindows_);
}

QLineEdit* Tfrmkeyboard::Edit1() const { return ui_->Edit1; }
QListWidget* Tfrmkeyboard::ListBox1() const { return ui_->ListBox1; }

void Tfrmkeyboard::OpenWith(const QKeyEvent& first, const QPoint& bottomRight) {
  if (isVisible()) {
    TakeKey(first);
    return;
  }
  pending_.push_back(CopyOf(first));
  if (pending_.size() > 1) return;
  openAt_ = bottomRight;
  qApp->installEventFilter(otherWindows_);
  // Shown after the key that asks for it has been handled: a page chosen in the wizard
  // replaces the modules, and none of them may still be handling the key then.
  QMetaObject::invokeMethod(this, &Tfrmkeyboard::ShowNow, Qt::QueuedConnection);
}

void Tfrmkeyboard::ShowNow() {
  if (pending_.empty() || isVisible()) return;
  const std::vector<std::unique_ptr<QKeyEvent>> keys = std::move(pending_);
  pending_.clear();
  model_.Activate();
  ui_->Edit1->clear();
  ui_->ListBox1->clear();
  ui_->ListBox1->setVisible(false);
  // At the window's right edge above its status bar, but never off the screen.
  QPoint at(openAt_.x() - width(), openAt_.y() - height());
  if (const QScreen* screen = QGuiApplication::screenAt(openAt_) ? QGuiApplication::screenAt(openAt_)
                                                                 : QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width() + 1)));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - height() + 1)));
  }
  move(at);
  show();
  raise();
  activateWindow();
  // Until the window is active the keys go to the window that had the keyboard; the grab
  // brings them here (a display without a window manager may hand the focus over late),
  // and ends when the window is active.
  if (!isActiveWindow()) grabKeyboard();
  ui_->Edit1->setFocus();
  // The key as typed: its own text, in the case the keyboard gave it.
  Deliver(ui_->Edit1, *keys.front());
  if (ui_->Edit1->text().isEmpty()) {
    hide();
    return;
  }
  for (size_t i = 1; i < keys.size() && isVisible(); ++i) TakeKey(*keys[i]);
}

bool Tfrmkeyboard::FormKeyDown(const QKeyEvent& key, const QWidget* focused) {
  const bool inList = focused == ui_->ListBox1;
  switch (key.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
      if (inList) return false;
      ui_->ListBox1->setFocus();
      return true;
    case Qt::Key_Escape:
      hide();
      return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      // Moves the focus between the edit box and the list; never typed.
      return false;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (inList) return false;
      break;
    default:
      break;
  }
  if (focused == ui_->Edit1) return false;
  // Any other key edits the text: the edit box takes the focus and the key itself.
  ui_->Edit1->setFocus();
  if (!ui_->Edit1->text().isEmpty()) Deliver(ui_->Edit1, key);
  return true;
}

void Tfrmkeyboard::TakeKey(const QKeyEvent& key) {
  // For the control that has the focus, or will have it once the window is active.
  QWidget* control = focusWidget();
  if (!isVisible() || key.type() != QEvent::KeyPress || FormKeyDown(key, control)) return;
  control = focusWidget();
  Deliver(control == ui_->ListBox1 ? control : ui_->Edit1, key);
}

void Tfrmkeyboard::Deliver(QWidget* control, const QKeyEvent& key) {
  // The key event itself, so that every key does in the edit box what it does in any
  // edit box (Backspace, Delete, the arrows, Home and End, selection, undo, the
  // clipboard), and a key that is no text is never typed as a character.
  const std::unique_ptr<QKeyEvent> copy = CopyOf(key);
  // A key the control does not take climbs to this window, which must not hand it on again.
  const QScopedValueRollback<bool> handing(delivering_, true);
  QCoreApplication::sendEvent(control, copy.get());
}

void Tfrmkeyboard::DeliverToEdit(QInputMethodEvent* event) {
  ui_->Edit1->setFocus();
  const std::unique_ptr<QEvent> copy(event->clone());
  const QScopedValueRollback<bool> handing(delivering_, true);
  QCoreApplication::sendEvent(ui_->Edit1, copy.get());
}

bool Tfrmkeyboard::eventFilter(QObject* watched, QEvent* event) {
  if (delivering_ || (watched != ui_->ListBox1 && watched != ui_->Edit1)) return QWidget::eventFilter(watched, event);
  if (event->type() == QEvent::KeyPress) {
    // The wizard sees every key before its controls. The control's own handling runs here,
    // so that a key it does not take never climbs to the window as if the grab had sent it.
    if (!FormKeyDown(*static_cast<QKeyEvent*>(event), static_cast<QWidget*>(watched))) {
      const QScopedValueRollback<bool> handing(delivering_, true);
      static_cast<QObject*>(watched)->event(event);
    }
    event->accept();
    return true;
  }
  // Text an input method composed while the list had the focus goes on in the edit box,
  // not into the list's own search.
  if (event->type() == QEvent::InputMethod && watched == ui_->ListBox1) {
    DeliverToEdit(static_cast<QInputMethodEvent*>(event));
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void Tfrmkeyboard::keyPressEvent(QKeyEvent* event) {
  // Keys reach the window itself while its grab takes them (before it is active) or while
  // none of its controls has the focus; one that a control passed on is done with.
  if (delivering_) {
    event->ignore();
    return;
  }
  TakeKey(*event);
}

void Tfrmkeyboard::inputMethodEvent(QInputMethodEvent* event) {
  if (isVisible() && !delivering_) DeliverToEdit(event);
}

bool Tfrmkeyboard::OtherWindowEvent(QWidget* widget, QEvent* event) {
  switch (event->type()) {
    case QEvent::ShortcutOverride:
      event->accept();
      return true;
    case QEvent::KeyPress:
      if (isVisible()) {
        TakeKey(*static_cast<QKeyEvent*>(event));
      } else {
        pending_.push_back(CopyOf(*static_cast<QKeyEvent*>(event)));
      }
      return true;
    case QEvent::KeyRelease:
      return true;
    case QEvent::InputMethod:
      if (!isVisible()) return false;
      DeliverToEdit(static_cast<QInputMethodEvent*>(event));
      return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
      // The user's, not the program's own.
      return event->spontaneous();
    case QEvent::Close:
      if (!event->spontaneous()) return false;
      event->ignore();
      return true;
    case QEvent::WindowActivate:
      if (widget->isWindow() && isVisible())
        QMetaObject::invokeMethod(this, &Tfrmkeyboard::TakeBackActivation, Qt::QueuedConnection);
      return false;
    default:
      return false;
  }
}

void Tfrmkeyboard::TakeBackActivation() {
  if (!isVisible() || isActiveWindow()) return;
  raise();
  activateWindow();
}

void Tfrmkeyboard::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && keyboardGrabber() == this) releaseKeyboard();
  QWidget::changeEvent(event);
}

void Tfrmkeyboard::hideEvent(QHideEvent* event) {
  if (keyboardGrabber() == this) releaseKeyboard();
  qApp->removeEventFilter(otherWindows_);
  pending_.clear();
  QWidget::hideEvent(event);
}

void Tfrmkeyboard::Edit1Change(const QString& text) {
  model_.TextChanged(text.toStdString());
  if (!model_.Open) return;
  if (model_.SelectLast) {
    QApplication::beep();
    ui_->Edit1->setSelection(static_cast<int>(text.size()) - 1, 1);
  }
  ShowLines();
}

void Tfrmkeyboard::ShowLines() {
  QListWidget* list = ui_->ListBox1;
  const QSignalBlocker block(list);
  list->clear();
  for (const TWizardLine& line : model_.Lines()) list->addItem(QString::fromStdString(line.Text));
  list->setCurrentRow(model_.Selected);
  list->setVisible(model_.ListVisible);
}

void Tfrmkeyboard::ChooseLine() {
  model_.Selected = ui_->ListBox1->currentRow();
  model_.Choose();
}

}  // namespace qerno::mainwin

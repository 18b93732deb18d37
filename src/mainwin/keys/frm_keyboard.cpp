#include "mainwin/keys/frm_keyboard.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>

#include "ui_frm_keyboard.h"

namespace qerno::mainwin {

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
  setWindowModality(Qt::ApplicationModal);
  ui_->ListBox1->setVisible(false);
  connect(ui_->Edit1, &QLineEdit::textEdited, this, &Tfrmkeyboard::Edit1Change);
  connect(ui_->Edit1, &QLineEdit::returnPressed, this, &Tfrmkeyboard::ChooseLine);
  connect(ui_->ListBox1, &QListWidget::itemActivated, this, [this] { ChooseLine(); });
  connect(ui_->ListBox1, &QListWidget::currentRowChanged, this, [this](int row) { model_.Selected = row; });
  connect(ui_->SpeedButton1, &QToolButton::clicked, this, [this] { hide(); });
  ui_->ListBox1->installEventFilter(this);
}

bool Tfrmkeyboard::eventFilter(QObject* watched, QEvent* event) {
  // Typing while the list has the focus goes on in the edit box, not into the list's own
  // search.
  if (watched == ui_->ListBox1 && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool listKey = key->key() == Qt::Key_Up || key->key() == Qt::Key_Down || key->key() == Qt::Key_Return ||
                         key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape ||
                         key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown;
    if (!listKey && !key->text().isEmpty()) {
      ui_->Edit1->setFocus();
      if (!ui_->Edit1->text().isEmpty()) TypeIntoEdit(key->text());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

Tfrmkeyboard::~Tfrmkeyboard() = default;

QLineEdit* Tfrmkeyboard::Edit1() const { return ui_->Edit1; }
QListWidget* Tfrmkeyboard::ListBox1() const { return ui_->ListBox1; }

void Tfrmkeyboard::OpenWith(const QString& typed, const QPoint& bottomRight) {
  if (isVisible()) {
    TypeIntoEdit(typed);
    return;
  }
  model_.Activate();
  ui_->Edit1->clear();
  ui_->ListBox1->clear();
  ui_->ListBox1->setVisible(false);
  // At the window's right edge above its status bar, but never off the screen.
  QPoint at(bottomRight.x() - width(), bottomRight.y() - height());
  if (const QScreen* screen = QGuiApplication::screenAt(bottomRight) ? QGuiApplication::screenAt(bottomRight)
                                                                     : QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width() + 1)));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - height() + 1)));
  }
  move(at);
  show();
  raise();
  activateWindow();
  // Until the window has the keyboard, keys would still go to the main window, which the
  // open wizard blocks: they would be lost. A display without a window manager hands the
  // focus over late; the grab takes the keys meanwhile and ends when the window is active.
  if (!isActiveWindow()) grabKeyboard();
  ui_->Edit1->setFocus();
  ui_->Edit1->setText(typed);
  Edit1Change(typed);
}

void Tfrmkeyboard::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && keyboardGrabber() == this) releaseKeyboard();
  QWidget::changeEvent(event);
}

void Tfrmkeyboard::hideEvent(QHideEvent* event) {
  if (keyboardGrabber() == this) releaseKeyboard();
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

void Tfrmkeyboard::TypeIntoEdit(const QString& text) {
  // Not the key event itself: while the window is not active (a display without a window
  // manager may never make it so) the edit box does not take it, the event comes back to
  // this window, and sending it on again would never end.
  ui_->Edit1->insert(text);
  Edit1Change(ui_->Edit1->text());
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

void Tfrmkeyboard::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
      if (!ui_->ListBox1->hasFocus()) {
        ui_->ListBox1->setFocus();
        return;
      }
      break;
    case Qt::Key_Escape:
      hide();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Taken by the grab before the edit box or the list had the focus.
      if (!ui_->Edit1->hasFocus() && !ui_->ListBox1->hasFocus()) {
        ChooseLine();
        return;
      }
      break;
    default:
      if (!ui_->Edit1->hasFocus() && !event->text().isEmpty()) {
        ui_->Edit1->setFocus();
        if (!ui_->Edit1->text().isEmpty()) TypeIntoEdit(event->text());
        return;
      }
      break;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace qerno::mainwin

#pragma once
// Tfrmkeyboard: the keyboard wizard's window ("键盘精灵"), borderless and always on top,
// modal while open. It shows the wizard model's list and forwards the edit box, the list's
// Enter and double click, the arrows and Esc.
#include <QWidget>

#include <memory>
#include <vector>

#include "mainwin/keys/keyboard_wizard.h"

namespace Ui {
class frmkeyboard;
}

class QKeyEvent;
class QListWidget;
class QLineEdit;

namespace qerno::mainwin {

class Tfrmkeyboard : public QWidget {
  Q_OBJECT

 public:
  explicit Tfrmkeyboard(TKeyboardWizard::THooks hooks, QWidget* parent = nullptr);
  ~Tfrmkeyboard() override;

  // Opens the wizard with its bottom right corner at `bottomRight` (global) once the key
  // that asks for it has been handled; the key itself, as typed, is the edit box's first
  // character. Keys typed for the program meanwhile, and while it is open, go on in the
  // wizard in the order typed.
  void OpenWith(const QKeyEvent& first, const QPoint& bottomRight);
  TKeyboardWizard& Model() { return model_; }
  QLineEdit* Edit1() const;
  QListWidget* ListBox1() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void ShowNow();
  // The wizard's own key preview of a key for the control `focused`: true when the key is
  // done with.
  bool FormKeyDown(const QKeyEvent& key, const QWidget* focused);
  // A key that reached the wizard anywhere but at the control that has (or, before the
  // window is active, will have) its focus.
  void TakeKey(const QKeyEvent& key);
  // The key event itself to a control of the wizard, as if typed there.
  void Deliver(QWidget* control, const QKeyEvent& key);
  void DeliverToEdit(QInputMethodEvent* event);
  // While the wizard is open the rest of the program takes no input, as under any modal
  // window, but what is typed for it goes on in the wizard.
  bool OtherWindowEvent(QWidget* widget, QEvent* event);
  // An activation that another window of the program took while the wizard is open
  // comes back to it, as to any modal window.
  void TakeBackActivation();
  void Edit1Change(const QString& text);
  void ShowLines();
  void ChooseLine();

  class TOtherWindows;

  std::unique_ptr<Ui::frmkeyboard> ui_;
  TKeyboardWizard model_;
  TOtherWindows* otherWindows_ = nullptr;  // a child; on the application while open
  std::vector<std::unique_ptr<QKeyEvent>> pending_;  // typed before the window was shown
  QPoint openAt_;
  bool delivering_ = false;
};

}  // namespace qerno::mainwin

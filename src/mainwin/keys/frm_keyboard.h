#pragma once
// Tfrmkeyboard: the keyboard wizard's window ("键盘精灵"), borderless and always on top,
// modal while open. It shows the wizard model's list and forwards the edit box, the list's
// Enter and double click, the arrows and Esc.
#include <QWidget>

#include <memory>

#include "mainwin/keys/keyboard_wizard.h"

namespace Ui {
class frmkeyboard;
}

class QListWidget;
class QLineEdit;

namespace qerno::mainwin {

class Tfrmkeyboard : public QWidget {
  Q_OBJECT

 public:
  explicit Tfrmkeyboard(TKeyboardWizard::THooks hooks, QWidget* parent = nullptr);
  ~Tfrmkeyboard() override;

  // Opens the wizard with its bottom right corner at `bottomRight` (global) and the typed
  // text as the edit box's first characters. While it is open already (keys typed on the
  // main window before the wizard had the keyboard) the text goes on in the edit box.
  void OpenWith(const QString& typed, const QPoint& bottomRight);
  TKeyboardWizard& Model() { return model_; }
  QLineEdit* Edit1() const;
  QListWidget* ListBox1() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Edit1Change(const QString& text);
  // A key typed outside the edit box goes on in it, as if typed there.
  void TypeIntoEdit(const QString& text);
  void ShowLines();
  void ChooseLine();

  std::unique_ptr<Ui::frmkeyboard> ui_;
  TKeyboardWizard model_;
};

}  // namespace qerno::mainwin

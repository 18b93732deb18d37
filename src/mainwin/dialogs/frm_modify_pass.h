#pragma once
// TfrmModifyPass: the password change dialog ("修改密码"). The typed passwords are checked
// here; the exchange with the site runs off the GUI thread and the dialog closes when its
// answer has been shown.
#include <QDialog>

#include <memory>
#include <optional>

#include "mainwin/dialogs/password_change.h"

namespace Ui {
class frmModifyPass;
}

namespace qerno::channel {
class IMessageBoxes;
}

namespace qerno::mainwin {

class TfrmModifyPass : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmModifyPass(channel::IMessageBoxes& boxes, QWidget* parent = nullptr);
  ~TfrmModifyPass() override;
  Ui::frmModifyPass& Form() { return *ui_; }

  // Where the request goes; unset: the current site's text port.
  std::optional<channel::TTextQueryTarget> Target;

  // FormActivate: the three edits emptied.
  void FormActivate();
  void Button1Click();
  bool Busy() const { return changer_.Busy(); }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Finished(const TPassChangeResult& result);

  std::unique_ptr<Ui::frmModifyPass> ui_;
  channel::IMessageBoxes& boxes_;
  TPasswordChanger changer_;
};

}  // namespace qerno::mainwin

/*
 * Collects the old password and the new one typed twice, checks them, and hands them to a changer
 * that does the exchange with the server. Button1Click starts the exchange and Finished ends it by
 * showing the answer, emptying the edits and closing the dialog. While the changer is busy,
 * further clicks do nothing.
 */
#include "mainwin/dialogs/frm_modify_pass.h"

#include <QKeyEvent>

#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/ui/message_boxes.h"
#include "ui_frm_modify_pass.h"

namespace qerno::mainwin {

namespace {
constexpr const char* kTitle = "修改密码";
}

TfrmModifyPass::TfrmModifyPass(channel::IMessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::frmModifyPass>()), boxes_(boxes) {
  ui_->setupUi(this);
  for (QLineEdit* edit : {ui_->edtOldPass, ui_->edtNewPass, ui_->edtPassRepeat}) edit->installEventFilter(this);
  connect(ui_->Button1, &QPushButton::clicked, this, &TfrmModifyPass::Button1Click);
  connect(ui_->Button2, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmModifyPass::~TfrmModifyPass() = default;

// Runs on each showing, so passwords typed and then cancelled don't reappear.
void TfrmModifyPass::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

void TfrmModifyPass::FormActivate() {
  ui_->edtOldPass->clear();
  ui_->edtNewPass->clear();
  ui_->edtPassRepeat->clear();
  ui_->edtOldPass->setFocus();
}

bool TfrmModifyPass::eventFilter(QObject* watched, QEvent* event) {
  // Enter released moves on: old -> new -> repeat -> 确认.
  if (event->type() == QEvent::KeyRelease) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // The tests compare the edit that got the key, not the one that now has the focus, so one
      // release moves a single step.
      if (watched == ui_->edtOldPass) ui_->edtNewPass->setFocus();
      if (watched == ui_->edtNewPass) ui_->edtPassRepeat->setFocus();
      if (watched == ui_->edtPassRepeat) ui_->Button1->setFocus();
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmModifyPass::Button1Click() {
  if (changer_.Busy()) return;
  const std::string oldPass = ui_->edtOldPass->text().toStdString();
  const std::string newPass = ui_->edtNewPass->text().toStdString();
  const std::string repeat = ui_->edtPassRepeat->text().toStdString();
  // Both refusals return before the button is disabled and leave the edits filled for correction.
  switch (CheckPasswordChange(channel::UserName, oldPass, newPass, repeat)) {
    case TPassCheck::kMismatch:
      // The dialog stays open so that the user can type the repetition again.
      boxes_.Show(this, channel::IMessageBoxes::TIcon::kError, kTitle, kPassMismatchText);
      return;
    case TPassCheck::kBadChars:
      boxes_.Show(this, channel::IMessageBoxes::TIcon::kError, kTitle, kPassRefusedCharsText);
      return;
    case TPassCheck::kOk:
      break;
  }
  ui_->Button1->setEnabled(false);
  // Read at each click, so a Target set after construction still counts.
  const channel::TTextQueryTarget target = Target ? *Target : channel::CurrentTextQueryTarget();
  changer_.Start(target, channel::UserName, oldPass, newPass, [this](const TPassChangeResult& result) {
    Finished(result);
  });
}

void TfrmModifyPass::Finished(const TPassChangeResult& result) {
  ui_->Button1->setEnabled(true);
  // Without a reply a fixed text stands in for the server's answer.
  boxes_.Show(this, channel::IMessageBoxes::TIcon::kQuestion, kTitle,
              result.replied ? result.reply : std::string(kPassServerRefusedText));
  ui_->edtOldPass->clear();
  ui_->edtNewPass->clear();
  ui_->edtPassRepeat->clear();
  // Accepted means that the exchange has ended, not that the password was changed: the same path
  // serves a missing reply.
  accept();
}

}  // namespace qerno::mainwin

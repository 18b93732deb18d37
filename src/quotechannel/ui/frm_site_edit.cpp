/*
 * Edits one site's name, address, login and DNS switch. The caller fills the dialog with
 * SetValues, runs it and reads Values once it was accepted; nothing is stored here.
 */
#include "quotechannel/ui/frm_site_edit.h"

#include "quotechannel/protocol/site_settings.h"
#include "quotechannel/ui/message_boxes.h"
#include "ui_frm_site_edit.h"

namespace qerno::channel {

TfrmSiteEdit::TfrmSiteEdit(IMessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), ui_(new Ui::frmSiteEdit), boxes_(boxes) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  connect(ui_->Button1, &QPushButton::clicked, this, &TfrmSiteEdit::accept);
  connect(ui_->Button2, &QPushButton::clicked, this, &TfrmSiteEdit::reject);
  // Enter moves on to the next field, as in a paper form.
  for (auto* edit : {ui_->edtSiteName, ui_->EdtSiteAddress, ui_->EdtUserName, ui_->EdtPasswd})
    connect(edit, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });
}

TfrmSiteEdit::~TfrmSiteEdit() = default;

void TfrmSiteEdit::SetValues(const TSiteEditValues& values) {
  ui_->edtSiteName->setText(QString::fromStdString(values.name));
  ui_->EdtSiteAddress->setText(QString::fromStdString(values.address));
  ui_->EdtUserName->setText(QString::fromStdString(values.user));
  // The password bytes are kept beside the text made from them, because Values passes both the
  // edited text and these bytes to PasswordBytes. Setting the text without updating shownPassword_
  // would pair it with the bytes of an earlier password.
  shownPassword_ = values.password;
  ui_->EdtPasswd->setText(QString::fromStdString(PasswordText(values.password)));
  ui_->CheckBox1->setChecked(values.useDns);
}

TSiteEditValues TfrmSiteEdit::Values() const {
  TSiteEditValues values;
  values.name = ui_->edtSiteName->text().toStdString();
  // Blanks around the address are cut off; name and user are taken as typed.
  values.address = ui_->EdtSiteAddress->text().trimmed().toStdString();
  values.user = ui_->EdtUserName->text().toStdString();
  values.password = PasswordBytes(ui_->EdtPasswd->text().toStdString(), shownPassword_);
  values.useDns = ui_->CheckBox1->isChecked();
  return values;
}

void TfrmSiteEdit::accept() {
  const std::string name = ui_->edtSiteName->text().toStdString();
  // An empty name is let through, as TfrmSetupSite takes it for nothing to save. A name that
  // IsValidSiteName refuses keeps the dialog open with the text selected.
  if (!name.empty() && !IsValidSiteName(name)) {
    boxes_.Show(this, IMessageBoxes::TIcon::kError, "错误", kSiteNameErrorText);
    ui_->edtSiteName->setFocus();
    ui_->edtSiteName->selectAll();
    return;
  }
  QDialog::accept();
}

}  // namespace qerno::channel

/*
 * Asks for the name of a special page and which of indicator, period and code are bound to it.
 * Prepare fills in a proposed name, and the save button checks the name before handing the whole
 * request to OnSave. The dialog stores nothing and does not close itself on saving; both are left
 * to the handler.
 */
#include "mainwin/pages/form_page_special_cfg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "quotechannel/ui/message_boxes.h"
#include "ui_form_page_special_cfg.h"

namespace qerno::mainwin {

TForm_Page_SpecialCfg::TForm_Page_SpecialCfg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::Form_Page_SpecialCfg>()) {
  ui_->setupUi(this);
  connect(ui_->Button_Save, &QPushButton::clicked, this, [this] { Button_SaveClick(); });
}

TForm_Page_SpecialCfg::~TForm_Page_SpecialCfg() = default;

void TForm_Page_SpecialCfg::Prepare(const std::string& pageCaption) {
  SetPageName(ProposedSpecialPageName(pageCaption));
}

// Reads the widgets as they stand, without checking the name; Button_SaveClick does that first.
TSpecialPageRequest TForm_Page_SpecialCfg::Request() const {
  TSpecialPageRequest request;
  request.Name = PageName();
  request.BindIndicator = ui_->CheckBox_Bind_ZB->isChecked();
  request.BindCode = ui_->CheckBox_Bind_Code->isChecked();
  request.BindPeriod = ui_->CheckBox_Bind_ZQ->isChecked();
  return request;
}

std::string TForm_Page_SpecialCfg::PageName() const { return ui_->Edit_PageName->text().toStdString(); }

void TForm_Page_SpecialCfg::SetPageName(const std::string& name) {
  ui_->Edit_PageName->setText(QString::fromStdString(name));
}

// The order is indicator, period, code; as all three are bool, swapped arguments would compile
// unnoticed.
void TForm_Page_SpecialCfg::SetBindings(bool indicator, bool period, bool code) {
  ui_->CheckBox_Bind_ZB->setChecked(indicator);
  ui_->CheckBox_Bind_ZQ->setChecked(period);
  ui_->CheckBox_Bind_Code->setChecked(code);
}

void TForm_Page_SpecialCfg::Button_SaveClick() {
  if (const auto error = SpecialPageNameError(PageName())) {
    channel::IMessageBoxes& boxes = Boxes ? *Boxes : channel::DefaultMessageBoxes();
    boxes.Show(this, channel::IMessageBoxes::TIcon::kError, "错误", *error);
    // The refused name is selected and focused, so typing replaces it at once.
    ui_->Edit_PageName->selectAll();
    ui_->Edit_PageName->setFocus();
    return;
  }
  if (OnSave) OnSave(Request());
}

}  // namespace qerno::mainwin

/*
 * Each button hands its input to model_, and ShowLines then rebuilds the list box from
 * model_.Lines(); the constructor loads nothing, so Open comes before the dialog is shown.
 */
#include "pagemodules/ui/frm_min_setup.h"

#include "ui_frm_min_setup.h"

namespace qerno::pagemodules {

TfrmMinSetup::TfrmMinSetup(QWidget* parent) : QDialog(parent), ui_(new Ui::frmMinSetup) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  Messages = quotetable::ModalMessages(this);
  ui_->SpinEdit1->setRange(0, kMaxPeriodCount);
  connect(ui_->Button1, &QPushButton::clicked, this, [this] {
    if (model_.Add(ui_->SpinEdit1->value(), ui_->ComboBox1->currentIndex())) ShowLines();
  });
  connect(ui_->Button2, &QPushButton::clicked, this, [this] {
    // With no row selected currentRow() is -1, and Delete gets it as it is. The rows are rebuilt
    // whether or not a text came back.
    const std::string text = model_.Delete(ui_->lstboxPeriod->currentRow());
    if (!text.empty() && Messages.Show) Messages.Show(text, windowTitle().toStdString());
    ShowLines();
  });
}

TfrmMinSetup::~TfrmMinSetup() = default;

void TfrmMinSetup::Open() {
  model_.Load();
  ShowLines();
}

void TfrmMinSetup::ShowLines() {
  ui_->lstboxPeriod->clear();
  for (const auto& line : model_.Lines()) ui_->lstboxPeriod->addItem(QString::fromStdString(line));
}

}  // namespace qerno::pagemodules

/*
 * Passes what the user enters in a fixed-size dialog to the model and redraws the widgets from it
 * after an add, a delete or a fresh read. The model calls back through the host methods to show
 * texts, ask, move the focus and send commands. Open comes before showing the dialog, as the
 * constructor fills in nothing.
 */
#include "quotetable/ui/form_sel_file_config.h"

#include <QKeyEvent>
#include <QLineEdit>

#include "ui_form_sel_file_config.h"

namespace qerno::quotetable {

TForm_SelFileConfig::TForm_SelFileConfig(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), ui_(new Ui::Form_SelFileConfig), model_(*this) {
  ui_->setupUi(this);
  setFixedSize(291, 309);
  Messages = ModalMessages(this);
  // Key releases are watched on the box and on its line edit, which is null when the box is not
  // editable.
  ui_->ComboBox_SelFile->installEventFilter(this);
  if (ui_->ComboBox_SelFile->lineEdit()) ui_->ComboBox_SelFile->lineEdit()->installEventFilter(this);
  connect(ui_->Button_ADD, &QPushButton::clicked, this, [this] {
    // The prefix goes in first, so the model holds the one on screen when Add runs.
    model_.SetPrefixText(ui_->ComboBox_SelFile->currentText().toStdString());
    model_.Add(ui_->Edit_SelFileName->text().toStdString());
    ShowModel();
  });
  connect(ui_->Button_Del, &QPushButton::clicked, this, [this] {
    const auto selected = ui_->ListBox_SelFile->selectedItems();
    // Row -1 stands for no selection.
    model_.Delete(selected.isEmpty() ? -1 : ui_->ListBox_SelFile->row(selected.front()));
    ShowModel();
  });
}

TForm_SelFileConfig::~TForm_SelFileConfig() = default;

void TForm_SelFileConfig::Open() {
  model_.Open();
  ShowModel();
}

void TForm_SelFileConfig::ShowModel() {
  ui_->ListBox_SelFile->clear();
  for (const auto& block : model_.Blocks()) ui_->ListBox_SelFile->addItem(QString::fromStdString(block));
  ui_->ComboBox_SelFile->clear();
  for (const auto& prefix : model_.Prefixes()) ui_->ComboBox_SelFile->addItem(QString::fromStdString(prefix));
  // Clearing and refilling the box changes its edit text, so the model's prefix is put back last.
  ui_->ComboBox_SelFile->setEditText(QString::fromStdString(model_.PrefixText()));
}

bool TForm_SelFileConfig::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyRelease) {
    model_.PrefixKeyUp();
    ui_->ComboBox_SelFile->setEditText(QString::fromStdString(model_.PrefixText()));
  }
  return QDialog::eventFilter(watched, event);
}

void TForm_SelFileConfig::Message(const std::string& text, const std::string& caption) {
  if (Messages.Show) Messages.Show(text, caption);
}

// Without an Ask function the answer is no.
bool TForm_SelFileConfig::Ask(const std::string& text, const std::string& caption) {
  return Messages.Ask && Messages.Ask(text, caption);
}

void TForm_SelFileConfig::FocusName() { ui_->Edit_SelFileName->setFocus(); }
void TForm_SelFileConfig::FocusList() { ui_->ListBox_SelFile->setFocus(); }

void TForm_SelFileConfig::SendMainCommand(int command, long argument) {
  if (MainCommand) MainCommand(command, argument);
}

}  // namespace qerno::quotetable

/*
 * Edits composite instruments through a model that does the checking and storing. The fields are
 * gathered into one form record for adding or editing, and a double click on a name loads a record
 * back into them. Open() has to run before the dialog is shown, since it fills the names and the
 * leg lists. The model reaches back through the host interface to show messages, ask questions and
 * move the focus.
 */
#include "pagemodules/ui/form_set_mpz.h"

#include <QPushButton>

#include "ui_form_set_mpz.h"

namespace qerno::pagemodules {

namespace {
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }
}  // namespace

TForm_SetMPZ::TForm_SetMPZ(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), ui_(new Ui::Form_SetMPZ), model_(*this) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  Messages = quotetable::ModalMessages(this);
  // A paste takes no more than the record's field keeps.
  ui_->Memo_Math->SetMaxLength(static_cast<qsizetype>(kCompositeFormulaBytes) - 1);
  // The editor reports an over-long text through the same message path that the model uses.
  ui_->Memo_Math->TooLong = [this] { Message(kFormulaTooLongText); };
  for (QPushButton* button : {ui_->Button9, ui_->Button10, ui_->Button11, ui_->Button12, ui_->Button13, ui_->Button14}) {
    connect(button, &QPushButton::clicked, this, [this, button] {
      // The button's tag property, set in the form, picks the formula, which replaces the whole
      // text in the editor.
      ui_->Memo_Math->setPlainText(Q(QuickFormula(button->property("tag").toInt())));
    });
  }
  connect(ui_->Button_ADD, &QPushButton::clicked, this, [this] {
    // The names are listed again only when the model accepted the form; after a refusal the list
    // and its selection stay.
    if (model_.Add(FormOnScreen())) ShowNames();
  });
  connect(ui_->Button_EDIT, &QPushButton::clicked, this, [this] {
    if (model_.Edit(FormOnScreen())) ShowNames();
  });
  connect(ui_->Button_DEL, &QPushButton::clicked, this, [this] {
    // The row is -1 when nothing is selected, and it reaches the model as such. The list is
    // rebuilt whatever came of the deletion.
    model_.Delete(ui_->ListBox_Code->currentRow());
    ShowNames();
  });
  connect(ui_->ListBox_Code, &QListWidget::itemDoubleClicked, this, [this] { LoadSelected(); });
}

TForm_SetMPZ::~TForm_SetMPZ() = default;

void TForm_SetMPZ::Open() {
  model_.Open();
  ShowNames();
  for (QComboBox* legs : {ui_->ComboBox_TL_A, ui_->ComboBox_TL_B}) {
    legs->clear();
    // Both boxes list the model's lines in the model's order, so a box index is also the leg's
    // line number. Sorting or filtering a box would break FormOnScreen and LoadSelected.
    for (const auto& line : model_.LegLines()) legs->addItem(Q(line));
    legs->setCurrentIndex(legs->count() > 0 ? 0 : -1);
  }
}

void TForm_SetMPZ::ShowNames() {
  ui_->ListBox_Code->clear();
  for (const auto& name : model_.Names()) ui_->ListBox_Code->addItem(Q(name));
}

TCompositeForm TForm_SetMPZ::FormOnScreen() const {
  TCompositeForm form;
  form.Name = S(ui_->Edit_TL_Name->text());
  // An index of -1 stands for a leg that was not chosen.
  form.LegALine = ui_->ComboBox_TL_A->currentIndex();
  form.LegBLine = ui_->ComboBox_TL_B->currentIndex();
  form.Formula = S(ui_->Memo_Math->toPlainText());
  form.Decimals = ui_->SpinEdit1->value();
  return form;
}

void TForm_SetMPZ::LoadSelected() {
  const auto form = model_.Load(ui_->ListBox_Code->currentRow());
  // When nothing could be loaded, the fields keep what the user had typed.
  if (!form) return;
  ui_->Edit_TL_Name->setText(Q(form->Name));
  ui_->Memo_Math->setPlainText(Q(form->Formula));
  ui_->SpinEdit1->setValue(form->Decimals);
  ui_->ComboBox_TL_A->setCurrentIndex(form->LegALine);
  ui_->ComboBox_TL_B->setCurrentIndex(form->LegBLine);
}

void TForm_SetMPZ::Message(const std::string& text) {
  if (Messages.Show) Messages.Show(text, windowTitle().toStdString());
}

bool TForm_SetMPZ::Ask(const std::string& text, const std::string& caption) {
  // Without an Ask handler the answer is no, so a question never passes unanswered as a yes.
  return Messages.Ask && Messages.Ask(text, caption);
}

void TForm_SetMPZ::FocusName() { ui_->Edit_TL_Name->setFocus(); }
void TForm_SetMPZ::FocusFormula() { ui_->Memo_Math->setFocus(); }

}  // namespace qerno::pagemodules

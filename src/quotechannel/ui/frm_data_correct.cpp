/*
 * Shows the bar that TDataCorrectModel supplies, lets the user edit it and hands it back through
 * Apply. showEvent loads the bar into the widgets by way of SetForm; accept gathers them again
 * with Form and closes the dialog when the model takes the values. Widgets and
 * TDataCorrectForm::fields correspond by index alone through fields_, and the model's result names
 * a field by the same index.
 */
#include "quotechannel/ui/frm_data_correct.h"

#include <QKeyEvent>

#include "platform/ui/plain_text.h"
#include "ui_frm_data_correct.h"

namespace qerno::channel {

TfrmDataCorrect::TfrmDataCorrect(QWidget* parent) : QDialog(parent), ui_(new Ui::frmDataCorrect) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // The order must match TDataCorrectForm::fields: index 0 is edtTime, 4 is edtClose, 8 is
  // edtAvPrice. A swap here would read and write values under the wrong field.
  fields_ = {ui_->edtTime,  ui_->edtOpen,   ui_->edtHigh,    ui_->edtLow,     ui_->edtClose,
             ui_->edtAccVol, ui_->edtHoldVol, ui_->edtMoney, ui_->edtAvPrice};
  ui_->ComboBox1->setCurrentIndex(-1);
  resize(width(), sizeHint().height());
  connect(ui_->Button1, &QPushButton::clicked, this, &TfrmDataCorrect::accept);
  connect(ui_->Button2, &QPushButton::clicked, this, &TfrmDataCorrect::reject);
  connect(ui_->Edit1, &QLineEdit::textChanged, this,
          [this] { setWindowTitle(QString::fromStdString(model_.Caption())); });
  // Enter in any field moves on to the next one and goes no further.
  ui_->ComboBox1->installEventFilter(this);
  ui_->Edit1->installEventFilter(this);
  for (QLineEdit* edit : fields_) edit->installEventFilter(this);
}

TfrmDataCorrect::~TfrmDataCorrect() = default;

// Returning true consumes the key press, so Enter does not reach the dialog and press a default
// button on a half-edited form.
bool TfrmDataCorrect::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      focusNextChild();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmDataCorrect::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  LoadBar();
}

void TfrmDataCorrect::LoadBar() {
  // Without a bar the widgets keep what they show.
  if (auto form = model_.LoadBar()) SetForm(*form);
}

TDataCorrectForm TfrmDataCorrect::Form() const {
  TDataCorrectForm form;
  form.kind = ui_->ComboBox1->currentIndex();
  form.code = ui_->Edit1->text().toStdString();
  for (size_t i = 0; i < fields_.size(); ++i) form.fields[i] = fields_[i]->text().toStdString();
  return form;
}

void TfrmDataCorrect::SetForm(const TDataCorrectForm& form) {
  ui_->ComboBox1->setCurrentIndex(form.kind);
  ui_->Edit1->setText(QString::fromStdString(form.code));
  for (size_t i = 0; i < fields_.size(); ++i) fields_[i]->setText(QString::fromStdString(form.fields[i]));
}

QString TfrmDataCorrect::StatusText() const { return ui_->StatusBar1->currentMessage(); }

void TfrmDataCorrect::accept() {
  const auto result = model_.Apply(Form());
  ui_->StatusBar1->showMessage(platform::ShownText(QString::fromStdString(result.message)));
  // A field index moves the focus there, and a refused value is also selected for retyping: field
  // 2 with ok false marks edtHigh. A refusal without a field goes to ComboBox1. Without ok the
  // dialog stays open.
  if (result.field >= 0 && result.field < kCorrectFieldCount) {
    fields_[static_cast<size_t>(result.field)]->setFocus();
    if (!result.ok) fields_[static_cast<size_t>(result.field)]->selectAll();
  } else if (!result.ok) {
    ui_->ComboBox1->setFocus();
  }
  if (result.ok) QDialog::accept();
}

}  // namespace qerno::channel

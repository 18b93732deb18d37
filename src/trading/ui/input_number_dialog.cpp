/*
 * Runs a modal dialog that edits one price, with the number model as the source of its text and
 * limits. Typed text goes straight into the model; the spin buttons and the arrow keys step the
 * model first and then write its text back to the field. OK asks the model for a value and closes
 * the dialog only if it gets one. The function at the end builds the model from its arguments,
 * runs the dialog and hands the text back.
 */
#include "trading/ui/input_number_dialog.h"

#include <QKeyEvent>

#include "platform/ui/plain_text.h"
#include "ui_input_number_dialog.h"

namespace qerno::trading {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TInputNumberDialog::TInputNumberDialog(const std::string& caption, const std::string& prompt, TNumberInput model,
                                       QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::InputNumberDialog>()), model_(std::move(model)) {
  ui_->setupUi(this);
  // The prompt quotes the server's order numbers and prices.
  platform::MakeLabelsPlain(this);
  setWindowTitle(Q(caption));
  ui_->Label_Prompt->setText(Q(prompt));
  ui_->Label_Max->setText(Q(model_.MaximumText()));
  ui_->Label_Min->setText(Q(model_.MinimumText()));
  ui_->SpinEdit->setText(Q(model_.Text()));
  ui_->SpinEdit->selectAll();
  ui_->SpinEdit->installEventFilter(this);
  // Sized in the font's average letter width, as dialogs of this kind have always been.
  const QString letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const int w = fontMetrics().horizontalAdvance(letters) / 52;
  // Widths are quarters of the average letter width, and the + 2 rounds to the nearest pixel: with
  // w = 7 a button gets (350 + 2) / 4 = 88 for an exact 87.5.
  setFixedWidth((180 * w + 2) / 4);
  ui_->Label_Prompt->setMaximumWidth((164 * w + 2) / 4);
  ui_->OKButton->setFixedWidth((50 * w + 2) / 4);
  ui_->CancelButton->setFixedWidth((50 * w + 2) / 4);
  // textEdited fires for the user's edits but not for setText, so the text written by Step does
  // not come back into the model.
  connect(ui_->SpinEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
    model_.SetText(text.toStdString());
    ui_->Label_Error->clear();
  });
  connect(ui_->SpinUp, &QToolButton::clicked, this, [this] { Step(1); });
  connect(ui_->SpinDown, &QToolButton::clicked, this, [this] { Step(-1); });
  connect(ui_->OKButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

TInputNumberDialog::~TInputNumberDialog() = default;

void TInputNumberDialog::Step(int direction) {
  model_.Step(direction);
  ui_->SpinEdit->setText(Q(model_.Text()));
  ui_->Label_Error->clear();
}

bool TInputNumberDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->SpinEdit && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      Step(key == Qt::Key_Up ? 1 : -1);
      // Returning true consumes the key, so the line edit does not handle it as well.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TInputNumberDialog::accept() {
  std::string message;
  // Each attempt overwrites value_, so a refused text also clears a price accepted before.
  value_ = model_.Accept(message);
  if (!value_) {
    ui_->Label_Error->setText(Q(message));
    return;
  }
  QDialog::accept();
}

bool InputNumberDialog(QWidget* parent, const std::string& caption, const std::string& prompt,
                       const std::string& maximum, std::string& value, const std::string& increment,
                       const std::string& minimum) {
  TInputNumberDialog dialog(caption, prompt, TNumberInput(maximum, value, increment, minimum), parent);
  // On cancel the caller's value keeps what it held.
  if (dialog.exec() != QDialog::Accepted || !dialog.Value()) return false;
  value = dialog.Model().Text();
  return true;
}

}  // namespace qerno::trading

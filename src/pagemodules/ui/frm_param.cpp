/*
 * Edits the three parameter texts of one indicator line at a time through model_. Open binds a
 * chart and fills the line list; choosing a line goes through SelectLine, and ShowParams copies
 * the model's texts into the boxes. Modify goes the other way, from the boxes to ParamTexts and on
 * to Apply. Text typed but not yet taken over by Modify is replaced when another line is chosen.
 */
#include "pagemodules/ui/frm_param.h"

#include <QKeyEvent>
#include <QMessageBox>

#include "platform/ui/plain_text.h"
#include "ui_frm_param.h"

namespace qerno::pagemodules {

TfrmParam::TfrmParam(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::frmParam>()) {
  ui_->setupUi(this);
  setFixedSize(160, 246);
  ShowMessage = [this](const QString& text) { platform::PlainBox(this, QMessageBox::Warning, windowTitle(), text); };
  for (QLineEdit* edit : {ui_->ledtParam1, ui_->ledtParam2, ui_->ledtParam3}) edit->installEventFilter(this);
  // activated comes only from the user's choice, so the clear() and setCurrentIndex() in Open do
  // not run SelectLine.
  connect(ui_->ComboBox_LineName, &QComboBox::activated, this, [this](int i) {
    model_.SelectLine(i);
    ShowParams();
  });
  connect(ui_->Button3, &QPushButton::clicked, this, [this] { Modify(); });
  // Saves the model without reading the boxes. exec() returns 1 from here and 2 from Button2,
  // which leaves Save out.
  connect(ui_->Button1, &QPushButton::clicked, this, [this] {
    model_.Save();
    done(1);
  });
  connect(ui_->Button2, &QPushButton::clicked, this, [this] { done(2); });
}

TfrmParam::~TfrmParam() = default;

bool TfrmParam::Open(charts::TEasyGraph& chart) {
  if (!model_.Open(chart)) return false;
  ui_->LabeledEdit1->setText(QString::fromStdString(model_.IndicatorName));
  ui_->ComboBox_LineName->clear();
  for (const std::string& name : model_.LineNames) ui_->ComboBox_LineName->addItem(QString::fromStdString(name));
  ui_->ComboBox_LineName->setCurrentIndex(0);
  ShowParams();
  return true;
}

void TfrmParam::ShowParams() {
  ui_->ledtParam1->setText(QString::fromStdString(model_.ParamTexts[0]));
  ui_->ledtParam2->setText(QString::fromStdString(model_.ParamTexts[1]));
  ui_->ledtParam3->setText(QString::fromStdString(model_.ParamTexts[2]));
}

void TfrmParam::Modify() {
  model_.ParamTexts = {ui_->ledtParam1->text().toStdString(), ui_->ledtParam2->text().toStdString(),
                       ui_->ledtParam3->text().toStdString()};
  // The boxes are not refilled after an error, so the typed text stays there to be corrected.
  if (const auto error = model_.Apply(); error && ShowMessage) ShowMessage(QString::fromStdString(*error));
}

bool TfrmParam::eventFilter(QObject* watched, QEvent* event) {
  // Enter in a parameter box moves on to the next control, as Tab does.
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Key_Enter is the keypad's key. Returning true keeps the press from the dialog, where it
    // could click the default button.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      focusNextChild();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace qerno::pagemodules

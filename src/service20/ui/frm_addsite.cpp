/*
 * A modal dialog that edits one site's name, address and port. Each change in a box is copied into
 * the model at once, so the OK button checks and Execute returns what the model holds, not the
 * widgets. A refused OK warns, puts the focus on the box at fault and leaves the dialog open.
 */
#include "service20/ui/frm_addsite.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QSignalBlocker>

#include "platform/ui/plain_text.h"
#include "ui_frm_addsite.h"

namespace qerno::service {
namespace {
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }
}  // namespace

Tfrm_addsite::Tfrm_addsite(QWidget* parent) : QDialog(parent), ui_(new Ui::frm_addsite) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  ShowWarning = [this](const std::string& text) { platform::PlainBox(this, QMessageBox::Warning, "确定", Q(text)); };
  connect(ui_->Edit1, &QLineEdit::textChanged, this, [this] { TakeFields(); });
  connect(ui_->Edit2, &QLineEdit::textChanged, this, [this] { TakeFields(); });
  connect(ui_->SpinEdit1, &QSpinBox::valueChanged, this, [this] { TakeFields(); });
  connect(ui_->Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(ui_->Button2, &QPushButton::clicked, this, &QDialog::reject);
  // Enter in a box moves on instead of closing the dialog.
  for (QWidget* box : {static_cast<QWidget*>(ui_->Edit1), static_cast<QWidget*>(ui_->Edit2),
                       static_cast<QWidget*>(ui_->SpinEdit1)}) {
    box->installEventFilter(this);
  }
}

// Defined here, where the generated form class is complete, because the unique_ptr must be able to
// delete it.
Tfrm_addsite::~Tfrm_addsite() = default;

bool Tfrm_addsite::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      focusNextChild();
      // Swallowed, since QDialog would otherwise answer Enter by clicking its default button.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void Tfrm_addsite::Fill(const std::string& caption, const std::string& name, int port, const std::string& ip) {
  setWindowTitle(Q(caption));
  // With the signals blocked, the model does not take a half-filled set of boxes; the one
  // TakeFields below copies them together. It also picks up the port as the spin box holds it,
  // after any limit to its range.
  const QSignalBlocker nameBlock(ui_->Edit1), ipBlock(ui_->Edit2), portBlock(ui_->SpinEdit1);
  ui_->Edit1->setText(Q(name));
  ui_->Edit2->setText(Q(ip));
  ui_->SpinEdit1->setValue(port);
  TakeFields();
  ui_->Edit1->setFocus();
}

void Tfrm_addsite::TakeFields() {
  model_.name = S(ui_->Edit1->text());
  model_.ip = S(ui_->Edit2->text());
  model_.port = ui_->SpinEdit1->value();
}

// name, port and ip are both input and output; on a cancel they keep the caller's values.
bool Tfrm_addsite::Execute(const std::string& caption, std::string& name, int& port, std::string& ip) {
  Fill(caption, name, port, ip);
  if (exec() != QDialog::Accepted) return false;
  name = model_.TrimmedName();
  ip = model_.TrimmedIp();
  port = model_.port;
  return true;
}

void Tfrm_addsite::Button1Click() {
  const TAddSiteModel::TProblem problem = model_.Check();
  if (problem == TAddSiteModel::TProblem::kNone) {
    accept();
    return;
  }
  if (ShowWarning) ShowWarning(TAddSiteModel::ProblemText(problem));
  (problem == TAddSiteModel::TProblem::kName ? ui_->Edit1 : ui_->Edit2)->setFocus();
}

}  // namespace qerno::service

/*
 * Shows proxy settings in a modal dialog and writes them back only when it is accepted. The
 * controls and model_ are kept in step: an edit runs TakeFields, which copies the controls into
 * the model and shows the problem it reports, if there is one. The handlers for the proxy kind and
 * the NTLM box then ask the model which edits to enable, so they must take the fields first.
 * Execute fills the controls, runs the dialog and applies the model to the caller's settings.
 */
#include "service20/ui/frm_proxyset.h"

#include <QKeyEvent>
#include <QSignalBlocker>

#include <memory>
#include <vector>

#include "platform/ui/plain_text.h"
#include "ui_frm_proxyset.h"

namespace qerno::service {

namespace {
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }
// A disabled edit is painted light blue.
const QColor kDisabledEdit(195, 228, 247);
}  // namespace

Tfrm_proxyset::Tfrm_proxyset(QWidget* parent) : QDialog(parent), ui_(new Ui::frm_proxyset) {
  ui_->setupUi(this);
  // What a proxy answered shows as it stands.
  platform::MakeLabelsPlain(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  ui_->lb_user->setText("用户名");
  connect(ui_->cb_proxy, &QComboBox::currentIndexChanged, this, [this] { cb_proxyChange(); });
  connect(ui_->ck_ntlm, &QCheckBox::toggled, this, [this] { ck_ntlmClick(); });
  for (QLineEdit* edit : {ui_->ed_domain, ui_->ed_ip, ui_->ed_port, ui_->ed_user, ui_->ed_pwd}) {
    connect(edit, &QLineEdit::textChanged, this, [this] { TakeFields(); });
  }
  connect(ui_->Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->Button2, &QPushButton::clicked, this, &QDialog::reject);
  // Enter moves on to the next control instead of closing the dialog.
  for (QWidget* control : {static_cast<QWidget*>(ui_->cb_proxy), static_cast<QWidget*>(ui_->ck_ntlm),
                           static_cast<QWidget*>(ui_->ed_ip), static_cast<QWidget*>(ui_->ed_port),
                           static_cast<QWidget*>(ui_->ed_user), static_cast<QWidget*>(ui_->ed_pwd)}) {
    control->installEventFilter(this);
  }
}

// Defined here because deleting ui_ needs the complete Ui::frm_proxyset, which the header only
// forward-declares.
Tfrm_proxyset::~Tfrm_proxyset() = default;

bool Tfrm_proxyset::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      focusNextChild();
      // Returning true swallows the key press, so QDialog never sees it and cannot click its
      // default button.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void Tfrm_proxyset::Fill(const TProxyConfig& settings) {
  TProxyDialogModel shown;
  shown.Load(settings);
  {
    // The controls are filled as a whole; the model takes them afterwards in one go.
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    for (QObject* control : std::initializer_list<QObject*>{ui_->cb_proxy, ui_->ck_ntlm, ui_->ed_domain, ui_->ed_ip,
                                                            ui_->ed_port, ui_->ed_user, ui_->ed_pwd}) {
      // With signals live, the first setter would run TakeFields while the other controls still
      // held their old values. The blockers last until the end of this block.
      blockers.push_back(std::make_unique<QSignalBlocker>(control));
    }
    ui_->cb_proxy->setCurrentIndex(shown.kind);
    ui_->ck_ntlm->setChecked(shown.ntlm);
    ui_->ed_domain->setText(Q(shown.domain));
    ui_->ed_ip->setText(Q(shown.address));
    ui_->ed_port->setText(Q(shown.port));
    ui_->ed_user->setText(Q(shown.user));
    ui_->ed_pwd->setText(Q(shown.password));
  }
  // The blocked setters triggered no handler, so this call brings model_, the problem text and the
  // enabled states up to date.
  cb_proxyChange();
}

bool Tfrm_proxyset::Execute(TProxyConfig& settings) {
  Fill(settings);
  if (exec() != QDialog::Accepted) return false;
  // TakeFields has run after each edit, so model_ already holds what the controls show.
  model_.Apply(settings);
  return true;
}

void Tfrm_proxyset::TakeFields() {
  model_.kind = ui_->cb_proxy->currentIndex();
  model_.ntlm = ui_->ck_ntlm->isChecked();
  model_.domain = S(ui_->ed_domain->text());
  model_.address = S(ui_->ed_ip->text());
  model_.port = S(ui_->ed_port->text());
  model_.user = S(ui_->ed_user->text());
  model_.password = S(ui_->ed_pwd->text());
  const std::string problem = model_.Problem();
  ui_->lb_problem->setText(Q(problem));
  // An empty problem text clears the label and enables OK; any other text keeps OK disabled.
  ui_->Button1->setEnabled(problem.empty());
}

void Tfrm_proxyset::Enable(QWidget* edit, bool enabled) {
  edit->setEnabled(enabled);
  QPalette palette = edit->palette();
  // Only the Disabled colour group changes, so an enabled edit keeps its usual background.
  palette.setColor(QPalette::Disabled, QPalette::Base, kDisabledEdit);
  edit->setPalette(palette);
}

void Tfrm_proxyset::cb_proxyChange() {
  TakeFields();
  ui_->ck_ntlm->setEnabled(model_.NtlmEnabled());
  const bool fields = model_.ProxyFieldsEnabled();
  for (QWidget* edit : {static_cast<QWidget*>(ui_->ed_ip), static_cast<QWidget*>(ui_->ed_port),
                        static_cast<QWidget*>(ui_->ed_user), static_cast<QWidget*>(ui_->ed_pwd)}) {
    Enable(edit, fields);
  }
  // The domain edit is set only there, so a change of proxy kind has to pass through it too.
  ck_ntlmClick();
}

void Tfrm_proxyset::ck_ntlmClick() {
  TakeFields();
  Enable(ui_->ed_domain, model_.DomainEnabled());
}

}  // namespace qerno::service

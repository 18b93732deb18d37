/*
 * Edits the name service and SOCKS5 proxy settings, tests either one and saves them. Fields and
 * ShowFields convert between the widgets and a TNetworkFields, which the tests and the save work
 * on. Both tests take a TTestRun first, so one runs at a time, and both are handed a callback on
 * closed_ that tells them the dialog has gone. done sets that flag and showEvent clears it for the
 * next showing.
 */
#include "quotechannel/ui/frm_network_setup.h"

#include <QEvent>
#include <QShowEvent>

#include "quotechannel/ui/message_boxes.h"
#include "ui_frm_network_setup.h"

namespace qerno::channel {

namespace {
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }
}  // namespace

TfrmNetWorkSetup::TfrmNetWorkSetup(IMessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), ui_(new Ui::frmNetWorkSetup), boxes_(boxes) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  nameService_.SetReplyHandler([this](const std::string& from) {
    boxes_.Show(this, IMessageBoxes::TIcon::kInformation, "提示", from + "测试成功");
  });
  connect(ui_->CheckBox1, &QCheckBox::toggled, this, &TfrmNetWorkSetup::ShowProxyGroup);
  connect(ui_->Button1, &QPushButton::clicked, this, &TfrmNetWorkSetup::Button1Click);
  connect(ui_->Button2, &QPushButton::clicked, this, &TfrmNetWorkSetup::Button2Click);
  connect(ui_->Button3, &QPushButton::clicked, this, &TfrmNetWorkSetup::Button3Click);
  connect(ui_->Button4, &QPushButton::clicked, this, &TfrmNetWorkSetup::reject);
  LoadFields();
}

TfrmNetWorkSetup::~TfrmNetWorkSetup() = default;

void TfrmNetWorkSetup::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !loaded_) LoadFields();
}

void TfrmNetWorkSetup::LoadFields() {
  ShowFields(LoadNetworkFields());
  // The load in the constructor runs while hidden and leaves loaded_ false, so the first
  // activation reads the settings again. After that it is true, and returning from a message box
  // does not overwrite what was typed.
  loaded_ = isVisible();
}

TNetworkFields TfrmNetWorkSetup::Fields() const {
  TNetworkFields fields;
  fields.dnsHost = S(ui_->edtDNSIP->text());
  fields.dnsPort = S(ui_->edtDNSPort->text());
  fields.sock5Enabled = ui_->CheckBox1->isChecked();
  fields.sock5Host = S(ui_->edtSock5IP->text());
  fields.sock5Port = S(ui_->edtSock5Port->text());
  fields.sock5User = S(ui_->Edit1->text());
  fields.sock5Password = S(ui_->Edit2->text());
  return fields;
}

void TfrmNetWorkSetup::ShowFields(const TNetworkFields& fields) {
  ui_->edtDNSIP->setText(Q(fields.dnsHost));
  ui_->edtDNSPort->setText(Q(fields.dnsPort));
  ui_->CheckBox1->setChecked(fields.sock5Enabled);
  ui_->edtSock5IP->setText(Q(fields.sock5Host));
  ui_->edtSock5Port->setText(Q(fields.sock5Port));
  ui_->Edit1->setText(Q(fields.sock5User));
  ui_->Edit2->setText(Q(fields.sock5Password));
  // setChecked emits toggled only on a change, so the group is also set here for a box that
  // already had the right state.
  ShowProxyGroup(fields.sock5Enabled);
}

void TfrmNetWorkSetup::ShowProxyGroup(bool shown) {
  ui_->GroupBox2->setVisible(shown);
  adjustSize();
}

// A test looks its host up with window messages running: the other test button and this
// one wait for it, and closing the dialog (保存, 取消) gives the test up without a word.
struct TfrmNetWorkSetup::TTestRun {
  // Only the run that got the pass touches the buttons. A refused one leaves them to the running
  // test, whose destructor enables them again on whichever return it takes.
  explicit TTestRun(TfrmNetWorkSetup& dialog) : dialog_(dialog), pass_(dialog.testRun_.Enter()) {
    if (pass_) dialog_.SetTestsEnabled(false);
  }
  ~TTestRun() {
    if (pass_) dialog_.SetTestsEnabled(true);
  }
  explicit operator bool() const { return static_cast<bool>(pass_); }

 private:
  TfrmNetWorkSetup& dialog_;
  platform::OneAtATime::Pass pass_;
};

void TfrmNetWorkSetup::SetTestsEnabled(bool enabled) {
  ui_->Button1->setEnabled(enabled);
  ui_->Button2->setEnabled(enabled);
}

void TfrmNetWorkSetup::done(int result) {
  // accept, reject and the close box all end in done, so setting the flag here covers them.
  closed_ = true;
  QDialog::done(result);
}

void TfrmNetWorkSetup::showEvent(QShowEvent* event) {
  closed_ = false;
  QDialog::showEvent(event);
}

void TfrmNetWorkSetup::Button1Click() {
  const TTestRun run(*this);
  if (!run) return;
  TNetworkFields fields = Fields();
  const std::string error = nameService_.Send(fields, [this] { return closed_; });
  // The test may return after the dialog has closed; then nothing is shown. run lives to the end
  // of the method, so the buttons stay disabled while the error box is open.
  if (error.empty() || closed_) return;
  ui_->edtDNSPort->setText(Q(fields.dnsPort));
  boxes_.Show(this, IMessageBoxes::TIcon::kError, "错误", error);
}

void TfrmNetWorkSetup::Button2Click() {
  const TTestRun run(*this);
  if (!run) return;
  TNetworkFields fields = Fields();
  setCursor(Qt::WaitCursor);
  const TProxyTestResult result = TestProxy(fields, kProxyTestTimeoutMs, [this] { return closed_; });
  // The cursor is restored before the early return, so an abandoned test does not leave the wait
  // cursor behind for the next showing.
  unsetCursor();
  if (result.abandoned || closed_) return;
  ui_->edtSock5Port->setText(Q(fields.sock5Port));
  boxes_.Show(this, result.supported ? IMessageBoxes::TIcon::kInformation : IMessageBoxes::TIcon::kError,
              result.supported ? "提示" : "错误", result.text);
}

void TfrmNetWorkSetup::Button3Click() {
  TNetworkFields fields = Fields();
  const std::string error = SaveNetworkFields(fields);
  // After a failed save the widgets take the fields as they stand after the call, and the dialog
  // stays open for correction.
  if (!error.empty()) {
    ShowFields(fields);
    boxes_.Show(this, IMessageBoxes::TIcon::kError, "错误", error);
    return;
  }
  accept();
}

}  // namespace qerno::channel

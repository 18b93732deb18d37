/*
 * Connects the template dialog's widgets to a `TTelStencilModel` and sends its registration.
 * Handlers that change the lists alter the model first and then call ShowModel, which rebuilds
 * both lists from it, so rows in the widgets match the model's indexes. Typing in the phone field
 * goes straight into the model. Register runs the GET through `runner_` and brings the answer back
 * to the GUI thread.
 */
#include "info/ui/form_tel_stencil.h"

#include <QMessageBox>

#include "info/sms_alert_requests.h"
#include "platform/gui_thread.h"
#include "platform/http_client.h"
#include "platform/ui/plain_text.h"
#include "ui_form_tel_stencil.h"

namespace qerno::info {

namespace {
QString Q(const std::string& text) { return QString::fromStdString(text); }

// The rows may come in any order, since Select and Clear sort them themselves.
std::vector<int> SelectedRows(const QListWidget* list) {
  std::vector<int> rows;
  for (const QListWidgetItem* item : list->selectedItems()) rows.push_back(list->row(item));
  return rows;
}
}  // namespace

TForm_TelStencil::TForm_TelStencil(QWidget* parent)
    : QDialog(parent),
      ui_(new Ui::Form_TelStencil),
      runner_([](std::function<void()> fn) { platform::PostToGui(std::move(fn)); }) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  model_.Load();
  for (const std::string& group : model_.Groups) ui_->ListBox_CodeType->addItem(Q(group));
  // The widgets are filled before the handlers are connected, so setting them up does not call
  // back into the model.
  ShowModel();
  connect(ui_->ListBox_CodeType, &QListWidget::currentRowChanged, this, [this](int row) {
    model_.ChooseGroup(row);
    ShowModel();
  });
  connect(ui_->Button_Sel, &QPushButton::clicked, this, [this] {
    model_.Select(SelectedRows(ui_->ListBox_Code));
    ShowModel();
  });
  connect(ui_->Button_CLS, &QPushButton::clicked, this, [this] {
    model_.Clear(SelectedRows(ui_->ListBox_Code_Sel));
    ShowModel();
  });
  // Builds the handler for both directions from a pointer to the model's method. ShowModel clears
  // the list and with it the current row, so the row the method returned is set afterwards, and
  // repeated clicks keep moving the same line.
  const auto move = [this](int (TTelStencilModel::*step)(int)) {
    return [this, step] {
      const int row = (model_.*step)(ui_->ListBox_Code_Sel->currentRow());
      ShowModel();
      ui_->ListBox_Code_Sel->setCurrentRow(row);
      ui_->ListBox_Code_Sel->setFocus();
    };
  };
  connect(ui_->Button_UP, &QPushButton::clicked, this, move(&TTelStencilModel::MoveUp));
  connect(ui_->Button_Down, &QPushButton::clicked, this, move(&TTelStencilModel::MoveDown));
  connect(ui_->Edit_Tel, &QLineEdit::textChanged, this, [this](const QString& text) { model_.Phone = text.toStdString(); });
  connect(ui_->Button_Save, &QPushButton::clicked, this, [this] {
    if (!model_.Save()) Message("保存失败：文件无法写入，或原有的 " + std::string(kTemplateFile) + " 过大无法读取（已保留）");
  });
  connect(ui_->Button_WebSave, &QPushButton::clicked, this, [this] { Register(); });
}

TForm_TelStencil::~TForm_TelStencil() = default;

void TForm_TelStencil::AddCodeAndShow(int32_t codeIndex) {
  model_.AddCode(codeIndex);
  ShowModel();
  // Blocks in the dialog's own event loop until the user closes it.
  exec();
}

void TForm_TelStencil::ShowModel() {
  ui_->ListBox_Code->clear();
  for (const std::string& line : model_.Codes) ui_->ListBox_Code->addItem(Q(line));
  ui_->ListBox_Code_Sel->clear();
  for (const std::string& line : model_.Chosen) ui_->ListBox_Code_Sel->addItem(Q(line));
  // Set only when it differs, because `setText` moves the cursor to the end and drops the undo
  // history.
  if (ui_->Edit_Tel->text().toStdString() != model_.Phone) ui_->Edit_Tel->setText(Q(model_.Phone));
}

void TForm_TelStencil::Message(const std::string& text) {
  if (MessageHook) return MessageHook(text);
  platform::PlainBox(this, QMessageBox::Information, "提示", Q(text));
}

void TForm_TelStencil::Register() {
  if (runner_.Busy()) return;
  std::string message;
  const std::optional<std::string> url = model_.RegistrationUrl(message);
  if (!url) {
    Message(message);
    // Relies on the exact wording RegistrationUrl uses for a bad phone number; any other failure
    // leaves the focus alone.
    if (message == "定制失败：电话号码不正确") {
      ui_->Edit_Tel->selectAll();
      ui_->Edit_Tel->setFocus();
    }
    return;
  }
  ui_->Button_WebSave->setEnabled(false);
  // Copied here so that the worker does not read the model while the user can still edit it.
  const std::string marketTel = model_.MarketTel;
  runner_.Start([this, url = *url, marketTel](platform::TcpClient&, const std::atomic<bool>& cancel) -> std::function<void()> {
    platform::HttpOptions options;
    options.connectTimeoutMs = kTemplateConnectTimeoutMs;
    options.cancel = &cancel;
    const platform::HttpResult result = platform::HttpGet(url, kTemplateTimeoutMs, kSmsReplyMaxBytes, options);
    const bool answered = result.ok && result.status >= 200 && result.status < 300;
    const std::string text = TemplateReplyText(answered ? result.body : "-1", marketTel);
    // Widgets are touched only in this closure, which the runner posts to the GUI thread.
    return [this, text] {
      ui_->Button_WebSave->setEnabled(true);
      Message(text);
    };
  });
}

}  // namespace qerno::info

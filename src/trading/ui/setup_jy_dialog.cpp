#include "trading/ui/setup_jy_dialog.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QUrl>

#include <memory>
#include <vector>

#include "platform/ui/plain_text.h"
#include "ui_frm_setup_jy.h"

namespace qerno::trading {

namespace {
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }
}  // namespace

TfrmSetupJY::TfrmSetupJY(bool fileMode, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::frmSetupJY>()), list_(fileMode) {
  ui_->setupUi(this);
  auto& f = *ui_;
  connect(f.ListBox1, &QListWidget::currentTextChanged, this, [this](const QString& name) {
    if (name.isEmpty()) return;
    ui_->Edit1->setText(name);
    ui_->Edit_EntrustFile->setText(Q(list_.PathOf(S(name))));
  });
  connect(f.btnAdd, &QPushButton::clicked, this, [this] {
    const std::string message = list_.Add(S(ui_->Edit1->text().trimmed()), S(ui_->Edit_EntrustFile->text().trimmed()));
    if (!message.empty()) Inform(message);
    LoadProgramList();
  });
  connect(f.btnDelete, &QPushButton::clicked, this, [this] {
    QListWidgetItem* item = ui_->ListBox1->currentItem();
    const std::string message = list_.Remove(item ? S(item->text()) : std::string());
    if (!message.empty()) Inform(message);
    LoadProgramList();
  });
  connect(f.Button4, &QPushButton::clicked, this, [this] {
    QListWidgetItem* item = ui_->ListBox1->currentItem();
    const std::string message = list_.Replace(item ? S(item->text()) : std::string(), S(ui_->Edit1->text().trimmed()),
                                              S(ui_->Edit_EntrustFile->text().trimmed()));
    if (!message.empty()) Inform(message);
    LoadProgramList();
  });
  connect(f.Button1, &QPushButton::clicked, this, &QDialog::reject);
  connect(f.SpeedButton_OpenFile, &QToolButton::clicked, this, [this] {
    const QString file = QFileDialog::getOpenFileName(this, "委托程序");
    if (!file.isEmpty()) ui_->Edit_EntrustFile->setText(file);
  });
}

TfrmSetupJY::~TfrmSetupJY() = default;

void TfrmSetupJY::LoadProgramList() {
  const QSignalBlocker block(ui_->ListBox1);
  ui_->ListBox1->clear();
  for (const std::string& name : list_.Names()) ui_->ListBox1->addItem(Q(name));
}

void TfrmSetupJY::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  list_.Changed = false;
  LoadProgramList();
}

void TfrmSetupJY::Inform(const std::string& text) {
  if (informOverride) return informOverride(text);
  platform::PlainBox(this, QMessageBox::Information, windowTitle(), Q(text));
}

bool StartOrderProgram(const TOrderProgramEntry& entry, bool fileMode, QWidget* parent) {
  const TProgramLaunch launch = LaunchOf(entry, fileMode);
  switch (launch.kind) {
    case TProgramLaunch::TKind::kWebPage:
      return QDesktopServices::openUrl(QUrl(Q(launch.address), QUrl::StrictMode));
    case TProgramLaunch::TKind::kProgram: {
      // The companion trading program is offered once per run before another one starts.
      static bool askedThisRun = false;
      if (const auto companion = CompanionProgramToOffer(launch, askedThisRun);
          companion && QMessageBox::question(parent, "Qerno软件", kCompanionQuestion, QMessageBox::Yes | QMessageBox::No) ==
                           QMessageBox::Yes) {
        QProcess::startDetached(QString::fromStdString(companion->string()), {},
                                QString::fromStdString(companion->parent_path().string()));
      }
      // The program itself with an empty argument list: no shell reads the path. It runs
      // in its own folder; the current folder of this process is never changed.
      QProcess process;
      process.setProgram(QString::fromStdString(launch.program.string()));
      process.setArguments({});
      process.setWorkingDirectory(QString::fromStdString(launch.workingFolder.string()));
      return process.startDetached();
    }
    case TProgramLaunch::TKind::kRefused:
      platform::PlainBox(parent, QMessageBox::Critical, "错误", Q(launch.message));
      return false;
    case TProgramLaunch::TKind::kNothing:
      return false;
  }
  return false;
}

void InstallOrderProgramMenu(QMenu* menu, bool fileMode, QWidget* parent,
                             std::function<void(const std::string& key)> showServerText) {
  QAction* setup = menu->addAction("交易设置");
  QObject::connect(setup, &QAction::triggered, parent, [fileMode, parent] {
    TfrmSetupJY dialog(fileMode, parent);
    dialog.exec();
    // The menu is built once, at the start.
    if (dialog.List().Changed) QMessageBox::information(parent, "交易设置", "重新启动程序后完成设置！");
  });
  // The text entries of the menu, off while one of them waits for its text.
  auto textItems = std::make_shared<std::vector<QPointer<QAction>>>();
  for (const TOrderProgramMenuItem& entry : OrderProgramMenuItems(TOrderProgramList(fileMode).Entries())) {
    QAction* item = menu->addAction(Q(entry.caption));
    if (entry.f12) item->setShortcut(QKeySequence(Qt::Key_F12));
    const std::string key = entry.key;
    if (entry.textEntry) {
      textItems->push_back(item);
      QObject::connect(item, &QAction::triggered, parent, [key, fileMode, showServerText, textItems] {
        if (!showServerText) return;
        // The text is asked of the site with window events running: as 连接 does during a
        // login, the entries show that it runs, and F12 rests with them.
        const auto enable = [&textItems](bool on) {
          for (const QPointer<QAction>& text : *textItems) {
            if (text) text->setEnabled(on);
          }
        };
        enable(false);
        showServerText(TOrderProgramList(fileMode).PathOf(key));
        enable(true);
      });
      continue;
    }
    QObject::connect(item, &QAction::triggered, parent, [key, fileMode, parent] {
      // The path as stored now, not as it was when the menu was built.
      StartOrderProgram({key, TOrderProgramList(fileMode).PathOf(key)}, fileMode, parent);
    });
  }
}

}  // namespace qerno::trading

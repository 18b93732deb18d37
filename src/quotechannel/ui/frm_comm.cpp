/*
 * Shows the login state held by TLoginWindowModel and passes what the user does back to it.
 * Typing, ticks, clicks and site choices go to the model; the model answers through the
 * TLoginWindowUi overrides, and ModelChanged repaints the widgets from it. During that repaint
 * refreshing_ keeps the site list's own signals from being taken for a user's choice. The
 * constructor builds the widgets, then the openers, then the model, and then runs FormCreate; the
 * destructor runs FormDestroy while the widgets still exist.
 */
#include "quotechannel/ui/frm_comm.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include <utility>

#include "platform/ui/key_sink.h"
#include "platform/ui/plain_text.h"
#include "quotechannel/ui/frm_setup_site.h"
#include "quotechannel/ui/message_boxes.h"
#include "ui_frm_comm.h"

namespace qerno::channel {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// Shown until the program loads its own banner page into the top panel.
constexpr char kDefaultBanner[] =
    "<body style='margin:0'>"
    "<table width='100%' height='100' cellspacing='0' cellpadding='14' bgcolor='#1d4f91'><tr><td>"
    "<span style='color:#ffffff; font-size:20pt; font-weight:bold'>行情分析系统</span><br>"
    "<span style='color:#c9dcf5; font-size:10pt'>期货 · 证券 · 实时行情与技术分析</span>"
    "</td></tr></table></body>";

}  // namespace

TfrmComm::TfrmComm(IMainCommandSink* sink, IMessageBoxes& boxes, TLoginWindowHooks hooks,
                   TLoginWindowModel::Options options, QWidget* parent)
    : QDialog(parent), ui_(new Ui::frmComm), boxes_(boxes) {
  ui_->setupUi(this);
  // The site list's names and the site's login texts show as they stand.
  platform::MakeLabelsPlain(this);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  ui_->WebBrowser_Cap->setHtml(kDefaultBanner);
  ui_->ListView_Long->setColumnWidth(0, 122);
  // The chosen site is drawn in red, also while selected.
  ui_->ListView_Long->setStyleSheet(
      "QTreeWidget::item:selected { color: red; background: #dce8f7; }");
  ui_->chkboxAutoTB->setVisible(false);
  // 连接 greys while its login runs: a second Space must not press 盘后分析 after it.
  keySink_ = new platform::TKeySink(this);

  // The desktop opens the address itself: no shell ever sees it.
  urlOpener_ = [](const std::string& url) { QDesktopServices::openUrl(QUrl(Q(url), QUrl::StrictMode)); };
  // The result of exec() is ignored: the site selected in the dialog is returned however it was
  // closed.
  siteSetup_ = [this](QWidget* parentWidget) {
    TfrmSetupSite dialog(boxes_, parentWidget);
    dialog.exec();
    return dialog.SelectedName();
  };

  auto* copyAddress = new QAction(QStringLiteral("复制IP到剪切板"), ui_->Label1);
  copyAddress->setObjectName("N_Clipboard");
  ui_->Label1->addAction(copyAddress);
  ui_->Label1->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(copyAddress, &QAction::triggered, this,
          [this] { QGuiApplication::clipboard()->setText(Q(model_->ClipboardText())); });

  // model_ stays null until the constructor of TLoginWindowModel has returned, so a ModelChanged
  // called from inside it stops at its null check. The handlers below use model_ unchecked and are
  // therefore connected after this line.
  model_ = std::make_unique<TLoginWindowModel>(*this, sink, std::move(hooks), options);

  // The row index is the site index, as RefreshSites adds the sites in the model's order; no
  // current item becomes nullopt. Changes made by RefreshSites itself are dropped, or filling the
  // list would overwrite the model's selection.
  connect(ui_->ListView_Long, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (refreshing_) return;
    const int row = item ? ui_->ListView_Long->indexOfTopLevelItem(item) : -1;
    model_->SelectSite(row >= 0 ? std::optional<size_t>(static_cast<size_t>(row)) : std::nullopt);
  });
  // textEdited fires for typing but not for setText, so ModelChanged can write these fields
  // without the text coming back as an edit. The check boxes below use clicked for the same
  // reason: setChecked does not emit it.
  connect(ui_->edtUserName, &QLineEdit::textEdited, this, [this](const QString& text) { model_->SetAccount(S(text)); });
  connect(ui_->edtPassword, &QLineEdit::textEdited, this, [this](const QString& text) { model_->SetPasswordText(S(text)); });
  connect(ui_->edtUserName, &QLineEdit::returnPressed, this, [this] { ui_->edtPassword->setFocus(); });
  connect(ui_->edtPassword, &QLineEdit::returnPressed, this, [this] {
    if (ui_->Button1->isEnabled()) ui_->Button1->click();
  });
  connect(ui_->chkboxSavePass, &QCheckBox::clicked, this, [this](bool on) { model_->SetSavePassword(on); });
  connect(ui_->chkboxAutoTB, &QCheckBox::clicked, this, [this](bool on) { model_->SetAutoDownload(on); });
  connect(ui_->CheckBox_OutTimeAutoCon, &QCheckBox::clicked, this, [this](bool on) { model_->AutoReconnectClicked(on); });
  connect(ui_->CheckBox_AutoDemoCon, &QCheckBox::clicked, this, [this](bool on) { model_->AutoDemoConClicked(on); });
  connect(ui_->CheckBox_RealDownCode, &QCheckBox::clicked, this, [this](bool on) { model_->RealDownCodeClicked(on); });
  connect(ui_->Button1, &QPushButton::clicked, this, &TfrmComm::Button1Click);
  connect(ui_->Button2, &QPushButton::clicked, this, [this] { model_->Button2Click(); });
  connect(ui_->Button3, &QPushButton::clicked, this, &TfrmComm::Button3Click);
  connect(ui_->Button4, &QPushButton::clicked, this, [this] { model_->Button4Click(); });
  connect(ui_->Button_ConDemo, &QPushButton::clicked, this, [this] { model_->SpeedTestClick(); });
  connect(ui_->SpeedButton_GetNewIP, &QPushButton::clicked, this, [this] { model_->UpdateSiteListClick(); });

  model_->FormCreate();
  ModelChanged();
}

TfrmComm::~TfrmComm() {
  // The model still calls back into this view while it shuts down.
  model_->FormDestroy();
}

void TfrmComm::Button1Click() {
  // The edits are the truth at the moment of the press.
  model_->SetAccount(S(ui_->edtUserName->text()));
  model_->SetPasswordText(S(ui_->edtPassword->text()));
  model_->Button1Click();
}

// The dialog is passed as a callable, so the model decides when it runs; without a runner the name
// comes back empty.
void TfrmComm::Button3Click() {
  model_->SiteSetupClick([this] { return siteSetup_ ? siteSetup_(this) : std::string(); });
}

// Rebuilds the rows only when their count or a name differs. A new speed under the same names just
// rewrites column 1, so the existing items stay in place.
void TfrmComm::RefreshSites() {
  auto* list = ui_->ListView_Long;
  const auto& sites = model_->Sites();
  bool same = list->topLevelItemCount() == static_cast<int>(sites.size());
  // A count mismatch ends the loop before its first pass, so sites is not indexed past its end:
  // with 5 rows and 3 sites, same is already false.
  for (int i = 0; same && i < list->topLevelItemCount(); ++i)
    same = list->topLevelItem(i)->text(0) == Q(sites[static_cast<size_t>(i)].name);
  if (!same) {
    list->clear();
    for (const auto& site : sites) list->addTopLevelItem(new QTreeWidgetItem({Q(site.name), Q(site.speed)}));
  }
  const auto selected = model_->SelectedSite();
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    auto* item = list->topLevelItem(i);
    item->setText(1, Q(sites[static_cast<size_t>(i)].speed));
    // The chosen site stands out in red.
    const QColor colour = selected && *selected == static_cast<size_t>(i) ? QColor(Qt::red) : QColor(Qt::black);
    item->setForeground(0, colour);
    item->setForeground(1, colour);
  }
  if (selected) {
    list->setCurrentItem(list->topLevelItem(static_cast<int>(*selected)));
  } else {
    // Current item and selection are separate states in Qt, so both are reset when the model has
    // no site chosen.
    list->setCurrentItem(nullptr);
    list->clearSelection();
  }
  list->setFixedWidth(model_->SiteListWidth());
}

void TfrmComm::ModelChanged() {
  if (!model_) return;
  refreshing_ = true;
  RefreshSites();
  // setText moves the cursor to the end, so an unchanged text is left alone. Otherwise a letter
  // typed into the middle of the account would throw the cursor out of place when the model echoes
  // it.
  if (ui_->edtUserName->text() != Q(model_->Account())) ui_->edtUserName->setText(Q(model_->Account()));
  if (ui_->edtPassword->text() != Q(model_->PasswordText())) ui_->edtPassword->setText(Q(model_->PasswordText()));
  ui_->Label1->setText(Q(model_->ServerLabel()));
  ui_->Label4->setText(Q(model_->StatusText()));
  // A tooltip guesses from its text whether it is rich text, so the status goes through
  // PlainAsRich first.
  ui_->Label4->setToolTip(platform::PlainAsRich(Q(model_->StatusText())));
  ui_->Label_OutTimeAutoCon->setText(Q(model_->ReconnectText()));
  setWindowTitle(Q(model_->Caption()));
  keySink_->SetEnabled(ui_->Button1, model_->ConnectEnabled());
  keySink_->SetEnabled(ui_->Button_ConDemo, model_->SpeedTestEnabled());
  keySink_->SetEnabled(ui_->SpeedButton_GetNewIP, model_->SiteListUpdateEnabled());
  keySink_->SetEnabled(ui_->Button3, model_->SiteSetupEnabled());
  keySink_->SetEnabled(ui_->ListView_Long, model_->SiteListEnabled());
  ui_->chkboxSavePass->setChecked(model_->SavePassword());
  ui_->chkboxAutoTB->setChecked(model_->AutoDownload());
  ui_->chkboxAutoTB->setVisible(model_->AutoDownloadVisible());
  ui_->CheckBox_OutTimeAutoCon->setChecked(model_->AutoReconnect());
  ui_->CheckBox_AutoDemoCon->setChecked(model_->AutoDemoCon());
  ui_->CheckBox_RealDownCode->setChecked(model_->RealDownCode());
  refreshing_ = false;
}

// The model gives the text first and the title second; IMessageBoxes takes the title first, here
// and in Ask.
void TfrmComm::MessageBox(const std::string& text, const std::string& title, bool error) {
  boxes_.Show(this, error ? IMessageBoxes::TIcon::kError : IMessageBoxes::TIcon::kInformation, title, text);
}

bool TfrmComm::Ask(const std::string& text, const std::string& title) { return boxes_.Ask(this, title, text); }

void TfrmComm::OpenUrl(const std::string& url) {
  if (urlOpener_) urlOpener_(url);
}

// The path becomes a file URL so that local files and web addresses go through the same
// replaceable opener.
void TfrmComm::OpenLocalFile(const std::filesystem::path& file) {
  if (urlOpener_) urlOpener_(QUrl::fromLocalFile(QString::fromStdString(file.string())).toString().toStdString());
}

void TfrmComm::Focus(TLoginField field) {
  // The activation that follows a message box must not take the focus off this field.
  keepFieldFocus_ = true;
  switch (field) {
    case TLoginField::kUserName: ui_->edtUserName->setFocus(); break;
    case TLoginField::kPassword: ui_->edtPassword->setFocus(); break;
    case TLoginField::kSiteList: ui_->ListView_Long->setFocus(); break;
  }
}

// The flag is used up by the first call: after Focus(kPassword) the next FocusConnect leaves the
// password focused, and the one after that moves to Button1.
void TfrmComm::FocusConnect() {
  if (std::exchange(keepFieldFocus_, false)) return;
  ui_->Button1->setFocus();
}

void TfrmComm::ShowModal() {
  // Modal for the application, without holding the caller in a loop of its own: the
  // session upkeep that shows it keeps running its timers.
  setWindowModality(Qt::ApplicationModal);
  // The modality is set before this call because Qt does not apply a change of it to a window that
  // is already visible.
  show();
  raise();
  activateWindow();
}

void TfrmComm::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  // Modal only for the time-out that showed it so; the next showing is the usual one.
  setWindowModality(Qt::NonModal);
}

// Escape arrives here without a closeEvent, so the model is told in both places. On a visible
// dialog QDialog::closeEvent calls reject() as well, so the close box reaches FormClose twice.
void TfrmComm::reject() {
  model_->FormClose();
  QDialog::reject();
}

void TfrmComm::closeEvent(QCloseEvent* event) {
  model_->FormClose();
  QDialog::closeEvent(event);
}

void TfrmComm::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // ActivationChange is sent on losing activation as well as on gaining it; isActiveWindow() lets
  // the gain through.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) model_->FormActivate();
}

}  // namespace qerno::channel

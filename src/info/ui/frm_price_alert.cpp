/*
 * Runs the price-alert dialog by copying values between its widgets and a model that holds the
 * rules. A button for an alert goes through TakeControls, one model step, then ShowModel, which
 * also rebuilds the rows. While the dialog is open, a one-second timer takes the controls and
 * redraws the two price labels. Both SMS requests share one runner, and a started one greys both
 * buttons until Answer gives them back. The alert list belongs to the caller and must outlive the
 * dialog, which writes it on closing and again on destruction.
 */
#include "info/ui/frm_price_alert.h"

#include <QDate>
#include <QDateEdit>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>

#include <filesystem>

#include "platform/atomic_file.h"
#include "platform/app_paths.h"
#include "platform/gui_thread.h"
#include "platform/ini_file.h"
#include "platform/ui/plain_text.h"
#include "quotechannel/login/voice_engine.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/site_settings.h"
#include "quotechannel/store/program_files.h"
#include "ui_frm_price_alert.h"

namespace qerno::info {

namespace {
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }
QDate ToQDate(const TAlertDate& date) { return QDate(date.year, date.month, date.day); }
TAlertDate FromQDate(const QDate& date) { return {date.year(), date.month(), date.day()}; }
// The low byte is red, so 0x0000FF becomes red and 0x00FFFF yellow (255, 255, 0). QColor's own
// integer form has red and blue the other way round, hence the split by bytes.
QColor ToQColor(channel::TColor color) {
  // Colours are kept as 0x00BBGGRR.
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}
}  // namespace

TfrmPriceAlert::TfrmPriceAlert(std::vector<mainwin::TPriceAlertItem>& alerts, QWidget* parent)
    : QDialog(parent),
      ui_(new Ui::frmPriceAlert),
      alerts_(alerts),
      model_(alerts, *this),
      requests_([](std::function<void()> fn) { platform::PostToGui(std::move(fn)); }) {
  ui_->setupUi(this);
  // Instrument names of the code table and the alert settings show as they stand.
  platform::MakeLabelsPlain(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  ui_->ListView_Alert->setColumnWidth(0, 70);
  ui_->ListView_Alert->setColumnWidth(1, 65);
  ui_->ListView_Alert->setColumnWidth(2, 40);
  ui_->ListView_Alert->setColumnWidth(3, 80);
  Timer1 = new QTimer(this);
  // Only set up here: showEvent starts the timer and Finish stops it, so a dialog that is built
  // but hidden does no polling.
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

  // Creation: the lists, the settings.
  for (const std::string& line : model_.CodeLines()) ui_->cboxcode->addItem(Q(line));
  for (const std::string& line : model_.KindLines()) ui_->cboxtype->addItem(Q(line));
  model_.LoadSettings();
  // Runs after both combo boxes are filled, since ShowModel checks the chosen lines against their
  // counts, and before the connections below, so these first writes fire no slots.
  ShowModel();

  // Wraps a model step as a slot: controls first, so the step sees what is typed now, and the
  // model shown afterwards. The inner lambda copies the member pointer and so stays valid after
  // the constructor returns.
  const auto act = [this](void (TPriceAlertModel::*step)()) {
    return [this, step] {
      TakeControls();
      (model_.*step)();
      ShowModel();
    };
  };
  connect(ui_->Button_AddCommon, &QPushButton::clicked, this, act(&TPriceAlertModel::AddCommon));
  connect(ui_->Button_AddDetailed, &QPushButton::clicked, this, act(&TPriceAlertModel::AddDetailed));
  connect(ui_->Button_DeleteCommon, &QPushButton::clicked, this, act(&TPriceAlertModel::DeleteSelected));
  connect(ui_->Button_DeleteDetailed, &QPushButton::clicked, this, act(&TPriceAlertModel::DeleteSelected));
  connect(ui_->Button4, &QPushButton::clicked, this, act(&TPriceAlertModel::Modify));
  connect(ui_->Button_OK, &QPushButton::clicked, this, &QDialog::accept);
  // The reference follows the chosen instrument and kind at once, not at the next tick.
  connect(ui_->cboxcode, &QComboBox::currentIndexChanged, this, [this] { Timer1Timer(); });
  connect(ui_->cboxtype, &QComboBox::currentIndexChanged, this, [this] { Timer1Timer(); });
  for (QDateEdit* picker : {ui_->DateTimePicker_Alert, ui_->DateTimePicker_Alert_6840}) {
    picker->setDisplayFormat("yyyy-MM-dd");
  }
  // ShowRows adds one top-level item per model row, in order, so the item's index is the model
  // row.
  connect(ui_->ListView_Alert, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    TakeControls();
    model_.SelectRow(ui_->ListView_Alert->indexOfTopLevelItem(item));
    ShowModel();
  });
  ui_->Label2->installEventFilter(this);
  ui_->Label5->installEventFilter(this);
  for (QLineEdit* edit : {ui_->Edit_redtPrice, ui_->Edit_redtPrice_MAX, ui_->Edit_redtPrice_MIN}) {
    edit->installEventFilter(this);
  }
  connect(ui_->Button_ConfigAlert_Sel, &QPushButton::clicked, this, [this] { SmsByWeb(); });
  connect(ui_->Button_ConfigAlert_Sel_6840, &QPushButton::clicked, this, [this] { SmsByServer(); });
  connect(ui_->Button_Tel_Reg, &QPushButton::clicked, this, [this] { TopUp(); });
  ui_->Button_Tel_Reg->setToolTip(platform::PlainAsRich(Q(model_.TopUpAddress)));
}

// Members are destroyed after this body, so the controls can still be read. A failed write goes to
// the log instead of a message box, and the settings are saved only here, not at each closing.
TfrmPriceAlert::~TfrmPriceAlert() {
  // At exit: the list and the settings are kept.
  TakeControls();
  if (!mainwin::SaveAlertList(platform::AppPath(mainwin::kAlertListFile), alerts_)) {
    channel::AppendDailyLog("AlertList.dat not written");
  }
  model_.SaveSettings();
}

void TfrmPriceAlert::ShowFor(int32_t codeIndex) {
  Prepare(codeIndex);
  exec();
}

// The controls are taken before the model turns to the instrument, otherwise ShowModel at the end
// would put older model values over earlier typing.
void TfrmPriceAlert::Prepare(int32_t codeIndex) {
  TakeControls();
  model_.Show(codeIndex);
  const platform::IniFile site = channel::SiteInfoFile();
  ui_->GroupBox_6840->setVisible(site.ReadBool(channel::kSystemSection, "PriceAlert6840Mode", false));
  std::error_code error;
  // The error_code overload does not throw; a failed lookup counts as a missing file and hides the
  // web group.
  ui_->GroupBox_Web->setVisible(std::filesystem::exists(platform::AppPath(kTelPriceAlertFile), error));
  ui_->CheckBox_Voice->setVisible(channel::VoiceEnabled);
  ShowModel();
}

void TfrmPriceAlert::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  move(width() / 3, height() / 3);
  RefreshAlertList();
  Timer1->start();
  // Fills both labels at once instead of after the first second.
  Timer1Timer();
}

// accept(), reject() and the window's close button all end here, so the list is saved whichever
// way the dialog is left. Finish goes first, so a failed save is reported while the dialog is
// still open; closing then goes on regardless.
void TfrmPriceAlert::done(int result) {
  Finish();
  QDialog::done(result);
}

void TfrmPriceAlert::Finish() {
  Timer1->stop();
  TakeControls();
  const std::filesystem::path file = platform::AppPath(mainwin::kAlertListFile);
  if (!mainwin::SaveAlertList(file, alerts_)) {
    // A list on disk that could not be read is kept; the user hears why nothing was saved.
    Message(platform::IsRefusedFile(file, mainwin::kMaxAlertListBytes) ? mainwin::kAlertListRefused
                                                                       : "预警列表未能保存到 AlertList.dat",
            "错误");
  }
}

void TfrmPriceAlert::RefreshAlertList() {
  model_.RefreshAlertList();
  ShowModel();
}

bool TfrmPriceAlert::VoiceChecked() const { return ui_->CheckBox_Voice->isChecked(); }

// With a hook set no box opens and nothing blocks. The hook gets the caption as passed, even an
// empty one; only the box falls back to kPriceAlertCaption.
void TfrmPriceAlert::Message(const std::string& text, const std::string& caption) {
  if (MessageHook) {
    MessageHook(text, caption);
    return;
  }
  platform::PlainBox(this, QMessageBox::Information, Q(caption.empty() ? std::string(kPriceAlertCaption) : caption),
                     Q(text));
}

void TfrmPriceAlert::Focus(TAlertControl control) {
  QWidget* widget = nullptr;
  switch (control) {
    case TAlertControl::kList: widget = ui_->ListView_Alert; break;
    case TAlertControl::kPrice: widget = ui_->Edit_redtPrice; break;
    case TAlertControl::kUpper: widget = ui_->Edit_redtPrice_MAX; break;
    case TAlertControl::kLower: widget = ui_->Edit_redtPrice_MIN; break;
    case TAlertControl::kPhone: widget = ui_->Edit_Phone; break;
    case TAlertControl::kPhone6840: widget = ui_->Edit_Phone_6840; break;
    case TAlertControl::kDate: widget = ui_->DateTimePicker_Alert; break;
    case TAlertControl::kDate6840: widget = ui_->DateTimePicker_Alert_6840; break;
  }
  // Only line edits pass the cast; their text is selected so that the next key replaces it. The
  // list and the date pickers just take the focus.
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->selectAll();
  if (widget) widget->setFocus();
}

// A label has no click signal, so its mouse release is caught here. Returning true swallows the
// event, which also keeps Enter from reaching QDialog, where it would press the default button.
bool TfrmPriceAlert::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease && (watched == ui_->Label2 || watched == ui_->Label5)) {
    TakeControls();
    if (watched == ui_->Label2) {
      model_.ReferenceClick();
    } else {
      model_.LastPriceClick();
    }
    ShowModel();
    return true;
  }
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Enter adds on the page of the box it was typed in.
      if (watched == ui_->Edit_redtPrice) {
        ui_->Button_AddDetailed->click();
        return true;
      }
      if (watched == ui_->Edit_redtPrice_MAX || watched == ui_->Edit_redtPrice_MIN) {
        ui_->Button_AddCommon->click();
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Texts are taken raw, so a half-typed price such as "12." passes through unparsed. A combo box
// without a choice gives line -1.
void TfrmPriceAlert::TakeControls() {
  model_.Page = ui_->PageControl_Set->currentIndex() == 1 ? TAlertPage::kDetailed : TAlertPage::kCommon;
  model_.CodeLine = ui_->cboxcode->currentIndex();
  model_.KindLine = ui_->cboxtype->currentIndex();
  model_.Direction = ui_->rgrpOpWay_1->isChecked() ? 1 : 0;
  model_.PriceText = S(ui_->Edit_redtPrice->text());
  model_.UpperText = S(ui_->Edit_redtPrice_MAX->text());
  model_.LowerText = S(ui_->Edit_redtPrice_MIN->text());
  model_.VoiceAlert = ui_->CheckBox_Voice->isChecked();
  model_.Phone6840 = S(ui_->Edit_Phone_6840->text());
  model_.WebPhone = S(ui_->Edit_Phone->text());
  model_.WebDate = FromQDate(ui_->DateTimePicker_Alert->date());
  model_.ServerDate = FromQDate(ui_->DateTimePicker_Alert_6840->date());
}

void TfrmPriceAlert::ShowModel() {
  ui_->PageControl_Set->setCurrentIndex(model_.Page == TAlertPage::kDetailed ? 1 : 0);
  ui_->cboxcode->setCurrentIndex(model_.CodeLine < ui_->cboxcode->count() ? model_.CodeLine : -1);
  ui_->cboxtype->setCurrentIndex(model_.KindLine < ui_->cboxtype->count() ? model_.KindLine : -1);
  (model_.Direction == 0 ? ui_->rgrpOpWay_0 : ui_->rgrpOpWay_1)->setChecked(true);
  ui_->Edit_redtPrice->setText(Q(model_.PriceText));
  ui_->Edit_redtPrice_MAX->setText(Q(model_.UpperText));
  ui_->Edit_redtPrice_MIN->setText(Q(model_.LowerText));
  ui_->CheckBox_Voice->setChecked(model_.VoiceAlert);
  ui_->Edit_Phone_6840->setText(Q(model_.Phone6840));
  ui_->Edit_Phone->setText(Q(model_.WebPhone));
  ui_->DateTimePicker_Alert->setDate(ToQDate(model_.WebDate));
  ui_->DateTimePicker_Alert_6840->setDate(ToQDate(model_.ServerDate));
  ui_->Label4->setText(Q(model_.InstrumentCaption));
  ui_->Label_AlertSel->setText(Q(model_.SelectionCaption));
  ShowRows();
}

void TfrmPriceAlert::ShowRows() {
  QTreeWidget* list = ui_->ListView_Alert;
  // clear() and setCurrentItem() would otherwise emit selection signals while the rows are half
  // built. The blocker lifts itself when the method ends.
  const QSignalBlocker block(list);
  list->clear();
  for (const TPriceAlertModel::TRow& row : model_.Rows) {
    list->addTopLevelItem(new QTreeWidgetItem({Q(row.name), Q(row.kind), Q(row.condition), Q(row.limit)}));
  }
  // With 3 rows only 0 to 2 pass; -1, or a row past the end, leaves the rebuilt list without a
  // selection from the model.
  if (model_.SelectedRow >= 0 && model_.SelectedRow < list->topLevelItemCount()) {
    list->setCurrentItem(list->topLevelItem(model_.SelectedRow));
  }
}

// Taking the controls first makes the model answer for the instrument and kind now on screen. The
// colour is reset to white before the second call, so the first label's colour cannot carry over.
void TfrmPriceAlert::Timer1Timer() {
  TakeControls();
  channel::TColor color = 0xFFFFFF;
  ui_->Label2->setText(Q(model_.ReferenceText(color)));
  ui_->Label2->setStyleSheet("background: black; color: " + ToQColor(color).name());
  color = 0xFFFFFF;
  ui_->Label5->setText(Q(model_.LastPriceText(color)));
  ui_->Label5->setStyleSheet("background: black; color: " + ToQColor(color).name());
}

// The buttons come back before the message, because the box blocks until it is closed. An empty
// text ends the request without a box.
void TfrmPriceAlert::Answer(const TSmsAnswer& answer) {
  ui_->Button_ConfigAlert_Sel->setEnabled(true);
  ui_->Button_ConfigAlert_Sel_6840->setEnabled(true);
  if (!answer.text.empty()) Message(answer.text, answer.caption);
}

void TfrmPriceAlert::SmsByWeb() {
  if (requests_.Busy()) return;
  TakeControls();
  const std::optional<std::string> url = model_.WebSmsUrl();
  if (!url) return;
  // The buttons are greyed only if the request started, because Answer is what enables them again;
  // after a refused start they would stay grey.
  if (requests_.StartWeb(*url, [this](const TSmsAnswer& answer) { Answer(answer); })) {
    ui_->Button_ConfigAlert_Sel->setEnabled(false);
    ui_->Button_ConfigAlert_Sel_6840->setEnabled(false);
  }
}

void TfrmPriceAlert::SmsByServer() {
  if (requests_.Busy()) return;
  TakeControls();
  const std::optional<std::string> line = model_.ServerSmsLine(channel::UserName);
  if (!line) return;
  // Copies, so the hook can redirect this one request without changing the session's own address
  // and port.
  std::string host = channel::SiteAddress;
  uint16_t port = channel::SiteTextPort;
  if (ServerAddressHook) ServerAddressHook(host, port);
  if (requests_.StartServer(host, port, channel::DataProxy, *line, [this](const TSmsAnswer& answer) { Answer(answer); })) {
    ui_->Button_ConfigAlert_Sel->setEnabled(false);
    ui_->Button_ConfigAlert_Sel_6840->setEnabled(false);
  }
}

void TfrmPriceAlert::TopUp() {
  // The address comes from the settings file: opened only as a web page.
  const QUrl url(Q(model_.TopUpAddress), QUrl::StrictMode);
  // QUrl lower-cases the scheme, so one typed in capitals passes too. Another scheme, or an
  // address strict parsing rejects, is dropped without a message.
  if (url.isValid() && (url.scheme() == "http" || url.scheme() == "https")) QDesktopServices::openUrl(url);
}

}  // namespace qerno::info

/*
 * Puts the trading menus, the order tool bar and the tick report dock into the main window and
 * ties them to the trade and chat links. Control runs both ways: a user's click collects the state
 * of the controls and sends it through the trade link, while that link sets the same controls
 * through the TTradeLinkView overrides, which send nothing back. The small dialogs are made when
 * first asked for and then kept. The TfrmMain methods in the second half mostly forward to the one
 * TMainLinks object, so the rest of the main window needs no knowledge of the links.
 */
#include "mainwin/frm_main_links.h"

#include <QAction>
#include <QCheckBox>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolBar>
#include <QTreeWidget>

#include "mainwin/dialogs/date_pickers.h"
#include "mainwin/dialogs/form_close_cap.h"
#include "mainwin/dialogs/frm_about.h"
#include "mainwin/frm_main.h"
#include "mainwin/dialogs/frm_modify_pass.h"
#include "mainwin/main_helpers.h"
#include "mainwin/dialogs/tick_report.h"
#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/ui/plain_text.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/site_settings.h"
#include "quotechannel/protocol/subscriptions.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/ui/message_boxes.h"

namespace qerno::mainwin {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A function-local static is built on the first call, so a viewer can be registered even from
// another file's static initialiser. Until then the slot holds an empty std::function, which
// ShowServerText tests for.
TServerTextViewer& ServerTextViewerSlot() {
  static TServerTextViewer viewer;
  return viewer;
}

}  // namespace

// One slot only: a later registration replaces the earlier one, and an empty function brings the
// plain text window back.
void RegisterServerTextViewer(TServerTextViewer viewer) { ServerTextViewerSlot() = std::move(viewer); }
const TServerTextViewer& ServerTextViewer() { return ServerTextViewerSlot(); }

// trade_ receives this object while every control pointer is still null. The view overrides use
// those pointers unchecked, so none of them may be called before BuildTradeControls has run.
TMainLinks::TMainLinks(TfrmMain& main) : main_(main), trade_(*this), chat_() {
  // Asked anew at each call, so the chat link gets the window's present position and size, frame
  // included.
  chat_.MainFrame = [this] { return main_.frameGeometry(); };
  BuildTradeControls();

  TBToolWindow3 = new QDockWidget(QStringLiteral("明细报表"), &main_);
  TBToolWindow3->setObjectName("TBToolWindow3");
  lViewReport = new QTreeWidget(TBToolWindow3);
  lViewReport->setObjectName("lViewReport");
  lViewReport->setRootIsDecorated(false);
  // Zero columns marks the headers as not yet made; FillTickReport creates them on its first run.
  lViewReport->setColumnCount(0);
  lViewReport->setUniformRowHeights(true);
  TBToolWindow3->setWidget(lViewReport);
  main_.addDockWidget(Qt::BottomDockWidgetArea, TBToolWindow3);
  TBToolWindow3->hide();
}

// Defaulted here and not in the header, because the unique_ptr members need the complete dialog
// types to delete them and the header only forward-declares those.
TMainLinks::~TMainLinks() = default;

// Creates each trade entry twice, in the menu bar and in the tool bar, and keeps the twins' ticks
// alike. The connections end with main_ and not with this object, yet their lambdas capture this,
// so no control may signal once TMainLinks is gone.
void TMainLinks::BuildTradeControls() {
  N_JYOVQ = main_.menuBar()->addMenu("交易Orvane");
  N_JYOVQ_Config = N_JYOVQ->addAction("交易Orvane设置");
  N_JYOVQ_NoShowConfig = N_JYOVQ->addAction("不显示Orvane设置");
  N_JYOVQ_ZJFWT = N_JYOVQ->addAction("直接发出委托");
  N_JYOVQ_Mouse = N_JYOVQ->addAction("鼠标跟随");
  N_JYOVQ_HideToolPanle = N_JYOVQ->addAction("隐藏工具条");

  TBToolWindow_JY = new QToolBar(QStringLiteral("交易下单"), &main_);
  TBToolWindow_JY->setObjectName("TBToolWindow_JY");
  TBSubmenuItem_JYOVQ = new QMenu("交易Orvane", TBToolWindow_JY);
  TBItem_JYOVQ_Config = TBSubmenuItem_JYOVQ->addAction("交易Orvane设置");
  TBItem__JYOVQ_NoShowConfig = TBSubmenuItem_JYOVQ->addAction("不显示Orvane设置");
  TBItem_JYOVQ_ZJFWT = TBSubmenuItem_JYOVQ->addAction("直接发出委托");
  TBItem_JYOVQ_Mouse = TBSubmenuItem_JYOVQ->addAction("鼠标跟随");
  TBItem_JYOVQ_HideToolPanle = TBSubmenuItem_JYOVQ->addAction("隐藏工具条");
  TBToolWindow_JY->addAction(TBSubmenuItem_JYOVQ->menuAction());

  Panel_jy = new QWidget(TBToolWindow_JY);
  auto* row = new QHBoxLayout(Panel_jy);
  row->setContentsMargins(4, 0, 4, 0);
  CheckBox_JY_SD = new QCheckBox("锁定", Panel_jy);
  RadioButton_JY_Buy = new QRadioButton("买", Panel_jy);
  RadioButton_JY_Sell = new QRadioButton("卖", Panel_jy);
  auto* sideBox = new QWidget(Panel_jy);  // side and open/close are two groups of their own
  auto* sideRow = new QHBoxLayout(sideBox);
  sideRow->setContentsMargins(0, 0, 0, 0);
  // Qt makes radio buttons exclusive among children of one parent. Adding these two to the row
  // moves them from Panel_jy to sideBox, so choosing a side leaves the open/close choice alone.
  sideRow->addWidget(RadioButton_JY_Buy);
  sideRow->addWidget(RadioButton_JY_Sell);
  auto* ocBox = new QWidget(Panel_jy);
  auto* ocRow = new QHBoxLayout(ocBox);
  ocRow->setContentsMargins(0, 0, 0, 0);
  RadioButton_JY_Open = new QRadioButton("开仓", ocBox);
  RadioButton_JY_Cls = new QRadioButton("平仓", ocBox);
  RadioButton_JY_ClsNew = new QRadioButton("平今", ocBox);
  ocRow->addWidget(RadioButton_JY_Open);
  ocRow->addWidget(RadioButton_JY_Cls);
  ocRow->addWidget(RadioButton_JY_ClsNew);
  SpinEdit_JY_Num = new QSpinBox(Panel_jy);
  SpinEdit_JY_Num->setRange(1, 65535);  // the quantity travels in 16 bits
  row->addWidget(CheckBox_JY_SD);
  row->addWidget(sideBox);
  row->addWidget(ocBox);
  row->addWidget(SpinEdit_JY_Num);
  TBToolWindow_JY->addWidget(Panel_jy);
  main_.addToolBar(Qt::BottomToolBarArea, TBToolWindow_JY);

  // Only the user's clicks send; the program's own settings arrive without echo.
  for (QRadioButton* b : {RadioButton_JY_Buy, RadioButton_JY_Sell, RadioButton_JY_Open, RadioButton_JY_Cls,
                          RadioButton_JY_ClsNew}) {
    QObject::connect(b, &QRadioButton::clicked, &main_, [this] { RadioButton_JY_BuyClick(); });
  }
  // editingFinished comes on Enter or loss of focus, not per keystroke: typing 12 does not send 1
  // first. setValue does not raise it, so a quantity set by the link is not echoed.
  QObject::connect(SpinEdit_JY_Num, &QSpinBox::editingFinished, &main_, [this] { RadioButton_JY_BuyClick(); });

  for (TTradeOption option : {TTradeOption::kNoSetupDialog, TTradeOption::kDirectOrder, TTradeOption::kMouseFollow}) {
    // The lambda below captures these pointers by name, which C++17 does not allow for structured
    // bindings.
    const std::pair<QAction*, QAction*> items = OptionItems(option);
    QAction* menuItem = items.first;
    QAction* toolItem = items.second;
    for (QAction* item : {menuItem, toolItem}) {
      item->setCheckable(true);
      // triggered follows a user's choice but not setChecked, so ticking the twin neither loops
      // nor sends the option twice.
      QObject::connect(item, &QAction::triggered, &main_, [this, option, menuItem, toolItem](bool checked) {
        menuItem->setChecked(checked);
        toolItem->setChecked(checked);
        trade_.SendOption(option, checked);
      });
    }
  }
  for (QAction* item : {N_JYOVQ_Config, TBItem_JYOVQ_Config}) {
    QObject::connect(item, &QAction::triggered, &main_, [this] { trade_.ShowSetup(); });
  }
  for (QAction* item : {N_JYOVQ_HideToolPanle, TBItem_JYOVQ_HideToolPanle}) {
    item->setCheckable(true);
    // The tick means hidden, hence the negation. This choice stays local; nothing goes to the
    // trade link.
    QObject::connect(item, &QAction::triggered, &main_, [this](bool checked) {
      N_JYOVQ_HideToolPanle->setChecked(checked);
      TBItem_JYOVQ_HideToolPanle->setChecked(checked);
      TBToolWindow_JY->setVisible(!checked);
    });
  }
  ShowTradeMenus(false);
  TBToolWindow_JY->hide();
  Panel_jy->hide();
}

// Menu entry first, tool bar entry second; SetOptionChecked and the connecting loop rely on that
// order. The last return only serves a value outside the three named options.
std::pair<QAction*, QAction*> TMainLinks::OptionItems(TTradeOption option) const {
  switch (option) {
    case TTradeOption::kNoSetupDialog: return {N_JYOVQ_NoShowConfig, TBItem__JYOVQ_NoShowConfig};
    case TTradeOption::kDirectOrder: return {N_JYOVQ_ZJFWT, TBItem_JYOVQ_ZJFWT};
    case TTradeOption::kMouseFollow: return {N_JYOVQ_Mouse, TBItem_JYOVQ_Mouse};
  }
  return {N_JYOVQ_Mouse, TBItem_JYOVQ_Mouse};
}

// Reads the whole set at once, whichever control changed. Buy, 平仓 and 5 give side 1, openClose 1,
// quantity 5. Side is 0 while neither button is checked, and openClose is 2 for 平今 or when none of
// the three is checked.
TOrderParams TMainLinks::OrderParams() const {
  TOrderParams params;
  params.side = RadioButton_JY_Buy->isChecked() ? 1 : RadioButton_JY_Sell->isChecked() ? 2 : 0;
  params.openClose = RadioButton_JY_Open->isChecked() ? 0 : RadioButton_JY_Cls->isChecked() ? 1 : 2;
  params.quantity = SpinEdit_JY_Num->value();
  return params;
}

void TMainLinks::RadioButton_JY_BuyClick() { trade_.SendOrderParams(OrderParams()); }

std::string TMainLinks::CurrentPageCaption() const { return main_.Pages().CurrentCaption(); }

void TMainLinks::ShowTradeMenus(bool shown) {
  // A QMenu's own visibility is that of its popup; the entry that opens it is shown or hidden
  // through menuAction.
  N_JYOVQ->menuAction()->setVisible(shown);
  TBSubmenuItem_JYOVQ->menuAction()->setVisible(shown);
}

void TMainLinks::ShowOrderToolWindow(bool shown) { TBToolWindow_JY->setVisible(shown); }
void TMainLinks::ShowOrderPanel(bool shown) { Panel_jy->setVisible(shown); }
void TMainLinks::ClearOrderLock() { CheckBox_JY_SD->setChecked(false); }

// Any side other than 1 or 2 leaves the present choice standing.
void TMainLinks::SetOrderSide(int side) {
  if (side == 1) RadioButton_JY_Buy->setChecked(true);
  if (side == 2) RadioButton_JY_Sell->setChecked(true);
}

void TMainLinks::SetOrderOpenClose(int openClose) {
  // The array order is the code: 0, 1 and 2 must match what OrderParams returns. Values such as -1
  // or 3 are ignored, which also keeps the index in bounds.
  QRadioButton* buttons[] = {RadioButton_JY_Open, RadioButton_JY_Cls, RadioButton_JY_ClsNew};
  if (openClose >= 0 && openClose <= 2) buttons[openClose]->setChecked(true);
}

// The spin box clamps to its range: 0 becomes 1 and 70000 becomes 65535.
void TMainLinks::SetOrderQuantity(int quantity) { SpinEdit_JY_Num->setValue(quantity); }

void TMainLinks::SetOptionChecked(TTradeOption option, bool toolBar, bool checked) {
  auto [menuItem, toolItem] = OptionItems(option);
  (toolBar ? toolItem : menuItem)->setChecked(checked);
}

void TMainLinks::Refresh() { main_.RefreshPage(); }

void TMainLinks::Subscribe(int32_t codeIndex) { channel::Subscribe(codeIndex); }

// FileSYSMode is read only when the dialog is first made; a later change does not reach the
// existing one.
TfrmAbout& TMainLinks::About() {
  if (!about_) about_ = std::make_unique<TfrmAbout>(main_.Settings().FileSYSMode, &main_);
  return *about_;
}

TForm_Close_Cap& TMainLinks::CloseCap() {
  if (!closeCap_) closeCap_ = std::make_unique<TForm_Close_Cap>(&main_);
  return *closeCap_;
}

TfrmModifyPass& TMainLinks::ModifyPass() {
  if (!modifyPass_) modifyPass_ = std::make_unique<TfrmModifyPass>(channel::DefaultMessageBoxes(), &main_);
  return *modifyPass_;
}

TfrmSelectDate& TMainLinks::SelectDate() {
  if (!selectDate_) selectDate_ = std::make_unique<TfrmSelectDate>(&main_);
  return *selectDate_;
}

TForm_RectSel& TMainLinks::RectSel() {
  if (!rectSel_) rectSel_ = std::make_unique<TForm_RectSel>(&main_);
  return *rectSel_;
}

void TMainLinks::ShowServerTextFallback(const std::string& key, const std::string& text) {
  // The cast gives null for a null pointer, so the first call builds the window and later calls
  // reuse it with new title and text.
  auto* edit = qobject_cast<QPlainTextEdit*>(serverText_);
  if (edit == nullptr) {
    edit = new QPlainTextEdit(&main_);
    // Without this flag a widget with a parent is drawn inside that parent instead of as a window
    // of its own.
    edit->setWindowFlag(Qt::Window);
    edit->setReadOnly(true);
    edit->resize(560, 420);
    serverText_ = edit;
  }
  edit->setWindowTitle(Q(key));
  edit->setPlainText(platform::ShownArticle(Q(text)));  // never taken for markup, cut as an article
  edit->show();
}

// ---------------------------------------------------------------------------
// TfrmMain's share

TMainLinks& TfrmMain::Links() { return *links_; }

bool TfrmMain::StartTradeLink() { return links_->Trade().Start(); }

void TfrmMain::NotifyTradeProgram(const TQuoteUpdateItem& item) { links_->Trade().NotifyQuote(item); }

void TfrmMain::SendTradeOrder(bool buy, int32_t codeIndex, int32_t price) {
  if (buy) {
    links_->Trade().SendBuy(codeIndex, price);
  } else {
    links_->Trade().SendSell(codeIndex, price);
  }
}

bool TfrmMain::TradeProgramAttached() const { return links_->Trade().TradeProgramWnd() != 0; }

void TfrmMain::TBItem_ChatClick() { links_->Chat().ChatClick(); }

void TfrmMain::ClickChat() { TBItem_Chat->trigger(); }

void TfrmMain::SetAutoChatChecked(bool checked) { TBItem_AutoChat->setChecked(checked); }

bool TfrmMain::AutoChatChecked() const { return TBItem_AutoChat->isChecked(); }

bool TfrmMain::ChatItemVisible() const { return TBItem_Chat->isVisible(); }

void TfrmMain::TBItem_AutoChatClick() {
  channel::SiteInfoFile().WriteBool("system", "AutoChat", TBItem_AutoChat->isChecked());
}

// Replaces the list with the current code's rows for the given key range and shows the dock, even
// when there are no rows.
void TfrmMain::FillTickReport(int32_t fromKey, int32_t toKey) {
  QTreeWidget* list = links_->lViewReport;
  list->clear();
  // clear() drops the rows but keeps the headers, so once 11 columns exist this is skipped and
  // widths the user has dragged survive a refill.
  if (list->columnCount() < 11) {
    QStringList captions;
    for (const TTickReportColumn& column : kTickReportColumns) captions << QString::fromUtf8(column.caption);
    list->setColumnCount(static_cast<int>(kTickReportColumns.size()));
    list->setHeaderLabels(captions);
    for (size_t i = 0; i < kTickReportColumns.size(); ++i) {
      list->setColumnWidth(static_cast<int>(i), kTickReportColumns[i].width);
    }
  }
  QList<QTreeWidgetItem*> items;
  for (const TTickReportRow& row : TickReportForCode(channel::CurrentCodeIndex, fromKey, toKey)) {
    // The name fills the first column and Cells() the following ones, so their order must agree
    // with kTickReportColumns.
    QStringList cells{Q(row.name)};
    for (const std::string& cell : row.Cells()) cells << Q(cell);
    items << new QTreeWidgetItem(cells);
  }
  // Added in one call, so the view is not updated row by row; the tree takes ownership of the
  // items.
  list->addTopLevelItems(items);
  links_->TBToolWindow3->show();
}

void TfrmMain::ShowServerText(const std::string& key) {
  // The query runs window events while it waits for the site: a second ask meanwhile (the
  // same menu entry again, another text entry, F12) starts nothing, and the text asked
  // first is the one shown.
  const auto pass = links_->ServerTextQuery().Enter();
  if (!pass) return;
  const std::string text = ServerTextFor(key);
  // The end of the program cut the query short: there is no answer to show.
  if (channel::AppClosing) return;
  if (const TServerTextViewer& viewer = ServerTextViewer()) {
    viewer(*this, key, text);
  } else {
    links_->ShowServerTextFallback(key, text);
  }
}

void TfrmMain::ShowAbout() { links_->About().exec(); }

bool TfrmMain::AskToClose(const std::string& text) { return links_->CloseCap().AskToClose(text); }

void TfrmMain::ModifyPassword() { links_->ModifyPass().exec(); }

// Blocks until the dialog is closed; anything but acceptance gives nullopt, so callers can tell a
// cancel from a date.
std::optional<QDate> TfrmMain::SelectDate() {
  TfrmSelectDate& dialog = links_->SelectDate();
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.SelectedDate();
}

std::optional<std::pair<QDate, QDate>> TfrmMain::SelectDateSpan() {
  TForm_RectSel& dialog = links_->RectSel();
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Dates();
}

void TfrmMain::LinksClosing() {
  // A running chat client is told to end, in its settings and by its closed pipe.
  if (links_->Chat().Running()) {
    // The flag is written before MainClosing, so it is already in the file when the link shuts
    // down. With no client running the file is left untouched, whereas the trade link is told in
    // either case.
    platform::IniFile chat(platform::AppPath("Chat\\config.ini"));
    chat.WriteBool("RUN", "CLOSE", true);
    links_->Chat().MainClosing();
  }
  links_->Trade().MainClosing();
}

}  // namespace qerno::mainwin

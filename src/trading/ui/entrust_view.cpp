/*
 * Puts the trading window on screen and joins its widgets to a TfrmMain_Entrust model that holds
 * the ticket, the tables and the settings. Data goes round in one circle: a handler copies the
 * boxes into the model with TicketToModel, calls the model, and Refresh paints the widgets again
 * from it, also when the model calls Changed. The flag refreshing_ keeps the two directions apart,
 * since painting a combo box fires the same signals as a user's choice. The constructor loads
 * settings, fills the widgets, builds the list models and only then connects signals, so filling
 * triggers no handler. The view runs as its own window or inside a dock; dock_ decides how it
 * shows, hides and leaves.
 */
#include "trading/ui/entrust_view.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDesktopServices>
#include <QDockWidget>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QTabBar>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "mainwin/current_instrument.h"
#include "platform/app_paths.h"
#include "platform/market_clock.h"
#include "platform/gui_thread.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "platform/ui/key_sink.h"
#include "platform/ui/plain_text.h"
#include "quotechannel/store/quote_records.h"
#include "trading/ui/double_click.h"
#include "trading/ui/held_keys.h"
#include "trading/ui/input_number_dialog.h"
#include "trading/ui/list_models.h"
#include "ui_frm_main_entrust.h"

namespace qerno::trading {

namespace {

// The model keeps text as UTF-8 in std::string and the widgets as QString; Q and S convert between
// them, so a Chinese character takes several bytes on the model's side and one unit on the
// widgets'.
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// Menu label colours: chosen, and the others.
constexpr const char* kMenuChosen = "color:#226EB7;font-weight:bold";
constexpr const char* kMenuNormal = "color:#4189CF;font-weight:normal";
// Ticket mode selectors.
constexpr const char* kSelectorChosen = "background:#FE7C5C;color:#FFFF00";
constexpr const char* kSelectorNormal = "background:#F0F6FC;color:#4189CF";

// A style sheet is set only when it changes: setting one repolishes the widget and lays it
// out and repaints it again later, however alike the old one was, at every refresh.
void SetStyle(QWidget* widget, const QString& sheet) {
  if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

// The default branch serves the regular mode and any value without a case of its own, so a title
// always comes back.
QString TicketTitle(TfrmMain_Entrust::TTicketMode mode) {
  switch (mode) {
    case TfrmMain_Entrust::TTicketMode::kQuick: return "快速下单";
    case TfrmMain_Entrust::TTicketMode::kAuto: return "自动单";
    case TfrmMain_Entrust::TTicketMode::kCombination: return "组合单";
    default: return "常规下单";
  }
}

}  // namespace

// The order of the steps matters. Settings must be loaded before the widgets are filled from them,
// the list models must exist before the first Refresh writes to them, and the handlers are
// connected after the filling, so that restoring a tick or a server name does not save it or act
// on it again.
TEntrustView::TEntrustView(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::frmMain_Entrust>()) {
  ui_->setupUi(this);
  // The server's replies, names and columns land in the labels: never as markup.
  platform::MakeLabelsPlain(this);
  // The model gets two things from the view: a function that queues work for the GUI thread, so
  // that its results touch widgets only there, and the view itself by reference. The view owns the
  // model, so that reference lasts as long as the model does.
  model_ = std::make_unique<TfrmMain_Entrust>([](std::function<void()> fn) { platform::PostToGui(std::move(fn)); },
                                              *this);
  model_->LoadSettings();
  for (const auto& item : model_->settings.buySellItems) ui_->bobuyway->addItem(Q(item));
  for (const auto& item : model_->settings.openCloseItems) ui_->bokp->addItem(Q(item));
  for (const auto& name : ServerNames()) ui_->ComboBox_Entrust_Long->addItem(Q(name));
  ui_->ComboBox_Entrust_Long->setCurrentText(Q(model_->settings.lastServer));
  ui_->CheckBox1_Entrust_Long->setChecked(model_->settings.saveUserName);
  if (model_->settings.saveUserName) {
    // The combo box's change handler is not connected yet, so choosing the last server above has
    // filled in no user name. It is asked for here by hand.
    ui_->ledtUsername_Entrust_Long->setText(Q(model_->ServerChosen(model_->settings.lastServer)));
  }
  ui_->ledtAccount->setReadOnly(model_->settings.loginMode == 2);
  // Pages change by the menu, the F keys and the code only: no tabs.
  ui_->PageControl1->tabBar()->hide();
  ui_->Panel_MLJY_Left->hide();
  ui_->Panel1->hide();
  ui_->Button10->hide();            // 强平 sits on the funds page, hidden
  ui_->Panel_AcceptButtons->hide(); // the menu's 刷新 refreshes the fills
  ui_->lstvFund->hide();
  const TEntrustSettings& st = model_->settings;
  setWindowTitle("Qerno交易");
  resize(st.width, st.height);
  ui_->CheckBox_TopShow->setChecked(st.topShow);
  // Set while the window has not been shown yet. Changing a window flag later hides the window,
  // which is why the check box's own handler has to show it again.
  if (st.topShow) setWindowFlag(Qt::WindowStaysOnTopHint, true);
  ui_->ledtRows->setText(Q(st.maxQuery));
  const platform::LocalDateTime now = platform::ServerLocalNow();
  const QDate today(now.year, now.month, now.day);
  // The history query starts with a range of ten days back up to today, by the server's calendar
  // and not the PC's. With a server date of 2024-03-11 the boxes read 20240301 and 20240311.
  ui_->LabeledEdit4->setText(today.addDays(-10).toString("yyyyMMdd"));
  ui_->LabeledEdit5->setText(today.toString("yyyyMMdd"));
  ui_->chkboxAutoGetNum->setChecked(st.autoGetNum);
  ui_->chkboxAutoPrice->setChecked(st.autoPrice);
  ui_->chkboxDispUsername->setChecked(st.displayUserName);
  ui_->chkboxLoginAlert->setChecked(st.loginAlert);
  ui_->chkboxEnturstSure->setChecked(st.enturstSure);
  ui_->chkboxAutoConnect->setChecked(st.autoConnect);
  const auto ticked = ChecksFromQueryStatus(st.queryStatus);
  for (size_t i = 0; i < kQueryStates.size(); ++i) {
    // Row i of the list stands for kQueryStates[i]. The settings page reads and sets the ticks by
    // position alone, so the rows must keep this order.
    auto* item = new QListWidgetItem(kQueryStates[i], ui_->CheckListBox1);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(ticked[i] ? Qt::Checked : Qt::Unchecked);
  }
  // An empty address covers both a missing entry and a refused one; either way the button is not
  // offered.
  ui_->SpeedButton_EnturstReg->setVisible(!RegistrationAddress().empty());
  oneClick_ = new TDoubleClickIsOneClick(this);
  // The buttons greyed while their request is out hand the keyboard to it, not onward.
  keySink_ = new platform::TKeySink(this);
  for (QLabel* label : ui_->Panel_MLJY_Left->findChildren<QLabel*>()) {
    label->installEventFilter(this);
    // Installed after this window's own filter, so that it sees the clicks first.
    oneClick_->Watch(label);
    menuLabels_.push_back(label);
  }
  ui_->Label_Button_PT->installEventFilter(this);
  ui_->Label_Button_KS->installEventFilter(this);
  // The lists of the server's tables read the model's rows as they draw them.
  for (QTableView* list : {ui_->lstviewWT, ui_->ListView_WT_DYH, ui_->ListView2, ui_->lstvHold, ui_->lstvFund,
                           ui_->lstviewAccept, ui_->lstviewAccept_TJ, ui_->ListView3, ui_->ListView4}) {
    // ShowTable looks its list up here with at(), which throws for a list that was not registered.
    // A new table list has to be added to this loop before Refresh may show it.
    tableLists_.emplace(list, new TTableList(list));
  }
  historyGrid_ = new THistoryGridModel(ui_->sgrdAccept);
  ui_->sgrdAccept->setModel(historyGrid_);
  ui_->sgrdAccept->verticalHeader()->setDefaultSectionSize(16);
  ui_->sgrdAccept->verticalHeader()->hide();
  ui_->sgrdAccept->horizontalHeader()->hide();
  ui_->sgrdAccept->setEditTriggers(QAbstractItemView::NoEditTriggers);
  messages_ = new TMessageListModel(ui_->ListBox1);
  ui_->ListBox1->setModel(messages_);
  ui_->ListBox1->setUniformItemSizes(true);
  ui_->ListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ui_->lstviewWT->setContextMenuPolicy(Qt::CustomContextMenu);
  // Connected only now because Refresh uses keySink_, tableLists_, historyGrid_ and messages_
  // without testing them; a change reported earlier would reach null pointers.
  model_->Changed = [this] { Refresh(); };
  // A dialog of the window or a box of the main window on screen holds the model's
  // notices, as the model's own boxes do.
  model_->Boxes().ModalOnScreen = [] { return QApplication::activeModalWidget() != nullptr; };
  model_->Beep = [] { QApplication::beep(); };
  model_->QuoteField = [](const std::string& code, int field) { return mainwin::GetQuoteFieldByCode(code, field); };
  timer_ = new QTimer(this);
  timer_->setObjectName("Timer1");
  // Five seconds is also the longest a used query button stays grey, as it waits for the next
  // tick: used two seconds after a tick, it comes back about three seconds later.
  timer_->setInterval(5000);
  connect(timer_, &QTimer::timeout, this, [this] { model_->Timer(); });
  timer_->start();
  Wire();
  WireSettings();
  WireNetworkBox();
  WirePrePlaced();
  WireBill();
  WireSounds();
  WireAuto();
  WireAccounts();
  WireCombination();
  WireQuick();
  // Another program hands orders over through shared memory and a private socket.
  handoff_ = std::make_unique<TOrderHandoffListener>(
      [](std::function<void()> fn) { platform::PostToGui(std::move(fn)); },
      [this](const THandoff& h) {
        model_->HandleOrderHandoff(h);
        // A minimised window has been hidden by changeEvent but still counts as minimised, so
        // ToggleShown restores it. A window the user hid through the menu is not minimised and
        // stays hidden; docked, the dock's visibility is left alone.
        if (isMinimized() && !dock_) ToggleShown();
      });
  // Without a hand-off folder nothing is listened to, yet the listener object exists, so the
  // destructor and ProgramClosing can call Stop on it without a test.
  if (const auto folder = HandoffFolder()) handoff_->Start(*folder);
  Refresh();
}

// The listener stops before the model closes because its callback calls into the model. Changed is
// cleared before Close because it holds this view and would run Refresh on a window that is being
// destroyed.
TEntrustView::~TEntrustView() {
  model_->Quick.SaveSwitches();
  handoff_->Stop();
  model_->Changed = nullptr;
  model_->Close();
}

void TEntrustView::TicketToModel() {
  // Refresh sets the combo boxes one after the other, and each change fires a signal. Copying back
  // at that moment would read boxes not yet painted and overwrite the model's new values with old
  // ones.
  if (refreshing_) return;
  TTicket& t = model_->Ticket;
  t.account = S(ui_->ledtAccount->text());
  t.side = ui_->bobuyway->currentIndex();
  t.openClose = ui_->bokp->currentIndex();
  // Price and lots go over together as typed text. The contract code is not copied in this method:
  // it reaches the model through SetCode, from the code box's own handler.
  model_->TicketBoxesTyped(S(ui_->ledtPrice->text()), S(ui_->ledtNum->text()));
  TfrmMain_Entrust::TAutoTicket& a = model_->AutoTicket;
  a.triggerPrice = S(ui_->ledtAutoPrice->text());
  // With nothing chosen the index is -1 and the condition is stored as an empty string, whatever
  // text the box shows.
  a.condition = ui_->ComboBox_IF->currentIndex() < 0 ? std::string() : S(ui_->ComboBox_IF->currentText());
  const QDate d = ui_->DateTimePicker_AutoDYXQ->date();
  // The date is packed into one number as year, month, day: 15 March 2024 gives 2024 * 10000 + 3 *
  // 100 + 15 = 20240315. Such numbers compare in the order of the dates.
  a.validUntil = d.year() * 10000 + d.month() * 100 + d.day();
}

void TEntrustView::Wire() {
  auto& f = *ui_;
  connect(f.Button2_Entrust_Long, &QPushButton::clicked, this, [this] {
    model_->settings.saveUserName = ui_->CheckBox1_Entrust_Long->isChecked();
    const std::string password = S(ui_->ledtPass_Entrust_Long->text());
    // The box is emptied before the login starts, so the password does not stay on screen whatever
    // the outcome; a second attempt needs it typed again.
    ui_->ledtPass_Entrust_Long->clear();
    model_->Login(S(ui_->ComboBox_Entrust_Long->currentText()), S(ui_->ledtUsername_Entrust_Long->text()), password);
  });
  connect(f.ledtPass_Entrust_Long, &QLineEdit::returnPressed, f.Button2_Entrust_Long, &QPushButton::click);
  // Enter walks through the login page: from the user name to the password, and from there it
  // presses the login button.
  connect(f.ledtUsername_Entrust_Long, &QLineEdit::returnPressed, f.ledtPass_Entrust_Long,
          qOverload<>(&QWidget::setFocus));
  connect(f.ComboBox_Entrust_Long, &QComboBox::currentTextChanged, this, [this](const QString& name) {
    // ServerChosen comes first because the tick and the decision to fill in the name are read from
    // the settings after it. With saving off, the name typed so far is left alone.
    const std::string user = model_->ServerChosen(S(name));
    ui_->CheckBox1_Entrust_Long->setChecked(model_->settings.saveUserName);
    if (model_->settings.saveUserName) ui_->ledtUsername_Entrust_Long->setText(Q(user));
  });
  // textEdited fires for the user's typing and not for setText, so Refresh can write the code
  // without landing here. The other boxes are stored before SetCode, so that the model works with
  // what is on screen.
  connect(f.ecode, &QLineEdit::textEdited, this, [this](const QString& text) {
    TicketToModel();
    model_->SetCode(S(text));
  });
  for (QLineEdit* edit : {f.ledtAccount, f.ledtPrice, f.ledtNum}) {
    connect(edit, &QLineEdit::textEdited, this, [this] { TicketToModel(); });
  }
  connect(f.ledtPrice, &QLineEdit::textEdited, this, [this] {
    // Slots run in the order they were connected, so the loop above has already put the new price
    // into the model when PriceChanged reads it.
    model_->PriceChanged();
    Refresh();
  });
  connect(f.lstviewWT, &QAbstractItemView::clicked, this, [this] { model_->OrderListClicked(); });
  connect(f.bobuyway, &QComboBox::currentIndexChanged, this, [this] {
    if (refreshing_) return;
    TicketToModel();
    Refresh();
  });
  connect(f.bokp, &QComboBox::currentIndexChanged, this, [this](int item) {
    if (refreshing_) return;
    // The ticket is stored first so that OpenCloseChanged finds the new choice, and the side,
    // price and lots beside it, already in the model.
    TicketToModel();
    model_->OpenCloseChanged(item);
    Refresh();
  });
  // Enter in the lots box sends only the regular ticket, by its button; the automatic and
  // combination tickets are sent by their own buttons, never by a stray Enter.
  connect(f.ledtNum, &QLineEdit::returnPressed, this, [this] {
    using Mode = TfrmMain_Entrust::TTicketMode;
    if (model_->TicketMode == Mode::kAuto || model_->TicketMode == Mode::kCombination) return;
    if (ui_->btEntrust->isVisible()) {
      ui_->btEntrust->click();
    } else {
      // With the order button out of sight there is nothing to press, so Enter moves on to the
      // trigger price.
      ui_->ledtAutoPrice->setFocus();
    }
  });
  TDropHeldKeys::Install(f.ledtNum);
  TDropHeldKeys::Install(f.btEntrust);
  // The order button, the funds page's buttons and the queries' buttons: a double click
  // is one click, one order, one query.
  for (QWidget* button : std::initializer_list<QWidget*>{f.btEntrust, f.btnRefresh, f.Button10, f.bnRefreshAccept,
                                                         f.bnRefreshAccept2, f.btTodayAccept, f.btHis,
                                                         f.btFreshCodeTable}) {
    oneClick_->Watch(button);
  }
  // The lists whose double click on a row is a command: cancel, send, switch, ask, edit.
  for (QAbstractItemView* list : std::initializer_list<QAbstractItemView*>{
           f.lstviewWT, f.ListView1, f.ListView3, f.ListView_DYHList, f.ListView_MRKCNum, f.lstviewAccept,
           f.lstviewAccept_TJ}) {
    oneClick_->WatchRows(list);
  }
  connect(f.btEntrust, &QPushButton::clicked, this, [this] {
    // PlaceOrder takes no arguments and sends the model's ticket, so the boxes must be copied
    // immediately before it; otherwise an older price or number of lots could go out.
    TicketToModel();
    model_->PlaceOrder();
    Refresh();
    ShowSendWindows();
  });
  // The step starts from the model's price, so what was typed is stored first. The argument is the
  // direction: 1 is up and -1 is down, the same for the lots.
  connect(f.SpinButton_PriceUp, &QToolButton::clicked, this, [this] { TicketToModel(); model_->SpinPrice(1); });
  connect(f.SpinButton_PriceDown, &QToolButton::clicked, this, [this] { TicketToModel(); model_->SpinPrice(-1); });
  connect(f.SpinButton_NumUp, &QToolButton::clicked, this, [this] { TicketToModel(); model_->SpinLots(1); });
  connect(f.SpinButton_NumDown, &QToolButton::clicked, this, [this] { TicketToModel(); model_->SpinLots(-1); });
  connect(f.lstviewWT, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    // The list draws the model's orders row for row, so the row clicked is the index that
    // CancelOrder takes.
    if (index.isValid()) model_->CancelOrder(static_cast<size_t>(index.row()));
  });
  connect(f.lstviewWT, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // Replies keep coming while the menu is open and may move the rows: it acts on the order
    // chosen, found again by its number, never on the row that took its place.
    const int current = ui_->lstviewWT->currentIndex().row();
    // currentIndex gives row -1 when nothing is chosen, and the upper bound guards against an
    // index beyond the table. The order number is copied as text because the rows can be replaced
    // while the menu is open.
    const bool chosenRow = current >= 0 && static_cast<size_t>(current) < model_->Orders.Rows().size();
    const std::string orderNo = chosenRow ? model_->Orders.Rows()[static_cast<size_t>(current)].Cell(kCellOrderNo) : "";
    QMenu menu(this);
    QAction* cancel = menu.addAction("撤单");
    QAction* refresh = menu.addAction("刷新全部");
    QAction* amend = menu.addAction("修改委托价");
    QAction* lower = menu.addAction("降低委托价");
    QAction* chosen = menu.exec(ui_->lstviewWT->viewport()->mapToGlobal(at));
    // Refreshing needs no order, so it is dealt with before the test for a chosen row and also
    // works on an empty list.
    if (chosen == refresh) return model_->QueryOrders(TfrmMain_Entrust::TClickBy::kUser);
    if (!chosenRow) return;
    std::optional<size_t> row;
    if (orderNo.empty()) {
      // Without a number the row stands for itself while it still shows no number; the
      // model then says that the number is missing.
      const auto& rows = model_->Orders.Rows();
      const auto at = static_cast<size_t>(current);
      if (at < rows.size() && rows[at].Cell(kCellOrderNo).empty()) row = at;
    } else if (const TTableRow* now = model_->Orders.Find(orderNo)) {
      // Find points into the vector that Rows returns, so the difference from its start is the
      // row: a pointer to the third order gives 2. It holds only until the rows change, so nothing
      // may come between finding and using it.
      row = static_cast<size_t>(now - model_->Orders.Rows().data());
    }
    // An order that has left the table since the menu opened is dropped silently, as is an
    // unnumbered row that has gained a number.
    if (!row) return;
    if (chosen == cancel) model_->CancelOrder(*row, true);
    if (chosen == lower) model_->LowerPrice(*row);
    if (chosen == amend) {
      // A copy and not a reference: the dialog runs its own event loop, and replies arriving
      // meanwhile may rebuild the table under a reference.
      const TTableRow r = model_->Orders.Rows()[*row];
      const std::string code(TrimControls(r.Cell(kCellCode)));
      // This string goes into the dialog as the present price and is used after acceptance as the
      // new one. The dialog also gets the contract's two limits and its tick size; when it is not
      // accepted, nothing is sent.
      std::string price = r.Cell(kCellPrice);
      if (InputNumberDialog(this, "输入价格", "提示：委托号" + r.Cell(kCellOrderNo) + "  修改前价格是：" + price,
                            model_->Reference.LimitValue(code, "RaiseStop"), price,
                            TickSizeOf(code, model_->TradeLoggedIn).ToText(),
                            model_->Reference.LimitValue(code, "DropStop"))) {
        // The row may have moved while the dialog was open: find it by its number.
        const auto& rows = model_->Orders.Rows();
        // An order without a number cannot be found again, so the loop does not run and nothing is
        // amended. Otherwise the first row with the same number is amended and the search ends
        // there.
        for (size_t i = 0; i < rows.size() && !r.Cell(kCellOrderNo).empty(); ++i) {
          if (rows[i].Cell(kCellOrderNo) != r.Cell(kCellOrderNo)) continue;
          model_->AmendPrice(i, price);
          break;
        }
      }
    }
  });
  connect(f.lstvHold, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
    if (index.isValid()) model_->TicketFromPosition(static_cast<size_t>(index.row()));
  });
  // The funds page's 刷新: its funds and positions, each asked for once a click.
  connect(f.btnRefresh, &QPushButton::clicked, this, [this] { model_->RefreshFunds(); });
  connect(f.bnRefreshAccept, &QPushButton::clicked, this, [this] { model_->RefreshFills(false); });
  connect(f.btFreshCodeTable, &QPushButton::clicked, this, [this] { model_->RefreshCodes(); });
  // A listed code, or a leaf of the tree, goes on the ticket with its limits in the status.
  auto putCode = [this](const std::string& code) {
    model_->SetCode(code);
    model_->StatusPanels[2] = model_->Reference.LimitsText(code);
    Refresh();
    ui_->ecode->setFocus();
  };
  connect(f.lstboxCode, &QListWidget::itemClicked, this, [putCode](QListWidgetItem* item) {
    // Refresh writes these items as code, an equals sign and the name, so the code is what stands
    // before the first equals sign: "A100=Name" gives "A100". Without the sign the whole text is
    // taken.
    putCode(S(item->text()).substr(0, S(item->text()).find('=')));
  });
  connect(f.TreeView_CodeType, &QTreeWidget::itemClicked, this, [putCode](QTreeWidgetItem* item) {
    // The tree has three levels: category, product, contract. Having no children is not enough to
    // be a contract, as a product may be empty too; the test for a grandparent rules out the upper
    // two levels.
    if (item->childCount() > 0 || !item->parent() || !item->parent()->parent()) return;  // leaves only
    const std::string text = S(item->text(0));
    // A leaf carries its code up to the first space; the rest of the text is not passed on.
    putCode(text.substr(0, text.find(' ')));
  });
  connect(f.Button10, &QPushButton::clicked, this, [this] {
    const int row = ui_->lstvHold->currentIndex().row();
    // With no position chosen the model still gets the call, with an empty optional, and decides
    // what that means.
    model_->ForcedClose(row < 0 ? std::nullopt : std::optional<size_t>(static_cast<size_t>(row)));
    Refresh();
  });
  connect(f.bnRefreshAccept2, &QPushButton::clicked, this, [this] { model_->RefreshFills(true); });
  // A double click on either fills list presses 统计.
  for (QTableView* list : {f.lstviewAccept, f.lstviewAccept_TJ}) {
    connect(list, &QAbstractItemView::doubleClicked, this, [this] { model_->RefreshFills(true); });
  }
  auto history = [this](bool today) {
    // The four texts are matched by position: the content of LabeledEdit3, the row limit, the
    // first day and the last day. They go over as typed, and the flag then tells today's fills
    // from the history.
    model_->History = {S(ui_->LabeledEdit3->text()), S(ui_->ledtRows->text()), S(ui_->LabeledEdit4->text()),
                       S(ui_->LabeledEdit5->text())};
    model_->QueryHistory(today);
    Refresh();
  };
  connect(f.btTodayAccept, &QPushButton::clicked, this, [history] { history(true); });
  connect(f.btHis, &QPushButton::clicked, this, [history] { history(false); });
  connect(f.Button2, &QPushButton::clicked, this, [this] {
    // The boxes are cleared only when the model accepts the change. After a refusal the entries
    // stay, so that the user can correct one of them.
    if (model_->ChangePassword(S(ui_->ledtOldPass->text()), S(ui_->ledtPasswd->text()),
                               S(ui_->ledtPasswdAgain->text()))) {
      ui_->ledtOldPass->clear();
      ui_->ledtPasswd->clear();
      ui_->ledtPasswdAgain->clear();
    }
  });
  connect(f.btSignOut, &QPushButton::clicked, this, [this] { Exit(); });
}

// The salt stands for what the colours depend on apart from the rows. A caller whose colours can
// change while the rows stay the same has to change the salt with them; the tables coloured by
// their rows alone pass 0 or leave it out.
void TEntrustView::ShowTable(QAbstractItemView* list, const std::vector<std::string>& columns,
                             const std::vector<TTableRow>& rows, uint64_t salt, const RowColour& colourOf) {
  tableLists_.at(list)->Show(columns, rows, salt, colourOf);
}

void TEntrustView::Refresh() {
  // Set for the whole repaint and cleared after RefreshParts. A return in between would leave it
  // set, and from then on TicketToModel would ignore the user's typing.
  refreshing_ = true;
  auto& f = *ui_;
  const TfrmMain_Entrust& m = *model_;
  f.Panel1->setEnabled(m.TradeLoggedIn);
  keySink_->SetEnabled(f.btEntrust, m.CanPlaceOrder());
  keySink_->SetEnabled(f.Button2_Entrust_Long, !m.LoginBusy());
  f.TabSheet_Long->setEnabled(!m.TradeLoggedIn);
  // Text is set only where it differs because setText moves the cursor to the end. Typing in the
  // middle of a code triggers refreshes, and without the test each would throw the cursor out of
  // its place.
  if (f.ledtAccount->text() != Q(m.Ticket.account)) f.ledtAccount->setText(Q(m.Ticket.account));
  if (f.ecode->text() != Q(m.Ticket.code)) f.ecode->setText(Q(m.Ticket.code));
  if (f.ledtPrice->text() != Q(m.Ticket.price)) f.ledtPrice->setText(Q(m.Ticket.price));
  if (f.ledtNum->text() != Q(m.Ticket.lots)) f.ledtNum->setText(Q(m.Ticket.lots));
  f.bobuyway->setCurrentIndex(m.Ticket.side);
  f.bokp->setCurrentIndex(m.Ticket.openClose);
  // Buy red, sell green, as the ticket's boxes have always been coloured.
  SetStyle(f.bobuyway, m.Ticket.side == 0 ? "QComboBox{background:#FF0000;color:white}"
                                          : "QComboBox{background:#008000;color:white}");
  f.lbNum->setText(Q(m.Ticket.maxLots.empty() ? "最大下单数：" : m.Ticket.maxLots));
  f.lbBuy->setText(Q(m.Orders.BuyLabel()));
  f.lbSell->setText(Q(m.Orders.SellLabel()));
  f.plMarket->setText(Q(m.Orders.MarketCaption()));
  // Row colours follow the state names of the interface kind. The colours are read as the
  // rows are drawn, long after this refresh: the functions hold nothing of its frame.
  static const std::vector<std::string> kOrderColumns{"状态", "委托号", "帐号", "合约", "开平", "买卖",
                                                      "价格", "手数", "成交", "撤单", "时间"};
  const QColor windowText = f.lstviewWT->palette().color(QPalette::WindowText);
  const TInterfaceKind kind = m.Kind();
  ShowTable(f.lstviewWT, m.Orders.Columns().empty() ? kOrderColumns : m.Orders.Columns(), m.Orders.Rows(),
            (static_cast<uint64_t>(kind) << 32) ^ windowText.rgba(),
            [&m, kind, windowText](size_t row) -> std::optional<QColor> {
              const auto colour = OrderRowColour(kind, m.Orders.Rows()[row].caption);
              return colour ? QColor::fromRgb(*colour) : windowText;
            });
  ShowTable(f.lstvHold, m.Positions.columns, m.Positions.rows, 0, [&m](size_t row) -> std::optional<QColor> {
    if (const auto colour = PositionRowColour(m.Positions, row)) return QColor::fromRgb(*colour);
    return std::nullopt;
  });
  // Clearing the list loses its selection and scroll position, and filling it with a long code
  // table is slow, so an ordinary refresh leaves the list and the tree alone.
  if (f.lstboxCode->count() != static_cast<int>(m.Reference.Instruments().size())) {
    f.lstboxCode->clear();
    for (const TInstrument& item : m.Reference.Instruments()) f.lstboxCode->addItem(Q(item.code + "=" + item.name));
    f.TreeView_CodeType->clear();
    for (const TCodeTreeCategory& category : m.Reference.BuildCodeTree()) {
      // Giving a node its parent, or adding the top item to the tree, hands over ownership, so
      // clear() deletes the old nodes. The click handler relies on the three levels built here.
      auto* top = new QTreeWidgetItem(QStringList{Q(category.name)});
      for (const TCodeTreeProduct& product : category.products) {
        auto* node = new QTreeWidgetItem(top, QStringList{Q(product.name)});
        for (const std::string& leaf : product.leaves) new QTreeWidgetItem(node, QStringList{Q(leaf)});
      }
      f.TreeView_CodeType->addTopLevelItem(top);
    }
    f.TreeView_CodeType->setVisible(m.DingdianInterface);
  }
  ShowTable(f.lstvFund, m.Funds.columns, m.Funds.rows);
  ShowTable(f.lstviewAccept, m.Fills.columns, m.Fills.rows);
  ShowTable(f.lstviewAccept_TJ, m.FillSummary.columns, m.FillSummary.rows);
  f.lbHint->setText(Q(m.PriceMark));
  SetStyle(f.lbHint, m.PriceMark == "▲" ? "color:red" : m.PriceMark == "▼" ? "color:green" : "color:black");
  ShowTable(f.ListView2, m.OrderFills.columns, m.OrderFills.rows);
  // The fills of one order and the messages exclude each other: one flag shows the one and hides
  // the other.
  f.ListView2->setVisible(m.ShowingOrderFills);
  f.ListBox1->setVisible(!m.ShowingOrderFills);
  messages_->Show(m.Messages);
  SetStyle(f.ListBox1, m.MessagesRed ? "QListView{background:#FF0000}" : "QListView{background:#FFFFFF}");
  QLabel* panels[] = {f.StatusPanel0, f.StatusPanel1, f.StatusPanel2, f.StatusPanel3};
  // A panel may hold a server's whole reply line: cut before the label lays it out.
  for (int i = 0; i < 4; ++i) panels[i]->setText(platform::ShownText(Q(m.StatusPanels[i])));
  // Pages, the menu and the ticket's mode, as the model has them.
  QWidget* pages[] = {f.tsheetWT,  f.tsheetFund,    f.tshtAccept, f.TabSheet2,  f.tshtCodeTable, f.TabSheet3,
                      f.TabSheet_Long, f.tsheetPrepare, f.tshtBill, f.tsheetAuto, f.TabSheet4, f.TabSheet_ZHYZD};
  // The page's number is used directly as an index, so the array must follow the order of the
  // model's pages: 0 shows tsheetWT, 6 shows TabSheet_Long. A page added in the model needs its
  // widget at the same place.
  f.PageControl1->setCurrentWidget(pages[static_cast<int>(m.PageShown)]);
  // The menu and the ticket appear by EverLoggedIn, while the ticket is enabled by TradeLoggedIn
  // above. The two flags differ when the ticket is on screen but greyed.
  f.Panel_MLJY_Left->setVisible(m.EverLoggedIn);
  f.Panel1->setVisible(m.EverLoggedIn);
  for (QLabel* label : menuLabels_) {
    const int tag = label->property("tag").toInt();
    label->setText(Q(m.MenuCaption(tag)));
    SetStyle(label, tag == m.MenuChosen ? kMenuChosen : kMenuNormal);
  }
  const auto& layout = m.TicketLayout;
  f.Panel1->setTitle(TicketTitle(m.TicketMode));
  f.Panel1->setMinimumWidth(layout.ticketWidth);
  // The ticket may stretch by 20 pixels beyond the width of its mode: a width of 200 allows 200 to
  // 220.
  f.Panel1->setMaximumWidth(layout.ticketWidth + 20);
  f.Panel_SelButton->setVisible(layout.selectorShown);
  SetStyle(f.Label_Button_PT,
           m.TicketMode == TfrmMain_Entrust::TTicketMode::kRegular ? kSelectorChosen : kSelectorNormal);
  SetStyle(f.Label_Button_KS, m.TicketMode == TfrmMain_Entrust::TTicketMode::kQuick ? kSelectorChosen : kSelectorNormal);
  for (QWidget* w : std::initializer_list<QWidget*>{f.Label_BuySell, f.bobuyway, f.Label_Price, f.ledtPrice, f.lbHint,
                                                    f.SpinButton_PriceUp, f.SpinButton_PriceDown}) {
    w->setVisible(layout.sideAndPriceShown);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{f.ecode, f.bobuyway, f.ledtPrice}) w->setEnabled(layout.editsEnabled);
  // The funds: in the panel's labelled edits, or as a list when they have more columns.
  const bool panel = FundsFitPanel(m.Funds);
  f.Panel_FundInfo->setVisible(panel);
  f.lstvFund->setVisible(!panel);
  const auto fields = FundPanelFields(m.Funds);
  for (QLineEdit* edit : f.Panel_FundInfo->findChildren<QLineEdit*>()) {
    // The edit's tag says which field it shows, and its label is found by name. With seven fields
    // the edits tagged 0 to 6 are filled and the later ones emptied, so no figure of an earlier
    // reply remains. A negative tag becomes a huge number here and counts as beyond the end.
    const auto tag = static_cast<size_t>(edit->property("tag").toInt());
    auto* label = f.Panel_FundInfo->findChild<QLabel*>(edit->objectName() + "_Label");
    edit->setText(tag < fields.size() ? Q(fields[tag].text) : QString());
    if (label) label->setText(tag < fields.size() ? Q(fields[tag].label) : QString());
  }
  historyGrid_->Show(m.HistoryGrid);
  // A query button used since the timer's last tick waits for the next.
  const TfrmMain_Entrust::TQueryButtons& buttons = m.QueryButtons;
  keySink_->SetEnabled(f.btTodayAccept, !m.HistoryBusy() && buttons.btTodayAccept);
  keySink_->SetEnabled(f.btHis, !m.HistoryBusy() && buttons.btHis);
  keySink_->SetEnabled(f.btnRefresh, buttons.btnRefresh);
  keySink_->SetEnabled(f.bnRefreshAccept, buttons.bnRefreshAccept);
  keySink_->SetEnabled(f.bnRefreshAccept2, buttons.bnRefreshAccept2);
  keySink_->SetEnabled(f.btFreshCodeTable, buttons.btFreshCodeTable);
  // Runs while refreshing_ is still set, so that changes made to widgets there are not taken for
  // the user's.
  RefreshParts();
  refreshing_ = false;
  // Many refreshes may pass before the question is answered. loginAlertAsked_ lets only the first
  // of them queue it.
  if (model_->LoginAlertPending && !loginAlertAsked_) {
    loginAlertAsked_ = true;
    // Asked after the push event has been handled, never inside it, and never on top of
    // another box: it waits for that box as the model's notices do.
    QTimer::singleShot(0, this, [this] {
      model_->Boxes().AskLater("login alert", [this] {
        // Alerts that come while the question is on screen are answered by it.
        model_->LoginAlertPending = false;
        const bool change = Confirm("有人用你的帐号登录上来了,你要立即修改密码吗?");
        // Cleared a second time because the box runs an event loop, in which a further alert may
        // have set it again. Only then is loginAlertAsked_ released, so an alert after the answer
        // asks anew.
        model_->LoginAlertPending = false;
        loginAlertAsked_ = false;
        // A yes takes the same path as a click on the menu label with tag 7.
        if (change) model_->MenuClick(7);
      });
    });
  }
}

bool TEntrustView::Confirm(const std::string& text) {
  // The named object marks the text as being on screen until the function returns, for an override
  // as well as for a real box. It has to stay a named variable: an unnamed temporary would end at
  // once.
  const TWindowBoxes::TOnScreen shown(model_->Boxes(), text);
  if (confirmOverride) return confirmOverride(text);
  // Anything but Yes counts as a refusal, closing the box included.
  return platform::PlainBox(this, QMessageBox::Question, windowTitle(), Q(text), QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

void TEntrustView::Inform(const std::string& text) {
  const TWindowBoxes::TOnScreen shown(model_->Boxes(), text);
  if (informOverride) return informOverride(text);
  platform::PlainBox(this, QMessageBox::Information, windowTitle(), Q(text));
}

void TEntrustView::SetCodeAndPrices(int codeIndex, int decimals, const std::string& tradeCode, const std::string& last,
                                    const std::string& bid, const std::string& ask) {
  model_->SetCodeAndPrices(codeIndex, decimals, tradeCode, last, bid, ask);
}

void TEntrustView::FillTicket(const mainwin::TQuoteTicket& t) {
  // What was typed into the ticket so far is the model's before the click changes it.
  TicketToModel();
  // Without Change the ticket only takes the contract and its prices; side, open or close, lots
  // and price are passed on only with it.
  if (t.Change) {
    model_->TicketFromQuote(t.CodeIndex, t.Decimals, t.TradeCode, t.Last, t.Bid, t.Ask, t.Side, t.OpenClose, t.Lots,
                            t.Price);
  } else {
    model_->SetCodeAndPrices(t.CodeIndex, t.Decimals, t.TradeCode, t.Last, t.Bid, t.Ask);
  }
  // Refresh paints the side's colour, which is all bobuyway's OnChange does.
  Refresh();
  // Comes after Refresh, which brings the box's enabled state up to date; a greyed box would not
  // take the focus.
  if (t.FocusLots && model_->TradeLoggedIn && ui_->ledtNum->isEnabled()) ui_->ledtNum->setFocus(Qt::OtherFocusReason);
  // Raising is for a window of its own that is already visible. A hidden one is filled but does
  // not jump up, and a docked one leaves the main window in front as it is.
  if (!dock_ && isVisible()) {
    raise();
    activateWindow();
  }
}

std::optional<std::string> TEntrustView::ServerTick(const std::string& tradeCode) const {
  const auto tick = ServerTickSizeOf(TrimControls(tradeCode));
  if (!tick) return std::nullopt;
  return tick->ToText();
}

void TEntrustView::UpdateFromQuote(const channel::TQuoteUpdateItem& item) {
  // Two comparisons for every item that concerns neither the ticket nor the positions.
  const int code = item.CodeIndex;
  const int field = item.FieldId;
  // An item passes if it is for the ticket's contract, or if it is field 20 of any contract while
  // the funds page is shown. With the ticket on 15 and that page open, contract 40 passes with
  // field 20 and is dropped with field 3.
  if (code != model_->TicketCodeIndex && !(field == 20 && model_->FundsPageShown)) return;
  // Tested even after a match above, because a negative index can equal the ticket's when no
  // contract is set, and would read outside the code table.
  if (code < 0 || static_cast<size_t>(code) >= channel::CodeTable.size()) return;
  const channel::TCodeEntry& entry = channel::CodeTable[static_cast<size_t>(code)];
  // The code sits in a field of fixed size in GBK, so the read is bounded by the field's size and
  // the text converted before it is compared with the model's UTF-8.
  const std::string tradeCode = platform::GbkToUtf8(platform::FixedField(entry.TradeCode, sizeof entry.TradeCode));
  int32_t value = 0;
  // The four bytes are copied as they stand and not converted, so the declared type of Value does
  // not matter here and the record need not be aligned for an int32_t.
  std::memcpy(&value, reinterpret_cast<const char*>(&item) + offsetof(channel::TQuoteUpdateItem, Value), sizeof value);
  // Quotes come thick and fast and Refresh repaints the whole window, so it runs only when the
  // model reports a change.
  if (model_->UpdateFromQuote(code, tradeCode, entry.Decimals, field, value)) Refresh();
}

// Returns true when the window may go. Without a login there is nothing to ask. A no to the
// question, or a bill page that may not be left, returns false before anything is saved or signed
// out.
bool TEntrustView::AskSignOut() {
  if (!model_->TradeLoggedIn) return true;
  if (!Confirm("要退出" + S(windowTitle()) + "吗？")) return false;
  // Leaving from the bill page is leaving the bill page: its acceptance comes first.
  if (!model_->MayLeaveBillPage()) return false;
  SaveSettings();
  model_->SignOut();
  return true;
}

void TEntrustView::closeEvent(QCloseEvent* event) {
  if (!AskSignOut()) {
    // An ignored close event keeps the window open, with the login untouched.
    event->ignore();
    return;
  }
  event->accept();
}

void TEntrustView::Exit() {
  if (!dock_) {
    // Only closes: closeEvent asks the question, and asking here too would put it to the user
    // twice.
    close();
    return;
  }
  // A docked view is a child of the main window, so leaving means signing out and hiding the dock,
  // which ToggleShown can bring back.
  if (AskSignOut()) dock_->hide();
}

void TEntrustView::ProgramClosing() {
  // The program is ending, so nothing is asked. The timer and the listener stop first, so that
  // neither starts new work in the model while it signs out.
  timer_->stop();
  handoff_->Stop();
  if (model_->TradeLoggedIn) {
    SaveSettings();
    model_->SignOut();
  }
  // Waits, briefly and bounded, for the sign-out line to be written before it cancels.
  model_->Close();
  if (!dock_) hide();
}

void TEntrustView::ToggleShown() {
  if (dock_) {
    dock_->setVisible(!dock_->isVisible());
    return;
  }
  // A minimised window does not count as shown, so the same command that hides a visible window
  // restores this one. Only the minimised bit is taken away below, so a maximised window comes
  // back maximised.
  if (isVisible() && !isMinimized()) {
    hide();
    return;
  }
  // Minimised (and so hidden): it comes back as it was before.
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void TEntrustView::FormActivate() {
  model_->FormActivate();
  auto& f = *ui_;
  // The focus goes to the code box only when the orders page is in front and the box can be used;
  // otherwise it stays where the user left it.
  if (f.PageControl1->currentWidget() == f.tsheetWT && f.ecode->isVisible() && f.ecode->isEnabled()) {
    f.ecode->setFocus(Qt::ActiveWindowFocusReason);
  }
}

void TEntrustView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Docked, the window is part of the main window: neither has a meaning of its own.
  if (dock_) return;
  if (event->type() == QEvent::WindowStateChange && isMinimized()) {
    // Minimised, the window leaves the task bar: it is hidden, and the menu item
    // (网上交易) or an order handed over brings it back. Hidden after the state change
    // has been handled, never inside it.
    QTimer::singleShot(0, this, [this] {
      // Asked again because this runs a moment later: a window restored in the meantime must not
      // be hidden.
      if (isMinimized()) hide();
    });
  } else if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    FormActivate();
  }
}

void TEntrustView::DockInto(QDockWidget* dock) {
  // Set before setWidget, which gives the view a new parent and sends it events: the handlers must
  // already find it docked.
  dock_ = dock;
  dock->setWidget(this);
  // Staying on top is a property of a separate window and has no meaning for a child of the dock.
  ui_->CheckBox_TopShow->hide();
  InstallQuickKeys();
}

void TEntrustView::keyPressEvent(QKeyEvent* event) {
  // F5 has no entry and goes on to QWidget like any other key. A key arrives here only if the
  // widget with the focus has not used it.
  static constexpr std::pair<int, int> kKeys[] = {{Qt::Key_F1, 1}, {Qt::Key_F2, 2}, {Qt::Key_F3, 3}, {Qt::Key_F4, 4},
                                                  {Qt::Key_F6, 6}};
  for (const auto& [key, number] : kKeys) {
    if (event->key() != key) continue;
    model_->FunctionKey(number);
    Refresh();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool TEntrustView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    auto* label = qobject_cast<QLabel*>(watched);
    // The two mode labels are told apart from the menu by identity. Returning true ends the event
    // here, so the label itself does not see the release.
    if (label && (label == ui_->Label_Button_PT || label == ui_->Label_Button_KS)) {
      model_->SetTicketMode(label == ui_->Label_Button_KS ? TfrmMain_Entrust::TTicketMode::kQuick
                                                          : TfrmMain_Entrust::TTicketMode::kRegular);
      return true;
    }
    if (label && label->parent() == ui_->Panel_MLJY_Left) {
      // MenuClick returns true when the entry chosen means leaving, and the view then goes through
      // Exit with its question.
      if (model_->MenuClick(label->property("tag").toInt())) Exit();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TEntrustView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceFundEdits();
}

void TEntrustView::PlaceFundEdits() {
  // Three rows of three; the last three edits make a fourth column from 700 pixels on,
  // else a fourth row.
  static constexpr int kNarrow[12][2] = {{64, 0},  {232, 0},  {400, 0},  {64, 24}, {232, 24}, {400, 24},
                                         {64, 48}, {232, 48}, {400, 48}, {64, 72}, {232, 72}, {400, 72}};
  static constexpr int kWide[3][2] = {{568, 0}, {568, 24}, {568, 48}};
  // The panel's own width decides, not the window's. The heights follow from the rows: four rows
  // end at 72 + 20 = 92 and fit into 97, three end at 48 + 20 = 68 and fit into 74.
  const bool wide = ui_->Panel_FundInfo->width() >= kFundPanelWideFrom;
  ui_->Panel_FundInfo->setMinimumHeight(wide ? 74 : 97);
  ui_->Panel_FundInfo->setMaximumHeight(wide ? 74 : 97);
  for (QLineEdit* edit : ui_->Panel_FundInfo->findChildren<QLineEdit*>()) {
    const int tag = edit->property("tag").toInt();
    if (tag < 0 || tag >= 12) continue;
    // Tags 0 to 8 keep their place in both layouts. Tag 10 sits at 232, 72 when narrow and takes
    // kWide[1], which is 568, 24, when wide.
    const int* at = wide && tag >= 9 ? kWide[tag - 9] : kNarrow[tag];
    edit->setGeometry(at[0], at[1], 81, 20);
    if (auto* label = ui_->Panel_FundInfo->findChild<QLabel*>(edit->objectName() + "_Label")) {
      // The label is 60 wide and starts 63 to the left, which leaves 3 pixels before the edit: for
      // an edit at 568 it runs from 505 to 565.
      label->setGeometry(at[0] - 63, at[1], 60, 20);
    }
  }
}

// Only the boxes read here are copied. The other settings, such as the proxy and the query states,
// were put into the same structure by their own handlers and go along in it.
void TEntrustView::SaveSettings() {
  TEntrustSettings& st = model_->settings;
  st.autoGetNum = ui_->chkboxAutoGetNum->isChecked();
  st.autoPrice = ui_->chkboxAutoPrice->isChecked();
  st.displayUserName = ui_->chkboxDispUsername->isChecked();
  st.loginAlert = ui_->chkboxLoginAlert->isChecked();
  st.enturstSure = ui_->chkboxEnturstSure->isChecked();
  st.autoConnect = ui_->chkboxAutoConnect->isChecked();
  st.maxQuery = S(ui_->ledtRows->text());
  std::vector<int> widths;
  for (int c = 0; c < historyGrid_->columnCount(); ++c) widths.push_back(ui_->sgrdAccept->columnWidth(c));
  // Docked, window() would be the main window, whose size would then be saved as the trading
  // window's; the view's own size is taken instead.
  const QWidget* sized = dock_ ? static_cast<QWidget*>(this) : window();
  SaveTradingSettings(st, sized->width(), sized->height(), widths);
}

void TEntrustView::WireSettings() {
  auto& f = *ui_;
  connect(f.Button3, &QPushButton::clicked, this, [this] {
    SaveSettings();
    Inform("修改设置成功");
  });
  // Sets the ticks back to what the settings hold. It serves to drop changes not confirmed and,
  // after a confirmation, to show what the model really took over. The bound of 12 is the size of
  // the tick array.
  auto recheck = [this] {
    const auto ticked = ChecksFromQueryStatus(model_->settings.queryStatus);
    for (int i = 0; i < ui_->CheckListBox1->count() && i < 12; ++i) {
      ui_->CheckListBox1->item(i)->setCheckState(ticked[static_cast<size_t>(i)] ? Qt::Checked : Qt::Unchecked);
    }
  };
  connect(f.Button5, &QPushButton::clicked, this, [this, recheck] {
    std::array<bool, 12> ticked{};
    for (int i = 0; i < ui_->CheckListBox1->count() && i < 12; ++i) {
      ticked[static_cast<size_t>(i)] = ui_->CheckListBox1->item(i)->checkState() == Qt::Checked;
    }
    model_->ConfirmQueryStates(ticked);
    recheck();
  });
  connect(f.Button6, &QPushButton::clicked, this, recheck);
  connect(f.CheckBox_TopShow, &QCheckBox::toggled, this, [this](bool on) {
    SaveTopShow(on);
    // The choice is saved in either case, but window flags are changed only for a window of its
    // own; on a docked view they could pull it out of its parent.
    if (dock_) return;
    // Read before the flag changes, because setWindowFlag hides the window. Only a window that was
    // visible is shown again.
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (shown) show();
  });
  connect(f.SpeedButton_MZInfo, &QPushButton::clicked, this, [this] {
    if (informOverride) return informOverride(DisclaimerText());
    QMessageBox::information(this, "免责条款", Q(DisclaimerText()));
  });
  connect(f.SpeedButton_EnturstReg, &QPushButton::clicked, this, [] {
    // Read anew at the click, so an entry removed or spoiled since the start opens nothing, even
    // though the button is still visible.
    const std::string address = RegistrationAddress();
    if (!address.empty()) QDesktopServices::openUrl(QUrl(Q(address)));
  });
}

void TEntrustView::ReloadServerLists(bool keepLoginSelection) {
  const std::string chosen = S(ui_->ComboBox_Entrust_Long->currentText());
  QStringList names;
  for (const auto& name : ServerNames()) names << Q(name);
  // Clearing and refilling change the current text several times; unblocked, each change would
  // call ServerChosen and could replace the user name typed on the login page.
  const QSignalBlocker block(ui_->ComboBox_Entrust_Long);
  ui_->ComboBox_Entrust_Long->clear();
  ui_->ComboBox_Entrust_Long->addItems(names);
  // Nothing is chosen on the login page afterwards: the user picks the server again.
  ui_->ComboBox_Entrust_Long->setCurrentIndex(keepLoginSelection ? names.indexOf(Q(chosen)) : -1);
}

void TEntrustView::WireNetworkBox() {
  auto& f = *ui_;
  connect(f.Button_Entrust_Long, &QPushButton::clicked, this, [this] {
    const bool show = !ui_->GroupBox_ProxySet->isVisible();
    ui_->GroupBox_ProxySet->setVisible(show);
    if (!show) return;
    QComboBox* box = ui_->ComboBox2_Entrust_Proxy;
    {
      const QSignalBlocker block(box);
      box->clear();
      for (const auto& name : ServerNames()) box->addItem(Q(name));
      // Starting from no choice, with signals still blocked, makes the selection after the block a
      // real change: its signal then loads the server's entry into the edits. If the last server
      // is not in the list, nothing is selected and the edits stay as they are.
      box->setCurrentIndex(-1);
    }
    box->setCurrentIndex(box->findText(Q(model_->settings.lastServer)));
  });
  connect(f.ComboBox2_Entrust_Proxy, &QComboBox::currentTextChanged, this, [this](const QString& name) {
    // The text becomes empty when the choice is cleared. The edits then keep their contents and no
    // entry is read for a nameless server.
    if (name.isEmpty()) return;
    const TServerEntry e = ReadServerEntry(S(name));
    ui_->Edit_ServerName->setText(name);
    ui_->Edit_ServerHost->setText(Q(e.host));
    ui_->Edit_ServerPort->setText(Q(e.port));
    ui_->Edit_ServerPushPort->setText(Q(e.pushPort));
  });
  auto save = [this] {
    const TServerEntry e{S(ui_->Edit_ServerName->text()), S(ui_->Edit_ServerHost->text()),
                         S(ui_->Edit_ServerPort->text()), S(ui_->Edit_ServerPushPort->text())};
    std::string message;
    // A saved name that is new is added to the box and then chosen; a known one is only chosen. A
    // refusal is reported only when a name was entered, so a click with an empty name passes
    // without a box.
    if (SaveServerEntry(e, message)) {
      QComboBox* box = ui_->ComboBox2_Entrust_Proxy;
      if (box->findText(Q(e.name)) < 0) box->addItem(Q(e.name));
      box->setCurrentIndex(box->findText(Q(e.name)));
    } else if (!e.name.empty()) {
      Inform(message);
    }
    ReloadServerLists(false);
  };
  connect(f.Button3_Entrust_Proxy, &QPushButton::clicked, this, save);
  connect(f.Button4_Entrust_Proxy, &QPushButton::clicked, this, save);
  connect(f.Button5_Entrust_Proxy, &QPushButton::clicked, this, [this] {
    QComboBox* box = ui_->ComboBox2_Entrust_Proxy;
    const QString name = box->currentText();
    if (name.isEmpty()) return;
    DeleteServerEntry(S(name));
    // Removing the current item makes the box choose a neighbour. Blocked, that does not load the
    // neighbour's entry, and the edits keep the deleted server's data, which can be saved again.
    const QSignalBlocker block(box);
    box->removeItem(box->findText(name));
    box->setCurrentIndex(-1);
    ReloadServerLists(false);
  });
  connect(f.Button1_Entrust_Proxy, &QPushButton::clicked, this, [this] {
    const TProxyEntry e{ui_->ComboBox_ProxyMode->currentIndex(), S(ui_->Edit_ProxyHost->text()),
                        S(ui_->Edit_ProxyPort->text()), S(ui_->Edit_ProxyUser->text()),
                        S(ui_->Edit_ProxyPass->text())};
    std::string message;
    const auto proxy = SaveProxyEntry(e, message);
    // Emptied whether or not the entry was accepted, as on the login page.
    ui_->Edit_ProxyPass->clear();
    // New requests take it at once; the push connection after a restart.
    if (proxy) model_->settings.proxy = *proxy;
    Inform(message);
  });
}

std::string TEntrustView::DisclaimerText() {
  return "免责条款声明\n\n"
         "本公司及其董事、管理人员、雇员、顾问和代理人，以及内容提供者，不对本服务及其内容的准确性和完整性作任何保证；"
         "鉴于互联网和卫星传输的特性，亦不对本服务的可靠性、及时性和安全性作任何保证。\n\n"
         "对于因使用或无法使用本服务而引起的任何赔偿、损失、债务或交易中断，本公司及内容提供者概不承担任何责任。"
         "此声明永久有效。\n\nQerno";
}

std::string TEntrustView::RegistrationAddress() {
  platform::IniFile ini(platform::AppPath("SiteInfo.ini"));
  const std::string address(TrimControls(ini.ReadString("System", "EnturstRegUrl", "")));
  // Only a secure web address: never a path the shell would run.
  const QUrl url(Q(address), QUrl::StrictMode);
  if (address.empty() || !url.isValid() || url.scheme() != "https" || url.host().isEmpty()) return {};
  return address;
}

}  // namespace qerno::trading

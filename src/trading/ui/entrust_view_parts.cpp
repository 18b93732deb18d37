// The trading window's pages of pre-placed orders, the settlement bill, conditional
// orders and automatic close, and the sound settings tab: wiring and painting.
#include <QLabel>
#include <QDate>
#include <QDesktopServices>
#include <QDockWidget>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QInputDialog>
#include <QPrintDialog>
#include <QShortcut>
#include <QTimer>
#include <QPrinter>
#include <QTextDocument>
#include <QUrl>

#include "platform/clock.h"
#include "platform/market_clock.h"
#include "platform/text_runs.h"
#include "platform/ui/key_sink.h"
#include "platform/ui/plain_text.h"
#include "trading/ui/double_click.h"
#include "trading/ui/entrust_view.h"
#include "trading/ui/held_keys.h"
#include "ui_form_user_list_enturst.h"
#include "ui_form_zhd_enturst.h"
#include "ui_frm_main_entrust.h"

namespace qerno::trading {

namespace {

// Q and S convert between the model's UTF-8 std::string and Qt's QString, so text goes to a
// control and comes back unchanged.
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// Writes only when the text differs, because setText moves the cursor to the end and drops the
// selection, which would disturb a user typing while a refresh runs. setText does not emit
// textEdited, so painting a field this way does not start the handlers that copy typed text to the
// model.
void SetText(QLineEdit* edit, const std::string& text) {
  if (edit->text() != Q(text)) edit->setText(Q(text));
}

// A style sheet is set only when it changes: setting one repolishes the widget and lays it
// out and repaints it again later, however alike the old one was, at every refresh.
void SetStyle(QWidget* widget, const QString& sheet) {
  if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

// Enter sends the selected rows, Delete deletes them; the Enter key goes no further.
class PrePlacedKeys : public QObject {
 public:
  // The parent owns the filter. The three callbacks are run from eventFilter in the middle of
  // event delivery, so whatever they call happens before the list sees the event.
  PrePlacedKeys(QObject* parent, std::function<void()> send, std::function<void()> remove,
                std::function<void()> entered)
      : QObject(parent), send_(std::move(send)), remove_(std::move(remove)), entered_(std::move(entered)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Gaining focus is only reported: the event is passed on, so the list still does its own focus
    // handling.
    if (event->type() == QEvent::FocusIn) entered_();
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    // This test stands before the one for Enter, so a key press it recognises is swallowed without
    // reaching send_.
    if (TDropHeldKeys::IsHeldSendKey(event)) return true;
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Qt reports the main Enter key as Key_Return and the one on the numeric pad as Key_Enter;
    // both send.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      send_();
      return true;
    }
    if (key == Qt::Key_Delete) {
      remove_();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> send_, remove_, entered_;
};

// A label that acts on a click.
class LabelClick : public QObject {
 public:
  LabelClick(QObject* parent, std::function<void()> click) : QObject(parent), click_(std::move(click)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    // QLabel has no clicked signal, so the release of the mouse button stands for the click. Other
    // events go on to the label untouched.
    if (event->type() != QEvent::MouseButtonRelease) return QObject::eventFilter(watched, event);
    click_();
    return true;
  }

 private:
  std::function<void()> click_;
};

// The quick buttons: smaller while held, back at the release. Every press, with whether it
// goes on with a gesture of the same button (the press just before it, of any widget, was
// a click of this button: the desktop's double click of it, or a third press within its
// interval after that), and every release go to the model, which decides by the gesture
// what is an order; never by the time the events are handled.
class QuickButtonEvents : public QObject {
 public:
  // The gestures object is borrowed and must live as long as this filter; WireQuick passes the
  // view's own oneClick_, the object that also watches the two labels.
  QuickButtonEvents(QObject* parent, QLabel* buy, const TDoubleClickIsOneClick* gestures,
                    std::function<void(bool buy, bool goesOn)> down, std::function<void(bool buy)> up)
      : QObject(parent), buy_(buy), gestures_(gestures), down_(std::move(down)), up_(std::move(up)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* label = qobject_cast<QLabel*>(watched);
    const QEvent::Type type = event->type();
    // The second press of a double click arrives as MouseButtonDblClick, so it is taken as a press
    // like MouseButtonPress. Without it the model would get a release with no press before it.
    if (!label || (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
                   type != QEvent::MouseButtonRelease)) {
      return QObject::eventFilter(watched, event);
    }
    // One filter serves both labels, and the side is told by comparing pointers: buy_ is the buy
    // label, and a different label counts as sell.
    const bool buy = label == buy_;
    QFont font = label->font();
    // A press sets 15 pixels and a release 21. The sizes are fixed values, not steps from the
    // current size, so repeated presses cannot shrink the text further.
    font.setPixelSize(type == QEvent::MouseButtonRelease ? 21 : 15);
    label->setFont(font);
    if (type == QEvent::MouseButtonRelease) {
      up_(buy);
    } else {
      // GoesOn is asked for presses alone; a release carries just its side. The cast holds because
      // the three event types let through above are all mouse events.
      down_(buy, gestures_->GoesOn(label, *static_cast<QMouseEvent*>(event)));
    }
    return true;
  }

 private:
  QLabel* buy_;
  const TDoubleClickIsOneClick* gestures_;
  std::function<void(bool, bool)> down_;
  std::function<void(bool)> up_;
};

// The owner becomes the filter's parent and deletes it. Qt runs the filter installed last first,
// so the order of this call and a later Watch on the same label decides which of them sees a click
// first.
void OnClick(QWidget* label, QObject* owner, std::function<void()> click) {
  label->installEventFilter(new LabelClick(owner, std::move(click)));
}

// A type of its own around the generated form: the view keeps a plain QDialog pointer, and
// RefreshParts gets back to the form's list with a dynamic_cast.
class AccountSendWindow : public QDialog {
 public:
  explicit AccountSendWindow(QWidget* parent) : QDialog(parent) { ui.setupUi(this); }
  Ui::TForm_UserListEnturst ui;
};

// The counterpart for combination orders, found again by RefreshParts in the same way.
class CombinationSendWindow : public QDialog {
 public:
  explicit CombinationSendWindow(QWidget* parent) : QDialog(parent) { ui.setupUi(this); }
  Ui::TForm_ZHDEnturst ui;
};

// Maps the index of an entry in the quick-key boxes to a Qt key: 0 to 9 are digits, 10 to 35
// letters, and from 36 on function keys. Item 3 gives Key_3, item 12 gives Key_A + 2, which is C,
// and item 36 gives F1. An index out of range, such as the -1 of an empty box, gives 0, which
// InstallQuickKeys skips.
int QuickKeyCode(int item) {
  if (item < 0 || item >= static_cast<int>(kQuickKeyCount)) return 0;
  if (item < 10) return Qt::Key_0 + item;
  if (item < 36) return Qt::Key_A + item - 10;
  return Qt::Key_F1 + item - 36;
}

}  // namespace

// Turns the selected items into row numbers for the model. This relies on the list having the same
// rows in the same order as the model's PrePlaced, as RefreshParts paints them. The numbers follow
// selectedItems, not the row order, and are out of date once rows are added or deleted, so callers
// read them right before use.
std::vector<size_t> TEntrustView::SelectedPrePlaced() const {
  std::vector<size_t> rows;
  for (QTreeWidgetItem* item : ui_->ListView1->selectedItems()) {
    const int row = ui_->ListView1->indexOfTopLevelItem(item);
    if (row >= 0) rows.push_back(static_cast<size_t>(row));
  }
  return rows;
}

void TEntrustView::WirePrePlaced() {
  auto& f = *ui_;
  connect(f.Button1, &QPushButton::clicked, this, [this] {
    // The model takes no arguments here and works from its own copy of the ticket, so what stands
    // in the controls must be copied over first.
    TicketToModel();
    model_->AddTicketToPrePlaced();
    // The focus returns to the code edit, ready for the next row, but only when that edit can take
    // it.
    if (ui_->ecode->isVisible() && ui_->ecode->isEnabled()) ui_->ecode->setFocus();
  });
  auto sendAll = [this] { model_->SendPrePlaced(false); };
  // The three actions are shared by the buttons, the keys, the double click and the menu, so each
  // way in behaves alike. The selection is read when the action runs, not when it is wired.
  auto sendSelected = [this] { model_->SendPrePlaced(true, SelectedPrePlaced()); };
  auto removeSelected = [this] { model_->DeletePrePlaced(SelectedPrePlaced()); };
  connect(f.Button13, &QPushButton::clicked, this, sendAll);
  connect(f.Button14, &QPushButton::clicked, this, sendSelected);
  connect(f.Button15, &QPushButton::clicked, this, [this] { model_->ClearPrePlaced(); });
  connect(f.Button16, &QPushButton::clicked, this, removeSelected);
  // Only the buttons that add or send are watched; clearing and deleting are not.
  for (QWidget* button : std::initializer_list<QWidget*>{f.Button1, f.Button13, f.Button14}) oneClick_->Watch(button);
  // Qt emits itemClicked for the first click of a double click too, so a row that is about to be
  // sent by itemDoubleClicked has already filled the ticket.
  connect(f.ListView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    model_->TicketFromPrePlaced(static_cast<size_t>(ui_->ListView1->indexOfTopLevelItem(item)));
    ui_->ledtPrice->setFocus();
  });
  connect(f.ListView1, &QTreeWidget::itemDoubleClicked, this, sendSelected);
  f.ListView1->installEventFilter(new PrePlacedKeys(this, sendSelected, removeSelected, [this] {
    model_->StatusPanels[3] = "单击填单  双击发出委托";
    ui_->StatusPanel3->setText(platform::ShownText(Q(model_->StatusPanels[3])));
  }));
  connect(f.ListView1, &QWidget::customContextMenuRequested, this,
          [this, sendAll, sendSelected, removeSelected](const QPoint& at) {
            QMenu menu(this);
            QAction* remove = menu.addAction("删除预备单");
            QAction* clear = menu.addAction("全部删除");
            menu.addSeparator();
            QAction* all = menu.addAction("全部发送");
            QAction* selected = menu.addAction("选择发出");
            // exec blocks until the menu closes and returns null when it is dismissed, which
            // matches none of the four actions. For a scrolling list the requested point is in the
            // viewport's coordinates, hence the mapping through viewport().
            QAction* chosen = menu.exec(ui_->ListView1->viewport()->mapToGlobal(at));
            if (chosen == remove) removeSelected();
            if (chosen == clear) model_->ClearPrePlaced();
            if (chosen == all) sendAll();
            if (chosen == selected) sendSelected();
          });
}

void TEntrustView::WireBill() {
  auto& f = *ui_;
  // Both ends of the period start with the same text, made from the server's local time rather
  // than the computer's own date. RefreshParts later paints them into the two edits.
  model_->BillBegin = model_->BillEnd = TradingDateText(platform::ServerLocalNow());
  // textEdited fires for the user's typing and not for setText, so painting the dates in a refresh
  // does not write them back to the model.
  connect(f.ledtBegin, &QLineEdit::textEdited, this, [this](const QString& t) { model_->BillBegin = S(t); });
  connect(f.ledtEnd, &QLineEdit::textEdited, this, [this](const QString& t) { model_->BillEnd = S(t); });
  connect(f.btBill, &QPushButton::clicked, this, [this] { model_->FetchBill(); });
  oneClick_->Watch(f.btBill);
  connect(f.Button8, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getSaveFileName(this, "存成文件", Q(model_->BillFileName()), "账单文件 (*.txt)");
    // An empty name means the user cancelled the file dialog, which is not reported as a failure.
    if (!file.isEmpty() && !model_->SaveBill(file.toStdString())) Inform("帐单保存失败");
  });
  connect(f.Button9, &QPushButton::clicked, this, [this] {
    QPrinter printer;
    printer.setDocName("帐单");
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    // The print is made from a separate document holding the box's text and font, so it matches
    // what is on screen, while its layout for the page leaves the box alone.
    QTextDocument document;
    document.setDefaultFont(ui_->RichEdit1->font());
    document.setPlainText(ui_->RichEdit1->toPlainText());
    document.print(&printer);
  });
  connect(f.SpeedButton_JSZDHTML, &QPushButton::clicked, this, [this] {
    const std::string address = model_->SupervisionAddress();
    // With no address from the model the click does nothing.
    if (!address.empty()) QDesktopServices::openUrl(QUrl(Q(address)));
  });
}

void TEntrustView::WireSounds() {
  auto& f = *ui_;
  model_->Sounds.player = SystemSoundPlayer();
  // Edits, play buttons and choose buttons are listed in the same order as Sounds.files, and the
  // same index is cast to TSoundEvent for the test. A change of order in one array needs the same
  // change in the others.
  QLineEdit* edits[3] = {f.Edit_WAV_WTCG, f.Edit_WAV_WTSB, f.Edit_WAV_CJHB};
  for (size_t i = 0; i < 3; ++i) {
    edits[i]->setText(Q(model_->Sounds.files[i]));
    connect(edits[i], &QLineEdit::textEdited, this, [this, i](const QString& t) { model_->Sounds.files[i] = S(t); });
  }
  f.CheckBox_RunWav->setChecked(model_->Sounds.run);
  connect(f.CheckBox_RunWav, &QCheckBox::toggled, this, [this](bool on) { model_->Sounds.run = on; });
  QAbstractButton* plays[3] = {f.SpeedButton_Wav_Play_01, f.SpeedButton_Wav_Play_02, f.SpeedButton_Wav_Play_CJHB};
  QAbstractButton* choose[3] = {f.SpeedButton_WAVSel_01, f.SpeedButton_WAVSel_02, f.SpeedButton_WAVSel_03};
  for (size_t i = 0; i < 3; ++i) {
    connect(plays[i], &QAbstractButton::clicked, this, [this, i] { model_->Sounds.Test(static_cast<TSoundEvent>(i)); });
    // Capturing edits copies the array of pointers into the lambda; the local array is gone by the
    // time the button is clicked.
    connect(choose[i], &QAbstractButton::clicked, this, [this, i, edits] {
      const QString file = QFileDialog::getOpenFileName(this, "选择声音文件");
      if (file.isEmpty()) return;
      edits[i]->setText(file);
      // setText does not emit textEdited, so the handler above does not run for a chosen file and
      // the model has to be told here.
      model_->Sounds.files[i] = S(file);
    });
  }
  connect(f.SpeedButton_Wav_Stop, &QPushButton::clicked, this, [this] { model_->Sounds.Stop(); });
  connect(f.SpeedButton_WAV_Save, &QPushButton::clicked, this, [this] {
    // The edits and the check box act on the model at once; this button is what stores them, and
    // only a failure is reported.
    if (!model_->Sounds.Save()) Inform("提示音设置保存失败");
  });
}

// Copies the automatic-close controls into the model. During a refresh it does nothing: the
// controls are then being painted one after another, and reading them halfway would put old values
// over the model's new ones. The side is the box's index, with -1 for no choice.
void TEntrustView::AutoToModel() {
  if (refreshing_) return;
  auto& a = model_->AutoClose;
  a.account = S(ui_->edtAccount2->text());
  a.code = S(ui_->ecode2->text());
  a.side = ui_->comboxBuySell2->currentIndex();
  QLineEdit* edits[4] = {ui_->Edit1, ui_->Edit2, ui_->Edit3, ui_->Edit4};
  for (size_t i = 0; i < 4; ++i) a.values[i] = S(edits[i]->text());
}

void TEntrustView::WireAuto() {
  auto& f = *ui_;
  const platform::LocalDateTime now = platform::ServerLocalNow();
  const QDate today(now.year, now.month, now.day);
  // The earliest date is set before the date itself, so the picker cannot be moved back before the
  // server's current day.
  f.DateTimePicker_AutoDYXQ->setMinimumDate(today);
  f.DateTimePicker_AutoDYXQ->setDate(today);
  f.ComboBox_IF->setCurrentIndex(-1);
  // Clearing the choice here, before the handler below is connected, does not call
  // AutoCloseSideChanged.
  f.comboxBuySell2->setCurrentIndex(-1);
  connect(f.btAutoEntrust, &QPushButton::clicked, this, [this] {
    TicketToModel();
    model_->PlaceAutoOrder();
  });
  // Enter in the price edit goes through the button's click(), so both ways run the same handler,
  // and a disabled button ignores both.
  connect(f.ledtAutoPrice, &QLineEdit::returnPressed, f.btAutoEntrust, &QPushButton::click);
  TDropHeldKeys::Install(f.ledtAutoPrice);
  TDropHeldKeys::Install(f.btAutoEntrust);
  oneClick_->Watch(f.btAutoEntrust);
  connect(f.ledtAutoPrice, &QLineEdit::textEdited, this, [this] { TicketToModel(); });
  // The typed price is copied to the model first, so that the step starts from what the user sees.
  connect(f.SpinButton_AutoPriceUp, &QToolButton::clicked, this, [this] { TicketToModel(); model_->SpinAutoPrice(1); });
  connect(f.SpinButton_AutoPriceDown, &QToolButton::clicked, this, [this] { TicketToModel(); model_->SpinAutoPrice(-1); });
  connect(f.ListView3, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.isValid()) model_->CancelAutoOrder(static_cast<size_t>(index.row()));
  });
  for (QLineEdit* edit : {f.edtAccount2, f.ecode2, f.Edit1, f.Edit2, f.Edit3, f.Edit4}) {
    connect(edit, &QLineEdit::textEdited, this, [this] { AutoToModel(); });
  }
  connect(f.comboxBuySell2, &QComboBox::currentIndexChanged, this, [this](int index) {
    // currentIndexChanged fires for a change made by code as well as by the user, unlike
    // textEdited. Without this check, painting the side in RefreshParts would be taken for the
    // user's choice.
    if (refreshing_) return;
    AutoToModel();
    model_->AutoCloseSideChanged(index);
  });
  QToolButton* ups[4] = {f.SpinButton1Up, f.SpinButton2Up, f.SpinButton3Up, f.SpinButton4Up};
  QToolButton* downs[4] = {f.SpinButton1Down, f.SpinButton2Down, f.SpinButton3Down, f.SpinButton4Down};
  // The index ties each pair of arrows to its value: SpinButton3Up steps values[2], which is shown
  // in Edit3. As with the price, the typed texts are copied over before the step.
  for (size_t i = 0; i < 4; ++i) {
    connect(ups[i], &QToolButton::clicked, this, [this, i] { AutoToModel(); model_->SpinAutoCloseValue(i, 1); });
    connect(downs[i], &QToolButton::clicked, this, [this, i] { AutoToModel(); model_->SpinAutoCloseValue(i, -1); });
  }
  connect(f.Button4, &QPushButton::clicked, this, [this] { AutoToModel(); model_->SubmitAutoClose(); });
  connect(f.Button7, &QPushButton::clicked, this, [this] { AutoToModel(); model_->DeleteAutoClose(); });
  connect(f.btRefresh, &QPushButton::clicked, this, [this] { model_->QueryAutoCloseSettings(); });
  oneClick_->Watch(f.btRefresh);
  connect(f.ListView4, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
    if (index.isValid()) model_->AutoCloseRowClicked(static_cast<size_t>(index.row()));
  });
}

void TEntrustView::WireAccounts() {
  auto& f = *ui_;
  OnClick(f.Label_UserList_Show, this, [this] {
    model_->AccountsPanelShown = !model_->AccountsPanelShown;
    Refresh();
  });
  connect(f.Edit_DYH_User, &QLineEdit::returnPressed, f.Edit_DYH_Password, qOverload<>(&QWidget::setFocus));
  connect(f.Edit_DYH_Password, &QLineEdit::returnPressed, f.SpeedButton_DYHLong, &QPushButton::click);
  connect(f.SpeedButton_DYHLong, &QPushButton::clicked, this, [this] {
    const std::string password = S(ui_->Edit_DYH_Password->text());
    // The password is taken out and the edit cleared before the login starts, so it does not stay
    // in the field, however the login ends.
    ui_->Edit_DYH_Password->clear();
    model_->LoginFurtherAccount(S(ui_->Edit_DYH_User->text().trimmed()), password);
  });
  connect(f.ListView_DYHList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    // itemChanged reports each kind of change to an item, so changes made by a refresh and changes
    // outside column 0, which holds the check box, are left out.
    if (refreshing_ || column != 0) return;
    const int row = ui_->ListView_DYHList->indexOfTopLevelItem(item);
    auto& checked = model_->AccountChecked;
    if (row >= 0 && static_cast<size_t>(row) < checked.size()) checked[static_cast<size_t>(row)] = item->checkState(0) == Qt::Checked;
  });
  connect(f.ListView_DYHList, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    // Columns 2 and 3 are the account's number and share text as RefreshParts fills them; clicking
    // a row loads them into the edits for changing. toInt gives 0 for text that is not a number.
    ui_->SpinEdit_DYH_Num->setValue(item->text(2).toInt());
    ui_->Edit_DYH_ZJBL->setText(item->text(3));
  });
  connect(f.ListView_DYHList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    model_->MakeAccountActive(static_cast<size_t>(ui_->ListView_DYHList->indexOfTopLevelItem(item)));
  });
  connect(f.SpeedButton_DYH_XDCFG_EDIT, &QPushButton::clicked, this, [this] {
    // The current row names the account to save, by the user name in column 0; with no current row
    // nothing happens. Refresh rebuilds this list and deletes its items, so item must not be used
    // after that call.
    QTreeWidgetItem* item = ui_->ListView_DYHList->currentItem();
    if (!item) return;
    if (model_->SaveAccountShare(S(item->text(0)), ui_->SpinEdit_DYH_Num->value(), S(ui_->Edit_DYH_ZJBL->text()))) Refresh();
  });
  connect(f.CheckBox_RunUserListNum, &QCheckBox::toggled, this, [this](bool on) { model_->UseAccountShares = on; });
  OnClick(f.Label_FindWT_PT, this, [this] {
    // The flag is set before Refresh, which decides by it whether the ordinary or the merged list
    // shows.
    mergedShown_ = false;
    model_->QueryOrders();
    Refresh();
  });
  OnClick(f.Label_FindWT_DYH, this, [this] {
    mergedShown_ = true;
    model_->QueryMergedOrders();
    Refresh();
  });
  // After their click filters: it sees the clicks first.
  oneClick_->Watch(f.Label_FindWT_PT);
  oneClick_->Watch(f.Label_FindWT_DYH);
  connect(f.ListView_WT_DYH, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu(this);
    QAction* all = menu.addAction("撤消所有未成交单");
    if (menu.exec(ui_->ListView_WT_DYH->viewport()->mapToGlobal(at)) == all) model_->CancelAllOpenOrders();
  });
}

void TEntrustView::WireCombination() {
  auto& f = *ui_;
  connect(f.SpeedButton_ZHDName_Add, &QPushButton::clicked, this, [this] { model_->AddCombination(S(ui_->Edit_ZHDName->text())); });
  connect(f.SpeedButton_ZHDName_Del, &QPushButton::clicked, this, [this] { model_->DeleteCombination(); });
  connect(f.ListBox_ZHDName, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    model_->CombinationChosen = S(item->text());
    // The chosen item's key belongs to the combination chosen before, so it is dropped when
    // another is picked.
    model_->CombinationItemChosen.clear();
    // This must come before Refresh: RefreshParts clears the list box, which deletes the item the
    // signal handed over.
    ui_->Edit_ZHDName->setText(item->text());
    Refresh();
  });
  connect(f.ListView_ZHDInfo, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    model_->CombinationItemChosen = S(item->text(0));
    Refresh();
  });
  connect(f.SpeedButton_ZHDInfo_ADD, &QPushButton::clicked, this, [this] {
    // Adding and replacing both work from the model's ticket, so the controls are copied first.
    TicketToModel();
    model_->AddTicketToCombination();
  });
  connect(f.SpeedButton_ZHDInfo_EDIT, &QPushButton::clicked, this, [this] {
    TicketToModel();
    model_->ReplaceCombinationItem();
  });
  connect(f.SpeedButton_ZHDInfo_Del, &QPushButton::clicked, this, [this] { model_->DeleteCombinationItem(); });
  connect(f.SpeedButton_SendZHD, &QPushButton::clicked, this, [this] {
    model_->SendCombination();
    // The sending has to be started first, because the window opens only while the model reports a
    // combination send as busy.
    ShowSendWindows();
  });
  oneClick_->Watch(f.SpeedButton_SendZHD);
}

void TEntrustView::ShowSendWindows() {
  // The result windows stay until the user closes them; the model fills their rows. They
  // are modal: until the user has seen the results and closed the window, no click, Enter
  // or quick key reaches the ticket, which still holds the order just sent.
  if (model_->AccountSendBusy() && !accountSendWindow_) {
    accountSendWindow_ = new AccountSendWindow(this);
    accountSendWindow_->setAttribute(Qt::WA_DeleteOnClose);
    accountSendWindow_->setWindowModality(Qt::WindowModal);
    connect(accountSendWindow_, &QDialog::finished, this, [this] {
      // The dialog deletes itself on closing, so the pointer is cleared as soon as it finishes;
      // RefreshParts then skips it, and the next send makes a new window.
      accountSendWindow_ = nullptr;
      // Then the orders of the accounts together.
      model_->MenuClick(1);
      // The merged list is chosen when at least two accounts are ticked: ticks of true, false,
      // true count 2 and switch to it, while a single tick leaves the view as it was.
      if (std::count(model_->AccountChecked.begin(), model_->AccountChecked.end(), true) >= 2) {
        mergedShown_ = true;
        model_->QueryMergedOrders();
      }
    });
    accountSendWindow_->show();
  }
  if (model_->CombinationSendBusy() && !combinationSendWindow_) {
    combinationSendWindow_ = new CombinationSendWindow(this);
    combinationSendWindow_->setAttribute(Qt::WA_DeleteOnClose);
    combinationSendWindow_->setWindowModality(Qt::WindowModal);
    connect(combinationSendWindow_, &QDialog::finished, this, [this] { combinationSendWindow_ = nullptr; });
    combinationSendWindow_->show();
  }
  // Fills the rows of a window just opened at once, instead of leaving it empty until the next
  // refresh.
  RefreshParts();
}

// Loads the quick-trade settings into their controls and wires them. The values are set before the
// handlers are connected, so loading does not count as a change by the user, and the keys are
// installed at the end.
void TEntrustView::WireQuick() {
  auto& f = *ui_;
  const TQuickTradeSettings& q = model_->Quick;
  for (QComboBox* box : {f.ComboBox_KJKey_00, f.ComboBox_KJKey_01}) {
    // Entries are added in the order of their key numbers, so a box's current index can be stored
    // as buyKey or sellKey and handed to QuickKeyCode as it is.
    for (int i = 0; i < static_cast<int>(kQuickKeyCount); ++i) box->addItem(Q(QuickKeyText(i)));
  }
  f.ComboBox_KJKey_00->setCurrentIndex(q.buyKey);
  f.ComboBox_KJKey_01->setCurrentIndex(q.sellKey);
  f.CheckBox_MRKCNum->setChecked(q.defaultLotsOn);
  f.CheckBox_NO_XD->setChecked(q.noOrderQuestion);
  f.CheckBox_NO_CD->setChecked(q.noCancelQuestion);
  f.CheckBox_YCPC->setChecked(q.closeHeld);
  f.CheckBox_AtuoPC_JC->setChecked(q.todayFirst);
  f.CheckBox_KSJY_BS_ADDDEC->setChecked(q.offsetOn);
  f.SpinEdit_KSJY_BS_ADDDEC->setValue(q.offsetTicks);
  auto hints = [this] {
    ui_->Label_JY_B->setToolTip("买入交易快捷键：Ctrl+" + ui_->ComboBox_KJKey_00->currentText());
    ui_->Label_JY_S->setToolTip("卖出交易快捷键：Ctrl+" + ui_->ComboBox_KJKey_01->currentText());
  };
  // The hints are written now and again after a successful save of the keys, so they name the keys
  // in force, not a choice still unsaved in the boxes.
  hints();
  auto* quickEvents = new QuickButtonEvents(
      this, f.Label_JY_B, oneClick_, [this](bool buy, bool goesOn) { model_->QuickButtonDown(buy, goesOn); },
      [this](bool buy) {
        // At the release the ticket is read before the model decides on an order, then the result
        // is painted and a result window opened if a send has begun. A press passes to the model
        // without reading the ticket.
        TicketToModel();
        model_->QuickButtonUp(buy);
        Refresh();
        ShowSendWindows();
      });
  for (QLabel* button : {f.Label_JY_B, f.Label_JY_S}) {
    button->installEventFilter(quickEvents);
    oneClick_->ClicksAtAnyRelease(button);
  }
  connect(f.CheckBox_BDLast, &QCheckBox::toggled, this, [this](bool on) { model_->SetBindLast(on); });
  connect(f.SpeedButton_KSJY_CFG, &QPushButton::clicked, this, [this] {
    model_->MenuClick(7);
    ui_->PageControl3->setCurrentWidget(ui_->TabSheet_KSJYCodeNum);
    // The codes are refreshed before the list is filled, because the list is built from the
    // model's instruments.
    model_->RefreshCodes();
    LoadDefaultLotsList();
  });
  connect(f.CheckBox_MRKCNum, &QCheckBox::toggled, this, [this](bool on) {
    model_->Quick.defaultLotsOn = on;
    // This switch is written to the configuration at once, while the four check boxes wired below
    // change just the model's settings here.
    EntrustConfig().WriteBool("KSJYCFG", "MRKCNumRUN", on);
    model_->ApplyDefaultLots();
    Refresh();
  });
  connect(f.CheckBox_NO_XD, &QCheckBox::toggled, this, [this](bool on) { model_->Quick.noOrderQuestion = on; });
  connect(f.CheckBox_NO_CD, &QCheckBox::toggled, this, [this](bool on) { model_->Quick.noCancelQuestion = on; });
  connect(f.CheckBox_YCPC, &QCheckBox::toggled, this, [this](bool on) { model_->Quick.closeHeld = on; });
  connect(f.CheckBox_AtuoPC_JC, &QCheckBox::toggled, this, [this](bool on) { model_->Quick.todayFirst = on; });
  connect(f.CheckBox_KSJY_BS_ADDDEC, &QCheckBox::toggled, this, [this](bool on) {
    model_->Quick.offsetOn = on;
    // The refresh updates the offsets shown beside the two quick buttons.
    Refresh();
  });
  connect(f.SpinEdit_KSJY_BS_ADDDEC, &QSpinBox::valueChanged, this, [this](int value) {
    model_->Quick.offsetTicks = value;
    Refresh();
  });
  connect(f.SpeedButton_SavePriceAddDecCfg, &QPushButton::clicked, this, [this] {
    std::string message;
    if (!model_->Quick.SaveOffset(message) && !message.empty()) Inform(message);
  });
  connect(f.Button_KJKey_Save, &QPushButton::clicked, this, [this, hints] {
    TQuickTradeSettings& quick = model_->Quick;
    // SaveKeys works on the settings themselves, so the new keys must be put there before the
    // result is known. If saving fails, both the settings and the boxes go back to these values,
    // and the installed shortcuts have not been touched.
    const int oldBuy = quick.buyKey, oldSell = quick.sellKey;
    quick.buyKey = ui_->ComboBox_KJKey_00->currentIndex();
    quick.sellKey = ui_->ComboBox_KJKey_01->currentIndex();
    std::string message;
    if (!quick.SaveKeys(message)) {
      quick.buyKey = oldBuy;
      quick.sellKey = oldSell;
      ui_->ComboBox_KJKey_00->setCurrentIndex(oldBuy);
      ui_->ComboBox_KJKey_01->setCurrentIndex(oldSell);
      Inform(message);
      return;
    }
    hints();
    InstallQuickKeys();
  });
  connect(f.ListView_MRKCNum, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    bool ok = false;
    // The dialog's label could take the text as markup, so the code is converted for display; the
    // plain code is what is saved below.
    const QString text = QInputDialog::getText(this, "下单默认手数设置", platform::PlainAsRich(item->text(0)),
                                               QLineEdit::Normal, "1", &ok);
    if (!ok) return;
    std::string message;
    if (!SetDefaultLots(S(item->text(0)), S(text), message)) return Inform(message);
    LoadDefaultLotsList();
  });
  // Once a second the model gets the chance to follow the ticket's code. The timer is a child of
  // the view and ends with it.
  auto* follow = new QTimer(this);
  follow->setObjectName("Timer_FSCode");
  follow->setInterval(1000);
  connect(follow, &QTimer::timeout, this, [this] { model_->FollowTicketCode(); });
  follow->start();
  InstallQuickKeys();
}

// Rebuilds the list from the model's instruments, leaving out those without a code, and looks up
// each default by code, so it has to be called again after a default changes.
void TEntrustView::LoadDefaultLotsList() {
  ui_->ListView_MRKCNum->clear();
  for (const TInstrument& item : model_->Reference.Instruments()) {
    if (item.code.empty()) continue;
    ui_->ListView_MRKCNum->addTopLevelItem(
        new QTreeWidgetItem(QStringList{Q(item.code), Q(item.name), QString::number(DefaultLotsOf(item.code))}));
  }
}

// Replaces both shortcuts. It has to run again whenever a key changes or the view gets another
// owner, since a shortcut is tied to its key and owner when it is made. The old ones are deleted
// first, or their keys would go on acting beside the new ones.
void TEntrustView::InstallQuickKeys() {
  for (QObject* key : quickKeys_) delete key;
  quickKeys_.clear();
  // Docked, the keys belong to the main window, and act while the order panel shows.
  QWidget* owner = dock_ && dock_->parentWidget() ? dock_->parentWidget() : static_cast<QWidget*>(this);
  for (const bool buy : {true, false}) {
    const int item = buy ? model_->Quick.buyKey : model_->Quick.sellKey;
    const int key = QuickKeyCode(item);
    if (key == 0) continue;
    // Items 0 to 9 are the numeric pad's digits.
    const Qt::KeyboardModifiers modifiers = item < 10 ? Qt::ControlModifier | Qt::KeypadModifier : Qt::ControlModifier;
    auto* shortcut = new QShortcut(QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key))), owner);
    // The shortcut acts while the owner's window is the active one, whichever of its controls has
    // the focus.
    shortcut->setContext(Qt::WindowShortcut);
    // A held key repeats its key press: one press is one order.
    shortcut->setAutoRepeat(false);
    connect(shortcut, &QShortcut::activated, this, [this, buy] {
      if (!isVisible()) return;
      TicketToModel();
      model_->QuickKeyOrder(buy);
      Refresh();
    });
    quickKeys_.push_back(shortcut);
  }
}

// Paints the model's state and changes nothing in it. The account and combination lists are
// cleared and rebuilt on each call, so pointers to their items do not outlast a refresh; the
// pre-placed list is rebuilt only when a text or the number of rows differs.
void TEntrustView::RefreshParts() {
  auto& f = *ui_;
  const TfrmMain_Entrust& m = *model_;
  // Pre-placed rows, keeping the selection by row as far as the rows still go. Rows that
  // have not changed stay as they are: the list pairs the two presses of a double click on
  // a row (which sends it) only while the row pressed first is still there.
  std::vector<QStringList> rows;
  for (const TPrePlacedRow& row : m.PrePlaced.Rows()) {
    rows.push_back({Q(row.id), Q(row.code), Q(row.name), Q(row.openClose), Q(row.side), Q(row.lots), Q(row.price)});
  }
  // The counts are compared first, and both loops stop at the first difference.
  bool same = f.ListView1->topLevelItemCount() == static_cast<int>(rows.size());
  for (int i = 0; same && i < f.ListView1->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = f.ListView1->topLevelItem(i);
    const QStringList& texts = rows[static_cast<size_t>(i)];
    for (int column = 0; same && column < texts.size(); ++column) same = item->text(column) == texts[column];
  }
  if (!same) {
    // The selection has to be read before clear() deletes the items. It is kept by row number, not
    // by order: with rows 0 and 2 selected and two rows left, row 0 is selected again, while row 2
    // finds no item and is dropped.
    const std::vector<size_t> selected = SelectedPrePlaced();
    f.ListView1->clear();
    for (const QStringList& texts : rows) f.ListView1->addTopLevelItem(new QTreeWidgetItem(texts));
    for (size_t row : selected) {
      if (auto* item = f.ListView1->topLevelItem(static_cast<int>(row))) item->setSelected(true);
    }
  }
  const auto& layout = m.TicketLayout;
  f.Panel_AutoWTIF->setVisible(layout.autoPanelShown);
  f.Label_AutoDYXQ->setVisible(layout.autoPanelShown);
  f.DateTimePicker_AutoDYXQ->setVisible(layout.autoPanelShown);
  f.btAutoEntrust->setVisible(layout.autoPanelShown);
  keySink_->SetEnabled(f.btAutoEntrust, !m.AutoBusy());
  // The ticket's own button shows only on the regular ticket; the others send from their
  // own buttons. Set once: hiding it again later in the same pass moved the quick buttons
  // below it when the panel was laid out in between.
  f.btEntrust->setVisible(!layout.autoPanelShown && m.TicketMode != TfrmMain_Entrust::TTicketMode::kQuick &&
                          m.TicketMode != TfrmMain_Entrust::TTicketMode::kCombination);
  f.Button1->setVisible(m.TicketMode == TfrmMain_Entrust::TTicketMode::kRegular);
  SetText(f.ledtAutoPrice, m.AutoTicket.triggerPrice);
  if (m.AutoTicket.validUntil > 0) {
    // The date is one number, the year times 10000 plus the month times 100 plus the day, and is
    // taken apart by division and remainder. Zero or less means no date is set, and the picker
    // keeps its own; a number that is no real date is not painted.
    const QDate d(m.AutoTicket.validUntil / 10000, m.AutoTicket.validUntil / 100 % 100, m.AutoTicket.validUntil % 100);
    if (d.isValid() && d != f.DateTimePicker_AutoDYXQ->date()) f.DateTimePicker_AutoDYXQ->setDate(d);
  }
  // The bill.
  SetText(f.ledtBegin, m.BillBegin);
  SetText(f.ledtEnd, m.BillEnd);
  // The bill is the server's text: shown whole (it is saved and printed so), its runs cut.
  const QString bill = platform::BoundedRuns(Q(m.BillText));
  // The box gives back a line end the cut put in as a line feed.
  if (f.RichEdit1->toPlainText() != QString(bill).replace(QChar(platform::kLineBreak), u'\n')) f.RichEdit1->setPlainText(bill);
  keySink_->SetEnabled(f.btBill, !m.BillBusy() && m.QueryButtons.btBill);
  f.SpeedButton_JSZDHTML->setVisible(m.DingdianInterface);
  // Conditional orders and automatic close.
  ShowTable(f.ListView3, m.AutoOrders.columns, m.AutoOrders.rows);
  ShowTable(f.ListView4, m.AutoCloseRows.columns, m.AutoCloseRows.rows);
  SetText(f.edtAccount2, m.AutoClose.account);
  SetText(f.ecode2, m.AutoClose.code);
  f.comboxBuySell2->setCurrentIndex(m.AutoClose.side);
  QLineEdit* edits[4] = {f.Edit1, f.Edit2, f.Edit3, f.Edit4};
  for (size_t i = 0; i < 4; ++i) SetText(edits[i], m.AutoClose.values[i]);
  const auto captions = m.AutoCloseCaptions();
  f.GroupBox3->setTitle(Q(captions[0]));
  f.GroupBox7->setTitle(Q(captions[1]));
  // Several accounts.
  f.Panel_UserList->setVisible(m.AccountsPanelShown && m.EverLoggedIn);
  f.Label_UserList_Show->setVisible(m.EverLoggedIn);
  f.Label_UserList_Show->setText(QString(m.AccountsPanelShown ? ">>" : "<<") + "\n多\n帐\n户\n交\n易");
  const auto& accounts = m.LoggedInAccounts();
  f.ListView_DYHList->clear();
  for (size_t i = 0; i < accounts.size(); ++i) {
    // The share is read anew for each account at every refresh, so one just saved shows without a
    // copy in the view.
    const auto share = TfrmMain_Entrust::ReadAccountShare(accounts[i].user);
    auto* item = new QTreeWidgetItem(
        QStringList{Q(accounts[i].user), Q(accounts[i].displayName), QString::number(share.num), Q(share.bfb)});
    // A row beyond the end of AccountChecked shows as unticked. The state is set before the item
    // joins the list, so itemChanged does not fire for it.
    item->setCheckState(0, i < m.AccountChecked.size() && m.AccountChecked[i] ? Qt::Checked : Qt::Unchecked);
    if (accounts[i].user == m.ActiveAccount) {
      for (int c = 0; c < 4; ++c) item->setForeground(c, QColor(Qt::red));
    }
    f.ListView_DYHList->addTopLevelItem(item);
  }
  f.CheckBox_RunUserListNum->setChecked(m.UseAccountShares);
  f.Panel_WTFind_DYH->setVisible(accounts.size() > 1);
  // The merged list needs both the user's choice and more than one account. If one account is
  // left, the ordinary list shows, but mergedShown_ stays set, so the merged list returns when a
  // second account logs in.
  const bool merged = mergedShown_ && accounts.size() > 1;
  f.lstviewWT->setVisible(!merged);
  f.ListView_WT_DYH->setVisible(merged);
  SetStyle(f.Label_FindWT_PT, merged ? "color:black" : "color:red");
  SetStyle(f.Label_FindWT_DYH, merged ? "color:red" : "color:black");
  ShowTable(f.ListView_WT_DYH, m.MergedOrders.columns, m.MergedOrders.rows);
  // The cast of a null pointer gives null, so with no window open this part is skipped.
  if (auto* w = dynamic_cast<AccountSendWindow*>(accountSendWindow_)) {
    w->ui.ListView_UserListInfo->clear();
    for (const auto& row : m.AccountSend) {
      w->ui.ListView_UserListInfo->addTopLevelItem(new QTreeWidgetItem(QStringList{Q(row.account), Q(row.name), Q(row.status)}));
    }
  }
  // Quick trading.
  const bool quick = m.TicketMode == TfrmMain_Entrust::TTicketMode::kQuick;
  f.TabSheet_KS->setVisible(quick);
  // While the model has no price text, the labels show their plain captions.
  f.Label_Sell->setText(m.QuickSellLabel.empty() ? "卖价" : Q(m.QuickSellLabel));
  f.Label_Buy->setText(m.QuickBuyLabel.empty() ? "买价" : Q(m.QuickBuyLabel));
  f.Label_LastPrice->setText(m.QuickLastLabel.empty() ? "最新价" : Q(m.QuickLastLabel));
  const auto offset = m.QuickOffset();
  // The same offset is shown with a plus for buying and a minus for selling: a text of 2 gives +2
  // and -2. With no offset both labels are empty.
  f.Label_BADD->setText(offset ? "+" + Q(offset->ToText()) : QString());
  f.Label_SADD->setText(offset ? "-" + Q(offset->ToText()) : QString());
  // With default lots on, the quick ticket's lots cannot be typed over; on the other tickets the
  // field stays open.
  f.ledtNum->setReadOnly(quick && m.Quick.defaultLotsOn);
  // Combinations.
  f.TabSheet_ZHD->setVisible(m.TicketMode == TfrmMain_Entrust::TTicketMode::kCombination);
  const auto names = m.Combinations.Names();
  f.ListBox_ZHDName->clear();
  for (const std::string& name : names) {
    f.ListBox_ZHDName->addItem(Q(name));
    // The chosen name is marked again after the rebuild. Selecting by code does not emit
    // itemClicked, so the handler that resets the chosen item does not run.
    if (name == m.CombinationChosen) f.ListBox_ZHDName->item(f.ListBox_ZHDName->count() - 1)->setSelected(true);
  }
  f.ListView_ZHDInfo->clear();
  if (!m.CombinationChosen.empty()) {
    for (const TCombinationItem& item : m.Combinations.Items(m.CombinationChosen)) {
      auto* row = new QTreeWidgetItem(
          QStringList{Q(item.key), Q(item.code), Q(item.side), Q(item.openClose), Q(item.price), Q(item.lots)});
      // The chosen item is found again by its key and painted red in all six columns, because the
      // rebuilt rows carry no selection.
      if (item.key == m.CombinationItemChosen) {
        for (int c = 0; c < 6; ++c) row->setForeground(c, QColor(Qt::red));
      }
      f.ListView_ZHDInfo->addTopLevelItem(row);
    }
  }
  // As for the account window, the rows are rebuilt from the model while the window is open, so a
  // changed status shows at the next refresh.
  if (auto* w = dynamic_cast<CombinationSendWindow*>(combinationSendWindow_)) {
    w->ui.ListView_UserListInfo_ZHD->clear();
    for (const auto& row : m.CombinationSend) {
      w->ui.ListView_UserListInfo_ZHD->addTopLevelItem(
          new QTreeWidgetItem(QStringList{Q(row.account), Q(row.name), Q(row.combination), Q(row.key), Q(row.status)}));
    }
  }
}

}  // namespace qerno::trading

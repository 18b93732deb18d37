/*
 * Puts the comparison set-up model on screen. Clicks pass row numbers to the model and the lists
 * are then refilled from it, so the widgets hold no state of their own beyond the selection. The
 * model answers through the private host interface with messages, status text, data requests and
 * finally the finished plan. Between a successful Run and that plan a one-second timer drives the
 * model, and closing the dialog cancels the wait.
 */
#include "pagemodules/ui/form_much_market.h"

#include <QApplication>
#include <QButtonGroup>
#include <QRadioButton>
#include <QTimer>

#include "platform/ui/plain_text.h"
#include "ui_form_much_market_page_sys.h"

namespace qerno::pagemodules {

namespace {
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Qt promises no order for selectedItems(), so the rows are sorted: rows picked as 4, then 1,
// reach the model as 1, 4.
std::vector<int> SelectedRows(const QListWidget& list) {
  std::vector<int> rows;
  for (const QListWidgetItem* item : list.selectedItems()) rows.push_back(list.row(item));
  std::sort(rows.begin(), rows.end());
  return rows;
}
}  // namespace

TForm_MuchMarket_PageSYS::TForm_MuchMarket_PageSYS(QWidget* parent)
    : QDialog(parent), ui_(new Ui::Form_MuchMarket_PageSYS), model_(*this), timer_(new QTimer(this)) {
  ui_->setupUi(this);
  // Names from the stored files show as they stand.
  platform::MakeLabelsPlain(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  // Filled before the categories load, so a message raised by the model during loading can already
  // be shown.
  Messages = quotetable::ModalMessages(this);
  timer_->setObjectName("Timer1");
  timer_->setInterval(1000);
  connect(timer_, &QTimer::timeout, this, [this] {
    // Tick comes first, so the timer stops in the same second in which the wait ends. If the tick
    // finished the job, done() has stopped it already and a second stop does no harm.
    model_.Tick();
    if (!model_.Waiting()) timer_->stop();
  });
  model_.LoadCategories();
  for (const auto& category : model_.Categories()) ui_->lstboxAllType->addItem(Q(category));
  connect(ui_->lstboxAllType, &QListWidget::itemClicked, this, [this] {
    model_.ChooseCategory(ui_->lstboxAllType->currentRow());
    ShowSource();
  });
  connect(ui_->btnSelect, &QPushButton::clicked, this, [this] {
    model_.Select(SelectedRows(*ui_->lstboxSrc), ui_->lstboxDes->currentRow());
    ShowChosen(-1);
  });
  connect(ui_->BtnUnSel, &QPushButton::clicked, this, [this] {
    model_.Unselect(SelectedRows(*ui_->lstboxDes));
    ShowChosen(-1);
  });
  connect(ui_->BitBtn1, &QPushButton::clicked, this, [this] { ShowChosen(model_.MoveUp(ui_->lstboxDes->currentRow())); });
  connect(ui_->BitBtn2, &QPushButton::clicked, this, [this] { ShowChosen(model_.MoveDown(ui_->lstboxDes->currentRow())); });
  connect(ui_->Button_Run, &QPushButton::clicked, this, [this] {
    // The timer starts only when Run reports success; a refused choice leaves the dialog idle.
    if (model_.Run(Choice())) timer_->start();
  });
  ui_->RadioButton_0->setChecked(true);
}

TForm_MuchMarket_PageSYS::~TForm_MuchMarket_PageSYS() = default;

// The number comes from the object name: "RadioButton_3" without its 12-character prefix gives 3.
// Renaming a button in the form therefore changes the choice. With none checked the result is 0,
// the same as for the button checked at the start.
int TForm_MuchMarket_PageSYS::Choice() const {
  const auto buttons = ui_->RadioGroup_CodeType->findChildren<QRadioButton*>();
  for (const QRadioButton* button : buttons) {
    if (button->isChecked()) return button->objectName().mid(QString("RadioButton_").size()).toInt();
  }
  return 0;
}

void TForm_MuchMarket_PageSYS::ShowSource() {
  ui_->lstboxSrc->clear();
  for (const auto& line : model_.SourceLines()) ui_->lstboxSrc->addItem(Q(line));
}

// Refilling drops the selection, so the row is chosen afterwards; -1 leaves none chosen.
void TForm_MuchMarket_PageSYS::ShowChosen(int selected) {
  ui_->lstboxDes->clear();
  for (const auto& line : model_.ChosenLines()) ui_->lstboxDes->addItem(Q(line));
  if (selected >= 0) {
    ui_->lstboxDes->setCurrentRow(selected);
    ui_->lstboxDes->setFocus();
  }
}

// accept(), reject() and the window's close button all end here, which makes it the one place to
// cancel the wait.
void TForm_MuchMarket_PageSYS::done(int result) {
  model_.Cancel();
  timer_->stop();
  QDialog::done(result);
}

void TForm_MuchMarket_PageSYS::Message(const std::string& text, const std::string& caption) {
  if (Messages.Show) Messages.Show(text, caption);
}

void TForm_MuchMarket_PageSYS::Status(const std::string& text) { ui_->StatusBar1->setText(Q(text)); }
void TForm_MuchMarket_PageSYS::Beep() { QApplication::beep(); }
void TForm_MuchMarket_PageSYS::EnableRun(bool enabled) { ui_->Button_Run->setEnabled(enabled); }

void TForm_MuchMarket_PageSYS::SelectChosen(int line) {
  // The old selection goes first, so that only the given line stays marked.
  ui_->lstboxDes->clearSelection();
  ui_->lstboxDes->setCurrentRow(line);
  ui_->lstboxDes->setFocus();
}

void TForm_MuchMarket_PageSYS::SendRequest(const channel::TTcpRequest& request) {
  if (OnRequest) {
    OnRequest(request);
  } else {
    TComparisonHost::SendRequest(request);
  }
}

// With OnRequest set, subscriptions are dropped instead of redirected; only requests reach the
// replacement.
void TForm_MuchMarket_PageSYS::Subscribe(int codeIndex) {
  if (!OnRequest) TComparisonHost::Subscribe(codeIndex);
}

void TForm_MuchMarket_PageSYS::SendSubscription() {
  if (!OnRequest) TComparisonHost::SendSubscription();
}

void TForm_MuchMarket_PageSYS::Prepared(const TComparisonPlan& plan) {
  // The page is built while the dialog is still open; accept() follows and runs done().
  if (OnPrepared) OnPrepared(plan);
  accept();
}

}  // namespace qerno::pagemodules

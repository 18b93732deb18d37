#include "trading/ui/entrust_view.h"

#include <QCloseEvent>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

#include <cstddef>
#include <cstring>

#include "platform/gui_thread.h"
#include "platform/text_codec.h"
#include "quotechannel/store/quote_records.h"
#include "trading/ui/input_number_dialog.h"
#include "ui_frm_main_entrust.h"

namespace qerno::trading {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

}  // namespace

TEntrustView::TEntrustView(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::frmMain_Entrust>()) {
  ui_->setupUi(this);
  model_ = std::make_unique<TfrmMain_Entrust>([](std::function<void()> fn) { platform::PostToGui(std::move(fn)); },
                                              *this);
  model_->LoadSettings();
  for (const auto& item : model_->settings.buySellItems) ui_->bobuyway->addItem(Q(item));
  for (const auto& item : model_->settings.openCloseItems) ui_->bokp->addItem(Q(item));
  for (const auto& name : ServerNames()) ui_->ComboBox_Entrust_Long->addItem(Q(name));
  ui_->ComboBox_Entrust_Long->setCurrentText(Q(model_->settings.lastServer));
  ui_->CheckBox1_Entrust_Long->setChecked(model_->settings.saveUserName);
  if (model_->settings.saveUserName) {
    ui_->ledtUsername_Entrust_Long->setText(Q(model_->ServerChosen(model_->settings.lastServer)));
  }
  ui_->ledtAccount->setReadOnly(model_->settings.loginMode == 2);
  ui_->lstviewWT->setContextMenuPolicy(Qt::CustomContextMenu);
  model_->Changed = [this] { Refresh(); };
  timer_ = new QTimer(this);
  timer_->setInterval(5000);
  connect(timer_, &QTimer::timeout, this, [this] { model_->Timer(); });
  timer_->start();
  Wire();
  // Another program hands orders over through shared memory and a private socket.
  handoff_ = std::make_unique<TOrderHandoffListener>(
      [](std::function<void()> fn) { platform::PostToGui(std::move(fn)); },
      [this](const THandoff& h) {
        model_->HandleOrderHandoff(h);
        if (isMinimized()) showNormal();
      });
  if (const auto folder = HandoffFolder()) handoff_->Start(*folder);
  Refresh();
}

TEntrustView::~TEntrustView() {
  handoff_->Stop();
  model_->Changed = nullptr;
  model_->Close();
}

void TEntrustView::TicketToModel() {
  if (refreshing_) return;
  TTicket& t = model_->Ticket;
  t.account = S(ui_->ledtAccount->text());
  t.side = ui_->bobuyway->currentIndex();
  t.openClose = ui_->bokp->currentIndex();
  t.price = S(ui_->ledtPrice->text());
  t.lots = S(ui_->ledtNum->text());
}

void TEntrustView::Wire() {
  auto& f = *ui_;
  connect(f.Button2_Entrust_Long, &QPushButton::clicked, this, [this] {
    model_->settings.saveUserName = ui_->CheckBox1_Entrust_Long->isChecked();
    const std::string password = S(ui_->ledtPass_Entrust_Long->text());
    ui_->ledtPass_Entrust_Long->clear();
    model_->Login(S(ui_->ComboBox_Entrust_Long->currentText()), S(ui_->ledtUsername_Entrust_Long->text()), password);
  });
  connect(f.ledtPass_Entrust_Long, &QLineEdit::returnPressed, f.Button2_Entrust_Long, &QPushButton::click);
  connect(f.ledtUsername_Entrust_Long, &QLineEdit::returnPressed, f.ledtPass_Entrust_Long,
          qOverload<>(&QWidget::setFocus));
  connect(f.ComboBox_Entrust_Long, &QComboBox::currentTextChanged, this, [this](const QString& name) {
    const std::string user = model_->ServerChosen(S(name));
    ui_->CheckBox1_Entrust_Long->setChecked(model_->settings.saveUserName);
    if (model_->settings.saveUserName) ui_->ledtUsername_Entrust_Long->setText(Q(user));
  });
  connect(f.ecode, &QLineEdit::textEdited, this, [this](const QString& text) {
    TicketToModel();
    model_->SetCode(S(text));
  });
  for (QLineEdit* edit : {f.ledtAccount, f.ledtPrice, f.ledtNum}) {
    connect(edit, &QLineEdit::textEdited, this, [this] { TicketToModel(); });
  }
  connect(f.ledtPrice, &QLineEdit::textEdited, this, [this] {
    model_->PriceChanged();
    Refresh();
  });
  connect(f.lstviewWT, &QTreeWidget::itemClicked, this, [this] { model_->OrderListClicked(); });
  for (QComboBox* box : {f.bobuyway, f.bokp}) {
    connect(box, &QComboBox::currentIndexChanged, this, [this] {
      if (refreshing_) return;
      TicketToModel();
      Refresh();
    });
  }
  connect(f.ledtNum, &QLineEdit::returnPressed, f.btEntrust, &QPushButton::click);
  connect(f.btEntrust, &QPushButton::clicked, this, [this] {
    TicketToModel();
    model_->PlaceOrder();
    Refresh();
  });
  connect(f.SpinButton_PriceUp, &QToolButton::clicked, this, [this] { TicketToModel(); model_->SpinPrice(1); });
  connect(f.SpinButton_PriceDown, &QToolButton::clicked, this, [this] { TicketToModel(); model_->SpinPrice(-1); });
  connect(f.SpinButton_NumUp, &QToolButton::clicked, this, [this] { TicketToModel(); model_->SpinLots(1); });
  connect(f.SpinButton_NumDown, &QToolButton::clicked, this, [this] { TicketToModel(); model_->SpinLots(-1); });
  connect(f.lstviewWT, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    model_->CancelOrder(static_cast<size_t>(ui_->lstviewWT->indexOfTopLevelItem(item)));
  });
  connect(f.lstviewWT, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    const int row = ui_->lstviewWT->indexOfTopLevelItem(ui_->lstviewWT->currentItem());
    QMenu menu(this);
    QAction* cancel = menu.addAction("撤单");
    QAction* refresh = menu.addAction("刷新全部");
    QAction* amend = menu.addAction("修改委托价");
    QAction* lower = menu.addAction("降低委托价");
    QAction* chosen = menu.exec(ui_->lstviewWT->viewport()->mapToGlobal(at));
    if (chosen == refresh) return model_->QueryOrders();
    if (row < 0) return;
    if (chosen == cancel) model_->CancelOrder(static_cast<size_t>(row), true);
    if (chosen == lower) model_->LowerPrice(static_cast<size_t>(row));
    if (chosen == amend) {
      const TTableRow r = model_->Orders.Rows()[static_cast<size_t>(row)];
      const std::string code(TrimControls(r.Cell(kCellCode)));
      std::string price = r.Cell(kCellPrice);
      if (InputNumberDialog(this, "输入价格", "提示：委托号" + r.Cell(kCellOrderNo) + "  修改前价格是：" + price,
                            model_->Reference.LimitValue(code, "RaiseStop"), price,
                            TickSizeOf(code, model_->TradeLoggedIn).ToText(),
                            model_->Reference.LimitValue(code, "DropStop"))) {
        // The row may have moved while the dialog was open: find it by its number.
        const auto& rows = model_->Orders.Rows();
        for (size_t i = 0; i < rows.size() && !r.Cell(kCellOrderNo).empty(); ++i) {
          if (rows[i].Cell(kCellOrderNo) != r.Cell(kCellOrderNo)) continue;
          model_->AmendPrice(i, price);
          break;
        }
      }
    }
  });
  connect(f.lstvHold, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    model_->TicketFromPosition(static_cast<size_t>(ui_->lstvHold->indexOfTopLevelItem(item)));
  });
  connect(f.btnRefresh, &QPushButton::clicked, this, [this] {
    model_->QueryFunds();
    model_->QueryPositions();
  });
  connect(f.bnRefreshAccept, &QPushButton::clicked, this, [this] { model_->QueryFills(); });
  connect(f.btFreshCodeTable, &QPushButton::clicked, this, [this] { model_->RefreshCodes(); });
  // A listed code, or a leaf of the tree, goes on the ticket with its limits in the status.
  auto putCode = [this](const std::string& code) {
    model_->SetCode(code);
    model_->StatusPanels[2] = model_->Reference.LimitsText(code);
    Refresh();
    ui_->ecode->setFocus();
  };
  connect(f.lstboxCode, &QListWidget::itemClicked, this, [putCode](QListWidgetItem* item) {
    putCode(S(item->text()).substr(0, S(item->text()).find('=')));
  });
  connect(f.TreeView_CodeType, &QTreeWidget::itemClicked, this, [putCode](QTreeWidgetItem* item) {
    if (item->childCount() > 0 || !item->parent() || !item->parent()->parent()) return;  // leaves only
    const std::string text = S(item->text(0));
    putCode(text.substr(0, text.find(' ')));
  });
  connect(f.PageControl1, &QTabWidget::currentChanged, this, [this](int) {
    model_->OrderPageShown = ui_->PageControl1->currentWidget() == ui_->tsheetWT;
    model_->FundsPageShown = ui_->PageControl1->currentWidget() == ui_->tsheetFund;
    if (ui_->PageControl1->currentWidget() == ui_->tsheetFund && model_->FundsStale) {
      model_->QueryFunds();
      model_->QueryPositions();
    }
  });
  connect(f.Button2, &QPushButton::clicked, this, [this] {
    if (model_->ChangePassword(S(ui_->ledtOldPass->text()), S(ui_->ledtPasswd->text()),
                               S(ui_->ledtPasswdAgain->text()))) {
      ui_->ledtOldPass->clear();
      ui_->ledtPasswd->clear();
      ui_->ledtPasswdAgain->clear();
    }
  });
  connect(f.btSignOut, &QPushButton::clicked, this, [this] { close(); });
}

void TEntrustView::FillTree(QTreeWidget* tree, const std::vector<std::string>& columns,
                            const std::vector<TTableRow>& rows) {
  tree->clear();
  QStringList headers;
  for (const auto& c : columns) headers << Q(c);
  if (headers.isEmpty()) headers << "";
  tree->setColumnCount(headers.size());
  tree->setHeaderLabels(headers);
  for (const TTableRow& row : rows) {
    QStringList cells{Q(row.caption)};
    for (const auto& cell : row.cells) cells << Q(cell);
    tree->addTopLevelItem(new QTreeWidgetItem(cells));
  }
}

void TEntrustView::Refresh() {
  refreshing_ = true;
  auto& f = *ui_;
  const TfrmMain_Entrust& m = *model_;
  f.Panel1->setEnabled(m.TradeLoggedIn);
  f.btEntrust->setEnabled(m.CanPlaceOrder());
  f.Button2_Entrust_Long->setEnabled(!m.LoginBusy());
  f.TabSheet_Long->setEnabled(!m.TradeLoggedIn);
  if (f.ledtAccount->text() != Q(m.Ticket.account)) f.ledtAccount->setText(Q(m.Ticket.account));
  if (f.ecode->text() != Q(m.Ticket.code)) f.ecode->setText(Q(m.Ticket.code));
  if (f.ledtPrice->text() != Q(m.Ticket.price)) f.ledtPrice->setText(Q(m.Ticket.price));
  if (f.ledtNum->text() != Q(m.Ticket.lots)) f.ledtNum->setText(Q(m.Ticket.lots));
  f.bobuyway->setCurrentIndex(m.Ticket.side);
  f.bokp->setCurrentIndex(m.Ticket.openClose);
  // Buy red, sell green, as the ticket's boxes have always been coloured.
  f.bobuyway->setStyleSheet(m.Ticket.side == 0 ? "QComboBox{background:#FF0000;color:white}"
                                               : "QComboBox{background:#008000;color:white}");
  f.lbNum->setText(Q(m.Ticket.maxLots.empty() ? "最大下单数：" : m.Ticket.maxLots));
  f.lbBuy->setText(Q(m.Orders.BuyLabel()));
  f.lbSell->setText(Q(m.Orders.SellLabel()));
  f.plMarket->setText(Q(m.Orders.MarketCaption()));
  FillTree(f.lstviewWT, m.Orders.Columns().empty()
                            ? std::vector<std::string>{"状态", "委托号", "帐号", "合约", "开平", "买卖", "价格", "手数",
                                                       "成交", "撤单", "时间"}
                            : m.Orders.Columns(),
           m.Orders.Rows());
  FillTree(f.lstvHold, m.Positions.columns, m.Positions.rows);
  if (f.lstboxCode->count() != static_cast<int>(m.Reference.Instruments().size())) {
    f.lstboxCode->clear();
    for (const TInstrument& item : m.Reference.Instruments()) f.lstboxCode->addItem(Q(item.code + "=" + item.name));
    f.TreeView_CodeType->clear();
    for (const TCodeTreeCategory& category : m.Reference.BuildCodeTree()) {
      auto* top = new QTreeWidgetItem(QStringList{Q(category.name)});
      for (const TCodeTreeProduct& product : category.products) {
        auto* node = new QTreeWidgetItem(top, QStringList{Q(product.name)});
        for (const std::string& leaf : product.leaves) new QTreeWidgetItem(node, QStringList{Q(leaf)});
      }
      f.TreeView_CodeType->addTopLevelItem(top);
    }
    f.TreeView_CodeType->setVisible(m.DingdianInterface);
  }
  FillTree(f.lstvFund, m.Funds.columns, m.Funds.rows);
  FillTree(f.lstviewAccept, m.Fills.columns, m.Fills.rows);
  f.lbHint->setText(Q(m.PriceMark));
  f.lbHint->setStyleSheet(m.PriceMark == "▲" ? "color:red" : m.PriceMark == "▼" ? "color:green" : "color:black");
  FillTree(f.ListView2, m.OrderFills.columns, m.OrderFills.rows);
  f.ListView2->setVisible(m.ShowingOrderFills);
  f.ListBox1->setVisible(!m.ShowingOrderFills);
  f.ListBox1->clear();
  for (const auto& line : m.Messages) f.ListBox1->addItem(Q(line));
  f.ListBox1->setStyleSheet(m.MessagesRed ? "QListWidget{background:#FF0000}" : "QListWidget{background:#FFFFFF}");
  QLabel* panels[] = {f.StatusPanel0, f.StatusPanel1, f.StatusPanel2, f.StatusPanel3};
  for (int i = 0; i < 4; ++i) panels[i]->setText(Q(m.StatusPanels[i]));
  if (m.TradeLoggedIn && f.PageControl1->currentWidget() == f.TabSheet_Long) f.PageControl1->setCurrentWidget(f.tsheetWT);
  refreshing_ = false;
  if (model_->LoginAlertPending) {
    model_->LoginAlertPending = false;
    // Asked after the push event has been handled, never inside it.
    QTimer::singleShot(0, this, [this] {
      if (Confirm("有人用你的帐号登录上来了,你要立即修改密码吗?")) ui_->PageControl1->setCurrentWidget(ui_->TabSheet3);
    });
  }
}

bool TEntrustView::Confirm(const std::string& text) {
  if (confirmOverride) return confirmOverride(text);
  return QMessageBox::question(this, windowTitle(), Q(text)) == QMessageBox::Yes;
}

void TEntrustView::Inform(const std::string& text) {
  if (informOverride) return informOverride(text);
  QMessageBox::information(this, windowTitle(), Q(text));
}

void TEntrustView::SetCodeAndPrices(int codeIndex, int decimals, const std::string& tradeCode, const std::string& last,
                                    const std::string& bid, const std::string& ask) {
  model_->SetCodeAndPrices(codeIndex, decimals, tradeCode, last, bid, ask);
}

void TEntrustView::UpdateFromQuote(const channel::TQuoteUpdateItem& item) {
  // Two comparisons for every item that concerns neither the ticket nor the positions.
  const int code = item.CodeIndex;
  const int field = item.FieldId;
  if (code != model_->TicketCodeIndex && !(field == 20 && model_->FundsPageShown)) return;
  if (code < 0 || static_cast<size_t>(code) >= channel::CodeTable.size()) return;
  const channel::TCodeEntry& entry = channel::CodeTable[static_cast<size_t>(code)];
  const std::string tradeCode = platform::GbkToUtf8(platform::FixedField(entry.TradeCode, sizeof entry.TradeCode));
  int32_t value = 0;
  std::memcpy(&value, reinterpret_cast<const char*>(&item) + offsetof(channel::TQuoteUpdateItem, Value), sizeof value);
  if (model_->UpdateFromQuote(code, tradeCode, entry.Decimals, field, value)) Refresh();
}

void TEntrustView::closeEvent(QCloseEvent* event) {
  if (model_->TradeLoggedIn) {
    if (!Confirm("要退出" + S(windowTitle()) + "吗？")) {
      event->ignore();
      return;
    }
    model_->SignOut();
    ui_->PageControl1->setCurrentWidget(ui_->TabSheet_Long);
  }
  event->accept();
}

}  // namespace qerno::trading

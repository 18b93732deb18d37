// The trading window's lists on screen, offscreen. The lists read the model's rows as they
// draw them: a refresh that brings no new rows keeps the user's selection and the rows'
// colours; one that changes a few rows or adds some shows what a new list would, drops the
// selection and keeps the scroll position; a double click acts on the row drawn under it,
// wherever the rows moved; rows changed or gone before a refresh are drawn as they are.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QListView>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>

#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"
#include "trade_peer.h"
#include "trading/table_reply.h"
#include "trading/ui/entrust_view.h"
#include "ui_frm_main_entrust.h"

namespace qerno::trading {
namespace {

int Rows(const QAbstractItemView* list) { return list->model()->rowCount(); }
QString Text(const QAbstractItemView* list, int row, int column) {
  return list->model()->index(row, column).data().toString();
}
QColor Colour(const QAbstractItemView* list, int row, int column) {
  return list->model()->index(row, column).data(Qt::ForegroundRole).value<QBrush>().color();
}
// The row that shows the order number (column 1); -1 when none does.
int RowOfOrder(const QAbstractItemView* list, const std::string& orderNo) {
  for (int r = 0; r < Rows(list); ++r) {
    if (Text(list, r, 1) == QString::fromStdString(orderNo)) return r;
  }
  return -1;
}

// Every header, text and text colour of a list.
std::vector<QStringList> Shown(const QAbstractItemView* list) {
  const QAbstractItemModel* model = list->model();
  std::vector<QStringList> shown;
  QStringList headers;
  for (int c = 0; c < model->columnCount(); ++c) headers << model->headerData(c, Qt::Horizontal).toString();
  shown.push_back(headers);
  for (int r = 0; r < model->rowCount(); ++r) {
    QStringList row;
    for (int c = 0; c < model->columnCount(); ++c) {
      const QVariant colour = model->index(r, c).data(Qt::ForegroundRole);
      row << model->index(r, c).data().toString()
          << (colour.isValid() ? colour.value<QBrush>().color().name() : QString("none"));
    }
    shown.push_back(row);
  }
  return shown;
}

std::string OrderLine(int orderNo, const std::string& state, const std::string& time) {
  return "|" + state + ";" + std::to_string(orderNo) + ";demo;cu1005;开仓;买入;44000;1;0;0;" + time;
}
const std::string kOrdersHeader = "0|状态;委托号;帐号;合约;开平;买卖;价格;手数;成交;撤单;时间";

class EntrustListsView : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetExeFolder(folder.Path()); }

  // A window on screen, logged in to a simulated trading server, the orders page shown.
  void LogIn() {
    peer = std::make_unique<peers::TradePeer>();
    peer->AddAccount("demo", "demo", "演示客户");
    peer->AddInstrument("cu1005", "沪铜1005", "47000", "41000");
    ASSERT_TRUE(peer->Start());
    folder.Write("config_Entrust.ini",
                 platform::Utf8ToGbk("[host]\r\n模拟交易=127.0.0.1\r\n[Port]\r\n模拟交易=" +
                                     std::to_string(peer->RequestPort()) + "\r\n[hbPort]\r\n模拟交易=" +
                                     std::to_string(peer->PushPort()) + "\r\n"));
    view = std::make_unique<TEntrustView>();
    view->informOverride = [this](const std::string& text) { boxes.push_back(text); };
    view->confirmOverride = [](const std::string&) { return true; };
    view->resize(900, 420);
    view->show();
    TfrmMain_Entrust& m = view->Model();
    m.Login("模拟交易", "demo", "demo");
    ASSERT_TRUE(test::WaitEvents([&] { return m.TradeLoggedIn && m.RequestsRunning() == 0; }, 15000));
    m.MenuClick(1);
    ASSERT_TRUE(test::WaitEvents([&] { return m.RequestsRunning() == 0; }, 15000));
  }
  void PlaceOrder(const char* price) {
    TfrmMain_Entrust& m = view->Model();
    m.SetCode("cu1005");
    m.Ticket.price = price;
    m.Ticket.lots = "1";
    m.PlaceOrder();
    ASSERT_TRUE(test::WaitEvents([&] { return m.CanPlaceOrder() && m.RequestsRunning() == 0; }, 15000));
  }
  void QueryOrders() {
    TfrmMain_Entrust& m = view->Model();
    m.QueryOrders();
    ASSERT_TRUE(test::WaitEvents([&] { return m.RequestsRunning() == 0; }, 15000));
  }
  // A window on screen, not logged in, its orders page shown.
  void ShowOrdersPage() {
    view = std::make_unique<TEntrustView>();
    view->resize(900, 420);
    view->show();
    view->Model().PageShown = TfrmMain_Entrust::TPage::kOrders;
    view->Refresh();
  }
  // A real double click on the middle of the row, as the desktop delivers it: press,
  // release, a press that it pairs with the first into a double click, and its release.
  void DoubleClick(QAbstractItemView* list, int row) {
    const QPoint at = list->visualRect(list->model()->index(row, 1)).center();
    ASSERT_TRUE(list->viewport()->rect().contains(at));
    QTest::mouseDClick(view->windowHandle(), Qt::LeftButton, Qt::NoModifier, list->viewport()->mapTo(view.get(), at));
  }
  // The pop-up menu that opens next, its own loop running: `meanwhile` runs, then the item
  // `caption` is chosen by Enter. `chosen` tells that the menu was there.
  void ChooseInNextMenu(const char* caption, bool& chosen, std::function<void()> meanwhile = {}) {
    QTimer::singleShot(0, [caption, &chosen, meanwhile = std::move(meanwhile)] {
      if (meanwhile) meanwhile();
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      for (QAction* action : menu->actions()) {
        if (action->text() == caption) menu->setActiveAction(action);
      }
      QTest::keyClick(menu, Qt::Key_Return);
      chosen = true;
    });
  }
  // How often the server cancelled the order; -1 for an order it does not know.
  int Cancelled(const std::string& orderNo) const {
    for (const auto& e : peer->Ledger()) {
      if (e.orderNo == orderNo) return e.cancelled;
    }
    return -1;
  }

  test::TempFolder folder;
  std::unique_ptr<peers::TradePeer> peer;
  std::vector<std::string> boxes;  // the texts of the message boxes
  std::unique_ptr<TEntrustView> view;
};

TEST_F(EntrustListsView, ChangedAndAddedRowsAreRewrittenInPlaceAsANewListWouldShowThem) {
  std::string rows;
  for (int i = 0; i < 40; ++i) rows += OrderLine(1001 + i, "已报", "09:30:01");
  auto rowsWith = [&](int orderNo, const std::string& line) {
    std::string changed = rows;
    const std::string old = OrderLine(orderNo, "已报", "09:30:01");
    changed.replace(changed.find(old), old.size(), line);
    return changed;
  };
  // The rows of the step before, every one of them changed.
  std::string allFilled = OrderLine(1043, "已成", "09:31:00") + OrderLine(1042, "已成", "09:31:00");
  for (int i = 0; i < 41; ++i) allFilled += OrderLine(1001 + i, "已成", "09:31:00");
  struct TStep {
    const char* what;
    std::string reply;
    bool keepsScroll;  // the list stays where the user scrolled it
  };
  const std::string& header = kOrdersHeader;
  const TStep steps[] = {
      {"first", header + rows, false},
      {"one row filled", header + rowsWith(1003, OrderLine(1003, "已成", "09:30:05")), true},
      {"a row added at the end", header + rowsWith(1003, OrderLine(1003, "已成", "09:30:05")) + OrderLine(1041, "已报", "09:32:00"), true},
      {"rows added at the top", header + OrderLine(1043, "已报", "09:33:00") + OrderLine(1042, "已报", "09:33:00") +
                                    rowsWith(1003, OrderLine(1003, "已成", "09:30:05")) + OrderLine(1041, "已报", "09:32:00"), true},
      {"a row shorter", header + OrderLine(1043, "已报", "09:33:00") + "|已撤;1042;demo" +
                            rowsWith(1003, OrderLine(1003, "已成", "09:30:05")) + OrderLine(1041, "已报", "09:32:00"), true},
      {"every row changed", header + allFilled, true},
      {"fewer rows", header + OrderLine(1001, "已成", "09:31:00"), false},
      {"other columns", "0|状态;委托号|已报;1001", false},
  };
  ShowOrdersPage();
  QTableView* list = view->Form().lstviewWT;
  QScrollBar* bar = list->verticalScrollBar();
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.what);
    const TTradeTable table = ParseTableReply(step.reply, 11, false);
    ASSERT_FALSE(table.rows.empty());
    if (Rows(list) > 0) list->setCurrentIndex(list->model()->index(0, 0));
    bar->setValue(bar->maximum());
    const int scrolled = bar->value();
    ASSERT_TRUE(!step.keepsScroll || scrolled > 0);
    view->Model().Orders.ReplaceFromTable(table);
    view->Refresh();
    QApplication::processEvents();  // the list's layout, after rows came or went
    // What a list that never showed another table shows.
    TEntrustView fresh;
    fresh.Model().Orders.ReplaceFromTable(table);
    fresh.Refresh();
    EXPECT_EQ(Shown(list), Shown(fresh.Form().lstviewWT));
    // A selected row may now be another order: no row stays selected.
    EXPECT_FALSE(list->currentIndex().isValid());
    EXPECT_FALSE(list->selectionModel()->hasSelection());
    if (step.keepsScroll) {
      EXPECT_EQ(bar->value(), scrolled);
    }
  }
}

TEST_F(EntrustListsView, ARefreshWithoutNewRowsKeepsTheRowsAndTheSelection) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  auto& f = view->Form();
  for (const char* price : {"44000", "44010"}) ASSERT_NO_FATAL_FAILURE(PlaceOrder(price));
  TfrmMain_Entrust& m = view->Model();
  ASSERT_NO_FATAL_FAILURE(QueryOrders());
  ASSERT_EQ(Rows(f.lstviewWT), 2);
  const QString chosen = Text(f.lstviewWT, 1, 1);
  f.lstviewWT->setCurrentIndex(f.lstviewWT->model()->index(1, 0));
  const QColor red(255, 0, 0);
  ASSERT_EQ(Colour(f.lstviewWT, 1, 0), red);

  // The same rows again, and changes elsewhere in the window: the selection stays.
  ASSERT_NO_FATAL_FAILURE(QueryOrders());
  m.Ticket.price = "44020";
  view->Refresh();
  ASSERT_EQ(Text(f.lstviewWT, 1, 1), chosen);
  EXPECT_EQ(f.lstviewWT->currentIndex().row(), 1);
  EXPECT_TRUE(f.lstviewWT->selectionModel()->isRowSelected(1, {}));
  EXPECT_EQ(Colour(f.lstviewWT, 1, 0), red);

  // A row that changed: the list shows the new rows, coloured, and the selection goes.
  ASSERT_TRUE(peer->Fill(peer->Ledger()[0].orderNo, 1));
  m.QueryOrders();
  ASSERT_TRUE(test::WaitEvents(
      [&] {
        for (int i = 0; i < Rows(f.lstviewWT); ++i) {
          if (Text(f.lstviewWT, i, 0) == "已成") return true;
        }
        return false;
      },
      15000));
  for (int i = 0; i < Rows(f.lstviewWT); ++i) {
    EXPECT_EQ(Colour(f.lstviewWT, i, 10), Text(f.lstviewWT, i, 0) == "已成" ? QColor(0, 128, 0) : red) << i;
  }
  EXPECT_FALSE(f.lstviewWT->currentIndex().isValid());
}

TEST_F(EntrustListsView, ADoubleClickCancelsTheOrderDrawnUnderItWhereverTheRowsMoved) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  auto& f = view->Form();
  for (const char* price : {"44000", "44010"}) ASSERT_NO_FATAL_FAILURE(PlaceOrder(price));
  ASSERT_NO_FATAL_FAILURE(QueryOrders());
  const auto ledger = peer->Ledger();
  ASSERT_EQ(ledger.size(), 2u);
  const std::string first = ledger[0].orderNo, second = ledger[1].orderNo;
  // The second order chosen, then a third order comes in at the top of the list: the rows
  // move down and the selection goes with the change.
  f.lstviewWT->setCurrentIndex(f.lstviewWT->model()->index(RowOfOrder(f.lstviewWT, second), 0));
  ASSERT_NO_FATAL_FAILURE(PlaceOrder("44020"));
  ASSERT_EQ(Rows(f.lstviewWT), 3);
  EXPECT_FALSE(f.lstviewWT->currentIndex().isValid());
  const int secondRow = RowOfOrder(f.lstviewWT, second);
  ASSERT_GE(secondRow, 0);
  ASSERT_NO_FATAL_FAILURE(DoubleClick(f.lstviewWT, secondRow));
  ASSERT_TRUE(test::WaitEvents([&] { return Cancelled(second) == 1; }, 15000));

  // The server's own order of the rows, the same count: the first order where it is now.
  ASSERT_NO_FATAL_FAILURE(QueryOrders());
  const int firstRow = RowOfOrder(f.lstviewWT, first);
  ASSERT_GE(firstRow, 0);
  ASSERT_NO_FATAL_FAILURE(DoubleClick(f.lstviewWT, firstRow));
  ASSERT_TRUE(test::WaitEvents([&] { return Cancelled(first) == 1; }, 15000));
  for (const auto& e : peer->Ledger()) {
    EXPECT_EQ(e.cancelled, e.orderNo == first || e.orderNo == second ? 1 : 0) << e.orderNo;
  }
}

// The list's menu acts on the order chosen when it opened, though an order came in at the
// top of the list while it was open and the rows moved down under it.
TEST_F(EntrustListsView, TheMenuCancelsTheOrderChosenThoughTheRowsMovedWhileItWasOpen) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  auto& f = view->Form();
  TfrmMain_Entrust& m = view->Model();
  for (const char* price : {"44000", "44010"}) ASSERT_NO_FATAL_FAILURE(PlaceOrder(price));
  ASSERT_NO_FATAL_FAILURE(QueryOrders());
  const std::string first = peer->Ledger()[0].orderNo, second = peer->Ledger()[1].orderNo;
  const int chosenRow = RowOfOrder(f.lstviewWT, second);
  ASSERT_GE(chosenRow, 0);
  f.lstviewWT->setCurrentIndex(f.lstviewWT->model()->index(chosenRow, 0));
  bool acted = false;
  ChooseInNextMenu("撤单", acted, [&] {
    TTableRow arrived;
    arrived.caption = "已报";
    arrived.cells = {"9999", "demo", "cu1005", "开仓", "买入", "44020", "1", "0", "0", "09:31:00"};
    m.Orders.InsertTop(arrived);
    view->Refresh();
  });
  emit f.lstviewWT->customContextMenuRequested(f.lstviewWT->visualRect(f.lstviewWT->model()->index(chosenRow, 1)).center());
  ASSERT_TRUE(acted);
  ASSERT_NE(RowOfOrder(f.lstviewWT, second), chosenRow);
  ASSERT_TRUE(test::WaitEvents([&] { return Cancelled(second) == 1 && m.RequestsRunning() == 0; }, 15000));
  EXPECT_EQ(Cancelled(first), 0);
}

// A right click on an order that is not the one chosen chooses it before the menu opens:
// 撤单 cancels the order clicked, never the one chosen before.
TEST_F(EntrustListsView, TheMenuCancelsTheOrderRightClicked) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  auto& f = view->Form();
  TfrmMain_Entrust& m = view->Model();
  for (const char* price : {"44000", "44010"}) ASSERT_NO_FATAL_FAILURE(PlaceOrder(price));
  ASSERT_NO_FATAL_FAILURE(QueryOrders());
  const std::string first = peer->Ledger()[0].orderNo, second = peer->Ledger()[1].orderNo;
  f.lstviewWT->setCurrentIndex(f.lstviewWT->model()->index(RowOfOrder(f.lstviewWT, first), 0));
  const QPoint at = f.lstviewWT->visualRect(f.lstviewWT->model()->index(RowOfOrder(f.lstviewWT, second), 1)).center();
  bool acted = false;
  ChooseInNextMenu("撤单", acted);
  QTest::mousePress(f.lstviewWT->viewport(), Qt::RightButton, Qt::NoModifier, at);
  emit f.lstviewWT->customContextMenuRequested(at);
  QTest::mouseRelease(f.lstviewWT->viewport(), Qt::RightButton, Qt::NoModifier, at);
  ASSERT_TRUE(acted);
  ASSERT_TRUE(test::WaitEvents([&] { return Cancelled(second) == 1 && m.RequestsRunning() == 0; }, 15000));
  EXPECT_EQ(Cancelled(first), 0);
}

// The other lists' clicks, by real mouse: a position fills the closing ticket, a double
// click on a fill asks for the summary, one on a conditional order cancels it, a click on
// an automatic-close rule puts it into the edits.
TEST_F(EntrustListsView, EachListActsOnTheRowClicked) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  auto& f = view->Form();
  TfrmMain_Entrust& m = view->Model();
  auto click = [](QAbstractItemView* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualRect(list->model()->index(row, 1)).center());
  };
  ASSERT_NO_FATAL_FAILURE(PlaceOrder("44000"));
  ASSERT_TRUE(peer->Fill(peer->Ledger()[0].orderNo, 1));

  m.MenuClick(2);  // 资金持仓
  ASSERT_TRUE(test::WaitEvents([&] { return Rows(f.lstvHold) == 1 && f.lstvHold->isVisible(); }, 15000));
  m.Ticket.side = 0;
  view->Refresh();
  click(f.lstvHold, 0);
  EXPECT_EQ(f.bobuyway->currentIndex(), 1);  // a long position is closed by selling
  EXPECT_EQ(f.ecode->text(), "cu1005");

  m.MenuClick(3);  // 当日成交
  ASSERT_TRUE(test::WaitEvents([&] { return Rows(f.lstviewAccept) == 1 && m.RequestsRunning() == 0; }, 15000));
  auto summaries = [&] {
    const auto lines = peer->RequestLines();
    return std::count(lines.begin(), lines.end(), "12|demo|1");
  };
  const auto before = summaries();
  m.Timer();  // the page shown used 统计: the timer's next tick enables it again
  ASSERT_NO_FATAL_FAILURE(DoubleClick(f.lstviewAccept, 0));
  ASSERT_TRUE(test::WaitEvents([&] { return summaries() == before + 1; }, 15000));

  m.MenuClick(10);  // 自动单
  m.SetCode("cu1005");
  m.Ticket.price = "44000";
  m.Ticket.lots = "1";
  m.AutoTicket = {"43500", "<=", 20991231};
  m.PlaceAutoOrder();
  ASSERT_TRUE(test::WaitEvents([&] { return Rows(f.ListView3) == 1 && m.RequestsRunning() == 0; }, 15000))
      << (boxes.empty() ? "" : boxes.back());
  ASSERT_EQ(peer->AutoOrders().size(), 1u);
  ASSERT_NO_FATAL_FAILURE(DoubleClick(f.ListView3, 0));
  ASSERT_TRUE(test::WaitEvents([&] { return peer->AutoOrders().empty() && Rows(f.ListView3) == 0; }, 15000));

  m.MenuClick(11);  // 止损止盈
  m.AutoClose = {"demo", "cu1005", 1, {"20", "5", "0", "0"}};
  m.SubmitAutoClose();
  ASSERT_TRUE(test::WaitEvents([&] { return Rows(f.ListView4) == 1 && m.RequestsRunning() == 0; }, 15000));
  m.AutoClose = {};
  view->Refresh();
  ASSERT_TRUE(f.ecode2->text().isEmpty());
  click(f.ListView4, 0);
  EXPECT_EQ(f.ecode2->text(), "cu1005");
  EXPECT_EQ(f.comboxBuySell2->currentIndex(), 1);
}

// The pixels of a row as the window last drew them (the offscreen screen's copy of the
// window): the count of strongly red and strongly green ones.
std::pair<int, int> RedAndGreenDrawn(QWidget& window, QAbstractItemView* list, int row) {
  const QImage drawn = window.screen()->grabWindow(window.winId()).toImage();
  const QRect cell = list->visualRect(list->model()->index(row, 0));
  const QRect rect(list->viewport()->mapTo(&window, QPoint(0, cell.top())), QSize(list->viewport()->width(), cell.height()));
  int red = 0, green = 0;
  if (!drawn.rect().contains(rect)) return {red, green};
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      const QColor c = drawn.pixelColor(x, y);
      red += c.red() > 200 && c.green() < 80 && c.blue() < 80;
      green += c.green() > 90 && c.red() < 60 && c.blue() < 60;
    }
  }
  return {red, green};
}

TEST_F(EntrustListsView, RowsChangedOrGoneBeforeARefreshAreDrawnAsTheyAre) {
  std::string rows;
  for (int i = 0; i < 3; ++i) rows += OrderLine(1001 + i, "已报", "09:30:01");
  ShowOrdersPage();
  QTableView* list = view->Form().lstviewWT;
  TfrmMain_Entrust& m = view->Model();
  m.Orders.ReplaceFromTable(ParseTableReply(kOrdersHeader + rows, 11, false));
  view->Refresh();
  ASSERT_TRUE(test::WaitEvents([&] { return RedAndGreenDrawn(*view, list, 1).first > 0; }, 5000));

  // A row filled where it stands: the refresh redraws it green.
  m.Orders.Rows()[1].caption = "已成";
  view->Refresh();
  ASSERT_TRUE(test::WaitEvents(
      [&] {
        const auto [red, green] = RedAndGreenDrawn(*view, list, 1);
        return red == 0 && green > 0;
      },
      5000));
  EXPECT_GT(RedAndGreenDrawn(*view, list, 0).first, 0);

  // The rows gone while a box held the event loop, before the refresh: the list is drawn
  // without reading past them, and the refresh then empties it.
  m.Orders.Clear();
  list->repaint();
  EXPECT_FALSE(list->model()->index(1, 0).data().isValid());
  view->Refresh();
  EXPECT_EQ(Rows(list), 0);
}

TEST_F(EntrustListsView, TheHistoryGridAndTheMessageListFollowTheModel) {
  view = std::make_unique<TEntrustView>();
  view->resize(900, 420);
  view->show();
  auto& f = view->Form();
  TfrmMain_Entrust& m = view->Model();
  struct TStep {
    const char* reply;
    int rows, columns;
    const char* cell00;
    const char* cell01;
    bool boldCaptions;
  };
  const TStep steps[] = {
      {"3;2|代码;数量|cu1005;1|m0809;2", 3, 2, "代码", "数量", true},
      {"1;1|合约", 1, 1, "合约", "", false},
      {"600;30|代码;数量", 500, 20, "代码", "数量", true},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.reply);
    m.HistoryGrid.Fill(step.reply);
    view->Refresh();
    const QAbstractItemModel* grid = f.sgrdAccept->model();
    ASSERT_EQ(grid->rowCount(), step.rows);
    ASSERT_EQ(grid->columnCount(), step.columns);
    EXPECT_EQ(grid->index(0, 0).data().toString(), step.cell00);
    EXPECT_EQ(grid->index(0, 1).data().toString(), step.cell01);
    EXPECT_EQ(grid->index(0, 0).data(Qt::FontRole).value<QFont>().bold(), step.boldCaptions);
    EXPECT_FALSE(grid->index(1, 0).data(Qt::FontRole).value<QFont>().bold());
  }

  // Messages come in at the top, several between two refreshes.
  m.Messages = {"一"};
  view->Refresh();
  for (const char* line : {"二", "三", "四"}) m.Messages.push_front(line);
  view->Refresh();
  const QAbstractItemModel* messages = f.ListBox1->model();
  QStringList shown;
  for (int r = 0; r < messages->rowCount(); ++r) shown << messages->index(r, 0).data().toString();
  EXPECT_EQ(shown, (QStringList{"四", "三", "二", "一"}));
  m.Messages.clear();
  view->Refresh();
  EXPECT_EQ(messages->rowCount(), 0);
}

}  // namespace
}  // namespace qerno::trading

// The trading window's lists on screen, offscreen: a refresh that brings no new rows keeps
// the rows as they are, with the user's selection and the rows' colours; one that changes
// a few rows or adds some rewrites only those, and shows what a new list would.
#include <gtest/gtest.h>

#include <QTest>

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

// Every text and text colour of a tree's rows, and its headers.
std::vector<QStringList> Shown(QTreeWidget* tree) {
  std::vector<QStringList> shown;
  QStringList headers;
  for (int c = 0; c < tree->columnCount(); ++c) headers << tree->headerItem()->text(c);
  shown.push_back(headers);
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = tree->topLevelItem(i);
    QStringList row;
    for (int c = 0; c < std::max(item->columnCount(), tree->columnCount()); ++c) {
      const QVariant colour = item->data(c, Qt::ForegroundRole);
      row << item->text(c) << (colour.isValid() ? colour.value<QBrush>().color().name() : QString("none"));
    }
    // Texts beyond the tree's columns show nowhere: an item may hold empty ones.
    while (row.size() > 2 * tree->columnCount() && row[row.size() - 2].isEmpty()) row.remove(row.size() - 2, 2);
    shown.push_back(row);
  }
  return shown;
}

std::string OrderLine(int orderNo, const std::string& state, const std::string& time) {
  return "|" + state + ";" + std::to_string(orderNo) + ";demo;cu1005;开仓;买入;44000;1;0;0;" + time;
}

TEST(EntrustListsView, ChangedAndAddedRowsAreRewrittenInPlaceAsANewListWouldShowThem) {
  test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  const std::string header = "0|状态;委托号;帐号;合约;开平;买卖;价格;手数;成交;撤单;时间";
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
    bool keepsItems;  // the rows the list held keep their items
  };
  const TStep steps[] = {
      {"first", header + rows, false},
      {"one row filled", header + rowsWith(1003, OrderLine(1003, "已成", "09:30:05")), true},
      {"a row added at the end", header + rowsWith(1003, OrderLine(1003, "已成", "09:30:05")) + OrderLine(1041, "已报", "09:32:00"), true},
      {"rows added at the top", header + OrderLine(1043, "已报", "09:33:00") + OrderLine(1042, "已报", "09:33:00") +
                                    rowsWith(1003, OrderLine(1003, "已成", "09:30:05")) + OrderLine(1041, "已报", "09:32:00"), true},
      {"a row shorter", header + OrderLine(1043, "已报", "09:33:00") + "|已撤;1042;demo" +
                            rowsWith(1003, OrderLine(1003, "已成", "09:30:05")) + OrderLine(1041, "已报", "09:32:00"), true},
      {"every row changed", header + allFilled, false},
      {"fewer rows", header + OrderLine(1001, "已成", "09:31:00"), false},
      {"other columns", "0|状态;委托号|已报;1001", false},
  };
  TEntrustView view;
  view.resize(900, 420);
  view.show();
  QTreeWidget* list = view.Form().lstviewWT;
  std::vector<QTreeWidgetItem*> itemsBefore;
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.what);
    const TTradeTable table = ParseTableReply(step.reply, 11, false);
    ASSERT_FALSE(table.rows.empty());
    if (list->topLevelItemCount() > 0) list->setCurrentItem(list->topLevelItem(0));
    view.Model().Orders.ReplaceFromTable(table);
    view.Refresh();
    // What a list that never showed another table shows.
    TEntrustView fresh;
    fresh.Model().Orders.ReplaceFromTable(table);
    fresh.Refresh();
    EXPECT_EQ(Shown(list), Shown(fresh.Form().lstviewWT));
    // A selected row may now be another order: no row stays selected.
    EXPECT_EQ(list->currentItem(), nullptr);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    if (step.keepsItems) {
      for (QTreeWidgetItem* item : itemsBefore) EXPECT_GE(list->indexOfTopLevelItem(item), 0);
    }
    itemsBefore.clear();
    for (int i = 0; i < list->topLevelItemCount(); ++i) itemsBefore.push_back(list->topLevelItem(i));
  }
  view.close();
}

TEST(EntrustListsView, ARefreshWithoutNewRowsKeepsTheRowsAndTheSelection) {
  test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  peers::TradePeer peer;
  peer.AddAccount("demo", "demo", "演示客户");
  peer.AddInstrument("cu1005", "沪铜1005", "47000", "41000");
  ASSERT_TRUE(peer.Start());
  folder.Write("config_Entrust.ini",
               platform::Utf8ToGbk("[host]\r\n模拟交易=127.0.0.1\r\n[Port]\r\n模拟交易=" + std::to_string(peer.RequestPort()) +
                                   "\r\n[hbPort]\r\n模拟交易=" + std::to_string(peer.PushPort()) + "\r\n"));
  TEntrustView view;
  view.informOverride = [](const std::string&) {};
  view.confirmOverride = [](const std::string&) { return true; };
  view.resize(900, 420);
  view.show();
  auto& f = view.Form();
  TfrmMain_Entrust& m = view.Model();
  m.Login("模拟交易", "demo", "demo");
  ASSERT_TRUE(test::WaitEvents([&] { return m.TradeLoggedIn && m.RequestsRunning() == 0; }, 15000));
  for (const char* price : {"44000", "44010"}) {
    m.SetCode("cu1005");
    m.Ticket.price = price;
    m.Ticket.lots = "1";
    m.PlaceOrder();
    ASSERT_TRUE(test::WaitEvents([&] { return m.CanPlaceOrder(); }, 15000));
  }
  m.QueryOrders();
  ASSERT_TRUE(test::WaitEvents([&] { return m.RequestsRunning() == 0 && f.lstviewWT->topLevelItemCount() == 2; }, 15000));
  QTreeWidgetItem* chosen = f.lstviewWT->topLevelItem(1);
  f.lstviewWT->setCurrentItem(chosen);
  const QColor red(255, 0, 0);
  ASSERT_EQ(chosen->foreground(0).color(), red);

  // The same rows again, and changes elsewhere in the window: nothing is rebuilt.
  m.QueryOrders();
  ASSERT_TRUE(test::WaitEvents([&] { return m.RequestsRunning() == 0; }, 15000));
  m.Ticket.price = "44020";
  view.Refresh();
  ASSERT_EQ(f.lstviewWT->topLevelItem(1), chosen);
  EXPECT_EQ(f.lstviewWT->currentItem(), chosen);
  EXPECT_EQ(chosen->foreground(0).color(), red);

  // A row that changed: the list shows the new rows, coloured.
  ASSERT_TRUE(peer.Fill(peer.Ledger()[0].orderNo, 1));
  m.QueryOrders();
  ASSERT_TRUE(test::WaitEvents(
      [&] {
        for (int i = 0; i < f.lstviewWT->topLevelItemCount(); ++i) {
          if (f.lstviewWT->topLevelItem(i)->text(0) == "已成") return true;
        }
        return false;
      },
      15000));
  for (int i = 0; i < f.lstviewWT->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = f.lstviewWT->topLevelItem(i);
    EXPECT_EQ(item->foreground(10).color(), item->text(0) == "已成" ? QColor(0, 128, 0) : red) << i;
  }
  view.close();
}

}  // namespace
}  // namespace qerno::trading

// The trading window's lists on screen, offscreen: a refresh that brings no new rows keeps
// the rows as they are, with the user's selection and the rows' colours.
#include <gtest/gtest.h>

#include <QTest>

#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"
#include "trade_peer.h"
#include "trading/ui/entrust_view.h"
#include "ui_frm_main_entrust.h"

namespace qerno::trading {
namespace {

TEST(EntrustListsView, ARefreshWithoutNewRowsKeepsTheRowsAndTheSelection) {
  test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  peers::TradePeer peer;
  peer.AddAccount("demo", "demo", "演示客户");
  peer.AddInstrument("cu1005", "沪铜1005", "47000", "41000", 44000);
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

// The trading window on screen, offscreen: log in, place an order from the ticket, see it
// in the order list and as a position, cancel it; the order button is disabled while an
// order waits for its reply.
#include "trading/ui/entrust_view.h"

#include <gtest/gtest.h>

#include <QPushButton>

#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"
#include "trade_peer.h"
#include "ui_frm_main_entrust.h"

namespace qerno::trading {
namespace {

// What typing does: the text changes and the edit says the user edited it.
void Type(QLineEdit* edit, const QString& text) {
  edit->setText(text);
  emit edit->textEdited(text);
}

TEST(EntrustView, OrderFromTheTicketToTheListAndBack) {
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
  std::vector<std::string> boxes;
  view.informOverride = [&](const std::string& text) { boxes.push_back(text); };
  view.confirmOverride = [](const std::string&) { return true; };
  view.resize(900, 420);
  view.show();
  auto& f = view.Form();
  EXPECT_FALSE(f.Panel1->isEnabled());
  f.ledtUsername_Entrust_Long->setText("demo");
  f.ledtPass_Entrust_Long->setText("demo");
  f.Button2_Entrust_Long->click();
  EXPECT_TRUE(f.ledtPass_Entrust_Long->text().isEmpty());
  ASSERT_TRUE(test::WaitEvents([&] { return view.Model().TradeLoggedIn && f.lstvFund->topLevelItemCount() > 0; }, 5000));
  EXPECT_TRUE(f.Panel1->isEnabled());
  EXPECT_EQ(f.ledtAccount->text(), "demo");

  // The code table page puts a listed code on the ticket.
  ASSERT_EQ(f.lstboxCode->count(), 1);
  EXPECT_EQ(f.lstboxCode->item(0)->text(), "cu1005=沪铜1005");
  emit f.lstboxCode->itemClicked(f.lstboxCode->item(0));
  EXPECT_EQ(f.ecode->text(), "cu1005");
  EXPECT_EQ(f.StatusPanel2->text(), "沪铜1005     跌停价格:41000      涨停价格:47000");
  Type(f.ledtPrice, "44000");
  Type(f.ledtNum, "2");
  peer.ScriptFault(1, peers::TradePeer::Fault::kSlowReply, 1, 300);
  f.btEntrust->click();
  // Waiting for the reply: the button can't send the order again.
  EXPECT_FALSE(f.btEntrust->isEnabled());
  f.btEntrust->click();
  ASSERT_TRUE(test::WaitEvents([&] { return f.lstviewWT->topLevelItemCount() == 1; }, 5000));
  ASSERT_TRUE(test::WaitEvents([&] { return f.lstviewWT->topLevelItem(0)->text(0) == "已报"; }, 5000));
  EXPECT_TRUE(f.btEntrust->isEnabled());
  EXPECT_EQ(peer.Ledger().size(), 1u);
  test::SaveScreenshot(view, "entrust_order_placed");

  // Filled: the position shows after a refresh.
  ASSERT_TRUE(peer.Fill("1001", 1));
  f.PageControl1->setCurrentWidget(f.tsheetFund);
  f.btnRefresh->click();
  ASSERT_TRUE(test::WaitEvents([&] { return f.lstvHold->topLevelItemCount() == 1; }, 5000));
  test::SaveScreenshot(view, "entrust_positions");

  // The rest is cancelled with a double click on the row.
  f.PageControl1->setCurrentWidget(f.tsheetWT);
  QTreeWidgetItem* row = f.lstviewWT->topLevelItem(0);
  ASSERT_TRUE(test::WaitEvents([&] { return f.lstviewWT->topLevelItem(0)->text(0) == "部成"; }, 5000));
  row = f.lstviewWT->topLevelItem(0);
  emit f.lstviewWT->itemDoubleClicked(row, 0);
  ASSERT_TRUE(test::WaitEvents([&] { return f.lstviewWT->topLevelItem(0)->text(0) == "部撤"; }, 5000));
  EXPECT_EQ(peer.Ledger()[0].cancelled, 1);
  test::SaveScreenshot(view, "entrust_cancelled");
  view.close();
  EXPECT_FALSE(view.Model().TradeLoggedIn);
}

}  // namespace
}  // namespace qerno::trading

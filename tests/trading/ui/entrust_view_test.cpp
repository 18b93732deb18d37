// The trading window on screen, offscreen: log in, place an order from the ticket, see it
// in the order list and as a position, cancel it; the order button is disabled while an
// order waits for its reply.
#include "trading/ui/entrust_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "platform/app_paths.h"
#include "platform/shown_text.h"
#include "platform/text_codec.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"
#include "line_peer.h"
#include "trade_peer.h"
#include "trading/entrust_settings.h"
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

// What typing does: the text changes and the edit says the user edited it.
void Type(QLineEdit* edit, const QString& text) {
  edit->setText(text);
  emit edit->textEdited(text);
}

// A server's text shows as it stands, in the box and in the labels: never as markup, whose
// <img> would have the window read a local file whole.
TEST(EntrustView, AServersTextShowsAsItStands) {
  test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  const std::string refusal = "登录失败<img src=\"file:///x.png\"><b>请重试</b>-拒绝";
  peers::LinePeer server;
  server.SetReply([&](const std::string&) { return platform::Utf8ToGbk(refusal) + "\n"; });
  ASSERT_TRUE(server.Start());
  folder.Write("config_Entrust.ini",
               platform::Utf8ToGbk("[host]\r\n敌意服务器=127.0.0.1\r\n[Port]\r\n敌意服务器=" + std::to_string(server.Port()) +
                                   "\r\n[Last]\r\nIndex=敌意服务器\r\n"));
  TEntrustView view;
  view.show();
  auto& f = view.Form();
  std::vector<std::pair<QString, Qt::TextFormat>> boxes;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      boxes.emplace_back(box->text(), box->textFormat());
      box->done(QMessageBox::Ok);
    }
  });
  watcher.start(10);
  f.ComboBox_Entrust_Long->setCurrentText("敌意服务器");
  f.ledtUsername_Entrust_Long->setText("demo");
  f.ledtPass_Entrust_Long->setText("demo");
  f.Button2_Entrust_Long->click();
  ASSERT_TRUE(test::WaitEvents([&] { return !boxes.empty() && f.StatusPanel2->text() == "登陆失败"; }, 15000));
  EXPECT_EQ(boxes[0].first.toStdString(), refusal);
  EXPECT_EQ(boxes[0].second, Qt::PlainText);
  EXPECT_EQ(f.StatusPanel1->text().toStdString(), refusal.substr(0, refusal.find('-')));
  // Every label of the window: the status panels, the funds panel's captions (the server's
  // column names), the maximum lots, the quick prices.
  for (const QLabel* label : view.findChildren<QLabel*>()) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
  }
}

// A server's reply line may be megabytes long: the box and the status panel lay out what a
// reader reads of it, the beginning with a mark, and the window answers on.
TEST(EntrustView, AServersLongLineIsCutBeforeItIsShown) {
  test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  const std::string refusal = "登录失败" + std::string(size_t{1} << 20, 'x') + "-拒绝";
  peers::LinePeer server;
  server.SetReply([&](const std::string&) { return platform::Utf8ToGbk(refusal) + "\n"; });
  ASSERT_TRUE(server.Start());
  folder.Write("config_Entrust.ini",
               platform::Utf8ToGbk("[host]\r\n长行服务器=127.0.0.1\r\n[Port]\r\n长行服务器=" + std::to_string(server.Port()) +
                                   "\r\n[Last]\r\nIndex=长行服务器\r\n"));
  TEntrustView view;
  view.show();
  auto& f = view.Form();
  std::vector<QString> boxes;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      boxes.push_back(box->text());
      box->done(QMessageBox::Ok);
    }
  });
  watcher.start(10);
  f.ComboBox_Entrust_Long->setCurrentText("长行服务器");
  f.ledtUsername_Entrust_Long->setText("demo");
  f.ledtPass_Entrust_Long->setText("demo");
  f.Button2_Entrust_Long->click();
  ASSERT_TRUE(test::WaitEvents([&] { return !boxes.empty() && f.StatusPanel2->text() == "登陆失败"; }, 15000));
  EXPECT_EQ(boxes[0].toStdString(), platform::ShownText(refusal));
  EXPECT_EQ(f.StatusPanel1->text().toStdString(), platform::ShownText(refusal.substr(0, refusal.find('-'))));
  EXPECT_TRUE(f.StatusPanel1->text().endsWith(QString::fromUtf8(platform::kCutMark.data(), platform::kCutMark.size())));
}

TEST(EntrustView, OrderFromTheTicketToTheListAndBack) {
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
  ASSERT_TRUE(test::WaitEvents([&] { return view.Model().TradeLoggedIn && f.lstvFund->model()->rowCount() > 0; }, 15000));
  EXPECT_TRUE(f.Panel1->isEnabled());
  EXPECT_EQ(f.ledtAccount->text(), "demo");

  // After the login the menu shows the funds page.
  EXPECT_TRUE(f.Panel_MLJY_Left->isVisible());
  EXPECT_EQ(f.PageControl1->currentWidget(), f.tsheetFund);
  EXPECT_EQ(f.Label_MLJYCD_02->text(), "＄资金持仓＄");
  QTest::mouseClick(f.Label_MLJYCD_01, Qt::LeftButton);
  EXPECT_EQ(f.PageControl1->currentWidget(), f.tsheetWT);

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
  ASSERT_TRUE(test::WaitEvents([&] { return Rows(f.lstviewWT) == 1; }, 15000));
  ASSERT_TRUE(test::WaitEvents([&] { return Text(f.lstviewWT, 0, 0) == "已报"; }, 15000));
  EXPECT_TRUE(f.btEntrust->isEnabled());
  EXPECT_EQ(peer.Ledger().size(), 1u);
  // Reported and open: its row in red, every cell of it.
  for (int c : {0, 5, 10}) EXPECT_EQ(Colour(f.lstviewWT, 0, c), QColor(255, 0, 0)) << c;
  test::SaveScreenshot(view, "entrust_order_placed");

  // Filled: the position shows after a refresh.
  ASSERT_TRUE(peer.Fill("1001", 1));
  QTest::mouseClick(f.Label_MLJYCD_02, Qt::LeftButton);
  ASSERT_TRUE(test::WaitEvents([&] { return Rows(f.lstvHold) == 1; }, 15000));
  test::SaveScreenshot(view, "entrust_positions");

  // The rest is cancelled with a double click on the row.
  // Positions: a long row in red; the funds in the panel's labelled edits.
  EXPECT_EQ(Colour(f.lstvHold, 0, 1), QColor(255, 0, 0));
  EXPECT_EQ(f.LE_HoldInfo_00->text(), "demo");
  EXPECT_EQ(f.LabeledEdit1_Label->text(), "动态权益");
  EXPECT_EQ(f.LabeledEdit14->text(), "");
  QTest::mouseClick(f.Label_MLJYCD_01, Qt::LeftButton);
  ASSERT_TRUE(test::WaitEvents([&] { return Text(f.lstviewWT, 0, 0) == "部成"; }, 15000));
  // A real double click, as the desktop delivers it: press, release, a press that it pairs
  // with the first into a double click, and its release.
  const QPoint row = f.lstviewWT->visualRect(f.lstviewWT->model()->index(0, 1)).center();
  QTest::mouseDClick(view.windowHandle(), Qt::LeftButton, Qt::NoModifier, f.lstviewWT->viewport()->mapTo(&view, row));
  ASSERT_TRUE(test::WaitEvents([&] { return Text(f.lstviewWT, 0, 0) == "部撤"; }, 15000));
  EXPECT_EQ(peer.Ledger()[0].cancelled, 1);
  // Nothing left open: the window's own text colour.
  EXPECT_EQ(Colour(f.lstviewWT, 0, 0), f.lstviewWT->palette().color(QPalette::WindowText));
  test::SaveScreenshot(view, "entrust_cancelled");
  view.close();
  EXPECT_FALSE(view.Model().TradeLoggedIn);
}

// Keys typed into the price and lots boxes while an order's reply is out stay as typed
// when the reply lands between them, and the next order is the one typed; a box the user
// left as the order had it is emptied.
TEST(EntrustView, KeysTypedWhileTheReplyIsOutStayAsTyped) {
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
  std::vector<std::string> boxes, questions;
  view.informOverride = [&](const std::string& text) { boxes.push_back(text); };
  view.confirmOverride = [&](const std::string& text) {
    questions.push_back(text);
    return true;
  };
  view.resize(900, 420);
  view.show();
  auto& f = view.Form();
  f.ledtUsername_Entrust_Long->setText("demo");
  f.ledtPass_Entrust_Long->setText("demo");
  f.Button2_Entrust_Long->click();
  ASSERT_TRUE(test::WaitEvents([&] { return view.Model().TradeLoggedIn && f.lstvFund->model()->rowCount() > 0; }, 15000));
  QTest::mouseClick(f.Label_MLJYCD_01, Qt::LeftButton);
  emit f.lstboxCode->itemClicked(f.lstboxCode->item(0));
  const auto retype = [](QLineEdit* edit, const char* keys) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, keys);
  };
  retype(f.ledtPrice, "44000");
  retype(f.ledtNum, "1");
  peer.ScriptFault(1, peers::TradePeer::Fault::kSlowReply, 1, 800);
  f.btEntrust->click();
  ASSERT_FALSE(f.btEntrust->isEnabled());
  // "440" and "1" before the reply lands, "20" and "0" after it.
  retype(f.ledtPrice, "440");
  retype(f.ledtNum, "1");
  ASSERT_TRUE(test::WaitEvents([&] { return f.btEntrust->isEnabled(); }, 15000));
  ASSERT_EQ(peer.Ledger().size(), 1u);
  EXPECT_EQ(f.ledtPrice->text(), "440");
  EXPECT_EQ(f.ledtNum->text(), "1");
  f.ledtPrice->setFocus();
  f.ledtPrice->end(false);
  QTest::keyClicks(f.ledtPrice, "20");
  f.ledtNum->setFocus();
  f.ledtNum->end(false);
  QTest::keyClicks(f.ledtNum, "0");
  EXPECT_EQ(f.ledtPrice->text(), "44020");
  EXPECT_EQ(f.ledtNum->text(), "10");
  f.btEntrust->click();
  ASSERT_TRUE(test::WaitEvents([&] { return peer.Ledger().size() == 2 && f.btEntrust->isEnabled(); }, 15000));
  EXPECT_EQ(peer.Ledger()[1].price, "44020");
  EXPECT_EQ(peer.Ledger()[1].lots, "10");
  EXPECT_TRUE(questions.empty());  // never asked whether to force an order
  // Nothing typed since this order: the reply empties both boxes.
  EXPECT_EQ(f.ledtPrice->text(), "");
  EXPECT_EQ(f.ledtNum->text(), "");
  view.close();
}

TEST(EntrustView, SettingsNetworkBoxHistoryAndTicketModes) {
  test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  peers::TradePeer peer;
  peer.AddAccount("demo", "demo", "演示客户");
  peer.AddInstrument("cu1005", "沪铜1005", "47000", "41000");
  ASSERT_TRUE(peer.Start());
  folder.Write("config_Entrust.ini",
               platform::Utf8ToGbk("[host]\r\n模拟交易=127.0.0.1\r\n[Port]\r\n模拟交易=" + std::to_string(peer.RequestPort()) +
                                   "\r\n[hbPort]\r\n模拟交易=" + std::to_string(peer.PushPort()) +
                                   "\r\n[Last]\r\nIndex=模拟交易\r\n"));
  // A registration address that is no secure web address hides the button.
  folder.Write("SiteInfo.ini", "[System]\r\nEnturstRegUrl=/usr/bin/xterm\r\n");
  TEntrustView view;
  std::vector<std::string> boxes;
  view.informOverride = [&](const std::string& text) { boxes.push_back(text); };
  view.confirmOverride = [](const std::string&) { return true; };
  view.show();
  auto& f = view.Form();
  EXPECT_EQ(view.size(), QSize(760, 310));
  EXPECT_FALSE(f.SpeedButton_EnturstReg->isVisible());
  EXPECT_FALSE(f.Panel_MLJY_Left->isVisible());

  // The network box: a server added shows in the login list; a port out of range is refused.
  f.Button_Entrust_Long->click();
  EXPECT_TRUE(f.GroupBox_ProxySet->isVisible());
  EXPECT_EQ(f.Edit_ServerPort->text().toStdString(), std::to_string(peer.RequestPort()));
  view.resize(760, 520);
  test::SaveScreenshot(view, "entrust_network_box");
  Type(f.Edit_ServerName, "备用");
  Type(f.Edit_ServerHost, "127.0.0.2");
  Type(f.Edit_ServerPort, "70000");
  f.Button3_Entrust_Proxy->click();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), "端口应为1到65535");
  Type(f.Edit_ServerPort, "3700");
  f.Button3_Entrust_Proxy->click();
  EXPECT_EQ(f.ComboBox_Entrust_Long->findText("备用"), 1);
  EXPECT_EQ(f.ComboBox_Entrust_Long->currentIndex(), -1);  // chosen again by the user
  f.PageControl4->setCurrentWidget(f.TabSheet_Proxy);
  f.ComboBox_ProxyMode->setCurrentIndex(0);
  Type(f.Edit_ProxyPass, "pw");
  f.Button1_Entrust_Proxy->click();
  EXPECT_EQ(boxes.back(), "设置完代理后需要重新启动！");
  EXPECT_TRUE(f.Edit_ProxyPass->text().isEmpty());
  f.Button_Entrust_Long->click();
  EXPECT_FALSE(f.GroupBox_ProxySet->isVisible());
  view.resize(900, 420);

  f.ComboBox_Entrust_Long->setCurrentText("模拟交易");
  f.ledtUsername_Entrust_Long->setText("demo");
  f.ledtPass_Entrust_Long->setText("demo");
  f.Button2_Entrust_Long->click();
  ASSERT_TRUE(test::WaitEvents([&] { return view.Model().TradeLoggedIn && f.lstvFund->model()->rowCount() > 0; }, 15000));

  // F keys switch pages; F6 is the history page, whose buttons fill the grid.
  QTest::keyClick(&view, Qt::Key_F1);
  EXPECT_EQ(f.PageControl1->currentWidget(), f.tsheetWT);
  QTest::keyClick(&view, Qt::Key_F6);
  EXPECT_EQ(f.PageControl1->currentWidget(), f.TabSheet2);
  f.btHis->click();
  ASSERT_TRUE(test::WaitEvents([&] { return Text(f.sgrdAccept, 0, 1) == "合约"; }, 15000));
  EXPECT_EQ(Rows(f.sgrdAccept), 1);
  test::SaveScreenshot(view, "entrust_history");

  // The settings page: "确定修改" writes the tab and the size.
  QTest::mouseClick(f.Label_MLJYCD_07, Qt::LeftButton);
  EXPECT_EQ(f.PageControl1->currentWidget(), f.TabSheet3);
  f.PageControl3->setCurrentWidget(f.TabSheet6);
  f.chkboxEnturstSure->setChecked(true);
  f.Button3->click();
  EXPECT_EQ(boxes.back(), "修改设置成功");
  EXPECT_TRUE(ReadEntrustSettings().enturstSure);
  EXPECT_EQ(ReadEntrustSettings().width, view.width());
  test::SaveScreenshot(view, "entrust_settings");
  f.PageControl3->setCurrentWidget(f.TabSheet7);
  f.CheckListBox1->item(9)->setCheckState(Qt::Unchecked);
  f.Button5->click();
  EXPECT_EQ(view.Model().settings.queryStatus, "A");
  test::SaveScreenshot(view, "entrust_query_states");

  // The quick mode hides the direction and price rows and disables the code box.
  QTest::mouseClick(f.Label_Button_KS, Qt::LeftButton);
  EXPECT_TRUE(view.Model().QuickOrderMode);
  EXPECT_FALSE(f.ledtPrice->isVisible());
  EXPECT_FALSE(f.ecode->isEnabled());
  test::SaveScreenshot(view, "entrust_quick_mode");
  QTest::mouseClick(f.Label_Button_PT, Qt::LeftButton);
  EXPECT_TRUE(f.ledtPrice->isVisible());

  // 退出 in the menu signs out and closes the window.
  QTest::mouseClick(f.Label_MLJYCD_09, Qt::LeftButton);
  EXPECT_FALSE(view.Model().TradeLoggedIn);
  EXPECT_FALSE(view.isVisible());
}

}  // namespace
}  // namespace qerno::trading

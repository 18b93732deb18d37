// The trading window's pre-placed, bill, conditional-order, automatic-close and sound
// pages offscreen: the controls drive the model and show what it holds.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>
#include <atomic>

#include "platform/clock.h"

#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"
#include "trade_peer.h"
#include "trading/ui/entrust_view.h"
#include "ui_frm_main_entrust.h"

namespace qerno::trading {
namespace {

// setText alone never emits textEdited, which Qt keeps for edits made by a user, so the signal is
// emitted by hand to run the handlers that listen for typing.
void Type(QLineEdit* edit, const QString& text) {
  edit->setText(text);
  emit edit->textEdited(text);
}

// Each test gets its own server peer, folder and logged-in view. The message and confirmation
// boxes are replaced by callbacks, so no modal box can stop a test, and what the view would have
// said can be read from boxes.
class EntrustPartsView : public ::testing::Test {
 protected:
  // The ticket on one lot of cu1005 with its quote, sent without the confirmation box.
  void TicketForOneCopperLot() {
    auto& f = view->Form();
    // The quote is a stub keyed by field number and is in place before the code is typed, so
    // FollowTicketCode and Refresh find it. The 44010 of field 6 is what Label_Sell shows and the
    // price a quick buy is sent at.
    view->Model().QuoteField = [](const std::string& code, int field) -> std::string {
      if (code != "cu1005") return "";
      return field == 20 ? "44000" : field == 5 ? "43990" : field == 6 ? "44010" : "";
    };
    Type(f.ecode, "cu1005");
    view->Model().FollowTicketCode();
    view->Refresh();
    Type(f.ledtNum, "1");
    f.CheckBox_NO_XD->setChecked(true);
  }
  // The order matters here: the peer must be running before its ports are written to the config,
  // and the config must be in the exe folder before the view is built. A failed ASSERT in SetUp
  // makes gtest skip the test body, while TearDown still runs.
  void SetUp() override {
    platform::SetExeFolder(folder.Path());
    peer.AddAccount("demo", "demo", "演示客户");
    peer.AddAccount("other", "pw2", "另一客户");
    peer.AddInstrument("cu1005", "沪铜1005", "47000", "41000");
    ASSERT_TRUE(peer.Start());
    peer.SetBill("客户结算单 2026年12月\r\n上日结存      1,000,000.00\r\n当日权益      1,002,500.00");
    // The file is written in GBK, with one server name as the key for its address and both ports.
    // serverKeys comes last, so whatever a derived fixture put there falls into that server's own
    // section.
    folder.Write("config_Entrust.ini",
                 platform::Utf8ToGbk("[host]\r\n模拟交易=127.0.0.1\r\n[Port]\r\n模拟交易=" +
                                     std::to_string(peer.RequestPort()) + "\r\n[hbPort]\r\n模拟交易=" +
                                     std::to_string(peer.PushPort()) + "\r\n[模拟交易]\r\n" + serverKeys));
    view = std::make_unique<TEntrustView>();
    view->informOverride = [&](const std::string& text) { boxes.push_back(text); };
    // Every confirmation is answered with yes, so a test that leaves the confirmation switched on
    // still gets its order out.
    view->confirmOverride = [](const std::string&) { return true; };
    view->resize(900, 460);
    view->show();
    auto& f = view->Form();
    f.ledtUsername_Entrust_Long->setText("demo");
    f.ledtPass_Entrust_Long->setText("demo");
    f.Button2_Entrust_Long->click();
    // The login counts as finished when the flag is set and the fund list has a row, so a test
    // starts with the first account data already shown.
    ASSERT_TRUE(test::WaitEvents([&] { return view->Model().TradeLoggedIn && f.lstvFund->model()->rowCount() > 0; }, 15000));
  }
  void TearDown() override {
    // The view goes first, while the peer and the folder it was working with still exist.
    view.reset();
    // The tick count override is process-wide, so one installed by a test has to be taken out
    // before the next test runs.
    platform::SetTickCountForTest({});
  }
  // Fills the ticket through the same signals a user's input would raise. Side 0 is buy and 1 is
  // sell; bokp stays on its first entry. The box for the code is emptied when a row is added, so
  // each call types everything again.
  void Ticket(const char* price, const char* lots, int side) {
    auto& f = view->Form();
    Type(f.ecode, "cu1005");
    f.bobuyway->setCurrentIndex(side);
    f.bokp->setCurrentIndex(0);
    Type(f.ledtPrice, price);
    Type(f.ledtNum, lots);
  }

  test::TempFolder folder;
  peers::TradePeer peer;
  std::string serverKeys;  // the trading server's own keys in config_Entrust.ini
  std::unique_ptr<TEntrustView> view;
  // Texts in the order they were shown; back() is the latest message.
  std::vector<std::string> boxes;
};

TEST_F(EntrustPartsView, PrePlacedRowsAreAddedFilledAndSentFromTheList) {
  auto& f = view->Form();
  Ticket("44000", "1", 0);
  f.Button1->click();
  Ticket("44100", "2", 1);
  f.Button1->click();
  ASSERT_EQ(f.PageControl1->currentWidget(), f.tsheetPrepare);
  ASSERT_EQ(f.ListView1->topLevelItemCount(), 2);
  // Index 1 of the side box appears in the list as "3 卖出".
  EXPECT_EQ(f.ListView1->topLevelItem(1)->text(4), "3 卖出");
  EXPECT_TRUE(f.ecode->text().isEmpty());
  EXPECT_TRUE(test::SaveScreenshot(*view, "entrust_preplaced"));

  // A click fills the ticket; the keyboard moves the selection without filling it.
  emit f.ListView1->itemClicked(f.ListView1->topLevelItem(1), 0);
  // 44100 is the price of the second row, the one clicked.
  EXPECT_EQ(f.ledtPrice->text(), "44100");
  EXPECT_EQ(f.bobuyway->currentIndex(), 1);
  // Delete removes the selected row, Enter sends the selected row.
  f.ListView1->topLevelItem(1)->setSelected(true);
  // sendEvent hands the key straight to the list and returns when it is handled, so the test does
  // not depend on which widget has the focus.
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(f.ListView1, &del);
  // The row left is the buy at 44000, so the price in the ledger below also proves that Delete
  // took the right one.
  ASSERT_EQ(f.ListView1->topLevelItemCount(), 1);
  f.ListView1->topLevelItem(0)->setSelected(true);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(f.ListView1, &enter);
  QApplication::sendEvent(f.ListView1, &enter);  // held: nothing is left to send
  ASSERT_TRUE(test::WaitEvents([&] { return peer.Ledger().size() == 1; }, 15000));
  EXPECT_EQ(peer.Ledger()[0].price, "44000");
  // A sent row leaves the list, and the window moves on to the tsheetWT page.
  EXPECT_EQ(f.ListView1->topLevelItemCount(), 0);
  EXPECT_EQ(f.PageControl1->currentWidget(), f.tsheetWT);
}

TEST_F(EntrustPartsView, TheBillPageShowsTheBill) {
  auto& f = view->Form();
  QTest::mouseClick(f.Label_MLJYCD_10, Qt::LeftButton);
  ASSERT_EQ(f.PageControl1->currentWidget(), f.tshtBill);
  // The begin date is already filled in when the page opens, in the eight-digit form used below,
  // such as 20261201.
  EXPECT_EQ(f.ledtBegin->text().size(), 8);
  Type(f.ledtBegin, "20261201");
  Type(f.ledtEnd, "20261211");
  f.btBill->click();
  // The awaited words come from the bill text given to the peer in SetUp, so finding them shows
  // the reply was decoded and displayed.
  ASSERT_TRUE(test::WaitEvents([&] { return f.RichEdit1->toPlainText().contains("当日权益"); }, 15000));
  EXPECT_FALSE(f.SpeedButton_JSZDHTML->isVisible());
  EXPECT_TRUE(test::SaveScreenshot(*view, "entrust_bill"));
}

TEST_F(EntrustPartsView, ConditionalOrdersAndAutomaticCloseFromTheirPages) {
  auto& f = view->Form();
  QTest::mouseClick(f.Label_MLJYCD_13, Qt::LeftButton);
  ASSERT_EQ(f.PageControl1->currentWidget(), f.tsheetAuto);
  EXPECT_TRUE(f.Panel_AutoWTIF->isVisible());
  // This page swaps the send buttons: btAutoEntrust takes the place of btEntrust.
  EXPECT_TRUE(f.btAutoEntrust->isVisible());
  EXPECT_FALSE(f.btEntrust->isVisible());
  Ticket("44000", "1", 0);
  Type(f.ledtAutoPrice, "43500");
  // No condition is chosen yet, so this click must end in a message. The wait for exactly one row
  // after the second click would not hold if the first had left an order too.
  f.btAutoEntrust->click();
  EXPECT_EQ(boxes.back(), "请选择触发条件");
  f.ComboBox_IF->setCurrentIndex(1);
  f.btAutoEntrust->click();
  ASSERT_TRUE(test::WaitEvents([&] { return f.ListView3->model()->rowCount() == 1; }, 15000));
  // Index 1 of the condition box reaches the server as "<=".
  EXPECT_EQ(peer.AutoOrders().at(0).condition, "<=");
  EXPECT_TRUE(test::SaveScreenshot(*view, "entrust_auto_orders"));

  QTest::mouseClick(f.Label_MLJYCD_14, Qt::LeftButton);
  ASSERT_EQ(f.PageControl1->currentWidget(), f.TabSheet4);
  EXPECT_EQ(f.edtAccount2->text(), "demo");
  Type(f.ecode2, "cu1005");
  f.comboxBuySell2->setCurrentIndex(1);
  // The title follows the side chosen in comboxBuySell2; index 1 gives this one.
  EXPECT_EQ(f.GroupBox3->title(), "止盈操作");
  Type(f.Edit1, "20");
  Type(f.Edit2, "5");
  f.Button4->click();
  ASSERT_TRUE(test::WaitEvents([&] { return f.ListView4->model()->rowCount() == 1; }, 15000));
  // The size is asserted before element 0 is read, because a fatal failure here leaves the test
  // instead of reading past the end.
  ASSERT_EQ(peer.AutoCloseRules().size(), 1u);
  EXPECT_EQ(peer.AutoCloseRules()[0].fallTrigger, "20");
  EXPECT_TRUE(test::SaveScreenshot(*view, "entrust_auto_close"));
}

TEST_F(EntrustPartsView, TheSoundTabReadsAndSavesItsFiles) {
  auto& f = view->Form();
  QTest::mouseClick(f.Label_MLJYCD_07, Qt::LeftButton);
  f.PageControl3->setCurrentWidget(f.TabSheet_WAVSetup);
  // The config written in SetUp names no sounds, so this path and the cleared box are the values
  // the view starts with.
  EXPECT_EQ(f.Edit_WAV_CJHB->text(), "WAV\\成交回报.wav");
  EXPECT_FALSE(f.CheckBox_RunWav->isChecked());
  Type(f.Edit_WAV_CJHB, "/snd/fill.wav");
  f.CheckBox_RunWav->setChecked(true);
  f.SpeedButton_WAV_Save->click();
  // The fallbacks, an empty text and false, differ from the expected values, so a key that was not
  // saved fails the check.
  EXPECT_EQ(EntrustConfig().ReadString("WAV", "CJHB", ""), "/snd/fill.wav");
  EXPECT_TRUE(EntrustConfig().ReadBool("WAV", "RUN", false));
  EXPECT_TRUE(test::SaveScreenshot(*view, "entrust_sounds"));
}

TEST_F(EntrustPartsView, TwoAccountsFromThePanelAndTheirResultsWindow) {
  auto& f = view->Form();
  QTest::mouseClick(f.Label_UserList_Show, Qt::LeftButton);
  ASSERT_TRUE(f.Panel_UserList->isVisible());
  f.Edit_DYH_User->setText("other");
  f.Edit_DYH_Password->setText("pw2");
  f.SpeedButton_DYHLong->click();
  // Two rows are expected because the account logged in by SetUp is listed beside the one added
  // here.
  ASSERT_TRUE(test::WaitEvents([&] { return f.ListView_DYHList->topLevelItemCount() == 2; }, 15000));
  // Changing the check state raises the tree's itemChanged signal, as a user's tick does; the next
  // line checks that the model followed, row by row.
  for (int i = 0; i < 2; ++i) f.ListView_DYHList->topLevelItem(i)->setCheckState(0, Qt::Checked);
  EXPECT_EQ(view->Model().AccountChecked, (std::vector<bool>{true, true}));
  QTest::mouseClick(f.Label_MLJYCD_01, Qt::LeftButton);
  EXPECT_TRUE(f.Panel_WTFind_DYH->isVisible());
  Ticket("44000", "1", 0);
  f.btEntrust->click();
  ASSERT_TRUE(test::WaitEvents([&] { return !view->Model().AccountSendBusy(); }, 15000));
  // One ticket sent with two accounts ticked gives one order for each account.
  EXPECT_EQ(peer.Ledger().size(), 2u);
  QWidget* results = view->findChild<QDialog*>("TForm_UserListEnturst");
  ASSERT_NE(results, nullptr);
  EXPECT_TRUE(test::SaveScreenshot(*results, "entrust_account_results"));
  EXPECT_TRUE(test::SaveScreenshot(*view, "entrust_accounts_panel"));
  results->close();
  // The merged list holds the orders of both accounts, hence two rows.
  ASSERT_TRUE(test::WaitEvents([&] { return f.ListView_WT_DYH->isVisible() && f.ListView_WT_DYH->model()->rowCount() == 2; }, 15000));
  EXPECT_TRUE(test::SaveScreenshot(*view, "entrust_merged_orders"));
}

TEST_F(EntrustPartsView, ACombinationIsBuiltAndSentFromItsPage) {
  auto& f = view->Form();
  QTest::mouseClick(f.Label_MLJYCD_12, Qt::LeftButton);
  ASSERT_EQ(f.PageControl1->currentWidget(), f.TabSheet_ZHYZD);
  EXPECT_TRUE(f.TabSheet_ZHD->isVisible());
  f.Edit_ZHDName->setText("跨期套利");
  f.SpeedButton_ZHDName_Add->click();
  ASSERT_EQ(f.ListBox_ZHDName->count(), 1);
  // The click signal is emitted by hand to pick the new combination before its legs are added.
  emit f.ListBox_ZHDName->itemClicked(f.ListBox_ZHDName->item(0));
  Ticket("44000", "1", 0);
  f.SpeedButton_ZHDInfo_ADD->click();
  Ticket("44500", "2", 1);
  f.SpeedButton_ZHDInfo_ADD->click();
  ASSERT_EQ(f.ListView_ZHDInfo->topLevelItemCount(), 2);
  EXPECT_TRUE(test::SaveScreenshot(*view, "entrust_combination"));
  f.SpeedButton_SendZHD->click();
  ASSERT_TRUE(test::WaitEvents([&] { return !view->Model().CombinationSendBusy(); }, 15000));
  // Each leg becomes its own order: the buy of 1 lot at 44000 and the sell of 2 lots at 44500.
  ASSERT_EQ(peer.Ledger().size(), 2u);
  QWidget* results = view->findChild<QDialog*>("TForm_ZHDEnturst");
  ASSERT_NE(results, nullptr);
  auto* rows = results->findChild<QTreeWidget*>("ListView_UserListInfo_ZHD");
  ASSERT_NE(rows, nullptr);
  // The send being over does not mean the results are on screen yet, so the window and its rows
  // are waited for separately.
  ASSERT_TRUE(test::WaitEvents([&] { return results->isVisible() && rows->topLevelItemCount() > 0; }, 15000));
  EXPECT_TRUE(test::SaveScreenshot(*results, "entrust_combination_results"));
}

TEST_F(EntrustPartsView, QuickButtonsPlaceTheOrderAtTheQuoteAndTheOffset) {
  auto& f = view->Form();
  QTest::mouseClick(f.Label_Button_KS, Qt::LeftButton);
  ASSERT_TRUE(f.TabSheet_KS->isVisible());
  EXPECT_FALSE(f.btEntrust->isVisible());
  view->Model().QuoteField = [](const std::string& code, int field) -> std::string {
    if (code != "cu1005") return "";
    return field == 20 ? "44000" : field == 5 ? "43990" : field == 6 ? "44010" : "";
  };
  Type(f.ecode, "cu1005");
  view->Model().FollowTicketCode();
  view->Refresh();
  EXPECT_EQ(f.Label_Sell->text(), "44010");
  f.CheckBox_KSJY_BS_ADDDEC->setChecked(true);
  f.SpinEdit_KSJY_BS_ADDDEC->setValue(2);
  // With the offset on, a buy is priced above the quote, which the label shows with a plus sign.
  EXPECT_TRUE(f.Label_BADD->text().startsWith("+"));
  Type(f.ledtNum, "2");
  f.CheckBox_NO_XD->setChecked(true);
  EXPECT_TRUE(test::SaveScreenshot(*view, "entrust_quick"));
  QTest::mouseClick(f.Label_JY_B, Qt::LeftButton);
  ASSERT_TRUE(test::WaitEvents([&] { return peer.Ledger().size() == 1; }, 15000));
  const auto offset = view->Model().QuickOffset();
  // The offset may be absent, so it is checked before it is dereferenced.
  ASSERT_TRUE(offset);
  // The expected price is 44010 plus the offset the model works out from the setting of 2, so the
  // test does not fix the size of a step itself.
  EXPECT_EQ(peer.Ledger()[0].price, (*TPrice::Parse("44010") + *offset).ToText());
  EXPECT_EQ(peer.Ledger()[0].side, "1");
  EXPECT_EQ(peer.Ledger()[0].lots, "2");

  f.SpeedButton_KSJY_CFG->click();
  EXPECT_EQ(f.PageControl3->currentWidget(), f.TabSheet_KSJYCodeNum);
  // Entry 36 of the key list is Ctrl+F1, as the tooltip confirms after saving.
  f.ComboBox_KJKey_00->setCurrentIndex(36);
  f.Button_KJKey_Save->click();
  EXPECT_EQ(f.Label_JY_B->toolTip(), "买入交易快捷键：Ctrl+F1");
  f.ComboBox_KJKey_01->setCurrentIndex(36);
  f.Button_KJKey_Save->click();
  EXPECT_EQ(boxes.back(), "快速买入和快速卖出不能用同一个键");
  // The refused choice is undone: the sell box goes back from 36 to entry 1.
  EXPECT_EQ(f.ComboBox_KJKey_01->currentIndex(), 1);
  EXPECT_TRUE(test::SaveScreenshot(*view, "entrust_quick_settings"));
}

TEST_F(EntrustPartsView, AHeldQuickKeySendsOneOrder) {
  auto& f = view->Form();
  QTest::mouseClick(f.Label_Button_KS, Qt::LeftButton);
  TicketForOneCopperLot();
  f.SpeedButton_KSJY_CFG->click();
  f.ComboBox_KJKey_00->setCurrentIndex(36);  // Ctrl+F1 buys
  f.Button_KJKey_Save->click();
  ASSERT_EQ(f.Label_JY_B->toolTip(), "买入交易快捷键：Ctrl+F1");

  // The first press, then the repeats of the key held down, each after the order before
  // had its answer.
  ulong stamp = 1;
  // QTest's key functions cannot mark a press as an auto-repeat, so the function beneath them is
  // called directly; its last argument is that mark. It returns true when a shortcut took the key.
  EXPECT_TRUE(qt_sendShortcutOverrideEvent(view.get(), stamp++, Qt::Key_F1, Qt::ControlModifier, {}, false));
  ASSERT_TRUE(test::WaitEvents([&] { return peer.Ledger().size() >= 1; }, 15000));
  for (int i = 0; i < 2; ++i) {
    // With no request running, a repeat cannot be held back merely because the first order is
    // still on its way; it has to be ignored for being a repeat.
    ASSERT_TRUE(test::WaitEvents([&] { return view->Model().RequestsRunning() == 0; }, 15000));
    qt_sendShortcutOverrideEvent(view.get(), stamp++, Qt::Key_F1, Qt::ControlModifier, {}, true);
  }
  // An order that must not come has no event to wait for, so half a second without a second one is
  // taken as proof.
  EXPECT_TRUE(test::NothingHappensWithin([&] { return peer.Ledger().size() > 1; }, 500));
  EXPECT_EQ(peer.Ledger()[0].side, "1");
}

TEST_F(EntrustPartsView, AHeldEnterInTheLotsBoxSendsOneOrder) {
  auto& f = view->Form();
  TicketForOneCopperLot();
  // The last argument of the event marks it as an auto-repeat, which is how a held key differs
  // from a new press.
  const auto press = [&](bool repeat) {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r", repeat);
    QApplication::sendEvent(f.ledtNum, &key);
  };
  press(false);
  ASSERT_TRUE(test::WaitEvents([&] { return peer.Ledger().size() >= 1; }, 15000));
  // The repeats of the key held down, each after the order before had its answer.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(test::WaitEvents([&] { return view->Model().RequestsRunning() == 0; }, 15000));
    press(true);
  }
  EXPECT_TRUE(test::NothingHappensWithin([&] { return peer.Ledger().size() > 1; }, 500));
}

// Enter in the lots box sends the regular ticket only: on the quick, automatic and
// combination tickets it sends nothing. On this synchronous path a sent order has its
// answer before the key press returns.
TEST_F(EntrustPartsView, EnterInTheLotsBoxSendsOnlyTheRegularTicket) {
  using Mode = TfrmMain_Entrust::TTicketMode;
  auto& f = view->Form();
  // The ledger is never cleared between cases, so orders is a running total. The regular ticket
  // must come last: placed earlier, its order would still be counted in the cases that expect 0.
  const struct {
    Mode mode;
    size_t orders;
  } cases[] = {{Mode::kQuick, 0}, {Mode::kAuto, 0}, {Mode::kCombination, 0}, {Mode::kRegular, 1}};
  for (const auto& c : cases) {
    // Adds the number of the mode to a failure message, since all cases share the same checks.
    SCOPED_TRACE(static_cast<int>(c.mode));
    view->Model().SetTicketMode(c.mode);
    view->Refresh();
    TicketForOneCopperLot();
    f.ledtNum->setFocus();
    QTest::keyClick(f.ledtNum, Qt::Key_Return);
    ASSERT_TRUE(test::WaitEvents([&] { return view->Model().RequestsRunning() == 0; }, 15000));
    EXPECT_EQ(peer.Ledger().size(), c.orders);
  }
}

// A double click on a quick label is one gesture and sends one order, on either path:
// both presses at once (as QTest makes them), and the second press after the first
// order's reply (as a user's hand makes them).
class QuickLabelDoubleClick : public EntrustPartsView, public ::testing::WithParamInterface<bool> {
 protected:
  QuickLabelDoubleClick() {
    // The constructor runs before SetUp, so the key is already there when the config is written.
    // With false the key is left out.
    if (GetParam()) serverKeys = "EnturstMultiThread=1\r\n";
  }
  // A press and a release at a point of the window as the desktop delivers them, at that
  // event time: a press soon enough after the one before, at the same point, makes Qt's
  // double click.
  void DesktopClick(QPoint at, int timestamp) {
    const QPointF global = view->mapToGlobal(QPointF(at));
    // The button state differs between the two events: the left button is down during the press
    // and no button is down at the release.
    qt_handleMouseEvent(view->windowHandle(), at, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                        Qt::NoModifier, timestamp);
    qt_handleMouseEvent(view->windowHandle(), at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                        Qt::NoModifier, timestamp);
  }
  // The order's reply is handled: its row is in the list.
  bool Answered(size_t orders) {
    return test::WaitEvents([&] {
      const auto ledger = peer.Ledger();
      // The size is compared before back() is read, so orders must be at least 1. Both use one
      // copy of the ledger, so an order arriving between them cannot mix two states.
      return ledger.size() == orders && view->Model().Orders.Find(ledger.back().orderNo) != nullptr;
    }, 5000);
  }
};

TEST_P(QuickLabelDoubleClick, SendsOneOrder) {
  auto& f = view->Form();
  // Atomic, so the clock can be read from another thread while the test moves it forward.
  std::atomic<uint32_t> ticks{100000};
  platform::SetTickCountForTest([&] { return ticks.load(); });
  QTest::mouseClick(f.Label_Button_KS, Qt::LeftButton);
  TicketForOneCopperLot();
  ASSERT_TRUE(f.Label_JY_B->isVisible());
  int seenDoubleClicks = 0;
  struct DoubleClicks : QObject {
    int& count;
    explicit DoubleClicks(int& n) : count(n) {}
    bool eventFilter(QObject*, QEvent* event) override {
      // Adds 1 for a double click and 0 for other events; returning false lets the label receive
      // them all.
      count += event->type() == QEvent::MouseButtonDblClick;
      return false;
    }
  } doubleClicks(seenDoubleClicks);
  f.Label_JY_B->installEventFilter(&doubleClicks);

  // The click goes to the window rather than the label, so Qt itself finds the label and makes the
  // double click out of the two presses.
  QTest::mouseDClick(view->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                     f.Label_JY_B->mapTo(view.get(), f.Label_JY_B->rect().center()));
  ASSERT_TRUE(Answered(1));
  EXPECT_EQ(seenDoubleClicks, 1);

  // The hand stays where it clicked; the buttons must not move under it meanwhile.
  ticks += 5000;
  // Ten seconds after the last QTest click, so the next press starts a new gesture. QTest's own
  // time is then moved beyond the stamps used here, keeping event times in order.
  const int stamp = QTest::lastMouseTimestamp + 10000;
  QTest::lastMouseTimestamp = stamp + 10000;
  const QPoint at = f.Label_JY_B->mapTo(view.get(), f.Label_JY_B->rect().center());
  DesktopClick(at, stamp);
  ASSERT_TRUE(Answered(2));
  // If sending had shifted the layout, the second press would land beside the label and the double
  // click would not be tested.
  ASSERT_EQ(f.Label_JY_B->mapTo(view.get(), f.Label_JY_B->rect().center()), at);
  // The tick clock and the event time both advance by 100, so the view and Qt see the same short
  // gap between the presses.
  ticks += 100;
  DesktopClick(at, stamp + 100);
  EXPECT_EQ(seenDoubleClicks, 2);
  // Anything the second click sent has reached the server once no request is out.
  EXPECT_TRUE(test::WaitEvents([&] { return view->Model().RequestsRunning() == 0; }, 15000));
  f.Label_JY_B->removeEventFilter(&doubleClicks);

  const auto ledger = peer.Ledger();
  // Four presses in two gestures leave two orders.
  ASSERT_EQ(ledger.size(), 2u);
  // Both are buys of one lot at 44010, the field 6 quote without an offset.
  for (const auto& e : ledger) EXPECT_EQ(e.side + "/" + e.lots + "/" + e.price, "1/1/44010");
}

// Runs the test once without the EnturstMultiThread key and once with it set to 1.
INSTANTIATE_TEST_SUITE_P(BothPaths, QuickLabelDoubleClick, ::testing::Values(false, true));

}  // namespace
}  // namespace qerno::trading

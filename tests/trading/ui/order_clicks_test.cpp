// The trading window's clicks as the desktop delivers them, offscreen, against the
// simulated trading server: a double click on a quick button or on a button that sends or
// asks is one gesture and does its work once, whatever the time between its events; a
// click of the other quick button is an order of its own, and so is a click after a press
// that slipped off the button or that a box blocked; a result window keeps the ticket from
// sending again; one click of the funds page's 刷新 asks once; a key meant for a button
// that greys never presses another.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <atomic>

#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/text_codec.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"
#include "trade_peer.h"
#include "trading/ui/entrust_view.h"
#include "ui_frm_main_entrust.h"

namespace qerno::trading {
namespace {

void Type(QLineEdit* edit, const QString& text) {
  edit->setText(text);
  emit edit->textEdited(text);
}

// Counts the double-click events a widget is given: proof that the desktop reported one.
struct DoubleClicks : QObject {
  int count = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    count += event->type() == QEvent::MouseButtonDblClick;
    return false;
  }
};

// Both order paths: the synchronous one, and the request threads (EnturstMultiThread).
class OrderClicks : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder.Path());
    platform::SetTickCountForTest([this] { return ticks.load(); });
    peer.AddAccount("demo", "demo", "演示客户");
    peer.AddAccount("other", "pw2", "另一客户");
    peer.AddInstrument("cu1005", "沪铜1005", "47000", "41000");
    ASSERT_TRUE(peer.Start());
    folder.Write("config_Entrust.ini",
                 platform::Utf8ToGbk("[host]\r\nsim=127.0.0.1\r\n[Port]\r\nsim=" + std::to_string(peer.RequestPort()) +
                                     "\r\n[hbPort]\r\nsim=" + std::to_string(peer.PushPort()) + "\r\n[sim]\r\n" +
                                     (GetParam() ? "EnturstMultiThread=1\r\n" : "")));
    view = std::make_unique<TEntrustView>();
    view->informOverride = [&](const std::string& text) { boxes.push_back(text); };
    view->confirmOverride = [](const std::string&) { return true; };
    view->resize(900, 460);
    view->show();
    // The window's 5-second timer ticks when the test says so.
    if (auto* timer = view->findChild<QTimer*>("Timer1")) timer->stop();
    auto& f = view->Form();
    f.ledtUsername_Entrust_Long->setText("demo");
    f.ledtPass_Entrust_Long->setText("demo");
    f.Button2_Entrust_Long->click();
    ASSERT_TRUE(test::WaitEvents([&] { return view->Model().TradeLoggedIn && f.lstvFund->model()->rowCount() > 0; }, 15000));
    ASSERT_TRUE(test::WaitEvents([&] { return view->Model().RequestsRunning() == 0; }, 15000));
  }
  void TearDown() override {
    view.reset();
    platform::SetTickCountForTest({});
  }

  // A press or release at the middle of a widget as the desktop delivers it, at that
  // event time (milliseconds from the first event); the window's tick count follows it.
  void Desktop(QWidget* widget, QEvent::Type type, int at) {
    ticks = 100000 + static_cast<uint32_t>(at);
    const QPoint point = widget->mapTo(view.get(), widget->rect().center());
    const QPointF global = view->mapToGlobal(QPointF(point));
    const bool press = type == QEvent::MouseButtonPress;
    qt_handleMouseEvent(view->windowHandle(), point, global, press ? Qt::LeftButton : Qt::NoButton, Qt::LeftButton,
                        type, Qt::NoModifier, stamp + at);
  }
  // The same at a point of the view, or of another window of the program at the same place
  // on the screen.
  void DesktopAt(QPoint point, QEvent::Type type, int at, QWidget* window = nullptr) {
    ticks = 100000 + static_cast<uint32_t>(at);
    const QPointF global = view->mapToGlobal(QPointF(point));
    if (!window) window = view.get();
    const bool press = type == QEvent::MouseButtonPress;
    qt_handleMouseEvent(window->windowHandle(), window->mapFromGlobal(global), global,
                        press ? Qt::LeftButton : Qt::NoButton, Qt::LeftButton, type, Qt::NoModifier, stamp + at);
  }
  void Press(QWidget* widget, int at) { Desktop(widget, QEvent::MouseButtonPress, at); }
  void Release(QWidget* widget, int at) { Desktop(widget, QEvent::MouseButtonRelease, at); }
  // Every reply is in: the orders have reached the server, and the last one's row is in
  // the list (an order of the active account alone).
  bool Answered(size_t orders, bool listed = true) {
    return test::WaitEvents([&] {
      const auto ledger = peer.Ledger();
      return ledger.size() == orders && view->Model().RequestsRunning() == 0 && !view->Model().AccountSendBusy() &&
             (!listed || view->Model().Orders.Find(ledger.back().orderNo) != nullptr);
    }, 15000);
  }
  // Once what was sent is answered, the negative check: no late event sends anything more
  // within a while.
  ::testing::AssertionResult NothingMoreSent() {
    if (!test::WaitEvents([&] { return view->Model().RequestsRunning() == 0; }, 15000)) {
      return ::testing::AssertionFailure() << view->Model().RequestsRunning() << " requests still running";
    }
    const size_t lines = peer.RequestLines().size();
    if (test::NothingHappensWithin(
            [&] { return view->Model().RequestsRunning() != 0 || peer.RequestLines().size() != lines; }, 300)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "sent afterwards: " << peer.RequestLines().back();
  }
  void QuickTicket() {
    auto& f = view->Form();
    QTest::mouseClick(f.Label_Button_KS, Qt::LeftButton);
    view->Model().QuoteField = [](const std::string& code, int field) -> std::string {
      if (code != "cu1005") return "";
      return field == 20 ? "44000" : field == 5 ? "43990" : field == 6 ? "44010" : "";
    };
    Type(f.ecode, "cu1005");
    view->Model().FollowTicketCode();
    view->Refresh();
    Type(f.ledtNum, "1");
    f.CheckBox_NO_XD->setChecked(true);
    ASSERT_TRUE(f.Label_JY_B->isVisible());
  }
  void RegularTicket(const char* price) {
    auto& f = view->Form();
    Type(f.ecode, "cu1005");
    f.bobuyway->setCurrentIndex(0);
    f.bokp->setCurrentIndex(0);
    Type(f.ledtPrice, price);
    Type(f.ledtNum, "1");
  }
  void TwoAccountsTicked() {
    auto& f = view->Form();
    f.Edit_DYH_User->setText("other");
    f.Edit_DYH_Password->setText("pw2");
    f.SpeedButton_DYHLong->click();
    ASSERT_TRUE(test::WaitEvents([&] { return f.ListView_DYHList->topLevelItemCount() == 2; }, 15000));
    for (int i = 0; i < 2; ++i) f.ListView_DYHList->topLevelItem(i)->setCheckState(0, Qt::Checked);
    ASSERT_EQ(view->Model().AccountChecked, (std::vector<bool>{true, true}));
  }
  size_t Sent(const char* code) const {
    size_t n = 0;
    for (const std::string& line : peer.RequestLines()) n += line.rfind(std::string(code) + "|", 0) == 0;
    return n;
  }

  test::TempFolder folder;
  peers::TradePeer peer;
  std::unique_ptr<TEntrustView> view;
  std::vector<std::string> boxes;
  std::atomic<uint32_t> ticks{100000};
  // Event times of this test, far after those of any test before: no press of another
  // test makes a double click with one of this.
  const int stamp = [] {
    static int next = 0;
    return next += 1000000;
  }();
};

// Press at 0 ms, release at 50, the second press (the double click) at 360 after the
// first order's reply, held: its release comes 460 ms after the first release.
TEST_P(OrderClicks, ADoubleClickOnAQuickButtonIsOneOrderHoweverLateItsSecondRelease) {
  QuickTicket();
  auto& f = view->Form();
  DoubleClicks doubleClicks;
  f.Label_JY_B->installEventFilter(&doubleClicks);
  Press(f.Label_JY_B, 0);
  Release(f.Label_JY_B, 50);
  ASSERT_TRUE(Answered(1));
  Press(f.Label_JY_B, 360);
  ASSERT_EQ(doubleClicks.count, 1);
  Release(f.Label_JY_B, 510);
  EXPECT_TRUE(NothingMoreSent());
  f.Label_JY_B->removeEventFilter(&doubleClicks);
  ASSERT_EQ(peer.Ledger().size(), 1u);
  EXPECT_EQ(peer.Ledger()[0].side + "/" + peer.Ledger()[0].lots + "/" + peer.Ledger()[0].price, "1/1/44010");
  EXPECT_TRUE(boxes.empty());

  // A click of its own afterwards is an order again.
  Press(f.Label_JY_B, 5000);
  Release(f.Label_JY_B, 5050);
  ASSERT_TRUE(Answered(2));
}

// Quick mode, buy, its reply, 150 ms, sell: the sell is an order of its own.
TEST_P(OrderClicks, TheOtherQuickButtonSoonAfterIsAnOrderOfItsOwn) {
  QuickTicket();
  auto& f = view->Form();
  Press(f.Label_JY_B, 0);
  Release(f.Label_JY_B, 50);
  ASSERT_TRUE(Answered(1));
  Press(f.Label_JY_S, 200);
  Release(f.Label_JY_S, 250);
  ASSERT_TRUE(Answered(2));
  EXPECT_TRUE(NothingMoreSent());
  ASSERT_EQ(peer.Ledger().size(), 2u);
  EXPECT_EQ(peer.Ledger()[0].side + "/" + peer.Ledger()[0].price, "1/44010");
  EXPECT_EQ(peer.Ledger()[1].side + "/" + peer.Ledger()[1].price, "2/43990");
  EXPECT_TRUE(boxes.empty());
}

// The sell comes before the buy's reply, on the path that waits for it: not sent, and
// the user is told; the same click after the reply is sent.
TEST_P(OrderClicks, AQuickClickThatMustWaitForAReplyIsRefusedAloud) {
  if (GetParam()) GTEST_SKIP() << "the request threads take the next order at once";
  QuickTicket();
  auto& f = view->Form();
  peer.ScriptFault(1, peers::TradePeer::Fault::kSlowReply, 1, 500);
  Press(f.Label_JY_B, 0);
  Release(f.Label_JY_B, 50);
  Press(f.Label_JY_S, 200);
  Release(f.Label_JY_S, 250);
  EXPECT_EQ(boxes, (std::vector<std::string>{"上一笔委托尚未回报，本笔委托未发出"}));
  ASSERT_TRUE(Answered(1));
  Press(f.Label_JY_S, 5000);
  Release(f.Label_JY_S, 5050);
  ASSERT_TRUE(Answered(2));
  EXPECT_EQ(peer.Ledger()[1].side, "2");
}

// 下单 double-clicked, its second press after the first send is done: one order for
// the one account, one for each ticked account, and no box about an empty ticket.
TEST_P(OrderClicks, ADoubleClickOnTheOrderButtonSendsOnce) {
  auto& f = view->Form();
  for (const bool accounts : {false, true}) {
    SCOPED_TRACE(accounts);
    if (accounts) TwoAccountsTicked();
    const size_t before = peer.Ledger().size();
    const size_t orders = accounts ? 2 : 1;
    QTest::mouseClick(f.Label_MLJYCD_01, Qt::LeftButton);
    RegularTicket(accounts ? "44100" : "44000");
    DoubleClicks doubleClicks;
    f.btEntrust->installEventFilter(&doubleClicks);
    const int at = accounts ? 10000 : 0;
    Press(f.btEntrust, at);
    Release(f.btEntrust, at + 50);
    ASSERT_TRUE(Answered(before + orders, !accounts));
    Press(f.btEntrust, at + 300);
    Release(f.btEntrust, at + 400);
    EXPECT_TRUE(NothingMoreSent());
    f.btEntrust->removeEventFilter(&doubleClicks);
    EXPECT_EQ(doubleClicks.count, accounts ? 0 : 1);  // the result window takes the second press
    EXPECT_EQ(peer.Ledger().size(), before + orders);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
  }
}

// The result window of several accounts is modal: until it is closed, neither a click on
// 下单 nor Enter in the lots box reaches the ticket, which still holds the order just sent.
TEST_P(OrderClicks, TheResultWindowOfSeveralAccountsKeepsTheTicketFromSendingAgain) {
  auto& f = view->Form();
  TwoAccountsTicked();
  QTest::mouseClick(f.Label_MLJYCD_01, Qt::LeftButton);
  RegularTicket("44000");
  f.btEntrust->click();
  ASSERT_TRUE(Answered(2, false));
  auto* results = view->findChild<QDialog*>("TForm_UserListEnturst");
  ASSERT_NE(results, nullptr);
  ASSERT_TRUE(results->isVisible());
  ASSERT_EQ(f.ledtNum->text(), "1");
  Press(f.btEntrust, 10000);
  Release(f.btEntrust, 10050);
  f.ledtNum->setFocus();
  QTest::keyClick(view->windowHandle(), Qt::Key_Return);
  EXPECT_TRUE(NothingMoreSent());
  EXPECT_EQ(peer.Ledger().size(), 2u);
  // Closed, the ticket takes the user's next order.
  results->close();
  Press(f.btEntrust, 20000);
  Release(f.btEntrust, 20050);
  ASSERT_TRUE(Answered(4, false));
}

// One click of the funds page's 刷新 asks for the funds and the positions once each; so
// does a double or triple click on it, or on the menu's 刷新. The button then waits for
// the timer's next tick: until it, another click asks nothing.
TEST_P(OrderClicks, TheFundsPageRefreshAsksOnceAClickAndOnceATick) {
  if (GetParam()) GTEST_SKIP() << "queries take the same road on both paths";
  auto& f = view->Form();
  QTest::mouseClick(f.Label_MLJYCD_02, Qt::LeftButton);
  ASSERT_EQ(f.PageControl1->currentWidget(), f.tsheetFund);
  EXPECT_TRUE(NothingMoreSent());
  struct Case {
    const char* what;
    QWidget* control;
    int clicks;
  } cases[] = {{"刷新", f.btnRefresh, 1},
               {"刷新 double-clicked", f.btnRefresh, 2},
               {"the menu's 刷新 double-clicked", f.Label_MLJYCD_08, 2},
               {"the menu's 刷新 triple-clicked", f.Label_MLJYCD_08, 3}};
  int at = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view->Model().Timer();
    ASSERT_TRUE(f.btnRefresh->isEnabled());
    const size_t funds = Sent("14"), positions = Sent("13");
    at += 10000;
    for (int i = 0; i < c.clicks; ++i) {
      Press(c.control, at + 150 * i);
      Release(c.control, at + 150 * i + 50);
    }
    ASSERT_TRUE(test::WaitEvents([&] { return Sent("14") > funds && Sent("13") > positions; }, 15000));
    EXPECT_TRUE(NothingMoreSent());
    EXPECT_EQ(Sent("14"), funds + 1);
    EXPECT_EQ(Sent("13"), positions + 1);
    // A click of its own before the tick asks nothing.
    EXPECT_FALSE(f.btnRefresh->isEnabled());
    at += 5000;
    Press(c.control, at);
    Release(c.control, at + 50);
    EXPECT_TRUE(NothingMoreSent());
    EXPECT_EQ(Sent("14"), funds + 1);
    EXPECT_EQ(Sent("13"), positions + 1);
  }
}

// A triple click is a double click and one press more: that press, within the desktop's
// double-click interval after the double-click event, by the events' own times, is part
// of the gesture and sends nothing; one just after the interval is a click of its own, and
// so is one within it that follows a press elsewhere (far enough that the desktop pairs
// nothing). The ticket holds an order again before the third press, so only the gesture
// decides.
TEST_P(OrderClicks, AThirdPressWithinTheDoubleClickIntervalSendsNothing) {
  const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
  auto& f = view->Form();
  struct Case {
    const char* what;
    bool quick;  // the quick 买 label, else 下单 of the regular ticket
    int third;   // the third press, in ms after the double-click event
    size_t orders;
    bool pressElsewhere = false;  // on the status bar, halfway to the third press
  } cases[] = {
      {"下单, within", false, interval - 60, 1},
      {"下单, just after", false, interval + 40, 2},
      {"下单, within, after a press elsewhere", false, interval - 60, 2, true},
      {"quick 买, within", true, interval - 60, 1},
      {"quick 买, just after", true, interval + 40, 2},
      {"quick 买, within, after a press elsewhere", true, interval - 60, 2, true},
  };
  int at = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.quick) {
      QuickTicket();
    } else {
      QTest::mouseClick(f.Label_MLJYCD_01, Qt::LeftButton);
      RegularTicket("44000");
    }
    QWidget* button = c.quick ? static_cast<QWidget*>(f.Label_JY_B) : f.btEntrust;
    const size_t before = peer.Ledger().size();
    DoubleClicks doubleClicks;
    button->installEventFilter(&doubleClicks);
    at += 10000;
    Press(button, at);
    Release(button, at + 50);
    ASSERT_TRUE(Answered(before + 1));
    Press(button, at + 200);
    Release(button, at + 250);
    if (!c.quick) RegularTicket("44000");
    if (c.pressElsewhere) {
      Press(f.StatusPanel3, at + 200 + c.third / 2);
      Release(f.StatusPanel3, at + 200 + c.third / 2 + 20);
    }
    Press(button, at + 200 + c.third);
    Release(button, at + 200 + c.third + 50);
    if (c.orders > 1) {
      ASSERT_TRUE(Answered(before + c.orders));
    }
    EXPECT_TRUE(NothingMoreSent());
    button->removeEventFilter(&doubleClicks);
    EXPECT_EQ(doubleClicks.count, 1);  // the desktop paired the first two presses only
    EXPECT_EQ(peer.Ledger().size(), before + c.orders);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
  }
}

// A press beside a sending button, then within the desktop's double-click interval a click
// of the button near it: the desktop reports the pair as a double click of the button. The
// press before it went elsewhere (the panel around the button, a text box, another button,
// another window of the program), so the click is one of its own and sends, although the
// button's own last click, 5 s before, sent too and only typing came since. A real double
// click of the button stays one order, typing between its presses or not.
TEST_P(OrderClicks, AClickJustAfterAPressBesideTheButtonIsAClickOfItsOwn) {
  auto& f = view->Form();
  enum class Sender { kQuickBuy, kQuickSell, kOrderButton, kAutoOrder, kPrePlaced, kCombination, kFundsQuery };
  enum class Before { kPanel, kTextBox, kOtherButton, kOtherWindow, kTypingThenPanel, kButtonItselfTypingBetween };
  struct Case {
    const char* what;
    Sender sender;
    Before before;
  } cases[] = {
      {"买 after the panel", Sender::kQuickBuy, Before::kPanel},
      {"买 after a text box", Sender::kQuickBuy, Before::kTextBox},
      {"买 after another button", Sender::kQuickBuy, Before::kOtherButton},
      {"买 after another window", Sender::kQuickBuy, Before::kOtherWindow},
      {"买 after typing and the panel", Sender::kQuickBuy, Before::kTypingThenPanel},
      {"买 double-clicked with typing between", Sender::kQuickBuy, Before::kButtonItselfTypingBetween},
      {"卖 after the panel", Sender::kQuickSell, Before::kPanel},
      {"下单 after the panel", Sender::kOrderButton, Before::kPanel},
      {"下单 after a text box", Sender::kOrderButton, Before::kTextBox},
      {"下单 after another button", Sender::kOrderButton, Before::kOtherButton},
      {"下单 after another window", Sender::kOrderButton, Before::kOtherWindow},
      {"下单 double-clicked with typing between", Sender::kOrderButton, Before::kButtonItselfTypingBetween},
      {"自动单 send after the panel", Sender::kAutoOrder, Before::kPanel},
      {"预备单 全部发送 after the panel", Sender::kPrePlaced, Before::kPanel},
      {"发送组合单 after the panel", Sender::kCombination, Before::kPanel},
      {"资金持仓 刷新 after the panel", Sender::kFundsQuery, Before::kPanel},
  };
  bool combinationMade = false;
  // The ticket (or list) ready for one send of the sender, and its button. Again: for the
  // next send, with no press anywhere, which would come between the desktop's presses.
  auto prepare = [&](Sender sender, bool again) -> QWidget* {
    switch (sender) {
      case Sender::kQuickBuy:
      case Sender::kQuickSell:
        if (!again && !f.Label_JY_B->isVisible()) QuickTicket();
        return sender == Sender::kQuickBuy ? static_cast<QWidget*>(f.Label_JY_B) : f.Label_JY_S;
      case Sender::kOrderButton:
        if (!again) {
          if (!f.btEntrust->isVisible()) QTest::mouseClick(f.Label_Button_PT, Qt::LeftButton);
          QTest::mouseClick(f.Label_MLJYCD_01, Qt::LeftButton);
        }
        RegularTicket("44000");
        return f.btEntrust;
      case Sender::kAutoOrder:
        if (!again) QTest::mouseClick(f.Label_MLJYCD_13, Qt::LeftButton);
        RegularTicket("44000");
        Type(f.ledtAutoPrice, "43500");
        f.ComboBox_IF->setCurrentIndex(1);
        return f.btAutoEntrust;
      case Sender::kPrePlaced:
        if (!again) QTest::mouseClick(f.Label_MLJYCD_01, Qt::LeftButton);
        RegularTicket("44000");
        f.Button1->click();
        return f.Button13;
      case Sender::kCombination:
        if (!again) QTest::mouseClick(f.Label_MLJYCD_12, Qt::LeftButton);
        if (!combinationMade) {
          f.Edit_ZHDName->setText("跨期");
          f.SpeedButton_ZHDName_Add->click();
          emit f.ListBox_ZHDName->itemClicked(f.ListBox_ZHDName->item(0));
          RegularTicket("44000");
          f.SpeedButton_ZHDInfo_ADD->click();
          combinationMade = true;
        }
        return f.SpeedButton_SendZHD;
      case Sender::kFundsQuery:
        if (!again) {
          QTest::mouseClick(f.Label_MLJYCD_02, Qt::LeftButton);
          EXPECT_TRUE(NothingMoreSent());  // the page asks for its lists itself
        }
        view->Model().Timer();  // the button waits for the timer's tick after a click
        return f.btnRefresh;
    }
    return nullptr;
  };
  auto count = [&](Sender sender) {
    return sender == Sender::kAutoOrder ? peer.AutoOrders().size()
           : sender == Sender::kFundsQuery ? Sent("14")
                                           : peer.Ledger().size();
  };
  auto settled = [&](Sender sender, size_t expected) {
    return test::WaitEvents([&] {
      return count(sender) == expected && view->Model().RequestsRunning() == 0 &&
             !view->Model().CombinationSendBusy();
    }, 15000);
  };
  auto closeResults = [&] {
    for (QDialog* results : view->findChildren<QDialog*>("TForm_ZHDEnturst")) results->close();
    ASSERT_EQ(QApplication::activeModalWidget(), nullptr);
  };
  auto typeAKey = [&] {
    f.ledtNum->setFocus();
    QTest::keyClick(view->windowHandle(), Qt::Key_End);
  };
  int at = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    at += 20000;
    boxes.clear();
    QWidget* button = prepare(c.sender, false);
    ASSERT_TRUE(button->isVisible());
    const size_t before = count(c.sender);
    // The button's own click: sent.
    Press(button, at);
    Release(button, at + 50);
    ASSERT_TRUE(settled(c.sender, before + 1));
    closeResults();
    prepare(c.sender, true);
    DoubleClicks doubleClicks;
    button->installEventFilter(&doubleClicks);
    const QRect rect(button->mapTo(view.get(), QPoint(0, 0)), button->size());
    const QPoint beside(rect.left() - 3, rect.center().y());
    const QPoint inside(rect.left() + 1, rect.center().y());
    size_t expected = before + 2;
    std::unique_ptr<QWidget> other;
    switch (c.before) {
      case Before::kTextBox:
      case Before::kOtherButton: {
        // On whatever lies there, the panel around the button or one beside it.
        QWidget* panel = view->childAt(beside);
        ASSERT_NE(panel, nullptr);
        if (c.before == Before::kTextBox) other = std::make_unique<QLineEdit>(panel);
        else other = std::make_unique<QPushButton>("+", panel);
        other->setGeometry(QRect(panel->mapFrom(view.get(), beside) - QPoint(17, 5), QSize(20, 10)));
        other->show();
        other->raise();
        break;
      }
      case Before::kOtherWindow:
        other = std::make_unique<QWidget>();
        other->setGeometry(QRect(view->mapToGlobal(beside) - QPoint(10, 10), QSize(20, 20)));
        other->show();
        break;
      case Before::kTypingThenPanel:
        typeAKey();
        break;
      default:
        break;
    }
    if (c.before == Before::kButtonItselfTypingBetween) {
      // The second press of a double click with the first click, after its send is done.
      typeAKey();
      expected = before + 1;
      Press(button, at + 300);
      Release(button, at + 350);
    } else {
      if (c.before != Before::kOtherWindow && c.before != Before::kPanel && c.before != Before::kTypingThenPanel) {
        ASSERT_EQ(view->childAt(beside), other.get());
      } else if (c.before != Before::kOtherWindow) {
        ASSERT_NE(view->childAt(beside), button);
      }
      DesktopAt(beside, QEvent::MouseButtonPress, at + 5000, c.before == Before::kOtherWindow ? other.get() : nullptr);
      DesktopAt(beside, QEvent::MouseButtonRelease, at + 5050, c.before == Before::kOtherWindow ? other.get() : nullptr);
      DesktopAt(inside, QEvent::MouseButtonPress, at + 5200);
      DesktopAt(inside, QEvent::MouseButtonRelease, at + 5250);
    }
    settled(c.sender, expected);
    EXPECT_TRUE(NothingMoreSent());
    closeResults();
    button->removeEventFilter(&doubleClicks);
    other.reset();
    EXPECT_EQ(doubleClicks.count, 1);  // the desktop paired the click with the press before it
    EXPECT_EQ(count(c.sender), expected);
    // Nothing is said but what the sends themselves say.
    for (const std::string& box : boxes) EXPECT_EQ(box.rfind("自动单设置成功", 0), 0u) << box;
  }
}

// A press of 下单 or 自动单 that slipped off and was released outside sends nothing, as
// with any button; a click of the same spot just after it, which the desktop reports as a
// double click, is a click of its own and sends. So is a click just after a press that a
// box of the program blocked, which no widget was given but the desktop paired with it:
// seconds after the button's own last click, or within the interval of it. The quick 买
// acts on its release wherever it comes: its press that slipped off sends, and the click
// the desktop pairs with it goes on with that gesture.
TEST_P(OrderClicks, AClickAfterAPressThatSlippedOffOrThatABoxBlockedIsAClickOfItsOwn) {
  auto& f = view->Form();
  enum class Sender { kOrderButton, kAutoOrder, kQuickBuy };
  enum class Before { kSlippedOff, kBlockedLater, kBlockedWithinInterval };
  struct Case {
    const char* what;
    Sender sender;
    Before before;
  } cases[] = {
      {"quick 买 after a press that slipped off", Sender::kQuickBuy, Before::kSlippedOff},
      {"quick 买 after a press a box blocked", Sender::kQuickBuy, Before::kBlockedLater},
      {"下单 after a press that slipped off", Sender::kOrderButton, Before::kSlippedOff},
      {"自动单 after a press that slipped off", Sender::kAutoOrder, Before::kSlippedOff},
      {"下单 after a press a box blocked", Sender::kOrderButton, Before::kBlockedLater},
      {"自动单 after a press a box blocked", Sender::kAutoOrder, Before::kBlockedLater},
      {"下单 after a box, within the interval", Sender::kOrderButton, Before::kBlockedWithinInterval},
      {"自动单 after a box, within the interval", Sender::kAutoOrder, Before::kBlockedWithinInterval},
  };
  auto prepare = [&](Sender sender) -> QWidget* {
    if (sender == Sender::kQuickBuy) return f.Label_JY_B;
    RegularTicket("44000");
    if (sender == Sender::kOrderButton) return f.btEntrust;
    Type(f.ledtAutoPrice, "43500");
    f.ComboBox_IF->setCurrentIndex(1);
    return f.btAutoEntrust;
  };
  auto count = [&](Sender sender) {
    return sender == Sender::kAutoOrder ? peer.AutoOrders().size() : peer.Ledger().size();
  };
  auto settled = [&](Sender sender, size_t expected) {
    return test::WaitEvents([&] { return count(sender) == expected && view->Model().RequestsRunning() == 0; }, 15000);
  };
  int at = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    at += 20000;
    if (c.sender == Sender::kQuickBuy) {
      if (!f.Label_JY_B->isVisible()) QuickTicket();
    } else if (c.sender == Sender::kOrderButton) {
      if (!f.btEntrust->isVisible()) QTest::mouseClick(f.Label_Button_PT, Qt::LeftButton);
      QTest::mouseClick(f.Label_MLJYCD_01, Qt::LeftButton);
    } else {
      QTest::mouseClick(f.Label_MLJYCD_13, Qt::LeftButton);
    }
    QWidget* button = prepare(c.sender);
    EXPECT_TRUE(NothingMoreSent());  // the page laid out, its lists asked for
    ASSERT_TRUE(button->isVisible());
    const size_t before = count(c.sender);
    const QRect rect(button->mapTo(view.get(), QPoint(0, 0)), button->size());
    const QPoint inside(rect.left() + 2, rect.center().y());
    const QPoint outside(rect.left() - 2, rect.center().y());
    size_t expected = before + 1;
    int click = at + 150;  // the click that must send
    if (c.before == Before::kSlippedOff) {
      DesktopAt(inside, QEvent::MouseButtonPress, at);
      DesktopAt(outside, QEvent::MouseButtonRelease, at + 50);
      EXPECT_TRUE(NothingMoreSent());
      // Nothing is sent by a button; the quick 买 sends at its release.
      ASSERT_EQ(count(c.sender), c.sender == Sender::kQuickBuy ? before + 1 : before);
    } else {
      // The button's own click, then a box of the program, on which the user's press
      // lands on the window it blocks.
      DesktopAt(inside, QEvent::MouseButtonPress, at);
      DesktopAt(inside, QEvent::MouseButtonRelease, at + 50);
      ASSERT_TRUE(settled(c.sender, before + 1));
      prepare(c.sender);
      expected = before + 2;
      const int blocked = c.before == Before::kBlockedLater ? at + 5000 : at + 100;
      QMessageBox box(QMessageBox::Information, view->windowTitle(), "价格输入错误", QMessageBox::Ok, view.get());
      box.setWindowModality(Qt::ApplicationModal);
      box.show();
      ASSERT_EQ(QApplication::activeModalWidget(), &box);
      DesktopAt(inside, QEvent::MouseButtonPress, blocked);
      DesktopAt(inside, QEvent::MouseButtonRelease, blocked + 20);
      box.close();
      ASSERT_EQ(QApplication::activeModalWidget(), nullptr);
      click = blocked + 150;
    }
    DoubleClicks doubleClicks;
    button->installEventFilter(&doubleClicks);
    DesktopAt(inside, QEvent::MouseButtonPress, click);
    DesktopAt(inside, QEvent::MouseButtonRelease, click + 50);
    settled(c.sender, expected);
    EXPECT_TRUE(NothingMoreSent());
    button->removeEventFilter(&doubleClicks);
    EXPECT_EQ(doubleClicks.count, 1);  // the desktop paired the click with the press before it
    EXPECT_EQ(count(c.sender), expected);
    for (const std::string& b : boxes) EXPECT_EQ(b.rfind("自动单设置成功", 0), 0u) << b;
    boxes.clear();
  }
}

// Space tapped twice on a button that greys while its reply is out (下单, 自动单) or until
// the timer's next tick (资金持仓's 刷新): the first press sends, the second reaches no
// other button (加入预备单 would add the order just sent as a pre-placed row, 强平 would
// close a position); once the button is enabled again the keyboard is back on it. A held
// Space sends once too.
TEST_P(OrderClicks, SpaceTappedTwiceOnAButtonThatGreysPressesNoOtherButton) {
  auto& f = view->Form();
  enum class Sender { kOrderButton, kAutoOrder, kFundsRefresh };
  struct Case {
    const char* what;
    Sender sender;
    bool held;  // one press held down: the desktop repeats it
  } cases[] = {
      {"下单", Sender::kOrderButton, false},
      {"下单 held", Sender::kOrderButton, true},
      {"自动单", Sender::kAutoOrder, false},
      {"资金持仓 刷新", Sender::kFundsRefresh, false},
  };
  std::vector<std::string> questions;
  view->confirmOverride = [&](const std::string& question) {
    questions.push_back(question);
    return true;
  };
  auto count = [&](Sender sender) {
    return sender == Sender::kAutoOrder     ? peer.AutoOrders().size()
           : sender == Sender::kFundsRefresh ? Sent("14")
                                             : peer.Ledger().size();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget* button = nullptr;
    switch (c.sender) {
      case Sender::kOrderButton:
        QTest::mouseClick(f.Label_MLJYCD_01, Qt::LeftButton);
        RegularTicket("44000");
        button = f.btEntrust;
        // The reply is out a while: the button is grey meanwhile (on the synchronous path).
        peer.ScriptFault(1, peers::TradePeer::Fault::kSlowReply, 1, 400);
        break;
      case Sender::kAutoOrder:
        QTest::mouseClick(f.Label_MLJYCD_13, Qt::LeftButton);
        RegularTicket("44000");
        Type(f.ledtAutoPrice, "43500");
        f.ComboBox_IF->setCurrentIndex(1);
        button = f.btAutoEntrust;
        peer.ScriptFault(110, peers::TradePeer::Fault::kSlowReply, 1, 400);
        break;
      case Sender::kFundsRefresh:
        QTest::mouseClick(f.Label_MLJYCD_02, Qt::LeftButton);
        EXPECT_TRUE(NothingMoreSent());  // the page asks for its lists itself
        view->Model().Timer();
        button = f.btnRefresh;
        break;
    }
    EXPECT_TRUE(NothingMoreSent());
    const size_t before = count(c.sender);
    const size_t ordersBefore = peer.Ledger().size();
    questions.clear();
    boxes.clear();
    button->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), button);
    // As the desktop delivers keys: a held key repeats its release and press, marked.
    auto key = [&](QEvent::Type type, bool repeat) {
      qt_handleKeyEvent(view->windowHandle(), type, Qt::Key_Space, Qt::NoModifier, " ", repeat);
    };
    key(QEvent::KeyPress, false);
    for (int i = 0; c.held && i < 3; ++i) {
      key(QEvent::KeyRelease, true);
      key(QEvent::KeyPress, true);
    }
    key(QEvent::KeyRelease, false);
    if (!c.held) {
      key(QEvent::KeyPress, false);
      key(QEvent::KeyRelease, false);
    }
    ASSERT_TRUE(test::WaitEvents([&] { return count(c.sender) > before; }, 15000));
    EXPECT_TRUE(NothingMoreSent());
    EXPECT_EQ(count(c.sender), before + 1);
    if (c.sender == Sender::kFundsRefresh) {
      EXPECT_EQ(peer.Ledger().size(), ordersBefore);
    }
    EXPECT_EQ(view->Model().PrePlaced.Size(), 0u);
    EXPECT_TRUE(questions.empty()) << questions.front();
    // The thread path takes the next order at once, from the emptied ticket.
    for (const std::string& b : boxes) {
      EXPECT_TRUE(b.rfind("自动单设置成功", 0) == 0 || (GetParam() && b == "价格和数量不能为空！")) << b;
    }
    if (c.sender == Sender::kFundsRefresh) view->Model().Timer();
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), button);
  }
}

// A list runs its double-click command for a double-click event on the row its own last
// press went to, however long ago. A click of that row just after a press beside the list
// is reported as a double click, yet the press before it went elsewhere: it is a click of
// the row, not the command (send the pre-placed orders, cancel the order). A real double
// click of the row still runs it.
TEST_P(OrderClicks, AClickOfARowJustAfterAPressBesideTheListRunsNoDoubleClickCommand) {
  auto& f = view->Form();
  std::vector<std::string> questions;
  view->confirmOverride = [&](const std::string& question) {
    questions.push_back(question);
    return false;  // the cancel is asked for, and no more
  };
  struct Case {
    const char* what;
    bool preplaced;  // the pre-placed list, else the orders list
  } cases[] = {{"预备单 list", true}, {"orders list", false}};
  int at = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    at += 20000;
    QTest::mouseClick(f.Label_MLJYCD_01, Qt::LeftButton);
    QAbstractItemView* list = c.preplaced ? static_cast<QAbstractItemView*>(f.ListView1) : f.lstviewWT;
    RegularTicket("44000");
    const size_t placed = peer.Ledger().size();
    if (c.preplaced) {
      f.Button1->click();
    } else {
      f.btEntrust->click();
      ASSERT_TRUE(Answered(placed + 1));
    }
    ASSERT_TRUE(test::WaitEvents([&] { return list->isVisible() && list->model()->rowCount() >= 1; }, 15000));
    const size_t orders = peer.Ledger().size();
    questions.clear();
    // The commands' results: an order sent, a cancel asked for.
    auto commands = [&] { return peer.Ledger().size() - orders + questions.size(); };
    const QRect cell = list->visualRect(list->model()->index(0, 0));
    const QPoint row = list->viewport()->mapTo(view.get(), QPoint(cell.left() + 1, cell.center().y()));
    const QPoint beside(list->mapTo(view.get(), QPoint(0, 0)).x() - 2, row.y());
    ASSERT_FALSE(list->isAncestorOf(view->childAt(beside)));
    DoubleClicks doubleClicks;
    list->viewport()->installEventFilter(&doubleClicks);
    DesktopAt(row, QEvent::MouseButtonPress, at);
    DesktopAt(row, QEvent::MouseButtonRelease, at + 50);
    DesktopAt(beside, QEvent::MouseButtonPress, at + 5000);
    DesktopAt(beside, QEvent::MouseButtonRelease, at + 5050);
    DesktopAt(row, QEvent::MouseButtonPress, at + 5200);
    DesktopAt(row, QEvent::MouseButtonRelease, at + 5250);
    EXPECT_TRUE(NothingMoreSent());
    EXPECT_EQ(doubleClicks.count, 1);  // the desktop paired the click with the press beside
    EXPECT_EQ(commands(), 0u);
    if (c.preplaced) {
      EXPECT_EQ(f.ledtPrice->text(), "44000");  // the click filled the ticket
    }
    // A real double click of the row runs the command once.
    DesktopAt(row, QEvent::MouseButtonPress, at + 10000);
    DesktopAt(row, QEvent::MouseButtonRelease, at + 10050);
    DesktopAt(row, QEvent::MouseButtonPress, at + 10200);
    DesktopAt(row, QEvent::MouseButtonRelease, at + 10250);
    if (c.preplaced) {
      ASSERT_TRUE(Answered(orders + 1));
    }
    EXPECT_TRUE(NothingMoreSent());
    list->viewport()->removeEventFilter(&doubleClicks);
    EXPECT_EQ(doubleClicks.count, 2);
    EXPECT_EQ(commands(), 1u);
    if (!c.preplaced) {
      EXPECT_EQ(questions, (std::vector<std::string>{"确定撤单？"}));
    }
    EXPECT_TRUE(boxes.empty()) << boxes.front();
  }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, OrderClicks, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Threaded" : "Sync");
                         });

}  // namespace
}  // namespace qerno::trading

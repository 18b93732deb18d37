// The trading window's message boxes on screen, offscreen: each is a real modal box with an
// event loop of its own, in which the window's timer (sped up here) ticks on. Whatever the
// timer, the replies and the push connection bring while one is open waits for it: never
// two boxes of the window at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"
#include "trade_peer.h"
#include "trading/ui/entrust_view.h"
#include "ui_frm_main_entrust.h"

namespace qerno::trading {
namespace {

using peers::TradePeer;

int BoxesOnScreen() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) n += qobject_cast<QMessageBox*>(w) && w->isVisible();
  return n;
}

class EntrustBoxesView : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder.Path());
    peer.AddAccount("demo", "demo", "演示客户");
    peer.AddInstrument("cu1005", "沪铜1005", "47000", "41000");
    ASSERT_TRUE(peer.Start());
    folder.Write("config_Entrust.ini",
                 platform::Utf8ToGbk("[host]\r\n模拟交易=127.0.0.1\r\n[Port]\r\n模拟交易=" +
                                     std::to_string(peer.RequestPort()) + "\r\n[hbPort]\r\n模拟交易=" +
                                     std::to_string(peer.PushPort()) + "\r\n"));
    view = std::make_unique<TEntrustView>();
    view->informOverride = [&](const std::string& text) { ADD_FAILURE() << "a box at the login: " << text; };
    view->confirmOverride = [&](const std::string& text) {
      questions.push_back(text);
      return false;
    };
    view->resize(900, 460);
    view->show();
    auto& f = view->Form();
    f.ledtUsername_Entrust_Long->setText("demo");
    f.ledtPass_Entrust_Long->setText("demo");
    f.Button2_Entrust_Long->click();
    ASSERT_TRUE(test::WaitEvents([&] { return view->Model().TradeLoggedIn && f.lstvFund->model()->rowCount() > 0; }, 15000));
    ASSERT_TRUE(test::WaitEvents([&] { return view->Model().RequestsRunning() == 0; }, 15000));
    // From here on the boxes are real ones.
    view->informOverride = nullptr;
    // The login shows the funds page: failures are told in boxes.
    ASSERT_EQ(f.PageControl1->currentWidget(), f.tsheetFund);
  }

  test::TempFolder folder;
  TradePeer peer;
  std::unique_ptr<TEntrustView> view;
  std::vector<std::string> questions;
};

TEST_F(EntrustBoxesView, ListsThatKeepFailingOpenNoBoxOnAnother) {
  // An order whose reply is lost, then lists that settle it dropped again and again.
  view->Model().requestReadTimeoutMs = 700;
  auto* timer = view->findChild<QTimer*>("Timer1");
  ASSERT_NE(timer, nullptr);
  timer->setInterval(40);
  peer.ScriptFault(1, TradePeer::Fault::kLoseReply);
  peer.ScriptFault(11, TradePeer::Fault::kDropUnread, 4);

  // The user reads each box for eight ticks of the timer, the one in front first.
  int most = 0;
  int shownInAll = 0;
  uint64_t frontSince = 0;
  // A box in front, by its address and text: the next may take the address of the last.
  std::pair<QMessageBox*, QString> front;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    most = std::max(most, BoxesOnScreen());
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    const uint64_t tick = view->Model().TickCounter();
    const std::pair<QMessageBox*, QString> now{box, box ? box->text() : QString()};
    if (now != front) {
      front = now;
      frontSince = tick;
      shownInAll += box != nullptr;
    }
    if (box && tick >= frontSince + 8) box->done(QMessageBox::Ok);
  });
  watcher.start(10);

  auto& f = view->Form();
  f.ecode->setText("cu1005");
  emit f.ecode->textEdited("cu1005");
  f.bobuyway->setCurrentIndex(0);
  f.bokp->setCurrentIndex(0);
  f.ledtPrice->setText("44000");
  emit f.ledtPrice->textEdited("44000");
  f.ledtNum->setText("1");
  emit f.ledtNum->textEdited("1");
  f.btEntrust->click();
  ASSERT_TRUE(test::WaitEvents([&] { return shownInAll > 0; }, 10000));
  ASSERT_TRUE(test::WaitEvents(
      [&] { return !view->Model().OrderResultUnknown() && !QApplication::activeModalWidget(); }, 30000));
  watcher.stop();
  EXPECT_EQ(most, 1);
  // That the order's result is unknown, and that the lists fail: once each.
  EXPECT_EQ(shownInAll, 2);
  ASSERT_EQ(peer.Ledger().size(), 1u);
  EXPECT_EQ(peer.Ledger()[0].price, "44000");
}

TEST_F(EntrustBoxesView, ALoginElsewhereIsAskedAboutOnceTheBoxOnScreenIsClosed) {
  view->Model().settings.loginAlert = true;
  size_t askedWhileOpen = 0;
  int waited = 0;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    const auto& messages = view->Model().Messages;
    const auto alerts = std::count_if(messages.begin(), messages.end(),
                                      [](const std::string& m) { return m.find("上线") != std::string::npos; });
    // Both alerts in, and time for whatever they would ask.
    if (alerts < 2 || ++waited < 20) return;
    askedWhileOpen = questions.size();
    box->done(QMessageBox::Ok);
  });
  watcher.start(10);
  QTimer::singleShot(0, [&] {
    peer.PushNotice("demo", "您的帐号在别处上线了");
    peer.PushNotice("demo", "您的帐号在别处上线了");
  });
  view->Inform("修改设置成功");
  watcher.stop();
  EXPECT_EQ(askedWhileOpen, 0u);
  ASSERT_TRUE(test::WaitEvents([&] { return !questions.empty(); }, 5000));
  EXPECT_TRUE(test::NothingHappensWithin([&] { return questions.size() > 1; }, 300));
  EXPECT_EQ(questions, std::vector<std::string>{"有人用你的帐号登录上来了,你要立即修改密码吗?"});
}

}  // namespace
}  // namespace qerno::trading

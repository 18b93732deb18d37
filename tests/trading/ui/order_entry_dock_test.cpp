// The trading window in the main window: docked into the panel Panel_Entrust_Main, which
// the tool-bar button shows and hides, or a window of its own with "总在最前".
#include "trading/ui/order_entry_dock.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDockWidget>
#include <QTest>
#include <string>
#include <vector>

#include "mainwin/frm_main.h"
#include "platform/app_paths.h"
#include "support/screenshot.h"
#include "platform/text_codec.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"
#include "trade_peer.h"
#include "trading/ui/entrust_view.h"
#include "ui_frm_main_entrust.h"

namespace qerno::trading {
namespace {

TEST(OrderEntryDock, DockedIntoTheMainWindowOrAWindowOfItsOwn) {
  for (const bool ownWindow : {false, true}) {
    test::TempFolder folder;
    platform::SetExeFolder(folder.Path());
    mainwin::TfrmMain main;
    main.Settings().EntrustShowForm = ownWindow;
    main.resize(1000, 700);
    main.show();
    auto entry = MakeOrderEntry(main);
    TEntrustView* view = EntrustViewOf(*entry);
    ASSERT_NE(view, nullptr);
    auto* dock = main.findChild<QDockWidget*>("Panel_Entrust_Main");
    EXPECT_EQ(dock != nullptr, !ownWindow);
    EXPECT_EQ(view->isWindow(), ownWindow);
    EXPECT_FALSE(entry->IsShown());
    entry->ToggleShown();
    EXPECT_TRUE(entry->IsShown());
    EXPECT_EQ(!view->Form().CheckBox_TopShow->isHidden(), ownWindow);
    if (dock) {
      EXPECT_TRUE(dock->isVisible());
      EXPECT_EQ(dock->widget(), view);
      test::SaveScreenshot(main, "entrust_docked");
    }
    entry->ToggleShown();
    EXPECT_FALSE(entry->IsShown());
    entry.reset();  // the window goes before the main window
    if (dock) {
      EXPECT_EQ(dock->widget(), nullptr);
    }
  }
}

// The program's close has asked its own question: the trading window signs out like 退出
// without a second question, whether docked or a window of its own, and its connections
// and threads are gone afterwards.
TEST(OrderEntryDock, TheProgramsCloseSignsOutWithoutAskingAgain) {
  for (const bool ownWindow : {false, true}) {
    SCOPED_TRACE(ownWindow ? "own window" : "docked");
    test::TempFolder folder;
    platform::SetExeFolder(folder.Path());
    peers::TradePeer peer;
    peer.AddAccount("demo", "demo", "演示客户");
    peer.AddInstrument("cu1005", "沪铜1005", "47000", "41000");
    ASSERT_TRUE(peer.Start());
    folder.Write("config_Entrust.ini",
                 platform::Utf8ToGbk("[host]\r\n模拟交易=127.0.0.1\r\n[Port]\r\n模拟交易=" +
                                     std::to_string(peer.RequestPort()) + "\r\n[hbPort]\r\n模拟交易=" +
                                     std::to_string(peer.PushPort()) + "\r\n"));
    mainwin::TfrmMain main;
    main.Settings().EntrustShowForm = ownWindow;
    main.show();
    auto entry = MakeOrderEntry(main);
    TEntrustView* view = EntrustViewOf(*entry);
    ASSERT_NE(view, nullptr);
    std::vector<std::string> questions;
    view->confirmOverride = [&](const std::string& text) {
      questions.push_back(text);
      return false;
    };
    view->informOverride = [](const std::string&) {};
    entry->ToggleShown();
    auto& f = view->Form();
    f.ledtUsername_Entrust_Long->setText("demo");
    f.ledtPass_Entrust_Long->setText("demo");
    f.Button2_Entrust_Long->click();
    ASSERT_TRUE(qerno::test::WaitEvents(
        [&] { return view->Model().TradeLoggedIn && view->Model().RequestsRunning() == 0 && peer.PushConnections() == 1; },
        15000));

    entry->ProgramClosing();
    EXPECT_TRUE(questions.empty());
    EXPECT_FALSE(view->Model().TradeLoggedIn);
    EXPECT_EQ(view->Model().RequestsRunning(), 0u);
    EXPECT_EQ(view->isVisible(), !ownWindow);  // a window of its own goes with the program
    ASSERT_TRUE(qerno::test::WaitEvents(
        [&] {
          const auto lines = peer.RequestLines();
          return !lines.empty() && lines.back().rfind("6|", 0) == 0 && lines.back().ends_with("|demo");
        },
        15000));
    EXPECT_TRUE(qerno::test::WaitEvents([&] { return peer.PushConnections() == 0; }, 15000));
    // What the window does later sends nothing: its threads are stopped.
    const size_t sent = peer.RequestLines().size();
    f.ledtUsername_Entrust_Long->setText("demo");
    f.ledtPass_Entrust_Long->setText("demo");
    f.Button2_Entrust_Long->click();
    EXPECT_TRUE(qerno::test::NothingHappensWithin([&] { return peer.RequestLines().size() > sent; }, 200));
    entry.reset();
  }
}

// A window of its own: activated, it shows the message list again and puts the caret in
// the code edit on the order page; minimised, it leaves the task bar (it is hidden) and
// the menu item brings it back as it was.
TEST(OrderEntryDock, AWindowOfItsOwnOnActivationAndMinimised) {
  test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  peers::TradePeer peer;
  peer.AddAccount("demo", "demo", "演示客户");
  ASSERT_TRUE(peer.Start());
  folder.Write("config_Entrust.ini",
               platform::Utf8ToGbk("[host]\r\n模拟交易=127.0.0.1\r\n[Port]\r\n模拟交易=" +
                                   std::to_string(peer.RequestPort()) + "\r\n[hbPort]\r\n模拟交易=" +
                                   std::to_string(peer.PushPort()) + "\r\n"));
  mainwin::TfrmMain main;
  main.Settings().EntrustShowForm = true;
  main.show();
  auto entry = MakeOrderEntry(main);
  TEntrustView* view = EntrustViewOf(*entry);
  ASSERT_NE(view, nullptr);
  view->confirmOverride = [](const std::string&) { return true; };
  view->informOverride = [](const std::string&) {};
  entry->ToggleShown();
  auto& f = view->Form();
  f.ledtUsername_Entrust_Long->setText("demo");
  f.ledtPass_Entrust_Long->setText("demo");
  f.Button2_Entrust_Long->click();
  ASSERT_TRUE(qerno::test::WaitEvents([&] { return view->Model().TradeLoggedIn; }, 15000));
  view->Model().MenuClick(1);
  view->Model().ShowingOrderFills = true;
  view->Refresh();
  EXPECT_TRUE(f.ListView2->isVisible());

  main.activateWindow();
  ASSERT_TRUE(qerno::test::WaitActive(main));
  f.ledtNum->setFocus();
  view->activateWindow();
  ASSERT_TRUE(qerno::test::WaitActive(*view));
  EXPECT_TRUE(f.ecode->hasFocus());
  EXPECT_FALSE(f.ListView2->isVisible());
  EXPECT_TRUE(f.ListBox1->isVisible());

  view->setWindowState(Qt::WindowMinimized);
  EXPECT_TRUE(qerno::test::WaitEvents([&] { return !view->isVisible(); }, 15000));
  EXPECT_FALSE(entry->IsShown());
  entry->ToggleShown();
  EXPECT_TRUE(view->isVisible());
  EXPECT_FALSE(view->isMinimized());
  EXPECT_TRUE(view->Model().TradeLoggedIn);  // minimising is no sign-out
  entry->ToggleShown();
  EXPECT_FALSE(view->isVisible());
  view->Model().Close();
  entry.reset();
}

}  // namespace
}  // namespace qerno::trading

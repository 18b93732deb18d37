/*
 * Drives a real TfrmMain and checks how its Links() part works with things outside the window:
 * tick files in a temporary folder, a line server for text queries, a trading program on a socket
 * and a chat client process. The fixture prepares the program folder and session globals, so a
 * form has to be created after SetUp. ShowServerText blocks while it runs window events, so those
 * tests act from timers or callbacks. Trading and chat work in the background, so their tests spin
 * WaitEvents until a message or a file shows the effect. Clock overrides and AppClosing are global
 * and are put back inside the tests that change them.
 */
#include "mainwin/frm_main_links.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDockWidget>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "line_peer.h"
#include "mainwin/frm_main.h"
#include "mainwin/main_command_codes.h"
#include "mainwin/menus/main_menus.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/date_time.h"
#include "platform/market_clock.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/kline_records.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trading_day.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"
#include "trade_program_peer.h"

namespace qerno::mainwin {
namespace {

// Packs 29 October 2008, 9:00:00 plus the given seconds, into the integer form that tick records
// carry. DOS times have a resolution of two seconds, so neighbouring seconds can share a key; the
// offsets 0, 3 and 6 used below stay distinct and in order.
int32_t Key(int second) {
  platform::TDateTime t{};
  platform::TryEncodeDate(2008, 10, 29, t);
  return static_cast<int32_t>(platform::DateTimeToDos(t + (9 * 3600 + second) / 86400.0));
}

// Returns one record as raw bytes, so that results joined with + form the content of a tick file.
// The volume is a running total and the open interest a level; the report derives its figures from
// the difference between two neighbouring ticks.
std::string Tick(int second, int32_t volume, int32_t oi, int32_t price) {
  channel::TMinuteRecord r{};
  r.TickTime = Key(second);
  r.TotalVolume = volume;
  r.TickOpenInterest = oi;
  r.TickPrice = price;
  return std::string(reinterpret_cast<const char*>(&r), sizeof(r));
}

class MainLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before a form is built, since the form and its reports look for their files under
    // this folder.
    platform::SetExeFolder(folder_.Path());
    channel::ResetSessionGlobals();
    channel::AppClosing = false;
    channel::CurrentSiteName = "site";
    // A count of 3 makes index 2 the last valid one, which is the entry filled below.
    channel::CodeCount = 3;
    // Six letters are copied without a terminator, so the rest of the entry has to be zero;
    // TearDown clears the entry again.
    std::memcpy(channel::CodeTable[2].Code, "cu0812", 6);
    // The table holds names in GBK, while the report's cells show Unicode. The tick test expects
    // the same name back in column 0.
    const std::string name = platform::Utf8ToGbk("沪铜0812");
    std::memcpy(channel::CodeTable[2].Name, name.data(), name.size());
  }
  void TearDown() override {
    channel::CodeTable[2] = {};
    channel::CodeCount = 0;
    channel::CurrentCodeIndex = channel::kNoCodeIndex;
  }
  test::TempFolder folder_;
};

TEST_F(MainLinksTest, TheTickReportListsTheCurrentInstrumentAndAddsItsColumnsOnce) {
  TfrmMain form;
  form.resize(900, 600);
  form.show();
  QTreeWidget* list = form.Links().lViewReport;

  // No instrument: an empty report, shown all the same.
  channel::CurrentCodeIndex = channel::kNoCodeIndex;
  form.FillTickReport(Key(0), Key(99));
  EXPECT_TRUE(form.Links().TBToolWindow3->isVisible());
  EXPECT_EQ(list->topLevelItemCount(), 0);
  ASSERT_EQ(list->columnCount(), 12);
  EXPECT_EQ(list->headerItem()->text(0), "名  称");
  EXPECT_EQ(list->headerItem()->text(11), "提示");
  EXPECT_EQ(list->columnWidth(1), 110);

  folder_.Write("site/Tick/cu0812.ncc", Tick(0, 90, 1004, 500) + Tick(3, 100, 1000, 501) + Tick(6, 104, 1004, 502));
  channel::CurrentCodeIndex = 2;
  // Filled twice with the same range: rows or columns left over from the first call would show up
  // as four rows or 24 columns.
  form.FillTickReport(Key(0), Key(99));
  form.FillTickReport(Key(0), Key(99));
  EXPECT_EQ(list->columnCount(), 12);
  // Three ticks give two rows, because a row needs the tick before it to take a difference from.
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(0)->text(0), "沪铜0812");
  // Worked from the first two ticks: the volume grows by 100 - 90 = 10 and the open interest
  // changes by 1000 - 1004 = -4. The split is (10 - 4) / 2 = 3 in column 5 and (10 + 4) / 2 = 7 in
  // column 6, which add up to the volume again.
  EXPECT_EQ(list->topLevelItem(0)->text(3), "10");
  EXPECT_EQ(list->topLevelItem(0)->text(5), "3");
  EXPECT_EQ(list->topLevelItem(0)->text(6), "7");
  test::SaveScreenshot(*form.Links().TBToolWindow3, "tick_report");
}

// 报表 lists the ticks of some days ago counted back from the server's clock: the PC's,
// a day and a half ahead of it, would reach past them.
TEST_F(MainLinksTest, TheTickReportOfDaysAgoCountsFromTheServersClock) {
  TfrmMain form;
  form.resize(900, 600);
  form.show();
  folder_.Write("site/Tick/cu0812.ncc", Tick(0, 90, 1004, 500) + Tick(3, 100, 1000, 501) + Tick(6, 104, 1004, 502));
  channel::CurrentCodeIndex = 2;
  // Freezes elapsed time, so the server clock stays exactly where it is set below.
  platform::SetMonotonicForTest([] { return int64_t{0}; });
  // One day back from the server's 30 October is the 29th, the day of the ticks. The PC stands at
  // 31 October 21:00:50, and one day back from there is still the 30th, which would leave the
  // report empty.
  const platform::TDateTime server = platform::EncodeDateTime(2008, 10, 30, 9, 0, 50, 0);
  platform::SetClockForTest(platform::ToLocalDateTime(server + 1.5));
  ASSERT_TRUE(channel::SetServerClock(server));
  // Answers the question for the number of days in place of an input box, which would block the
  // test.
  form.Menus().AskText = [](const std::string&, const std::string&, const std::string&) {
    return std::optional<std::string>("1");
  };
  form.Menus().TickReport();
  channel::ResetServerClock();
  platform::SetClockForTest(std::function<platform::LocalDateTime()>());
  platform::SetMonotonicForTest(nullptr);
  EXPECT_EQ(form.Links().lViewReport->topLevelItemCount(), 2);
}

TEST_F(MainLinksTest, ServerTextIsShownAsPlainText) {
  peers::LinePeer peer;
  // The reply mixes an RTF opening with HTML tags. If either were interpreted, toPlainText would
  // no longer return the text as sent.
  peer.SetReply([](const std::string&) { return peers::LinePeer::Frame(platform::Utf8ToGbk("{\\rtf1 <b>开户</b> 须知}")); });
  ASSERT_TRUE(peer.Start());
  channel::SiteAddress = "127.0.0.1";
  channel::SiteTextPort = peer.Port();
  TfrmMain form;
  form.ShowServerText("开户须知");
  // The request is the code 158, a bar and the title, in GBK.
  EXPECT_EQ(peer.Lines(), (std::vector<std::string>{platform::Utf8ToGbk("158|开户须知")}));
  auto* window = qobject_cast<QPlainTextEdit*>(form.Links().ServerTextWindow());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), "开户须知");
  EXPECT_EQ(window->toPlainText(), "{\\rtf1 <b>开户</b> 须知}");

  peer.Stop();
  // With the peer stopped the query fails. The window from the first call is used again and shows
  // the fallback text, so the pointer taken above is still good.
  form.ShowServerText("k");
  EXPECT_EQ(window->toPlainText(), "没有收到信息");
}

// The query waits for the site with window events running. A text asked for in that wait
// (the entry again, another entry, F12) starts no query of its own: the site hears one
// request, and the text asked for first is the one shown.
TEST_F(MainLinksTest, AServerTextAskedForWhileOneIsAwaitedStartsNothing) {
  peers::LinePeer peer;
  // Shared between the peer's reply, which waits for it, and the test's callback, which sets it
  // while the form is still waiting.
  std::atomic<bool> answer{false};
  peer.SetReply([&](const std::string& line) {
    // The site answers once the test has asked again.
    qerno::test::WaitUntil([&] { return answer.load(); }, 10000);
    // Cutting the four bytes of "158|" leaves the title, so the text shown tells which request was
    // answered.
    return peers::LinePeer::Frame(platform::Utf8ToGbk("正文：") + line.substr(4));
  });
  ASSERT_TRUE(peer.Start());
  channel::SiteAddress = "127.0.0.1";
  channel::SiteTextPort = peer.Port();
  TfrmMain form;
  ::qerno::test::OnceWhileWaiting again([&] { return !peer.Lines().empty(); }, [&] {
    // Set before asking again: a nested call that did send a query would then be answered and show
    // up as a second line at the peer.
    answer = true;
    form.ShowServerText("风险揭示");
  });
  form.ShowServerText("开户须知");
  again.Stop();
  // Proves that the second ask really took place during the wait; without it the checks below
  // could pass with nothing tested.
  ASSERT_TRUE(again.Done());
  EXPECT_EQ(peer.Lines(), std::vector<std::string>{platform::Utf8ToGbk("158|开户须知")});
  auto* window = qobject_cast<QPlainTextEdit*>(form.Links().ServerTextWindow());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), "开户须知");
  EXPECT_EQ(window->toPlainText(), "正文：开户须知");

  // Once it is shown, the next ask is a query of its own.
  form.ShowServerText("风险揭示");
  EXPECT_EQ(peer.Lines().size(), 2u);
  EXPECT_EQ(window->toPlainText(), "正文：风险揭示");
}

// The program ends while the site keeps a text query waiting: the query ends with it and
// no window is opened for its missing answer.
TEST_F(MainLinksTest, TheEndOfTheProgramEndsAServerTextQueryWithoutAWindow) {
  peers::LinePeer peer;
  peer.SetStall(true);
  ASSERT_TRUE(peer.Start());
  channel::SiteAddress = "127.0.0.1";
  channel::SiteTextPort = peer.Port();
  TfrmMain form;
  // ShowServerText returns only when its query has ended, so the flag is set by a timer firing in
  // the events that run during the wait.
  QTimer closing;
  closing.setSingleShot(true);
  QObject::connect(&closing, &QTimer::timeout, [&] { channel::AppClosing = true; });
  closing.start(50);
  form.ShowServerText("开户须知");
  channel::AppClosing = false;
  EXPECT_EQ(form.Links().ServerTextWindow(), nullptr);
}

TEST_F(MainLinksTest, AnAttachedTradingProgramGetsTheOrderToolWindowAndItsChoices) {
  test::TempFolder run;
  ::chmod(run.Path().c_str(), 0700);
  TfrmMain form;
  form.resize(900, 600);
  form.show();
  TMainLinks& links = form.Links();
  // The trading menu stays hidden until a program has attached.
  EXPECT_FALSE(links.N_JYOVQ->menuAction()->isVisible());
  ASSERT_TRUE(links.Trade().Start(run.Path()));

  peers::TradeProgramPeer peer;
  peer.SetAnswer(1333, 1);
  ASSERT_TRUE(peer.Connect(links.Trade().SocketPath()));
  // The attach message carries the peer's process id; its reply marks the point from which the
  // window's state can be checked.
  const uint32_t attach = peer.SendSubCode(tlAttach, peers::TradeProgramPeer::Pid());
  ASSERT_TRUE(test::WaitEvents([&] { return peer.ReplyFor(attach).has_value(); }, 15000));
  EXPECT_TRUE(form.TradeProgramAttached());
  EXPECT_TRUE(links.N_JYOVQ->menuAction()->isVisible());
  EXPECT_FALSE(links.Panel_jy->isHidden());
  EXPECT_TRUE(links.RadioButton_JY_Open->isChecked());
  EXPECT_EQ(links.SpinEdit_JY_Num->value(), 1);
  // Waited for separately, as these check marks may follow later than the reply to the attach
  // message.
  ASSERT_TRUE(test::WaitEvents([&] { return links.N_JYOVQ_ZJFWT->isChecked() && links.TBItem_JYOVQ_ZJFWT->isChecked(); },
                               15000));

  // The program's own order settings arrive without being sent back.
  const uint32_t set = peer.SendSubCode(tlSetOrder, PackOrderParams({5, 2, 2}));
  ASSERT_TRUE(test::WaitEvents([&] { return peer.ReplyFor(set).has_value(); }, 15000));
  // The packed {5, 2, 2} reads as quantity 5, side 2 for sell and kind 2 for closing new
  // positions.
  EXPECT_TRUE(links.RadioButton_JY_Sell->isChecked());
  EXPECT_TRUE(links.RadioButton_JY_ClsNew->isChecked());
  EXPECT_EQ(links.SpinEdit_JY_Num->value(), 5);
  test::SaveScreenshot(*links.TBToolWindow_JY, "order_tool_window");

  // The user's click sends the settings; an order ticket's buy goes out too.
  links.RadioButton_JY_Buy->click();
  form.SendTradeOrder(true, 2, 4321);
  ASSERT_TRUE(test::WaitEvents([&] { return peer.ReceivedCount(tpBuy) == 1; }, 15000));
  // The buy was sent after the settings, so once it has arrived they have too. A count of one
  // shows that the click sent them and that the settings received from the program were not
  // echoed.
  EXPECT_EQ(peer.ReceivedCount(tpSetOrder), 1u);
  for (const auto& m : peer.Received()) {
    if (m.message == tpSetOrder) {
      // The click on buy changes just the side, from 2 to 1; the quantity and the kind keep what
      // the program had set.
      EXPECT_EQ(m.lParam, PackOrderParams({5, 1, 2}));
    }
    if (m.message == tpBuy) {
      EXPECT_EQ((std::pair(m.wParam, m.lParam)), std::pair(2, 4321));
    }
  }

  // An option item sends its new state; closing tells the program.
  links.N_JYOVQ_Mouse->trigger();
  EXPECT_TRUE(links.TBItem_JYOVQ_Mouse->isChecked());
  form.LinksClosing();
  ASSERT_TRUE(test::WaitEvents([&] { return peer.ReceivedCount(tpMainClosing) == 1; }, 15000));
  // The closing message was sent last, so once it has arrived the option's message must be among
  // those received.
  bool mouseSent = false;
  for (const auto& m : peer.Received()) mouseSent |= m.message == tpMouseFollow && m.wParam == 1;
  EXPECT_TRUE(mouseSent);
}

TEST_F(MainLinksTest, TheLoginsAutoChatStartsTheClientAndClosingTellsItToEnd) {
  std::filesystem::create_directories(folder_.Path() / "Chat");
  // The test's chat program is linked under the path where the form looks for the client. This has
  // to happen before the form is built, as the chat button is already expected to be visible right
  // after that.
  std::filesystem::create_symlink(QERNO_CHATPEER_PROGRAM, folder_.Path() / "Chat" / "ChatClient.exe");
  TfrmMain form;
  EXPECT_TRUE(form.TBItem_Chat->isVisible());
  form.Commands().Send(mcAutoChat, 1);
  EXPECT_TRUE(form.AutoChatChecked());
  // The started program writes this record itself, so the text shows that it ran and received
  // input, beyond the form merely believing so.
  ASSERT_TRUE(test::WaitEvents([&] { return folder_.Read("Chat/record.txt").find("IN [") != std::string::npos; },
                               15000));
  EXPECT_TRUE(form.Links().Chat().Running());

  form.LinksClosing();
  ASSERT_TRUE(test::WaitEvents([&] { return folder_.Read("Chat/record.txt").find("EOF") != std::string::npos; },
                               15000));
  // The client is told to end in two ways: its input is closed, seen as EOF in the record, and
  // CLOSE=1 is written to its configuration.
  EXPECT_NE(folder_.Read("Chat/config.ini").find("CLOSE=1"), std::string::npos);
}

}  // namespace
}  // namespace qerno::mainwin

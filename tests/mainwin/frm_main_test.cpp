/*
 * Builds the main window over a temporary program folder and checks its wiring: settings to
 * captions, timers and menus, datagrams and command codes to controls, and page changes to title,
 * history and tools. The settings are read during construction, so a test writes SiteInfo.ini
 * first and creates the form afterwards. Datagrams and commands are handed straight to the form
 * without a network, and their effects are checked at once; a site's notice is different and needs
 * the event loop. The form shares the channel globals with the tests, so the fixture resets them
 * around each one.
 */
#include "mainwin/frm_main.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QToolBar>

#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/program_files.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"

namespace qerno::mainwin {
namespace {

class FrmMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    channel::ResetSessionGlobals();
    channel::AppClosing = false;
  }
  // The first test switches this flag on through SiteInfo.ini; left on, it would leak into the
  // tests after it.
  void TearDown() override { channel::TL_Show = false; }
  // Takes UTF-8 because the literals here are UTF-8, and converts it to the GBK that the settings
  // file is read in.
  void WriteSiteInfo(const std::string& utf8) { folder_.Write("SiteInfo.ini", platform::Utf8ToGbk(utf8)); }
  // Flattens a menu to its captions, with "-" for a separator, so that one comparison covers
  // order, wording and separators.
  static std::vector<QString> Texts(QMenu* menu) {
    std::vector<QString> out;
    for (QAction* a : menu->actions()) out.push_back(a->isSeparator() ? QString("-") : a->text());
    return out;
  }
  // Counts pixels of exactly pure yellow. Smoothed glyph edges blend into other colours and are
  // not counted, so the callers ask just for more than zero.
  static int YellowPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y) == QColor(Qt::yellow)) ++n;
    return n;
  }
  test::TempFolder folder_;
};

TEST_F(FrmMainTest, FormCreateAppliesTheSettings) {
  WriteSiteInfo(
      "[OutLook]\r\nKBG=255\r\n"
      "[System]\r\nCustom_ShowCap=演示行情\r\nAutoPageTime=30\r\nTL_Show=1\r\nShow_Menu_NEWS_All=0\r\n"
      "NoShowHelpMenu=1\r\nNewsTypeBOX=0\r\nKLineKind=3\r\nSelNewNews=1\r\nEntrust_GZ=1\r\nEntrust_GZ_Cap=快速交易\r\nKline_ShowNum_Self=250\r\n"
      "[附加]\r\n资料=http://x/%c\r\n论坛=http://y/\r\n");
  TfrmMain form;
  EXPECT_EQ(form.windowTitle(), "演示行情");
  EXPECT_EQ(form.plLogo->text(), "演示行情");
  // The status bar shows SiteInfo.ini's caption and what sites report, as it stands.
  for (const QLabel* label : {form.plLogo, form.plStatus, form.plDate, form.plTime, form.Panel_DataByteShow}) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
  }
  // AutoPageTime=30 is in seconds: the timer gets 30 * 1000 ms, and the menu caption repeats the
  // 30.
  EXPECT_EQ(form.Timer_AutoPage->interval(), 30000);
  EXPECT_EQ(form.TBItem_AutoPageTimeConfig->text(), "翻屏时间设置-30秒");
  EXPECT_EQ(form.N216->text(), "指定数量(250)");
  EXPECT_EQ(form.TBItem_Entrust->text(), "快速交易");
  EXPECT_TRUE(form.TBItem_Entrust->isVisible());
  EXPECT_TRUE(form.TBItem1->isVisible());
  EXPECT_TRUE(channel::TL_Show);
  EXPECT_EQ(channel::KBG, 255);
  EXPECT_FALSE(form.mnWebLINK->menuAction()->isVisible());
  // This item is visible when there is no settings file, as the next test shows, so it is the
  // settings above that hide it.
  EXPECT_FALSE(form.TBItem_News->isVisible());
  EXPECT_FALSE(form.N1->menuAction()->isVisible());
  EXPECT_FALSE(form.TBSubmenuItem_TNMenu->menuAction()->isVisible());
  EXPECT_FALSE(form.TBItem_Chat->isVisible());
  EXPECT_EQ(channel::CurrentCodeIndex, -1);
  // The button takes the place of the news type box under these settings; with no settings file
  // the two are the other way round.
  EXPECT_TRUE(form.ComboBox_News->isHidden());
  EXPECT_FALSE(form.Button_ShowAllNews->isHidden());
  EXPECT_EQ(form.Button_ShowAllNews->text(), "显示所有新闻");
  EXPECT_TRUE(form.CheckBox_SelNewNews->isChecked());
  EXPECT_TRUE(form.Timer_AutoPage->isActive());
  // The kind number is kept in the item's data. -1 remains when no item is checked, which would
  // fail the comparison with KLineKind=3.
  int checked = -1;
  for (QAction* item : form.TBSubmenuItem_KLineKind->actions()) {
    if (item->isChecked()) checked = item->data().toInt();
  }
  EXPECT_EQ(checked, 3);
  // Every pop-up menu starts with the back step.
  const std::vector<QString> extra = {"后退", "-", "资料", "论坛"};
  for (QMenu* menu : {form.PopupMenu2, form.PopHis}) {
    EXPECT_EQ(Texts(menu), extra);
    // A link's data is its position in the [附加] section, counted from 0. The second link has 1
    // although it stands at menu position 3, after the back step, the separator and the first
    // link.
    EXPECT_EQ(menu->actions()[3]->data().toInt(), 1);
  }
  // The chart menu has its own items first; the links follow them.
  const std::vector<QString> chart = Texts(form.popmnGraph);
  ASSERT_GT(chart.size(), 3u);
  EXPECT_EQ(std::vector<QString>(chart.end() - 3, chart.end()), (std::vector<QString>{"-", "资料", "论坛"}));
  EXPECT_EQ(form.popmnGraph->actions().back()->data().toInt(), 1);
}

// The defaults, with no SiteInfo.ini in the folder. Without links the separator is left out as
// well, and Timer1 stays off until the login message starts it.
TEST_F(FrmMainTest, WithoutExtraKeysThePopupsStayEmpty) {
  TfrmMain form;
  EXPECT_EQ(Texts(form.PopupMenu2), std::vector<QString>{"后退"});
  EXPECT_TRUE(form.TBItem_News->isVisible());
  EXPECT_FALSE(form.Timer1->isActive());
  EXPECT_FALSE(form.ComboBox_News->isHidden());
  EXPECT_TRUE(form.Button_ShowAllNews->isHidden());
  EXPECT_TRUE(form.Button_NewsFind->isHidden());
}

TEST_F(FrmMainTest, DatagramsAndMessagesReachTheControls) {
  TfrmMain form;
  // Gives the dispatcher the same site address that the datagrams below are said to come from.
  form.Dispatcher().SiteAddressText = [] { return std::string("127.0.0.1"); };
  // The type is stored low byte first: 0x27 * 256 + 0x11 = 10001. The logout below differs by one,
  // 0x2710 = 10000.
  const uint8_t heartbeat[10] = {0x11, 0x27, 5, 0, 0, 0, 0, 0, 0, 0};  // 10001, session 5
  form.PacketArrive(sizeof heartbeat, heartbeat, 1324, "127.0.0.1");
  EXPECT_EQ(form.plStatus->text(), "服务正常");

  // A forced logout stops datagrams until the next login.
  const uint8_t logout[10] = {0x10, 0x27, 5, 0, 0, 0, 0, 0, 0, 0};  // 10000, session 5
  // Puts the form into the session that the logout names; the heartbeat above took effect before
  // this was set.
  channel::SessionId = 5;
  form.PacketArrive(sizeof logout, logout, 1324, "127.0.0.1");
  EXPECT_FALSE(form.Dispatcher().DatagramsHooked());

  // The page has to exist before the login message, which brings it to the front.
  form.Pages().AddPage("实时报价");
  form.Commands().Send(mcLoggedIn);
  EXPECT_TRUE(form.Dispatcher().DatagramsHooked());
  EXPECT_EQ(form.Pages().CurrentCaption(), "实时报价");
  EXPECT_TRUE(form.Timer1->isActive());
  EXPECT_EQ(form.Timer1->interval(), 500);

  form.Commands().Send(mcProgressStart);
  EXPECT_FALSE(form.Gauge1->isHidden());
  // Full scale is 13000: 6500 gives 50 percent, and 26000 would give 200 but is held at 100.
  form.Commands().Send(mcProgress, 6500);
  EXPECT_EQ(form.Gauge1->value(), 50);
  form.Commands().Send(mcProgress, 26000);
  EXPECT_EQ(form.Gauge1->value(), 100);

  // The welcome line until something else comes; a red ticker keeps its text.
  EXPECT_EQ(form.TickerText().toStdString(), WelcomeTickerText(form.Settings()));
  form.SetTickerRed(true);
  form.Commands().SendText(mcScrollText, "x");
  EXPECT_EQ(form.TickerText().toStdString(), WelcomeTickerText(form.Settings()));
}

// A site's notice opens no box inside the datagram's handler; it shows on a later turn, in
// Qt's own box, as plain text (markup there would make Qt read local files), one at a time.
TEST_F(FrmMainTest, ASiteNoticeShowsAsPlainTextOnceItsHandlerReturned) {
  TfrmMain form;
  form.Dispatcher().SiteAddressText = [] { return std::string("127.0.0.1"); };
  // The user reads each box a few turns, then presses its OK.
  struct Seen {
    QString text;
    Qt::TextFormat format;
    // Copied when the box is first seen. True would mean that the box ran its own event loop
    // inside PacketArrive.
    bool insideHandler;
    int boxesOnScreen;
  };
  std::vector<Seen> seen;
  bool insideHandler = false;
  // Goes back to null when the box is deleted, so a second box that happens to get the same
  // address still counts as new.
  QPointer<QMessageBox> last;
  int turns = 0;
  QTimer user;
  QObject::connect(&user, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    if (box != last) {
      last = box;
      turns = 0;
      int onScreen = 0;
      for (QWidget* window : QApplication::topLevelWidgets()) {
        // Counts the visible message boxes, so a second notice opened over the first would be
        // recorded as 2.
        onScreen += qobject_cast<QMessageBox*>(window) && window->isVisible();
      }
      seen.push_back({box->text(), box->textFormat(), insideHandler, onScreen});
    }
    // Pressing OK on the third tick leaves the box up for a while, giving a wrongly opened second
    // box time to appear.
    if (++turns == 3) box->button(QMessageBox::Ok)->click();
  });
  user.start(10);
  const auto notice = [&](const std::string& text) {
    std::string datagram("\xd1\x07", 2);  // 2001
    // The header is ten bytes with just the type filled in, 0x07d1 = 2001 low byte first; the GBK
    // text follows it.
    datagram.resize(10, '\0');
    datagram += platform::Utf8ToGbk(text);
    insideHandler = true;
    form.PacketArrive(datagram.size(), reinterpret_cast<const uint8_t*>(datagram.data()), 1324, "127.0.0.1");
    insideHandler = false;
  };
  const std::string markup = "<h1>伪造通知</h1><img src=\"file:///dev/zero\">";
  // Both notices arrive before the event loop runs again, so the second has to wait behind the
  // first.
  notice(markup);
  notice("今晚停机维护");
  // The second entry is recorded while its box is still open, so the wait also asks for that box
  // to be gone.
  ASSERT_TRUE(test::WaitEvents([&] { return seen.size() == 2 && !QApplication::activeModalWidget(); }, 15000));
  user.stop();
  EXPECT_EQ(seen[0].text, QString::fromStdString(markup));
  EXPECT_EQ(seen[1].text, "今晚停机维护");
  for (const Seen& s : seen) {
    EXPECT_EQ(s.format, Qt::PlainText);
    EXPECT_FALSE(s.insideHandler);
    EXPECT_EQ(s.boxesOnScreen, 1);
  }
  EXPECT_EQ(form.NoticesWaiting(), 0u);
}

TEST_F(FrmMainTest, PagesPaintTheirNameOrTheirModulesKinds) {
  TfrmMain form;
  form.resize(1000, 700);
  TMyPanel& page = form.Pages().AddPage("当日走势");
  form.ShowPage("当日走势");
  QWidget* host = form.centralWidget();
  // A fixed size makes the two grabs comparable, so that a difference comes from what is painted.
  host->resize(1000, 600);
  const QImage empty = host->grab().toImage();
  // A page without modules paints its own name in yellow; once modules are added, their kinds are
  // painted instead, which changes the picture.
  EXPECT_GT(YellowPixels(empty), 0);

  page.AddPlaceholder(kKindEasyGraph);
  page.AddPlaceholder(kKindPricesGrid);
  const QImage modules = host->grab().toImage();
  EXPECT_GT(YellowPixels(modules), 0);
  EXPECT_NE(empty, modules);
  // Saves a picture when the variable is set; no check depends on it.
  if (const char* out = std::getenv("QERNO_SHOT_DIR")) form.grab().save(QString(out) + "/frm_main.png");
}

TEST_F(FrmMainTest, PagesSwitchWithHistoryCaptionAndNewsToolsAndEscGoesBack) {
  WriteSiteInfo("[System]\r\nCustom_ShowCap=演示行情\r\n");
  channel::CurrentSiteName = "站点";
  TfrmMain form;
  for (const char* name : {"实时报价", "K线", "新闻"}) form.Pages().AddPage(name).AddPlaceholder(kKindEasyGraph);
  EXPECT_FALSE(form.N64->isEnabled());  // no store known: nothing to save to

  // The first page shown has none before it; with no history Esc goes to the quotes page.
  form.ShowPage("K线", false);
  EXPECT_TRUE(form.PageShow().PageHistory.empty());
  EXPECT_EQ(form.windowTitle(), "站点---演示行情--K线");
  // With an empty history Esc falls back to the quotes page, and that step itself is not recorded.
  form.acEsc->trigger();
  EXPECT_EQ(form.Pages().CurrentCaption(), "实时报价");
  EXPECT_TRUE(form.PageShow().PageHistory.empty());

  form.ShowPage("新闻", false);
  EXPECT_FALSE(form.TBToolWindow_News->isHidden());
  // The history holds the page that was left, not the one now shown. Esc takes it off again and
  // adds nothing, which is why the history ends up empty below.
  EXPECT_EQ(form.PageShow().PageHistory, std::vector<std::string>{"实时报价"});
  form.acEsc->trigger();
  EXPECT_EQ(form.Pages().CurrentCaption(), "实时报价");
  EXPECT_TRUE(form.TBToolWindow_News->isHidden());
  EXPECT_TRUE(form.PageShow().PageHistory.empty());

  // A name no page carries hides the page shown and keeps the caption.
  form.ShowPage("无此页面", false);
  EXPECT_FALSE(form.Pages().FindPage("实时报价")->Visible);
  EXPECT_EQ(form.windowTitle(), "站点---演示行情--实时报价");
}

}  // namespace
}  // namespace qerno::mainwin

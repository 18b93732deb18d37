/*
 * Drives the real main window through its menu items and checks what follows: stored keys, opened
 * links, message boxes, queued requests, pages and bars. The fixture points the program folder at
 * a temporary one and puts recorders in place of the message boxes and the link opener. Tests that
 * need an answer or a dialog also replace AskText or RunDialog, so nothing waits for a user. Most
 * tests write their files or settings first, build the window with Make, trigger items by name and
 * then read the recorders or the store.
 */
#include "mainwin/menus/main_menus.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QListWidget>
#include <QPushButton>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QtTest/QTest>

#include "charts/chart_switches.h"
#include "mainwin/frm_main.h"
#include "mainwin/pages/frm_page_list.h"
#include "mainwin/pages/page_layout_store.h"
#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "platform/text_codec.h"
#include "platform/ui/bounded_picture.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/tcp_request.h"
#include "quotechannel/store/code_table.h"
#include "quotechannel/ui/message_boxes.h"
#include "support/picture_bytes.h"
#include "support/temp_folder.h"
#include "ui_frm_page_list.h"

namespace qerno::mainwin {
namespace {

class MainMenusTest : public ::testing::Test {
 protected:
  // The session values and the request queue are process-wide, so each test starts by clearing
  // what an earlier one may have left.
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    channel::ResetSessionGlobals();
    channel::AppClosing = false;
    channel::DropPendingRequests();
  }
  // Puts back the chart switches and the site name that tests here change, since they outlive the
  // window and would reach the next test.
  void TearDown() override {
    charts::Week17DataHC = false;
    charts::KLineKind = 0;
    channel::DropPendingRequests();
    channel::CurrentSiteName.clear();
  }
  // The window over settings, with its boxes recorded and its links caught.
  std::unique_ptr<TfrmMain> Make(TMainSettings settings = {}) {
    auto form = std::make_unique<TfrmMain>(std::move(settings));
    // The window keeps a pointer to the recorder, and the link handler below keeps one to the
    // fixture. Both stay valid because a test's window is a local that dies before the fixture
    // does.
    form->Boxes = &boxes_;
    form->Menus().OpenUrl = [this](const QUrl& url) { opened_.push_back(url.toString().toStdString()); };
    return form;
  }
  // Opens the file anew at each call to see what is on disk. A key that is missing reads as off.
  bool StoredBool(const char* key) const {
    return platform::IniFile(folder_.Path() / "SiteInfo.ini").ReadBool("System", key, false);
  }
  test::TempFolder folder_;
  channel::TRecordingMessageBoxes boxes_;
  std::vector<std::string> opened_;
};

TEST_F(MainMenusTest, StoredSwitchesFlipTheirStateAndWriteTheirKey) {
  auto form = Make();
  const struct {
    const char* item;
    const char* key;
    // Reads the live effect of the switch, apart from its tick and its stored key.
    // NewDataDown_Mode has two copies, in the settings and in the instrument part, and both must
    // change.
    std::function<bool()> state;
  } cases[] = {
      {"TBItem_NewDataDownMode", "NewDataDown_Mode",
       [&] { return form->Settings().NewDataDown_Mode && form->Instrument().NewDataDown_Mode; }},
      {"TBItem_FormInfoSave", "FormInfoSave", [&] { return form->Settings().FormInfoSave; }},
      {"TBItem_ShowSelfTime", "ShowSelfTime", [&] { return form->TBItem_ShowSelfTime->isChecked(); }},
      {"TBItem_Week17DataHC", "Week17DataHC", [&] { return charts::Week17DataHC; }},
      {"TBItem_DataByteShow", "DataByteShow", [&] { return !form->Panel_DataByteShow->isHidden(); }},
  };
  for (const auto& c : cases) {
    QAction* item = form->Menus().Item(c.item);
    ASSERT_NE(item, nullptr) << c.item;
    // Each switch starts off, so the first trigger turns it on and the second turns it off again,
    // with the state and the stored key checked both times.
    item->trigger();
    EXPECT_TRUE(item->isChecked()) << c.item;
    EXPECT_TRUE(c.state()) << c.item;
    EXPECT_TRUE(StoredBool(c.key)) << c.item;
    item->trigger();
    EXPECT_FALSE(c.state()) << c.item;
    EXPECT_FALSE(StoredBool(c.key)) << c.item;
  }
}

// What a tool tip shows of its text: Qt takes a text that looks like markup for rich text.
QString ShownTip(const QString& tip) {
  if (!Qt::mightBeRichText(tip)) return tip;
  QTextDocument document;
  // Reducing the markup to plain text gives what a user would read. An escaped caption comes back
  // with its < and > intact, while a raw one loses its tags and no longer equals the item's text.
  document.setHtml(tip);
  return document.toPlainText();
}

// A caption of the settings file is a tool bar button's tool tip too, unless one is set:
// it shows as it stands there, never as markup, whose <img> Qt would read at every hover.
TEST_F(MainMenusTest, CaptionsOfTheSettingsShowAsTheyStandInToolTips) {
  TMainSettings settings;
  settings.Chat_Cap = "<img src=\"missing.png\">客服";
  settings.Entrust_GZ_Cap = "<b>交易</b>";
  settings.MenuName_F10NEWS = "<i>F10</i>";
  auto form = Make(settings);
  int checked = 0;
  for (const char* name : {"TBItem_Chat", "TBItem_Entrust", "N3"}) {
    QAction* item = form->Menus().Item(name);
    ASSERT_NE(item, nullptr) << name;
    EXPECT_EQ(ShownTip(item->toolTip()), item->text()) << name;
  }
  for (QToolBar* bar : form->findChildren<QToolBar*>()) {
    for (QAction* item : bar->actions()) {
      auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(item));
      // Separators and other widgets in a bar are no tool buttons and are passed over, as are
      // captions without markup, which would prove nothing.
      if (!button || !item->text().contains('<')) continue;
      EXPECT_EQ(ShownTip(button->toolTip()), item->text()) << item->objectName().toStdString();
      ++checked;
    }
  }
  // Without this count the loop could pass without having compared a single button.
  EXPECT_GE(checked, 1);  // 在线客服 of the tool bar
}

TEST_F(MainMenusTest, ClicksOnTheTickerReadAnAlertAskForItsNewsOrStopIt) {
  TMainSettings settings;
  settings.Custom_ShowCap = "Qerno";
  auto form = Make(settings);
  // A red ticker: its texts in a box, line by line, then the welcome line in black.
  form->SetTickerText("铜 到价;铝 到价");
  form->SetTickerRed(true);
  QTest::mouseClick(form->CoolScrollingText1, Qt::LeftButton);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  // Each ";" of the ticker text becomes a line break in the box.
  EXPECT_EQ(boxes_.boxes[0].text, "铜 到价\n铝 到价");
  EXPECT_FALSE(form->TickerIsRed());
  EXPECT_TRUE(form->TickerText().startsWith("欢迎使用Qerno软件  Tel:"));
  // A headline's number asks for its news text; the right button asks for nothing.
  form->SetTickerText("123 新闻标题");
  QTest::mouseClick(form->CoolScrollingText1, Qt::RightButton);
  EXPECT_TRUE(channel::PendingRequests.empty());
  QTest::mouseClick(form->CoolScrollingText1, Qt::LeftButton);
  ASSERT_EQ(channel::PendingRequests.size(), 1u);
  EXPECT_EQ(channel::PendingRequests.front().Request.Type, channel::ccNewsText);
  // The number in front of the space is the news number, so "123 新闻标题" asks for 123.
  EXPECT_EQ(channel::PendingRequests.front().Request.Code, 123);
  // Text that is no news number asks for nothing.
  channel::DropPendingRequests();
  form->SetTickerText("欢迎");
  QTest::mouseClick(form->CoolScrollingText1, Qt::LeftButton);
  EXPECT_TRUE(channel::PendingRequests.empty());
  // Still the one box from the red ticker: clicks on a ticker that is not red open none.
  EXPECT_EQ(boxes_.boxes.size(), 1u);
}

TEST_F(MainMenusTest, KLineStyleChecksTheChosenStyleOnly) {
  auto form = Make();
  form->Menus().Item("TBItem_KLineKind_03")->trigger();
  EXPECT_EQ(charts::KLineKind, 3);
  for (QAction* item : form->TBSubmenuItem_KLineKind->actions()) {
    // Each action carries its style number as data, so this also catches a former style that stays
    // ticked.
    EXPECT_EQ(item->isChecked(), item->data().toInt() == 3) << item->text().toStdString();
  }
}

TEST_F(MainMenusTest, LinksOpenOnlyAfterTheirCheck) {
  TMainSettings hostile;
  hostile.Custom_Help_URL = "file:///etc/passwd";
  // The part after ? would add a blind copy to the mail, so the whole address has to be refused.
  hostile.EmailHost = "a@b.cn?bcc=x@y.cn";
  hostile.Custom_F11_URL = "calc.exe";
  folder_.Write("Tamrin客服.ini", platform::Utf8ToGbk("[TN]\r\nHTML=javascript:alert(1)\r\n"));
  auto form = Make(hostile);
  // These four items take their addresses, in this order, from the help setting, the mail setting,
  // the F11 setting and the HTML key of the file written above. The second round below relies on
  // the same order.
  for (const char* item : {"TBItem2", "N160", "N121", "TBItem_TNOpen"}) form->Menus().Item(item)->trigger();
  EXPECT_TRUE(opened_.empty());
  EXPECT_TRUE(channel::PendingRequests.empty());  // 本公司信息 with an address never asks for news

  TMainSettings plain;
  plain.Custom_Help_URL = "https://help.qerno.example/";
  plain.EmailHost = "support@qerno.example";
  plain.Custom_F11_URL = "http://www.qerno.example/f11";
  // No conversion is needed here: the text is plain ASCII, which has the same bytes in GBK.
  folder_.Write("Tamrin客服.ini", "[TN]\r\nHTML=https://kf.qerno.example/\r\n");
  form = Make(plain);
  for (const char* item : {"TBItem2", "N160", "N121", "TBItem_TNOpen"}) form->Menus().Item(item)->trigger();
  // Nothing was recorded in the first round, so the list must hold exactly these four links in the
  // order of the clicks.
  EXPECT_EQ(opened_, (std::vector<std::string>{"https://help.qerno.example/", "mailto:support@qerno.example",
                                               "http://www.qerno.example/f11", "https://kf.qerno.example/"}));
}

TEST_F(MainMenusTest, WebBankOpensOnlyPagesOfTheProgramFolder) {
  folder_.Write("网上银行.ini", platform::Utf8ToGbk("[网上银行]\r\n网上银行=..\\..\\etc\\passwd\r\n"));
  TMainSettings settings;
  settings.FileSYSMode = true;
  auto form = Make(settings);
  QMenu* banks = form->Menus().Menu("N215");
  ASSERT_TRUE(banks->menuAction()->isVisible());
  ASSERT_EQ(banks->actions().size(), 1);
  banks->actions().front()->trigger();
  EXPECT_TRUE(opened_.empty());
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  // A refused entry is reported in a box rather than ignored.
  EXPECT_EQ(boxes_.boxes[0].title, "错误");

  folder_.Write("网上银行.ini", platform::Utf8ToGbk("[网上银行]\r\n网上银行=bank\\a.htm\r\n"));
  folder_.Write("bank/a.htm", "<html></html>");
  // The window was built while the file still held the refused path. That the new page opens shows
  // that the entry's value is read again after the window is made.
  banks->actions().front()->trigger();
  ASSERT_EQ(opened_.size(), 1u);
  // The expected text goes through QUrl as well, so the comparison does not depend on how a local
  // path is written as a URL. The backslash of the entry has become a folder separator.
  EXPECT_EQ(opened_[0], QUrl::fromLocalFile(QString::fromStdString((folder_.Path() / "bank" / "a.htm").string()))
                            .toString()
                            .toStdString());
}

TEST_F(MainMenusTest, NewPageSetupChecksTheNameBeforeWritingTheList) {
  TMainSettings settings;
  settings.FileSYSMode = true;
  auto form = Make(settings);
  platform::IniFile(folder_.Path() / "模块" / "模块.ini").WriteInteger("模块", "K线", 0);
  // The window's own pages and the list file are separate, so K线 is put in both to make them
  // agree.
  form->Pages().AddPage("K线");
  const std::string before = folder_.Read("模块/模块.ini");
  std::string answer;
  form->Menus().AskText = [&](const std::string&, const std::string&, const std::string&) {
    return std::optional<std::string>(answer);
  };
  for (const char* name : {"K线 ", "..", "[x]"}) {
    answer = name;
    form->Menus().Item("N19")->trigger();
    EXPECT_EQ(folder_.Read("模块/模块.ini"), before) << name;
  }
  // One box for each refused name, in the order asked: first the built-in page, which has its own
  // message, then the names that cannot be stored.
  ASSERT_EQ(boxes_.boxes.size(), 3u);
  EXPECT_EQ(boxes_.boxes[0].text, "保留页面不允许页面操作");
  EXPECT_EQ(boxes_.boxes[1].title, "错误");

  // 创建新页面 in file mode is the same command.
  answer = " 新页 ";
  form->Menus().Item("N70")->trigger();
  // K线 holds position 0, so the new page gets 1, under its trimmed name. The page menu shows the
  // same number in front of the caption.
  EXPECT_EQ(platform::IniFile(folder_.Path() / "模块" / "模块.ini").ReadInteger("模块", "新页", -1), 1);
  EXPECT_EQ(form->Pages().CurrentCaption(), "新页");
  EXPECT_EQ(form->mnPage->actions().back()->text(), ".1 新页");
}

TEST_F(MainMenusTest, NewPageSetupOnTheRegistryStoreWritesTheChosenList) {
  platform::SetRegistryFile(folder_.Path() / "registry.ini");
  {
    platform::Registry reg;
    for (const char* page : {"实时报价", "我的"}) ASSERT_TRUE(reg.OpenKey(std::string("\\") + kLayoutRegistryKey + "\\" + page, true));
    ASSERT_TRUE(reg.OpenKey(std::string("\\") + kLayoutRegistryKey, false));
    // Both pages have a stored layout but only this one is in the list, which leaves exactly one
    // page for the dialog to offer.
    reg.WriteInteger("实时报价", 0);
  }
  auto form = Make();
  form->Pages().AddPage("我的");
  // The current page must not be a reserved one: from such a page the dialog offers nothing, and
  // the count of 1 below would fail.
  form->ShowPage("我的", false);
  bool cancel = true;
  // Runs in place of the modal dialog and presses its buttons. The cancel flag is held by
  // reference, so the same steps end with Cancel the first time and with OK the second.
  form->Menus().RunDialog = [&](QDialog& dialog) {
    auto& list = dynamic_cast<TfrmPageList&>(dialog);
    // A failed ASSERT here leaves only this lambda; the test itself goes on.
    ASSERT_EQ(list.Form().List_Left->count(), 1);
    list.Form().List_Left->item(0)->setSelected(true);
    list.Form().Button_Add->click();
    (cancel ? list.Form().CancelButton : list.Form().OKButton)->click();
  };
  form->Menus().Item("N19")->trigger();
  // The page had already been moved across in the dialog, yet Cancel must leave the stored list
  // alone.
  EXPECT_EQ(TRegistryLayoutStore().ReadPageList(), std::vector<std::string>{"实时报价"});
  cancel = false;
  form->Menus().Item("N19")->trigger();
  EXPECT_EQ(TRegistryLayoutStore().ReadPageList(), (std::vector<std::string>{"实时报价", "我的"}));
}

// The window's picture turned is read back as a BMP: a small picture's bounded read left
// Qt's process-wide reader bound at a megabyte, and a window larger than 1280 × 1024 then
// printed nothing and said nothing.
TEST_F(MainMenusTest, TheWindowsPictureIsPrintedAfterASmallPictureIsRead) {
  // This read has to come first: it brings about the process-wide state under which the large
  // picture must still be read.
  ASSERT_TRUE(platform::DecodeBoundedPicture(test::EncodedPicture(20, 20, "PNG"), 400).size() == QSize(20, 20));
  auto form = Make();
  // This gives 1,920,000 pixels, well above the 1,310,720 of a 1280 × 1024 window.
  form->resize(1600, 1200);
  const std::filesystem::path pdf = folder_.Path() / "window.pdf";
  form->Menus().RunDialog = [&](QDialog& dialog) {
    auto& print = dynamic_cast<QPrintDialog&>(dialog);
    // Accepted, the dialog sets the printer from its own fields: the file comes after.
    print.accept();
    print.printer()->setOutputFormat(QPrinter::PdfFormat);
    print.printer()->setOutputFileName(QString::fromStdString(pdf.string()));
  };
  form->Menus().Item("N209")->trigger();
  EXPECT_TRUE(boxes_.boxes.empty()) << (boxes_.boxes.empty() ? "" : boxes_.boxes[0].text);
  ASSERT_TRUE(std::filesystem::exists(pdf));
  // A file can exist with hardly anything in it, so its size serves as a rough sign that the
  // picture was drawn.
  EXPECT_GT(std::filesystem::file_size(pdf), 1000u);
}

TEST_F(MainMenusTest, CreatePageInRegistryModeRefusesUnsafeNames) {
  auto form = Make();
  // The default settings select the registry store, where the same name check must run before the
  // page is created. A refusal shows one box and adds no page.
  std::string answer = "..";
  form->Menus().AskText = [&](const std::string&, const std::string&, const std::string&) {
    return std::optional<std::string>(answer);
  };
  form->Menus().Item("N70")->trigger();
  EXPECT_EQ(form->Pages().FindPage(".."), nullptr);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  answer = "我的页面";
  form->Menus().Item("N70")->trigger();
  EXPECT_EQ(form->Pages().CurrentCaption(), "我的页面");
}

TEST_F(MainMenusTest, PeriodItemsOnTheIntradayPageGoToKLinesAndAskForTrades) {
  auto form = Make();
  // Both pages must exist, because the period item pressed on the intraday page switches to the K线
  // page.
  for (const char* page : {"当日走势", "K线"}) form->Pages().AddPage(page);
  form->ShowPage("K线", false);
  form->Menus().Item("TBItem_KLine_Min5")->trigger();
  EXPECT_TRUE(channel::PendingRequests.empty());  // elsewhere only the period changes

  // With no instrument in focus there is no trade file to ask for.
  form->ShowPage("当日走势", false);
  form->Menus().Item("TBItem_KLine_Day")->trigger();
  EXPECT_EQ(form->Pages().CurrentCaption(), "K线");
  EXPECT_TRUE(channel::PendingRequests.empty());
}

TEST_F(MainMenusTest, ViewModesHideAndShowTheBars) {
  auto form = Make();
  QToolBar* bar = form->Menus().ShortcutBar();
  form->Menus().Item("N10")->trigger();
  // The window is never shown, so isVisible would be false for its widgets in any case. isHidden
  // tells whether the widget itself was hidden.
  EXPECT_TRUE(form->menuBar()->isHidden());
  EXPECT_TRUE(bar->isHidden());
  form->Menus().Item("N172")->trigger();
  EXPECT_FALSE(form->menuBar()->isHidden());
  EXPECT_FALSE(bar->isHidden());
  // The closed tool bar comes back through the bars' pop-up menu.
  form->Menus().Item("TBItem8")->trigger();
  EXPECT_TRUE(bar->isHidden());
  // For an action, isVisible is its own property and works without a shown window. The item that
  // brings the bar back is offered only while the bar is closed.
  EXPECT_TRUE(form->Menus().Item("N143")->isVisible());
  form->Menus().Item("N143")->trigger();
  EXPECT_FALSE(bar->isHidden());
  EXPECT_FALSE(form->Menus().Item("N143")->isVisible());
  form->close();
}

TEST_F(MainMenusTest, TheLoginNoticeGoesWhereItsTextSays) {
  channel::CurrentSiteName = "站点";
  auto form = Make();
  // Replaces the notice file in the site's folder and triggers the item again, so each call shows
  // that the file is read afresh.
  const auto notice = [&](const std::string& text) {
    folder_.Write("站点/登录通知.TXT", platform::Utf8ToGbk(text));
    form->Menus().Item("TBItem_SystemInfo")->trigger();
  };
  notice("您的帐号还有3天就要过期，请尽快与管理员联系 Http://x.cn");
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].title, "到期提醒");
  notice("Http://x.cn/notice");
  // Only this link is recorded, so the address inside the expiry text before it was not opened.
  // QUrl writes the scheme in lower case, hence "http" for "Http".
  EXPECT_EQ(opened_, std::vector<std::string>{"http://x.cn/notice"});
  notice(":滚动的通知");
  // A notice that starts with a colon adds neither a box nor a link.
  EXPECT_EQ(boxes_.boxes.size(), 1u);
  // Without a notice window the text comes in a box.
  notice("明日休市");
  ASSERT_EQ(boxes_.boxes.size(), 2u);
  EXPECT_EQ(boxes_.boxes[1].title, "登录通知");

  // A site name that is no folder name reads nothing.
  channel::CurrentSiteName = "..";
  folder_.Write("登录通知.TXT", "x");
  form->Menus().Item("TBItem_SystemInfo")->trigger();
  EXPECT_EQ(boxes_.boxes.size(), 2u);
}

}  // namespace
}  // namespace qerno::mainwin

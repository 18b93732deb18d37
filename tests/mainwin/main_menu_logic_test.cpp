/*
 * Checks the menu decisions that need no window: page names, the page lists in file and registry,
 * tag tables, the login notice, links, bank pages, picture names and extra commands. Much of it is
 * tables of input and expected result passed through plain functions. The list tests write a file
 * or registry file inside a temporary folder, call the function and then read the store again, so
 * they test what was kept as well as what was returned.
 */
#include "mainwin/menus/main_menu_logic.h"

#include <gtest/gtest.h>

#include "mainwin/main_settings.h"
#include "mainwin/pages/page_layout_store.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "platform/text_codec.h"
#include "support/temp_folder.h"

namespace qerno::mainwin {
namespace {

using R = TNewPageRefusal;

TEST(NewPageNames, RefusedBeforeTheyReachThePageList) {
  // One stored name is also built in. The table expects kBuiltIn for it, so that check outranks
  // kExists.
  const std::vector<std::string> stored = {"实时报价", "我的页面"};
  const struct {
    const char* answer;
    TNewPageRefusal refusal;
  } cases[] = {
      {"新页面", R::kNone},         {"  新页面 ", R::kNone},  // kept trimmed
      {"", R::kEmpty},              {"   ", R::kEmpty},
      {"K线 ", R::kBuiltIn},        {" 新闻", R::kBuiltIn},   // the page list trims keys
      {"我的页面 ", R::kExists},    {"实时报价", R::kBuiltIn},
      {"..", R::kUnstorable},       {".", R::kUnstorable},    {"..\\..\\x", R::kUnstorable},
      {"a/b", R::kUnstorable},      {"a\\b", R::kUnstorable}, {"c:x", R::kUnstorable},
      {"[x]", R::kUnstorable},      {";x", R::kUnstorable},   {"a=b", R::kUnstorable},
      {"CON", R::kUnstorable},      {"nul.ini", R::kUnstorable}, {"a*b", R::kUnstorable},
      {"a|b", R::kUnstorable},      {"selected", R::kUnstorable},
  };
  // Names are trimmed before they are judged: "我的页面 " counts as the stored page. Refused as
  // kUnstorable are path parts, INI syntax such as "[x]", ";x" and "a=b", Windows device names
  // even with an extension ("nul.ini"), and the word "selected".
  for (const auto& c : cases) EXPECT_EQ(CheckNewPageName(c.answer, stored), c.refusal) << c.answer;
  // A stored key of another case is the same INI key.
  EXPECT_EQ(CheckNewPageName("Page", {"PAGE"}), R::kExists);
}

class PageListTest : public ::testing::Test {
 protected:
  std::filesystem::path ListFile() const { return folder_.Path() / "模块" / "模块.ini"; }
  // Reads the keys in file order from a fresh load, so a test sees what reached the disk.
  std::vector<std::string> Names() const {
    return platform::MemIniFile(ListFile()).ReadSection(kPageListSection);
  }
  test::TempFolder folder_;
};

TEST_F(PageListTest, ANewPageIsAppendedAndTheListRenumbered) {
  platform::IniFile list(ListFile());
  list.WriteInteger(kPageListSection, "实时报价", 0);
  // The gap from 0 to 7 is deliberate: after the append the numbers must run 0, 1, 2, so K线 moves
  // from 7 to 1.
  list.WriteInteger(kPageListSection, "K线", 7);
  const TNewPageResult added = AddPageToFileList(folder_.Path(), " 新页面 ");
  EXPECT_EQ(added.Refusal, R::kNone);
  EXPECT_EQ(added.Name, "新页面");
  EXPECT_EQ(added.Position, 2u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"实时报价", "K线", "新页面"}));
  // The fallback of -1 is no valid position, so a missing key cannot pass for a number.
  EXPECT_EQ(platform::IniFile(ListFile()).ReadInteger(kPageListSection, "K线", -1), 1);
  EXPECT_EQ(platform::IniFile(ListFile()).ReadInteger(kPageListSection, "新页面", -1), 2);
}

TEST_F(PageListTest, ARefusedNameLeavesTheFileAsItWas) {
  platform::IniFile(ListFile()).WriteInteger(kPageListSection, "K线", 0);
  const std::string before = folder_.Read("模块/模块.ini");
  // The last answer differs from the stored key in case only and must still be refused.
  for (const char* answer : {"K线 ", "[x]", "..", "k线"}) {
    EXPECT_NE(AddPageToFileList(folder_.Path(), answer).Refusal, R::kNone) << answer;
    EXPECT_EQ(folder_.Read("模块/模块.ini"), before) << answer;
  }
}

TEST_F(PageListTest, AListThatCannotBeWrittenAddsNothing) {
  // A page list that cannot be read is never replaced, so no page is added to it.
  std::filesystem::create_directories(ListFile());
  // A directory stands where the list file belongs, so the file can be neither read nor written.
  // The failure must come back as a refusal, with the directory left in place.
  EXPECT_EQ(AddPageToFileList(folder_.Path(), "新页面").Refusal, R::kWriteFailed);
  EXPECT_TRUE(std::filesystem::is_directory(ListFile()));
}

TEST(RegistryPageList, TheDialogOffersStoredPagesNotInTheList) {
  const std::vector<std::string> stored = {"实时报价", "K线", "我的", "Selected", "其他"};
  TPageListChoice choice(stored, {"实时报价", "K线"}, false);
  // "Selected" has a stored entry but is not offered as a page.
  EXPECT_EQ(choice.Left(), (std::vector<std::string>{"我的", "其他"}));
  // Indexes refer to the left list as it was before the call. Of 1, 1, 7 and -1 only "其他" moves,
  // and once: the duplicate and the two out of range are ignored.
  choice.Add({1, 1, 7, -1});
  EXPECT_EQ(choice.Right(), (std::vector<std::string>{"实时报价", "K线", "其他"}));
  choice.Remove({0, 2});
  EXPECT_EQ(choice.Right(), std::vector<std::string>{"K线"});
  // Removed pages go to the end of the left list in their old order, not back to where they were
  // first offered.
  EXPECT_EQ(choice.Left(), (std::vector<std::string>{"我的", "实时报价", "其他"}));
  // On a reserved page nothing is offered; the list stays as it is.
  TPageListChoice reserved(stored, {"K线"}, true);
  EXPECT_TRUE(reserved.Left().empty());
  EXPECT_EQ(reserved.Right(), std::vector<std::string>{"K线"});
}

TEST(RegistryPageList, TheNewListReplacesTheOldValues) {
  test::TempFolder folder;
  platform::SetRegistryFile(folder.Path() / "registry.ini");
  {
    platform::Registry reg;
    // A page's layout is a subkey of the layout key, while the page list is made of values on that
    // key itself. That is why StoredRegistryPages finds "我的" but neither "旧页面" nor "K线".
    ASSERT_TRUE(reg.OpenKey(std::string("\\") + kLayoutRegistryKey + "\\我的", true));
    ASSERT_TRUE(reg.OpenKey(std::string("\\") + kLayoutRegistryKey, false));
    reg.WriteInteger("旧页面", 0);
    reg.WriteInteger("K线", 5);
  }
  EXPECT_EQ(StoredRegistryPages(), std::vector<std::string>{"我的"});
  ASSERT_TRUE(WriteRegistryPageList({"我的", "K线"}));
  EXPECT_EQ(TRegistryLayoutStore().ReadPageList(), (std::vector<std::string>{"我的", "K线"}));
  platform::Registry reg;
  ASSERT_TRUE(reg.OpenKey(std::string("\\") + kLayoutRegistryKey, false));
  EXPECT_FALSE(reg.ValueExists("旧页面"));
  // The old value 5 is overwritten with the position in the new list, and the value missing from
  // that list is gone.
  EXPECT_EQ(reg.ReadInteger("K线", -1), 1);
}

TEST(PeriodItems, TagsGiveTheirPeriods) {
  const struct {
    int tag;
    TPeriodChoice period;
  } cases[] = {{0, {0, 0}},   {1, {1, 0}},   {2, {2, 0}},   {6, {6, 0}},   {7, {7, 0}},
               {11, {4, 1}},  {12, {4, 2}},  {13, {4, 3}},  {16, {4, 6}},  {22, {4, 12}},
               {34, {4, 24}}, {30, {5, 30}}, {31, {5, 90}}};
  // For tags 11 to 13, 16, 22 and 34 the second number is the tag less 10, so 34 gives 24. Tags 30
  // and 31 lie between them but give 30 and 90 under another first number, so one range rule
  // cannot cover 11 to 34.
  for (const auto& c : cases) EXPECT_EQ(PeriodOfTag(c.tag), c.period) << c.tag;
}

TEST(ViewModes, EachTagSetsFrameAndBars) {
  EXPECT_FALSE(ViewModeOfTag(0).Known);
  EXPECT_FALSE(ViewModeOfTag(6).Known);
  const TViewMode full = ViewModeOfTag(1);
  EXPECT_TRUE(full.Frameless && full.Maximise && full.RestoreMenuShown);
  // DockShown is optional. An empty one does not equal false, so this demands an explicit order to
  // hide; tag 3 leaves it empty, which means no change.
  EXPECT_EQ(full.DockShown, false);
  const TViewMode withMenu = ViewModeOfTag(2);
  EXPECT_TRUE(withMenu.Frameless && withMenu.Maximise && !withMenu.RestoreMenuShown);
  EXPECT_EQ(withMenu.DockShown, true);
  EXPECT_FALSE(ViewModeOfTag(3).DockShown.has_value());
  const TViewMode normal = ViewModeOfTag(4);
  EXPECT_TRUE(!normal.Frameless && !normal.Maximise);
  EXPECT_EQ(normal.DockShown, true);
  // Minimising changes neither the frame nor the bars.
  const TViewMode minimised = ViewModeOfTag(5);
  EXPECT_TRUE(minimised.Minimise && !minimised.Frameless && !minimised.DockShown.has_value());
}

TEST(LoginNotice, GoesWhereItsTextSays) {
  using A = TNoticeAction;
  const struct {
    const char* text;
    bool infoForm;
    TNoticeAction action;
  } cases[] = {
      {"", false, A::kNothing},
      {"您的帐号还有3天就要过期，请尽快与管理员联系 Http://x.cn", false, A::kExpiryBox},
      {"Http://x.cn/notice", false, A::kWebPage},
      {"详见 http://x.cn", false, A::kNotifyLinks},
      {"详见 HTTP://x.cn", true, A::kNotifyLinks},
      {":滚动的通知", false, A::kNothing},
      {"明日休市", true, A::kInfoBox},
      {"明日休市", false, A::kNotifyNoLinks},
  };
  // The order of the tests matters. The expiry text also holds a link yet goes to its box, and a
  // text that starts with the address opens it, while one with the address further in is only
  // shown with links. The infoForm flag decides for plain text alone.
  for (const auto& c : cases) EXPECT_EQ(ClassifyLoginNotice(c.text, c.infoForm), c.action) << c.text;
}

TEST(Links, OnlyWebAddressesAndPlainMailAddressesOpen) {
  for (const char* text : {"https://www.qerno.example/help", "http://x.cn/a?b=1"}) {
    EXPECT_TRUE(WebLinkOf(text).has_value()) << text;
  }
  // A scheme other than http or https, a missing host or a space in the host gives no link.
  for (const char* text : {"", "file:///etc/passwd", "javascript:alert(1)", "calc.exe", "/usr/bin/xterm",
                           "http://", "http://x .cn", "smb://host/share"}) {
    EXPECT_FALSE(WebLinkOf(text).has_value()) << text;
  }
  const std::optional<QUrl> mail = MailLinkOf("support@qerno.example");
  ASSERT_TRUE(mail.has_value());
  EXPECT_EQ(mail->toString(), "mailto:support@qerno.example");
  // The characters ? and & would add fields such as cc or body to the mailto link, and a line
  // break could start a new header, so an address with any of them is refused whole.
  for (const char* text : {"", "a@b@c", "@b", "a@", "a@b?cc=x@y", "a@b&body=x", "a b@c", "a@b\r\nBcc:x"}) {
    EXPECT_FALSE(MailLinkOf(text).has_value()) << text;
  }
}

TEST(WebBanks, EntriesOpenWebAddressesAndPagesOfTheProgramFolderOnly) {
  test::TempFolder folder;
  folder.Write("bank/icbc.htm", "<html></html>");
  folder.Write("bank/run.sh", "#!/bin/sh\n");
  const TWebBankTarget web = WebBankTargetOf(folder.Path(), "https://bank.example/");
  EXPECT_TRUE(web.Link.has_value());
  const TWebBankTarget page = WebBankTargetOf(folder.Path(), "bank\\icbc.htm");
  ASSERT_TRUE(page.File.has_value());
  EXPECT_EQ(*page.File, folder.Path() / "bank" / "icbc.htm");
  // The script exists inside the folder and is still refused, so being there is not enough. A path
  // that climbs out or names a drive fails even where the rest of it matches a real page.
  for (const char* value : {"", "bank\\run.sh", "..\\bank\\icbc.htm", "c:\\bank\\icbc.htm", "bank\\none.htm",
                            "file:///etc/passwd"}) {
    const TWebBankTarget none = WebBankTargetOf(folder.Path(), value);
    EXPECT_FALSE(none.Link || none.File) << value;
  }
  // The full path is filled in even when the page is missing, so that a message can name it.
  EXPECT_EQ(WebBankTargetOf(folder.Path(), "bank\\none.htm").Shown, (folder.Path() / "bank" / "none.htm").string());
}

TEST(WindowPictures, BlackAndWhiteKeepsOnlyTheBackground) {
  QImage image(3, 1, QImage::Format_RGB32);
  image.setPixel(0, 0, qRgb(0, 0, 0));
  image.setPixel(1, 0, qRgb(255, 0, 0));
  image.setPixel(2, 0, qRgb(255, 255, 255));
  // The second argument is the background colour: pixels equal to it turn white and all others
  // black. White on a black background therefore prints black.
  MonochromeForPrint(image, qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(1, 0), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(2, 0), qRgb(0, 0, 0));

  EXPECT_EQ(PictureFileName("沪铜 ", "K线"), "沪铜-K线.bmp");
  EXPECT_EQ(PictureFileName("", "实时报价"), "-实时报价.bmp");
  // A part with a character that cannot stand in a file name replaces the whole name with
  // "picture.bmp"; an empty part is allowed and leaves the dash in front.
  EXPECT_EQ(PictureFileName("a/b", "K线"), "picture.bmp");
  EXPECT_EQ(PictureFileName("x", "a:b"), "picture.bmp");
}

TEST(ExtraCommands, TheTradeCodeCannotChangeTheAddress) {
  TMainSettings s;
  s.ExtraCommands = {"http://x/q?c=%c"};
  EXPECT_EQ(ExtraCommandFor(s, 0, "cu2501"), "http://x/q?c=cu2501");
  // The code is percent-encoded byte by byte, so & and = cannot start another query field. A GBK
  // code keeps its GBK bytes: 铜 becomes %CD%AD, not its UTF-8 form.
  EXPECT_EQ(ExtraCommandFor(s, 0, "a&b=c/#"), "http://x/q?c=a%26b%3Dc%2F%23");
  EXPECT_EQ(ExtraCommandFor(s, 0, platform::Utf8ToGbk("铜")), "http://x/q?c=%CD%AD");
}

}  // namespace
}  // namespace qerno::mainwin

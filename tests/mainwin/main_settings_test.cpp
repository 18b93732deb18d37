/*
 * Checks how the main window's settings are read from the INI file in the program folder, and the
 * small functions that turn them into captions, a timer interval and commands. The fixture moves
 * the program folder to a temporary one, so a test writes its file first and then loads the
 * settings whole. Missing keys, bad numbers and values out of range must end in usable values.
 */
#include "mainwin/main_settings.h"

#include <gtest/gtest.h>

#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "support/temp_folder.h"

namespace qerno::mainwin {
namespace {

class MainSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetExeFolder(folder_.Path()); }
  // Writes "SiteInfo.ini" (GBK on disk, as the program keeps it).
  void WriteSiteInfo(const std::string& utf8) {
    // The text is given in UTF-8 and converted here, so the Chinese section names and values also
    // pass through the loader's decoding.
    folder_.Write("SiteInfo.ini", platform::Utf8ToGbk(utf8));
  }
  test::TempFolder folder_;
};

TEST_F(MainSettingsTest, MissingFileGivesTheDefaults) {
  const TMainSettings s = LoadMainSettings();
  EXPECT_EQ(s.KYan, 0x0000F0);
  EXPECT_EQ(s.KYin, 0xFFFF00);
  // These three switches are on by default, so only an explicit 0 turns them off, as the next test
  // does.
  EXPECT_TRUE(s.MaxEndTime);
  EXPECT_TRUE(s.NewsTypeBOX);
  EXPECT_TRUE(s.Show_Menu_NEWS_All);
  EXPECT_EQ(s.Custom_ShowCap, "Qerno行情");
  EXPECT_EQ(s.Entrust_GZ_Cap, "Qerno交易");
  EXPECT_EQ(s.Chat_Cap, "在线客服");
  EXPECT_EQ(s.FormInfoSave_Width, 921);
  EXPECT_EQ(s.AutoPageTime, 15);
  EXPECT_EQ(s.PricesGrid_NamePos, 2);
  EXPECT_TRUE(s.ExtraCommands.empty());
  EXPECT_FALSE(s.TamrinMenuShown);
}

TEST_F(MainSettingsTest, ReadsEverySectionAndFallsBackOnBadNumbers) {
  WriteSiteInfo(
      "[OutLook]\r\nKBG=255\r\n"
      "[System]\r\nTL_Show=1\r\nMaxEndTime=0\r\nNewsTypeBOX=0\r\nCustom_ShowCap=演示行情\r\n"
      "AutoPageTime=30\r\nKline_ShowNum_Self=abc\r\nFormInfoSave=7\r\nRun20ServerCAP=1\r\n"
      "MenuName_F10NEWS=要闻\r\n");
  const TMainSettings s = LoadMainSettings();
  EXPECT_EQ(s.KBG, 255);
  EXPECT_TRUE(s.TL_Show);
  EXPECT_FALSE(s.MaxEndTime);
  EXPECT_FALSE(s.NewsTypeBOX);
  EXPECT_TRUE(s.FormInfoSave);  // any non-zero integer is true
  EXPECT_TRUE(s.Run20ServerCAP);
  EXPECT_EQ(s.Custom_ShowCap, "演示行情");
  EXPECT_EQ(s.MenuName_F10NEWS, "要闻");
  EXPECT_EQ(s.Kline_ShowNum_Self, 100);  // not a number: the default
  EXPECT_EQ(AutoPageIntervalMs(s), 30000);
  EXPECT_EQ(AutoPageCaption(s), "翻屏时间设置-30秒");
  EXPECT_EQ(ExitQuestion(s), "确定要退出演示行情分析系统吗？");
}

TEST_F(MainSettingsTest, NamePositionIsLimited) {
  const struct {
    const char* text;
    int expected;
  } cases[] = {{"5", 2}, {"-1", 2}, {"0", 0}, {"1", 1}, {"2", 2}, {"65535", 2}};
  for (const auto& c : cases) {
    WriteSiteInfo(std::string("[System]\r\nPricesGrid_NamePos=") + c.text + "\r\n");
    EXPECT_EQ(LoadMainSettings().PricesGrid_NamePos, c.expected) << c.text;
  }
}

TEST_F(MainSettingsTest, ExtraCommandsKeepFileOrderAndTakeTheTradeCode) {
  WriteSiteInfo("[附加]\r\n资料=http://x/?c=%c&d=%c\r\n论坛=http://y/\r\n");
  const TMainSettings s = LoadMainSettings();
  ASSERT_EQ(s.ExtraCommandCaptions, (std::vector<std::string>{"资料", "论坛"}));
  // Only the first %c is replaced, so a second one stays in the command as written.
  EXPECT_EQ(ExtraCommandFor(s, 0, "cu2501"), "http://x/?c=cu2501&d=%c");  // the first only
  EXPECT_EQ(ExtraCommandFor(s, 1, "cu2501"), "http://y/");
  // An index past the end or below zero gives an empty command instead of reading outside the
  // list.
  EXPECT_EQ(ExtraCommandFor(s, 2, "cu2501"), "");
  EXPECT_EQ(ExtraCommandFor(s, -1, "cu2501"), "");

  // The section is present but empty: the keys of the section after it must not be taken for
  // commands.
  WriteSiteInfo("[附加]\r\n[System]\r\nTL_Show=1\r\n");
  EXPECT_TRUE(LoadMainSettings().ExtraCommandCaptions.empty());
}

TEST_F(MainSettingsTest, TamrinMenuFollowsItsFile) {
  // The file's content has nothing to do with the menu; that the file exists is enough to show it.
  folder_.Write("Tamrin客服.ini", "[a]\r\n");
  EXPECT_TRUE(LoadMainSettings().TamrinMenuShown);
}

TEST_F(MainSettingsTest, BoundsAreWrittenBack) {
  platform::IniFile ini(platform::AppPath("SiteInfo.ini"));
  // The numbers go in as top, left, width and height, with top before left.
  ASSERT_TRUE(SaveFormBounds(ini, 10, 20, 800, 600));
  const TMainSettings s = LoadMainSettings();
  EXPECT_EQ(s.FormInfoSave_Top, 10);
  EXPECT_EQ(s.FormInfoSave_Left, 20);
  EXPECT_EQ(s.FormInfoSave_Width, 800);
  EXPECT_EQ(s.FormInfoSave_Height, 600);
}

TEST(AutoPageInterval, HugeOrNegativeSecondsNeverOverflowTheTimer) {
  TMainSettings s;
  s.AutoPageTime = 3'000'000;
  // 3,000,000 seconds are 3,000,000,000 ms, more than the 2,147,483,647 an int32 can hold, so the
  // result stops at that maximum. A negative time gives 0.
  EXPECT_EQ(AutoPageIntervalMs(s), INT32_MAX);
  s.AutoPageTime = -5;
  EXPECT_EQ(AutoPageIntervalMs(s), 0);
}

}  // namespace
}  // namespace qerno::mainwin

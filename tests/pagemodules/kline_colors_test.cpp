/*
 * Takes the K-line colour model through opening, picking colours and restoring the defaults, then
 * stores the result. Storing has two effects that are checked separately: the values in the
 * OutLook section of the ini file and the colours in use by the program.
 */
#include "pagemodules/kline_colors.h"

#include <gtest/gtest.h>

#include "platform/ini_file.h"
#include "quotechannel/store/program_files.h"
#include "support/temp_folder.h"

namespace qerno::pagemodules {
namespace {

TEST(KColorTest, RestoringDefaultsAndStoringThem) {
  TKColorModel model;
  model.Open({1, 2, 3, 4, 5});
  model.PanelChosen(kPanelBG, 0x00808080);
  // 7 is past the last of the five colours, so the choice is dropped and the array stays as it
  // was.
  model.PanelChosen(7, 9);
  EXPECT_EQ(model.Colors(), (TKColors{1, 2, 0x808080, 4, 5}));
  model.SetRestoreChecked(true);
  EXPECT_EQ(model.Colors(), DefaultKColors());
  model.PanelChosen(kPanelZt, 0x10);
  model.SetRestoreChecked(false);  // does not bring back the earlier colours
  EXPECT_EQ(model.Colors()[kPanelZt], 0x10u);
  EXPECT_EQ(model.Colors()[kPanelYin], DefaultKColors()[kPanelYin]);
  // Each opening starts unchecked.
  model.Open(CurrentKColors());
  EXPECT_FALSE(model.RestoreChecked());

  test::TempFolder dir;
  model.SetRestoreChecked(true);
  ASSERT_TRUE(StoreKColors(model.Colors(), dir.Path() / "SiteInfo.ini"));
  platform::IniFile ini(dir.Path() / "SiteInfo.ini");
  // Colours are stored as decimal integers: 16776960 is 0xFFFF00 and 240 is 0x0000F0. The -1
  // fallback tells a missing key from a stored 0, as KBG has.
  EXPECT_EQ(ini.ReadInteger("OutLook", "KYin", -1), 16776960);
  EXPECT_EQ(ini.ReadInteger("OutLook", "KYan", -1), 240);
  EXPECT_EQ(ini.ReadInteger("OutLook", "KBG", -1), 0);
  EXPECT_EQ(ini.ReadInteger("OutLook", "KZB", -1), 65535);
  EXPECT_EQ(ini.ReadInteger("OutLook", "KZt", -1), 16777215);
  // Storing also updates the running program's colours, with no reload in between.
  EXPECT_EQ(channel::KYan, 240);
  EXPECT_EQ(CurrentKColors(), DefaultKColors());
}

}  // namespace
}  // namespace qerno::pagemodules

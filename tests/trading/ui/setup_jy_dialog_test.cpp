// The dialog 交易设置 offscreen: entries listed, added, changed and deleted through its
// controls, message entries never shown.
#include "trading/ui/setup_jy_dialog.h"

#include <gtest/gtest.h>

#include <QMenu>

#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"
#include "ui_frm_setup_jy.h"

namespace qerno::trading {
namespace {

TEST(SetupJYDialog, EntriesAreEditedThroughTheControlsAndBecomeMenuItems) {
  test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  platform::IniFile(platform::AppPath("委托程序.ini")).WriteString("委托程序", "*公告", "notice");
  platform::IniFile(platform::AppPath("委托程序.ini")).WriteString("委托程序", "网页交易", "https://trade.example/");
  TfrmSetupJY dialog(true);
  std::vector<std::string> boxes;
  dialog.informOverride = [&](const std::string& text) { boxes.push_back(text); };
  dialog.show();
  auto& f = dialog.Form();
  ASSERT_EQ(f.ListBox1->count(), 1);
  f.ListBox1->setCurrentRow(0);
  EXPECT_EQ(f.Edit_EntrustFile->text(), "https://trade.example/");
  f.Edit1->setText("期货交易");
  f.Edit_EntrustFile->setText("bin/trade");
  f.btnAdd->click();
  ASSERT_EQ(f.ListBox1->count(), 2);
  EXPECT_TRUE(dialog.List().Changed);
  // A refused change keeps the entry it was to replace.
  f.ListBox1->setCurrentRow(1);
  f.Edit1->setText("交易=快");
  f.Button4->click();
  EXPECT_FALSE(boxes.empty());
  ASSERT_EQ(f.ListBox1->count(), 2);
  EXPECT_EQ(f.ListBox1->item(1)->text(), "期货交易");
  EXPECT_TRUE(test::SaveScreenshot(dialog, "setup_jy_dialog"));
  f.ListBox1->setCurrentRow(-1);
  f.btnDelete->click();
  EXPECT_EQ(boxes.back(), "请指定交易程序!");

  QWidget parent;
  QMenu menu;
  InstallOrderProgramMenu(&menu, true, &parent);
  ASSERT_EQ(menu.actions().size(), 3);
  EXPECT_EQ(menu.actions()[0]->text(), "交易设置");
  EXPECT_EQ(menu.actions()[1]->text(), "网页交易");
  EXPECT_EQ(menu.actions()[1]->shortcut(), QKeySequence(Qt::Key_F12));
  EXPECT_EQ(menu.actions()[2]->text(), "期货交易");
}

}  // namespace
}  // namespace qerno::trading

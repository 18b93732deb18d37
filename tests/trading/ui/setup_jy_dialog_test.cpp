// The dialog 交易设置 offscreen: entries listed, added, changed and deleted through its
// controls, message entries never shown.
#include "trading/ui/setup_jy_dialog.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"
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
  std::vector<std::string> serverTexts;
  InstallOrderProgramMenu(&menu, true, &parent, [&](const std::string& key) { serverTexts.push_back(key); });
  // The text entry "*公告" is shown without its "*" and, first in the list, answers F12.
  ASSERT_EQ(menu.actions().size(), 4);
  EXPECT_EQ(menu.actions()[0]->text(), "交易设置");
  EXPECT_EQ(menu.actions()[1]->text(), "公告");
  EXPECT_EQ(menu.actions()[1]->shortcut(), QKeySequence(Qt::Key_F12));
  EXPECT_EQ(menu.actions()[2]->text(), "网页交易");
  EXPECT_TRUE(menu.actions()[2]->shortcut().isEmpty());
  EXPECT_EQ(menu.actions()[3]->text(), "期货交易");
  menu.actions()[1]->trigger();
  EXPECT_EQ(serverTexts, std::vector<std::string>{"notice"});
}

// A text entry's text is asked of the site with window events running: while it is, the
// text entries (and F12 with them) are off, as 连接 is during a login; the program
// entries stay on. They are on again once the text is there.
TEST(SetupJYDialog, TextEntriesAreOffWhileATextIsAskedFor) {
  test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  platform::IniFile ini(platform::AppPath("委托程序.ini"));
  ini.WriteString("委托程序", "*公告", "notice");
  ini.WriteString("委托程序", "*须知", "rules");
  ini.WriteString("委托程序", "网页交易", "https://trade.example/");
  QWidget parent;
  QMenu menu;
  std::vector<std::vector<bool>> enabledDuring;
  InstallOrderProgramMenu(&menu, true, &parent, [&](const std::string&) {
    std::vector<bool> enabled;
    for (QAction* action : menu.actions()) enabled.push_back(action->isEnabled());
    enabledDuring.push_back(enabled);
  });
  ASSERT_EQ(menu.actions().size(), 4);
  ASSERT_EQ(menu.actions()[1]->text(), "公告");
  ASSERT_EQ(menu.actions()[2]->text(), "须知");
  menu.actions()[1]->trigger();
  menu.actions()[2]->trigger();
  const std::vector<bool> during = {true, false, false, true};
  EXPECT_EQ(enabledDuring, (std::vector<std::vector<bool>>{during, during}));
  for (QAction* action : menu.actions()) EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
}

// An order program runs in its own folder, by itself, and the current folder of this
// process stays where it was (our relative paths keep meaning the program folder).
TEST(SetupJYDialog, AProgramStartsInItsOwnFolderAndOursStays) {
  test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  const auto program = folder.Write("交易 程序/run.sh", "#!/bin/sh\npwd > \"$(dirname \"$0\")/ran.txt\"\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  const std::filesystem::path before = std::filesystem::current_path();
  QWidget parent;
  ASSERT_TRUE(StartOrderProgram({"交易", "交易 程序/run.sh"}, true, &parent));
  EXPECT_EQ(std::filesystem::current_path(), before);
  const auto ran = folder.Path() / "交易 程序" / "ran.txt";
  EXPECT_TRUE(qerno::test::WaitEvents([&] { return !folder.Read("交易 程序/ran.txt").empty(); }, 4000))
      << "the order program did not run";
  std::string written = folder.Read("交易 程序/ran.txt");
  while (!written.empty() && written.back() == '\n') written.pop_back();
  EXPECT_EQ(std::filesystem::path(written), std::filesystem::canonical(ran.parent_path()));
}

}  // namespace
}  // namespace qerno::trading

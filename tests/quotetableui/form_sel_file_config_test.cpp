// The block list manager offscreen: adding and deleting through the buttons, the prefix
// box, and the tabs asked to reload.
#include "quotetable/ui/form_sel_file_config.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/app_paths.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"

namespace qerno::quotetable {
namespace {

TEST(TForm_SelFileConfig, AddsAndDeletesBlocksThroughItsButtons) {
  test::TempFolder folder;
  // The folder has to be set before the form opens, as the form looks for its lists in cfg under
  // it.
  platform::SetExeFolder(folder.Path());
  folder.Write("cfg/1.有色.Sel", std::string(40596, '\0'));
  // With prefixes 1 and 3 taken here and 0 by the list that turns up on opening, 2 is the first
  // free one.
  folder.Write("cfg/3.农产品.Sel", std::string(40596, '\0'));
  TForm_SelFileConfig form;
  std::vector<std::string> shown, asked;
  std::vector<int> commands;
  form.Messages.Show = [&](const std::string& text, const std::string&) { shown.push_back(text); };
  form.Messages.Ask = [&](const std::string& text, const std::string&) {
    asked.push_back(text);
    // Answering yes each time lets both the adding and the deleting go through.
    return true;
  };
  form.MainCommand = [&](int command, long) { commands.push_back(command); };
  form.Open();
  form.show();
  auto* list = form.findChild<QListWidget*>("ListBox_SelFile");
  auto* prefix = form.findChild<QComboBox*>("ComboBox_SelFile");
  auto* name = form.findChild<QLineEdit*>("Edit_SelFileName");
  ASSERT_TRUE(list && prefix && name);
  EXPECT_EQ(form.size(), QSize(291, 309));
  // Two files were written, yet three entries are listed: 0.自选 is there as well.
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->item(0)->text(), "0.自选");
  EXPECT_EQ(prefix->currentText(), "2");
  EXPECT_EQ(prefix->count(), 33);

  // A typed prefix goes back to the first free one on the key's release.
  QTest::keyClick(prefix->lineEdit(), Qt::Key_Q);
  EXPECT_EQ(prefix->currentText(), "2");

  // The new block takes the offered prefix 2. The next one offered is 4, because 3 is in use.
  name->setText("能源");
  form.findChild<QPushButton*>("Button_ADD")->click();
  EXPECT_EQ(asked.back(), "您确认要增加板块：2.能源吗？");
  EXPECT_EQ(shown.back(), kAddedText);
  EXPECT_TRUE(std::filesystem::exists(folder.Path() / "cfg" / "2.能源.Sel"));
  EXPECT_EQ(list->count(), 4);
  EXPECT_EQ(prefix->currentText(), "4");
  EXPECT_TRUE(test::SaveScreenshot(form, "form_sel_file_config"));

  // Nothing is selected yet, so the button only shows a hint and deletes no file.
  form.findChild<QPushButton*>("Button_Del")->click();
  EXPECT_EQ(shown.back(), kSelectBlockText);
  // Row 1 is 1.有色; deleting it frees prefix 1, which is then the lowest free one again.
  list->item(1)->setSelected(true);
  form.findChild<QPushButton*>("Button_Del")->click();
  EXPECT_EQ(shown.back(), kDeletedText);
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "cfg" / "1.有色.Sel"));
  EXPECT_EQ(prefix->currentText(), "1");
  // One reload for the adding and one for the deleting; the press without a selection sent none.
  EXPECT_EQ(commands, (std::vector<int>{kReloadBlockTabs, kReloadBlockTabs}));
}

}  // namespace
}  // namespace qerno::quotetable

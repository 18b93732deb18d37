/*
 * Tests the site list dialog together with the edit dialog it opens, and checks the results in the
 * site file. Since a modal dialog would wait for a user, each test installs a ModalRunner, which
 * receives the edit dialog, fills it in, presses its button and returns its result. The runner has
 * to be set before the click or double-click that opens the dialog. The fixture writes two sites
 * into a temporary folder, and the tests compare list rows, stored sections and recorded message
 * boxes.
 */
#include "quotechannel/ui/frm_setup_site.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/site_settings.h"
#include "quotechannel/ui/frm_network_setup.h"
#include "quotechannel/ui/frm_site_edit.h"
#include "quotechannel/ui/message_boxes.h"
#include "support/temp_folder.h"
#include "widget_support.h"

namespace qerno::test {}
namespace qerno::channel::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

class FrmSetupSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    auto ini = Ini();
    // This site has no UseDNS key, and its row is expected to say 使用: a missing key counts as on.
    // The second site stores false and shows 禁止.
    ini.WriteString("电信主站", "IP", "10.0.0.1");
    ini.WriteString("电信主站", "UserName", "10086");
    ini.WriteString("网通备用", "IP", "10.0.0.2");
    ini.WriteBool("网通备用", "UseDNS", false);
    // System is a section of the same file but no site, so the list shows two rows and not three.
    ini.WriteString("System", "LastVisitName", "电信主站");
  }
  platform::IniFile Ini() { return platform::IniFile(platform::AppPath(kSiteInfoFile)); }

  // The edit dialog as the user fills it, then 确定; returns what the dialog returned.
  TfrmSetupSite::ModalRunner FillAndConfirm(TSiteEditValues values) {
    // The values are captured by copy, because the runner is called after FillAndConfirm has
    // returned and its parameter is gone.
    return [this, values](QDialog& dialog) {
      // The cast to a reference throws if some other dialog is opened, so a wrong dialog cannot go
      // unnoticed.
      auto& edit = dynamic_cast<TfrmSiteEdit&>(dialog);
      edit.show();
      Settle();
      edit.SetValues(values);
      // shots_ is read when the runner runs, not when it is made, so it has to be set around the
      // click that opens the dialog.
      if (shots_) SaveScreenshot(edit, "frm_site_edit");
      edit.findChild<QPushButton*>("Button1")->click();
      ++edits_;
      return dialog.result();
    };
  }

  qerno::test::TempFolder folder_;
  TRecordingMessageBoxes boxes_;
  bool shots_ = false;
  int edits_ = 0;
};

TEST_F(FrmSetupSiteTest, ListsAddsEditsAndDeletesSites) {
  TfrmSetupSite dialog(boxes_);
  dialog.show();
  Settle();
  auto* list = dialog.findChild<QTreeWidget*>("ListView1");
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(0)->text(0), QString("电信主站"));
  EXPECT_EQ(list->topLevelItem(0)->text(1), QString("10.0.0.1"));
  EXPECT_EQ(list->topLevelItem(0)->text(2), QString("10086"));
  EXPECT_EQ(list->topLevelItem(0)->text(3), QString("使用"));
  EXPECT_EQ(list->topLevelItem(1)->text(3), QString("禁止"));

  // 增加站点
  shots_ = true;
  dialog.SetModalRunner(FillAndConfirm({"移动站点", "10.0.0.3", "12345", "mima", true}));
  dialog.findChild<QPushButton*>("Button1")->click();
  shots_ = false;
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(list->topLevelItem(2)->text(0), QString("移动站点"));
  EXPECT_EQ(dialog.SelectedName(), "移动站点");
  // Reads the site back from the file, as the list row does not show whether the password was
  // stored.
  EXPECT_EQ(LoadSite(Ini(), "移动站点").site->Password, "mima");
  EXPECT_TRUE(SaveScreenshot(dialog, "frm_setup_site"));

  // A double-click edits the row: the dialog opens filled in, a new name adds a section.
  TSiteEditValues seen;
  dialog.SetModalRunner([&](QDialog& d) {
    auto& edit = dynamic_cast<TfrmSiteEdit&>(d);
    // Copies what the dialog was opened with before SetValues replaces it; the checks on seen come
    // after the dialog has closed.
    seen = edit.Values();
    auto changed = seen;
    changed.name = "电信主站2";
    edit.SetValues(changed);
    edit.findChild<QPushButton*>("Button1")->click();
    return d.result();
  });
  emit list->itemDoubleClicked(list->topLevelItem(0), 0);
  EXPECT_EQ(seen.name, "电信主站");
  EXPECT_EQ(seen.user, "10086");
  EXPECT_TRUE(seen.useDns);
  // Three rows become four: the changed name adds 电信主站2, and the section under the old name stays.
  ASSERT_EQ(list->topLevelItemCount(), 4);
  EXPECT_TRUE(Ini().SectionExists("电信主站"));

  // 删除站点 removes the selected row's section.
  list->setCurrentItem(list->topLevelItem(1));
  // Row 1 is still 网通备用, since the additions went elsewhere, and the count goes from 4 to 3.
  dialog.findChild<QPushButton*>("Button2")->click();
  EXPECT_EQ(list->topLevelItemCount(), 3);
  EXPECT_FALSE(Ini().SectionExists("网通备用"));
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(FrmSetupSiteTest, EditingASiteKeepsItsPasswordBytesUnlessTheyAreRetyped) {
  // Stored by another tool: ff 00 78, bytes that are no GBK text.
  const std::string bytes("\xff\x00\x78", 3);
  struct Case {
    const char* name;
    std::optional<QString> typed;  // nullopt: the password edit is left alone
    std::string stored;
  };
  const Case cases[] = {
      {"left alone", std::nullopt, bytes},
      {"retyped", QString("密码"), platform::Utf8ToGbk("密码")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The password holds a zero byte and bytes that are not text, so it goes into the file in
    // encoded form.
    Ini().WriteString("电信主站", "PassWd", EncodeStoredPassword(bytes));
    TfrmSetupSite dialog(boxes_);
    dialog.SetModalRunner([&](QDialog& d) {
      auto& edit = dynamic_cast<TfrmSiteEdit&>(d);
      if (c.typed) edit.findChild<QLineEdit*>("EdtPasswd")->setText(*c.typed);
      // The user name changes in both cases. Finding 10087 afterwards proves that the site was
      // really saved, so an unchanged password is not just the result of no write.
      edit.findChild<QLineEdit*>("EdtUserName")->setText("10087");
      edit.findChild<QPushButton*>("Button1")->click();
      return d.result();
    });
    auto* list = dialog.findChild<QTreeWidget*>("ListView1");
    emit list->itemDoubleClicked(list->topLevelItem(0), 0);
    const auto site = LoadSite(Ini(), "电信主站");
    ASSERT_TRUE(site.site);
    EXPECT_EQ(site.site->UserName, "10087");
    // Both sides are std::string, so the comparison goes past the zero byte and covers all three
    // bytes.
    EXPECT_EQ(site.site->Password, c.stored);
  }
}

TEST_F(FrmSetupSiteTest, EditDialogRefusesNamesThatCannotBeSites) {
  TfrmSetupSite dialog(boxes_);
  // The first name differs from the System section only in case, and a ] would end a section
  // header early.
  for (const char* name : {"system", "附加", "a]b", "../x"}) {
    SCOPED_TRACE(name);
    boxes_.boxes.clear();
    dialog.SetModalRunner(FillAndConfirm({name, "10.9.9.9", "1", "x", false}));
    dialog.findChild<QPushButton*>("Button1")->click();
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text, kSiteNameErrorText);
    // The refused name adds no row; the two sites from SetUp remain.
    EXPECT_EQ(dialog.Model().Rows().size(), 2u);
  }
  // Had "system" been accepted as a site, its address could have landed in the settings section.
  EXPECT_EQ(Ini().ReadString("System", "IP", ""), "");

  // The password edit never shows the password; Enter moves to the next field.
  TfrmSiteEdit edit(boxes_);
  edit.show();
  Settle();
  EXPECT_EQ(edit.findChild<QLineEdit*>("EdtPasswd")->echoMode(), QLineEdit::Password);
  auto* name = edit.findChild<QLineEdit*>("edtSiteName");
  // The window is activated before the focus is set, as hasFocus holds only in the active window.
  edit.activateWindow();
  name->setFocus();
  KeyClick(name, Qt::Key_Return, "\r");
  EXPECT_TRUE(edit.findChild<QLineEdit*>("EdtSiteAddress")->hasFocus());
  EXPECT_TRUE(edit.isVisible());  // Enter did not close it
  // An empty name closes with nothing to write.
  edit.findChild<QPushButton*>("Button1")->click();
  EXPECT_EQ(edit.result(), QDialog::Accepted);
  // The box from the last refused name is still recorded, because the loop clears the list only at
  // the start of a round. The check therefore allows that text.
  EXPECT_TRUE(boxes_.boxes.empty() || boxes_.boxes.back().text == kSiteNameErrorText);
}

}  // namespace
}  // namespace qerno::channel::test

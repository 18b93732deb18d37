// The period dialog offscreen: periods added and deleted through its controls.
#include "pagemodules/ui/frm_min_setup.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"

namespace qerno::pagemodules {
namespace {

TEST(TfrmMinSetup, AddsAndDeletesPeriodsThroughItsControls) {
  test::TempFolder folder;
  // Done before the form exists, so that the period file is read and written in the temporary
  // folder.
  platform::SetExeFolder(folder.Path());
  TfrmMinSetup form;
  std::vector<std::string> shown;
  form.Messages.Show = [&](const std::string& text, const std::string&) { shown.push_back(text); };
  form.Open();
  form.show();
  auto* list = form.findChild<QListWidget*>("lstboxPeriod");
  auto* count = form.findChild<QSpinBox*>("SpinEdit1");
  auto* unit = form.findChild<QComboBox*>("ComboBox1");
  // findChild returns null for a name the form lacks; stopping here keeps the lines below from
  // using a null pointer.
  ASSERT_TRUE(list && count && unit);
  EXPECT_EQ(count->value(), 1);
  EXPECT_EQ(unit->currentText(), "分");
  EXPECT_EQ(count->maximum(), kMaxPeriodCount);

  count->setValue(5);
  form.findChild<QPushButton*>("Button1")->click();
  count->setValue(15);
  // The first period kept the opening unit, 分; index 1 turns the second into 15 seconds.
  unit->setCurrentIndex(1);
  form.findChild<QPushButton*>("Button1")->click();
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(1)->text(), "15\"秒钟");
  // Read back through a fresh IniFile with default 0, so the 7 can only come from what the click
  // on Button1 wrote to disk.
  EXPECT_EQ(platform::IniFile(folder.Path() / kPeriodFile).ReadInteger(kPeriodSection, "15\"秒钟", 0), 7);
  EXPECT_TRUE(test::SaveScreenshot(form, "frm_min_setup"));

  // With no row selected the delete only shows its message. Both periods stay: the later delete of
  // row 0 still leaves one, the 15 seconds moved up from row 1.
  list->setCurrentRow(-1);
  form.findChild<QPushButton*>("Button2")->click();
  EXPECT_EQ(shown, std::vector<std::string>{kSelectPeriodText});
  list->setCurrentRow(0);
  form.findChild<QPushButton*>("Button2")->click();
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->item(0)->text(), "15\"秒钟");
}

}  // namespace
}  // namespace qerno::pagemodules

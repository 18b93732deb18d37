// The composite dialog offscreen: a definition typed, added through the button, listed,
// loaded back by a double click and deleted.
#include "pagemodules/ui/form_set_mpz.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/store/composite.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"

namespace qerno::pagemodules {
namespace {

// Gives a code table entry its name, converted from UTF-8 to the GBK the table holds, and one
// decimal. The table is global and the dialog lists its entries as legs, so a test names them
// before it calls Open().
void SetName(int code, const std::string& utf8) {
  auto& e = channel::CodeTable[static_cast<size_t>(code)];
  platform::StoreFixedField(e.Name, sizeof e.Name, platform::Utf8ToGbk(utf8), true);
  e.Decimals = 1;
}

TEST(TForm_SetMPZ, AddsLoadsAndDeletesThroughItsControls) {
  test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  channel::CodeTable.fill(channel::TCodeEntry{});
  channel::CodeCount = 3;
  SetName(0, "螺纹钢1105");
  SetName(1, "铜1105");
  SetName(2, "铝1105");
  TForm_SetMPZ form;
  std::vector<std::string> shown, asked;
  // The hooks record messages where a box would otherwise block the test. Ask answers yes, which
  // lets the deletion at the end go through.
  form.Messages.Show = [&](const std::string& text, const std::string&) { shown.push_back(text); };
  form.Messages.Ask = [&](const std::string& text, const std::string&) {
    asked.push_back(text);
    return true;
  };
  form.Open();
  form.show();
  auto* list = form.findChild<QListWidget*>("ListBox_Code");
  auto* name = form.findChild<QLineEdit*>("Edit_TL_Name");
  auto* legA = form.findChild<QComboBox*>("ComboBox_TL_A");
  auto* legB = form.findChild<QComboBox*>("ComboBox_TL_B");
  auto* memo = form.findChild<QPlainTextEdit*>("Memo_Math");
  ASSERT_TRUE(list && name && legA && legB && memo);
  ASSERT_EQ(legA->count(), 3);
  // A leg row is the four-digit code and the name, and the row number equals the code, so indexes
  // 1 and 2 below choose copper and aluminium.
  EXPECT_EQ(legA->itemText(1), "0001-铜1105");

  name->setText("铜铝价差");
  legA->setCurrentIndex(1);
  legB->setCurrentIndex(2);
  form.findChild<QPushButton*>("Button10")->click();  // A-B
  EXPECT_EQ(memo->toPlainText(), "A-B");
  form.findChild<QPushButton*>("Button_ADD")->click();
  EXPECT_TRUE(shown.empty()) << shown.front();
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->item(0)->text(), "铜铝价差");
  // The definition is on disk as soon as it is added, in a file that carries the composite's name.
  EXPECT_TRUE(std::filesystem::exists(folder.Path() / "MCODE" / "铜铝价差.COD"));
  EXPECT_TRUE(test::SaveScreenshot(form, "form_set_mpz"));

  // Both fields are emptied so that the texts checked after the double click can only come from
  // the stored definition.
  name->clear();
  memo->clear();
  list->setCurrentRow(0);
  // Selecting a row by code emits no double click, so the signal is sent by hand.
  emit list->itemDoubleClicked(list->item(0));
  EXPECT_EQ(name->text(), "铜铝价差");
  EXPECT_EQ(memo->toPlainText(), "A-B");
  EXPECT_EQ(legB->currentIndex(), 2);

  // The name becomes part of a file name, and this one would point out of the MCODE folder. The
  // add must end in the file error, its only message so far.
  name->setText("..\\x");
  form.findChild<QPushButton*>("Button_ADD")->click();
  EXPECT_EQ(shown, std::vector<std::string>{kFileErrorText});

  // The refused name added no row: the list is empty once this single entry is deleted.
  list->setCurrentRow(0);
  form.findChild<QPushButton*>("Button_DEL")->click();
  EXPECT_EQ(asked, std::vector<std::string>{kDeleteQuestion});
  EXPECT_EQ(list->count(), 0);
}

// A paste takes no more than the formula's field keeps, and says so: 64,000 characters of
// Latin and Hebrew in turn held the box 13 s, and as long again at a resize.
TEST(TForm_SetMPZ, APasteTakesWhatTheFormulaFieldKeeps) {
  TForm_SetMPZ form;
  std::vector<std::string> shown;
  form.Messages.Show = [&](const std::string& text, const std::string&) { shown.push_back(text); };
  form.show();
  auto* memo = form.findChild<QPlainTextEdit*>("Memo_Math");
  ASSERT_TRUE(memo);
  // The formula may hold one character less than the field has bytes.
  const qsizetype field = static_cast<qsizetype>(kCompositeFormulaBytes) - 1;
  // 2500 pairs make 5000 characters, alternating between a left-to-right and a right-to-left
  // letter.
  QApplication::clipboard()->setText((QString("a") + QChar(0x05D0)).repeated(2500));
  memo->paste();
  EXPECT_EQ(memo->toPlainText().size(), field);
  // The message may come only after paste() has returned, so the test runs the event loop until it
  // is there.
  ASSERT_TRUE(test::WaitEvents([&] { return !shown.empty(); }, 10000));
  EXPECT_EQ(shown, std::vector<std::string>{kFormulaTooLongText});
  // A paste that fits, over what it replaces, is taken whole and says nothing.
  memo->selectAll();
  QApplication::clipboard()->setText("(A+B)/2");
  // The box is full at this point. The new text fits only if the selected text it replaces is not
  // counted against the limit.
  memo->paste();
  EXPECT_EQ(memo->toPlainText(), "(A+B)/2");
  // Lets a message that was posted late arrive before the count is checked; the one entry is from
  // the first paste.
  QApplication::processEvents();
  EXPECT_EQ(shown.size(), 1u);
}

}  // namespace
}  // namespace qerno::pagemodules

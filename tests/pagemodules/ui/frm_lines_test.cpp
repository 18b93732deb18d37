/*
 * Drives the line properties dialog through its own widgets, then checks both what the boxes show
 * and what reaches the chart or the shared definition table. The fixture opens the dialog on a
 * K-line chart over 60 generated bars and gathers its messages in a list, so a refusal is read
 * from there. One test reopens the dialog on a chart of a single line, and two others turn to the
 * second page, where definitions are edited.
 */
#include "pagemodules/ui/frm_lines.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "chartsui/chart_fixture.h"
#include "support/screenshot.h"
#include "support/wait_events.h"
#include "ui_frm_lines.h"

namespace qerno::test {}
namespace qerno::charts::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

class FrmLinesTest : public ChartFixture {
 protected:
  void SetUp() override {
    ChartFixture::SetUp();
    ch::SetChartBars(WalkBars(60));
    MakeKLine(chart_, "K线", true);
    // Set before Open, so that a message raised while opening lands in the list too.
    dialog_.ShowMessage = [this](const QString& text) { messages_ << text; };
    dialog_.Open(chart_, {});
    dialog_.show();
  }
  Ui::frmLines& Form() { return dialog_.Form(); }

  // Declared before the dialog and so destroyed after it: the dialog never outlives the chart it
  // was opened on.
  TEasyGraph chart_;
  pagemodules::TfrmLines dialog_;
  QStringList messages_;
};

TEST_F(FrmLinesTest, OpensOnTheChartsSecondLine) {
  EXPECT_EQ(dialog_.windowTitle(), "沪铜2406[]属性");
  EXPECT_EQ(Form().EGLegendList1->count(), chart_.Series.Count());
  EXPECT_EQ(Form().EGLegendList1->item(0)->text(), "K线");
  EXPECT_EQ(Form().EGLegendList1->currentRow(), 1);
  EXPECT_EQ(Form().comboxDrawFunc->currentIndex(), 19);
  EXPECT_EQ(Form().Label_Param2->text(), kShiftedParam2Label);
  EXPECT_EQ(Form().comboxZBName->currentText(), "K线");
  EXPECT_TRUE(Form().chkboxMainPic->isChecked());
  EXPECT_EQ(Form().TabControl_EasyGraphSel->tabText(0), "图形1");
  qerno::test::SaveScreenshot(dialog_, "frm_lines_props");
  // Clicking the candle row restores the plain labels.
  Form().EGLegendList1->setCurrentRow(0);
  EXPECT_EQ(Form().Label_Param2->text(), kParam2Label);
}

TEST_F(FrmLinesTest, TypingASetNameLoadsNothingUntilItIsTaken) {
  const int lines = chart_.Series.Count();
  // The colour marks the line: had the half-typed name loaded a set, the rebuilt line would not
  // keep 0x123456.
  chart_.Series.GetItem(1).SetColor(0x123456);
  Form().comboxZBName->lineEdit()->selectAll();
  QTest::keyClicks(Form().comboxZBName->lineEdit(), "RS");
  EXPECT_EQ(chart_.Series.Count(), lines);
  EXPECT_EQ(chart_.Series.GetItem(1).Color(), 0x123456u);
  EXPECT_EQ(chart_.SetName, "K线");
  QTest::keyClicks(Form().comboxZBName->lineEdit(), "I");
  Form().Button7->click();  // "取出"
  EXPECT_EQ(chart_.SetName, "RSI");
}

TEST_F(FrmLinesTest, AddingWithoutADefinitionIsRefused) {
  TEasyGraph single;
  MakeKLine(single, "成交量", false);
  while (single.Series.Count() > 1) single.Series.Delete(single.Series.Count() - 1);
  dialog_.Open(single, {});
  // With one line left there is no second row to select, so nothing is selected.
  EXPECT_EQ(Form().EGLegendList1->currentRow(), -1);
  Form().Button1->click();
  EXPECT_EQ(single.Series.Count(), 1);
  ASSERT_EQ(messages_.size(), 1);
  Form().comboxDrawFunc->setCurrentIndex(19);
  // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so the
  // test emits it by hand.
  emit Form().comboxDrawFunc->activated(19);
  Form().comboxDrawStyle->setCurrentIndex(0);
  emit Form().comboxDrawStyle->activated(0);
  Form().Button1->click();
  ASSERT_EQ(single.Series.Count(), 2);
  EXPECT_EQ(single.Series.GetItem(1).DefIndex(), 19);
}

TEST_F(FrmLinesTest, SavingADefinitionKeepsFieldCodesTheBoxesCannotShow) {
  // Codes 10 and 255 have to survive a save although no box offers them: the box of slot 0 stands
  // at -1 for its 10. Code 120 does show, in an edit box.
  ch::IndicatorDefs[5].Slots[0].Field = 10;
  ch::IndicatorDefs[5].Slots[4].Field = 255;
  ch::IndicatorDefs[5].Slots[5].Field = 120;
  Form().PageControl1->setCurrentIndex(1);
  QListWidgetItem* item = Form().ListBox1->item(5);
  emit Form().ListBox1->itemDoubleClicked(item);
  EXPECT_EQ(Form().edtFunID->text(), "105");
  EXPECT_EQ(Form().edtGsName->text(), "DIF");
  EXPECT_EQ(Form().cbField0->currentIndex(), -1);
  EXPECT_EQ(Form().edtField5->text(), "120");
  qerno::test::SaveScreenshot(dialog_, "frm_lines_functions");
  // The one change made by hand. The save must store this 6 and leave the codes of slots 0, 4 and
  // 5 alone.
  Form().cbField1->setCurrentIndex(6);
  Form().Button5->click();
  EXPECT_TRUE(messages_.isEmpty());
  EXPECT_EQ(ch::IndicatorDefs[5].Slots[0].Field, 10);
  EXPECT_EQ(ch::IndicatorDefs[5].Slots[1].Field, 6);
  EXPECT_EQ(ch::IndicatorDefs[5].Slots[4].Field, 255);
  EXPECT_EQ(ch::IndicatorDefs[5].Slots[5].Field, 120);

  // A typed function number past the table is refused as it is typed.
  Form().edtFunID->clear();
  QTest::keyClicks(Form().edtFunID, "35");
  EXPECT_EQ(Form().edtFunID->text(), "35");
  // The third digit makes 356, and the whole box is emptied, not just the last digit taken back.
  QTest::keyClicks(Form().edtFunID, "6");
  EXPECT_EQ(Form().edtFunID->text(), "");
}

// The description and the formula take a paste only up to what their fields keep, and say
// so: a paste of thousands of characters held the dialog seconds.
TEST_F(FrmLinesTest, APasteTakesWhatTheDefinitionsFieldsKeep) {
  Form().PageControl1->setCurrentIndex(1);
  const QString pasted = (QString("a") + QChar(0x05D0)).repeated(2000);
  const struct {
    QPlainTextEdit* box;
    size_t field;
    QString message;
  } boxes[] = {
      {Form().mmDesc, kDescriptionBytes, "公式描述不能超过 255 字节"},
      {Form().mmFunc, kFormulaBytes, "函数表达式不能超过 255 字节"},
  };
  for (const auto& b : boxes) {
    SCOPED_TRACE(b.box->objectName().toStdString());
    messages_.clear();
    b.box->clear();
    QApplication::clipboard()->setText(pasted);
    b.box->paste();
    // The limit is in bytes but the expected text is cut by characters, so each of the two letters
    // counts as one byte here, though U+05D0 takes two in UTF-8.
    EXPECT_EQ(b.box->toPlainText(), pasted.first(static_cast<qsizetype>(b.field)));
    // The message need not be there when paste() returns, so events run until it arrives.
    ASSERT_TRUE(WaitEvents([&] { return !messages_.isEmpty(); }, 10000));
    EXPECT_EQ(messages_, QStringList{b.message});
  }
}

}  // namespace
}  // namespace qerno::charts::test

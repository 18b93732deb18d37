/*
 * Tests the dialog that edits the three parameters of a chart's line, by filling its edit boxes
 * and clicking its modify button. The values are stored together or not at all, and a refusal
 * reaches the fixture's message list. Open returns whether the dialog is offered for the chart, so
 * a test checks it before using the boxes.
 */
#include "pagemodules/ui/frm_param.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "chartsui/chart_fixture.h"
#include "support/screenshot.h"
#include "ui_frm_param.h"

namespace qerno::test {}
namespace qerno::charts::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

class FrmParamTest : public ChartFixture {
 protected:
  void SetUp() override {
    ChartFixture::SetUp();
    ch::SetChartBars(WalkBars(60));
    MakeKLine(chart_, "RSI", false);
    dialog_.ShowMessage = [this](const QString& text) { messages_ << text; };
  }
  QLineEdit* Edit(const char* name) { return dialog_.findChild<QLineEdit*>(name); }
  QPushButton* Button(const char* name) { return dialog_.findChild<QPushButton*>(name); }

  TEasyGraph chart_;
  pagemodules::TfrmParam dialog_;
  QStringList messages_;
};

TEST_F(FrmParamTest, ModifyStoresTheThreeValuesOnlyWhenAllAreIntegers) {
  ASSERT_TRUE(dialog_.Open(chart_));
  dialog_.show();
  EXPECT_EQ(dialog_.findChild<QLineEdit*>("LabeledEdit1")->text(), "RSI");
  EXPECT_EQ(dialog_.findChild<QComboBox*>("ComboBox_LineName")->itemText(0), "线1:RSI");
  qerno::test::SaveScreenshot(dialog_, "frm_param");
  // A reference, so the checks below see what the dialog stores in the line itself.
  const TPoints& line = chart_.Series.GetItem(0);
  const int32_t p1 = line.P1;

  // The valid 9 comes before the bad x on purpose: storing box by box would already have changed
  // P1 when the second box fails.
  Edit("ledtParam1")->setText("9");
  Edit("ledtParam2")->setText("x");
  Button("Button3")->click();
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_EQ(messages_[0], "'x' 不是有效的整数");
  EXPECT_EQ(line.P1, p1);  // nothing of the three was stored

  // Zero counts as an integer: no second message comes, and the 9 refused before is now stored.
  Edit("ledtParam2")->setText("0");
  Button("Button3")->click();
  EXPECT_EQ(messages_.size(), 1);
  EXPECT_EQ(line.P1, 9);

  // Enter moves on to the next box as Tab does.
  Edit("ledtParam1")->setFocus();
  QTest::keyClick(Edit("ledtParam1"), Qt::Key_Return);
  EXPECT_EQ(dialog_.focusWidget(), Edit("ledtParam2"));
}

TEST_F(FrmParamTest, NotOfferedForChartsOfMoreThanThreeLines) {
  TEasyGraph busy;
  MakeKLine(busy, "K线", true);
  // Guards the premise: with three lines or fewer the refusal below would prove nothing.
  ASSERT_GT(busy.Series.Count(), 3);
  EXPECT_FALSE(dialog_.Open(busy));
}

}  // namespace
}  // namespace qerno::charts::test

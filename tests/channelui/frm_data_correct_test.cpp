/*
 * Drives the bar correction dialog against the global code table and chart bars. The fixture fills
 * one instrument and one bar and points the global indexes at them before the dialog is built,
 * because the title, period and field values come from there. The test then reads the fields,
 * confirms a price that is refused and one that is accepted, and looks for the outcome in
 * ChartBars.
 */
#include "quotechannel/ui/frm_data_correct.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/text_codec.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/quote_records.h"
#include "widget_support.h"

namespace qerno::channel {
namespace {

using test::KeyClick;
using test::SaveScreenshot;
using test::Settle;

class FrmDataCorrectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&CodeTable[5], 0, sizeof(TCodeEntry));
    platform::StoreFixedField(CodeTable[5].Code, 6, "cu2406");
    platform::StoreFixedField(CodeTable[5].Name, 251, platform::Utf8ToGbk("沪铜2406"), true);
    CodeTable[5].Decimals = 1;
    CodeCount = 10;
    CurrentCodeIndex = 5;
    CurrentPeriodKind = 5;
    // Prices are whole numbers scaled by Decimals: with 1 decimal, 690000 shows as 69000.0. The
    // sixth value, 150000, appears in edtHoldVol and the seventh, 32000, in edtAccVol.
    SetChartBars({{20240301, 690000, 692000, 688000, 691000, 150000, 32000, 221000, 690500, 0}});
    ChartCursorBar = 0;
  }
  void TearDown() override {
    // The bars and indexes are globals, so they are reset to keep this bar out of later tests.
    SetChartBars({});
    ChartCursorBar = -1;
    CurrentCodeIndex = -1;
  }
  template <typename T>
  static T* Child(QWidget& w, const char* name) {
    auto* child = w.findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
};

TEST_F(FrmDataCorrectTest, ShowsTheCursorBarAndPutsTheCorrectionBack) {
  TfrmDataCorrect dialog;
  dialog.show();
  dialog.activateWindow();
  // Qt reports keyboard focus only in the active window, so the hasFocus checks below depend on
  // this.
  QApplication::setActiveWindow(&dialog);
  Settle();
  EXPECT_EQ(dialog.windowTitle(), "沪铜2406[数据修正]");
  EXPECT_EQ(Child<QComboBox>(dialog, "ComboBox1")->currentText(), "日线");
  EXPECT_EQ(Child<QLineEdit>(dialog, "Edit1")->text(), "cu2406");
  EXPECT_EQ(Child<QLineEdit>(dialog, "edtTime")->text(), "20240301");
  EXPECT_EQ(Child<QLineEdit>(dialog, "edtOpen")->text(), "69000.0");
  EXPECT_EQ(Child<QLineEdit>(dialog, "edtAccVol")->text(), "32000");
  EXPECT_EQ(Child<QLineEdit>(dialog, "edtHoldVol")->text(), "150000");
  EXPECT_EQ(Child<QLineEdit>(dialog, "edtAvPrice")->text(), "690500");

  // Enter moves on and is swallowed.
  auto* time = Child<QLineEdit>(dialog, "edtTime");
  time->setFocus();
  Settle();
  ASSERT_TRUE(time->hasFocus());
  KeyClick(time, Qt::Key_Return);
  EXPECT_TRUE(Child<QLineEdit>(dialog, "edtOpen")->hasFocus());
  EXPECT_TRUE(dialog.isVisible());

  // A price with more decimals than the instrument: refused, the dialog stays.
  Child<QLineEdit>(dialog, "edtHigh")->setText("69300.55");
  Child<QPushButton>(dialog, "Button1")->click();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(dialog.StatusText().startsWith("最高价"));
  EXPECT_TRUE(Child<QLineEdit>(dialog, "edtHigh")->hasFocus());
  // The refusal must come before any write: the bar still holds its old high.
  EXPECT_EQ(ChartBars[0].HighPrice, 692000);
  Settle();
  EXPECT_TRUE(SaveScreenshot(dialog, "frm_data_correct"));

  Child<QLineEdit>(dialog, "edtHigh")->setText("69300.5");
  Child<QPushButton>(dialog, "Button1")->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.StatusText(), "数据修改成功");
  // With 1 decimal, 69300.5 is stored as 69300.5 * 10 = 693005.
  EXPECT_EQ(ChartBars[0].HighPrice, 693005);
  EXPECT_EQ(ChartBars[0].TimeKey, 20240301);
}

}  // namespace
}  // namespace qerno::channel

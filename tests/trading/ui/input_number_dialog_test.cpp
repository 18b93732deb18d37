// The price dialog on screen: arrows and buttons step exactly, OK refuses a price outside
// the limits and keeps the dialog open, and the confirmed text is what the model holds.
#include "trading/ui/input_number_dialog.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QPushButton>
#include <QTest>

#include "support/screenshot.h"
#include "ui_input_number_dialog.h"

namespace qerno::trading {
namespace {

TEST(InputNumberDialogView, StepsTypesAndRefusesOutsideTheLimits) {
  TInputNumberDialog dialog("输入价格", "提示：委托号1008  修改前价格是：220.10",
                            TNumberInput("235.50", "220.10", "0.05", "200.10"));
  dialog.show();
  auto& f = dialog.Form();
  EXPECT_EQ(f.SpinEdit->text(), "220.10");
  EXPECT_EQ(f.SpinEdit->selectedText(), "220.10");
  EXPECT_EQ(f.Label_Max->text(), "235.50");
  EXPECT_EQ(f.Label_Min->text(), "200.10");
  f.SpinUp->click();
  f.SpinUp->click();
  QTest::keyClick(f.SpinEdit, Qt::Key_Down);
  EXPECT_EQ(f.SpinEdit->text(), "220.15");
  test::SaveScreenshot(dialog, "input_number_dialog");

  // Typed beyond the limit: OK says why and the dialog stays.
  f.SpinEdit->setText("236");
  emit f.SpinEdit->textEdited("236");
  f.OKButton->click();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(dialog.Value());
  EXPECT_EQ(f.Label_Error->text(), "价格应在200.10和235.50之间");

  f.SpinEdit->setText("230.5");
  emit f.SpinEdit->textEdited("230.5");
  f.OKButton->click();
  EXPECT_FALSE(dialog.isVisible());
  ASSERT_TRUE(dialog.Value());
  EXPECT_EQ(dialog.Value()->ToText(2), "230.50");
}

}  // namespace
}  // namespace qerno::trading

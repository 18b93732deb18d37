// The phone template dialog: choosing from a group, moving lines, and the registration
// answered by a loopback service without blocking the window.
#include "info/ui/form_tel_stencil.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QTest>

#include "http_peer.h"
#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/store/quote_records.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"
#include "ui_form_tel_stencil.h"

namespace qerno::info {
namespace {

// Drives the dialog through its own widgets against a loopback HTTP service. Choosing a group
// fills the instrument list, the marked rows go to the chosen list, the up button reorders that
// list, and the web button sends it in a request whose outcome returns through MessageHook. The
// settings file and the instrument table are filled before the dialog is built, as nothing here
// tells it to load them later.
TEST(FormTelStencilTest, ChooseMoveAndRegister) {
  test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  peers::HttpPeer service;
  service.SetPage("0");
  ASSERT_TRUE(service.Start());
  folder.Write("TelMarket.INI", "[TelMarket]\r\nWEB=" + service.Url("/reg?tel=") + "\r\nTelNum=13800138000\r\nMarketTel=95555\r\n");
  // The instrument count is global to the test program, so the old value is put back at the end.
  const int32_t saved = channel::CodeCount;
  channel::CodeCount = 3;
  const char* names[] = {"沪铜1005", "黄金1006", "豆粕1009"};
  for (int code = 0; code < 3; ++code) {
    channel::CodeTable[code] = {};
    platform::StoreFixedField(channel::CodeTable[code].Name, sizeof channel::CodeTable[code].Name, platform::Utf8ToGbk(names[code]));
    platform::StoreFixedField(channel::CodeTable[code].Code, sizeof channel::CodeTable[code].Code, "c" + std::to_string(code));
  }
  {
    TForm_TelStencil dialog;
    std::vector<std::string> messages;
    dialog.MessageHook = [&](const std::string& m) { messages.push_back(m); };
    Ui::Form_TelStencil& form = dialog.Form();
    form.ListBox_CodeType->setCurrentRow(0);
    ASSERT_EQ(form.ListBox_Code->count(), 3);
    form.ListBox_Code->item(0)->setSelected(true);
    form.ListBox_Code->item(2)->setSelected(true);
    form.Button_Sel->click();
    ASSERT_EQ(form.ListBox_Code_Sel->count(), 2);
    form.ListBox_Code_Sel->setCurrentRow(1);
    // Row 1 holds code 2, which trades places with code 0; the current row must follow the moved
    // line to row 0.
    form.Button_UP->click();
    EXPECT_EQ(form.ListBox_Code_Sel->item(0)->text(), "0002-豆粕1009");
    EXPECT_EQ(form.ListBox_Code_Sel->currentRow(), 0);
    dialog.show();
    EXPECT_TRUE(test::SaveScreenshot(dialog, "form_tel_stencil"));

    form.Button_WebSave->click();
    // The click returns with the request still pending, and the button stays off until the outcome
    // is reported.
    EXPECT_FALSE(form.Button_WebSave->isEnabled());
    ASSERT_TRUE(qerno::test::WaitEvents([&] { return !messages.empty(); }, 15000));
    EXPECT_EQ(messages[0], "定制成功：请用手机拨打电话 95555 进行查价");
    // Codes go out in the chosen order, 2 before 0, without their leading zeros; %7C is an encoded
    // '|'.
    EXPECT_EQ(service.Paths(), std::vector<std::string>{"/reg?tel=13800138000*2%7C20,26*0%7C20,26"});
    EXPECT_TRUE(form.Button_WebSave->isEnabled());
  }
  channel::CodeCount = saved;
}

}  // namespace
}  // namespace qerno::info

// The price-alert dialog on screen: the list, the pages, Enter on each page, and what is
// written when it closes.
#include "info/ui/frm_price_alert.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/store/quote_fields.h"
#include "quotechannel/store/quote_records.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"
#include "ui_frm_price_alert.h"

namespace qerno::info {
namespace {

// Drives the price-alert dialog by key presses and compares the caller's alert vector, the list
// view and the files left after closing. The fixture sets the program folder, the settings and two
// quoted instruments before a dialog exists, and puts the global instrument count back afterwards.
// The dialog works on the fixture's own vector, so an added alert can be counted there while the
// window is still open.
class FrmPriceAlertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    folder_.Write("SiteInfo.ini", "[System]\r\nPriceAlert6840Mode=1\r\nPhone6840TELNUM=13800138000\r\n");
    channel::ResetTitles();
    savedCount_ = channel::CodeCount;
    channel::CodeCount = 2;
    const struct {
      const char* name;
      const char* code;
      int32_t last;
    } codes[] = {{"沪铜1005", "cu1005", 65000}, {"黄金1006", "au1006", 220}};
    for (int i = 0; i < 2; ++i) {
      channel::CodeTable[i] = {};
      channel::QuoteTable[i] = {};
      platform::StoreFixedField(channel::CodeTable[i].Name, sizeof channel::CodeTable[i].Name,
                                platform::Utf8ToGbk(codes[i].name));
      platform::StoreFixedField(channel::CodeTable[i].Code, sizeof channel::CodeTable[i].Code, codes[i].code);
      // The first price, 65000, lies between the limits of 64000 and 66000 entered later.
      channel::QuoteTable[i].Last = codes[i].last;
      channel::QuoteTable[i].Volume = 10;
    }
  }
  void TearDown() override { channel::CodeCount = savedCount_; }

  test::TempFolder folder_;
  int32_t savedCount_ = 0;
  std::vector<mainwin::TPriceAlertItem> alerts_;
};

TEST_F(FrmPriceAlertTest, EnterAddsOnItsOwnPageAndTheListIsWrittenAtClose) {
  std::vector<std::string> messages;
  {
    // The dialog changes this vector in place, so the vector must outlive it; the inner scope
    // destroys the dialog before the files are read.
    TfrmPriceAlert dialog(alerts_);
    dialog.MessageHook = [&](const std::string& text, const std::string&) { messages.push_back(text); };
    dialog.Prepare(0);
    dialog.show();
    Ui::frmPriceAlert& form = dialog.Form();
    EXPECT_TRUE(form.GroupBox_6840->isVisible());
    EXPECT_FALSE(form.GroupBox_Web->isVisible());  // no TelPriceAlert.INI
    EXPECT_EQ(form.Label4->text(), "预警品种：沪铜1005  ");

    form.Edit_redtPrice_MAX->setText("66000");
    form.Edit_redtPrice_MIN->setText("64000");
    // A single Enter adds both limits as separate alerts: 66000 first, then 64000, whose row shows
    // "<=".
    QTest::keyClick(form.Edit_redtPrice_MIN, Qt::Key_Return);
    ASSERT_EQ(alerts_.size(), 2u);
    EXPECT_EQ(form.ListView_Alert->topLevelItemCount(), 2);
    EXPECT_EQ(form.ListView_Alert->topLevelItem(1)->text(2), "<=");

    // Enter on the detailed page adds there: a wrong limit is refused with its message.
    form.PageControl_Set->setCurrentIndex(1);
    form.cboxcode->setCurrentIndex(1);
    form.Edit_redtPrice->setText("abc");
    QTest::keyClick(form.Edit_redtPrice, Qt::Key_Return);
    // The refused "abc" adds nothing: two alerts plus the valid 230.5 make the three counted
    // below.
    EXPECT_EQ(messages, std::vector<std::string>{"价格输入错误"});
    form.Edit_redtPrice->setText("230.5");
    QTest::keyClick(form.Edit_redtPrice, Qt::Key_Return);
    ASSERT_EQ(alerts_.size(), 3u);
    EXPECT_EQ(form.ListView_Alert->topLevelItem(2)->text(0), "黄金1006");
    EXPECT_TRUE(test::SaveScreenshot(dialog, "frm_price_alert"));
    dialog.accept();
  }
  // The file is exactly the records with no header, so its size follows the item's memory layout.
  EXPECT_EQ(folder_.Read("AlertList.dat").size(), 3 * sizeof(mainwin::TPriceAlertItem));
  // Closing the dialog must not lose the phone number already in the settings.
  EXPECT_NE(folder_.Read("SiteInfo.ini").find("Phone6840TELNUM=13800138000"), std::string::npos);
}

}  // namespace
}  // namespace qerno::info

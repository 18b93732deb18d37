// The advert strip's advice panel: an advice for the instrument in focus shows at once,
// one for another instrument shows when that instrument gets the focus.
#include "info/ui/form_ad.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QTextDocument>

#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/request_builders.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"
#include "ui_form_ad.h"

namespace qerno::info {
namespace {

TEST(FormAdTest, AdviceOfTheFocusedInstrumentShowsAndOthersWaitForTheirTurn) {
  test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  // Port 1 on loopback refuses: the strip works from what is stored and what arrives.
  folder.Write("SiteInfo.ini", platform::Utf8ToGbk("[System]\r\nJyInfo_IP=127.0.0.1\r\nJyInfo_Port=1\r\n"
                                                   "ADFormPanel_CAP=行情资讯\r\n"));
  folder.Write("ADHtml.Html", "http://ads.example/strip.htm");
  channel::CurrentCodeIndex = 12;
  TForm_Ad strip;
  EXPECT_EQ(strip.Tag, 0);
  EXPECT_EQ(strip.Form().Panel_AD->text(), "行情资讯");
  strip.ShowTick();
  EXPECT_FALSE(strip.AdviceShown());  // "暂无建议"

  strip.Received(platform::Utf8ToGbk("<Begin|JyInfo|0012|20070921 19:30|强烈买入|12|44000|43000|End>"
                                     "<Begin|JyInfo|0005|20070922 09:05|卖出|2|9|8|End>"));
  EXPECT_TRUE(strip.AdviceShown());
  EXPECT_EQ(strip.Form().Label_JY_TYPE->text(), "强烈买入");
  EXPECT_EQ(strip.Form().Label_JY_NUM->text(), ">>>>>>>>>");
  EXPECT_EQ(strip.Form().Label_MbPrice->text(), "44000");
  strip.resize(104, 234);
  strip.show();
  EXPECT_TRUE(test::SaveScreenshot(strip, "form_ad"));

  channel::CurrentCodeIndex = 5;
  strip.ShowTick();
  EXPECT_EQ(strip.Form().Label_Date->text(), "20070922");
  EXPECT_EQ(strip.Form().Label_JY_TYPE->text(), "卖出");
  channel::CurrentCodeIndex = 7;
  strip.ShowTick();
  EXPECT_FALSE(strip.AdviceShown());
  channel::CurrentCodeIndex = -1;
  strip.ShowTick();
  EXPECT_FALSE(strip.AdviceShown());
}

// What the feed and the files bring shows as it stands, and the advert page reads nothing
// outside the program folder.
TEST(FormAdTest, TheFeedsTextShowsAsItStandsAndThePageReadsOnlyItsFolder) {
  test::TempFolder folder, elsewhere;
  platform::SetExeFolder(folder.Path());
  folder.Write("SiteInfo.ini", platform::Utf8ToGbk("[System]\r\nJyInfo_IP=127.0.0.1\r\nJyInfo_Port=1\r\n"
                                                   "ADFormPanel_CAP=<b>行情资讯</b>\r\n"));
  QImage picture(300, 20, QImage::Format_RGB32);
  picture.fill(Qt::red);
  const std::string outside = (elsewhere.Path() / "pic.png").string();
  ASSERT_TRUE(picture.save(QString::fromStdString(outside), "PNG"));
  folder.Write("ADHtml.Html", "<html><!-- " + std::string(100, '-') + " --><body><img src=\"file://" + outside +
                                  "\"></body></html>");
  channel::CurrentCodeIndex = 12;
  TForm_Ad strip;
  const std::string markup = "<img src=\"pic.png\"><b>强烈买入</b>";
  strip.Received(platform::Utf8ToGbk("<Begin|JyInfo|0012|20070921 19:30|" + markup + "|3|<b>44000</b>|43000|End>"));
  ASSERT_TRUE(strip.AdviceShown());
  EXPECT_EQ(strip.Form().Label_JY_TYPE->text().toStdString(), markup);
  EXPECT_EQ(strip.Form().Label_MbPrice->text(), "<b>44000</b>");
  for (const QLabel* label : strip.findChildren<QLabel*>()) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
  }
  QTextDocument* page = strip.Form().WebBrowser_AD->document();
  page->setTextWidth(1200);
  EXPECT_LT(page->idealWidth(), 300);
}

// An advert page that Qt's layout could not lay out (tables nested thousands deep: a
// stack overflow) is refused whole, before the strip is shown; a picture it names by an
// absolute path outside the folder is never read.
TEST(FormAdTest, AHostilePageIsRefusedBeforeItIsLaidOut) {
  test::TempFolder folder, elsewhere;
  platform::SetExeFolder(folder.Path());
  QImage picture(300, 20, QImage::Format_RGB32);
  picture.fill(Qt::red);
  const std::string outside = (elsewhere.Path() / "pic.png").string();
  ASSERT_TRUE(picture.save(QString::fromStdString(outside), "PNG"));
  folder.Write("ADHtml.Html", "<html><!-- " + std::string(100, '-') + " --><body><img src=\"" + outside +
                                  "\"></body></html>");
  {
    TForm_Ad strip;
    QTextDocument* page = strip.Form().WebBrowser_AD->document();
    page->setTextWidth(1200);
    EXPECT_LT(page->idealWidth(), 300);
  }
  // A page as a broker writes one: shown, its picture of the folder too.
  ASSERT_TRUE(picture.save(QString::fromStdString((folder.Path() / "banner.png").string()), "PNG"));
  folder.Write("ADHtml.Html", platform::Utf8ToGbk(
      "<html><body><table width=100%><tr><td><img src=\"banner.png\" width=180></td></tr>"
      "<tr><td><table border=1><tr><td><font color=red>●</font></td><td><b>期货开户</b>，手续费优惠</td></tr>"
      "<tr><td><font color=red>●</font></td><td><a href=\"https://www.qerno.example/\">行情资讯</a></td></tr>"
      "</table></td></tr></table></body></html>"));
  {
    TForm_Ad strip;
    strip.resize(200, 300);
    strip.show();
    EXPECT_NE(strip.Form().WebBrowser_AD->toPlainText().indexOf("期货开户"), -1);
    test::SaveScreenshot(strip, "form_ad_page");
  }
  std::string nested;
  for (int i = 0; i < 3000; ++i) nested += "<table><tr><td>";
  folder.Write("ADHtml.Html", nested + "广告");
  TForm_Ad strip;
  strip.resize(200, 400);
  strip.show();
  EXPECT_TRUE(strip.Form().WebBrowser_AD->toPlainText().isEmpty());
  EXPECT_NE(strip.Tag, -99);
  test::SaveScreenshot(strip, "form_ad_hostile");
}

TEST(FormAdTest, WithoutThePageFileTheStripIsNeverShown) {
  test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  TForm_Ad strip;
  EXPECT_EQ(strip.Tag, -99);
  EXPECT_TRUE(strip.Form().Panel_AD_TXT->isHidden());  // no feed configured
  EXPECT_EQ(strip.Client(), nullptr);
}

}  // namespace
}  // namespace qerno::info

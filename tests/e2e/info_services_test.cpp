// The information services in the running program against loopback peers: an alert set in
// its dialog fires when the simulated site's price passes it, the site's news arrives in
// the news viewer, and the advice feed's answer reaches the advert strip.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QTextBrowser>

#include <cmath>

#include "info/ui/form_ad.h"
#include "info/ui/frm_price_alert.h"
#include "info/ui/news_windows.h"
#include "info/ui/notice_windows.h"
#include "info/ui/register_info_services.h"
#include "info_peers.h"
#include "mainwin/frm_main.h"
#include "mainwin/price_alert_check.h"
#include "program_fixture.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/store/quote_records.h"
#include "support/screenshot.h"
#include "support/wait_events.h"
#include "ui_form_ad.h"
#include "ui_frm_news.h"
#include "ui_frm_notify.h"
#include "ui_frm_price_alert.h"

namespace qerno::info {
namespace {

using qerno::test::NothingHappensWithin;
using qerno::test::WaitEvents;

// Adds the information services to the program fixture. Each test body calls Start() itself, so a
// test can first set up its peers and settings files.
class InfoServicesProgramTest : public mainwin::test::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    RegisterInfoServices();
  }
};

TEST_F(InfoServicesProgramTest, AnAlertSetInItsDialogFiresWhenTheSitesPricePassesIt) {
  mainwin::TProgram& program = Start();
  mainwin::TfrmMain& main = *program.Main();
  ASSERT_TRUE(LogIn(program)) << program.Login()->Model().StatusText();
  constexpr int kCode = 3;
  // Prices travel as whole numbers, and the push only sends them. The wait on QuoteTable makes
  // sure the program has taken in 41000 before the alert is set.
  ASSERT_TRUE(site_->PushBatch({{300, kCode, 20, 41000}}));
  ASSERT_TRUE(WaitEvents([&] { return channel::QuoteTable[kCode].Last == 41000; }, 15000));

  auto* dialog = dynamic_cast<TfrmPriceAlert*>(main.PriceAlertDialog());
  ASSERT_NE(dialog, nullptr);
  dialog->Prepare(kCode);
  // The dialog takes a price with its decimal point, so the whole number is divided by
  // 10^Decimals: with 2 decimals, 41100 becomes "411.00". Because 41100 ends in two zeros, the
  // two-digit text loses nothing for up to 4 decimals.
  const double scale = std::pow(10.0, channel::CodeTable[kCode].Decimals);
  dialog->Form().Edit_redtPrice_MAX->setText(QString::number(41100 / scale, 'f', 2));
  dialog->Form().Button_AddCommon->click();
  ASSERT_EQ(mainwin::PriceAlerts.size(), 1u);
  dialog->Finish();
  // Reads the list back from disk, so the saved copy is counted rather than PriceAlerts in memory.
  EXPECT_EQ(mainwin::LoadAlertList(folder_.Path() / mainwin::kAlertListFile).size(), 1u);

  // Below the limit nothing fires; past it the main timer fires it within its 2 seconds.
  ASSERT_TRUE(site_->PushBatch({{301, kCode, 20, 41050}}));
  // The new price must be in the table before the quiet period starts; otherwise the alert could
  // stay silent just because 41050 had not arrived yet.
  ASSERT_TRUE(WaitEvents([&] { return channel::QuoteTable[kCode].Last == 41050; }, 15000));
  // Past the main timer's 2 seconds, on a loaded machine longer.
  EXPECT_TRUE(NothingHappensWithin([] { return mainwin::PriceAlerts.size() != 1; }, 2500));
  ASSERT_TRUE(site_->PushBatch({{302, kCode, 20, 41150}}));
  // A fired alert leaves PriceAlerts, so the empty list is the sign of firing: 41150 is past the
  // 41100 limit, while 41050 was short of it.
  ASSERT_TRUE(WaitEvents([] { return mainwin::PriceAlerts.empty(); }, 15000));
  EXPECT_TRUE(main.TickerIsRed());
  EXPECT_TRUE(main.TickerText().contains(">=")) << main.TickerText().toStdString();
}

TEST_F(InfoServicesProgramTest, TheSitesLoginNoticeShowsInTheNoticeWindow) {
  mainwin::TProgram& program = Start();
  ASSERT_TRUE(LogIn(program)) << program.Login()->Model().StatusText();
  TfrmNotify* notice = nullptr;
  ASSERT_TRUE(WaitEvents(
      [&] {
        // Looked up again on every poll, as the window may not exist yet. The pointer lives
        // outside the lambda for the checks below, and the ASSERT ends the test before a null one
        // could be used.
        notice = program.Main()->findChild<TfrmNotify*>();
        return notice && notice->isVisible();
      },
      10000));
  EXPECT_EQ(notice->windowTitle(), "登录通知");
  EXPECT_TRUE(notice->Form().RxRichEdit1->toPlainText().contains("欢迎使用模拟行情站点"));
  notice->close();
}

TEST_F(InfoServicesProgramTest, TheSitesNewsArrivesInTheNewsViewer) {
  peers::NewsPeer news;
  news.AddCategory("期货", {{1, "铜价上涨", "铜价今日上涨，详见 http://news.example/cu"}, {2, "金价回落", "金价回落"}});
  // A category without articles must still be listed, which is why the viewer is expected to show
  // 2 categories.
  news.AddCategory("股票", {});
  ASSERT_TRUE(news.Start());
  mainwin::TProgram& program = Start();
  mainwin::TfrmMain& main = *program.Main();
  auto* viewer = dynamic_cast<TfrmNews*>(main.ShowInfoWindow("分类新闻"));
  ASSERT_NE(viewer, nullptr);
  // The ports come from the running peer, and the endpoint must be set before CategoriesWanted()
  // asks for anything.
  viewer->Model().SetEndpoint({"127.0.0.1", news.TextPort(), news.ArticlePort(), {}});
  viewer->Model().CategoriesWanted();
  ASSERT_TRUE(WaitEvents([&] { return viewer->Form().ComboBox1->count() == 2; }, 10000));
  // Each request waits for the answer before it: index 0 means the first category only once the
  // categories are in, and OpenTitle(0) likewise needs the titles.
  viewer->Model().ChooseCategory(0);
  ASSERT_TRUE(WaitEvents([&] { return viewer->Form().ListBox1->count() == 2; }, 10000));
  EXPECT_EQ(viewer->Form().ListBox1->item(0)->text(), "001铜价上涨");
  viewer->Model().OpenTitle(0);
  ASSERT_TRUE(WaitEvents([&] { return viewer->Form().RxRichEdit1->toPlainText().contains("铜价今日上涨"); }, 10000));
  // Exactly one request, for article 1: listing the titles fetches no article text, and opening
  // one asks for it once.
  EXPECT_EQ(news.ArticlesAsked(), std::vector<int>{1});
  viewer->resize(600, 400);
  EXPECT_TRUE(qerno::test::SaveScreenshot(*viewer, "e2e_news_viewer"));
  viewer->close();
}

TEST_F(InfoServicesProgramTest, TheAdviceFeedsAnswerReachesTheStrip) {
  peers::AdvicePeer feed;
  feed.SetAdvice("0012", "20070921 19:30", "强烈买入", 3, "44000", "43000");
  ASSERT_TRUE(feed.Start());
  {
    // Written before Start(), with the port of the feed that is already running, so the program
    // finds the loopback address in its settings.
    platform::IniFile ini(platform::AppPath("SiteInfo.ini"));
    ini.WriteString("System", "JyInfo_IP", "127.0.0.1");
    ini.WriteInteger("System", "JyInfo_Port", feed.Port());
  }
  folder_.Write("ADHtml.Html", "http://ads.example/strip.htm");
  mainwin::TProgram& program = Start();
  auto* strip = dynamic_cast<TForm_Ad*>(program.Main()->AdvertStrip());
  ASSERT_NE(strip, nullptr);
  // Selecting code 12 is what leads to the request; the index goes out padded to four digits,
  // matching the "0012" the feed has advice for.
  channel::CurrentCodeIndex = 12;
  ASSERT_TRUE(WaitEvents([&] { return strip->AdviceShown(); }, 10000)) << feed.Received();
  EXPECT_NE(feed.Received().find("<Begin|GetJyInfo|0012|End>"), std::string::npos);
  EXPECT_EQ(strip->Form().Label_JY_TYPE->text(), "强烈买入");
  // The 3 given to SetAdvice appears as three marks.
  EXPECT_EQ(strip->Form().Label_JY_NUM->text(), ">>>");
  // The answer is also kept on disk, in a file named after the four-digit code.
  EXPECT_FALSE(folder_.Read("HandleAdvice/0012.ini").empty());
}

}  // namespace
}  // namespace qerno::info

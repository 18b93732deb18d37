// The default news page in the main window: its headline list and news text are the real
// modules, reached through the main window's messages, and painted by the page host.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTest>

#include <algorithm>

#include "mainwin/pages/default_pages.h"
#include "mainwin/frm_main.h"
#include "mainwin/main_command_codes.h"
#include "mainwin/main_info_services.h"
#include "mainwin/news_state.h"
#include "mainwin/pages/page_layout_store.h"
#include "pagemodules/module_switches.h"
#include "pagemodules/ui/news_list_module.h"
#include "pagemodules/ui/news_memo_module.h"
#include "pagemodules/ui/register_page_modules.h"
#include "pagemodules/ui/tab_set_module.h"
#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/session_globals.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"

namespace qerno::pagemodules {
namespace {

class NewsPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    channel::ResetSessionGlobals();
    channel::ResetRequestQueue();
    channel::AppClosing = false;
    mainwin::ResetNewsState();
    ModuleSwitches().FileSYSMode = true;
    RegisterPageModules();
    ASSERT_TRUE(mainwin::InstallDefaultPages(folder_.Path()).Ok);
  }
  void TearDown() override {
    mainwin::ClearLayoutModuleKinds();
    ModuleSwitches().FileSYSMode = false;
    channel::ResetRequestQueue();
    mainwin::ResetNewsState();
    mainwin::ActiveNewsList = nullptr;
    TNewsList::MainFormHeight = nullptr;
    TNewsMemo::UrlOpener = nullptr;
  }
  qerno::test::TempFolder folder_;
};

TEST_F(NewsPageTest, TheNewsPageShowsHeadlinesAndTheTextAsked) {
  folder_.Write("news/12.txt", platform::Utf8ToGbk("央行今日开展1000亿元逆回购操作。\r\n原文: http://www.example.com/n/12\r\n"));
  mainwin::TfrmMain form;
  mainwin::TFileLayoutStore store(folder_.Path());
  mainwin::TPageLoader loader(form.Pages(), store, {});
  ASSERT_TRUE(loader.LoadPages().Ok);
  form.resize(900, 500);
  form.show();
  form.ShowPage("新闻", false);

  // No module of the page is a stand-in any more.
  TNewsListModule* list = nullptr;
  TNewsMemoModule* memo = nullptr;
  mainwin::TMyPanel& page = *form.Pages().FindPage("新闻");
  for (size_t i = 0; i < page.ChildCount(); ++i) {
    mainwin::TPageModule& m = page.Child(i);
    if (m.Kind() == mainwin::kKindNewsList) list = dynamic_cast<TNewsListModule*>(&m);
    if (m.Kind() == mainwin::kKindNewsMemo) memo = dynamic_cast<TNewsMemoModule*>(&m);
  }
  ASSERT_NE(list, nullptr);
  ASSERT_NE(memo, nullptr);
  // The tab strip of the system page lists the pages (the quote page's block strip lists
  // the stored lists, of which this folder has none).
  int pageStrips = 0;
  form.Pages().ForEachModule(mainwin::kKindTabSet, [&](mainwin::TPageModule& m) {
    auto* strip = dynamic_cast<TTabSetModule*>(&m);
    ASSERT_NE(strip, nullptr);
    if (strip->TabType() != 1) return;
    ++pageStrips;
    EXPECT_GT(strip->TabCount(), 2);
  });
  EXPECT_EQ(pageStrips, 1);

  mainwin::NewsDirectory = {"011 大豆期货午盘收涨 12-13 11:30", "012 央行公开市场操作 12-13 11:45"};
  form.Commands().Send(mainwin::mcReloadNewsLists);
  form.Commands().SendText(mainwin::mcNewsHeadline, "013 铜价创三月新高 12-13 13:05");
  ASSERT_EQ(list->Items.size(), 4u);
  EXPECT_EQ(list->Items[1], "013 铜价创三月新高 12-13 13:05");

  // A click on the headline asks for its text and shows it through the main window.
  auto* view = list->View();
  ASSERT_NE(view, nullptr);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(view->item(2)).center());
  ASSERT_EQ(channel::PendingRequests.size(), 1u);
  EXPECT_EQ(channel::PendingRequests.front().Request.Code, 12);
  EXPECT_EQ(memo->Text(), "央行今日开展1000亿元逆回购操作。\n原文: http://www.example.com/n/12\n");
  ASSERT_TRUE(qerno::test::SaveScreenshot(*form.centralWidget(), "news_page_main_window"));
}

TEST_F(NewsPageTest, NewsRepliesReachThePagesThroughTheMainWindowsServices) {
  folder_.Write("news/21.txt", platform::Utf8ToGbk("沪铜夜盘收涨。"));
  mainwin::TfrmMain form;
  mainwin::TFileLayoutStore store(folder_.Path());
  mainwin::TPageLoader loader(form.Pages(), store, {});
  ASSERT_TRUE(loader.LoadPages().Ok);
  form.show();
  form.ShowPage("新闻", false);
  mainwin::TMainInfoServices services(form);
  TNewsListModule* list = nullptr;
  TNewsMemoModule* memo = nullptr;
  form.Pages().ForEachModule(mainwin::kKindNewsList, [&](mainwin::TPageModule& m) {
    if (!list) list = dynamic_cast<TNewsListModule*>(&m);
  });
  form.Pages().ForEachModule(mainwin::kKindNewsMemo, [&](mainwin::TPageModule& m) {
    if (!memo) memo = dynamic_cast<TNewsMemoModule*>(&m);
  });
  ASSERT_NE(list, nullptr);
  ASSERT_NE(memo, nullptr);

  // A news directory fills every headline list; a text reply shows in the news text.
  services.FillNewsLists({{"021 沪铜夜盘收涨 12-13 23:00", "020 金价回落 12-13 22:00"}, true});
  EXPECT_NE(std::find(list->Items.begin(), list->Items.end(), "021 沪铜夜盘收涨 12-13 23:00"), list->Items.end());
  services.ShowNewsText(21, folder_.Path() / "news" / "21.txt");
  EXPECT_EQ(memo->Text(), "沪铜夜盘收涨。");

  // Categories fill the news box once per login; a word of the black list is never offered.
  folder_.Write("NewsCapBlack.txt", platform::Utf8ToGbk("广告\r\n"));
  const std::vector<std::string> blackList = services.NewsCaptionBlackList();
  EXPECT_NE(std::find(blackList.begin(), blackList.end(), "广告"), blackList.end());
  services.SetNewsCategories({"001 期货: 铜"}, {"全部新闻", "期货", "其它"});
  EXPECT_TRUE(services.NewsCategoriesLoaded());
  EXPECT_EQ(form.ComboBox_News->count(), 3);
}

}  // namespace
}  // namespace qerno::pagemodules

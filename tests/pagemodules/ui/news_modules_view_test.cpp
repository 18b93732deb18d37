// The news list, news text and tab strip views offscreen: what they show, and the clicks
// they hand to their models; the module kinds the program registers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

#include "mainwin/main_command_codes.h"
#include "mainwin/news_state.h"
#include "mainwin/pages/page_edit.h"
#include "pagemodules/ui/news_list_module.h"
#include "pagemodules/ui/news_memo_module.h"
#include "pagemodules/ui/register_page_modules.h"
#include "pagemodules/ui/tab_set_module.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/text_codec.h"
#include "platform/text_runs.h"
#include "quotechannel/protocol/request_queue.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"
#include "support/word_runs.h"

namespace qerno::pagemodules {
namespace {

class TRecordingTarget : public mainwin::TMainCommandTarget {
 public:
  void SendMainCommand(int command, int64_t lParam) override { commands.emplace_back(command, lParam); }
  std::vector<std::pair<int, int64_t>> commands;
};

class NewsModulesViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    channel::ResetRequestQueue();
    mainwin::ResetNewsState();
    pages_.SetMainCommandTarget(&target_);
    page_ = &pages_.AddPage("新闻");
    pages_.ShowPage("新闻");
  }
  void TearDown() override {
    channel::ResetRequestQueue();
    mainwin::ResetNewsState();
    mainwin::ActiveNewsList = nullptr;
    mainwin::ClearLayoutModuleKinds();
    TNewsMemo::UrlOpener = nullptr;
    TMyTabSet::OnTabClick = nullptr;
    TNewsList::MainFormHeight = nullptr;
  }

  qerno::test::TempFolder folder_;
  mainwin::TPageSystem pages_;
  TRecordingTarget target_;
  mainwin::TMyPanel* page_ = nullptr;
  QWidget host_;
};

TEST_F(NewsModulesViewTest, TheProgramRegistersTheThreeKinds) {
  RegisterPageModules();
  for (int kind : {mainwin::kKindNewsList, mainwin::kKindNewsMemo, mainwin::kKindTabSet}) {
    auto module = mainwin::CreateLayoutModule(kind, pages_);
    EXPECT_EQ(module->Kind(), kind);
    EXPECT_NE(dynamic_cast<mainwin::TModuleWidget*>(module.get()), nullptr) << kind;
  }
  EXPECT_NE(dynamic_cast<TNewsListModule*>(mainwin::CreateLayoutModule(mainwin::kKindNewsList, pages_).get()), nullptr);
  EXPECT_NE(dynamic_cast<TNewsMemoModule*>(mainwin::CreateLayoutModule(mainwin::kKindNewsMemo, pages_).get()), nullptr);
  EXPECT_NE(dynamic_cast<TTabSetModule*>(mainwin::CreateLayoutModule(mainwin::kKindTabSet, pages_).get()), nullptr);
}

TEST_F(NewsModulesViewTest, HeadlinesShowAndAClickAsksForTheText) {
  auto& list = page_->Add(std::make_unique<TNewsListModule>(pages_));
  list.LoadHeadlines({"011 大豆期货午盘收涨 12-13 11:30", "012 央行公开市场操作 12-13 11:45",
                      "013 铜价创三月新高 12-13 13:05"});
  auto* view = static_cast<TNewsListView*>(list.ModuleWidget(&host_));
  host_.resize(420, 200);
  view->setGeometry(0, 0, 420, 200);
  host_.show();
  ASSERT_EQ(view->count(), 4);
  EXPECT_EQ(view->item(1)->text(), "013 铜价创三月新高 12-13 13:05");
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(view->item(2)).center());
  ASSERT_EQ(channel::PendingRequests.size(), 1u);
  EXPECT_EQ(channel::PendingRequests.front().Request.Code, 12);
  EXPECT_EQ(view->item(2)->text(), QString("012 央行公开市场操作 12-13 11:45") + kReadMark);
  EXPECT_EQ(view->currentRow(), 2);
  ASSERT_TRUE(qerno::test::SaveScreenshot(*view, "news_list"));

  // "更多新闻..." asks for older headlines on a double click.
  std::vector<int32_t> asked;
  list.SendUdp = [&](int16_t, int32_t, int32_t p) {
    asked.push_back(p);
    return true;
  };
  const QPoint more = view->visualItemRect(view->item(0)).center();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, more);
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, more);
  EXPECT_EQ(asked, (std::vector<int32_t>{-900}));
  // Live headlines show at once.
  list.InsertHeadline("014 新消息 12-13 14:00");
  EXPECT_EQ(view->item(1)->text(), "014 新消息 12-13 14:00");
}

// The news page's font step (放大 and 缩小) walks the page: the list and the text each step
// the size they keep of their own, from wherever it stands, and show it at once.
TEST_F(NewsModulesViewTest, TheNewsFontStepChangesWhatTheListAndTheTextShow) {
  auto& list = page_->Add(std::make_unique<TNewsListModule>(pages_));
  auto& text = page_->Add(std::make_unique<TNewsMemoModule>());
  list.FontSize = 12;
  text.FontSize = 20;
  // The layout's key is not the size shown: a module file keeps that.
  list.Layout.Settings.SetInteger("FontSize", -1);
  auto* listView = static_cast<TNewsListView*>(list.ModuleWidget(&host_));
  auto* textView = static_cast<TNewsMemoView*>(text.ModuleWidget(&host_));
  const auto cfg = folder_.Path() / "NewsType_Cfg.ini";
  mainwin::StepNewsFonts(*page_, true, cfg);
  EXPECT_EQ(listView->font().pointSize(), 13);
  EXPECT_EQ(textView->font().pointSize(), 21);
  for (int i = 0; i < 80; ++i) mainwin::StepNewsFonts(*page_, true, cfg);
  EXPECT_EQ(list.FontSize, mainwin::kMaxNewsFontSize);
  EXPECT_EQ(textView->font().pointSize(), mainwin::kMaxNewsFontSize);
  mainwin::StepNewsFonts(*page_, false, cfg);
  EXPECT_EQ(listView->font().pointSize(), mainwin::kMaxNewsFontSize - 1);
  EXPECT_FALSE(std::filesystem::exists(cfg));  // no tab strip on the page
}

// Every anchor of the shown text.
std::vector<std::pair<QString, QString>> Anchors(QTextDocument& doc) {
  std::vector<std::pair<QString, QString>> out;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      if (f.charFormat().isAnchor()) out.emplace_back(f.text(), f.charFormat().anchorHref());
    }
  }
  return out;
}

TEST_F(NewsModulesViewTest, NewsTextShowsPlainTextAndOpensOnlyItsWebLinks) {
  folder_.Write("news/12.txt",
                platform::Utf8ToGbk("央行今日开展逆回购操作。\r\n详情: http://news.example.com/a?id=12\r\n"
                                    "<a href=\"file:///C:/Windows/x.exe\">点击查看</a> file:///C:/x.exe "
                                    "\\\\host\\share\\x.exe\r\n"));
  std::vector<std::string> opened;
  TNewsMemo::UrlOpener = [&](const std::string& url) { opened.push_back(url); };
  auto& memo = page_->Add(std::make_unique<TNewsMemoModule>());
  auto* view = static_cast<TNewsMemoView*>(memo.ModuleWidget(&host_));
  host_.resize(520, 160);
  view->setGeometry(0, 0, 520, 160);
  host_.show();
  mainwin::TQuoteUpdateItem item{};
  item.CodeIndex = 12;
  pages_.BroadcastPageCommand(nullptr, mainwin::pcNewsText, item);

  // The markup of the file is text, and the only anchor is the web address.
  EXPECT_TRUE(view->toPlainText().contains("<a href=\"file:///C:/Windows/x.exe\">点击查看</a>"));
  const auto anchors = Anchors(*view->document());
  ASSERT_EQ(anchors.size(), 1u);
  EXPECT_EQ(anchors[0].first, "http://news.example.com/a?id=12");

  // A click on it goes to the opener.
  QTextCursor found = view->document()->find("news.example.com");
  ASSERT_FALSE(found.isNull());
  const QRect at = view->cursorRect(found);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at.center());
  EXPECT_EQ(opened, (std::vector<std::string>{"http://news.example.com/a?id=12"}));
  // A click on the file address does nothing.
  found = view->document()->find("file:///C:/x.exe");
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->cursorRect(found).center());
  EXPECT_EQ(opened.size(), 1u);
  ASSERT_TRUE(qerno::test::SaveScreenshot(*view, "news_text"));

  // A long address shows with the breaks of the cut, and a click opens it as it stands.
  const std::string address = "http://news.example.com/" + std::string(400, 'a');
  folder_.Write("news/13.txt", platform::Utf8ToGbk("详情: " + address + "\r\n"));
  item.CodeIndex = 13;
  pages_.BroadcastPageCommand(nullptr, mainwin::pcNewsText, item);
  EXPECT_TRUE(view->toPlainText().contains(QStringView(platform::kWordBreak).toString()));
  found = view->document()->find("news.example.com");
  ASSERT_FALSE(found.isNull());
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->cursorRect(found).center());
  EXPECT_EQ(opened, (std::vector<std::string>{"http://news.example.com/a?id=12", address}));
}

// A news text of Greek and Cyrillic letters in turn (both in GBK), among links, is one word
// of as many runs as letters: it shows in words of few runs, its links as they were.
TEST_F(NewsModulesViewTest, AWordOfLettersOfTwoScriptsInTurnShowsInWordsOfFewRuns) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "http://a.example/" + std::to_string(i) + "'";
  for (int i = 0; i < 2000; ++i) text += "αб";
  folder_.Write("news/13.txt", platform::Utf8ToGbk(text));
  auto& memo = page_->Add(std::make_unique<TNewsMemoModule>());
  auto* view = static_cast<TNewsMemoView*>(memo.ModuleWidget(&host_));
  host_.show();
  mainwin::TQuoteUpdateItem item{};
  item.CodeIndex = 13;
  pages_.BroadcastPageCommand(nullptr, mainwin::pcNewsText, item);
  ASSERT_EQ(Anchors(*view->document()).size(), 300u);
  EXPECT_LE(qerno::test::MostRunsInAWordOfHtml(view->document()->toHtml()), static_cast<qsizetype>(platform::kMaxRunsAWord));
}

TEST_F(NewsModulesViewTest, ShowingATextRunsNothingElseMeanwhile) {
  // Another news command or the page going away must not run inside the show: it would
  // re-enter the text or free the module under it.
  folder_.Write("news/5.txt", "abc");
  auto& memo = page_->Add(std::make_unique<TNewsMemoModule>());
  memo.ModuleWidget(&host_);
  host_.show();
  bool ran = false;
  QMetaObject::invokeMethod(&host_, [&] { ran = true; }, Qt::QueuedConnection);
  memo.ShowNews(5);
  memo.ShowNews(6);  // not there yet: the waiting text
  EXPECT_FALSE(ran);
  EXPECT_EQ(memo.Text(), kNewsWaitText);
  QCoreApplication::processEvents();
  EXPECT_TRUE(ran);
}

TEST(WebLinkTest, OnlyWebAddressesReachTheDesktop) {
  // The program's opener checks again what reaches the desktop.
  const std::pair<std::string, bool> cases[] = {
      {"http://news.example.com/a?id=1", true}, {"HTTPS://example.com", true},
      {"file:///etc/passwd", false},            {"\\\\host\\x", false},
      {"C:\\x.exe", false},                   {"http://", false},
      {"javascript:x", false},                  {"http://exa mple.com", false},
      {"http://[bad", false},
  };
  for (const auto& [url, opens] : cases) {
    const auto checked = CheckedWebUrl(url);
    EXPECT_EQ(checked.has_value(), opens) << url;
    if (checked) {
      EXPECT_TRUE(checked->scheme() == "http" || checked->scheme() == "https");
    }
  }
}

TEST_F(NewsModulesViewTest, TabStripFollowsItsLayoutAndHandsClicksOn) {
  auto& strip = page_->Add(std::make_unique<TTabSetModule>());
  strip.Layout.Tabs = {"自选", "期货", "股指", "商品排名"};
  strip.Layout.TabIndex = 0;
  strip.LayoutApplied();
  std::vector<int32_t> clicks;
  TMyTabSet::OnTabClick = [&](TMyTabSet& s) { clicks.push_back(s.TabIndex()); };
  auto* view = static_cast<TTabSetView*>(strip.ModuleWidget(&host_));
  host_.resize(400, 24);
  view->setGeometry(0, 0, 400, 24);
  host_.show();
  ASSERT_EQ(view->count(), 4);
  EXPECT_EQ(view->tabText(1), "期货");
  QTest::mouseClick(view, Qt::LeftButton, {}, view->tabRect(2).center());
  EXPECT_EQ(strip.TabIndex(), 2);
  EXPECT_EQ(clicks, (std::vector<int32_t>{2}));
  EXPECT_EQ(view->currentIndex(), 2);
  // A page switch writes the layout directly: the strip follows when it paints.
  strip.Layout.TabIndex = 1;
  view->grab();
  EXPECT_EQ(view->currentIndex(), 1);
  ASSERT_TRUE(qerno::test::SaveScreenshot(*view, "tab_strip"));
}

TEST_F(NewsModulesViewTest, NewsPageWithListTextAndTypes) {
  folder_.Write("news/13.txt", platform::Utf8ToGbk("铜价创三月新高，沪铜主力合约收涨2.1%。\r\n来源: https://www.example.com/cu\r\n"));
  auto& list = page_->Add(std::make_unique<TNewsListModule>(pages_));
  auto& memo = page_->Add(std::make_unique<TNewsMemoModule>());
  auto& strip = page_->Add(std::make_unique<TTabSetModule>());
  strip.Layout.Tabs = {"全部新闻", "财经", "期货", "外汇"};
  strip.LayoutApplied();
  list.LoadHeadlines({"011 大豆期货午盘收涨 12-13 11:30", "012 央行公开市场操作 12-13 11:45",
                      "013 铜价创三月新高 12-13 13:05"});
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(list.ModuleWidget(&window), 2);
  layout->addWidget(memo.ModuleWidget(&window), 3);
  layout->addWidget(strip.ModuleWidget(&window));
  window.resize(560, 360);
  window.show();
  mainwin::TQuoteUpdateItem item{};
  item.CodeIndex = 13;
  memo.PageCommand(mainwin::pcNewsText, item);
  ASSERT_TRUE(qerno::test::SaveScreenshot(window, "news_page"));
}

}  // namespace
}  // namespace qerno::pagemodules

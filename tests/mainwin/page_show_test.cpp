/*
 * Checks what switching to a page does to the program around it. ShowPage makes the page current,
 * keeps the history of pages left, tells the modules about the instrument, applies the page's own
 * instrument and period, and sets the captions and switches in Chrome. The fixture gives the
 * shared channel variables known start values and replaces the hooks with recorders. Pages,
 * context and hooks are filled in before the first call of Show, which creates the TPageShow that
 * later calls reuse.
 */
#include "mainwin/pages/page_show.h"

#include <gtest/gtest.h>

#include "charts/chart_switches.h"
#include "mainwin/page_layout_fixture.h"
#include "mainwin/recording_layout_module.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::mainwin {
namespace {

using test_pages::PageFolderTest;

// The channel variables are global and outlive a test, so SetUp assigns them again each time.
class PageShowTest : public PageFolderTest {
 protected:
  void SetUp() override {
    PageFolderTest::SetUp();
    // Valid indexes are 0 to 99, so a page that stores instrument 100 names the first one out of
    // range.
    channel::CodeCount = 100;
    channel::CurrentCodeIndex = 5;
    channel::CurrentPeriodKind = 0;
    channel::CurrentPeriodLength = 0;
    context_.ProgramFolder = folder_.Path();
    context_.CurrentSiteName = "站点";
    context_.Custom_ShowCap = "行情";
    // Records the global at the moment of the call. A test that finds 7 here thus also proves that
    // the index was changed before the hook ran.
    hooks_.ChangeCurrentCode = [this] { codeChanges.push_back(channel::CurrentCodeIndex); };
    hooks_.ChangePeriod = [this](int32_t k, int32_t l) { periodChanges.emplace_back(k, l); };
    hooks_.AskDesignPage = [this](const std::string& q) {
      questions.push_back(q);
      // The user declines to design the page, so the test sees what happens to an empty page
      // without the editor.
      return false;
    };
    hooks_.Warning = [this](const std::string& w) { warnings.push_back(w); };
  }
  // A page holding one module of a kind (a chart by default).
  TMyPanel& AddPage(const std::string& caption, int kind = kKindEasyGraph, int dispType = 3) {
    TMyPanel& page = pages_.AddPage(caption);
    auto& m = page.Add(std::make_unique<test::TRecordingLayoutModule>(kind));
    m.Layout.Settings.SetInteger("DispType", dispType);
    return page;
  }
  TPageShow& Show() {
    // Created on first use, so a test can still add hooks or change the context beforehand.
    // Afterwards the same object keeps the history and the last page name.
    if (!show_) show_ = std::make_unique<TPageShow>(pages_, context_, hooks_);
    return *show_;
  }

  TPageSystem pages_;
  TShowContext context_;
  TShowHooks hooks_;
  std::unique_ptr<TPageShow> show_;
  std::vector<int32_t> codeChanges;
  std::vector<std::pair<int32_t, int32_t>> periodChanges;
  std::vector<std::string> questions;
  std::vector<std::string> warnings;
};

// A switch stores the page being left, not the one shown. After 22 pages, 1 to 21 have been left,
// and the limit of 20 drops page 1, the oldest.
TEST_F(PageShowTest, HistoryKeepsTwentyPagesWithoutDuplicates) {
  for (int i = 1; i <= 22; ++i) AddPage("页" + std::to_string(i));
  for (int i = 1; i <= 22; ++i) Show().ShowPage("页" + std::to_string(i), false);
  // A reference into the one TPageShow, so it follows the later switches without being fetched
  // again.
  auto& history = Show().PageHistory;
  ASSERT_EQ(history.size(), 20u);
  EXPECT_EQ(history.front(), "页2");
  EXPECT_EQ(history.back(), "页21");
  // Back to page 5: the page being left (22) goes to the end.
  Show().ShowPage("页5", false);
  EXPECT_EQ(history.back(), "页22");
  Show().ShowPage("页22", false);
  // Page 5 was in the history already: it moves to the end instead of being added twice.
  EXPECT_EQ(std::count(history.begin(), history.end(), "页5"), 1);
  EXPECT_EQ(history.back(), "页5");
  // Back removes the last entry only.
  const size_t size = history.size();
  // The second argument marks a step back. The page being left is then not stored, otherwise going
  // back would only swap the last two pages.
  Show().ShowPage("页5", true);
  EXPECT_EQ(history.size(), size - 1);
  EXPECT_EQ(Show().LastPageName, "页5");
}

TEST_F(PageShowTest, ShowingMakesThePageCurrentAndTellsItsModules) {
  TMyPanel& quotes = AddPage("实时报价", kKindPricesGrid);
  TMyPanel& kline = AddPage("K线");
  auto& panel = kline.Add(std::make_unique<TLayoutPanel>(pages_));
  panel.Canfocusd = true;
  // The panel is focusable and has its place in the focus order, and is expected to become
  // ActivePanel once the page is shown.
  TPageSystem::AssignFocusOrder(panel, kline);
  // The first switch has no page being left.
  Show().ShowPage("K线", false);
  EXPECT_EQ(pages_.CurrentPage, &kline);
  EXPECT_TRUE(kline.Visible);
  EXPECT_FALSE(quotes.Visible);
  // Nothing was on screen before, so there is no page to remember.
  EXPECT_TRUE(Show().PageHistory.empty());
  EXPECT_EQ(Show().PageKind, 1);
  EXPECT_EQ(pages_.ActivePanel, &panel);
  // Child 0 is the recording module that AddPage put in, ahead of the panel added above.
  auto& chart = dynamic_cast<test::TRecordingLayoutModule&>(kline.Child(0));
  ASSERT_FALSE(chart.Received.empty());
  EXPECT_EQ(chart.Received[0].command, pcCodeChange);
  // The instrument is the 5 from SetUp: a page is told the current one even though it has not
  // changed.
  EXPECT_EQ(chart.Received[0].item.CodeIndex, 5);
  // Site name, three dashes, the display name from the context, two dashes, then the page.
  EXPECT_EQ(Show().Chrome.WindowCaption, "站点---行情--K线");
  EXPECT_TRUE(Show().Chrome.MinutePeriodItems);
  // "简易页面" shows the quotes page and is remembered as it.
  Show().ShowPage("简易页面", false);
  EXPECT_EQ(pages_.CurrentPage, &quotes);
  // The alias is resolved before it is stored, so a later return goes to the real page name.
  EXPECT_EQ(Show().LastPageName, "实时报价");
  EXPECT_TRUE(Show().Chrome.AutoPageShown);
  EXPECT_FALSE(Show().Chrome.UpDownShown);
  EXPECT_EQ(Show().PageHistory, (std::vector<std::string>{"K线"}));
}

// Both cases run with the set 800*600. The wording differs only by the size of the screen, so it
// cannot be taken from the set name.
TEST_F(PageShowTest, EmptyPageAsksWithTheWordingOfTheScreen) {
  const struct {
    int width, height;
    const char* question;
  } cases[] = {{1024, 600, "该页面[空页]没有设置！,需要设置吗？"},
               {800, 600, "该页面[空页]在当前分辨率800*600下没有设置！,需要设置吗？"}};
  pages_.AddPage("空页");
  for (const auto& c : cases) {
    context_.ScreenWidth = c.width;
    context_.ScreenHeight = c.height;
    context_.ScreenSetName = "800*600";
    questions.clear();
    // A fresh object for each case, so that no last page or history from the previous one plays a
    // part.
    TPageShow show(pages_, context_, hooks_);
    show.ShowPage("空页", false);
    EXPECT_EQ(questions, (std::vector<std::string>{c.question}));
    // Declining the question does not cancel the switch; the empty page is shown all the same.
    EXPECT_TRUE(pages_.CurrentPage->Visible);
  }
}

// With no pages at all there is nothing to fall back on. The call has to end with the warning and
// leave CurrentPage null.
TEST_F(PageShowTest, NoPageAtAllIsAnInstallationError) {
  Show().ShowPage("实时报价", false);
  EXPECT_EQ(warnings, (std::vector<std::string>{"程序安装错误，请重新安装！"}));
  EXPECT_EQ(pages_.CurrentPage, nullptr);
}

// The two sources follow different rules. In SelfPageInfo.Sel instrument and period are judged
// separately, so index 100 is skipped while period 2, 1 still applies. In SelfPageInfo.ini one
// unusable value, such as kind 9 or index -1, discards both.
TEST_F(PageShowTest, PageInstrumentAndPeriodFromItsOwnFiles) {
  const struct {
    const char* sel;   // "SelfPageInfo.Sel" in the layout folder, or null
    const char* info;  // "SelfPageInfo.ini" section, or null
    std::vector<int32_t> codes;
    std::vector<std::pair<int32_t, int32_t>> periods;
  } cases[] = {
      {"Codeindex=7\r\nKLinePeriodType=3\r\nKLinePeriodDay=5\r\n", nullptr, {7}, {{3, 5}}},
      {"Codeindex=7\r\nKLinePeriodType=9\r\nKLinePeriodDay=5\r\n", nullptr, {7}, {}},
      {"Codeindex=7\r\nKLinePeriodType=8\r\nKLinePeriodDay=5\r\n", nullptr, {7}, {}},
      {"Codeindex=100\r\nKLinePeriodType=2\r\nKLinePeriodDay=1\r\n", nullptr, {}, {{2, 1}}},
      {nullptr, "Codeindex=7\r\nKLinePeriodType=3\r\nKLinePeriodDay=5\r\n", {7}, {{3, 5}}},
      {nullptr, "Codeindex=7\r\nKLinePeriodType=9\r\nKLinePeriodDay=5\r\n", {}, {}},
      {nullptr, "Codeindex=-1\r\nKLinePeriodType=3\r\nKLinePeriodDay=5\r\n", {}, {}},
  };
  AddPage("我的页面");
  AddPage("K线");
  for (const auto& c : cases) {
    // Both sources are emptied for each case, or a record from the previous one would answer
    // instead. Removing a file that does not exist is no error here.
    folder_.Write("SelfPageInfo.ini", "");
    std::filesystem::remove(folder_.Path() / "模块" / "我的页面" / "1024X768" / "SelfPageInfo.Sel");
    if (c.sel) WriteGbk("模块/我的页面/1024X768/SelfPageInfo.Sel", std::string("[我的页面]\r\n") + c.sel);
    if (c.info) WriteGbk("SelfPageInfo.ini", std::string("[我的页面]\r\n") + c.info);
    codeChanges.clear();
    periodChanges.clear();
    // The page is already current from the second case on, so its record is read at each showing
    // and not only at a switch.
    Show().ShowPage("我的页面", false);
    // Exactly one of the two texts is set in each case, so the message shows the one in use.
    EXPECT_EQ(codeChanges, c.codes) << (c.sel ? c.sel : c.info);
    EXPECT_EQ(periodChanges, c.periods) << (c.sel ? c.sel : c.info);
  }
  // Built-in pages have none.
  WriteGbk("SelfPageInfo.ini", "[K线]\r\nCodeindex=7\r\nKLinePeriodType=3\r\nKLinePeriodDay=5\r\n");
  codeChanges.clear();
  Show().ShowPage("K线", false);
  EXPECT_TRUE(codeChanges.empty());
}

// Both pages may change the global period while shown. The values from before have to be put aside
// on entering and put back on leaving, or the next page would inherit them.
TEST_F(PageShowTest, ComparisonAndSystemPagesRestoreThePeriodOnLeaving) {
  AddPage("品种对照");
  AddPage("系统页面");
  AddPage("K线");
  std::vector<bool> comparison;
  hooks_.ComparisonWindow = [&](bool shown) { comparison.push_back(shown); };
  channel::CurrentPeriodKind = 5;
  channel::CurrentPeriodLength = 90;
  // Held in a global of the charts, apart from the channel period, so it has to be saved and
  // restored as well.
  charts::IntradayPeriodUnits = 90;
  Show().ShowPage("品种对照", false);
  EXPECT_TRUE(Show().ComparisonMode);
  EXPECT_FALSE(Show().Chrome.AnalysisPeriodMenu);
  // A comparison of 1-minute bars sets the charts' short period for its own charts.
  channel::CurrentPeriodKind = 6;
  charts::IntradayPeriodUnits = 30;
  Show().ShowPage("K线", false);
  EXPECT_EQ(channel::CurrentPeriodKind, 5);
  EXPECT_EQ(channel::CurrentPeriodLength, 90);
  EXPECT_EQ(charts::IntradayPeriodUnits, 90) << "the 3-minute chart left is a 3-minute chart again";
  EXPECT_FALSE(Show().ComparisonMode);
  // The hook is called once on entering the comparison and once on leaving it.
  EXPECT_EQ(comparison, (std::vector<bool>{true, false}));
  Show().ShowPage("系统页面", false);
  // The system page runs with period kind 0, and the switch after it brings back 5.
  EXPECT_EQ(channel::CurrentPeriodKind, 0);
  Show().ShowPage("K线", false);
  EXPECT_EQ(channel::CurrentPeriodKind, 5);
  EXPECT_EQ(charts::IntradayPeriodUnits, 90);
  // SetUp does not assign this global, so the test puts it to 30 itself before others run.
  charts::IntradayPeriodUnits = 30;
}

// The advert needs both a page name with 走势 and an intraday chart. IntradayChartPage is set for
// the user's own page with such a chart, but not for 当日走势.
TEST_F(PageShowTest, AdvertAndIntradayChartsByPage) {
  AddPage("当日走势", kKindEasyGraph, 0);
  AddPage("当日走势2", kKindPricesGrid);
  TMyPanel& other = AddPage("我的页面", kKindEasyGraph, 0);
  context_.ADFormPanel_CAP = "广告";
  Show().ShowPage("当日走势", false);
  EXPECT_TRUE(Show().Chrome.AdvertShown);
  EXPECT_EQ(Show().Chrome.AdvertText, "广告");
  EXPECT_FALSE(Show().IntradayChartPage);
  // "走势" in the name but no intraday chart: the advert stays hidden.
  Show().ShowPage("当日走势2", false);
  EXPECT_FALSE(Show().Chrome.AdvertShown);
  EXPECT_EQ(Show().PageKind, 2);
  Show().ShowPage("我的页面", false);
  EXPECT_FALSE(Show().Chrome.AdvertShown);
  EXPECT_TRUE(Show().IntradayChartPage);
  // Showing the page switches this setting on in the chart's own layout, where it was not set
  // before.
  EXPECT_TRUE(LayoutOf(other.Child(0))->Settings.ReadBool("NumbHoriz", false));
}

TEST_F(PageShowTest, NewsTypeBarIsBuiltOnceFromTheNewsTypes) {
  AddPage("新闻", kKindNewsList);
  WriteGbk("NewsType.ini", "[财经]\r\na=1\r\n[期货]\r\nb=2\r\n");
  // Section 3 gives the height of the bar, and section 2 the font of the strip of types, which
  // carries 2 as its tag.
  WriteGbk("NewsType_Cfg.ini", "[3]\r\nHeight=50\r\n[2]\r\nFontSize=12\r\n");
  Show().ShowPage("新闻", false);
  Show().ShowPage("新闻", false);
  TMyPanel& page = *pages_.CurrentPage;
  // The news list and one bar. Had the second showing built the bar again, there would be three
  // children.
  ASSERT_EQ(page.ChildCount(), 2u);
  auto& bar = dynamic_cast<TLayoutPanel&>(page.Child(1));
  EXPECT_EQ(bar.Layout.Height, 50);
  TLayoutModule* types = TPageShow::FindNewsTypeTabSet(page);
  ASSERT_NE(types, nullptr);
  EXPECT_EQ(types->Layout.Tag, 2);
  EXPECT_EQ(types->Layout.Settings.ReadInteger("FontSize", 0), 12);
  EXPECT_EQ(types->Layout.Height, 16);
  const auto& groups = dynamic_cast<TLayoutModule&>(bar.Child(0)).Layout;
  // The tabs are the section names in file order, after a fixed first entry for all news.
  EXPECT_EQ(groups.Tabs, (std::vector<std::string>{"全部新闻", "财经", "期货"}));
  EXPECT_FALSE(Show().Chrome.RefurbishShown);
  EXPECT_TRUE(Show().Chrome.NewsToolWindow);
}

// HelpContext holds the percentage. Heights are worked out from the outside in: 25 percent of 602
// is 150.5, rounded to 151, and 50 percent of that 151 is 75.5, rounded to 76.
TEST_F(PageShowTest, ResizeKeepsStoredHeightPercentages) {
  TMyPanel& page = AddPage("K线");
  auto& top = page.Add(std::make_unique<TLayoutPanel>(pages_));
  top.Layout.HelpContext = 25;
  auto& inner = top.Add(std::make_unique<TLayoutPanel>(pages_));
  inner.Layout.HelpContext = 50;
  auto& plain = page.Add(std::make_unique<TLayoutPanel>(pages_));
  plain.Layout.Height = 77;
  Show().ShowPage("K线", false);
  Show().ResizeCurrentPage(1000, 602);
  EXPECT_EQ(top.Layout.Height, 151);  // 150.5 to the nearest
  EXPECT_EQ(inner.Layout.Height, 76);
  // HelpContext is 0 here, which means a fixed height, so a resize leaves it alone.
  EXPECT_EQ(plain.Layout.Height, 77);
}

TEST_F(PageShowTest, APercentageIsOfTheHeightItsHolderGetsOnScreen) {
  // The K线 layout: a panel filling the page holds a chart and, at its bottom, a panel of
  // 30% for the volume chart; the filling panel stores no height of its own.
  TMyPanel& page = AddPage("K线");
  auto& side = page.Add(std::make_unique<TLayoutPanel>(pages_));
  side.Layout.Align = 4;
  side.Layout.Width = 240;
  auto& fill = page.Add(std::make_unique<TLayoutPanel>(pages_));
  // Align 5 takes what the other children leave, so the real height exists only once the page has
  // been laid out.
  fill.Layout.Align = 5;
  auto& header = fill.Add(std::make_unique<TLayoutModule>(kKindEasyGraph));
  header.Layout.Align = 1;
  header.Layout.Height = 100;
  fill.Add(std::make_unique<TLayoutModule>(kKindEasyGraph)).Layout.Align = 5;
  auto& volume = fill.Add(std::make_unique<TLayoutPanel>(pages_));
  volume.Layout.Align = 2;
  volume.Layout.Height = 200;
  volume.Layout.HelpContext = 30;
  Show().ShowPage("K线", false);
  Show().ResizeCurrentPage(1000, 600);
  // The height worked out for the filling panel is not written into its layout; it serves only as
  // the base for the children.
  EXPECT_EQ(fill.Layout.Height, 0);
  // Taken of the stored height, the result would be 0. Taken of the 500 left under the header, it
  // would be 150.
  EXPECT_EQ(volume.Layout.Height, 180);  // 30% of the 600 the filling panel gets
}

// The strip belongs to the system panel, not to the page, so it stays in view while pages change
// and has to be moved to the tab with the page's name, here from 0 to 1.
TEST_F(PageShowTest, TabStripsSelectThePageShown) {
  TMyPanel& system = pages_.AddSystemPanel();
  auto& strip = system.Add(std::make_unique<TLayoutModule>(kKindTabSet));
  strip.Layout.Tabs = {"实时报价", "K线"};
  strip.Layout.TabIndex = 0;
  AddPage("K线");
  Show().ShowPage("K线", false);
  EXPECT_EQ(strip.Layout.TabIndex, 1);
  EXPECT_EQ(strip.Layout.Tag, 0);
}

}  // namespace
}  // namespace qerno::mainwin

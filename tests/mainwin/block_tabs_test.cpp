/*
 * Checks the handlers behind the main window's tab strips, block menu, tool buttons and paging key
 * against a page system built in memory. The fixture writes block files to a temporary folder,
 * wires the handlers' callbacks to vectors, and puts strips and fake quote tables into panels. A
 * test then calls one handler and compares what the callbacks and the tables recorded with what
 * the strip now holds. Files and pages have to exist before the click, because the handlers look
 * them up by name at that moment.
 */
#include "mainwin/pages/block_tabs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mainwin/pages/chart_module.h"
#include "mainwin/pages/page_layout_store.h"
#include "mainwin/pages/page_model.h"
#include "support/temp_folder.h"

namespace qerno::mainwin {
namespace {

namespace fs = std::filesystem;

// A quote table as the handlers see it, recording what they asked.
class FakeTable : public TLayoutModule, public TBlockTable {
 public:
  FakeTable() : TLayoutModule(kKindPricesGrid) {}
  std::string BlockLayoutFile() const override { return file; }
  void SetBlockLayoutFile(const std::string& name) override { file = name; }
  void ReloadBlock() override { ++reloads; }
  int32_t TopRow() const override { return top; }
  int32_t VisibleRowCount() const override { return visible; }
  int32_t RowCount() const override { return rows; }
  void SetTopRow(int32_t row) override { top = row; }
  bool PageShown(int32_t, bool) override { return false; }
  // Keeps the command with its CodeIndex alone, since pcLoadBlock carries the number of the list
  // in that field.
  void PageCommand(int command, const TQuoteUpdateItem& item) override { commands.push_back({command, item.CodeIndex}); }

  std::string file = "0.自选.Sel";
  int reloads = 0;
  // Row 0 is the header, so 101 rows hold 100 quotes, or five screens of 20 with top rows 1, 21,
  // 41, 61 and 81.
  int32_t top = 1, visible = 20, rows = 101;
  std::vector<std::pair<int, int32_t>> commands;
};

// Wires the handlers to two named pages. Modules belong to the panel they are added to, so a
// reference to a strip or table ends with that panel's Clear.
class BlockTabsTest : public ::testing::Test {
 protected:
  BlockTabsTest() {
    for (const char* page : {"实时报价", "K线"}) pages_.AddPage(page);
    handlers_.Pages = &pages_;
    handlers_.ProgramFolder = folder_.Path();
    // Records the switch and also carries it out, so later steps see the new current page. Tests
    // that set their starting page call pages_.ShowPage directly, which keeps that switch out of
    // shown_.
    handlers_.ShowPage = [this](const std::string& page) {
      shown_.push_back(page);
      pages_.ShowPage(page);
    };
    // The prefix folds the flag into the text, so one comparison covers both the address and how
    // the block is shown.
    handlers_.ShowWebBlock = [this](const std::string& address, bool whole) {
      web_.push_back((whole ? "whole:" : "over:") + address);
    };
    handlers_.HideWebBlock = [this] { ++hides_; };
    handlers_.NewsTypeQuery = [this](const std::string& text) { news_.push_back(text); };
  }
  // Adds a strip whose TabType picks the handler's branch: 0 for block lists, 1 for pages, 2 for
  // quote blocks, 3 for news. An index of -1 means no tab is selected; any other must lie within
  // the tabs, as the lookup is not range checked.
  TLayoutModule& AddStrip(TMyPanel& panel, int tabType, std::vector<std::string> tabs, int32_t index) {
    auto& strip = panel.Add(std::make_unique<TLayoutModule>(kKindTabSet));
    strip.Layout.Settings.SetInteger("TabType", tabType);
    strip.Layout.Tabs = std::move(tabs);
    strip.Layout.TabIndex = index;
    // Reads the text from the strip because the parameter has been moved from by now. A test that
    // later changes TabIndex alone leaves this text as it was.
    strip.Layout.SelectedTab = index >= 0 ? strip.Layout.Tabs[static_cast<size_t>(index)] : "";
    return strip;
  }
  // Dereferences the lookup unchecked, which holds because the constructor added this page.
  TMyPanel& Quotes() { return *pages_.FindPage("实时报价"); }

  test::TempFolder folder_;
  // Declared before handlers_, which keeps its address, so the handlers are destroyed first.
  TPageSystem pages_;
  TBlockHandlers handlers_;
  std::vector<std::string> shown_, web_, news_;
  int hides_ = 0;
};

// The long file of zero bytes opens no web block. The short ones are read as text: an address in
// the first line is shown over the table, while "x" gives a whole web block with an empty address.
TEST_F(BlockTabsTest, BlockTabLoadsItsListOrShowsOnlyWebAddresses) {
  folder_.Write("cfg/1.列表.Sel", std::string(40596, '\0'));
  // The second line proves that the address ends at the line break and that no carriage return
  // stays attached to it.
  folder_.Write("cfg/1.网页.Sel", "https://example.com/block\r\nsecond line\r\n");
  folder_.Write("cfg/1.空.Sel", "x");
  const struct {
    const char* tab;
    std::vector<std::string> web;
  } cases[] = {
      {"1.列表", {}},
      {"1.网页", {"over:https://example.com/block"}},
      {"1.空", {"whole:"}},
      {"1.缺少", {}},  // a missing file reloads the table, which keeps what it shows
  };
  // A short block whose first line would run a program, hand the user's credentials to a
  // share or open a local file is not followed.
  const char* refused[] = {"C:\\Windows\\System32\\calc.exe", "file:///etc/passwd", "\\\\host\\share\\x",
                           "javascript:alert(1)", "http://", "https:///x", "http://a b"};
  for (const auto& c : cases) {
    pages_.ShowPage("实时报价");
    auto& strip = AddStrip(Quotes(), 0, {c.tab, "我的页面"}, 0);
    auto& table = Quotes().Add(std::make_unique<FakeTable>());
    web_.clear();
    TabSetClick(strip, handlers_);
    // The table's file is the tab's text plus ".Sel", so "1.列表" becomes "1.列表.Sel". It is set even
    // when no such file exists.
    EXPECT_EQ(table.file, std::string(c.tab) + ".Sel");
    EXPECT_EQ(table.reloads, 1) << c.tab;
    EXPECT_EQ(web_, c.web) << c.tab;
    // Another list than the menu's removes its tab.
    EXPECT_EQ(strip.Layout.Tabs, std::vector<std::string>{c.tab});
    EXPECT_EQ(strip.Layout.TabIndex, 0);
    // Empties the page so the next round has one strip and one table; otherwise the click could
    // act on the table of an earlier case.
    Quotes().Clear();
  }
  for (const char* address : refused) {
    folder_.Write("cfg/1.坏.Sel", std::string(address) + "\r\n");
    // Asks the reader directly as well, because an empty web_ after the click would look the same
    // for a missing file.
    EXPECT_EQ(ReadBlockFile(folder_.Path(), "1.坏.Sel").kind, TBlockFile::Kind::kRefusedWeb) << address;
    auto& strip = AddStrip(Quotes(), 0, {"1.坏"}, 0);
    Quotes().Add(std::make_unique<FakeTable>());
    web_.clear();
    TabSetClick(strip, handlers_);
    EXPECT_TRUE(web_.empty()) << address;
    Quotes().Clear();
  }
}

// The own-page tab only names its file in the table, without a reload, and stays in the strip,
// whereas a click on another list removes it.
TEST_F(BlockTabsTest, OwnPageTabSetsTheListAndStops) {
  pages_.ShowPage("实时报价");
  auto& strip = AddStrip(Quotes(), 0, {"1.列表", "我的页面"}, 1);
  auto& first = Quotes().Add(std::make_unique<FakeTable>());
  auto& second = Quotes().Add(std::make_unique<FakeTable>());
  TabSetClick(strip, handlers_);
  EXPECT_EQ(first.file, "我的页面.Sel");
  EXPECT_EQ(first.reloads, 0);
  EXPECT_EQ(second.file, "0.自选.Sel");  // the handler ended at the first table
  EXPECT_EQ(strip.Layout.Tabs.size(), 2u);
}

// The stored lists number "1.甲" as 0 and "2.乙" as 1, while the strip still has "1.甲" at position
// 1. Sending the position would load "2.乙", so the tab's text has to be looked up among the files.
TEST_F(BlockTabsTest, QuoteBlockTabLoadsTheListItNamesNotItsPosition) {
  folder_.Write("cfg/1.甲.Sel", "a");
  folder_.Write("cfg/2.乙.Sel", "b");
  folder_.Write("cfg/商品排名.Sel", "r");  // no dot in its name: never a stored list
  pages_.ShowPage("K线");
  // The table sits on the quote page and the strip on another, so the click has to switch pages
  // and address the tables there.
  auto& table = Quotes().Add(std::make_unique<FakeTable>());
  // Stored with the page while "0.旧" still existed: position 1 is now "2.乙".
  auto& strip = AddStrip(*pages_.FindPage("K线"), 2, {"0.旧", "1.甲", "3.丙"}, 1);
  TabSetClick(strip, handlers_);
  EXPECT_EQ(shown_, std::vector<std::string>{"实时报价"});
  ASSERT_EQ(table.commands.size(), 1u);
  EXPECT_EQ(table.commands[0], (std::pair<int, int32_t>{pcLoadBlock, 0}));  // "1.甲" is list 0
  // A tab whose list is gone loads nothing, rather than another list or one out of range.
  strip.Layout.TabIndex = 2;
  TabSetClick(strip, handlers_);
  EXPECT_EQ(table.commands.size(), 1u);
  // The ranking list by name: absent from the stored lists, so the tables get 65,535.
  ShowBlockByName(kRankingListName, handlers_);
  EXPECT_EQ(table.commands.back(), (std::pair<int, int32_t>{pcLoadBlock, 65535}));
}

// shown_ is the running tally: the first click adds its one entry, and the clicks after it must
// leave the count at one.
TEST_F(BlockTabsTest, PageAndNewsTabsAndTheirGuards) {
  pages_.ShowPage("实时报价");
  auto& pagesStrip = AddStrip(Quotes(), 1, {"K线"}, 0);
  TabSetClick(pagesStrip, handlers_);
  EXPECT_EQ(shown_, std::vector<std::string>{"K线"});
  pagesStrip.Layout.Tag = 3;  // a page strip with a tag does nothing
  TabSetClick(pagesStrip, handlers_);
  auto& news = AddStrip(Quotes(), 3, {"财经"}, 0);
  TabSetClick(news, handlers_);
  EXPECT_EQ(news_, std::vector<std::string>{"财经"});
  // No tab selected, an index beyond the tabs, an empty text, another tab type.
  auto& none = AddStrip(Quotes(), 1, {"K线", ""}, -1);
  TabSetClick(none, handlers_);
  none.Layout.TabIndex = 5;
  TabSetClick(none, handlers_);
  none.Layout.TabIndex = 1;
  TabSetClick(none, handlers_);
  // Index 0 is a valid tab with a page name, so the unknown type alone must stop this click.
  none.Layout.Settings.SetInteger("TabType", 7);
  none.Layout.TabIndex = 0;
  TabSetClick(none, handlers_);
  EXPECT_EQ(shown_.size(), 1u);
}

// The selection follows the text, not the position: "2.乙" moves from 1 to 2 when "0.新" goes in
// front, and becomes -1 once the new lists lack it. The hidden panel is refilled too, and the page
// strip keeps its tabs.
TEST_F(BlockTabsTest, ReloadRefillsBlockStripsInNestedPanelsKeepingTheSelectedList) {
  TMyPanel& nested = Quotes().AddPanel();
  nested.Visible = false;
  auto& block = AddStrip(nested, 0, {"1.甲", "2.乙"}, 1);
  auto& pagesStrip = AddStrip(Quotes(), 1, {"K线"}, 0);
  ReloadBlockTabs(Quotes(), {"0.新", "1.甲", "2.乙"});
  EXPECT_EQ(block.Layout.Tabs, (std::vector<std::string>{"0.新", "1.甲", "2.乙"}));
  EXPECT_EQ(block.Layout.TabIndex, 2);
  EXPECT_EQ(pagesStrip.Layout.Tabs, std::vector<std::string>{"K线"});
  ReloadBlockTabs(Quotes(), {"0.新"});
  EXPECT_EQ(block.Layout.TabIndex, -1);
}

TEST(PageItems, PositionPrefixIsStrippedWhateverItsDigits) {
  // A prefix is a dot, digits and a space. ".x 页" has no digits and ".5" no space, so both stay
  // whole, and ".3 a.b 页" loses its first part but keeps the later dot.
  const struct {
    const char* caption;
    const char* name;
  } cases[] = {{".3 自选页", "自选页"},   {".12 新闻", "新闻"},     {".123 我的页", "我的页"},
               {"新闻", "新闻"},          {".x 页", ".x 页"},       {"a.b", "a.b"},
               {".3 a.b 页", "a.b 页"}, {".5", ".5"}};
  for (const auto& c : cases) EXPECT_EQ(PageNameOfItem(c.caption), c.name) << c.caption;
}

// A known tag decides the page whatever the caption says, as with "报价" and tag 1. With tag -1 or
// the unknown 9 the caption itself is the name, less any position prefix. The US-line style needs
// both its caption and tag 2.
TEST(PageItems, ToolButtonsNameTheirPageAndTheUsLineButtonItsStyle) {
  const struct {
    const char* caption;
    int tag;
    const char* name;
    const char* style;
  } cases[] = {{"美国线", 2, "K线", "美国线"}, {"K线", 2, "K线", "K线"},   {"新闻", 0, "新闻", "K线"},
               {"报价", 1, "实时报价", "K线"}, {"走势", 3, "当日走势", "K线"}, {".12 新闻", -1, "新闻", "K线"},
               {"美国线", -1, "美国线", "K线"}, {"x", 9, "x", "K线"}};
  for (const auto& c : cases) {
    const TPageSwitch s = PageSwitchOf(c.caption, c.tag);
    EXPECT_EQ(s.Name, c.name) << c.caption;
    EXPECT_EQ(s.Style, c.style) << c.caption;
  }
}

TEST_F(BlockTabsTest, UsLineButtonSwitchesTheMainChartsAndTheKLineButtonSwitchesBack) {
  TMyPanel& page = *pages_.FindPage("K线");
  // Leaves ownership with the panel and returns a reference, so the test can read each chart's
  // settings after a switch.
  const auto addChart = [](TMyPanel& panel, bool mainPic, const char* set) -> TChartModule& {
    auto& chart = panel.Add(std::make_unique<TChartModule>());
    chart.Layout.Settings.SetBool("MainPic", mainPic);
    chart.Layout.Settings.SetString("ZBNAME", set);
    return chart;
  };
  TChartModule& side = addChart(page, false, "MACD");
  TChartModule& main = addChart(page, true, "K线");
  TChartModule& second = addChart(page, true, "K线");  // the walk of a panel ends at its first main chart
  TMyPanel& hidden = page.AddPanel();
  hidden.Visible = false;
  TChartModule& inHidden = addChart(hidden, true, "K线");
  TMyPanel& shown = page.AddPanel();
  TChartModule& inShown = addChart(shown, true, "K线");
  const auto sets = [&] {
    std::vector<std::string> out;
    for (TChartModule* c : {&side, &main, &second, &inHidden, &inShown}) {
      out.push_back(c->Layout.Settings.ReadString("ZBNAME", ""));
    }
    return out;
  };
  EXPECT_EQ(SwitchKLineStyle(page, "K线"), 0);  // K-line charts stay as they are
  // Two charts change: the page's first main chart and the one in the visible nested panel. The
  // side chart does not end the walk, as it is no main chart.
  EXPECT_EQ(SwitchKLineStyle(page, "美国线"), 2);
  EXPECT_EQ(sets(), (std::vector<std::string>{"MACD", "美国线", "K线", "K线", "美国线"}));
  EXPECT_EQ(SwitchKLineStyle(page, "K线"), 2);
  EXPECT_EQ(sets(), (std::vector<std::string>{"MACD", "K线", "K线", "K线", "K线"}));
}

TEST_F(BlockTabsTest, BlockMenuListsFoldersOnlyAndTheChosenBlockIsShownOnTheQuotePage) {
  EXPECT_TRUE(BlockMenuGroups(folder_.Path()).empty());  // no BK_CFG
  folder_.Write("BK_CFG/README", "a file without a dot is no group");
  folder_.Write("BK_CFG/x.txt", "");
  EXPECT_TRUE(BlockMenuGroups(folder_.Path()).empty());
  folder_.Write("BK_CFG/行业/银行.SEL", "a");
  folder_.Write("BK_CFG/行业/钢铁.SEL", "b");
  folder_.Write("BK_CFG/行业/说明.txt", "c");
  // A folder with a dot in its name makes no group, even though it holds a block file.
  folder_.Write("BK_CFG/a.b/x.SEL", "d");
  fs::create_directories(folder_.Path() / "BK_CFG" / "空");
  fs::create_directory_symlink(folder_.Path() / "cfg", folder_.Path() / "BK_CFG" / "链接");
  const auto groups = BlockMenuGroups(folder_.Path());
  ASSERT_EQ(groups.size(), 2u);
  // Names come in code point order: 空 (U+7A7A) before 行业 (U+884C), and below 钢铁 (U+94A2) before 银行
  // (U+94F6), although 银行 was written first.
  EXPECT_EQ(groups[0].Name, "空");
  EXPECT_TRUE(groups[0].Blocks.empty());
  EXPECT_EQ(groups[1].Name, "行业");
  ASSERT_EQ(groups[1].Blocks.size(), 2u);
  EXPECT_EQ(groups[1].Blocks[0].Caption, "钢铁");
  // The hint carries the block's full path, and the click below hands exactly that to the table as
  // its file.
  EXPECT_EQ(fs::path(groups[1].Blocks[0].Hint), folder_.Path() / "BK_CFG" / "行业" / "钢铁.SEL");

  pages_.ShowPage("K线");
  auto& strip = AddStrip(Quotes(), 0, {"1.甲"}, 0);
  auto& table = Quotes().Add(std::make_unique<FakeTable>());
  TMyPanel& nested = Quotes().AddPanel();
  auto& inner = nested.Add(std::make_unique<FakeTable>());
  BlockItemClick(groups[1].Blocks[0], handlers_);
  EXPECT_EQ(shown_, std::vector<std::string>{"实时报价"});
  EXPECT_EQ(strip.Layout.Tabs, (std::vector<std::string>{"1.甲", "我的页面"}));
  EXPECT_EQ(strip.Layout.TabIndex, 1);
  EXPECT_EQ(table.file, groups[1].Blocks[0].Hint);
  EXPECT_EQ(table.reloads, 1);
  EXPECT_EQ(inner.reloads, 0);  // nested panels are not touched
  // Again on the quote page: no page switch, and the tab is not added twice.
  BlockItemClick(groups[1].Blocks[1], handlers_);
  EXPECT_EQ(shown_.size(), 1u);
  EXPECT_EQ(strip.Layout.Tabs.size(), 2u);
}

TEST_F(BlockTabsTest, PagingStepsEveryTableAndLeavesShortTables) {
  TMyPanel& hidden = Quotes().AddPanel();
  hidden.Visible = false;
  auto& a = Quotes().Add(std::make_unique<FakeTable>());
  auto& b = hidden.Add(std::make_unique<FakeTable>());
  auto& headerOnly = Quotes().Add(std::make_unique<FakeTable>());
  headerOnly.rows = 1;
  a.top = 61;
  b.top = 81;
  // One screen is 20 rows: 61 + 20 = 81 still lies within the 101 rows, while 81 + 20 = 101 does
  // not, so that table returns to row 1. The hidden panel's table is stepped as well.
  ScrollQuoteTables(Quotes());
  EXPECT_EQ(a.top, 81);
  EXPECT_EQ(b.top, 1);
  EXPECT_EQ(headerOnly.top, 1);
}

}  // namespace
}  // namespace qerno::mainwin

/*
 * Checks the way of page layouts from a store into a module tree and back, for ini files below the
 * program folder and for the registry. A typical test writes a page list, then module entries, and
 * lets TPageLoader fill a TPageSystem whose layouts are read back. The list needs more than two
 * pages, or nothing is built. An entry's name is a number whose hundreds give the module kind, so
 * 700 and 701 are both panels. In the other direction BuildLayoutTree makes the tree that
 * ReplaceLayout stores.
 */
#include "mainwin/pages/page_layout_store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "mainwin/current_instrument.h"
#include "mainwin/page_layout_fixture.h"
#include "mainwin/pages/page_save.h"
#include "quotechannel/store/code_search.h"

namespace qerno::mainwin {
namespace {

namespace fs = std::filesystem;
using test_pages::At;
using test_pages::Names;
using test_pages::PageFolderTest;
using test_pages::Shape;

class LayoutLoadTest : public PageFolderTest {
 protected:
  // The module must carry a layout, since the pointer is dereferenced without a check; a path that
  // runs through something other than a panel throws.
  TModuleLayout& LayoutAt(TMyPanel& panel, std::initializer_list<size_t> path) {
    return *LayoutOf(At(panel, path));
  }
  TPageSystem pages_;
};

// A page with two charts, a label board and a nested panel holding a quote table, saved
// and loaded again through each store, keeps its shape and every stored value.
class RoundTripTest : public PageFolderTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RoundTripTest, PageComesBackWithItsModulesAndValues) {
  const bool fileStore = GetParam();
  std::unique_ptr<TLayoutStore> store;
  if (fileStore) {
    store = std::make_unique<TFileLayoutStore>(folder_.Path());
  } else {
    store = std::make_unique<TRegistryLayoutStore>();
  }
  // Three names are needed for the loader to accept the list.
  for (const char* name : {"system", "实时报价", "我的页面"}) ASSERT_TRUE(store->WritePageNumber(name, 0));

  TPageSystem before;
  TMyPanel& page = before.AddPage("我的页面");
  auto& chart = page.Add(std::make_unique<TLayoutModule>(kKindEasyGraph));
  chart.Layout.Settings.SetInteger("DispType", 3);
  chart.Layout.Settings.SetInteger("periodType", 5);
  chart.Layout.Settings.SetString("ZBNAME", "成交量");
  chart.Layout.Settings.SetInteger("MarketID", 42);
  chart.Layout.Align = 5;  // a chart always fills its panel
  // A second module of the same kind makes the saver number them: the charts become 0 and 1.
  page.Add(std::make_unique<TLayoutModule>(kKindEasyGraph)).Layout.Align = 5;
  auto& label = page.Add(std::make_unique<TLayoutModule>(kKindLabelGraph));
  label.Layout.Left = 12;
  label.Layout.Width = 240;
  label.Layout.Align = 4;
  auto& nested = page.Add(std::make_unique<TLayoutPanel>(before));
  nested.Layout.Align = 2;
  nested.Layout.Height = 150;
  nested.Canfocusd = false;
  auto& grid = nested.Add(std::make_unique<TLayoutModule>(kKindPricesGrid));
  grid.Layout.Settings.SetInteger("Gridtype", 2);
  grid.Layout.Settings.SetString("Titlename", "自选.dat");
  grid.Layout.Settings.SetInteger("NetLineColor", 0x123456);

  std::string error;
  // Names are the kind times 100 plus a running number within the kind: charts 0 and 1, label 100,
  // panel 700, and the quote table 400 inside it.
  auto tree = BuildLayoutTree(page, 1024, 600, fileStore, &error);
  ASSERT_TRUE(tree) << error;
  EXPECT_EQ(Names(*tree), "0 1 100 700(400)");
  // The set is named "1024*768" for both stores. On disk its folder is "1024X768", because an
  // asterisk cannot be part of a file name on Windows.
  ASSERT_TRUE(store->ReplaceLayout("我的页面", "1024*768", *tree, &error)) << error;

  TPageSystem after;
  // Loading goes into a second page system, so nothing checked below can be left over from the
  // tree that was saved.
  TPageLoader loader(after, *store, {});
  const auto result = loader.LoadPages();
  ASSERT_TRUE(result.Ok) << result.ErrorText;
  TMyPanel* loaded = after.FindPage("我的页面");
  ASSERT_NE(loaded, nullptr);
  // Text order of the entries: 0, 1, 100, 700.
  EXPECT_EQ(Shape(*loaded), "0 0 1 7(4)");
  const TModuleLayout& c = *LayoutOf(At(*loaded, {0}));
  // The fallbacks -1 and "?" differ from the saved values, so a key lost on the way shows up as a
  // failure.
  EXPECT_EQ(c.Settings.ReadInteger("DispType", -1), 3);
  EXPECT_EQ(c.Settings.ReadInteger("periodType", -1), 5);
  EXPECT_EQ(c.Settings.ReadString("ZBNAME", "?"), "成交量");
  EXPECT_EQ(c.Settings.ReadInteger("MarketID", -1), 42);
  EXPECT_EQ(c.Align, 5);
  EXPECT_EQ(c.PopupMenu, "popmnGraph");
  const TModuleLayout& l = *LayoutOf(At(*loaded, {2}));
  EXPECT_EQ(l.Left, 12);
  EXPECT_EQ(l.Width, 240);
  EXPECT_EQ(l.Align, 4);
  // The key is the path of the page's set followed by the entry name, here 100 for the first
  // label.
  EXPECT_EQ(l.PageKey, store->LayoutPath("我的页面", "1024*768") + "\\100");
  auto& panel = dynamic_cast<TMyPanel&>(At(*loaded, {3}));
  EXPECT_FALSE(panel.Canfocusd);
  EXPECT_EQ(LayoutOf(panel)->Height, 150);
  const TModuleLayout& g = *LayoutOf(At(*loaded, {3, 0}));
  EXPECT_EQ(g.Settings.ReadInteger("Gridtype", -1), 2);
  EXPECT_EQ(g.Settings.ReadString("Titlename", ""), "自选.dat");
  EXPECT_EQ(g.Settings.ReadInteger("NetLineColor", -1), 0x123456);
  // Keys the savers do not write come back with the loader's defaults.
  EXPECT_EQ(g.Settings.ReadInteger("RawFontColor", -1), 0xFFFF);
  EXPECT_EQ(g.Settings.ReadInteger("ScrollBars", 0), -1);

  // A second save of what was loaded writes the same tree.
  auto again = BuildLayoutTree(*loaded, 1024, 600, fileStore, &error);
  ASSERT_TRUE(again);
  ASSERT_EQ(Names(*again), Names(*tree));
  for (size_t i = 0; i < tree->Children.size(); ++i) {
    // Walks the values of the first tree, so a key written the first time must be present the
    // second time. The names were compared for the whole tree, the values here for the top level.
    for (const auto& [key, value] : tree->Children[i].Values.Items()) {
      EXPECT_EQ(again->Children[i].Values.Find(key)->AsText(), value.AsText()) << key;
    }
  }
}

// The parameter true selects the file store, false the registry.
INSTANTIATE_TEST_SUITE_P(BothStores, RoundTripTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Files" : "Registry"; });

// One bad value costs just itself: the module is still built, and each refused key reads as the
// default for its kind.
TEST_F(LayoutLoadTest, OutOfRangeValuesFallBackToTheirDefaults) {
  WritePageList("system=0\r\n实时报价=1\r\nK线=2\r\n");
  // Left does not fit into 32 bits, Width is negative, FontSize is no number, and Titlename tries
  // to leave its folder by a path.
  WriteModule("实时报价/1024X768", "400",
              "Align=7\r\nScrollBars=9\r\nGridLineType=5\r\nMarketID=-3\r\nLeft=99999999999\r\n"
              "FontSize=abc\r\nTitlename=../../etc/passwd\r\nWidth=-40\r\n");
  // A share of 150 percent is out of range and comes back as 0, while a share of 40 is kept in the
  // tests of special pages further down.
  WriteModule("实时报价/1024X768", "700", "BFB_H=150\r\nCanfocusd=0\r\n");
  WriteModule("实时报价/1024X768", "1100", "MarketID=99999\r\n");
  // The backslash makes the set name unusable, so it comes back empty. DispType is in range and
  // there to show that a valid key may stand beside the bad ones.
  WriteModule("实时报价/1024X768", "0", "periodType=8\r\nZBNAME=a\\b\r\nDispType=3\r\n");
  TFileLayoutStore store(folder_.Path());
  TPageLoader loader(pages_, store, {});
  ASSERT_TRUE(loader.LoadPages().Ok);
  TMyPanel& page = *pages_.FindPage("实时报价");
  // Entries are sorted as text, not by number, so the order is 0, 1100, 400, 700.
  ASSERT_EQ(Shape(page), "0 11 4 7()");
  const TModuleLayout& chart = LayoutAt(page, {0});
  EXPECT_EQ(chart.Settings.ReadInteger("periodType", -1), 0);
  EXPECT_EQ(chart.Settings.ReadString("ZBNAME", "?"), "");
  EXPECT_EQ(LayoutAt(page, {1}).Settings.ReadInteger("MarketID", -1), 16);
  const TModuleLayout& grid = LayoutAt(page, {2});
  EXPECT_EQ(grid.Align, 0);
  EXPECT_EQ(grid.Left, 0);
  EXPECT_EQ(grid.Width, 0);
  EXPECT_EQ(grid.Settings.ReadInteger("ScrollBars", 0), -1);
  EXPECT_EQ(grid.Settings.ReadInteger("GridLineType", 0), -1);
  EXPECT_EQ(grid.Settings.ReadInteger("MarketID", -1), -1);  // not a key of the quote table
  EXPECT_EQ(grid.Settings.ReadInteger("FontSize", 0), -1);
  EXPECT_EQ(grid.Settings.ReadString("Titlename", ""), "Config.dat");
  EXPECT_EQ(LayoutAt(page, {3}).HelpContext, 0);
}

TEST_F(LayoutLoadTest, RegistryValuesOfTheWrongKindReadAsDefaults) {
  {
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKey("\\software\\qnsoft\\模块", true));
    reg.WriteInteger("system", 0);
    reg.WriteInteger("实时报价", 1);
    reg.WriteString("K线", "2");  // a text where a number belongs: a page without number
  }
  {
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKey("\\software\\qnsoft\\模块\\实时报价\\1024*768\\500", true));
    // A text in place of a number is not converted: MarketID reads as its default 11 and not as
    // 30, and Left as 0 and not as 7.
    reg.WriteString("MarketID", "30");
    // This one has the right kind, so the flag is taken over as false although its neighbours are
    // refused.
    reg.WriteInteger("ShowName", 0);
    reg.WriteString("Left", "7");
  }
  TRegistryLayoutStore store;
  // Page order by number; the page without a number (-1) comes first.
  EXPECT_EQ(store.ReadPageList(), (std::vector<std::string>{"K线", "system", "实时报价"}));
  TPageLoader loader(pages_, store, {});
  ASSERT_TRUE(loader.LoadPages().Ok);
  const TModuleLayout& ticks = LayoutAt(*pages_.FindPage("实时报价"), {0});
  EXPECT_EQ(ticks.Settings.ReadInteger("MarketID", -1), 11);
  EXPECT_FALSE(ticks.Settings.ReadBool("ShowName", true));
  EXPECT_EQ(ticks.Left, 0);
  EXPECT_EQ(ticks.Align, 5);
}

TEST_F(LayoutLoadTest, StrayAndUnknownEntriesSkipOnlyThemselves) {
  WritePageList("system=0\r\n实时报价=1\r\nK线=2\r\n");
  const std::string set = "K线/1024X768";
  // The names are written out of order on purpose of the shape check: sorted as text, the usable
  // ones come back as 100, 1000, 400, 700, 701.
  for (const char* name : {"abc", "-100", "1300", "1200", "100", "1000", "400"}) WriteModule(set, name, "");
  // Without a folder of children the panel is still built, just empty.
  WriteModule(set, "700", "Canfocusd=1\r\n");  // its folder is missing
  WriteModule(set, "701", "Canfocusd=1\r\n");
  WriteModule(set, "701/0", "DispType=3\r\n");
  TFileLayoutStore store(folder_.Path());
  TPageLoader loader(pages_, store, {});
  const auto result = loader.LoadPages();
  ASSERT_TRUE(result.Ok);
  TMyPanel& page = *pages_.FindPage("K线");
  // "100" and "1000" are kinds 1 and 10; "1200" is skipped as the Parts say, "1300"
  // skips itself only, the names that are not numbers are logged.
  EXPECT_EQ(Shape(page), "1 10 4 7() 7(0)");
  EXPECT_EQ(result.Warnings.size(), 3u);
  // The empty nested panel still takes its focus number, before the one loaded after it.
  EXPECT_EQ(dynamic_cast<TMyPanel&>(At(page, {3})).FocusNumber, 0);
  EXPECT_EQ(dynamic_cast<TMyPanel&>(At(page, {4})).FocusNumber, 1);
  EXPECT_EQ(page.FocusCount, 2);
}

// Saving a page whose load was incomplete would delete the module that could not be read, so the
// store has to refuse the replacement as a whole.
TEST_F(LayoutLoadTest, ASavedLayoutWithAModuleFileNotReadIsNeverReplaced) {
  WritePageList("system=0\r\n实时报价=1\r\nK线=2\r\n");
  WriteModule("K线/1024X768", "100", "");
  WriteModule("K线/1024X768", "700", "Canfocusd=1\r\n");
  // A module file larger than a read takes, inside the nested panel.
  const std::string big = "DispType=3\r\nFormula=" + std::string(kMaxModuleFileBytes, 'x') + "\r\n";
  // The formula alone is as long as the limit, so the section line and the other key push the file
  // over it.
  WriteModule("K线/1024X768", "700/0", big);
  TFileLayoutStore store(folder_.Path());
  TPageLoader loader(pages_, store, {});
  const auto result = loader.LoadPages();
  ASSERT_TRUE(result.Ok);
  TMyPanel& page = *pages_.FindPage("K线");
  // The label and the panel are there, but the panel is empty because its one module was too large
  // to read.
  EXPECT_EQ(Shape(page), "1 7()");
  std::string error;
  // Building the tree succeeds, for the page in memory is in order. The refusal has to come from
  // the store, which still finds the file that was not read.
  auto tree = BuildLayoutTree(page, 1024, 600, true, &error);
  ASSERT_TRUE(tree) << error;
  // The page built without that module is not saved over it.
  EXPECT_FALSE(store.ReplaceLayout("K线", "1024*768", *tree, &error));
  EXPECT_NE(error.find("0.ini"), std::string::npos) << error;
  // WriteModule put the section line in front, so it belongs to the expected text. The refused
  // save must leave the file as it was.
  EXPECT_EQ(ReadUtf8("模块/K线/1024X768/700/0.ini"), "[0]\r\n" + big);
  EXPECT_TRUE(fs::exists(folder_.Path() / "模块" / "K线" / "1024X768" / "100.ini"));
}

TEST_F(LayoutLoadTest, LinksAreNeverEntered) {
  WritePageList("system=0\r\n实时报价=1\r\nK线=2\r\n");
  const fs::path set = folder_.Path() / "模块" / "K线" / "1024X768";
  WriteModule("K线/1024X768", "700", "");
  WriteModule("K线/1024X768", "701", "");
  WriteModule("elsewhere", "400", "");
  // The link points back at the set that contains it, so entering it would find 700 again inside
  // 700 without end.
  fs::create_directory_symlink(set, set / "700");                       // a loop
  fs::create_directory_symlink(folder_.Path() / "模块" / "elsewhere", set / "701");  // outside
  fs::create_symlink(folder_.Path() / "模块" / "elsewhere" / "400.ini", set / "402.ini");
  TFileLayoutStore store(folder_.Path());
  TPageLoader loader(pages_, store, {});
  ASSERT_TRUE(loader.LoadPages().Ok);
  // Both panels come up empty, and the linked 402.ini adds no quote table beside them.
  EXPECT_EQ(Shape(*pages_.FindPage("K线")), "7() 7()");
}

TEST_F(LayoutLoadTest, PageListMenusAndWizardEntries) {
  // The same page is listed twice with different numbers.
  WritePageList("system=0\r\n实时报价=1\r\nK线=2\r\n实时报价=3\r\n");
  TFileLayoutStore store(folder_.Path());
  TPageLoader loader(pages_, store, {});
  ASSERT_TRUE(loader.LoadPages().Ok);
  // The duplicate is loaded once; "system" holds position 0 and becomes plSystem.
  EXPECT_EQ(loader.PageNames, (std::vector<std::string>{"system", "实时报价", "K线"}));
  EXPECT_EQ(loader.PageNameIndex, 2);
  ASSERT_EQ(loader.PageMenu.size(), 2u);
  EXPECT_EQ(loader.PageMenu[0].Caption, ".1 实时报价");
  EXPECT_EQ(loader.PageMenu[0].Hint, "实时报价");
  // Page positions are entered from slot 10 on, so position 1 lands in slot 11.
  EXPECT_EQ(channel::WizardEntries[11].Code, ".1");
  EXPECT_EQ(channel::WizardEntries[11].Name, "实时报价");
  EXPECT_EQ(channel::WizardEntries[3].Name, "热键   F3");
  EXPECT_FALSE(loader.ComparisonItemsShown);
  ASSERT_EQ(pages_.Form().ChildCount(), 3u);
  EXPECT_EQ(pages_.Form().Child(0).Name, "plSystem");
  EXPECT_TRUE(pages_.Form().Child(0).Visible);
  EXPECT_FALSE(pages_.Form().Child(1).Visible);
}

TEST_F(LayoutLoadTest, TooShortPageListsBuildNothing) {
  const struct {
    bool fileStore;
    const char* text;
  } cases[] = {{true, "配置文件损坏，请重新安装本程序"}, {false, "注册表损坏，请重新安装本程序"}};
  // Two pages are one too few for the file store; the registry is left without a page list.
  WritePageList("system=0\r\n实时报价=1\r\n");
  for (const auto& c : cases) {
    TFileLayoutStore files(folder_.Path());
    TRegistryLayoutStore registry;
    // The two stores are different classes, so one branch is cast to the base; the conditional can
    // then give a reference to either.
    TLayoutStore& store = c.fileStore ? static_cast<TLayoutStore&>(files) : registry;
    TPageSystem pages;
    TPageLoader loader(pages, store, {});
    const auto result = loader.LoadPages();
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.ErrorTitle, "初始化错误");
    EXPECT_EQ(result.ErrorText, c.text);
    // A refused list must leave the form empty, with no half-built pages behind.
    EXPECT_EQ(pages.Form().ChildCount(), 0u);
  }
}

TEST_F(LayoutLoadTest, WizardEntriesOfTwelvePagesAndThirtyOneSets) {
  std::string list;
  // No page is called "system" here, so position 0 counts as an ordinary page. Of the twelve,
  // positions 0 to 9 fill the main menu.
  for (int p = 0; p < 12; ++p) list += "页" + std::to_string(p) + "=" + std::to_string(p) + "\r\n";
  WritePageList(list);
  TLayoutContext context;
  for (int k = 0; k < 31; ++k) context.IndicatorSetFiles.push_back("指标" + std::to_string(k));
  // The table is process-wide and may hold entries from earlier tests; it is cleared so that the
  // check of slot 0 means something.
  channel::WizardEntries = {};
  TFileLayoutStore store(folder_.Path());
  TPageLoader loader(pages_, store, context);
  ASSERT_TRUE(loader.LoadPages().Ok);
  const auto& e = channel::WizardEntries;
  // Pages start at slot 10 and indicator sets at slot 20. Pages 10 and 11 therefore reach slots 20
  // and 21, where the pages win over sets 0 and 1. Set 2 follows in slot 22, and set 29 in slot
  // 49.
  EXPECT_EQ(e[20].Code, ".10");
  EXPECT_EQ(e[21].Name, "页11");
  EXPECT_EQ(e[22].Code, "*2");
  EXPECT_EQ(e[49].Name, "指标29");
  EXPECT_EQ(e[0].Code, "");
  // Positions 10 and 11 go into "定制页面" in the file store.
  EXPECT_EQ(loader.PageMenu.size(), 10u);
  ASSERT_EQ(loader.SpecialMenu.size(), 2u);
  EXPECT_EQ(loader.SpecialMenu[1].Caption, ".11 页11");
}

TEST_F(LayoutLoadTest, ReloadBuildsOnlyTheNewPages) {
  WritePageList("system=0\r\n实时报价=1\r\nK线=2\r\n");
  TFileLayoutStore store(folder_.Path());
  TPageLoader loader(pages_, store, {});
  ASSERT_TRUE(loader.LoadPages().Ok);
  // The three known pages stay in the list, so the reload has to tell them from the two new ones.
  WritePageList("system=0\r\n实时报价=1\r\nK线=2\r\n新页=3\r\n另一页=4\r\n");
  WriteModule("新页/1024X768", "400", "");
  ASSERT_TRUE(loader.ReloadPages().Ok);
  EXPECT_EQ(pages_.Form().ChildCount(), 5u);
  EXPECT_EQ(Shape(*pages_.FindPage("新页")), "4");
  int systemPanels = 0;
  // The list says "system" while the built panel is called plSystem. A reload that compared just
  // those names would build it a second time.
  for (size_t i = 0; i < pages_.Form().ChildCount(); ++i) systemPanels += pages_.Form().Child(i).Name == "plSystem";
  EXPECT_EQ(systemPanels, 1);
  EXPECT_EQ(loader.PageMenu.back().Caption, ".4 另一页");
  // Nothing new: nothing built.
  ASSERT_TRUE(loader.ReloadPages().Ok);
  EXPECT_EQ(pages_.Form().ChildCount(), 5u);
}

TEST_F(LayoutLoadTest, ASpecialPageSavedBesideTheRegistryIsAddedAlone) {
  {
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKey("\\software\\qnsoft\\模块", true));
    for (int i = 0; i < 3; ++i) reg.WriteInteger(i == 0 ? "system" : i == 1 ? "实时报价" : "K线", i);
  }
  TRegistryLayoutStore registry;
  TPageLoader loader(pages_, registry, {});
  ASSERT_TRUE(loader.LoadPages().Ok);
  // The file list also names a page the registry does not have; it must not come along when the
  // special page is added.
  WritePageList("system=0\r\n文件页=1\r\n专用页=2\r\n");
  WriteModule("专用页/1024X768", "700", "BFB_H=40\r\n");
  TFileLayoutStore files(folder_.Path());
  EXPECT_TRUE(loader.AddSavedPage("专用页", files));
  // A page that is already there is refused, and so is the next one, which the file list does not
  // name.
  EXPECT_FALSE(loader.AddSavedPage("专用页", files));
  EXPECT_FALSE(loader.AddSavedPage("不在列表", files));
  EXPECT_EQ(loader.PageNames, (std::vector<std::string>{"system", "实时报价", "K线", "专用页"}));
  EXPECT_EQ(pages_.FindPage("文件页"), nullptr);
  TMyPanel* page = pages_.FindPage("专用页");
  ASSERT_NE(page, nullptr);
  // Read as the file store keeps it.
  EXPECT_EQ(LayoutOf(At(*page, {0}))->HelpContext, 40);
  // The caption uses the page's position among the loaded names, 3, and not its number 2 in the
  // file list.
  EXPECT_EQ(loader.PageMenu.back().Caption, ".3 专用页");
}

TEST_F(LayoutLoadTest, ASpecialPageListedInTheRegistryComesBackFromTheFilesAtTheNextStart) {
  {
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKey("\\software\\qnsoft\\模块", true));
    const char* names[] = {"system", "实时报价", "K线", "专用页"};
    for (int i = 0; i < 4; ++i) reg.WriteInteger(names[i], i);
  }
  WritePageList("system=0\r\n专用页=21\r\n");
  WriteModule("专用页/1024X768", "700", "BFB_H=40\r\n");
  TRegistryLayoutStore registry;
  TLayoutContext context;
  // The folder gives a loader working on the registry its way to the files. The registry lists the
  // special page but holds no modules for it.
  context.ProgramFolder = folder_.Path();
  TPageLoader loader(pages_, registry, context);
  ASSERT_TRUE(loader.LoadPages().Ok);
  TMyPanel* page = pages_.FindPage("专用页");
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->ChildCount(), 1u);
  // The value from the file proves where the page was read from.
  EXPECT_EQ(LayoutOf(At(*page, {0}))->HelpContext, 40);
  // Pages the registry holds keep being read from the registry alone.
  EXPECT_EQ(pages_.FindPage("K线")->ChildCount(), 0u);
}

TEST_F(LayoutLoadTest, TabStripsTakeTheirTabsAndAValidSelection) {
  WritePageList("system=0\r\n实时报价=1\r\nK线=2\r\n");
  // Index 1 is valid with two tabs and selects "K线". Index 5 of the next strip is beyond the tabs
  // and falls back to 0.
  WriteModule("system/1024X768", "900", "TabType=1\r\nSelIndex=1\r\n");
  WriteModule("system/1024X768", "901", "TabType=1\r\nSelIndex=5\r\n");
  TFileLayoutStore store(folder_.Path());
  TPageLoader loader(pages_, store, {});
  ASSERT_TRUE(loader.LoadPages().Ok);
  TMyPanel& system = dynamic_cast<TMyPanel&>(pages_.Form().Child(0));
  const TModuleLayout& a = LayoutAt(system, {0});
  // The tabs are the loaded pages in order, without the system page that holds the strip.
  EXPECT_EQ(a.Tabs, (std::vector<std::string>{"实时报价", "K线"}));
  EXPECT_EQ(a.SelectedTab, "K线");
  EXPECT_EQ(LayoutAt(system, {1}).TabIndex, 0);
}

// Both pages hold a tab strip, and just the TabType tells them apart: 0 makes a block page, 1 does
// not.
TEST_F(LayoutLoadTest, OnlyAStripOfBlockListsMakesABlockPage) {
  WritePageList("system=0\r\n实时报价=1\r\nK线=2\r\n");
  WriteModule("实时报价/1024X768", "900", "TabType=0\r\n");
  WriteModule("K线/1024X768", "900", "TabType=1\r\n");
  TFileLayoutStore store(folder_.Path());
  TPageLoader loader(pages_, store, {});
  ASSERT_TRUE(loader.LoadPages().Ok);
  EXPECT_TRUE(HoldsBlockTabStrip(*pages_.FindPage("实时报价")));
  EXPECT_FALSE(HoldsBlockTabStrip(*pages_.FindPage("K线")));
}

TEST_F(LayoutLoadTest, FirstStartImportsTheRegistryFileOnce) {
  // The section paths in the file carry the full root name, and the numbers are dwords in
  // hexadecimal.
  WriteGbk("qerno.reg",
           "[HKEY_CURRENT_USER\\software\\qnsoft\\模块]\r\n\"system\"=dword:00000000\r\n"
           "\"实时报价\"=dword:00000001\r\n\"K线\"=dword:00000002\r\n"
           "[HKEY_CURRENT_USER\\software\\qnsoft\\模块\\K线\\1024*768\\0]\r\n\"DispType\"=dword:00000003\r\n"
           "\"ZBNAME\"=\"K线\"\r\n");
  std::vector<std::string> splash;
  EXPECT_TRUE(ImportRegistryOnFirstStart(folder_.Path(), [&](const std::string& s) { splash.push_back(s); }));
  EXPECT_EQ(splash, (std::vector<std::string>{"正在导入注册表文件，请稍候...", "注册表文件导入完毕"}));
  // The page list is in the registry by now, so the second call does nothing and returns false.
  EXPECT_FALSE(ImportRegistryOnFirstStart(folder_.Path(), {}));
  TRegistryLayoutStore store;
  TPageLoader loader(pages_, store, {});
  ASSERT_TRUE(loader.LoadPages().Ok);
  // With the registry store the menu item has no hint, while the file store sets it to the page
  // name.
  EXPECT_TRUE(loader.PageMenu[0].Hint.empty());
  const TModuleLayout& chart = LayoutAt(*pages_.FindPage("K线"), {0});
  EXPECT_EQ(chart.Settings.ReadString("ZBNAME", ""), "K线");
  EXPECT_EQ(chart.Settings.ReadInteger("DispType", 0), 3);
}

// A name has to survive as a key of an ini list: "=" would end the key, a leading "[" would open a
// section, a leading ";" would start a comment, and outer blanks would be lost. A bracket further
// in, as in "x[1]", does no harm.
TEST(PageNames, WhatAPageListCanHoldBack) {
  const struct {
    const char* name;
    bool ok;
  } cases[] = {{"我的页面", true}, {"", false},     {"a=b", false}, {"[x", false}, {";x", false},
               {" x", false},     {"x ", false},   {"a/b", false}, {"a\\b", false}, {"..", false},
               {"x[1]", true},    {"a*b", false},  {"a?", false},  {"a\"b", false}, {"a<b>", false},
               {"a|b", false},    {"CON", false},  {"con.ini", false}, {"LPT1.txt", false},
               {"COM0", true},    {"CONSOLE", true}, {".", false}};
  for (const auto& c : cases) EXPECT_EQ(IsStorablePageName(c.name), c.ok) << c.name;
}

TEST(PageNames, NamesThatAreNoFolderWhereverTheLayoutsTravel) {
  // A page name becomes a folder: device names answer in every folder, a trailing dot is
  // dropped, and the reserved characters are no file name at all.
  const struct {
    const char* name;
    bool ok;
  } cases[] = {{"CON", false},   {"con.ini", false}, {"Lpt1", false},  {"COM9.txt", false}, {"NUL ", false},
               {"aux.", false},  {"CONIN$", false},  {"a*b", false},   {"a?b", false},      {"a\"b", false},
               {"a<b", false},   {"a>b", false},     {"a|b", false},   {"x.", false},       {".", false},
               {"a:b", false},   {"CONSOLE", true},  {"COM10", true},  {"abc.old", true},   {"1024X768", true}};
  // Names that merely begin like a device are fine: "CONSOLE" is another word, and "COM10" has two
  // digits where the devices have one. A device name with an extension is refused.
  for (const auto& c : cases) EXPECT_EQ(IsStorablePageName(c.name), c.ok) << c.name;
  // The folders are found without regard to ASCII case: "k线" is the built-in page's.
  EXPECT_TRUE(IsBuiltInPageName("K线"));
  EXPECT_TRUE(IsBuiltInPageName("k线"));
  EXPECT_TRUE(IsBuiltInPageName("完全k线"));
  // The whole name is compared, so a longer name that starts with a built-in one stays free.
  EXPECT_FALSE(IsBuiltInPageName("K线2"));
}

// The next number is one above the highest, but 20 is left out: after 0, 3 and 20 comes 4, and
// after 19 comes 21. Pages without a number count as -1, so they lead to 0. Above 2147483647 there
// is no next number.
TEST(PageNumbers, NewNumbersSkipTwentyAndNeverWrap) {
  const struct {
    std::vector<int32_t> numbers;
    std::optional<int32_t> next;
  } cases[] = {{{}, 0},           {{-1, -1}, 0},         {{0, 3, 20}, 4},
               {{19}, 21},        {{2147483646}, 2147483647}, {{2147483647}, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(NextPageNumber(c.numbers), c.next);
}

TEST(ModuleNumbers, OnlyDecimalDigitsWithin32Bits) {
  EXPECT_EQ(ModuleNumber("0"), 0);
  EXPECT_EQ(ModuleNumber("1000"), 1000);
  EXPECT_EQ(ModuleNumber("2147483647"), 2147483647);
  // Signs, blanks and exponents are refused although common number parsers accept some of them,
  // and 2147483648 is one above the largest 32-bit value.
  for (const char* bad : {"", "-1", "+1", "1e3", "2147483648", "99999999999", " 1"}) {
    EXPECT_FALSE(ModuleNumber(bad)) << bad;
  }
}

}  // namespace
}  // namespace qerno::mainwin

/*
 * Drives the page editor against a page tree in memory and reads back the tree's shape, the stored
 * layouts and the calls made to the hooks. A test sets a target with SetPopupComponent and runs a
 * command with a tag, or calls an editor method directly. The target is set anew before a further
 * Run, because a finished command forgets it. Shapes are compared as text of module kinds, where 7
 * is a panel, 8 a splitter and 10 the label of a fresh page. Instrument count and current
 * instrument are process-wide, so the fixture restores them.
 */
#include "mainwin/pages/page_edit.h"

#include "charts/drawn_lines.h"
#include "mainwin/pages/chart_module.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "mainwin/page_layout_fixture.h"
#include "mainwin/pages/page_layout_store.h"
#include "platform/ini_file.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::mainwin {
namespace {

using test_pages::At;
using test_pages::PageFolderTest;
using test_pages::Shape;
using C = TPageEditCommand;

// The cast to a reference throws std::bad_cast when the path ends at something other than a panel,
// so a wrong path ends the test instead of yielding a null pointer.
TMyPanel& PanelAt(TMyPanel& root, std::initializer_list<size_t> path) {
  return dynamic_cast<TMyPanel&>(At(root, path));
}

// Collects depth first, so the charts of a nested panel stand where that panel stands among its
// siblings. In a chart stack this gives the outermost chart first and the innermost last, which
// the index checks rely on.
std::vector<TPageModule*> Charts(TMyPanel& root) {
  std::vector<TPageModule*> out;
  std::function<void(TMyPanel&)> walk = [&](TMyPanel& p) {
    for (size_t i = 0; i < p.ChildCount(); ++i) {
      TPageModule& m = p.Child(i);
      if (auto* nested = dynamic_cast<TMyPanel*>(&m)) walk(*nested);
      if (m.Kind() == kKindEasyGraph) out.push_back(&m);
    }
  };
  walk(root);
  return out;
}

// An absent key reads as "", the same as a stored empty text.
std::string Setting(TPageModule& m, const char* key) { return LayoutOf(m)->Settings.ReadString(key, ""); }
// The fallback -99 is a value no test expects, so a missing key cannot pass for a stored 0.
int32_t Integer(TPageModule& m, const char* key) { return LayoutOf(m)->Settings.ReadInteger(key, -99); }

// A page shown on a 400 × 301 area holding one client-aligned panel with a module.
class PageEditTest : public PageFolderTest {
 protected:
  void SetUp() override {
    PageFolderTest::SetUp();
    ShowFreshPage("编辑");
    // The height is odd on purpose of the checks: half of 301 has to come out as 150, while half
    // of 400 is exactly 200.
    editor_.SetPageArea({0, 0, 400, 301});
    savedCodeCount_ = channel::CodeCount;
    savedCode_ = channel::CurrentCodeIndex;
  }
  // Adds to the same page system, so pages from earlier calls stay on the form; page_ and inner_
  // then point at the newest page. A test that loops over cases calls this to start from an
  // unsplit panel.
  void ShowFreshPage(const std::string& caption) {
    page_ = &pages_.AddPage(caption);
    pages_.ShowPage(caption);
    auto panel = std::make_unique<TLayoutPanel>(pages_);
    panel->Layout.Align = kAlignClient;
    panel->Canfocusd = true;
    // Ownership moves to the page here, and inner_ is a borrowed pointer to the panel inside it.
    inner_ = &page_->Add(std::move(panel));
    inner_->AddPlaceholder(kKindSimpleLabel);
  }
  // Restores the process-wide channel values before the folder fixture ends, so the next test
  // starts from the counts it would have had anyway.
  void TearDown() override {
    channel::CodeCount = savedCodeCount_;
    channel::CurrentCodeIndex = savedCode_;
    PageFolderTest::TearDown();
  }
  TPageEditHooks Hooks() {
    TPageEditHooks hooks;
    hooks.PageChanged = [this] { ++changes_; };
    hooks.RequestNewsMenu = [this] { ++newsRequests_; };
    hooks.EditModeChanged = [this](bool on) { modes_.push_back(on); };
    hooks.SetAside = [this](TPageModule& m) { setAside_.push_back(&m); };
    return hooks;
  }
  // The focus numbers of the page's panels in tree order; -1 for one that takes none.
  std::vector<int32_t> FocusNumbers() {
    // A panel's number is pushed before the walk goes below it. For a split panel the list
    // therefore starts with the outer panel and then gives the two halves: -1, 0, 1.
    std::vector<int32_t> out;
    std::function<void(TMyPanel&)> walk = [&](TMyPanel& p) {
      for (size_t i = 0; i < p.ChildCount(); ++i) {
        if (auto* nested = dynamic_cast<TMyPanel*>(&p.Child(i))) {
          out.push_back(nested->Canfocusd ? nested->FocusNumber : -1);
          walk(*nested);
        }
      }
    };
    walk(*page_);
    return out;
  }

  TPageSystem pages_;
  // Hooks() runs here while the counters declared further down are not yet initialised. That works
  // because the lambdas just keep this and touch the counters when called. pages_ must stay
  // declared above, since it is passed in.
  TPageEditor editor_{pages_, Hooks()};
  TMyPanel* page_ = nullptr;
  TMyPanel* inner_ = nullptr;
  int changes_ = 0;
  int newsRequests_ = 0;
  std::vector<TPageModule*> setAside_;
  std::vector<bool> modes_;
  int32_t savedCodeCount_ = 0;
  int32_t savedCode_ = -1;
};

// Direction 1 puts the parts one above the other and direction 0 side by side; the last argument 2
// asks for halves. On 400 × 301 the first part becomes 400 × 150 or 200 × 301.
TEST_F(PageEditTest, SplitMovesTheModulesIntoTheFirstPartOfTheGivenSize) {
  struct Case {
    int direction;
    int32_t firstAlign;
    int32_t firstWidth, firstHeight;
    int32_t splitterAlign;
  };
  for (const Case& c : {Case{1, kAlignTop, 400, 150, kAlignTop}, Case{0, kAlignLeft, 200, 301, kAlignLeft}}) {
    SCOPED_TRACE(c.direction);
    ShowFreshPage("分割" + std::to_string(c.direction));
    ASSERT_TRUE(editor_.SplitPanel(*inner_, c.direction, 2));
    // The label (10) has moved into the first part, the splitter (8) sits between, and the second
    // part is an empty panel.
    EXPECT_EQ(Shape(*inner_), "7(10) 8 7()");
    EXPECT_FALSE(inner_->Canfocusd);
    const TModuleLayout& first = *LayoutOf(inner_->Child(0));
    EXPECT_EQ(first.Align, c.firstAlign);
    EXPECT_EQ(first.Width, c.firstWidth);
    EXPECT_EQ(first.Height, c.firstHeight);
    EXPECT_EQ(first.PopupMenu, kPageEditMenuName);
    EXPECT_EQ(LayoutOf(inner_->Child(1))->Align, c.splitterAlign);
    EXPECT_EQ(Integer(inner_->Child(1), "color"), 0xC0C0C0);
    EXPECT_EQ(LayoutOf(inner_->Child(2))->Align, kAlignClient);
    EXPECT_EQ(PanelAt(*inner_, {2}).Caption, kEmptyPanelCaption);
    // The split panel gave up its focus number; the two halves take 0 and 1.
    EXPECT_EQ(FocusNumbers(), (std::vector<int32_t>{-1, 0, 1}));
    EXPECT_EQ(page_->FocusCount, 2);
  }
  const int before = changes_;
  // Direction 2 is neither of the two known ones: the split is refused, and a refusal must not
  // report a page change.
  EXPECT_FALSE(editor_.SplitPanel(*inner_, 2, 2));
  EXPECT_EQ(changes_, before);
}

TEST_F(PageEditTest, MergeKeepsThePanelsModulesAndFreesTheOtherPart) {
  ASSERT_TRUE(editor_.SplitPanel(*inner_, 1, 2));
  TMyPanel& second = PanelAt(*inner_, {2});
  second.AddPlaceholder(kKindPricesGrid);
  // The part that is about to be freed is made the active panel, so the merge has to clear that
  // pointer as well.
  pages_.ActivePanel = &second;
  ASSERT_TRUE(editor_.MergePanel(PanelAt(*inner_, {0})));
  EXPECT_EQ(Shape(*inner_), "10");
  EXPECT_EQ(pages_.ActivePanel, nullptr);  // it went with the second part
  // The split left the outer panel without focus and gave it to the halves, so the count falls
  // from 2 to 0 when they go; the merged panel does not take a number back.
  EXPECT_EQ(page_->FocusCount, 0);
}

TEST_F(PageEditTest, TheFormAndItsPagesAreNeverMergedEmptiedOrHidden) {
  const size_t formChildren = pages_.Form().ChildCount();
  EXPECT_FALSE(editor_.MergePanel(*page_));
  editor_.SetPopupComponent(&pages_.Form());
  EXPECT_FALSE(editor_.Run(C::kDelete));
  // The target is set again so that this refusal comes from the form being the target and not from
  // an empty one.
  editor_.SetPopupComponent(&pages_.Form());
  EXPECT_FALSE(editor_.Run(C::kChart, 2));
  editor_.SetPopupComponent(page_);
  EXPECT_FALSE(editor_.Run(C::kHide));
  EXPECT_EQ(pages_.Form().ChildCount(), formChildren);
  EXPECT_EQ(Shape(*page_), "7(10)");
  EXPECT_TRUE(page_->Visible);
}

TEST_F(PageEditTest, ACommandForgetsItsTargetAndAFreedTargetIsLeftAlone) {
  ASSERT_TRUE(editor_.SplitPanel(*inner_, 1, 2));
  editor_.SetPopupComponent(&PanelAt(*inner_, {0}));
  ASSERT_TRUE(editor_.Run(C::kMerge));
  EXPECT_EQ(editor_.PopupComponent(), nullptr);
  // The short-cut of 上下分割 right after the merge: no target, nothing happens.
  EXPECT_FALSE(editor_.Run(C::kSplitTopBottom));
  EXPECT_EQ(Shape(*inner_), "10");

  // A menu opened on a part that another command freed meanwhile.
  ASSERT_TRUE(editor_.SplitPanel(*inner_, 1, 2));
  // The merge below keeps the first part and frees this one. The editor still has it as the popup
  // target, so Run must notice that it is gone before touching it.
  editor_.SetPopupComponent(&PanelAt(*inner_, {2}));
  ASSERT_TRUE(editor_.MergePanel(PanelAt(*inner_, {0})));
  EXPECT_FALSE(editor_.Run(C::kSplitLeftRight));
  EXPECT_EQ(Shape(*inner_), "10");
}

// Run reports whether the flag really changed, and the count moves with it. From 2 after the
// split: allowing again leaves 2, forbidding gives 1, forbidding again leaves 1, allowing gives 2.
TEST_F(PageEditTest, FocusCountFollowsRealChangesOnly) {
  ASSERT_TRUE(editor_.SplitPanel(*inner_, 1, 2));
  TMyPanel& first = PanelAt(*inner_, {0});
  struct Step {
    bool allow;
    bool changed;
    int32_t count;
  };
  for (const Step& s : {Step{true, false, 2}, Step{false, true, 1}, Step{false, false, 1}, Step{true, true, 2}}) {
    editor_.SetPopupComponent(&first);
    EXPECT_EQ(editor_.Run(C::kFocus, s.allow ? 1 : 0), s.changed);
    EXPECT_EQ(page_->FocusCount, s.count);
  }
  EXPECT_EQ(FocusNumbers(), (std::vector<int32_t>{-1, 0, 1}));
}

// A tag of n gives n + 1 charts, so tag 1 gives two and tag 4 gives five. Tag 99 ends up with the
// same five charts as tag 4, and tag 0 is refused. Charts beyond the third carry no set name.
TEST_F(PageEditTest, ChartStacksHoldTagPlusOneChartsAndNameTheFirstThreeSets) {
  struct Case {
    int tag;
    std::vector<std::string> sets;
  };
  for (const Case& c : {Case{1, {"K线", "成交量"}}, Case{2, {"K线", "成交量", "持仓量"}},
                        Case{4, {"K线", "成交量", "持仓量", "", ""}}, Case{99, {"K线", "成交量", "持仓量", "", ""}}}) {
    SCOPED_TRACE(c.tag);
    // From the second round on, the panel still holds the previous stack. The exact chart count
    // below shows that the command replaces the content and does not add to it.
    editor_.SetPopupComponent(inner_);
    ASSERT_TRUE(editor_.Run(C::kChartStack, c.tag));
    const auto charts = Charts(*inner_);
    ASSERT_EQ(charts.size(), c.sets.size());
    for (size_t i = 0; i < charts.size(); ++i) {
      EXPECT_EQ(Setting(*charts[i], "ZBNAME"), c.sets[i]);
      EXPECT_EQ(Integer(*charts[i], "DispType"), 3);
      // Charts are listed from the outside in, so index 0 is the outermost chart, the one marked
      // as main picture.
      EXPECT_EQ(Integer(*charts[i], "MainPic"), i == 0 ? 1 : 0);
      // Only the innermost chart fills its panel and shows the time axis.
      EXPECT_EQ(Integer(*charts[i], "NumbHoriz"), i + 1 == charts.size() ? 1 : 0);
    }
    EXPECT_TRUE(inner_->Canfocusd);
  }
  editor_.SetPopupComponent(inner_);
  EXPECT_FALSE(editor_.Run(C::kChartStack, 0));
}

TEST_F(PageEditTest, ChartStackPartsKeepAHeightOnATinyPanel) {
  editor_.SetPageArea({0, 0, 400, 2});
  // Five charts share a height of 2, so an equal share would round down to 0. The first part is
  // still expected to get a height of 1.
  ASSERT_TRUE(editor_.FillChartStack(*inner_, 4));
  EXPECT_EQ(LayoutOf(inner_->Child(0))->Height, 1);
}

TEST_F(PageEditTest, SingleChartShowsSlot14OnlyWhenTheCodeTableHasIt) {
  // Slot 14 needs a count of at least 15. With 20 codes it is taken; with 14 the last slot is 13,
  // so the chart stays on instrument 3, and the same holds for 5 codes.
  for (const auto& [count, code] : {std::pair{20, 14}, std::pair{14, 3}, std::pair{5, 3}}) {
    // Each case starts from instrument 3 in focus: a chart that takes an instrument makes
    // it the one in focus.
    channel::CurrentCodeIndex = 3;
    channel::CodeCount = count;
    editor_.SetPopupComponent(inner_);
    ASSERT_TRUE(editor_.Run(C::kChart, 1));
    ASSERT_EQ(Charts(*inner_).size(), 1u);
    EXPECT_EQ(Integer(*Charts(*inner_)[0], "MarketID"), code) << count;
  }
}

TEST_F(PageEditTest, ANewKLineChartTakesTheTimeAxisFromTheOthers) {
  ASSERT_TRUE(editor_.SplitPanel(*inner_, 1, 2));
  editor_.SetPopupComponent(&PanelAt(*inner_, {0}));
  ASSERT_TRUE(editor_.Run(C::kChart, 2));
  editor_.SetPopupComponent(&PanelAt(*inner_, {2}));
  ASSERT_TRUE(editor_.Run(C::kChart, 5));
  const auto charts = Charts(*inner_);
  ASSERT_EQ(charts.size(), 2u);
  // The upper part comes first in the tree, so charts[0] is the older chart. It had the time axis
  // to itself until the chart in the lower part was made.
  EXPECT_EQ(Integer(*charts[0], "NumbHoriz"), 0);
  EXPECT_EQ(Integer(*charts[1], "NumbHoriz"), 1);
  EXPECT_EQ(Setting(*charts[1], "ZBNAME"), "成交量");
}

TEST_F(PageEditTest, QuoteTablesTakeTheirModeAndTheBlockTabs) {
  folder_.Write("cfg/自选.Sel", "");
  folder_.Write("cfg/期货.Sel", "");
  // Tabs come from the .Sel files in cfg, so this file must not add a third tab.
  folder_.Write("cfg/other.txt", "");
  editor_.SetPopupComponent(inner_);
  // Switched off first, so that the check after the command shows that the command itself lets the
  // panel take focus.
  inner_->Canfocusd = false;
  ASSERT_TRUE(editor_.Run(C::kQuoteTable, 1));
  ASSERT_EQ(Shape(*inner_), "4 9");
  EXPECT_EQ(Integer(inner_->Child(0), "Gridtype"), 4);
  EXPECT_EQ(Integer(inner_->Child(0), "MixDisp"), 1);
  EXPECT_TRUE(inner_->Canfocusd);
  const TModuleLayout& tabs = *LayoutOf(inner_->Child(1));
  EXPECT_EQ(tabs.Align, kAlignBottom);
  ASSERT_EQ(tabs.Tabs.size(), 2u);
  // Compared with the first tab instead of a fixed name, which leaves the order of the two files
  // open.
  EXPECT_EQ(tabs.SelectedTab, tabs.Tabs[0]);

  // Tags 2, 3 and 4 give the modes 2, 0 and 1, and the tab strip of tag 1 is gone from the shape.
  // The tag is thus not the mode.
  for (const auto& [tag, mode] : {std::pair{2, 2}, std::pair{3, 0}, std::pair{4, 1}}) {
    editor_.SetPopupComponent(inner_);
    ASSERT_TRUE(editor_.Run(C::kQuoteTable, tag));
    ASSERT_EQ(Shape(*inner_), "4");
    EXPECT_EQ(Integer(inner_->Child(0), "Gridtype"), mode);
  }
  editor_.SetPopupComponent(inner_);
  EXPECT_FALSE(editor_.Run(C::kQuoteTable, 5));  // no item carries it
  EXPECT_EQ(Shape(*inner_), "4");
}

TEST_F(PageEditTest, ANewsListKeepsTheLastTwentyHeadlinesAndAsksForTheNewsMenu) {
  // The headline list of the news library, as far as the editor reaches it: the lines it
  // is given.
  struct THeadlineList : TLayoutModule {
    THeadlineList() : TLayoutModule(kKindNewsList) {}
    void ReloadHeadlines(const std::vector<std::string>& lines) override { Headlines = lines; }
    std::vector<std::string> Headlines;
  };
  // The factory builds the local type above, so that the test can cast the module back and look at
  // the lines it received.
  RegisterLayoutModuleKind(kKindNewsList, [](int, TPageSystem&) { return std::make_unique<THeadlineList>(); });
  // A failed ASSERT leaves the function early. The destructor still runs then, so the factory for
  // this local type does not stay registered for later tests.
  struct TUnregister {
    ~TUnregister() { RegisterLayoutModuleKind(kKindNewsList, nullptr); }
  } unregister;
  std::string dir;
  for (int i = 0; i < 25; ++i) dir += "line" + std::to_string(i) + "\r\n";
  folder_.Write("News/Dir.txt", dir);
  editor_.SetPopupComponent(inner_);
  ASSERT_TRUE(editor_.Run(C::kNewsList));
  ASSERT_EQ(Shape(*inner_), "9 2");
  auto& list = dynamic_cast<THeadlineList&>(inner_->Child(1));
  ASSERT_EQ(list.Headlines.size(), 20u);
  EXPECT_EQ(list.Headlines.front(), "line5");
  EXPECT_EQ(Integer(inner_->Child(0), "TabType"), 3);
  EXPECT_EQ(newsRequests_, 1);
}

TEST_F(PageEditTest, CutAndPasteNeverPutAPanelInsideItself) {
  ASSERT_TRUE(editor_.SplitPanel(*inner_, 1, 2));
  TMyPanel* second = &PanelAt(*inner_, {2});
  pages_.ActivePanel = second;
  // Pages, the page shown and the form are not modules.
  EXPECT_FALSE(editor_.CutModule(page_));
  EXPECT_FALSE(editor_.CutModule(&pages_.Form()));
  // Both cuts above were refused, so there is nothing to paste yet.
  EXPECT_FALSE(editor_.PasteModule());

  ASSERT_TRUE(editor_.CutModule(inner_));
  EXPECT_EQ(pages_.ActivePanel, nullptr);  // it was cut with its panel
  EXPECT_EQ(setAside_, std::vector<TPageModule*>{inner_});  // the view hides what it shows
  EXPECT_EQ(Shape(*page_), "");
  // The cut cleared the active panel, and the module lands on the page shown.
  ASSERT_TRUE(editor_.PasteModule());
  EXPECT_EQ(Shape(*page_), "7(7(10) 8 7())");
  // The pointer taken before the cut is still good: the module itself was moved out and back, not
  // rebuilt.
  EXPECT_EQ(inner_->Parent, page_);
  EXPECT_FALSE(editor_.PasteModule());

  // A second cut lets the first go; the paste brings the second.
  ASSERT_TRUE(editor_.CutModule(&PanelAt(*inner_, {0})));
  // With the first part cut, the splitter has moved up to position 0. Cutting it leaves one empty
  // panel, and pasting the splitter there gives "7(8)"; the first part is no longer available.
  ASSERT_TRUE(editor_.CutModule(&inner_->Child(0)));  // the splitter
  pages_.ActivePanel = &PanelAt(*inner_, {0});
  ASSERT_TRUE(editor_.PasteModule());
  EXPECT_EQ(Shape(*inner_), "7(8)");
}

TEST_F(PageEditTest, NewsFontStepsStopAtTheirBoundsAndWriteOnlyForTabSets) {
  const auto cfg = folder_.Path() / kNewsTypeCfgFile;
  // The page holds no tab set yet, so the step must not even create the settings file.
  StepNewsFonts(*page_, false, cfg);
  EXPECT_FALSE(std::filesystem::exists(cfg));

  auto holder = std::make_unique<TLayoutPanel>(pages_);
  holder->Layout.Tag = 3;
  holder->Layout.Height = 40;
  TLayoutPanel& bar = page_->Add(std::move(holder));
  auto tabs = std::make_unique<TLayoutModule>(kKindTabSet);
  tabs->Layout.Tag = 2;
  tabs->Layout.Height = 16;
  tabs->Layout.Settings.SetInteger("FontSize", 9);
  TLayoutModule& strip = bar.Add(std::move(tabs));
  // Thirty steps down are more than the size of 9 can give, so the last ones have to stop at the
  // lower bound.
  for (int i = 0; i < 30; ++i) StepNewsFonts(*page_, false, cfg);
  EXPECT_EQ(strip.Layout.Settings.ReadInteger("FontSize", 0), kMinNewsFontSize);
  EXPECT_EQ(strip.Layout.Height, kMinTabHeight);
  // The holding panel shrinks by as much as the strip did, not by a step of its own.
  EXPECT_EQ(bar.Layout.Height, 40 - (16 - kMinTabHeight));
  platform::IniFile ini(cfg);
  // Sections are named after the modules' tags: 2 is the tab set and 3 the panel around it.
  EXPECT_EQ(ini.ReadInteger("2", "FontSize", 0), kMinNewsFontSize);
  EXPECT_EQ(ini.ReadInteger("2", "Height", 0), kMinTabHeight);
  EXPECT_EQ(ini.ReadInteger("3", "Height", 0), bar.Layout.Height);
  StepNewsFonts(*page_, true, cfg);
  EXPECT_EQ(ini.ReadInteger("2", "FontSize", 0), kMinNewsFontSize + 1);
}

// Loading "K线" changes a main chart that shows "美国线" and leaves one showing "MACD" alone, while
// loading another set such as "成交量" replaces "MACD".
TEST_F(PageEditTest, TheKLineSetReplacesOnlyTheAmericanLineSet) {
  struct Case {
    const char* shown;
    const char* loaded;
    const char* after;
  };
  for (const Case& c : {Case{"美国线", "K线", "K线"}, Case{"MACD", "K线", "MACD"}, Case{"MACD", "成交量", "成交量"}}) {
    TMyPanel& panel = page_->AddPanel();
    auto chart = std::make_unique<TLayoutModule>(kKindEasyGraph);
    chart->Layout.Settings.SetBool("MainPic", true);
    chart->Layout.Settings.SetString("ZBNAME", c.shown);
    TLayoutModule& main = panel.Add(std::move(chart));
    auto other = std::make_unique<TLayoutModule>(kKindEasyGraph);
    other->Layout.Settings.SetBool("MainPic", true);
    other->Layout.Settings.SetString("ZBNAME", "美国线");
    TLayoutModule& second = panel.Add(std::move(other));
    LoadSetIntoMainCharts(panel, c.loaded);
    EXPECT_EQ(Setting(main, "ZBNAME"), c.after) << c.shown << " " << c.loaded;
    EXPECT_EQ(Setting(second, "ZBNAME"), "美国线");  // the walk of a panel stops at its first
  }
}

TEST_F(PageEditTest, ARightClickEditsTheInnermostPanelThatCarriesTheMenu) {
  ASSERT_TRUE(editor_.SplitPanel(*inner_, 1, 2));
  // The halves meet near height 150, so a click at height 10 falls into the first part and one at
  // 250 into the second.
  EXPECT_EQ(editor_.EditTargetAt(10, 10), &inner_->Child(0));
  EXPECT_EQ(editor_.EditTargetAt(10, 250), &inner_->Child(2));
  // A panel of a loaded layout that takes no focus passes the click on.
  auto plain = std::make_unique<TLayoutPanel>(pages_);
  plain->Layout.Align = kAlignClient;
  TLayoutPanel& nested = PanelAt(*inner_, {2}).Add(std::move(plain));
  // The nested panel covers the whole second part, so the same click now hits it first and must be
  // handed up to the panel around it.
  nested.Canfocusd = false;
  EXPECT_EQ(editor_.EditTargetAt(10, 250), &inner_->Child(2));
  pages_.CurrentPage->Visible = false;
  EXPECT_EQ(editor_.EditTargetAt(10, 10), nullptr);
}

TEST_F(PageEditTest, LeavingAndEnteringTheModeAreSingleSteps) {
  editor_.TogglePageEditMode();
  EXPECT_TRUE(editor_.PageEditMode());
  editor_.SetPopupComponent(inner_);
  EXPECT_TRUE(editor_.Run(C::kLeave));
  EXPECT_FALSE(editor_.PageEditMode());
  editor_.TogglePageEditMode();
  EXPECT_TRUE(editor_.PageEditMode());
  // One entry for each change of mode: on by the toggle, off by the leave command, on again by the
  // toggle.
  EXPECT_EQ(modes_, (std::vector<bool>{true, false, true}));
}

TEST_F(PageEditTest, AViewRectangleFromAnotherChartReachesEveryChartWhenItHoldsNumbers) {
  const auto bytes = [](std::array<long double, 4> values) {
    std::array<std::byte, 40> out{};
    // Each value takes 10 bytes in extended format without padding, so the four stand at offsets
    // 0, 10, 20 and 30 of the 40 bytes.
    for (size_t i = 0; i < 4; ++i) std::memcpy(out.data() + i * 10, charts::ToExtended(values[i]).data(), 10);
    return out;
  };
  const auto good = ViewRectFromBytes(bytes({-5, 95, 1.5L, 7}));
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, (charts::TViewRect{-5, 95, 1.5L, 7}));
  // Exponent bits all set: an infinity (mantissa 8000...) or a NaN (C000...).
  for (const uint8_t top : {0x80, 0xC0}) {
    auto bad = bytes({0, 1, 0, 1});
    const uint8_t raw[10] = {0, 0, 0, 0, 0, 0, 0, top, 0xFF, 0x7F};
    // Overwrites the second of the four values. A single value that is no number is enough to
    // refuse the whole rectangle.
    std::memcpy(bad.data() + 10, raw, sizeof raw);
    EXPECT_FALSE(ViewRectFromBytes(bad)) << int{top};
  }

  auto& first = inner_->Add(std::make_unique<TChartModule>(&pages_));
  // One chart sits directly in the panel and one a level deeper, so the rectangle has to travel
  // down the tree to reach both.
  auto& nested = inner_->AddPanel();
  auto& second = nested.Add(std::make_unique<TChartModule>(&pages_));
  for (TChartModule* chart : {&first, &second}) chart->Graph.ZoomTime = 0;
  SetPageViewRect(*page_, *good);
  EXPECT_EQ(first.Graph.ViewRect, *good);
  EXPECT_EQ(second.Graph.ViewRect, *good);
}

}  // namespace
}  // namespace qerno::mainwin

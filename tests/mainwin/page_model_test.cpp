/*
 * Exercises a live TPageSystem: how panels get focus numbers and become active, which module kinds
 * a broadcast command reaches, how a walk copes with a page that changes under it, and how streams
 * are loaded. Tests build a page of panels and placeholder modules, broadcast a command, then read
 * what the placeholders stored in Received or reported through OnCommand. A null root stands for
 * the current page, so ShowPage has to come before such a broadcast for modules to be reached.
 * Activation loops back through the command target: the page system sends mcResetPanels to
 * ResetTarget, which broadcasts pcResetPanels over the form. channel::AppClosing outlives a test,
 * so the fixture lowers it on both sides of each one.
 */
#include "mainwin/pages/page_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

#include "mainwin/main_command_codes.h"
#include "quotechannel/store/program_files.h"

namespace qerno::mainwin {
namespace {

// Routes mcResetPanels the way the main window does, and counts it.
struct ResetTarget : TMainCommandTarget {
  explicit ResetTarget(TPageSystem& p) : pages(p) {}
  void SendMainCommand(int command, int64_t) override {
    commands.push_back(command);
    // Re-enters the page system while SetActive is still running. The root is the form, not the
    // current page, so active panels on other visible pages are reset as well.
    if (command == mcResetPanels) pages.BroadcastPageCommand(&pages.Form(), pcResetPanels, {});
  }
  TPageSystem& pages;
  // Commands other than mcResetPanels are recorded too, so an empty list proves that nothing at
  // all was sent to the main window.
  std::vector<int> commands;
};

class PageModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    channel::AppClosing = false;
    // Without a target, activating a panel would have no route to pcResetPanels and the previously
    // active panel would keep its Active flag.
    pages_.SetMainCommandTarget(&target_);
  }
  // Runs even when an ASSERT leaves a test early, so a raised flag can't silence the broadcasts of
  // the next test.
  void TearDown() override { channel::AppClosing = false; }

  // A page with three focusable nested panels (0, 1, 2 in loading order) and one that
  // can't take the focus; each panel holds a chart.
  TMyPanel& PageWithPanels() {
    TMyPanel& page = pages_.AddPage("K线");
    for (int i = 0; i < 4; ++i) {
      // Only i == 1 can't take the focus, so child indexes 0, 2 and 3 carry the focus numbers 0, 1
      // and 2. Tests address panels by child index, not by focus number.
      TMyPanel& panel = page.AddPanel(i != 1);
      panel.AddPlaceholder(kKindEasyGraph);
      // Called for the unfocusable panel too; that call must neither use up a number nor raise the
      // page's FocusCount.
      TPageSystem::AssignFocusOrder(panel, page);
    }
    pages_.ShowPage("K线");
    return page;
  }
  // The cast to a reference throws std::bad_cast when the child is not a panel, so a wrong index
  // fails the test instead of reading an unrelated object.
  static TMyPanel& PanelAt(TMyPanel& page, size_t i) { return dynamic_cast<TMyPanel&>(page.Child(i)); }

  TPageSystem pages_;
  // Declared after pages_ because it is built from a reference to it.
  ResetTarget target_{pages_};
};

TEST_F(PageModelTest, FocusNumbersHaveNoGapsAndSkipPanelsThatCannotFocus) {
  TMyPanel& page = PageWithPanels();
  EXPECT_EQ(page.FocusCount, 3);
  EXPECT_EQ(PanelAt(page, 0).FocusNumber, 0);
  // Child 2 gets number 1, not 2: the count moves on only for panels that can take the focus.
  EXPECT_EQ(PanelAt(page, 2).FocusNumber, 1);
  EXPECT_EQ(PanelAt(page, 3).FocusNumber, 2);
}

TEST_F(PageModelTest, ClearingAPageForgetsAnActivePanelInsideIt) {
  TMyPanel& page = PageWithPanels();
  TMyPanel& nested = PanelAt(page, 2).AddPanel(true);
  nested.SetActive(true);
  // An ASSERT, because the checks below mean nothing unless the nested panel really became the
  // active one.
  ASSERT_EQ(pages_.ActivePanel, &nested);
  PanelAt(page, 0).Clear();  // another branch: the active panel stays
  EXPECT_EQ(pages_.ActivePanel, &nested);
  // The active panel sits two levels down, so clearing has to look through the whole subtree and
  // not just at the direct children. ActivePanel is a bare pointer and would otherwise still point
  // at a panel the page has given up. From here on, nested must not be used.
  page.Clear();
  EXPECT_EQ(page.ChildCount(), 0u);
  EXPECT_EQ(pages_.ActivePanel, nullptr);
}

TEST_F(PageModelTest, NextPanelCyclesThroughTheFocusOrder) {
  TMyPanel& page = PageWithPanels();
  // From no active panel: number 0; then 1, 2 and back to 0. The panel that can't take
  // the focus is never chosen.
  const size_t expected[] = {0, 2, 3, 0, 2};
  // The wanted values are child indexes. Five steps cover the start from no active panel, one full
  // round, the wrap from number 2 (child 3) to number 0 (child 0), and one step beyond it.
  for (size_t want : expected) {
    pages_.BroadcastPageCommand(nullptr, pcNextPanel, {});
    ASSERT_EQ(pages_.ActivePanel, &PanelAt(page, want));
    int active = 0;
    // Adds up the Active flags. A sum of 1 shows that the reset sent through the target switched
    // the previous panel off before the new one was switched on.
    for (size_t i = 0; i < page.ChildCount(); ++i) active += PanelAt(page, i).Active;
    EXPECT_EQ(active, 1);
  }
  EXPECT_FALSE(PanelAt(page, 1).Active);
}

// With no focusable panel there is no number to step to. The command must leave ActivePanel null,
// and it must not send a reset for an activation that never happens.
TEST_F(PageModelTest, NextPanelOnAPageWithoutFocusablePanelsChangesNothing) {
  TMyPanel& page = pages_.AddPage("报表");
  page.AddPanel(false).AddPlaceholder(kKindPricesGrid);
  pages_.ShowPage("报表");
  pages_.BroadcastPageCommand(nullptr, pcNextPanel, {});
  EXPECT_EQ(pages_.ActivePanel, nullptr);
  EXPECT_TRUE(target_.commands.empty());
}

TEST_F(PageModelTest, SetActiveResetsTheWholeFormFirstAndOnlyOnce) {
  TMyPanel& page = PageWithPanels();
  TMyPanel& other = pages_.AddPage("其他");
  other.Visible = true;  // a visible panel outside the current page is reset too
  TMyPanel& otherPanel = other.AddPanel();
  // Sets the flag directly instead of calling SetActive, so no command is sent and the count below
  // covers only the activations under test.
  otherPanel.Active = true;
  PanelAt(page, 0).SetActive(true);
  EXPECT_EQ(target_.commands, std::vector<int>{mcResetPanels});
  EXPECT_FALSE(otherPanel.Active);
  // Shows the order as well: had the reset run after the flag was set, it would have cleared panel
  // 0 along with otherPanel.
  EXPECT_TRUE(PanelAt(page, 0).Active);
  // Again on the active panel: no message, no change.
  PanelAt(page, 0).SetActive(true);
  EXPECT_EQ(target_.commands.size(), 1u);
}

// The walk stops at a hidden panel and doesn't look inside it. The inner panel is itself visible,
// yet keeps its flag because its parent is hidden.
TEST_F(PageModelTest, ResetReachesVisiblePanelsOnly) {
  TMyPanel& page = PageWithPanels();
  TMyPanel& hidden = PanelAt(page, 2);
  hidden.Visible = false;
  TMyPanel& inner = hidden.AddPanel();
  inner.Active = true;
  hidden.Active = true;
  // Broadcasts from the form directly, the same call ResetTarget makes, so no activation changes
  // the flags in between.
  pages_.BroadcastPageCommand(&pages_.Form(), pcResetPanels, {});
  EXPECT_TRUE(hidden.Active);
  EXPECT_TRUE(inner.Active);
}

TEST_F(PageModelTest, HighlightDrawsTheActivePanelInRed) {
  TMyPanel& page = PageWithPanels();
  PanelAt(page, 0).SetActive(true);
  EXPECT_EQ(PanelAt(page, 0).BorderWidth, 0);  // switched off: looks like any panel
  pages_.HighlightActivePanel = true;
  EXPECT_EQ(PanelAt(page, 0).BorderWidth, 0);  // no repaint until the next activation
  // The border is set during activation, so the switch takes effect on the next panel to become
  // active.
  PanelAt(page, 2).SetActive(true);
  EXPECT_EQ(PanelAt(page, 2).BorderWidth, 1);
  // Red is in the low byte of the colour value.
  EXPECT_EQ(PanelAt(page, 2).BorderColor, 0x0000FFu);
  EXPECT_EQ(PanelAt(page, 0).BorderWidth, 0);
}

TEST_F(PageModelTest, ClosingStopsTheWalkBeforeTheFirstModule) {
  TMyPanel& page = pages_.AddPage("实时报价");
  auto& grid = page.AddPlaceholder(kKindPricesGrid);
  pages_.ShowPage("实时报价");
  channel::AppClosing = true;
  pages_.BroadcastPageCommand(nullptr, pcAfterQuote, {});
  EXPECT_TRUE(grid.Received.empty());
  channel::AppClosing = false;
  // Repeats the same broadcast with the flag lowered. One delivery proves that the flag, not the
  // page setup, held the first one back.
  pages_.BroadcastPageCommand(nullptr, pcAfterQuote, {});
  EXPECT_EQ(grid.Received.size(), 1u);
}

TEST_F(PageModelTest, NoPageNoRootReachesNothing) {
  TMyPanel& page = pages_.AddPage("实时报价");
  auto& grid = page.AddPlaceholder(kKindPricesGrid);
  // The page exists but was never shown, so a null root finds no current page and the walk ends
  // before it starts.
  pages_.BroadcastPageCommand(nullptr, pcAfterQuote, {});
  EXPECT_TRUE(grid.Received.empty());
}

// Which kinds each command reaches, on a page with one visible module of every kind.
TEST_F(PageModelTest, EachCommandReachesItsKinds) {
  TMyPanel& page = pages_.AddPage("测试");
  std::vector<TPlaceholderModule*> modules;
  for (int kind = 0; kind < kModuleKindCount; ++kind) {
    // Panels are containers made by AddPanel, not placeholders. With this kind left out, a
    // module's position in the vector matches its kind only below kKindPanel.
    if (kind == kKindPanel) continue;
    modules.push_back(&page.AddPlaceholder(kind));
  }
  pages_.ShowPage("测试");
  bool gridFocused = true;
  // Captured by reference, so changing gridFocused later changes the answer without replacing the
  // hook. It starts as true because pcTabStep reaches the tab set only while a quote table has the
  // focus.
  pages_.ActiveControlIsQuoteTable = [&] { return gridFocused; };

  const std::set<int> chart = {kKindEasyGraph};
  // field is copied into the item's FieldId, which pcRefreshKind and pcFocusKind read as the kind
  // they are meant for: pcFocusKind with 4 reaches the prices grid and nothing else. An empty set
  // means that no module may receive the command, as with 4 and 40. pcNextPanel and pcResetPanels
  // act on panels, so modules don't see them either.
  const struct {
    int command;
    uint16_t field;
    std::set<int> kinds;
  } cases[] = {
      {pcCursorBack, 0, chart},
      {pcZoomIn, 0, {kKindEasyGraph, kKindNewsList, kKindPricesGrid}},
      {4, 0, {}},
      {pcSavePicture, 0, chart},
      {pcReloadCode, 0, chart},
      {pcTabStep, 0, {kKindTabSet}},
      {pcRepaint, 0, {kKindPricesGrid, kKindLabelGraph, kKindEasyGraph}},
      {pcCodeChange, 0, {0, 1, 2, 3, 4, 5, 10, 11}},
      {pcBeforeQuote, 0, {kKindEasyGraph, kKindAcceptList, kKindPricesStats}},
      {pcAfterQuote, 0, {kKindPricesGrid, kKindLabelGraph, kKindSimpleLabel}},
      {pcNewsText, 0, {kKindNewsMemo}},
      {pcIntradayPeriod, 0, chart},
      {pcFileArrived, 0, {kKindEasyGraph, kKindPricesGrid, kKindAcceptList, kKindPricesStats}},
      {pcReloadNews, 0, {kKindNewsList}},
      {pcRefreshKind, 5, {kKindAcceptList}},
      {pcRefreshKind, 6, {}},  // web browsers have nothing to reload
      {pcSetTab, 0, {kKindTabSet}},
      {pcPressEnter, 0, {0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12}},  // no splitter: not a window
      {pcLoadIndicatorSet, 0, chart},
      {pcLoadBlock, 0, {kKindPricesGrid, kKindTabSet}},
      {pcGridMode, 0, {kKindPricesGrid}},
      {pcRequestData, 0, {0, 1, 4, 5, 10, 11}},
      {pcFocusKind, 4, {kKindPricesGrid}},
      {pcNextPanel, 0, {}},
      {pcResetPanels, 0, {}},
      {pcLoadMainIndicatorSet, 0, chart},
      {40, 0, {}},
  };
  for (const auto& c : cases) {
    // The modules are shared by all cases, so deliveries from the previous command have to be
    // dropped first.
    for (auto* m : modules) m->Received.clear();
    TQuoteUpdateItem item{};
    item.FieldId = c.field;
    pages_.BroadcastPageCommand(nullptr, c.command, item);
    // A set compares which kinds were reached, regardless of order.
    std::set<int> reached;
    for (auto* m : modules) {
      if (!m->Received.empty()) reached.insert(m->Kind());
    }
    EXPECT_EQ(reached, c.kinds) << "command " << c.command;
  }

  // Command 7 waits for a focused quote table; hidden charts take no cursor moves.
  for (auto* m : modules) m->Received.clear();
  gridFocused = false;
  pages_.BroadcastPageCommand(nullptr, pcTabStep, {});
  // The page holds one module per kind, so hiding its only chart leaves pcCursorForward nobody to
  // reach. The loop below then checks both broadcasts at once, as neither may leave a delivery.
  modules[0]->Visible = false;
  pages_.BroadcastPageCommand(nullptr, pcCursorForward, {});
  for (auto* m : modules) EXPECT_TRUE(m->Received.empty()) << m->ClassName();
}

TEST_F(PageModelTest, TabStepServesTheExactClassOnly) {
  struct DerivedTabSet : TPlaceholderModule {
    // Still reports the tab set kind and differs only in IsExactClass, so the two commands below
    // part on that answer alone.
    DerivedTabSet() : TPlaceholderModule(kKindTabSet) {}
    bool IsExactClass() const override { return false; }
  };
  TMyPanel& page = pages_.AddPage("新闻");
  auto& derived = page.Add(std::make_unique<DerivedTabSet>());
  auto& exact = page.AddPlaceholder(kKindTabSet);
  pages_.ShowPage("新闻");
  // Needed for a meaningful result: without a focused quote table pcTabStep would pass over the
  // exact tab set too.
  pages_.ActiveControlIsQuoteTable = [] { return true; };
  pages_.BroadcastPageCommand(nullptr, pcTabStep, {});
  EXPECT_TRUE(derived.Received.empty());
  EXPECT_EQ(exact.Received.size(), 1u);
  pages_.BroadcastPageCommand(nullptr, pcSetTab, {});  // other tab commands serve both
  // One delivery in total, which is pcSetTab; the earlier pcTabStep left nothing.
  EXPECT_EQ(derived.Received.size(), 1u);
}

TEST_F(PageModelTest, ModulesGetACopyAndNestedPanelsComeInChildOrder) {
  TMyPanel& page = pages_.AddPage("当日走势");
  std::vector<std::string> order;
  auto watch = [&](TPlaceholderModule& m, const std::string& name) {
    // name is captured by value because the parameter refers to a temporary string that is gone
    // once watch returns, while the handler runs later.
    m.OnCommand = [&order, name](TPageModule&, int, const TQuoteUpdateItem&) { order.push_back(name); };
  };
  auto& first = page.AddPlaceholder(kKindPricesGrid);
  TMyPanel& nested = page.AddPanel();
  auto& inner = nested.AddPlaceholder(kKindLabelGraph);
  auto& last = page.AddPlaceholder(kKindSimpleLabel);
  watch(first, "first");
  watch(inner, "inner");
  watch(last, "last");
  pages_.ShowPage("当日走势");
  TQuoteUpdateItem item{12, 34, 20, 5678};
  pages_.BroadcastPageCommand(nullptr, pcAfterQuote, item);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "inner", "last"}));
  ASSERT_EQ(last.Received.size(), 1u);
  // EXPECT_EQ takes its arguments by reference. The braces hand it a plain temporary instead of
  // the item's member, and they refuse to compile if the conversion would narrow.
  EXPECT_EQ(int{last.Received[0].item.CodeIndex}, 34);
  EXPECT_EQ(int32_t{last.Received[0].item.Value}, 5678);
}

// Three walks of a live item's command over a page of "grid", "board" and "last", the
// grid changing the page in the second: the modules each walk reached, in order.
void ExpectThreeWalks(TPageSystem& pages, std::vector<std::string>& order, const std::vector<std::string>& changing,
                      const std::vector<std::string>& after) {
  const TQuoteUpdateItem item{600, 7, 20, 4321};
  pages.BroadcastPageCommand(nullptr, pcAfterQuote, item);
  EXPECT_EQ(order, (std::vector<std::string>{"grid", "board", "last"})) << "before any change";
  order.clear();
  // The grid's handler makes its change on its second call, so the page must not have had a
  // matching broadcast before this helper starts, or the change would land in the wrong walk.
  pages.BroadcastPageCommand(nullptr, pcAfterQuote, item);
  EXPECT_EQ(order, changing) << "the walk in which the grid changes the page";
  order.clear();
  pages.BroadcastPageCommand(nullptr, pcAfterQuote, item);
  EXPECT_EQ(order, after) << "the walk after";
}

// The walk of a live item is looked up once per shape of the page; a module that changes
// the page in the middle of a walk, or anything that changes it between two walks, sees
// the rest of the walk go over the page as it now is. The page: a grid that changes the
// page at the second item, a nested panel with a label board, a hidden nested panel with a
// label, and a last grid.
TEST_F(PageModelTest, WalksFollowThePageAsModulesChangeIt) {
  using Watch = std::function<void(TPlaceholderModule&)>;
  struct Case {
    const char* what;
    // Runs inside the grid's handler, in the middle of a walk. It is null for the case without a
    // change. watch is passed in so that an added module reports to the same order list.
    std::function<void(TMyPanel& page, TMyPanel& shown, TMyPanel& hidden, TPageModule& last, const Watch& watch)> change;
    // Expected for the walk during which the change happens. The grid comes first in each list
    // because it reports before it changes anything; what follows must already match the new page.
    std::vector<std::string> changingWalk;
    std::vector<std::string> nextWalk;
  };
  const Case cases[] = {
      {"nothing changes", nullptr, {"grid", "board", "last"}, {"grid", "board", "last"}},
      {"a grid is added at the end",
       [](TMyPanel& page, TMyPanel&, TMyPanel&, TPageModule&, const Watch& watch) {
         // Lengthens the child list while the walk still stands on the first child, and the new
         // grid must be reached in that same walk.
         auto& added = page.AddPlaceholder(kKindPricesGrid);
         added.Name = "added";
         watch(added);
       },
       {"grid", "board", "last", "added"},
       {"grid", "board", "last", "added"}},
      {"the shown panel is hidden",
       [](TMyPanel&, TMyPanel& shown, TMyPanel&, TPageModule&, const Watch&) { shown.Visible = false; },
       {"grid", "last"},
       {"grid", "last"}},
      {"the hidden panel is shown",
       [](TMyPanel&, TMyPanel&, TMyPanel& hidden, TPageModule&, const Watch&) { hidden.Visible = true; },
       {"grid", "board", "label", "last"},
       {"grid", "board", "label", "last"}},
      {"the last grid is taken out",
       [](TMyPanel& page, TMyPanel&, TMyPanel&, TPageModule& last, const Watch&) { page.Take(last); },
       {"grid", "board"},
       {"grid", "board"}},
      {"the shown panel is cleared",
       [](TMyPanel&, TMyPanel& shown, TMyPanel&, TPageModule&, const Watch&) { shown.Clear(); },
       {"grid", "last"},
       {"grid", "last"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh system for each case, because the changes stay on the page and would spill into the
    // next one.
    TPageSystem pages;
    TMyPanel& page = pages.AddPage("实时报价");
    std::vector<std::string> order;
    const Watch watch = [&order](TPlaceholderModule& m) {
      // Reads the name when the command arrives, so a module may be named before or after it is
      // watched.
      m.OnCommand = [&order](TPageModule& self, int, const TQuoteUpdateItem&) { order.push_back(self.Name); };
    };
    auto& grid = page.AddPlaceholder(kKindPricesGrid);
    grid.Name = "grid";
    TMyPanel& shown = page.AddPanel();
    auto& board = shown.AddPlaceholder(kKindLabelGraph);
    board.Name = "board";
    TMyPanel& hidden = page.AddPanel();
    hidden.Visible = false;
    auto& label = hidden.AddPlaceholder(kKindSimpleLabel);
    label.Name = "label";
    auto& last = page.AddPlaceholder(kKindPricesGrid);
    last.Name = "last";
    // The grid is left out because it gets its own handler below; assigning OnCommand replaces the
    // earlier one.
    for (TPlaceholderModule* m : {&board, &label, &last}) watch(*m);
    int walks = 0;
    grid.OnCommand = [&](TPageModule& self, int, const TQuoteUpdateItem&) {
      order.push_back(self.Name);
      // The grid is called once per walk, so the counter numbers the walks. Testing for exactly 2
      // applies the change once and leaves the third walk to show the settled page.
      if (++walks == 2 && c.change) c.change(page, shown, hidden, last, watch);
    };
    pages.ShowPage("实时报价");
    ExpectThreeWalks(pages, order, c.changingWalk, c.nextWalk);
  }
}

// The same on a page whose modules lie straight in it, without nested panels.
TEST_F(PageModelTest, WalksOfAFlatPageFollowModulesThatChangeIt) {
  struct Case {
    const char* what;
    std::function<void(TMyPanel& page, TPageModule& board, const std::function<void(TPlaceholderModule&)>& watch)> change;
    // One list is enough here, since the changing walk and the one after it must reach the same
    // modules.
    std::vector<std::string> changingWalk;
  };
  // Taking out the board moves the last grid from index 1 + 1 = 2 to index 1 while the walk is
  // still at index 0, and it must be neither skipped nor visited twice. The panel case turns a
  // flat page into a nested one in the middle of a walk, so the walk has to start descending into
  // panels.
  const Case cases[] = {
      {"a grid is added at the end",
       [](TMyPanel& page, TPageModule&, const auto& watch) {
         auto& added = page.AddPlaceholder(kKindPricesGrid);
         added.Name = "added";
         watch(added);
       },
       {"grid", "board", "last", "added"}},
      {"the next module is taken out", [](TMyPanel& page, TPageModule& board, const auto&) { page.Take(board); },
       {"grid", "last"}},
      {"a panel with a label is added",
       [](TMyPanel& page, TPageModule&, const auto& watch) {
         auto& label = page.AddPanel().AddPlaceholder(kKindSimpleLabel);
         label.Name = "label";
         watch(label);
       },
       {"grid", "board", "last", "label"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPageSystem pages;
    TMyPanel& page = pages.AddPage("实时报价");
    std::vector<std::string> order;
    const std::function<void(TPlaceholderModule&)> watch = [&order](TPlaceholderModule& m) {
      m.OnCommand = [&order](TPageModule& self, int, const TQuoteUpdateItem&) { order.push_back(self.Name); };
    };
    auto& grid = page.AddPlaceholder(kKindPricesGrid);
    grid.Name = "grid";
    auto& board = page.AddPlaceholder(kKindLabelGraph);
    board.Name = "board";
    auto& last = page.AddPlaceholder(kKindPricesGrid);
    last.Name = "last";
    watch(board);
    watch(last);
    int walks = 0;
    grid.OnCommand = [&](TPageModule& self, int, const TQuoteUpdateItem&) {
      order.push_back(self.Name);
      // No null check as in the nested test, because every case here supplies a change.
      if (++walks == 2) c.change(page, board, watch);
    };
    pages.ShowPage("实时报价");
    ExpectThreeWalks(pages, order, c.changingWalk, c.changingWalk);
  }
}

// A page changed between two walks from outside any module.
TEST_F(PageModelTest, WalksFollowVisibilitySetBetweenThem) {
  TMyPanel& page = pages_.AddPage("实时报价");
  TMyPanel& nested = page.AddPanel();
  auto& board = nested.AddPlaceholder(kKindLabelGraph);
  pages_.ShowPage("实时报价");
  pages_.BroadcastPageCommand(nullptr, pcAfterQuote, {});
  // Written straight to the field with no call to the page system, yet the next walk has to notice
  // it.
  nested.Visible = false;
  pages_.BroadcastPageCommand(nullptr, pcAfterQuote, {});
  nested.Visible = true;
  pages_.BroadcastPageCommand(nullptr, pcAfterQuote, {});
  // Walks one and three deliver. A walk that ignored the hiding would give 3, and one that missed
  // the panel being shown again would give 1.
  EXPECT_EQ(board.Received.size(), 2u);
}

TEST_F(PageModelTest, PanelsTakeEnterAndFocusByKind) {
  TMyPanel& page = PageWithPanels();
  TQuoteUpdateItem item{};
  // For pcFocusKind the field names a kind, and here that kind is the panel itself rather than a
  // module inside it.
  item.FieldId = kKindPanel;
  pages_.BroadcastPageCommand(nullptr, pcFocusKind, item);
  pages_.BroadcastPageCommand(nullptr, pcPressEnter, {});
  // Focus requests and Enter presses are counted separately, so a value of 1 in each shows that
  // neither command also triggers the other.
  EXPECT_EQ(PanelAt(page, 0).FocusRequests, 1);
  EXPECT_EQ(PanelAt(page, 0).EnterPresses, 1);
}

TEST_F(PageModelTest, ShowPageFindsPagesByCaptionOnly) {
  // Added first and with the same caption, so a search that went by caption over everything on the
  // form would meet this panel before the page.
  pages_.AddSystemPanel().Caption = "实时报价";
  TMyPanel& page = pages_.AddPage("实时报价");
  EXPECT_EQ(pages_.FindPage("实时报价"), &page);  // the named system panel is no page
  EXPECT_FALSE(pages_.ShowPage("不存在"));
  // A failed ShowPage returns false and leaves the current page as it was, here still null.
  EXPECT_EQ(pages_.CurrentPage, nullptr);
  EXPECT_TRUE(pages_.ShowPage("实时报价"));
  EXPECT_TRUE(page.Visible);
  EXPECT_EQ(pages_.CurrentCaption(), "实时报价");
}

TEST_F(PageModelTest, StreamsReachTheirKindsThroughVisiblePanelsEvenWhileClosing) {
  TMyPanel& page = pages_.AddPage("当日走势");
  auto& ticks = page.AddPlaceholder(kKindAcceptList);
  auto& chart = page.AddPlaceholder(kKindEasyGraph);
  TMyPanel& hidden = page.AddPanel();
  hidden.Visible = false;
  auto& hiddenTicks = hidden.AddPlaceholder(kKindAcceptList);
  TMyPanel& shown = page.AddPanel();
  auto& innerChart = shown.AddPlaceholder(kKindEasyGraph);
  pages_.ShowPage("当日走势");
  // Unlike a broadcast, which stops while the flag is raised, stream loading has to go through.
  channel::AppClosing = true;
  // A null root and the page itself lead to the same place, so the two calls cover both ways of
  // naming it. Tick streams go to the accept list and minute streams to the charts; the exact
  // lists below would show a stream that went to the wrong kind.
  pages_.LoadTickStreamIntoPage(nullptr, "ticks");
  pages_.LoadMinuteStreamIntoPage(&page, "minutes");
  EXPECT_EQ(ticks.StreamsLoaded, std::vector<std::string>{"ticks"});
  EXPECT_TRUE(hiddenTicks.StreamsLoaded.empty());
  EXPECT_EQ(chart.StreamsLoaded, std::vector<std::string>{"minutes"});
  EXPECT_EQ(innerChart.StreamsLoaded, std::vector<std::string>{"minutes"});
  // Loading into a nested panel must not activate it, and so must not send a reset either.
  EXPECT_FALSE(shown.Active);
  EXPECT_TRUE(target_.commands.empty());
}

TEST(EmptyPageCaption, CentredAtHalfHeightInWidthDivFiftyPoints) {
  // For width 1000, height 600 and text width 200 the font is 1000 / 50 = 20 points, x is (1000 -
  // 200) / 2 = 400 and y is 600 / 2 = 300. The text's own height is not subtracted from y.
  const TCaptionLayout layout = EmptyPageCaptionLayout(1000, 600, 200);
  EXPECT_EQ(layout.fontPoints, 20);
  EXPECT_EQ(layout.x, 400);
  EXPECT_EQ(layout.y, 300);
}

}  // namespace
}  // namespace qerno::mainwin

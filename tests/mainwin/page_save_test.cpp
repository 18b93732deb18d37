/*
 * Drives a save of the page on screen from end to end and reads back what it left behind. A test
 * puts a page into pages_.CurrentPage, calls Save, and then compares the outcome with the files,
 * the page list, the instrument and period record and the calls the dialogs received.
 * BuildLayoutTree is also tested alone, because it settles the numbered names and the percentages
 * that the stores then write. File saves are built aside and swapped in by renaming, so several
 * tests stop or break a save part-way and expect the earlier layout to be readable still.
 */
#include "mainwin/pages/page_save.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "mainwin/page_layout_fixture.h"
#include "platform/atomic_file.h"
#include "platform/ini_file.h"

namespace qerno::mainwin {
namespace {

namespace fs = std::filesystem;
using test_pages::Names;
using test_pages::PageFolderTest;

// Answers come from yes and name, which a test sets before saving. Calls are recorded in order, so
// a test can also prove that a question was not asked.
struct ScriptedDialogs : TSaveDialogs {
  void Information(const std::string& text) override { messages.push_back(text); }
  bool AskYesNo(const std::string&, const std::string& text) override {
    questions.push_back(text);
    return yes;
  }
  // An empty optional stands for a cancelled dialog. An empty string is a separate answer, though
  // the save treats both as cancelled.
  std::optional<std::string> AskPageName() override {
    ++nameAsked;
    return name;
  }
  void LeavePageEditing() override { ++leftEditing; }
  std::vector<std::string> messages;
  std::vector<std::string> questions;
  std::optional<std::string> name;
  // Yes by default, so a save of a user's page also stores instrument and period unless the test
  // says otherwise.
  bool yes = true;
  int nameAsked = 0;
  int leftEditing = 0;
};

class PageSaveTest : public PageFolderTest {
 protected:
  void SetUp() override {
    PageFolderTest::SetUp();
    // The numbers 0 to 2 are taken here, which is why a newly listed page is expected to get 3.
    WritePageList("system=0\r\n实时报价=1\r\nK线=2\r\n");
  }
  // A page on screen with a chart and a quote table.
  TMyPanel& ShownPage(const std::string& caption) {
    TMyPanel& page = pages_.AddPage(caption);
    // The kinds decide the names on disk: the chart becomes 0 and the quote table 400, which later
    // checks look for.
    page.Add(std::make_unique<TLayoutModule>(kKindEasyGraph)).Layout.Align = 5;
    page.Add(std::make_unique<TLayoutModule>(kKindPricesGrid));
    // SavePage is given no page by name. It saves whatever CurrentPage points to, so this must be
    // set before Save.
    pages_.CurrentPage = &page;
    return page;
  }
  bool Exists(const std::string& relative) { return fs::exists(folder_.Path() / relative); }
  TSaveResult Save(TLayoutStore& store) { return SavePage(pages_, store, context_, dialogs_); }

  TPageSystem pages_;
  // Left at its defaults, the context makes a file save go to the set 1024*768, whose folder is
  // spelled 1024X768.
  TSaveContext context_;
  ScriptedDialogs dialogs_;
  // The base class is constructed before this member, so folder_ can already give its path here.
  TFileLayoutStore files_{folder_.Path()};
};

// A name is the first number of the kind's block plus a running count within that kind. Charts
// start at 0, labels at 100, quote tables at 400, panels at 700 and splitters at 800.
TEST_F(PageSaveTest, EntriesAreNumberedPerKindWithNestedPanelsBelow) {
  TMyPanel& page = pages_.AddPage("p");
  page.Add(std::make_unique<TLayoutModule>(kKindEasyGraph));
  page.Add(std::make_unique<TLayoutModule>(kKindLabelGraph));
  TMyPanel& nested = page.Add(std::make_unique<TLayoutPanel>(pages_));
  nested.Add(std::make_unique<TLayoutModule>(kKindPricesGrid));
  page.Add(std::make_unique<TLayoutModule>(kKindEasyGraph));
  page.AddPlaceholder(kKindSplitter);  // a module made without a layout: defaults
  page.AddPanel().Name = "plNamed";     // named controls are never written
  std::string error;
  // The two numbers are the width and height of the holder, the base for percentages. The flag
  // chooses whether percentages are written at all.
  const auto tree = BuildLayoutTree(page, 1000, 600, true, &error);
  ASSERT_TRUE(tree);
  // The second chart is 1 although a label and a panel stand between the two, so counting is per
  // kind and not per position. The brackets hold what lies inside panel 700.
  EXPECT_EQ(Names(*tree), "0 100 700(400) 1 800");
  // Index 4 is the splitter, which shows that the named panel took up no place in the tree. The
  // colour is the default that a placeholder gets.
  EXPECT_EQ(tree->Children[4].Values.ReadInteger("color", 0), 0xC0C0C0);
}

TEST_F(PageSaveTest, HeightPercentagesOnlyForChartPanelsAlignedTopOrBottom) {
  const struct {
    int align;
    bool chart;
    int holderHeight;
    std::optional<int32_t> bfbH;
    int32_t help;
  } cases[] = {
      {1, true, 600, 25, 25},          {2, true, 600, 25, 25},  {1, false, 600, std::nullopt, 0},
      {3, true, 600, std::nullopt, 0}, {1, true, 0, std::nullopt, 0},  // no height: no division
      {1, true, 100000, 1, 0},         // below one percent is kept as 1, the resize gets 0
      {1, true, 100, 100, 100},        // taller than its holder: at most the whole holder
  };
  for (const auto& c : cases) {
    TPageSystem pages;
    TMyPanel& page = pages.AddPage("p");
    auto& nested = page.Add(std::make_unique<TLayoutPanel>(pages));
    nested.Layout.Align = c.align;
    nested.Layout.Height = 150;
    nested.Layout.Width = 500;
    // A start value that no case expects, so the check below proves that building the tree
    // overwrites it, with 0 where no percentage applies.
    nested.Layout.HelpContext = 77;
    // The chart sits one panel further down, so a chart panel is recognised by what it holds at
    // depth and not only by its direct children.
    if (c.chart) nested.AddPanel().Add(std::make_unique<TLayoutModule>(kKindEasyGraph));
    std::string error;
    const auto tree = BuildLayoutTree(page, 1000, c.holderHeight, true, &error);
    ASSERT_TRUE(tree);
    // Integer returns an optional, which keeps a key that is absent apart from a stored number.
    EXPECT_EQ(tree->Children[0].Values.Integer("BFB_H"), c.bfbH) << c.align << " " << c.holderHeight;
    EXPECT_EQ(nested.Layout.HelpContext, c.help);
    if (c.bfbH) {
      // The width is 500 of 1000, hence 50.
      EXPECT_EQ(tree->Children[0].Values.ReadInteger("BFB_W", 0), 50);
    }
    // What the save writes, the loader takes back.
    if (c.bfbH) {
      TModuleLayout back;
      ASSERT_TRUE(ReadModuleLayout(tree->Children[0], kKindPanel, true, back));
      // The loader takes the number from the file. In the case below one percent it therefore
      // reads 1, while the panel still on screen carries 0.
      EXPECT_EQ(back.HelpContext, *c.bfbH);
    }
    // The registry store keeps no percentages.
    const auto reg = BuildLayoutTree(page, 1000, c.holderHeight, false, &error);
    EXPECT_FALSE(reg->Children[0].Values.Has("BFB_H"));
  }
}

// The unit of replacement is one screen set of one page. Modules dropped from the layout must go,
// or they would reappear at the next load, and the page's other sets must stay.
TEST_F(PageSaveTest, SaveReplacesExactlyItsOwnSetFolder) {
  // An earlier save of this page left a module the new layout no longer has, and the
  // page has a layout for another screen size.
  WriteModule("我的页面/1024X768", "1100", "");
  WriteModule("我的页面/800X600", "400", "");
  ShownPage("我的页面");
  // Three different values, so that a mix-up between the keys read back below would show.
  context_.CurrentCodeIndex = 7;
  context_.CurrentPeriodKind = 3;
  context_.CurrentPeriodLength = 5;
  const auto result = Save(files_);
  ASSERT_EQ(result.outcome, TSaveOutcome::kSaved) << result.error;
  EXPECT_TRUE(Exists("模块/我的页面/1024X768/0.ini"));
  EXPECT_TRUE(Exists("模块/我的页面/1024X768/400.ini"));
  EXPECT_FALSE(Exists("模块/我的页面/1024X768/1100.ini"));
  EXPECT_TRUE(Exists("模块/我的页面/800X600/400.ini"));
  // Working folders begin with a dot, such as .new-1024X768 and .old-1024X768. None may remain
  // after a successful save.
  for (const auto& e : fs::directory_iterator(folder_.Path() / "模块" / "我的页面")) {
    EXPECT_NE(e.path().filename().string().front(), '.') << "left behind: " << e.path();
  }
  platform::IniFile list(folder_.Path() / "模块" / "模块.ini");
  // The page was not listed before, so it gets the number after 2. The fallback -9 cannot be
  // confused with a stored number.
  EXPECT_EQ(list.ReadInteger("模块", "我的页面", -9), 3);
  EXPECT_EQ(dialogs_.questions, (std::vector<std::string>{"您需要保存 我的页面 中的品种与周期吗？"}));
  platform::IniFile info(folder_.Path() / "SelfPageInfo.ini");
  EXPECT_EQ(info.ReadInteger("我的页面", "Codeindex", 0), 7);
  EXPECT_EQ(info.ReadInteger("我的页面", "KLinePeriodType", 0), 3);
  EXPECT_EQ(info.ReadInteger("我的页面", "KLinePeriodDay", 0), 5);
  EXPECT_EQ(dialogs_.messages.back(), "页面保存成功！");
  EXPECT_EQ(dialogs_.leftEditing, 1);
}

TEST_F(PageSaveTest, AFailedSaveLeavesTheOldLayout) {
  WriteModule("我的页面/1024X768", "1100", "MarketID=30\r\n");
  // Kept as the expected content for the second half too, where another page is given the same
  // module text.
  const std::string before = folder_.Read("模块/我的页面/1024X768/1100.ini");

  // Too many modules of one kind: the 101st would take the next kind's number.
  {
    TMyPanel& page = ShownPage("我的页面");
    // Labels own the numbers 100 to 199, so exactly 100 of them still fit.
    for (int i = 0; i < 100; ++i) page.Add(std::make_unique<TLayoutModule>(kKindLabelGraph));
    const auto result = Save(files_);
    EXPECT_EQ(result.outcome, TSaveOutcome::kSaved);
    page.Add(std::make_unique<TLayoutModule>(kKindLabelGraph));
    // The successful save above removed this file with the old layout, so it is put back before
    // the save that must be refused.
    WriteModule("我的页面/1024X768", "1100", "MarketID=30\r\n");
    const auto refused = Save(files_);
    EXPECT_EQ(refused.outcome, TSaveOutcome::kFailed);
    EXPECT_FALSE(refused.error.empty());
    // The last label of the good save is still there, so the refused save did not touch the
    // folder.
    EXPECT_TRUE(Exists("模块/我的页面/1024X768/199.ini"));
    EXPECT_FALSE(Exists("模块/我的页面/1024X768/200.ini"));
  }
  // A file that cannot be written (read-only, disk full) half-way through the new layout.
  pages_.CurrentPage = &pages_.AddPage("另一页");
  pages_.CurrentPage->Add(std::make_unique<TLayoutModule>(kKindEasyGraph));
  pages_.CurrentPage->Add(std::make_unique<TLayoutModule>(kKindPricesGrid));
  WriteModule("另一页/1024X768", "1100", "MarketID=30\r\n");
  int writes = 0;
  files_.WriteFile = [&](const fs::path& path, std::string_view bytes) {
    // The first write succeeds and the second fails, so with two modules the new layout is left
    // half written. Once the count reaches 2, nothing more goes to disk.
    return ++writes < 2 && platform::WriteFileAtomic(path, bytes);
  };
  const auto failed = Save(files_);
  EXPECT_EQ(failed.outcome, TSaveOutcome::kFailed);
  EXPECT_EQ(folder_.Read("模块/另一页/1024X768/1100.ini"), before);
  EXPECT_FALSE(Exists("模块/另一页/1024X768/0.ini"));
  EXPECT_FALSE(Exists("模块/另一页/.new-1024X768"));
  platform::IniFile list(folder_.Path() / "模块" / "模块.ini");
  // The page enters the list only when its layout has been saved. Otherwise the list would name a
  // page whose save had failed.
  EXPECT_FALSE(list.ValueExists("模块", "另一页"));
}

TEST_F(PageSaveTest, ASaveCutOffBetweenItsTwoRenamesLosesNoLayout) {
  // The old layout had stepped aside when the program stopped; the new one never arrived.
  WriteModule("我的页面/1024X768", "1100", "MarketID=30\r\n");
  const fs::path pageFolder = folder_.Path() / "模块" / "我的页面";
  // Recreates the state between the two renames by hand: the set folder is gone under its own name
  // and exists only under the .old- name.
  fs::rename(pageFolder / "1024X768", pageFolder / ".old-1024X768");
  const auto names = [&] {
    std::vector<std::string> out;
    // The reader is asked for the set with a star, while the folder on disk is spelled with an X.
    for (const TLayoutNode& node : files_.ReadLayout("我的页面", "1024*768", nullptr).Children) {
      out.push_back(node.Name);
    }
    return out;
  };
  // The reader falls back on the folder that stepped aside, so the layout can be used before any
  // new save repairs the state.
  EXPECT_EQ(names(), std::vector<std::string>{"1100"});

  // A later save that fails still leaves it.
  ShownPage("我的页面");
  files_.WriteFile = [](const fs::path&, std::string_view) { return false; };
  // A failing save must not clear away the .old- folder first, since at this moment it is the only
  // copy.
  EXPECT_EQ(Save(files_).outcome, TSaveOutcome::kFailed);
  EXPECT_EQ(names(), std::vector<std::string>{"1100"});

  // One that succeeds replaces it, and nothing of the old one stays behind.
  files_.WriteFile = platform::WriteFileAtomic;
  EXPECT_EQ(Save(files_).outcome, TSaveOutcome::kSaved);
  EXPECT_EQ(names(), (std::vector<std::string>{"0", "400"}));
  EXPECT_FALSE(Exists("模块/我的页面/.old-1024X768"));
}

TEST_F(PageSaveTest, AReadOnlyPageFolderLeavesTheOldLayout) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  WriteModule("我的页面/1024X768", "1100", "MarketID=30\r\n");
  const fs::path pageFolder = folder_.Path() / "模块" / "我的页面";
  // Without write permission on the page folder, no entry in it can be created or renamed, though
  // the set folder inside keeps its own permissions.
  fs::permissions(pageFolder, fs::perms::owner_read | fs::perms::owner_exec);
  ShownPage("我的页面");
  const auto result = Save(files_);
  // Restored straight after the save, because the entries could not be removed otherwise when the
  // folder is cleaned up.
  fs::permissions(pageFolder, fs::perms::owner_all);
  EXPECT_EQ(result.outcome, TSaveOutcome::kFailed);
  EXPECT_TRUE(Exists("模块/我的页面/1024X768/1100.ini"));
  EXPECT_FALSE(Exists("模块/我的页面/1024X768/0.ini"));
}

TEST_F(PageSaveTest, KLinePageWithViewCombinationIsRefused) {
  ShownPage("K线");
  context_.ViewCombinationUsed = true;
  EXPECT_EQ(Save(files_).outcome, TSaveOutcome::kRefused);
  EXPECT_EQ(dialogs_.messages, (std::vector<std::string>{"使用视图组合功能后K线页面不允许保存！"}));
  EXPECT_FALSE(Exists("模块/K线"));
  // The registry save does not refuse it.
  TRegistryLayoutStore registry;
  // Same page and same context as above, so the refusal depends on the store.
  EXPECT_EQ(Save(registry).outcome, TSaveOutcome::kSaved);
}

TEST_F(PageSaveTest, BuiltInPagesAreNotAskedAboutInstrumentAndPeriod) {
  ShownPage("实时报价");
  EXPECT_EQ(Save(files_).outcome, TSaveOutcome::kSaved);
  EXPECT_TRUE(dialogs_.questions.empty());
  // No question means no record: the file is not even created.
  EXPECT_FALSE(Exists("SelfPageInfo.ini"));
}

TEST_F(PageSaveTest, AnUnnamedPageAsksForAStorableName) {
  const struct {
    std::optional<std::string> answer;
    TSaveOutcome outcome;
  } cases[] = {{std::nullopt, TSaveOutcome::kCancelled}, {"", TSaveOutcome::kCancelled},
               {"a=b", TSaveOutcome::kRefused},        {"[a", TSaveOutcome::kRefused},
               {" a", TSaveOutcome::kRefused},         {"../a", TSaveOutcome::kRefused},
               {"新页", TSaveOutcome::kSaved}};
  // The caption is empty, and a cancelled or refused answer leaves it so. Each case therefore asks
  // again, and the one that succeeds has to come last.
  TMyPanel& page = ShownPage("");
  dialogs_.yes = false;
  for (const auto& c : cases) {
    dialogs_.name = c.answer;
    EXPECT_EQ(Save(files_).outcome, c.outcome) << c.answer.value_or("(cancel)");
    // The answer is dereferenced only for a saved outcome, so the cancelled case without a value
    // is never read.
    EXPECT_EQ(page.Caption, c.outcome == TSaveOutcome::kSaved ? *c.answer : "");
  }
  EXPECT_TRUE(Exists("模块/新页/1024X768/0.ini"));
  platform::IniFile info(folder_.Path() / "SelfPageInfo.ini");
  // Answering no still writes a record, with -1 for no instrument. The fallback is 0, so the value
  // must come from the file.
  EXPECT_EQ(info.ReadInteger("新页", "Codeindex", 0), -1);
  EXPECT_EQ(fs::directory_iterator(folder_.Path() / "模块") != fs::directory_iterator(), true);
  // From inside 模块, the answer ../a would lead to this place, one level up.
  EXPECT_FALSE(Exists("a"));
}

TEST_F(PageSaveTest, PageNumbersKeepOwnAndRewriteTwenty) {
  WritePageList("system=0\r\n实时报价=3\r\nK线=20\r\n旧页=20\r\n");
  ShownPage("旧页");
  ASSERT_EQ(Save(files_).outcome, TSaveOutcome::kSaved);
  platform::IniFile list(folder_.Path() / "模块" / "模块.ini");
  EXPECT_EQ(list.ReadInteger("模块", "K线", 0), -1);
  // The page's own 20 is replaced by the number after 3, the highest of the others. K线 loses its
  // 20 as well and becomes -1.
  EXPECT_EQ(list.ReadInteger("模块", "旧页", 0), 4);
  ASSERT_EQ(Save(files_).outcome, TSaveOutcome::kSaved);
  // A second save finds an ordinary number and keeps it, so saving again does not push the page
  // further down the list.
  EXPECT_EQ(list.ReadInteger("模块", "旧页", 0), 4);
}

// The registry takes over the name of the set in use. The file store does not: 1024 by 600 with
// 800*600 in use is written to 1024*768.
TEST_F(PageSaveTest, ScreenSetOfEachStore) {
  const struct {
    bool fileStore;
    int width, height;
    const char* setName;
    const char* written;
  } cases[] = {
      {true, 800, 600, "800*600", "800*600"},     {true, 1024, 600, "800*600", "1024*768"},
      {true, 1280, 1024, "1024*768", "1024*768"}, {false, 1280, 1024, "1280*1024", "1280*1024"},
      {false, 800, 600, "800*600", "800*600"},
  };
  TRegistryLayoutStore registry;
  for (const auto& c : cases) {
    context_.ScreenWidth = c.width;
    context_.ScreenHeight = c.height;
    context_.ScreenSetName = c.setName;
    // The cast is needed because the two stores are different classes, and the conditional
    // operator has to yield one common type.
    EXPECT_EQ(SaveScreenSet(c.fileStore ? static_cast<TLayoutStore&>(files_) : registry, context_), c.written);
  }
  // The registry save lands where the loader of the same set reads.
  context_.ScreenSetName = "1280*1024";
  ShownPage("我的页面");
  ASSERT_EQ(Save(registry).outcome, TSaveOutcome::kSaved);
  std::vector<std::string> warnings;
  EXPECT_EQ(Names(registry.ReadLayout("我的页面", "1280*1024", &warnings)), "0 400");
  platform::Registry reg;
  ASSERT_TRUE(reg.OpenKey("\\software\\qnsoft\\模块", false));
  EXPECT_EQ(reg.ReadInteger("我的页面", -9), 0);  // the first page of an empty registry list
}

}  // namespace
}  // namespace qerno::mainwin

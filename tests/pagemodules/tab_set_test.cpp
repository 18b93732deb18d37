// The tab strip: its tabs from the page loader, the page commands that move it, the font
// steps and the settings written back under its module key.
#include "pagemodules/tab_set.h"

#include <gtest/gtest.h>

#include "platform/app_paths.h"
#include "pagemodules/module_switches.h"
#include "platform/ini_file.h"
#include "support/temp_folder.h"

namespace qerno::pagemodules {
namespace {

class TabSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    ModuleSwitches().FileSYSMode = true;
    folder_.Write("模块/实时报价/1024X768/900.ini", "[900]\r\n");
    mainwin::RegisterLayoutModuleKind(mainwin::kKindTabSet, [](int, mainwin::TPageSystem&) {
      return std::unique_ptr<mainwin::TLayoutModule>(std::make_unique<TMyTabSet>());
    });
    TMyTabSet::OnTabClick = [this](TMyTabSet& s) { clicks_.push_back(s.TabIndex()); };
    page_ = &pages_.AddPage("实时报价");
    pages_.ShowPage("实时报价");
  }
  void TearDown() override {
    TMyTabSet::OnTabClick = nullptr;
    mainwin::ClearLayoutModuleKinds();
    ModuleSwitches().FileSYSMode = false;
  }

  // A strip as the page loader builds it from a stored entry.
  TMyTabSet& Load(const std::string& values) {
    mainwin::TLayoutNode root;
    mainwin::TLayoutNode node;
    node.Name = "900";
    node.Number = 900;
    size_t start = 0;
    while (start < values.size()) {
      const size_t end = values.find(';', start);
      const std::string pair = values.substr(start, end == std::string::npos ? std::string::npos : end - start);
      const size_t eq = pair.find('=');
      node.Values.Set(pair.substr(0, eq), mainwin::TLayoutValue::Text(pair.substr(eq + 1)));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    root.Children.push_back(node);
    mainwin::TFileLayoutStore store(folder_.Path());
    mainwin::TPageLoader loader(pages_, store, {});
    loader.LoadModules(*page_, *page_, root, "实时报价\\1024X768", nullptr);
    auto* strip = dynamic_cast<TMyTabSet*>(&page_->Child(page_->ChildCount() - 1));
    EXPECT_NE(strip, nullptr);
    return *strip;
  }
  void Command(int command, uint16_t c) {
    mainwin::TQuoteUpdateItem item{};
    item.CodeIndex = c;
    pages_.BroadcastPageCommand(nullptr, command, item);
  }
  std::string Stored(const std::string& key) const {
    const platform::IniFile ini(platform::AppPath("模块\\实时报价\\1024X768\\900.ini"));
    return ini.ReadString("900", key, "none");
  }

  qerno::test::TempFolder folder_;
  mainwin::TPageSystem pages_;
  mainwin::TMyPanel* page_ = nullptr;
  std::vector<int32_t> clicks_;
};

TEST_F(TabSetTest, AStripWithoutTabsGetsNoTab) {
  // No stored lists at all: the remembered index points at nothing.
  TMyTabSet& strip = Load("TabType=0;SelIndex=0");
  EXPECT_EQ(strip.TabCount(), 0);
  EXPECT_EQ(strip.TabIndex(), -1);
  EXPECT_EQ(strip.LoadedTabName, "");
  pages_.ActiveControlIsQuoteTable = [] { return true; };
  Command(mainwin::pcTabStep, 0);
  Command(mainwin::pcSetTab, 0);
  strip.ClickTab(0);
  EXPECT_EQ(strip.TabIndex(), -1);
  EXPECT_TRUE(clicks_.empty());
}

TEST_F(TabSetTest, PageCommandsMoveTheTabAndActOnIt) {
  for (const char* name : {"cfg/1.a.Sel", "cfg/2.b.Sel", "cfg/3.c.Sel"}) folder_.Write(name, "");
  TMyTabSet& strip = Load("TabType=0;SelIndex=1");
  ASSERT_EQ(strip.Layout.Tabs, (std::vector<std::string>{"1.a", "2.b", "3.c"}));
  EXPECT_EQ(strip.LoadedTabName, "2.b");
  pages_.ActiveControlIsQuoteTable = [] { return true; };
  struct Step {
    int command;
    uint16_t c;
    int32_t index;
  };
  const Step steps[] = {
      {mainwin::pcTabStep, 2, 2},     // forward
      {mainwin::pcTabStep, 2, 2},     // not past the last
      {mainwin::pcTabStep, 1, 1},     // back
      {mainwin::pcSetTab, 0, 0},
      {mainwin::pcSetTab, 7, 0},      // no such tab
      {mainwin::pcLoadBlock, 3000, 0},
      {mainwin::pcLoadBlock, 3001, -1},
  };
  for (const Step& s : steps) {
    Command(s.command, s.c);
    EXPECT_EQ(strip.TabIndex(), s.index) << s.command << "/" << s.c;
  }
  // Each move to another tab acts as a click on it; deselecting does not.
  EXPECT_EQ(clicks_, (std::vector<int32_t>{2, 1, 0}));
  // Steps only while a quote table has the focus.
  pages_.ActiveControlIsQuoteTable = [] { return false; };
  Command(mainwin::pcSetTab, 1);
  Command(mainwin::pcTabStep, 2);
  EXPECT_EQ(strip.TabIndex(), 1);
  // A tab chosen by its number while it is selected is chosen again: the tables beside the
  // strip may show another list by then.
  clicks_.clear();
  Command(mainwin::pcSetTab, 1);
  EXPECT_EQ(clicks_, std::vector<int32_t>{1});
}

TEST_F(TabSetTest, FontStepsStopAtTheirLimitsAndAreWritten) {
  TMyTabSet& strip = Load("TabType=1;FontSize=19;height=30");
  EXPECT_EQ(strip.FontSize(), 19);
  for (int i = 0; i < 4; ++i) strip.StepFontSize(true);
  EXPECT_EQ(strip.FontSize(), 23);
  EXPECT_EQ(strip.Layout.Height, 34);
  EXPECT_EQ(Stored("FontSize"), "23");
  EXPECT_EQ(Stored("height"), "34");
  for (int i = 0; i < 10; ++i) strip.StepFontSize(false);
  EXPECT_EQ(strip.FontSize(), 9);
  EXPECT_EQ(strip.Layout.Height, 20);
}

TEST_F(TabSetTest, TheIndexIsWrittenOnlyWhileItsTabIsStillThere) {
  for (const char* name : {"cfg/1.a.Sel", "cfg/2.b.Sel"}) folder_.Write(name, "");
  TMyTabSet& strip = Load("TabType=0;SelIndex=1");
  ASSERT_EQ(strip.LoadedTabName, "2.b");
  strip.SetTabIndex(0);
  strip.SaveSettings();
  EXPECT_EQ(Stored("SelIndex"), "0");
  // The loaded list was removed and there is no "自选": the index would name another list.
  strip.Layout.Tabs = {"1.a", "3.c"};
  strip.SetTabIndex(1);
  strip.SaveSettings();
  EXPECT_EQ(Stored("SelIndex"), "0");
  strip.Layout.Tabs = {"自选", "c"};
  strip.SaveSettings();
  EXPECT_EQ(Stored("SelIndex"), "1");
}

}  // namespace
}  // namespace qerno::pagemodules

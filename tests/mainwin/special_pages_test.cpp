/*
 * Saves chart pages under names of their own into a temporary program folder, then reads the files
 * back or deletes the page again. The fixture shows a page "K线"; a test adds charts to it and
 * calls Save, which hands the page system, the file store, the context and the scripted dialogs to
 * SaveSpecialPage. The results are looked for in three places: the number list 模块.ini, the page's
 * folder for one screen size, and the .zb and .Sel files of what was bound. Refused names must
 * leave the disk as it was, and deletion is tried on the registry store too.
 */
#include "mainwin/pages/special_pages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <limits>

#include "charts/indicator_set.h"
#include "mainwin/pages/chart_module.h"
#include "mainwin/page_layout_fixture.h"
#include "platform/ini_file.h"
#include "platform/registry.h"

namespace qerno::mainwin {
namespace {

namespace fs = std::filesystem;
using test_pages::PageFolderTest;

// Answers in place of the user: yes to a question, no page name when asked for one. It keeps the
// messages and counts the calls that leave page editing, so a test can tell a completed save from
// a silent refusal.
struct ScriptedDialogs : TSaveDialogs {
  void Information(const std::string& text) override { messages.push_back(text); }
  bool AskYesNo(const std::string&, const std::string&) override { return true; }
  std::optional<std::string> AskPageName() override { return std::nullopt; }
  void LeavePageEditing() override { ++leftEditing; }
  std::vector<std::string> messages;
  int leftEditing = 0;
};

TEST(SpecialPageNamesTest, ProposalAndChecks) {
  // The suffix is added to a name without it; a name that already contains it, even with a 2
  // behind, is proposed unchanged.
  EXPECT_EQ(ProposedSpecialPageName("K线"), "K线专用模式");
  EXPECT_EQ(ProposedSpecialPageName("我的专用模式2"), "我的专用模式2");

  struct Case {
    const char* text;
    std::optional<std::string> error;
  };
  const std::string refused = "页面名称不能使用: ";
  // Blanks around a name are ignored when it is compared, so " 新闻 " is still a built-in page. The
  // name becomes a folder and a key of 模块.ini, hence the refusal of path parts, device names in
  // either case or with an extension, and of brackets, ";" and "=". CONSOLE and COM0 are not
  // device names. Three blanks pass this check, yet Save turns them down in a later test.
  for (const Case& c : {Case{"", kEmptyNameText}, Case{"K线", kBuiltInNameText}, Case{" 新闻 ", kBuiltInNameText},
                        Case{"   ", std::nullopt}, Case{"我的", std::nullopt}, Case{" 我的 ", std::nullopt},
                        Case{"..", refused + ".."}, Case{".", refused + "."}, Case{"a\\b", refused + "a\\b"},
                        Case{"..\\..\\x", refused + "..\\..\\x"}, Case{"[x]", refused + "[x]"},
                        Case{";x", refused + ";x"}, Case{"a=b", refused + "a=b"}, Case{"CON", refused + "CON"},
                        Case{"lpt1.txt", refused + "lpt1.txt"}, Case{"a*b", refused + "a*b"},
                        Case{"a|b", refused + "a|b"}, Case{"CONSOLE", std::nullopt}, Case{"COM0", std::nullopt}}) {
    EXPECT_EQ(SpecialPageNameError(c.text), c.error) << c.text;
  }
}

class SpecialPageTest : public PageFolderTest {
 protected:
  void SetUp() override {
    PageFolderTest::SetUp();
    WritePageList("system=0\r\n实时报价=1\r\nK线=2\r\n");
    // These numbers come back in the .Sel file when bound: 7 as Codeindex, 4 as KLinePeriodType
    // and 1 as KLinePeriodDay.
    context_.CurrentCodeIndex = 7;
    context_.CurrentPeriodKind = 4;
    context_.CurrentPeriodLength = 1;
    page_ = &pages_.AddPage("K线");
    pages_.ShowPage("K线");
  }
  TChartModule& AddChart(TMyPanel& panel, const std::string& set, int lines) {
    auto& chart = panel.Add(std::make_unique<TChartModule>(&pages_));
    chart.Layout.Align = 5;
    chart.Layout.Settings.SetString("ZBNAME", set);
    for (int i = 0; i < lines; ++i) {
      charts::TPoints& line = chart.Graph.Series.Add();
      line.SetColor(0x100 + static_cast<uint32_t>(i));
      line.P1 = i;
      line.SetVisible(i != 1);
    }
    return chart;
  }
  TSaveResult Save(const std::string& name, bool zb, bool code, bool period) {
    return SaveSpecialPage(pages_, files_, context_, {name, zb, code, period}, dialogs_);
  }
  fs::path Layout(const std::string& name) { return folder_.Path() / "模块" / name / "1024X768"; }
  int32_t Number(const std::string& name) {
    // The default of -99 stands for a missing key, which keeps it apart from a stored -1.
    return platform::IniFile(folder_.Path() / "模块" / "模块.ini").ReadInteger("模块", name, -99);
  }
  std::vector<std::string> FilesBelow(const fs::path& root, const std::string& extension) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (e.path().extension() == extension) out.push_back(fs::relative(e.path(), root).generic_string());
    }
    // A directory walk has no fixed order, so the paths are sorted before they are compared with a
    // list.
    std::sort(out.begin(), out.end());
    return out;
  }

  TPageSystem pages_;
  TMyPanel* page_ = nullptr;
  TSaveContext context_;
  ScriptedDialogs dialogs_;
  // Built before SetUp runs; folder_ belongs to the base class and therefore exists by then.
  TFileLayoutStore files_{folder_.Path()};
};

TEST_F(SpecialPageTest, SaveWritesTheModulesAndTheNextNumberPast20) {
  // 20 does not count towards the highest number: of 0 and 3 the highest is 3, so the new page
  // gets 4, not 21.
  WritePageList("a=0\r\nb=3\r\nc=20\r\n");
  AddChart(*page_, "K线", 0);
  const TSaveResult result = Save(" K线专用模式 ", false, false, false);
  ASSERT_EQ(result.outcome, TSaveOutcome::kSaved) << result.error;
  EXPECT_EQ(result.pageName, "K线专用模式");
  EXPECT_TRUE(fs::exists(Layout("K线专用模式") / "0.ini"));
  EXPECT_EQ(Number("K线专用模式"), 4);
  // The key of the page that held 20 is still there after the save, but it now reads -1.
  EXPECT_EQ(Number("c"), -1);
  EXPECT_EQ(dialogs_.messages, (std::vector<std::string>{"页面保存成功！"}));
  EXPECT_EQ(dialogs_.leftEditing, 1);
  EXPECT_FALSE(fs::exists(Layout("K线专用模式") / kSelfPageInfoSel));
}

TEST_F(SpecialPageTest, PageNumbersSkip20AndRefuseToOverflow) {
  std::string list;
  // The numbers 0 to 19 are taken, so the next would be 20; that one is passed over and the page
  // gets 21.
  for (int i = 0; i < 20; ++i) list += "p" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
  WritePageList(list);
  ASSERT_EQ(Save("新页", false, false, false).outcome, TSaveOutcome::kSaved);
  EXPECT_EQ(Number("新页"), 21);

  // One more than the largest 32-bit number cannot be stored. The save has to fail before it makes
  // the folder or the key, as the checks below show.
  WritePageList("a=" + std::to_string(std::numeric_limits<int32_t>::max()) + "\r\n");
  const TSaveResult full = Save("满", false, false, false);
  EXPECT_EQ(full.outcome, TSaveOutcome::kFailed);
  EXPECT_FALSE(fs::exists(folder_.Path() / "模块" / "满"));
  EXPECT_EQ(Number("满"), -99);
}

TEST_F(SpecialPageTest, BoundLinesGoBesideEachChartsModuleFileOneSetPerChart) {
  AddChart(*page_, "K线", 3);
  // The nested panel's modules go to a folder of their own, 700, so its "K线" keeps its name. The
  // second "K线" directly on the page would overwrite the first and becomes "K线_1".
  auto& nested = page_->Add(std::make_unique<TLayoutPanel>(pages_));
  AddChart(nested, "K线", 2);
  AddChart(*page_, "K线", 1);            // the same set name in the same folder
  AddChart(*page_, "..\\..\\x", 1);      // a name that would leave the folder
  AddChart(*page_, "", 1);
  ASSERT_EQ(Save("绑定", true, false, false).outcome, TSaveOutcome::kSaved);
  const fs::path layout = Layout("绑定");
  EXPECT_EQ(FilesBelow(folder_.Path(), ".zb"),
            (std::vector<std::string>{"模块/绑定/1024X768/2.zb", "模块/绑定/1024X768/3.zb",
                                      "模块/绑定/1024X768/700/K线.zb", "模块/绑定/1024X768/K线.zb",
                                      "模块/绑定/1024X768/K线_1.zb"}));
  // Each module file names the set written for it.
  const auto zbName = [&](const std::string& module) {
    return platform::IniFile(layout / (module + ".ini")).ReadString(module, "ZBNAME", "?");
  };
  EXPECT_EQ(zbName("0"), "K线");
  EXPECT_EQ(zbName("1"), "K线_1");
  // A set name that is empty or would lead out of the folder is replaced by the module's number,
  // here 2 and 3.
  EXPECT_EQ(zbName("2"), "2");
  EXPECT_EQ(zbName("3"), "3");

  const std::string bytes = folder_.Read("模块/绑定/1024X768/K线.zb");
  // The file has the same size however many lines the chart has; the number in use stands in its
  // first four bytes.
  ASSERT_EQ(bytes.size(), charts::kIndicatorSetFileSize);
  int32_t count = 0;
  std::memcpy(&count, bytes.data(), 4);
  EXPECT_EQ(count, 3);
  const auto lines = charts::ReadIndicatorSetFile(layout / "K线.zb");
  ASSERT_TRUE(lines && lines->size() == 3);
  EXPECT_EQ((*lines)[2].Color, 0x102u);
  EXPECT_EQ((*lines)[2].P1, 2);
  EXPECT_EQ(charts::ReadSetVisibility(layout / "K线.Visible", 3), (std::vector<bool>{true, false, true}));
  EXPECT_FALSE(fs::exists(layout / kSelfPageInfoSel));
}

TEST_F(SpecialPageTest, ALoadedKLineChartFindsItsBoundLinesInItsOwnFolder) {
  TChartModule& chart = AddChart(*page_, "K线", 2);
  chart.Layout.Settings.SetInteger("DispType", 3);
  ASSERT_EQ(Save("回读", true, false, false).outcome, TSaveOutcome::kSaved);

  TPageSystem pages;
  TPageLoader loader(pages, files_, TLayoutContext{});
  TMyPanel& again = pages.AddPage("回读");
  // The store is asked for the size as "1024*768", while the folder on disk is spelled with an X.
  loader.LoadModules(again, again, files_.ReadLayout("回读", "1024*768", nullptr), "回读\\1024X768", nullptr);
  ASSERT_EQ(again.ChildCount(), 1u);
  // The cast throws if the loader built another kind of module, which fails the test here rather
  // than further down.
  auto& loaded = dynamic_cast<TChartModule&>(again.Child(0));
  loaded.Sync();
  EXPECT_EQ(loaded.Graph.LayoutFolder, Layout("回读"));
  const auto lines = loaded.Graph.IndicatorLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].Color, 0x101u);
  EXPECT_FALSE(loaded.Graph.Series.GetItem(1).Visible());
}

TEST_F(SpecialPageTest, AChartOfMoreThan256LinesIsCutToTheRecordsTheFileHolds) {
  AddChart(*page_, "多", 300);
  ASSERT_EQ(Save("多线", true, false, false).outcome, TSaveOutcome::kSaved);
  const std::string bytes = folder_.Read("模块/多线/1024X768/多.zb");
  ASSERT_EQ(bytes.size(), charts::kIndicatorSetFileSize);
  int32_t count = 0;
  std::memcpy(&count, bytes.data(), 4);
  // The 44 lines beyond 256 are dropped while the save still reports success; a count of 300 would
  // promise records the file does not have.
  EXPECT_EQ(count, 256);
}

TEST_F(SpecialPageTest, InstrumentAndPeriodAreWrittenAsBound) {
  struct Case {
    bool code, period;
    int32_t codeIndex, type, day;
  };
  // What is not bound is written as -1, not left out: a missing key would read -99. The name
  // differs from case to case, so no .Sel of an earlier save is read.
  for (const Case& c : {Case{true, false, 7, -1, -1}, Case{false, true, -1, 4, 1}, Case{true, true, 7, 4, 1}}) {
    const std::string name = std::string("绑") + (c.code ? "品种" : "") + (c.period ? "周期" : "");
    ASSERT_EQ(Save(name, false, c.code, c.period).outcome, TSaveOutcome::kSaved);
    platform::IniFile sel(Layout(name) / kSelfPageInfoSel);
    EXPECT_EQ(sel.ReadInteger(name, "Codeindex", -99), c.codeIndex) << name;
    EXPECT_EQ(sel.ReadInteger(name, "KLinePeriodType", -99), c.type) << name;
    EXPECT_EQ(sel.ReadInteger(name, "KLinePeriodDay", -99), c.day) << name;
  }
}

TEST_F(SpecialPageTest, SavingAgainKeepsTheNumberAndReplacesOnlyTheSetWritten) {
  AddChart(*page_, "K线", 1);
  ASSERT_EQ(Save("再存", true, true, false).outcome, TSaveOutcome::kSaved);
  const int32_t number = Number("再存");
  // Stands for a module left from a larger page: this save writes just 0.ini, so 100.ini would
  // survive unless the folder is cleared first. The file for 1280X1024 belongs to another screen
  // size and must stay.
  folder_.Write("模块/再存/1024X768/100.ini", "[100]\r\nAlign=5\r\n");
  folder_.Write("模块/再存/1280X1024/0.ini", "[0]\r\nAlign=5\r\n");
  // The 9 makes a renumbering visible: a page treated as new would get 10 instead of the number it
  // had.
  WritePageList("system=0\r\n实时报价=1\r\nK线=2\r\n再存=" + std::to_string(number) + "\r\n新=9\r\n");
  ASSERT_EQ(Save("再存", false, false, false).outcome, TSaveOutcome::kSaved);
  EXPECT_EQ(Number("再存"), number);
  EXPECT_FALSE(fs::exists(Layout("再存") / "100.ini"));
  EXPECT_FALSE(fs::exists(Layout("再存") / "K线.zb"));
  EXPECT_FALSE(fs::exists(Layout("再存") / kSelfPageInfoSel));
  EXPECT_TRUE(fs::exists(Layout("再存") / "0.ini"));
  EXPECT_TRUE(fs::exists(folder_.Path() / "模块" / "再存" / "1280X1024" / "0.ini"));
}

TEST_F(SpecialPageTest, NamesThatCannotBeStoredWriteAndDeleteNothing) {
  AddChart(*page_, "K线", 1);
  // The two files lie where "..", and "." would lead, the program folder and 模块 itself. Since
  // saving clears the page's folder of old files, such a name could otherwise delete them.
  folder_.Write("keep.txt", "x");
  folder_.Write("模块/keep.ini", "x");
  const std::string list = ReadUtf8("模块/模块.ini");
  for (const char* name : {"   ", "K线", "..", ".", "a\\b", "..\\..\\x", "[x]", ";x", "a=b", "CON", "a:b"}) {
    // Everything is bound, so a name that slipped through would leave .zb and .Sel files to be
    // found below.
    const TSaveResult result = Save(name, true, true, true);
    EXPECT_NE(result.outcome, TSaveOutcome::kSaved) << name;
    EXPECT_TRUE(dialogs_.messages.empty()) << name;
  }
  EXPECT_EQ(ReadUtf8("模块/模块.ini"), list);
  EXPECT_TRUE(fs::exists(folder_.Path() / "keep.txt"));
  EXPECT_TRUE(fs::exists(folder_.Path() / "模块" / "keep.ini"));
  EXPECT_EQ(FilesBelow(folder_.Path(), ".zb"), std::vector<std::string>{});
  EXPECT_EQ(FilesBelow(folder_.Path(), ".Sel"), std::vector<std::string>{});
}

TEST_F(SpecialPageTest, DeletingFromTheFileStoreRemovesTheKeyAndThePagesFolderAfterTheNameCheck) {
  WritePageList("system=0\r\n实时报价=1\r\nK线=2\r\n我的=3\r\n");
  folder_.Write("模块/我的/1024X768/0.ini", "[0]\r\n");
  // Its name begins with that of the deleted page, so a deletion by prefix would take it along.
  folder_.Write("模块/我的的/1024X768/0.ini", "[0]\r\n");
  // With the last argument true the page counts as reserved, and its number has to stay in the
  // list.
  EXPECT_EQ(DeleteStoredPage(files_, "我的", "1024*768", true), TDeleteOutcome::kReserved);
  EXPECT_EQ(Number("我的"), 3);
  EXPECT_EQ(DeleteStoredPage(files_, "a=b", "1024*768", false), TDeleteOutcome::kRefused);
  EXPECT_EQ(DeleteStoredPage(files_, "", "1024*768", false), TDeleteOutcome::kNothing);
  EXPECT_EQ(DeleteStoredPage(files_, "我的", "1024*768", false), TDeleteOutcome::kDeleted);
  EXPECT_EQ(Number("我的"), -99);
  EXPECT_EQ(Number("K线"), 2);
  // The page's folder goes, and only that folder.
  EXPECT_FALSE(fs::exists(folder_.Path() / "模块" / "我的"));
  EXPECT_TRUE(fs::exists(folder_.Path() / "模块" / "我的的" / "1024X768" / "0.ini"));
  EXPECT_TRUE(fs::exists(folder_.Path() / "模块" / "模块.ini"));
}

TEST_F(SpecialPageTest, DeletingFromTheRegistryRemovesTheValueAndOnlyTheSetInUse) {
  const std::string root = std::string("\\") + kLayoutRegistryKey;
  {
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKey(root, true));
    reg.WriteInteger("我的", 5);
    reg.WriteInteger("a", 6);
    // Two screen sizes of one page, and a key below page "a" that the name "a\b" would reach if it
    // were taken as a path.
    for (const char* key : {"\\我的\\1024*768", "\\我的\\800*600", "\\a\\b\\1024*768"}) {
      platform::Registry sub;
      ASSERT_TRUE(sub.OpenKey(root + key, true));
      sub.WriteInteger("Align", 5);
    }
  }
  TRegistryLayoutStore registry;
  EXPECT_EQ(DeleteStoredPage(registry, "a\\b", "1024*768", false), TDeleteOutcome::kRefused);
  EXPECT_EQ(DeleteStoredPage(registry, "我的", "1024*768", false), TDeleteOutcome::kDeleted);
  platform::Registry reg;
  EXPECT_FALSE(reg.KeyExists(root + "\\我的\\1024*768"));
  // Unlike the file store, which removes the page's whole folder, the registry loses just the set
  // of the size given.
  EXPECT_TRUE(reg.KeyExists(root + "\\我的\\800*600"));
  EXPECT_TRUE(reg.KeyExists(root + "\\a\\b\\1024*768"));
  ASSERT_TRUE(reg.OpenKey(root, false));
  EXPECT_FALSE(reg.ValueExists("我的"));
  EXPECT_TRUE(reg.ValueExists("a"));
}

}  // namespace
}  // namespace qerno::mainwin

/*
 * Tests the line editor dialog against a real K-line chart, without any window. The fixture loads
 * a set into a chart and opens the editor on it; the tests then drive the editor through its
 * public fields and calls and read the result from the chart, the global definition table or the
 * saved files. The chart and the editor share that state, so an edit shows in the chart's own
 * lines at once. Modify, SaveSharedSet and SaveDefinition return something that tests true when
 * they refuse, whereas AddLine, AddSetName and SelectChartTab return true on success.
 */
#include "charts/line_editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "charts/my_parser.h"
#include "charts/param_editor.h"
#include "library_fixture.h"
#include "platform/atomic_file.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"

namespace qerno::test {}
namespace qerno::charts::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

namespace ch = qerno::channel;
namespace fs = std::filesystem;

class LineEditorTest : public LibraryTest {
 protected:
  // The base goes first, because ShowSet reads the library it installs. Open comes last, since it
  // takes the caption and the selected row from the chart as it then stands.
  void SetUp() override {
    LibraryTest::SetUp();
    savedCode_ = ch::CodeTable[7];
    const std::string name = platform::Utf8ToGbk("沪铜2406");
    // The names are copied without a terminator, so the zeroed entry is what ends them.
    ch::CodeTable[7] = {};
    std::memcpy(ch::CodeTable[7].Name, name.data(), name.size());
    std::memcpy(ch::CodeTable[7].Code, "cu2406", 6);
    ShowSet(chart_, "K线");
    editor_.Open(chart_, {});
  }
  // The code table is global: without the restore, later tests would see this instrument's name.
  void TearDown() override {
    ch::CodeTable[7] = savedCode_;
    LibraryTest::TearDown();
  }
  TEasyGraph chart_;
  // Declared after the chart, so it is destroyed first, while the chart it is bound to still
  // exists.
  TLinesEditor editor_;
  ch::TCodeEntry savedCode_{};
};

TEST_F(LineEditorTest, OpeningShowsTheChartAndItsSecondLine) {
  EXPECT_EQ(editor_.Caption, "沪铜2406[cu2406]属性");
  EXPECT_EQ(editor_.SetNameText, "K线");
  EXPECT_EQ(editor_.DefinitionNames[19], "MA");
  EXPECT_NE(std::find(editor_.SetNames.begin(), editor_.SetNames.end(), "RSI"), editor_.SetNames.end());
  ASSERT_EQ(editor_.SelectedRow, 1);
  EXPECT_EQ(editor_.LegendRows()[0], "K线");
  EXPECT_EQ(editor_.LegendRows()[1], "MA(5,0,0)");
  // Definition 19 moves the line: its parameters 2 and 3 are the shifts.
  EXPECT_EQ(editor_.Controls.DefIndex, 19);
  EXPECT_EQ(editor_.Controls.Param2Label, kShiftedParam2Label);
  EXPECT_EQ(editor_.Controls.Param3Label, kShiftedParam3Label);
  editor_.SelectRow(0);
  EXPECT_EQ(editor_.Controls.Param2Label, kParam2Label);
  EXPECT_EQ(editor_.Controls.Param3Label, kParam3Label);
}

TEST_F(LineEditorTest, ControlsChangeTheSelectedLine) {
  const TPoints& line = chart_.Series.GetItem(1);
  editor_.SetColor(0x123456);
  editor_.SetDrawStyle(1);
  EXPECT_EQ(line.Color(), 0x123456u);
  EXPECT_EQ(line.DrawStyle(), 1);
  editor_.SetDrawStyle(11);  // no such item
  EXPECT_EQ(line.DrawStyle(), 1);
  struct Case {
    std::string text;
    char mark;
  } marks[] = {{"A", 'A'}, {"AB", 0}, {"*", '*'}, {"", 0}, {"中", 0}};
  // Only a single one-byte character becomes a mark. "AB", the empty text and a multi-byte
  // character each clear it to 0, so the 'A' and '*' set before them do not linger.
  for (const Case& c : marks) {
    editor_.SetMark(c.text);
    EXPECT_EQ(line.Mark(), c.mark) << c.text;
  }
  editor_.SetParams(0, 30, 0);
  EXPECT_EQ(line.P2, 30);
  EXPECT_FALSE(editor_.Modify());
  // After Modify the line holds one point for each loaded bar.
  EXPECT_EQ(line.Count(), ch::ChartBarCount());
  editor_.SetSwitch(1, false);
  EXPECT_EQ(chart_.AcceptKeyBoard, 0);
  editor_.SetSwitch(4, true);
  EXPECT_EQ(chart_.FixedDisplay, 1);
}

TEST_F(LineEditorTest, AddingNeedsADefinitionAndDeletingTheSelectedLine) {
  TEasyGraph single;
  single.CodeIndex = 7;
  single.SetDispType(kDispKLine);
  single.Series.Add().SetDefIndex(1);
  TLinesEditor editor;
  editor.Open(single, {});
  // A chart of one line opens with no row selected: no definition is chosen yet.
  EXPECT_EQ(editor.SelectedRow, -1);
  EXPECT_FALSE(editor.AddLine());
  EXPECT_EQ(single.Series.Count(), 1);
  editor.Controls.DefIndex = 200;  // a free entry of the table
  editor.Controls.DrawStyle = 0;
  EXPECT_FALSE(editor.AddLine());
  editor.Controls.DefIndex = 19;
  editor.Controls.P2 = 7;
  ASSERT_TRUE(editor.AddLine());
  ASSERT_EQ(single.Series.Count(), 2);
  EXPECT_EQ(single.Series.GetItem(1).DefIndex(), 19);
  EXPECT_EQ(single.Series.GetItem(1).P2, 7);
  // The test chooses no colour for the new line, so only the 24-bit range is checked.
  EXPECT_LE(single.Series.GetItem(1).Color(), 0xFFFFFFu);
  EXPECT_EQ(editor.SelectedRow, 1);
  editor.DeleteLine();
  EXPECT_EQ(single.Series.Count(), 1);
  editor.DeleteLine();  // nothing selected
  EXPECT_EQ(single.Series.Count(), 1);
}

// A new set name leaves the chart's lines alone; saving then writes those lines under that name.
TEST_F(LineEditorTest, SavingASharedSetKeepsTheBufferAndLeavesDrawnLinesOut) {
  ASSERT_TRUE(editor_.AddSetName("我的组合"));
  EXPECT_EQ(editor_.SetNameText, "我的组合");
  AddDrawnLine(chart_);
  chart_.Series.GetItem(2).SetVisible(false);
  ASSERT_FALSE(editor_.SaveSharedSet());
  const fs::path file = folder_.Path() / "指标" / "我的组合.zb";
  const auto bytes = platform::ReadWholeFile(file);
  ASSERT_TRUE(bytes);
  // The size does not depend on the count: 4 bytes, then 256 entries of 28 bytes, 4 + 256 * 28 =
  // 7172.
  EXPECT_EQ(bytes->size(), 7172u);
  EXPECT_EQ(ReadIndicatorSetFile(file)->size(), 5u);  // the five set lines, not the drawn one
  platform::MemIniFile visible(folder_.Path() / "指标" / "我的组合.Visible");
  // Each default is the opposite of the expected value, so a missing key fails the check. Key 5
  // would be the drawn line, which is not stored.
  EXPECT_TRUE(visible.ReadBool("Visible", "0", false));
  EXPECT_FALSE(visible.ReadBool("Visible", "2", true));
  EXPECT_EQ(visible.ReadString("Visible", "5", "none"), "none");
  EXPECT_NE(std::find(editor_.SetNames.begin(), editor_.SetNames.end(), "我的组合"), editor_.SetNames.end());

  // Three lines after five: entries 3 and 4 stay in the file after Count 3.
  chart_.Series.Delete(4);
  // Deleted from the higher index down, so that index 3 still names a set line and not the drawn
  // one, which moves up.
  chart_.Series.Delete(3);
  ASSERT_FALSE(editor_.SaveSharedSet());
  const auto after = platform::ReadWholeFile(file);
  EXPECT_EQ(after->substr(4 + 3 * 28, 2 * 28), bytes->substr(4 + 3 * 28, 2 * 28));
  EXPECT_EQ(ReadIndicatorSetFile(file)->size(), 3u);
}

TEST_F(LineEditorTest, SetNamesThatAreNoFileNamesAreRefused) {
  for (const char* name : {"", ".", "..", "..\\..\\x", "../x", "C:\\x", "a/b", "K*"}) {
    EXPECT_FALSE(editor_.AddSetName(name)) << name;
    // Writing the field directly goes round AddSetName, so saving has to check the name itself.
    editor_.SetNameText = name;
    EXPECT_TRUE(editor_.SaveSharedSet()) << name;
  }
  // Where "../x" would have landed from the set folder; the next check covers the empty name.
  EXPECT_FALSE(fs::exists(folder_.Path() / "x.zb"));
  EXPECT_FALSE(fs::exists(folder_.Path() / "指标" / ".zb"));
  // More than a set holds.
  for (int i = 0; i < 260; ++i) chart_.Series.Add();
  // The name is valid here, so the refusal comes from the count: 260 added lines exceed 256
  // entries.
  editor_.SetNameText = "大";
  EXPECT_TRUE(editor_.SaveSharedSet());
  EXPECT_FALSE(fs::exists(folder_.Path() / "指标" / "大.zb"));
}

TEST_F(LineEditorTest, DefinitionsAreSavedOnlyIntoTheTable) {
  editor_.ShowDefinition(5);
  // A function number is the table index plus 100: entry 5 shows as 105, and 355 is the last
  // entry, 255.
  EXPECT_EQ(editor_.Definition.FunctionNumber, "105");
  EXPECT_EQ(editor_.Definition.Name, "DIF");
  EXPECT_EQ(editor_.Definition.Formula, "X-Y");
  EXPECT_EQ(editor_.Definition.Slots[0].Func, 103);
  // Field codes the boxes have no item for survive a save.
  editor_.Definition.Slots[1].Field = 10;
  editor_.Definition.Slots[5].Field = 255;
  editor_.Definition.Name = "DIF2";
  ASSERT_FALSE(editor_.SaveDefinition());
  EXPECT_EQ(DefinitionName(ch::IndicatorDefs[5]), "DIF2");
  EXPECT_EQ(ch::IndicatorDefs[5].Slots[1].Field, 10);
  EXPECT_EQ(ch::IndicatorDefs[5].Slots[5].Field, 255);
  EXPECT_EQ(editor_.DefinitionNames[5], "DIF2");

  // The whole table is compared afterwards, so a refused number must not write to any entry: 99
  // would mean index -1 and 356 index 256.
  const ch::TIndicatorTable before = ch::IndicatorDefs;
  for (const char* number : {"5", "99", "356", "-95", "abc", ""}) {
    editor_.Definition.FunctionNumber = number;
    EXPECT_TRUE(editor_.SaveDefinition()) << number;
  }
  EXPECT_EQ(std::memcmp(&before, &ch::IndicatorDefs, sizeof before), 0);

  // Texts longer than their fields: the name is cut on a character boundary; a formula
  // that would be cut is refused.
  editor_.Definition.FunctionNumber = "355";
  editor_.Definition.Name = std::string(18, 'a') + std::string("线线线线线线线线线线线");
  editor_.Definition.Formula = "X";
  ASSERT_FALSE(editor_.SaveDefinition());
  // In GBK each 线 takes two bytes: 18 + 10 * 2 = 38. An eleventh would fill bytes 38 and 39 of the
  // 40-byte field and leave no room for the terminator.
  EXPECT_EQ(DefinitionName(ch::IndicatorDefs[255]), std::string(18, 'a') + "线线线线线线线线线线");
  EXPECT_EQ(ch::IndicatorDefs[255].Name[38], '\0');
  editor_.Definition.FunctionNumber = "354";
  editor_.Definition.Formula = std::string(256, 'X');
  EXPECT_TRUE(editor_.SaveDefinition());
  EXPECT_EQ(ch::IndicatorDefs[254].Name[0], '\0');

  struct Case {
    const char* text;
    bool ok;
  } typed[] = {{"1", true}, {"35", true}, {"355", true}, {"356", false}, {"999", false}, {"1000", false},
               {"", false},  {"-1", false}, {"1a", false}};
  // This judges text while it is being typed, so "1" and "35" pass as possible beginnings, though
  // SaveDefinition refuses numbers below 100.
  for (const Case& c : typed) EXPECT_EQ(TLinesEditor::FunctionNumberAcceptable(c.text), c.ok) << c.text;
}

TEST_F(LineEditorTest, ChartTabsBindOnlyChartsStillOnThePage) {
  TEasyGraph second;
  ShowSet(second, "RSI");
  TEasyGraph intraday;  // not a K-line chart: no tab
  editor_.Open(chart_, {&second, &intraday});
  ASSERT_EQ(editor_.EditCharts.size(), 2u);
  std::vector<TEasyGraph*> page = {&chart_, &second};
  // The page is asked again at each tab choice, so changing the vector is enough to take a chart
  // off it.
  editor_.PageCharts = [&page] { return page; };
  ASSERT_TRUE(editor_.SelectChartTab(1));
  EXPECT_EQ(editor_.Chart(), &second);
  EXPECT_EQ(editor_.SetNameText, "RSI");
  page = {&chart_};  // the page was rebuilt without it
  // The second chart still exists here; it is refused because the page no longer lists it. Tab 2
  // is past the two tabs.
  EXPECT_FALSE(editor_.SelectChartTab(1));
  EXPECT_FALSE(editor_.SelectChartTab(2));
  ASSERT_TRUE(editor_.SelectChartTab(0));
  EXPECT_EQ(editor_.Chart(), &chart_);

  // Charts freed while the dialog is open are let go of, the bound one too.
  auto gone = std::make_unique<TEasyGraph>();
  ShowSet(*gone, "RSI");
  editor_.Open(*gone, {&second});
  page = {gone.get(), &second};
  // The page vector still holds the old address, so tab 0 has to be refused through its cleared
  // EditCharts entry.
  gone.reset();
  EXPECT_EQ(editor_.Chart(), nullptr);
  EXPECT_EQ(editor_.EditCharts[0], nullptr);
  EXPECT_FALSE(editor_.SelectChartTab(0));
  // With no chart bound, the editing calls do nothing, and the remaining tab can still be chosen.
  editor_.SetColor(1);
  EXPECT_FALSE(editor_.AddLine());
  EXPECT_TRUE(editor_.LegendRows().empty());
  ASSERT_TRUE(editor_.SelectChartTab(1));
}

}  // namespace
}  // namespace qerno::charts::test

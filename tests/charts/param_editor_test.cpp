/*
 * Drives the parameter editor of a chart, from the offer to edit through to the set file on disk.
 * Open binds the editor to a chart and fills the line names and three parameter texts, and
 * SelectLine switches the texts to another line. Apply parses the texts into the selected line and
 * returns an optional error text, so an empty result means nothing was refused. Save then writes
 * the chart's lines to its set file. The chart belongs to the caller, so the tests read applied
 * values straight from it.
 */
#include "charts/param_editor.h"

#include <gtest/gtest.h>

#include <memory>

#include "library_fixture.h"
#include "platform/atomic_file.h"

namespace qerno::test {}
namespace qerno::charts::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

namespace fs = std::filesystem;

class ParamEditorTest : public LibraryTest {};

TEST_F(ParamEditorTest, OfferedForOneToThreeIndicatorLines) {
  TEasyGraph chart;
  EXPECT_FALSE(TParamEditor::Offered(chart));
  for (int n = 1; n <= 4; ++n) {
    chart.Series.Add();
    EXPECT_EQ(TParamEditor::Offered(chart), n <= 3) << n;
  }
  // Lines the user drew are no set lines: two indicator lines and three drawn ones.
  TEasyGraph drawnOn;
  drawnOn.Series.Add();
  drawnOn.Series.Add();
  for (int i = 0; i < 3; ++i) AddDrawnLine(drawnOn);
  TParamEditor editor;
  ASSERT_TRUE(editor.Open(drawnOn));
  EXPECT_EQ(editor.LineNames.size(), 2u);
}

TEST_F(ParamEditorTest, OpeningNamesTheLinesAndShowsLineOne) {
  TEasyGraph chart;
  chart.SetName = "RSI";
  TPoints& rsi = chart.Series.Add();
  rsi.SetDefIndex(10);
  rsi.P1 = 6;
  rsi.P2 = 12;
  rsi.P3 = 24;
  TPoints& stray = chart.Series.Add();
  stray.SetDefIndex(4000);  // from a set file: no definition of the table
  stray.P1 = -1;
  TParamEditor editor;
  ASSERT_TRUE(editor.Open(chart));
  EXPECT_EQ(editor.IndicatorName, "RSI");
  EXPECT_EQ(editor.LineNames, (std::vector<std::string>{"线1:RSI", "线2:"}));
  EXPECT_EQ(editor.ParamTexts, (std::array<std::string, 3>{"6", "12", "24"}));
  editor.SelectLine(1);
  EXPECT_EQ(editor.ParamTexts, (std::array<std::string, 3>{"-1", "0", "0"}));
  // Only indexes 0 and 1 exist here; an index past the end leaves the selection as it was.
  editor.SelectLine(7);
  EXPECT_EQ(editor.Selected, 1);
}

TEST_F(ParamEditorTest, AChartFreedUnderTheDialogIsLetGo) {
  auto chart = std::make_unique<TEasyGraph>();
  ShowSet(*chart, "RSI");
  TParamEditor editor;
  ASSERT_TRUE(editor.Open(*chart));
  // Destroying the chart must clear the editor's pointer to it. Apply and Save then do nothing,
  // and Apply reports no error.
  chart.reset();
  EXPECT_EQ(editor.ParamChart, nullptr);
  editor.ParamTexts = {"1", "2", "3"};
  EXPECT_FALSE(editor.Apply());
  editor.Save();
}

TEST_F(ParamEditorTest, ModifyChecksAllThreeValuesBeforeStoringAny) {
  TEasyGraph chart;
  ShowSet(chart, "RSI");
  TParamEditor editor;
  ASSERT_TRUE(editor.Open(chart));
  const TPoints& line = chart.Series.GetItem(0);
  const int32_t p1 = line.P1, p2 = line.P2;
  struct Case {
    std::array<std::string, 3> texts;
  } refused[] = {{{"5", "x", "7"}}, {{"5", "7", ""}}, {{"99999999999", "1", "1"}}, {{"1.5", "1", "1"}}};
  // In the first case "5" parses but "x" does not, so storing value by value would already have
  // changed P1. The third case overflows 32 bits.
  for (const Case& c : refused) {
    editor.ParamTexts = c.texts;
    const auto error = editor.Apply();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(line.P1, p1);
    EXPECT_EQ(line.P2, p2);
  }
  // The texts of the last refused case are still in place, so applying again names "1.5".
  EXPECT_EQ(*editor.Apply(), "'1.5' 不是有效的整数");
  editor.ParamTexts = {" 9", "+3", "-2"};
  EXPECT_FALSE(editor.Apply());
  EXPECT_EQ(line.P1, 9);
  EXPECT_EQ(line.P2, 3);
  EXPECT_EQ(line.P3, -2);
  EXPECT_EQ(line.Count(), channel::ChartBarCount());  // recalculated
}

TEST_F(ParamEditorTest, SavingWritesTheSetWhereItCameFrom) {
  const fs::path shared = folder_.Path() / "指标" / "RSI.zb";
  const std::string sharedBefore = *platform::ReadWholeFile(shared);
  // A page that binds its own copy of the set.
  const fs::path page = folder_.Path() / "模块" / "页1";
  fs::create_directories(page);
  fs::copy_file(shared, page / "RSI.zb");
  TEasyGraph chart;
  chart.LayoutFolder = page;
  ShowSet(chart, "RSI");
  AddDrawnLine(chart);
  TParamEditor editor;
  ASSERT_TRUE(editor.Open(chart));
  editor.ParamTexts = {"14", "0", "0"};
  ASSERT_FALSE(editor.Apply());
  editor.Save();
  // The page folder has its own RSI.zb, which takes the save; the shared file must keep its exact
  // bytes.
  EXPECT_EQ(*platform::ReadWholeFile(shared), sharedBefore);
  const auto lines = ReadIndicatorSetFile(page / "RSI.zb");
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), static_cast<size_t>(chart.Series.Count() - 1));  // without the drawn line
  EXPECT_EQ((*lines)[0].P1, 14);

  // A set name that is no file name writes nothing.
  chart.SetName = "..";
  // With no layout folder the set would go to the shared folder, where ".." plus ".zb" gives the
  // "...zb" checked below.
  chart.LayoutFolder.clear();
  ASSERT_TRUE(editor.Open(chart));
  editor.Save();
  EXPECT_FALSE(fs::exists(folder_.Path() / "指标" / "...zb"));
  EXPECT_FALSE(SetFileOf(chart));
}

}  // namespace
}  // namespace qerno::charts::test

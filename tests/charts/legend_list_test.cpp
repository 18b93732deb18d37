// The chart's legend list: its rows from the chart's lines, the check square that shows or
// hides a line, and the refills the chart asks for.
#include "charts/legend_list.h"

#include <gtest/gtest.h>

#include <cstring>

#include "charts/easy_graph.h"
#include "platform/text_codec.h"
#include "quotechannel/store/indicator_def.h"

namespace qerno::charts {
namespace {

namespace ch = qerno::channel;

class LegendListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ch::IndicatorDefs = {};
    platform::StoreFixedField(ch::IndicatorDefs[3].Name, sizeof ch::IndicatorDefs[3].Name,
                              platform::Utf8ToGbk("均线"));
    // A name that fills its field: no NUL before the description.
    std::memset(ch::IndicatorDefs[4].Name, 'N', sizeof ch::IndicatorDefs[4].Name);
    std::strcpy(ch::IndicatorDefs[4].Description, "desc");
  }
  void TearDown() override { ch::IndicatorDefs = {}; }

  TPoints& AddLine(int32_t def, uint8_t style, uint32_t color, bool visible = true) {
    TPoints& line = chart_.Series.Add();
    line.SetDefIndex(def);
    line.SetDrawStyle(style);
    line.SetColor(color);
    line.SetVisible(visible);
    line.P1 = 5;
    line.P2 = 10;
    line.P3 = -1;
    return line;
  }

  TEasyGraph chart_;
};

TEST_F(LegendListTest, RowsNameEachLineWithItsParametersColourAndVisibility) {
  AddLine(3, 0, 0x0000FF);
  AddLine(0, kDrawStyleCandle, 0x00FF00, false);
  AddLine(4, 0, 0xFFFFFF);
  AddLine(-1, 0, 0x123456);   // no definition
  AddLine(256, 0, 0x123456);  // from a set file: no definition either
  TEGLegendList list;
  list.SetEasyGraph(&chart_);
  ASSERT_EQ(list.Items.size(), 5u);
  EXPECT_EQ(list.Items[0].Caption, "均线(5,10,-1)");
  EXPECT_EQ(list.Items[0].Object, 0x0000FFu | kLegendVisibleBit);
  EXPECT_EQ(list.Items[1].Caption, kCandleLineCaption);
  EXPECT_EQ(list.Items[1].Object, 0x00FF00u);
  EXPECT_EQ(list.Items[2].Caption, std::string(40, 'N') + "(5,10,-1)");
  // Without a definition there is no name to read, only the parameters.
  EXPECT_EQ(list.Items[3].Caption, "(5,10,-1)");
  EXPECT_EQ(list.Items[4].Caption, "(5,10,-1)");
  // A chart with no lines gives an empty list.
  TEasyGraph empty;
  list.SetEasyGraph(&empty);
  EXPECT_TRUE(list.Items.empty());
}

TEST_F(LegendListTest, APressInTheCheckSquareShowsOrHidesTheLine) {
  AddLine(3, 0, 0x0000FF);
  AddLine(3, 0, 0x00FF00);
  TEGLegendList list;
  list.ItemHeight = 16;
  list.Width = 200;
  list.SetEasyGraph(&chart_);
  int clicks = 0;
  list.OnClick = [&] { ++clicks; };
  int repaints = 0;
  chart_.OnRepaint = [&] { ++repaints; };
  chart_.NeedsRender = 0;

  list.LeftButtonDown(5, 16 + 8);  // row 1, inside its square
  EXPECT_FALSE(chart_.Series.GetItem(1).Visible());
  EXPECT_FALSE(list.Items[1].Visible());
  EXPECT_TRUE(chart_.Series.GetItem(0).Visible());
  EXPECT_EQ(list.ItemIndex, 1);
  EXPECT_EQ(chart_.NeedsRender, 1);
  EXPECT_GE(repaints, 1);
  EXPECT_GE(clicks, 1);

  // Right of the square: selected, visibility kept.
  list.LeftButtonDown(40, 8);
  EXPECT_EQ(list.ItemIndex, 0);
  EXPECT_TRUE(chart_.Series.GetItem(0).Visible());
  // On the square's frame line (1 px inside the row): not in it.
  list.LeftButtonDown(5, 16);
  EXPECT_TRUE(chart_.Series.GetItem(1).Visible() == false);
  // Without check boxes a press only selects.
  list.SetCheckBoxes(false);
  list.LeftButtonDown(5, 8);
  EXPECT_TRUE(chart_.Series.GetItem(0).Visible());
}

TEST_F(LegendListTest, APressBelowTheLastRowChangesNothing) {
  AddLine(3, 0, 0x0000FF);
  TEGLegendList list;
  list.SetEasyGraph(&chart_);
  list.ItemIndex = 0;
  int clicks = 0;
  list.OnClick = [&] { ++clicks; };
  for (int y : {16, 17, 400, -3}) list.LeftButtonDown(5, y);
  EXPECT_EQ(list.ItemIndex, 0);
  EXPECT_EQ(clicks, 0);
  EXPECT_TRUE(chart_.Series.GetItem(0).Visible());
  EXPECT_EQ(list.RowAt(15), 0);
  EXPECT_EQ(list.RowAt(16), -1);
}

TEST_F(LegendListTest, TheChartRefillsItAndARefillKeepsTheSelectionOnlyWhenTheCountStays) {
  AddLine(3, 0, 0x0000FF);
  AddLine(3, 0, 0x00FF00);
  TEGLegendList list;
  list.SetEasyGraph(&chart_);
  list.ItemIndex = 1;
  int clicks = 0;
  list.OnClick = [&] { ++clicks; };
  chart_.Series.GetItem(0).SetColor(0xABCDEF);  // the chart's lines changed
  EXPECT_EQ(list.Items[0].Color(), 0xABCDEFu);
  EXPECT_EQ(list.ItemIndex, 1);
  EXPECT_EQ(clicks, 1);
  chart_.Series.Add();
  EXPECT_EQ(list.Items.size(), 3u);
  EXPECT_EQ(list.ItemIndex, -1);
  EXPECT_EQ(clicks, 1);
}

TEST_F(LegendListTest, EitherMayGoFirst) {
  AddLine(3, 0, 0x0000FF);
  {
    TEGLegendList list;
    list.SetEasyGraph(&chart_);
    EXPECT_EQ(chart_.LegendList, &list);
  }
  EXPECT_EQ(chart_.LegendList, nullptr);
  chart_.Series.GetItem(0).SetColor(1);  // no list to refill
  TEGLegendList list;
  {
    TEasyGraph chart;
    chart.Series.Add();
    list.SetEasyGraph(&chart);
    ASSERT_EQ(list.Items.size(), 1u);
  }
  EXPECT_EQ(list.EasyGraph(), nullptr);
  EXPECT_TRUE(list.Items.empty());
  list.LeftButtonDown(5, 5);
  // A second list takes the chart over from the first.
  TEGLegendList first, second;
  first.SetEasyGraph(&chart_);
  second.SetEasyGraph(&chart_);
  EXPECT_EQ(first.EasyGraph(), nullptr);
  EXPECT_EQ(chart_.LegendList, &second);
}

TEST(LegendRowLayoutTest, SquareSwatchAndTextFollowEachOther) {
  const TLegendRowLayout with = LegendRowLayout({0, 32, 200, 48}, true);
  EXPECT_EQ(with.Check, (TLegendRect{1, 33, 15, 47}));
  EXPECT_EQ(with.Swatch, (TLegendRect{20, 33, 40, 47}));
  EXPECT_EQ(with.Text, (TLegendRect{45, 33, 200, 47}));
  const TLegendRowLayout without = LegendRowLayout({0, 0, 200, 16}, false);
  EXPECT_EQ(without.Swatch, (TLegendRect{1, 1, 21, 15}));
}

}  // namespace
}  // namespace qerno::charts

#include "charts/selection_stats.h"

#include <gtest/gtest.h>

#include "charts/chart_switches.h"
#include "indicator_fixture.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/trade_time.h"

namespace qerno::test {}
namespace qerno::charts::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

namespace ch = qerno::channel;

class SelectionStatsTest : public IndicatorTest {
 protected:
  void SetUp() override {
    IndicatorTest::SetUp();
    saved_ = ch::CodeTable[kCode];
    ch::CodeTable[kCode] = {};
    ch::CodeTable[kCode].Name[0] = 'X';
    ch::CodeTable[kCode].Decimals = 0;
    // 10 px per bar: bar b lies under columns 10b - 5 .. 10b + 4.
    g_.Plot = {0, 0, 200, 101};
    g_.View = {0, 20, 0, 100};
    UpdateScales(g_);
  }
  void TearDown() override {
    ch::CodeTable[kCode] = saved_;
    AVPriceMathMod_TN = false;
    IndicatorTest::TearDown();
  }
  static constexpr int kCode = 11;
  ch::TCodeEntry saved_{};
  TChartGeometry g_;
};

TEST_F(SelectionStatsTest, BarsUnderTheSelection) {
  auto b0 = MakeBar(20240603, 0, 12, 8, 0, 100, 1000);
  auto b1 = MakeBar(20240604, 0, 12, 8, 0, 200, 1300);
  ch::SetChartBars({b0, b1, MakeBar(20240605, 10, 30, 5, 20, 50, 900)});
  const std::string text = SelectionStatsText(g_, true, kCode, 0, 10);  // bars 0 and 1
  EXPECT_EQ(text,
            "20240603--20240604\r\n均价:10\r\n成交量:300\r\n持仓差:300\r\n涨跌:→\r\n涨跌幅:▲0.00%");
}

TEST_F(SelectionStatsTest, MissingSettlementRules) {
  struct Case {
    bool closeFirst;
    int high, low, close;
    const char* average;
  } cases[] = {{false, 12, 8, 30, "均价:10"}, {true, 12, 8, 30, "均价:30"}, {true, 12, 8, 0, "均价:10"},
               {false, 12, 0, 30, "均价:30"}};
  for (const Case& c : cases) {
    AVPriceMathMod_TN = c.closeFirst;
    ch::SetChartBars({MakeBar(20240603, 0, c.high, c.low, c.close, 1)});
    EXPECT_NE(SelectionStatsText(g_, true, kCode, -2, 2).find(c.average), std::string::npos) << c.average;
  }
}

TEST_F(SelectionStatsTest, NothingUnderTheSelectionAndZeroFirstClose) {
  ch::SetChartBars({MakeBar(20240603, 0, 12, 8, 0, 1), MakeBar(20240604, 0, 12, 8, 50, 1)});
  // Wholly right of the last bar: the view's empty slots.
  EXPECT_EQ(SelectionStatsText(g_, true, kCode, 100, 180), "");
  // A first close of 0: the change is shown, its percentage is 0.
  const std::string text = SelectionStatsText(g_, true, kCode, 0, 10);
  EXPECT_NE(text.find("涨跌:▲50"), std::string::npos) << text;
  EXPECT_NE(text.find("涨跌幅:▲0.00%"), std::string::npos) << text;
}

// On the comparison view the selection counts the bars of the chart's instrument.
TEST_F(SelectionStatsTest, AComparisonChartCountsItsOwnBars) {
  ch::SetChartBars({MakeBar(20240603, 0, 12, 8, 0, 100, 1000)});
  ch::ComparisonMode = true;
  ch::ComparisonBars[2] = {MakeBar(20240701, 0, 40, 20, 30, 5, 70), MakeBar(20240702, 0, 40, 20, 60, 6, 75)};
  ch::ComparisonIndex = 3;
  EXPECT_EQ(SelectionStatsText(g_, true, kCode, 0, 10),
            "20240701--20240702\r\n均价:30\r\n成交量:11\r\n持仓差:5\r\n涨跌:▲30\r\n涨跌幅:▲100.00%");
}

// The first line names the first and last bar selected: date numbers by their digits,
// the keys of the short periods as the times they are.
TEST_F(SelectionStatsTest, TheRangeIsTheTimesOfTheBarsInTheirOwnForm) {
  struct Case {
    const char* name;
    int32_t first, last;
    const char* range;
  } cases[] = {
      {"date numbers", 20240603, 20240604, "20240603--20240604"},
      {"chart minute keys", 3150965, 3150970, "3-15-21:05--3-15-21:10"},
      {"compact", static_cast<int32_t>(ch::CompactTimeOf(20261209, 380)),
       static_cast<int32_t>(ch::CompactTimeOf(20261209, 385)), "1209-1120--1209-1125"},
  };
  for (const Case& c : cases) {
    ch::SetChartBars({MakeBar(c.first, 0, 12, 8, 10, 1), MakeBar(c.last, 0, 12, 8, 10, 1)});
    const std::string text = SelectionStatsText(g_, true, kCode, 0, 10);
    EXPECT_EQ(text.substr(0, text.find("\r\n")), c.range) << c.name;
  }
}

}  // namespace
}  // namespace qerno::charts::test

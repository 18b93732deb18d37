#include "charts/sar.h"

#include <gtest/gtest.h>

#include "indicator_fixture.h"

namespace qerno::test {}
namespace qerno::charts::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

namespace ch = qerno::channel;

class SarTest : public IndicatorTest {};

TEST_F(SarTest, StartsAtTheFirstStepTowardsTheFirstHigh) {
  ch::SetChartBars({MakeBar(1, 9, 10, 8, 9), MakeBar(2, 11, 12, 10, 11), MakeBar(3, 10, 11, 9, 10)});
  std::vector<TSARPoint> out;
  CalcSAR(out, 2);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_DOUBLE_EQ(out[0].S, 0.2);
  EXPECT_EQ(out[0].High, 10);
  EXPECT_EQ(out[0].Low, 8);
  EXPECT_EQ(out[0].Close, 9);
  EXPECT_EQ(out[0].Rising, 1);
  // The low of bar 0 lies above S: it turns at once, S := the high of bar 0, and bar 1
  // moves S towards the low of bar 0.
  EXPECT_EQ(out[1].Rising, 0);
  EXPECT_DOUBLE_EQ(out[1].S, 10 + 0.02 * (8 - 10));
}

TEST_F(SarTest, AccelerationStopsAfterItPassesTwoTenths) {
  // Highs rising on every bar, lows far below: no turn, the acceleration grows each bar.
  std::vector<ch::TBarRecord> bars;
  for (int i = 0; i < 16; ++i) bars.push_back(MakeBar(i, 1, 100 * (i + 1), 1, 50));
  ch::SetChartBars(bars);
  std::vector<TSARPoint> out;
  CalcSAR(out, 3);
  std::vector<double> used;  // the acceleration each bar applied
  for (size_t i = 1; i < out.size(); ++i) {
    ASSERT_EQ(out[i].Rising, 1) << i;
    const double e = bars[i - 1].HighPrice;
    used.push_back((out[i].S - out[i - 1].S) / (e - out[i - 1].S));
  }
  // Bar 1 applies 0.02 and raises it; nine raises in double precision stay just below
  // 0.2, so a tenth takes it to about 0.22, where it stays.
  EXPECT_NEAR(used[0], 0.02, 1e-9);
  EXPECT_NEAR(used[8], 0.18, 1e-9);
  EXPECT_NEAR(used[9], 0.20, 1e-9);
  EXPECT_NEAR(used[10], 0.22, 1e-9);
  EXPECT_NEAR(used.back(), 0.22, 1e-9);
}

TEST_F(SarTest, WindowsOfNoBarsAndOfMoreBarsThanThereAre) {
  ch::SetChartBars({MakeBar(1, 9, 10, 8, 9), MakeBar(2, 9, 10, 8, 9)});
  std::vector<TSARPoint> out;
  for (int n : {0, -5, INT32_MIN}) {
    CalcSAR(out, n);  // an empty window: LL = 2147483647 turns it at once, S := HH = -1
    EXPECT_EQ(out[0].Rising, 1) << n;
    EXPECT_EQ(out[1].Rising, 0) << n;
    EXPECT_DOUBLE_EQ(out[1].S, -1 + 0.02 * (8 - -1)) << n;
  }
  std::vector<TSARPoint> wide;
  CalcSAR(out, 2);
  CalcSAR(wide, INT32_MAX);
  ASSERT_EQ(wide.size(), out.size());
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(wide[i].S, out[i].S);
  ch::SetChartBars({});
  CalcSAR(out, 3);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace qerno::charts::test

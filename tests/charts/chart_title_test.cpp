/*
 * Checks the caption text and colours that ChartTitle builds for one chart, from the chart's
 * fields, its entry in the shared code table and global switches. The fixture borrows one table
 * slot and puts it back afterwards, because table and switches outlive each test.
 */
#include "charts/chart_title.h"

#include <gtest/gtest.h>

#include <cstring>

#include "charts/chart_switches.h"
#include "charts/easy_graph.h"
#include "platform/text_codec.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::test {}
namespace qerno::charts::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

namespace ch = qerno::channel;

class ChartTitleTest : public ::testing::Test {
 protected:
  static constexpr int kCode = 17;
  // The name is copied without a terminator, so the entry is cleared first to leave zero bytes
  // after it.
  void SetUp() override {
    saved_ = ch::CodeTable[kCode];
    ch::CodeTable[kCode] = {};
    const std::string name = platform::Utf8ToGbk("螺纹");
    std::memcpy(ch::CodeTable[kCode].Name, name.data(), name.size());
    chart_.CodeIndex = kCode;
  }
  void TearDown() override {
    ch::CodeTable[kCode] = saved_;
    IntradayPeriodUnits = 30;
    DisplayDate = 0;
    AxisLocked = false;
    KLineInverted = false;
  }
  // Joins the parts and drops their colours; a colour check must call ChartTitle itself.
  std::string Text() {
    std::string out;
    for (const auto& s : ChartTitle(chart_, 0xFFFFFF)) out += s.Text;
    return out;
  }
  ch::TCodeEntry saved_{};
  TEasyGraph chart_;
};

TEST_F(ChartTitleTest, ShortPeriodsInMinutesOrSeconds) {
  chart_.SetDispType(kDispKLine);
  chart_.PeriodType = 5;
  struct Case {
    int units;
    const char* title;
    int periodN;
  } cases[] = {{15, "螺纹  <30秒线>", 1}, {60, "螺纹  <2分钟线>", 2}, {45, "螺纹  <90秒线>", 1}, {30, "螺纹  <1分钟线>", 1}};
  // Building the title also rewrites PeriodN: 60 units give 2 minutes and leave PeriodN at 2.
  // Without the reset, the 45-unit case would start from that 2.
  for (const Case& c : cases) {
    chart_.PeriodN = 1;
    IntradayPeriodUnits = c.units;
    EXPECT_EQ(Text(), c.title) << c.units;
    EXPECT_EQ(chart_.PeriodN, c.periodN) << c.units;
  }
}

TEST_F(ChartTitleTest, IntradayAndOtherCharts) {
  EXPECT_EQ(Text(), "螺纹——日分时走势");
  DisplayDate = 20240607;
  const auto parts = ChartTitle(chart_, 0xFFFFFF);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[1].Text, "20240607   ");
  EXPECT_EQ(parts[1].Color, 0x0000FFu);  // the earlier day in red
  DisplayDate = 0;
  chart_.SetDispType(kDispKLine);
  chart_.PeriodType = 1;
  AxisLocked = true;
  EXPECT_EQ(Text(), "螺纹——周线-座标锁定");
  // Types and periods from a page file that have no caption.
  chart_.DispType = 200;
  // Assigned directly, bypassing the setters' range checks; period 99 then reads as 日 and type 200
  // adds no text.
  chart_.PeriodType = 99;
  AxisLocked = false;
  EXPECT_EQ(Text(), "螺纹——日");
}

}  // namespace
}  // namespace qerno::charts::test

/*
 * Checks the decisions behind the chart commands: which period a step leads to, which data a chart
 * requests, what releasing Ctrl or Alt does with a marked region, and which charts a link or
 * background reaches. The tests add charts to a page, set the fields of their Graph by hand, and
 * call the operation with callbacks that record what it asked for. The instruments and the time
 * come from global tables and a clock, which the fixture sets before each test.
 */
#include "mainwin/chart_operations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "charts/chart_switches.h"
#include "mainwin/pages/chart_module.h"
#include "mainwin/pages/page_model.h"
#include "platform/clock.h"
#include "platform/date_time.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_state.h"
#include "quotechannel/store/quote_records.h"
#include "support/market_clock_for_test.h"

namespace qerno::mainwin {
namespace {

namespace ch = qerno::channel;

// Gives two rows of the global code table a known kind and puts the rows and the count back
// afterwards, so other tests in the program find them as they were.
class ChartOperationsTest : public ::testing::Test {
 protected:
  static constexpr int kFuture = 3;  // kind 1
  static constexpr int kStock = 4;   // kind 11
  void SetUp() override {
    savedCodeCount_ = ch::CodeCount;
    savedFuture_ = ch::CodeTable[kFuture];
    savedStock_ = ch::CodeTable[kStock];
    // With ten codes the indices 3 and 4 are known instruments and 9999 is outside the table.
    ch::CodeCount = 10;
    ch::CodeTable[kFuture].Kind = 1;
    ch::CodeTable[kStock].Kind = 11;
    // The exchange's Thursday morning, whatever the PC's zone.
    qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2024, 5, 30, 10, 0, 0, 0, 0});
  }
  void TearDown() override {
    ch::CodeCount = savedCodeCount_;
    ch::CodeTable[kFuture] = savedFuture_;
    ch::CodeTable[kStock] = savedStock_;
    // Back to no current instrument, as one test selects the future.
    ch::CurrentCodeIndex = -1;
    platform::SetClockForTest(std::function<platform::LocalDateTime()>());
  }
  // Sets the mode and the display type together: a K-line chart gets type 3, an intraday chart
  // type 0. The panel owns the chart.
  TChartModule& AddChart(TMyPanel& panel, uint8_t kLineMode) {
    auto& chart = panel.Add(std::make_unique<TChartModule>(&pages_));
    chart.Graph.KLineMode = kLineMode;
    chart.Graph.DispType = kLineMode ? 3 : 0;
    return chart;
  }

  int32_t savedCodeCount_ = 0;
  ch::TCodeEntry savedFuture_{}, savedStock_{};
  TPageSystem pages_;
};

TEST_F(ChartOperationsTest, PeriodStepWrapsAndSkipsMinutePeriodsOutsideFutures) {
  struct Case {
    int32_t kind, length, code;
    int step;
    int entry;
  };
  // Entries run from 1 (day), 2 (week) and 3 (month) through the minute periods to 11 (120
  // minutes), and a step past either end wraps round. Entries 4 and 5 are for kinds 1 to 10, so
  // from 5 minutes, entry 6, a step back gives 5 for the future but 3 for the stock.
  const Case cases[] = {
      {4, 24, kFuture, 1, 1},    // 120 minutes -> day
      {0, 0, kFuture, -1, 11},   // day -> 120 minutes
      {2, 2, kFuture, 1, 4},     // month -> 1 minute for kinds 1..10
      {2, 2, kStock, 1, 6},      // and -> 5 minutes for the others
      {4, 1, kStock, -1, 3},     // 5 minutes back -> month
      {4, 1, kFuture, -1, 5},
      {1, 0, kFuture, 1, 3},     // the week and the month whatever their length (the menus' 0)
      {2, 0, kFuture, -1, 2},
      {2, 2, -1, 1, 6},          // no instrument: the code table is not read at -1
      {2, 2, 9999, 1, 6},
  };
  for (const Case& c : cases) {
    TPeriodStepInput in;
    in.Caption = "K线";
    in.Kind = c.kind;
    in.Length = c.length;
    in.CodeIndex = c.code;
    in.Step = c.step;
    const TPeriodStepResult r = StepChartPeriod(in);
    EXPECT_EQ(r.Entry, c.entry) << c.kind << "," << c.length << " code " << c.code << " step " << c.step;
    EXPECT_FALSE(r.ShowKLinePage);
  }
  // From the intraday page the step first has to open the K-line page, and it starts there with
  // the day, entry 1.
  TPeriodStepInput intraday;
  intraday.Caption = "当日走势";
  EXPECT_TRUE(StepChartPeriod(intraday).ShowKLinePage);
  EXPECT_EQ(StepChartPeriod(intraday).Entry, 1);
  TPeriodStepInput comparison;
  comparison.ComparisonMode = true;
  // Entry 0 lies below the periods: a comparison view does not step.
  EXPECT_EQ(StepChartPeriod(comparison).Entry, 0);
}

// Intraday charts ask with type 15 or 16 depending on TickChartMode, and K-line charts with 21 for
// days or 22 for minutes. An empty result means that there is nothing to send.
TEST_F(ChartOperationsTest, TheRequestOfAChartFollowsItsKindAndRefusesUnknownCodesAndDates) {
  TMyPanel& page = pages_.AddPage("K线");
  TChartModule& intraday = AddChart(page, 0);
  intraday.Graph.CodeIndex = kFuture;
  TChartRequestHooks hooks;
  hooks.TickChartMode = true;
  auto r = RequestDataForChart(intraday, true, 0, hooks);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Type, 15);
  EXPECT_EQ(r->Account, 8888);
  EXPECT_EQ(r->Code, kFuture);
  hooks.TickChartMode = false;
  r = RequestDataForChart(intraday, false, 20240529, hooks);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Type, 16);
  // A request for a past day carries the date itself, as year, month and day digits.
  EXPECT_EQ(r->SubArg, 20240529);
  // A day that is no date asks for nothing.
  EXPECT_FALSE(RequestDataForChart(intraday, false, 20241341, hooks));

  TChartModule& kline = AddChart(page, 1);
  kline.Graph.CodeIndex = kStock;
  kline.Graph.PeriodType = 4;
  r = RequestDataForChart(kline, true, 0, hooks);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Type, 22);
  EXPECT_EQ(r->SubArg, 4);
  kline.Graph.PeriodType = 0;
  EXPECT_EQ(RequestDataForChart(kline, true, 0, hooks)->Type, 21);
  kline.Graph.CodeIndex = -1;  // a chart without an instrument
  EXPECT_FALSE(RequestDataForChart(kline, true, 0, hooks));

  // One-minute charts ask for the trades of the current instrument, from a day back.
  std::vector<int32_t> asked;
  // One-minute data goes out through this hook rather than as a returned request, so the calls
  // below give an empty result even when trades were asked for. The clock stands at the 30th,
  // hence a start on the 29th.
  hooks.RequestTicks = [&](int32_t, int32_t code, uint32_t from) {
    asked.push_back(code);
    EXPECT_EQ(platform::SplitDos(from).day, 29);
  };
  kline.Graph.PeriodType = 5;
  ch::CurrentCodeIndex = -1;
  EXPECT_FALSE(RequestDataForChart(kline, true, 0, hooks));
  EXPECT_TRUE(asked.empty());
  // The chart's own CodeIndex is still -1 here, so the code that is asked for can come only from
  // this global.
  ch::CurrentCodeIndex = kFuture;
  EXPECT_FALSE(RequestDataForChart(kline, true, 0, hooks));
  EXPECT_EQ(asked, std::vector<int32_t>{kFuture});
  // Asking also leaves its mark in the instrument's request state.
  EXPECT_NE(ch::SeriesRequestState[kFuture].Position, 0);
}

TEST_F(ChartOperationsTest, CtrlReleaseAppliesTheMarkedRectangleOnceAndLocksKLineCoordinates) {
  TMyPanel& page = pages_.AddPage("K线");
  TMyPanel& hidden = page.AddPanel();
  hidden.Visible = false;
  TChartModule& intraday = AddChart(page, 0);
  TChartModule& kline = AddChart(hidden, 1);  // hidden panels count for the rectangle
  kline.Graph.SelectionValid = 1;
  kline.Graph.SelectionValues = {10, 40, 100, 200};
  kline.Graph.StatsLines = "x";
  std::vector<charts::TViewRect> synced;
  int locks = 0;
  // Fails on any source but the K-line chart, so the intraday rectangle without area further down
  // must not reach it.
  const auto sync = [&](const TChartModule& source, const charts::TViewRect& rect) {
    EXPECT_EQ(&source, &kline);
    synced.push_back(rect);
  };
  EXPECT_TRUE(ApplyPendingViewRect(page, sync, false, [&] { ++locks; }));
  ASSERT_EQ(synced.size(), 1u);
  EXPECT_EQ(synced[0], (charts::TViewRect{10, 40, 100, 200}));
  EXPECT_EQ(locks, 1);
  // The mark and its statistics are used up by the release, which is why a second release finds
  // nothing to apply.
  EXPECT_FALSE(kline.Graph.SelectionValid);
  EXPECT_TRUE(kline.Graph.StatsLines.empty());
  // Released again: the rectangle is gone.
  EXPECT_FALSE(ApplyPendingViewRect(page, sync, false, [&] { ++locks; }));
  EXPECT_EQ(synced.size(), 1u);

  // Already locked, or an intraday chart: no lock; a rectangle without area changes no view.
  kline.Graph.SelectionValid = 1;
  kline.Graph.SelectionValues = {10, 40, 100, 200};
  // The view is applied again, but the flag says that the coordinates are locked already, so the
  // count of locks stays at one.
  EXPECT_TRUE(ApplyPendingViewRect(page, sync, true, [&] { ++locks; }));
  intraday.Graph.SelectionValid = 1;
  // The first two values are equal, so the rectangle has no width. The call still returns true,
  // because a mark was found and dealt with.
  intraday.Graph.SelectionValues = {5, 5, 1, 2};
  EXPECT_TRUE(ApplyPendingViewRect(page, sync, false, [&] { ++locks; }));
  EXPECT_EQ(locks, 1);
  EXPECT_EQ(synced.size(), 2u);
}

// A marked chart without statistics does not end the search: the first chart is passed over, and
// the text comes from the one in the nested panel.
TEST_F(ChartOperationsTest, AltReleaseShowsTheFirstMarkedRegionsStatistics) {
  TMyPanel& page = pages_.AddPage("K线");
  TChartModule& a = AddChart(page, 1);
  TChartModule& b = AddChart(page.AddPanel(), 1);
  EXPECT_FALSE(RegionStatistics(page));
  a.Graph.SelectionValid = 1;  // marked but nothing counted yet
  b.Graph.SelectionValid = 1;
  b.Graph.StatsLines = "均价:12";
  EXPECT_EQ(RegionStatistics(page), "均价:12");
  EXPECT_TRUE(b.Graph.SelectionValid);  // nothing is cleared
}

TEST_F(ChartOperationsTest, LinkedChartListStopsAtItsLimitAndBackgroundsReachVisibleCharts) {
  TMyPanel& page = pages_.AddPage("K线");
  TChartModule& source = AddChart(page, 1);
  AddChart(page, 0);
  // Adds more K-line charts than the list may hold, half of them on the page and half in panels of
  // their own, so the limit has to hold across the nested walk.
  for (int i = 0; i < 120; ++i) AddChart(i % 2 ? page : page.AddPanel(), 1);
  std::vector<TChartModule*> list{&source};
  CollectLinkedKLineCharts(page, &source, list);
  EXPECT_EQ(list.size(), kLinkedChartLimit);
  // The source already stands first in the list, so the walk must not add it a second time.
  for (size_t i = 1; i < list.size(); ++i) EXPECT_NE(list[i], &source);

  TMyPanel& hidden = page.AddPanel();
  hidden.Visible = false;
  TChartModule& off = AddChart(hidden, 1);
  // Choice 3 sets background style 1 and needs neither a picture nor a colour. The hidden chart
  // keeps style 0.
  SetChartBackground(page, 3, nullptr, 0);
  EXPECT_EQ(source.Graph.BgStyle, 1);
  EXPECT_EQ(off.Graph.BgStyle, 0);
  SetChartBackground(page, 2, [] { return std::string(); }, 0);  // the picture dialog cancelled
  EXPECT_EQ(source.Graph.BgStyle, 1);
  // Choice 7 takes the last argument as the grid colour.
  SetChartBackground(page, 7, nullptr, 0x00FF00);
  EXPECT_EQ(source.Graph.ColorGrid, 0x00FF00u);

  // The name has to match exactly: a trailing space makes it another page.
  EXPECT_TRUE(IsInNewPageList("K线", {"实时报价", "K线"}));
  EXPECT_FALSE(IsInNewPageList("K线 ", {"实时报价", "K线"}));
}

}  // namespace
}  // namespace qerno::mainwin

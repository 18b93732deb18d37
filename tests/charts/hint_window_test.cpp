#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "charts/chart_switches.h"
#include "charts/easy_graph.h"
#include "charts/hint_panel.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/trade_time.h"

namespace qerno::charts {
namespace {

// One mouse step on the title strip, in screen pixels.
struct TStep {
  char what;  // p press, m move, r release, d double click, s show beside (x, y), c close
  int x = 0, y = 0;
};

void Apply(THintWindowModel& w, const std::vector<TStep>& steps) {
  for (const TStep& s : steps) {
    switch (s.what) {
      case 'p': w.TitlePress(s.x, s.y); break;
      case 'm': w.TitleMove(s.x, s.y); break;
      case 'r': w.TitleRelease(); break;
      case 'd': w.TitleDoubleClick(); break;
      case 's': w.Show(s.x, s.y); break;
      case 'c': w.Close(); break;
      default: FAIL() << s.what;
    }
  }
}

TEST(HintWindowTest, DragsByItsTitleUnlessLockedAndComesBackBesideTheChart) {
  struct TCase {
    const char* name;
    std::vector<TStep> steps;  // after the window was shown beside the chart at (100, 50)
    int x, y;
    bool locked, dragging, visible;
  } cases[] = {
      {"drag by the mouse's delta", {{'p', 500, 500}, {'m', 530, 510}, {'m', 520, 540}, {'r'}}, 120, 90, false, false, true},
      {"moves after the release do nothing", {{'p', 0, 0}, {'m', 10, 10}, {'r'}, {'m', 90, 90}}, 110, 60, false, false, true},
      {"a move without a press does nothing", {{'m', 40, 40}}, 100, 50, false, false, true},
      {"locked: the title does not drag", {{'d'}, {'p', 0, 0}, {'m', 50, 50}, {'r'}}, 100, 50, true, false, true},
      {"double click twice unlocks", {{'d'}, {'d'}, {'p', 0, 0}, {'m', 5, 5}, {'r'}}, 105, 55, false, false, true},
      // Locked in the middle of a drag, the window stops following the mouse.
      {"locked while dragging", {{'p', 0, 0}, {'m', 5, 0}, {'d'}, {'m', 50, 50}, {'r'}}, 105, 50, true, false, true},
      {"shown again unlocked: beside the chart", {{'p', 0, 0}, {'m', 30, 30}, {'r'}, {'c'}, {'s', 7, 8}}, 7, 8, false, false, true},
      {"shown again locked: where it was", {{'p', 0, 0}, {'m', 30, 30}, {'r'}, {'d'}, {'c'}, {'s', 7, 8}}, 130, 80, true, false, true},
      {"a shown window is not placed again", {{'p', 0, 0}, {'m', 30, 30}, {'r'}, {'s', 7, 8}}, 130, 80, false, false, true},
      {"closing ends a drag", {{'p', 0, 0}, {'c'}, {'m', 30, 30}}, 100, 50, false, false, false},
      {"far moves are clamped, not wrapped", {{'p', INT32_MIN, INT32_MIN}, {'m', INT32_MAX, INT32_MAX}, {'r'}}, INT32_MAX / 2, INT32_MAX / 2, false, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    THintWindowModel w;
    w.Show(100, 50);
    Apply(w, c.steps);
    EXPECT_EQ(w.X, c.x);
    EXPECT_EQ(w.Y, c.y);
    EXPECT_EQ(w.Locked, c.locked);
    EXPECT_EQ(w.Dragging, c.dragging);
    EXPECT_EQ(w.Visible, c.visible);
    EXPECT_EQ(w.TitleColor(), c.locked ? 0xFFFF00u : 0x0000FFu);
  }
}

TEST(HintWindowTest, SizedByWhatItShows) {
  THintWindowModel w;
  EXPECT_EQ(w.Width, 60);
  THintPanel panel{"20230102一", {{"开盘价", "68000", 0xFFFFFF}}};
  w.ShowBarInfo(panel, 0);
  EXPECT_EQ(w.Height, 220);
  EXPECT_EQ(w.Panel.Title, "20230102一");
  w.ShowBarInfo(panel, 5);
  EXPECT_EQ(w.Height, 200);
  w.ShowMinuteInfo(panel);
  EXPECT_EQ(w.Height, 150);
}

// On the comparison view the panel shows the bar of the chart's instrument, also where
// the main table has none.
TEST(HintWindowTest, BarFiguresOfAComparisonChartAreThoseOfItsInstrument) {
  namespace ch = qerno::channel;
  ch::SetChartBars({});
  ch::ComparisonMode = true;
  ch::ComparisonBars[0] = {{20240701, 30, 40, 20, 30, 70, 5, 0, 0, 0}, {20240702, 30, 40, 20, 33, 75, 6, 0, 0, 0}};
  ch::ComparisonIndex = 1;
  const THintPanel panel = BarInfo(-1, 1, 0);
  ch::ComparisonMode = false;
  ch::ComparisonBars[0].clear();
  EXPECT_EQ(panel.Title, "20240702二");
  ASSERT_EQ(panel.Rows.size(), 8u);
  EXPECT_EQ(panel.Rows[4].Label, "成交量");
  EXPECT_EQ(panel.Rows[4].Value, "6");
  EXPECT_EQ(panel.Rows[5].Value, "75");
}

// The bar panel's title and the cross-hair's date label read each bar's key in the form it
// is written in, whatever the chart's period and the site's data mode: the period bars of
// a site come with packed date-times, the chart's own with month-day-time keys.
TEST(HintWindowTest, TheBarTitleAndTheDateLabelReadEachKeyInItsOwnForm) {
  struct TRestore {
    ~TRestore() {
      SiteNewMode = false;
      channel::SetChartBars({});
    }
  } restore;
  const auto dos = [](int year, int month, int day, int hour, int minute, int second) {
    return static_cast<int32_t>(static_cast<uint32_t>(year - 1980) << 25 | static_cast<uint32_t>(month) << 21 |
                                static_cast<uint32_t>(day) << 16 | static_cast<uint32_t>(hour) << 11 |
                                static_cast<uint32_t>(minute) << 5 | static_cast<uint32_t>(second / 2));
  };
  struct TCase {
    const char* name;
    int32_t key;
    const char* label;
    const char* title;
  } cases[] = {
      {"date number", 20080715, "20080715二", "20080715二"},
      {"chart minute key", 3150965, "3-15-21:05", "3-15-21:05"},
      {"compact", static_cast<int32_t>(channel::CompactTimeOf(20261209, 380)), "1209-1120", "1209-1120"},
      {"DOS date-time", dos(2026, 12, 9, 11, 20, 14), "1209-1120", "1209-1120"},
      {"zero", 0, "错误日期", ""},
      {"negative", -5, "错误日期", ""},
      {"month 0", 13450001, "错误日期", ""},
  };
  std::vector<channel::TBarRecord> bars;
  for (const TCase& c : cases) {
    channel::TBarRecord b{};
    b.TimeKey = c.key;
    bars.push_back(b);
  }
  channel::SetChartBars(bars);
  TEasyGraph chart;
  chart.DispType = kDispKLine;
  chart.BarCount = static_cast<int32_t>(bars.size());
  ASSERT_EQ(IntradayPeriodUnits, 30);  // one minute: the long layout
  for (const bool newMode : {false, true}) {
    SiteNewMode = newMode;
    for (const uint8_t period : {0, 4, 5}) {
      chart.PeriodType = period;
      for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::string(cases[i].name) + ", period " + std::to_string(period) + (newMode ? ", new mode" : ""));
        EXPECT_EQ(chart.DateLabelText(static_cast<int32_t>(i)), cases[i].label);
        EXPECT_EQ(BarInfo(-1, static_cast<int32_t>(i), period).Title, cases[i].title);
      }
    }
  }
}

}  // namespace
}  // namespace qerno::charts

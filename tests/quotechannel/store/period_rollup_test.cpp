#include "quotechannel/store/period_rollup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "bar_lists.h"
#include "quotechannel/store/chart_data.h"

namespace qerno::channel {
namespace {

using test::Dos;
using test::Keys;
using test::Volumes;

// The compact date-time of a time in December 2026: the key of a site's minute bars.
int32_t December(int day, int hour, int minute) { return test::Compact(2026, 12, day, hour, minute); }

TBarRecord Bar(int32_t key, int32_t close = 100, int32_t volume = 1) {
  TBarRecord b{};
  b.TimeKey = key;
  b.OpenPrice = b.HighPrice = b.LowPrice = b.ClosePrice = close;
  b.BarVolume = volume;
  return b;
}

// The date number of a day counted from 1 January 1980: long histories of days.
int32_t DayFrom1980(int days) {
  const std::chrono::year_month_day d{std::chrono::sys_days{std::chrono::year{1980} / 1 / 1} + std::chrono::days{days}};
  return static_cast<int>(d.year()) * 10000 + static_cast<int32_t>(static_cast<unsigned>(d.month()) * 100 +
                                                                  static_cast<unsigned>(d.day()));
}

std::vector<TBarRecord> Bars(std::initializer_list<int32_t> keys) {
  std::vector<TBarRecord> out;
  for (int32_t k : keys) out.push_back(Bar(k));
  return out;
}

TEST(SeasonOfMonth, Table) {
  const int expected[] = {0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 0};
  for (int m = 0; m <= 13; ++m) EXPECT_EQ(SeasonOfMonth(m), expected[m]) << m;
  EXPECT_EQ(SeasonOfMonth(-3), 0);
}

TEST(CombineBars, DayKeyedPeriods) {
  struct Case {
    const char* name;
    int kind, length;
    std::vector<TBarRecord> in;
    std::vector<int32_t> keys, volumes;
  } cases[] = {
      // Weeks start on Saturday: Friday 5 and Saturday 6 January 2024 are two weeks.
      {"week", 1, 0, Bars({20240104, 20240105, 20240106, 20240108, 20240112, 20240113}),
       {20240104, 20240106, 20240113}, {2, 3, 1}},
      {"month", 2, 0, Bars({20240130, 20240131, 20240201}), {20240130, 20240201}, {2, 1}},
      {"user 3 of 7", 3, 3, Bars({1, 2, 3, 4, 5, 6, 7}), {1, 4, 7}, {3, 3, 1}},
      {"user 0 groups nothing", 3, 0, Bars({1, 2, 3}), {1, 2, 3}, {1, 1, 1}},
      {"user negative", 3, -2, Bars({1, 2}), {1, 2}, {1, 1}},
      {"year", 6, 0, Bars({20231229, 20240102, 20241231}), {20231229, 20240102}, {1, 2}},
      {"season, March and April", 7, 0, Bars({20240301, 20240331, 20240401}), {20240301, 20240401}, {2, 1}},
      {"season, January of two years", 7, 0, Bars({20230115, 20240115}), {20230115, 20240115}, {1, 1}},
      {"day is unchanged", 0, 5, Bars({1, 2}), {1, 2}, {1, 1}},
      {"minute of length 1 unchanged", 4, 1, Bars({1, 2}), {1, 2}, {1, 1}},
      {"invalid dates never group", 1, 0, Bars({20241399, 20241399}), {20241399, 20241399}, {1, 1}},
  };
  for (auto& c : cases) {
    auto bars = c.in;
    EXPECT_EQ(CombineBars(c.kind, c.length, bars), static_cast<int32_t>(c.keys.size())) << c.name;
    EXPECT_EQ(Keys(bars), c.keys) << c.name;
    EXPECT_EQ(Volumes(bars), c.volumes) << c.name;
  }
}

TEST(CombineBars, FieldsOfACombinedBar) {
  std::vector<TBarRecord> bars(3);
  const int32_t rows[3][10] = {
      {20240102, 10, 15, 8, 12, 100, 5, 50, 11, 9},
      {20240103, 12, 20, 11, 13, 110, 6, 60, 12, 9},
      {20240104, 13, 14, 7, 9, 120, 7, 70, 13, 9},
  };
  for (int i = 0; i < 3; ++i) std::memcpy(&bars[static_cast<size_t>(i)], rows[i], 40);
  ASSERT_EQ(CombineBars(2, 0, bars), 1);
  const TBarRecord& b = bars[0];
  EXPECT_EQ(b.TimeKey, 20240102);
  EXPECT_EQ(b.OpenPrice, 10);
  EXPECT_EQ(b.HighPrice, 20);
  EXPECT_EQ(b.LowPrice, 7);
  EXPECT_EQ(b.ClosePrice, 9);
  EXPECT_EQ(b.BarOpenInterest, 120);
  EXPECT_EQ(b.BarVolume, 18);
  EXPECT_EQ(b.BarAmount, 180);
  EXPECT_EQ(b.SettlePrice, 11);  // the first bar's
  EXPECT_EQ(b.Reserved, 0);
}

TEST(CombineBars, LimitsAndEmptyInput) {
  std::vector<TBarRecord> none;
  EXPECT_EQ(CombineBars(1, 0, none), 0);
  std::vector<TBarRecord> many(kMaxChartBars + 1, Bar(20240102));
  EXPECT_EQ(CombineBars(1, 0, many), 0);
  std::vector<TBarRecord> full(kMaxChartBars, Bar(20240102));
  EXPECT_EQ(CombineBars(1, 0, full), 1);
}

TEST(CombineMinuteBars, GroupsOfMinuteKeys) {
  // Chart minute keys MMDD x 10,000 + trading minute; 09:00 is 240.
  struct Case {
    const char* name;
    int kind, length;
    std::vector<TBarRecord> in;
    std::vector<int32_t> keys;
  } cases[] = {
      {"5 to 10 minutes", 4, 2, Bars({1030250, 1030255, 1030260, 1030265, 1040250}), {1030250, 1030260, 1040250}},
      {"one minute to 3", 5, 3, Bars({1030240, 1030241, 1030242, 1030243}), {1030240, 1030243}},
      {"no length", 5, 0, Bars({1030240, 1030241}), {1030240, 1030241}},
      {"4 of length 1", 4, 1, Bars({1030240, 1030241}), {1030240, 1030241}},
      {"other kind", 6, 3, Bars({1030240, 1030241}), {1030240, 1030241}},
      // Packed keys group by the time they stand for, not by their decimal digits.
      {"packed 5 to 15 minutes", 4, 3,
       Bars({December(9, 9, 0), December(9, 9, 5), December(9, 9, 10), December(9, 9, 15), December(9, 9, 20),
             December(9, 9, 25), December(10, 9, 0)}),
       {December(9, 9, 0), December(9, 9, 15), December(10, 9, 0)}},
      // A period across midnight: the night belongs to the evening's day in either form.
      {"35 minutes across midnight", 4, 7, Bars({12091120, 12091135, 12091140, 12091155}), {12091120, 12091155}},
      {"packed, 35 minutes across midnight", 4, 7,
       Bars({December(9, 23, 40), December(9, 23, 55), December(10, 0, 0), December(10, 0, 15)}),
       {December(9, 23, 40), December(10, 0, 15)}},
      {"packed hours of the night session", 4, 12,
       Bars({December(9, 23, 0), December(9, 23, 55), December(10, 0, 0), December(10, 0, 5)}),
       {December(9, 23, 0), December(10, 0, 0)}},
      {"DOS one minute to 3", 5, 3,
       Bars({Dos(2026, 12, 9, 9, 0), Dos(2026, 12, 9, 9, 1), Dos(2026, 12, 9, 9, 2), Dos(2026, 12, 9, 9, 3)}),
       {Dos(2026, 12, 9, 9, 0), Dos(2026, 12, 9, 9, 3)}},
      {"two forms never share a bar", 4, 3, Bars({1030240, December(3, 9, 5)}), {1030240, December(3, 9, 5)}},
      {"keys of no form never group", 4, 3, Bars({13450000, 13450001}), {13450000, 13450001}},
  };
  for (auto& c : cases) {
    auto bars = c.in;
    CombineMinuteBars(c.kind, c.length, bars);
    EXPECT_EQ(Keys(bars), c.keys) << c.name;
  }
}

TLiveBarState Weekday(int tradeMinute) {
  TLiveBarState s;
  s.LiveBar = Bar(20240103, 500, 9);  // a Wednesday
  s.BarDate = 20240103;
  s.CurrentTradeMinute = tradeMinute;
  s.Session = {240, 600};
  return s;
}

TEST(LiveBarAllowed, SessionAndWeekendRules) {
  struct Case {
    const char* name;
    int32_t date;
    int minute;
    bool expected;
  } cases[] = {
      {"in session", 20240103, 300, true},
      {"at the open", 20240103, 240, false},
      {"nine minutes after the close", 20240103, 609, true},
      {"ten minutes after the close", 20240103, 610, false},
      {"Sunday", 20240107, 300, false},
      {"Saturday 10:00", 20240106, 300, false},
      {"Saturday 01:00 (night session)", 20240106, 1200, true},
  };
  for (const auto& c : cases) {
    TLiveBarState s = Weekday(c.minute);
    s.Session = {240, c.minute >= 1140 ? 1300 : 600};
    s.BarDate = c.date;
    EXPECT_EQ(LiveBarAllowed(s), c.expected) << c.name;
  }
  // A holiday the instrument's market lists is no day for it either.
  TLiveBarState holiday = Weekday(300);
  auto listed = std::make_shared<platform::TExceptionDays>();
  listed->Add(static_cast<int32_t>(platform::EncodeDate(2024, 1, 3)));
  holiday.Hours.exceptionDays = listed;
  EXPECT_FALSE(LiveBarAllowed(holiday));
}

TEST(RollUpWithLiveBar, LiveBarRules) {
  // An empty stream gives the live bar alone.
  auto bars = RollUpWithLiveBar({}, Weekday(300), 0, 0, true);
  EXPECT_EQ(Keys(bars), std::vector<int32_t>{20240103});
  // A last bar equal to the live one is not doubled.
  bars = RollUpWithLiveBar({Bar(20240102), Bar(20240103, 500, 9)}, Weekday(300), 0, 0, true);
  EXPECT_EQ(bars.size(), 2u);
  // One bar per date: a stale bar of today is replaced, a live bar older than the history
  // is not added.
  bars = RollUpWithLiveBar({Bar(20240102), Bar(20240103, 490, 5)}, Weekday(300), 0, 0, true);
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[1].ClosePrice, 500);
  bars = RollUpWithLiveBar({Bar(20240104)}, Weekday(300), 0, 0, true);
  EXPECT_EQ(Keys(bars), std::vector<int32_t>{20240104});
  // Not while the chart already holds bars, not for minute bars, not outside the session.
  EXPECT_EQ(RollUpWithLiveBar({Bar(20240102)}, Weekday(300), 0, 0, false).size(), 1u);
  EXPECT_EQ(RollUpWithLiveBar({Bar(20240102)}, Weekday(300), 4, 0, true).size(), 1u);
  EXPECT_EQ(RollUpWithLiveBar({Bar(20240102)}, Weekday(100), 0, 0, true).size(), 1u);
  // Week roll-up takes the live bar in.
  bars = RollUpWithLiveBar(Bars({20240101, 20240102}), Weekday(300), 1, 0, true);
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].ClosePrice, 500);
}

TEST(RollUpWithLiveBar, LiveBarAtTheLimitDropsTheOldestBar) {
  std::vector<TBarRecord> history;
  for (size_t i = 0; i < kMaxChartBars; ++i) history.push_back(Bar(DayFrom1980(static_cast<int>(i))));
  auto bars = RollUpWithLiveBar(history, Weekday(300), 0, 0, true);
  ASSERT_EQ(bars.size(), kMaxChartBars);
  EXPECT_EQ(bars.front().TimeKey, DayFrom1980(1));
  EXPECT_EQ(bars.back().TimeKey, 20240103);
}

TEST(RollUpWithLiveBar, EvenFiveMinuteMultiplesLowerOddKeys) {
  auto bars = RollUpWithLiveBar(Bars({1030245, 1030250, 1030255, 1030260}), Weekday(300), 4, 2, true);
  EXPECT_EQ(Keys(bars), (std::vector<int32_t>{1030240, 1030250, 1030260}));
  // Plain 5-minute bars (no multiple) keep their keys.
  bars = RollUpWithLiveBar(Bars({1030245, 1030250}), Weekday(300), 4, 0, true);
  EXPECT_EQ(Keys(bars), (std::vector<int32_t>{1030245, 1030250}));
  // Packed keys move back five minutes of time, not five units of their number.
  bars = RollUpWithLiveBar(Bars({December(9, 9, 5), December(9, 9, 10), December(9, 9, 15), December(9, 9, 20)}),
                           Weekday(300), 4, 2, true);
  EXPECT_EQ(Keys(bars), (std::vector<int32_t>{December(9, 9, 0), December(9, 9, 10), December(9, 9, 20)}));
}

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetChartBars({});
    ComparisonBar = TBarRecord{};
    MinuteBlockBar = TBarRecord{};
  }
};

TEST_F(LoaderTest, LongHistoryChartsItsNewestBars) {
  std::vector<TBarRecord> history;
  for (int i = 0; i < 15'010; ++i) history.push_back(Bar(DayFrom1980(i)));
  std::string stream = RecordsToBytes(history) + "xyz";
  TLiveBarState state = Weekday(300);
  EXPECT_EQ(LoadBarsForPeriod(state, stream, 0, 0), kRollupBytes);
  ASSERT_EQ(ChartBars.size(), kMaxChartBars);
  EXPECT_EQ(ChartBars.front().TimeKey, DayFrom1980(10));  // oldest dropped for the live bar
  EXPECT_EQ(ChartBars.back().TimeKey, 20240103);
  EXPECT_EQ(NestedOutput.size(), ChartBars.size() + 1);
}

// The loader of a chart's own file drops a key of no date before the roll-up, as the
// reply's loader does: the month, season or year it would start stays on the chart.
TEST_F(LoaderTest, AKeyOfNoDateCostsOnlyItsOwnBar) {
  const std::string stream = RecordsToBytes(
      std::vector<TBarRecord>{Bar(20261231), Bar(20270100, 100, 9000), Bar(20270104), Bar(20270105)});
  TLiveBarState state = Weekday(300);
  state.LiveBar.TimeKey = 0;
  for (const int kind : {0, 2, 6, 7}) {
    SCOPED_TRACE(kind);
    SetChartBars({});
    LoadBarsForPeriod(state, stream, kind, 0);
    EXPECT_EQ(Keys(ChartBars).front(), 20261231);
    EXPECT_EQ(ChartBars[1].TimeKey, 20270104);
    EXPECT_EQ(ChartBars[1].BarVolume, kind == 0 ? 1 : 2);
  }
}

TEST_F(LoaderTest, SundayNeverAppendsTheLiveBar) {
  TLiveBarState state = Weekday(300);
  state.BarDate = 20240107;
  LoadBarsForPeriod(state, RecordsToBytes(Bars({20240105})), 0, 0);
  EXPECT_EQ(Keys(ChartBars), std::vector<int32_t>{20240105});
}

TEST_F(LoaderTest, StreamExtendsHeldDayBars) {
  // Minute keys go, packed ones too although they have eight digits like a date.
  SetChartBars({Bar(20240102), Bar(1030245), Bar(December(3, 9, 5)), Bar(20240104)});
  TLiveBarState state = Weekday(300);
  state.LiveBar.TimeKey = 0;
  LoadPeriodBarsFromStream(state, RecordsToBytes(Bars({20240103, 20240105, 1234, December(5, 9, 5)})), 0, 0);
  EXPECT_EQ(Keys(ChartBars), (std::vector<int32_t>{20240102, 20240103, 20240104, 20240105}));
}

// A reply may list its days newest first; the chart and the files built from it are in
// date order whether or not the chart held bars before.
TEST_F(LoaderTest, DayStreamsAreTakenInDateOrderIntoAnEmptyChart) {
  struct Case {
    const char* name;
    int kind;
    std::vector<TBarRecord> stream;
    std::vector<int32_t> keys, closes;
  } cases[] = {
      {"days, newest first", 0, {Bar(20240103, 3), Bar(20240102, 2)}, {20240102, 20240103}, {2, 3}},
      {"a repeated day keeps its later bar, other keys go", 0,
       {Bar(20240105, 5), Bar(1234, 9), Bar(20240102, 2), Bar(20240105, 6)}, {20240102, 20240105}, {2, 6}},
      {"months of days in any order", 2, {Bar(20240203, 4), Bar(20240103, 3), Bar(20240102, 2)},
       {20240102, 20240203}, {3, 4}},
      {"years", 6, {Bar(20240102, 2), Bar(20231229, 1), Bar(20240103, 3)}, {20231229, 20240102}, {1, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetChartBars({});
    TLiveBarState state = Weekday(300);
    state.LiveBar.TimeKey = 0;
    LoadPeriodBarsFromStream(state, RecordsToBytes(c.stream), c.kind, 0);
    EXPECT_EQ(Keys(ChartBars), c.keys);
    std::vector<int32_t> closes;
    for (const auto& bar : ChartBars) closes.push_back(bar.ClosePrice);
    EXPECT_EQ(closes, c.closes);
  }
}

TEST_F(LoaderTest, MinuteBlocksArePutInFrontUpToTheMarker) {
  TLiveBarState state = Weekday(700);  // session over: the last bar read stays
  state.LiveBar.TimeKey = 0;
  LoadPeriodBarsFromStream(state, RecordsToBytes(Bars({1030300, 1030305})), 4, 0);
  EXPECT_EQ(Keys(ChartBars), (std::vector<int32_t>{1030300, 1030305}));
  // The next (older) block overlaps up to the previous block's first bar.
  LoadPeriodBarsFromStream(state, RecordsToBytes(Bars({1030290, 1030295, 1030300, 1030305})), 4, 0);
  EXPECT_EQ(Keys(ChartBars), (std::vector<int32_t>{1030290, 1030295, 1030300, 1030305}));
  // A block that begins with the marker loads nothing.
  LoadPeriodBarsFromStream(state, RecordsToBytes(Bars({1030290, 1030295})), 4, 0);
  EXPECT_EQ(ChartBars.size(), 4u);
}

TEST_F(LoaderTest, ComparisonBlocks) {
  LoadComparisonBars(0, RecordsToBytes(Bars({30, 40})), 5);
  EXPECT_EQ(Keys(ChartBars), (std::vector<int32_t>{30, 40}));
  LoadComparisonBars(0, RecordsToBytes(Bars({10, 20, 30, 40})), 5);
  EXPECT_EQ(Keys(ChartBars), (std::vector<int32_t>{10, 20, 30, 40}));
  LoadComparisonBars(0, RecordsToBytes(Bars({10, 20})), 5);
  EXPECT_EQ(ChartBars.size(), 4u);
  LoadComparisonBars(0, "short", 5);
  EXPECT_EQ(ChartBars.size(), 4u);

  // The newest block reaches into the bars the chart holds (today's, built from its trades,
  // and the live one): it stands for the spans it covers, the live bar stays after it.
  SetChartBars({Bar(50, 7), Bar(60, 7), Bar(70, 7)});
  ComparisonBar = TBarRecord{};
  LoadComparisonBars(0, RecordsToBytes(std::vector<TBarRecord>{Bar(30), Bar(40), Bar(50), Bar(60)}), 5);
  EXPECT_EQ(Keys(ChartBars), (std::vector<int32_t>{30, 40, 50, 60, 70}));
  EXPECT_EQ(ChartBars[3].ClosePrice, 100);
  EXPECT_EQ(ChartBars[4].ClosePrice, 7);

  std::string out;
  int32_t count = -1;
  BuildComparisonFile(2, RecordsToBytes(Bars({1030240, 1030241, 1030242})), out, 5, count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(Keys(RecordsFromBytes<TBarRecord>(out)), (std::vector<int32_t>{1030240, 1030242}));
}

TEST_F(LoaderTest, PeriodBarsWithoutLiveBar) {
  EXPECT_EQ(LoadPeriodBars(5, 2, RecordsToBytes(Bars({1030240, 1030241, 1030242})) + "x"), 120u);
  EXPECT_EQ(Keys(ChartBars), (std::vector<int32_t>{1030240, 1030242}));
  LoadPeriodBars(5, 2, "");
  EXPECT_TRUE(ChartBars.empty());
  EXPECT_EQ(NestedOutput.size(), 1u);
}

}  // namespace
}  // namespace qerno::channel

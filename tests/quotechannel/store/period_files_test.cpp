#include "quotechannel/store/period_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <limits>

#include "bar_lists.h"
#include "platform/app_paths.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/kline_periods.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"
#include "support/temp_folder.h"

namespace qerno::channel {
namespace {

using test::Dos;
using test::Keys;
using test::Volumes;

TMinuteRecord Tick(int32_t time, int32_t totalVolume, int32_t price, int32_t oi = 50) {
  TMinuteRecord t{};
  t.TickTime = time;
  t.TotalVolume = totalVolume;
  t.TickPrice = price;
  t.TickOpenInterest = oi;
  return t;
}

TTickRecord Trade(uint16_t minute, int32_t volume, int32_t price) {
  TTickRecord r{};
  r.AxisMinute = minute;
  r.TickVolume = volume;
  r.TickOI = 7;
  r.TickLast = price;
  return r;
}

TBarRecord DayBar(int32_t key, int32_t volume = 1) {
  TBarRecord b{};
  b.TimeKey = key;
  b.OpenPrice = b.HighPrice = b.LowPrice = b.ClosePrice = 100;
  b.BarVolume = volume;
  return b;
}

class PeriodFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(dir_.Path());
    CodeTable.fill(TCodeEntry{});
    QuoteTable.fill(TQuoteRecord{});
    std::memcpy(CodeTable[1].Code, "IF2401", 6);
    CodeTable[1].OpenMinute = 240;
    CodeTable[1].CloseMinute = 600;
    SetChartBars({});
  }
  std::vector<TBarRecord> FileBars(const std::string& rel) const {
    return RecordsFromBytes<TBarRecord>(dir_.Read(rel));
  }
  qerno::test::TempFolder dir_;
  const TSessionMinutes session_{240, 600};
};

TEST_F(PeriodFilesTest, BuildPeriodFileRollsUpDayBars) {
  const std::string days = RecordsToBytes(
      std::vector<TBarRecord>{DayBar(20240104), DayBar(20240105), DayBar(20240106), DayBar(20240108)});
  // A source that is no whole number of bars is refused.
  dir_.Write("Day/IF2401.Day", days + "xy");
  EXPECT_EQ(BuildPeriodFile(1, 1, true, 0), 0);
  dir_.Write("Day/IF2401.Day", days);
  EXPECT_EQ(BuildPeriodFile(1, 1, true, 0), 2);
  EXPECT_EQ(Keys(FileBars("Week/IF2401.Wek")), (std::vector<int32_t>{20240104, 20240106}));
  EXPECT_EQ(BuildPeriodFile(1, 3, true, 3), 2);
  EXPECT_EQ(Volumes(FileBars("Self/IF2401.Slf")), (std::vector<int32_t>{3, 1}));
  // No source, or a kind without one: nothing is written.
  EXPECT_EQ(BuildPeriodFile(1, 1, false, 0), 0);
  EXPECT_EQ(BuildPeriodFile(1, 6, true, 0), 0);
  EXPECT_EQ(BuildPeriodFile(0, 1, true, 0), 0);
  // A key of no date in the day file costs only itself: the week and the groups of N days
  // after it are those of the real days.
  dir_.Write("Day/IF2401.Day", RecordsToBytes(std::vector<TBarRecord>{DayBar(20240104), DayBar(20240105),
                                                                      DayBar(20240106), DayBar(20240100, 9000),
                                                                      DayBar(20240108), DayBar(20240109)}));
  EXPECT_EQ(BuildPeriodFile(1, 3, true, 3), 2);
  EXPECT_EQ(Keys(FileBars("Self/IF2401.Slf")), (std::vector<int32_t>{20240104, 20240108}));
  EXPECT_EQ(Volumes(FileBars("Self/IF2401.Slf")), (std::vector<int32_t>{3, 2}));
  EXPECT_EQ(BuildPeriodFile(1, 1, true, 0), 2);
  EXPECT_EQ(Volumes(FileBars("Week/IF2401.Wek")), (std::vector<int32_t>{2, 3}));
  // An empty source never empties an existing period file.
  dir_.Write("Day/IF2401.Day", "short");
  EXPECT_EQ(BuildPeriodFile(1, 1, true, 0), 0);
  EXPECT_EQ(FileBars("Week/IF2401.Wek").size(), 2u);
}

TEST_F(PeriodFilesTest, TicksToFiveMinuteBars) {
  std::vector<TMinuteRecord> ticks{
      Tick(Dos(2024, 1, 3, 9, 0), 10, 100),  Tick(Dos(2024, 1, 3, 9, 2), 15, 104),
      Tick(Dos(2024, 1, 3, 9, 3), 0, 999),   // no volume: skipped
      Tick(Dos(2024, 1, 3, 9, 4), 12, 999),  // total below the previous: skipped on rebuild
      Tick(Dos(2024, 1, 3, 9, 5), 18, 98),   Tick(Dos(2024, 1, 3, 9, 6), 18, 97),
  };
  auto result = RollTicksIntoFile(dir_.Path() / "t.150", 150, session_, true,
                                  RecordsToBytes(ticks) + "z", true);
  EXPECT_TRUE(result.Written);
  EXPECT_EQ(result.LastTickKey, Dos(2024, 1, 3, 9, 6));
  ASSERT_EQ(result.Bars.size(), 2u);
  EXPECT_EQ(result.Bars[0].OpenPrice, 100);
  EXPECT_EQ(result.Bars[0].HighPrice, 104);
  EXPECT_EQ(result.Bars[0].BarVolume, 15);  // the first bar takes the day's total so far
  EXPECT_EQ(result.Bars[1].BarVolume, 3);
  EXPECT_EQ(result.Bars[1].LowPrice, 97);
  EXPECT_EQ(FileBars("t.150").size(), 2u);

  // No usable ticks: no bars, and the file stays as it was.
  auto none = RollTicksIntoFile(dir_.Path() / "t.150", 150, session_, true, "", true);
  EXPECT_FALSE(none.Written);
  EXPECT_EQ(FileBars("t.150").size(), 2u);
  // A length of 0 groups nothing and does not trap.
  auto each = RollTicksIntoFile(dir_.Path() / "t.0", 0, session_, true, RecordsToBytes(ticks), true);
  EXPECT_EQ(each.Bars.size(), 4u);
}

TEST_F(PeriodFilesTest, TickVolumeRestartsAtANewDay) {
  std::vector<TMinuteRecord> ticks{Tick(Dos(2024, 1, 3, 14, 58), 9000, 100),
                                   Tick(Dos(2024, 1, 4, 9, 0), 20, 101)};
  auto rebuilt = RollTicksIntoFile(dir_.Path() / "a", 30, session_, true, RecordsToBytes(ticks), true);
  EXPECT_EQ(Volumes(rebuilt.Bars), (std::vector<int32_t>{9000, 20}));
  // Without the restart a negative difference with a large total drops the bar.
  auto appended = RollTicksIntoFile(dir_.Path() / "b", 30, session_, true,
                                    RecordsToBytes(std::vector<TMinuteRecord>{ticks[0], Tick(Dos(2024, 1, 4, 9, 0), 4000, 1)}), false);
  EXPECT_EQ(Volumes(appended.Bars), (std::vector<int32_t>{9000}));
  auto byCode = AppendTicksToPeriodFile(150, 1, true, RecordsToBytes(ticks));
  EXPECT_TRUE(byCode.Written);
  EXPECT_EQ(FileBars("OneMin/IF2401.150").size(), 2u);
}

// The length names the file ("OneMin\<code>.<length>"): a length that is no number of
// steps names no period file.
TEST_F(PeriodFilesTest, PeriodFilesOfNoLengthAreRefused) {
  const std::string ticks = RecordsToBytes(std::vector<TMinuteRecord>{Tick(Dos(2024, 1, 3, 9, 0), 10, 100)});
  for (int length : {0, -5, std::numeric_limits<int>::min()}) {
    SCOPED_TRACE(length);
    EXPECT_FALSE(MinutePeriodFilePath(1, length));
    EXPECT_FALSE(RebuildMinutePeriodFile(length, 1, true, ticks).Written);
    EXPECT_FALSE(AppendTicksToPeriodFile(length, 1, true, ticks).Written);
    EXPECT_TRUE(BuildBarFilePath(5, length, 1).empty());
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "OneMin"));
  EXPECT_TRUE(RebuildMinutePeriodFile(1, 1, true, ticks).Written);
  EXPECT_EQ(FileBars("OneMin/IF2401.1").size(), 1u);
}

TEST_F(PeriodFilesTest, TradesToMinuteBars) {
  std::vector<TTickRecord> trades{Trade(240, 10, 100), Trade(240, 14, 103), Trade(241, 14, 102),
                                  Trade(0, 99, 1), Trade(242, 20, 0), Trade(243, 25, 101)};
  auto kept = TradesToMinuteBars(20240103, RecordsToBytes(trades), true);
  EXPECT_EQ(Volumes(kept), (std::vector<int32_t>{14, 0, 11}));
  EXPECT_EQ(kept[0].TimeKey, static_cast<int32_t>(CompactTimeOf(20240103, 240)));
  EXPECT_EQ(kept[0].HighPrice, 103);
  auto dropped = TradesToMinuteBars(20240103, RecordsToBytes(trades), false);
  EXPECT_EQ(Volumes(dropped), (std::vector<int32_t>{14, 11}));
  // A single trade counts from 0; an impossible date gives nothing.
  EXPECT_EQ(Volumes(TradesToMinuteBars(20240103, RecordsToBytes(std::vector<TTickRecord>{Trade(300, 8, 5)}), false)),
            std::vector<int32_t>{8});
  EXPECT_TRUE(TradesToMinuteBars(20241340, RecordsToBytes(trades), true).empty());
}

TEST_F(PeriodFilesTest, BarsFromTradesGroupByClockMinutes) {
  std::vector<TTickRecord> trades;
  for (int m = 0; m < 10; ++m) trades.push_back(Trade(static_cast<uint16_t>(240 + m), 10 * (m + 1), 100 + m));
  BuildBarsFromTrades(20240103, RecordsToBytes(trades), 5);
  ASSERT_EQ(ChartBarCount(), 2);
  EXPECT_EQ(ChartBars[0].BarVolume, 50);
  EXPECT_EQ(ChartBars[1].BarVolume, 50);
  EXPECT_EQ(ChartBars[1].OpenPrice, 105);
  BuildBarsFromTrades(20240103, "", 5);
  EXPECT_EQ(ChartBarCount(), 0);
}

TEST_F(PeriodFilesTest, TradesReplaceTheirDateInAMinuteFile) {
  auto key = [](int32_t date, int minute) { return static_cast<int32_t>(CompactTimeOf(date, minute)); };
  std::vector<TBarRecord> existing{DayBar(key(20240102, 300)), DayBar(key(20240103, 243)),
                                   DayBar(key(20240103, 260)), DayBar(key(20240104, 240))};
  auto path = dir_.Write("OneMin/IF2401.Min", RecordsToBytes(existing));
  std::vector<TTickRecord> newestFirst{Trade(245, 30, 101), Trade(241, 10, 100)};
  int32_t date = 20240103;
  std::string stream(reinterpret_cast<const char*>(&date), 4);
  ASSERT_TRUE(MergeMinuteTradesIntoFile(stream + RecordsToBytes(newestFirst), path));
  // The day's bars within the span the trades cover give way to theirs; a stored bar past
  // them stays: a reply never leaves a day with less than the file held.
  EXPECT_EQ(Keys(FileBars("OneMin/IF2401.Min")), (std::vector<int32_t>{key(20240102, 300), key(20240103, 241),
                                                                       key(20240103, 245), key(20240103, 260),
                                                                       key(20240104, 240)}));
  EXPECT_FALSE(MergeMinuteTradesIntoFile("ab", path));

  ASSERT_TRUE(WriteMinuteFileFromTrades(20240105, RecordsToBytes(std::vector<TTickRecord>{Trade(241, 10, 100)}), path));
  EXPECT_EQ(FileBars("OneMin/IF2401.Min").back().TimeKey, key(20240105, 241));
  ASSERT_TRUE(WriteOneMinuteBarsFromTrades(20240105, RecordsToBytes(std::vector<TTickRecord>{Trade(241, 10, 100)}),
                                           dir_.Path() / "x.OneMin"));
  EXPECT_EQ(FileBars("x.OneMin").size(), 1u);
}

// A night opens the next trading day: Thursday's trades begin with Wednesday's night, whose
// minutes are Wednesday's evening's and, after midnight, Thursday's; they join the file
// after Wednesday's day session, which stays whole. Friday's night is Monday's, and its
// minutes after midnight are Saturday's.
TEST_F(PeriodFilesTest, ANightsTradesLieOnTheEveningBeforeTheirTradingDay) {
  auto key = [](int32_t date, int hour, int minute) {
    return static_cast<int32_t>(CompactTimeOf(date, TradeMinuteOfClock(hour, minute)));
  };
  std::vector<TBarRecord> wednesday;
  for (int minute = 0; minute < 240; ++minute) {
    wednesday.push_back(DayBar(static_cast<int32_t>(CompactTimeOf(20261216, TradeMinuteOfClock(9, 0) + minute))));
  }
  auto path = dir_.Write("OneMin/cu2701.Min", RecordsToBytes(wednesday));
  const std::vector<TTickRecord> night{Trade(TradeMinuteOfClock(21, 0), 324, 72300), Trade(TradeMinuteOfClock(21, 1), 400, 72310),
                                       Trade(TradeMinuteOfClock(0, 0), 600, 72320)};
  ASSERT_TRUE(WriteMinuteFileFromTrades(20261217, RecordsToBytes(night), path));
  const auto bars = FileBars("OneMin/cu2701.Min");
  ASSERT_EQ(bars.size(), 243u);
  EXPECT_EQ(bars[239].TimeKey, wednesday.back().TimeKey);
  EXPECT_EQ(bars[240].TimeKey, key(20261216, 21, 0));
  EXPECT_EQ(bars[240].BarVolume, 324);
  EXPECT_EQ(bars[241].TimeKey, key(20261216, 21, 1));
  EXPECT_EQ(bars[242].TimeKey, key(20261217, 0, 0));
  const auto monday = TradesToMinuteBars(20261221, RecordsToBytes(night), false);
  ASSERT_EQ(monday.size(), 3u);
  EXPECT_EQ(monday[0].TimeKey, key(20261218, 21, 0));
  EXPECT_EQ(monday[2].TimeKey, key(20261219, 0, 0));
}

}  // namespace
}  // namespace qerno::channel

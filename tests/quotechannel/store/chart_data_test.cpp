/*
 * Checks how chart bars and minute ticks are fetched by index, and how bar files are located and
 * loaded. The code under test works on shared globals (the code table, chart bars, mode flags and
 * minute data), so the fixture resets them before a test runs. Tests then fill those globals or
 * write record files into a temporary program folder, call the loader or getter, and read the
 * result back from the same globals or from an out parameter.
 */
#include "quotechannel/store/chart_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/app_paths.h"
#include "quotechannel/store/kline_periods.h"
#include "quotechannel/store/quote_records.h"
#include "support/temp_folder.h"

namespace qerno::channel {
namespace {

TBarRecord Bar(int32_t key) {
  TBarRecord b{};
  b.TimeKey = key;
  b.ClosePrice = key * 2;
  return b;
}

// TickOI is a fixed nonzero value, so a zero read back later proves the getter cleared the field
// instead of copying it.
TTickRecord Minute(uint16_t minute, int32_t volume, int32_t last) {
  TTickRecord r{};
  r.AxisMinute = minute;
  r.TickVolume = volume;
  r.TickOI = 5;
  r.TickLast = last;
  return r;
}

// The length is passed explicitly so that a code may hold an embedded NUL. OpenMinute 240 is the
// minute StreamMinutes expects back while the stream is still empty.
void SetCode(int index, const char* code, size_t n) {
  TCodeEntry& e = CodeTable[static_cast<size_t>(index)];
  e = TCodeEntry{};
  std::memcpy(e.Code, code, n);
  e.OpenMinute = 240;
}

class ChartDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Paths are built below the program folder, so pointing it at the temporary folder keeps the
    // files and the log inside it.
    platform::SetExeFolder(dir_.Path());
    CodeTable.fill(TCodeEntry{});
    SetChartBars({});
    ComparisonMode = false;
    ComparisonIndex = 1;
    TradeTrendMode = false;
    QuoteLoginStarted = false;
    MinuteDataStream.clear();
    IntradayMinutes.fill(TTickRecord{});
  }
  // SetUp does not clear ComparisonBars, so bars left here would reach the next test.
  void TearDown() override {
    ComparisonMode = false;
    ComparisonBars.fill({});
  }
  test::TempFolder dir_;
};

TEST_F(ChartDataTest, GetBarRecordIndexes) {
  TBarRecord bar{};
  GetBarRecord(0, bar);
  EXPECT_EQ(bar.TimeKey, 0);
  SetChartBars({Bar(1), Bar(2), Bar(3)});
  // An index past the end is clamped to the last bar (8 gives key 3), while a negative one gives a
  // zeroed bar. The int32 limits follow the same two rules.
  const std::pair<int32_t, int32_t> cases[] = {{0, 1}, {2, 3}, {8, 3}, {-1, 0}, {INT32_MAX, 3}, {INT32_MIN, 0}};
  for (const auto& [index, key] : cases) {
    GetBarRecord(index, bar);
    EXPECT_EQ(bar.TimeKey, key) << index;
  }
  ComparisonMode = true;
  ComparisonIndex = 2;
  // ComparisonIndex counts from 1, so index 2 selects ComparisonBars[1].
  ComparisonBars[1] = {Bar(7), Bar(8)};
  GetBarRecord(1, bar);
  EXPECT_EQ(bar.TimeKey, 8);
  GetBarRecord(2, bar);  // past the count: zeros, not the last bar
  EXPECT_EQ(bar.TimeKey, 0);
  // An index beyond the comparison lists must yield zeros, not a read outside the array.
  ComparisonIndex = 11;
  GetBarRecord(0, bar);
  EXPECT_EQ(bar.TimeKey, 0);
}

TEST_F(ChartDataTest, StreamMinutes) {
  SetCode(3, "IF", 2);
  TTickRecord r{};
  EXPECT_FALSE(GetStreamMinute(3, 1, r));
  EXPECT_EQ(static_cast<int>(r.AxisMinute), 240);  // the code's first minute
  // The two trailing bytes are less than a whole record and must not count as a third minute.
  MinuteDataStream = RecordsToBytes(std::vector<TTickRecord>{Minute(250, 10, 100), Minute(251, 20, 101)}) + "zz";
  // Stream positions count from 1. Position 0 returns false but still supplies a starting point:
  // the first record's minute and last price, with volume and TickOI zeroed.
  EXPECT_FALSE(GetStreamMinute(3, 0, r));
  EXPECT_EQ(static_cast<int>(r.AxisMinute), 250);
  EXPECT_EQ(static_cast<int>(r.TickVolume), 0);
  EXPECT_EQ(static_cast<int>(r.TickOI), 0);
  EXPECT_EQ(static_cast<int>(r.TickLast), 100);
  EXPECT_TRUE(GetStreamMinute(3, 2, r));
  EXPECT_EQ(static_cast<int>(r.TickVolume), 20);
  // One past the end keeps the last record's minute, 251, but its price is zeroed.
  EXPECT_FALSE(GetStreamMinute(3, 3, r));
  EXPECT_EQ(static_cast<int>(r.AxisMinute), 251);
  EXPECT_EQ(static_cast<int>(r.TickLast), 0);
  EXPECT_FALSE(GetStreamMinute(3, -4, r));

  // In this mode the index is a 1-based stream position, so 1 gives volume 10. With the mode off
  // it indexes IntradayMinutes directly, where 1439 is the last slot and 1440 gives zeros.
  TradeTrendMode = true;
  GetIntradayMinute(3, 1, r);
  EXPECT_EQ(static_cast<int>(r.TickVolume), 10);
  TradeTrendMode = false;
  IntradayMinutes[1439] = Minute(1439, 9, 9);
  GetIntradayMinute(3, 1439, r);
  EXPECT_EQ(static_cast<int>(r.TickVolume), 9);
  GetIntradayMinute(3, 1440, r);
  EXPECT_EQ(static_cast<int>(r.TickVolume), 0);
}

// A bar file is read from its end, as much as the chart shows; one whose size is no whole
// number of bars is no bar file, and every bar read from its end would be shifted: it is
// refused, with a line in the log.
TEST_F(ChartDataTest, LoadBarFileKeepsTheNewestBarsAndRefusesAPartialFile) {
  std::vector<TBarRecord> bars;
  for (int i = 0; i < 25'000; ++i) bars.push_back(Bar(i));
  auto path = dir_.Write("Day/X.Day", RecordsToBytes(bars));
  LoadBarFile(path);
  // Of 25,000 bars the newest 15,000 stay, so the first key kept is 25,000 - 15,000 = 10,000.
  // NestedOutput holds one entry more than there are bars.
  ASSERT_EQ(ChartBarCount(), 15'000);
  EXPECT_EQ(ChartBars.front().TimeKey, 10'000);
  EXPECT_EQ(ChartBars.back().TimeKey, 24'999);
  EXPECT_EQ(NestedOutput.size(), 15'001u);
  dir_.Write("Day/X.Day", RecordsToBytes(bars) + std::string(10, '\x55'));
  LoadBarFile(path);
  EXPECT_EQ(ChartBarCount(), 0);
  std::string log;
  // The log is found by its suffix, so the test does not depend on the full file name.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
    if (entry.path().filename().string().ends_with("Log.txt")) log += dir_.Read(entry.path().filename().string());
  }
  EXPECT_NE(log.find("X.Day"), std::string::npos) << log;

  QuoteLoginStarted = true;
  LoadBarFile(path);
  EXPECT_EQ(ChartBarCount(), 0);
  QuoteLoginStarted = false;
  LoadBarFile(dir_.Path() / "none.Day");
  EXPECT_EQ(ChartBarCount(), 0);
}

TEST_F(ChartDataTest, BarFilePaths) {
  SetCode(1, "IF2401", 6);
  SetCode(2, "cu\0zzz", 6);  // the code ends at its first NUL
  // A code becomes part of a file name, so one that names a parent folder or contains a separator
  // must give no path.
  SetCode(3, "..", 2);
  SetCode(4, "a/b", 3);
  const auto& root = dir_.Path();
  // Length matters only for some kinds: kind 4 puts it in the folder name (3 gives "3Min", 1 gives
  // plain "Min") and kind 5 uses it as the extension. Kind 2 gives the same path for lengths 0 and
  // 2.
  struct Case {
    int kind, length, code;
    std::filesystem::path expected;  // empty = no file
  } cases[] = {
      {0, 0, 1, root / "Day/IF2401.Day"},
      {1, 2, 1, root / "Week/IF2401.Wek"},
      {2, 2, 1, root / "Month/IF2401.Mnt"},
      {2, 0, 1, root / "Month/IF2401.Mnt"},
      {4, 3, 1, root / "3Min/IF2401.Min"},
      {4, 1, 1, root / "Min/IF2401.Min"},
      {5, 30, 1, root / "OneMin/IF2401.30"},
      {6, 0, 1, root / "Year/IF2401.Year"},
      {7, 0, 1, root / "Ji/IF2401.Ji"},
      {0, 0, 2, root / "Day/cu.Day"},
      {3, 0, 1, {}},
      {8, 0, 1, {}},
      {-1, 0, 1, {}},
      {0, 0, 0, {}},  // empty code
      {0, 0, 3, {}},  // not a safe file name
      {0, 0, 4, {}},
      {0, 0, -1, {}},
      {0, 0, 10001, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BuildBarFilePath(c.kind, c.length, c.code), c.expected) << c.kind << "/" << c.code;
  }
  // The history files of the store itself: only minute multiples get a prefix.
  EXPECT_EQ(BarFilePath(1, 2, 1), root / "Week/IF2401.Wek");
  EXPECT_EQ(BarFilePath(4, 2, 1), root / "2Min/IF2401.Min");
  EXPECT_EQ(TickFilePath("站点", 1), root / "站点/Tick/IF2401.ncc");
  EXPECT_EQ(TickDayIndexPath("站点", 1), root / "站点/IF2401.Dir");
  EXPECT_EQ(MinutePeriodFilePath(1, 5), root / "OneMin/IF2401.5");
  // The site name becomes a folder, so the same restriction applies to it, backslash included.
  EXPECT_FALSE(TickFilePath("..", 1));
  EXPECT_FALSE(TickFilePath("a\\b", 1));
  EXPECT_FALSE(TickFilePath("/", 1));
  // No site (the 2.0 service logs in without one): the site's files lie in the program
  // folder itself, never at the file system's root.
  EXPECT_EQ(TickFilePath("", 1), root / "Tick/IF2401.ncc");
  EXPECT_EQ(TickDayIndexPath("", 1), root / "IF2401.Dir");
  EXPECT_EQ(OneMinFilePath("", 1), root / "OneMin/IF2401.Min");
  auto oneMin = OneMinFilePath("站点", 1);
  ASSERT_TRUE(oneMin);
  // Nothing in the test creates this folder; asking for the path does.
  EXPECT_TRUE(std::filesystem::is_directory(oneMin->parent_path()));
}

TEST_F(ChartDataTest, NewDataModeBars) {
  SetCode(1, "IF2401", 6);
  std::vector<TBarRecord> days{Bar(20240102), Bar(20240103), Bar(20240104)};
  dir_.Write("S/NewDataMode/IF2401.Day", RecordsToBytes(days));
  LoadNewDataModeBars(2, 0, 1, "S", 20240105);
  // The three daily bars all fall in January 2024, so kind 2 merges them into a single bar.
  EXPECT_EQ(ChartBarCount(), 1);  // one month
  // One extra byte makes the size no whole number of records. The load must also drop the bar left
  // from the previous call.
  dir_.Write("S/NewDataMode/IF2401.Day", RecordsToBytes(days) + "x");
  LoadNewDataModeBars(2, 0, 1, "S", 20240105);
  EXPECT_EQ(ChartBarCount(), 0);
  LoadNewDataModeBars(3, 0, 1, "S", 20240105);
  EXPECT_EQ(ChartBarCount(), 0);
  LoadNewDataModeBars(0, 0, 1, "..", 20240105);
  EXPECT_EQ(ChartBarCount(), 0);
}

}  // namespace
}  // namespace qerno::channel

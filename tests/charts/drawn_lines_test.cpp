#include "charts/drawn_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "charts/easy_graph.h"
#include "indicator_fixture.h"
#include "platform/atomic_file.h"

namespace qerno::test {}
namespace qerno::charts::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

namespace ch = qerno::channel;
namespace fs = std::filesystem;

std::string FileBytes(const fs::path& file) { return platform::ReadWholeFile(file).value_or("<missing>"); }

// A main K-line chart of code 7 with set "K线" on day bars: 40 bars with prices 1000 up.
class DrawnLinesTest : public IndicatorTest {
 protected:
  void SetUp() override {
    IndicatorTest::SetUp();
    ch::SetChartBars(Bars(40));
    chart_.CodeIndex = 7;
    chart_.SetName = "K线";
    chart_.KLineMode = 1;
    chart_.DispType = kDispKLine;
    chart_.PeriodType = 0;
    chart_.PeriodN = 1;
  }

  static std::vector<ch::TBarRecord> Bars(int n) {
    std::vector<ch::TBarRecord> bars;
    for (int i = 0; i < n; ++i) bars.push_back(MakeBar(20260101 + i, 1000 + i, 1010 + i, 990 + i, 1005 + i, 100 + i));
    return bars;
  }

  TPoints& AddDrawn(TEasyGraph& chart, int tool, int32_t x0, TMDFloat v0, int32_t x1, TMDFloat v1) {
    TPoints& line = chart.Series.Add();
    line.SetDrawStyle(kDrawStyleDrawnLine);
    line.SetColor(0x40C0E0);
    line.P1 = tool;
    line.AddPoint(x0, v0);
    line.AddPoint(x1, v1);
    return line;
  }

  std::vector<const TPoints*> Drawn(const TEasyGraph& chart) {
    std::vector<const TPoints*> out;
    for (int i = 0; i < chart.Series.Count(); ++i) {
      if (chart.Series.GetItem(i).DrawStyle() == kDrawStyleDrawnLine) out.push_back(&chart.Series.GetItem(i));
    }
    return out;
  }

  fs::path File() const { return *chart_.DrawnLinesFile(); }

  TEasyGraph chart_;
};

TEST(DrawnLineRecordTest, ExtendedRealsRoundTripAndHostileOnesAreRefused) {
  for (long double v : {0.0L, 1.0L, -1.0L, 68123.5L, -0.001L, 1e15L, 3.0e-300L}) {
    const auto bytes = ToExtended(v);
    const auto back = FromExtended(std::span<const uint8_t, 10>(bytes));
    ASSERT_TRUE(back.has_value()) << static_cast<double>(v);
    EXPECT_EQ(static_cast<double>(*back), static_cast<double>(v));
  }
  // 1.0 in the 80-bit layout: integer bit set, exponent 16383.
  const std::array<uint8_t, 10> one = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
  EXPECT_EQ(ToExtended(1.0L), one);
  const std::array<uint8_t, 10> infinity = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F};
  const std::array<uint8_t, 10> nan = {1, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0xFF};
  const std::array<uint8_t, 10> unnormal = {0, 0, 0, 0, 0, 0, 0, 0x40, 0xFF, 0x3F};
  for (const auto& bad : {infinity, nan, unnormal}) EXPECT_FALSE(FromExtended(std::span<const uint8_t, 10>(bad)));
}

TEST(DrawnLineRecordTest, PathsKeepToTheirFolder) {
  qerno::test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  const fs::path base = folder.Path() / "DrawLineData";
  struct Case {
    int32_t code;
    std::string set;
    int period, n, units;
    std::string expected;  // below DrawLineData; empty: refused
  } cases[] = {
      {7, "K线", 0, 1, 30, "0007/K线/0/1.dat"},
      {123, "K线", 1, 1, 30, "0123/K线/1/1.dat"},
      {10000, "MACD", 4, 3, 30, "10000/MACD/4/3.dat"},
      {7, "K线", 5, 1, 90, "0007/K线/5/3.dat"},
      {7, "K线", 5, 1, 30, "0007/K线/5/1.dat"},
      {7, "K线", 5, 1, 45, "0007/K线/5/90s.dat"},  // 90 s is not 60 s
      {7, "K线", 5, 1, 0, ""},
      {7, "K线", 0, 0, 30, ""},
      {-1, "K线", 0, 1, 30, ""},
      {10001, "K线", 0, 1, 30, ""},
      {7, "", 0, 1, 30, ""},
      {7, ".", 0, 1, 30, ""},
      {7, "..", 0, 1, 30, ""},
      {7, "..\\..\\x", 0, 1, 30, ""},
      {7, "../x", 0, 1, 30, ""},
      {7, "C:\\x", 0, 1, 30, ""},
      {7, "K*", 0, 1, 30, ""},
      {7, "K?", 0, 1, 30, ""},
  };
  for (const Case& c : cases) {
    const auto path = DrawnLinePath(c.code, c.set, c.period, c.n, c.units);
    if (c.expected.empty()) {
      EXPECT_FALSE(path) << c.code << " " << c.set << " " << c.units;
    } else {
      ASSERT_TRUE(path) << c.code << " " << c.set;
      EXPECT_EQ(*path, base / c.expected);
    }
  }
}

TEST_F(DrawnLinesTest, LinesSurviveASaveAndLoadOnTheirBars) {
  AddDrawn(chart_, 2, 3, 1003.5L, 20, 1027.25L);
  AddDrawn(chart_, 9, 10, 1100, 12, 950);
  AddDrawn(chart_, 100, 39, 1044, 39, 1044);
  ASSERT_TRUE(chart_.SaveDrawnLines());
  EXPECT_EQ(File(), folder_.Path() / "DrawLineData/0007/K线/0/1.dat");
  const std::string bytes = FileBytes(File());
  ASSERT_EQ(bytes.size(), 396u);
  int32_t tool = 0;
  std::memcpy(&tool, bytes.data() + 132, 4);
  EXPECT_EQ(tool, 9);
  ch::TBarRecord bar{};
  std::memcpy(&bar, bytes.data() + 52, sizeof bar);
  EXPECT_EQ(bar.TimeKey, 20260104);  // the bar under anchor 0 of the first line

  // Another chart of the same instrument, set and period, after more history arrived
  // in front: the lines stay on their bars, not on their old indexes.
  auto more = Bars(40);
  std::vector<ch::TBarRecord> older;
  for (int i = 0; i < 5; ++i) older.push_back(MakeBar(20251201 + i, 900, 910, 890, 905, 50));
  more.insert(more.begin(), older.begin(), older.end());
  ch::SetChartBars(more);
  TEasyGraph other;
  other.CodeIndex = 7;
  other.SetName = "K线";
  other.KLineMode = 1;
  other.Series.Add();  // an indicator line stays
  other.LoadDrawnLines();
  const auto lines = Drawn(other);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(other.Series.Count(), 4);
  EXPECT_EQ(lines[0]->P1, 2);
  EXPECT_EQ(lines[0]->GetPoint(0).X, 8);
  EXPECT_EQ(lines[0]->GetPoint(1).X, 25);
  EXPECT_EQ(static_cast<double>(lines[0]->GetPoint(0).Value), 1003.5);
  EXPECT_EQ(static_cast<double>(lines[0]->GetPoint(1).Value), 1027.25);
  EXPECT_EQ(lines[0]->Color(), 0xFFFFFFu);  // colours are not stored
  EXPECT_EQ(lines[2]->GetPoint(1).X, 44);

  // Loading again replaces the drawn lines instead of adding to them.
  other.LoadDrawnLines();
  EXPECT_EQ(Drawn(other).size(), 3u);
}

TEST_F(DrawnLinesTest, RecordsWhoseBarsAreNotLoadedAreWrittenBackUnchanged) {
  AddDrawn(chart_, 1, 2, 1000, 5, 1010);
  AddDrawn(chart_, 1, 30, 1000, 35, 1010);
  AddDrawn(chart_, 4, 3, 1000, 38, 1010);
  ASSERT_TRUE(chart_.SaveDrawnLines());
  const std::string before = FileBytes(File());

  // The history is short (only the first ten bars are in): one line shows, and saving
  // keeps the other two as they were.
  ch::SetChartBars(Bars(10));
  chart_.LoadDrawnLines();
  ASSERT_EQ(Drawn(chart_).size(), 1u);
  EXPECT_EQ(chart_.HiddenDrawnLines().size(), 2u);
  ASSERT_TRUE(chart_.SaveDrawnLines());
  EXPECT_EQ(FileBytes(File()), before);

  // No history at all, as when drawing is switched on before it arrives, and off again.
  ch::SetChartBars({});
  chart_.LoadDrawnLines();
  EXPECT_TRUE(Drawn(chart_).empty());
  ASSERT_TRUE(chart_.SaveDrawnLines());
  EXPECT_EQ(FileBytes(File()).size(), before.size());

  // With the whole history back all three show again.
  ch::SetChartBars(Bars(40));
  chart_.LoadDrawnLines();
  EXPECT_EQ(Drawn(chart_).size(), 3u);

  // Hidden lines of one file are not written into another instrument's file.
  ch::SetChartBars(Bars(10));
  chart_.LoadDrawnLines();
  chart_.CodeIndex = 8;
  ASSERT_TRUE(chart_.SaveDrawnLines());
  EXPECT_EQ(FileBytes(File()).size(), 132u);
}

TEST_F(DrawnLinesTest, AnchorsFollowLiveUpdatesMovesAndTheSlotsRightOfTheLastBar) {
  // Anchor 1 lies three slots right of the last bar (39).
  AddDrawn(chart_, 2, 37, 1000, 42, 1040);
  // A line the user moved with the mouse: its points changed after it was made.
  TPoints& moved = AddDrawn(chart_, 1, 5, 1000, 6, 1001);
  ch::GetBarRecord(5, moved.AnchorBars[0]);
  ch::GetBarRecord(6, moved.AnchorBars[1]);
  moved.SetPoint(0, 15, 1000);
  moved.SetPoint(1, 16, 1001);
  ASSERT_TRUE(chart_.SaveDrawnLines());

  // The last bar changed with live quotes since: it is still the anchor's bar.
  auto bars = Bars(40);
  bars.back().ClosePrice += 7;
  bars.back().HighPrice += 9;
  bars.back().BarVolume += 1234;
  ch::SetChartBars(bars);
  chart_.LoadDrawnLines();
  const auto lines = Drawn(chart_);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]->GetPoint(0).X, 37);
  EXPECT_EQ(lines[0]->GetPoint(1).X, 42);
  EXPECT_EQ(lines[1]->GetPoint(0).X, 15);
  EXPECT_EQ(lines[1]->GetPoint(1).X, 16);
}

// A chart of the comparison view draws its instrument's own bars, whatever the main table
// holds: its lines are anchored in those bars and found in them again at the next load.
TEST_F(DrawnLinesTest, AComparisonChartsLinesStayOnTheBarsItDraws) {
  std::vector<ch::TBarRecord> main;
  for (int i = 0; i < 10; ++i) main.push_back(MakeBar(20250101 + i, 500, 510, 490, 505, 7));
  ch::SetChartBars(main);
  ch::ComparisonMode = true;
  ch::ComparisonBars[1] = Bars(40);
  chart_.Tag = 2;
  ch::ComparisonIndex = 1;  // another chart of the view read its bars last
  AddDrawn(chart_, 2, 3, 1003.5L, 30, 1027.25L);
  ASSERT_TRUE(chart_.SaveDrawnLines());
  const std::string bytes = FileBytes(File());
  ASSERT_EQ(bytes.size(), 132u);
  ch::TBarRecord anchor0{}, anchor1{};
  std::memcpy(&anchor0, bytes.data() + 52, sizeof anchor0);
  std::memcpy(&anchor1, bytes.data() + 92, sizeof anchor1);
  EXPECT_TRUE(SameAnchorBar(anchor0, ch::ComparisonBars[1][3]));
  EXPECT_TRUE(SameAnchorBar(anchor1, ch::ComparisonBars[1][30]));

  // The next recalculation reads the line back onto the same bars.
  ch::ComparisonIndex = 1;
  chart_.LoadDrawnLines();
  const auto lines = Drawn(chart_);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(chart_.HiddenDrawnLines().empty());
  EXPECT_EQ(lines[0]->GetPoint(0).X, 3);
  EXPECT_EQ(lines[0]->GetPoint(1).X, 30);
}

TEST_F(DrawnLinesTest, HostileFilesLoadWhatTheyHoldWholeAndSafely) {
  AddDrawn(chart_, 1, 2, 1000, 5, 1010);
  AddDrawn(chart_, 1, 6, 1000, 7, 1010);
  ASSERT_TRUE(chart_.SaveDrawnLines());
  std::string bytes = FileBytes(File());
  // The second record's value 0 becomes 2^16383 (finite in 80 bits, no price), and the
  // file ends in half a record.
  const std::array<uint8_t, 10> huge = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFE, 0x7F};
  std::memcpy(bytes.data() + 132 + 12, huge.data(), huge.size());
  bytes += std::string(70, '\x7F');
  // The overshoot of the first record's anchor 1 claims 2^31 - 1 slots.
  const int32_t far = INT32_MAX;
  std::memcpy(bytes.data() + 28 + 20, &far, 4);
  ASSERT_TRUE(platform::WriteFileAtomic(File(), bytes));

  chart_.LoadDrawnLines();
  const auto lines = Drawn(chart_);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]->GetPoint(1).X, 5 + kMaxAnchorOvershoot);
  ASSERT_EQ(chart_.HiddenDrawnLines().size(), 1u);
  // The record of no price is kept as it was; the half record is not a line.
  ASSERT_TRUE(chart_.SaveDrawnLines());
  const std::string after = FileBytes(File());
  ASSERT_EQ(after.size(), 264u);
  EXPECT_EQ(after.substr(132), bytes.substr(132, 132));
}

TEST_F(DrawnLinesTest, AFileTheLoadCouldNotReadIsNeverReplaced) {
  AddDrawn(chart_, 1, 2, 1000, 5, 1010);
  ASSERT_TRUE(chart_.SaveDrawnLines());
  // More records than a load reads (sparse: the test writes nothing): none show, and the
  // line drawn next is not saved over the file.
  const uintmax_t size = 100'001u * 132u;
  fs::resize_file(File(), size);
  chart_.LoadDrawnLines();
  EXPECT_TRUE(Drawn(chart_).empty());
  AddDrawn(chart_, 1, 6, 1000, 7, 1010);
  EXPECT_FALSE(chart_.SaveDrawnLines());
  EXPECT_EQ(fs::file_size(File()), size);
}

// Lines that a save could not write go at the next load: the user is told why, once per
// save, when the chart held lines or the file that stays holds some.
TEST_F(DrawnLinesTest, TheUserIsToldWhenDrawnLinesCouldNotBeSaved) {
  std::vector<std::string> told;
  chart_.OnDrawnLinesNotSaved = [&](const std::string& text) { told.push_back(text); };
  AddDrawn(chart_, 1, 2, 1000, 5, 1010);
  ASSERT_TRUE(chart_.SaveDrawnLines());
  EXPECT_TRUE(told.empty());

  // A file the load refused: kept, and the line on the chart was not saved.
  const uintmax_t size = 100'001u * 132u;
  fs::resize_file(File(), size);
  EXPECT_FALSE(chart_.SaveDrawnLines());
  EXPECT_EQ(fs::file_size(File()), size);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], "画线文件 DrawLineData/0007/K线/0/1.dat 过大或无法读取，已原样保留；"
                     "图上的画线不会写入该文件，图形重新计算后即不再显示。");
  // Nothing on the chart: nothing lost.
  chart_.LoadDrawnLines();
  EXPECT_FALSE(chart_.SaveDrawnLines());
  EXPECT_EQ(told.size(), 1u);

  // A folder that cannot be made: the line drawn is not written.
  fs::remove_all(folder_.Path() / "DrawLineData");
  folder_.Write("DrawLineData", "not a folder");
  told.clear();
  AddDrawn(chart_, 1, 2, 1000, 5, 1010);
  EXPECT_FALSE(chart_.SaveDrawnLines());
  EXPECT_EQ(told, std::vector<std::string>{"画线未能保存到 DrawLineData/0007/K线/0/1.dat，图形重新计算后即不再显示。"});
}

TEST_F(DrawnLinesTest, NothingIsWrittenForChartsThatHoldNoDrawnLines) {
  AddDrawn(chart_, 1, 2, 1000, 5, 1010);
  chart_.KLineMode = 0;
  EXPECT_FALSE(chart_.SaveDrawnLines());
  chart_.KLineMode = 1;
  chart_.SetName = "..";
  EXPECT_FALSE(chart_.SaveDrawnLines());
  EXPECT_FALSE(fs::exists(folder_.Path() / "DrawLineData"));
  // A chart with no drawn lines writes an empty file.
  chart_.SetName = "K线";
  chart_.Series.Delete(0);
  ASSERT_TRUE(chart_.SaveDrawnLines());
  EXPECT_EQ(FileBytes(File()), "");
}

}  // namespace
}  // namespace qerno::charts::test

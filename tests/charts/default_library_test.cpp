// The default indicator library: what the installer writes into a program folder, what
// the library holds, and the values its sets compute on a chart, against series computed
// by hand and against plain textbook loops.
#include "charts/default_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "charts/chart_switches.h"
#include "charts/easy_graph.h"
#include "charts/my_parser.h"
#include "indicator_fixture.h"
#include "platform/app_paths.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/indicator_def.h"
#include "quotechannel/store/program_files.h"
#include "support/temp_folder.h"

namespace qerno::charts {
namespace {

namespace fs = std::filesystem;
namespace ch = qerno::channel;
using test::MakeBar;

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path CommittedFolder() { return qerno::test::SourceDir() / "resources" / "indicators" / "out"; }

// ---------------------------------------------------------------------------------------
// Installing

TEST(DefaultLibraryInstall, NewFolderGetsTheCommittedFilesByteForByte) {
  qerno::test::TempFolder folder;
  const TLibraryInstall first = InstallDefaultLibrary(folder.Path());
  EXPECT_TRUE(first.Ok);
  EXPECT_TRUE(first.DefinitionsWritten);

  const fs::path committed = CommittedFolder();
  EXPECT_EQ(ReadAll(folder.Path() / "SysFunc.Dat"), ReadAll(committed / "SysFunc.Dat"));
  EXPECT_EQ(fs::file_size(folder.Path() / "SysFunc.Dat"), ch::kIndicatorTableSize);
  std::set<std::string> committedSets, installedSets;
  for (const auto& e : fs::directory_iterator(committed / "指标")) committedSets.insert(e.path().filename().string());
  for (const auto& e : fs::directory_iterator(folder.Path() / "指标")) installedSets.insert(e.path().filename().string());
  EXPECT_EQ(installedSets, committedSets);
  EXPECT_EQ(static_cast<size_t>(first.SetsWritten) * 2, committedSets.size());
  for (const std::string& name : committedSets) {
    EXPECT_EQ(ReadAll(folder.Path() / "指标" / name), ReadAll(committed / "指标" / name)) << name;
  }

  // A second start finds everything in place and writes nothing.
  const TLibraryInstall second = InstallDefaultLibrary(folder.Path());
  EXPECT_TRUE(second.Ok);
  EXPECT_FALSE(second.DefinitionsWritten);
  EXPECT_EQ(second.SetsWritten, 0);
}

TEST(DefaultLibraryInstall, WhatExistsIsNeverReplaced) {
  struct Case {
    const char* name;
    const char* existingFile;    // written before the install, empty for none
    bool existingSetFolder;
    bool definitionsWritten;
    bool setsWritten;
    bool existingKept;           // the existing file is still there as it was
  };
  const Case cases[] = {
      {"own definitions, no sets", "SysFunc.Dat", false, false, true, true},
      {"definitions under another case", "SYSFUNC.DAT", false, false, true, true},
      {"empty set folder", "", true, true, false, true},
      {"own set in the folder", "指标/Mine.zb", false, true, false, true},
      // What an interrupted install left behind is not carried into the new folder.
      {"stale staging folder", "指标.new/Old.zb", false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qerno::test::TempFolder folder;
    if (*c.existingFile) folder.Write(c.existingFile, "mine");
    if (c.existingSetFolder) fs::create_directories(folder.Path() / "指标");
    const TLibraryInstall result = InstallDefaultLibrary(folder.Path());
    EXPECT_TRUE(result.Ok);
    EXPECT_EQ(result.DefinitionsWritten, c.definitionsWritten);
    EXPECT_EQ(result.SetsWritten > 0, c.setsWritten);
    EXPECT_EQ(fs::exists(folder.Path() / "指标" / "K线.zb"), c.setsWritten);
    if (*c.existingFile) {
      EXPECT_EQ(folder.Read(c.existingFile) == "mine", c.existingKept);
    }
    EXPECT_FALSE(fs::exists(folder.Path() / "指标" / "Old.zb"));
  }
}

TEST(DefaultLibraryInstall, AFolderThatCannotHoldFilesIsReported) {
  qerno::test::TempFolder folder;
  const fs::path notAFolder = folder.Write("program", "a file, not a folder");
  const TLibraryInstall result = InstallDefaultLibrary(notAFolder);
  EXPECT_FALSE(result.Ok);
  EXPECT_FALSE(result.DefinitionsWritten);
  EXPECT_EQ(result.SetsWritten, 0);
}

// ---------------------------------------------------------------------------------------
// What the library holds

TEST(DefaultLibraryContent, SetsNamedByPagesButtonsAndViewsExistAndResolve) {
  const ch::TIndicatorTable table = DefaultIndicatorTable();
  std::map<std::string, std::vector<TIndicatorLine>> sets;
  for (const TDefaultSet& set : DefaultIndicatorSets()) sets[set.Name] = set.Lines;

  for (const char* name : {"K线", "K线无均线", "美国线", "成交量", "持仓量", "KDJ", "Macd", "动量线", "布林通道",
                           "威廉指标", "Ravelo", "火车轨1", "火车轨2", "火车轨3", "火车轨4"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(sets.count(name));
    for (const TIndicatorLine& line : sets[name]) {
      ASSERT_GE(line.DefIndex, 0);
      ASSERT_LT(line.DefIndex, ch::kIndicatorCount);
      EXPECT_FALSE(DefinitionName(table[static_cast<size_t>(line.DefIndex)]).empty());
    }
  }
  // The legend reads the moving average by its name, the line editor knows entry 19 as
  // the average it may shift; entries with other meanings of their own stay free.
  EXPECT_EQ(DefinitionName(table[kShiftedLineDef]), "MA");
  for (int free : {kRiskLineDef, kRiskRateDef, kDefaultLineDefIndex}) {
    EXPECT_TRUE(DefinitionName(table[static_cast<size_t>(free)]).empty()) << free;
  }
  // The crossing pair is drawn only for a set of exactly two lines.
  EXPECT_EQ(sets["Ravelo"].size(), 2u);
  // Candles first on the main chart sets, where the cross-hair follows the first line.
  for (const char* name : {"K线", "K线无均线", "火车轨1", "火车轨2", "火车轨3", "火车轨4"}) {
    EXPECT_EQ(sets[name][0].DrawStyle, 4) << name;
  }
  EXPECT_EQ(sets["美国线"][0].DrawStyle, 8);
  // The rails lie symmetrically about one shifted average.
  for (const char* name : {"火车轨1", "火车轨2", "火车轨3", "火车轨4"}) {
    const auto& lines = sets[name];
    ASSERT_EQ(lines.size(), 3u) << name;
    EXPECT_EQ(lines[1].DefIndex, kShiftedLineDef);
    EXPECT_EQ(lines[2].DefIndex, kShiftedLineDef);
    EXPECT_EQ(lines[1].P1, lines[2].P1);
    EXPECT_GT(lines[1].P2, 0);
    EXPECT_EQ(lines[1].P2, -lines[2].P2);
  }
}

// ---------------------------------------------------------------------------------------
// Values on a chart

class DefaultLibraryValues : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    ASSERT_TRUE(InstallDefaultLibrary(folder_.Path()).Ok);
    ch::LoadIndicatorTable(folder_.Path() / "SysFunc.Dat", ch::IndicatorDefs);
    ch::ComparisonMode = false;
    AxisLocked = false;
    DrawingMode = false;
    NewDataDown_Mode = false;
  }
  void TearDown() override {
    ch::SetChartBars({});
    ch::IndicatorDefs = {};
  }

  // The points of every line of a set on a K-line chart, with P1..P3 of every line
  // replaced when `params` is given.
  static std::vector<std::vector<long double>> Compute(const std::string& set,
                                                       std::optional<std::array<int32_t, 3>> params = {}) {
    TEasyGraph chart;
    chart.KLineMode = 1;
    chart.DispType = kDispKLine;
    chart.LoadIndicatorSet(set);
    if (params) {
      for (int i = 0; i < chart.Series.Count(); ++i) {
        TPoints& line = chart.Series.GetItem(i);
        line.P1 = (*params)[0];
        line.P2 = (*params)[1];
        line.P3 = (*params)[2];
      }
      chart.Recalculate(kDispKLine);
    }
    std::vector<std::vector<long double>> out;
    for (int i = 0; i < chart.Series.Count(); ++i) {
      const TPoints& line = chart.Series.GetItem(i);
      std::vector<long double> values;
      for (int k = 0; k < line.Count(); ++k) {
        EXPECT_EQ(line.GetPoint(k).X, k) << set << " line " << i;
        values.push_back(line.GetPoint(k).Value);
      }
      out.push_back(std::move(values));
    }
    return out;
  }

  qerno::test::TempFolder folder_;
};

// Seven bars, and every indicator with short windows, worked out by hand. A window of N
// bars at bar b reads bars b, b-1, ..., b-N+1, where bars before the first read the first
// bar again (so a 3-bar average at bar 0 is the first close). Exponential averages start
// at the first close, K and D at 50, Wilder's averages at 0; RSI reads 50 before any move.
TEST_F(DefaultLibraryValues, ShortWindowsMatchHandComputedSeries) {
  ch::SetChartBars({
      MakeBar(20260105, 10, 12, 9, 11, 100, 1000),
      MakeBar(20260106, 11, 13, 10, 12, 120, 1010),
      MakeBar(20260107, 12, 12, 10, 10, 90, 1005),
      MakeBar(20260108, 10, 14, 10, 13, 150, 1020),
      MakeBar(20260109, 13, 15, 12, 15, 200, 1040),
      MakeBar(20260112, 15, 15, 11, 12, 130, 1030),
      MakeBar(20260113, 12, 13, 11, 13, 110, 1025),
  });
  struct Case {
    const char* set;
    int line;
    std::array<int32_t, 3> params;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"K线", 0, {0, 0, 0}, {11, 12, 10, 13, 15, 12, 13}},
      {"K线", 1, {3, 0, 0}, {11, 11.3333333333333, 11, 11.6666666666667, 12.6666666666667, 13.3333333333333, 13.3333333333333}},
      {"成交量", 0, {2, 0, 0}, {100, 110, 105, 120, 175, 165, 120}},
      {"持仓量", 0, {3, 0, 0}, {1000, 1003.33333333333, 1005, 1011.66666666667, 1021.66666666667, 1030, 1031.66666666667}},
      // EMA(2) - EMA(4); DEA = EMA(DIF, 3); MACD = 2 x (DIF - DEA).
      {"Macd", 0, {2, 4, 3}, {0, 0.266666666666667, -0.284444444444444, 0.481185185185185, 1.03932839506173, 0.0738027983539095, 0.127683599451303}},
      {"Macd", 1, {2, 4, 3}, {0, 0.133333333333333, -0.0755555555555556, 0.202814814814815, 0.621071604938272, 0.347437201646091, 0.237560400548697}},
      {"Macd", 2, {2, 4, 3}, {0, 0.266666666666667, -0.417777777777778, 0.556740740740741, 0.836513580246914, -0.547268806584362, -0.219753602194787}},
      // RSV over 3 bars, K and D smoothed over 3.
      {"KDJ", 0, {3, 3, 3}, {55.5555555555556, 62.0370370370370, 49.6913580246914, 58.1275720164609, 72.0850480109739, 61.3900320073160, 57.5933546715440}},
      {"KDJ", 1, {3, 3, 3}, {51.8518518518519, 55.2469135802469, 53.3950617283951, 54.9725651577503, 60.6767261088249, 60.9144947416552, 59.8074480516181}},
      {"KDJ", 2, {3, 3, 3}, {62.9629629629630, 75.6172839506173, 42.2839506172840, 64.4375857338820, 94.9016918152720, 62.3411065386374, 53.1651679113957}},
      {"RSI", 0, {3, 0, 0}, {50, 100, 25, 72.0930232558140, 82.8571428571429, 44.3594646271511, 54.8487199379364}},
      {"布林通道", 1, {3, 2, 0}, {11, 11.3333333333333, 11, 11.6666666666667, 12.6666666666667, 13.3333333333333, 13.3333333333333}},
      {"布林通道", 2, {3, 2, 0}, {11, 12.2761423749154, 12.6329931618555, 14.1611049244940, 16.7762760020032, 15.8277715911727, 15.8277715911727}},
      {"布林通道", 3, {3, 2, 0}, {11, 10.3905242917513, 9.36700683814455, 9.17222840883933, 8.55705733133012, 10.8388950754940, 10.8388950754940}},
      {"威廉指标", 0, {3, 0, 0}, {33.3333333333333, 25, 75, 25, 0, 60, 50}},
      {"动量线", 0, {2, 3, 0}, {0, 1, -1, 1, 5, -1, -2}},
      {"动量线", 1, {2, 3, 0}, {0, 0.333333333333333, 0, 0.333333333333333, 1.66666666666667, 1.66666666666667, 0.666666666666667}},
      // Mean of 2 against mean of 4 in percent, and its 3-bar average.
      {"Ravelo", 0, {2, 4, 3}, {0, 2.22222222222222, 0, 0, 12, 8, -5.66037735849057}},
      {"Ravelo", 1, {2, 4, 3}, {0, 0.740740740740741, 0.740740740740741, 0.740740740740741, 4, 6.66666666666667, 4.77987421383648}},
      // Stop and reverse over 2 bars: 0.02 x the first high, then a turn to the high.
      {"SAR", 1, {2, 0, 0}, {0.24, 11.94, 11.9012, 11.863176, 11.82591248, 11.8293942304, 11.796218461184}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.set) + " line " + std::to_string(c.line));
    const auto lines = Compute(c.set, c.params);
    ASSERT_GT(lines.size(), static_cast<size_t>(c.line));
    const auto& got = lines[static_cast<size_t>(c.line)];
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t b = 0; b < got.size(); ++b) {
      EXPECT_NEAR(static_cast<double>(got[b]), c.expected[b], 1e-9) << "bar " << b;
    }
  }
}

// ---------------------------------------------------------------------------------------
// The shipped parameters over a long series, against plain loops of the textbook
// definitions (with the same start-up rules as above).

std::vector<double> Window(const std::vector<double>& s, size_t b, int n) {
  std::vector<double> w;
  for (int k = 0; k < n; ++k) w.push_back(s[b >= static_cast<size_t>(k) ? b - static_cast<size_t>(k) : 0]);
  return w;
}
double Mean(const std::vector<double>& w) {
  double sum = 0;
  for (double v : w) sum += v;
  return sum / static_cast<double>(w.size());
}
std::vector<double> Average(const std::vector<double>& s, int n) {
  std::vector<double> out;
  for (size_t b = 0; b < s.size(); ++b) out.push_back(Mean(Window(s, b, n)));
  return out;
}
std::vector<double> Smooth(const std::vector<double>& s, double n, double weight, double start) {
  std::vector<double> out;
  double prev = start;
  for (double x : s) out.push_back(prev = ((n - weight) * prev + weight * x) / n);
  return out;
}

TEST_F(DefaultLibraryValues, ShippedParametersMatchTextbookLoopsOverALongSeries) {
  std::vector<ch::TBarRecord> bars;
  uint32_t seed = 12345;
  auto next = [&seed](int range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
  };
  int close = 3500;
  for (int i = 0; i < 400; ++i) {
    const int open = close + next(21) - 10;
    close = std::max(100, open + next(41) - 20);
    const int high = std::max(open, close) + next(15);
    const int low = std::min(open, close) - next(15);
    bars.push_back(MakeBar(20250101 + i, open, high, low, close, 100 + next(900), 50000 + next(500)));
  }
  ch::SetChartBars(bars);
  std::vector<double> c, h, l;
  for (const auto& bar : bars) {
    c.push_back(bar.ClosePrice);
    h.push_back(bar.HighPrice);
    l.push_back(bar.LowPrice);
  }
  const size_t n = bars.size();
  auto ema = [&](const std::vector<double>& s, int p) { return Smooth(s, p + 1, 2, s[0]); };
  std::map<std::string, std::vector<std::vector<double>>> expected;

  expected["K线"] = {c, Average(c, 5), Average(c, 10), Average(c, 20), Average(c, 60)};
  {
    const auto fast = ema(c, 12), slow = ema(c, 26);
    std::vector<double> dif(n), macd(n);
    for (size_t b = 0; b < n; ++b) dif[b] = fast[b] - slow[b];
    const auto dea = ema(dif, 9);
    for (size_t b = 0; b < n; ++b) macd[b] = 2 * (dif[b] - dea[b]);
    expected["Macd"] = {dif, dea, macd};
  }
  {
    std::vector<double> rsv(n), wr10(n), wr6(n);
    for (size_t b = 0; b < n; ++b) {
      const auto hh = Window(h, b, 9), ll = Window(l, b, 9);
      const double hi = *std::max_element(hh.begin(), hh.end()), lo = *std::min_element(ll.begin(), ll.end());
      rsv[b] = (c[b] - lo) * 100 / std::max(hi - lo, 1.0);
      for (auto [period, out] : {std::pair{10, &wr10}, std::pair{6, &wr6}}) {
        const auto wh = Window(h, b, period), wl = Window(l, b, period);
        const double top = *std::max_element(wh.begin(), wh.end()), bottom = *std::min_element(wl.begin(), wl.end());
        (*out)[b] = (top - c[b]) * 100 / std::max(top - bottom, 1.0);
      }
    }
    const auto k = Smooth(rsv, 3, 1, 50), d = Smooth(k, 3, 1, 50);
    std::vector<double> j(n);
    for (size_t b = 0; b < n; ++b) j[b] = 3 * k[b] - 2 * d[b];
    expected["KDJ"] = {k, d, j};
    expected["威廉指标"] = {wr10, wr6};
  }
  {
    std::vector<double> up(n), move(n);
    for (size_t b = 0; b < n; ++b) {
      const double diff = c[b] - c[b ? b - 1 : 0];
      up[b] = std::max(diff, 0.0);
      move[b] = std::abs(diff);
    }
    for (int p : {6, 12, 24}) {
      const auto u = Smooth(up, p, 1, 0), m = Smooth(move, p, 1, 0);
      std::vector<double> rsi(n);
      for (size_t b = 0; b < n; ++b) rsi[b] = m[b] == 0 ? 50 : u[b] * 100 / m[b];
      expected["RSI"].push_back(rsi);
    }
  }
  {
    const auto mid = Average(c, 20);
    std::vector<double> ub(n), lb(n);
    for (size_t b = 0; b < n; ++b) {
      double squares = 0;
      for (double v : Window(c, b, 20)) squares += (v - mid[b]) * (v - mid[b]);
      ub[b] = mid[b] + 2 * std::sqrt(squares / 20);
      lb[b] = mid[b] - 2 * std::sqrt(squares / 20);
    }
    expected["布林通道"] = {c, mid, ub, lb};
  }
  {
    std::vector<double> mtm(n);
    for (size_t b = 0; b < n; ++b) mtm[b] = c[b] - c[b >= 12 ? b - 12 : 0];
    expected["动量线"] = {mtm, Average(mtm, 6)};
  }

  for (const auto& [set, lines] : expected) {
    SCOPED_TRACE(set);
    const auto got = Compute(set);
    ASSERT_EQ(got.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      ASSERT_EQ(got[i].size(), n) << "line " << i;
      for (size_t b = 0; b < n; ++b) {
        const double want = lines[i][b];
        ASSERT_NEAR(static_cast<double>(got[i][b]), want, 1e-7 * std::max(1.0, std::abs(want)))
            << "line " << i << " bar " << b;
      }
    }
  }
}

// Prices that never move (and bars of zeros) are where a division by a range or a mean
// would fail and cost a bar its point, which makes the chart drop the whole line.
TEST_F(DefaultLibraryValues, EveryLineOfEverySetHasAFinitePointAtEveryBarOfFlatBars) {
  for (int price : {2500, 0}) {
    SCOPED_TRACE(price);
    std::vector<ch::TBarRecord> bars;
    for (int i = 0; i < 80; ++i) bars.push_back(MakeBar(20250101 + i, price, price, price, price, 0, 0));
    ch::SetChartBars(bars);
    for (const TDefaultSet& set : DefaultIndicatorSets()) {
      const auto lines = Compute(set.Name);
      ASSERT_EQ(lines.size(), set.Lines.size()) << set.Name;
      for (size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].size(), bars.size()) << set.Name << " line " << i;
        for (long double v : lines[i]) ASSERT_TRUE(std::isfinite(static_cast<double>(v))) << set.Name << " line " << i;
      }
    }
  }
}

}  // namespace
}  // namespace qerno::charts

// The drawn lines of a main K-line chart with 15,000 bars loaded: reading N lines back
// from their file (each anchor found by its bar's time key), as every K-line
// recalculation does on the GUI thread, and writing them after a change.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "charts/easy_graph.h"
#include "platform/app_paths.h"
#include "quotechannel/store/chart_data.h"

namespace {

namespace ch = qerno::channel;
using namespace qerno::charts;

constexpr int kBars = 15'000;

struct TChartWithLines {
  explicit TChartWithLines(int lines) {
    folder = std::filesystem::temp_directory_path() / ("qerno_bench_drawn_lines_" + std::to_string(lines));
    std::filesystem::create_directories(folder);
    qerno::platform::SetExeFolder(folder);
    std::vector<ch::TBarRecord> bars(kBars);
    for (int i = 0; i < kBars; ++i) bars[static_cast<size_t>(i)] = {20000101 + i, 1000 + i % 97, 1050, 950, 1010, 0, 100 + i, 0, 0, 0};
    ch::SetChartBars(bars);
    chart.CodeIndex = 7;
    chart.SetName = "K线";
    chart.KLineMode = 1;
    for (int i = 0; i < lines; ++i) {
      TPoints& line = chart.Series.Add();
      line.SetDrawStyle(kDrawStyleDrawnLine);
      line.P1 = 1 + i % 11;
      line.AddPoint((i * 7919) % kBars, 1000 + i);
      line.AddPoint((i * 7919 + 50) % kBars, 1100 + i);
    }
    chart.SaveDrawnLines();
  }
  ~TChartWithLines() { std::filesystem::remove_all(folder); }
  std::filesystem::path folder;
  TEasyGraph chart;
};

void BM_LoadDrawnLines(benchmark::State& state) {
  TChartWithLines setup(static_cast<int>(state.range(0)));
  for (auto _ : state) setup.chart.LoadDrawnLines();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadDrawnLines)->Arg(20)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_SaveDrawnLines(benchmark::State& state) {
  TChartWithLines setup(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(setup.chart.SaveDrawnLines());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SaveDrawnLines)->Arg(20)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// Every line of a MACD set and of a KDJ set over 15,000 bars, as a K-line chart
// recalculates them; one line of six windows as long as the chart, per window kind; and
// one line per window kind (average, sum, highest, lowest, variance of the close over 20
// bars) over one million bars beside the plain C++ loop that computes the same window bar
// by bar (the floor an interpreted formula is measured against). The pairs are timed side
// by side (side_by_side.h): both figures and their ratio, definition over loop, come from
// the same rounds. The definition's whole calculation keeps what a later change of the
// last bar alone needs; its aim is to stay within half as much again as the loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "charts/easy_graph.h"
#include "side_by_side.h"
#include "charts/my_parser.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/indicator_def.h"

namespace {

namespace ch = qerno::channel;
using qerno::charts::TChartPoint;
using qerno::charts::TEasyGraph;
using qerno::charts::TMDFloat;

constexpr int kSetBars = 15'000;
constexpr int kLongBars = 1'000'000;
constexpr int kAverageLength = 20;

struct Slot {
  int Func, Field, Count;
};

void Define(int index, const std::string& name, const std::string& formula, std::vector<Slot> slots) {
  ch::TIndicatorDef def{};
  std::memcpy(def.Name, name.data(), std::min(name.size(), sizeof(def.Name) - 1));
  std::memcpy(def.Formula, formula.data(), std::min(formula.size(), sizeof(def.Formula) - 1));
  for (size_t i = 0; i < slots.size() && i < 6; ++i) def.Slots[i] = {slots[i].Func, slots[i].Field, slots[i].Count};
  ch::IndicatorDefs[static_cast<size_t>(index)] = def;
}

// MACD (P1, P2, P3 = 12, 26, 9) and KDJ (9, 3, 3) written with slots and T.
void DefineIndicators() {
  ch::IndicatorDefs = {};
  Define(0, "MA", "X", {{1, 1, -1}});
  Define(10, "EMA1", "T+(X-T)*2/(A+1)", {{0, 1, 0}, {0, 0, 0}, {-1, 0, -1}});
  Define(11, "EMA2", "T+(X-T)*2/(A+1)", {{0, 1, 0}, {0, 0, 0}, {-1, 0, -2}});
  Define(12, "DIF", "X-Y", {{110, 0, 1}, {111, 0, 1}});
  Define(13, "DEA", "T+(X-T)*2/(A+1)", {{112, 0, 1}, {0, 0, 0}, {-1, 0, -3}});
  Define(14, "MACD", "2*(X-Y)", {{112, 0, 1}, {113, 0, 1}});
  Define(20, "RSV", "(X-A)*100/(Y-A+0.0001)", {{0, 1, 0}, {2, 3, -1}, {3, 4, -1}});
  Define(21, "K", "T+(X-T)/A", {{120, 0, 1}, {0, 0, 0}, {-1, 0, -2}});
  Define(22, "D", "T+(X-T)/A", {{121, 0, 1}, {0, 0, 0}, {-1, 0, -3}});
  Define(23, "J", "3*X-2*Y", {{121, 0, 1}, {122, 0, 1}});
}

std::vector<ch::TBarRecord> RandomWalk(int count) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> step(-30, 30);
  std::vector<ch::TBarRecord> bars(static_cast<size_t>(count));
  int price = 40000;
  for (int i = 0; i < count; ++i) {
    const int open = price;
    price = std::max(1000, price + step(random));
    const int high = std::max(open, price) + 10;
    const int low = std::min(open, price) - 10;
    bars[static_cast<size_t>(i)] = {20000101 + i, open, high, low, price, 1000 + i % 77, 500 + i % 13, 0, 0, 0};
  }
  return bars;
}

void AddLines(TEasyGraph& chart, std::initializer_list<int> defs, int p1, int p2, int p3) {
  for (int d : defs) {
    auto& line = chart.Series.Add();
    line.SetDefIndex(d);
    line.P1 = p1;
    line.P2 = p2;
    line.P3 = p3;
  }
}

void RunSet(benchmark::State& state, std::initializer_list<int> defs, int p1, int p2, int p3) {
  DefineIndicators();
  ch::SetChartBars(RandomWalk(kSetBars));
  TEasyGraph chart;
  AddLines(chart, defs, p1, p2, p3);
  for (auto _ : state) {
    chart.CalcKLineLines();
    benchmark::DoNotOptimize(chart.Series.GetItem(0).Points().data());
  }
  state.SetItemsProcessed(state.iterations() * kSetBars * static_cast<int64_t>(defs.size()));
}

void MacdSet_15000Bars(benchmark::State& state) { RunSet(state, {12, 13, 14}, 12, 26, 9); }
BENCHMARK(MacdSet_15000Bars)->Unit(benchmark::kMillisecond);

void KdjSet_15000Bars(benchmark::State& state) { RunSet(state, {21, 22, 23}, 9, 3, 3); }
BENCHMARK(KdjSet_15000Bars)->Unit(benchmark::kMillisecond);

// Each window kind as the slot "Func k over the close, Count 20" reads it: the values at
// 0..19 bars back, bars before the first counting as the first, in extended precision,
// one window loop per bar.
struct TWindowKind {
  const char* Name;
  int Func;
};
constexpr TWindowKind kWindowKinds[] = {
    {"average", 1}, {"sum", 6}, {"highest", 2}, {"lowest", 3}, {"variance", 5},
};

[[gnu::noinline]] void PlainWindow(int func, const std::vector<ch::TBarRecord>& bars, std::vector<TChartPoint>& out) {
  out.clear();
  out.reserve(bars.size());
  const auto at = [&](int64_t b, int64_t k) -> TMDFloat {
    return bars[static_cast<size_t>(std::max<int64_t>(b - k, 0))].ClosePrice;
  };
  for (int64_t b = 0; b < static_cast<int64_t>(bars.size()); ++b) {
    TMDFloat value = 0;
    if (func == 2 || func == 3) {
      value = at(b, 0);
      for (int64_t k = 1; k < kAverageLength; ++k) value = func == 2 ? std::max(value, at(b, k)) : std::min(value, at(b, k));
    } else {
      TMDFloat sum = 0;
      for (int64_t k = 0; k < kAverageLength; ++k) sum += at(b, k);
      value = sum;
      if (func == 1) value = sum / kAverageLength;
      if (func == 5) {
        const TMDFloat mean = sum / kAverageLength;
        TMDFloat squares = 0;
        for (int64_t k = 0; k < kAverageLength; ++k) squares += (at(b, k) - mean) * (at(b, k) - mean);
        value = squares;
      }
    }
    out.push_back({static_cast<int32_t>(b), value});
  }
}

void Window_VsPlainLoop_1MBars(benchmark::State& state) {
  const TWindowKind& kind = kWindowKinds[state.range(0)];
  state.SetLabel(std::string(kind.Name) + "; aim: ratio under 1.5");
  DefineIndicators();
  Define(1, "W", "X", {{kind.Func, 1, -1}});
  ch::SetChartBars(RandomWalk(kLongBars));
  TEasyGraph chart;
  AddLines(chart, {1}, kAverageLength, 0, 0);
  std::vector<TChartPoint> out;
  qerno::bench::SideBySide(
      state, "definition", [&] { chart.CalcKLineLines(); },
      "loop", [&] {
        PlainWindow(kind.Func, ch::ChartBars, out);
        benchmark::DoNotOptimize(out.data());
      });
  // Both compute the same values (the variance up to rounding); a mismatch would make the
  // ratio meaningless.
  const auto points = chart.Series.GetItem(0).Points();
  bool same = points.size() == out.size();
  for (size_t b = 0; same && b < out.size(); b += 997) {
    const TMDFloat want = out[b].Value;
    same = kind.Func == 5 ? std::abs(points[b].Value - want) <= 1e-9L * std::max<TMDFloat>(1, want)
                          : points[b].Value == want;
  }
  if (!same) state.SkipWithError("values differ");
  state.SetItemsProcessed(kLongBars);
}
BENCHMARK(Window_VsPlainLoop_1MBars)->DenseRange(0, 4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Six window slots of one kind, each as long as the chart (15,000 bars), in one line: the
// case where reading the whole window at every bar cost seconds.
void SixLongWindows_15000Bars(benchmark::State& state) {
  const TWindowKind& kind = kWindowKinds[state.range(0)];
  state.SetLabel(kind.Name);
  DefineIndicators();
  std::vector<Slot> slots;
  for (int field = 1; field <= 6; ++field) slots.push_back({kind.Func, field, kSetBars});
  Define(2, "SIX", "X+Y+A+B+C+D", slots);
  ch::SetChartBars(RandomWalk(kSetBars));
  TEasyGraph chart;
  AddLines(chart, {2}, 0, 0, 0);
  for (auto _ : state) {
    chart.CalcKLineLines();
    benchmark::DoNotOptimize(chart.Series.GetItem(0).Points().data());
  }
  state.SetItemsProcessed(state.iterations() * kSetBars);
}
BENCHMARK(SixLongWindows_15000Bars)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace

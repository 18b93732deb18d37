// Rolling 600,000 one-minute bars (2,500 days of 240 minutes) up into 5-minute and day
// bars, and the chart loader's roll-up of the newest 15,001 of them.
#include <benchmark/benchmark.h>

#include <vector>

#include "quotechannel/store/kline_records.h"
#include "quotechannel/store/period_files.h"
#include "quotechannel/store/period_rollup.h"
#include "quotechannel/store/trade_time.h"

namespace {

using namespace qerno::channel;

// Times the two bar-combining functions on generated bars, one on compact time keys and one on
// chart keys. Both change the vector they are given, so each iteration works on a fresh copy, and
// that copy is part of the measured time.
constexpr int kDays = 2'500;
constexpr int kMinutesPerDay = 240;

const std::vector<TBarRecord>& OneMinuteBars() {
  // Built at the first call and then shared read-only, so the 600,000 bars are generated once.
  static const std::vector<TBarRecord> bars = [] {
    std::vector<TBarRecord> out;
    out.reserve(static_cast<size_t>(kDays) * kMinutesPerDay);
    int32_t date = 20100104;
    // Days follow the calendar without gaps, weekends included; each has minutes 240 to 479.
    for (int d = 0; d < kDays; ++d, date = DatePlusDays(date, 1)) {
      for (int m = 0; m < kMinutesPerDay; ++m) {
        TBarRecord b{};
        b.TimeKey = static_cast<int32_t>(CompactTimeOf(date, 240 + m));
        b.OpenPrice = 4000 + (m * 7 + d) % 50;
        b.HighPrice = b.OpenPrice + 3;
        b.LowPrice = b.OpenPrice - 2;
        b.ClosePrice = b.OpenPrice + 1;
        b.BarVolume = 10 + m % 13;
        b.BarOpenInterest = 5000 + m;
        out.push_back(b);
      }
    }
    return out;
  }();
  return bars;
}

void RollUp(benchmark::State& state, int minutes) {
  const auto& source = OneMinuteBars();
  for (auto _ : state) {
    std::vector<TBarRecord> bars = source;
    CombineCompactMinuteBars(minutes, bars);
    benchmark::DoNotOptimize(bars.data());
  }
  // Counts bars read, not bars produced, so the 5-minute and day figures share one scale.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}

void BM_OneMinuteToFiveMinutes(benchmark::State& state) { RollUp(state, 5); }
void BM_OneMinuteToDays(benchmark::State& state) { RollUp(state, 1440); }

// What a chart period change costs: the newest 15,001 chart-keyed bars to 5 minutes.
void BM_ChartLoaderFiveMinutes(benchmark::State& state) {
  std::vector<TBarRecord> source;
  for (int i = 0; i < 15'001; ++i) {
    TBarRecord b{};
    // Day times 10,000 plus minute: bar 0 gets 10240, bar 240 gets 20240. The day wraps after 28,
    // so bar 6,720 has key 10240 again.
    b.TimeKey = (1 + i / kMinutesPerDay % 28) * 10'000 + 240 + i % kMinutesPerDay;
    b.ClosePrice = b.HighPrice = b.LowPrice = b.OpenPrice = 4000 + i % 50;
    b.BarVolume = 1;
    source.push_back(b);
  }
  for (auto _ : state) {
    std::vector<TBarRecord> bars = source;
    CombineMinuteBars(5, 5, bars);
    benchmark::DoNotOptimize(bars.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}

BENCHMARK(BM_OneMinuteToFiveMinutes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneMinuteToDays)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartLoaderFiveMinutes)->Unit(benchmark::kMicrosecond);

}  // namespace

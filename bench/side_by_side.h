#pragma once
// Two loops that compute the same thing, timed side by side. Each round times both, in
// alternating order so that neither always runs on the caches the other left; a figure is
// the median over the rounds, and the ratio (first over second) is the median of the
// rounds' own ratios, printed with its spread: the 10th and 90th percentiles of those
// ratios. Every figure of a pair and its ratio thus come from the same runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace qerno::bench {

// Rounds per pair: QERNO_BENCH_ROUNDS, else 21. The test that only keeps the benchmarks
// working runs one.
inline int SideBySideRounds() {
  const char* text = std::getenv("QERNO_BENCH_ROUNDS");
  const int rounds = text != nullptr ? std::atoi(text) : 21;
  return std::clamp(rounds, 1, 1000);
}

inline double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  const double position = q * static_cast<double>(values.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(position));
  const auto above = std::min(below + 1, values.size() - 1);
  return values[below] + (values[above] - values[below]) * (position - static_cast<double>(below));
}

template <class Loop>
double SecondsOf(Loop& loop) {
  const auto start = std::chrono::steady_clock::now();
  loop();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Register with ->Iterations(1)->UseManualTime(): the rounds are counted here, and the
// benchmark's own time is the first loop's median. Counters `<first>_ms`, `<second>_ms`
// (medians), `ratio` and its spread `ratio_p10`, `ratio_p90`, and `rounds`.
template <class First, class Second>
void SideBySide(benchmark::State& state, const std::string& firstName, First&& first, const std::string& secondName,
                Second&& second) {
  const int rounds = SideBySideRounds();
  std::vector<double> firstTimes, secondTimes, ratios;
  for (auto _ : state) {
    if (rounds > 1) {  // warm up both, untimed
      first();
      second();
    }
    for (int r = 0; r < rounds; ++r) {
      double a, b;
      if (r % 2 == 0) {
        a = SecondsOf(first);
        b = SecondsOf(second);
      } else {
        b = SecondsOf(second);
        a = SecondsOf(first);
      }
      firstTimes.push_back(a);
      secondTimes.push_back(b);
      ratios.push_back(b > 0 ? a / b : 0);
    }
    state.SetIterationTime(Quantile(firstTimes, 0.5));
  }
  state.counters[firstName + "_ms"] = Quantile(firstTimes, 0.5) * 1e3;
  state.counters[secondName + "_ms"] = Quantile(secondTimes, 0.5) * 1e3;
  state.counters["ratio"] = Quantile(ratios, 0.5);
  state.counters["ratio_p10"] = Quantile(ratios, 0.1);
  state.counters["ratio_p90"] = Quantile(ratios, 0.9);
  state.counters["rounds"] = static_cast<double>(ratios.size());
}

}  // namespace qerno::bench

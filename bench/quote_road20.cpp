// The 2.0 quote road on loopback: real-time items from a quote server of our peers through
// the quote link, the session's queue and the price tables; and a cold login, from Connect
// to the first quote queued.
#include <benchmark/benchmark.h>

#include <thread>

#include "session20_harness.h"

namespace {

using qerno::bench::Session20Harness;
using namespace qerno::service;

constexpr int kGroups = 20;    // instruments per push
constexpr int kPerGroup = 10;  // items per instrument
constexpr int kPushes = 500;   // pushes per iteration: 100,000 items

void BM_QuoteItemsThroughSessionAndPriceTables(benchmark::State& state) {
  Session20Harness harness;
  harness.NewSession();
  if (!harness.Connect() || !harness.WaitReady()) {
    state.SkipWithError("the loopback login failed");
    return;
  }
  std::vector<std::vector<uint8_t>> pushes;
  for (int p = 0; p < kPushes; ++p) {
    pushes.push_back(Session20Harness::CompactTicks(static_cast<uint16_t>((p * kGroups) % 900), kGroups, kPerGroup,
                                                    3'900'000'000u + static_cast<uint32_t>(p)));
  }
  const size_t perIteration = size_t{kPushes} * kGroups * kPerGroup;
  size_t total = 0;
  for (auto _ : state) {
    std::thread pusher([&] {
      for (const auto& push : pushes) harness.QuotePeer().Push(push);
    });
    size_t items = 0;
    while (items < perIteration) {
      items += harness.Drain([&](std::span<const TRealItem> ticks) {
        for (const TRealItem& tick : ticks) benchmark::DoNotOptimize(harness.Prices().ApplyItem(tick));
      });
      if (items < perIteration) std::this_thread::yield();
    }
    pusher.join();
    total += items;
  }
  state.SetItemsProcessed(static_cast<int64_t>(total));
}
BENCHMARK(BM_QuoteItemsThroughSessionAndPriceTables)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ColdLoginToFirstQuote(benchmark::State& state) {
  Session20Harness harness(200);
  // The quote server sends a tick right after it accepts the login.
  qerno::peers::QuoteScript script;
  script.markets = {Session20Harness::kMarket};
  script.afterLogin = {Session20Harness::CompactTicks(1, 1, 2, 3'900'000'000u)};
  harness.QuotePeer().SetScript(script);
  for (auto _ : state) {
    state.PauseTiming();
    harness.NewSession();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    if (!harness.Connect() || !harness.WaitItem()) {
      state.SkipWithError("no quote after the login");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.PauseTiming();
    // The peers serve one connection at a time: this session's links end before the next.
    harness.NewSession();
    while (harness.QuotePeer().LoggedIn()) std::this_thread::yield();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ColdLoginToFirstQuote)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

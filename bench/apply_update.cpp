// Throughput of live updates over all 10,001 codes with a mix of field ids like
// that of a trading session: mostly book levels, last price and volume.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "quotechannel/store/apply_update.h"

namespace {

using namespace qerno::channel;

std::vector<TQuoteUpdateItem> SessionMix(size_t count) {
  // Weighted field ids: level-1 book and last/volume dominate, deeper levels follow.
  static const std::pair<uint16_t, int> kWeights[] = {
      {5, 12}, {6, 12}, {7, 10}, {8, 10}, {20, 10}, {17, 10}, {19, 5}, {18, 5}, {9, 3},
      {10, 3}, {11, 3},  {12, 3},  {13, 2},  {14, 2},  {15, 2},  {16, 2}, {3, 1},  {4, 1},
      {40, 1}, {41, 1}, {42, 1},  {43, 1},  {67, 1},  {69, 1},  {23, 1}, {30, 1},
  };
  std::vector<uint16_t> ids;
  for (const auto& [id, weight] : kWeights) ids.insert(ids.end(), weight, id);
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> code(0, kMaxCodeIndex);
  std::uniform_int_distribution<size_t> pick(0, ids.size() - 1);
  std::uniform_int_distribution<int32_t> price(3000, 5000);
  std::vector<TQuoteUpdateItem> items(count);
  int32_t volume = 0;
  for (auto& item : items) {
    item.Minute = 600;
    item.CodeIndex = static_cast<uint16_t>(code(random));
    item.FieldId = ids[pick(random)];
    item.Value = item.FieldId == kFieldVolume ? (volume += 3) : price(random);
  }
  return items;
}

// Items of one datagram (a 1,400-byte batch holds up to 140), stamped once per batch.
void BM_ApplyQuoteUpdateBatch(benchmark::State& state) {
  for (int c = 0; c <= kMaxCodeIndex; ++c) CodeTable[c].Kind = static_cast<uint8_t>(c % 12);
  const std::vector<TQuoteUpdateItem> items = SessionMix(1 << 16);
  const size_t batch = static_cast<size_t>(state.range(0));
  size_t i = 0;
  for (auto _ : state) {
    UpdateStampBatch stamp;
    for (size_t n = 0; n < batch; ++n) {
      ApplyQuoteUpdate(items[i]);
      i = (i + 1) & (items.size() - 1);
    }
  }
  benchmark::DoNotOptimize(QuoteTable.data());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(batch));
}
BENCHMARK(BM_ApplyQuoteUpdateBatch)->Arg(140)->Arg(16);

// One item at a time outside a batch: each reads the local clock.
void BM_ApplyQuoteUpdateSingle(benchmark::State& state) {
  const std::vector<TQuoteUpdateItem> items = SessionMix(1 << 16);
  size_t i = 0;
  for (auto _ : state) {
    ApplyQuoteUpdate(items[i]);
    i = (i + 1) & (items.size() - 1);
  }
  benchmark::DoNotOptimize(QuoteTable.data());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ApplyQuoteUpdateSingle);

}  // namespace

// Cost of one quote-table row: the 20 fields a default quote page shows, for
// codes with live-looking records.
#include <benchmark/benchmark.h>

#include <string>

#include "quotechannel/store/cell_format.h"

namespace {

using namespace qerno::channel;

// Varies the record by code number so that rows differ: the last price runs from 3950 to 4049, 50
// below the previous settlement for some codes and equal to it for the others. Code 10 gets 3960
// against 4010, code 60 gets 4010 against 4010.
void FillCode(int c) {
  TQuoteRecord& q = QuoteTable[c];
  CodeTable[c].Decimals = static_cast<uint8_t>(c % 3);
  CodeTable[c].Kind = static_cast<uint8_t>(c % 12);
  q.PrevSettle = 4000 + c % 50;
  q.PrevClose = 3990 + c % 40;
  q.Open = 4010;
  q.High = 4100;
  q.Low = 3900;
  q.Last = 3950 + c % 100;
  q.BidPrice1 = q.Last - 1;
  q.AskPrice1 = q.Last + 1;
  q.BidVolume1 = 12;
  q.AskVolume1 = 30;
  q.Volume = 150000;
  q.OpenInterest = 400000;
  q.PrevOpenInterest = 390000;
  q.InnerVolume = 70000;
  q.OuterVolume = 80000;
  q.LastVolume = 7;
  DepthTable[c].UpdateTime = UpdateTimeOf(2026, 12, 12, 10, 15, c % 60);
}

void BM_FormatQuoteRow(benchmark::State& state) {
  static const int kRow[20] = {20, 26, 27, 5, 6, 7, 8, 17, 25, 19, 29, 1, 3, 4, 2, 21, 22, 28, 32, 36};
  for (int c = 0; c < 1000; ++c) FillCode(c);
  std::string text;
  int code = 0;
  for (auto _ : state) {
    for (int f : kRow) {
      // Reset for each cell, so no cell starts with the colour the one before it left.
      TColor color = kColorYellow;
      FormatQuoteCell(code, f, color, text);
      benchmark::DoNotOptimize(text.data());
      benchmark::DoNotOptimize(color);
    }
    code = (code + 1) % 1000;
  }
  state.SetItemsProcessed(state.iterations() * 20);
  // A rate inverted is seconds per cell: 20 million cells in 2 s make 1e-7 s, shown as 100n.
  state.counters["ns_per_cell"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 20, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FormatQuoteRow);

}  // namespace

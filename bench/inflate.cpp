// Unpacking a 1 MB reply: 26,214 day bars of 40 bytes packed by zlib with the 12-byte
// trailer, as the data channel receives the biggest history blocks.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "quotechannel/protocol/tcp_request.h"
#include "quotechannel/store/kline_records.h"

namespace {

using namespace qerno::channel;

constexpr size_t kRawBytes = 1 << 20;

std::string RawBars() {
  std::string raw;
  raw.reserve(kRawBytes);
  int32_t price = 40000;
  // The size test runs before each append, so only whole records go in: 26,214 × 40 = 1,048,560
  // bytes, and one more would pass the 1,048,576 limit.
  for (int32_t i = 0; raw.size() + sizeof(TBarRecord) <= kRawBytes; ++i) {
    TBarRecord bar{};
    bar.TimeKey = 20000101 + i;
    // Each step lies between -20 and 20, the same on every run: bar 0 moves by 0 - 20 to 39980,
    // bar 1 by 6 - 20 to 39966.
    price += (i * 7919) % 41 - 20;
    bar.OpenPrice = price;
    bar.HighPrice = price + (i % 13);
    bar.LowPrice = price - (i % 11);
    bar.ClosePrice = price + (i % 5) - 2;
    bar.BarVolume = 1000 + (i * 31) % 5000;
    bar.BarOpenInterest = 200000 + (i * 17) % 3000;
    raw.append(reinterpret_cast<const char*>(&bar), sizeof bar);
  }
  // Fills the last 16 bytes with zeros, which also leaves no trailer magic at the end when the
  // plain benchmark sends this text unpacked.
  raw.resize(kRawBytes, '\0');
  return raw;
}

std::string Packed(const std::string& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  // compress has set size to the bytes it really wrote; the unused rest of the bound must go
  // first, so that the trailer follows the stream directly.
  out.resize(size);
  TZlibTrailer trailer{};
  std::memcpy(trailer.Magic, "ZLIB", 4);
  trailer.RawSize = static_cast<uint32_t>(raw.size());
  out.append(reinterpret_cast<const char*>(&trailer), sizeof trailer);
  return out;
}

void BM_InflateReply(benchmark::State& state) {
  const std::string packed = Packed(RawBars());
  std::string reply;
  for (auto _ : state) {
    // Decoding replaces the reply in place, so each round needs a fresh packed copy, and that copy
    // is timed too.
    reply = packed;
    bool ok = DecodeTcpReply(reply);
    benchmark::DoNotOptimize(ok);
    if (!ok || reply.size() != kRawBytes) state.SkipWithError("inflate failed");
  }
  // Throughput counts unpacked bytes, not the smaller packed input.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kRawBytes));
  state.counters["packed_bytes"] = static_cast<double>(packed.size());
}
BENCHMARK(BM_InflateReply)->Unit(benchmark::kMillisecond);

// A plain reply of the same size: the trailer check alone.
void BM_PlainReply(benchmark::State& state) {
  const std::string plain = RawBars();
  std::string reply;
  for (auto _ : state) {
    // This 1 MB copy is inside the timing as well.
    reply = plain;
    benchmark::DoNotOptimize(DecodeTcpReply(reply));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kRawBytes));
}
BENCHMARK(BM_PlainReply)->Unit(benchmark::kMicrosecond);

}  // namespace

// Unpacking speed of the quote servers' packed payloads, beside zlib inflate of the same
// bytes. The payload is a realistic batch of 161-byte price records: prices moving by a
// few ticks, volumes growing, many fields zero. Throughput is counted in unpacked bytes;
// "packed" is the packed size as a share of the original. A hostile payload of one-byte
// blocks shows what each block costs beyond its bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "service20/fz_decoder.h"

namespace {

using qerno::service::FzStatus;

constexpr size_t kRecordSize = 161;
constexpr int kRecords = 2000;

void Put32(std::vector<uint8_t>& record, size_t at, int32_t value) {
  std::memcpy(record.data() + at, &value, 4);
}

const std::vector<uint8_t>& PriceRecords() {
  static const std::vector<uint8_t> payload = [] {
    std::mt19937 random(2024);
    std::vector<uint8_t> out;
    out.reserve(kRecordSize * kRecords);
    for (int i = 0; i < kRecords; ++i) {
      std::vector<uint8_t> record(kRecordSize, 0);
      record[0] = static_cast<uint8_t>(i % 30);  // market
      record[2] = static_cast<uint8_t>(i);       // code index
      record[3] = static_cast<uint8_t>(i >> 8);
      const int32_t base = 2000 + static_cast<int32_t>(random() % 500000);
      for (size_t field = 0; field < 10; ++field) {
        Put32(record, 5 + 4 * field, base + static_cast<int32_t>(random() % 40) - 20);
      }
      for (size_t field = 10; field < 20; ++field) {
        Put32(record, 5 + 4 * field, static_cast<int32_t>(random() % 5000));
      }
      Put32(record, 85, static_cast<int32_t>(random() % 90000000));  // volume
      out.insert(out.end(), record.begin(), record.end());
    }
    return out;
  }();
  return payload;
}

void BM_FzUnpack(benchmark::State& state) {
  const auto& plain = PriceRecords();
  const std::vector<uint8_t> packed = qerno::service::LZRWCompressStream(plain, true);
  std::vector<uint8_t> out;
  out.reserve(plain.size() + qerno::service::kFzBlockSize);
  for (auto _ : state) {
    out.clear();
    if (qerno::service::LZRWDecompressStream(packed, out, true) != FzStatus::kOk) {
      state.SkipWithError("unpack failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(plain.size()));
  state.counters["packed"] = static_cast<double>(packed.size()) / static_cast<double>(plain.size());
}
BENCHMARK(BM_FzUnpack);

// 65,536 stored blocks of one byte each: a 256 KiB payload that unpacks to 64 KiB.
void BM_FzUnpackOneByteBlocks(benchmark::State& state) {
  constexpr size_t kBlocks = 65536;
  std::vector<uint8_t> stream = {'F', 'Z', 0, 0, 0, 0};
  for (size_t i = 0; i < kBlocks; ++i) {
    stream.insert(stream.end(), {2, 0, qerno::service::kFzStoredFlag, static_cast<uint8_t>(i)});
  }
  const auto total = static_cast<uint32_t>(stream.size() - 6);
  std::memcpy(stream.data() + 2, &total, sizeof total);
  std::vector<uint8_t> out;
  for (auto _ : state) {
    out.clear();
    if (qerno::service::LZRWDecompressStream(stream, out, true) != FzStatus::kOk) {
      state.SkipWithError("unpack failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_FzUnpackOneByteBlocks)->Unit(benchmark::kMillisecond);

void BM_ZlibInflate(benchmark::State& state) {
  const auto& plain = PriceRecords();
  uLongf packedSize = compressBound(static_cast<uLong>(plain.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, plain.data(), static_cast<uLong>(plain.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    state.SkipWithError("deflate failed");
    return;
  }
  packed.resize(packedSize);
  std::vector<uint8_t> out(plain.size());
  for (auto _ : state) {
    uLongf outSize = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &outSize, packed.data(), static_cast<uLong>(packed.size())) != Z_OK) {
      state.SkipWithError("inflate failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(plain.size()));
  state.counters["packed"] = static_cast<double>(packed.size()) / static_cast<double>(plain.size());
}
BENCHMARK(BM_ZlibInflate);

}  // namespace

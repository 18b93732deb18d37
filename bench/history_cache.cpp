// The history cache: a request for 15,000 day bars answered from the cache (the decision
// and the read), and a reply of that size stored.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/text_codec.h"
#include "service20/data_center.h"
#include "service20/le_bytes.h"

namespace {

using namespace qerno::service;
namespace fs = std::filesystem;

constexpr uint32_t kBars = 15000;
constexpr uint16_t kMarket = 3;

// Builds records of 40 bytes, zero but for two 32-bit fields at offsets 0 and 16. The value at 16
// cycles from 1000 to 1096, so record 97 holds 1000 again.
std::vector<uint8_t> DayBars(uint32_t count) {
  std::vector<uint8_t> out(size_t{count} * 40, 0);
  for (uint32_t i = 0; i < count; ++i) {
    Put32(out, i * 40, 3'600'000'000u + i * 86400u);
    Put32(out, i * 40 + 16, 1000 + i % 97);
  }
  return out;
}

// A program folder with one market of one instrument, and its data centre online.
struct Fixture {
  fs::path folder;
  // Members are destroyed in reverse order, so the objects handed to prices and center outlive
  // both.
  std::unique_ptr<TCodeHandler> codes;
  std::unique_ptr<TQuotePrices> prices;
  std::unique_ptr<TMarTradeList> times;
  std::unique_ptr<TQDataCenter> center;

  Fixture() {
    std::string name = (fs::temp_directory_path() / "qerno-bench-XXXXXX").string();
    folder = ::mkdtemp(name.data());
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // objects below are built on the folder.
    std::ofstream(folder / "NetCFG.Dat") << "[Mars]\nViewLists=0003\n";
    codes = std::make_unique<TCodeHandler>(folder / "CodeTableV2.dat");
    TMarketRecord57 market{};
    market.Market = kMarket;
    market.CodeCount = 1;
    TCodeRecord42 code{};
    code.Market = kMarket;
    qerno::platform::StoreFixedField(code.Code, sizeof code.Code, "600000");
    codes->SetMarketCodes(market, std::span(&code, 1));
    prices = std::make_unique<TQuotePrices>(*codes, folder);
    times = std::make_unique<TMarTradeList>(folder / "MarTimes.dat");
    center = std::make_unique<TQDataCenter>(*codes, *prices, *times, folder);
    prices->ResizeMarket(-1);
    center->SetOnline(true, false);
  }
  ~Fixture() {
    // The data centre goes before its folder is deleted; the error_code overload below keeps a
    // failed removal from throwing out of the destructor.
    center.reset();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  THistoryRequest Request() const {
    THistoryRequest request{};
    request.Market = kMarket;
    request.Period = hpDay;
    request.N = 1;
    return request;
  }
};

void BM_HistoryFromCache(benchmark::State& state) {
  Fixture fixture;
  const THistoryRange range{rkForward, 0, static_cast<int32_t>(kBars)};
  THistoryReplyItem reply;
  reply.request = fixture.Request();
  reply.range = range;
  reply.data = DayBars(kBars);
  reply.requesters = {1};
  // Seeds the cache once, outside the timing, with the same request and range the loop asks for.
  fixture.center->DeliverHistory(reply);
  std::vector<uint8_t> stream;
  stream.reserve(size_t{kBars} * 40);
  for (auto _ : state) {
    // A result other than 3 ends the run, so a request that missed the cache can't pass as a
    // timing of it.
    if (fixture.center->RequestHistory(1, fixture.Request(), false, range) != 3) {
      state.SkipWithError("not answered from the cache");
      break;
    }
    // Clearing keeps the 600,000 reserved bytes, so a full reply needs no new allocation of the
    // buffer.
    stream.clear();
    int32_t first = 0;
    if (fixture.center->ReadHistory(1, fixture.Request(), range, first, stream) != 0 || stream.size() != kBars * 40) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(stream.data());
  }
  state.counters["bars"] = kBars;
}
BENCHMARK(BM_HistoryFromCache)->Unit(benchmark::kMillisecond);

void BM_StoreHistoryReply(benchmark::State& state) {
  Fixture fixture;
  const THistoryRange range{rkForward, 0, static_cast<int32_t>(kBars)};
  THistoryReplyItem reply;
  reply.request = fixture.Request();
  reply.range = range;
  reply.data = DayBars(kBars);
  reply.requesters = {1};
  for (auto _ : state) {
    THistoryRequest request = fixture.Request();
    // Emptied before each delivery, so a pass doesn't store over the reply of the one before. The
    // clearing and the copy below are inside the timed loop and count in the result.
    fixture.center->ClearHistoryCache(request);
    THistoryReplyItem copy = reply;
    fixture.center->DeliverHistory(copy);
  }
}
BENCHMARK(BM_StoreHistoryReply)->Unit(benchmark::kMillisecond);

}  // namespace

// The comparison set-up's work on the GUI thread: listing every instrument of a full
// code table (a click on "全部品种"), and importing five instruments of more bars than a
// table holds when the data has arrived.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pagemodules/comparison_setup.h"
#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/kline_records.h"
#include "quotechannel/store/quote_records.h"

namespace {

namespace fs = std::filesystem;
using namespace qerno;

constexpr int kBarsPerFile = 20'000;

// A program folder of its own for the run, removed at the end.
struct TBenchFolder {
  fs::path Path;
  ~TBenchFolder() {
    std::error_code ec;
    fs::remove_all(Path, ec);
  }
};

const fs::path& Folder() {
  static const TBenchFolder folder{[] {
    fs::path f = fs::temp_directory_path() / ("qerno_bench_dialogs_" + std::to_string(::getpid()));
    fs::create_directories(f / "MuchMarket");
    platform::SetExeFolder(f);
    channel::CodeCount = channel::kCodeSlots;
    const std::string gbk = platform::Utf8ToGbk("螺纹钢2505");
    for (int code = 0; code < channel::kCodeSlots; ++code) {
      auto& e = channel::CodeTable[static_cast<size_t>(code)];
      platform::StoreFixedField(e.Name, sizeof e.Name, gbk, true);
      platform::StoreFixedField(e.Code, sizeof e.Code, "rb" + std::to_string(code % 10000));
    }
    std::vector<channel::TBarRecord> bars(kBarsPerFile);
    for (int i = 0; i < kBarsPerFile; ++i) {
      bars[static_cast<size_t>(i)].TimeKey = 20000101 + i;
      bars[static_cast<size_t>(i)].ClosePrice = 4000 + i % 100;
    }
    for (int code = 1; code <= 5; ++code) {
      // Every other instrument misses every tenth bar, so the alignment fills gaps.
      std::vector<channel::TBarRecord> own;
      for (int i = 0; i < kBarsPerFile; ++i) {
        if (code % 2 == 0 && i % 10 == 5) continue;
        own.push_back(bars[static_cast<size_t>(i)]);
      }
      std::ofstream(f / "MuchMarket" / (std::to_string(code) + ".Much"), std::ios::binary)
          .write(reinterpret_cast<const char*>(own.data()),
                 static_cast<std::streamsize>(own.size() * sizeof(channel::TBarRecord)));
    }
    return f;
  }()};
  return folder.Path;
}

void BM_ListAllInstruments(benchmark::State& state) {
  Folder();
  pagemodules::TComparisonHost host;
  pagemodules::TComparisonSetupModel model(host);
  model.LoadCategories();
  for (auto _ : state) {
    model.ChooseCategory(0);
    benchmark::DoNotOptimize(model.SourceLines().size());
  }
  state.counters["lines"] = static_cast<double>(model.SourceLines().size());
}
BENCHMARK(BM_ListAllInstruments)->Unit(benchmark::kMillisecond);

void BM_ImportFiveInstruments(benchmark::State& state) {
  Folder();
  pagemodules::TComparisonPlan plan;
  plan.PeriodType = 0;
  plan.Codes = {1, 2, 3, 4, 5};
  for (auto _ : state) {
    pagemodules::ImportComparisonData(plan);
    benchmark::DoNotOptimize(channel::ComparisonBars[4].size());
  }
  state.counters["bars"] = static_cast<double>(channel::ComparisonBars[4].size());
}
BENCHMARK(BM_ImportFiveInstruments)->Unit(benchmark::kMillisecond);

}  // namespace

// Datagrams per second through the whole live road: the dispatcher takes a full quote
// batch from the site, and every item is announced to a page of ten modules, stored,
// announced again and fed to the neighbours, then the batch is acknowledged.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "mainwin/main_commands.h"
#include "mainwin/main_settings.h"
#include "mainwin/live/packet_dispatcher.h"
#include "mainwin/pages/page_model.h"
#include "platform/clock.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/quote_records.h"

namespace {

using namespace qerno::mainwin;

// A module that notes what it received, as a real one would look at it.
class CountingModule : public TPageModule {
 public:
  explicit CountingModule(int kind) : TPageModule(kind) {}
  void PageCommand(int command, const TQuoteUpdateItem& item) override {
    ++count;
    sum += item.Value;
  }
  int64_t count = 0;
  int64_t sum = 0;
};

constexpr char kSite[] = "10.1.2.3";
constexpr int kItemsPerDatagram = 100;

std::string Batch(int32_t sequence, std::mt19937& random) {
  static const uint16_t kFields[] = {5, 6, 7, 8, 17, 19, 20, 20, 9, 10, 18, 41};
  std::uniform_int_distribution<int> code(1, 1000);
  std::uniform_int_distribution<int> field(0, static_cast<int>(std::size(kFields)) - 1);
  std::uniform_int_distribution<int32_t> price(3000, 5000);
  std::string d;
  auto put = [&d](auto v) { d.append(reinterpret_cast<const char*>(&v), sizeof v); };
  put(uint16_t{1});
  put(uint16_t{7});
  put(int32_t{0});
  put(uint8_t{0});
  put(uint8_t{0});
  put(uint16_t{1});
  put(sequence);
  for (int i = 0; i < kItemsPerDatagram; ++i) {
    put(uint16_t{300});  // 10:00, as trading minutes count from 05:00
    put(static_cast<uint16_t>(code(random)));
    put(kFields[field(random)]);
    put(price(random));
  }
  return d;
}

void BM_LiveRoad(benchmark::State& state) {
  // The items are stamped 10:00; a clock at 10:00 of a weekday measures the road as it runs
  // in trading hours, whatever the hour of the run.
  qerno::platform::SetClockForTest(qerno::platform::LocalDateTime{2026, 3, 11, 10, 0, 0, 0, 0});
  qerno::channel::SessionId = 7;
  for (int c = 0; c <= 1000; ++c) {
    auto& e = qerno::channel::CodeTable[static_cast<size_t>(c)];
    e.Kind = static_cast<uint8_t>(c % 12);
    e.Decimals = 2;
    std::snprintf(e.Name, sizeof e.Name, "C%d", c);
  }
  TMainSettings settings;
  TPageSystem pages;
  TMainView view;
  TMainCommands commands(pages, view, settings);
  commands.SendUdp = [](int16_t, int32_t, int32_t) { return true; };
  TPacketDispatcher dispatcher(pages, commands, view, settings);
  dispatcher.SendUdp = commands.SendUdp;
  dispatcher.SiteAddressText = [] { return std::string(kSite); };
  dispatcher.SessionStarted();
  TMyPanel& page = pages.AddPage("实时报价");
  std::vector<CountingModule*> modules;
  for (int kind : {kKindPricesGrid, kKindPricesGrid, kKindPricesGrid, kKindEasyGraph, kKindEasyGraph,
                   kKindLabelGraph, kKindLabelGraph, kKindAcceptList, kKindSimpleLabel, kKindPricesStats}) {
    modules.push_back(&page.Add(std::make_unique<CountingModule>(kind)));
  }
  pages.ShowPage("实时报价");

  std::mt19937 random(42);
  std::vector<std::string> datagrams;
  for (int i = 0; i < 64; ++i) datagrams.push_back(Batch(0, random));
  int32_t sequence = 0;
  for (auto _ : state) {
    std::string& d = datagrams[static_cast<size_t>(sequence) % datagrams.size()];
    ++sequence;  // every batch is new, so none is skipped as a replay
    std::memcpy(d.data() + 12, &sequence, sizeof sequence);
    dispatcher.PacketArrive(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(d.data()), d.size()), kSite);
  }
  int64_t reached = 0;
  for (auto* m : modules) reached += m->count;
  benchmark::DoNotOptimize(reached);
  state.SetItemsProcessed(state.iterations() * kItemsPerDatagram);
  state.counters["datagrams/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  qerno::channel::SessionId = 0;
  qerno::platform::SetClockForTest(std::function<qerno::platform::LocalDateTime()>());
}
BENCHMARK(BM_LiveRoad);

}  // namespace

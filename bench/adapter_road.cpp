// The live road of protocol 2.0 beside that of protocol 1.9, in one run: the same 100
// items a datagram, once as a site's quote batch into the dispatcher, once as the
// service's real-time items through the price tables and the adapter, whose rebuilt
// batches go the same way into the dispatcher, the store and a page of ten modules.
// The ratio is the 1.9 road's time over the 2.0 road's: the 2.0 road's share of the 1.9
// road's speed.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "mainwin/main_commands.h"
#include "mainwin/main_settings.h"
#include "mainwin/live/packet_dispatcher.h"
#include "mainwin/pages/page_model.h"
#include "mainwin/live/proto20_handover.h"
#include "platform/clock.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/quote_records.h"
#include "service20/adapter/proto20_adapter.h"
#include "service20/market_code.h"
#include "service20/price_tables.h"
#include "side_by_side.h"

namespace {

using namespace qerno;
using namespace qerno::mainwin;

class CountingModule : public TPageModule {
 public:
  explicit CountingModule(int kind) : TPageModule(kind) {}
  void PageCommand(int, const TQuoteUpdateItem& item) override {
    ++count;
    sum += item.Value;
  }
  int64_t count = 0;
  int64_t sum = 0;
};

constexpr char kSite[] = "10.1.2.3";
constexpr int kItemsPerDatagram = 100;
constexpr int kDatagrams = 64;
constexpr uint16_t kMarket = 6;
constexpr int kCodes = 1001;

// The fields of a trading session's traffic, with the 2.0 field type of each.
constexpr std::pair<uint16_t, uint8_t> kFields[] = {{5, 14}, {6, 16}, {7, 15}, {8, 17}, {17, 10}, {19, 11},
                                                     {20, 9}, {20, 9}, {9, 18}, {10, 20}, {18, 12}, {41, 28}};

struct Item {
  uint16_t code;
  size_t field;
  int32_t value;
};

void BM_LiveRoad20Beside19(benchmark::State& state) {
  // The items of both roads are stamped 10:00; a clock at 10:00 of a weekday measures the
  // roads as they run in trading hours, whatever the hour of the run.
  platform::SetClockForTest(platform::LocalDateTime{2026, 3, 11, 10, 0, 0, 0, 0});
  channel::SessionId = 7;
  for (int c = 0; c < kCodes; ++c) {
    auto& e = channel::CodeTable[static_cast<size_t>(c)];
    e.Kind = static_cast<uint8_t>(c % 12);
    e.Decimals = 2;
    std::snprintf(e.Name, sizeof e.Name, "C%d", c);
  }
  TMainSettings settings;
  TPageSystem pages;
  TMainView view;
  TMainCommands commands(pages, view, settings);
  commands.SendUdp = [](int16_t, int32_t, int32_t) { return true; };
  // One dispatcher a road: each remembers the batch numbers it applied.
  TPacketDispatcher dispatcher(pages, commands, view, settings);
  dispatcher.SendUdp = commands.SendUdp;
  dispatcher.SiteAddressText = [] { return std::string(kSite); };
  dispatcher.SessionStarted();
  TPacketDispatcher dispatcher20(pages, commands, view, settings);
  dispatcher20.SendUdp = commands.SendUdp;
  dispatcher20.SessionStarted();
  TMyPanel& page = pages.AddPage("实时报价");
  for (int kind : {kKindPricesGrid, kKindPricesGrid, kKindPricesGrid, kKindEasyGraph, kKindEasyGraph,
                   kKindLabelGraph, kKindLabelGraph, kKindAcceptList, kKindSimpleLabel, kKindPricesStats}) {
    page.Add(std::make_unique<CountingModule>(kind));
  }
  pages.ShowPage("实时报价");

  // The service side: a code table of one market, its price tables, the old-code map.
  char pattern[] = "/tmp/qerno-bench-adapter-XXXXXX";
  const std::filesystem::path folder = ::mkdtemp(pattern);
  service::TCodeHandler codes(folder / "CodeTableV2.dat");
  std::vector<service::TCodeRecord42> records(kCodes);
  std::string oldCodes;
  for (uint16_t i = 0; i < kCodes; ++i) {
    records[i].Market = kMarket;
    records[i].CodeIndex = i;
    char old[10] = {};
    std::memcpy(old + 2, &kMarket, 2);
    std::memcpy(old + 4, &i, 2);
    oldCodes.append(old, sizeof old);
  }
  service::TMarketRecord57 market{};
  market.Market = kMarket;
  market.CodeCount = kCodes;
  codes.SetMarketCodes(market, records);
  codes.SetViewList("0006");
  service::TQuotePrices prices(codes, folder);
  prices.ResizeMarket(-1);
  FILE* map = std::fopen((folder / "OldCodeToNewCode.dat").c_str(), "wb");
  std::fwrite(oldCodes.data(), 1, oldCodes.size(), map);
  std::fclose(map);
  service::TDataCentreHooks hooks;
  hooks.MarketZoneHour = [](uint16_t, uint16_t) { return 8; };
  hooks.ShownZoneHours = [] { return 8; };
  service::TProto20Adapter adapter(folder, hooks);
  TProto20Handover handover;
  handover.PacketArrive = [&](std::span<const uint8_t> datagram, std::string_view) {
    dispatcher20.AdapterPacketArrive(datagram);
  };
  handover.Bind(adapter);

  std::mt19937 random(42);
  std::uniform_int_distribution<int> code(1, 1000);
  std::uniform_int_distribution<size_t> field(0, std::size(kFields) - 1);
  std::uniform_int_distribution<int32_t> price(3000, 5000);
  std::vector<std::vector<Item>> traffic(kDatagrams);
  for (auto& datagram : traffic) {
    for (int i = 0; i < kItemsPerDatagram; ++i) {
      datagram.push_back({static_cast<uint16_t>(code(random)), field(random), price(random)});
    }
  }
  // The 1.9 batches.
  std::vector<std::string> batches;
  for (const auto& datagram : traffic) {
    std::string d;
    auto put = [&d](auto v) { d.append(reinterpret_cast<const char*>(&v), sizeof v); };
    put(uint16_t{1});
    put(uint16_t{7});
    put(int32_t{0});
    put(uint8_t{0});
    put(uint8_t{0});
    put(uint16_t{kItemsPerDatagram});
    put(int32_t{0});
    for (const Item& item : datagram) {
      put(uint16_t{300});  // 10:00, as trading minutes count from 05:00
      put(item.code);
      put(kFields[item.field].first);
      put(item.value);
    }
    batches.push_back(std::move(d));
  }
  // The same items as the service sends them.
  std::vector<std::vector<service::TRealItem>> ticks;
  for (const auto& datagram : traffic) {
    std::vector<service::TRealItem>& list = ticks.emplace_back();
    for (const Item& item : datagram) {
      list.push_back({service::MakeCodeId(kMarket, item.code), 10, 0, 0, kFields[item.field].second, item.value});
    }
  }

  int32_t sequence = 0;
  auto road19 = [&] {
    for (std::string& d : batches) {
      ++sequence;  // every batch is new, so none is skipped as a replay
      std::memcpy(d.data() + 12, &sequence, sizeof sequence);
      dispatcher.PacketArrive(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(d.data()), d.size()), kSite);
    }
  };
  auto road20 = [&] {
    for (const auto& list : ticks) {
      benchmark::DoNotOptimize(prices.ApplyItems(list));
      adapter.RealTicks(list);
    }
  };
  bench::SideBySide(state, "site19", road19, "service20", road20);
  state.counters["items"] = kDatagrams * kItemsPerDatagram;
  channel::SessionId = 0;
  platform::SetClockForTest(std::function<platform::LocalDateTime()>());
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_LiveRoad20Beside19)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

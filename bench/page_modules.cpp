// The pages with their small modules, in the main window built from the default page set:
// opening the page of the set with the most modules against loaded data, from the page
// command to the finished paint; and a live batch of 100 items reaching the intraday page
// (label board, tick list and chart), GUI-thread time per batch, paint included.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mainwin/pages/default_pages.h"
#include "mainwin/frm_main.h"
#include "mainwin/main_commands.h"
#include "mainwin/main_settings.h"
#include "mainwin/main_view.h"
#include "mainwin/live/packet_dispatcher.h"
#include "mainwin/pages/page_layout_store.h"
#include "pagemodules/label_graph.h"
#include "pagemodules/ui/register_page_modules.h"
#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/kline_records.h"
#include "quotechannel/store/quote_fields.h"
#include "quotechannel/store/quote_records.h"
#include "quotetable/ui/prices_grid_module.h"

namespace {

using namespace qerno;

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Never destroyed: at exit Qt's own statics may already be gone.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

constexpr int32_t kCodes = 200;
constexpr int32_t kPageCode = 11;  // the default pages' MarketID

void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  FILE* f = std::fopen(file.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A program folder with the default pages, a code table and quotes, the page code's
// intraday minutes, day bars, today's 5,000 trades and a board layout of 16 fields.
std::filesystem::path Market() {
  static const std::filesystem::path folder = [] {
    auto f = std::filesystem::temp_directory_path() / ("qerno_bench_page_modules_" + std::to_string(::getpid()));
    std::filesystem::create_directories(f);
    return f;
  }();
  platform::SetExeFolder(folder);
  mainwin::InstallDefaultPages(folder);
  channel::ResetTitles();
  channel::CodeCount = kCodes;
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> price(3000, 5000);
  for (int32_t c = 0; c < kCodes; ++c) {
    auto& e = channel::CodeTable[static_cast<size_t>(c)];
    const std::string name = platform::Utf8ToGbk("品种" + std::to_string(c));
    std::memcpy(e.Name, name.data(), name.size());
    std::snprintf(e.Code, sizeof e.Code + 1, "C%04d", c);
    e.Kind = 5;
    e.OpenMinute = 240;
    e.CloseMinute = 600;
    auto& q = channel::QuoteTable[static_cast<size_t>(c)];
    q.CodeIndex = static_cast<uint16_t>(c);
    q.PrevSettle = 4000;
    q.Open = q.High = q.Low = q.Last = price(random);
    q.Volume = 1000 + c;
    q.OpenInterest = 5000 + c;
    q.BidPrice1 = q.Last - 1;
    q.AskPrice1 = q.Last + 1;
  }
  for (int m = 0; m < 270; ++m) {
    auto& t = channel::IntradayMinutes[static_cast<size_t>(240 + m)];
    t.AxisMinute = static_cast<uint16_t>(240 + m);
    t.TickVolume = 100 + m * 7;
    t.TickOI = 5000 + m % 11;
    t.TickLast = 4000 + (m * 37) % 50;
  }
  std::vector<channel::TBarRecord> bars;
  for (int i = 0; i < 300; ++i) {
    channel::TBarRecord b{};
    b.TimeKey = 20250101 + i;
    b.OpenPrice = 4000 + i % 17;
    b.HighPrice = b.OpenPrice + 9;
    b.LowPrice = b.OpenPrice - 8;
    b.ClosePrice = b.OpenPrice + 3;
    b.BarVolume = 1000 + i;
    bars.push_back(b);
  }
  channel::SetChartBars(std::move(bars));
  std::string ticks;
  for (int32_t i = 0; i < 5000; ++i) {
    channel::TTickRecord t{};
    t.AxisMinute = static_cast<uint16_t>(240 + i / 20);
    t.TickVolume = 100 + i * 3;
    t.TickOI = 5000 + i % 7;
    t.TickLast = 4000 + i % 13;
    ticks.append(reinterpret_cast<const char*>(&t), sizeof t);
  }
  WriteFile(folder / "daily" / "C0011.Acc", ticks);
  pagemodules::TLabelPlaces places;
  places.fill({-1, -1});
  const int fields[] = {20, 26, 27, 1, 3, 4, 2, 21, 5, 6, 7, 8, 17, 19, 29, 25};
  for (size_t i = 0; i < std::size(fields); ++i) {
    places[static_cast<size_t>(fields[i])] = {i % 2 ? pagemodules::kRightColumnX : pagemodules::kLeftColumnX,
                                              static_cast<int32_t>(i / 2) * 20 + 38};
  }
  std::string layout(pagemodules::kLabelCfgBytes, '\0');
  std::memcpy(layout.data(), places.data(), layout.size());
  WriteFile(folder / "futures" / "labelcfg.dat", layout);
  channel::CurrentCodeIndex = kPageCode;
  return folder;
}

// Modules of a page (nested panels entered, not counted).
int ModuleCount(mainwin::TMyPanel& panel) {
  int n = 0;
  for (size_t i = 0; i < panel.ChildCount(); ++i) {
    if (auto* nested = dynamic_cast<mainwin::TMyPanel*>(&panel.Child(i))) {
      n += ModuleCount(*nested);
    } else {
      ++n;
    }
  }
  return n;
}

// The main window with the default pages built from their layouts, shown.
struct TMainWithPages {
  TMainWithPages() {
    App();
    const auto folder = Market();
    quotetable::RegisterQuoteTableModules();
    pagemodules::RegisterPageModules();
    main = std::make_unique<mainwin::TfrmMain>(mainwin::TMainSettings{});
    store = std::make_unique<mainwin::TFileLayoutStore>(folder);
    mainwin::TLayoutContext context;
    loader = std::make_unique<mainwin::TPageLoader>(main->Pages(), *store, context);
    loader->LoadPages();
    main->UseLayouts(*store, *loader, context.ScreenSetName, 1280, 1024);
    main->resize(1280, 900);
    main->show();
    QApplication::processEvents();
  }
  ~TMainWithPages() {
    main.reset();
    mainwin::ClearLayoutModuleKinds();
  }
  // The page of the set with the most modules (the first of equals).
  std::string BusiestPage() {
    std::string best;
    int most = -1;
    for (const std::string& name : loader->PageNames) {
      mainwin::TMyPanel* page = main->Pages().FindPage(name);
      if (!page || name == mainwin::kSystemPageName) continue;
      const int n = ModuleCount(*page);
      if (n > most) {
        most = n;
        best = name;
      }
    }
    return best;
  }
  std::unique_ptr<mainwin::TfrmMain> main;
  std::unique_ptr<mainwin::TFileLayoutStore> store;
  std::unique_ptr<mainwin::TPageLoader> loader;
};

void BM_OpenBusiestDefaultPage(benchmark::State& state) {
  TMainWithPages setup;
  mainwin::TfrmMain& main = *setup.main;
  const std::string busiest = setup.BusiestPage();
  for (auto _ : state) {
    state.PauseTiming();
    main.ShowPage("实时报价", false);
    main.repaint();
    QApplication::processEvents();
    state.ResumeTiming();
    // The page command, then the paint of the whole window with the page's widgets.
    main.ShowPage(busiest, false);
    main.repaint();
  }
  state.SetLabel(busiest + ", " + std::to_string(ModuleCount(*main.Pages().FindPage(busiest))) + " modules");
}
BENCHMARK(BM_OpenBusiestDefaultPage)->Unit(benchmark::kMillisecond);

constexpr int kItemsPerBatch = 100;

// A batch of 100 live items: a third for the page's instrument (volume, open interest,
// last, bid and ask), the rest for the other instruments.
std::string Batch(std::mt19937& random, int32_t& volume) {
  static const uint16_t kFields[] = {5, 6, 7, 8, 17, 19, 20, 20, 20, 3, 4};
  std::uniform_int_distribution<int> code(0, kCodes - 1);
  std::uniform_int_distribution<int> field(0, static_cast<int>(std::size(kFields)) - 1);
  std::uniform_int_distribution<int32_t> price(3990, 4010);
  std::string d;
  auto put = [&d](auto v) { d.append(reinterpret_cast<const char*>(&v), sizeof v); };
  put(uint16_t{1});
  put(uint16_t{7});
  put(int32_t{0});
  put(uint8_t{0});
  put(uint8_t{0});
  put(uint16_t{1});
  put(int32_t{0});
  for (int i = 0; i < kItemsPerBatch; ++i) {
    const bool own = i % 3 == 0;
    const uint16_t f = kFields[field(random)];
    put(uint16_t{400});
    put(static_cast<uint16_t>(own ? kPageCode : code(random)));
    put(f);
    put(f == 17 ? (volume += 3) : f == 19 ? 5000 + volume % 9 : price(random));
  }
  return d;
}

void BM_LiveBatchIntoTheIntradayPage(benchmark::State& state) {
  TMainWithPages setup;
  mainwin::TfrmMain& main = *setup.main;
  main.ShowPage("当日走势", false);
  main.repaint();
  channel::SessionId = 7;
  mainwin::TMainSettings settings;
  mainwin::TMainView view;
  mainwin::TMainCommands commands(main.Pages(), view, settings);
  commands.SendUdp = [](int16_t, int32_t, int32_t) { return true; };
  mainwin::TPacketDispatcher dispatcher(main.Pages(), commands, view, settings);
  dispatcher.SendUdp = commands.SendUdp;
  static constexpr char kSite[] = "10.1.2.3";
  dispatcher.SiteAddressText = [] { return std::string(kSite); };
  dispatcher.SessionStarted();

  std::mt19937 random(42);
  int32_t volume = channel::QuoteTable[kPageCode].Volume;
  std::vector<std::string> batches;
  for (int i = 0; i < 256; ++i) batches.push_back(Batch(random, volume));
  int32_t sequence = 0;
  for (auto _ : state) {
    std::string& d = batches[static_cast<size_t>(sequence) % batches.size()];
    ++sequence;
    std::memcpy(d.data() + 12, &sequence, sizeof sequence);
    dispatcher.PacketArrive(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(d.data()), d.size()), kSite);
    // The repaints the items asked for, as the event loop would run them next (argument
    // 1; with 0 they pile up and the figure is the modules' share alone).
    if (state.range(0) != 0) QApplication::processEvents();
  }
  state.SetItemsProcessed(state.iterations() * kItemsPerBatch);
  state.SetLabel(state.range(0) != 0 ? "with the paint" : "without the paint");
  channel::SessionId = 0;
}
BENCHMARK(BM_LiveBatchIntoTheIntradayPage)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

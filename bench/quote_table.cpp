// The quote table: live items through the whole road into a visible 40-row table, a full
// repaint against a plain painter loop, a numeric sort of 10,001 rows and opening a page
// with a 10,001-row list.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "mainwin/main_commands.h"
#include "mainwin/main_settings.h"
#include "mainwin/live/packet_dispatcher.h"
#include "mainwin/pages/page_model.h"
#include "platform/app_paths.h"
#include "platform/warnings.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/kline_records.h"
#include "quotechannel/store/quote_fields.h"
#include "quotechannel/store/quote_records.h"
#include "quotetable/ui/grid_canvas.h"
#include "quotetable/ui/prices_grid_module.h"
#include "quotetable/ui/prices_grid_view.h"

namespace {

using namespace qerno;
using namespace qerno::quotetable;

// Fills the global channel tables with made-up instruments and times the price grid over them,
// from raw datagrams down to single grid calls. Market sets up the tables that the grids, the
// dispatcher and the paint setup work on, so it runs before any of them is created; the sort alone
// fills its own cells and needs neither App nor Market. Tables, session number and program folder
// are shared by the whole process, so each benchmark sets what it depends on instead of trusting
// what the previous one left.
QApplication& App() {
  // QApplication keeps references to argc and argv for its whole life, so they are static like the
  // application itself.
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  // Qt picks its platform while the application is constructed, so the variable has to be set
  // first; offscreen needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Never destroyed: at exit Qt's own statics may already be gone.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// A program folder of its own, with `codes` instruments loaded and listed.
void Market(int32_t codes) {
  // Made once per process; the process id in the name keeps two runs at the same time apart.
  static const std::filesystem::path folder = [] {
    auto f = std::filesystem::temp_directory_path() / ("qerno_bench_quote_table_" + std::to_string(::getpid()));
    std::filesystem::create_directories(f);
    return f;
  }();
  platform::SetExeFolder(folder);
  // The folder outlives a single benchmark, so a layout saved earlier is removed here;
  // BM_OpenPageWith10001Rows counts on finding none. A missing file is no error.
  std::filesystem::remove(folder / "cfg" / "Config.dat");
  channel::ResetTitles();
  channel::CodeCount = codes;
  // The fixed seed gives the same prices each time, which matters because the library may call a
  // benchmark function several times while it settles the iteration count.
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> price(3000, 5000);
  for (int32_t c = 0; c < codes; ++c) {
    auto& e = channel::CodeTable[static_cast<size_t>(c)];
    std::snprintf(e.Name, sizeof e.Name, "C%05d", c);
    e.Decimals = 0;
    auto& q = channel::QuoteTable[static_cast<size_t>(c)];
    q.PrevSettle = 4000;
    q.Last = price(random);
    q.Volume = 1000 + c;
    q.OpenInterest = 5000 + c;
    q.BidPrice1 = q.Last - 1;
    q.AskPrice1 = q.Last + 1;
  }
}

constexpr int kItemsPerDatagram = 100;

// Builds a 16-byte header (2+2+4+1+1+2+4) and 100 items of 10 bytes, 1,016 bytes in all. The
// header's last four bytes, at offset 12, stay zero here and receive the sequence number just
// before sending.
std::string Batch(std::mt19937& random) {
  // Repeats act as weights: 20 stands three times among eleven entries, so about 3 items in 11
  // carry it.
  static const uint16_t kFields[] = {5, 6, 7, 8, 17, 19, 20, 20, 20, 3, 4};
  // Codes 0 to 39 only, although the market has 1,000, so that the updates fall on the rows the
  // table shows.
  std::uniform_int_distribution<int> code(0, 39);
  std::uniform_int_distribution<int> field(0, static_cast<int>(std::size(kFields)) - 1);
  std::uniform_int_distribution<int32_t> price(3000, 5000);
  std::string d;
  // The argument's type decides how many bytes are written, hence the explicit casts: a plain int
  // would add four bytes where two belong and shift everything after it.
  auto put = [&d](auto v) { d.append(reinterpret_cast<const char*>(&v), sizeof v); };
  put(uint16_t{1});
  put(uint16_t{7});
  put(int32_t{0});
  put(uint8_t{0});
  put(uint8_t{0});
  put(uint16_t{1});
  put(int32_t{0});
  for (int i = 0; i < kItemsPerDatagram; ++i) {
    put(uint16_t{600});
    put(static_cast<uint16_t>(code(random)));
    put(kFields[field(random)]);
    put(price(random));
  }
  return d;
}

// GUI-thread time per item from the site's datagram to the repaint request of its cell.
void BM_LiveItemsIntoAVisibleTable(benchmark::State& state) {
  App();
  Market(1000);
  channel::SessionId = 7;
  mainwin::TMainSettings settings;
  mainwin::TPageSystem pages;
  mainwin::TMainView view;
  mainwin::TMainCommands commands(pages, view, settings);
  // Reports success without sending, so no network time enters the figure.
  commands.SendUdp = [](int16_t, int32_t, int32_t) { return true; };
  mainwin::TPacketDispatcher dispatcher(pages, commands, view, settings);
  dispatcher.SendUdp = commands.SendUdp;
  // The same text serves as the site's address and as the sender given to PacketArrive, so the two
  // agree.
  static constexpr char kSite[] = "10.1.2.3";
  dispatcher.SiteAddressText = [] { return std::string(kSite); };
  dispatcher.SessionStarted();
  mainwin::TMyPanel& page = pages.AddPage("实时报价");
  auto& module = page.Add(std::make_unique<TPricesGridModule>(pages));
  module.Layout.Settings.SetInteger("Gridtype", 4);
  QWidget host;
  // Room for 41 lines of 19 pixels, the heading and 40 instruments, plus 4 pixels.
  host.resize(900, 41 * 19 + 4);
  QWidget* widget = module.ModuleWidget(&host);
  widget->setGeometry(0, 0, 900, 41 * 19 + 4);
  host.show();
  QApplication::processEvents();
  module.LayoutApplied();
  pages.ShowPage("实时报价");
  benchmark::DoNotOptimize(module.Grid().VisibleRowCount());

  std::mt19937 random(42);
  std::vector<std::string> datagrams;
  // Built before the loop so that only the dispatch is timed, not the random numbers.
  for (int i = 0; i < 64; ++i) datagrams.push_back(Batch(random));
  int32_t sequence = 0;
  for (auto _ : state) {
    std::string& d = datagrams[static_cast<size_t>(sequence) % datagrams.size()];
    ++sequence;
    // Buffers are reused after 64 rounds, so each send stamps a new number: buffer 0 goes out with
    // 1, then with 65.
    std::memcpy(d.data() + 12, &sequence, sizeof sequence);
    dispatcher.PacketArrive(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(d.data()), d.size()), kSite);
    // No event loop runs inside the timed loop, so no timer can fire; the flash step is called by
    // hand every 16th datagram.
    if (sequence % 16 == 0) module.Grid().FlashTimerTick();
  }
  state.SetItemsProcessed(state.iterations() * kItemsPerDatagram);
  state.counters["visible rows"] = module.Grid().VisibleRowCount();
  // The session number is global and would otherwise carry over into the next benchmark.
  channel::SessionId = 0;
}
BENCHMARK(BM_LiveItemsIntoAVisibleTable)->Unit(benchmark::kMicrosecond);

// 40 rows of 20 columns, painted whole into an image.
struct TPaintSetup {
  // The order matters: the application before any widget, Market before the layout is saved
  // because it deletes Config.dat, and the client size and saved layout before SetMode.
  TPaintSetup() {
    App();
    Market(40);
    TQuoteTableLayout layout = EmptyLayout();
    const int fields[] = {0, 20, 26, 27, 5, 6, 7, 8, 17, 19, 3, 4, 1, 2, 21, 22, 18, 23, 24, 25};
    // Positions count from 1: field 0 goes to column 1, field 20 to column 2.
    for (int i = 0; i < 20; ++i) layout.ColumnOfField[fields[i]] = i + 1;
    for (int32_t c = 0; c < 40; ++c) layout.RowOfCode[c] = c + 1;
    SaveLayoutFile("Config.dat", layout);
    grid = std::make_unique<TPricesGrid>();
    view = std::make_unique<TPricesGridView>(*grid);
    view->resize(20 * 65 + 2, 41 * 19 + 2);
    grid->SetClientSize(view->viewport()->width(), view->viewport()->height());
    grid->SetMode(kQuoteListMode);
  }
  std::unique_ptr<TPricesGrid> grid;
  // Declared after the grid so that it is destroyed first, as it was constructed on a reference to
  // the grid.
  std::unique_ptr<TPricesGridView> view;
};

void BM_RepaintTable40x20(benchmark::State& state) {
  TPaintSetup setup;
  for (auto _ : state) {
    QImage image = setup.view->Render();
    benchmark::DoNotOptimize(image.constBits());
  }
  // Counts the 40 x 20 instrument cells; the plain loop below reports the same number, so the two
  // rates compare directly.
  state.SetItemsProcessed(state.iterations() * 800);
}
BENCHMARK(BM_RepaintTable40x20)->Unit(benchmark::kMicrosecond);

// The same 800 texts with one painter, one font and a fill per cell: the floor.
void BM_RepaintPlainLoop40x20(benchmark::State& state) {
  TPaintSetup setup;
  TPricesGrid& grid = *setup.grid;
  const QFont font = ToQFont(grid.Font);
  const QSize size = setup.view->viewport()->size();
  for (auto _ : state) {
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setFont(font);
    for (int32_t r = 0; r < 41; ++r) {
      for (int32_t c = 0; c < 20; ++c) {
        // Cells repeat every 65 by 19 pixels but fill 64 by 18, leaving one pixel between
        // neighbours.
        const QRect cell(c * 65, r * 19, 64, 18);
        p.fillRect(cell, Qt::black);
        p.setPen(QColor(230, 0, 0));
        p.drawText(cell.adjusted(2, 2, -2, -2), Qt::AlignRight | Qt::AlignTop,
                   QString::fromStdString(grid.Cells(c, r)));
      }
    }
    benchmark::DoNotOptimize(image.constBits());
  }
  state.SetItemsProcessed(state.iterations() * 800);
}
BENCHMARK(BM_RepaintPlainLoop40x20)->Unit(benchmark::kMicrosecond);

void BM_SortNumeric10001Rows(benchmark::State& state) {
  TStringAlignGrid grid;
  // Row 0 is the heading; the data takes rows 1 to 10,001.
  grid.SetRowCount(10002);
  grid.SetColCount(3);
  std::mt19937 random(3);
  std::uniform_int_distribution<int32_t> price(1000, 900000);
  for (int32_t r = 1; r <= 10001; ++r) {
    QERNO_FALSE_RESTRICT_BEGIN  // GCC 12's false -Wrestrict, see platform/warnings.h
    grid.SetCells(0, r, "C" + std::to_string(r));
    QERNO_FALSE_RESTRICT_END
    grid.SetCells(2, r, std::to_string(price(random) / 100.0));
  }
  grid.OnCompareCol = [&](int32_t col, int32_t a, int32_t b) { return grid.CompareNumber(col, a, b); };
  bool ascending = true;
  for (auto _ : state) {
    grid.SortColumn(2, ascending);
    // Flipping the direction gives every pass after the first real work: it starts from rows in
    // the opposite order, not from a list already sorted.
    ascending = !ascending;
  }
}
BENCHMARK(BM_SortNumeric10001Rows)->Unit(benchmark::kMillisecond);

void BM_OpenPageWith10001Rows(benchmark::State& state) {
  App();
  Market(10001);  // no saved list: every instrument is listed
  for (auto _ : state) {
    // A new grid per iteration, so its construction and destruction are part of the time.
    TPricesGrid grid;
    grid.SetClientSize(900, 41 * 19);
    grid.SetMode(kQuoteListMode);
    benchmark::DoNotOptimize(grid.RowCount());
  }
}
BENCHMARK(BM_OpenPageWith10001Rows)->Unit(benchmark::kMillisecond);

// A live tick on the report page of an instrument that traded 20,000 ticks today.
void BM_LiveTickInto20000TickList(benchmark::State& state) {
  App();
  Market(10);
  // The same text as the name of the .Acc file written below.
  std::memcpy(channel::CodeTable[1].Code, "rb2505", 6);
  std::string ticks;
  for (int32_t i = 0; i < 20'000; ++i) {
    channel::TTickRecord t{};
    t.AxisMinute = static_cast<uint16_t>(240 + i / 60);
    // Volume grows by one per trade and ends at 20,099; the live ticks start at 20,101, so each is
    // above all before it.
    t.TickVolume = 100 + i;
    t.TickOI = 5000 + i % 7;
    t.TickLast = 4000 + i % 13;
    ticks.append(reinterpret_cast<const char*>(&t), sizeof t);
  }
  const auto daily = platform::ExeFolder() / "daily";
  std::filesystem::create_directories(daily);
  FILE* f = std::fopen((daily / "rb2505.Acc").c_str(), "wb");
  std::fwrite(ticks.data(), 1, ticks.size(), f);
  std::fclose(f);
  TPricesGrid grid;
  grid.SetClientSize(900, 41 * 19);
  grid.CodeIndex = 1;
  // Set last, when the trade file is closed and the instrument chosen.
  grid.SetMode(2);
  TQuoteUpdateItem item{};
  item.CodeIndex = 1;
  item.FieldId = 17;
  int32_t volume = 100 + 20'000;
  for (auto _ : state) {
    // The item names only instrument and field, so the new volume is put into the quote table
    // before the grid is told.
    channel::QuoteTable[1].Volume = ++volume;
    grid.AppendLiveTick(item);
  }
  state.counters["rows"] = grid.RowCount();
}
BENCHMARK(BM_LiveTickInto20000TickList)->Unit(benchmark::kMillisecond);

}  // namespace

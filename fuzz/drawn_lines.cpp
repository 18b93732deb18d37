// Drawn-line files ("DrawLineData\...\N.dat") are files a user copies in from anywhere.
// The input is the file of a K-line chart over a few bars; loading it must give only
// lines on bars that exist with values a chart can show, and a save followed by a load
// must keep every record, shown or not.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

#include "charts/easy_graph.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "quotechannel/store/chart_data.h"

using namespace qerno;

namespace {

constexpr int kBars = 16;

// Kept for the whole run (never destroyed), and removed when the run ends.
const std::filesystem::path& Folder() {
  static const std::filesystem::path* folder = [] {
    auto* f = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                        ("qerno_fuzz_drawn_lines_" + std::to_string(::getpid())));
    std::filesystem::create_directories(*f);
    return f;
  }();
  static const bool removedAtExit = std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(Folder(), ec);
  }) == 0;
  (void)removedAtExit;
  return *folder;
}

size_t Drawn(const charts::TEasyGraph& chart) {
  size_t n = 0;
  for (int i = 0; i < chart.Series.Count(); ++i) n += chart.Series.GetItem(i).DrawStyle() == charts::kDrawStyleDrawnLine;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::SetExeFolder(Folder());
  std::vector<channel::TBarRecord> bars(kBars);
  for (int i = 0; i < kBars; ++i) {
    bars[static_cast<size_t>(i)] = {20260101 + i, 1000 + i, 1010 + i, 990 + i, 1005 + i, 0, 100 + i, 0, 0, 0};
  }
  channel::SetChartBars(bars);
  charts::TEasyGraph chart;
  chart.CodeIndex = 7;
  chart.SetName = "K线";
  chart.KLineMode = 1;
  const auto file = chart.DrawnLinesFile();
  if (!file || !platform::WriteFileAtomic(*file, std::string_view(reinterpret_cast<const char*>(data), size))) std::abort();

  chart.LoadDrawnLines();
  const size_t shown = Drawn(chart), hidden = chart.HiddenDrawnLines().size();
  if (shown + hidden != size / charts::kDrawnLineRecordSize) std::abort();
  for (int i = 0; i < chart.Series.Count(); ++i) {
    const charts::TPoints& line = chart.Series.GetItem(i);
    if (line.Count() != 2) std::abort();
    for (const charts::TChartPoint& p : line.Points()) {
      if (p.X < 0 || p.X >= kBars + charts::kMaxAnchorOvershoot) std::abort();
      if (!std::isfinite(p.Value) || std::fabs(p.Value) > charts::kMaxAnchorValue) std::abort();
    }
  }
  if (!chart.SaveDrawnLines()) std::abort();
  chart.LoadDrawnLines();
  if (Drawn(chart) != shown || chart.HiddenDrawnLines().size() != hidden) std::abort();
  return 0;
}

// Indicator sets (".zb") and the definition table ("SysFunc.Dat") are files a user copies
// in from anywhere. The first 7,172 bytes are read as a set and what follows as the
// table (a short input is read as both); the set's lines are then computed over a few
// bars, so hostile counts, codes, windows and cycles meet the evaluator too.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "charts/easy_graph.h"
#include "charts/indicator_set.h"
#include "charts/my_parser.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/program_files.h"

using namespace qerno;

namespace {
constexpr size_t kLinesComputed = 8;
constexpr int kBars = 16;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto bytes = std::as_bytes(std::span<const uint8_t>(data, size));
  const auto setBytes = bytes.first(std::min(size, charts::kIndicatorSetFileSize));
  const auto tableBytes = size > charts::kIndicatorSetFileSize ? bytes.subspan(charts::kIndicatorSetFileSize) : bytes;

  std::vector<charts::TIndicatorLine> lines = charts::IndicatorLinesFromBytes(setBytes);
  const size_t held = size < 4 ? 0 : (setBytes.size() - 4) / sizeof(charts::TIndicatorLine);
  if (lines.size() > static_cast<size_t>(charts::kMaxSetLines) || lines.size() > held) std::abort();
  if (!charts::IndicatorSetToBytes(lines)) std::abort();

  channel::IndicatorDefs = {};
  channel::IndicatorTableFromBytes(tableBytes, channel::IndicatorDefs);
  std::vector<channel::TBarRecord> bars(kBars);
  for (int i = 0; i < kBars; ++i) {
    const int32_t price = 1000 + (i * 37) % 50 - (i % 3 == 0 ? 0 : 20);
    bars[static_cast<size_t>(i)] = {20260101 + i, price, price + 9, price - 7, price + 2, 100 + i, 50 * i, 0, 0, 0};
  }
  channel::SetChartBars(bars);
  channel::IntradayRecords.assign(sizeof(channel::TTickRecord) * 5, '\x01');

  charts::TEasyGraph chart;
  lines.resize(std::min(lines.size(), kLinesComputed));
  for (const charts::TIndicatorLine& entry : lines) {
    charts::TPoints& line = chart.Series.Add();
    line.SetDrawStyle(entry.DrawStyle);
    line.SetDefIndex(entry.DefIndex);
    line.P1 = entry.P1;
    line.P2 = entry.P2;
    line.P3 = entry.P3;
  }
  try {
    chart.CalcKLineLines();
  } catch (const charts::EMathParserError&) {
    if (chart.Series.UpdateLock() != 0) std::abort();
  }
  for (int i = 0; i < chart.Series.Count(); ++i) {
    if (chart.Series.GetItem(i).Count() > kBars) std::abort();
  }
  return 0;
}

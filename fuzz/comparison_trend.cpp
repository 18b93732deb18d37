// Trade minutes of the comparison view as the server sends them: any bytes. The first
// byte chooses the slot, the next two the instrument's midday break; the rest is the
// stream. Every minute that lands must lie within the day's table of its own slot.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "charts/chart_switches.h"
#include "pagemodules/comparison_setup.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/quote_records.h"

using namespace qerno;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int slot = data[0] % 12;  // 0 and 11 are no slots
  auto& entry = channel::CodeTable[1];
  entry.BreakStartMinute = static_cast<uint16_t>(data[1] * 7);
  entry.BreakEndMinute = static_cast<uint16_t>(data[2] * 9);
  entry.OpenMinute = 0;
  entry.CloseMinute = 1439;
  channel::QuoteTable[1].Volume = data[1];
  charts::DisplayDate = data[0] & 1;
  for (auto& minutes : channel::ComparisonMinutes) minutes.fill(channel::TTickRecord{});
  std::string_view stream(reinterpret_cast<const char*>(data + 3), size - 3);
  pagemodules::ImportComparisonTrend(1, stream, slot);
  for (size_t s = 0; s < channel::ComparisonMinutes.size(); ++s) {
    for (size_t m = 0; m < channel::ComparisonMinutes[s].size(); ++m) {
      const channel::TTickRecord& r = channel::ComparisonMinutes[s][m];
      if (static_cast<int>(s) != slot - 1 && r.AxisMinute != 0) std::abort();
      if (r.AxisMinute >= channel::kIntradayMinuteCount) std::abort();
    }
  }
  return 0;
}

// Bars and ticks of the 2.0 history cache as they come from the service: any bytes. The
// first bytes choose the merge kind, N and the trading sessions; every merge must stay
// inside its array and give no more bars than it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "service20/bar_merge.h"
#include "service20/market_times.h"

using namespace qerno::service;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 + sizeof(TMarTimesItem)) return 0;
  const int kind = data[0] % 8 - 1;                  // -1 and 6 are not kinds
  const int32_t n = static_cast<int8_t>(data[1]) * 3;  // negative, 0 and large
  TMarTimesItem sessions{};
  std::memcpy(&sessions, data + 2, sizeof sessions);
  const TMarTradeItem item(sessions);
  const std::string_view rest(reinterpret_cast<const char*>(data + 2 + sizeof sessions),
                              size - 2 - sizeof sessions);

  std::vector<TKBar> bars(rest.size() / sizeof(TKBar));
  if (!bars.empty()) std::memcpy(bars.data(), rest.data(), bars.size() * sizeof(TKBar));
  std::vector<TKBar> sessionBars = bars;
  size_t count = 0;
  if (MergeBars(kind, n, bars, count) && (count == 0 || count > bars.size())) std::abort();
  count = 0;
  if (MergeBarsInSessions(kind, n, sessionBars, &item, count) &&
      (count == 0 || count > sessionBars.size())) {
    std::abort();
  }
  count = 0;
  if (MergeBarsInSessions(kind, n, sessionBars, nullptr, count) && count > sessionBars.size()) {
    std::abort();
  }

  std::string ticks(rest);
  const size_t tickCount = ticks.size() / sizeof(TIntradayTick);
  TicksToBars(ticks, n);
  if (ticks.size() % sizeof(TKBar) != 0 || ticks.size() / sizeof(TKBar) > tickCount) std::abort();
  return 0;
}

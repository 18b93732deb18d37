#pragma once
// What the bars a chart holds say of their period: short-period bars of one day stand the
// period's minutes apart, but for the session's edges (a bar cut by the open, the lunch
// break or the close).
#include <vector>

#include "quotechannel/store/bar_keys.h"
#include "quotechannel/store/kline_records.h"

namespace qerno::mainwin::test {

// True when at least three in four neighbours of one trading day are `minutes` apart and
// every key is a short period's.
inline bool MostlyMinutesApart(const std::vector<channel::TBarRecord>& bars, int minutes) {
  int sameDay = 0;
  int apart = 0;
  for (size_t i = 1; i < bars.size(); ++i) {
    const auto a = channel::BarKeyMinute(bars[i - 1].TimeKey);
    const auto b = channel::BarKeyMinute(bars[i].TimeKey);
    if (!a || !b) return false;
    if (a->Day != b->Day) continue;
    ++sameDay;
    if (b->TradeMinute - a->TradeMinute == minutes) ++apart;
  }
  return sameDay > 0 && apart * 4 >= sameDay * 3;
}

}  // namespace qerno::mainwin::test

/*
 * Computes one stop-and-reverse point per bar in a single pass. Each bar moves the line a fraction
 * of the way toward the previous bar's high or low and stores the point before testing for a turn,
 * so a turn first shows in the next bar's point. Two index queues supply the window's highest high
 * and lowest low for that test.
 */
#include "charts/sar.h"

#include <algorithm>
#include <deque>

#include "quotechannel/store/chart_data.h"

namespace qerno::charts {

void CalcSAR(std::vector<TSARPoint>& output, int32_t n) {
  const auto& bars = channel::CurrentBarTable();
  output.assign(bars.size(), TSARPoint{});
  double af = 0.02;
  double s = 0;
  bool rising = true;
  // Highest highs and lowest lows of the window of the last n bars, kept as candidate
  // indexes in order, so a window of any length costs one pass over the bars.
  std::deque<size_t> highs;
  std::deque<size_t> lows;
  for (size_t i = 0; i < bars.size(); ++i) {
    // The first bar serves as its own predecessor, so it never counts as a new high or low.
    const channel::TBarRecord& p = bars[i == 0 ? 0 : i - 1];
    const channel::TBarRecord& b = bars[i];
    const double e = rising ? p.HighPrice : p.LowPrice;
    s = s + af * (e - s);
    if ((rising && b.HighPrice > p.HighPrice) || (!rising && b.LowPrice < p.LowPrice)) {
      if (af < 0.2) af = af + 0.02;
    }
    output[i] = TSARPoint{s, static_cast<double>(b.HighPrice), static_cast<double>(b.LowPrice),
                          static_cast<double>(b.ClosePrice), rising ? 1.0 : 0.0};
    double hh = -1;
    double ll = 2147483647;
    if (n > 0) {
      // With n = 5, bar 7 looks back to bar 3, while bars 0 to 4 start at 0.
      const int64_t start = std::max<int64_t>(static_cast<int64_t>(i) - n + 1, 0);
      while (!highs.empty() && bars[highs.back()].HighPrice <= b.HighPrice) highs.pop_back();
      highs.push_back(i);
      while (!lows.empty() && bars[lows.back()].LowPrice >= b.LowPrice) lows.pop_back();
      lows.push_back(i);
      while (static_cast<int64_t>(highs.front()) < start) highs.pop_front();
      while (static_cast<int64_t>(lows.front()) < start) lows.pop_front();
      hh = bars[highs.front()].HighPrice;
      ll = bars[lows.front()].LowPrice;
    }
    const double v = rising ? ll : hh;
    if ((rising && v >= s) || (!rising && v < s)) {
      af = 0.02;
      rising = !rising;
      s = rising ? ll : hh;
    }
  }
}

}  // namespace qerno::charts

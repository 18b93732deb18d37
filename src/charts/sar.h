#pragma once
// The parabolic stop-and-reverse line that K-line charts compute themselves (":SAR").
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qerno::charts {

// One bar of the stop-and-reverse output (five doubles, 40 bytes).
struct TSARPoint {
  double S;
  double High;
  double Low;
  double Close;
  double Rising;  // 1 or 0
};
static_assert(sizeof(TSARPoint) == 40);

// The values of every bar the chart draws (CurrentBarTable: ChartBars, or a comparison
// chart's own bars), with the highs and lows of the last N bars deciding the turns.
void CalcSAR(std::vector<TSARPoint>& output, int32_t n);

}  // namespace qerno::charts

#pragma once
// The title a main chart writes at its top left: instrument, period and display type.
#include <cstdint>
#include <string>
#include <vector>

namespace qerno::charts {

class TEasyGraph;

struct TTitleSegment {
  std::string Text;
  uint32_t Color;  // 0x00BBGGRR
};

// The instrument's display name (UTF-8), empty outside the code table.
std::string InstrumentName(int codeIndex);
// The title in its coloured parts. `titleColor` is the colour of titles (KZt).
// A short-period K-line chart may set the chart's PeriodN from IntradayPeriodUnits.
std::vector<TTitleSegment> ChartTitle(TEasyGraph& chart, uint32_t titleColor);

}  // namespace qerno::charts

#pragma once
// The figures the floating hint window shows beside a main chart: a bar's prices,
// volume and change on K-line charts, a minute's price and volume on intraday charts.
#include <cstdint>
#include <string>
#include <vector>

namespace qerno::charts {

struct THintRow {
  std::string Label;
  std::string Value;
  uint32_t Color;  // of the value, 0x00BBGGRR
};

struct THintPanel {
  std::string Title;
  std::vector<THintRow> Rows;
};

// Bar `bar` of ChartBars on a chart of period kind `kind` (5: short periods, which have
// no settlement row).
THintPanel BarInfo(int codeIndex, int32_t bar, int kind);
// Axis minute `minute` of the intraday data.
THintPanel MinuteInfo(int codeIndex, int32_t minute);

}  // namespace qerno::charts

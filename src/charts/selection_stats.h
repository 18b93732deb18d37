#pragma once
// The statistics text of a region the user selected on a chart: average settlement,
// volume, open-interest change and price change of the bars under it.
#include <string>

#include "charts/chart_view.h"

namespace qerno::charts {

// Pixel columns x1..x2 of a selection on the chart with geometry `g`. K-line charts:
// the bars the chart draws (CurrentBarTable) under the columns, lines separated by CR LF; empty when no bar
// lies under them. Intraday charts: the trade-minute text of the axis minute under x1.
std::string SelectionStatsText(const TChartGeometry& g, bool kLine, int codeIndex, int x1, int x2);

}  // namespace qerno::charts

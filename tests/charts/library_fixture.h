#pragma once
// K-line charts over a temporary program folder holding the default indicator library
// (definitions and sets) and 80 day bars of code 7.
#include "charts/default_library.h"
#include "charts/easy_graph.h"
#include "indicator_fixture.h"

namespace qerno::test {}
namespace qerno::charts::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;

class LibraryTest : public IndicatorTest {
 protected:
  void SetUp() override {
    IndicatorTest::SetUp();
    InstallDefaultLibrary(folder_.Path());
    channel::IndicatorDefs = DefaultIndicatorTable();
    std::vector<channel::TBarRecord> bars;
    for (int i = 0; i < 80; ++i) bars.push_back(MakeBar(20260101 + i, 1000 + i, 1020 + i, 990 + i, 1010 + i, 500 + i));
    channel::SetChartBars(bars);
  }

  // A main K-line chart of code 7 showing `set`.
  static void ShowSet(TEasyGraph& chart, const std::string& set) {
    chart.CodeIndex = 7;
    chart.SetDispType(kDispKLine);
    chart.MainPic = 1;
    chart.LoadIndicatorSet(set);
  }

  static TPoints& AddDrawnLine(TEasyGraph& chart) {
    TPoints& line = chart.Series.Add();
    line.SetDrawStyle(kDrawStyleDrawnLine);
    line.P1 = 1;
    line.AddPoint(3, 1000);
    line.AddPoint(9, 1050);
    return line;
  }
};

}  // namespace qerno::charts::test

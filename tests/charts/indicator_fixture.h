#pragma once
// Shared set-up of the indicator tests: a temporary program folder, a clean indicator
// table and clean chart tables, and small builders of bars and definitions.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "charts/chart_switches.h"
#include "platform/app_paths.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/indicator_def.h"
#include "quotechannel/store/quote_records.h"
#include "support/temp_folder.h"

namespace qerno::test {}
namespace qerno::charts::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;

struct SlotSpec {
  int Func = 0;
  int Field = 0;
  int Count = 0;
};

inline channel::TIndicatorDef MakeDef(const std::string& name, const std::string& formula,
                                      std::initializer_list<SlotSpec> slotSpecs = {}) {
  channel::TIndicatorDef def{};
  std::memcpy(def.Name, name.data(), std::min(name.size(), sizeof(def.Name)));
  std::memcpy(def.Formula, formula.data(), std::min(formula.size(), sizeof(def.Formula)));
  int i = 0;
  for (const SlotSpec& s : slotSpecs) {
    def.Slots[i].Func = s.Func;
    def.Slots[i].Field = s.Field;
    def.Slots[i].Count = s.Count;
    ++i;
  }
  return def;
}

inline channel::TBarRecord MakeBar(int key, int open, int high, int low, int close, int volume = 0,
                                   int openInterest = 0) {
  channel::TBarRecord bar{};
  bar.TimeKey = key;
  bar.OpenPrice = open;
  bar.HighPrice = high;
  bar.LowPrice = low;
  bar.ClosePrice = close;
  bar.BarVolume = volume;
  bar.BarOpenInterest = openInterest;
  return bar;
}

// Bars whose closes (and opens, highs, lows) are the given values.
inline std::vector<channel::TBarRecord> BarsOfCloses(std::initializer_list<int> closes) {
  std::vector<channel::TBarRecord> bars;
  int key = 20260101;
  for (int c : closes) bars.push_back(MakeBar(key++, c, c, c, c, c * 10));
  return bars;
}

class IndicatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    channel::IndicatorDefs = {};
    channel::SetChartBars({});
    channel::ComparisonMode = false;
    channel::ComparisonIndex = 1;
    for (auto& bars : channel::ComparisonBars) bars.clear();
    channel::IntradayRecords.clear();
    AxisLocked = false;
    LockedFirstBar.fill(std::byte{0});
    DrawingMode = false;
    NewDataDown_Mode = false;
  }
  void TearDown() override {
    channel::ComparisonMode = false;
    channel::SetChartBars({});
    channel::IndicatorDefs = {};
  }

  static void Define(int index, const channel::TIndicatorDef& def) {
    channel::IndicatorDefs[static_cast<size_t>(index)] = def;
  }

  qerno::test::TempFolder folder_;
};

}  // namespace qerno::charts::test

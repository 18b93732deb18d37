// What chart values are measured in, and their texts: the legend, the scale and the
// cross-hair read a price line in the instrument's quoted price whatever its decimals,
// and a count or a ratio as it is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "charts/chart_series.h"
#include "charts/default_library.h"
#include "charts/easy_graph.h"
#include "charts/my_parser.h"
#include "charts/value_units.h"
#include "indicator_fixture.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"

namespace qerno::charts::test {
namespace {

namespace ch = qerno::channel;

constexpr int kUnitsCode = 7;

class ValueUnitsTest : public IndicatorTest {
 protected:
  void SetUp() override {
    IndicatorTest::SetUp();
    savedCode_ = ch::CodeTable[kUnitsCode];
    ch::CodeTable[kUnitsCode] = {};
    ch::CodeTable[kUnitsCode].Kind = 5;
  }
  void TearDown() override {
    ch::CodeTable[kUnitsCode] = savedCode_;
    IndicatorTest::TearDown();
  }

  // 120 day bars whose prices are whole yuan swinging about 563, stored in units of
  // 10^-decimals as the quote channel stores them; volume and open interest are the
  // same at every scale.
  static std::vector<ch::TBarRecord> YuanBars(int decimals) {
    const int scale = decimals == 0 ? 1 : decimals == 1 ? 10 : 100;
    std::vector<ch::TBarRecord> bars;
    int close = 563;
    for (int i = 0; i < 120; ++i) {
      const int open = close + (i * 7 % 5) - 2;
      close = 563 + static_cast<int>(std::lround(8 * std::sin(i / 6.0))) + (i * 13 % 7) - 3;
      const int high = std::max(open, close) + 1 + i % 3;
      const int low = std::min(open, close) - 1 - i * 5 % 3;
      bars.push_back(MakeBar(ch::DatePlusDays(20260105, i), open * scale, high * scale, low * scale, close * scale,
                             1000 + i * 37 % 500, 50000 + i * 3));
    }
    return bars;
  }

  ch::TCodeEntry savedCode_{};
};

struct TShown {
  std::vector<std::string> Names;  // the legend's texts up to "="
  std::vector<double> Values;      // and the numbers after it
  double ScaleHigh = 0, ScaleLow = 0;
};

TShown ShowAt(const std::string& set, int decimals, int32_t bar) {
  ch::CodeTable[kUnitsCode].Decimals = static_cast<uint8_t>(decimals);
  TEasyGraph chart;
  chart.CodeIndex = kUnitsCode;
  chart.SetDispType(kDispKLine);
  chart.MainPic = 1;
  chart.LoadIndicatorSet(set);
  chart.ScaleDecimals = decimals;  // as the K-line axes set it
  TShown shown;
  for (const TLegendText& legend : LegendTexts(chart, bar)) {
    const size_t eq = legend.Text.find('=');
    EXPECT_NE(eq, std::string::npos) << legend.Text;
    shown.Names.push_back(legend.Text.substr(0, eq));
    shown.Values.push_back(std::strtod(legend.Text.c_str() + eq + 1, nullptr));
  }
  const TValueUnit scale = ScaleUnit(chart);
  shown.ScaleHigh = std::strtod(ScaleText(chart.ViewRect.YMax, scale, kUnitsCode).c_str(), nullptr);
  shown.ScaleLow = std::strtod(ScaleText(chart.ViewRect.YMin, scale, kUnitsCode).c_str(), nullptr);
  return shown;
}

// The same market quoted with 0, 1 and 2 decimals: every set's legend and scale read the
// same numbers, up to the digits each one writes. A price line scaled as a count shows
// 10 or 100 times the price; a ratio scaled as a price shows a tenth or a hundredth.
TEST_F(ValueUnitsTest, EveryBuiltInSetReadsTheSameAtEveryPriceDecimals) {
  InstallDefaultLibrary(folder_.Path());
  ch::IndicatorDefs = DefaultIndicatorTable();
  const std::vector<TDefaultSet> sets = DefaultIndicatorSets();
  ASSERT_GE(sets.size(), 16u);
  for (const TDefaultSet& set : sets) {
    for (int32_t bar : {60, 119}) {
      ch::SetChartBars(YuanBars(0));
      const TShown whole = ShowAt(set.Name, 0, bar);
      for (int decimals : {1, 2}) {
        ch::SetChartBars(YuanBars(decimals));
        const TShown shown = ShowAt(set.Name, decimals, bar);
        const std::string where = set.Name + " with " + std::to_string(decimals) + " decimals at bar " + std::to_string(bar);
        ASSERT_EQ(shown.Names, whole.Names) << where;
        // The whole-yuan legend writes 2 digits after the point; a rail stands a whole
        // number of ticks off its average.
        const double digits = set.Name.starts_with("火车轨") ? 0.51 : 0.0051;
        for (size_t i = 0; i < shown.Values.size(); ++i) {
          EXPECT_NEAR(shown.Values[i], whole.Values[i], digits + 1e-9 * std::fabs(whole.Values[i]))
              << where << ": " << shown.Names[i];
        }
        // The scale rounds to the instrument's tick, a whole yuan without decimals.
        const double tick = set.Name.starts_with("火车轨") ? 1.01 : 0.51;
        EXPECT_NEAR(shown.ScaleHigh, whole.ScaleHigh, tick) << where;
        EXPECT_NEAR(shown.ScaleLow, whole.ScaleLow, tick) << where;
      }
    }
  }
  // And what the numbers are: prices by the closes, MACD a difference of them, the
  // ratios and counts as they are.
  ch::SetChartBars(YuanBars(2));
  const double close = ch::ChartBars.back().ClosePrice / 100.0;
  for (const std::string set : {"布林通道", "美国线", "K线", "SAR", "火车轨1"}) {
    const TShown shown = ShowAt(set, 2, 119);
    ASSERT_FALSE(shown.Values.empty()) << set;
    EXPECT_NEAR(shown.Values[0], close, close * 0.03) << set << " " << shown.Names[0];
    EXPECT_NEAR(shown.ScaleHigh, close, close * 0.05) << set;
    EXPECT_NEAR(shown.ScaleLow, close, close * 0.05) << set;
  }
  const TShown macd = ShowAt("Macd", 2, 119);
  EXPECT_LT(std::fabs(macd.Values[0]), 20) << "DIF in yuan";
  const TShown volume = ShowAt("成交量", 2, 119);
  EXPECT_EQ(volume.Values[0], ch::ChartBars.back().BarVolume);
}

// A user's own definition is read by what its formula does with the bars' fields.
TEST_F(ValueUnitsTest, AFormulasUnitFollowsItsOperations) {
  constexpr SlotSpec kClose{kFuncValue, kFieldClose, 0}, kVolume{kFuncAverage, kFieldVolume, 5},
      kPrevious{kFuncPrevious, kFieldClose, 1}, kDeviation{kFuncVariance, kFieldClose, 5}, kCount{kFuncCount, 0, 12};
  Define(40, MakeDef("P", "X", {kClose}));  // read through output() below
  const SlotSpec kOutput{kFuncNestedFirst + 40, 0, 0};
  const SlotSpec kNestedDeviation{kFuncVariance, kFuncNestedFirst + 40, 5};
  struct TCase {
    const char* Formula;
    std::vector<SlotSpec> Slots;
    TValueUnit Unit;
  } cases[] = {
      {"X", {kClose}, TValueUnit::Price()},
      {"X", {kVolume}, TValueUnit::LotCount()},
      {"(X+Y)/2", {kVolume, kVolume}, TValueUnit::LotCount()},
      {"X/Y", {kVolume, kVolume}, TValueUnit::Plain()},  // a volume ratio
      {"X*X", {kVolume}, TValueUnit::Plain()},
      {"X^2", {kVolume}, TValueUnit::Plain()},
      {"LN(X)", {kVolume}, TValueUnit::Plain()},
      {"X-Y", {kClose, kPrevious}, TValueUnit::Price()},               // a momentum
      {"(X-Y)*100/MAX(Y,1)", {kClose, kPrevious}, TValueUnit::Plain()},  // a change in percent
      {"X*Y", {kClose, kPrevious}, TValueUnit::PriceTo(2)},
      {"X^2/Y", {kClose, kPrevious}, TValueUnit::Price()},
      {"X^1000", {kClose}, TValueUnit::Unknown()},  // no unit anyone reads
      {"SQRT(Y/A)", {kClose, kDeviation, kCount}, TValueUnit::Price()},  // a standard deviation
      {"X+Y", {kClose, kVolume}, TValueUnit::Unknown()},                  // a price plus a volume
      {"LN(X)", {kClose}, TValueUnit::Unknown()},
      {"LN(X/Y)", {kClose, kPrevious}, TValueUnit::Plain()},
      {"X+1", {kClose}, TValueUnit::Price()},  // a literal is in the unit of what it meets
      {"A", {kClose, kClose, kCount}, TValueUnit::Number()},
      {"T+1", {}, TValueUnit::Number()},
      {"((A-1)*T+2*X)/(A+1)", {kClose, kClose, kCount}, TValueUnit::Price()},  // an average through T
      {"T*X", {kClose}, TValueUnit::Unknown()},                                // compounds the price
      {"SIGN(X-Y)*100", {kClose, kPrevious}, TValueUnit::Plain()},
      {"POWER(X,Y)", {kClose, kPrevious}, TValueUnit::Unknown()},
      {"X", {kOutput}, TValueUnit::Price()},
      {"D", {{}, {}, {}, {}, {}, kNestedDeviation}, TValueUnit::PriceTo(2)},
      {":SAR", {}, TValueUnit::Price()},
      {"", {}, TValueUnit::Number()},
  };
  for (const TCase& c : cases) {
    ch::TIndicatorDef def = MakeDef("U", c.Formula);
    for (size_t i = 0; i < c.Slots.size(); ++i) {
      def.Slots[i].Func = c.Slots[i].Func;
      def.Slots[i].Field = c.Slots[i].Field;
      def.Slots[i].Count = c.Slots[i].Count;
    }
    Define(41, def);
    TPoints line;
    line.SetDefIndex(41);
    line.P1 = 12;
    line.CreateParser();
    EXPECT_EQ(line.Unit(), c.Unit) << c.Formula << ": " << static_cast<int>(line.Unit().Kind) << " " << line.Unit().Degree;
  }
}

// Volume and open interest, and their averages, are read in lots: no digits after the
// point whatever the price's decimals, where a ratio keeps the scale's.
TEST_F(ValueUnitsTest, LegendsOfLotsAreWholeNumbersAndRatiosKeepTheirDigits) {
  InstallDefaultLibrary(folder_.Path());
  ch::IndicatorDefs = DefaultIndicatorTable();
  ch::SetChartBars(YuanBars(2));
  const ch::TBarRecord& last = ch::ChartBars.back();
  struct TCase {
    const char* Set;
    std::vector<std::string> Texts;  // whole; empty: only the digits checked
    int Digits;
  } cases[] = {
      {"成交量", {"VOL1=" + std::to_string(last.BarVolume)}, 0},
      {"持仓量", {"OI1=" + std::to_string(last.BarOpenInterest)}, 0},
      {"RSI", {}, 4},
  };
  for (const TCase& c : cases) {
    ch::CodeTable[kUnitsCode].Decimals = 2;
    TEasyGraph chart;
    chart.CodeIndex = kUnitsCode;
    chart.SetDispType(kDispKLine);
    chart.LoadIndicatorSet(c.Set);
    chart.ScaleDecimals = 2;
    const std::vector<TLegendText> legend = LegendTexts(chart, 119);
    ASSERT_FALSE(legend.empty()) << c.Set;
    for (size_t i = 0; i < legend.size(); ++i) {
      const std::string& text = legend[i].Text;
      if (i < c.Texts.size()) {
        EXPECT_EQ(text, c.Texts[i]) << c.Set;
      }
      const size_t point = text.find('.');
      EXPECT_EQ(point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1), c.Digits) << text;
    }
  }
}

// Intraday and tick charts: prices on the price and tick charts, counts on the volume
// and open-interest charts (the cross-hair's figure on 成交量 is lots, not lots / 100).
TEST_F(ValueUnitsTest, IntradayScalesByDisplay) {
  ch::CodeTable[kUnitsCode].Decimals = 2;
  TEasyGraph chart;
  chart.CodeIndex = kUnitsCode;
  struct TCase {
    uint8_t Disp;
    const char* Text;
  } cases[] = {{kDispIntradayPrice, "563.40"}, {kDispTicks, "563.40"}, {kDispIntradayVolume, "56340"},
               {kDispIntradayOpenInterest, "56340"}};
  for (const TCase& c : cases) {
    chart.SetDispType(c.Disp);
    EXPECT_EQ(ScaleText(56340, ScaleUnit(chart), kUnitsCode), c.Text) << static_cast<int>(c.Disp);
  }
}

}  // namespace
}  // namespace qerno::charts::test

/*
 * Runs the indicator formula evaluator over small made-up bar tables and compares its outputs with
 * hand-counted values or with slow reference loops. A test fills the global chart tables, stores a
 * definition (a formula and its slots) in a numbered entry, then evaluates a chart line bar by
 * bar, mostly through the fixture's Run. Bars, comparison bars, intraday records, definitions and
 * nested output cells are shared globals, so they must be set before the evaluation that reads
 * them, and within a test an entry holds until it is defined again. A slot code such as 105 names
 * entry 5 as a nested definition.
 */
#include "charts/my_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "charts/chart_series.h"
#include "charts/easy_graph.h"
#include "indicator_fixture.h"
#include "support/deadline_scale.h"

namespace qerno::test {}
namespace qerno::charts::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

namespace ch = qerno::channel;

// Adds one helper to the shared indicator fixture. Tests that must change tables between two bars,
// or inspect the parser itself, build their own series or TMyParser instead.
class MyParserTest : public IndicatorTest {
 protected:
  // Outputs of entry `defIndex` at every bar of ChartBars (nullopt where the computation
  // failed), through the line's own evaluator.
  std::vector<std::optional<TMDFloat>> Run(int defIndex, int p1 = 0, int p2 = 0, int p3 = 0,
                                           int bars = -1) {
    // A fresh series for each call means that T, histories and carried windows start empty, so two
    // Run calls in one test do not affect each other through the line.
    TSeries series;
    TPoints& line = series.Add();
    line.SetDefIndex(defIndex);
    line.P1 = p1;
    line.P2 = p2;
    line.P3 = p3;
    TSeriesUpdate update(series);
    std::vector<std::optional<TMDFloat>> out;
    // A negative `bars` takes the length of the main chart table. Comparison tests pass their own
    // count, because the comparison table can be longer: 7 bars against 2 in one test below.
    const int count = bars < 0 ? ch::ChartBarCount() : bars;
    // Ascending order matters: T and the nested histories are built from the bars evaluated before
    // this one.
    for (int b = 0; b < count; ++b) {
      line.CurrentBar = b;
      if (line.Parser->EvaluateBar(line)) {
        out.emplace_back(line.Parser->GetResult());
      } else {
        // The failed bar keeps its place in the vector, so out[b] is still bar b.
        out.emplace_back(std::nullopt);
      }
    }
    return out;
  }
};

TEST_F(MyParserTest, SlotFunctionsOverTheLastBars) {
  // Closes 1..5 (opens, highs and lows the same, volume ten times the close).
  struct Case {
    // The slot is the first of its definition, so the formula "X" returns its value unchanged.
    SlotSpec Slot;
    int Bar;
    TMDFloat Expected;
  };
  // A few traced by hand: volume over 2 bars at bar 4 is 50 + 40 = 90; the variance of 1, 2, 3 has
  // mean 2 and gives 1 + 0 + 1 = 2; Previous with Count -4 at bar 0 reads bar 0 + 4, whose close
  // is 5.
  const Case cases[] = {
      {{kFuncCount, 0, 7}, 2, 7},
      {{kFuncValue, kFieldClose, 0}, 3, 4},
      {{kFuncAverage, kFieldClose, 0}, 4, 0},            // Count 0 gives 0
      {{kFuncAverage, kFieldClose, -5}, 4, 0},
      {{kFuncAverage, kFieldClose, 3}, 4, 4},
      {{kFuncAverage, kFieldClose, 3}, 1, TMDFloat(4) / 3},  // 2, 1, and bar 0 again
      {{kFuncHighest, kFieldClose, 3}, 4, 5},
      {{kFuncHighest, kFieldClose, 0}, 4, 0},
      {{kFuncLowest, kFieldClose, 3}, 4, 3},
      {{kFuncLowest, kFieldClose, 10}, 4, 1},
      {{kFuncPrevious, kFieldClose, 2}, 4, 3},
      {{kFuncPrevious, kFieldClose, 10}, 4, 1},           // before bar 0 reads bar 0
      {{kFuncPrevious, kFieldClose, -4}, 0, 5},           // ahead of the bar
      {{kFuncPrevious, kFieldClose, -4}, 4, 5},           // past the last bar: the last
      {{kFuncVariance, kFieldClose, 3}, 2, 2},            // 1, 2, 3: not divided by 3
      {{kFuncVariance, kFieldClose, 0}, 2, 0},
      {{kFuncSum, kFieldClose, 3}, 4, 12},
      {{kFuncSum, kFieldClose, 4}, 1, 5},                 // 2 + 1 + 1 + 1
      {{kFuncSum, kFieldClose, 0}, 4, 0},
      {{kFuncSum, kFieldVolume, 2}, 4, 90},
      {{7, kFieldClose, 3}, 4, 0},                        // codes outside the table
      {{-4, kFieldClose, 3}, 4, 0},
      {{400, kFieldClose, 3}, 4, 0},
      {{kFuncValue, kFieldNone, 0}, 4, 0},
      {{kFuncValue, 12, 0}, 4, 0},
      {{kFuncValue, -3, 0}, 4, 0},
      {{kFuncValue, 400, 0}, 4, 0},
  };
  ch::SetChartBars(BarsOfCloses({1, 2, 3, 4, 5}));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "Func " << c.Slot.Func << " Field " << c.Slot.Field
                                    << " Count " << c.Slot.Count << " bar " << c.Bar);
    // Entry 0 is overwritten for each case, and the Run that follows loads the new definition into
    // a new line.
    Define(0, MakeDef("T", "X", {c.Slot}));
    const auto out = Run(0);
    ASSERT_TRUE(out[static_cast<size_t>(c.Bar)].has_value());
    EXPECT_NEAR(static_cast<double>(*out[static_cast<size_t>(c.Bar)]), static_cast<double>(c.Expected), 1e-12);
  }
}

TEST_F(MyParserTest, EachFieldReadsItsBarField) {
  // The values all differ, so a field code that read its neighbour would give a wrong number
  // instead of passing by chance.
  ch::TBarRecord bar{20260105, 11, 13, 9, 12, 700, 800, 900, 1000, 0};
  ch::SetChartBars({bar});
  const std::pair<int, int> fields[] = {{kFieldClose, 12},  {kFieldOpen, 11},  {kFieldHigh, 13},
                                        {kFieldLow, 9},     {kFieldVolume, 800}, {kFieldOpenInterest, 700},
                                        {kFieldAmount, 900}, {kFieldSettlement, 1000}};
  for (const auto& [field, expected] : fields) {
    Define(0, MakeDef("F", "X", {{kFuncValue, field, 0}}));
    EXPECT_EQ(*Run(0)[0], expected) << "field " << field;
  }
}

TEST_F(MyParserTest, CountCodesTakeTheLineParameters) {
  std::vector<ch::TBarRecord> bars;
  for (int i = 1; i <= 30; ++i) bars.push_back(MakeBar(i, i, i, i, i));
  ch::SetChartBars(bars);
  // P2 is 20 here. Taking P1 = 5 by mistake would average closes 26..30 and give 28, and P3 = 7
  // would give 27, so the expected 20.5 singles out the right parameter.
  Define(0, MakeDef("AVG", "X", {{kFuncAverage, kFieldClose, kCountP2}}));
  EXPECT_DOUBLE_EQ(static_cast<double>(*Run(0, 5, 20, 7).back()), 20.5);  // closes 11..30
  // kFuncCount returns the resolved count itself, and the factors 1, 100, 10000 and 1000000 keep
  // the four slots apart in one number. The last slot resolves to P1 because this definition runs
  // at the top level and P1 is set.
  Define(0, MakeDef("P", "X+Y*100+A*10000+B*1000000",
                    {{kFuncCount, 0, kCountP1}, {kFuncCount, 0, kCountP2}, {kFuncCount, 0, kCountP3},
                     {kFuncCount, 0, kCountP1OrHistory}}));
  EXPECT_EQ(*Run(0, 1, 2, 3).back(), 1 + 200 + 30000 + 1000000);
}

TEST_F(MyParserTest, TIsThePreviousOutput) {
  ch::SetChartBars(BarsOfCloses({4, 4, 4, 4, 4}));
  // The formula reads no slot, so the closes do not matter here, just the number of bars: 0+1,
  // 1+1, 2+1 and so on.
  Define(0, MakeDef("STEP", "T+1"));
  const auto out = Run(0);
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(*out[i], TMDFloat(i + 1));
  // A recursive average starts from T = 0 at the first bar.
  ch::SetChartBars(BarsOfCloses({8, 8, 8}));
  // With close 8 throughout: 0+(8-0)/2 = 4, then 4+(8-4)/2 = 6, then 6+(8-6)/2 = 7.
  Define(0, MakeDef("HALF", "T+(X-T)/2", {{kFuncValue, kFieldClose, 0}}));
  const auto ema = Run(0);
  EXPECT_EQ(*ema[0], 4);
  EXPECT_EQ(*ema[1], 6);
  EXPECT_EQ(*ema[2], 7);
}

TEST_F(MyParserTest, NestedDefinitionsAsSlotFunctions) {
  ch::SetChartBars(BarsOfCloses({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  Define(5, MakeDef("CLOSE", "X", {{kFuncValue, kFieldClose, 0}}));
  // Field 5 makes the nested result the sum of its last Count outputs.
  Define(0, MakeDef("SUM10", "X", {{105, kModeHistorySum, 10}}));
  EXPECT_EQ(*Run(0).back(), 3 + 4 + 5 + 6 + 7 + 8 + 9 + 10 + 11 + 12);
  // At bar 1 the history holds two outputs, and the missing eight are not filled up with the first
  // one, unlike a window over a bar field.
  EXPECT_EQ(*Run(0)[1], 1 + 2);
  Define(0, MakeDef("SUM1", "X", {{105, kModeHistorySum, 1}}));
  // A history sum needs a Count of at least 2; with 1 the result is 0 and not the last output.
  EXPECT_EQ(*Run(0).back(), 0);
  // Any other field: the nested definition's last output.
  Define(0, MakeDef("LAST", "X*2", {{105, 0, 10}}));
  EXPECT_EQ(*Run(0).back(), 24);
  // Count -10 of a nested definition is its history length.
  Define(6, MakeDef("AVGH", "X", {{kFuncAverage, kFieldClose, kCountP1OrHistory}}));
  Define(0, MakeDef("OUTER", "X", {{106, 0, 3}}));
  // The slot's Count 3 becomes the nested history length and wins over P1 = 50: the average is
  // (10+11+12)/3 = 11. Averaging 50 bars would give 116/50 = 2.32.
  EXPECT_EQ(*Run(0, 50).back(), 11);
}

// The windows as the plain reading of their rule computes them at bar `top`: the values
// at 0 .. count-1 bars back, bars before the first reading the first again.
struct TPlainWindows {
  // Held by reference, so the vector must outlive the struct. It must not be empty either, since
  // values[0] stands in for the bars before the first.
  const std::vector<TMDFloat>& values;
  TMDFloat At(int64_t top, int64_t k) const { return values[static_cast<size_t>(std::max<int64_t>(top - k, 0))]; }
  // Adds the real bars one by one and the repeats of the first value by multiplication, so a count
  // of INT_MAX does not loop two billion times. Closes 1, 2 at bar 1 with count 4 give 2 + 1 + 2*1
  // = 5.
  TMDFloat Sum(int64_t top, int64_t count) const {
    TMDFloat sum = 0;
    for (int64_t k = 0; k < std::min(count, top + 1); ++k) sum += At(top, k);
    return sum + static_cast<TMDFloat>(count - std::min(count, top + 1)) * values[0];
  }
  // Needs a count of at least 1, because averages and variance divide by it.
  TMDFloat Value(int32_t func, int64_t top, int64_t count) const {
    switch (func) {
      case kFuncSum: return Sum(top, count);
      case kFuncAverage: return Sum(top, count) / static_cast<TMDFloat>(count);
      case kFuncHighest:
      case kFuncLowest: {
        // Repeats of the first value need no look here: whenever the window reaches past bar 0,
        // the loop has already compared that value.
        TMDFloat best = At(top, 0);
        for (int64_t k = 1; k < std::min(count, top + 1); ++k)
          best = func == kFuncHighest ? std::max(best, At(top, k)) : std::min(best, At(top, k));
        return best;
      }
      // Any other code is taken as the variance, which stays a sum of squared deviations and is
      // not divided by the count.
      default: {
        const TMDFloat mean = Sum(top, count) / static_cast<TMDFloat>(count);
        TMDFloat squares = 0;
        for (int64_t k = 0; k < std::min(count, top + 1); ++k) squares += (At(top, k) - mean) * (At(top, k) - mean);
        return squares + static_cast<TMDFloat>(count - std::min(count, top + 1)) * (values[0] - mean) * (values[0] - mean);
      }
    }
  }
  // The sum of the window's magnitudes, for a relative tolerance of its sums.
  TMDFloat Magnitude(int64_t top, int64_t count) const {
    // Magnitudes are used because positive and negative values can cancel: a window summing to
    // nearly 0 would otherwise get almost no tolerance although its rounding comes from large
    // terms.
    TMDFloat sum = 0;
    for (int64_t k = 0; k < std::min(count, top + 1); ++k) sum += std::abs(At(top, k));
    return sum + static_cast<TMDFloat>(count - std::min(count, top + 1)) * std::abs(values[0]);
  }
  // The sum of squared deviations of whole numbers, exactly: (n Q - S^2) / n.
  TMDFloat ExactSquares(int64_t top, int64_t count) const {
    // 128 bits hold the largest case: a count near 2^31 and values up to 2e9 keep both products
    // below 2^127. The subtraction happens in integers, so nothing is lost when the two nearly
    // cancel. For 1, 2, 3: (3*14 - 6*6) / 3 = 2.
    __int128 sum = 0, squares = 0;
    const int64_t distinct = std::min(count, top + 1);
    for (int64_t k = 0; k < distinct; ++k) {
      // The cast drops fractions, so this reference fits whole-number closes and not the X/7
      // values.
      const auto v = static_cast<__int128>(At(top, k));
      sum += v;
      squares += v * v;
    }
    const auto first = static_cast<__int128>(values[0]);
    sum += (count - distinct) * first;
    squares += (count - distinct) * first * first;
    return static_cast<TMDFloat>(count * squares - sum * sum) / static_cast<TMDFloat>(count);
  }
};

// Makes closes in -range..range from a fixed seed, so a failure repeats with the same data. The
// generator relies on unsigned arithmetic wrapping round.
std::vector<channel::TBarRecord> RandomBars(int count, int range, uint32_t seed) {
  std::vector<channel::TBarRecord> bars;
  for (int i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    // The remainder can exceed what an int holds (up to 4e9 for a range of 2e9), so it is widened
    // to 64 bits before the range is taken off.
    const int close = static_cast<int>(static_cast<int64_t>(seed % (2 * static_cast<uint32_t>(range) + 1)) - range);
    bars.push_back(MakeBar(20200101 + i, close, close, close, close));
  }
  return bars;
}

TEST_F(MyParserTest, WindowsMatchTheirPlainReadingAtEveryBar) {
  // Bar fields are whole numbers, where sums, averages, highs and lows must come out
  // bit for bit as the plain loops give them; the nested outputs X/7 are not, where the
  // sums and the variance may differ by rounding only.
  const std::vector<channel::TBarRecord> bars = RandomBars(400, 2'000'000'000, 7);
  ch::SetChartBars(bars);
  std::vector<TMDFloat> closes, sevenths;
  for (const auto& bar : bars) {
    closes.push_back(bar.ClosePrice);
    sevenths.push_back(static_cast<TMDFloat>(bar.ClosePrice) / 7);
  }
  // Entry 7 is what Field 107 names in the nested cases below.
  Define(7, MakeDef("SEVENTH", "X/7", {{kFuncValue, kFieldClose, 0}}));
  const int32_t funcs[] = {kFuncSum, kFuncAverage, kFuncHighest, kFuncLowest, kFuncVariance};
  // 399, 400 and 401 lie around the number of bars, where the window just stops or just starts
  // needing repeats of bar 0; 5000 and INT_MAX consist mostly of repeats.
  const int32_t counts[] = {1, 2, 5, 37, 399, 400, 401, 5000, INT_MAX};
  for (int32_t func : funcs) {
    for (int32_t count : counts) {
      for (bool nested : {false, true}) {
        SCOPED_TRACE(testing::Message() << "Func " << func << " Count " << count << (nested ? " nested" : ""));
        if (nested)
          Define(0, MakeDef("W", "D", {{}, {}, {}, {}, {}, {func, 107, count}}));
        else
          Define(0, MakeDef("W", "X", {{func, kFieldClose, count}}));
        // Both vectors are named objects of one type, so the conditional yields one of them by
        // reference and no copy is made.
        const TPlainWindows plain{nested ? sevenths : closes};
        const auto out = Run(0);
        ASSERT_EQ(out.size(), bars.size());
        for (int64_t b = 0; b < static_cast<int64_t>(out.size()); ++b) {
          ASSERT_TRUE(out[static_cast<size_t>(b)].has_value()) << "bar " << b;
          const TMDFloat got = *out[static_cast<size_t>(b)];
          const TMDFloat want = plain.Value(func, b, count);
          // Highs and lows pick one of the stored values, so they must match exactly even for the
          // X/7 outputs; sums and averages must do so for whole numbers.
          if (func == kFuncHighest || func == kFuncLowest || (!nested && func != kFuncVariance)) {
            ASSERT_EQ(got, want) << "bar " << b;
          } else if (func == kFuncVariance) {
            // For whole numbers the plain loop itself rounds through its mean, so the integer
            // formula is the reference and the tolerance can be tighter.
            const TMDFloat exact = nested ? want : plain.ExactSquares(b, count);
            // The floor of 1 keeps a usable tolerance where the variance is 0, as it is for Count
            // 1.
            ASSERT_LE(std::abs(got - exact), (nested ? 1e-12L : 1e-15L) * std::max<TMDFloat>(exact, 1)) << "bar " << b;
          } else {
            // An average is a sum divided by the count, so its allowed error shrinks by the same
            // factor.
            const TMDFloat scale = plain.Magnitude(b, count) / (func == kFuncAverage ? count : 1);
            ASSERT_LE(std::abs(got - want), 1e-15L * scale) << "bar " << b;
          }
        }
      }
    }
  }
}

TEST_F(MyParserTest, WholeNumberWindowSumsDoNotDriftOverLongRuns) {
  // The sums of whole-number windows are kept by adding the value that enters and taking
  // out the one that leaves. Over a long run of closes that swing across the whole range
  // of the field, with small ones among them, every bar must still give the exact sum of
  // its window (counted here in 64-bit integers from running totals).
  constexpr int kBars = 60'000;
  std::vector<channel::TBarRecord> bars;
  for (int i = 0; i < kBars; ++i) {
    // Four bars in five alternate near +2e9 and -2e9, and the fifth is a small number from -3 to
    // 3. A sum that lost low digits while large values passed through would show it on the small
    // ones.
    const int close = i % 5 == 4 ? i % 7 - 3 : (i % 2 == 0 ? 2'000'000'000 - i % 3 : -2'000'000'000 + i % 11);
    bars.push_back(MakeBar(20200101 + i, close, close, close, close));
  }
  ch::SetChartBars(bars);
  std::vector<int64_t> totals(kBars + 1, 0);  // totals[b] = sum of closes before bar b
  for (int i = 0; i < kBars; ++i) totals[static_cast<size_t>(i) + 1] = totals[static_cast<size_t>(i)] + bars[static_cast<size_t>(i)].ClosePrice;
  // With 59,999 the window keeps bar 0 until the very last bar, so a value leaves it just once;
  // with 2 a value leaves at nearly every step.
  for (int32_t count : {2, 3, 5, 1000, 59'999}) {
    for (int32_t func : {kFuncSum, kFuncAverage}) {
      SCOPED_TRACE(testing::Message() << "Func " << func << " Count " << count);
      Define(0, MakeDef("W", "X", {{func, kFieldClose, count}}));
      const auto out = Run(0);
      ASSERT_EQ(out.size(), bars.size());
      for (int64_t b = 0; b < kBars; ++b) {
        // For count 5 at bar 1, distinct is 2: totals[2] - totals[0] gives the two real closes,
        // and three more copies of bar 0 are added.
        const int64_t distinct = std::min<int64_t>(count, b + 1);
        const int64_t sum = totals[static_cast<size_t>(b) + 1] - totals[static_cast<size_t>(b + 1 - distinct)] +
                            (count - distinct) * int64_t{bars[0].ClosePrice};
        const TMDFloat want = func == kFuncSum ? static_cast<TMDFloat>(sum) : static_cast<TMDFloat>(sum) / count;
        ASSERT_EQ(*out[static_cast<size_t>(b)], want) << "bar " << b;
      }
    }
  }
}

TEST_F(MyParserTest, WindowsReadAfreshWhenTheirTablesChange) {
  // A window carried from bar to bar keeps the values it has read; when the table under
  // it changes between two bars, the next bar must read the new table's window.
  const std::vector<int> closesA = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const std::vector<int> closesB = {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200};
  auto barsOf = [](const std::vector<int>& closes) {
    std::vector<channel::TBarRecord> bars;
    for (size_t i = 0; i < closes.size(); ++i) bars.push_back(MakeBar(20200101 + static_cast<int>(i), closes[i], closes[i], closes[i], closes[i]));
    return bars;
  };
  // One intraday record with last price 7, kept as raw bytes because the records table is a byte
  // string. Three of them add up to the expected 21.
  ch::TTickRecord tick{};
  tick.TickLast = 7;
  const std::string ticks(reinterpret_cast<const char*>(&tick), sizeof tick);
  struct Case {
    const char* What;
    int32_t Field;
    std::function<void()> Before;  // the tables the first ten bars read
    std::function<void()> Change;  // what changes before bar 10
    TMDFloat Expected;             // the sum of the three bars up to bar 10 after the change
  };
  // The window covers bars 8, 9 and 10. Keeping the values read from closesA would give 9 + 10 +
  // 1100 = 1119 instead of 3000. ComparisonIndex counts from 1, so index 2 selects
  // ComparisonBars[1]. The intraday case adds eleven records so that bar 10 has one of its own.
  const Case cases[] = {
      {"another bar table", kFieldClose, [&] { ch::SetChartBars(barsOf(closesA)); }, [&] { ch::SetChartBars(barsOf(closesB)); }, 900 + 1000 + 1100},
      {"into comparison mode", kFieldClose, [&] { ch::SetChartBars(barsOf(closesA)); ch::ComparisonBars[1] = barsOf(closesB); },
       [&] { ch::ComparisonMode = true; ch::ComparisonIndex = 2; }, 900 + 1000 + 1100},
      {"another comparison instrument", kFieldClose,
       [&] { ch::ComparisonMode = true; ch::ComparisonIndex = 1; ch::ComparisonBars[0] = barsOf(closesA); ch::ComparisonBars[1] = barsOf(closesB); },
       [&] { ch::ComparisonIndex = 2; }, 900 + 1000 + 1100},
      {"intraday records arrive", kFieldIntradayLast, [&] { ch::SetChartBars(barsOf(closesA)); },
       [&] { for (int i = 0; i < 11; ++i) ch::IntradayRecords += ticks; }, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // The previous case may have left comparison mode on or records behind, and the intraday
    // Change appends to what is there, so these are reset before Before fills its tables.
    ch::ComparisonMode = false;
    ch::ComparisonIndex = 0;
    ch::IntradayRecords.clear();
    c.Before();
    Define(0, MakeDef("S", "X", {{kFuncSum, c.Field, 3}}));
    // Run cannot be used here: the tables have to change between two bars of the same parser,
    // while its carried window is alive.
    TSeries series;
    TPoints& line = series.Add();
    line.SetDefIndex(0);
    TSeriesUpdate update(series);
    for (int b = 0; b < 10; ++b) {
      line.CurrentBar = b;
      ASSERT_TRUE(line.Parser->EvaluateBar(line));
    }
    c.Change();
    line.CurrentBar = 10;
    ASSERT_TRUE(line.Parser->EvaluateBar(line));
    EXPECT_EQ(line.Parser->GetResult(), c.Expected);
  }
  // Mode, index and records are globals that outlive the local series, so they are put back by
  // hand.
  ch::ComparisonMode = false;
  ch::ComparisonIndex = 0;
  ch::IntradayRecords.clear();
}

TEST_F(MyParserTest, WindowsReadAboutOneValuePerBarWhateverTheirLength) {
  // Six window slots of 1,000 bars over 3,000 bars: each reads the bar that enters it,
  // not the whole window again.
  ch::SetChartBars(RandomBars(3000, 1000, 3));
  // The last slot asks for 5000 bars of 3000, so its window grows to the end and never drops a
  // bar.
  Define(0, MakeDef("SIX", "X+Y+A+B+C+D",
                    {{kFuncAverage, kFieldClose, 1000}, {kFuncHighest, kFieldHigh, 1000}, {kFuncLowest, kFieldLow, 1000},
                     {kFuncVariance, kFieldClose, 1000}, {kFuncSum, kFieldVolume, 1000}, {kFuncSum, kFieldOpen, 5000}}));
  TSeries series;
  TPoints& line = series.Add();
  line.SetDefIndex(0);
  TSeriesUpdate update(series);
  for (int b = 0; b < 3000; ++b) {
    line.CurrentBar = b;
    ASSERT_TRUE(line.Parser->EvaluateBar(line));
  }
  // The limit is 54,000 reads. Reading the window again at each bar would take 2,500,500 for one
  // 1,000-bar slot alone. The check stands before the jumps below, which have to read windows
  // again.
  EXPECT_LE(line.Parser->ValuesRead(), 3u * 6 * 3000);
  // Evaluating out of order reads the window afresh and still gives its value.
  line.CurrentBar = 10;
  ASSERT_TRUE(line.Parser->EvaluateBar(line));
  // Bar 10 is reached twice from bar 2999, and both visits must agree, so nothing of the later
  // window may remain in it.
  const TMDFloat atTen = line.Parser->GetResult();
  line.CurrentBar = 2999;
  ASSERT_TRUE(line.Parser->EvaluateBar(line));
  line.CurrentBar = 10;
  ASSERT_TRUE(line.Parser->EvaluateBar(line));
  EXPECT_EQ(line.Parser->GetResult(), atTen);
}

TEST_F(MyParserTest, HistorySumsMatchTheirPlainReading) {
  const std::vector<channel::TBarRecord> bars = RandomBars(300, 1'000'000, 11);
  ch::SetChartBars(bars);
  Define(5, MakeDef("CLOSE", "X", {{kFuncValue, kFieldClose, 0}}));
  Define(6, MakeDef("SEVENTH", "X/7", {{kFuncValue, kFieldClose, 0}}));
  // 0 and 1 lie below the smallest length that sums anything, while 300 and 301 sit at and just
  // past the number of bars.
  for (int32_t count : {0, 1, 2, 3, 50, 300, 301, INT_MAX}) {
    for (int def : {5, 6}) {
      SCOPED_TRACE(testing::Message() << "Count " << count << " definition " << def);
      Define(0, MakeDef("H", "X", {{100 + def, kModeHistorySum, count}}));
      const auto out = Run(0);
      for (size_t b = 0; b < bars.size(); ++b) {
        TMDFloat want = 0, scale = 1;
        // Sums the outputs that exist, up to `count` of them, without repeating bar 0. Counts
        // below 2 skip the loop and leave 0 as the expected result.
        for (size_t k = 0; count >= 2 && k < std::min<size_t>(static_cast<size_t>(count), b + 1); ++k) {
          // Entry 5 yields whole numbers and is compared exactly; entry 6 yields sevenths and gets
          // a tolerance relative to the summed magnitudes.
          const TMDFloat v = def == 5 ? TMDFloat(bars[b - k].ClosePrice) : TMDFloat(bars[b - k].ClosePrice) / 7;
          want += v;
          scale += std::abs(v);
        }
        ASSERT_TRUE(out[b].has_value());
        if (def == 5)
          ASSERT_EQ(*out[b], want) << "bar " << b;
        else
          ASSERT_LE(std::abs(*out[b] - want), 1e-15L * scale) << "bar " << b;
      }
    }
  }
}

TEST_F(MyParserTest, SlotDReadsTheNestedOutputCells) {
  ch::SetChartBars(BarsOfCloses({1, 2, 4, 8}));
  Define(7, MakeDef("CLOSE", "X", {{kFuncValue, kFieldClose, 0}}));
  // The five empty slots are there to reach D, the sixth. Here Field, not Func, names the nested
  // entry, and Func then runs over the cells its outputs are stored in.
  Define(0, MakeDef("PAIR", "D", {{}, {}, {}, {}, {}, {kFuncSum, 107, 2}}));
  const auto out = Run(0);
  EXPECT_EQ(*out[0], 2);   // bar 0 twice
  EXPECT_EQ(*out[1], 3);
  EXPECT_EQ(*out[3], 12);
  EXPECT_EQ(ch::NestedOutput[3], 8);
  // Field 255 on slot D is definition 155 as well.
  Define(155, MakeDef("CLOSE", "X", {{kFuncValue, kFieldClose, 0}}));
  // One bar before the last is bar 2, whose close is 4.
  Define(0, MakeDef("PREV", "D", {{}, {}, {}, {}, {}, {kFuncPrevious, kFieldNestedOutput, 1}}));
  EXPECT_EQ(*Run(0).back(), 4);
}

TEST_F(MyParserTest, NestedOutputGrowsWithTheBarsOfAComparisonChart) {
  ch::SetChartBars(BarsOfCloses({1, 2}));
  ch::ComparisonMode = true;
  ch::ComparisonIndex = 1;
  ch::ComparisonBars[0] = BarsOfCloses({1, 2, 3, 4, 5, 6, 7});
  Define(7, MakeDef("CLOSE", "X", {{kFuncValue, kFieldClose, 0}}));
  Define(0, MakeDef("N", "D+X", {{kFuncValue, kFieldClose, 0}, {}, {}, {}, {}, {kFuncValue, 107, 0}}));
  // Seven bars are asked for although the main table has two, so the cells must grow beyond the
  // main chart's length.
  const auto out = Run(0, 0, 0, 0, 7);
  ASSERT_GE(ch::NestedOutput.size(), 7u);
  // The nested output is still stored in comparison mode even though D reads as 0; if D read this
  // cell, the line below would see 14.
  EXPECT_EQ(ch::NestedOutput[6], 7);
  EXPECT_EQ(*out[6], 7);  // Field 255 gives 0 in comparison mode; X is the comparison close
}

TEST_F(MyParserTest, IntradayFieldsReadTheRecordOfTheBarIndex) {
  ch::SetChartBars(BarsOfCloses({1, 2, 3, 4}));
  // Record i belongs to bar i. Three records for four bars leave the last bar without one.
  for (int i = 0; i < 3; ++i) {
    ch::TTickRecord r{};
    r.TickLast = 100 + i;
    r.TickVolume = 200 + i;
    r.TickOI = 300 + i;
    ch::IntradayRecords += std::string(reinterpret_cast<const char*>(&r), sizeof(r));
  }
  ch::IntradayRecords += "tail";  // a partial record is no record
  // The factors keep the three fields apart: bar 1 gives 301,201,101.
  Define(0, MakeDef("I", "X+Y*1000+A*1000000",
                    {{kFuncValue, kFieldIntradayLast, 0}, {kFuncValue, kFieldIntradayVolume, 0},
                     {kFuncValue, kFieldIntradayOpenInterest, 0}}));
  const auto out = Run(0);
  EXPECT_EQ(*out[1], 101 + 201 * 1000 + 301 * 1000000);
  EXPECT_EQ(*out[3], 0);  // no record 3
  // The records are still in place, but in comparison mode the intraday fields give 0.
  ch::ComparisonMode = true;
  ch::ComparisonBars[0] = BarsOfCloses({1, 2});
  EXPECT_EQ(*Run(0, 0, 0, 0, 2)[1], 0);
}

TEST_F(MyParserTest, AFailedComputationIsNoResult) {
  ch::SetChartBars(BarsOfCloses({1, 0, 1, 2}));
  // By bar: 0+1/1 = 1, then 1/0 fails, then 1+1/1 = 2, then 2+1/2 = 2.5. The failed bar leaves T
  // untouched.
  Define(0, MakeDef("INV", "T+1/X", {{kFuncValue, kFieldClose, 0}}));
  const auto out = Run(0);
  EXPECT_EQ(*out[0], 1);
  EXPECT_FALSE(out[1].has_value());
  EXPECT_EQ(*out[2], 2);  // T is the output of bar 0
  EXPECT_EQ(*out[3], 2.5);
  // On a chart the failed bar has no point.
  TEasyGraph chart;
  TPoints& line = chart.Series.Add();
  line.SetDefIndex(0);
  chart.CalcKLineLines();
  ASSERT_EQ(line.Count(), 3);
  // After a failed bar the point number and the bar number part ways: point 1 carries X = 2, the
  // bar it was computed at.
  EXPECT_EQ(line.GetPoint(1).X, 2);
  EXPECT_EQ(line.GetPoint(1).Value, 2);
}

TEST_F(MyParserTest, ChartComputedFormulaBindsNothing) {
  ch::SetChartBars(BarsOfCloses({5, 6}));
  // The second slot's Func 100 names entry 0 itself, which would be refused as a cycle in an
  // ordinary formula. Loading succeeds here because a chart-computed formula binds no nested
  // parsers.
  Define(0, MakeDef("SAR", ":SAR", {{kFuncValue, kFieldClose, 0}, {100, 0, 0}}));
  TMyParser parser;
  parser.LoadDefinition(ch::IndicatorDefs[0], 0);
  EXPECT_TRUE(IsChartComputed(parser.Definition()));
  for (const auto& child : parser.Children) EXPECT_EQ(child, nullptr);
  // Evaluating such a definition bar by bar succeeds with 0, so dereferencing the optional is
  // valid.
  EXPECT_EQ(*Run(0).back(), 0);
}

TEST_F(MyParserTest, DefinitionsThatReachThemselvesAreRefused) {
  struct Case {
    const char* What;
    std::vector<std::pair<int, ch::TIndicatorDef>> Defs;
    int Top;
  };
  // A reference counts even when the formula does not use its slot: the third case runs just X,
  // yet Y's Field 100 is enough for refusal. In the last case entry 0 is not part of the loop;
  // entry 1 names itself below it.
  const Case cases[] = {
      {"own Func", {{0, MakeDef("A", "X", {{100, 0, 1}})}}, 0},
      {"through another", {{0, MakeDef("A", "X", {{101, 0, 1}})}, {1, MakeDef("B", "X", {{102, 0, 1}})},
                           {2, MakeDef("C", "X", {{100, 0, 1}})}}, 0},
      {"Field of an unrun slot", {{0, MakeDef("A", "X", {{}, {kFuncValue, 100, 1}})}}, 0},
      {"entry 155 by Field 255", {{155, MakeDef("N", "D", {{}, {}, {}, {}, {}, {kFuncValue, kFieldNestedOutput, 1}})}}, 155},
      {"a cycle below the top", {{0, MakeDef("A", "X", {{101, 0, 1}})}, {1, MakeDef("B", "X", {{101, 0, 1}})}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Empties the table so that entries of an earlier case cannot add references to this one.
    ch::IndicatorDefs = {};
    for (const auto& [index, def] : c.Defs) Define(index, def);
    TMyParser parser;
    EXPECT_THROW(parser.LoadDefinition(ch::IndicatorDefs[static_cast<size_t>(c.Top)], c.Top),
                 EIndicatorDefinitionError);
  }
  // A definition used twice without a cycle is fine.
  ch::IndicatorDefs = {};
  Define(1, MakeDef("B", "X", {{kFuncValue, kFieldClose, 0}}));
  // Both slots name entry 1, but neither path comes back to an entry already on it. Refusing any
  // entry seen before would wrongly reject this.
  Define(0, MakeDef("A", "X+Y", {{101, 0, 1}, {101, 0, 1}}));
  TMyParser parser;
  EXPECT_NO_THROW(parser.LoadDefinition(ch::IndicatorDefs[0], 0));
}

TEST_F(MyParserTest, ATreeOfDefinitionsTooLargeToBuildIsRefused) {
  // Each level names the next one six times: 6^20 evaluators.
  for (int i = 0; i < 20; ++i) {
    // Each entry names a higher one, so there is no cycle and the refusal has to come from the
    // size of the tree. It must also come early: 6^20 is about 3.7e15 evaluators.
    const int next = 100 + i + 1;
    Define(i, MakeDef("W", "X", {{next, 0, 1}, {next, 0, 1}, {next, 0, 1}, {next, 0, 1}, {next, 0, 1}, {next, 0, 1}}));
  }
  TMyParser parser;
  EXPECT_THROW(parser.LoadDefinition(ch::IndicatorDefs[0], 0), EIndicatorDefinitionError);
}

TEST_F(MyParserTest, HugeAndNegativeCountsStayWithinTheBars) {
  ch::SetChartBars(BarsOfCloses({1, 2, 3}));
  ch::IntradayRecords.assign(40, '\0');
  struct Case {
    SlotSpec Slot;
    TMDFloat Expected;  // at the last bar
  };
  // Sums of INT_MAX bars are 1+2+3 plus INT_MAX-3 repeats of the first close, 1. Count INT_MIN
  // cannot be negated in 32 bits; the bar it points to, 2 + 2^31, lies past the table and reads as
  // the last one, 3.
  const Case cases[] = {
      {{kFuncAverage, kFieldClose, INT_MAX}, (TMDFloat(6) + TMDFloat(INT_MAX) - 3) / INT_MAX},
      {{kFuncSum, kFieldClose, INT_MAX}, TMDFloat(6) + TMDFloat(INT_MAX) - 3},
      {{kFuncHighest, kFieldClose, INT_MAX}, 3},
      {{kFuncLowest, kFieldClose, 2000000000}, 1},
      {{kFuncPrevious, kFieldClose, INT_MIN}, 3},
      {{kFuncPrevious, kFieldClose, INT_MAX}, 1},
      {{kFuncPrevious, kFieldNestedOutput, INT_MIN}, 0},
      {{kFuncPrevious, kFieldIntradayLast, INT_MIN}, 0},
      {{kFuncSum, kFieldIntradayLast, INT_MAX}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "Func " << c.Slot.Func << " Field " << c.Slot.Field << " Count " << c.Slot.Count);
    Define(0, MakeDef("H", "X", {c.Slot}));
    qerno::test::MachineClock start;
    const auto out = Run(0);
    // A correct value is not enough: walking through two billion repeats one at a time would run
    // into this limit.
    EXPECT_LT(start.ElapsedMs(), 2000);
    EXPECT_NEAR(static_cast<double>(*out.back()), static_cast<double>(c.Expected), 1e-9);
  }
  // A history of billions of outputs holds only the bars evaluated.
  Define(5, MakeDef("CLOSE", "X", {{kFuncValue, kFieldClose, 0}}));
  Define(0, MakeDef("ALL", "X", {{105, kModeHistorySum, INT_MAX}}));
  // 1 + 2 + 3, with no repeats of the first output.
  EXPECT_EQ(*Run(0).back(), 6);
}

TEST_F(MyParserTest, TextsAreReadWithinTheirFields) {
  ch::SetChartBars(BarsOfCloses({1}));
  std::string formula = "X+10.";
  // The five characters "X+10." and 251 zeros fill the field completely and still mean X + 10, so
  // the close of 1 gives 11. Reading must stop at the field's size, as no terminator marks the
  // end.
  formula.resize(256, '0');  // 256 characters, no terminator
  ASSERT_EQ(formula.size(), 256u);
  ch::TIndicatorDef def = MakeDef(std::string(40, 'N'), formula, {{kFuncValue, kFieldClose, 0}});
  // Description is filled to its last byte as well, so it has no terminator either.
  std::memset(def.Description, 'D', sizeof(def.Description));
  Define(0, def);
  EXPECT_EQ(DefinitionName(def), std::string(40, 'N'));
  EXPECT_EQ(DefinitionFormula(def), formula);
  EXPECT_EQ(*Run(0)[0], 11);
}

TEST_F(MyParserTest, HistoryKeepsTheLastOutputs) {
  TMyParser parser;
  parser.Mode = kModeHistorySum;
  parser.SetHistoryLength(3);
  // The fourth value pushes out the first, as the length is 3.
  for (int v : {1, 2, 3, 4}) parser.SetValue(v);
  EXPECT_THAT(std::vector<TMDFloat>(parser.History().begin(), parser.History().end()),
              testing::ElementsAre(2, 3, 4));
  EXPECT_EQ(parser.GetResult(), 9);
  // The mode is looked at when the result is asked for, not when values are stored: the same
  // history gives 2+3+4 = 9 as a sum and 4 as the last output.
  parser.Mode = 0;
  EXPECT_EQ(parser.GetResult(), 4);
}

}  // namespace
}  // namespace qerno::charts::test

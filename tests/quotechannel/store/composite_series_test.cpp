#include "quotechannel/store/composite_series.h"

#include <gtest/gtest.h>

namespace qerno::channel {
namespace {

TBarRecord Bar(int32_t key, int32_t close, int32_t volume = 5) {
  TBarRecord b{};
  b.TimeKey = key;
  b.OpenPrice = close - 1;
  b.HighPrice = close + 2;
  b.LowPrice = close - 2;
  b.ClosePrice = close;
  b.BarVolume = volume;
  b.BarOpenInterest = 9;
  return b;
}

TEST(AlignBarSeries, SubstitutesFlatBarsWhereBHasNone) {
  std::vector<TBarRecord> a{Bar(1, 0), Bar(3, 0), Bar(4, 0), Bar(5, 0), Bar(9, 0)};
  std::vector<TBarRecord> b{Bar(2, 20), Bar(4, 40), Bar(5, 50), Bar(6, 60)};
  std::vector<TBarRecord> out;
  AlignBarSeries(a, b, out);
  ASSERT_EQ(out.size(), a.size());
  struct Expected {
    int32_t key, open, close, volume;
  } expected[] = {
      {1, 20, 20, 0},  // before B's first bar: that bar, flat
      {3, 20, 20, 0},  // a gap: the bar before, flat
      {4, 39, 40, 5},  // B's own bar
      {5, 49, 50, 5},
      {9, 60, 60, 0},  // past B's end: its last bar, flat
  };
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i].TimeKey, expected[i].key) << i;
    EXPECT_EQ(out[i].OpenPrice, expected[i].open) << i;
    EXPECT_EQ(out[i].HighPrice, i == 2 || i == 3 ? expected[i].close + 2 : expected[i].close) << i;
    EXPECT_EQ(out[i].ClosePrice, expected[i].close) << i;
    EXPECT_EQ(out[i].BarVolume, expected[i].volume) << i;
  }
  AlignBarSeries(a, {}, out);
  EXPECT_TRUE(out.empty());
  AlignBarSeries({}, b, out);
  EXPECT_TRUE(out.empty());
}

// Minute keys carry no year: across the year's end each leg's January bars meet the other's,
// read in time order, not a December bar taken for a later one.
TEST(AlignBarSeries, LegsMeetAcrossTheYearsEnd) {
  const std::vector<TBarRecord> a{Bar(12310590, 0), Bar(12310595, 0), Bar(1040240, 0), Bar(1040245, 0)};
  const std::vector<TBarRecord> b{Bar(12310595, 95), Bar(1040240, 40), Bar(1040245, 45)};
  std::vector<TBarRecord> out;
  AlignBarSeries(a, b, out);
  ASSERT_EQ(out.size(), a.size());
  const int32_t closes[] = {95, 95, 40, 45};
  const int32_t volumes[] = {0, 5, 5, 5};
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i].TimeKey, a[i].TimeKey) << i;
    EXPECT_EQ(out[i].ClosePrice, closes[i]) << i;
    EXPECT_EQ(out[i].BarVolume, volumes[i]) << i;
  }
}

TEST(AlignMinuteSeries, SubstituteKeepsOnlyItsPrice) {
  TTickRecord m{};
  m.AxisMinute = 10;
  m.TickVolume = 4;
  m.TickOI = 3;
  m.TickLast = 77;
  m.BidOffset = 2;
  TTickRecord a1{}, a2{};
  a1.AxisMinute = 10;
  a2.AxisMinute = 12;
  std::vector<TTickRecord> out;
  AlignMinuteSeries({a1, a2}, {m}, out);
  ASSERT_EQ(out.size(), 2u);
  const TTickRecord same = out[0], substitute = out[1];
  EXPECT_EQ(static_cast<int>(same.TickVolume), 4);
  EXPECT_EQ(static_cast<int>(substitute.AxisMinute), 12);
  EXPECT_EQ(static_cast<int>(substitute.TickLast), 77);
  EXPECT_EQ(static_cast<int>(substitute.TickVolume), 0);
  EXPECT_EQ(static_cast<int>(substitute.TickOI), 0);
  EXPECT_EQ(static_cast<int>(substitute.BidOffset), 0);
}

}  // namespace
}  // namespace qerno::channel

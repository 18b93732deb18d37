#include "quotechannel/store/running_bar.h"

#include <gtest/gtest.h>

#include <vector>

#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"

namespace qerno::channel {
namespace {

constexpr int kCode = 7;
// Thursday's trading day: its night on Wednesday's evening.
constexpr int32_t kThursday = 20261217;

struct TSpanTrade {
  int hhmm;
  int32_t total;  // the day's volume after it
  int32_t price;
};

class RunningBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedEntry_ = CodeTable[kCode];
    // A night instrument: 09:00-15:00 and 21:00-01:00.
    TCodeEntry& e = CodeTable[kCode];
    e.OpenMinute = TradeMinuteOfClock(9, 0);
    e.BreakStartMinute = TradeMinuteOfClock(15, 0);
    e.BreakEndMinute = TradeMinuteOfClock(21, 0);
    e.CloseMinute = TradeMinuteOfClock(1, 0);
  }
  void TearDown() override {
    CodeTable[kCode] = savedEntry_;
    SetChartBars({});
  }

  static std::string Trades(const std::vector<TSpanTrade>& trades) {
    std::vector<TTickRecord> records;
    for (const TSpanTrade& t : trades) {
      TTickRecord r{};
      r.AxisMinute = TradeMinuteOfClock(t.hhmm / 100, t.hhmm % 100);
      r.TickVolume = t.total;
      r.TickOI = 500 + t.total;
      r.TickLast = t.price;
      records.push_back(r);
    }
    return RecordsToBytes(records);
  }
  // A compact key of a clock time of Thursday's trading day.
  static int32_t Key(int hhmm) {
    const int minute = TradeMinuteOfClock(hhmm / 100, hhmm % 100);
    return BarKeyOf(TBarKeyForm::CompactTime, minute >= kEveningTradeMinute ? 20261216 : kThursday, minute);
  }
  static TBarRecord Bar(int hhmm, int32_t open, int32_t high, int32_t low, int32_t close, int32_t volume,
                        int32_t reserved = 0) {
    TBarRecord b{};
    b.TimeKey = Key(hhmm);
    b.OpenPrice = open;
    b.HighPrice = high;
    b.LowPrice = low;
    b.ClosePrice = close;
    b.BarVolume = volume;
    b.Reserved = reserved;
    return b;
  }

  TCodeEntry savedEntry_{};
};

// The night's auction at 20:59 and its first minutes: the span of 21:00 holds the auction.
const std::vector<TSpanTrade> kNight = {
    {2059, 25, 106}, {2100, 60, 108}, {2100, 123, 104}, {2101, 150, 107}, {2101, 183, 105},
};

// The bar of the span that holds the day's last trade: its trades' prices, the day's total
// at its start, and what traded in it, the auction in the night's first span.
TEST_F(RunningBarTest, TheLastSpansBarOfTheDaysTrades) {
  struct Case {
    const char* what;
    std::vector<TSpanTrade> trades;
    int periodMinutes;
    TBarRecord expected;
  } const cases[] = {
      {"the night's first 5 minutes", kNight, 5, Bar(2100, 106, 108, 104, 105, 183, 0)},
      {"its last minute", kNight, 1, Bar(2101, 107, 107, 105, 105, 60, 123)},
      {"the morning's first 15 minutes, after the night",
       {{2355, 1290, 100}, {59, 1303, 99}, {900, 1425, 101}, {901, 1480, 103}, {902, 1500, 98}},
       15,
       Bar(900, 101, 103, 98, 98, 197, 1303)},
      {"after midnight", {{2355, 1290, 100}, {5, 1303, 99}, {7, 1320, 97}}, 5, Bar(5, 99, 99, 97, 97, 30, 1290)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto bar = LastPeriodBarOfTrades(kCode, kThursday, Trades(c.trades), c.periodMinutes, TBarKeyForm::CompactTime);
    ASSERT_TRUE(bar.has_value());
    EXPECT_EQ(bar->TimeKey, c.expected.TimeKey);
    EXPECT_EQ(bar->OpenPrice, c.expected.OpenPrice);
    EXPECT_EQ(bar->HighPrice, c.expected.HighPrice);
    EXPECT_EQ(bar->LowPrice, c.expected.LowPrice);
    EXPECT_EQ(bar->ClosePrice, c.expected.ClosePrice);
    EXPECT_EQ(bar->BarVolume, c.expected.BarVolume);
    EXPECT_EQ(bar->Reserved, c.expected.Reserved);
  }
  EXPECT_FALSE(LastPeriodBarOfTrades(kCode, kThursday, "", 5, TBarKeyForm::CompactTime));
  EXPECT_FALSE(LastPeriodBarOfTrades(kCode, kThursday, Trades(kNight), 0, TBarKeyForm::CompactTime));
  // Month-day-time keys: the day from 05:00 with its trading minute.
  const auto chartKey = LastPeriodBarOfTrades(kCode, kThursday, Trades(kNight), 5, TBarKeyForm::MonthDayTime);
  ASSERT_TRUE(chartKey.has_value());
  EXPECT_EQ(chartKey->TimeKey, 12160000 + TradeMinuteOfClock(21, 0));
}

// A chart made in the middle of the night's first span (the site answers whole bars only):
// its running bar is the trades', whatever the live items made of it before they came.
TEST_F(RunningBarTest, TheRunningBarCountsFromTheDaysTrades) {
  // Wednesday's last whole bar, 14:55.
  TBarRecord whole = Bar(1455, 100, 101, 99, 100, 40);
  whole.TimeKey = BarKeyOf(TBarKeyForm::CompactTime, 20261216, TradeMinuteOfClock(14, 55));
  struct Case {
    const char* what;
    std::vector<TBarRecord> bars;  // after the whole bar
    std::vector<TBarRecord> expected;
  } const cases[] = {
      // No item came yet: the trades make the bar.
      {"no item yet", {}, {Bar(2100, 106, 108, 104, 105, 183, 0)}},
      // The first item, at 21:01:30, made it: 6 lots from the day's total then, opened at
      // its price; the trades were taken after it.
      {"made by the first item", {Bar(2100, 107, 107, 107, 107, 6, 150)}, {Bar(2100, 106, 108, 104, 105, 183, 0)}},
      // Items came after the trades were taken: their total and price stand.
      {"items after the trades", {Bar(2100, 107, 109, 105, 109, 45, 150)}, {Bar(2100, 106, 109, 104, 109, 195, 0)}},
      // The next span began before the trades came: its bar stays, the night's first is
      // made whole.
      {"the next span begun",
       {Bar(2100, 107, 107, 107, 107, 6, 150), Bar(2105, 103, 103, 103, 103, 4, 183)},
       {Bar(2100, 106, 108, 104, 105, 183, 0), Bar(2105, 103, 103, 103, 103, 4, 183)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TBarRecord> bars{whole};
    bars.insert(bars.end(), c.bars.begin(), c.bars.end());
    SetChartBars(bars);
    EXPECT_TRUE(CompleteRunningBar(kCode, kThursday, Trades(kNight), 5));
    ASSERT_EQ(ChartBars.size(), c.expected.size() + 1);
    EXPECT_EQ(ChartBars.front().BarVolume, 40);
    for (size_t i = 0; i < c.expected.size(); ++i) {
      const TBarRecord& got = ChartBars[i + 1];
      const TBarRecord& want = c.expected[i];
      EXPECT_EQ(got.TimeKey, want.TimeKey) << i;
      EXPECT_EQ(got.OpenPrice, want.OpenPrice) << i;
      EXPECT_EQ(got.HighPrice, want.HighPrice) << i;
      EXPECT_EQ(got.LowPrice, want.LowPrice) << i;
      EXPECT_EQ(got.ClosePrice, want.ClosePrice) << i;
      EXPECT_EQ(got.BarVolume, want.BarVolume) << i;
      EXPECT_EQ(got.Reserved, want.Reserved) << i;
    }
    EXPECT_GE(NestedOutput.size(), ChartBars.size() + 1);
    // Made whole, the same trades change nothing.
    EXPECT_FALSE(CompleteRunningBar(kCode, kThursday, Trades(kNight), 5));
  }
  // A span before every bar held, or a chart without bars, takes nothing.
  SetChartBars({Bar(2110, 100, 100, 100, 100, 5)});
  EXPECT_FALSE(CompleteRunningBar(kCode, kThursday, Trades(kNight), 5));
  EXPECT_EQ(ChartBars.size(), 1u);
  SetChartBars({});
  EXPECT_FALSE(CompleteRunningBar(kCode, kThursday, Trades(kNight), 5));
}

}  // namespace
}  // namespace qerno::channel

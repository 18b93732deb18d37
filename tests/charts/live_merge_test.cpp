#include "charts/live_merge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "charts/chart_switches.h"
#include "charts/easy_graph.h"
#include "charts/default_library.h"
#include "charts/indicator_set.h"
#include "charts/my_parser.h"
#include "library_fixture.h"
#include "platform/date_time.h"
#include "platform/clock.h"
#include "platform/market_clock.h"
#include "quotechannel/store/apply_update.h"
#include "quotechannel/store/bar_keys.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/quote_files.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"
#include "quotechannel/store/volume_day.h"
#include "support/market_clock_for_test.h"

namespace qerno::test {}
namespace qerno::charts::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

namespace ch = qerno::channel;

class LiveMergeTest : public IndicatorTest {
 protected:
  void SetUp() override {
    IndicatorTest::SetUp();
    savedQuote_ = ch::QuoteTable[kCode];
    savedEntry_ = ch::CodeTable[kCode];
    // The server's clock stands where a test puts it.
    platform::SetMonotonicForTest([] { return int64_t{0}; });
    savedMinute_ = ch::CurrentTradeMinute;
    ch::CurrentTradeMinute = 300;  // 10:00: items of the day session unless a test says
    // The server's clock, which gives each item its trading day: a Monday's session unless
    // a test says.
    qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2024, 6, 10, 10, 0, 0, 0, 0});
    ch::ResetQuoteVolumeDays();
    ch::QuoteTable[kCode] = {};
    chart_.CodeIndex = kCode;
    chart_.DispType = kDispKLine;
    chart_.MainPic = 1;
    Week17DataHC = false;
  }
  void TearDown() override {
    platform::SetClockForTest(std::function<platform::LocalDateTime()>());
    ch::ResetQuoteVolumeDays();
    ch::QuoteTable[kCode] = savedQuote_;
    ch::CodeTable[kCode] = savedEntry_;
    ch::ResetServerClock();
    platform::SetMonotonicForTest(nullptr);
    ch::CurrentTradeMinute = savedMinute_;
    Week17DataHC = false;
    IndicatorTest::TearDown();
  }

  static void Quote(int open, int high, int low, int last, int volume) {
    ch::TQuoteRecord& q = ch::QuoteTable[kCode];
    q.Open = open;
    q.High = high;
    q.Low = low;
    q.Last = last;
    q.Volume = volume;
    q.OpenInterest = 500;
  }
  // The server's clock in the middle of a day from 05:00 to 05:00: every item's minute lies
  // in that day.
  static void TradingDay(int32_t yyyymmdd) {
    platform::TDateTime date = 0;
    ASSERT_TRUE(platform::NumberToDate(yyyymmdd, date));
    ASSERT_TRUE(ch::SetServerClock(date + 17.0 / 24));
  }
  static ch::TQuoteUpdateItem Item(int32_t value, uint16_t field = kVolumeField, uint16_t code = kCode) {
    return ch::TQuoteUpdateItem{ch::CurrentTradeMinute, code, field, value};
  }

  // An item as the packet dispatcher hands it on: the chart merges it, then the quote
  // takes its value.
  void Feed(uint16_t field, int32_t value) {
    const ch::TQuoteUpdateItem item{ch::CurrentTradeMinute, kCode, field, value};
    ApplyQuoteToLastBar(chart_, item);
    ch::ApplyQuoteUpdate(item);
  }

  // A night instrument's sessions: 09:00-15:00 and 21:00-01:00 (its break the evening's).
  static void NightSessions() {
    ch::CodeTable[kCode].OpenMinute = ch::TradeMinuteOfClock(9, 0);
    ch::CodeTable[kCode].BreakStartMinute = ch::TradeMinuteOfClock(15, 0);
    ch::CodeTable[kCode].BreakEndMinute = ch::TradeMinuteOfClock(21, 0);
    ch::CodeTable[kCode].CloseMinute = ch::TradeMinuteOfClock(1, 0);
  }

  static constexpr uint16_t kCode = 9;
  ch::TQuoteRecord savedQuote_{};
  ch::TCodeEntry savedEntry_{};
  uint16_t savedMinute_ = 0;
  TEasyGraph chart_;
};

TEST_F(LiveMergeTest, ItemsOfOtherInstrumentsChangeNothing) {
  ch::SetChartBars({MakeBar(20240603, 100, 110, 90, 105, 1000)});
  TradingDay(20240603);
  Quote(100, 120, 80, 119, 2000);
  const auto before = ch::ChartBars;
  for (uint16_t code : {uint16_t(kCode + 1), uint16_t(10001), uint16_t(65535)}) {
    EXPECT_FALSE(ApplyQuoteToLastBar(chart_, Item(2100, kVolumeField, code))) << code;
  }
  EXPECT_EQ(ch::ChartBars.back().HighPrice, before.back().HighPrice);
  EXPECT_EQ(chart_.DataChanged, 0);  // and nothing was recalculated
  // A chart of the comparison view draws its instrument's own series: the main table,
  // which another page shows, is not its to change.
  ch::ComparisonMode = true;
  ch::ComparisonBars[0] = {MakeBar(20240603, 100, 110, 90, 105, 1000)};
  chart_.Tag = 1;
  EXPECT_FALSE(ApplyQuoteToLastBar(chart_, Item(2100)));
  EXPECT_EQ(std::memcmp(ch::ChartBars.data(), before.data(), sizeof before[0]), 0);
  ch::ComparisonMode = false;
  chart_.Tag = 0;
  chart_.MainPic = 0;
  EXPECT_FALSE(ApplyQuoteToLastBar(chart_, Item(2100)));
}

TEST_F(LiveMergeTest, AnItemThatChangesNoBarRecalculatesNothing) {
  struct Case {
    const char* what;
    uint8_t period;
    int32_t periodN;
    uint16_t field;
  } cases[] = {
      {"week, last price", 1, 0, ch::kFieldLast},       {"month, bid", 2, 0, ch::kFieldBidPrice1},
      {"user days, volume", 3, 0, kVolumeField},        {"15 minutes, last price", 4, 3, ch::kFieldLast},
      {"period of 0 minutes, volume", 4, 0, kVolumeField}, {"seconds, last price", 5, 0, ch::kFieldLast},
      {"year, open interest", 6, 0, ch::kFieldOpenInterest}, {"season, last price", 7, 0, ch::kFieldLast},
  };
  TradingDay(20240610);
  ch::CurrentTradeMinute = 241;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ch::SetChartBars({MakeBar(6100240, 100, 101, 99, 100, 10)});
    chart_.PeriodType = c.period;
    chart_.PeriodN = c.periodN;
    chart_.PendingBar = {};
    chart_.DataChanged = 0;
    Quote(100, 120, 90, 104, 1000);
    EXPECT_FALSE(ApplyQuoteToLastBar(chart_, Item(1010, c.field)));
    EXPECT_EQ(chart_.DataChanged, 0);
    ASSERT_EQ(ch::ChartBars.size(), 1u);
    EXPECT_EQ(ch::ChartBars.back().HighPrice, 101);
  }

  // The day chart: an item whose quote leaves today's bar as it is changes nothing.
  chart_.PeriodType = 0;
  ch::SetChartBars({MakeBar(20240603, 100, 110, 90, 105, 1000)});
  TradingDay(20240603);
  Quote(100, 120, 80, 119, 2000);
  EXPECT_TRUE(ApplyQuoteToLastBar(chart_, Item(2100, ch::kFieldLast)));
  chart_.DataChanged = 0;
  EXPECT_FALSE(ApplyQuoteToLastBar(chart_, Item(2100, ch::kFieldLast)));
  EXPECT_EQ(chart_.DataChanged, 0);
  // A week chart merging a volume item that moves nothing: the same.
  chart_.PeriodType = 1;
  TradingDay(20240604);
  EXPECT_TRUE(ApplyQuoteToLastBar(chart_, Item(2100)));
  const ch::TBarRecord merged = ch::ChartBars.back();
  chart_.DataChanged = 0;
  EXPECT_FALSE(ApplyQuoteToLastBar(chart_, Item(2000)));
  EXPECT_EQ(std::memcmp(&ch::ChartBars.back(), &merged, sizeof merged), 0);
}

TEST_F(LiveMergeTest, DayChart) {
  struct Case {
    int32_t lastKey, tradingDay;
    bool weekends;
    size_t bars;      // afterwards
    int32_t lastHigh;  // of the last bar afterwards
  } cases[] = {
      {20240603, 20240603, false, 1, 120},  // same day: replaced by today's bar
      {20240603, 20240604, false, 2, 120},  // next day: a new bar
      // A Saturday's item is Friday's trading day's, unless weekend bars are asked for.
      {20240531, 20240601, false, 1, 120},
      {20240531, 20240601, true, 2, 120},
      {20240604, 20240603, false, 1, 110},  // older than the last bar: ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lastKey << " on " << c.tradingDay);
    ch::SetChartBars({MakeBar(c.lastKey, 100, 110, 90, 105, 1000)});
    TradingDay(c.tradingDay);
    Week17DataHC = c.weekends;
    Quote(100, 120, 80, 119, 2000);
    ApplyQuoteToLastBar(chart_, Item(2100, 5));
    EXPECT_EQ(ch::ChartBars.size(), c.bars);
    EXPECT_EQ(ch::ChartBars.back().HighPrice, c.lastHigh);
  }
}

TEST_F(LiveMergeTest, CalendarPeriodsStartANewBarWhenThePeriodChanges) {
  struct Case {
    uint8_t period;
    int32_t lastKey, tradingDay;
    size_t bars;
  } cases[] = {
      {1, 20240607, 20240610, 2},  // Friday's week, then a Monday
      {1, 20240610, 20240611, 1},  // same week: merged
      {1, 20240607, 20240612, 2},  // a Monday holiday: Wednesday starts the week
      {2, 20240531, 20240603, 2},  // June's first trading day is the 3rd
      {2, 20240603, 20240614, 1},
      {6, 20241231, 20250102, 2},
      {6, 20250102, 20250301, 1},
      {7, 20240329, 20240402, 2},
      {7, 20240402, 20240628, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.period) << ": " << c.lastKey << " on " << c.tradingDay);
    ch::SetChartBars({MakeBar(c.lastKey, 100, 110, 90, 105, 1000)});
    chart_.PeriodType = c.period;
    TradingDay(c.tradingDay);
    Quote(100, 120, 80, 119, 2000);
    EXPECT_TRUE(ApplyQuoteToLastBar(chart_, Item(2100)));
    ASSERT_EQ(ch::ChartBars.size(), c.bars);
    EXPECT_EQ(ch::ChartBars.back().HighPrice, 120);
    EXPECT_EQ(ch::ChartBars.front().TimeKey, c.lastKey);  // the old period is kept
  }
}

// Friday's night session opens Monday on the exchange, its volume counted from 0 again,
// while the program's trading date stays Friday until 05:00: the night's quotes make
// Monday's bar and never overwrite Friday's; week and month bars grow by what the night
// traded.
TEST_F(LiveMergeTest, ANightSessionsQuotesOpenTheNextTradingDaysBar) {
  NightSessions();
  struct Case {
    uint8_t period;
    ch::TBarRecord last;
    std::vector<int32_t> keys;        // afterwards
    std::vector<int32_t> volumes;
  } cases[] = {
      {0, MakeBar(20261211, 5000, 5100, 4950, 5080, 90000), {20261211, 20261214}, {90000, 420}},
      {1, MakeBar(20261207, 4900, 5100, 4900, 5080, 400000), {20261207, 20261214}, {400000, 420}},
      {2, MakeBar(20261201, 4800, 5100, 4800, 5080, 1000000), {20261201}, {1000420}},
  };
  NightSessions();
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.period));
    chart_.PeriodType = c.period;
    ch::SetChartBars({c.last});
    // Friday 21:05 at the server.
    ASSERT_TRUE(ch::SetServerClock(platform::EncodeDateTime(2026, 12, 11, 21, 5, 0, 0)));
    Quote(5000, 5100, 4950, 5080, 90000);
    ch::SetQuoteVolumeDay(kCode, 20261211);
    ch::QuoteTable[kCode].Settle = 5040;
    ch::CurrentTradeMinute = ch::TradeMinuteOfClock(21, 5);
    // The night's first trade: the new day's fields, then the trade.
    Feed(ch::kFieldOpen, 5090);
    Feed(ch::kFieldHigh, 5090);
    Feed(ch::kFieldLow, 5090);
    Feed(ch::kFieldLast, 5095);
    Feed(kVolumeField, 300);
    Feed(ch::kFieldAmount, 1528);
    // After midnight, still Friday's trading date.
    qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 12, 0, 30, 0, 0, 0});
    ch::CurrentTradeMinute = ch::TradeMinuteOfClock(0, 30);
    Feed(ch::kFieldLast, 5094);
    Feed(kVolumeField, 420);
    Feed(ch::kFieldAmount, 2139);
    std::vector<int32_t> keys, volumes;
    for (const ch::TBarRecord& bar : ch::ChartBars) {
      keys.push_back(bar.TimeKey);
      volumes.push_back(bar.BarVolume);
    }
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(volumes, c.volumes);
    // The finished day's (or period's) prices stay.
    EXPECT_EQ(ch::ChartBars.front().OpenPrice, c.last.OpenPrice);
    EXPECT_EQ(ch::ChartBars.front().LowPrice, c.last.LowPrice);
    if (c.period == 0) {
      EXPECT_EQ(ch::ChartBars.front().ClosePrice, 5080);
      EXPECT_EQ(ch::ChartBars.back().OpenPrice, 5090);
      EXPECT_EQ(ch::ChartBars.back().ClosePrice, 5094);
    }
  }
}

// A one-minute bar of a live item is the server's minute of the server's trading day: at
// midnight with the PC's clock 40 seconds off it neither lands a day early inside the
// history nor stands a day late after it.
TEST_F(LiveMergeTest, OneMinuteBarsAtMidnightFollowTheServersDay) {
  chart_.PeriodType = 5;
  SiteNewMode = false;
  IntradayPeriodUnits = 30;
  struct Case {
    const char* what;
    platform::LocalDateTime pc;
    double serverTime;
    uint16_t minute;
    std::vector<uint32_t> keys;  // afterwards
  } cases[] = {
      {"the PC still before midnight", {2026, 12, 14, 23, 59, 30, 0, 0},
       platform::EncodeDate(2026, 12, 15) + platform::EncodeTime(0, 0, 10, 0), 1140,
       {ch::CompactTimeOf(20261214, 1138), ch::CompactTimeOf(20261214, 1139), ch::CompactTimeOf(20261215, 1140)}},
      {"the PC already after midnight", {2026, 12, 15, 0, 0, 30, 0, 0},
       platform::EncodeDate(2026, 12, 14) + platform::EncodeTime(23, 59, 50, 0), 1139,
       {ch::CompactTimeOf(20261214, 1138), ch::CompactTimeOf(20261214, 1139)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::SetClockForTest(c.pc);
    ASSERT_TRUE(ch::SetServerClock(c.serverTime));
    ch::SetChartBars({MakeBar(static_cast<int32_t>(ch::CompactTimeOf(20261214, 1138)), 100, 100, 100, 100, 10),
                      MakeBar(static_cast<int32_t>(ch::CompactTimeOf(20261214, 1139)), 100, 101, 99, 100, 10)});
    Quote(100, 120, 90, 104, 1000);
    ch::CurrentTradeMinute = c.minute;
    ASSERT_TRUE(ApplyQuoteToLastBar(chart_, Item(1012)));
    std::vector<uint32_t> keys;
    for (const ch::TBarRecord& bar : ch::ChartBars) keys.push_back(static_cast<uint32_t>(bar.TimeKey));
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(ch::ChartBars.back().ClosePrice, 104);
  }
}

TEST_F(LiveMergeTest, MergedVolumeGrowsByWhatEachItemTraded) {
  ch::SetChartBars({MakeBar(20240601, 100, 110, 90, 105, 5000)});
  chart_.PeriodType = 2;
  TradingDay(20240614);
  Quote(100, 120, 95, 119, 100);
  ApplyQuoteToLastBar(chart_, Item(100));
  const int32_t first = ch::ChartBars.back().BarVolume;
  ch::QuoteTable[kCode].Volume = 100;
  ApplyQuoteToLastBar(chart_, Item(130));
  EXPECT_EQ(ch::ChartBars.back().BarVolume, first + 30);
  // Amounts are settlement x volume in 64 bits, kept within the field.
  ch::QuoteTable[kCode].Settle = 2'000'000;
  ApplyQuoteToLastBar(chart_, Item(1'000'000));
  EXPECT_EQ(ch::ChartBars.back().BarAmount, INT32_MAX);
}

// The bar grows by the lots the item traded, whatever the day's bar holds; nothing is taken
// off it.
TEST(MergeDayIntoBar, TheBarGrowsByTheLotsTraded) {
  const ch::TBarRecord last = MakeBar(20261201, 100, 110, 90, 105, 100000);
  const ch::TBarRecord today = MakeBar(20261211, 100, 110, 90, 105, 90000);
  EXPECT_EQ(MergeDayIntoBar(last, today, 30).BarVolume, 100030);
  EXPECT_EQ(MergeDayIntoBar(last, today, 0).BarVolume, 100000);
  EXPECT_EQ(MergeDayIntoBar(last, today, -10).BarVolume, 100000);
}

TEST(MergeDayIntoBar, AQuoteWithoutPricesYetKeepsTheBarsLow) {
  const ch::TBarRecord last = MakeBar(20240603, 100, 110, 90, 105, 1000);
  struct Case {
    int32_t todayLow;
    int32_t low;
  } cases[] = {{0, 90}, {95, 90}, {80, 80}};
  for (const Case& c : cases) {
    const ch::TBarRecord today = MakeBar(20240614, 100, 120, c.todayLow, 119, 300);
    EXPECT_EQ(MergeDayIntoBar(last, today, 50).LowPrice, c.low) << c.todayLow;
  }
  // Volume: the bar's own plus what the item traded.
  EXPECT_EQ(MergeDayIntoBar(last, MakeBar(20240614, 100, 120, 95, 119, 300), 50).BarVolume, 1050);
}

TEST_F(LiveMergeTest, NestedOutputGrowsWithTheBars) {
  ch::SetChartBars({MakeBar(20240603, 100, 110, 90, 105, 1000)});
  Quote(100, 120, 80, 119, 2000);
  for (int32_t day : {20240604, 20240605, 20240606}) {
    TradingDay(day);
    ApplyQuoteToLastBar(chart_, Item(2100, 5));
    EXPECT_EQ(ch::NestedOutput.size(), ch::ChartBars.size() + 1);
  }
  EXPECT_EQ(ch::ChartBars.size(), 4u);
}

TEST_F(LiveMergeTest, FiveMinuteMultiples) {
  TradingDay(20240610);
  chart_.PeriodType = 4;
  chart_.PeriodN = 3;  // 15 minutes
  // Minutes 240..254 are one bar; 255 starts the next.
  ch::SetChartBars({MakeBar(6100225, 100, 100, 100, 100, 10), MakeBar(6100240, 100, 101, 99, 100, 10)});
  Quote(100, 120, 90, 104, 1000);
  ch::CurrentTradeMinute = 254;
  ApplyQuoteToLastBar(chart_, Item(1010));
  ASSERT_EQ(ch::ChartBars.size(), 2u);
  EXPECT_EQ(ch::ChartBars.back().HighPrice, 104);
  EXPECT_EQ(ch::ChartBars.back().ClosePrice, 104);
  ch::CurrentTradeMinute = 255;
  ApplyQuoteToLastBar(chart_, Item(1020));
  ASSERT_EQ(ch::ChartBars.size(), 3u);
  EXPECT_EQ(ch::ChartBars.back().TimeKey, 6100255);
  EXPECT_EQ(ch::ChartBars.back().BarVolume, 20);

  // Across the year's end the new key is smaller than December's: it still comes last.
  TradingDay(20250102);
  ch::SetChartBars({MakeBar(12310600, 100, 100, 100, 100, 10)});
  chart_.PendingBar = {};
  ch::CurrentTradeMinute = 245;
  ApplyQuoteToLastBar(chart_, Item(1010));
  ASSERT_EQ(ch::ChartBars.size(), 2u);
  EXPECT_EQ(ch::ChartBars.back().TimeKey, 1020240);
}

TEST_F(LiveMergeTest, FiveMinuteBarsKeyedByPackedTimes) {
  // The store's period loaders key minute bars by compact date-times, bars of tick files by
  // DOS date-times: items merge by the time the key stands for, and new bars follow suit.
  TradingDay(20240610);
  chart_.PeriodType = 4;
  chart_.PeriodN = 3;
  using TKeyOf = int32_t (*)(int32_t, int);
  const std::pair<const char*, TKeyOf> forms[] = {
      {"compact", [](int32_t date, int minute) { return static_cast<int32_t>(ch::CompactTimeOf(date, minute)); }},
      {"DOS", [](int32_t date, int minute) { return static_cast<int32_t>(ch::CompactTimeOf(date, minute) << 5); }},
  };
  for (const auto& [name, keyOf] : forms) {
    SCOPED_TRACE(name);
    const auto key = [keyOf = keyOf](int minute) { return keyOf(20240610, minute); };
    chart_.PendingBar = {};
    ch::SetChartBars({MakeBar(key(225), 100, 100, 100, 100, 10), MakeBar(key(240), 100, 101, 99, 100, 10)});
    Quote(100, 120, 90, 104, 1000);
    ch::CurrentTradeMinute = 254;
    ApplyQuoteToLastBar(chart_, Item(1010));
    ASSERT_EQ(ch::ChartBars.size(), 2u);
    EXPECT_EQ(ch::ChartBars.back().ClosePrice, 104);
    EXPECT_EQ(ch::ChartBars.back().BarVolume, 20);  // the day's volume less the bar's base
    ch::CurrentTradeMinute = 256;
    ApplyQuoteToLastBar(chart_, Item(1020));
    ASSERT_EQ(ch::ChartBars.size(), 3u);
    EXPECT_EQ(ch::ChartBars.back().TimeKey, key(255));
    // After midnight the trading date is the evening's, the packed key the calendar's:
    // the bar of 00:00 is dated the next day, after the evening's bars.
    chart_.PendingBar = {};
    ch::SetChartBars({MakeBar(key(1110), 100, 100, 100, 100, 10), MakeBar(key(1125), 100, 101, 99, 100, 10)});
    ch::CurrentTradeMinute = 1145;
    ApplyQuoteToLastBar(chart_, Item(1020));
    ASSERT_EQ(ch::ChartBars.size(), 3u);
    EXPECT_EQ(ch::ChartBars.back().TimeKey, keyOf(20240611, 1140));
  }
}

// A live item makes the bar of its own minute inside the instrument's sessions, as the
// exchange's history has it: the night's auction at 20:59 and the morning's at 08:58 are
// the session's first bar, the close's item at 15:00 (or at 01:00 after a night) the
// session's last, whatever minute the program's clock stands at; a new day's first bar is a
// bar of its own, also when its minute is the last bar's.
TEST_F(LiveMergeTest, MinuteBarsAreThoseOfTheSessions) {
  NightSessions();
  using TKeyOf = int32_t (*)(int32_t, int);
  const std::pair<const char*, TKeyOf> forms[] = {
      // A site's key: after midnight on the calendar's next day.
      {"compact", [](int32_t date, int minute) { return ch::BarKeyOf(ch::TBarKeyForm::CompactTime, date, minute); }},
      {"month-day-time", [](int32_t date, int minute) { return date % 10000 * 10000 + minute; }},
  };
  struct Case {
    const char* what;
    int32_t day;                            // the server's day (05:00 to 05:00)
    int32_t lastDay;
    int lastMinute;                         // clock hhmm of the last bar held
    std::vector<std::pair<int, int>> items;  // clock hhmm of the item, the day's total
    int clock;                              // where CurrentTradeMinute stands; 0: at each item's
    std::vector<int> keys;                  // clock hhmm of the bars after the last one held
    std::vector<int32_t> volumes;           // of the last bar held and those after it
  } cases[] = {
      {"the night's auction", 20261216, 20261216, 1455, {{2059, 60}, {2101, 75}}, 0, {2100}, {10, 75}},
      {"the morning's auction", 20261217, 20261216, 2355, {{858, 300}, {900, 320}}, 0, {900}, {10, 320}},
      {"the close", 20261216, 20261216, 1455, {{1500, 1200}}, 0, {}, {210}},
      {"the night's close after midnight", 20261216, 20261216, 55, {{100, 2000}}, 0, {}, {1010}},
      {"an item of 20:59 after the clock moved on", 20261216, 20261216, 1455, {{2059, 60}}, 2102, {2100}, {10, 60}},
      {"a new day in the last bar's minutes", 20261217, 20261216, 900, {{901, 30}}, 0, {900}, {10, 30}},
  };
  chart_.PeriodType = 4;
  chart_.PeriodN = 1;
  for (const auto& [form, keyOf] : forms) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << form << ", " << c.what);
      const auto minuteOf = [](int hhmm) { return static_cast<int>(ch::TradeMinuteOfClock(hhmm / 100, hhmm % 100)); };
      TradingDay(c.day);
      chart_.PendingBar = {};
      ch::ResetQuoteVolumeDays();
      ch::SetChartBars({MakeBar(keyOf(c.lastDay, minuteOf(c.lastMinute) - 5), 100, 100, 100, 100, 10),
                        MakeBar(keyOf(c.lastDay, minuteOf(c.lastMinute)), 100, 101, 99, 100, 10)});
      // The quote holds the day's total before the item: a night opens a new one.
      Quote(100, 120, 90, 104, c.items.front().second > 1000 ? 1000 : 0);
      for (const auto& [hhmm, total] : c.items) {
        ch::CurrentTradeMinute = static_cast<uint16_t>(minuteOf(c.clock != 0 ? c.clock : hhmm));
        const ch::TQuoteUpdateItem item{static_cast<uint16_t>(minuteOf(hhmm)), kCode, kVolumeField, total};
        ApplyQuoteToLastBar(chart_, item);
        ch::ApplyQuoteUpdate(item);
      }
      std::vector<int32_t> keys, volumes;
      for (size_t i = 2; i < ch::ChartBars.size(); ++i) keys.push_back(ch::ChartBars[i].TimeKey);
      for (size_t i = 1; i < ch::ChartBars.size(); ++i) volumes.push_back(ch::ChartBars[i].BarVolume);
      std::vector<int32_t> expected;
      for (int hhmm : c.keys) expected.push_back(keyOf(c.day, minuteOf(hhmm)));
      EXPECT_EQ(keys, expected);
      EXPECT_EQ(volumes, c.volumes);
    }
  }

  // One-minute bars: the auction's minute is the night's first.
  chart_.PeriodType = 5;
  SiteNewMode = false;
  IntradayPeriodUnits = 30;
  TradingDay(20261216);
  ch::SetChartBars({MakeBar(static_cast<int32_t>(ch::CompactTimeOf(20261216, ch::TradeMinuteOfClock(14, 59))), 100, 100,
                            100, 100, 10)});
  Quote(100, 120, 90, 104, 0);
  ApplyQuoteToLastBar(chart_, ch::TQuoteUpdateItem{ch::TradeMinuteOfClock(20, 59), kCode, kVolumeField, 60});
  ASSERT_EQ(ch::ChartBars.size(), 2u);
  EXPECT_EQ(ch::ChartBars.back().TimeKey,
            static_cast<int32_t>(ch::CompactTimeOf(20261216, ch::TradeMinuteOfClock(21, 0))));
  EXPECT_EQ(ch::ChartBars.back().BarVolume, 60);
}

// A night opens the next trading day, whose total counts from 0 again: on a quiet
// instrument that total need not lie far below the day's before it. An item of a later
// trading day than the quote's total is a new count whatever its size; a late item of the
// same day trades nothing.
TEST_F(LiveMergeTest, ANewTradingDaysCountIsCountedWhateverItsSize) {
  NightSessions();
  struct Case {
    const char* what;
    uint8_t period;
    int nightTotal, nextTotal;
    int32_t growth;  // of the last bar (week) or the night's bar (5 minutes) after both items
  } cases[] = {
      {"week, night below the day's total", 1, 60, 70, 70},
      {"week, night above the day's total", 1, 150, 170, 170},
      {"5 minutes, night below the day's total", 4, 60, 70, 70},
      {"5 minutes, night above the day's total", 4, 150, 170, 170},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    chart_.PeriodType = c.period;
    chart_.PeriodN = 1;
    chart_.PendingBar = {};
    ch::ResetQuoteVolumeDays();
    // Thursday 14:59, the day's total at 90, then 100.
    ASSERT_TRUE(ch::SetServerClock(platform::EncodeDateTime(2026, 12, 17, 14, 59, 0, 0)));
    const int32_t weekKey = 20261214;
    const int32_t fiveMinuteKey = 12170595;
    ch::SetChartBars({MakeBar(c.period == 1 ? weekKey : fiveMinuteKey, 100, 110, 90, 105, c.period == 1 ? 5000 : 10)});
    Quote(100, 110, 90, 105, 90);
    ch::CurrentTradeMinute = ch::TradeMinuteOfClock(14, 59);
    Feed(kVolumeField, 100);
    const int32_t before = ch::ChartBars.back().BarVolume;
    // The night at 20:59 and 21:00 opens Friday.
    ASSERT_TRUE(ch::SetServerClock(platform::EncodeDateTime(2026, 12, 17, 20, 59, 0, 0)));
    ch::CurrentTradeMinute = ch::TradeMinuteOfClock(20, 59);
    Feed(kVolumeField, c.nightTotal);
    ch::CurrentTradeMinute = ch::TradeMinuteOfClock(21, 0);
    Feed(kVolumeField, c.nextTotal);
    EXPECT_EQ(ch::ChartBars.back().BarVolume, c.period == 1 ? before + c.growth : c.growth);
    if (c.period == 4) {
      EXPECT_EQ(ch::ChartBars.back().TimeKey, 12170960);
    }
  }
  // A late item of the same day trades nothing; the next one counts above the day's highest.
  chart_.PeriodType = 1;
  ch::SetChartBars({MakeBar(20261214, 100, 110, 90, 105, 5000)});
  ch::ResetQuoteVolumeDays();
  qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 17, 14, 58, 0, 0, 0});
  Quote(100, 110, 90, 105, 90);
  ch::CurrentTradeMinute = ch::TradeMinuteOfClock(14, 58);
  Feed(kVolumeField, 100);
  Feed(kVolumeField, 98);
  Feed(kVolumeField, 104);
  EXPECT_EQ(ch::ChartBars.back().BarVolume, 5014);
}

// A total below the day's highest (a datagram held on its way, an item repeated) trades
// nothing in any bar, and the trade after it only its own lots: no bar counts a difference
// twice or gives it back.
TEST_F(LiveMergeTest, ALateTotalTradesNothingInAnyBar) {
  struct Case {
    const char* what;
    uint8_t period;
  } const cases[] = {{"week", 1}, {"5 minutes", 4}, {"one minute", 5}};
  SiteNewMode = false;
  IntradayPeriodUnits = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    chart_.PeriodType = c.period;
    chart_.PeriodN = 1;
    chart_.PendingBar = {};
    ch::ResetQuoteVolumeDays();
    TradingDay(20240610);
    ch::CurrentTradeMinute = ch::TradeMinuteOfClock(10, 1);
    const int32_t key = c.period == 1   ? 20240610
                        : c.period == 4 ? 6100300
                                        : static_cast<int32_t>(ch::CompactTimeOf(20240610, ch::TradeMinuteOfClock(10, 0)));
    ch::SetChartBars({MakeBar(key, 100, 110, 90, 105, 50)});
    Quote(100, 110, 90, 105, 1000);
    ch::SetQuoteVolumeDay(kCode, ch::TradingDayOfCode(kCode));
    Feed(kVolumeField, 1010);
    const int32_t before = ch::ChartBars.back().BarVolume;
    const size_t bars = ch::ChartBars.size();
    Feed(kVolumeField, 990);
    Feed(kVolumeField, 1010);
    EXPECT_EQ(ch::ChartBars.back().BarVolume, before);
    Feed(kVolumeField, 1015);
    EXPECT_EQ(ch::ChartBars.size(), bars);
    EXPECT_EQ(ch::ChartBars.back().BarVolume, before + 5);
  }
}

// Later in the night Wednesday's record comes again (a reply on its way, a list built from a
// cache), after the night's items: it changes none of the night's totals, so the week bar
// and the one-minute bars count the night's lots, not Wednesday's total again.
TEST_F(LiveMergeTest, AFinishedDaysRecordLaterInTheNightLeavesTheNightsBars) {
  NightSessions();
  SiteNewMode = false;
  IntradayPeriodUnits = 30;
  for (const uint8_t period : {uint8_t{1}, uint8_t{5}}) {
    SCOPED_TRACE(period == 1 ? "week" : "one minute");
    chart_.PeriodType = period;
    ch::ResetQuoteVolumeDays();
    ch::QuoteTable[kCode] = {};
    ch::SetChartBars({period == 1 ? MakeBar(20261214, 100, 110, 90, 105, 5000)
                                  : MakeBar(static_cast<int32_t>(ch::CompactTimeOf(20261216, ch::TradeMinuteOfClock(14, 59))),
                                            100, 110, 90, 105, 4)});
    qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 16, 14, 59, 30, 0, 0});
    ch::CurrentTradeMinute = ch::TradeMinuteOfClock(14, 59);
    Quote(100, 110, 90, 105, 89656);
    ch::QuoteTable[kCode].PrevClose = 98;
    ch::QuoteTable[kCode].PrevSettle = 99;
    ch::TQuoteRecord wednesday = ch::QuoteTable[kCode];
    wednesday.CodeIndex = kCode;
    wednesday.Volume = 89660;
    ch::ApplyQuoteRecords(std::string_view(reinterpret_cast<const char*>(&wednesday), sizeof wednesday), false);
    const int32_t before = ch::ChartBars.back().BarVolume;
    // The night's auction and its first minute: 40 lots.
    qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 16, 20, 59, 7, 0, 0});
    ch::CurrentTradeMinute = ch::TradeMinuteOfClock(20, 59);
    Feed(2, 105);
    Feed(21, 104);
    Feed(ch::kFieldOpen, 106);
    Feed(ch::kFieldLast, 106);
    Feed(kVolumeField, 25);
    ch::CurrentTradeMinute = ch::TradeMinuteOfClock(21, 0);
    Feed(kVolumeField, 40);
    // 21:02:50 and 21:10: Wednesday's record; a trade of 5 lots after each.
    int32_t total = 40;
    for (const int minute : {2, 10}) {
      qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 16, 21, minute, 50, 0, 0});
      ch::ApplyQuoteRecords(std::string_view(reinterpret_cast<const char*>(&wednesday), sizeof wednesday), false);
      EXPECT_EQ(int32_t{ch::QuoteTable[kCode].Volume}, total);
      ch::CurrentTradeMinute = ch::TradeMinuteOfClock(21, minute + 1);
      Feed(kVolumeField, total += 5);
      EXPECT_EQ(int32_t{ch::QuoteTable[kCode].LastVolume}, 5);
      if (period == 5) {
        EXPECT_EQ(ch::ChartBars.back().BarVolume, 5);
      }
    }
    if (period == 1) {
      EXPECT_EQ(ch::ChartBars.back().BarVolume, before + 50);
    }
    EXPECT_EQ(ch::QuoteVolumeDay(kCode), 20261217);
  }
}

// A chart made after the day's last trade (a login in the evening) has seen no item of the
// day: the quote's totals came whole, and the night that opens the next trading day may
// open with at least half the day's lots. The night's first item is a new count all the
// same: week and month bars grow by it, the day chart starts the next day's bar, the
// one-minute chart's bar holds its lots.
TEST_F(LiveMergeTest, AChartMadeAfterTheDaysLastTradeCountsTheNightFromZero) {
  NightSessions();
  struct Case {
    const char* what;
    uint8_t period;
    ch::TBarRecord last;
    int32_t volume;  // of the last bar after the night's two items
  } const cases[] = {
      {"week", 1, MakeBar(20261214, 100, 110, 90, 105, 5000), 5090},
      {"month", 2, MakeBar(20261201, 100, 110, 90, 105, 40000), 40090},
      {"day", 0, MakeBar(20261216, 100, 110, 90, 105, 100), 90},
      {"one minute", 5, MakeBar(static_cast<int32_t>(ch::CompactTimeOf(20261216, ch::TradeMinuteOfClock(14, 59))), 100,
                                110, 90, 105, 4), 90},
  };
  SiteNewMode = false;
  IntradayPeriodUnits = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    chart_.PeriodType = c.period;
    ch::SetChartBars({c.last});
    ch::ResetQuoteVolumeDays();
    // Wednesday 19:00: the login's quote list holds the day's 100 lots.
    qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 16, 19, 0, 0, 0, 0});
    Quote(100, 110, 90, 105, 100);
    ch::SetQuoteVolumeDay(kCode, ch::TradingDayOfCode(kCode));
    // The night's auction and its first minute.
    qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 16, 20, 59, 5, 0, 0});
    ch::CurrentTradeMinute = ch::TradeMinuteOfClock(20, 59);
    Feed(kVolumeField, 75);
    ch::CurrentTradeMinute = ch::TradeMinuteOfClock(21, 0);
    Feed(kVolumeField, 90);
    EXPECT_EQ(ch::ChartBars.back().BarVolume, c.volume);
    for (const ch::TBarRecord& bar : ch::ChartBars) EXPECT_GE(bar.BarVolume, 0);
    if (c.period == 0) {
      ASSERT_EQ(ch::ChartBars.size(), 2u);
      EXPECT_EQ(ch::ChartBars.back().TimeKey, 20261217);
    }
  }
}

// The clock's trading day moves on at 20:59:00, an instrument's quote only with its own
// auction, seconds later: a whole quote applied between the two (a service's list of every
// registered record, pushed at another instrument's auction; a stale record asked for
// again) still holds the finished day, and is of that day. The instrument's auction is then
// a new count, whatever the size of the finished day's total, and a record that came after
// it holds the new day.
TEST_F(LiveMergeTest, AWholeQuoteOfTheFinishedDayInTheAuctionMinuteLeavesTheNightANewCount) {
  NightSessions();
  struct Case {
    const char* what;
    uint8_t period;
    int32_t dayTotal;   // Wednesday's
    bool afterAuction;  // the whole quote came after the instrument's auction
    int32_t growth;     // of the week bar, or the one-minute chart's 21:00 bar
  } const cases[] = {
      {"week, a busy day", 1, 89660, false, 40},
      {"week, a quiet day", 1, 30, false, 40},
      {"one minute, a busy day", 5, 89660, false, 40},
      {"week, the record after the auction", 1, 89660, true, 40},
      {"one minute, the record after the auction", 5, 89660, true, 40},
  };
  SiteNewMode = false;
  IntradayPeriodUnits = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    chart_.PeriodType = c.period;
    ch::ResetQuoteVolumeDays();
    ch::QuoteTable[kCode] = {};
    const ch::TBarRecord last =
        c.period == 1 ? MakeBar(20261214, 100, 110, 90, 105, 5000)
                      : MakeBar(static_cast<int32_t>(ch::CompactTimeOf(20261216, ch::TradeMinuteOfClock(14, 59))), 100,
                                110, 90, 105, 4);
    ch::SetChartBars({last});
    // Wednesday 14:59: the day's last trade.
    qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 16, 14, 59, 30, 0, 0});
    ch::CurrentTradeMinute = ch::TradeMinuteOfClock(14, 59);
    Quote(100, 110, 90, 105, c.dayTotal - 4);
    ch::QuoteTable[kCode].PrevClose = 98;
    ch::QuoteTable[kCode].PrevSettle = 99;
    Feed(kVolumeField, c.dayTotal);
    const int32_t before = ch::ChartBars.back().BarVolume;
    ch::TQuoteRecord wednesday = ch::QuoteTable[kCode];
    wednesday.CodeIndex = kCode;
    ch::TQuoteRecord thursday = wednesday;  // as it stands after the auction
    thursday.PrevClose = 105;
    thursday.PrevSettle = 104;
    thursday.Open = thursday.High = thursday.Low = thursday.Last = 106;
    thursday.Volume = 25;
    const auto wholeQuote = [](const ch::TQuoteRecord& record) {
      ch::ApplyQuoteRecords(std::string_view(reinterpret_cast<const char*>(&record), sizeof record), false);
    };
    // 20:59:03: the record of the finished day.
    qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 16, 20, 59, 3, 0, 0});
    wholeQuote(wednesday);
    // 20:59:07: the instrument's auction, its new day's marks first.
    qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 16, 20, 59, 7, 0, 0});
    ch::CurrentTradeMinute = ch::TradeMinuteOfClock(20, 59);
    Feed(2, 105);
    Feed(21, 104);
    Feed(ch::kFieldLast, 106);
    Feed(kVolumeField, 25);
    if (c.afterAuction) {
      qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 16, 20, 59, 30, 0, 0});
      wholeQuote(thursday);
    }
    qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 16, 21, 0, 10, 0, 0});
    ch::CurrentTradeMinute = ch::TradeMinuteOfClock(21, 0);
    Feed(kVolumeField, 40);
    EXPECT_EQ(ch::QuoteVolumeDay(kCode), 20261217);
    if (c.period == 1) {
      EXPECT_EQ(ch::ChartBars.back().BarVolume, before + c.growth);
    } else {
      ASSERT_EQ(ch::ChartBars.size(), 2u);
      EXPECT_EQ(ch::ChartBars.back().TimeKey,
                static_cast<int32_t>(ch::CompactTimeOf(20261216, ch::TradeMinuteOfClock(21, 0))));
      EXPECT_EQ(ch::ChartBars.back().BarVolume, c.growth);
    }
  }
}

// Left running into the morning, a 5-minute chart whose last bar is the night's 00:55:
// the morning's first bar counts from the day's total at its start, never from the bar
// before it, which is the night's (after midnight, on the calendar's next day), nor takes
// the day's whole total; a late item trades nothing in it.
TEST_F(LiveMergeTest, TheMorningsFirstBarCountsFromTheDaysTotalAtItsStart) {
  NightSessions();
  using TKeyOf = int32_t (*)(int minute);
  const std::pair<const char*, TKeyOf> forms[] = {
      // The site's: the calendar's next day after midnight.
      {"compact", [](int minute) { return ch::BarKeyOf(ch::TBarKeyForm::CompactTime, 20261216, minute); }},
      // The chart's: the day from 05:00.
      {"month-day-time", [](int minute) { return 12160000 + minute; }},
  };
  chart_.PeriodType = 4;
  chart_.PeriodN = 1;
  for (const auto& [form, keyOf] : forms) {
    SCOPED_TRACE(form);
    chart_.PendingBar = {};
    ch::ResetQuoteVolumeDays();
    ch::SetChartBars({MakeBar(keyOf(ch::TradeMinuteOfClock(0, 50)), 100, 101, 99, 100, 40),
                      MakeBar(keyOf(ch::TradeMinuteOfClock(0, 55)), 100, 101, 99, 100, 38)});
    // Thursday 09:00: the night traded 1,303 lots of Thursday's day.
    qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 17, 9, 0, 30, 0, 0});
    Quote(100, 110, 90, 105, 1303);
    ch::SetQuoteVolumeDay(kCode, ch::TradingDayOfCode(kCode));
    const auto at = [](int hour, int minute, int32_t total) {
      ch::CurrentTradeMinute = ch::TradeMinuteOfClock(hour, minute);
      return total;
    };
    Feed(kVolumeField, at(9, 0, 1425));
    Feed(kVolumeField, at(9, 1, 1300));  // late: below the bar's start
    EXPECT_EQ(ch::ChartBars.back().BarVolume, 122);
    Feed(kVolumeField, at(9, 1, 1500));
    ASSERT_EQ(ch::ChartBars.size(), 3u);
    EXPECT_EQ(ch::ChartBars.back().BarVolume, 197);
    EXPECT_EQ(ch::ChartBars[1].BarVolume, 38);  // the night's bar as it was
  }
}

// A 5-minute chart made in the night's first span takes its running bar from the day's
// trades, which may be newer than the last item the quote took: the bar still counts from
// the day's start, 0, never from the quote's total less the bar's (a start below 0).
TEST_F(LiveMergeTest, TheNightsFirstBarCountsFromZeroWhenTheQuoteLagsBehindItsTrades) {
  NightSessions();
  chart_.PeriodType = 4;
  chart_.PeriodN = 1;
  const auto key = [](int hour, int minute) {
    return ch::BarKeyOf(ch::TBarKeyForm::CompactTime, 20261216, ch::TradeMinuteOfClock(hour, minute));
  };
  qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 16, 21, 1, 30, 0, 0});
  ch::CurrentTradeMinute = ch::TradeMinuteOfClock(21, 1);
  // The night's first bar as the day's trades made it: 183 lots from 0. The quote's last
  // item was the day's 177th lot.
  ch::SetChartBars({MakeBar(key(14, 55), 100, 101, 99, 100, 40), MakeBar(key(21, 0), 106, 108, 104, 105, 183)});
  Quote(106, 108, 104, 105, 177);
  ch::SetQuoteVolumeDay(kCode, 20261217);
  Feed(kVolumeField, 190);
  ASSERT_EQ(ch::ChartBars.size(), 2u);
  EXPECT_EQ(ch::ChartBars.back().BarVolume, 190);
  EXPECT_EQ(ch::ChartBars.back().Reserved, 0);
}

TEST_F(LiveMergeTest, FiveMinuteEdgeCasesReadNothingOutside) {
  TradingDay(20240610);
  chart_.PeriodType = 4;
  Quote(100, 120, 90, 104, 1000);
  ch::CurrentTradeMinute = 241;
  // A period of 0 from a user period list merges nothing.
  chart_.PeriodN = 0;
  ch::SetChartBars({MakeBar(6100240, 100, 101, 99, 100, 10)});
  EXPECT_FALSE(ApplyQuoteToLastBar(chart_, Item(1010)));
  EXPECT_EQ(ch::ChartBars.back().HighPrice, 101);
  // One bar only: it grows by what the item traded, as any bar does; the day's total is
  // not its.
  chart_.PeriodN = 1;
  chart_.PendingBar = {};
  ApplyQuoteToLastBar(chart_, Item(1010));
  EXPECT_EQ(ch::ChartBars.back().BarVolume, 20);
}

// The library's sets, and two of definitions that read more than the bars up to each bar,
// over a day of live items on a day chart: once settled, a chart shows exactly the lines
// of a chart that calculates the same bars whole.
class LiveLinesTest : public LibraryTest {
 protected:
  static constexpr uint16_t kCode = 7;
  void SetUp() override {
    LibraryTest::SetUp();
    savedQuote_ = ch::QuoteTable[kCode];
    platform::SetMonotonicForTest([] { return int64_t{0}; });
    // A look ahead: the close five bars on. And two lines that average the nested
    // outputs every line's nested definitions write to the one table.
    Define(200, MakeDef("AHEAD", "X", {{kFuncPrevious, kFieldClose, -5}}));
    Define(201, MakeDef("NEST", "D", {{}, {}, {}, {}, {}, {kFuncAverage, kFuncNestedFirst + 3, 4}}));
    Define(202, MakeDef("NEST2", "D+X", {{kFuncValue, kFieldHigh, 0}, {}, {}, {}, {}, {kFuncSum, kFuncNestedFirst + 4, 3}}));
    const auto line = [](int32_t def, int32_t p1, int32_t p2 = 0, int32_t p3 = 0) {
      TIndicatorLine l{};
      l.Color = 0xFFFF;
      l.DefIndex = def;
      l.P1 = p1;
      l.P2 = p2;
      l.P3 = p3;
      return l;
    };
    ASSERT_TRUE(WriteIndicatorSetFile(*SharedSetPath("AHEAD", ".zb"), std::vector{line(200, 0), line(19, 5)}));
    ASSERT_TRUE(WriteIndicatorSetFile(*SharedSetPath("NEST", ".zb"), std::vector{line(201, 12, 26), line(202, 12, 26), line(19, 10)}));
    // An average of the close alone.
    Define(203, MakeDef("CLOSE5", "X", {{kFuncAverage, kFieldClose, 5}}));
    ASSERT_TRUE(WriteIndicatorSetFile(*SharedSetPath("CLOSE5", ".zb"), std::vector{line(203, 0)}));
  }
  void TearDown() override {
    ch::QuoteTable[kCode] = savedQuote_;
    ch::ResetServerClock();
    platform::SetMonotonicForTest(nullptr);
    LibraryTest::TearDown();
  }

  static std::vector<ch::TBarRecord> DayBars() {
    std::vector<ch::TBarRecord> bars;
    int32_t key = 20260105;
    for (int i = 0; i < 80; ++i) {
      const int c = 1000 + (i * 37) % 90 + i;
      bars.push_back(MakeBar(key, c - 5, c + 12, c - 14, c, 500 + (i * 13) % 70, 9000 + i));
      key = ch::DatePlusDays(key, 1);
    }
    return bars;
  }

  static void ExpectSameLines(const TEasyGraph& live, const TEasyGraph& whole) {
    ASSERT_EQ(live.Series.Count(), whole.Series.Count());
    for (int i = 0; i < live.Series.Count(); ++i) {
      const auto a = live.Series.GetItem(i).Points();
      const auto b = whole.Series.GetItem(i).Points();
      ASSERT_EQ(a.size(), b.size()) << "line " << i;
      for (size_t k = 0; k < a.size(); ++k) {
        ASSERT_EQ(a[k].X, b[k].X) << "line " << i << " point " << k;
        ASSERT_TRUE(a[k].Value == b[k].Value || (std::isnan(a[k].Value) && std::isnan(b[k].Value)))
            << "line " << i << " point " << k << ": " << static_cast<double>(a[k].Value) << " against "
            << static_cast<double>(b[k].Value);
      }
    }
    EXPECT_EQ(live.BarCount, whole.BarCount);
    EXPECT_EQ(live.RightShift, whole.RightShift);
    EXPECT_EQ(live.ViewRect.XMin, whole.ViewRect.XMin);
    EXPECT_EQ(live.ViewRect.XMax, whole.ViewRect.XMax);
    EXPECT_EQ(live.ViewRect.YMin, whole.ViewRect.YMin);
    EXPECT_EQ(live.ViewRect.YMax, whole.ViewRect.YMax);
    EXPECT_EQ(live.ReferenceValue, whole.ReferenceValue);
    EXPECT_EQ(live.HalfRange, whole.HalfRange);
  }

  ch::TQuoteRecord savedQuote_{};
};

TEST_F(LiveLinesTest, SettledLiveLinesAreThoseOfAWholeCalculation) {
  std::vector<std::string> sets = {"AHEAD", "NEST"};
  for (const TDefaultSet& set : DefaultIndicatorSets()) sets.push_back(set.Name);
  // Items of the last bar's day, then of the next day (a new bar), then of that day.
  struct Step {
    int dayOffset;  // from the last bar's day
    int32_t last, high, low, volume;
    bool newBar;
  };
  const Step steps[] = {{0, 1150, 1190, 1010, 2000, false}, {0, 1210, 1210, 1010, 2100, false},
                        {0, 990, 1210, 990, 2400, false},   {1, 1005, 1020, 1000, 100, true},
                        {1, 1030, 1040, 1000, 300, false},  {1, 1001, 1040, 980, 420, false}};
  for (const std::string& name : sets) {
    SCOPED_TRACE(name);
    ch::SetChartBars(DayBars());
    const int32_t lastDay = ch::ChartBars.back().TimeKey;
    TEasyGraph live;
    ShowSet(live, name);
    int wholeCalculations = 0;
    live.OnReloadDrawnLines = [&] { ++wholeCalculations; };
    for (const Step& step : steps) {
      platform::TDateTime day = 0;
      ASSERT_TRUE(platform::NumberToDate(ch::DatePlusDays(lastDay, step.dayOffset), day));
      ASSERT_TRUE(ch::SetServerClock(day + 17.0 / 24));
      ch::TQuoteRecord& q = ch::QuoteTable[kCode];
      q.Open = 1000;
      q.High = step.high;
      q.Low = step.low;
      q.Last = step.last;
      q.Volume = step.volume - 50;
      q.OpenInterest = 9500;
      const int before = wholeCalculations;
      ASSERT_TRUE(ApplyQuoteToLastBar(live, ch::TQuoteUpdateItem{300, kCode, kVolumeField, step.volume}));
      EXPECT_TRUE(live.Stale());
      EXPECT_EQ(wholeCalculations, before) << "an item recalculated the lines";
      EXPECT_TRUE(live.Settle());
      EXPECT_FALSE(live.Settle());
      TEasyGraph whole;
      ShowSet(whole, name);
      ExpectSameLines(live, whole);
      // The plain sets take the changed last bar alone; the others and a new bar are
      // calculated whole.
      if (!step.newBar && (name == "K线" || name == "Macd" || name == "KDJ")) {
        EXPECT_EQ(wholeCalculations, before) << "the last bar alone was calculated whole";
      }
      if (name == "AHEAD" || name == "NEST") {
        EXPECT_EQ(wholeCalculations, before + 1);
      }
    }
  }
}

// A bar before the last that changed after the calculation (history written over, a
// correction) is not one the last bar's shortcut may keep: the lines, and a drawn line
// anchored to that bar, come out as a whole calculation's. A field that no line reads and
// that anchors no drawn line leaves what was calculated as it is.
TEST_F(LiveLinesTest, AChangedBarBeforeTheLastIsCalculatedWhole) {
  struct Case {
    const char* what;
    void (*change)(ch::TBarRecord&);
    bool drawnLine;
    bool whole;
  };
  const Case cases[] = {
      {"the close the line reads", [](ch::TBarRecord& b) { b.ClosePrice += 7; }, false, true},
      {"the time key", [](ch::TBarRecord& b) { b.TimeKey += 1000; }, false, true},
      {"the open interest, read by nothing", [](ch::TBarRecord& b) { b.BarOpenInterest += 9; }, false, false},
      {"the open, which anchors a drawn line", [](ch::TBarRecord& b) { b.OpenPrice += 3; }, true, true},
      {"the volume, which anchors a drawn line", [](ch::TBarRecord& b) { b.BarVolume += 3; }, true, true},
      {"the open interest under a drawn line", [](ch::TBarRecord& b) { b.BarOpenInterest += 9; }, true, false},
  };
  constexpr size_t kAnchorBar = 3;  // AddDrawnLine's first point
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ch::SetChartBars(DayBars());
    const auto show = [&](TEasyGraph& chart, int* wholeCalculations) {
      chart.PeriodType = 0;
      chart.PeriodN = 1;
      chart.KLineMode = 1;
      chart.OnReloadDrawnLines = [&chart, wholeCalculations] {
        if (wholeCalculations != nullptr) ++*wholeCalculations;
        chart.LoadDrawnLines();
      };
      ShowSet(chart, "CLOSE5");
    };
    if (c.drawnLine) {
      TEasyGraph drawing;
      show(drawing, nullptr);
      AddDrawnLine(drawing);
      ASSERT_TRUE(drawing.SaveDrawnLines());
    }
    TEasyGraph live;
    int wholeCalculations = 0;
    show(live, &wholeCalculations);
    ASSERT_EQ(live.Series.Count(), c.drawnLine ? 2 : 1);

    c.change(ch::ChartBars[kAnchorBar]);
    ch::ChartBars.back().ClosePrice += 11;
    live.MarkStale();
    ASSERT_TRUE(live.Settle());
    EXPECT_EQ(wholeCalculations, c.whole ? 2 : 1);
    TEasyGraph whole;
    show(whole, nullptr);
    ExpectSameLines(live, whole);
    std::error_code ignored;
    std::filesystem::remove_all(folder_.Path() / "DrawLineData", ignored);
  }
}

}  // namespace
}  // namespace qerno::charts::test

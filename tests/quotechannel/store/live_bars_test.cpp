#include "quotechannel/store/live_bars.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/clock.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"
#include "quotechannel/store/volume_day.h"

namespace qerno::channel {
namespace {

class LiveBarsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QuoteTable.fill(TQuoteRecord{});
    CodeTable.fill(TCodeEntry{});
    TQuoteRecord& q = QuoteTable[5];
    q.Open = 3990;
    q.High = 4010;
    q.Low = 0;  // not yet: the last price stands in
    q.Last = 4000;
    q.Volume = 12;
    q.OpenInterest = 300;
    q.Amount = 99;
    q.Settle = 3990;
    q.BidPrice1 = 3998;
    q.AskPrice1 = 4001;
  }
  void TearDown() override {
    platform::SetClockForTest(std::function<platform::LocalDateTime()>{});
    ResetServerClock();
  }
  // The server's clock at 10:00 of a day.
  static void SetToday(int year, int month, int day) {
    ASSERT_TRUE(SetServerClock(platform::EncodeDateTime(year, month, day, 10, 0, 0, 0)));
  }
  static void NightHours(int code) {
    TCodeEntry& night = CodeTable[static_cast<size_t>(code)];
    night.OpenMinute = TradeMinuteOfClock(9, 0);
    night.BreakStartMinute = TradeMinuteOfClock(15, 0);
    night.BreakEndMinute = TradeMinuteOfClock(21, 0);
    night.CloseMinute = TradeMinuteOfClock(1, 0);
  }
};

// An item's day bar is dated by the instrument's trading day: a weekend's is Friday's. A
// market that lists its days (it keeps Friday the 5th as a holiday and trades Saturday the
// 13th) has a quiet Saturday's bar on the Thursday, and the trading Saturday's on itself.
TEST_F(LiveBarsTest, DayBarDatesAndWeekends) {
  auto days = std::make_shared<platform::TExceptionDays>();
  days->Add(static_cast<int32_t>(platform::EncodeDate(2024, 1, 5)));
  days->Add(static_cast<int32_t>(platform::EncodeDate(2024, 1, 13)));
  const int owner = 0;
  struct Case {
    bool listed;  // the market lists the days above
    int day;      // January 2024: 7 is a Sunday, 10 a Wednesday
    int32_t volume;
    int32_t expectedKey;
  } cases[] = {{false, 7, 0, 20240105},  {false, 7, 12, 20240105}, {false, 10, 0, 20240110},
               {false, 6, 0, 20240105},  {true, 5, 0, 20240104},   {true, 6, 0, 20240104},
               {true, 13, 0, 20240113},  {true, 13, 12, 20240113}, {true, 14, 0, 20240113}};
  for (const auto& c : cases) {
    if (c.listed) {
      SetExceptionDaysOf(&owner, [days](int) { return days; });
    } else {
      ClearExceptionDaysOf(&owner);
    }
    SetToday(2024, 1, c.day);
    QuoteTable[5].Volume = c.volume;
    TBarRecord bar{};
    BuildDayBarFromQuoteAt(5, TradeMinuteOfClock(10, 0), bar);
    EXPECT_EQ(bar.TimeKey, c.expectedKey) << c.listed << " " << c.day << "/" << c.volume;
    EXPECT_EQ(bar.LowPrice, 4000);
    EXPECT_EQ(bar.BarAmount, 99);
    EXPECT_EQ(bar.Reserved, 0);
  }
  ClearExceptionDaysOf(&owner);
  TBarRecord outside{};
  outside.TimeKey = 77;
  BuildDayBarFromQuoteAt(10001, TradeMinuteOfClock(10, 0), outside);
  EXPECT_EQ(outside.TimeKey, 0);
}

TEST_F(LiveBarsTest, LiveDayBarNeedsACompleteQuote) {
  SetToday(2024, 1, 10);
  QuoteTable[5].Low = 3980;
  TBarRecord bar{};
  BuildLiveDayBar(5, bar);
  EXPECT_EQ(bar.TimeKey, 20240110);
  EXPECT_EQ(bar.BarAmount, 0);
  QuoteTable[5].Last = 0;  // no trade today
  BuildLiveDayBar(5, bar);
  EXPECT_EQ(bar.TimeKey, 0);
  EXPECT_EQ(bar.OpenPrice, 0);
}

TEST_F(LiveBarsTest, TickOffsetsAndMinuteBars) {
  CurrentTradeMinute = 300;
  TTickRecord tick{};
  BuildTickFromQuote(5, tick);
  EXPECT_EQ(static_cast<int>(tick.SettleOffset), -10);
  EXPECT_EQ(static_cast<int>(tick.BidOffset), 2);
  EXPECT_EQ(static_cast<int>(tick.AskOffset), 1);
  EXPECT_EQ(static_cast<int>(tick.AxisMinute), 300);
  QuoteTable[5].AskPrice1 = 4000 + 70000;  // kept in its low 16 bits
  BuildTickFromQuote(5, tick);
  EXPECT_EQ(static_cast<int>(tick.AskOffset), static_cast<int16_t>(70000 & 0xFFFF));

  ASSERT_TRUE(SetServerClock(platform::EncodeDateTime(2024, 1, 10, 9, 0, 10, 0)));
  TBarRecord bar{};
  BuildMinuteBarFromQuote(3, 5, 240, bar);
  EXPECT_EQ(bar.TimeKey, static_cast<int32_t>(CompactTimeOf(20240110, 240)));
  EXPECT_EQ(bar.BarVolume, 3);
  EXPECT_EQ(bar.SettlePrice, -10);
  EXPECT_EQ(bar.HighPrice, 4000);
}

// A live minute bar is keyed by the server's trading day and the item's minute, whatever
// day the PC's clock, 40 seconds off, stands on at midnight; after midnight on the
// calendar's next day.
TEST_F(LiveBarsTest, MinuteBarsTakeTheServersDayNotThePCs) {
  struct Case {
    const char* what;
    platform::LocalDateTime pc;
    int serverDay, serverHour;  // the server's clock, to the hour: January 2024
    int minute;
    uint32_t key;
  } cases[] = {
      {"morning", {2024, 1, 10, 9, 0, 50, 0, 0}, 10, 9, 240, CompactTimeOf(20240110, 240)},
      {"PC before midnight, server after", {2024, 1, 10, 23, 59, 30, 0, 0}, 11, 0, 1140, CompactTimeOf(20240111, 1140)},
      {"PC after midnight, server before", {2024, 1, 11, 0, 0, 30, 0, 0}, 10, 23, 1139, CompactTimeOf(20240110, 1139)},
      {"the night after midnight", {2024, 1, 11, 0, 30, 40, 0, 0}, 11, 0, 1170, CompactTimeOf(20240111, 1170)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::SetClockForTest(c.pc);
    ASSERT_TRUE(SetServerClock(platform::EncodeDate(2024, 1, c.serverDay) + platform::EncodeTime(c.serverHour, 0, 0, 0)));
    TBarRecord bar{};
    BuildMinuteBarFromQuote(3, 5, c.minute, bar);
    EXPECT_EQ(bar.TimeKey, static_cast<int32_t>(c.key));
  }
}

// A day bar is the item's trading day's: from the night's auction on an item of an instrument
// that trades at night opens the next trading day, as the exchange does: Friday night's is
// Monday's.
TEST_F(LiveBarsTest, ANightItemMakesTheNextTradingDaysBar) {
  NightHours(5);
  ASSERT_TRUE(SetServerClock(platform::EncodeDateTime(2026, 12, 11, 21, 5, 0, 0)));  // Friday
  struct Case {
    int minute;
    int32_t date;
  } cases[] = {{TradeMinuteOfClock(14, 59), 20261211}, {TradeMinuteOfClock(15, 15), 20261211},
               {TradeMinuteOfClock(20, 59), 20261214}, {TradeMinuteOfClock(21, 5), 20261214},
               {TradeMinuteOfClock(0, 30), 20261214},  {TradeMinuteOfClock(2, 30), 20261214}};
  for (const Case& c : cases) {
    EXPECT_EQ(TradingDayOfItem(5, c.minute), c.date) << c.minute;
    TBarRecord bar{};
    BuildDayBarFromQuoteAt(5, c.minute, bar);
    EXPECT_EQ(bar.TimeKey, c.date) << c.minute;
  }
  // A Wednesday's night opens Thursday; its auction does so even while the clock still reads
  // the second before it.
  ASSERT_TRUE(SetServerClock(platform::EncodeDateTime(2026, 12, 9, 20, 58, 59, 500)));
  EXPECT_EQ(TradingDayOfItem(5, TradeMinuteOfClock(20, 59)), 20261210);
  EXPECT_EQ(TradingDayOfItem(5, TradeMinuteOfClock(10, 0)), 20261209);
}

// The live bar a chart load adds is dated by the instrument's trading day on the server's
// clock: a night's quote makes the next trading day's bar (Friday night's, Monday's), never
// one of the finished day, whatever the PC's clock says.
TEST_F(LiveBarsTest, TheLiveBarOfALoadIsTheTradingDaysOnTheServersClock) {
  NightHours(5);
  QuoteTable[5].Low = 3980;
  struct Case {
    const char* what;
    platform::LocalDateTime server;
    int32_t key;
  } const cases[] = {
      {"Wednesday afternoon", {2026, 12, 16, 14, 50, 0, 0, 0}, 20261216},
      {"Wednesday night", {2026, 12, 16, 21, 3, 0, 0, 0}, 20261217},
      {"after midnight", {2026, 12, 17, 0, 30, 0, 0, 0}, 20261217},
      {"Friday night", {2026, 12, 18, 23, 55, 0, 0, 0}, 20261221},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The PC's clock stands a day and a half behind the server's.
    platform::SetClockForTest(platform::ToLocalDateTime(platform::ToDateTime(c.server) - 1.5));
    ASSERT_TRUE(SetServerClock(platform::ToDateTime(c.server)));
    TBarRecord bar{};
    BuildLiveDayBar(5, bar);
    EXPECT_EQ(bar.TimeKey, c.key);
    EXPECT_EQ(LiveBarStateOf(5).LiveBar.TimeKey, c.key);
  }
  // In the minute of the night's auction the clock's trading day is Thursday; a quote that
  // holds Wednesday's totals until the instrument's own auction makes Wednesday's bar.
  ASSERT_TRUE(SetServerClock(platform::EncodeDateTime(2026, 12, 16, 20, 59, 10, 0)));
  SetQuoteVolumeDay(5, 20261216);
  TBarRecord bar{};
  BuildLiveDayBar(5, bar);
  EXPECT_EQ(bar.TimeKey, 20261216);
  SetQuoteVolumeDay(5, 20261217);
  BuildLiveDayBar(5, bar);
  EXPECT_EQ(bar.TimeKey, 20261217);
  ResetQuoteVolumeDays();
  ResetServerClock();
}

}  // namespace
}  // namespace qerno::channel

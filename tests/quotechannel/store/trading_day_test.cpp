#include "quotechannel/store/trading_day.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "platform/clock.h"
#include "platform/market_clock.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"
#include "support/market_clock_for_test.h"

namespace qerno::channel {
namespace {

constexpr int kCopper = 3;  // day session and a night from 21:00 to 01:00
constexpr int kStock = 4;   // 09:30 to 15:00, no night

class TradingDayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CodeTable.fill(TCodeEntry{});
    // As the code table holds a night: its one break runs from the day's close to the night.
    Entry(kCopper, "cu", TradeMinuteOfClock(9, 0), TradeMinuteOfClock(15, 0), TradeMinuteOfClock(21, 0),
          TradeMinuteOfClock(1, 0));
    Entry(kStock, "600000", TradeMinuteOfClock(9, 30), TradeMinuteOfClock(11, 30), TradeMinuteOfClock(13, 0),
          TradeMinuteOfClock(15, 0));
  }
  void TearDown() override {
    platform::SetClockForTest(std::function<platform::LocalDateTime()>{});
    ResetServerClock();
    CodeTable.fill(TCodeEntry{});
  }
  static void Entry(int code, const char* name, int open, int breakStart, int breakEnd, int close) {
    TCodeEntry& e = CodeTable[static_cast<size_t>(code)];
    std::snprintf(e.Name, sizeof e.Name, "%s", name);
    e.OpenMinute = static_cast<uint16_t>(open);
    e.BreakStartMinute = static_cast<uint16_t>(breakStart);
    e.BreakEndMinute = static_cast<uint16_t>(breakEnd);
    e.CloseMinute = static_cast<uint16_t>(close);
  }
  static platform::TDateTime At(int year, int month, int day, int hour, int minute) {
    return platform::EncodeDate(year, month, day) + platform::EncodeTime(hour, minute, 0, 0);
  }
};

// December 2026: the 16th is a Wednesday, the 18th a Friday, the 31st a Thursday.
TEST_F(TradingDayTest, ANightOpensTheNextWeekdayAtItsAuctionADaySessionAtItsOpen) {
  struct Case {
    const char* what;
    platform::TDateTime at;
    int32_t copper, stock;
  } const cases[] = {
      {"Wednesday afternoon", At(2026, 12, 16, 14, 55), 20261216, 20261216},
      {"after the close", At(2026, 12, 16, 20, 58), 20261216, 20261216},
      {"the night's auction", At(2026, 12, 16, 20, 59), 20261217, 20261216},
      {"before midnight", At(2026, 12, 16, 23, 55), 20261217, 20261216},
      {"after midnight", At(2026, 12, 17, 0, 1), 20261217, 20261216},
      {"before the morning's open", At(2026, 12, 17, 9, 5), 20261217, 20261216},
      {"the stock's open", At(2026, 12, 17, 9, 30), 20261217, 20261217},
      {"Friday night", At(2026, 12, 18, 21, 30), 20261221, 20261218},
      {"Saturday after midnight", At(2026, 12, 19, 0, 30), 20261221, 20261218},
      {"Saturday", At(2026, 12, 19, 10, 0), 20261221, 20261218},
      {"Sunday night", At(2026, 12, 20, 23, 0), 20261221, 20261218},
      {"Monday before dawn", At(2026, 12, 21, 3, 0), 20261221, 20261218},
      {"Monday before the open", At(2026, 12, 21, 8, 0), 20261221, 20261218},
      {"the year's last night", At(2026, 12, 31, 21, 0), 20270101, 20261231},
      {"the new year's first morning", At(2027, 1, 4, 9, 0), 20270104, 20270101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TradingDayOfCode(kCopper, c.at), c.copper);
    EXPECT_EQ(TradingDayOfCode(kStock, c.at), c.stock);
  }
  EXPECT_TRUE(HasNightSession(kCopper));
  EXPECT_FALSE(HasNightSession(kStock));
  EXPECT_EQ(NightAuctionMinute(kCopper), TradeMinuteOfClock(20, 59));
  // Outside the table: the day of five hours before, a weekend back to Friday.
  EXPECT_EQ(TradingDayOfCode(-1, At(2026, 12, 19, 10, 0)), 20261218);
  EXPECT_EQ(TradingDayOfCode(kCopper, 0.0), 0);
}

// The program's clock is the server's once a server time was heard, and runs on by the
// monotonic clock: the PC's clock moving moves nothing; a time that is no date changes
// nothing. Before, it is the exchange's time as the PC's clock gives it.
TEST_F(TradingDayTest, TheServerClockRunsOnFromTheTimeHeard) {
  int64_t elapsedMs = 0;
  platform::SetMonotonicForTest([&elapsedMs] { return elapsedMs; });
  platform::LocalDateTime pc = qerno::test::PcTimeAtExchangeTime({2026, 12, 16, 10, 0, 0, 0, 0});
  platform::SetClockForTest([&pc] { return pc; });
  EXPECT_FALSE(ServerClockSet());
  EXPECT_NEAR(ServerNow(), At(2026, 12, 16, 10, 0), 1e-9);
  ASSERT_TRUE(SetServerClock(At(2026, 12, 16, 20, 58)));
  EXPECT_TRUE(ServerClockSet());
  pc.hour = (pc.hour + 10) % 24;  // the PC's clock moved; no time passed
  EXPECT_NEAR(ServerNow(), At(2026, 12, 16, 20, 58), 1e-9);
  elapsedMs = 120'000;
  EXPECT_NEAR(ServerNow(), At(2026, 12, 16, 21, 0), 1e-6);
  EXPECT_EQ(TradingDayOfCode(kCopper), 20261217);
  EXPECT_EQ(TradingDayOfCode(kStock), 20261216);
  for (const double bad : {0.0, -5.0, 3.0e6}) EXPECT_FALSE(SetServerClock(bad)) << bad;
  EXPECT_NEAR(ServerNow(), At(2026, 12, 16, 21, 0), 1e-6);
  platform::SetMonotonicForTest(nullptr);
}

// A live item names its minute and no date: its day is that of the minute nearest the
// server's clock, so an item a little early or late around midnight or the night's auction
// is still its own day's; an auction's minute opens the session after it, a closing item's
// ends the one before it.
TEST_F(TradingDayTest, ALiveItemIsOfTheTradingDayOfItsMinuteNearestTheServersClock) {
  struct Case {
    const char* what;
    platform::LocalDateTime now;
    int item;  // clock hhmm
    int32_t copper, stock;
  } const cases[] = {
      {"the night's auction, the clock still at 20:58", {2026, 12, 16, 20, 58, 40, 0, 0}, 2059, 20261217, 20261216},
      {"the auction's item after 21:00", {2026, 12, 16, 21, 0, 20, 0, 0}, 2059, 20261217, 20261216},
      {"the day's close, read in the evening", {2026, 12, 16, 20, 59, 30, 0, 0}, 1459, 20261216, 20261216},
      {"the closing item at 15:00", {2026, 12, 16, 15, 0, 20, 0, 0}, 1500, 20261216, 20261216},
      {"23:59's item after midnight", {2026, 12, 17, 0, 0, 10, 0, 0}, 2359, 20261217, 20261216},
      {"midnight's item before midnight", {2026, 12, 16, 23, 59, 50, 0, 0}, 0, 20261217, 20261216},
      {"the stock's auction before its open", {2026, 12, 17, 9, 28, 0, 0, 0}, 929, 20261217, 20261217},
      {"a minute of the stock's morning before it", {2026, 12, 17, 9, 28, 0, 0, 0}, 900, 20261217, 20261216},
      {"Friday's night after midnight, on Saturday", {2026, 12, 19, 0, 30, 5, 0, 0}, 29, 20261221, 20261218},
      {"Monday's morning", {2026, 12, 21, 9, 1, 0, 0, 0}, 900, 20261221, 20261218},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qerno::test::SetExchangeClockForTest(c.now);
    const int minute = TradeMinuteOfClock(c.item / 100, c.item % 100);
    EXPECT_EQ(TradingDayOfItem(kCopper, minute), c.copper);
    EXPECT_EQ(TradingDayOfItem(kStock, minute), c.stock);
  }
  // A minute outside the day: the day of now.
  qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 16, 21, 30, 0, 0, 0});
  EXPECT_EQ(TradingDayOfItem(kCopper, 1440), 20261217);
  EXPECT_EQ(TradingDayOfItem(kCopper, -1), 20261217);
  EXPECT_EQ(TradingDayOfItem(-1, 300), 20261216);
}

TEST_F(TradingDayTest, ANightsMinutesLieOnTheEveningOfTheWeekdayBefore) {
  struct Case {
    int32_t day;
    int minute;
    int32_t date;
  } const cases[] = {
      {20261217, TradeMinuteOfClock(9, 5), 20261217},   {20261217, TradeMinuteOfClock(20, 59), 20261216},
      {20261217, TradeMinuteOfClock(23, 59), 20261216}, {20261217, TradeMinuteOfClock(0, 0), 20261217},
      {20261221, TradeMinuteOfClock(21, 0), 20261218},  {20261221, TradeMinuteOfClock(0, 30), 20261219},
      {20270104, TradeMinuteOfClock(2, 0), 20270102},   {20261217, 1440, 0},
      {20261232, 300, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CalendarDateOfTradeMinute(c.day, c.minute), c.date) << c.day << " " << c.minute;
}

}  // namespace
}  // namespace qerno::channel

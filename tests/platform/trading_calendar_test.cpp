#include "platform/trading_calendar.h"

#include <gtest/gtest.h>

namespace qerno::platform {
namespace {

TDateTime At(int year, int month, int day, int hour, int minute) {
  return EncodeDate(year, month, day) + EncodeTime(hour, minute, 0, 0);
}

// Trading minutes of clock times: from 05:00.
constexpr int Minute(int hour, int minute) { return (hour >= 5 ? hour - 5 : hour + 19) * 60 + minute; }

// December 2026: the 16th is a Wednesday, the 18th a Friday, the 31st a Thursday.
TEST(TradingCalendarTest, ANightOpensTheNextWeekdayAtItsAuctionADaySessionAtItsOpen) {
  const TTradingHours copper{Minute(9, 0), Minute(21, 0)};
  const TTradingHours stock{Minute(9, 30), -1};
  const TTradingHours market{};
  struct Case {
    const char* what;
    TDateTime at;
    int32_t copper, stock, market;
  } const cases[] = {
      {"Wednesday afternoon", At(2026, 12, 16, 14, 55), 20261216, 20261216, 20261216},
      {"after the close", At(2026, 12, 16, 20, 58), 20261216, 20261216, 20261216},
      {"the night's auction", At(2026, 12, 16, 20, 59), 20261217, 20261216, 20261216},
      {"after midnight", At(2026, 12, 17, 0, 1), 20261217, 20261216, 20261216},
      {"before the morning's open", At(2026, 12, 17, 9, 5), 20261217, 20261216, 20261217},
      {"the stock's open", At(2026, 12, 17, 9, 30), 20261217, 20261217, 20261217},
      {"Friday night", At(2026, 12, 18, 21, 30), 20261221, 20261218, 20261218},
      {"Saturday after midnight", At(2026, 12, 19, 0, 30), 20261221, 20261218, 20261218},
      {"Saturday", At(2026, 12, 19, 10, 0), 20261221, 20261218, 20261218},
      {"Sunday night", At(2026, 12, 20, 23, 0), 20261221, 20261218, 20261218},
      {"Monday before dawn", At(2026, 12, 21, 3, 0), 20261221, 20261218, 20261218},
      {"Monday before the open", At(2026, 12, 21, 8, 0), 20261221, 20261218, 20261221},
      {"the year's last night", At(2026, 12, 31, 21, 0), 20270101, 20261231, 20261231},
      {"the new year's first morning", At(2027, 1, 4, 9, 0), 20270104, 20270101, 20270104},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TradingDayAt(copper, c.at), c.copper);
    EXPECT_EQ(TradingDayAt(stock, c.at), c.stock);
    EXPECT_EQ(TradingDayAt(market, c.at), c.market);
  }
  const TTradingMoment moment = TradingMomentAt(copper, At(2026, 12, 17, 0, 1));
  EXPECT_EQ(moment.tradeMinute, Minute(0, 1));
  for (const TDateTime bad : {0.0, -5.0, 3.0e6}) EXPECT_EQ(TradingDayAt(copper, bad), 0) << bad;
}

// A live item names only its minute: it lies at the time of that minute nearest the clock,
// the day before or after across midnight.
TEST(TradingCalendarTest, AnItemsMinuteLiesNearestTheClock) {
  struct Case {
    int minute;
    TDateTime clock, expected;
  } const cases[] = {
      {Minute(20, 59), At(2026, 12, 16, 20, 58) + 59.5 / 86400, At(2026, 12, 16, 20, 59)},
      {Minute(0, 0), At(2026, 12, 16, 23, 59) + 59.0 / 86400, At(2026, 12, 17, 0, 0)},
      {Minute(23, 59), At(2026, 12, 17, 0, 0) + 1.0 / 86400, At(2026, 12, 16, 23, 59)},
      {Minute(4, 59), At(2026, 12, 17, 5, 0) + 1.0 / 86400, At(2026, 12, 17, 4, 59)},
      {Minute(10, 30), At(2026, 12, 17, 10, 14), At(2026, 12, 17, 10, 30)},
  };
  for (const Case& c : cases) EXPECT_NEAR(TimeOfTradingMinuteNear(c.minute, c.clock), c.expected, 1e-9) << c.minute;
  EXPECT_EQ(TimeOfTradingMinuteNear(1440, 100.5), 100.5);
  EXPECT_EQ(TimeOfTradingMinuteNear(-1, 100.5), 100.5);
}

}  // namespace
}  // namespace qerno::platform

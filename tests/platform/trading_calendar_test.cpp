#include "platform/trading_calendar.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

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
      // Without the market's holidays, New Year's Day is a Friday like any other.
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

std::shared_ptr<TExceptionDays> Listed(std::initializer_list<TDateTime> days) {
  auto list = std::make_shared<TExceptionDays>();
  for (const TDateTime day : days) list->Add(static_cast<int32_t>(day));
  return list;
}

// A listed weekday is a holiday and a listed weekend day trades, on a market that trades on
// weekdays; on one that trades every day a listed day is a holiday.
TEST(TradingCalendarTest, AListedDayBreaksTheMarketsUsualWeek) {
  const auto list = Listed({EncodeDate(2027, 1, 1), EncodeDate(2026, 12, 19), EncodeDate(2026, 12, 16)});
  struct Case {
    TDateTime day;
    bool weekdays, everyDay;
  } const cases[] = {
      {At(2027, 1, 1, 10, 0), false, false},   // a listed Friday
      {At(2026, 12, 19, 0, 0), true, false},   // a listed Saturday
      {At(2026, 12, 16, 23, 0), false, false}, // a listed Wednesday
      {At(2026, 12, 20, 9, 0), false, true},   // a Sunday
      {At(2026, 12, 17, 9, 0), true, true},    // a Thursday
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DateToNumber(c.day));
    EXPECT_EQ(IsTradingDay(c.day, false, list.get()), c.weekdays);
    EXPECT_EQ(IsTradingDay(c.day, true, list.get()), c.everyDay);
    EXPECT_EQ(IsTradingDay(c.day, false, nullptr), DayOfWeek(c.day) != 1 && DayOfWeek(c.day) != 7);
  }
}

// New Year's Day, a Friday, is the market's holiday. No night trades on the evening before
// it (its next trading day is not the next weekday) nor on its own: the year's last day
// stays the day of every instrument over the holiday and the weekend, until the Monday's
// first session opens it, the night instrument's at its morning's open.
TEST(TradingCalendarTest, AHolidayTheMarketListsIsNoTradingDay) {
  const auto holidays = Listed({EncodeDate(2027, 1, 1)});
  TTradingHours copper{Minute(9, 0), Minute(21, 0)};
  TTradingHours stock{Minute(9, 30), -1};
  TTradingHours market{};
  for (TTradingHours* hours : {&copper, &stock, &market}) hours->exceptionDays = holidays;
  struct Case {
    const char* what;
    TDateTime at;
    int32_t copper, stock, market;
  } const cases[] = {
      {"the year's last afternoon", At(2026, 12, 31, 14, 0), 20261231, 20261231, 20261231},
      {"the year's last night", At(2026, 12, 31, 21, 0), 20261231, 20261231, 20261231},
      {"New Year's Day", At(2027, 1, 1, 10, 0), 20261231, 20261231, 20261231},
      {"New Year's night", At(2027, 1, 1, 21, 30), 20261231, 20261231, 20261231},
      {"the weekend after it", At(2027, 1, 2, 10, 0), 20261231, 20261231, 20261231},
      {"Sunday night", At(2027, 1, 3, 23, 0), 20261231, 20261231, 20261231},
      {"Monday before its open", At(2027, 1, 4, 8, 30), 20261231, 20261231, 20270104},
      {"the new year's first morning", At(2027, 1, 4, 9, 0), 20270104, 20261231, 20270104},
      {"the stock's first open", At(2027, 1, 4, 9, 30), 20270104, 20270104, 20270104},
      {"the new year's first night", At(2027, 1, 4, 21, 0), 20270105, 20270104, 20270104},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TradingDayAt(copper, c.at), c.copper);
    EXPECT_EQ(TradingDayAt(stock, c.at), c.stock);
    EXPECT_EQ(TradingDayAt(market, c.at), c.market);
  }
  EXPECT_EQ(DateToNumber(NextTradingDay(market, EncodeDate(2026, 12, 31))), 20270104);
  EXPECT_EQ(DateToNumber(PreviousTradingDay(market, EncodeDate(2027, 1, 4))), 20261231);
  EXPECT_EQ(DateToNumber(PreviousTradingDay(market, At(2027, 1, 1, 12, 0))), 20261231);
}

// Which evenings a night trades on: a trading day's whose next trading day is the next of
// the usual week; none on a holiday's evening, nor on the evening before one (also before a
// weekend a holiday lengthens). A market that trades every day has one on each evening
// whose next day trades.
TEST(TradingCalendarTest, ANightTradesOnlyIntoTheNextDayOfTheUsualWeek) {
  TTradingHours weekdays{Minute(9, 0), Minute(21, 0)};
  weekdays.exceptionDays = Listed({EncodeDate(2027, 1, 1), EncodeDate(2026, 12, 16)});
  TTradingHours everyDay = weekdays;
  everyDay.everyDay = true;
  struct Case {
    const char* what;
    TDateTime evening;
    bool weekdays, everyDay;
  } const cases[] = {
      {"a Monday", EncodeDate(2026, 12, 14), true, true},
      {"the evening before a Wednesday holiday", EncodeDate(2026, 12, 15), false, false},
      {"the holiday's", EncodeDate(2026, 12, 16), false, true},
      {"a Friday", EncodeDate(2026, 12, 18), true, true},
      {"a Saturday", EncodeDate(2026, 12, 19), false, true},
      {"the evening before a Friday holiday", EncodeDate(2026, 12, 31), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NightTradesAfter(weekdays, c.evening), c.weekdays);
    EXPECT_EQ(NightTradesAfter(everyDay, c.evening), c.everyDay);
  }
  // Thursday, after the Wednesday holiday, opens at its morning: Tuesday's day runs on.
  EXPECT_EQ(TradingDayAt(weekdays, At(2026, 12, 15, 21, 30)), 20261215);
  EXPECT_EQ(TradingDayAt(weekdays, At(2026, 12, 17, 8, 0)), 20261215);
  EXPECT_EQ(TradingDayAt(weekdays, At(2026, 12, 17, 9, 0)), 20261217);
  EXPECT_EQ(DateToNumber(UsualDayBefore(weekdays, EncodeDate(2026, 12, 21))), 20261218);
  EXPECT_EQ(DateToNumber(UsualDayBefore(everyDay, EncodeDate(2026, 12, 21))), 20261220);
}

// A list that leaves no trading day for more than a year is not believed: the next and the
// previous trading day are the usual week's.
TEST(TradingCalendarTest, AListWithoutATradingDayForAYearGivesTheUsualWeek) {
  auto every = std::make_shared<TExceptionDays>();
  const TDateTime first = EncodeDate(2026, 12, 1);  // a Tuesday
  for (int day = -800; day < 800; ++day) {
    const TDateTime date = first + day;
    if (DayOfWeek(date) != 1 && DayOfWeek(date) != 7) every->Add(static_cast<int32_t>(date));
  }
  TTradingHours hours{};
  hours.exceptionDays = every;
  EXPECT_EQ(DateToNumber(NextTradingDay(hours, first)), 20261202);
  EXPECT_EQ(DateToNumber(PreviousTradingDay(hours, first)), 20261130);
  EXPECT_EQ(TradingDayAt(hours, At(2026, 12, 5, 10, 0)), 20261204);  // a Saturday: back to Friday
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

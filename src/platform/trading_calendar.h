#pragma once
// The trading day: the one rule by which the client and the 2.0 service date what trades.
//
// An exchange's trading day does not follow the calendar. An instrument with a night session
// starts its next trading day at the night's opening auction, a minute before the night
// opens (Friday night opens Monday, and the weekend stays in it); one without starts its day
// at its first session, and before that (or on a day that does not trade) the last trading
// day is the day. No night trades on a holiday's evening nor on the evening before one: a
// trading day that no night opened starts at its first day session, as a day-only
// instrument's does. Without an instrument (a market-wide date) the day is the one from 05:00
// to 05:00 the time lies in, a day that does not trade moved back to the one before.
//
// Minutes here are trading minutes: counted from 05:00, so that a night after midnight stays
// in the evening's count (05:00 is 0, 09:00 is 240, 21:00 is 960, 00:00 is 1140).
//
// Which days trade: a market's usual week (Monday to Friday, or every day for one that trades
// at weekends) and the days its exchange lists as breaking it (holidays, and weekend days
// that trade). Only the 2.0 service's trading times list them; the service hands them in
// with each market's hours, and registers them for the client's instruments
// (quotechannel/store/trading_day.h) when it runs. Without a list every weekday trades.
#include <cstdint>
#include <memory>
#include <set>

#include "platform/date_time.h"

namespace qerno::platform {

inline constexpr int kTradingMinutesPerDay = 1440;

// The days a market's exchange lists as breaking its usual week: on a market that trades on
// weekdays a listed weekday is a holiday and a listed Saturday or Sunday a trading day; on
// one that trades every day, a listed day is a holiday. Filled by its owner before it is
// shared, read only after.
class TExceptionDays {
 public:
  // Whole days of a date-time (days since 1899-12-30). False when the day is already listed.
  bool Add(int32_t day) { return days_.insert(day).second; }
  // Whether the date of the date-time is listed.
  bool Contains(TDateTime date) const;
  size_t Count() const { return days_.size(); }

 private:
  std::set<int32_t> days_;
};
using TExceptionDaysPtr = std::shared_ptr<const TExceptionDays>;

// The hours that decide an instrument's trading day, in trading minutes; -1 for none.
struct TTradingHours {
  int dayOpen = -1;    // the first day session's open
  int nightOpen = -1;  // the night's open; its auction is the minute before
  // A market whose day opens before 05:00 with no night (one that trades around the clock):
  // its trading day is the calendar's day.
  bool fromMidnight = false;
  // A market that trades at weekends too: every day is a trading day.
  bool everyDay = false;
  // The days its exchange lists as breaking that week; none: every day of the week trades.
  TExceptionDaysPtr exceptionDays = nullptr;
};

// Whether a day (the date of the date-time) trades: a day of the usual week unless listed,
// a listed day only when it is a weekend day of a weekday market.
bool IsTradingDay(TDateTime date, bool everyDay, const TExceptionDays* exceptionDays);
inline bool IsTradingDay(const TTradingHours& hours, TDateTime date) {
  return IsTradingDay(date, hours.everyDay, hours.exceptionDays.get());
}
// The trading day after a day and the one before it (the date, at midnight). A list that
// leaves no trading day for a year on is not believed: the usual week answers.
TDateTime NextTradingDay(const TTradingHours& hours, TDateTime date);
TDateTime PreviousTradingDay(const TTradingHours& hours, TDateTime date);
// The evening a night that opens a trading day trades on: the day before it in the market's
// usual week (Friday's for Monday; the day before for a market that trades every day).
TDateTime UsualDayBefore(const TTradingHours& hours, TDateTime tradingDay);
// Whether a night session trades on the evening of a day, opening the next trading day: on
// the evening of a trading day whose next trading day is the next one of the usual week
// (for a market that trades every day, on any evening whose next day trades). None on a
// holiday's evening, nor on the evening before a holiday or before a weekend that a holiday
// lengthens.
bool NightTradesAfter(const TTradingHours& hours, TDateTime day);
// Whether a day (the date, at midnight) trades in the usual week: a weekday, or any day for
// a market that trades every day; the days its exchange lists aside.
bool IsUsualTradingDay(const TTradingHours& hours, TDateTime day);

struct TTradingMoment {
  int32_t tradingDay = 0;  // YYYYMMDD; 0 for a time that is no date
  int tradeMinute = 0;     // the trading minute of the time
};

// The trading minute of a time of day.
int TradingMinuteOf(TDateTime time);

// The trading day and minute of an exchange's local time. A day that does not trade (a
// weekend, a holiday) stays in the trading day a night instrument opens next and a day
// instrument closed last.
TTradingMoment TradingMomentAt(const TTradingHours& hours, TDateTime exchangeTime);
inline int32_t TradingDayAt(const TTradingHours& hours, TDateTime exchangeTime) {
  return TradingMomentAt(hours, exchangeTime).tradingDay;
}

// The time nearest `near` (within half a day either side) whose trading minute is the one
// given: where a live item of that minute, heard now, lies. `near` itself for a minute
// outside the day.
TDateTime TimeOfTradingMinuteNear(int tradeMinute, TDateTime near);

}  // namespace qerno::platform

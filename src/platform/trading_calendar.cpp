#include "platform/trading_calendar.h"

#include <cmath>
#include <initializer_list>

namespace qerno::platform {
namespace {

constexpr double kFiveHours = 5.0 / 24;
constexpr double kFirstDay = 1.0;        // 1899-12-31: a day before it has no weekday to move
constexpr double kEndDate = 2958466.0;   // 10000-01-01

bool Weekend(TDateTime day) {
  const int weekday = DayOfWeek(day);
  return weekday == 1 || weekday == 7;
}

// The trading day after a day, or before it: the next weekday (any day for a market that
// trades every day).
TDateTime NextTradingDay(TDateTime day, bool everyDay) {
  do day += 1; while (!everyDay && Weekend(day));
  return day;
}
TDateTime PreviousTradingDay(TDateTime day, bool everyDay) {
  do day -= 1; while (!everyDay && Weekend(day));
  return day;
}

int32_t NumberOf(TDateTime day) { return day >= kFirstDay && day < kEndDate ? DateToNumber(day) : 0; }

}  // namespace

int TradingMinuteOf(TDateTime time) {
  int hour = 0, minute = 0, second = 0, ms = 0;
  DecodeTime(time, hour, minute, second, ms);
  return (hour >= 5 ? hour - 5 : hour + 19) * 60 + minute;
}

TTradingMoment TradingMomentAt(const TTradingHours& hours, TDateTime exchangeTime) {
  if (!std::isfinite(exchangeTime) || exchangeTime < kFirstDay + 1 || exchangeTime >= kEndDate - 1) return {};
  const bool night = hours.nightOpen > 0 && hours.nightOpen < kTradingMinutesPerDay;
  // The day from 05:00 to 05:00 the time lies in (from midnight for a market that opens
  // before 05:00 without a night).
  const TDateTime day = std::floor(hours.fromMidnight && !night ? exchangeTime : exchangeTime - kFiveHours);
  const int minute = TradingMinuteOf(exchangeTime);
  const bool weekend = !hours.everyDay && Weekend(day);
  TDateTime trading = day;
  if (night) {
    // A weekend stays in the Monday that Friday's night opened.
    if (weekend || minute >= hours.nightOpen - 1) trading = NextTradingDay(day, hours.everyDay);
  } else if (weekend) {
    trading = PreviousTradingDay(day, hours.everyDay);
  } else if (!hours.fromMidnight && hours.dayOpen >= 0 && hours.dayOpen < kTradingMinutesPerDay &&
             minute < hours.dayOpen) {
    trading = PreviousTradingDay(day, hours.everyDay);
  }
  return {NumberOf(trading), minute};
}

TDateTime TimeOfTradingMinuteNear(int tradeMinute, TDateTime near) {
  if (tradeMinute < 0 || tradeMinute >= kTradingMinutesPerDay || !std::isfinite(near)) return near;
  const TDateTime sameDay = std::floor(near - kFiveHours) + kFiveHours + tradeMinute / 1440.0;
  TDateTime best = sameDay;
  for (const TDateTime candidate : {sameDay - 1, sameDay + 1}) {
    if (std::abs(candidate - near) < std::abs(best - near)) best = candidate;
  }
  return best;
}

}  // namespace qerno::platform

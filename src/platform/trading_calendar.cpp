#include "platform/trading_calendar.h"

#include <climits>
#include <cmath>
#include <initializer_list>

namespace qerno::platform {
namespace {

constexpr double kFiveHours = 5.0 / 24;
constexpr double kFirstDay = 1.0;        // 1899-12-31: a day before it has no weekday to move
constexpr double kEndDate = 2958466.0;   // 10000-01-01

// Far enough for any holiday season; a list that leaves no trading day within it is wrong.
constexpr int kMaxDaysToTradingDay = 366;

bool Weekend(TDateTime day) {
  const int weekday = DayOfWeek(day);
  return weekday == 1 || weekday == 7;
}

// The trading day `step` days on from a day (+1 or -1) and on, by the hours' week and list.
TDateTime StepToTradingDay(const TTradingHours& hours, TDateTime day, int step) {
  const TDateTime date = std::floor(day);
  for (int n = 1; n <= kMaxDaysToTradingDay; ++n) {
    if (IsTradingDay(hours, date + n * step)) return date + n * step;
  }
  TDateTime usual = date + step;
  while (!IsTradingDay(usual, hours.everyDay, nullptr)) usual += step;
  return usual;
}

// Whether a night opened a trading day: one traded on the evening before it in the usual week.
bool OpenedByANight(const TTradingHours& hours, TDateTime day) {
  const TDateTime evening = UsualDayBefore(hours, day);
  return NightTradesAfter(hours, evening) && NextTradingDay(hours, evening) == std::floor(day);
}

int32_t NumberOf(TDateTime day) { return day >= kFirstDay && day < kEndDate ? DateToNumber(day) : 0; }

}  // namespace

bool TExceptionDays::Contains(TDateTime date) const {
  if (!std::isfinite(date) || date < INT32_MIN || date >= INT32_MAX) return false;
  return days_.contains(static_cast<int32_t>(std::floor(date)));
}

bool IsTradingDay(TDateTime date, bool everyDay, const TExceptionDays* exceptionDays) {
  const bool weekend = Weekend(date);
  if (exceptionDays == nullptr || !exceptionDays->Contains(date)) return everyDay || !weekend;
  return weekend && !everyDay;
}

TDateTime NextTradingDay(const TTradingHours& hours, TDateTime date) { return StepToTradingDay(hours, date, 1); }
TDateTime PreviousTradingDay(const TTradingHours& hours, TDateTime date) { return StepToTradingDay(hours, date, -1); }

bool IsUsualTradingDay(const TTradingHours& hours, TDateTime day) { return IsTradingDay(day, hours.everyDay, nullptr); }

TDateTime UsualDayBefore(const TTradingHours& hours, TDateTime tradingDay) {
  TDateTime before = std::floor(tradingDay) - 1;
  for (int n = 0; n < 7 && !IsUsualTradingDay(hours, before); ++n) before -= 1;
  return before;
}

bool NightTradesAfter(const TTradingHours& hours, TDateTime day) {
  const TDateTime date = std::floor(day);
  if (hours.everyDay) return IsTradingDay(hours, date + 1);
  return IsTradingDay(hours, date) && UsualDayBefore(hours, NextTradingDay(hours, date)) == date;
}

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
  const bool trades = IsTradingDay(hours, day);
  TDateTime trading = day;
  if (night) {
    // From the night's auction on, the trading day the night opens; a day that does not
    // trade (a weekend, a holiday) belongs to the one the last trading day's night opened
    // (Friday night opens Monday), or, where no night traded then, stays in the last
    // trading day; so does a trading day's morning before its first session when no night
    // opened it.
    const bool evening = minute >= hours.nightOpen - 1;
    const bool beforeItsOpen = !evening && hours.dayOpen >= 0 && minute < hours.dayOpen;
    if (evening && NightTradesAfter(hours, day)) {
      trading = NextTradingDay(hours, day);
    } else if (!trades || (beforeItsOpen && !OpenedByANight(hours, day))) {
      const TDateTime last = PreviousTradingDay(hours, day);
      trading = NightTradesAfter(hours, last) ? NextTradingDay(hours, last) : last;
    }
  } else if (!trades) {
    trading = PreviousTradingDay(hours, day);
  } else if (!hours.fromMidnight && hours.dayOpen >= 0 && hours.dayOpen < kTradingMinutesPerDay &&
             minute < hours.dayOpen) {
    trading = PreviousTradingDay(hours, day);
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

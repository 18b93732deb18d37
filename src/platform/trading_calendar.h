#pragma once
// The trading day: the one rule by which the client and the 2.0 service date what trades.
//
// An exchange's trading day does not follow the calendar. An instrument with a night session
// starts its next weekday's trading day at the night's opening auction, a minute before the
// night opens (Friday night opens Monday, and the weekend stays in it); one without starts
// its day at its first session, and before that (or at a weekend) the last weekday is the
// day. Without an instrument (a market-wide date) the day is the one from 05:00 to 05:00
// the time lies in, a weekend moved back to Friday.
//
// Minutes here are trading minutes: counted from 05:00, so that a night after midnight stays
// in the evening's count (05:00 is 0, 09:00 is 240, 21:00 is 960, 00:00 is 1140).
#include <cstdint>

#include "platform/date_time.h"

namespace qerno::platform {

inline constexpr int kTradingMinutesPerDay = 1440;

// The hours that decide an instrument's trading day, in trading minutes; -1 for none.
struct TTradingHours {
  int dayOpen = -1;    // the first day session's open
  int nightOpen = -1;  // the night's open; its auction is the minute before
  // A market whose day opens before 05:00 with no night (one that trades around the clock):
  // its trading day is the calendar's day.
  bool fromMidnight = false;
  // A market that trades at weekends too: every day is a trading day.
  bool everyDay = false;
};

struct TTradingMoment {
  int32_t tradingDay = 0;  // YYYYMMDD; 0 for a time that is no date
  int tradeMinute = 0;     // the trading minute of the time
};

// The trading minute of a time of day.
int TradingMinuteOf(TDateTime time);

// The trading day and minute of an exchange's local time.
TTradingMoment TradingMomentAt(const TTradingHours& hours, TDateTime exchangeTime);
inline int32_t TradingDayAt(const TTradingHours& hours, TDateTime exchangeTime) {
  return TradingMomentAt(hours, exchangeTime).tradingDay;
}

// The time nearest `near` (within half a day either side) whose trading minute is the one
// given: where a live item of that minute, heard now, lies. `near` itself for a minute
// outside the day.
TDateTime TimeOfTradingMinuteNear(int tradeMinute, TDateTime near);

}  // namespace qerno::platform

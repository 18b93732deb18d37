#include "quotechannel/store/trading_day.h"

#include <cmath>

#include "platform/clock.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"

namespace qerno::channel {

namespace {

// Days the server's clock stands ahead of the local one; 0 until a server time is heard.
double serverOffsetDays = 0;
bool serverClockSet = false;

constexpr double kFiveHours = 5.0 / 24;
constexpr double kLastDate = 2958466.0;  // 10000-01-01

bool Weekend(platform::TDateTime day) {
  const int weekday = platform::DayOfWeek(day);
  return weekday == 1 || weekday == 7;
}

}  // namespace

platform::TDateTime ServerNow() { return platform::Now() + serverOffsetDays; }

bool SetServerClock(platform::TDateTime serverTime) {
  if (!std::isfinite(serverTime) || serverTime < 1.0 || serverTime >= kLastDate) return false;
  serverOffsetDays = serverTime - platform::Now();
  serverClockSet = true;
  return true;
}

bool ServerClockSet() { return serverClockSet; }

void ResetServerClock() {
  serverOffsetDays = 0;
  serverClockSet = false;
}

bool HasNightSession(int codeIndex) {
  if (!IsValidCodeIndex(codeIndex)) return false;
  const TCodeEntry& e = CodeTable[static_cast<size_t>(codeIndex)];
  return e.BreakEndMinute >= kEveningTradeMinute && e.BreakStartMinute < e.BreakEndMinute &&
         e.BreakEndMinute < e.CloseMinute && e.OpenMinute < e.BreakStartMinute;
}

int NightAuctionMinute(int codeIndex) {
  return HasNightSession(codeIndex) ? CodeTable[static_cast<size_t>(codeIndex)].BreakEndMinute - 1 : -1;
}

int32_t TradingDayOfCode(int codeIndex, platform::TDateTime serverTime) {
  if (!std::isfinite(serverTime) || serverTime < 1.0 || serverTime >= kLastDate) return 0;
  // The day from 05:00 to 05:00 the time lies in, and its trading minute.
  const platform::TDateTime shifted = serverTime - kFiveHours;
  const int32_t day = platform::DateToNumber(shifted);
  const int minute = TimeToTradeMinute(serverTime);
  if (!IsValidCodeIndex(codeIndex)) return WeekendToFriday(day);
  if (HasNightSession(codeIndex)) {
    // A weekend stays in the Monday that Friday's night opened.
    if (Weekend(shifted)) return DatePlusDays(day, 0);
    return minute >= NightAuctionMinute(codeIndex) ? DatePlusDays(day, 1) : day;
  }
  if (Weekend(shifted)) return WeekendToFriday(day);
  return minute >= CodeTable[static_cast<size_t>(codeIndex)].OpenMinute ? day : DateMinusDays(day, 1);
}

int32_t TradingDayOfCode(int codeIndex) { return TradingDayOfCode(codeIndex, ServerNow()); }

int32_t TradingDayOfItem(int codeIndex, int tradeMinute) { return TradingDayOfItem(codeIndex, tradeMinute, ServerNow()); }

int32_t TradingDayOfItem(int codeIndex, int tradeMinute, platform::TDateTime now) {
  if (tradeMinute < 0 || tradeMinute >= kTradeMinutesPerDay || !std::isfinite(now) || now < 1.0) {
    return TradingDayOfCode(codeIndex, now);
  }
  const int minute = SessionBarMinute(codeIndex, tradeMinute);
  // Whole minutes since 1899-12-30 of now, and now's trading minute (05:00 is 0).
  const double nowMinutes = std::floor(now * kTradeMinutesPerDay);
  const int nowMinute = static_cast<int>(std::fmod(nowMinutes + kTradeMinutesPerDay - 300, kTradeMinutesPerDay));
  // Minutes from now's to the item's, the nearer way round the clock.
  int ahead = minute - nowMinute;
  if (ahead >= kTradeMinutesPerDay / 2) ahead -= kTradeMinutesPerDay;
  if (ahead < -kTradeMinutesPerDay / 2) ahead += kTradeMinutesPerDay;
  // The middle of that minute: no rounding puts it into the minute beside it.
  return TradingDayOfCode(codeIndex, (nowMinutes + ahead + 0.5) / kTradeMinutesPerDay);
}

int32_t CalendarDateOfTradeMinute(int32_t tradingDay, int tradeMinute) {
  platform::TDateTime date = 0;
  if (!platform::NumberToDate(tradingDay, date) || tradeMinute < 0 || tradeMinute >= kTradeMinutesPerDay) return 0;
  if (tradeMinute < kEveningTradeMinute) return tradingDay;
  // The night: on the weekday before, past midnight on the calendar day after it.
  platform::TDateTime evening = date - 1;
  while (Weekend(evening)) evening -= 1;
  const int firstAfterMidnight = kTradeMinutesPerDay - 300;  // 00:00
  return platform::DateToNumber(tradeMinute >= firstAfterMidnight ? evening + 1 : evening);
}

}  // namespace qerno::channel

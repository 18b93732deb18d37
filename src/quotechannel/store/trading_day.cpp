/*
 * Answers which trading day a moment, a live item or a trading minute belongs to, and whether an
 * instrument trades then. Most questions go through TradingHoursOf, which joins the code table's
 * session minutes with the exception days of one registered source; the platform's calendar
 * functions then work on the result. Items are first moved onto a session minute by
 * SessionBarMinute, so auction and closing items count with their session. The source is shared
 * state: until one is registered, hours carry null exception days. Day numbers that are not dates
 * give 0 or false.
 */
#include "quotechannel/store/trading_day.h"

#include <cmath>

#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"

namespace qerno::channel {

namespace {

struct TExceptionDaysSource {
  // Only compared, never dereferenced: it identifies who may clear the source.
  const void* owner = nullptr;
  TExceptionDaysOf source;
};
TExceptionDaysSource& ExceptionDaysSource() {
  // Built on first use, so registering works even during the static initialisation of another
  // unit.
  static TExceptionDaysSource registered;
  return registered;
}

platform::TExceptionDaysPtr ExceptionDaysOf(int codeIndex) {
  const TExceptionDaysOf& source = ExceptionDaysSource().source;
  return source ? source(codeIndex) : nullptr;
}

int32_t StepTradingDay(int codeIndex, int32_t tradingDay, bool forward) {
  platform::TDateTime date = 0;
  if (!platform::NumberToDate(tradingDay, date)) return 0;
  const platform::TTradingHours hours = TradingHoursOf(codeIndex);
  const platform::TDateTime step =
      forward ? platform::NextTradingDay(hours, date) : platform::PreviousTradingDay(hours, date);
  const int32_t number = platform::DateToNumber(step);
  platform::TDateTime back = 0;
  // The number is turned back into a date and compared, so a step that a day number cannot express
  // gives 0 and not some other day.
  return platform::NumberToDate(number, back) && back == step ? number : 0;
}

}  // namespace

bool detail::exceptionDaysKnown = false;

void SetExceptionDaysOf(const void* owner, TExceptionDaysOf source) {
  ExceptionDaysSource() = {owner, std::move(source)};
  // Read from the stored function, since the parameter has been moved from; registering an empty
  // function leaves the flag false.
  detail::exceptionDaysKnown = static_cast<bool>(ExceptionDaysSource().source);
}

void ClearExceptionDaysOf(const void* owner) {
  // An owner whose source was already replaced clears nothing, so the newer registration survives.
  if (ExceptionDaysSource().owner == owner) ExceptionDaysSource() = {};
  detail::exceptionDaysKnown = static_cast<bool>(ExceptionDaysSource().source);
}

bool HasNightSession(int codeIndex) {
  if (!IsValidCodeIndex(codeIndex)) return false;
  const TCodeEntry& e = CodeTable[static_cast<size_t>(codeIndex)];
  // A break reaching into the evening makes the second session the night: it opens at the break's
  // end and runs to the close. The strict order gives both sessions a length.
  return e.BreakEndMinute >= kEveningTradeMinute && e.BreakStartMinute < e.BreakEndMinute &&
         e.BreakEndMinute < e.CloseMinute && e.OpenMinute < e.BreakStartMinute;
}

int NightAuctionMinute(int codeIndex) {
  return HasNightSession(codeIndex) ? CodeTable[static_cast<size_t>(codeIndex)].BreakEndMinute - 1 : -1;
}

platform::TTradingHours TradingHoursOf(int codeIndex) {
  platform::TTradingHours hours;
  if (IsValidCodeIndex(codeIndex)) {
    const TCodeEntry& e = CodeTable[static_cast<size_t>(codeIndex)];
    hours.dayOpen = e.OpenMinute;
    hours.nightOpen = HasNightSession(codeIndex) ? int{e.BreakEndMinute} : -1;
  }
  // Every index outside the table reaches the source as -1, the same value the market-wide day
  // uses.
  hours.exceptionDays = ExceptionDaysOf(IsValidCodeIndex(codeIndex) ? codeIndex : -1);
  return hours;
}

int32_t TradingDayOfCode(int codeIndex, platform::TDateTime serverTime) {
  return platform::TradingDayAt(TradingHoursOf(codeIndex), serverTime);
}

int32_t TradingDayOfCode(int codeIndex) { return TradingDayOfCode(codeIndex, ServerNow()); }

platform::TDateTime ServerTimeOfItem(int tradeMinute) {
  return platform::TimeOfTradingMinuteNear(tradeMinute, ServerNow());
}

int32_t TradingDayOfItem(int codeIndex, int tradeMinute) { return TradingDayOfItem(codeIndex, tradeMinute, ServerNow()); }

int32_t TradingDayOfItem(int codeIndex, int tradeMinute, platform::TDateTime serverTime) {
  // Such a minute names no time of day, so the server time alone decides.
  if (tradeMinute < 0 || tradeMinute >= kTradeMinutesPerDay) return TradingDayOfCode(codeIndex, serverTime);
  const int minute = SessionBarMinute(codeIndex, tradeMinute);
  // The middle of the minute: no rounding puts it into the minute beside it.
  return TradingDayOfCode(codeIndex, platform::TimeOfTradingMinuteNear(minute, serverTime) + 0.5 / kTradeMinutesPerDay);
}

int32_t ClockDayOfItem(int tradeMinute) {
  // Taking off five hours makes the date change at 05:00: an item at 02:00 on the 6th belongs to
  // the 5th.
  return platform::DateToNumber(ServerTimeOfItem(tradeMinute) - 5.0 / 24);
}

int32_t MarketTradingDay() { return TradingDayOfCode(-1); }

bool IsTradingDayOf(int codeIndex, int32_t day) {
  platform::TDateTime date = 0;
  return platform::NumberToDate(day, date) && platform::IsTradingDay(TradingHoursOf(codeIndex), date);
}

bool TradesOnDayOf(int codeIndex, platform::TDateTime serverTime) {
  return platform::IsTradingDay(TradingHoursOf(codeIndex), std::floor(serverTime - 5.0 / 24));
}

bool SessionTradesAt(int codeIndex, platform::TDateTime serverTime) {
  if (!IsValidCodeIndex(codeIndex)) return false;
  // An auction's minute counts in the session it opens, a closing item's in the one it closes.
  const int minute = SessionBarMinute(codeIndex, TimeToTradeMinute(serverTime));
  if (!InSessionMinute(codeIndex, minute)) return false;
  const platform::TTradingHours hours = TradingHoursOf(codeIndex);
  const platform::TDateTime day = std::floor(serverTime - 5.0 / 24);
  // The night is looked up by the clock day it began on, even past midnight, because the day above
  // changes only at 05:00.
  const bool night = minute >= kEveningTradeMinute;
  return night ? platform::NightTradesAfter(hours, day) : platform::IsTradingDay(hours, day);
}

int32_t NextTradingDayOf(int codeIndex, int32_t tradingDay) { return StepTradingDay(codeIndex, tradingDay, true); }
int32_t PreviousTradingDayOf(int codeIndex, int32_t tradingDay) { return StepTradingDay(codeIndex, tradingDay, false); }

int32_t CalendarDateOfTradeMinute(int32_t tradingDay, int tradeMinute) {
  platform::TDateTime date = 0;
  if (!platform::NumberToDate(tradingDay, date) || tradeMinute < 0 || tradeMinute >= kTradeMinutesPerDay) return 0;
  if (tradeMinute < kEveningTradeMinute) return tradingDay;
  // The night: on the evening before the day in the usual week (the instruments of the code
  // table trade on weekdays), past midnight on the calendar day after it.
  const platform::TDateTime evening = platform::UsualDayBefore(platform::TTradingHours{}, date);
  const int firstAfterMidnight = kTradeMinutesPerDay - 300;  // 00:00
  // For Monday 20240108 the evening is Friday's, so minute 1150 (00:10) gives Saturday 20240106.
  return platform::DateToNumber(tradeMinute >= firstAfterMidnight ? evening + 1 : evening);
}

}  // namespace qerno::channel

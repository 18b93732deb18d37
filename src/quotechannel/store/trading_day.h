#pragma once
// The trading day of each instrument of the code table, on the server's clock.
//
// The clock is the market's (platform/market_clock.h): the time the server named at the
// login (and the 2.0 service in its server information), run on by the monotonic clock.
// The day is the one rule of platform/trading_calendar.h, given the instrument's hours from
// the code table: a night's opening auction starts the next trading day (Friday night opens
// Monday; no night trades before a holiday, and the day after it starts at its morning's
// open); a day session's open starts its own. A quote names the same day: at the auction
// its volume starts again and its previous settlement becomes the finished day's.
#include <cstdint>
#include <functional>

#include "platform/date_time.h"
#include "platform/market_clock.h"
#include "platform/trading_calendar.h"

namespace qerno::channel {

using platform::ResetServerClock;
using platform::ServerClockSet;
using platform::ServerNow;
using platform::SetServerClock;

// Whether the code-table slot trades at night: the code table holds one break, and gives an
// instrument with a night session the one from its day close to its evening open.
bool HasNightSession(int codeIndex);
// The trading minute of the night's opening auction of such an instrument (a minute before
// the night opens); -1 for one without a night.
int NightAuctionMinute(int codeIndex);

// Where the instruments of the code table find the days their market lists as breaking its
// usual week (holidays, weekend days that trade), by code index (-1: the market-wide day's).
// The 2.0 service knows them and tells them while it runs; under 1.9 no one does, and every
// weekday trades.
using TExceptionDaysOf = std::function<platform::TExceptionDaysPtr(int codeIndex)>;
// A later call replaces an earlier one; ClearExceptionDaysOf with the same owner takes it
// back (another owner's stays). Set and asked on the GUI thread.
void SetExceptionDaysOf(const void* owner, TExceptionDaysOf source);
void ClearExceptionDaysOf(const void* owner);
namespace detail {
extern bool exceptionDaysKnown;
}  // namespace detail
// Whether a source of exception days is set. Read for every live volume item: inline.
inline bool ExceptionDaysKnown() { return detail::exceptionDaysKnown; }

// The hours of a code-table slot that decide its trading day, with its market's exception
// days where they are known; market-wide hours outside the table (the market-wide day).
platform::TTradingHours TradingHoursOf(int codeIndex);

// YYYYMMDD of the trading day an instrument stands in at a server time. An index outside the
// code table takes the market-wide day: five hours before, a weekend moved back to Friday.
int32_t TradingDayOfCode(int codeIndex, platform::TDateTime serverTime);
// The same on the server's clock now.
int32_t TradingDayOfCode(int codeIndex);
// The server time of a live item of a trading minute heard now: the one nearest the server's
// clock (an item may come a little before or after the clock turns a minute, at midnight or
// at a night's auction too).
platform::TDateTime ServerTimeOfItem(int tradeMinute);
// The trading day of such an item of the instrument: at a night's auction the item opens the
// new day whatever second the clock reads. An auction's minute counts in the session it
// opens, a closing item's in the session it closes. A minute outside the day gives the
// instrument's trading day now.
int32_t TradingDayOfItem(int codeIndex, int tradeMinute);
// The same with the server's time given, read once for many items.
int32_t TradingDayOfItem(int codeIndex, int tradeMinute, platform::TDateTime serverTime);
// The day from 05:00 to 05:00 (YYYYMMDD) such an item lies in: the date that keys a minute
// bar with its trading minute (a minute after midnight lies in its evening's).
int32_t ClockDayOfItem(int tradeMinute);
// The market-wide trading day on the server's clock now.
int32_t MarketTradingDay();
// Whether the instrument's market trades on a day (YYYYMMDD): a weekday, or a weekend day
// its market lists as trading, and no holiday it lists. False for a day that is no date.
bool IsTradingDayOf(int codeIndex, int32_t day);
// The same for the day from 05:00 to 05:00 a server time lies in.
bool TradesOnDayOf(int codeIndex, platform::TDateTime serverTime);
// Whether a session of the instrument trades at a server time: a minute of its sessions (an
// auction's counting in the session it opens), on a day its market trades; a night's minute
// on an evening a night trades (none before a holiday).
bool SessionTradesAt(int codeIndex, platform::TDateTime serverTime);
// The instrument's trading day after a trading day and the one before it (YYYYMMDD): what
// 前一日 and 后一日 step to, past weekends and the holidays its market lists. 0 for a day
// that is no date.
int32_t NextTradingDayOf(int codeIndex, int32_t tradingDay);
int32_t PreviousTradingDayOf(int codeIndex, int32_t tradingDay);

// From 18:00 on, after every day session's close, a trading minute is a night's: it opens
// the next trading day.
inline constexpr int kEveningTradeMinute = 780;
// 20:59: the opening auction of a night that opens at 21:00.
inline constexpr int kNightAuctionTradeMinute = 959;

// Trading minutes in the order of their trading day: a night's before the day session's.
inline int TradingDayOrderOf(int tradeMinute) {
  return tradeMinute >= kEveningTradeMinute ? tradeMinute - 1440 : tradeMinute;
}

// The calendar date (YYYYMMDD) of a trading minute of a trading day: a night's minutes lie
// on the evening of the weekday before (after midnight, on the calendar day after that
// evening; a night trades there only when that is the trading day before, none after a
// holiday), the others on the day itself. 0 for a day or minute that is none.
int32_t CalendarDateOfTradeMinute(int32_t tradingDay, int tradeMinute);

}  // namespace qerno::channel

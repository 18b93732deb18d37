#pragma once
// The server's clock as the program keeps it while it runs, and the trading day of each
// instrument on it.
//
// The server names one time at the login (and the 2.0 service on each server-information
// reply); from then on the program's clock is the local clock moved by the distance it
// stood from that time. An instrument's trading day moves on with that clock the way its
// exchange's does: with a night session the night's opening auction, a minute before the
// night opens, starts the next weekday's trading day (Friday night opens Monday, and the
// weekend stays in it); without one the day starts at its first session, and before it
// (or at a weekend) the last weekday is the day. A quote names the same day: at the
// auction its volume starts again and its previous settlement becomes the finished day's.
#include <cstdint>

#include "platform/date_time.h"

namespace qerno::channel {

// The server's clock: the local clock (platform::Now, which a site's own clock reply may
// already have moved) plus the offset of the last server time heard; the local clock until
// one was heard.
platform::TDateTime ServerNow();
// Takes a server time heard now. false, and the clock as it was, for a value that is no date
// of the years 1..9999.
bool SetServerClock(platform::TDateTime serverTime);
// Whether a server time was heard since the start or the last reset.
bool ServerClockSet();
void ResetServerClock();

// Whether the code-table slot trades at night: the code table holds one break, and gives an
// instrument with a night session the one from its day close to its evening open.
bool HasNightSession(int codeIndex);
// The trading minute of the night's opening auction of such an instrument (a minute before
// the night opens); -1 for one without a night.
int NightAuctionMinute(int codeIndex);

// YYYYMMDD of the trading day an instrument stands in at a server time. An index outside the
// code table takes the date of five hours before, a weekend moved back to Friday.
int32_t TradingDayOfCode(int codeIndex, platform::TDateTime serverTime);
// The same on the server's clock now.
int32_t TradingDayOfCode(int codeIndex);
// The trading day of a live item of the instrument: the item names its trading minute but
// no date, and may come a little early or late (around midnight, around a night's
// auction), so its time is the server time nearest now at that minute. An auction's minute
// counts in the session it opens, a closing item's in the session it closes. A minute
// outside the day gives the instrument's trading day now.
int32_t TradingDayOfItem(int codeIndex, int tradeMinute);
// The same with the server's time given, read once for many items.
int32_t TradingDayOfItem(int codeIndex, int tradeMinute, platform::TDateTime serverTime);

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
// evening), the others on the day itself. 0 for a day or minute that is none.
int32_t CalendarDateOfTradeMinute(int32_t tradingDay, int tradeMinute);

}  // namespace qerno::channel

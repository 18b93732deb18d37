#pragma once
// Bars and ticks built from the live quote of an instrument. Every record built here is
// zero-filled first, so no stray bytes reach a file.
#include <cstdint>

#include "quotechannel/store/kline_records.h"
#include "quotechannel/store/period_rollup.h"
#include "quotechannel/store/trading_day.h"

namespace qerno::channel {

// The store's bar date (YYYYMMDD): today on the server's clock, as last set by
// BuildDayBarFromQuote.
extern int32_t BarDateNumber;

// Today's day bar (the server clock's date); a day without volume on a weekend is dated
// the Friday before.
// An index outside the code table gives a zero bar.
void BuildDayBarFromQuote(int codeIndex, TBarRecord& bar);
// The same for a live item of a trading minute, dated by the server's trading date
// (TradingDayBarDate).
void BuildDayBarFromQuoteAt(int codeIndex, int tradeMinute, TBarRecord& bar);
// The trading day whose day bar a live item of a trading minute makes. The trading date
// (TradingDayTime, 05:00 to 05:00) holds the night session of its evening, but an exchange
// opens its next trading day with that session: from the evening on (kEveningTradeMinute)
// an item belongs to the next trading day, Friday night's to Monday.
int32_t TradingDayBarDate(int tradeMinute);
// The day bar of the instrument's running trading day (TradingDayOfCode) when the quote is
// complete, else a bar with TimeKey 0: a night's quote makes the next trading day's bar,
// never one of the finished day.
void BuildLiveDayBar(int codeIndex, TBarRecord& bar);
// A bar of one trading minute, keyed by the compact date-time of that minute of the server's
// trading day (TradingDayTime): the PC's clock may stand on another day at midnight, and a
// minute after midnight is on the calendar's next day.
void BuildMinuteBarFromQuote(int32_t volume, int codeIndex, int tradeMinute, TBarRecord& bar);
// The same keyed by the DOS date-time of now.
void BuildSecondBarFromQuote(int32_t volume, int codeIndex, TBarRecord& bar);
// The intraday record of now.
void BuildTickFromQuote(int codeIndex, TTickRecord& tick);

// Session minutes of a code-table slot (zeros outside the table).
TSessionMinutes SessionOf(int codeIndex);
// The live-bar state of the loaders for a code: its live day bar, CurrentTradeMinute,
// its session and the server clock's date.
TLiveBarState LiveBarStateOf(int codeIndex);

}  // namespace qerno::channel

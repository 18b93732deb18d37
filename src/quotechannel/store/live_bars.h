#pragma once
// Bars and ticks built from the live quote of an instrument. Every record built here is
// zero-filled first, so no stray bytes reach a file.
#include <cstdint>

#include "quotechannel/store/kline_records.h"
#include "quotechannel/store/period_rollup.h"
#include "quotechannel/store/trading_day.h"

namespace qerno::channel {

// The day bar that a live item of a trading minute makes of the quote, dated by the item's
// trading day (TradingDayOfItem: a night's auction opens the next weekday's, Friday night's
// Monday's); a day without volume on a weekend is dated the Friday before. An index outside
// the code table gives a zero bar.
void BuildDayBarFromQuoteAt(int codeIndex, int tradeMinute, TBarRecord& bar);
// The day bar of the trading day the quote's totals count (QuoteVolumeDay; the
// instrument's running trading day, TradingDayOfCode, while that is not known) when the
// quote is complete, else a bar with TimeKey 0: a night's quote makes the next trading
// day's bar, never one of the finished day, and a quote that still holds the finished day
// in the minute of the night's auction makes that day's.
void BuildLiveDayBar(int codeIndex, TBarRecord& bar);
// A bar of one trading minute, keyed by the compact date-time of that minute as a live item
// heard now (ClockDayOfItem): the PC's clock may stand on another day, and a minute after
// midnight is on the calendar's next day.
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

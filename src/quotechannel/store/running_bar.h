#pragma once
// The running bar of a chart of N x 5-minute bars. A 1.9 site answers whole bars only, so
// the bar of the span that runs when a chart is made is none of them: made by the first
// live item, it would count what traded after that item alone and open at its price. The
// bar counts from what the program can know instead, the day's trades: its volume is the
// day's total at its end less the total at its start, its open, high and low its trades'.
#include <cstdint>
#include <optional>
#include <string_view>

#include "quotechannel/store/bar_keys.h"
#include "quotechannel/store/kline_records.h"

namespace qerno::channel {

// The key of the bar of `periodMinutes` minutes that holds a session minute (a trading
// minute inside the instrument's sessions; an auction's is the session's first), on the day
// from 05:00 to 05:00 `clockDay` (YYYYMMDD), in the form of the bars it joins. The span
// starts at a multiple of the period. 0 when the form cannot hold it.
int32_t MinutePeriodBarKey(TBarKeyForm form, int32_t clockDay, int sessionMinute, int periodMinutes);

// The bar of `periodMinutes` minutes of the span that holds the last of a day's trades
// (20-byte trade records of the trading day `tradingDay`, oldest first), keyed in `form`:
// open, high, low and close of the span's trades, the open interest after its last, its
// volume, and in Reserved the day's total at its start. nullopt without a trade.
std::optional<TBarRecord> LastPeriodBarOfTrades(int codeIndex, int32_t tradingDay, std::string_view trades,
                                                int periodMinutes, TBarKeyForm form);

// ChartBars' bar of that span, made from the trades of the instrument's running trading day:
// a bar the live items made from the first item they brought takes the trades' open, their
// range and the day's total at the span's start; the items that came after the trades keep
// the close. A span after the last bar joins the bars. False when no bar changed.
bool CompleteRunningBar(int codeIndex, int32_t tradingDay, std::string_view trades, int periodMinutes);

}  // namespace qerno::channel

#pragma once
// Live quotes folded into the bars of the main K-line chart, so that its last bar (or a
// new one) follows the market between loads of the bar file.
#include "quotechannel/store/kline_records.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::charts {

class TEasyGraph;

// Quote field whose items move period bars: the day's cumulative volume.
inline constexpr uint16_t kVolumeField = 17;

// Today's day bar merged into the last bar of a longer period, which grows by the lots the
// item traded (channel::TradedLots: none for a late or repeated total).
channel::TBarRecord MergeDayIntoBar(const channel::TBarRecord& last, const channel::TBarRecord& today,
                                    int64_t tradedLots);

// Folds one live item (it arrives before the quote record changes) into ChartBars of a
// main K-line chart of the item's instrument and marks the chart stale: its lines are
// recalculated at its next Settle (TEasyGraph::MarkStale). False, with nothing marked,
// when the item changed nothing: another instrument, a chart that
// is not a main K-line chart, a chart of the comparison view (it draws its own series),
// no bars, an item older than the last day bar, an item
// other than the volume on charts that only volume items move, a period of 0 minutes,
// user days, or a bar left as it was.
bool ApplyQuoteToLastBar(TEasyGraph& chart, const channel::TQuoteUpdateItem& item);

}  // namespace qerno::charts

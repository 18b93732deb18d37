#pragma once
// The lines of intraday charts (price, average, bid and ask; volume with open interest;
// open interest) minute by minute, and of tick charts trade by trade, with the axis of
// the trading day and the value ranges they are shown in.
#include <cstdint>
#include <string_view>

namespace qerno::charts {

class TEasyGraph;

// AxisStart and AxisEnd of the chart's instrument: its open to its close, or for today's
// chart of a trading instrument to about an hour after now.
void SetAxisRange(TEasyGraph& chart);
// Replaces the minute table by a stream of 20-byte minute records, repairs gaps up to
// now, takes in the live quote and calculates the lines.
void LoadIntradayFromStream(TEasyGraph& chart, std::string_view stream);
// The lines of an intraday chart over IntradayMinutes and its view.
void CalcIntradayLines(TEasyGraph& chart);
// The same over the minutes of comparison instrument 1..kComparisonSeriesCount (a chart
// of the comparison view stands for its Tag); false, nothing changed, for any other.
bool CalcComparisonIntradayLines(TEasyGraph& chart, int32_t instrument);
// A tick chart (or an intraday chart shown trade by trade) from 22-byte trade records.
void LoadTicksFromStream(TEasyGraph& chart, std::string_view stream);

// Trade-trend display: the records of a minute-data stream one after another (X is the
// 1-based position), the last TradeTrendWindow of them shown.
void CalcTradeTrendLines(TEasyGraph& chart, std::string_view stream);
// Keeps the stream's records from 5 minutes before the open on as MinuteDataStream and
// shows them as a trade trend of 200 records.
void LoadSessionMinutesFromStream(TEasyGraph& chart, std::string_view stream);

}  // namespace qerno::charts

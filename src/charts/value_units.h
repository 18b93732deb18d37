#pragma once
// What a chart value is measured in, and the one place where a chart value becomes text.
//
// Bars carry prices as integers in units of 10^-decimals of the quoted price (沪金 at
// 563.40 is 56340), so every line computed from them holds its values in those scaled
// units, and the text a trader reads must undo the scaling for exactly the values that
// were scaled: a price, an average of prices, a band, a difference of prices (MACD, a
// momentum) are divided by 10^decimals; a ratio of prices (RSI, KDJ, %R), a volume or an
// open interest is shown as it is. Which it is follows from how the value is computed, so
// it is worked out from the indicator definition itself, not from its name or from a list
// of known sets: the unit of every bar field is known, and the formula's operations say
// how units combine (a sum or a maximum keeps the unit of its operands, a product adds
// their powers of the price, a square root halves it). A user's own definition is read
// the same way as a built-in one.
#include <cstdint>
#include <string>
#include <vector>

#include "formula/md_parser.h"

namespace qerno::charts {

class TMyParser;
class TEasyGraph;
class TPoints;

// How a value scales when the price unit changes.
struct TValueUnit {
  enum class TKind : uint8_t {
    Number,   // a pure number (a literal, a line parameter): takes the unit of what it meets
    Scaled,   // the value scales as the price to the power Degree (0: not at all)
    Unknown,  // operands of different units were mixed: shown as computed
  };
  TKind Kind = TKind::Unknown;
  double Degree = 0;
  // A number of lots (a volume, an open interest) or what keeps that unit (a sum, an
  // average, a maximum of them): a trader reads it as a whole number.
  bool Lots = false;

  static constexpr TValueUnit Number() { return {TKind::Number, 0}; }
  static constexpr TValueUnit Price() { return {TKind::Scaled, 1}; }
  static constexpr TValueUnit Plain() { return {TKind::Scaled, 0}; }  // ratios and amounts
  static constexpr TValueUnit LotCount() { return {TKind::Scaled, 0, true}; }
  static constexpr TValueUnit Unknown() { return {TKind::Unknown, 0}; }
  static constexpr TValueUnit PriceTo(double degree) { return {TKind::Scaled, degree}; }
  bool operator==(const TValueUnit&) const = default;

  // The power of the price the stored value carries: what the text divides out.
  double Shift() const { return Kind == TKind::Scaled ? Degree : 0; }
  bool IsPrice() const { return Kind == TKind::Scaled && Degree == 1; }
};

// The unit of what a bound evaluator outputs (its nested definitions read the same way).
// Its formula is read from the operation list the evaluator computes.
TValueUnit OutputUnit(TMyParser& parser);

// The value in the unit a trader reads: divided by 10^(Shift x decimals).
double TradersValue(TMDFloat value, TValueUnit unit, int priceDecimals);
// The value as a legend writes it: in the trader's unit with `fraction` digits after the
// point.
std::string ValueText(TMDFloat value, TValueUnit unit, int priceDecimals, int fraction);
// A value of a chart's scale (its labels, the cross-hair's figure), rounded to the stored
// unit: a price as the instrument quotes it, a count or a ratio as a whole number.
std::string ScaleText(TMDFloat value, TValueUnit unit, int codeIndex);

// The instrument's price decimals (0 for no instrument).
int InstrumentDecimals(int codeIndex);

// The unit of a line of a chart: on K-line charts that of its definition, on intraday and
// tick charts that of the display (prices on the price and tick charts, counts on the
// volume and open-interest charts).
TValueUnit LineUnit(const TEasyGraph& chart, const TPoints& line);
// The unit of a chart's value scale: that of the first line that sets its range (the bars
// of candles and OHLC lines are prices). A set that mixes units on one chart has its
// scale read in the first one's.
TValueUnit ScaleUnit(const TEasyGraph& chart);

// One text of the value legend of a K-line chart.
struct TLegendText {
  std::string Text;
  uint32_t Color = 0;  // the line's colour
};
// The legend's texts for a bar, in line order: every visible line with points that is
// not drawn from the bars themselves (candles, pagoda, OHLC) or by hand. The digits after
// the point follow the chart's scale decimals (set by its axes); a number of lots has none.
std::vector<TLegendText> LegendTexts(const TEasyGraph& chart, int32_t bar);

}  // namespace qerno::charts

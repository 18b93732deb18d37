#include "charts/value_units.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "charts/chart_series.h"
#include "charts/chart_switches.h"
#include "charts/easy_graph.h"
#include "charts/my_parser.h"
#include "formula/md_routines.h"
#include "quotechannel/store/cell_format.h"
#include "quotechannel/store/indicator_def.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::charts {

namespace ch = qerno::channel;

namespace {

using TKind = TValueUnit::TKind;

// A power of the price beyond this is no unit anyone reads (a formula of X^1000): its
// values are shown as computed.
constexpr double kMostDegree = 16;

TValueUnit Scaled(double degree) {
  return std::isfinite(degree) && std::fabs(degree) <= kMostDegree ? TValueUnit::PriceTo(degree) : TValueUnit::Unknown();
}

// Operands that must share a unit (a sum, a difference, a maximum): a number takes the
// other's, two scaled values agree or the result is of no known unit.
TValueUnit Alike(TValueUnit a, TValueUnit b) {
  if (a.Kind == TKind::Unknown || b.Kind == TKind::Unknown) return TValueUnit::Unknown();
  if (a.Kind == TKind::Number) return b;
  if (b.Kind == TKind::Number) return a;
  if (a.Degree != b.Degree) return TValueUnit::Unknown();
  // Lots and a ratio added are lots no more.
  a.Lots = a.Lots && b.Lots;
  return a;
}

// A number times lots is lots (an average's sum over its count); lots times anything
// scaled is another quantity.
TValueUnit Times(TValueUnit a, TValueUnit b) {
  if (a.Kind == TKind::Unknown || b.Kind == TKind::Unknown) return TValueUnit::Unknown();
  if (a.Kind == TKind::Number) return b;
  if (b.Kind == TKind::Number) return a;
  return Scaled(a.Degree + b.Degree);
}

TValueUnit Over(TValueUnit a, TValueUnit b) {
  if (a.Kind == TKind::Unknown || b.Kind == TKind::Unknown) return TValueUnit::Unknown();
  if (b.Kind == TKind::Number) return a;
  return Scaled((a.Kind == TKind::Number ? 0 : a.Degree) - b.Degree);
}

// What a value of lots becomes by anything but a sum, an average or an extreme: a
// quantity that is not counted in lots.
TValueUnit NotLots(TValueUnit unit) {
  unit.Lots = false;
  return unit;
}

TValueUnit Power(TValueUnit base, double exponent) {
  if (base.Kind != TKind::Scaled) return base;
  return Scaled(base.Degree * exponent);
}

// A power by a literal, which may be any number the formula wrote.
TValueUnit LiteralPower(TValueUnit base, TMDFloat exponent) {
  if (base.Kind != TKind::Scaled) return base;
  if (base.Degree == 0) return exponent == 1 ? base : NotLots(base);
  if (!(std::fabs(exponent) <= kMostDegree)) return TValueUnit::Unknown();
  return Power(base, static_cast<double>(exponent));
}

// A power whose exponent is computed: unit-free only for a unit-free base and exponent.
TValueUnit FreePower(TValueUnit base, TValueUnit exponent) {
  if (exponent.Shift() != 0 || exponent.Kind == TKind::Unknown) return TValueUnit::Unknown();
  if (base.Kind == TKind::Number) return exponent.Kind == TKind::Number ? base : TValueUnit::Plain();
  return base.Kind == TKind::Scaled && base.Degree == 0 ? NotLots(base) : TValueUnit::Unknown();
}

// Functions of a unit-free argument (angles, logarithms, exponentials): a price there has
// no meaning in any unit.
TValueUnit Transcendental(TValueUnit a) {
  if (a.Kind == TKind::Number) return a;
  return a.Kind == TKind::Scaled && a.Degree == 0 ? NotLots(a) : TValueUnit::Unknown();
}

enum class TFunctionRule : uint8_t { Keep, Square, Root, Sign, Angle, Fraction, Extreme, Power, Log };

// How each standard function maps the unit of its arguments, by the routine it computes.
const std::map<TMathProcedure, TFunctionRule>& FunctionRules() {
  static const auto* const rules = [] {
    static const std::map<std::string_view, TFunctionRule> byName = {
        {"ABS", TFunctionRule::Keep},        {"TRUNC", TFunctionRule::Keep},    {"INT", TFunctionRule::Keep},
        {"CEIL", TFunctionRule::Keep},       {"FLOOR", TFunctionRule::Keep},    {"RND", TFunctionRule::Keep},
        {"SQR", TFunctionRule::Square},      {"SQRT", TFunctionRule::Root},     {"HEAV", TFunctionRule::Sign},
        {"SIGN", TFunctionRule::Sign},       {"ZERO", TFunctionRule::Sign},     {"RANDOM", TFunctionRule::Fraction},
        {"MAX", TFunctionRule::Extreme},     {"MIN", TFunctionRule::Extreme},   {"POWER", TFunctionRule::Power},
        {"INTPOWER", TFunctionRule::Power},  {"LOGN", TFunctionRule::Log},
    };
    auto* map = new std::map<TMathProcedure, TFunctionRule>;
    for (const auto& table : {StandardFunctionsOneParam(), StandardFunctionsTwoParam()}) {
      for (const TNamedRoutine& f : table) {
        const auto found = byName.find(f.Name);
        // Every other one (TAN .. LOG2, ARG, PH) wants a unit-free argument.
        map->emplace(f.Routine, found != byName.end() ? found->second : TFunctionRule::Angle);
      }
    }
    return map;
  }();
  return *rules;
}

// The unit of the formula's result, given the units of its variables and of T (the
// evaluator's previous output).
TValueUnit FormulaUnit(TMDParser& formula, const std::array<TValueUnit, 6>& slots, TValueUnit previous) {
  const TParserOperation* op = formula.FirstOperation();
  if (op == nullptr) return TValueUnit::Number();  // no formula: 0 at every bar
  const std::array<std::pair<const TMDFloat*, TValueUnit>, 8> variables = {{
      {&formula.X, slots[0]}, {&formula.Y, slots[1]}, {&formula.A, slots[2]}, {&formula.B, slots[3]},
      {&formula.C, slots[4]}, {&formula.D, slots[5]}, {&formula.T, previous}, {&formula.E, TValueUnit::Number()},
  }};
  std::vector<std::pair<const TMDFloat*, TValueUnit>> results;
  // A cell is a variable, the result of an operation before, or else a literal.
  auto unitOf = [&](const TMDFloat* cell) {
    for (const auto& [c, unit] : variables)
      if (c == cell) return unit;
    for (auto it = results.rbegin(); it != results.rend(); ++it)
      if (it->first == cell) return it->second;
    return TValueUnit::Number();
  };
  auto literal = [&](const TMDFloat* cell) -> std::optional<TMDFloat> {
    for (const auto& [c, unit] : variables)
      if (c == cell) return std::nullopt;
    for (const auto& r : results)
      if (r.first == cell) return std::nullopt;
    return cell != nullptr ? std::optional<TMDFloat>(*cell) : std::nullopt;
  };
  TValueUnit last = TValueUnit::Unknown();
  for (; op != nullptr; op = op->Next) {
    const TValueUnit a = unitOf(op->Arg1);
    TValueUnit r = TValueUnit::Unknown();
    switch (op->Kind) {
      case kOpSingle: r = a; break;
      case kOpConstant: r = TValueUnit::Number(); break;
      case kOpNegation: r = a; break;
      case kOpSum:
      case kOpDifference:
      case kOpMod: r = Alike(a, unitOf(op->Arg2)); break;
      case kOpProduct: r = Times(a, unitOf(op->Arg2)); break;
      case kOpQuotient:
      case kOpDiv: r = Over(a, unitOf(op->Arg2)); break;
      case kOpSquare: r = Power(a, 2); break;
      case kOpCube: r = Power(a, 3); break;
      case kOpFourthPower: r = Power(a, 4); break;
      case kOpIntPower:
      case kOpRealPower: {
        const auto n = literal(op->Arg2);
        r = n ? LiteralPower(a, *n) : FreePower(a, unitOf(op->Arg2));
        break;
      }
      case kOpFunction1:
      case kOpFunction2: {
        const auto found = FunctionRules().find(op->Routine);
        const TFunctionRule rule = found != FunctionRules().end() ? found->second : TFunctionRule::Angle;
        const TValueUnit b = op->Kind == kOpFunction2 ? unitOf(op->Arg2) : TValueUnit::Number();
        switch (rule) {
          case TFunctionRule::Keep: r = a; break;
          case TFunctionRule::Square: r = Power(a, 2); break;
          case TFunctionRule::Root: r = Power(a, 0.5); break;
          case TFunctionRule::Sign: r = TValueUnit::Plain(); break;  // only the sign is read
          case TFunctionRule::Fraction: r = TValueUnit::Number(); break;
          case TFunctionRule::Extreme: r = Alike(a, b); break;
          case TFunctionRule::Power: {
            const auto n = literal(op->Arg2);
            r = n ? LiteralPower(a, *n) : FreePower(a, b);
            break;
          }
          case TFunctionRule::Log: r = Alike(Transcendental(a), Transcendental(b)); break;
          case TFunctionRule::Angle: r = op->Kind == kOpFunction2 ? Alike(Transcendental(a), Transcendental(b)) : Transcendental(a); break;
        }
        break;
      }
      default: r = TValueUnit::Unknown(); break;
    }
    results.emplace_back(op->Res, r);
    last = r;
  }
  return last;
}

TValueUnit FieldUnit(int32_t field) {
  switch (field) {
    case kFieldClose:
    case kFieldOpen:
    case kFieldHigh:
    case kFieldLow:
    case kFieldSettlement:  // in minute bars of the live quote a difference of prices
    case kFieldIntradayLast: return TValueUnit::Price();
    case kFieldVolume:
    case kFieldOpenInterest:
    case kFieldIntradayVolume:
    case kFieldIntradayOpenInterest: return TValueUnit::LotCount();
    case kFieldAmount: return TValueUnit::Plain();
    case kFieldNestedOutput: return TValueUnit::Unknown();  // whatever another line left there
    default: return TValueUnit::Number();                   // 0
  }
}

TValueUnit SlotFunctionUnit(int32_t func, TValueUnit values) {
  switch (func) {
    case kFuncCount: return TValueUnit::Number();
    case kFuncValue:
    case kFuncAverage:
    case kFuncHighest:
    case kFuncLowest:
    case kFuncPrevious:
    case kFuncSum: return values;
    case kFuncVariance: return Times(values, values);
    default: return TValueUnit::Number();  // 0
  }
}

}  // namespace

TValueUnit OutputUnit(TMyParser& parser) {
  const ch::TIndicatorDef& def = parser.Definition();
  if (IsChartComputed(def)) return DefinitionFormula(def) == kSarFormula ? TValueUnit::Price() : TValueUnit::Unknown();
  TMDParser* formula = parser.ExprParser();
  if (formula == nullptr) return TValueUnit::Unknown();
  // The variables as the evaluator sets them at each bar (TMyParser::EvaluateBar).
  std::array<TValueUnit, 6> slots{};
  for (size_t i = 0; i < slots.size(); ++i) {
    const TMyParser::TSlot& slot = parser.Slots[i];
    if (parser.Children[i]) {
      slots[i] = OutputUnit(*parser.Children[i]);  // a sum of its history keeps the unit
    } else if (i == 5 && parser.Children[11]) {
      slots[i] = SlotFunctionUnit(slot.Func, OutputUnit(*parser.Children[11]));
    } else {
      slots[i] = SlotFunctionUnit(slot.Func, FieldUnit(slot.Field));
    }
  }
  // T is the output itself: the unit read with T as a pure number must hold again with T
  // in that unit (an average that starts from T = 0 and goes on from its last value).
  const TValueUnit first = FormulaUnit(*formula, slots, TValueUnit::Number());
  const TValueUnit again = FormulaUnit(*formula, slots, first);
  return again == first ? first : TValueUnit::Unknown();
}

int InstrumentDecimals(int codeIndex) {
  return ch::IsValidCodeIndex(codeIndex) ? std::min<int>(ch::CodeTable[static_cast<size_t>(codeIndex)].Decimals, 6) : 0;
}

double TradersValue(TMDFloat value, TValueUnit unit, int priceDecimals) {
  const double shift = unit.Shift() * std::clamp(priceDecimals, 0, 6);
  const TMDFloat v = shift == 0 ? value : value / std::pow(10.0L, static_cast<TMDFloat>(shift));
  // A formula's cell holds more than a double does: the widest double stands for more.
  constexpr TMDFloat kWidest = std::numeric_limits<double>::max();
  return std::isnan(v) ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(std::clamp(v, -kWidest, kWidest));
}

std::string ValueText(TMDFloat value, TValueUnit unit, int priceDecimals, int fraction) {
  char text[352];  // the widest double in fixed notation with 12 digits after the point
  std::snprintf(text, sizeof text, "%.*f", std::clamp(fraction, 0, 12), TradersValue(value, unit, priceDecimals));
  return text;
}

std::string ScaleText(TMDFloat value, TValueUnit unit, int codeIndex) {
  const int64_t rounded = std::isfinite(value) ? std::llround(std::clamp<TMDFloat>(value, -9e18L, 9e18L)) : 0;
  if (unit.Shift() == 0) return std::to_string(rounded);
  if (unit.IsPrice()) return ch::IsValidCodeIndex(codeIndex) ? ch::PriceToText(rounded, codeIndex) : std::to_string(rounded);
  // A square or a root of prices (a variance, a volatility): as many digits as it has.
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", TradersValue(value, unit, InstrumentDecimals(codeIndex)));
  return text;
}

namespace {

// What the lines of an intraday or tick chart show.
TValueUnit DisplayUnit(const TEasyGraph& chart) {
  return chart.DispType == kDispIntradayPrice || chart.DispType == kDispTicks ? TValueUnit::Price() : TValueUnit::LotCount();
}

}  // namespace

TValueUnit LineUnit(const TEasyGraph& chart, const TPoints& line) {
  return chart.KLineMode == 1 ? line.Unit() : DisplayUnit(chart);
}

TValueUnit ScaleUnit(const TEasyGraph& chart) {
  if (chart.KLineMode != 1) return DisplayUnit(chart);
  const bool riskSet = chart.SetName == FundRiskSetName;
  for (int i = 0; i < chart.Series.Count(); ++i) {
    const TPoints& line = chart.Series.GetItem(i);
    const uint8_t style = line.DrawStyle();
    if (!line.Visible() || style == kDrawStyleDrawnLine) continue;
    if (riskSet && line.DefIndex() != kRiskLineDef) continue;  // the only line that sets the range there
    const bool fromBars = style == 4 || style == 8 || style == 10;
    if (!fromBars && line.Count() == 0) continue;
    // Lines of different units on one chart share its scale: it speaks for the first.
    return fromBars ? TValueUnit::Price() : line.Unit();
  }
  return TValueUnit::Plain();
}

std::vector<TLegendText> LegendTexts(const TEasyGraph& chart, int32_t bar) {
  std::vector<TLegendText> out;
  const int priceDecimals = InstrumentDecimals(chart.CodeIndex);
  for (int i = 0; i < chart.Series.Count(); ++i) {
    const TPoints& line = chart.Series.GetItem(i);
    const uint8_t style = line.DrawStyle();
    if (!line.Visible() || style == 4 || style == kDrawStyleDrawnLine || style == 7 || style == 8 || line.Count() == 0) continue;
    const bool known = line.DefIndex() >= 0 && line.DefIndex() < ch::kIndicatorCount;
    const std::string name = known ? DefinitionName(ch::IndicatorDefs[static_cast<size_t>(line.DefIndex())]) : std::string();
    // The average that may be shifted by P3 bars shows its value where it is drawn.
    const int64_t index =
        std::clamp<int64_t>(static_cast<int64_t>(bar) - (name == "MA" ? line.P3 : 0), 0, line.Count() - 1);
    const TMDFloat v = line.Points()[static_cast<size_t>(index)].Value;
    std::string text;
    if (line.DefIndex() == kRiskRateDef) {
      text = name + "=" + ValueText(v / 100, TValueUnit::Plain(), 0, 2) + "%";
    } else {
      const TValueUnit unit = LineUnit(chart, line);
      text = name + std::to_string(line.P1) + "=" + ValueText(v, unit, priceDecimals, unit.Lots ? 0 : chart.ScaleDecimals + 2);
    }
    out.push_back({std::move(text), line.Color()});
  }
  return out;
}

}  // namespace qerno::charts

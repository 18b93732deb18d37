#include "charts/my_parser.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "charts/chart_series.h"
#include "platform/text_codec.h"
#include "quotechannel/store/chart_data.h"

namespace qerno::charts {

namespace ch = qerno::channel;

bool IsChartComputed(const ch::TIndicatorDef& def) { return def.Formula[0] == ':'; }

std::string DefinitionName(const ch::TIndicatorDef& def) {
  return platform::GbkToUtf8(platform::FixedField(def.Name, sizeof(def.Name)));
}

std::string DefinitionFormula(const ch::TIndicatorDef& def) {
  return platform::FixedField(def.Formula, sizeof(def.Formula));
}

namespace {

// Bars the current chart (or comparison instrument) has.
int64_t BarsAvailable() {
  if (ch::ComparisonMode) {
    if (ch::ComparisonIndex < 1 || ch::ComparisonIndex > ch::kComparisonSeriesCount) return 0;
    return static_cast<int64_t>(ch::ComparisonBars[static_cast<size_t>(ch::ComparisonIndex - 1)].size());
  }
  return static_cast<int64_t>(ch::ChartBars.size());
}

TMDFloat BarField(const ch::TBarRecord& bar, int32_t field) {
  switch (field) {
    case kFieldClose: return bar.ClosePrice;
    case kFieldOpen: return bar.OpenPrice;
    case kFieldHigh: return bar.HighPrice;
    case kFieldLow: return bar.LowPrice;
    case kFieldVolume: return bar.BarVolume;
    case kFieldOpenInterest: return bar.BarOpenInterest;
    case kFieldAmount: return bar.BarAmount;
    case kFieldSettlement: return bar.SettlePrice;
    default: return 0;
  }
}

TMDFloat IntradayField(int32_t field, int64_t index) {
  constexpr size_t kSize = sizeof(ch::TTickRecord);
  if (index < 0 || static_cast<uint64_t>(index) >= ch::IntradayRecords.size() / kSize) return 0;
  ch::TTickRecord record;
  std::memcpy(&record, ch::IntradayRecords.data() + static_cast<size_t>(index) * kSize, kSize);
  switch (field) {
    case kFieldIntradayLast: return record.TickLast;
    case kFieldIntradayVolume: return record.TickVolume;
    default: return record.TickOI;
  }
}

}  // namespace

TMDFloat FieldValueAt(int32_t field, int64_t bar) {
  if (field >= kFieldClose && field <= kFieldSettlement) {
    if (bar < 0) return 0;
    if (!ch::ComparisonMode) {
      // Past the end reads the last bar, as GetBarRecord does.
      if (ch::ChartBars.empty()) return 0;
      const size_t i = std::min(static_cast<uint64_t>(bar), static_cast<uint64_t>(ch::ChartBars.size() - 1));
      return BarField(ch::ChartBars[i], field);
    }
    if (bar > INT32_MAX) return 0;
    ch::TBarRecord record;
    ch::GetBarRecord(static_cast<int32_t>(bar), record);
    return BarField(record, field);
  }
  if (ch::ComparisonMode) return 0;
  if (field >= kFieldIntradayLast && field <= kFieldIntradayOpenInterest) return IntradayField(field, bar);
  if (field == kFieldNestedOutput) {
    if (bar < 0 || static_cast<uint64_t>(bar) >= ch::NestedOutput.size()) return 0;
    return ch::NestedOutput[static_cast<size_t>(bar)];
  }
  return 0;
}

struct TMyParser::TLoadState {
  std::vector<int> Chain;  // definitions being bound, outermost first
  int Evaluators = 1;
  std::string TopName;
};

TMyParser::TMyParser() : exprParser_(std::make_unique<TMDParser>()) {}
TMyParser::~TMyParser() = default;

void TMyParser::SetHistoryLength(int32_t n) {
  historyLength_ = n;
  // The history never holds more cells than bars are evaluated, whatever the length.
  while (static_cast<int64_t>(history_.size()) > std::max<int64_t>(n, 0)) history_.pop_front();
}

void TMyParser::SetValue(TMDFloat v) {
  value_ = v;
  if (historyLength_ < 2) return;
  history_.push_back(v);
  if (static_cast<int64_t>(history_.size()) > historyLength_) history_.pop_front();
}

TMDFloat TMyParser::GetResult() const {
  if (Mode != kModeHistorySum) return value_;
  if (historyLength_ < 2) return 0;
  TMDFloat sum = 0;
  for (TMDFloat cell : history_) sum += cell;
  return sum;
}

int32_t TMyParser::ResolveCount(int32_t code) const {
  switch (code) {
    case kCountP1: return P1;
    case kCountP2: return P2;
    case kCountP3: return P3;
    case kCountP1OrHistory: return TopLevel ? P1 : historyLength_;
    default: return code;
  }
}

void TMyParser::LoadDefinition(const ch::TIndicatorDef& def, int defIndex) {
  TLoadState state;
  state.TopName = DefinitionName(def);
  if (defIndex >= 0) state.Chain.push_back(defIndex);
  Load(def, defIndex, state);
}

void TMyParser::Load(const ch::TIndicatorDef& def, int defIndex, TLoadState& state) {
  definition_ = def;
  Slots = {};
  for (auto& child : Children) child.reset();
  if (IsChartComputed(def)) return;
  exprParser_->SetExpression(DefinitionFormula(def));
  for (size_t i = 0; i < Slots.size(); ++i) {
    const ch::TIndicatorSlot& slot = def.Slots[i];
    TSlot& resolved = Slots[i];
    resolved.Func = slot.Func;
    resolved.Count = ResolveCount(slot.Count);
    if (slot.Field < kFuncNestedFirst) resolved.Field = slot.Field;
    if (slot.Func >= kFuncNestedFirst && slot.Func <= kFuncNestedLast) {
      CreateChild(i, slot.Func - kFuncNestedFirst, slot.Field, resolved.Count, state);
    }
    if (slot.Field >= kFuncNestedFirst && slot.Field <= kFuncNestedLast) {
      CreateChild(i + 6, slot.Field - kFuncNestedFirst, slot.Field, resolved.Count, state);
    }
  }
}

void TMyParser::CreateChild(size_t slot, int defIndex, int32_t mode, int32_t count,
                            TLoadState& state) {
  const ch::TIndicatorDef& def = ch::IndicatorDefs[static_cast<size_t>(defIndex)];
  if (std::find(state.Chain.begin(), state.Chain.end(), defIndex) != state.Chain.end()) {
    throw EIndicatorDefinitionError("指标定义循环引用: " + state.TopName + " -> " + DefinitionName(def));
  }
  if (++state.Evaluators > kMaxEvaluatorsPerLine) {
    throw EIndicatorDefinitionError("指标定义嵌套过多: " + state.TopName);
  }
  auto child = std::make_unique<TMyParser>();
  child->P1 = P1;
  child->P2 = P2;
  child->P3 = P3;
  child->Mode = mode;
  child->SetHistoryLength(count);
  state.Chain.push_back(defIndex);
  child->Load(def, defIndex, state);
  state.Chain.pop_back();
  Children[slot] = std::move(child);
}

namespace {

// Reads one field over a window of bars: bar fields of ChartBars straight from the table,
// everything else through FieldValueAt.
class TFieldReader {
 public:
  explicit TFieldReader(int32_t field) : field_(field) {
    if (ch::ComparisonMode || ch::ChartBars.empty()) return;
    switch (field) {
      case kFieldClose: offset_ = offsetof(ch::TBarRecord, ClosePrice); break;
      case kFieldOpen: offset_ = offsetof(ch::TBarRecord, OpenPrice); break;
      case kFieldHigh: offset_ = offsetof(ch::TBarRecord, HighPrice); break;
      case kFieldLow: offset_ = offsetof(ch::TBarRecord, LowPrice); break;
      case kFieldVolume: offset_ = offsetof(ch::TBarRecord, BarVolume); break;
      case kFieldOpenInterest: offset_ = offsetof(ch::TBarRecord, BarOpenInterest); break;
      case kFieldAmount: offset_ = offsetof(ch::TBarRecord, BarAmount); break;
      case kFieldSettlement: offset_ = offsetof(ch::TBarRecord, SettlePrice); break;
      default: return;
    }
    bytes_ = reinterpret_cast<const unsigned char*>(ch::ChartBars.data());
    last_ = ch::ChartBars.size() - 1;
  }

  // `bar` is never negative here.
  TMDFloat At(int64_t bar) const {
    if (bytes_ == nullptr) return FieldValueAt(field_, bar);
    const size_t i = std::min(static_cast<uint64_t>(bar), static_cast<uint64_t>(last_));
    int32_t v;
    std::memcpy(&v, bytes_ + i * sizeof(ch::TBarRecord) + offset_, sizeof(v));
    return v;
  }

 private:
  int32_t field_;
  const unsigned char* bytes_ = nullptr;
  size_t offset_ = 0;
  size_t last_ = 0;
};

}  // namespace

TMDFloat TMyParser::SlotValue(const TSlot& slot, int64_t bar) const {
  const int64_t count = slot.Count;
  const int32_t field = slot.Field;
  switch (slot.Func) {
    case kFuncCount: return static_cast<TMDFloat>(count);
    case kFuncValue: return FieldValueAt(field, std::max<int64_t>(bar, 0));
    case kFuncPrevious: return FieldValueAt(field, std::max<int64_t>(bar - count, 0));
    case kFuncAverage:
    case kFuncHighest:
    case kFuncLowest:
    case kFuncVariance:
    case kFuncSum: break;
    default: return 0;
  }
  if (count <= 0) return 0;
  // The window is the values at 0 .. count-1 bars back, where every step past bar 0
  // reads bar 0 again: only the bars that exist are read, the repeats of bar 0 counted.
  const TFieldReader values(field);
  const int64_t top = std::max<int64_t>(bar, 0);
  const int64_t distinct = std::min(count, top + 1);
  const int64_t repeats = count - distinct;
  const TMDFloat first = repeats > 0 ? values.At(0) : 0;
  switch (slot.Func) {
    case kFuncHighest:
    case kFuncLowest: {
      TMDFloat best = values.At(top);
      for (int64_t k = 1; k < distinct; ++k) {
        const TMDFloat v = values.At(top - k);
        best = slot.Func == kFuncHighest ? std::max(best, v) : std::min(best, v);
      }
      return best;
    }
    default: break;
  }
  TMDFloat sum = 0;
  for (int64_t k = 0; k < distinct; ++k) sum += values.At(top - k);
  sum += static_cast<TMDFloat>(repeats) * first;
  if (slot.Func == kFuncSum) return sum;
  const TMDFloat average = sum / static_cast<TMDFloat>(count);
  if (slot.Func == kFuncAverage) return average;
  TMDFloat squares = 0;
  for (int64_t k = 0; k < distinct; ++k) {
    const TMDFloat d = values.At(top - k) - average;
    squares += d * d;
  }
  squares += static_cast<TMDFloat>(repeats) * (first - average) * (first - average);
  return squares;
}

bool TMyParser::EvaluateBar(const TPoints& line) {
  if (!line.Visible() || !exprParser_) return true;
  const int64_t bar = line.CurrentBar;
  TMDParser& p = *exprParser_;
  TMDFloat* const variables[6] = {&p.X, &p.Y, &p.A, &p.B, &p.C, &p.D};
  for (size_t i = 0; i < Slots.size(); ++i) {
    if (Children[i]) {
      Children[i]->EvaluateBar(line);
      *variables[i] = Children[i]->GetResult();
    } else if (i == 5 && Children[11]) {
      Children[11]->EvaluateBar(line);
      // The cells follow the bars actually evaluated, which in comparison mode may be
      // more than ChartBars holds; never beyond the bars there are.
      if (bar >= 0 && bar <= BarsAvailable()) {
        if (static_cast<uint64_t>(bar) >= ch::NestedOutput.size()) {
          ch::NestedOutput.resize(static_cast<size_t>(bar) + 1, 0.0L);
        }
        ch::NestedOutput[static_cast<size_t>(bar)] = Children[11]->GetResult();
      }
      Slots[5].Field = kFieldNestedOutput;
      *variables[i] = SlotValue(Slots[5], bar);
    } else {
      *variables[i] = SlotValue(Slots[i], bar);
    }
  }
  p.T = GetResult();
  const TMDFloat output = p.Value();
  // A failed computation is no result: the bar gets no point and T stays what it was.
  if (p.CalcError()) return false;
  SetValue(output);
  return true;
}

}  // namespace qerno::charts

#include "charts/my_parser.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>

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

// The formula's variable that each slot sets, in slot order.
constexpr TMDFloat TMDParser::*kSlotVariables[6] = {&TMDParser::X, &TMDParser::Y, &TMDParser::A,
                                                     &TMDParser::B, &TMDParser::C, &TMDParser::D};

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
  while (static_cast<int64_t>(history_.size()) > std::max<int64_t>(n, 0)) {
    history_.pop_front();
    historySum_.PopOldest();
  }
}

void TMyParser::PushHistory(TMDFloat v) {
  history_.push_back(v);
  historySum_.Push(v);
  if (static_cast<int64_t>(history_.size()) > historyLength_) {
    history_.pop_front();
    historySum_.PopOldest();
  }
}

TMDFloat TMyParser::HistorySum() const {
  if (historyLength_ < 2) return 0;
  // Read at every bar: the sum is kept as the history slides, not summed again.
  return historySum_.Total().Sum;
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
  constantSlots_ = {};
  activeSlotCount_ = 0;
  for (auto& child : Children) child.reset();
  if (IsChartComputed(def)) {
    // No slot reads anything: the variables are 0.
    TMDParser& p = *exprParser_;
    p.X = p.Y = p.A = p.B = p.C = p.D = 0;
    return;
  }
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
  // Slots that give the same value at every bar (an unused slot reads no field and is 0)
  // are settled here, not at every bar.
  for (size_t i = 0; i < Slots.size(); ++i) {
    const TSlot& slot = Slots[i];
    const bool child = Children[i] || (i == 5 && Children[11]);
    const bool readsField = (slot.Field >= kFieldClose && slot.Field <= kFieldIntradayOpenInterest) ||
                            slot.Field == kFieldNestedOutput;
    constantSlots_[i] = !child && (slot.Func == kFuncCount || !readsField || slot.Func < kFuncCount || slot.Func > kFuncSum);
    slotConstants_[i] = slot.Func == kFuncCount ? static_cast<TMDFloat>(slot.Count) : 0;
  }
  // The constants go into the formula's variables now, and only the other slots are
  // worked at each bar; nothing else writes those variables.
  TMDParser& p = *exprParser_;
  activeSlotCount_ = 0;
  for (size_t i = 0; i < Slots.size(); ++i) {
    if (constantSlots_[i]) {
      p.*kSlotVariables[i] = slotConstants_[i];
    } else {
      activeSlots_[activeSlotCount_++] = static_cast<uint8_t>(i);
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
    return TableAt(bar);
  }

  // Every field but the nested outputs comes from a table of 32-bit integers.
  bool Whole() const { return field_ != kFieldNestedOutput; }
  // The value of a whole field as the integer it was read from.
  int32_t WholeAt(int64_t bar) const {
    if (bytes_ == nullptr) return static_cast<int32_t>(FieldValueAt(field_, bar));
    return TableAt(bar);
  }

 private:
  int32_t TableAt(int64_t bar) const {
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

namespace {

// The largest and the smallest value, NaN for none. A NaN value never wins: only the
// current bar's own NaN is the result, as when the window is read from the current bar
// back, each value replacing the best only when it beats it.
struct THighestAggregate {
  TMDFloat Value = std::numeric_limits<TMDFloat>::quiet_NaN();
  static THighestAggregate Of(TMDFloat v) { return {v}; }
  static THighestAggregate Combine(THighestAggregate older, THighestAggregate newer) {
    if (std::isnan(newer.Value)) return older;
    if (std::isnan(older.Value)) return newer;
    return {newer.Value < older.Value ? older.Value : newer.Value};  // ties keep the newer
  }
};

struct TLowestAggregate {
  TMDFloat Value = std::numeric_limits<TMDFloat>::quiet_NaN();
  static TLowestAggregate Of(TMDFloat v) { return {v}; }
  static TLowestAggregate Combine(TLowestAggregate older, TLowestAggregate newer) {
    if (std::isnan(newer.Value)) return older;
    if (std::isnan(older.Value)) return newer;
    return {older.Value < newer.Value ? older.Value : newer.Value};
  }
};

// Count, mean and sum of squared deviations from the mean, combined pairwise (the
// parallel form of Welford's update): every term added is a square, so nothing cancels.
struct TMomentsAggregate {
  TMDFloat N = 0;
  TMDFloat Mean = 0;
  TMDFloat Squares = 0;
  static TMomentsAggregate Of(TMDFloat v) { return {1, v, 0}; }
  static TMomentsAggregate Repeated(TMDFloat v, TMDFloat n) { return {n, v, 0}; }
  static TMomentsAggregate Combine(TMomentsAggregate older, TMomentsAggregate newer) {
    if (older.N == 0) return newer;
    if (newer.N == 0) return older;
    const TMDFloat n = older.N + newer.N;
    const TMDFloat delta = newer.Mean - older.Mean;
    return {n, older.Mean + delta * (newer.N / n), older.Squares + newer.Squares + delta * delta * (older.N * newer.N / n)};
  }
};

// What the window reads: the tables a field comes from, to see that they are still the
// ones the kept values were read from.
struct TSourceStamp {
  bool Comparison = false;
  int32_t ComparisonIndex = 0;
  const void* Bars = nullptr;  // the bar table and its end
  const void* BarsEnd = nullptr;
  const void* Intraday = nullptr;
  size_t IntradaySize = 0;

  // The bar table read in the given mode.
  static const std::vector<ch::TBarRecord>& BarTable(bool comparison, int32_t index) {
    if (comparison && index >= 1 && index <= ch::kComparisonSeriesCount) return ch::ComparisonBars[static_cast<size_t>(index - 1)];
    return ch::ChartBars;
  }

  static TSourceStamp Now() {
    TSourceStamp s;
    s.Comparison = ch::ComparisonMode;
    s.ComparisonIndex = ch::ComparisonIndex;
    const auto& bars = BarTable(s.Comparison, s.ComparisonIndex);
    s.Bars = bars.data();
    s.BarsEnd = bars.data() + bars.size();
    s.Intraday = ch::IntradayRecords.data();
    s.IntradaySize = ch::IntradayRecords.size();
    return s;
  }
  // Now() == *this, without making a stamp: asked at every bar.
  bool IsCurrent() const {
    if (Comparison != ch::ComparisonMode || ComparisonIndex != ch::ComparisonIndex) return false;
    if (Intraday != ch::IntradayRecords.data() || IntradaySize != ch::IntradayRecords.size()) return false;
    const auto& bars = BarTable(Comparison, ComparisonIndex);
    return Bars == bars.data() && BarsEnd == bars.data() + bars.size();
  }
};

}  // namespace

// The values of the bars before the current one that lie in the window. Those cells are
// settled by the time the window moves past them (nested outputs are written only at
// the bar being evaluated), so each is read once, when it leaves the current bar.
struct TMyParser::TWindowState {
  int32_t Func = 0;
  int32_t Field = 0;
  int64_t Count = 0;
  int64_t Top = -1;  // the bar the window last ended at; -1 for none yet
  TSourceStamp Source;
  TFieldReader Values{kFieldNone};
  TSlidingAggregate<TSumAggregate> Sums;
  TSlidingAggregate<THighestAggregate> Highest;
  TSlidingAggregate<TLowestAggregate> Lowest;
  TSlidingAggregate<TMomentsAggregate> Moments;

  // Sums of whole numbers are exact in a 64-bit integer (at most 2^31 values below 2^31
  // in size), so that window is kept as a running sum: the value that enters is added
  // and the one that leaves taken back out, with nothing to round. The values it holds
  // are kept as read (from `WholeFirst` on), so the one that leaves is not read again.
  int64_t WholeSum = 0;
  std::vector<int32_t> WholeValues;
  size_t WholeFirst = 0;

  // The whole-number form of Advance for sums.
  int64_t AdvanceWholeSum(bool carried, int64_t top, int64_t distinct, uint64_t& reads) {
    if (!carried) {
      WholeSum = 0;
      WholeValues.clear();
      WholeFirst = 0;
      for (int64_t b = top - distinct + 1; b < top; ++b) PushWhole(Values.WholeAt(b));
      reads += static_cast<uint64_t>(distinct - 1);
    } else if (Top + 1 == top) {
      PushWhole(Values.WholeAt(top - 1));
      ++reads;
      while (static_cast<int64_t>(WholeValues.size() - WholeFirst) > distinct - 1) {
        WholeSum -= WholeValues[WholeFirst++];
      }
      // The cells before WholeFirst have left the window: drop them once they are half
      // the storage, so it stays within twice the window.
      if (WholeFirst >= 64 && WholeFirst * 2 >= WholeValues.size()) {
        WholeValues.erase(WholeValues.begin(), WholeValues.begin() + static_cast<std::ptrdiff_t>(WholeFirst));
        WholeFirst = 0;
      }
    }
    Top = top;
    return WholeSum;
  }
  void PushWhole(int32_t v) {
    WholeValues.push_back(v);
    WholeSum += v;
  }

  // Brings the window of kept values to the bars top-distinct+1 .. top-1 and gives their
  // aggregate; `reads` counts the values read.
  template <class Agg>
  Agg Advance(TSlidingAggregate<Agg>& kept, bool carried, int64_t top, int64_t distinct, uint64_t& reads) {
    if (!carried) {
      kept.Clear();
      for (int64_t b = top - distinct + 1; b < top; ++b) kept.Push(Values.At(b));
      reads += static_cast<uint64_t>(distinct - 1);
    } else if (Top + 1 == top) {
      kept.Push(Values.At(top - 1));
      ++reads;
      while (static_cast<int64_t>(kept.Size()) > distinct - 1) kept.PopOldest();
    }
    Top = top;
    return kept.Total();
  }
};

struct TMyParser::TSavedState {
  TMDFloat Value = 0;
  std::deque<TMDFloat> History;
  TSlidingAggregate<TSumAggregate> HistorySum;
  uint64_t ValuesRead = 0;
  std::array<std::optional<TWindowState>, 6> Windows;
  std::array<TSavedStatePtr, 12> Children;
};

void TMyParser::TSavedStateDeleter::operator()(TSavedState* state) const { delete state; }

TMyParser::TSavedStatePtr TMyParser::SaveState() const {
  TSavedStatePtr state(new TSavedState);
  state->Value = value_;
  state->History = history_;
  state->HistorySum = historySum_;
  state->ValuesRead = valuesRead_;
  for (size_t i = 0; i < windows_.size(); ++i) {
    if (windows_[i]) state->Windows[i] = *windows_[i];
  }
  for (size_t i = 0; i < Children.size(); ++i) {
    if (Children[i]) state->Children[i] = Children[i]->SaveState();
  }
  return state;
}

void TMyParser::RestoreState(const TSavedState& state) {
  value_ = state.Value;
  history_ = state.History;
  historySum_ = state.HistorySum;
  valuesRead_ = state.ValuesRead;
  for (size_t i = 0; i < windows_.size(); ++i) {
    if (state.Windows[i]) {
      windows_[i] = std::make_unique<TWindowState>(*state.Windows[i]);
    } else {
      windows_[i].reset();
    }
  }
  for (size_t i = 0; i < Children.size(); ++i) {
    if (Children[i] && state.Children[i]) Children[i]->RestoreState(*state.Children[i]);
  }
}

bool TMyParser::ReadsOnlyBarsUpToTheCurrent(uint32_t* fields) const {
  if (IsChartComputed(definition_)) return false;
  for (size_t k = 0; k < activeSlotCount_; ++k) {
    const size_t i = activeSlots_[k];
    if (Children[i]) {
      if (!Children[i]->ReadsOnlyBarsUpToTheCurrent(fields)) return false;
      continue;
    }
    // Slot D of a nested definition reads the table every line's nested definitions write.
    if (i == 5 && Children[11]) return false;
    const TSlot& slot = Slots[i];
    if (slot.Field < kFieldClose || slot.Field > kFieldSettlement) return false;
    if (slot.Func == kFuncPrevious && slot.Count < 0) return false;
    if (fields != nullptr) *fields |= 1u << slot.Field;
  }
  return true;
}

TMDFloat TMyParser::SlotValue(size_t index, int64_t bar) {
  const TSlot& slot = Slots[index];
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
  const int64_t top = std::max<int64_t>(bar, 0);
  const int64_t distinct = std::min(count, top + 1);
  const int64_t repeats = count - distinct;

  // The bars before `top` in the window: carried on from the previous bar when the
  // window moved on by one over the same tables, else read afresh.
  auto& window = windows_[index];
  if (!window) window = std::make_unique<TWindowState>();
  TWindowState& w = *window;
  const bool carried = w.Func == slot.Func && w.Field == field && w.Count == count && (w.Top == top || w.Top + 1 == top) &&
                       w.Source.IsCurrent();
  if (!carried) {
    w.Func = slot.Func;
    w.Field = field;
    w.Count = count;
    w.Source = TSourceStamp::Now();
    w.Values = TFieldReader(field);
  }
  valuesRead_ += repeats > 0 ? 2 : 1;
  if ((slot.Func == kFuncSum || slot.Func == kFuncAverage) && w.Values.Whole()) {
    // Within 2^62 in size: no overflow, and exact as an extended float. The same sum
    // in any order of adding, so the same result as the general form below gives.
    int64_t sum = w.AdvanceWholeSum(carried, top, distinct, valuesRead_) + w.Values.WholeAt(top);
    if (repeats > 0) sum += repeats * static_cast<int64_t>(w.Values.WholeAt(0));
    if (slot.Func == kFuncSum) return static_cast<TMDFloat>(sum);
    return static_cast<TMDFloat>(sum) / static_cast<TMDFloat>(count);
  }
  const TMDFloat current = w.Values.At(top);
  const TMDFloat first = repeats > 0 ? w.Values.At(0) : 0;
  switch (slot.Func) {
    case kFuncHighest: {
      const TMDFloat best = w.Advance(w.Highest, carried, top, distinct, valuesRead_).Value;
      if (std::isnan(current)) return current;
      return std::isnan(best) || !(current < best) ? current : best;
    }
    case kFuncLowest: {
      const TMDFloat best = w.Advance(w.Lowest, carried, top, distinct, valuesRead_).Value;
      if (std::isnan(current)) return current;
      return std::isnan(best) || !(best < current) ? current : best;
    }
    case kFuncVariance: {
      TMomentsAggregate all = TMomentsAggregate::Combine(w.Advance(w.Moments, carried, top, distinct, valuesRead_),
                                                         TMomentsAggregate::Of(current));
      if (repeats > 0) all = TMomentsAggregate::Combine(TMomentsAggregate::Repeated(first, static_cast<TMDFloat>(repeats)), all);
      return all.Squares;
    }
    default: break;
  }
  // Whole numbers (every bar field) sum exactly in any order.
  TMDFloat sum = w.Advance(w.Sums, carried, top, distinct, valuesRead_).Sum + current;
  sum += static_cast<TMDFloat>(repeats) * first;
  if (slot.Func == kFuncSum) return sum;
  return sum / static_cast<TMDFloat>(count);
}

bool TMyParser::EvaluateBar(const TPoints& line, TMDFloat* result) {
  if (!line.Visible() || !exprParser_) return true;
  const int64_t bar = line.CurrentBar;
  TMDParser& p = *exprParser_;
  for (size_t k = 0; k < activeSlotCount_; ++k) {
    const size_t i = activeSlots_[k];
    if (Children[i]) {
      Children[i]->EvaluateBar(line);
      p.*kSlotVariables[i] = Children[i]->GetResult();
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
      p.*kSlotVariables[i] = SlotValue(5, bar);
    } else {
      p.*kSlotVariables[i] = SlotValue(i, bar);
    }
  }
  p.T = GetResult();
  const TMDFloat output = p.Value();
  // A failed computation is no result: the bar gets no point and T stays what it was.
  if (p.CalcError()) return false;
  if (result != nullptr && Mode != kModeHistorySum) *result = output;
  SetValue(output);
  if (result != nullptr && Mode == kModeHistorySum) *result = HistorySum();
  return true;
}

}  // namespace qerno::charts

#pragma once
// The indicator evaluator: one per visible line for one recalculation. It binds a
// definition of IndicatorDefs (a formula over X, Y, A, B, C, D and T plus six slots that
// say how X..D are obtained at each bar), then is fed one bar at a time in ascending
// order. T is the evaluator's previous output, so recursive averages need no slot.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "formula/md_parser.h"
#include "quotechannel/store/indicator_def.h"

namespace qerno::charts {

class TPoints;

// Slot functions (how a variable is obtained from a field over the last Count bars).
enum : int32_t {
  kFuncCount = -1,     // "参数数值": Count itself
  kFuncValue = 0,      // "求数值"
  kFuncAverage = 1,    // "平均值"
  kFuncHighest = 2,    // "最大值"
  kFuncLowest = 3,     // "最小值"
  kFuncPrevious = 4,   // "前几周期数据"
  kFuncVariance = 5,   // "方差" (sum of squared deviations, not divided)
  kFuncSum = 6,        // "求和"
  kFuncNestedFirst = 100,  // 100..355: output of definition Func - 100
  kFuncNestedLast = 355,
};

// Slot fields (what a value is).
enum : int32_t {
  kFieldNone = 0,
  kFieldClose = 1,
  kFieldOpen = 2,
  kFieldHigh = 3,
  kFieldLow = 4,
  kFieldVolume = 5,
  kFieldOpenInterest = 6,
  kFieldAmount = 7,
  kFieldSettlement = 8,
  kFieldIntradayLast = 9,
  kFieldIntradayVolume = 10,
  kFieldIntradayOpenInterest = 11,
  kFieldNestedOutput = 255,
};

// Count codes resolved when a definition is bound.
enum : int32_t {
  kCountP1 = -1,
  kCountP2 = -2,
  kCountP3 = -3,
  kCountP1OrHistory = -10,  // P1 on a line's evaluator, the history length on a nested one
};

// Mode of a nested evaluator whose result is the sum of its history.
inline constexpr int32_t kModeHistorySum = 5;

// Nested evaluators one line may build at most; a deeper or wider tree of definitions is
// refused like a cycle (twelve children per level would otherwise grow without bound).
inline constexpr int kMaxEvaluatorsPerLine = 1024;

// A definition that can't be bound: it reaches itself through its slots, or names more
// nested definitions than one line may build. Derives from the parser's error so callers
// handle it as they handle a formula that does not parse.
class EIndicatorDefinitionError : public EMathParserError {
 public:
  using EMathParserError::EMathParserError;
};

// The formula of the stop-and-reverse line, which the chart computes itself.
inline constexpr char kSarFormula[] = ":SAR";
// True when the definition's formula is one the chart computes itself (":SAR").
bool IsChartComputed(const channel::TIndicatorDef& def);
// The Name and Formula texts, read only within their fields.
std::string DefinitionName(const channel::TIndicatorDef& def);
std::string DefinitionFormula(const channel::TIndicatorDef& def);

// An aggregate over a window that slides forward one value at a time, in amortised O(1)
// per value: values enter at the new end and leave at the old end, and the aggregate is
// never updated by taking a value back out, so no rounding builds up as the window moves
// (two stacks: the old end holds the aggregates of its values to its end, the new end one
// running aggregate). `Agg` gives Of(value), Combine(older, newer) and an empty Agg{}.
template <class Agg>
class TSlidingAggregate {
 public:
  void Clear() {
    old_.clear();
    new_.clear();
    newTotal_ = Agg{};
  }
  size_t Size() const { return old_.size() + new_.size(); }
  void Push(TMDFloat value) {
    new_.push_back(value);
    newTotal_ = Agg::Combine(newTotal_, Agg::Of(value));
  }
  void PopOldest() {
    if (old_.empty()) {
      // The values move to the old end with the aggregate of each to the newest.
      Agg tail{};
      for (size_t i = new_.size(); i-- > 0;) old_.push_back(tail = Agg::Combine(Agg::Of(new_[i]), tail));
      new_.clear();
      newTotal_ = Agg{};
    }
    if (!old_.empty()) old_.pop_back();
  }
  Agg Total() const { return old_.empty() ? newTotal_ : Agg::Combine(old_.back(), newTotal_); }

 private:
  std::vector<Agg> old_;  // back() is the oldest value's aggregate up to the old end's newest
  std::vector<TMDFloat> new_;
  Agg newTotal_{};
};

// Sum of the values.
struct TSumAggregate {
  TMDFloat Sum = 0;
  static TSumAggregate Of(TMDFloat v) { return {v}; }
  static TSumAggregate Combine(TSumAggregate older, TSumAggregate newer) { return {older.Sum + newer.Sum}; }
};

class TMyParser {
 public:
  TMyParser();
  ~TMyParser();
  TMyParser(const TMyParser&) = delete;
  TMyParser& operator=(const TMyParser&) = delete;

  // Resolved slot (Func, Field, Count).
  struct TSlot {
    int32_t Func = 0;
    int32_t Field = 0;
    int32_t Count = 0;
  };

  int32_t P1 = 0, P2 = 0, P3 = 0;  // the line's parameters (nested evaluators copy them)
  int32_t Mode = 0;                 // kModeHistorySum: the result is the sum of the history
  bool TopLevel = false;            // the evaluator of a line, not a nested one
  std::array<TSlot, 6> Slots{};
  // Children 0..5 for slots whose Func names a definition, 6..11 for slots whose Field
  // does (only child 11, slot D, is ever run).
  std::array<std::unique_ptr<TMyParser>, 12> Children;

  TMDFloat Value() const { return value_; }
  int32_t HistoryLength() const { return historyLength_; }
  const std::deque<TMDFloat>& History() const { return history_; }
  TMDParser* ExprParser() { return exprParser_.get(); }
  const channel::TIndicatorDef& Definition() const { return definition_; }

  void SetHistoryLength(int32_t n);
  // Value := v; with a history length of 2 or more v joins the history, whose oldest
  // cell goes when it holds more than the length.
  void SetValue(TMDFloat v) {
    value_ = v;
    if (historyLength_ >= 2) PushHistory(v);
  }
  // The sum of the history with Mode 5 (0 for a length below 2), else Value.
  TMDFloat GetResult() const { return Mode == kModeHistorySum ? HistorySum() : value_; }
  // Field values the slot windows have read so far: about one per window slot and bar
  // however long the windows are.
  uint64_t ValuesRead() const { return valuesRead_; }

  // Binds a copy of the definition. `defIndex` is its entry in IndicatorDefs (-1 for a
  // definition from elsewhere). Throws the parser's exception for a formula it refuses
  // and EIndicatorDefinitionError for a definition that reaches itself.
  void LoadDefinition(const channel::TIndicatorDef& def, int defIndex = -1);

  // Computes the output at the line's CurrentBar, children first. Nothing happens for an
  // invisible line or an evaluator without a formula. false when the computation failed
  // (CalcError): then Value and history stay as they were and the bar gets no point.
  bool EvaluateBar(const TPoints& line) { return EvaluateBar(line, nullptr); }
  // The same, and on success *result := GetResult(): written straight from the
  // computation, where reading GetResult back would wait for the 80-bit store.
  bool EvaluateBar(const TPoints& line, TMDFloat* result);

  // What evaluating a bar leaves in the evaluator and its children for the next one (the
  // output, the history, the windows of the slots). Saved before the last bar of a
  // calculation, it lets the last bar alone be evaluated again once only that bar changed.
  struct TSavedState;
  struct TSavedStateDeleter {
    void operator()(TSavedState* state) const;
  };
  using TSavedStatePtr = std::unique_ptr<TSavedState, TSavedStateDeleter>;
  TSavedStatePtr SaveState() const;
  void RestoreState(const TSavedState& state);
  // Whether the output at a bar depends on nothing but the chart's bars up to that bar:
  // every slot that is worked reads a bar field at or before it (or a nested definition of
  // the same kind). Then a saved state gives, for a changed last bar, what a whole
  // calculation gives. Not so for the intraday fields, the shared nested-output table
  // and offsets that look ahead. `fields`, when given, gains bit f for each bar field f
  // (kFieldClose .. kFieldSettlement) that the evaluator or its children read.
  bool ReadsOnlyBarsUpToTheCurrent(uint32_t* fields = nullptr) const;

 private:
  struct TLoadState;
  void Load(const channel::TIndicatorDef& def, int defIndex, TLoadState& state);
  void CreateChild(size_t slot, int defIndex, int32_t mode, int32_t count, TLoadState& state);
  TMDFloat SlotValue(size_t index, int64_t bar);
  void PushHistory(TMDFloat v);
  TMDFloat HistorySum() const;
  int32_t ResolveCount(int32_t code) const;

  // What a slot's window has seen: the values of the bars before the current one that
  // lie in the window, kept from bar to bar while the bars are evaluated in order over
  // the same tables. Every kind keeps the aggregates it needs.
  struct TWindowState;
  std::array<std::unique_ptr<TWindowState>, 6> windows_;
  std::array<bool, 6> constantSlots_{};  // settled when bound: slotConstants_ at every bar
  std::array<TMDFloat, 6> slotConstants_{};
  // The slots that are not constant, in slot order: the only ones worked at each bar.
  std::array<uint8_t, 6> activeSlots_{};
  size_t activeSlotCount_ = 0;
  uint64_t valuesRead_ = 0;

  channel::TIndicatorDef definition_{};
  std::unique_ptr<TMDParser> exprParser_;
  TMDFloat value_ = 0;
  int32_t historyLength_ = 0;
  std::deque<TMDFloat> history_;
  TSlidingAggregate<TSumAggregate> historySum_;  // the sum of history_, kept as it slides
};

// The value of a field at one bar, 0 for a field or bar without one (exposed for tests
// and the benchmark's plain loop).
TMDFloat FieldValueAt(int32_t field, int64_t bar);

}  // namespace qerno::charts

#pragma once
// The drawn content of one chart: `TPoints` is one line (its points and drawing
// attributes), `TSeries` the ordered lines of a chart. Changes notify the series, which
// passes them on to its owner unless an update is in progress. GUI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "charts/value_units.h"
#include "formula/md_parser.h"
#include "quotechannel/store/kline_records.h"

namespace qerno::charts {

class TMyParser;

// One point of a line: X is the bar index on K-line charts, the minute index on intraday
// charts.
struct TChartPoint {
  int32_t X = 0;
  TMDFloat Value = 0;
};

// Index of the definition the built-in default lines carry.
inline constexpr int32_t kDefaultLineDefIndex = 255;
// Draw style of a line the user drew by hand (its points come from the drawn-line file).
inline constexpr uint8_t kDrawStyleDrawnLine = 6;

class TPoints {
 public:
  TPoints();
  ~TPoints();
  TPoints(const TPoints&) = delete;
  TPoints& operator=(const TPoints&) = delete;

  int GrowStep = 10;              // cells added when the array is full
  std::function<void()> OnChange;  // the owning series' Changed

  int Count() const { return static_cast<int>(points_.size()); }
  // True while no point has a smaller X than the one before it (every computed line):
  // then the points within an X range are found by bisection.
  bool XAscending() const { return xAscending_; }
  int Capacity() const { return capacity_; }
  std::span<const TChartPoint> Points() const { return points_; }

  void AddPoint(int32_t x, TMDFloat value);
  // AddPoint without the notice, for a caller that fills many points in a row and then
  // calls Changed once.
  void AppendPoint(int32_t x, TMDFloat value) {
    if (Count() == capacity_) Reserve(capacity_ + (GrowStep > 0 ? GrowStep : 1));
    if (!points_.empty() && x < points_.back().X) xAscending_ = false;
    points_.push_back(TChartPoint{x, value});
  }
  void Changed() { Notify(); }
  // A point computed in place: AppendPendingPoint adds (x, 0) without the notice and
  // gives its cell, DropLastPoint takes it back when its value could not be computed.
  TChartPoint& AppendPendingPoint(int32_t x) {
    if (Count() == capacity_) Reserve(capacity_ + (GrowStep > 0 ? GrowStep : 1));
    if (!points_.empty() && x < points_.back().X) xAscending_ = false;
    return points_.emplace_back(TChartPoint{x, 0});
  }
  void DropLastPoint() {
    if (!points_.empty()) points_.pop_back();
  }
  // Overwrites point i when it exists (i < Count); otherwise nothing.
  void SetPoint(int i, int32_t x, TMDFloat value);
  // Throws std::out_of_range with an empty message outside 0..Count-1.
  const TChartPoint& GetPoint(int i) const;
  void Clear();
  // Clear for a refill of up to n points: storage for them stays allocated, so a
  // recalculation neither frees nor faults in the pages of a long line again. Storage
  // of more than twice n is let go, as Clear does.
  void ClearForRefill(int n);
  // Makes room for n points at once, so a recalculation does not grow the array ten
  // cells at a time; does not notify.
  void Reserve(int n);

  uint32_t Color() const { return color_; }
  char Mark() const { return mark_; }
  uint8_t DrawStyle() const { return drawStyle_; }
  bool Visible() const { return visible_; }
  int32_t DefIndex() const { return defIndex_; }
  void SetColor(uint32_t color);        // notifies only on a change
  void SetDrawStyle(uint8_t style);     // notifies only on a change
  void SetVisible(bool visible);        // notifies only on a change
  void SetMark(char mark);              // always notifies
  void SetDefIndex(int32_t defIndex) { defIndex_ = defIndex; }  // never notifies
  // What the values are measured in, read from the definition whenever the evaluator is
  // made (unknown for a line that never had one).
  TValueUnit Unit() const { return unit_; }

  int32_t P1 = 0, P2 = 0, P3 = 0;
  int32_t CurrentBar = 0;  // bar at which the formula is being evaluated
  channel::TBarRecord AnchorBars[2]{};  // bars under the anchors of a drawn line

  // The line's evaluator; exists only between TSeries::BeginUpdate and EndUpdate.
  std::unique_ptr<TMyParser> Parser;
  // Visible lines only: builds the evaluator of entry DefIndex of IndicatorDefs with the
  // line's parameters. A DefIndex outside the table leaves the line without one. Throws
  // the parser's exception when the formula is refused.
  void CreateParser();
  void FreeParser();

 private:
  void Notify();

  std::vector<TChartPoint> points_;
  bool xAscending_ = true;
  int capacity_ = 0;
  uint32_t color_ = 0xFFFFFF;
  char mark_ = 0;
  uint8_t drawStyle_ = 0;
  bool visible_ = true;
  int32_t defIndex_ = 0;
  TValueUnit unit_ = TValueUnit::Unknown();
};

class TSeries {
 public:
  TSeries();
  ~TSeries();
  TSeries(const TSeries&) = delete;
  TSeries& operator=(const TSeries&) = delete;

  std::function<void()> OnChange;  // the owner chart

  int Count() const { return static_cast<int>(items_.size()); }
  // Appends a new line and notifies.
  TPoints& Add();
  // Throws std::out_of_range with an empty message for an index out of range.
  void Delete(int i);
  TPoints& GetItem(int i);
  const TPoints& GetItem(int i) const;

  // The notice of the series and of every line: held back while an update is open.
  void Changed();
  bool ChangedWhileLocked() const { return changedWhileLocked_; }
  int UpdateLock() const { return updateLock_; }

  // Opens an update and gives every visible line its evaluator. When an evaluator can't
  // be made, the ones already made are freed, the update is closed again and the
  // exception goes on to the caller.
  void BeginUpdate();
  // Frees the evaluators; the last close fires OnChange when something changed inside.
  void EndUpdate();

 private:
  std::vector<std::unique_ptr<TPoints>> items_;
  bool changedWhileLocked_ = false;
  int updateLock_ = 0;
};

// Closes an update on every way out of a scope.
class TSeriesUpdate {
 public:
  explicit TSeriesUpdate(TSeries& series) : series_(series) { series_.BeginUpdate(); }
  ~TSeriesUpdate() { series_.EndUpdate(); }
  TSeriesUpdate(const TSeriesUpdate&) = delete;
  TSeriesUpdate& operator=(const TSeriesUpdate&) = delete;

 private:
  TSeries& series_;
};

}  // namespace qerno::charts

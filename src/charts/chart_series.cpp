/*
 * Holds the lines of a chart as point lists with their drawing attributes, and passes word of
 * their changes upwards. A line made by a series reports to that series, which forwards the notice
 * at once or, while an update is open, only remembers it. Opening an update also gives visible
 * lines their evaluators; closing it drops them and sends one notice for all that was remembered.
 * Each successful BeginUpdate therefore needs its EndUpdate.
 */
#include "charts/chart_series.h"

#include <algorithm>
#include <stdexcept>

#include "charts/my_parser.h"
#include "quotechannel/store/indicator_def.h"

namespace qerno::charts {

TPoints::TPoints() = default;
TPoints::~TPoints() = default;

void TPoints::Notify() {
  if (OnChange) OnChange();
}

void TPoints::AddPoint(int32_t x, TMDFloat value) {
  AppendPoint(x, value);
  Notify();
}

// An index out of range is ignored without a notice, where GetPoint throws. The order flag can
// only fall here: with X values 1, 5, 9, setting the middle one to 10 clears it, and setting it
// back to 5 does not restore it; emptying the line does.
void TPoints::SetPoint(int i, int32_t x, TMDFloat value) {
  if (i < 0 || i >= Count()) return;
  const auto k = static_cast<size_t>(i);
  // Still in order when the new X lies between its neighbours'.
  if ((k > 0 && x < points_[k - 1].X) || (k + 1 < points_.size() && points_[k + 1].X < x)) xAscending_ = false;
  points_[k] = TChartPoint{x, value};
  Notify();
}

const TChartPoint& TPoints::GetPoint(int i) const {
  if (i < 0 || i >= Count()) throw std::out_of_range("");
  return points_[static_cast<size_t>(i)];
}

void TPoints::Clear() {
  points_.clear();
  xAscending_ = true;
  points_.shrink_to_fit();
  capacity_ = 0;
  Notify();
}

void TPoints::ClearForRefill(int n) {
  points_.clear();
  xAscending_ = true;
  // Keeps the storage for the next fill unless it exceeds about twice the need: room for 1000
  // points is kept for n = 500 but given up for n = 400. A negative n counts as 0, as the cast
  // would make it huge.
  if (points_.capacity() / 2 > static_cast<size_t>(std::max(n, 0))) points_.shrink_to_fit();
  capacity_ = 0;
  Notify();
}

void TPoints::Reserve(int n) {
  if (n <= capacity_) return;
  points_.reserve(static_cast<size_t>(n));
  capacity_ = n;
}

void TPoints::SetColor(uint32_t color) {
  if (color == color_) return;
  color_ = color;
  Notify();
}

void TPoints::SetDrawStyle(uint8_t style) {
  if (style == drawStyle_) return;
  drawStyle_ = style;
  Notify();
}

void TPoints::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  Notify();
}

void TPoints::SetMark(char mark) {
  mark_ = mark;
  Notify();
}

void TPoints::CreateParser() {
  if (!visible_) return;
  Parser.reset();
  unit_ = TValueUnit::Unknown();
  // A set may name an entry the table does not have: such a line gets no evaluator and
  // so no points, while the other lines are computed.
  if (defIndex_ < 0 || defIndex_ >= channel::kIndicatorCount) return;
  const channel::TIndicatorDef& def = channel::IndicatorDefs[static_cast<size_t>(defIndex_)];
  auto parser = std::make_unique<TMyParser>();
  parser->TopLevel = true;
  parser->P1 = P1;
  parser->P2 = P2;
  parser->P3 = P3;
  parser->LoadDefinition(def, defIndex_);
  unit_ = OutputUnit(*parser);
  // Stored only once loaded, so an exception on the way leaves the line without an evaluator.
  Parser = std::move(parser);
}

void TPoints::FreeParser() {
  if (!visible_) return;
  Parser.reset();
}

TSeries::TSeries() = default;
TSeries::~TSeries() = default;

TPoints& TSeries::Add() {
  auto line = std::make_unique<TPoints>();
  // The callback holds the series' address, so the series must stay in place while its lines can
  // still notify.
  line->OnChange = [this] { Changed(); };
  items_.push_back(std::move(line));
  Changed();
  // The reference survives later additions, since the list holds pointers, but not the deletion of
  // this line.
  return *items_.back();
}

void TSeries::Delete(int i) {
  if (i < 0 || i >= Count()) throw std::out_of_range("");
  items_.erase(items_.begin() + i);
  Changed();
}

TPoints& TSeries::GetItem(int i) {
  if (i < 0 || i >= Count()) throw std::out_of_range("");
  return *items_[static_cast<size_t>(i)];
}

const TPoints& TSeries::GetItem(int i) const {
  if (i < 0 || i >= Count()) throw std::out_of_range("");
  return *items_[static_cast<size_t>(i)];
}

void TSeries::Changed() {
  if (updateLock_ > 0) {
    changedWhileLocked_ = true;
    return;
  }
  if (OnChange) OnChange();
}

void TSeries::BeginUpdate() {
  ++updateLock_;
  changedWhileLocked_ = false;
  try {
    for (auto& line : items_) line->CreateParser();
  } catch (...) {
    // The update never opened for the caller: nothing of it may stay behind.
    for (auto& line : items_) line->Parser.reset();
    // Without this the lock would stay raised and Changed would hold back later notices.
    --updateLock_;
    throw;
  }
}

void TSeries::EndUpdate() {
  if (updateLock_ > 0) --updateLock_;
  // Evaluators go before the notice, so a listener cannot count on them.
  for (auto& line : items_) line->FreeParser();
  if (updateLock_ == 0 && changedWhileLocked_) {
    changedWhileLocked_ = false;
    if (OnChange) OnChange();
  }
}

}  // namespace qerno::charts

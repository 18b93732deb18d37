#include "charts/easy_graph.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "charts/chart_switches.h"
#include "charts/legend_list.h"
#include "charts/my_parser.h"
#include "charts/sar.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/indicator_def.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::charts {

namespace ch = qerno::channel;

namespace {

constexpr TMDFloat kNoHigh = -2147483647;
constexpr TMDFloat kNoLow = 2147483647;
constexpr char kSetExtension[] = ".zb";
constexpr char kVisibleExtension[] = ".Visible";

const ch::TIndicatorDef* DefinitionOf(int32_t defIndex) {
  if (defIndex < 0 || defIndex >= ch::kIndicatorCount) return nullptr;
  return &ch::IndicatorDefs[static_cast<size_t>(defIndex)];
}

// A view coordinate as a bar index within lo..hi (NaN counts as lo).
int64_t ClampIndex(TMDFloat v, int64_t lo, int64_t hi) {
  if (std::isnan(v) || v <= static_cast<TMDFloat>(lo)) return lo;
  if (v >= static_cast<TMDFloat>(hi)) return hi;
  return static_cast<int64_t>(v);
}

int32_t ClampInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The moving average of entry 19 may stand P2 ten-thousandths of itself above (P2 > 0) or
// below (P2 < 0) its average, as the rails of a channel do. Those are the line's values:
// the value scale, the legend and the cross-hair read the line that is drawn.
bool IsRail(const TPoints& line) { return line.P2 != 0 && line.DefIndex() == kShiftedLineDef; }

TMDFloat RailValue(const TPoints& line, TMDFloat average) {
  const TMDFloat d = std::round(std::fabs(line.P2 * 0.0001L) * average);
  return line.P2 > 0 ? average + d : average - d;
}

}  // namespace

// One line as the last whole K-line calculation left it, for a later change of the last
// bar alone.
struct TEasyGraph::TLastBarLine {
  enum TKind : uint8_t {
    kNoPoints,  // invisible, or without an evaluator: nothing to take again
    kSar,       // the stop-and-reverse line, computed again whole (it is cheap)
    kResume,    // the evaluator, as the bar before the last left it
    kWhole,     // the indicator reads more than the bars up to each bar
  };
  TPoints* Line = nullptr;
  TKind Kind = kNoPoints;
  int32_t DefIndex = 0, P1 = 0, P2 = 0, P3 = 0;
  std::unique_ptr<TMyParser> Parser;
  TMyParser::TSavedStatePtr BeforeLast;
};

struct TEasyGraph::TLastBarResume {
  std::vector<TLastBarLine> Lines;  // the lines that are not drawn by hand, in order
  int32_t LastKey = 0;
  // What of the bars before the last the lines kept depend on: the byte offsets in a bar
  // record of the fields recorded in earlierFields_, per bar, for that many bars.
  std::vector<uint8_t> Offsets;
  size_t EarlierBars = 0;
};

// Records the fields of the bars before the last into earlierFields_, a block of bars at
// a time while a line is filled, right after its evaluator read them: a copy of a long
// table after the calculation would read it from memory once more.
struct TEasyGraph::TBarCopy {
  const unsigned char* From = nullptr;
  int32_t* To = nullptr;
  const uint8_t* Offsets = nullptr;
  size_t Fields = 0;
  size_t Count = 0;  // bars to record
  size_t Done = 0;   // bars recorded

  static constexpr size_t kBlock = 256;  // 10 KB of bars: still in the nearest cache
  void Through(size_t end) {
    end = std::min(end, Count);
    for (; Done < end; ++Done) {
      const unsigned char* bar = From + Done * sizeof(ch::TBarRecord);
      for (size_t f = 0; f < Fields; ++f) std::memcpy(To + Done * Fields + f, bar + Offsets[f], sizeof(int32_t));
    }
  }
};

TEasyGraph::TEasyGraph() { Series.OnChange = [this] { SeriesChanged(); }; }

TEasyGraph::~TEasyGraph() {
  // The lines go with the chart: nothing is refilled from them any more.
  Series.OnChange = nullptr;
  auto notifications = std::move(freeNotifications_);
  freeNotifications_.clear();
  for (auto& [ticket, notify] : notifications) notify();
}

int32_t TEasyGraph::AddFreeNotification(std::function<void()> notify) {
  const int32_t ticket = nextFreeTicket_++;
  freeNotifications_.emplace_back(ticket, std::move(notify));
  return ticket;
}

void TEasyGraph::RemoveFreeNotification(int32_t ticket) {
  std::erase_if(freeNotifications_, [ticket](const auto& entry) { return entry.first == ticket; });
}

void TChartWatch::Reset(TEasyGraph* chart, std::function<void()> gone) {
  if (chart_ != nullptr) chart_->RemoveFreeNotification(ticket_);
  chart_ = chart;
  ticket_ = -1;
  if (chart_ == nullptr) return;
  ticket_ = chart_->AddFreeNotification([this, gone = std::move(gone)] {
    chart_ = nullptr;
    ticket_ = -1;
    if (gone) gone();
  });
}

void TEasyGraph::SeriesChanged() {
  NeedsRender = 1;
  // Lines changed from outside the calculation (added, deleted, another style or
  // visibility): the next change of the last bar calculates them whole.
  if (!inCalc_) lastBar_.reset();
  if (LegendList) LegendList->Refill(-1);
}

int32_t TEasyGraph::CurrentBarCount() const {
  if (ch::ComparisonMode) {
    if (Tag < 1 || Tag > ch::kComparisonSeriesCount) return 0;
    return static_cast<int32_t>(ch::ComparisonBars[static_cast<size_t>(Tag - 1)].size());
  }
  return ch::ChartBarCount();
}

void TEasyGraph::LoadIndicatorSet(std::string_view name) {
  SetName = std::string(name);
  std::optional<std::vector<TIndicatorLine>> lines;
  std::optional<std::filesystem::path> visibleFile;
  if (KLineMode == 1) {
    if (auto file = LayoutSetPath(LayoutFolder, name, kSetExtension)) {
      lines = ReadIndicatorSetFile(*file);
      if (lines) visibleFile = LayoutSetPath(LayoutFolder, name, kVisibleExtension);
    }
  }
  if (!lines) {
    if (KLineMode != 0 && !name.empty()) {
      if (auto file = SharedSetPath(name, kSetExtension)) lines = ReadIndicatorSetFile(*file);
    }
    if (!lines) {
      // Built-in defaults: one line for instruments of kind 10 and up, two below.
      const int kind = ch::IsValidCodeIndex(CodeIndex) ? ch::CodeTable[static_cast<size_t>(CodeIndex)].Kind : 0;
      lines.emplace(kind >= 10 ? 1 : 2, TIndicatorLine{});
      for (size_t i = 0; i < lines->size(); ++i) {
        (*lines)[i].Color = (i == 0 && DispType == kDispIntradayPrice) ? 0xFFFFFF : 0xFFFF;
        (*lines)[i].DefIndex = kDefaultLineDefIndex;
      }
    }
    visibleFile = SharedSetPath(name, kVisibleExtension);
  }

  while (Series.Count() > 0) Series.Delete(Series.Count() - 1);
  for (const TIndicatorLine& entry : *lines) {
    TPoints& line = Series.Add();
    line.SetColor(entry.Color);
    line.SetDrawStyle(entry.DrawStyle);
    line.SetMark(static_cast<char>(entry.Mark));
    line.SetDefIndex(entry.DefIndex);
    line.P1 = entry.P1;
    line.P2 = entry.P2;
    line.P3 = entry.P3;
  }
  if (visibleFile) {
    const std::vector<bool> visible = ReadSetVisibility(*visibleFile, Series.Count());
    for (int i = 0; i < Series.Count(); ++i) Series.GetItem(i).SetVisible(visible[static_cast<size_t>(i)]);
  }
  DataChanged = 0;
  RightShift = 0;
  Recalculate(DispType);
}

std::vector<TIndicatorLine> TEasyGraph::IndicatorLines() const {
  std::vector<TIndicatorLine> out(static_cast<size_t>(Series.Count()), TIndicatorLine{});
  for (int i = 0; i < Series.Count(); ++i) {
    const TPoints& line = Series.GetItem(i);
    TIndicatorLine& entry = out[static_cast<size_t>(i)];
    entry.Color = line.Color();
    entry.DrawStyle = line.DrawStyle();
    entry.DefIndex = line.DefIndex();
    entry.Mark = static_cast<uint8_t>(line.Mark());
    entry.P1 = line.P1;
    entry.P2 = line.P2;
    entry.P3 = line.P3;
  }
  return out;
}

bool TEasyGraph::SaveIndicatorSet() const {
  if (Series.Count() > kMaxSetLines) return false;
  auto file = SharedSetPath(SetName, kSetExtension);
  if (!file) return false;
  return WriteIndicatorSetFile(*file, IndicatorLines());
}

void TEasyGraph::RepaintSeries() {
  DataChanged = 1;
  if (OnRepaint) OnRepaint();
}

void TEasyGraph::MarkStale() {
  if (stale_) return;
  stale_ = true;
  if (OnStale) OnStale();
}

bool TEasyGraph::Settle() {
  if (!stale_) return false;
  stale_ = false;
  settledLastBar_ = false;
  // The render follows at once: the repaints the calculation asks for are that render.
  struct TQuietRepaint {
    TEasyGraph& chart;
    std::function<void()> hook;
    explicit TQuietRepaint(TEasyGraph& c) : chart(c), hook(std::exchange(c.OnRepaint, nullptr)) {}
    ~TQuietRepaint() { chart.OnRepaint = std::move(hook); }
  } quiet(*this);
  try {
    settledLastBar_ = DispType == kDispKLine && UpdateLastBar();
    if (!settledLastBar_) {
      DataChanged = 0;
      Recalculate(DispType);
    }
  } catch (const std::exception&) {
    // A set whose formula does not parse keeps the lines it had, as a reload does.
  }
  NeedsRender = 1;
  return true;
}

void TEasyGraph::Recalculate(uint8_t dispType) {
  stale_ = false;
  if (ch::ComparisonMode) ch::ComparisonIndex = Tag;
  DispType = dispType;
  if (dispType == kDispKLine) {
    const int32_t count = CurrentBarCount();
    if (count != BarCount && (ch::ComparisonMode || !(NewDataDown_Mode && AxisLocked))) {
      ViewRect.XMax = static_cast<TMDFloat>(count) + 2;
    }
    LegendDirty = 1;
    CalcKLineLines();
    return;
  }
  // Tick charts compute nothing here; a display type from a page file beyond the known
  // ones is treated alike.
  if (dispType > kDispIntradayOpenInterest) return;
  if (OnIntradayLines) OnIntradayLines();
  RepaintSeries();
}

void TEasyGraph::EvalLineAtBar(TPoints& line, int32_t bar) {
  if (bar < 0 || !line.Visible()) return;
  line.CurrentBar = bar;
  // A line without an evaluator (its definition index is outside the table) has no
  // value to show at any bar.
  if (!line.Parser) return;
  bool computed = false;
  try {
    computed = line.Parser->EvaluateBar(line);
  } catch (const std::exception&) {
    return;
  }
  if (!computed) return;
  const TMDFloat value = line.Parser->GetResult();
  line.AddPoint(bar, IsRail(line) ? RailValue(line, value) : value);
}

// A visible line with its evaluator over bars 0..count-1: the points go in without a
// notice each, and the line tells its series once. `resume`, when given, takes the
// evaluator's state before the last bar; `copy`, when given, records the bars as they
// are evaluated.
void TEasyGraph::FillLine(TPoints& line, int32_t count, TLastBarLine* resume, TBarCopy* copy) {
  TMyParser& parser = *line.Parser;
  line.Reserve(count);
  const bool rail = IsRail(line);
  bool added = false;
  for (int32_t b = 0; b < count; ++b) {
    if (copy && static_cast<size_t>(b) % TBarCopy::kBlock == 0) copy->Through(static_cast<size_t>(b));
    if (resume && b == count - 1) resume->BeforeLast = parser.SaveState();
    line.CurrentBar = b;
    // The result goes straight into its point, which is taken back when there is none.
    TChartPoint& point = line.AppendPendingPoint(b);
    bool computed = false;
    try {
      computed = parser.EvaluateBar(line, &point.Value);
    } catch (const std::exception&) {
    }
    if (computed) {
      if (rail) point.Value = RailValue(line, point.Value);
      added = true;
    } else {
      line.DropLastPoint();
    }
  }
  if (copy) copy->Through(static_cast<size_t>(count));
  if (added) line.Changed();
}

namespace {

// Changes of the lines that the calculation makes itself leave its last-bar state alone.
struct TCalcScope {
  bool& flag;
  bool was;
  explicit TCalcScope(bool& f) : flag(f), was(f) { flag = true; }
  ~TCalcScope() { flag = was; }
};

}  // namespace

bool TEasyGraph::IsSarLine(const TPoints& line) {
  const ch::TIndicatorDef* def = DefinitionOf(line.DefIndex());
  return def != nullptr && DefinitionFormula(*def) == kSarFormula;
}

bool TEasyGraph::LastBarAloneAllowed(uint32_t& fields) const {
  if (ch::ComparisonMode || BarCount < 2 || static_cast<int32_t>(ch::ChartBars.size()) != BarCount) return false;
  for (int i = 0; i < Series.Count(); ++i) {
    const TPoints& line = Series.GetItem(i);
    if (line.DrawStyle() == kDrawStyleDrawnLine || IsSarLine(line) || !line.Visible() || !line.Parser) continue;
    if (!line.Parser->ReadsOnlyBarsUpToTheCurrent(&fields)) return false;
  }
  return true;
}

namespace {

// Where each field an evaluator reads lies in a bar record.
uint8_t BarFieldOffset(int field) {
  switch (field) {
    case kFieldOpen: return offsetof(ch::TBarRecord, OpenPrice);
    case kFieldHigh: return offsetof(ch::TBarRecord, HighPrice);
    case kFieldLow: return offsetof(ch::TBarRecord, LowPrice);
    case kFieldVolume: return offsetof(ch::TBarRecord, BarVolume);
    case kFieldOpenInterest: return offsetof(ch::TBarRecord, BarOpenInterest);
    case kFieldAmount: return offsetof(ch::TBarRecord, BarAmount);
    case kFieldSettlement: return offsetof(ch::TBarRecord, SettlePrice);
    default: return offsetof(ch::TBarRecord, ClosePrice);
  }
}

// A drawn line is anchored to the bar of its time whose prices and volume match
// (SameAnchorBar).
constexpr uint32_t kAnchorFields = 1u << kFieldOpen | 1u << kFieldHigh | 1u << kFieldLow | 1u << kFieldClose |
                                   1u << kFieldVolume;

}  // namespace

void TEasyGraph::RecordEarlierBars(TLastBarResume& resume, uint32_t fields) {
  // The time key always: the bars are those of the same times.
  resume.Offsets = {offsetof(ch::TBarRecord, TimeKey)};
  for (int f = kFieldClose; f <= kFieldSettlement; ++f) {
    if (fields & (1u << f)) resume.Offsets.push_back(BarFieldOffset(f));
  }
  resume.EarlierBars = ch::ChartBars.size() - 1;
  // The storage of the last calculation is filled again: the same length asks the system
  // for no fresh pages, which on a long chart cost more than its calculation.
  earlierFields_.resize(resume.EarlierBars * resume.Offsets.size());
}

bool TEasyGraph::EarlierBarsAsRecorded(const TLastBarResume& resume) const {
  const auto& bars = ch::ChartBars;
  if (bars.size() != resume.EarlierBars + 1) return false;
  const size_t fields = resume.Offsets.size();
  const auto* from = reinterpret_cast<const unsigned char*>(bars.data());
  const int32_t* recorded = earlierFields_.data();
  for (size_t b = 0; b < resume.EarlierBars; ++b, from += sizeof(ch::TBarRecord), recorded += fields) {
    for (size_t f = 0; f < fields; ++f) {
      if (std::memcmp(recorded + f, from + resume.Offsets[f], sizeof(int32_t)) != 0) return false;
    }
  }
  return true;
}

void TEasyGraph::CalcKLineLine(TPoints& line, std::vector<TSARPoint>& sar, TLastBarLine* resume, TBarCopy* copy) {
  // P3 comes from a set file: a shift wider than the most bars a chart holds would show
  // nothing more of the line, only a view of empty slots to divide by.
  if (line.DefIndex() == kShiftedLineDef && line.P3 > 0)
    RightShift = std::max(RightShift, std::min(line.P3, static_cast<int32_t>(ch::kMaxChartBars)));
  if (IsSarLine(line)) {
    CalcSAR(sar, line.P1);
    const int32_t n = std::min<int32_t>(BarCount, static_cast<int32_t>(sar.size()));
    line.Reserve(n);
    for (int32_t b = 0; b < n; ++b) line.AddPoint(b, sar[static_cast<size_t>(b)].S);
    if (resume) resume->Kind = TLastBarLine::kSar;
    return;
  }
  if (line.DrawStyle() == kDrawStyleDrawnLine) return;  // its points come from its file
  if (!line.Visible() || !line.Parser) {
    for (int32_t b = 0; b < BarCount; ++b) EvalLineAtBar(line, b);
    return;
  }
  // The caller asks for a resume only where every line allows it.
  FillLine(line, BarCount, resume, copy);
  if (!resume) return;
  if (!resume->BeforeLast) {
    resume->Kind = TLastBarLine::kWhole;
    return;
  }
  resume->Kind = TLastBarLine::kResume;
  resume->DefIndex = line.DefIndex();
  resume->P1 = line.P1;
  resume->P2 = line.P2;
  resume->P3 = line.P3;
  resume->Parser = std::move(line.Parser);  // kept past the update, which frees the others
}

void TEasyGraph::FinishKLineLines(bool reloadDrawnLines) {
  if (!ch::ChartBars.empty() &&
      std::memcmp(&ch::ChartBars.front(), LockedFirstBar.data(), LockedFirstBar.size()) != 0) {
    AxisLocked = false;  // another instrument or period came in
  }
  if (ch::ComparisonMode || !AxisLocked) {
    const int64_t bars = BarCount;
    // A count of bars to show below 1 (the field is open to any caller) would put the
    // left edge right of the right one.
    const int64_t shown = std::max<int64_t>(1, VisibleBarCount);
    ViewRect.XMin = static_cast<TMDFloat>(std::max<int64_t>(-5, bars + 2 - shown) - 1);
    ViewRect.XMax = static_cast<TMDFloat>(bars + 2 + RightShift);
    LegendRightReserve = ClampInt32(static_cast<int64_t>(RightShift) + 3);
  }
  AutoScaleY();
  KeepCrossHairOnItsBar();
  NeedsRender = 1;
  if (reloadDrawnLines && OnReloadDrawnLines) OnReloadDrawnLines();
}

void TEasyGraph::CalcKLineLines() {
  if (ch::ComparisonMode) ch::ComparisonIndex = Tag;
  KLineMode = 1;
  stale_ = false;
  lastBar_.reset();
  const TCalcScope calc(inCalc_);
  const int32_t refill = CurrentBarCount();
  for (int i = 0; i < Series.Count(); ++i) {
    TPoints& line = Series.GetItem(i);
    if (DrawingMode && line.DrawStyle() == kDrawStyleDrawnLine) continue;
    line.ClearForRefill(line.Visible() ? refill : 0);
  }
  std::unique_ptr<TLastBarResume> resume;
  uint32_t fields = 0;  // the bar fields the lines read
  {
    TSeriesUpdate update(Series);
    BarCount = CurrentBarCount();
    RightShift = 0;
    // What a later change of the last bar alone takes the lines from: not in the
    // comparison view, which computes the series of several instruments in turn, nor
    // where a line reads more than the bars up to each bar, which is calculated whole then.
    TBarCopy copy;
    if (LastBarAloneAllowed(fields)) {
      resume = std::make_unique<TLastBarResume>();
      resume->LastKey = ch::ChartBars.back().TimeKey;
      RecordEarlierBars(*resume, fields);
      copy = {reinterpret_cast<const unsigned char*>(ch::ChartBars.data()), earlierFields_.data(),
              resume->Offsets.data(), resume->Offsets.size(), resume->EarlierBars, 0};
    }
    if (ch::ComparisonMode || !ch::ChartBars.empty()) {
      std::vector<TSARPoint> sar;
      for (int i = 0; i < Series.Count(); ++i) {
        TPoints& line = Series.GetItem(i);
        TLastBarLine* entry = nullptr;
        if (resume && line.DrawStyle() != kDrawStyleDrawnLine) {
          entry = &resume->Lines.emplace_back();
          entry->Line = &line;
        }
        // The first line with an evaluator records the bars as it reads them.
        const bool records = entry != nullptr && copy.Done < copy.Count && line.Visible() && line.Parser && !IsSarLine(line);
        CalcKLineLine(line, sar, entry, records ? &copy : nullptr);
      }
    }
    copy.Through(copy.Count);  // the rest, where no line read them
    // The tail of every K-line calculation, before the update closes.
    FinishKLineLines(false);
  }
  if (OnReloadDrawnLines) OnReloadDrawnLines();
  if (resume && (fields & kAnchorFields) != kAnchorFields) {
    // Drawn lines, shown or waiting for their bars, are placed by more of each bar than
    // the lines read: those fields are recorded too.
    bool drawn = !hiddenDrawnLines_.empty();
    for (int i = 0; !drawn && i < Series.Count(); ++i) drawn = Series.GetItem(i).DrawStyle() == kDrawStyleDrawnLine;
    if (drawn) {
      RecordEarlierBars(*resume, fields | kAnchorFields);
      TBarCopy all{reinterpret_cast<const unsigned char*>(ch::ChartBars.data()), earlierFields_.data(),
                   resume->Offsets.data(), resume->Offsets.size(), resume->EarlierBars, 0};
      all.Through(all.Count);
    }
  }
  lastBar_ = std::move(resume);
}

bool TEasyGraph::UpdateLastBar() {
  if (!lastBar_ || ch::ComparisonMode || KLineMode != 1) return false;
  TLastBarResume& r = *lastBar_;
  const auto& bars = ch::ChartBars;
  // Only the last bar may differ from what the lines were calculated over.
  if (bars.size() < 2 || bars.back().TimeKey != r.LastKey || static_cast<int32_t>(bars.size()) != BarCount ||
      !EarlierBarsAsRecorded(r)) {
    return false;
  }
  // The same lines, set up as they were calculated (parameters are open fields, set
  // without a notice), each of which allows it.
  size_t k = 0;
  for (int i = 0; i < Series.Count(); ++i) {
    const TPoints& line = Series.GetItem(i);
    if (line.DrawStyle() == kDrawStyleDrawnLine) continue;
    if (k >= r.Lines.size() || r.Lines[k].Line != &line) return false;
    const TLastBarLine& e = r.Lines[k++];
    if (e.Kind == TLastBarLine::kWhole) return false;
    if (e.Kind != TLastBarLine::kResume) continue;
    const ch::TIndicatorDef* def = DefinitionOf(line.DefIndex());
    if (line.DefIndex() != e.DefIndex || line.P1 != e.P1 || line.P2 != e.P2 || line.P3 != e.P3 || !line.Visible() ||
        def == nullptr || std::memcmp(def, &e.Parser->Definition(), sizeof *def) != 0) {
      return false;
    }
  }
  if (k != r.Lines.size()) return false;

  const TCalcScope calc(inCalc_);
  const int32_t last = BarCount - 1;
  std::vector<TSARPoint> sar;
  for (TLastBarLine& e : r.Lines) {
    TPoints& line = *e.Line;
    if (e.Kind == TLastBarLine::kSar) {
      line.ClearForRefill(BarCount);
      CalcSAR(sar, line.P1);
      const int32_t n = std::min<int32_t>(BarCount, static_cast<int32_t>(sar.size()));
      line.Reserve(n);
      for (int32_t b = 0; b < n; ++b) line.AppendPoint(b, sar[static_cast<size_t>(b)].S);
      continue;
    }
    if (e.Kind != TLastBarLine::kResume) continue;
    // The last bar's point again, from the evaluator as the bar before left it.
    if (line.Count() > 0 && line.Points().back().X == last) line.DropLastPoint();
    e.Parser->RestoreState(*e.BeforeLast);
    line.CurrentBar = last;
    TChartPoint& point = line.AppendPendingPoint(last);
    bool computed = false;
    try {
      computed = e.Parser->EvaluateBar(line, &point.Value);
    } catch (const std::exception&) {
    }
    if (!computed) {
      line.DropLastPoint();
    } else if (IsRail(line)) {
      point.Value = RailValue(line, point.Value);
    }
  }
  LegendDirty = 1;
  FinishKLineLines(false);
  Series.Changed();
  return true;
}

void TEasyGraph::AutoScaleY() {
  if (ch::ComparisonMode) ch::ComparisonIndex = Tag;
  TMDFloat high = kNoHigh;
  TMDFloat low = kNoLow;
  RiskLineMax = kNoHigh;
  RiskRateRange = {kNoHigh, kNoLow};
  RiskRawRange = {kNoHigh, kNoLow};
  const bool fundRisk = SetName == FundRiskSetName;
  const bool fundReturn = SetName == FundReturnSetName;
  const int64_t barCount = CurrentBarCount();
  for (int i = 0; i < Series.Count(); ++i) {
    const TPoints& line = Series.GetItem(i);
    if (!line.Visible()) continue;
    const uint8_t style = line.DrawStyle();
    if (!fundRisk && style == 5) low = 0;
    if (style == 4 || style == 8 || style == 10) {
      // Only bars that exist: past the last bar the view has empty slots.
      const int64_t first = ClampIndex(std::trunc(ViewRect.XMax) + 1, -1, barCount - 1);
      const int64_t last = ClampIndex(std::nearbyint(ViewRect.XMin), 0, barCount);
      for (int64_t b = first; b >= last; --b) {
        ch::TBarRecord bar;
        ch::GetBarRecord(static_cast<int32_t>(b), bar);
        if (!fundReturn && (bar.TimeKey == 0 || bar.HighPrice <= 10)) continue;
        const TMDFloat barHigh = bar.HighPrice * PriceFactor;
        if (barHigh > high) {
          high = barHigh;
          HighBarIndex = static_cast<int32_t>(b);
        }
        if (bar.LowPrice > 0 || fundReturn) {
          const TMDFloat barLow = bar.LowPrice * PriceFactor;
          if (barLow < low) {
            low = barLow;
            LowBarIndex = static_cast<int32_t>(b);
          }
        }
      }
      continue;
    }
    const auto points = line.Points();
    for (size_t k = points.size(); k-- > 0;) {
      const TChartPoint& point = points[k];
      if (point.X > ViewRect.XMax) continue;
      if (point.X < ViewRect.XMin) break;
      const TMDFloat v = point.Value;
      if (!fundRisk) {
        high = std::max(high, v);
        if (style == 2 || style == 5) {
          low = 0;
        } else if (v != 0 && v < low) {
          low = v;
        }
      } else if (line.DefIndex() == kRiskLineDef) {
        high = std::max(high, v);
        RiskLineMax = high;
        if (v != 0 && v < low) low = v;
      } else if (line.DefIndex() == kRiskRateDef && v != 0) {
        RiskRawRange.Max = std::max(RiskRawRange.Max, v);
        RiskRawRange.Min = std::min(RiskRawRange.Min, v);
        RiskRateRange.Max = std::max(RiskRateRange.Max, v / 100);
        RiskRateRange.Min = std::min(RiskRateRange.Min, v / 100);
      }
    }
  }
  if (low == kNoLow) {
    low = 0;
    if (high == 0) high = 100;
  }
  if (high == kNoHigh) high = 100;
  if (high == low) {
    high += 1;
    low -= 1;
  }
  if (DispType == kDispIntradayPrice) {
    ReferenceValue = ch::IsValidCodeIndex(CodeIndex) ? ch::QuoteTable[static_cast<size_t>(CodeIndex)].PrevSettle : 0;
  } else {
    ReferenceValue = std::nearbyint((high + low) / 2);
  }
  HalfRange = std::nearbyint((high - low) / 2);
  ViewRect.YMin = low;
  ViewRect.YMax = high;
}

}  // namespace qerno::charts

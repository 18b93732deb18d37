#include "charts/easy_graph.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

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
constexpr char kSarFormula[] = ":SAR";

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

}  // namespace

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

void TEasyGraph::Recalculate(uint8_t dispType) {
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
  if (computed) line.AddPoint(bar, line.Parser->GetResult());
}

namespace {

// A visible line with its evaluator over bars 0..count-1: the points go in without a
// notice each, and the line tells its series once.
void FillLine(TPoints& line, int32_t count) {
  TMyParser& parser = *line.Parser;
  line.Reserve(count);
  bool added = false;
  for (int32_t b = 0; b < count; ++b) {
    line.CurrentBar = b;
    // The result goes straight into its point, which is taken back when there is none.
    TChartPoint& point = line.AppendPendingPoint(b);
    bool computed = false;
    try {
      computed = parser.EvaluateBar(line, &point.Value);
    } catch (const std::exception&) {
    }
    if (computed) {
      added = true;
    } else {
      line.DropLastPoint();
    }
  }
  if (added) line.Changed();
}

}  // namespace

void TEasyGraph::CalcKLineLines() {
  if (ch::ComparisonMode) ch::ComparisonIndex = Tag;
  KLineMode = 1;
  const int32_t refill = CurrentBarCount();
  for (int i = 0; i < Series.Count(); ++i) {
    TPoints& line = Series.GetItem(i);
    if (DrawingMode && line.DrawStyle() == kDrawStyleDrawnLine) continue;
    line.ClearForRefill(line.Visible() ? refill : 0);
  }
  {
    TSeriesUpdate update(Series);
    BarCount = CurrentBarCount();
    RightShift = 0;
    if (ch::ComparisonMode || !ch::ChartBars.empty()) {
      std::vector<TSARPoint> sar;
      for (int i = 0; i < Series.Count(); ++i) {
        TPoints& line = Series.GetItem(i);
        // P3 comes from a set file: a shift wider than the most bars a chart holds would
        // show nothing more of the line, only a view of empty slots to divide by.
        if (line.DefIndex() == kShiftedLineDef && line.P3 > 0)
          RightShift = std::max(RightShift, std::min(line.P3, static_cast<int32_t>(ch::kMaxChartBars)));
        const ch::TIndicatorDef* def = DefinitionOf(line.DefIndex());
        if (def != nullptr && DefinitionFormula(*def) == kSarFormula) {
          CalcSAR(sar, line.P1);
          const int32_t n = std::min<int32_t>(BarCount, static_cast<int32_t>(sar.size()));
          line.Reserve(n);
          for (int32_t b = 0; b < n; ++b) line.AddPoint(b, sar[static_cast<size_t>(b)].S);
        } else if (line.DrawStyle() != kDrawStyleDrawnLine) {
          if (line.Visible() && line.Parser) {
            FillLine(line, BarCount);
          } else {
            for (int32_t b = 0; b < BarCount; ++b) EvalLineAtBar(line, b);
          }
        }
      }
    }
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
  }
  NeedsRender = 1;
  if (OnReloadDrawnLines) OnReloadDrawnLines();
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

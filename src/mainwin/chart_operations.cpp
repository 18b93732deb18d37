/*
 * Carries out chart actions on a page of nested panels and prepares period changes and data
 * requests. Cross-hair linking, region selections, backgrounds and the list of linked charts all
 * go through WalkCharts, which calls a lambda per chart and lets it end the walk of a panel.
 * StepChartPeriod only computes the next table entry, and RequestDataForChart returns a request
 * for one chart or starts a tick request through a hook. Most state lies in each chart's Graph,
 * but the background colour KBG is shared by the charts.
 */
#include "mainwin/chart_operations.h"

#include <algorithm>

#include "charts/chart_switches.h"
#include "charts/easy_graph.h"
#include "mainwin/pages/chart_module.h"
#include "mainwin/current_instrument.h"
#include "mainwin/pages/page_model.h"
#include "platform/date_time.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_state.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"

namespace qerno::mainwin {

namespace ch = qerno::channel;

namespace {

constexpr char kIntradayPage[] = "当日走势";
constexpr char kKLinePage[] = "K线";

// Walks charts below a panel; `visibleOnly` skips hidden panels and charts. fn returns
// true to end the walk of the panel it was found in (enclosing panels go on).
void WalkCharts(TMyPanel& panel, bool visibleOnly, const std::function<bool(TChartModule&)>& fn) {
  for (size_t i = 0; i < panel.ChildCount(); ++i) {
    TPageModule& child = panel.Child(i);
    if (auto* nested = dynamic_cast<TMyPanel*>(&child)) {
      if (!visibleOnly || nested->Visible) WalkCharts(*nested, visibleOnly, fn);
      continue;
    }
    auto* chart = dynamic_cast<TChartModule*>(&child);
    if (!chart || (visibleOnly && !chart->Visible)) continue;
    // This leaves one level of the recursion only, so a callback that wants a single result across
    // panels must remember that it already has one, as RegionStatistics does.
    if (fn(*chart)) return;
  }
}

// Guards the table lookups below; a negative code, such as -1 for no instrument, is refused too.
bool ValidCode(int32_t code) { return code >= 0 && code < ch::CodeCount; }

}  // namespace

void GraphMouseMove(TPageSystem& pages, TChartModule& sender, int32_t x, int32_t y) {
  if (!charts::CrosshairOn || !pages.CurrentPage) return;
  const std::string& caption = pages.CurrentCaption();
  TMyPanel* scope = pages.CurrentPage;
  // On the two named pages the cross-hair links all visible charts of the page; on other pages it
  // stays within the active panel, if there is one.
  if (pages.ActivePanel && caption != kKLinePage && caption != kIntradayPage) scope = pages.ActivePanel;
  LinkCrossHairs(*scope, sender, x, y);
}

void LinkCrossHairs(TMyPanel& panel, TChartModule& sender, int32_t x, int32_t y) {
  WalkCharts(panel, true, [&](TChartModule& chart) {
    if (&chart == &sender) {
      chart.Graph.MoveCrossHair(x, y, 0);
    } else if (chart.Graph.KLineMode == sender.Graph.KLineMode) {
      // A chart of the same mode follows the sender's column but not its height; charts of the
      // other mode receive neither coordinate.
      chart.Graph.MoveCrossHair(x, -1, 0);
    } else {
      chart.Graph.MoveCrossHair(-1, -2, 0);
    }
    if (chart.Graph.OnRepaint) chart.Graph.OnRepaint();
    return false;
  });
}

bool ApplyPendingViewRect(TMyPanel& panel,
                          const std::function<void(const TChartModule& source, const charts::TViewRect&)>& sync,
                          bool coordinatesLocked, const std::function<void()>& lockCoordinates) {
  bool applied = false;
  WalkCharts(panel, false, [&](TChartModule& chart) {
    charts::TEasyGraph& g = chart.Graph;
    if (!g.SelectionValid) return false;
    // The rectangle is copied first because the next lines wipe it. Clearing SelectionValid uses
    // the selection up, so a second call does not apply it again.
    const charts::TViewRect rect = g.SelectionValues;
    g.SelectionValid = 0;
    g.SelectionValues = {0, 0, 0, 0};
    g.SelectRect = {};
    g.StatsLines.clear();
    // A rectangle without area would collapse every view of the page.
    if (rect.HasArea() && sync) sync(chart, rect);
    if (g.KLineMode == 1 && !coordinatesLocked && lockCoordinates) lockCoordinates();
    // Set even when the rectangle had no area: the result tells that a selection was taken, not
    // that a view changed.
    applied = true;
    return true;
  });
  return applied;
}

std::optional<std::string> RegionStatistics(TMyPanel& panel) {
  std::optional<std::string> text;
  WalkCharts(panel, false, [&](TChartModule& chart) {
    // Testing text first keeps the first match, since charts in enclosing panels are still visited
    // after it. The selection is only read here and stays pending.
    if (text || !chart.Graph.SelectionValid || chart.Graph.StatsLines.empty()) return false;
    text = chart.Graph.StatsLines;
    return true;
  });
  return text;
}

TPeriodStepResult StepChartPeriod(const TPeriodStepInput& input) {
  TPeriodStepResult result;
  if (input.ComparisonMode) return result;
  if (input.Caption == kIntradayPage) {
    result.ShowKLinePage = true;
    result.Entry = 1;
    return result;
  }
  int found = 0;
  for (int i = 1; i <= static_cast<int>(kPeriodStepTable.size()); ++i) {
    const TPeriodStep& e = kPeriodStepTable[static_cast<size_t>(i - 1)];
    // Entries count from 1, so 0 can mean not found. The length is normalised by TablePeriodLength
    // before the comparison.
    if (e.kind == input.Kind && e.length == TablePeriodLength(input.Kind, input.Length)) found = i;
  }
  if (found == 0) {
    result.Entry = 1;
    return result;
  }
  const int last = static_cast<int>(kPeriodStepTable.size());
  // Only the sign of Step counts, and 0 steps forward. The ends wrap: back from entry 1 gives 0,
  // which becomes the last entry.
  int i = found + (input.Step >= 0 ? 1 : -1);
  if (i < 1) i = last;
  if (i > last) i = 1;
  // Instruments outside kinds 1..10 have no 1- and 3-minute bars; an unknown instrument
  // is treated the same.
  const bool minuteKinds = ValidCode(input.CodeIndex) && ch::CodeTable[static_cast<size_t>(input.CodeIndex)].Kind >= 1 &&
                           ch::CodeTable[static_cast<size_t>(input.CodeIndex)].Kind <= 10;
  // Jumps over both minute entries in the direction of travel: forward from 3 lands on 6, back
  // from 6 lands on 3.
  if (!minuteKinds && (i == 4 || i == 5)) i = input.Step >= 0 ? 6 : 3;
  result.Entry = i;
  return result;
}

std::optional<channel::TTcpRequest> RequestDataForChart(TChartModule& chart, bool today, int32_t date,
                                                        const TChartRequestHooks& hooks) {
  charts::TEasyGraph& g = chart.Graph;
  ch::TTcpRequest request{};
  if (g.KLineMode == 0) {
    // A past day must be a real date; anything else asks for today.
    if (!today && ch::DateOfNumber(date) == 0) return std::nullopt;
    request.Type = 16;
    g.PendingBar = {};
    // Zero in SubArg stands for today; a past day is sent as its date number.
    request.SubArg = today ? 0 : date;
    if (hooks.TickChartMode) {
      request.Type = 15;
      request.Account = 8888;
    }
  } else {
    request.SubArg = g.PeriodType;
    if (g.PeriodType == 4) {
      request.Type = 22;
    } else if (g.PeriodType == 5) {
      const int32_t code = ch::CurrentCodeIndex;
      if (!ValidCode(code)) return std::nullopt;
      // Dates count in days, so the start lies one day before the trading date, or 2.4 hours
      // before it in GPRS mode.
      const platform::TDateTime start = ch::TradingDate() - (hooks.GprsMode ? 0.1 : 1.0);
      const uint32_t dos = platform::DateTimeToDos(start);
      ch::SeriesRequestState[static_cast<size_t>(code)].Position = static_cast<int32_t>(dos);
      if (hooks.RequestTicks) hooks.RequestTicks(charts::IntradayPeriodUnits, code, dos);
      // The empty result does not mean failure here: the request has gone out through the hook, if
      // one is set, and there is nothing for the caller to send.
      return std::nullopt;
    } else {
      request.Type = 21;
    }
  }
  // Checked this late because period type 5 uses the current instrument instead of the chart's own
  // code.
  if (!ValidCode(g.CodeIndex)) return std::nullopt;
  request.Code = g.CodeIndex;
  return request;
}

void SetChartBackground(TMyPanel& panel, int command, const std::function<std::string()>& picture,
                        uint32_t colour) {
  // Only visible charts change. Commands 1 and 5 also write the shared KBG, the others only the
  // chart's own fields.
  WalkCharts(panel, true, [&](TChartModule& chart) {
    charts::TEasyGraph& g = chart.Graph;
    switch (command) {
      case 1:
        ch::KBG = 0;
        g.BgImage.clear();
        g.BgStyle = 0;
        break;
      case 2: {
        const std::string file = picture ? picture() : std::string();
        // An empty name or a missing callback leaves the chart's style and picture as they were.
        if (!file.empty()) {
          g.BgStyle = 4;
          g.BgImage = file;
        }
        break;
      }
      case 3:
        g.BgStyle = 1;
        break;
      case 4:
        g.BgStyle = 2;
        break;
      case 5:
        ch::KBG = static_cast<int32_t>(colour);
        break;
      case 6:
        g.ColorBg2 = colour;
        break;
      case 7:
        g.ColorGrid = colour;
        break;
      default:
        break;
    }
    return false;
  });
}

void CollectLinkedKLineCharts(TMyPanel& panel, const TChartModule* source, std::vector<TChartModule*>& list) {
  WalkCharts(panel, false, [&](TChartModule& chart) {
    // The list is not cleared first, so entries already in it count towards the limit. Hidden
    // charts are collected too, and a null source excludes none.
    if (list.size() >= kLinkedChartLimit) return true;
    if (&chart != source && chart.Graph.KLineMode == 1) list.push_back(&chart);
    return false;
  });
}

bool IsInNewPageList(const std::string& name, const std::vector<std::string>& chosen) {
  // The whole name must match exactly, including case; an empty list contains nothing.
  return std::find(chosen.begin(), chosen.end(), name) != chosen.end();
}

}  // namespace qerno::mainwin

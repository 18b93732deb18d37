#pragma once
// Small operations of the main window over the charts of the page on screen: the linked
// cross-hairs, the zoom rectangle and region statistics released by Ctrl and Alt, the
// F7/F8 period step, the data request that matches a chart, the chart backgrounds and the
// chart list of the indicator-lines dialog.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "charts/chart_view.h"
#include "quotechannel/protocol/tcp_request.h"

namespace qerno::mainwin {

class TChartModule;
class TMyPanel;
class TPageSystem;

// A mouse move over `sender` while the cross-hair is shown: the charts of the current page
// follow (of the active panel only when one is set and the page is neither "K线" nor
// "当日走势").
void GraphMouseMove(TPageSystem& pages, TChartModule& sender, int32_t x, int32_t y);
// The sender's cross-hair goes to (x, y); charts of its kind take the column, the others
// hide theirs. Visible panels and charts only.
void LinkCrossHairs(TMyPanel& panel, TChartModule& sender, int32_t x, int32_t y);

// Ctrl released: the first chart below panel with a marked rectangle gives it to every
// chart of the page (`sync`), loses it, and a K-line chart locks the coordinates unless
// they are locked. True when a rectangle was applied.
bool ApplyPendingViewRect(TMyPanel& panel,
                          const std::function<void(const TChartModule& source, const charts::TViewRect&)>& sync,
                          bool coordinatesLocked, const std::function<void()>& lockCoordinates);
// Alt released: the statistics text of the first chart below panel with a marked region;
// nullopt when none has one. Nothing is cleared.
std::optional<std::string> RegionStatistics(TMyPanel& panel);

// The F7/F8 step: what it changes to.
struct TPeriodStepInput {
  bool ComparisonMode = false;
  std::string Caption;  // of the current page
  int32_t Kind = 0;     // CurrentPeriodKind
  int32_t Length = 0;   // CurrentPeriodLength
  int32_t CodeIndex = -1;
  int Step = 1;  // +1 F8, -1 F7
};
struct TPeriodStepResult {
  bool ShowKLinePage = false;
  int Entry = 0;  // 1..11 of kPeriodStepTable; 0: nothing changes
};
TPeriodStepResult StepChartPeriod(const TPeriodStepInput& input);

// The request that refreshes a chart's data (today, or the day `date` yyyymmdd); nullopt
// when the chart asks no TCP request (one-minute charts go through `requestTicks`) or
// holds no instrument. `tickChartMode`: the intraday chart shows trades.
struct TChartRequestHooks {
  std::function<void(int32_t period, int32_t codeIndex, uint32_t startDosTime)> RequestTicks;
  bool GprsMode = false;
  bool TickChartMode = false;
};
std::optional<channel::TTcpRequest> RequestDataForChart(TChartModule& chart, bool today, int32_t date,
                                                        const TChartRequestHooks& hooks);

// Background commands 1..7 on every chart of the visible panel tree. `picture` is asked
// once per chart for command 2 (empty: cancelled); `colour` is the colour the caller chose
// for 5..7. Other commands do nothing.
void SetChartBackground(TMyPanel& panel, int command, const std::function<std::string()>& picture,
                        uint32_t colour);

// The K-line charts below panel other than source, appended to list until it holds 100.
inline constexpr size_t kLinkedChartLimit = 100;
void CollectLinkedKLineCharts(TMyPanel& panel, const TChartModule* source, std::vector<TChartModule*>& list);

// Whether a name is one of the new-page dialog's chosen pages (exact match).
bool IsInNewPageList(const std::string& name, const std::vector<std::string>& chosen);

}  // namespace qerno::mainwin

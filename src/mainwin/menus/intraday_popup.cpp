/*
 * Works out what the intraday chart's pop-up menu shows and does, apart from the menu itself. The
 * look and day functions only compute a value from their arguments, while the line functions work
 * directly on a chart's series, where the tag doubles as the series index. SetIntradayLine changes
 * a series without drawing, so a caller follows it with ReloadChart, which recalculates and asks
 * for the repaint.
 */
#include "mainwin/menus/intraday_popup.h"

#include <exception>
#include <functional>

#include "charts/easy_graph.h"
#include "mainwin/pages/chart_module.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"

namespace qerno::mainwin {

namespace ch = qerno::channel;

TIntradayPopupLook PopHisPopup(const TIntradayPopupState& state) {
  TIntradayPopupLook look;
  look.BackEnabled = !state.ComparisonMode;
  look.HistoryEnabled = !state.ComparisonMode;
  look.RefreshEnabled = !state.ComparisonMode;
  look.MinuteItemsShown = !state.TickChartMode;
  look.TickPriceItemsShown = state.TickChartMode;
  look.CheckedTickPrice = state.TickPriceMode >= 0 && state.TickPriceMode <= 2 ? state.TickPriceMode : -1;
  return look;
}

bool TradingDateKnown(int32_t tradingDate) { return tradingDate > 0 && ch::DateOfNumber(tradingDate) != 0; }

// The two empty-looking results differ: 0 asks for today's live data, nullopt tells the caller to
// do nothing. With trading day 20240612, a chosen 20240607 comes back unchanged and 20240613 gives
// 0.
std::optional<int32_t> HistoryDay(int tag, int codeIndex, int32_t tradingDate, std::optional<int32_t> chosenDay) {
  switch (tag) {
    case kHistoryToday:
      return 0;
    case kHistoryYesterday: {
      if (!TradingDateKnown(tradingDate)) return std::nullopt;
      const int32_t day = ch::PreviousTradingDayOf(codeIndex, tradingDate);
      // A day of 0 passed on from here would be taken for today, so a failed lookup becomes
      // nullopt.
      if (day <= 0) return std::nullopt;
      return day;
    }
    case kHistoryChosenDay:
      if (!TradingDateKnown(tradingDate) || !chosenDay || ch::DateOfNumber(*chosenDay) == 0) return std::nullopt;
      // The site keeps no future: the trading day and later are today's live data.
      return *chosenDay >= tradingDate ? 0 : *chosenDay;
    default:
      return std::nullopt;
  }
}

uint32_t IntradayLineColour(int tag) {
  switch (tag) {
    case 1:
      return 0x00FFFF;
    case 2:
      return 0x0000FF;
    case 3:
      return 0x008000;
    default:
      return 0;
  }
}

bool IntradayLineShown(const TChartModule& chart, int tag) {
  if (tag < 1 || tag > 3 || chart.Graph.Series.Count() <= tag) return false;
  return chart.Graph.Series.GetItem(tag).Visible();
}

// Hiding also creates the line: a chart with one series and tag 3 gets three more, indexes 1 to 3,
// before the last is set.
void SetIntradayLine(TChartModule& chart, int tag, bool shown) {
  if (tag < 1 || tag > 3) return;
  charts::TSeries& lines = chart.Graph.Series;
  while (lines.Count() <= tag) lines.Add();
  charts::TPoints& line = lines.GetItem(tag);
  line.SetVisible(shown);
  line.SetColor(IntradayLineColour(tag));
}

void ReloadChart(TChartModule& chart) {
  charts::TEasyGraph& g = chart.Graph;
  try {
    g.DataChanged = 0;
    g.Recalculate(g.DispType);
  } catch (const std::exception&) {
    // A formula the parser refuses: the chart keeps its last lines.
  }
  // Done after the try block, so the repaint is also requested when the recalculation threw.
  g.NeedsRender = 1;
  if (g.OnRepaint) g.OnRepaint();
}

std::vector<TChartModule*> StandardTimeCharts(TChartModule& chart) {
  std::vector<TChartModule*> charts;
  TMyPanel* inner = chart.Parent;
  TMyPanel* outer = inner ? inner->Parent : nullptr;
  // The form that holds the pages is no panel of a page.
  if (!outer || !outer->Parent) return charts;
  const std::function<void(TMyPanel&)> walk = [&](TMyPanel& panel) {
    for (size_t i = 0; i < panel.ChildCount(); ++i) {
      TPageModule& child = panel.Child(i);
      if (auto* nested = dynamic_cast<TMyPanel*>(&child)) {
        // A hidden nested panel drops its whole subtree, whereas a chart is taken whatever its own
        // visibility.
        if (nested->Visible) walk(*nested);
      } else if (auto* each = dynamic_cast<TChartModule*>(&child)) {
        charts.push_back(each);
      }
    }
  };
  walk(*outer);
  return charts;
}

bool IsCompositeCode(int32_t codeIndex) {
  return codeIndex >= ch::kFirstCompositeIndex && codeIndex <= ch::kLastCompositeIndex;
}

}  // namespace qerno::mainwin

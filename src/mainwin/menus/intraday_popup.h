#pragma once
// The rules of the intraday chart's pop-up menu (PopHis) without widgets: which items the
// menu offers in which state, the day a history item shows, the average, bid and ask lines
// of a chart and the charts the standard-time switch reloads.
#include <cstdint>
#include <optional>
#include <vector>

namespace qerno::mainwin {

class TChartModule;

// The state the menu is opened in.
struct TIntradayPopupState {
  bool ComparisonMode = false;  // the page "品种对照"
  bool TickChartMode = false;
  int TickPriceMode = 0;  // 0 trades, 1 bid, 2 ask
};

// What the menu shows: N63 (后退), N56 (历史走势) and N54 (刷新数据) are enabled outside the
// comparison view; the minute items (N56, N161..N163, N_MaxEndTime) and the three tick-price
// items take turns; one tick-price item carries the check.
struct TIntradayPopupLook {
  bool BackEnabled = true;
  bool HistoryEnabled = true;
  bool RefreshEnabled = true;
  bool MinuteItemsShown = true;
  bool TickPriceItemsShown = false;
  int CheckedTickPrice = 0;  // -1: none (a mode outside 0..2)
};
TIntradayPopupLook PopHisPopup(const TIntradayPopupState& state);

// Tags of the history items.
inline constexpr int kHistoryYesterday = 1;  // 昨天走势
inline constexpr int kHistoryChosenDay = 2;  // 指定日期走势
inline constexpr int kHistoryToday = 3;      // 今天走势

// Whether the trading day (TradingDateNumber) is a real date: before the server told it,
// there is no yesterday and no way to tell a past day from a future one.
bool TradingDateKnown(int32_t tradingDate);

// The day a history item shows for an instrument (yyyymmdd; 0 is today's live data), or
// nullopt when nothing is to be asked: 昨天走势 and 指定日期走势 before the trading day is
// known, a cancelled or impossible chosen date. 昨天 is the instrument's trading day before
// (past weekends and its market's holidays); a chosen day on or after the trading day is
// today.
std::optional<int32_t> HistoryDay(int tag, int codeIndex, int32_t tradingDate,
                                  std::optional<int32_t> chosenDay = std::nullopt);

// The lines of the line switches: 1 average (yellow), 2 bid (red), 3 ask (green); the
// colours as 0x00BBGGRR. 0 for any other tag.
uint32_t IntradayLineColour(int tag);
// Whether the chart draws line `tag`.
bool IntradayLineShown(const TChartModule& chart, int tag);
// Line `tag` shown or hidden in its colour; the chart gets empty lines up to it first.
// Tags outside 1..3 change nothing.
void SetIntradayLine(TChartModule& chart, int tag, bool shown);

// The chart calculates its lines again from the data it holds (TEasyGraph.Reload).
void ReloadChart(TChartModule& chart);

// The charts 标准时间模式 reloads: when the chart lies on a panel that lies on a panel,
// every chart below that outer panel, depth first through visible panels; else none.
std::vector<TChartModule*> StandardTimeCharts(TChartModule& chart);

// The composite instruments (code slots 812 to 835) refresh through ChangeCurrentCode.
bool IsCompositeCode(int32_t codeIndex);

}  // namespace qerno::mainwin

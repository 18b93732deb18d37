#pragma once
// The instrument in focus and the chart period of the page on screen: changing either
// reloads the charts' bars from the store and asks the site for what is missing. Also the
// small page-state operations that other parts of the main window call: the current-page
// name test, the quote-field look-up by trade code, the live-quote wrappers, the tick-list
// refresh and the advert-window placement.
//
// The display modules belong to later subsystems; what these operations need of them goes
// through TInstrumentModules, and what they need of the data channel through
// TChartDataChannel, so both can be replaced (tests record them).
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "mainwin/pages/page_model.h"

namespace qerno::mainwin {

// Chart periods F7/F8 step through (positions 1..11 of the table).
struct TPeriodStep {
  uint8_t kind;
  int32_t length;
};
inline constexpr std::array<TPeriodStep, 11> kPeriodStepTable = {{
    {0, 0}, {1, 1}, {2, 2}, {5, 30}, {5, 90}, {4, 1}, {4, 2}, {4, 3}, {4, 6}, {4, 12}, {4, 24}}};
// Period kinds 0..7; a stored or passed kind outside them indexes nothing.
inline constexpr int kPeriodKindCount = 8;
// A period's length as the table writes it. The bars of the day, the week and the month
// are the same whatever the length (each kind names one file), and the roads to them write
// different lengths: the menus, the tool bar and the chart's pop-up choose the week and the
// month as (1, 0) and (2, 0), pages saved while the program started at the day keep it as
// (0, 1). Each is the table's own entry, (0, 0), (1, 1), (2, 2), so that the period keys
// step on from it and the next page does not take a stale length over.
inline constexpr int32_t TablePeriodLength(int32_t kind, int32_t length) {
  return kind >= 0 && kind <= 2 ? kind : length;
}
inline constexpr uint8_t kOneMinuteKind = 5;
// Kind-5 lengths count 2-second steps: 30 is one minute.
inline constexpr int32_t kOneMinuteSteps = 30;

// What the operations read of a chart module.
struct TChartState {
  int32_t DispType = 0;     // 0..2 intraday, 3 K-line, 4 tick chart
  bool KLineMode = false;   // a K-line chart
  bool MainPic = false;     // the main picture of its page
  bool NumbHoriz = false;   // the chart that asks for data
  int32_t CodeIndex = -1;
  uint8_t PeriodKind = 0;
  int32_t PeriodLength = 0;
  std::string IndicatorSet;  // ZBNAME
};

// What the operations ask of the display modules. The chart layer implements it for its
// modules; TLayoutInstrumentModules stands in for modules built from a layout.
class TInstrumentModules {
 public:
  virtual ~TInstrumentModules() = default;
  // The chart's state; nullopt when the module is no chart.
  virtual std::optional<TChartState> Chart(const TPageModule& module) const = 0;
  // TEasyGraph.SetCodeIndex.
  virtual void SetChartCode(TPageModule& chart, int32_t codeIndex) = 0;
  // TEasyGraph.SetIntradayPeriod.
  virtual void SetChartPeriod(TPageModule& chart, uint8_t kind, int32_t length) = 0;
  // TEasyGraph.LoadIndicatorSet.
  virtual void LoadIndicatorSet(TPageModule& chart, const std::string& setName) = 0;
  // An intraday chart's average-price line.
  virtual void SetAverageLineVisible(TPageModule& chart, bool visible) = 0;
  // Label boards, tick lists, simple labels, trade statistics: their code, and
  // TBaseGraph.SetCodeIndex.
  virtual int32_t ModuleCode(const TPageModule& module) const = 0;
  virtual void SetModuleCode(TPageModule& module, int32_t codeIndex) = 0;
  // A tick list re-reads its ticks.
  virtual void RefreshTickList(TPageModule& tickList) = 0;
  // The module's size on screen (width, height).
  virtual std::pair<int, int> ModuleSize(const TPageModule& module) const = 0;
};

// The stand-in over modules built from a layout: the chart state and codes live in the
// module's layout values (MarketID, DispType, periodType, MainPic, NumbHoriz, ZBNAME), the
// period length beside them.
class TLayoutInstrumentModules : public TInstrumentModules {
 public:
  std::optional<TChartState> Chart(const TPageModule& module) const override;
  void SetChartCode(TPageModule& chart, int32_t codeIndex) override;
  void SetChartPeriod(TPageModule& chart, uint8_t kind, int32_t length) override;
  void LoadIndicatorSet(TPageModule& chart, const std::string& setName) override;
  void SetAverageLineVisible(TPageModule& chart, bool visible) override;
  int32_t ModuleCode(const TPageModule& module) const override;
  void SetModuleCode(TPageModule& module, int32_t codeIndex) override;
  void RefreshTickList(TPageModule& tickList) override {}
  std::pair<int, int> ModuleSize(const TPageModule& module) const override;
};

// The store loads and data requests the operations make. The default forwards to the
// data channel's loaders and builders.
class TChartDataChannel {
 public:
  virtual ~TChartDataChannel() = default;
  // LoadNewDataModeBars of the current site and trading day.
  virtual void LoadNewDataModeBars(uint8_t kind, int32_t length, int32_t codeIndex);
  // LoadBarFile of BuildBarFilePath(kind, length, code).
  virtual void LoadBarFile(uint8_t kind, int32_t length, int32_t codeIndex);
  // LoadBarFile of the site's one-minute file of the code.
  virtual void LoadOneMinuteFile(int32_t codeIndex);
  virtual void RequestKLineHistory(uint8_t kind, int32_t codeIndex, int32_t length, int32_t count);
  virtual void RequestTickData(int32_t period, int32_t codeIndex, int32_t position);
  virtual void RequestComparisonData(int32_t minutes, int32_t codeIndex);
  // barCount 0 asks for everything again.
  virtual void RequestPeriodData(uint8_t kind, int32_t codeIndex, int32_t length, int32_t barCount);
  virtual void RequestIntradayForCode(int32_t codeIndex);
  // Request 15 of a tick list: the last `depth` trades of the code (20 bytes each).
  virtual void RequestTickList(int32_t codeIndex, int32_t depth);
  // Bars of the current chart (ChartBarCount).
  virtual int32_t ChartBarCount() const;
};

// Where the advert window goes beside the first volume chart of the page.
struct TAdvertGeometry {
  int MainLeft = 0;
  int MainTop = 0;
  int MenuBarHeight = 0;  // SM_CYMENU
  int PageTop = 0;
  int PageHeight = 0;
  int AdvertTag = 0;  // -99: there is no advert page
};
struct TAdvertPlacement {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  bool Show = false;
};
inline constexpr int kNoAdvertTag = -99;
inline constexpr int kAdvertWidth = 60;

// The current instrument and period of the main window.
class TCurrentInstrument {
 public:
  TCurrentInstrument(TPageSystem& pages, TInstrumentModules& modules, TChartDataChannel& channel);

  // Makes CurrentCodeIndex (channel::CurrentCodeIndex) current on the page shown: the
  // charts load their bars, the modules hear pcCodeChange, and fresh data is asked for.
  // Nothing on a page without charts.
  void ChangeCurrentCode();
  // Makes a period current; false when refused (drawing mode, or a kind outside 0..7).
  bool ChangePeriod(int32_t kind, int32_t length);
  // The Ravelo indicator sets on the charts below root (null: the current page).
  void ApplyRaveloOverlay(TMyPanel* root, bool on);

  // The current page is one of the built-in pages or "自定义".
  bool IsBuiltInCurrentPage() const;

  // page commands 11 and 12 to every module of every page, with a copy of the item.
  void BroadcastBeforeQuote(TQuoteUpdateItem item);
  void BroadcastAfterQuote(TQuoteUpdateItem item);
  // The tick lists of the current page reload (pcRefreshKind, field 5).
  void RefreshTickLists(int32_t codeIndex);
  // The day's last trades of the instrument are asked for again when a tick list of the
  // current page shows it (trades it missed while the link was down come so).
  void AskTickListTrades(int32_t codeIndex);

  // Where the advert window goes; Show false when there is no advert page, no page shown
  // or no volume chart that asks for data on it.
  TAdvertPlacement PlaceAdvertWindow(TMyPanel* root, const TAdvertGeometry& geometry) const;

  // Settings and state of the main window these operations read or change.
  bool NewDataDown_Mode = false;  // broadband mode
  bool RZVMode = false;
  bool RaveloOverlay = false;     // F9
  bool DrawMode = false;
  bool CoordinatesLocked = false;
  bool CompleteDataRunning = false;  // "请求完整数据"
  // The trades a tick list asks for when its page shows an instrument: more than the rows
  // a list shows on any screen, so that the trade before its first row is there to count
  // that row's volume from (a file of fewer trades is taken for the whole day so far).
  int32_t TickListDepth = 200;
  // The drawing-mode refusal (text, title).
  std::function<void(const std::string&, const std::string&)> MessageBox;
  // The intraday pop-up item N161 "均价线": visible and checked.
  std::function<void(bool)> AverageLineItem;

 private:
  void RequestMinuteSeries(int32_t codeIndex, int32_t length, bool keepMinutePeriod);
  void LoadChartBars(uint8_t kind, int32_t length, int32_t codeIndex);
  void SetFirstChartPeriods(TMyPanel& panel, uint8_t kind, int32_t length);
  void PutCrossHairAway(TMyPanel& page);

  TPageSystem& pages_;
  TInstrumentModules& modules_;
  TChartDataChannel& channel_;
};

// The nine built-in pages, in any ASCII case ("K线", "报表", "当日走势", "实时报价", "品种对照", "完全K线",
// "系统页面", "新闻", "交易统计"), whose instrument and period are not kept per page.
bool IsBuiltInPageName(std::string_view name);

// The formatted cell of a field of the first instrument whose trade code, trimmed, equals
// the trimmed text; empty for an unknown code, an empty text, or a cell of "-".
std::string GetQuoteFieldByCode(std::string_view codeText, int fieldId);

// The tick-chart mode of the page "当日走势": the data channel (what it asks and stores)
// and the charts (what they draw) each read their own copy, so both are set together.
void SetTickChartMode(bool on);
// The records the tick chart draws belong to one instrument on one page: a change of
// either empties them, and live trades join them again once the chart has loaded the
// records of the new one.
void ForgetMinuteStream();

// Every module below root whose panels are visible, depth first (a hidden panel is not
// entered).
void ForEachVisibleModule(TMyPanel& root, const std::function<void(TPageModule&)>& fn);

}  // namespace qerno::mainwin

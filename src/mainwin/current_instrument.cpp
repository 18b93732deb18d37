/*
 * Carries a change of instrument or period through the page on screen and asks the site for the
 * data that goes with it. Both operations walk the visible panels, read chart states through
 * TInstrumentModules and reach loaders and requests through TChartDataChannel, whose defaults
 * forward to the channel functions. Bars are loaded from local files before the modules are told
 * and before the requests go out, because some requests depend on the count of loaded bars. The
 * current code, period and minute length are globals of the channel layer, and the charts layer
 * keeps copies of some of them that must be set in step.
 */
#include "mainwin/current_instrument.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "charts/chart_switches.h"
#include "mainwin/pages/chart_module.h"
#include "mainwin/pages/page_layout_store.h"
#include "platform/app_paths.h"
#include "platform/date_time.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/request_state.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/cell_format.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/code_table.h"
#include "quotechannel/store/kline_periods.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"

namespace qerno::mainwin {

namespace {

// Serves both as the set loaded into a chart and as the text compared with its stored ZBNAME, so
// the two uses must stay byte for byte the same.
constexpr char kKLineSet[] = "K线";
constexpr int32_t kTradeRecordBytes = 20;
// Upper bound of one tick-list request: 1000 records of 20 bytes, or 20000 bytes.
constexpr int32_t kMaxTickListDepth = 1000;

// The result is a view into the caller's text and lives no longer than that text. Trailing NULs go
// as well as blanks, so a fixed-size field padded with zeros trims to its content; a NUL at the
// front stays.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

// Intraday charts show the average-price line for futures kinds only.
bool HasAveragePriceLine(int32_t codeIndex) {
  // The index is tested before it subscripts the table below; an index that fails the test, such
  // as that of a chart with no instrument, simply gets no line.
  if (!channel::IsValidCodeIndex(codeIndex)) return false;
  const uint8_t kind = channel::CodeTable[static_cast<size_t>(codeIndex)].Kind;
  return kind >= 1 && kind <= 10;
}

// Null means the module is not a panel, which the walkers take as a leaf to be handed on.
TMyPanel* AsPanel(TPageModule& module) {
  return module.Kind() == kKindPanel ? dynamic_cast<TMyPanel*>(&module) : nullptr;
}

// The code is narrowed to 16 bits, so an index of -1 goes out as 65535 and does not stay negative.
TQuoteUpdateItem ItemForCode(int32_t codeIndex, uint16_t fieldId = 0) {
  TQuoteUpdateItem item{};
  item.CodeIndex = static_cast<uint16_t>(codeIndex);
  item.FieldId = fieldId;
  return item;
}

// Kinds without a set of their own (3, 4, 5 and 7) get the ordinary K-line set, so switching the
// overlay on leaves their main picture with it.
const char* RaveloSetForKind(uint8_t kind) {
  switch (kind) {
    case 0: return "火车轨1";
    case 1: return "火车轨2";
    case 2: return "火车轨3";
    case 6: return "火车轨4";
    default: return kKLineSet;
  }
}

}  // namespace

void SetTickChartMode(bool on) {
  channel::TickChartMode = on;
  charts::TickChartMode = on;
}

// The ready flag falls together with the records; clearing only the records would leave an empty
// stream marked as loaded.
void ForgetMinuteStream() {
  channel::MinuteDataStream.clear();
  channel::MinuteStreamReady = false;
}

// Panels are entered but never passed to fn, and the visibility of root itself is not tested, so a
// caller can start from a hidden page. There is no early exit: a caller that wants the first match
// must ignore the later calls itself.
void ForEachVisibleModule(TMyPanel& root, const std::function<void(TPageModule&)>& fn) {
  for (size_t i = 0; i < root.ChildCount(); ++i) {
    TPageModule& child = root.Child(i);
    if (TMyPanel* panel = AsPanel(child)) {
      if (panel->Visible) ForEachVisibleModule(*panel, fn);
      continue;
    }
    fn(child);
  }
}

// ---- the layout stand-in ----

std::optional<TChartState> TLayoutInstrumentModules::Chart(const TPageModule& module) const {
  // The state is a copy taken at the time of the call. A setter called afterwards changes the
  // layout but not a TChartState already held, so callers keep track of a code they have just set
  // in a variable of their own.
  if (module.Kind() != kKindEasyGraph) return std::nullopt;
  const TModuleLayout* layout = LayoutOf(module);
  if (!layout) return std::nullopt;
  const TLayoutValues& v = layout->Settings;
  TChartState state;
  state.DispType = v.ReadInteger("DispType", 0);
  // Only display type 3 is a K-line chart; the tick chart, type 4, therefore takes the intraday
  // branches of the operations below.
  state.KLineMode = state.DispType == 3;
  state.MainPic = v.ReadBool("MainPic", false);
  state.NumbHoriz = v.ReadBool("NumbHoriz", false);
  state.CodeIndex = v.ReadInteger("MarketID", -1);
  const int32_t kind = v.ReadInteger("periodType", 0);
  // The kind is checked before it is narrowed to a byte: a stored 8 or -1 reads as 0, the day,
  // where a bare cast would turn -1 into 255.
  state.PeriodKind = static_cast<uint8_t>(kind >= 0 && kind < kPeriodKindCount ? kind : 0);
  // A week chart saved as (1, 0) reads as (1, 1) here, so it compares equal to the period
  // ChangePeriod makes current.
  state.PeriodLength = TablePeriodLength(state.PeriodKind, v.ReadInteger("PeriodLength", 0));
  state.IndicatorSet = v.ReadString("ZBNAME", "");
  return state;
}

// The layout value is written first, so that Sync runs with the new code already stored. A module
// that is no TChartModule keeps just the stored value.
void TLayoutInstrumentModules::SetChartCode(TPageModule& chart, int32_t codeIndex) {
  if (TModuleLayout* layout = LayoutOf(chart)) layout->Settings.SetInteger("MarketID", codeIndex);
  if (auto* real = dynamic_cast<TChartModule*>(&chart)) real->Sync();
}

void TLayoutInstrumentModules::SetChartPeriod(TPageModule& chart, uint8_t kind, int32_t length) {
  if (TModuleLayout* layout = LayoutOf(chart)) {
    layout->Settings.SetInteger("periodType", kind);
    layout->Settings.SetInteger("PeriodLength", length);
  }
  if (auto* real = dynamic_cast<TChartModule*>(&chart)) real->Sync();
}

void TLayoutInstrumentModules::LoadIndicatorSet(TPageModule& chart, const std::string& setName) {
  if (TModuleLayout* layout = LayoutOf(chart)) layout->Settings.SetString("ZBNAME", setName);
  if (auto* real = dynamic_cast<TChartModule*>(&chart)) real->Sync();
}

void TLayoutInstrumentModules::SetAverageLineVisible(TPageModule& chart, bool visible) {
  if (TModuleLayout* layout = LayoutOf(chart)) layout->Settings.SetBool("AverageLine", visible);
}

// A module without a layout answers 0, the same as one whose stored code is 0, whereas Chart uses
// -1 for a missing code.
int32_t TLayoutInstrumentModules::ModuleCode(const TPageModule& module) const {
  const TModuleLayout* layout = LayoutOf(module);
  return layout ? layout->Settings.ReadInteger("MarketID", 0) : 0;
}

void TLayoutInstrumentModules::SetModuleCode(TPageModule& module, int32_t codeIndex) {
  if (auto* own = dynamic_cast<TLayoutModule*>(&module)) own->SetModuleCode(codeIndex);
}

std::pair<int, int> TLayoutInstrumentModules::ModuleSize(const TPageModule& module) const {
  const TModuleLayout* layout = LayoutOf(module);
  return layout ? std::pair{layout->Width, layout->Height} : std::pair{0, 0};
}

// ---- the data channel ----

namespace {

// A bar file that is not there leaves the chart without bars; the requests fetch them.
void LoadBarsFrom(const std::optional<std::filesystem::path>& file, int32_t codeIndex) {
  // The error_code form of the file test does not throw; a path that cannot be examined counts as
  // a missing file.
  std::error_code ec;
  if (!file || file->empty() || !std::filesystem::is_regular_file(*file, ec)) {
    // The bars in the store are emptied, since otherwise those of the instrument or period before
    // would be taken for the new one's.
    channel::SetChartBars({});
    return;
  }
  channel::LoadBarFile(*file, codeIndex);
}

}  // namespace

void TChartDataChannel::LoadNewDataModeBars(uint8_t kind, int32_t length, int32_t codeIndex) {
  // The day file is the instrument's running trading day's, as the replies file it.
  channel::LoadNewDataModeBars(kind, length, codeIndex, channel::CurrentSiteName,
                               channel::TradingDayOfCode(codeIndex));
}

void TChartDataChannel::LoadBarFile(uint8_t kind, int32_t length, int32_t codeIndex) {
  LoadBarsFrom(channel::BuildBarFilePath(kind, length, codeIndex), codeIndex);
}

void TChartDataChannel::LoadOneMinuteFile(int32_t codeIndex) {
  LoadBarsFrom(channel::OneMinFilePath(channel::CurrentSiteName, codeIndex), codeIndex);
}

void TChartDataChannel::RequestKLineHistory(uint8_t kind, int32_t codeIndex, int32_t length,
                                            int32_t count) {
  channel::RequestKLineHistory(kind, codeIndex, length, count);
}

void TChartDataChannel::RequestTickData(int32_t period, int32_t codeIndex, int32_t position) {
  channel::RequestTickData(period, codeIndex, 0, 0, position);
}

void TChartDataChannel::RequestComparisonData(int32_t minutes, int32_t codeIndex) {
  channel::RequestComparisonData(minutes, codeIndex, 0);
}

void TChartDataChannel::RequestPeriodData(uint8_t kind, int32_t codeIndex, int32_t length,
                                          int32_t barCount) {
  // Only whether there are bars is passed on, not how many: 0 gives false, and both 1 and 500 give
  // true.
  channel::RequestPeriodData(kind, codeIndex, length, barCount != 0);
}

void TChartDataChannel::RequestIntradayForCode(int32_t codeIndex) {
  channel::RequestIntradayForCode(codeIndex);
}

void TChartDataChannel::RequestTickList(int32_t codeIndex, int32_t depth) {
  if (!channel::IsValidCodeIndex(codeIndex)) return;
  // A depth of 0 or less becomes 1 and one of 5000 becomes 1000, so the byte range below is
  // neither empty nor unbounded.
  depth = std::clamp(depth, 1, kMaxTickListDepth);
  channel::TTcpRequest request = channel::MakeTcpRequest(channel::ccTradeData, codeIndex);
  // Not the tick chart's marker (8888): the reply of a plain trade-data request is the
  // tick lists' own, written to the trade file and announced to them (page command 15 with
  // field 7), so a list fills with the day's last trades also while no live trade comes.
  request.Account = 0;
  request.SubArg = 0;
  // The range is in bytes, a whole number of records either way: the default depth of 200 gives
  // -4000 and 4000.
  request.RangeStart = -kTradeRecordBytes * depth;
  request.RangeEnd = kTradeRecordBytes * depth;
  channel::SendTcpRequest(request, true);
}

int32_t TChartDataChannel::ChartBarCount() const { return channel::ChartBarCount(); }

// ---- the operations ----

TCurrentInstrument::TCurrentInstrument(TPageSystem& pages, TInstrumentModules& modules,
                                       TChartDataChannel& channel)
    : pages_(pages), modules_(modules), channel_(channel) {}

// Broadband mode decides first, whatever the kind. After it, the site's one-minute file is used
// just for kind 5 outside NewMode; with NewMode on, kind 5 is read by kind and length like the
// other kinds.
void TCurrentInstrument::LoadChartBars(uint8_t kind, int32_t length, int32_t codeIndex) {
  if (NewDataDown_Mode) {
    channel_.LoadNewDataModeBars(kind, length, codeIndex);
  } else if (kind == kOneMinuteKind && !channel::NewMode) {
    channel_.LoadOneMinuteFile(codeIndex);
  } else {
    channel_.LoadBarFile(kind, length, codeIndex);
  }
}

void TCurrentInstrument::RequestMinuteSeries(int32_t codeIndex, int32_t length, bool keepMinutePeriod) {
  // A change of period makes its length the running one; a change of instrument passes
  // keepMinutePeriod and goes on with the length already running. A length below 30, less than one
  // minute, never replaces it.
  if (!keepMinutePeriod && length >= kOneMinuteSteps) channel::MinutePeriodN = length;
  if (channel::NewMode) {
    const double back = channel::GprsMode ? 0.1 : 1.0;
    const auto position = static_cast<int32_t>(platform::DateTimeToDos(channel::TradingDate() - back));
    if (channel::IsValidCodeIndex(codeIndex)) {
      // The start is also recorded for the instrument, so that the stored state agrees with the
      // request. The index test guards the array only; the request below goes out either way.
      channel::SeriesRequestState[static_cast<size_t>(codeIndex)].Position = position;
    }
    channel_.RequestTickData(channel::MinutePeriodN, codeIndex, position);
  } else {
    // Whole minutes by integer division: 30 steps ask for 1 minute and 90 steps for 3.
    channel_.RequestComparisonData(channel::MinutePeriodN / kOneMinuteSteps, codeIndex);
  }
}

// Works in two walks with the pcCodeChange broadcast between them. The first puts the new
// instrument's local data in the store, so the modules find it when they hear of the code; the
// second asks for fresh data, after the modules have had the chance to take the code themselves.
void TCurrentInstrument::ChangeCurrentCode() {
  TMyPanel* page = pages_.CurrentPage;
  if (!page) return;
  const int32_t code = channel::CurrentCodeIndex;

  bool chartFound = false;
  ForEachVisibleModule(*page, [&](TPageModule& module) {
    const std::optional<TChartState> chart = modules_.Chart(module);
    if (!chart) return;
    chartFound = true;
    if (!chart->KLineMode) {
      // The minutes and the trade stream are shared by the intraday charts and not kept per
      // instrument, so the former one's values must be gone before the broadcast lets the charts
      // redraw.
      channel::IntradayMinutes.fill({});
      ForgetMinuteStream();
      const bool averageLine = HasAveragePriceLine(code);
      modules_.SetAverageLineVisible(module, averageLine);
      if (AverageLineItem) AverageLineItem(averageLine);
    } else if (chart->MainPic) {
      // For the short period the running length counts, not the one stored with the chart, in
      // agreement with RequestMinuteSeries, which the second walk calls with keepMinutePeriod set.
      const int32_t length =
          chart->PeriodKind == kOneMinuteKind ? channel::MinutePeriodN : chart->PeriodLength;
      LoadChartBars(chart->PeriodKind, length, code);
    }
  });
  if (!chartFound) return;

  pages_.BroadcastPageCommand(page, pcCodeChange, ItemForCode(code));
  if (pages_.CurrentPage != page) return;  // a module switched the page meanwhile

  // Chart states and module codes are read anew here, because the broadcast may have changed them.
  ForEachVisibleModule(*page, [&](TPageModule& module) {
    if (module.Kind() == kKindAcceptList) {
      // The trades asked for are those of the instrument the page shows: a list that did
      // not take it from the broadcast above (a module the layout names but the program
      // builds no tick list for keeps its layout's) takes it first, as the charts below do.
      int32_t listCode = modules_.ModuleCode(module);
      if (channel::IsValidCodeIndex(code) && listCode != code) {
        modules_.SetModuleCode(module, code);
        listCode = code;
      }
      // The stored trades are deleted before the request, so that the list does not go on from an
      // old file. A file that is not there is no error, and a code that yields no file name skips
      // the step.
      if (auto component = channel::CodeFileComponent(listCode)) {
        std::error_code ec;
        std::filesystem::remove(platform::AppPath("daily\\" + *component + ".Acc"), ec);
      }
      // Broadband mode lets this request through even when it repeats the last one.
      if (NewDataDown_Mode) channel::DropRepeatedRequest = !channel::DropRepeatedRequest;
      channel_.RequestTickList(listCode, TickListDepth);
      // The second flip puts the flag back to its former value, whichever that was, so the two
      // must enclose exactly this one request.
      if (NewDataDown_Mode) channel::DropRepeatedRequest = !channel::DropRepeatedRequest;
      modules_.RefreshTickList(module);
      return;
    }
    const std::optional<TChartState> chart = modules_.Chart(module);
    if (!chart) return;
    if (!chart->KLineMode) {
      int32_t chartCode = chart->CodeIndex;
      if (channel::IsValidCodeIndex(code) && chartCode != code) {
        modules_.SetChartCode(module, code);
        chartCode = code;
      }
      channel_.RequestIntradayForCode(chartCode);
      return;
    }
    if (!chart->NumbHoriz) return;
    // The page's chart brings its own period with it: the globals follow it when its kind differs,
    // so the period keys step on from what is on screen.
    if (chart->PeriodKind != channel::CurrentPeriodKind) {
      channel::CurrentPeriodKind = chart->PeriodKind;
      channel::CurrentPeriodLength = chart->PeriodLength;
    }
    int32_t chartCode = chart->CodeIndex;
    if (chartCode != code) {
      modules_.SetChartCode(module, code);
      chartCode = code;
    }
    if (NewDataDown_Mode) {
      // The count is that of the bars now in the store, which the first walk loaded for a main
      // picture. While the complete data is being fetched 0 is sent in its place, which asks for
      // everything again.
      channel_.RequestPeriodData(chart->PeriodKind, chartCode, chart->PeriodLength,
                                 CompleteDataRunning ? 0 : channel_.ChartBarCount());
    } else if (chart->PeriodKind != kOneMinuteKind) {
      channel_.RequestKLineHistory(chart->PeriodKind, chartCode, chart->PeriodLength, -1);
    } else {
      RequestMinuteSeries(chartCode, chart->PeriodLength, true);
    }
  });
}

// "First" is counted per panel, as each recursion has its own flag: a page with two visible nested
// panels of two charts each has two charts changed, one in each. A nested panel does not use up
// the turn of its parent's own first chart.
void TCurrentInstrument::SetFirstChartPeriods(TMyPanel& panel, uint8_t kind, int32_t length) {
  bool first = true;
  for (size_t i = 0; i < panel.ChildCount(); ++i) {
    TPageModule& child = panel.Child(i);
    if (TMyPanel* nested = AsPanel(child)) {
      if (nested->Visible) SetFirstChartPeriods(*nested, kind, length);
      continue;
    }
    if (first && modules_.Chart(child)) {
      modules_.SetChartPeriod(child, kind, length);
      first = false;
    }
  }
}

void TCurrentInstrument::PutCrossHairAway(TMyPanel& page) {
  // Bars of another period come under the cross-hair: it goes, as a chart drawn anew wipes
  // it, rather than standing on a bar of the period before while its panel reads the new
  // period's bar of that number. The next arrow key places it again from the plot's edge.
  charts::CrossBar = -1;
  // The channel and the charts hold the bar number separately, and both go to -1, no bar; one left
  // behind would still point into the old period's bars.
  channel::ChartCursorBar = -1;
  ForEachVisibleModule(page, [](TPageModule& module) {
    auto* chart = dynamic_cast<TChartModule*>(&module);
    if (!chart || !chart->Graph.CrossVisible) return;
    chart->Graph.CrossVisible = false;
    if (chart->Graph.OnRepaint) chart->Graph.OnRepaint();
  });
}

bool TCurrentInstrument::ChangePeriod(int32_t kind, int32_t length) {
  // Every table of periods has eight entries; another kind would index past them.
  if (kind < 0 || kind >= kPeriodKindCount || length < 0) return false;
  // Done before the comparisons below, so that choosing the week as (1, 0) while (1, 1) is current
  // counts as no change.
  length = TablePeriodLength(kind, length);
  const auto periodKind = static_cast<uint8_t>(kind);
  CoordinatesLocked = false;
  charts::AxisLocked = false;  // the charts read the lock of their own layer
  // Only a real change is refused in drawing mode; choosing the current period again goes through
  // and reloads its data.
  if (DrawMode && (kind != channel::CurrentPeriodKind || length != channel::CurrentPeriodLength)) {
    if (MessageBox) MessageBox("画图模式中不充许更改品种周期", "信息");
    return false;
  }
  // Must be worked out before the two globals are overwritten, as the comparison would be false
  // from then on.
  const bool periodChanges = kind != channel::CurrentPeriodKind || length != channel::CurrentPeriodLength;
  channel::CurrentPeriodKind = kind;
  channel::CurrentPeriodLength = length;
  if (periodChanges && pages_.CurrentPage) PutCrossHairAway(*pages_.CurrentPage);
  // The charts' own copy of the short period, which their titles, time texts, live bars
  // and drawn-line files read; set before any chart hears of the new period, as each
  // reloads its drawn lines from the period's file when it does.
  if (periodKind == kOneMinuteKind && length >= kOneMinuteSteps) charts::IntradayPeriodUnits = length;
  const int32_t code = channel::CurrentCodeIndex;
  TMyPanel* page = pages_.CurrentPage;

  if (NewDataDown_Mode) {
    // This branch does not pass through RequestMinuteSeries, which sets the running length in the
    // other one, so it is set here.
    if (periodKind == kOneMinuteKind && length >= kOneMinuteSteps) channel::MinutePeriodN = length;
    channel_.LoadNewDataModeBars(periodKind, length, code);
    if (page) SetFirstChartPeriods(*page, periodKind, length);
    // The bar count is read after the load above and so belongs to the new period; asked earlier
    // it would describe the old one.
    channel_.RequestPeriodData(periodKind, code, length, channel_.ChartBarCount());
  } else {
    LoadChartBars(periodKind, length, code);
    if (page) SetFirstChartPeriods(*page, periodKind, length);
    if (periodKind != kOneMinuteKind) {
      channel_.RequestKLineHistory(periodKind, code, length, -1);
    } else {
      RequestMinuteSeries(code, length, false);
    }
  }

  if (page) {
    ForEachVisibleModule(*page, [&](TPageModule& module) {
      const std::optional<TChartState> chart = modules_.Chart(module);
      if (chart && chart->IndicatorSet == kKLineSet) modules_.LoadIndicatorSet(module, kKLineSet);
    });
    // The charts take the new period's bars of the local files now: until the request's
    // reply they would draw the old period's under the new caption, and an arrow key would
    // place the cross-hair on a bar of those.
    if (periodChanges) pages_.BroadcastPageCommand(page, pcRepaint, {});
  }
  // Comes last, and is repeated on each change, because the set depends on the kind: with the
  // overlay on, going from day to week replaces "火车轨1" by "火车轨2". A null page is harmless, as the
  // function then looks for the current page and returns without one.
  if (RZVMode) ApplyRaveloOverlay(page, RaveloOverlay);
  return true;
}

void TCurrentInstrument::ApplyRaveloOverlay(TMyPanel* root, bool on) {
  if (!root) root = pages_.CurrentPage;
  if (!root) return;
  ForEachVisibleModule(*root, [&](TPageModule& module) {
    const std::optional<TChartState> chart = modules_.Chart(module);
    if (!chart || !chart->KLineMode) return;
    if (chart->MainPic) modules_.LoadIndicatorSet(module, on ? RaveloSetForKind(chart->PeriodKind) : kKLineSet);
    // A chart that is both the main picture and the one asking for data gets both loads, and this
    // later one stays.
    if (chart->NumbHoriz) modules_.LoadIndicatorSet(module, on ? "Ravelo" : "Macd");
  });
}

bool IsBuiltInPageName(std::string_view name) {
  static constexpr std::array<std::string_view, 9> kNames = {
      "K线", "报表", "当日走势", "实时报价", "品种对照", "完全K线", "系统页面", "新闻", "交易统计"};
  // The page folders are found without regard to ASCII case, so "k线" is the folder of "K线".
  const auto sameName = [name](std::string_view builtIn) {
    // The lengths are compared first because std::equal is given no end for name and would read
    // past a shorter one.
    return builtIn.size() == name.size() &&
           std::equal(builtIn.begin(), builtIn.end(), name.begin(), [](char a, char b) {
             // The cast is needed because the bytes of the Chinese names are negative where char
             // is signed, and tolower is undefined for such values.
             return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
  };
  return std::any_of(kNames.begin(), kNames.end(), sameName);
}

bool TCurrentInstrument::IsBuiltInCurrentPage() const {
  // The built-in pages and the page of the custom view.
  if (!pages_.CurrentPage) return false;
  const std::string& caption = pages_.CurrentPage->Caption;
  return IsBuiltInPageName(caption) || caption == "自定义";
}

void TCurrentInstrument::BroadcastBeforeQuote(TQuoteUpdateItem item) {
  // Pages are hidden panels, which the walker does not enter: each page is a root.
  TMyPanel& form = pages_.Form();
  for (size_t i = 0; i < form.ChildCount(); ++i) {
    if (TMyPanel* page = AsPanel(form.Child(i))) pages_.BroadcastPageCommand(page, pcBeforeQuote, item);
  }
}

void TCurrentInstrument::BroadcastAfterQuote(TQuoteUpdateItem item) {
  TMyPanel& form = pages_.Form();
  for (size_t i = 0; i < form.ChildCount(); ++i) {
    if (TMyPanel* page = AsPanel(form.Child(i))) pages_.BroadcastPageCommand(page, pcAfterQuote, item);
  }
}

void TCurrentInstrument::RefreshTickLists(int32_t codeIndex) {
  if (!pages_.CurrentPage) return;
  // The field id carries the module kind that is to reload, not a quote field.
  pages_.BroadcastPageCommand(pages_.CurrentPage, pcRefreshKind,
                              ItemForCode(codeIndex, static_cast<uint16_t>(kKindAcceptList)));
}

void TCurrentInstrument::AskTickListTrades(int32_t codeIndex) {
  if (!pages_.CurrentPage || !channel::IsValidCodeIndex(codeIndex)) return;
  // The walk only notes whether a list shows the code, so two lists of the same instrument still
  // cause one request. Unlike ChangeCurrentCode, this leaves the stored trade file in place.
  bool shown = false;
  ForEachVisibleModule(*pages_.CurrentPage, [&](TPageModule& module) {
    shown = shown || (module.Kind() == kKindAcceptList && modules_.ModuleCode(module) == codeIndex);
  });
  if (shown) channel_.RequestTickList(codeIndex, TickListDepth);
}

TAdvertPlacement TCurrentInstrument::PlaceAdvertWindow(TMyPanel* root, const TAdvertGeometry& g) const {
  TAdvertPlacement placement;
  if (!root) root = pages_.CurrentPage;
  if (!root) return placement;
  const TPageModule* found = nullptr;
  ForEachVisibleModule(*root, [&](TPageModule& module) {
    // The walk cannot be stopped, so later modules are passed over once a chart is found; the
    // first in depth-first order wins.
    if (found) return;
    const std::optional<TChartState> chart = modules_.Chart(module);
    if (chart && chart->DispType == 1 && chart->NumbHoriz) found = &module;
  });
  if (!found) return placement;
  const auto [chartWidth, chartHeight] = modules_.ModuleSize(*found);
  placement.Width = kAdvertWidth;
  placement.Height = chartHeight;
  // The window's right edge ends 2 pixels past the chart's width counted from MainLeft: a chart
  // 800 wide with MainLeft 100 gives 800 + 100 - 60 + 2 = 842.
  placement.Left = chartWidth + g.MainLeft - placement.Width + 2;
  // Works up from the bottom of the page: with a menu bar of 20, page height 600, page top 40,
  // main top 50 and a chart 150 high, 10 + 600 + 40 + 50 - 150 + 2 = 552.
  placement.Top = g.MenuBarHeight / 2 + g.PageHeight + g.PageTop + g.MainTop - placement.Height + 2;
  // The position is filled in even when there is no advert page, so callers must go by Show.
  placement.Show = g.AdvertTag != kNoAdvertTag;
  return placement;
}

std::string GetQuoteFieldByCode(std::string_view codeText, int fieldId) {
  // Trimming serves only this test for blank text; the look-up receives the text as it was given.
  if (TrimBlanks(codeText).empty()) return {};
  const int index = channel::FindCodeByTradeCode(codeText);
  if (!channel::IsValidCodeIndex(index)) return {};
  channel::TColor color{};
  std::string text;
  channel::FormatQuoteCell(index, fieldId, color, text);
  // A cell without a value reads as empty, so a caller cannot tell it from an unknown code.
  return text == "-" ? std::string{} : text;
}

}  // namespace qerno::mainwin

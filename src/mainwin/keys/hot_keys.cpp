#include "mainwin/keys/hot_keys.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "charts/chart_switches.h"
#include "charts/easy_graph.h"
#include "mainwin/pages/chart_module.h"
#include "mainwin/current_instrument.h"
#include "mainwin/pages/page_layout_store.h"
#include "mainwin/menus/runtime_menus.h"
#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/code_search.h"
#include "quotechannel/store/history_files.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"

namespace qerno::mainwin {

namespace ch = qerno::channel;

TGridCursor QuoteGridCursor;
bool FastCursorStep = false;

namespace {

constexpr char kQuotesPage[] = "实时报价";
constexpr char kIntradayPage[] = "当日走势";
constexpr char kKLinePage[] = "K线";
constexpr char kReportPage[] = "报表";
constexpr char kTradeStatsPage[] = "交易统计";
constexpr char kNewsPage[] = "新闻";
constexpr char kSystemPage[] = "系统页面";
constexpr char kComparisonPage[] = "品种对照";
constexpr char kKLineHint[] = "Esc返回  . /切换技术指标 F8改变分析周期";
constexpr char kIntradayHelpLine[] = "↑↓        显示前或后一交易日走势数据";
constexpr size_t kHelpFileLimit = 1024;
constexpr int kKeypadPeriod = 110;

// The help's fixed lines around the page keys; the page keys come from the page list, as
// the keyboard wizard lists them.
constexpr const char* kHelpKeysBefore[] = {
    "F1          明细报表",     "F2          交易统计", "F5          切换K线、分时图", "F6          自选",
    "F7 / F8     切换分析周期", "F9          品种背景资料", "F10         新闻标题"};
constexpr char kHelpPageKeys[] = ".数字       页面(K线页面中用小键盘的 .)";
constexpr const char* kHelpKeysAfter[] = {". > / ?     切换指标(在K线页面中使用)", "PgUp / PgDn 上翻/下翻",
                                          "Esc         后退", "空格        显示快速帮助"};
constexpr size_t kHelpKeyWidth = 12;  // the key column of a help line

bool ValidCurrentCode() { return ch::CurrentCodeIndex >= 0 && ch::CurrentCodeIndex < ch::CodeCount; }

// The character a typed key puts into the wizard's edit box.
std::string TypedText(int key) {
  if (key >= '0' && key <= '9') return std::string(1, static_cast<char>(key));
  if (key >= 'A' && key <= 'Z') return std::string(1, static_cast<char>(key));
  if (key >= 96 && key <= 105) return std::string(1, static_cast<char>('0' + key - 96));
  static constexpr char kKeypad[] = "*+ -./";  // 106..111
  if (key >= 106 && key <= 111 && key != 108) return std::string(1, kKeypad[key - 106]);
  return {};
}

std::string TrimRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' || text.back() == '\t'))
    text.pop_back();
  return text;
}

void ForEachChart(TMyPanel& root, const std::function<void(TChartModule&)>& fn) {
  for (size_t i = 0; i < root.ChildCount(); ++i) {
    TPageModule& child = root.Child(i);
    if (!child.Visible) continue;
    if (auto* panel = dynamic_cast<TMyPanel*>(&child)) {
      ForEachChart(*panel, fn);
    } else if (auto* chart = dynamic_cast<TChartModule*>(&child)) {
      fn(*chart);
    }
  }
}

bool HoldsKind(TMyPanel& root, int kind) {
  for (size_t i = 0; i < root.ChildCount(); ++i) {
    TPageModule& child = root.Child(i);
    if (child.Kind() == kind) return true;
    if (auto* panel = dynamic_cast<TMyPanel*>(&child); panel && HoldsKind(*panel, kind)) return true;
  }
  return false;
}

}  // namespace

std::optional<int> QuickTradeKey(int index) {
  if (index < 0 || index >= kQuickTradeKeyCount) return std::nullopt;
  if (index < 10) return 96 + index;
  if (index < 36) return 'A' + (index - 10);
  return vkF1 + (index - 36);
}

std::string BuiltInHotKeyHelp() {
  std::vector<std::string> lines(std::begin(kHelpKeysBefore), std::end(kHelpKeysBefore));
  std::vector<std::string> pages;
  for (const ch::TCode& entry : ch::WizardEntries) {
    if (entry.Code.size() < 2 || entry.Code[0] != '.' || entry.Name.empty()) continue;
    std::string key = entry.Code;
    key.resize(std::max(key.size() + 1, kHelpKeyWidth), ' ');
    pages.push_back(key + entry.Name);
  }
  if (!pages.empty()) {
    lines.emplace_back(kHelpPageKeys);
    lines.insert(lines.end(), pages.begin(), pages.end());
  }
  lines.insert(lines.end(), std::begin(kHelpKeysAfter), std::end(kHelpKeysAfter));
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += "\r\n";
    text += line;
  }
  return text;
}

bool PageHoldsKLineChart(TMyPanel& page) {
  bool found = false;
  ForEachChart(page, [&](TChartModule& chart) {
    if (chart.Graph.DispType == charts::kDispKLine) found = true;
  });
  return found;
}

THotKeys::THotKeys(TPageSystem& pages, THotKeyHost host) : pages_(pages), host_(std::move(host)) {}

bool THotKeys::CaptionHas(std::string_view text) const {
  return pages_.CurrentPage && pages_.CurrentCaption().find(text) != std::string::npos;
}

bool THotKeys::PageHasChartAndGrid() const {
  if (!pages_.CurrentPage) return false;
  return HoldsKind(*pages_.CurrentPage, kKindEasyGraph) && HoldsKind(*pages_.CurrentPage, kKindPricesGrid);
}

// The item of a cross-hair step: the bar the page's one cross-hair stands on before the
// key, from which every chart the step reaches moves.
TQuoteUpdateItem THotKeys::CursorStepItem() {
  TQuoteUpdateItem item{};
  item.Value = charts::CrossBar;
  return item;
}

void THotKeys::Broadcast(TMyPanel* root, int command, const TQuoteUpdateItem& item) {
  pages_.BroadcastPageCommand(root, command, item);
}

bool THotKeys::FormKeyDown(int key, uint8_t shift, bool autoRepeat) {
  // A data request holds the channel: the keys wait for their key-up instead.
  if (ch::TcpRequestBusy.load()) return false;
  FastCursorStep = shift == ssCtrl;

  if (host_.OrderPanelVisible && host_.OrderPanelVisible() && host_.QuickKeyMode && host_.QuickKeyMode() &&
      shift == ssCtrl) {
    const std::optional<int> buy = QuickTradeKey(host_.QuickBuyKeyIndex ? host_.QuickBuyKeyIndex() : -1);
    const std::optional<int> sell = QuickTradeKey(host_.QuickSellKeyIndex ? host_.QuickSellKeyIndex() : -1);
    const bool isBuy = buy && *buy == key;
    const bool isSell = !isBuy && sell && *sell == key;
    if (isBuy || isSell) {
      // A held key repeats its key-down; one press is one order.
      if (!autoRepeat && host_.QuickTrade) host_.QuickTrade(isBuy);
      return true;
    }
  }

  KeyDownHandled = true;
  KeyConsumed = false;
  const bool acted = Act(key, shift, autoRepeat);
  return acted || KeyConsumed;
}

bool THotKeys::Act(int key, uint8_t shift, bool autoRepeat) {
  // Keys whose action stays on screen may repeat; the rest act once per press.
  const bool repeats = key == vkUp || key == vkDown || key == vkLeft || key == vkRight || key == vkHome ||
                       key == vkEnd || key == vkEqual || key == vkMinus || key == vkPeriod || key == vkSlash;
  if (autoRepeat && !repeats) return false;
  // While the user types into a box, the keys that edit text are the box's; the function
  // keys, the page keys and Esc still act.
  const TFocusKind typing = Focus();
  if ((typing == TFocusKind::EditBox || typing == TFocusKind::ComboBox || typing == TFocusKind::QuoteGridEditing) &&
      !(key >= vkF1 && key <= vkF1 + 11) && key != vkEscape && key != vkPrior && key != vkNext)
    return false;
  // Space presses a focused button (the order button of the order panel among them).
  if (typing == TFocusKind::Button && key == vkSpace) return false;
  TQuoteUpdateItem item{};
  switch (key) {
    case vkSpace:
      Help();
      return true;
    case vkNext:
    case vkPrior: {
      if (CaptionHas(kNewsPage)) return false;
      const TFocusKind focus = Focus();
      if ((focus == TFocusKind::QuoteGrid || focus == TFocusKind::QuoteGridEditing) && !PageHasChartAndGrid())
        return false;
      PageStep(key == vkNext ? 1 : -1);
      return true;
    }
    case vkF1:
      F1();
      return true;
    case vkF2:
      if (!F2NoShow && host_.ShowPage) host_.ShowPage(kTradeStatsPage, false);
      return true;
    case vkF6: {
      if (pages_.CurrentCaption() != kQuotesPage && host_.ShowPage) host_.ShowPage(kQuotesPage, false);
      const std::vector<std::string> lists = host_.StoredListNames ? host_.StoredListNames() : std::vector<std::string>{};
      for (size_t i = lists.size(); i-- > 0;) {
        if (lists[i].find("自选") == std::string::npos) continue;
        // The road of 行情选择: the page's block strip, or its tables when it has none.
        if (host_.SelectStoredList) {
          host_.SelectStoredList(static_cast<int32_t>(i));
        } else {
          item.CodeIndex = static_cast<uint16_t>(i);
          Broadcast(nullptr, pcSetTab, item);
        }
        break;
      }
      return true;
    }
    case vkF8:
    case vkF7:
      if (host_.StepChartPeriod) host_.StepChartPeriod(key == vkF8 ? 1 : -1);
      return true;
    case vkF9:
      if (RZVMode) {
        if (pages_.CurrentCaption() == kKLinePage && host_.ToggleRaveloOverlay) host_.ToggleRaveloOverlay();
      } else if (host_.FactSheetCommand) {
        host_.FactSheetCommand();
      }
      return true;
    case vkDelete:
      if (host_.ToggleBarMarks) host_.ToggleBarMarks();
      item.CodeIndex = static_cast<uint16_t>(std::max(ch::CurrentCodeIndex, 0));
      Broadcast(nullptr, pcReloadCode, item);
      return true;
    case vkUp:
    case vkDown:
    case vkLeft:
    case vkRight: {
      const TFocusKind focus = Focus();
      if (key == vkUp || key == vkDown) {
        UpDown(key == vkUp, shift, autoRepeat);
      } else {
        LeftRight(key == vkLeft, shift);
      }
      // A focused list still moves its own row.
      return focus != TFocusKind::QuoteGrid && focus != TFocusKind::NewsList && focus != TFocusKind::NewsText;
    }
    case vkF5:
      if (!host_.ShowPage) return true;
      if (host_.LastPageName && host_.LastPageName() == kKLinePage) {
        host_.ShowPage(kIntradayPage, false);
      } else {
        host_.ShowPage(kKLinePage, false);
        if (host_.SetHint) host_.SetHint(kKLineHint);
      }
      return true;
    case vkEscape:
      Escape();
      return true;
    case vkEqual:
    case vkEnd:
    case vkMinus:
    case vkHome: {
      const bool in = key == vkEqual || key == vkEnd;
      const bool toolPage = pages_.CurrentCaption() == kNewsPage || pages_.CurrentCaption() == kQuotesPage;
      if ((key == vkEqual || key == vkMinus) && toolPage) {
        const std::string tool = in ? "TBItem_Big" : "TBItem_Small";
        if (host_.ItemVisible && host_.ItemVisible(tool) && host_.ClickItem) host_.ClickItem(tool);
        return true;
      }
      item.FieldId = in ? 4 : 3;
      Broadcast(nullptr, in ? pcZoomIn : pcZoomOut, item);
      Broadcast(nullptr, pcRepaintSeries, item);
      return true;
    }
    case vkPeriod:
    case vkSlash:
      // A page without a K-line chart has no set to step: there "." starts a page key in
      // the keyboard wizard, as the keypad's does.
      if (key == vkPeriod && shift == ssNone && !(pages_.CurrentPage && PageHoldsKLineChart(*pages_.CurrentPage)))
        return !autoRepeat && TypedKey(kKeypadPeriod, shift);
      StepIndicatorSet(key == vkPeriod ? 1 : -1);
      return true;
    default:
      return TypedKey(key, shift);
  }
}

bool THotKeys::TypedKey(int key, uint8_t shift) {
  const bool typed = (key >= 48 && key <= 90) || (key >= 93 && key <= 111);
  if (!typed) return false;
  if (shift == ssNone || shift == ssShift) {
    const TFocusKind focus = Focus();
    if (focus == TFocusKind::QuoteGridEditing || focus == TFocusKind::EditBox) return false;
    if (host_.OrderPanelVisible && host_.OrderPanelVisible()) return false;
    const std::string text = TypedText(key);
    if (text.empty()) return false;
    // The wizard opens after this key has been handled: a page chosen in it replaces the
    // modules, and none of them may still be handling the key then.
    if (host_.OpenWizard) host_.OpenWizard(text);
    return true;
  }
  if (shift == ssAlt && key >= '0' && key <= '9') {
    TQuoteUpdateItem item{};
    item.CodeIndex = static_cast<uint16_t>(key - '0');
    Broadcast(nullptr, pcSetTab, item);
    return true;
  }
  if (shift == ssCtrl && key == 'P') {
    if (host_.ClickItem) host_.ClickItem("N209");
    return true;
  }
  return false;
}

void THotKeys::Help() {
  std::string text;
  const std::filesystem::path help = platform::AppPath("help.txt");
  std::error_code error;
  // Only a plain file is opened: a pipe in its place would hold the key press for ever.
  if (std::filesystem::is_regular_file(help, error)) {
    text = platform::GbkToUtf8(channel::ReadFileHead(help, kHelpFileLimit));
  } else {
    text = BuiltInHotKeyHelp();
  }
  if (CaptionHas("走势")) text = TrimRight(text) + "\r\n" + kIntradayHelpLine;
  if (host_.MessageBox) host_.MessageBox("快捷键提示", text);
}

void THotKeys::PageStep(int step) {
  // A row that holds no instrument (an empty table, a stale cursor) leaves everything as it is.
  const std::vector<int32_t>& codes = QuoteGridCursor.RowCodes;
  const int32_t last = static_cast<int32_t>(codes.size()) - 1;
  if (last < 1) return;
  int32_t row = QuoteGridCursor.Row + step;
  if (row > last) row = 1;
  if (row < 1) row = last;
  const int32_t code = codes[static_cast<size_t>(row)];
  if (code < 0 || code >= ch::CodeCount) return;
  if (host_.StopRequestThreads) host_.StopRequestThreads();
  QuoteGridCursor.Row = row;
  ch::IntradayHistoryDate = 0;
  ch::CurrentCodeIndex = code;
  if (host_.ChangeCurrentCode) host_.ChangeCurrentCode();
  if (CaptionHas(kTradeStatsPage)) {
    TQuoteUpdateItem item{};
    item.CodeIndex = static_cast<uint16_t>(code);
    Broadcast(nullptr, pcCodeChange, item);
  }
}

void THotKeys::F1() {
  if (pages_.CurrentCaption() == kReportPage) {
    if (host_.ShowPage) host_.ShowPage(kIntradayPage, false);
    return;
  }
  TQuoteUpdateItem item{};
  item.CodeIndex = static_cast<uint16_t>(std::max(ch::CurrentCodeIndex, 0));
  item.FieldId = 2;
  if (pages_.CurrentCaption() == kKLinePage) {
    item.FieldId = (host_.ChartPeriodState && host_.ChartPeriodState() > 3) ? 1 : 0;
  }
  if (host_.ShowPage) host_.ShowPage(kReportPage, false);
  if (ValidCurrentCode()) Broadcast(nullptr, pcGridMode, item);
}

void THotKeys::Escape() {
  if (host_.WizardVisible && host_.WizardVisible()) {
    if (host_.CloseWizard) host_.CloseWizard();
    return;
  }
  // The fact sheet lies over the page and whatever stands on it (a module over the whole
  // window, the cross-hair with its panels): Esc takes the sheet away and leaves the page
  // as F9 found it, rather than stepping back from the page under it.
  if (host_.FactSheetShown && host_.FactSheetShown()) {
    if (host_.HideFactSheet) host_.HideFactSheet();
    return;
  }
  if (host_.ModuleFullScreen && host_.ModuleFullScreen()) {
    if (host_.EndModuleFullScreen) host_.EndModuleFullScreen();
    return;
  }
  if (host_.QuotePanelsVisible && host_.QuotePanelsVisible()) {
    charts::CrosshairOn = false;
    if (host_.HideQuotePanels) host_.HideQuotePanels();
    Broadcast(nullptr, pcRepaintSeries, TQuoteUpdateItem{});
    ch::ChartCursorBar = -1;
    return;
  }
  if (pages_.CurrentCaption() == kNewsPage && Focus() == TFocusKind::NewsText) {
    if (host_.NewsTextEscape) host_.NewsTextEscape();
    return;
  }
  if (host_.GoBack) host_.GoBack();
}

void THotKeys::StepIndicatorSet(int step) {
  const int32_t count = static_cast<int32_t>(IndicatorSetFiles.size());
  // Without any set there is nothing to step to.
  if (count == 0) return;
  int32_t index = IndicatorSetIndex + step;
  if (index >= count) index = 0;
  if (index < 0) index = count - 1;
  IndicatorSetIndex = index;
  TQuoteUpdateItem item{};
  item.FieldId = static_cast<uint16_t>(index);
  Broadcast(nullptr, pcLoadIndicatorSet, item);
}

void THotKeys::Zoom(bool in, int field) {
  TQuoteUpdateItem item{};
  item.FieldId = static_cast<uint16_t>(field);
  Broadcast(pages_.ActivePanel, in ? pcZoomIn : pcZoomOut, item);
  Broadcast(nullptr, pcRepaintSeries, item);
}

void THotKeys::UpDown(bool up, uint8_t shift, bool autoRepeat) {
  TQuoteUpdateItem item{};
  item.Value = shift == ssNone ? 1 : 10;
  bool zoomed = false;
  if (pages_.ActivePanel) {
    item.FieldId = 2;
    Broadcast(pages_.ActivePanel, up ? pcZoomIn : pcZoomOut, item);
    Broadcast(nullptr, pcRepaintSeries, item);
    zoomed = true;
  } else if (Focus() == TFocusKind::None) {
    item.FieldId = 4;
    Broadcast(nullptr, pcFocusKind, item);
  }

  if (pages_.CurrentCaption() == kIntradayPage) {
    if (!ch::TickChartMode) {
      // A day step asks the site for data: never by a held key.
      if (!autoRepeat) IntradayDay(up);
      return;
    }
    int32_t span = std::max(ch::TickChartSpan, 0);
    if (up) {
      // Short spans still narrow by one tick each press.
      span = std::max(0, span - std::max(span / 20, 1));
    } else {
      span += span / 20 > 1 ? span / 20 : 10;
      if (host_.TickStreamRecords) {
        const int32_t records = std::max(host_.TickStreamRecords(), 0);
        if (span >= records) span = records + 10;
      }
    }
    ch::TickChartSpan = span;
    TQuoteUpdateItem refresh{};
    refresh.CodeIndex = static_cast<uint16_t>(std::max(ch::CurrentCodeIndex, 0));
    refresh.Value = -1;
    Broadcast(nullptr, pcRefreshKind, refresh);
    return;
  }

  const TFocusKind focus = Focus();
  const bool listFocused =
      focus == TFocusKind::QuoteGrid || focus == TFocusKind::NewsList || focus == TFocusKind::NewsText;
  const bool gridOnSystemPage = focus == TFocusKind::QuoteGrid && CaptionHas(kSystemPage);
  if (!listFocused || gridOnSystemPage || PageHasChartAndGrid()) {
    // The active panel zoomed above already; once per key is enough.
    if (!zoomed) Zoom(up, 2);
  }
}

void THotKeys::IntradayDay(bool up) {
  // Before the server told the trading day there is no day to step from.
  if (ch::TradingDateNumber <= 0 || !ValidCurrentCode()) return;
  // Today is the instrument's running trading day, which its night opened.
  const int32_t today = ch::TradingDayOfCode(ch::CurrentCodeIndex);
  int32_t date = 0;
  // A step goes to the instrument's trading day before or after, past weekends and the
  // holidays its market lists.
  if (up) {
    const int32_t from = ch::IntradayHistoryDate != 0 ? ch::IntradayHistoryDate : today;
    date = ch::PreviousTradingDayOf(ch::CurrentCodeIndex, from);
    if (date <= 0) return;
  } else {
    if (ch::IntradayHistoryDate == 0) return;
    date = ch::NextTradingDayOf(ch::CurrentCodeIndex, ch::IntradayHistoryDate);
    if (date <= 0) return;
    // The trading day or later is today's live data.
    if (date >= today) date = 0;
  }
  ch::IntradayHistoryDate = date;
  ch::IntradayMinutes.fill({});
  if (host_.LoadIntradayDay) host_.LoadIntradayDay(ch::CurrentCodeIndex, date);
  TQuoteUpdateItem item{};
  item.CodeIndex = static_cast<uint16_t>(ch::CurrentCodeIndex);
  Broadcast(nullptr, pcFileArrived, item);
}

void THotKeys::LeftRight(bool left, uint8_t shift) {
  const int32_t step = shift == ssNone ? 1 : 20;
  const int command = left ? pcCursorBack : pcCursorForward;
  TQuoteUpdateItem item = CursorStepItem();
  if (host_.ModuleFullScreen && host_.ModuleFullScreen()) {
    TMyPanel* parent = host_.FullScreenParent ? host_.FullScreenParent() : nullptr;
    if (parent) Broadcast(parent, command, item);
    return;
  }
  // The cursor bar indexes ChartBars: it stays on a bar of the chart.
  const int32_t count = ch::ChartBarCount();
  const auto clamp = [count](int32_t bar) { return count <= 0 ? -1 : std::clamp(bar, 0, count - 1); };
  TMyPanel* active = pages_.ActivePanel;
  if (auto* tabbed = dynamic_cast<TLayoutPanel*>(active); tabbed && tabbed->Layout.Tag != 0) {
    // A panel of a tab set: the arrows step through its tabs.
    item.CodeIndex = left ? 1 : 2;
    Broadcast(&pages_.Form(), pcTabStep, item);
    return;
  }
  if (active) {
    if (host_.ClearFocus) host_.ClearFocus();
    int32_t bar = ch::ChartCursorBar;
    if (left) {
      bar -= step;
      if (bar < 0) bar = count - 1;
    } else {
      bar = bar < 0 ? 0 : bar + step;
    }
    ch::ChartCursorBar = clamp(bar);
    const std::string& caption = pages_.CurrentCaption();
    Broadcast(caption == kKLinePage || caption == kIntradayPage ? nullptr : active, command, item);
    return;
  }
  ch::ChartCursorBar = clamp(ch::ChartCursorBar + (left ? -step : step));
  Broadcast(nullptr, pcNextPanel, item);
  Broadcast(pages_.ActivePanel, command, item);
}

bool THotKeys::FormKeyUp(int key, uint8_t shift) {
  bool acted = false;
  if (key == vkControl && host_.ApplyPendingViewRect) {
    host_.ApplyPendingViewRect();
    acted = true;
  }
  if (key == vkMenu && host_.ShowRegionStatistics) acted = host_.ShowRegionStatistics();
  if (KeyDownHandled) return acted;

  TQuoteUpdateItem item{};
  switch (key) {
    case vkTab:
      if (CaptionHas(kIntradayPage)) {
        if (ch::NewMode) {
          SetTickChartMode(!ch::TickChartMode);
          if (ch::TickChartMode) {
            if (ValidCurrentCode() && host_.RequestTicks) host_.RequestTicks(ch::CurrentCodeIndex);
          }
        } else if (ch::TickChartMode) {
          if (host_.ShowPage) host_.ShowPage(kIntradayPage, false);
        } else if (host_.ClickItem) {
          host_.ClickItem("TBItem_Tick");
        }
        item.CodeIndex = static_cast<uint16_t>(std::max(ch::CurrentCodeIndex, 0));
        Broadcast(nullptr, pcFileArrived, item);
      } else if (CaptionHas(kKLinePage)) {
        const auto find = [](const char* name) -> int32_t {
          for (size_t i = 0; i < IndicatorSetFiles.size(); ++i) {
            if (IndicatorSetFiles[i] == name) return static_cast<int32_t>(i);
          }
          return -1;
        };
        const int32_t plain = find("K线无均线");
        const int32_t full = find("K线");
        if (plain >= 0 && full >= 0) {
          IndicatorSetIndex = IndicatorSetIndex == plain ? full : plain;
          item.FieldId = static_cast<uint16_t>(IndicatorSetIndex);
          Broadcast(nullptr, pcLoadMainIndicatorSet, item);
        }
      } else {
        Broadcast(nullptr, pcNextPanel, item);
      }
      acted = true;
      break;
    case vkLeft:
    case vkRight:
      Broadcast(&pages_.Form(), key == vkLeft ? pcCursorBack : pcCursorForward, CursorStepItem());
      acted = true;
      break;
    case vkUp:
    case vkDown:
      item.FieldId = 2;
      if (Focus() != TFocusKind::QuoteGrid) Broadcast(&pages_.Form(), key == vkUp ? pcZoomIn : pcZoomOut, item);
      acted = true;
      break;
    default:
      break;
  }
  if (host_.ClearFocus) host_.ClearFocus();
  return acted;
}

bool THotKeys::FormKeyPress(int key) {
  if (key == vkEscape) {
    if (host_.WizardVisible && host_.WizardVisible() && host_.CloseWizard) host_.CloseWizard();
    return false;
  }
  if (key != vkReturn) return false;
  const TFocusKind focus = Focus();
  if (focus == TFocusKind::EditBox || focus == TFocusKind::ComboBox || focus == TFocusKind::Button) return false;
  if (focus == TFocusKind::QuoteGrid) return false;  // the quote table opens its row itself
  const std::string& caption = pages_.CurrentCaption();
  if (caption != kIntradayPage && caption != kKLinePage) return false;
  if (host_.ShowPage) host_.ShowPage(caption == kIntradayPage ? kKLinePage : kIntradayPage, false);
  return true;
}

int THotKeys::WheelKey(bool up) const {
  TMyPanel* page = pages_.CurrentPage;
  if (!page) return 0;
  const std::string& caption = pages_.CurrentCaption();
  const bool acts = caption.find(kKLinePage) != std::string::npos ||
                    caption.find(kComparisonPage) != std::string::npos ||
                    (caption.find("走势") != std::string::npos && (ch::TickChartMode || LeftButtonDown)) ||
                    PageHoldsKLineChart(*page);
  if (!acts) return 0;
  if (up) return LeftButtonDown ? vkLeft : vkUp;
  return LeftButtonDown ? vkRight : vkDown;
}

}  // namespace qerno::mainwin

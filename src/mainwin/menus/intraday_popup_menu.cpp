/*
 * Builds the intraday chart's pop-up menu and carries out its commands. Opening the menu sets what
 * is enabled, visible and checked from the shared modes and the chart under it. A click then looks
 * that chart up again, updates the shared switches or the history day, and either requests data
 * for the chart or recalculates it from what it holds. The command object is a child of the QMenu
 * and is destroyed with it.
 */
#include "mainwin/menus/intraday_popup_menu.h"

#include <QAction>
#include <QMenu>

#include "charts/chart_switches.h"
#include "mainwin/pages/chart_module.h"
#include "mainwin/chart_operations.h"
#include "mainwin/frm_main.h"
#include "mainwin/menus/intraday_popup.h"
#include "platform/ini_file.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/site_settings.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"

namespace qerno::mainwin {

namespace ch = qerno::channel;

namespace {

// The tag travels in the action's data, where the click handlers read it back with toInt. The menu
// owns the new action.
QAction* AddItem(QMenu& menu, const char* name, const QString& caption, int tag = 0, bool checkable = false) {
  QAction* item = menu.addAction(caption);
  item->setObjectName(name);
  item->setData(tag);
  item->setCheckable(checkable);
  return item;
}

// The request that brings the chart's data for the day (0: today).
void RequestChartDay(TChartModule& chart, int32_t day) {
  TChartRequestHooks hooks;
  hooks.GprsMode = ch::GprsMode;
  hooks.TickChartMode = ch::TickChartMode;
  if (const std::optional<ch::TTcpRequest> request = RequestDataForChart(chart, day == 0, day, hooks)) {
    ch::SendTcpRequest(*request, true);
  }
}

}  // namespace

// Each lambda connection uses this object as its context, so it ends with the object, even where
// the sending action lives on in the main form.
TIntradayPopupMenu::TIntradayPopupMenu(TfrmMain& main, QMenu& menu) : QObject(&menu), main_(main) {
  setObjectName("PopHisCommands");
  // 后退 is an item of its own that runs acEsc: disabling it in the comparison view
  // leaves the Esc key and the other menus' 后退 alone.
  N63 = AddItem(menu, "N63", main.acEsc->text());
  connect(N63, &QAction::triggered, main.acEsc, &QAction::trigger);

  N56 = menu.addMenu("历史走势");
  N56->setObjectName("N56");
  N56->menuAction()->setObjectName("N56");
  N59 = AddItem(*N56, "N59", "昨天走势", kHistoryYesterday);
  N77 = AddItem(*N56, "N77", "指定日期走势", kHistoryChosenDay);
  N78 = AddItem(*N56, "N78", "今天走势", kHistoryToday);
  // The item is captured by value because the loop variable is gone by the time a click arrives.
  for (QAction* item : {N59, N77, N78}) {
    connect(item, &QAction::triggered, this, [this, item] { N59Click(item->data().toInt()); });
  }

  N54 = AddItem(menu, "N54", "刷新数据");
  connect(N54, &QAction::triggered, this, [this] { N54Click(); });

  N161 = AddItem(menu, "N161", "均价线", 1, true);
  N161->setChecked(true);
  N162 = AddItem(menu, "N162", "买价线", 2, true);
  N163 = AddItem(menu, "N163", "卖价线", 3, true);
  // Qt toggles a checkable action before it emits triggered, so N161Click reads the new state from
  // the item.
  for (QAction* item : {N161, N162, N163}) {
    connect(item, &QAction::triggered, this, [this, item] { N161Click(item->data().toInt()); });
  }

  // This action belongs to the main form; adding it to a menu does not transfer ownership.
  menu.addAction(main.N_MaxEndTime);
  connect(main.N_MaxEndTime, &QAction::triggered, this, [this] { N_MaxEndTimeClick(); });

  // The tags 0 to 2 are the tick-price modes themselves and reach TickPriceClick unchanged.
  N_TickPrice_New = AddItem(menu, "N_TickPrice_New", "最新价闪电图", 0, true);
  N_TickPrice_Buy = AddItem(menu, "N_TickPrice_Buy", "买价闪电图", 1, true);
  N_TickPrice_Sell = AddItem(menu, "N_TickPrice_Sell", "卖价闪电图", 2, true);
  for (QAction* item : {N_TickPrice_New, N_TickPrice_Buy, N_TickPrice_Sell}) {
    connect(item, &QAction::triggered, this, [this, item] { TickPriceClick(item->data().toInt()); });
  }

  connect(&menu, &QMenu::aboutToShow, this, [this] { PopHisPopup(); });
  // Puts the items in their proper state at once, without waiting for the first opening.
  PopHisPopup();
}

// Null both when there is no pop-up component and when it is something other than a chart, so
// callers test the result. Nothing is cached, as the chart can change between two clicks.
TChartModule* TIntradayPopupMenu::Chart() const { return dynamic_cast<TChartModule*>(main_.PopupComponent()); }

QAction* TIntradayPopupMenu::LineItem(int tag) const {
  switch (tag) {
    case 1:
      return N161;
    case 2:
      return N162;
    case 3:
      return N163;
    default:
      return nullptr;
  }
}

void TIntradayPopupMenu::PopHisPopup() {
  // The namespace is needed: inside the class, the member of the same name hides the free
  // function.
  const TIntradayPopupLook look =
      mainwin::PopHisPopup({ch::ComparisonMode, ch::TickChartMode, main_.Dispatcher().TickPriceMode});
  N63->setEnabled(look.BackEnabled);
  N56->menuAction()->setEnabled(look.HistoryEnabled);
  N54->setEnabled(look.RefreshEnabled);
  for (QAction* item : {N56->menuAction(), N161, N162, N163, main_.N_MaxEndTime}) item->setVisible(look.MinuteItemsShown);
  QAction* const tickItems[] = {N_TickPrice_New, N_TickPrice_Buy, N_TickPrice_Sell};
  for (int kind = 0; kind < 3; ++kind) {
    tickItems[kind]->setVisible(look.TickPriceItemsShown);
    // With -1 no kind matches and all three lose their check. setChecked emits toggled but not
    // triggered, so no command runs from here.
    tickItems[kind]->setChecked(kind == look.CheckedTickPrice);
  }
  // The line items show the lines of the chart the menu is opened on, so that a click
  // switches that chart's line whichever chart the last click was on.
  if (TChartModule* chart = Chart()) {
    for (int tag = 1; tag <= 3; ++tag) LineItem(tag)->setChecked(IntradayLineShown(*chart, tag));
  }
}

// Checks first, then asks for a date if needed, then works out the day. Nothing shared changes
// until both the day and the chart are certain, so a cancelled dialog leaves the display as it
// was.
void TIntradayPopupMenu::N59Click(int tag) {
  if (!Chart()) return;
  // Before the server told the trading day there is no day to go back from.
  if (tag != kHistoryToday && !TradingDateKnown(ch::TradingDateNumber)) return;
  std::optional<int32_t> chosen;
  if (tag == kHistoryChosenDay) {
    const std::optional<QDate> date = AskDate ? AskDate() : main_.SelectDate();
    if (!date || !date->isValid()) return;
    // Packs the date as yyyymmdd: 7 June 2024 becomes 20240000 + 600 + 7 = 20240607.
    chosen = date->year() * 10000 + date->month() * 100 + date->day();
  }
  // Today is the instrument's running trading day, which its night opened.
  const std::optional<int32_t> day = HistoryDay(tag, ch::CurrentCodeIndex, ch::TradingDayOfCode(ch::CurrentCodeIndex), chosen);
  if (!day) return;
  // The date dialog ran its own event loop: the chart may have left with its page.
  TChartModule* chart = Chart();
  if (!chart) return;
  // The day is recorded and the minutes of the previous day are emptied before the request goes
  // out.
  ch::IntradayHistoryDate = *day;
  ch::IntradayMinutes.fill({});
  RequestChartDay(*chart, *day);
  // Tested before the cast below, which would turn an index of -1 into 65535.
  if (!ch::IsValidCodeIndex(ch::CurrentCodeIndex)) return;
  TQuoteUpdateItem item{};
  item.CodeIndex = static_cast<uint16_t>(ch::CurrentCodeIndex);
  main_.Pages().BroadcastPageCommand(main_.Pages().CurrentPage, pcFileArrived, item);
}

void TIntradayPopupMenu::N54Click() {
  TChartModule* chart = Chart();
  if (!chart) return;
  const int32_t code = chart->Graph.CodeIndex;
  // A composite instrument becomes the current one and is refreshed by the instrument change, with
  // no chart request sent from here.
  if (main_.Settings().TL_Show && IsCompositeCode(code)) {
    ch::DropRepeatedRequest = true;
    ch::CurrentCodeIndex = code;
    main_.Instrument().ChangeCurrentCode();
    return;
  }
  // Refreshing also leaves a past day: the history day returns to 0 and today's data is requested.
  ch::IntradayHistoryDate = 0;
  RequestChartDay(*chart, 0);
}

void TIntradayPopupMenu::N161Click(int tag) {
  QAction* item = LineItem(tag);
  TChartModule* chart = Chart();
  if (!item || !chart) return;
  // The series must be changed before the reload, which recalculates and repaints the chart.
  SetIntradayLine(*chart, tag, item->isChecked());
  ReloadChart(*chart);
}

// The switch goes to the settings, the charts' global and the site file first, so it is kept even
// when no chart is found or tick charts are on. Only then are the charts recalculated.
void TIntradayPopupMenu::N_MaxEndTimeClick() {
  const bool checked = main_.N_MaxEndTime->isChecked();
  main_.Settings().MaxEndTime = checked;
  charts::MaxEndTime = checked;
  ch::SiteInfoFile().WriteBool(ch::kSystemSection, "MaxEndTime", checked);
  TChartModule* chart = Chart();
  if (!chart || ch::TickChartMode) return;
  for (TChartModule* each : StandardTimeCharts(*chart)) ReloadChart(*each);
}

void TIntradayPopupMenu::TickPriceClick(int kind) {
  if (kind < 0 || kind > 2) return;
  main_.Dispatcher().TickPriceMode = kind;
  charts::TickPriceKind = kind;
  // Checks exactly one item by hand. Clicking the item already checked makes Qt uncheck it, and
  // this sets it back.
  N_TickPrice_New->setChecked(kind == 0);
  N_TickPrice_Buy->setChecked(kind == 1);
  N_TickPrice_Sell->setChecked(kind == 2);
  if (TChartModule* chart = Chart()) ReloadChart(*chart);
}

void RegisterIntradayPopup() {
  // The object created here is not leaked: its constructor makes the menu its parent, which
  // deletes it.
  RegisterModulePopup("PopHis", [](TfrmMain& main, QMenu& menu) { new TIntradayPopupMenu(main, menu); });
}

}  // namespace qerno::mainwin

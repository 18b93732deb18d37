// PopHis, the intraday chart's pop-up menu: its rules, and the menu of a main window on a
// page with an intraday chart.
#include "mainwin/menus/intraday_popup.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <cstring>
#include <memory>

#include "charts/chart_switches.h"
#include "charts/default_library.h"
#include "mainwin/pages/chart_module.h"
#include "mainwin/frm_main.h"
#include "mainwin/menus/intraday_popup_menu.h"
#include "platform/app_paths.h"
#include "platform/date_time.h"
#include "platform/registry.h"
#include "platform/ini_file.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trading_day.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"

namespace qerno::mainwin {
namespace {

namespace ch = qerno::channel;

// 昨天走势 and 指定日期走势 before the server told the trading day, and on a weekend: never
// the day -1 (DateMinusDays of 0), never a day after the trading day.
TEST(IntradayPopupRules, HistoryDaysNeverAskForDayMinusOneOrTheFuture) {
  struct TCase {
    const char* what;
    int tag;
    int32_t tradingDate;
    std::optional<int32_t> chosen;
    std::optional<int32_t> day;
  };
  const TCase cases[] = {
      {"yesterday, date unknown", kHistoryYesterday, 0, {}, std::nullopt},
      {"yesterday, date no date", kHistoryYesterday, 20261399, {}, std::nullopt},
      {"yesterday of a Thursday", kHistoryYesterday, 20261210, {}, 20261209},
      {"yesterday of a Monday is the Friday", kHistoryYesterday, 20261214, {}, 20261211},
      {"yesterday of a Saturday", kHistoryYesterday, 20261212, {}, 20261211},
      {"yesterday of a Sunday", kHistoryYesterday, 20261213, {}, 20261211},
      {"chosen, date unknown", kHistoryChosenDay, 0, 20261201, std::nullopt},
      {"chosen, cancelled", kHistoryChosenDay, 20261210, std::nullopt, std::nullopt},
      {"chosen past day", kHistoryChosenDay, 20261210, 20261201, 20261201},
      {"chosen trading day is live", kHistoryChosenDay, 20261210, 20261210, 0},
      {"chosen future day is live", kHistoryChosenDay, 20261210, 20270105, 0},
      {"chosen Sunday after a Saturday trading day", kHistoryChosenDay, 20261212, 20261213, 0},
      {"chosen no date", kHistoryChosenDay, 20261210, 20261232, std::nullopt},
      {"today, date unknown", kHistoryToday, 0, {}, 0},
      {"today", kHistoryToday, 20261210, {}, 0},
      {"no such item", 4, 20261210, {}, std::nullopt},
  };
  for (const TCase& c : cases) EXPECT_EQ(HistoryDay(c.tag, -1, c.tradingDate, c.chosen), c.day) << c.what;
}

// Where the market's holidays are known (the 2.0 service tells them), 昨天走势 of the first
// trading day after New Year's Day is the year's last, not the holiday.
TEST(IntradayPopupRules, YesterdayIsTheTradingDayBeforePastTheMarketsHolidays) {
  auto holidays = std::make_shared<platform::TExceptionDays>();
  holidays->Add(static_cast<int32_t>(platform::EncodeDate(2027, 1, 1)));
  const int owner = 0;
  ch::SetExceptionDaysOf(&owner, [holidays](int) { return holidays; });
  EXPECT_EQ(HistoryDay(kHistoryYesterday, -1, 20270104), std::optional<int32_t>(20261231));
  EXPECT_EQ(HistoryDay(kHistoryYesterday, 5, 20270105), std::optional<int32_t>(20270104));
  ch::ClearExceptionDaysOf(&owner);
  EXPECT_EQ(HistoryDay(kHistoryYesterday, -1, 20270104), std::optional<int32_t>(20270101));
}

TEST(IntradayPopupRules, TheTickChartShowsOnlyTheTickPriceItems) {
  struct TCase {
    TIntradayPopupState state;
    bool enabled;
    bool minuteItems;
    int checked;
  };
  const TCase cases[] = {
      {{false, false, 0}, true, true, 0},
      {{false, true, 2}, true, false, 2},
      {{true, false, 1}, false, true, 1},
      {{true, true, 7}, false, false, -1},
  };
  for (const TCase& c : cases) {
    const TIntradayPopupLook look = PopHisPopup(c.state);
    EXPECT_EQ(look.BackEnabled, c.enabled);
    EXPECT_EQ(look.HistoryEnabled, c.enabled);
    EXPECT_EQ(look.RefreshEnabled, c.enabled);
    EXPECT_EQ(look.MinuteItemsShown, c.minuteItems);
    EXPECT_EQ(look.TickPriceItemsShown, !c.minuteItems);
    EXPECT_EQ(look.CheckedTickPrice, c.checked);
  }
}

class IntradayPopupMenuTest : public ::testing::Test {
 protected:
  static constexpr int kCode = 11;
  static constexpr int kComposite = ch::kFirstCompositeIndex + 2;
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    // The modules keep their looks in the registry: this test's own.
    platform::SetRegistryFile(folder_.Path() / "registry.ini");
    ch::ResetSessionGlobals();
    ch::ResetRequestQueue();
    ch::AppClosing = false;
    charts::InstallDefaultLibrary(folder_.Path());
    ch::IndicatorDefs = charts::DefaultIndicatorTable();
    savedCodeCount_ = ch::CodeCount;
    ch::CodeCount = kComposite + 1;
    for (int code : {kCode, kComposite}) {
      saved_.emplace_back(ch::CodeTable[static_cast<size_t>(code)]);
      ch::CodeTable[static_cast<size_t>(code)] = {};
      ch::CodeTable[static_cast<size_t>(code)].Kind = 1;
      std::memcpy(ch::CodeTable[static_cast<size_t>(code)].Name, "CU2701", 6);
    }
    ch::CurrentCodeIndex = kCode;
    RegisterIntradayPopup();
    TMainSettings settings;
    settings.ExtraCommandCaptions = {"资料"};
    settings.ExtraCommands = {"http://x/%c"};
    main_ = std::make_unique<TfrmMain>(settings);
    main_->resize(800, 500);
    // 当日走势: a panel on the left with the intraday chart and a panel beside it with a
    // second one, as the default page nests them.
    TMyPanel& page = main_->Pages().AddPage("当日走势");
    chart_ = &AddChart(AddPanel(page, 3, 600), kCode);
    other_ = &AddChart(AddPanel(page, 5, 0), kCode);
    main_->show();
    main_->ShowPage("当日走势", false);
    QApplication::processEvents();
    menu_ = main_->PopHis;
    commands_ = menu_->findChild<TIntradayPopupMenu*>();
  }
  void TearDown() override {
    main_.reset();
    ch::CodeTable[kCode] = saved_[0];
    ch::CodeTable[kComposite] = saved_[1];
    ch::CodeCount = savedCodeCount_;
    ch::ResetRequestQueue();
    ch::ResetSessionGlobals();
    ch::IntradayHistoryDate = 0;
    ch::TickChartMode = false;
    ch::ComparisonMode = false;
    ch::IntradayMinutes.fill({});
    ch::IndicatorDefs = {};
    charts::TickPriceKind = 0;
    charts::MaxEndTime = false;
  }
  TMyPanel& AddPanel(TMyPanel& page, int align, int width) {
    auto panel = std::make_unique<TLayoutPanel>(main_->Pages());
    panel->Layout.Align = align;
    panel->Layout.Width = width;
    return page.Add(std::move(panel));
  }
  TChartModule& AddChart(TMyPanel& panel, int code) {
    auto chart = std::make_unique<TChartModule>(&main_->Pages());
    chart->Layout.Align = 5;
    chart->Layout.PopupMenu = "PopHis";
    chart->Layout.Settings.SetInteger("DispType", 0);
    chart->Layout.Settings.SetInteger("MarketID", code);
    TChartModule& added = panel.Add(std::move(chart));
    added.Sync();
    return added;
  }
  // The items a user sees once the menu has opened on the chart.
  std::vector<std::string> ShownItems() {
    main_->SetPopupComponent(chart_);
    menu_->popup(QPoint(0, 0));
    QApplication::processEvents();
    std::vector<std::string> shown;
    for (QAction* item : menu_->actions()) {
      if (item->isVisible()) shown.push_back(item->isSeparator() ? "-" : item->text().toStdString());
    }
    menu_->hide();
    return shown;
  }
  QAction* Item(const char* name) { return menu_->findChild<QAction*>(name); }

  qerno::test::TempFolder folder_;
  int32_t savedCodeCount_ = 0;
  std::vector<ch::TCodeEntry> saved_;
  std::unique_ptr<TfrmMain> main_;
  TChartModule* chart_ = nullptr;
  TChartModule* other_ = nullptr;
  QMenu* menu_ = nullptr;
  TIntradayPopupMenu* commands_ = nullptr;
};

TEST_F(IntradayPopupMenuTest, TheTickChartOffersOnlyBackRefreshTheTickPricesAndTheLinks) {
  ASSERT_NE(commands_, nullptr);
  EXPECT_EQ(ShownItems(), (std::vector<std::string>{"后退", "历史走势", "刷新数据", "均价线", "买价线", "卖价线",
                                                    "标准时间模式", "-", "资料"}));
  ch::TickChartMode = true;
  main_->Dispatcher().TickPriceMode = 1;
  EXPECT_EQ(ShownItems(),
            (std::vector<std::string>{"后退", "刷新数据", "最新价闪电图", "买价闪电图", "卖价闪电图", "-", "资料"}));
  EXPECT_TRUE(Item("N_TickPrice_Buy")->isChecked());
  EXPECT_FALSE(Item("N_TickPrice_New")->isChecked());

  // 卖价闪电图: the mode the live items follow, and the chart layer's.
  Item("N_TickPrice_Sell")->trigger();
  EXPECT_EQ(main_->Dispatcher().TickPriceMode, 2);
  EXPECT_EQ(charts::TickPriceKind, 2);
  EXPECT_TRUE(Item("N_TickPrice_Sell")->isChecked());
  EXPECT_FALSE(Item("N_TickPrice_Buy")->isChecked());

  // The comparison view keeps the items but not their commands.
  ch::TickChartMode = false;
  ch::ComparisonMode = true;
  ShownItems();
  EXPECT_FALSE(Item("N63")->isEnabled());
  EXPECT_FALSE(Item("N54")->isEnabled());
  EXPECT_FALSE(Item("N56")->isEnabled());
  EXPECT_TRUE(main_->acEsc->isEnabled());  // Esc still goes back
}

TEST_F(IntradayPopupMenuTest, HistoryItemsWaitForTheTradingDayAndAskForTheDayShown) {
  main_->SetPopupComponent(chart_);
  std::optional<QDate> chosen;
  int asked = 0;
  commands_->AskDate = [&] {
    ++asked;
    return chosen;
  };
  // Before the server time: no request for day -1, no date dialog. (The page shown asked
  // for its instrument's day.)
  ch::ResetRequestQueue();
  ch::TradingDateNumber = 0;
  for (const char* name : {"N59", "N77"}) Item(name)->trigger();
  EXPECT_TRUE(ch::PendingRequests.empty());
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(ch::IntradayHistoryDate, 0);

  struct TStep {
    const char* item;
    std::optional<QDate> chosen;
    int32_t day;
  };
  ch::TradingDateNumber = 20261214;  // a Monday
  ch::SetServerClock(platform::EncodeDate(2026, 12, 14) + platform::EncodeTime(10, 0, 0, 0));
  const TStep steps[] = {
      {"N59", {}, 20261211},
      {"N77", QDate(2026, 11, 30), 20261130},
      {"N77", QDate(2027, 1, 4), 0},  // a future day shows today
      {"N78", {}, 0},
  };
  for (const TStep& step : steps) {
    ch::ResetRequestQueue();
    ch::IntradayMinutes[5].TickLast = 77;
    chosen = step.chosen;
    Item(step.item)->trigger();
    EXPECT_EQ(ch::IntradayHistoryDate, step.day) << step.item;
    EXPECT_EQ(int32_t{ch::IntradayMinutes[5].TickLast}, 0) << step.item;
    ASSERT_EQ(ch::PendingRequests.size(), 1u) << step.item;
    const ch::TTcpRequest r = ch::PendingRequests.front().Request;
    EXPECT_EQ(int32_t{r.Type}, ch::ccMinuteTradeData) << step.item;
    EXPECT_EQ(int32_t{r.Code}, kCode) << step.item;
    EXPECT_EQ(int32_t{r.SubArg}, step.day) << step.item;
  }
  // A cancelled date dialog changes nothing.
  ch::ResetRequestQueue();
  ch::IntradayHistoryDate = 20261130;
  chosen.reset();
  Item("N77")->trigger();
  EXPECT_EQ(ch::IntradayHistoryDate, 20261130);
  EXPECT_TRUE(ch::PendingRequests.empty());
}

TEST_F(IntradayPopupMenuTest, RefreshLinesAndStandardTime) {
  main_->SetPopupComponent(chart_);
  // 刷新数据: today's data for the chart; a composite with TL_Show goes through the
  // current instrument, asked again even when the same request went out last.
  ch::IntradayHistoryDate = 20261130;
  Item("N54")->trigger();
  EXPECT_EQ(ch::IntradayHistoryDate, 0);
  ASSERT_EQ(ch::PendingRequests.size(), 1u);
  EXPECT_EQ(int32_t{ch::PendingRequests.front().Request.SubArg}, 0);

  // 买价线: the chart gets the line in red, shown; the second click hides it again.
  ASSERT_LT(chart_->Graph.Series.Count(), 3);
  ShownItems();
  EXPECT_FALSE(Item("N162")->isChecked());
  Item("N162")->trigger();
  ASSERT_EQ(chart_->Graph.Series.Count(), 3);
  EXPECT_TRUE(chart_->Graph.Series.GetItem(2).Visible());
  EXPECT_EQ(chart_->Graph.Series.GetItem(2).Color(), 0x0000FFu);
  // The other chart's menu shows its own lines.
  main_->SetPopupComponent(other_);
  menu_->popup(QPoint(0, 0));
  EXPECT_FALSE(Item("N162")->isChecked());
  menu_->hide();
  main_->SetPopupComponent(chart_);
  ShownItems();
  EXPECT_TRUE(Item("N162")->isChecked());
  Item("N162")->trigger();
  EXPECT_FALSE(chart_->Graph.Series.GetItem(2).Visible());

  // 标准时间模式: the check becomes the stored setting and the chart layer's switch; every
  // chart of the page (the chart lies on a panel of the page) calculates again.
  const bool before = main_->N_MaxEndTime->isChecked();
  int repaints = 0;
  other_->Graph.OnRepaint = [&] { ++repaints; };
  main_->N_MaxEndTime->trigger();
  EXPECT_NE(main_->N_MaxEndTime->isChecked(), before);
  EXPECT_EQ(charts::MaxEndTime, !before);
  EXPECT_EQ(main_->Settings().MaxEndTime, !before);
  EXPECT_EQ(platform::IniFile(platform::AppPath("SiteInfo.ini")).ReadBool("System", "MaxEndTime", before), !before);
  EXPECT_GT(repaints, 0);
  std::vector<TChartModule*> expected = {chart_, other_};
  EXPECT_EQ(StandardTimeCharts(*chart_), expected);

  // A composite instrument with TL_Show set refreshes through the current instrument.
  main_->Settings().TL_Show = true;
  chart_->Layout.Settings.SetInteger("MarketID", kComposite);
  chart_->Sync();
  ch::DropRepeatedRequest = false;
  ch::CurrentCodeIndex = kCode;
  Item("N54")->trigger();
  EXPECT_EQ(ch::CurrentCodeIndex, kComposite);
}

TEST_F(IntradayPopupMenuTest, ChartsOnThePageItselfReloadAloneAndTheMenuLooksRight) {
  // A chart directly on a page has no outer panel: 标准时间模式 reloads nothing more.
  TMyPanel& flat = main_->Pages().AddPage("走势二");
  TChartModule& alone = AddChart(flat, kCode);
  EXPECT_TRUE(StandardTimeCharts(alone).empty());

  // The menu as it opens on the chart of the page shown.
  ASSERT_TRUE(main_->ModuleRightClick(main_->PageHostWidget()->rect().center(), true));
  QApplication::processEvents();
  EXPECT_EQ(main_->PopupComponent(), chart_);
  ASSERT_TRUE(menu_->isVisible());
  EXPECT_TRUE(qerno::test::SaveScreenshot(*menu_, "popup_PopHis"));
  menu_->hide();
}

}  // namespace
}  // namespace qerno::mainwin

// The chart pop-up menu popmnGraph on a real main window offscreen: its items, the rules
// applied before it opens, and the commands against a K-line chart of the page "K线".
#include "mainwin/menus/chart_popup.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <fstream>
#include <set>

#include "charts/chart_switches.h"
#include "charts/indicator_set.h"
#include "charts/ui/easy_graph_view.h"
#include "mainwin/pages/chart_module.h"
#include "mainwin/frm_main.h"
#include "mainwin/menus/main_menus.h"
#include "mainwin/pages/page_layout_store.h"
#include "mainwin/menus/runtime_menus.h"
#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/indicator_def.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/quote_records.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"

namespace qerno::mainwin {
namespace {

namespace ch = qerno::channel;

// A settle of 0 marks a bar without a settlement price. The statistics tests depend on this,
// because AreaStatistics fills in such bars and leaves a price that is already there.
ch::TBarRecord Bar(int32_t day, int32_t open, int32_t high, int32_t low, int32_t close, int32_t interest,
                   int32_t volume, int32_t settle = 0) {
  ch::TBarRecord bar{};
  bar.TimeKey = day;
  bar.OpenPrice = open;
  bar.HighPrice = high;
  bar.LowPrice = low;
  bar.ClosePrice = close;
  bar.BarOpenInterest = interest;
  bar.BarVolume = volume;
  bar.SettlePrice = settle;
  return bar;
}

// ---- the decisions without widgets ----------------------------------------------------

class ChartPopupDecisions : public ::testing::Test {
 protected:
  // CodeCount and CodeTable belong to the whole process, so the two values changed here are saved
  // first and put back in TearDown. Otherwise later tests would run with the blanked entry 3.
  void SetUp() override {
    savedCount_ = ch::CodeCount;
    savedEntry_ = ch::CodeTable[3];
    ch::CodeCount = 10;
    ch::CodeTable[3] = {};
  }
  void TearDown() override {
    ch::CodeCount = savedCount_;
    ch::CodeTable[3] = savedEntry_;
  }
  int32_t savedCount_ = 0;
  ch::TCodeEntry savedEntry_{};
};

// AreaStatistics writes into the bars it is given, so the runs below build on each other: each
// later run sees the settlements stored before it. Moving a run changes what the next one finds.
TEST_F(ChartPopupDecisions, AreaStatisticsCountsFromStartToEndAndStoresMissingSettlements) {
  std::vector<ch::TBarRecord> bars = {Bar(20240102, 100, 110, 90, 105, 1000, 10),
                                      Bar(20240103, 105, 120, 100, 100, 1100, 20),
                                      Bar(20240104, 110, 0, 0, 112, 1300, 30),  // no high and low
                                      Bar(20240105, 112, 130, 110, 125, 1250, 40, 118),
                                      Bar(20240108, 125, 140, 120, 90, 1200, 50)};
  // Middle of high and low first; the close where high and low lack.
  TAreaStats s = AreaStatistics(bars, 20240103, 20240105, false, 3);
  ASSERT_EQ(s.Outcome, TAreaStatsOutcome::kShown);
  EXPECT_EQ(bars[1].SettlePrice, 110);
  EXPECT_EQ(bars[2].SettlePrice, 112);
  EXPECT_EQ(bars[0].SettlePrice, 0);  // before the start: untouched
  EXPECT_EQ(bars[4].SettlePrice, 0);  // after the end: not walked
  // The average price is the plain mean of the three settlements, (110 + 112 + 118) / 3, shown as
  // 113. Volume is 20 + 30 + 40 = 90 and the interest difference 1250 - 1100 = 150. The price
  // change runs from the start bar's own close to the end bar's, 125 - 100 = 25, which is 25% of
  // 100.
  EXPECT_EQ(s.Text, "20240103--20240105\n均价:113\n成交量:90\n持仓差:150\n涨跌:▲25\n涨跌幅:▲25.00%");

  // A second run sees the stored settlements, whatever the rule now says.
  s = AreaStatistics(bars, 20240103, 20240105, true, 3);
  // With the rule now set to true an empty settlement would become the close, 100. The 110 stays
  // because the first run already stored it.
  EXPECT_EQ(bars[1].SettlePrice, 110);
  EXPECT_NE(s.Text.find("均价:113\n"), std::string::npos);

  // An end without a bar of its own: from the start bar to the last; a loss is marked.
  s = AreaStatistics(bars, 20240104, 20240106, true, 3);
  ASSERT_EQ(s.Outcome, TAreaStatsOutcome::kShown);
  EXPECT_EQ(bars[4].SettlePrice, 90);  // the close first under AVPriceMathMod_TN
  // Three bars are walked: volume 30 + 40 + 50 = 120, interest 1200 - 1300 = -100, price 90 - 112
  // = -22, and 22 / 112 = 19.64%. The signs of the price lines are carried by the arrow, not by a
  // minus.
  EXPECT_NE(s.Text.find("成交量:120\n持仓差:-100\n涨跌:▼22\n涨跌幅:▼19.64%"), std::string::npos) << s.Text;

  // An end before the start stops the walk at the end bar: no start was found.
  s = AreaStatistics(bars, 20240105, 20240103, false, 3);
  EXPECT_EQ(s.Outcome, TAreaStatsOutcome::kNoStart);
  EXPECT_EQ(s.Text, "未找到开始时间，请下载更多数据或改变开始时间");

  std::vector<ch::TBarRecord> none;
  // An empty series has its own outcome, distinct from a start day that was not found.
  EXPECT_EQ(AreaStatistics(none, 1, 2, false, 3).Outcome, TAreaStatsOutcome::kNoBars);
}

TEST_F(ChartPopupDecisions, AreaStatisticsNeitherWrapsNorDividesByAZeroClose) {
  // High and low near the 32-bit limit; a start bar without close.
  std::vector<ch::TBarRecord> bars = {Bar(1, 0, 2'000'000'000, 2'000'000'000, 0, 0, 2'000'000'000),
                                      Bar(2, 0, 2'000'000'000, 2'000'000'000, 500, 0, 2'000'000'000)};
  // High plus low and the sum of the volumes both reach 4,000,000,000, above the 32-bit limit of
  // 2,147,483,647, so both need wider arithmetic. The change starts from a close of 0, which has
  // no percentage, so the text shows "--".
  const TAreaStats s = AreaStatistics(bars, 1, 2, false, 3);
  ASSERT_EQ(s.Outcome, TAreaStatsOutcome::kShown);
  EXPECT_EQ(bars[0].SettlePrice, 2'000'000'000);
  EXPECT_NE(s.Text.find("成交量:4000000000\n"), std::string::npos) << s.Text;
  EXPECT_NE(s.Text.find("涨跌幅:--"), std::string::npos) << s.Text;
}

TEST_F(ChartPopupDecisions, AnswersOfTheBarCountAndRateBoxes) {
  // Here the outer optional is the answer, empty when the box was cancelled, and the inner one is
  // the result, empty when the text is refused. Cancelling gives 100, while unreadable text gives
  // nothing. Numbers out of range are moved to the nearest limit, even one too long for 32 bits.
  const std::vector<std::pair<std::optional<std::string>, std::optional<int32_t>>> counts = {
      {std::nullopt, 100}, {"250", 250}, {" 80 ", 80}, {"0", 1}, {"-5", 1},
      {"99999999999", static_cast<int32_t>(ch::kMaxChartBars)}, {"abc", std::nullopt}, {"", std::nullopt},
      {"12x", std::nullopt}};
  for (const auto& [answer, expected] : counts) EXPECT_EQ(BarCountOfAnswer(answer), expected) << answer.value_or("<cancel>");

  // Rates are refused rather than limited: zero, negative, extremely large or small and non-finite
  // numbers all give no value. Cancelling gives 1.0, which leaves prices unscaled.
  const std::vector<std::pair<std::optional<std::string>, std::optional<double>>> rates = {
      {std::nullopt, 1.0}, {"8.718", 8.718}, {"0.5", 0.5}, {"0", std::nullopt}, {"-2", std::nullopt},
      {"1e300", std::nullopt}, {"1e-300", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt},
      {"x.xxx", std::nullopt}};
  for (const auto& [answer, expected] : rates) EXPECT_EQ(PriceRateOfAnswer(answer), expected) << answer.value_or("<cancel>");

  const charts::TViewRect view{0, 300, 5, 50};
  // The right edge is the bar count plus two free slots, 300 + 2 = 302, and the left edge is 300 -
  // 100 = 200. The vertical range 5 to 50 is passed through.
  EXPECT_EQ(PresetViewFor(view, 300, 100), (charts::TViewRect{200, 302, 5, 50}));
  // With fewer bars than asked for, 30 - 100 = -70 is held at -10, so the view does not run far
  // off to the left of the first bar.
  EXPECT_EQ(PresetViewFor(view, 30, 100), (charts::TViewRect{-10, 32, 5, 50}));
}

TEST_F(ChartPopupDecisions, PictureNamesStayOneFileInThePictureFolder) {
  EXPECT_EQ(ChartPictureBaseName("沪铜2406", 0), "沪铜2406-日");
  EXPECT_EQ(ChartPictureBaseName("棉花", 5), "棉花-分钟");
  // Separators and the colon become underscores, so an instrument name cannot add a folder or a
  // drive to the path.
  EXPECT_EQ(ChartPictureBaseName("a/b\\c:d", 7), "a_b_c_d-季");
  // A name of dots alone is replaced as a whole, period suffix included. An unknown period, as in
  // the next case, leaves the dash with nothing after it.
  EXPECT_EQ(ChartPictureBaseName("..", 1), "picture");
  EXPECT_EQ(ChartPictureBaseName("x", 99), "x-");
}

// ---- the menu on a main window ----------------------------------------------------------

constexpr int kCopper = 3;

class ChartPopupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    // The reset comes before the table is saved and filled, so the saved state is the one after
    // the reset and the entry written below survives.
    ch::ResetSessionGlobals();
    savedTable_ = ch::CodeTable;
    savedCount_ = ch::CodeCount;
    ch::CodeCount = 10;
    ch::CodeTable[kCopper] = {};
    std::memcpy(ch::CodeTable[kCopper].Code, "CU2406", 6);
    // The literal is split because a hex escape takes in every hex digit that follows, so
    // "\xAD2406" would be read as one escape. The name is 4 GBK bytes plus 4 digits, hence 8. The
    // copy brings no terminator; the zeroed entry supplies the bytes after it.
    std::memcpy(ch::CodeTable[kCopper].Name, "\xBB\xA6\xCD\xAD" "2406", 8);  // 沪铜2406
    ch::CodeTable[kCopper].Kind = 1;
    savedKbg_ = ch::KBG;
    form_ = std::make_unique<TfrmMain>();
    // Message texts are collected in QuietBoxTexts, where the tests read them as "title:text".
    form_->QuietBoxes = true;
    // Answers are used in the order they were queued. An empty queue and a queued nullopt both
    // look like a cancelled box, so a test that forgets to queue an answer exercises the cancel
    // path.
    form_->Menus().AskText = [this](const std::string& title, const std::string&, const std::string&) {
      asked_.push_back(title);
      std::optional<std::string> answer = answers_.empty() ? std::nullopt : answers_.front();
      if (!answers_.empty()) answers_.pop_front();
      return answer;
    };
    form_->Pages().AddPage("实时报价");
    TMyPanel& page = form_->Pages().AddPage("K线");
    auto panel = std::make_unique<TLayoutPanel>(form_->Pages());
    panel->Layout.Align = kAlignClient;
    panel->Canfocusd = true;
    // chart_ is a borrowed pointer. The panel owns the chart and the page owns the panel, so the
    // pointer is valid just as long as that panel stays on the page.
    chart_ = &panel->Add(std::make_unique<TChartModule>(&form_->Pages()));
    chart_->Layout.Align = kAlignClient;
    chart_->Layout.PopupMenu = "popmnGraph";
    TLayoutValues& keys = chart_->Layout.Settings;
    keys.SetInteger("DispType", 3);
    keys.SetBool("MainPic", true);
    keys.SetBool("NumbHoriz", true);
    keys.SetInteger("MarketID", kCopper);
    keys.SetString("ZBNAME", "K线");
    page.Add(std::move(panel));
    // Records what reaches the page, and the complete-data mark at that moment.
    recorder_ = &page.AddPlaceholder(kKindEasyGraph);
    // The mark is sampled inside the command because it is already cleared again when the menu
    // item's trigger() returns.
    recorder_->OnCommand = [this](TPageModule&, int command, const TQuoteUpdateItem&) {
      if (command == pcCodeChange) marksSeen_.push_back(form_->Instrument().CompleteDataRunning);
    };
    ch::CurrentCodeIndex = kCopper;
    form_->resize(900, 600);
    form_->show();
    form_->ShowPage("K线", false);
    QApplication::processEvents();
    ch::SetChartBars({Bar(20240102, 100, 110, 90, 105, 1000, 10), Bar(20240103, 105, 120, 100, 110, 1100, 20)});
    // Building and showing the page sends commands of its own. They are dropped here so that each
    // test counts just what its own clicks cause.
    recorder_->Received.clear();
    marksSeen_.clear();
  }
  void TearDown() override {
    // The form goes first, while the globals it was built on are still in place. The chart
    // switches below are process-wide too and would otherwise carry over into the next test.
    form_.reset();
    ch::KBG = savedKbg_;
    ch::CodeTable = savedTable_;
    ch::CodeCount = savedCount_;
    ch::CurrentCodeIndex = -1;
    ch::SetChartBars({});
    ch::DropRepeatedRequest = false;
    charts::AxisLocked = false;
    charts::LockedFirstBar.fill(std::byte{0});
    charts::KLineInverted = false;
    charts::ScaleOnLeft = true;
    charts::ScaleBothSides = false;
    IndicatorSetFiles.clear();
  }
  QMenu& Menu() { return *form_->popmnGraph; }
  QAction* Item(const char* name) { return form_->ChartPopup().Item(name); }
  // Opens the menu on the chart as a right click would, without showing it.
  void OpenOnChart() {
    // The panel and the chart both fill the client area, so the centre of the page lies on the
    // chart.
    const QRect area = form_->PageHostWidget()->rect();
    ASSERT_TRUE(form_->ModuleRightClick(area.center(), false));
    ASSERT_EQ(form_->PopupComponent(), chart_);
    // The rules for visible and checked items run on this signal. Since the menu is not really
    // shown, it has to be sent by hand. A failed ASSERT above leaves just this helper, and the
    // calling test goes on.
    emit Menu().aboutToShow();
  }
  std::vector<int> Received(int command) {
    std::vector<int> fields;
    // Returns the field numbers of one kind of command in order of arrival, so comparing the list
    // also checks how often it was sent.
    for (const auto& r : recorder_->Received) {
      if (r.command == command) fields.push_back(r.item.FieldId);
    }
    return fields;
  }
  std::string SiteInfo(const char* key) {
    return platform::IniFile(folder_.Path() / "SiteInfo.ini").ReadString("System", key, "<none>");
  }

  qerno::test::TempFolder folder_;
  std::array<ch::TCodeEntry, ch::kCodeSlots> savedTable_{};
  int32_t savedCount_ = 0;
  int32_t savedKbg_ = 0;
  std::unique_ptr<TfrmMain> form_;
  TChartModule* chart_ = nullptr;
  TPlaceholderModule* recorder_ = nullptr;
  std::deque<std::optional<std::string>> answers_;
  std::vector<std::string> asked_;
  std::vector<bool> marksSeen_;
};

std::vector<std::string> Names(QMenu& menu) {
  std::vector<std::string> names;
  // Separators are listed as "-", so an extra one makes the comparison fail just as an extra item
  // would.
  for (QAction* a : menu.actions()) names.push_back(a->isSeparator() ? "-" : a->objectName().toStdString());
  return names;
}

TEST_F(ChartPopupTest, TheMenuHoldsEveryItemInOrderAndTheIndicatorSetsAtTheirPlace) {
  EXPECT_EQ(Names(Menu()),
            (std::vector<std::string>{"N_KLinex1x2stop", "K9", "N145", "N156", "K_Show_AllKline", "N155", "acEsc",
                                      "N91", "N92", "N89", "N150", "N80", "N84", "N22", "N33", "mnZB", "N20", "N65",
                                      "N129", "N_ShowZH", "mnRefreshData", "mnRefreshData_All", "N23", "N204",
                                      "N9"}));
  // The menu has not been opened yet, so these are the items hidden from the start.
  // mnRefreshData_All is not among them, since it is the opening rules that hide it.
  std::set<std::string> hidden;
  for (QAction* a : Menu().actions()) {
    if (!a->isVisible()) hidden.insert(a->objectName().toStdString());
  }
  EXPECT_EQ(hidden, (std::set<std::string>{"K_Show_AllKline", "N89", "N150", "N80", "N84", "N65", "N23"}));
  // The menu carries the form's own action, not a copy, so its state and its handler are shared.
  EXPECT_EQ(Item("acEsc"), form_->acEsc);
  EXPECT_EQ(Item("N_KLinex1x2stop")->text(), "锁定座标");
  EXPECT_TRUE(Item("N_KLinex1x2stop")->isCheckable());

  auto* periods = Menu().findChild<QMenu*>("N20");
  ASSERT_NE(periods, nullptr);
  std::vector<int> tags;
  for (QAction* a : periods->actions()) tags.push_back(a->data().toInt());
  // The order is that of the menu, not of the numbers: 7 stands before 6.
  EXPECT_EQ(tags, (std::vector<int>{0, 1, 2, 7, 6, 30, 31, 11, 12, 13, 16, 22, 34}));
  EXPECT_EQ(Names(*Menu().findChild<QMenu*>("N129")),
            (std::vector<std::string>{"N216", "N217", "N_SelfShowKlineNumRun"}));
  EXPECT_FALSE(Item("N217")->isVisible());
  EXPECT_EQ(Item("N_ZH5")->text(), "组合5 ");
  EXPECT_EQ(Item("N_ZH7")->data().toInt(), 7);
  EXPECT_EQ(Names(*Menu().findChild<QMenu*>("N33")), (std::vector<std::string>{"N35", "N43", "K2"}));
  EXPECT_FALSE(Item("K2")->isVisible());
  EXPECT_EQ(Menu().findChild<QMenu*>("N84")->actions().size(), 7);

  // The indicator sets go into this menu's 分析指标, not into one added at the end.
  folder_.Write("指标/K线.zb", "");
  folder_.Write("指标/KDJ.zb", "");
  form_->RuntimeMenus().BuildIndicatorMenus();
  auto* sets = Menu().findChild<QMenu*>("mnZB");
  ASSERT_EQ(form_->RuntimeMenus().mnZB, sets);
  ASSERT_EQ(sets->actions().size(), 2);
  // The item text is the file name without its extension. The items are in name order, not in the
  // order the files were written: KDJ comes first.
  EXPECT_EQ(sets->actions()[1]->text(), "K线");
  EXPECT_EQ(Names(Menu()).size(), 25u);
  // An item of it loads its set on the chart the menu was opened on.
  OpenOnChart();
  // The set file is empty, yet loading it still gives the chart the set's name.
  sets->actions()[0]->trigger();
  EXPECT_EQ(chart_->Graph.SetName, "KDJ");
}

TEST_F(ChartPopupTest, AnIndicatorSetThatDoesNotParseLeavesTheChartAsItWas) {
  ch::TIndicatorDef bad{};
  std::memcpy(bad.Name, "BAD", 3);
  // The formula ends in the middle of an expression, so parsing fails after the set file itself
  // has been read without trouble.
  std::memcpy(bad.Formula, "(1+", 3);
  ch::IndicatorDefs[9] = bad;
  charts::TIndicatorLine line{};
  line.DefIndex = 9;
  line.P1 = 1;
  const auto file = charts::SharedSetPath("坏", ".zb");
  ASSERT_TRUE(file && charts::WriteIndicatorSetFile(*file, std::vector<charts::TIndicatorLine>{line}));
  form_->RuntimeMenus().BuildIndicatorMenus();
  OpenOnChart();
  QAction* item = Menu().findChild<QMenu*>("mnZB")->actions().front();
  ASSERT_EQ(item->text(), "坏");
  EXPECT_NO_THROW(item->trigger());
  // A load that stops halfway must still give back its update lock, hence the count of 0 and not
  // just the absence of an exception.
  EXPECT_EQ(chart_->Graph.Series.UpdateLock(), 0);
  // The fixture does not restore IndicatorDefs, so the bad definition is removed here.
  ch::IndicatorDefs[9] = {};
}

TEST_F(ChartPopupTest, TheRulesBeforeOpeningFollowThePageTheModeTheLockAndTheChartsLines) {
  OpenOnChart();
  EXPECT_TRUE(Item("N_ShowZH")->isVisible());
  EXPECT_FALSE(Item("mnRefreshData_All")->isVisible());
  EXPECT_FALSE(Item("N_KLinex1x2stop")->isChecked());

  form_->Settings().NewDataDown_Mode = true;
  charts::AxisLocked = true;
  // The rules are applied at each opening, not when a setting changes, so the signal is sent again
  // after every change in this test.
  emit Menu().aboutToShow();
  EXPECT_TRUE(Item("mnRefreshData_All")->isVisible());
  EXPECT_TRUE(Item("N_KLinex1x2stop")->isChecked());

  // 技术参数修改 for charts of one to three lines only.
  for (const auto& [lines, shown] : std::vector<std::pair<int, bool>>{{0, false}, {1, true}, {3, true}, {4, false}}) {
    // Lines are removed and added directly, without a set file, because the rule looks just at
    // their number. The cases 0 and 4 lie right outside the range, 1 and 3 on its ends.
    charts::TSeries& series = chart_->Graph.Series;
    while (series.Count() > 0) series.Delete(0);
    for (int i = 0; i < lines; ++i) series.Add();
    emit Menu().aboutToShow();
    EXPECT_EQ(Item("N204")->isVisible(), shown) << lines;
  }

  // 视图组合 only on the page named exactly "K线".
  form_->Pages().FindPage("K线")->Caption = "K线2";
  emit Menu().aboutToShow();
  EXPECT_FALSE(Item("N_ShowZH")->isVisible());
}

TEST_F(ChartPopupTest, LockingTheCoordinatesKeepsTheFirstBarAndTheChartsDoubleClickSwitchesIt) {
  OpenOnChart();
  Item("N_KLinex1x2stop")->trigger();
  EXPECT_TRUE(charts::AxisLocked);
  // The lock is kept in two places, the charts' switch and the instrument's flag, and the command
  // has to set both.
  EXPECT_TRUE(form_->Instrument().CoordinatesLocked);
  EXPECT_TRUE(Item("N_KLinex1x2stop")->isChecked());
  // LockedFirstBar is a plain byte array holding a copy of the first bar, hence the comparison of
  // raw bytes.
  EXPECT_EQ(std::memcmp(charts::LockedFirstBar.data(), &ch::ChartBars.front(), charts::LockedFirstBar.size()), 0);

  // The K-line chart's double click is the same command.
  QWidget* view = chart_->ExistingView();
  ASSERT_NE(view, nullptr);
  QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  // sendEvent delivers the click before it returns, so the result can be checked at once without
  // running the event loop.
  QApplication::sendEvent(view, &click);
  EXPECT_FALSE(charts::AxisLocked);
  EXPECT_FALSE(Item("N_KLinex1x2stop")->isChecked());

  // Without bars only the switch flips: the reference bar stays.
  const auto kept = charts::LockedFirstBar;
  ch::SetChartBars({});
  Item("N_KLinex1x2stop")->trigger();
  EXPECT_TRUE(charts::AxisLocked);
  EXPECT_EQ(charts::LockedFirstBar, kept);

  // Showing a page and changing the period unlock the charts too.
  form_->ShowPage("K线", false);
  EXPECT_FALSE(charts::AxisLocked);
  // Showing the page has just cleared the lock, so it is set again to test the period change on
  // its own.
  charts::AxisLocked = true;
  form_->Instrument().ChangePeriod(0, 0);
  EXPECT_FALSE(charts::AxisLocked);
}

TEST_F(ChartPopupTest, DisplaySwitchesFlipAndTellThePage) {
  OpenOnChart();
  struct TCase {
    const char* item;
    std::function<bool()> checked;  // what the check mark must show after each click
  };
  // The mark of N145 is the opposite of its switch: ScaleOnLeft starts as true and the item
  // unchecked, and the first click turns both over.
  const std::vector<TCase> cases = {{"K9", [] { return charts::KLineInverted; }},
                                    {"N145", [] { return !charts::ScaleOnLeft; }},
                                    {"N156", [] { return charts::ScaleBothSides; }}};
  for (const TCase& c : cases) {
    // Two clicks per item bring each switch back to where it began, so the cases do not affect
    // each other.
    for (bool expected : {true, false}) {
      recorder_->Received.clear();
      Item(c.item)->trigger();
      EXPECT_EQ(c.checked(), expected) << c.item;
      EXPECT_EQ(Item(c.item)->isChecked(), expected) << c.item;
      ASSERT_EQ(Received(pcReloadCode), std::vector<int>{4}) << c.item;
      EXPECT_EQ(recorder_->Received.back().item.CodeIndex, kCopper) << c.item;
    }
  }
  // Zoom: out over every bar (field 3) or in to the last bars (field 4), then a repaint.
  recorder_->Received.clear();
  Item("N91")->trigger();
  Item("N92")->trigger();
  std::vector<int> commands;
  // Command and field are packed into one number to compare both and their order at once. The
  // fields used here are below 10, so they fit the last digit.
  for (const auto& r : recorder_->Received) commands.push_back(r.command * 10 + r.item.FieldId);
  EXPECT_EQ(commands, (std::vector<int>{pcZoomOut * 10 + 3, pcRepaintSeries * 10, pcZoomIn * 10 + 4,
                                        pcRepaintSeries * 10}));

  // The colour backgrounds ask for the colour first; cancelled, nothing changes.
  form_->ChartPopup().AskColour = [] { return std::optional<uint32_t>(); };
  // The 7 is merely a recognisable value to prove that a cancelled colour box leaves KBG alone and
  // sends no reload.
  ch::KBG = 7;
  recorder_->Received.clear();
  Item("N125")->trigger();
  EXPECT_EQ(ch::KBG, 7);
  EXPECT_TRUE(recorder_->Received.empty());
  form_->ChartPopup().AskColour = [] { return std::optional<uint32_t>(0x123456); };
  Item("N125")->trigger();
  Item("N127")->trigger();
  EXPECT_EQ(ch::KBG, 0x123456);
  // The same colour goes to two places: KBG is shared by the program, while ColorGrid belongs to
  // the chart the menu was opened on. Each of the two clicks sends one reload.
  EXPECT_EQ(chart_->Graph.ColorGrid, 0x123456u);
  EXPECT_EQ(Received(pcReloadCode).size(), 2u);
}

TEST_F(ChartPopupTest, AreaStatisticsOfTheChosenDaysAreShown) {
  OpenOnChart();
  std::optional<std::pair<int32_t, int32_t>> span{{20240102, 20240103}};
  // span is captured by reference, so each assignment below changes the answer to the next click.
  form_->ChartPopup().AskDateSpan = [&] { return span; };
  Item("N155")->trigger();
  ASSERT_EQ(form_->QuietBoxTexts.size(), 1u);
  // rfind with position 0 matches just at the start of the text, which makes this a test for the
  // prefix.
  EXPECT_EQ(form_->QuietBoxTexts[0].rfind("区域统计:20240102--20240103\n均价:", 0), 0u) << form_->QuietBoxTexts[0];
  // Both days lie after the last bar, 20240103, so the walk finds no start and the message
  // replaces the figures.
  span = {{20240109, 20240110}};
  Item("N155")->trigger();
  ASSERT_EQ(form_->QuietBoxTexts.size(), 2u);
  EXPECT_EQ(form_->QuietBoxTexts[1], "提示:未找到开始时间，请下载更多数据或改变开始时间");
  span.reset();
  Item("N155")->trigger();
  EXPECT_EQ(form_->QuietBoxTexts.size(), 2u);
}

TEST_F(ChartPopupTest, TheBarCountIsLimitedStoredAndShownAndTheRunSwitchIsStored) {
  OpenOnChart();
  chart_->Graph.BarCount = 300;
  // With 300 bars and an answer of 250 the view must become 300 - 250 = 50 on the left and 300 + 2
  // = 302 on the right. The vertical range takes no part in this.
  chart_->Graph.ViewRect = {0, 300, 0, 100};
  answers_ = {std::string("250")};
  Item("N216")->trigger();
  EXPECT_EQ(asked_, std::vector<std::string>{"分析数量"});
  EXPECT_EQ(form_->Settings().Kline_ShowNum_Self, 250);
  EXPECT_EQ(SiteInfo("Kline_ShowNum_Self"), "250");
  EXPECT_EQ(Item("N216")->text(), "指定数量(250)");
  // The chart shows the last 250 bars and two free slots.
  EXPECT_EQ(chart_->Graph.ViewRect.XMin, 50);
  EXPECT_EQ(chart_->Graph.ViewRect.XMax, 302);

  struct TCase {
    std::optional<std::string> answer;
    int stored;
  };
  // The order of the cases matters: "abc" is refused and must leave the 250 stored above. The
  // cancelled box comes last and stores 100 instead of keeping the previous count.
  for (const TCase& c : std::vector<TCase>{{"abc", 250}, {"0", 1}, {"1000000", static_cast<int>(ch::kMaxChartBars)},
                                           {std::nullopt, 100}}) {
    answers_ = {c.answer};
    Item("N216")->trigger();
    EXPECT_EQ(form_->Settings().Kline_ShowNum_Self, c.stored) << c.answer.value_or("<cancel>");
    EXPECT_EQ(SiteInfo("Kline_ShowNum_Self"), std::to_string(c.stored)) << c.answer.value_or("<cancel>");
  }

  QAction* run = Item("N_SelfShowKlineNumRun");
  EXPECT_FALSE(run->isChecked());
  run->trigger();
  EXPECT_TRUE(form_->Settings().Kline_ShowNum_Self_Run);
  EXPECT_EQ(SiteInfo("Kline_ShowNum_Self_Run"), "1");
  run->trigger();
  EXPECT_FALSE(form_->Settings().Kline_ShowNum_Self_Run);
  EXPECT_EQ(SiteInfo("Kline_ShowNum_Self_Run"), "0");
}

TEST_F(ChartPopupTest, TheCompleteDataMarkHoldsOnlyWhileTheRequestRuns) {
  form_->Settings().NewDataDown_Mode = true;
  form_->Instrument().NewDataDown_Mode = true;
  OpenOnChart();
  // Another instrument is made current first, so that the check below can tell that the command
  // went back to the chart's own one.
  ch::CurrentCodeIndex = 4;
  Item("mnRefreshData_All")->trigger();
  EXPECT_EQ(marksSeen_, std::vector<bool>{true});
  EXPECT_FALSE(form_->Instrument().CompleteDataRunning);
  EXPECT_EQ(ch::CurrentCodeIndex, kCopper);  // the chart's instrument
  EXPECT_TRUE(ch::DropRepeatedRequest);

  // A chart without an instrument, and no chart at all: nothing runs, the mark is clear.
  marksSeen_.clear();
  // Both ways of having nothing to load are tried: a chart whose index is -1, then no chart at
  // all. In either case no code change may reach the page.
  chart_->Graph.CodeIndex = -1;
  Item("mnRefreshData_All")->trigger();
  EXPECT_FALSE(form_->Instrument().CompleteDataRunning);
  form_->SetPopupComponent(nullptr);
  Item("mnRefreshData_All")->trigger();
  EXPECT_FALSE(form_->Instrument().CompleteDataRunning);
  EXPECT_TRUE(marksSeen_.empty());

  // 刷新数据 runs without the mark.
  chart_->Graph.CodeIndex = kCopper;
  form_->SetPopupComponent(chart_);
  Item("mnRefreshData")->trigger();
  EXPECT_EQ(marksSeen_, std::vector<bool>{false});
}

TEST_F(ChartPopupTest, PriceRateAndPictureGoToThePopupChart) {
  OpenOnChart();
  // One answer for each of the three clicks: a valid rate, a refused one and a cancelled box.
  answers_ = {std::string("7.5"), std::string("0"), std::nullopt};
  Item("N65")->trigger();
  EXPECT_DOUBLE_EQ(chart_->Graph.PriceRate, 7.5);
  Item("N65")->trigger();  // refused: the rate stays
  EXPECT_DOUBLE_EQ(chart_->Graph.PriceRate, 7.5);
  EXPECT_EQ(form_->QuietBoxTexts.back(), "提示:输入错误!");
  Item("N65")->trigger();  // cancelled: prices as they are
  EXPECT_DOUBLE_EQ(chart_->Graph.PriceRate, 1.0);

  std::vector<std::pair<std::filesystem::path, std::string>> suggested;
  const auto target = folder_.Path() / "out";
  // The replacement for the file box notes the suggested path and extension and returns a target
  // in the test's own folder.
  form_->ChartPopup().AskPictureFile = [&](const std::filesystem::path& file, const std::string& extension) {
    suggested.emplace_back(file, extension);
    return target.string() + "." + extension;
  };
  ch::CurrentPeriodKind = 0;
  Item("N35")->trigger();
  Item("N43")->trigger();
  ASSERT_EQ(suggested.size(), 2u);
  // The suggestion joins the picture folder, the instrument's name converted from the GBK bytes in
  // CodeTable, and the name of period 0.
  EXPECT_EQ(suggested[0].first, folder_.Path() / "图片" / "沪铜2406-日.jpg");
  EXPECT_EQ(suggested[1].second, "bmp");
  for (const char* extension : {".jpg", ".bmp"}) {
    std::error_code ec;
    EXPECT_GT(std::filesystem::file_size(target.string() + extension, ec), 100u) << extension;
  }
}

TEST_F(ChartPopupTest, AViewCombinationReplacesTheMainChartsContainerAndNeverLeavesThePage) {
  OpenOnChart();
  // The command destroys the container that holds chart_, so chart_ must not be used from here on.
  // The rest of the test looks the charts up through the page.
  Item("N_ZH3")->trigger();
  TMyPanel& page = *form_->Pages().FindPage("K线");
  EXPECT_TRUE(form_->ViewCombinationUsed);
  EXPECT_EQ(form_->PopupComponent(), nullptr);  // the chart it was opened on is gone
  // Panel 1, then splitter and panel for 2 and 3.
  ASSERT_EQ(page.ChildCount(), 5u);
  std::vector<std::string> sets;
  for (size_t i = 0; i < page.ChildCount(); ++i) {
    auto* panel = dynamic_cast<TLayoutPanel*>(&page.Child(i));
    if (!panel) {
      EXPECT_EQ(page.Child(i).Kind(), kKindSplitter);
      continue;
    }
    // A cast to a reference throws on a wrong type, so an unexpected child ends the test there and
    // is not read as a chart.
    auto& chart = dynamic_cast<TChartModule&>(panel->Child(0));
    sets.push_back(chart.Layout.Settings.ReadString("ZBNAME", ""));
    EXPECT_EQ(chart.Layout.PopupMenu, "popmnGraph");
    EXPECT_EQ(chart.Layout.Settings.ReadInteger("MarketID", -1), kCopper);
  }
  EXPECT_EQ(sets, (std::vector<std::string>{"K线", "成交量", "KDJ"}));

  // A main chart lying on the page itself has the form above its panel: nothing changes.
  TMyPanel& flat = form_->Pages().AddPage("平铺");
  auto& lone = flat.Add(std::make_unique<TChartModule>(&form_->Pages()));
  // MainPic marks the chart as the main one, so the command finds it. Its container would be the
  // page and the level above that the form, which is why the children of both are counted below.
  lone.Layout.Settings.SetBool("MainPic", true);
  form_->ShowPage("平铺", false);
  const size_t pages = form_->Pages().Form().ChildCount();
  form_->ChartPopup().N_ZH4Click(2);
  EXPECT_EQ(form_->Pages().Form().ChildCount(), pages);
  EXPECT_EQ(flat.ChildCount(), 1u);
}

TEST_F(ChartPopupTest, TheMenuOpenedOnTheChartAsItLooks) {
  const QRect area = form_->PageHostWidget()->rect();
  // With true the menu is really shown, so the events must run before its visibility is checked
  // and its picture taken.
  ASSERT_TRUE(form_->ModuleRightClick(area.center(), true));
  QApplication::processEvents();
  ASSERT_TRUE(Menu().isVisible());
  EXPECT_TRUE(qerno::test::SaveScreenshot(Menu(), "chart_popup_menu"));
  Menu().hide();
}

}  // namespace
}  // namespace qerno::mainwin

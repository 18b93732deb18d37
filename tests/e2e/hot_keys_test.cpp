// The keyboard of the main window against the simulated site: the keyboard wizard opens
// instruments by code and by the initials of their names, and the hot keys and the wheel
// drive the pages, the chart period and the chart cursor.
#include <QAction>
#include <QApplication>
#include <QDate>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QToolBar>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "charts/chart_switches.h"
#include "charts/chart_title.h"
#include "charts/ui/easy_graph_view.h"
#include "charts/ui/hint_window.h"
#include "e2e/program_fixture.h"
#include "mainwin/pages/chart_module.h"
#include "mainwin/keys/frm_keyboard.h"
#include "mainwin/keys/hot_keys.h"
#include "mainwin/menus/runtime_menus.h"
#include "pagemodules/tab_set.h"
#include "pagemodules/ui/register_page_modules.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/code_search.h"
#include "quotetable/ui/prices_grid_module.h"
#include "quotetable/ui/prices_grid_view.h"
#include "support/screenshot.h"
#include "support/wait_events.h"

namespace qerno::mainwin {
namespace {

namespace ch = qerno::channel;
using qerno::test::WaitEvents;

class HotKeysProgramTest : public test::ProgramFixture {
 protected:
  TfrmMain& LoggedIn() {
    TProgram& program = Start();
    EXPECT_TRUE(LogIn(program)) << program.Login()->Model().StatusText();
    TfrmMain& main = *program.Main();
    main.QuietBoxes = true;
    main.show();
    main.activateWindow();
    QApplication::processEvents();
    return main;
  }
  // The widget a key goes to: the focused one of the window, or the window itself.
  static QWidget* Target(TfrmMain& main) {
    QWidget* focus = QApplication::focusWidget();
    return focus && focus->window() == &main ? focus : &main;
  }
  static void Key(TfrmMain& main, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    QWidget* target = Target(main);
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(target, &release);
  }
  // A key steps across the bars the chart last laid out, which must be the loaded ones. A
  // page shown reads the bars again and asks for them; until they arrive the chart still
  // counts the bars it had.
  static bool LaidOut(const TChartModule& c) {
    return ch::ChartBarCount() > 40 && c.Graph.BarCount > 40 && c.ExistingView() && c.ExistingView()->isVisible() &&
           c.Graph.Geometry.Plot.Width() > 0 && c.Graph.Geometry.PixelsPerX > 0 && c.Graph.Geometry.View.XMax > 2;
  }
  // The chart is on screen as its lines stand: the mouse maps through the view last drawn.
  static bool Drawn(const TChartModule& c) {
    QApplication::processEvents();
    return c.ExistingView() && c.ExistingView()->isVisible() && !c.Graph.NeedsRender && c.Graph.Geometry.Plot.Width() > 0 &&
           c.Graph.Geometry.View == c.Graph.ViewRect;
  }
  // The cross-hair on the K-line chart as a click on it leaves it (once the chart is laid
  // out with its bars), then moved `steps` bars back with the arrow key.
  static void CrossHairOn(TfrmMain& main, TChartModule& candles, int steps) {
    ASSERT_TRUE(WaitEvents([&] { return LaidOut(candles); }, 15000));
    main.setFocus();
    charts::CrosshairOn = true;
    charts::CrossBar = -1;
    for (int i = 0; i < steps; ++i) Key(main, Qt::Key_Left);
  }
  // Types the text into the wizard the first character opened, and picks the line of `code`.
  static void ChooseInWizard(TfrmMain& main, const std::string& typed, int32_t code) {
    Key(main, typed[0] >= 'A' ? Qt::Key_A + (typed[0] - 'A') : Qt::Key_0 + (typed[0] - '0'), Qt::NoModifier,
        QString(QChar(typed[0])));
    Tfrmkeyboard* wizard = main.KeyboardWizard();
    ASSERT_TRUE(WaitEvents([&] { return wizard->isVisible(); }, 15000));
    EXPECT_EQ(wizard->Edit1()->text().toStdString(), typed.substr(0, 1));
    wizard->Edit1()->setText(QString::fromStdString(typed));
    emit wizard->Edit1()->textEdited(QString::fromStdString(typed));
    const auto& lines = wizard->Model().Lines();
    int row = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].Kind == TWizardEntryKind::Instrument && lines[i].Number == code) row = static_cast<int>(i);
    }
    ASSERT_GE(row, 0) << typed;
    wizard->ListBox1()->setCurrentRow(row);
    emit wizard->ListBox1()->itemActivated(wizard->ListBox1()->item(row));
    EXPECT_FALSE(wizard->isVisible());
  }
};

TEST_F(HotKeysProgramTest, TheWizardOpensAnInstrumentByCodeAndByInitialsAndEscGoesBack) {
  TfrmMain& main = LoggedIn();
  ASSERT_EQ(main.Pages().CurrentCaption(), "实时报价");
  // Typed keys are capitals: an instrument whose code is written in capitals.
  int32_t kCode = -1;
  std::string code;
  for (int32_t i = 0; i < ch::CodeCount && kCode < 0; ++i) {
    code = platform::GbkToUtf8(platform::FixedField(ch::CodeTable[i].Code, 6));
    if (code.size() >= 4 && code[0] >= 'A' && code[0] <= 'Z' && code[1] >= 'A' && code[1] <= 'Z') kCode = i;
  }
  ASSERT_GE(kCode, 0);

  ChooseInWizard(main, code, kCode);
  EXPECT_EQ(ch::CurrentCodeIndex, kCode);
  EXPECT_EQ(main.Pages().CurrentCaption(), "当日走势");
  Key(main, Qt::Key_Escape);
  EXPECT_EQ(main.Pages().CurrentCaption(), "实时报价");

  constexpr int32_t kOther = 3;
  const std::string otherInitials = ch::PinyinInitials(platform::FixedField(ch::CodeTable[kOther].Name, 251));
  ChooseInWizard(main, otherInitials.substr(0, 2), kOther);
  EXPECT_EQ(ch::CurrentCodeIndex, kOther);
  EXPECT_EQ(main.Pages().CurrentCaption(), "当日走势");
  // The intraday chart of the instrument chosen.
  std::vector<TChartModule*> charts;
  ForEachVisibleModule(*main.Pages().CurrentPage, [&](TPageModule& m) {
    if (auto* c = dynamic_cast<TChartModule*>(&m)) charts.push_back(c);
  });
  ASSERT_FALSE(charts.empty());
  EXPECT_EQ(charts.front()->Graph.CodeIndex, kOther);
}

TEST_F(HotKeysProgramTest, PageKeysStepTheQuoteListAndFunctionKeysSwitchPagesAndPeriods) {
  TfrmMain& main = LoggedIn();
  // The quote table's cursor as a click on row 2 leaves it.
  quotetable::TPricesGridModule* grid = nullptr;
  ForEachVisibleModule(*main.Pages().CurrentPage, [&](TPageModule& m) {
    if (!grid) grid = dynamic_cast<quotetable::TPricesGridModule*>(&m);
  });
  ASSERT_NE(grid, nullptr);
  ASSERT_GT(grid->Grid().RowCount(), 3);
  grid->Grid().SetRow(2);
  grid->Grid().GetCurrentCode();
  main.setFocus();
  const int32_t last = grid->Grid().RowCount() - 1;

  Key(main, Qt::Key_PageDown);
  EXPECT_EQ(ch::CurrentCodeIndex, grid->Grid().CodeOfRow(3));
  Key(main, Qt::Key_PageUp);
  Key(main, Qt::Key_PageUp);
  EXPECT_EQ(ch::CurrentCodeIndex, grid->Grid().CodeOfRow(1));
  Key(main, Qt::Key_PageUp);  // before the first row: the last
  EXPECT_EQ(ch::CurrentCodeIndex, grid->Grid().CodeOfRow(last));

  // F5 to the K-line chart, F8 and F7 through the periods, Esc back.
  Key(main, Qt::Key_F5);
  EXPECT_EQ(main.Pages().CurrentCaption(), "K线");
  const int32_t kind = ch::CurrentPeriodKind;
  const int32_t length = ch::CurrentPeriodLength;
  Key(main, Qt::Key_F8);
  EXPECT_NE(std::make_pair(ch::CurrentPeriodKind, ch::CurrentPeriodLength), std::make_pair(kind, length));
  Key(main, Qt::Key_F7);
  Key(main, Qt::Key_F2);
  EXPECT_EQ(main.Pages().CurrentCaption(), "交易统计");
  Key(main, Qt::Key_Escape);
  EXPECT_EQ(main.Pages().CurrentCaption(), "K线");
  Key(main, Qt::Key_Escape);
  EXPECT_EQ(main.Pages().CurrentCaption(), "实时报价");
}

// A page saved while the program started at the day as (0, 1): its period is the day, so
// the period keys step on from the day, on the page and on the K线 page shown after it.
TEST_F(HotKeysProgramTest, ADayPeriodSavedWithALengthStepsAsTheDay) {
  test::AddUserPage(folder_.Path());
  platform::IniFile self(folder_.Path() / "SelfPageInfo.ini");
  self.WriteInteger(test::kUserPage, "KLinePeriodType", 0);
  self.WriteInteger(test::kUserPage, "KLinePeriodDay", 1);
  TfrmMain& main = LoggedIn();
  struct Case {
    const char* then;  // the page the key is pressed on after the user's page
    int key;
    std::pair<int32_t, int32_t> period;  // the period the key steps to
  };
  const Case cases[] = {
      {test::kUserPage, Qt::Key_F8, {1, 1}},  // the week
      {"K线", Qt::Key_F7, {4, 24}},          // before the day: the table's last period
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.then);
    test::PageItem(main, "实时报价")->trigger();
    test::PageItem(main, test::kUserPage)->trigger();
    ASSERT_EQ(main.Pages().CurrentCaption(), test::kUserPage);
    EXPECT_EQ(std::make_pair(ch::CurrentPeriodKind, ch::CurrentPeriodLength), std::make_pair(0, 0));
    test::PageItem(main, c.then)->trigger();
    ASSERT_EQ(main.Pages().CurrentCaption(), c.then);
    main.setFocus();
    Key(main, c.key);
    EXPECT_EQ(std::make_pair(ch::CurrentPeriodKind, ch::CurrentPeriodLength), c.period);
  }
}

// The week and the month chosen by any road (the menu 长周期分析, the tool bar, the chart's
// pop-up): the period keys step on from them, and their bars are those of the week's and
// the month's own files.
TEST_F(HotKeysProgramTest, AWeekOrMonthChosenByAnyRoadStepsOnFromItself) {
  TfrmMain& main = LoggedIn();
  Key(main, Qt::Key_F5);
  ASSERT_EQ(main.Pages().CurrentCaption(), "K线");
  ASSERT_GE(ch::CodeTable[static_cast<size_t>(ch::CurrentCodeIndex)].Kind, 1);  // a future: 1-minute bars follow the month
  ASSERT_LE(ch::CodeTable[static_cast<size_t>(ch::CurrentCodeIndex)].Kind, 10);
  TChartModule* chart = test::ShownMainChart(main);
  ASSERT_NE(chart, nullptr);
  ASSERT_TRUE(test::OpenChartMenu(main, *chart));
  using TPeriod = std::pair<int32_t, int32_t>;
  struct Case {
    const char* item;
    TPeriod chosen, f8, f7;
  };
  const TPeriod day{0, 0}, week{1, 1}, month{2, 2}, minute{5, 30};
  const Case cases[] = {
      {"N139", week, month, day},    {"N140", month, minute, week},  // 长周期分析
      {"TBItem_KLine_Week", week, month, day}, {"TBItem_KLine_Month", month, minute, week},
      {"N31", week, month, day},     {"N32", month, minute, week},   // the chart's 分析周期
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    QAction* item = main.popmnGraph->findChild<QAction*>(c.item);
    if (!item) item = main.findChild<QAction*>(c.item);
    ASSERT_NE(item, nullptr);
    for (const auto& [key, expected] : {std::pair{Qt::Key_F8, c.f8}, std::pair{Qt::Key_F7, c.f7}}) {
      item->trigger();
      EXPECT_EQ(std::make_pair(ch::CurrentPeriodKind, ch::CurrentPeriodLength), c.chosen);
      EXPECT_EQ(ch::BuildBarFilePath(c.chosen.first, ch::CurrentPeriodLength, ch::CurrentCodeIndex).parent_path().filename(),
                c.chosen.first == 1 ? "Week" : "Month");
      main.setFocus();
      Key(main, key);
      EXPECT_EQ(std::make_pair(ch::CurrentPeriodKind, ch::CurrentPeriodLength), expected) << (key == Qt::Key_F8 ? "F8" : "F7");
    }
  }
}

// The quick help (Space) names the page keys of the program's own page list, as the
// keyboard wizard lists them, and the main keyboard's "." starts one where no K-line chart
// takes it for its indicator sets; on the K线 page it steps the sets.
TEST_F(HotKeysProgramTest, TheHelpsPageKeysAreTheWizardsAndTheMainKeyboardsPeriodStartsThem) {
  TfrmMain& main = LoggedIn();
  ASSERT_EQ(main.Pages().CurrentCaption(), "实时报价");
  Key(main, Qt::Key_Space);
  ASSERT_FALSE(main.QuietBoxTexts.empty());
  const std::string help = main.QuietBoxTexts.back();
  EXPECT_NE(help.find("F6 "), std::string::npos) << help;
  std::vector<std::pair<std::string, std::string>> pageKeys;  // ".n", the page
  for (size_t at = 0; at < help.size();) {
    size_t end = help.find("\r\n", at);
    if (end == std::string::npos) end = help.size();
    const std::string line = help.substr(at, end - at);
    at = end + 2;
    if (line.size() < 3 || line[0] != '.' || line[1] < '0' || line[1] > '9') continue;
    const size_t blank = line.find(' ');
    const size_t name = line.find_first_not_of(' ', blank);
    ASSERT_NE(name, std::string::npos) << line;
    pageKeys.emplace_back(line.substr(0, blank), line.substr(name));
  }
  // The default page set: nine pages beside "system".
  ASSERT_EQ(pageKeys.size(), 9u) << help;

  Tfrmkeyboard* wizard = main.KeyboardWizard();
  ASSERT_NE(wizard, nullptr);
  for (const auto& [key, page] : pageKeys) {
    // The main keyboard's "." on the quote page opens the wizard with it.
    Key(main, Qt::Key_Period, Qt::NoModifier, ".");
    ASSERT_TRUE(WaitEvents([&] { return wizard->isVisible(); }, 15000)) << key;
    EXPECT_EQ(wizard->Edit1()->text().toStdString(), ".");
    wizard->Edit1()->setText(QString::fromStdString(key));
    emit wizard->Edit1()->textEdited(QString::fromStdString(key));
    const auto& lines = wizard->Model().Lines();
    const bool listed = std::any_of(lines.begin(), lines.end(), [&](const TWizardLine& l) {
      return l.Kind == TWizardEntryKind::Page && l.PageName == page;
    });
    EXPECT_TRUE(listed) << key << " " << page;
    QTest::keyClick(wizard->Edit1(), Qt::Key_Escape);
    ASSERT_TRUE(WaitEvents([&] { return !wizard->isVisible(); }, 15000)) << key;
    ASSERT_EQ(main.Pages().CurrentCaption(), "实时报价");
  }

  // The K线 page's key, chosen in the wizard, shows it; there "." steps the indicator set.
  const auto kline = std::find_if(pageKeys.begin(), pageKeys.end(), [](const auto& k) { return k.second == "K线"; });
  ASSERT_NE(kline, pageKeys.end());
  Key(main, Qt::Key_Period, Qt::NoModifier, ".");
  ASSERT_TRUE(WaitEvents([&] { return wizard->isVisible(); }, 15000));
  wizard->Edit1()->setText(QString::fromStdString(kline->first));
  emit wizard->Edit1()->textEdited(QString::fromStdString(kline->first));
  const auto& lines = wizard->Model().Lines();
  const auto line = std::find_if(lines.begin(), lines.end(), [](const TWizardLine& l) { return l.PageName == "K线"; });
  ASSERT_NE(line, lines.end());
  const int row = static_cast<int>(line - lines.begin());
  wizard->ListBox1()->setCurrentRow(row);
  emit wizard->ListBox1()->itemActivated(wizard->ListBox1()->item(row));
  ASSERT_EQ(main.Pages().CurrentCaption(), "K线");
  ASSERT_GT(IndicatorSetFiles.size(), 1u);
  const int32_t set = IndicatorSetIndex;
  Key(main, Qt::Key_Period, Qt::NoModifier, ".");
  QApplication::processEvents();
  EXPECT_EQ(IndicatorSetIndex, (set + 1) % static_cast<int32_t>(IndicatorSetFiles.size()));
  EXPECT_FALSE(wizard->isVisible());
}

// A fresh login: the quote table of the page shown has the keyboard, and the instrument
// keys step from its row of the instrument in focus (its first row when it lists none),
// before anything was clicked: F5, then Page Down and Page Up, around the list's ends.
TEST_F(HotKeysProgramTest, AfterAFreshLoginThePageKeysStepTheQuoteTablesRowsAtOnce) {
  TfrmMain& main = LoggedIn();
  ASSERT_EQ(main.Pages().CurrentCaption(), "实时报价");
  quotetable::TPricesGridModule* grid = nullptr;
  ForEachVisibleModule(*main.Pages().CurrentPage, [&](TPageModule& m) {
    if (!grid) grid = dynamic_cast<quotetable::TPricesGridModule*>(&m);
  });
  ASSERT_NE(grid, nullptr);
  const quotetable::TPricesGrid& table = grid->Grid();
  ASSERT_GT(table.RowCount(), 3);
  ASSERT_TRUE(WaitEvents([&] { return grid->View() && grid->View()->hasFocus(); }, 15000));
  const int32_t last = table.RowCount() - 1;
  const int32_t listed = table.RowOfCode(ch::CurrentCodeIndex);
  const int32_t from = listed >= 1 && listed <= last ? listed : 1;

  Key(main, Qt::Key_F5);
  ASSERT_EQ(main.Pages().CurrentCaption(), "K线");
  Key(main, Qt::Key_PageDown);
  EXPECT_EQ(ch::CurrentCodeIndex, table.CodeOfRow(from == last ? 1 : from + 1));
  Key(main, Qt::Key_PageUp);
  EXPECT_EQ(ch::CurrentCodeIndex, table.CodeOfRow(from));
  // From the first row back to the last, and on from the last to the first.
  for (int32_t row = from; row > 1; --row) Key(main, Qt::Key_PageUp);
  ASSERT_EQ(ch::CurrentCodeIndex, table.CodeOfRow(1));
  Key(main, Qt::Key_PageUp);
  EXPECT_EQ(ch::CurrentCodeIndex, table.CodeOfRow(last));
  Key(main, Qt::Key_PageDown);
  EXPECT_EQ(ch::CurrentCodeIndex, table.CodeOfRow(1));
  // The K线 page shows what the keys chose.
  TChartModule* chart = test::ShownMainChart(main);
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(chart->Graph.CodeIndex, table.CodeOfRow(1));
}

// Every road to the K线 page from 系统页面 (whose tables fill the charts' one table of bars
// with their own) draws the K线 page's own bars: the candles and the figures the cross-hair
// reads are the same bars, at once and once the site answered.
TEST_F(HotKeysProgramTest, EveryRoadToTheKLinePageDrawsTheBarsItsCrossHairReads) {
  pagemodules::RegisterPageModules();  // the system panel's page list is a real tab strip
  TfrmMain& main = LoggedIn();
  TMyPanel* system = nullptr;
  for (size_t i = 0; i < main.Pages().Form().ChildCount(); ++i) {
    if (main.Pages().Form().Child(i).Name == "plSystem") system = dynamic_cast<TMyPanel*>(&main.Pages().Form().Child(i));
  }
  ASSERT_NE(system, nullptr);
  pagemodules::TMyTabSet* pageTabs = nullptr;
  ForEachVisibleModule(*system, [&](TPageModule& m) {
    if (!pageTabs) pageTabs = dynamic_cast<pagemodules::TMyTabSet*>(&m);
  });
  ASSERT_NE(pageTabs, nullptr);
  const auto wizard = [&] {
    Key(main, Qt::Key_3, Qt::NoModifier, "3");  // a digit opens the wizard; the line is ".3 K线"
    Tfrmkeyboard* box = main.KeyboardWizard();
    ASSERT_TRUE(WaitEvents([&] { return box->isVisible(); }, 15000));
    box->Edit1()->setText(".3");
    emit box->Edit1()->textEdited(".3");
    const auto& lines = box->Model().Lines();
    int row = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].Kind == TWizardEntryKind::Page && lines[i].PageName == "K线") row = static_cast<int>(i);
    }
    ASSERT_GE(row, 0);
    box->ListBox1()->setCurrentRow(row);
    emit box->ListBox1()->itemActivated(box->ListBox1()->item(row));
  };
  const auto tab = [&] {
    const auto at = std::find(pageTabs->Layout.Tabs.begin(), pageTabs->Layout.Tabs.end(), "K线");
    ASSERT_NE(at, pageTabs->Layout.Tabs.end());
    pageTabs->ClickTab(static_cast<int32_t>(at - pageTabs->Layout.Tabs.begin()));
  };
  const auto menu = [&] { test::PageItem(main, "K线")->trigger(); };
  struct Road {
    const char* name;
    std::function<void()> go;
  };
  const Road roads[] = {{"the keyboard wizard's page line", wizard}, {"the page list's tab", tab}, {"the page menu", menu}};
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    test::PageItem(main, "K线")->trigger();
    TChartModule* chart = test::ShownMainChart(main);
    ASSERT_NE(chart, nullptr);
    ASSERT_TRUE(WaitEvents([&] { return LaidOut(*chart) && chart->Graph.BarCount == ch::ChartBarCount(); }, 15000));
    const int32_t klineBars = ch::ChartBarCount();
    test::PageItem(main, "系统页面")->trigger();
    ASSERT_TRUE(WaitEvents([&] { return ch::ChartBarCount() != klineBars; }, 15000)) << "the system page's bars";
    main.setFocus();
    road.go();
    ASSERT_EQ(main.Pages().CurrentCaption(), "K线");
    // At once: what the candles are drawn from is what the cross-hair reads.
    EXPECT_EQ(chart->Graph.BarCount, ch::ChartBarCount());
    EXPECT_EQ(chart->Graph.Series.GetItem(0).Count(), ch::ChartBarCount());
    ASSERT_TRUE(WaitEvents([&] { return ch::RunningRequestThreadCount() == 0 && ch::PendingRequests.empty(); }, 15000));
    QApplication::processEvents();
    EXPECT_EQ(chart->Graph.BarCount, ch::ChartBarCount());
    EXPECT_EQ(chart->Graph.Series.GetItem(0).Count(), ch::ChartBarCount());
  }
}

// A page of the user's that holds only a quote table: 上一品种 and 下一品种 page the table's
// rows as Page Up and Page Down do there, whether the table had the keyboard or not.
TEST_F(HotKeysProgramTest, TheInstrumentStepsPageAQuoteTableShownAlone) {
  ASSERT_TRUE(InstallDefaultPages(folder_.Path()).Ok);
  constexpr char kTablePage[] = "我的报价";
  platform::IniFile(folder_.Path() / "模块" / "模块.ini").WriteInteger("模块", kTablePage, 10);
  const auto layout = folder_.Path() / "模块" / kTablePage / "1024X768";
  std::filesystem::create_directories(layout);
  std::filesystem::copy_file(folder_.Path() / "模块" / "实时报价" / "1024X768" / "400.ini", layout / "400.ini");
  TfrmMain& main = LoggedIn();
  test::PageItem(main, kTablePage)->trigger();
  ASSERT_EQ(main.Pages().CurrentCaption(), kTablePage);
  quotetable::TPricesGridModule* grid = nullptr;
  ForEachVisibleModule(*main.Pages().CurrentPage, [&](TPageModule& m) {
    if (!grid) grid = dynamic_cast<quotetable::TPricesGridModule*>(&m);
  });
  ASSERT_NE(grid, nullptr);
  ASSERT_TRUE(WaitEvents([&] { return grid->View() && grid->View()->isVisible() && grid->Grid().RowCount() > 40; }, 15000));
  QApplication::processEvents();
  QAction* up = main.findChild<QAction*>("TBItem_Up");
  QAction* down = main.findChild<QAction*>("TBItem_Down");
  ASSERT_TRUE(up && down);
  ASSERT_TRUE(up->isVisible() && up->isEnabled() && down->isVisible() && down->isEnabled());

  // Where the keys take the table from its first row.
  auto start = [&] {
    grid->Grid().SetTopRow(1);
    grid->Grid().SetRow(1);
  };
  auto where = [&] { return std::make_pair(grid->Grid().Row(), grid->Grid().TopRow()); };
  start();
  grid->View()->setFocus();
  Key(main, Qt::Key_PageDown);
  const auto paged = where();
  ASSERT_GT(paged.first, 1);
  Key(main, Qt::Key_PageUp);
  const auto back = where();
  EXPECT_EQ(back.first, 1);

  for (const bool focused : {true, false}) {
    SCOPED_TRACE(focused ? "the table has the keyboard" : "nothing has the keyboard");
    start();
    if (focused) grid->View()->setFocus(); else main.setFocus();
    const int32_t code = ch::CurrentCodeIndex;
    down->trigger();
    EXPECT_EQ(where(), paged);
    EXPECT_TRUE(grid->View()->hasFocus() || grid->View()->isAncestorOf(QApplication::focusWidget()));
    up->trigger();
    EXPECT_EQ(where(), back);
    EXPECT_EQ(ch::CurrentCodeIndex, code);
  }
}

TEST_F(HotKeysProgramTest, TheWheelZoomsTheKLineChartAndTheArrowsMoveItsCursor) {
  // A page of the user's with one K-line chart: the wheel steps any page that holds one.
  test::AddUserPage(folder_.Path());
  TfrmMain& main = LoggedIn();
  test::PageItem(main, test::kUserPage)->trigger();
  ASSERT_EQ(main.Pages().CurrentCaption(), test::kUserPage);
  auto* chart = dynamic_cast<TChartModule*>(&main.Pages().CurrentPage->Child(0));
  ASSERT_NE(chart, nullptr);
  ASSERT_TRUE(WaitEvents([&] { return LaidOut(*chart); }, 15000))
      << chart->Graph.BarCount;
  QApplication::processEvents();
  main.setFocus();

  // One notch up over the chart narrows its view once.
  const charts::TViewRect before = chart->Graph.ViewRect;
  QWidget* view = chart->ExistingView();
  const QPointF at(20, 20);
  QWheelEvent up(at, view->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                 Qt::NoScrollPhase, false);
  QApplication::sendEvent(view, &up);
  const charts::TViewRect after = chart->Graph.ViewRect;
  EXPECT_LT(after.XMax - after.XMin, before.XMax - before.XMin);
  EXPECT_NEAR(static_cast<double>(after.XMin - before.XMin), static_cast<double>(before.XMax - before.XMin) / 10, 0.01);

  // The arrows place the cross-hair and move it bar by bar, never off the bars.
  Key(main, Qt::Key_Left);
  const int32_t placed = charts::CrossBar;
  EXPECT_GE(placed, 0);
  Key(main, Qt::Key_Left);
  EXPECT_EQ(charts::CrossBar, placed - 1);
  for (int i = 0; i < 5; ++i) Key(main, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_GE(ch::ChartCursorBar, 0);
  EXPECT_LT(ch::ChartCursorBar, ch::ChartBarCount());
}

// The K线 page holds the candles and the volume under them; the page has one cross-hair.
// A press moves it one bar, and both charts draw it at that bar.
TEST_F(HotKeysProgramTest, TheArrowsMoveThePagesOneCrossHairOneBarOnEveryChart) {
  TfrmMain& main = LoggedIn();
  Key(main, Qt::Key_F5);
  ASSERT_EQ(main.Pages().CurrentCaption(), "K线");
  std::vector<TChartModule*> charts;
  ForEachVisibleModule(*main.Pages().CurrentPage, [&](TPageModule& m) {
    auto* c = dynamic_cast<TChartModule*>(&m);
    if (c && c->Graph.DispType == charts::kDispKLine && c->Graph.AcceptKeyBoard) charts.push_back(c);
  });
  ASSERT_GE(charts.size(), 2u);
  ASSERT_TRUE(WaitEvents(
      [&] {
        return std::all_of(charts.begin(), charts.end(), [](TChartModule* c) {
          return LaidOut(*c);
        });
      },
      15000));
  QApplication::processEvents();
  main.setFocus();

  charts::CrossBar = -1;  // as at the start: the first press places the cross-hair
  Key(main, Qt::Key_Left);
  const int32_t placed = charts::CrossBar;
  ASSERT_GT(placed, 2);
  for (const bool left : {true, true, false}) {
    const int32_t before = charts::CrossBar;
    Key(main, left ? Qt::Key_Left : Qt::Key_Right);
    EXPECT_EQ(charts::CrossBar, before + (left ? -1 : 1));
    for (TChartModule* c : charts) EXPECT_EQ(c->Graph.LegendBar, charts::CrossBar) << c->Graph.SetName;
  }
}

// The cross-hair on the K线 page when F8 changes the period: it goes with its panel, rather
// than stand where it stood while the panel reads the new period's bar of its number; the
// next arrow key places it again, the panel naming the bar it stands on.
TEST_F(HotKeysProgramTest, APeriodKeyPutsTheCrossHairAndItsPanelAway) {
  TfrmMain& main = LoggedIn();
  Key(main, Qt::Key_F5);
  ASSERT_EQ(main.Pages().CurrentCaption(), "K线");
  TChartModule* candles = nullptr;
  ForEachVisibleModule(*main.Pages().CurrentPage, [&](TPageModule& m) {
    auto* c = dynamic_cast<TChartModule*>(&m);
    if (c && c->Graph.MainPic && c->Graph.DispType == charts::kDispKLine && !candles) candles = c;
  });
  ASSERT_NE(candles, nullptr);
  ASSERT_TRUE(WaitEvents([&] { return LaidOut(*candles); }, 15000));
  main.setFocus();
  charts::CrosshairOn = true;  // as a click on the chart leaves it
  charts::CrossBar = -1;
  auto panel = [&] {
    QApplication::processEvents();
    const charts::TEGHintForm* form = candles->ExistingView()->HintForm();
    return form != nullptr && form->isVisible();
  };
  Key(main, Qt::Key_Left);
  Key(main, Qt::Key_Left);
  ASSERT_TRUE(WaitEvents(panel, 15000)) << "no panel beside the cross-hair";
  EXPECT_TRUE(candles->Graph.CrossVisible);

  const int32_t kind = ch::CurrentPeriodKind;
  Key(main, Qt::Key_F8);
  ASSERT_NE(ch::CurrentPeriodKind, kind);
  EXPECT_TRUE(WaitEvents([&] { return !panel(); }, 15000)) << "the panel stays after the period changed";
  EXPECT_FALSE(candles->Graph.CrossVisible);
  EXPECT_LT(charts::CrossBar, 0);

  // Every chart of the page on the new period's bars, as the user sees them before a key.
  std::vector<TChartModule*> kLineCharts;
  ForEachVisibleModule(*main.Pages().CurrentPage, [&](TPageModule& m) {
    auto* c = dynamic_cast<TChartModule*>(&m);
    if (c && c->Graph.DispType == charts::kDispKLine && c->Graph.AcceptKeyBoard) kLineCharts.push_back(c);
  });
  ASSERT_TRUE(WaitEvents(
      [&] {
        return ch::ChartBarCount() > 2 && std::all_of(kLineCharts.begin(), kLineCharts.end(), [](TChartModule* c) {
                 return c->Graph.BarCount == ch::ChartBarCount() && c->Graph.Geometry.Plot.Width() > 0;
               });
      },
      15000))
      << ch::ChartBarCount() << " bars of the new period";
  Key(main, Qt::Key_Left);
  EXPECT_TRUE(WaitEvents(panel, 15000)) << "no panel after the next arrow key";
  EXPECT_TRUE(candles->Graph.CrossVisible);
  EXPECT_GE(charts::CrossBar, 0);
  charts::CrosshairOn = false;
}

// A click on Tick图's chart turns the cross-hair on; F9 covers the page with the fact sheet,
// and the cross-hair's window goes with the chart, coming back when F9 takes the sheet away.
// Esc takes the sheet away as well, and Esc once more shows 当日走势 again: the cross-hair
// stood on a trade of the tick chart, which names no minute here, so nothing of it stays
// (no row across the chart without its line); the mouse places it on this chart again.
TEST_F(HotKeysProgramTest, TheFactSheetCoversTheCrossHairAndATickChartsCrossHairStaysOnTheTicks) {
  TfrmMain& main = LoggedIn();
  ASSERT_NE(main.FactSheet(), nullptr);
  main.findChild<QAction*>("TBItem_ACM")->trigger();
  ASSERT_EQ(main.Pages().CurrentCaption(), "当日走势");
  main.findChild<QAction*>("TBItem_Tick")->trigger();
  ASSERT_TRUE(charts::TickChartMode);
  TChartModule* chart = test::ShownMainChart(main);
  ASSERT_NE(chart, nullptr);
  charts::TEasyGraphView* view = chart->ExistingView();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(WaitEvents(
      [&] {
        return chart->Graph.Series.Count() > 0 && chart->Graph.Series.GetItem(0).Count() > 20 && Drawn(*chart);
      },
      15000))
      << "no trades on the tick chart";
  const auto panel = [&] {
    QApplication::processEvents();
    const charts::TEGHintForm* form = view->HintForm();
    return form != nullptr && form->isVisible();
  };
  const charts::TChartRect plot = chart->Graph.Geometry.Plot;
  charts::CrosshairOn = false;
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint((plot.Left + plot.Right) / 2, (plot.Top + plot.Bottom) / 2));
  ASSERT_TRUE(charts::CrosshairOn);
  ASSERT_TRUE(WaitEvents(panel, 15000)) << "no window beside the cross-hair";

  Key(main, Qt::Key_F9);
  ASSERT_TRUE(main.FactSheet()->IsShown());
  EXPECT_TRUE(WaitEvents([&] { return !panel(); }, 15000)) << "the cross-hair's window stands over the fact sheet";
  Key(main, Qt::Key_F9);
  ASSERT_FALSE(main.FactSheet()->IsShown());
  EXPECT_TRUE(WaitEvents(panel, 15000)) << "the cross-hair's window did not come back with the chart";

  Key(main, Qt::Key_F9);
  ASSERT_TRUE(main.FactSheet()->IsShown());
  Key(main, Qt::Key_Escape);
  EXPECT_FALSE(main.FactSheet()->IsShown());
  ASSERT_TRUE(charts::TickChartMode) << "Esc from the fact sheet left Tick图";
  EXPECT_TRUE(WaitEvents(panel, 15000)) << "the cross-hair's window did not come back with the chart";
  Key(main, Qt::Key_Escape);
  ASSERT_EQ(main.Pages().CurrentCaption(), "当日走势");
  ASSERT_FALSE(charts::TickChartMode);
  ASSERT_TRUE(WaitEvents(
      [&] {
        return chart->Graph.Series.GetItem(0).Count() > 20 && chart->Graph.AxisEnd > chart->Graph.AxisStart && Drawn(*chart);
      },
      15000))
      << "no minutes on 当日走势";
  const auto whiteRows = [&] {
    QApplication::processEvents();
    const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const charts::TChartRect& g = chart->Graph.Geometry.Plot;
    int rows = 0;
    for (int y = std::max(0, g.Top); y < std::min(shown.height(), g.Bottom); ++y) {
      int white = 0;
      for (int x = std::max(0, g.Left); x < std::min(shown.width(), g.Right); ++x) white += shown.pixel(x, y) == qRgb(255, 255, 255);
      if (white > (g.Right - g.Left) * 9 / 10) ++rows;
    }
    return rows;
  };
  EXPECT_EQ(whiteRows(), 0) << "a row of the tick chart's cross-hair stays across 当日走势";
  EXPECT_FALSE(panel());

  // The mouse over the chart places it there, its row with it. The mouse reads the frame
  // shown: the chart drawn with the minutes that came in the meantime, or the move would
  // land on a bar of the frame before (the window then closes as the new one has no such bar).
  ASSERT_TRUE(WaitEvents([&] { return Drawn(*chart); }, 15000));
  const QPoint over((plot.Left + plot.Right) / 2, (plot.Top + plot.Bottom) / 3);
  QMouseEvent move(QEvent::MouseMove, over, view->mapToGlobal(over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(view, &move);
  EXPECT_EQ(whiteRows(), 1);  // a paint
  EXPECT_TRUE(WaitEvents(panel, 15000)) << "no window beside the cross-hair the mouse placed";
  charts::CrosshairOn = false;
}

// Esc takes away the fact sheet F9 put over a page and leaves that page as F9 found it: on
// every page F9 can cover, and after the keys around it (F9 twice, F9 then a page key, the
// cross-hair on, the keyboard wizard opened over the sheet).
TEST_F(HotKeysProgramTest, EscFromTheFactSheetShowsThePageItCovered) {
  TfrmMain& main = LoggedIn();
  ASSERT_NE(main.FactSheet(), nullptr);
  const auto sheet = [&] { return main.FactSheet()->IsShown(); };
  const auto item = [&](const char* name) { main.findChild<QAction*>(name)->trigger(); };
  struct Page {
    const char* road;
    std::function<void()> show;
    const char* caption;
    bool ticks;
  } pages[] = {
      {"F5", [&] { Key(main, Qt::Key_F5); }, "K线", false},
      {"走势", [&] { item("TBItem_ACM"); }, "当日走势", false},
      {"Tick图", [&] { item("TBItem_ACM"); item("TBItem_Tick"); }, "当日走势", true},
      {"F1", [&] { Key(main, Qt::Key_F1); }, "报表", false},
      {"F2", [&] { Key(main, Qt::Key_F2); }, "交易统计", false},
      {"新闻", [&] { item("TBItem_News"); }, "新闻", false},
  };
  for (const Page& p : pages) {
    SCOPED_TRACE(p.road);
    item("TBItem_Price");
    ASSERT_EQ(main.Pages().CurrentCaption(), "实时报价");
    // An instrument in focus, as a click on a row leaves it: the sheet is of an instrument.
    ch::CurrentCodeIndex = 11;
    p.show();
    ASSERT_EQ(main.Pages().CurrentCaption(), p.caption);
    main.setFocus();
    Key(main, Qt::Key_F9);
    ASSERT_TRUE(sheet());
    Key(main, Qt::Key_Escape);
    EXPECT_FALSE(sheet());
    EXPECT_EQ(main.Pages().CurrentCaption(), p.caption);
    EXPECT_EQ(charts::TickChartMode, p.ticks);
  }

  item("TBItem_Price");
  Key(main, Qt::Key_F5);
  ASSERT_EQ(main.Pages().CurrentCaption(), "K线");
  // F9 twice: no sheet to take away, so Esc is the page's own step back.
  Key(main, Qt::Key_F9);
  Key(main, Qt::Key_F9);
  ASSERT_FALSE(sheet());
  Key(main, Qt::Key_Escape);
  EXPECT_EQ(main.Pages().CurrentCaption(), "实时报价");

  // F9, then a page key: the page shown takes the sheet away; Esc steps back to K线.
  Key(main, Qt::Key_F5);
  Key(main, Qt::Key_F9);
  Key(main, Qt::Key_F5);
  EXPECT_FALSE(sheet());
  ASSERT_EQ(main.Pages().CurrentCaption(), "当日走势");
  Key(main, Qt::Key_Escape);
  EXPECT_EQ(main.Pages().CurrentCaption(), "K线");

  // The cross-hair on: Esc from the sheet leaves it where it stood, its window with it.
  TChartModule* candles = test::ShownMainChart(main);
  ASSERT_NE(candles, nullptr);
  ASSERT_NO_FATAL_FAILURE(CrossHairOn(main, *candles, 2));
  const auto panel = [&] {
    QApplication::processEvents();
    const charts::TEGHintForm* form = candles->ExistingView()->HintForm();
    return form != nullptr && form->isVisible();
  };
  ASSERT_TRUE(WaitEvents(panel, 15000));
  const int32_t bar = charts::CrossBar;
  Key(main, Qt::Key_F9);
  ASSERT_TRUE(sheet());
  Key(main, Qt::Key_Escape);
  EXPECT_FALSE(sheet());
  EXPECT_EQ(main.Pages().CurrentCaption(), "K线");
  EXPECT_TRUE(charts::CrosshairOn);
  EXPECT_EQ(charts::CrossBar, bar);
  EXPECT_TRUE(WaitEvents(panel, 15000)) << "the cross-hair's window did not come back with the chart";
  charts::CrosshairOn = false;

  // The keyboard wizard opened over the sheet: Esc closes the wizard, the next Esc the sheet.
  Key(main, Qt::Key_F9);
  ASSERT_TRUE(sheet());
  Key(main, Qt::Key_6, Qt::NoModifier, "6");
  Tfrmkeyboard* wizard = main.KeyboardWizard();
  ASSERT_TRUE(WaitEvents([&] { return wizard->isVisible(); }, 15000));
  Key(main, Qt::Key_Escape);
  EXPECT_FALSE(wizard->isVisible());
  EXPECT_TRUE(sheet());
  Key(main, Qt::Key_Escape);
  EXPECT_FALSE(sheet());
  EXPECT_EQ(main.Pages().CurrentCaption(), "K线");
}

// The cross-hair on a day of the K线 chart stays on that day when Page Down steps to an
// instrument whose bars come with the site's reply, as it does on one whose bars are at hand.
TEST_F(HotKeysProgramTest, TheCrossHairKeepsItsDayOnTheNextInstrumentWhoseBarsComeLater) {
  TfrmMain& main = LoggedIn();
  Key(main, Qt::Key_F5);
  ASSERT_EQ(main.Pages().CurrentCaption(), "K线");
  TChartModule* candles = test::ShownMainChart(main);
  ASSERT_NE(candles, nullptr);
  ASSERT_NO_FATAL_FAILURE(CrossHairOn(main, *candles, 4));
  ASSERT_TRUE(candles->Graph.CrossVisible);
  const int32_t day = ch::ChartBars[static_cast<size_t>(charts::CrossBar)].TimeKey;
  const auto onDay = [&] {
    return candles->Graph.CrossVisible && charts::CrossBar >= 0 &&
           static_cast<size_t>(charts::CrossBar) < ch::ChartBars.size() &&
           ch::ChartBars[static_cast<size_t>(charts::CrossBar)].TimeKey == day;
  };
  const auto panel = [&] {
    QApplication::processEvents();
    const charts::TEGHintForm* form = candles->ExistingView()->HintForm();
    return form != nullptr && form->isVisible();
  };
  ASSERT_TRUE(WaitEvents(panel, 15000));

  for (const char* step : {"an instrument not shown before", "the instrument shown first, again"}) {
    SCOPED_TRACE(step);
    const int32_t before = ch::CurrentCodeIndex;
    Key(main, step[0] == 'a' ? Qt::Key_PageDown : Qt::Key_PageUp);
    ASSERT_NE(ch::CurrentCodeIndex, before);
    ASSERT_TRUE(WaitEvents(
        [&] {
          return !ch::ChartBars.empty() && ch::ChartBars.back().TimeKey != 0 && candles->Graph.BarCount == ch::ChartBarCount() &&
                 candles->Graph.CodeIndex == ch::CurrentCodeIndex && LaidOut(*candles) && onDay();
        },
        15000))
        << "the cross-hair " << (candles->Graph.CrossVisible ? "stands on another day" : "went");
    EXPECT_TRUE(WaitEvents(panel, 15000)) << "no window beside the cross-hair";
  }
  charts::CrosshairOn = false;
}

// The short periods chosen as a user does, from the chart's menu 分析周期 and with F7/F8:
// the chart's title names the period, and its drawn lines are the period's own.
TEST_F(HotKeysProgramTest, TheChartMenuAndF8ChooseTheShortPeriodsTheTitleNames) {
  TfrmMain& main = LoggedIn();
  Key(main, Qt::Key_F5);
  ASSERT_EQ(main.Pages().CurrentCaption(), "K线");
  // F8 reaches the minute periods only for futures: the page shows one.
  ASSERT_GE(ch::CodeTable[static_cast<size_t>(ch::CurrentCodeIndex)].Kind, 1);
  ASSERT_LE(ch::CodeTable[static_cast<size_t>(ch::CurrentCodeIndex)].Kind, 10);
  TChartModule* chart = test::ShownMainChart(main);
  ASSERT_NE(chart, nullptr);
  const auto title = [&] { return test::ChartTitleText(*chart); };
  const std::string name = charts::InstrumentName(ch::CurrentCodeIndex);

  // A right click on the chart opens its menu; 分析周期 › 3分钟.
  ASSERT_TRUE(test::OpenChartMenu(main, *chart));
  auto* threeMinutes = main.popmnGraph->findChild<QAction*>("N310");
  ASSERT_NE(threeMinutes, nullptr);
  ASSERT_EQ(threeMinutes->text(), "3分钟");
  threeMinutes->trigger();
  EXPECT_EQ(std::make_pair(ch::CurrentPeriodKind, ch::CurrentPeriodLength), std::make_pair(5, 90));
  ASSERT_TRUE(WaitEvents([&] { return chart->Graph.PeriodType == 5 && LaidOut(*chart); }, 15000))
      << chart->Graph.BarCount;
  EXPECT_EQ(title(), name + "  <3分钟线>");
  ASSERT_TRUE(chart->Graph.DrawnLinesFile());
  EXPECT_EQ(chart->Graph.DrawnLinesFile()->filename(), "3.dat");
  EXPECT_EQ(chart->Graph.DrawnLinesFile()->parent_path().filename(), "5");
  QApplication::processEvents();
  qerno::test::SaveScreenshot(main, "kline_three_minutes");

  // F7 steps back to 1 minute and F8 on to 3 minutes again.
  main.setFocus();
  Key(main, Qt::Key_F7);
  EXPECT_EQ(std::make_pair(ch::CurrentPeriodKind, ch::CurrentPeriodLength), std::make_pair(5, 30));
  EXPECT_EQ(title(), name + "  <1分钟线>");
  EXPECT_EQ(chart->Graph.DrawnLinesFile()->filename(), "1.dat");
  Key(main, Qt::Key_F8);
  EXPECT_EQ(std::make_pair(ch::CurrentPeriodKind, ch::CurrentPeriodLength), std::make_pair(5, 90));
  EXPECT_EQ(title(), name + "  <3分钟线>");
  EXPECT_EQ(chart->Graph.DrawnLinesFile()->filename(), "3.dat");
}


// A period key pressed while the chart's bars are still on their way acts at once, and the
// bars asked for before it do not land on the new period's chart: the site answers the
// first request slowly, so that its reply comes after the new period's.
class PeriodKeyWhileBarsArriveTest : public HotKeysProgramTest {
 protected:
  void SetUp() override {
    HotKeysProgramTest::SetUp();
    ch::ResetBuilderState();  // the period of a program just started
  }
  peers::Site19Options SiteOptions() const override {
    peers::Site19Options options = HotKeysProgramTest::SiteOptions();
    options.TrickleIntervalMs = 1;  // a slowed reply takes a few seconds
    return options;
  }
  // Whether the site has read a request of this type, the period kind or length in `arg`.
  bool SiteRead(int16_t type, int32_t peers::TcpRequest::*field, int32_t arg) const {
    for (const auto& seen : site_->TcpRequests()) {
      if (seen.request.Type == type && seen.request.*field == arg) return true;
    }
    return false;
  }
  static bool Quiet() { return ch::RunningRequestThreadCount() == 0 && ch::PendingRequests.empty(); }
  static TChartModule* MainChart(TfrmMain& main) {
    TChartModule* chart = nullptr;
    ForEachVisibleModule(*main.Pages().CurrentPage, [&](TPageModule& m) {
      auto* c = dynamic_cast<TChartModule*>(&m);
      if (!chart && c && c->Graph.MainPic) chart = c;
    });
    return chart;
  }
  static QWidget* ToolButton(TfrmMain& main, const char* name) {
    QAction* item = main.findChild<QAction*>(name);
    for (QToolBar* bar : main.findChildren<QToolBar*>()) {
      if (QWidget* widget = item ? bar->widgetForAction(item) : nullptr) return widget;
    }
    return nullptr;
  }
};

TEST_F(PeriodKeyWhileBarsArriveTest, F8WhileTheBarsOfTheLastPeriodArriveShowsTheNextPeriodsBars) {
  TfrmMain& main = LoggedIn();
  main.resize(1280, 1024);
  // The day bars that the tool bar's K线 asks for come slowly.
  site_->ClearObservations();
  site_->SetTcpFault(peers::TcpFault::kTrickle, ch::ccDayBars);
  QWidget* kline = ToolButton(main, "TBItem_KLine");
  ASSERT_NE(kline, nullptr);
  ASSERT_TRUE(WaitEvents([&] { return kline->isVisible(); }, 5000));
  QTest::mouseClick(kline, Qt::LeftButton);
  ASSERT_EQ(main.Pages().CurrentCaption(), "K线");
  TChartModule* chart = MainChart(main);
  ASSERT_NE(chart, nullptr);
  ASSERT_TRUE(WaitEvents([&] { return SiteRead(ch::ccDayBars, &peers::TcpRequest::SubArg, 0); }, 15000));
  site_->SetTcpFault(peers::TcpFault::kNone);
  ASSERT_GT(ch::RunningRequestThreadCount(), 0u);  // the day bars are on their way

  // The user clicks the chart and presses F8: the week, whose bars come at once.
  QTest::mouseClick(chart->ExistingView(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
  QTest::keyClick(Target(main), Qt::Key_F8);
  EXPECT_EQ(std::make_pair(ch::CurrentPeriodKind, ch::CurrentPeriodLength), std::make_pair(1, 1));
  ASSERT_TRUE(WaitEvents([&] { return SiteRead(ch::ccDayBars, &peers::TcpRequest::SubArg, 1); }, 15000));
  // Both replies in, the slow day bars last.
  ASSERT_TRUE(WaitEvents(Quiet, 60000)) << ch::RunningRequestThreadCount();
  QApplication::processEvents();
  EXPECT_EQ(chart->Graph.PeriodType, 1);
  // Week bars: no two neighbours in one week (the day bars have Monday to Friday).
  const std::vector<ch::TBarRecord> bars = ch::ChartBars;
  ASSERT_GT(bars.size(), 10u);
  const auto week = [](int32_t key) {
    const QDate date(key / 10000, key / 100 % 100, key % 100);
    int year = 0;
    const int number = date.weekNumber(&year);
    return year * 100 + number;
  };
  for (size_t i = 1; i < bars.size(); ++i) {
    ASSERT_NE(week(bars[i - 1].TimeKey), week(bars[i].TimeKey)) << bars[i - 1].TimeKey << " " << bars[i].TimeKey;
  }
  qerno::test::SaveScreenshot(main, "kline_f8_while_bars_arrive");
}

}  // namespace
}  // namespace qerno::mainwin

// The keyboard of the main window against the simulated site: the keyboard wizard opens
// instruments by code and by the initials of their names, and the hot keys and the wheel
// drive the pages, the chart period and the chart cursor.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>

#include "charts/chart_switches.h"
#include "charts/chart_title.h"
#include "e2e/program_fixture.h"
#include "mainwin/pages/chart_module.h"
#include "mainwin/keys/frm_keyboard.h"
#include "mainwin/keys/hot_keys.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/code_search.h"
#include "quotetable/ui/prices_grid_module.h"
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

// The short periods chosen as a user does, from the chart's menu 分析周期 and with F7/F8:
// the chart's title names the period, and its drawn lines are the period's own.
TEST_F(HotKeysProgramTest, TheChartMenuAndF8ChooseTheShortPeriodsTheTitleNames) {
  TfrmMain& main = LoggedIn();
  Key(main, Qt::Key_F5);
  ASSERT_EQ(main.Pages().CurrentCaption(), "K线");
  // F8 reaches the minute periods only for futures: the page shows one.
  ASSERT_GE(ch::CodeTable[static_cast<size_t>(ch::CurrentCodeIndex)].Kind, 1);
  ASSERT_LE(ch::CodeTable[static_cast<size_t>(ch::CurrentCodeIndex)].Kind, 10);
  TChartModule* chart = nullptr;
  ForEachVisibleModule(*main.Pages().CurrentPage, [&](TPageModule& m) {
    auto* c = dynamic_cast<TChartModule*>(&m);
    if (!chart && c && c->Graph.MainPic) chart = c;
  });
  ASSERT_NE(chart, nullptr);
  const auto title = [&] {
    std::string text;
    for (const auto& segment : charts::ChartTitle(chart->Graph, 0xFFFFFF)) text += segment.Text;
    return text;
  };
  const std::string name = charts::InstrumentName(ch::CurrentCodeIndex);

  // A right click on the chart opens its menu; 分析周期 › 3分钟.
  QApplication::processEvents();
  const QRect area = main.PageHostWidget()->rect();
  bool opened = false;
  for (int x = area.left() + 20; x < area.right() && !opened; x += 40) {
    const QPoint at(x, area.top() + area.height() / 4);
    opened = main.PopupModuleAt(at) == chart && main.ModuleRightClick(at, false);
  }
  ASSERT_TRUE(opened);
  emit main.popmnGraph->aboutToShow();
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

}  // namespace
}  // namespace qerno::mainwin

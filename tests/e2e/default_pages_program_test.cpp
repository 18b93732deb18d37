// The default pages a new program folder gets, as a new user meets them: log in to the
// simulated site, press the tool bar's page buttons, choose the periods and the reports,
// and each page draws the data it asked the site for.
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "quote_table_zoom.h"
#include "charts/chart_switches.h"
#include "mainwin/pages/chart_module.h"
#include "mainwin/current_instrument.h"
#include "mainwin/frm_main.h"
#include "mainwin/keys/hot_keys.h"
#include "mainwin/menus/main_menus.h"
#include "mainwin/pages/page_edit.h"
#include "pagemodules/ui/chart_dialogs.h"
#include "pagemodules/news_list.h"
#include "pagemodules/news_memo.h"
#include "pagemodules/ui/form_much_market.h"
#include "pagemodules/ui/register_page_modules.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/store/bar_keys.h"
#include "quotechannel/store/cell_format.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/kline_records.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/sel_files.h"
#include "quotetable/quote_layouts.h"
#include "quotetable/grid_popup_commands.h"
#include "quotetable/prices_grid.h"
#include "quotetable/ui/prices_grid_module.h"
#include "quotetable/ui/prices_grid_view.h"
#include "support/screenshot.h"
#include "support/wait_events.h"

namespace qerno::mainwin {
namespace {

using qerno::test::SaveScreenshot;
using qerno::test::WaitEvents;

// The instrument the default chart pages name in their layouts.
constexpr int32_t kLayoutCode = 11;

QRgb FromBgr(uint32_t bgr) { return qRgb(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

class DefaultPagesTest : public test::ProgramFixture {
 protected:
  // A new program folder (the default pages only), logged in, on the quote page.
  void LogInToANewFolder() {
    TProgram& program = Start();
    main_ = program.Main();
    ASSERT_NE(main_, nullptr);
    ASSERT_TRUE(LogIn(program)) << program.Login()->Model().StatusText();
    ASSERT_EQ(main_->Pages().CurrentCaption(), "实时报价");
  }

  // Presses a button of the extended tool bar as a click does.
  void Press(const char* name) {
    auto* item = main_->findChild<QAction*>(name);
    ASSERT_NE(item, nullptr) << name;
    ASSERT_TRUE(item->isEnabled()) << name;
    item->trigger();
  }

  std::vector<TChartModule*> Charts() {
    std::vector<TChartModule*> charts;
    if (!main_->Pages().CurrentPage) return charts;
    ForEachVisibleModule(*main_->Pages().CurrentPage, [&](TPageModule& m) {
      if (auto* chart = dynamic_cast<TChartModule*>(&m)) charts.push_back(chart);
    });
    return charts;
  }
  // The quote table of the page shown (the first one).
  quotetable::TPricesGridModule* QuoteTableModule() {
    quotetable::TPricesGridModule* module = nullptr;
    ForEachVisibleModule(*main_->Pages().CurrentPage, [&](TPageModule& m) {
      if (!module) module = dynamic_cast<quotetable::TPricesGridModule*>(&m);
    });
    return module;
  }
  TChartModule* MainChart() {
    for (TChartModule* chart : Charts()) {
      if (chart->Graph.MainPic) return chart;
    }
    return nullptr;
  }

  // The requests the site received (type/code/reply bytes), for the failure messages.
  std::string RequestsText() const {
    std::string text;
    for (const peers::ReceivedTcpRequest& r : site_->TcpRequests()) {
      text += std::to_string(r.request.Type) + "/" + std::to_string(r.request.Code) + "/" +
              std::to_string(r.replyBytes) + " ";
    }
    return text;
  }
  static std::string PointsText(TChartModule& chart) {
    const int lines = chart.Graph.Series.Count();
    return std::to_string(lines) + " lines, " + std::to_string(lines ? chart.Graph.Series.GetItem(0).Count() : 0) +
           " points";
  }

  bool SiteWasAsked(int type, int32_t code) const {
    const auto requests = site_->TcpRequests();
    return std::any_of(requests.begin(), requests.end(), [&](const peers::ReceivedTcpRequest& r) {
      return r.request.Type == type && r.request.Code == code;
    });
  }

  // Pixels of the given colours inside the chart's plot, as the screen shows it.
  static int PlotPixels(TChartModule& chart, std::initializer_list<QRgb> colours) {
    if (!chart.ExistingView()) return 0;
    const QImage& frame = chart.ExistingView()->Frame();
    const charts::TChartGeometry& g = chart.Graph.Geometry;
    int count = 0;
    for (int y = std::max(0, g.Plot.Top); y < std::min(frame.height(), g.Plot.Bottom); ++y) {
      for (int x = std::max(0, g.Plot.Left); x < std::min(frame.width(), g.Plot.Right); ++x) {
        const QRgb pixel = frame.pixel(x, y);
        count += std::find(colours.begin(), colours.end(), pixel) != colours.end();
      }
    }
    return count;
  }
  static int CandlePixels(TChartModule& chart) {
    return PlotPixels(chart, {FromBgr(channel::KYan), FromBgr(channel::KYin)});
  }

  // The K-line page's main chart holds at least `bars` bars of the period, its candles
  // are on screen, and the volume chart computed its columns over the same bars.
  ::testing::AssertionResult KLinePageDraws(int kind, int bars) {
    TChartModule* chart = MainChart();
    if (!chart) return ::testing::AssertionFailure() << "no main chart on " << main_->Pages().CurrentCaption();
    const bool drawn = WaitEvents(
        [&] {
          return chart->Graph.PeriodType == kind && chart->Graph.BarCount >= bars &&
                 chart->Graph.BarCount == channel::ChartBarCount() && chart->ExistingView() &&
                 chart->ExistingView()->isVisible() && CandlePixels(*chart) > 20;
        },
        10000);
    if (!drawn) {
      return ::testing::AssertionFailure() << "period " << int{chart->Graph.PeriodType} << " bars "
                                           << chart->Graph.BarCount << " of " << channel::ChartBarCount()
                                           << " candle pixels " << CandlePixels(*chart) << "; requests "
                                           << RequestsText();
    }
    for (TChartModule* other : Charts()) {
      if (other == chart || other->Graph.DispType != charts::kDispKLine) continue;
      if (other->Graph.Series.Count() == 0 || other->Graph.Series.GetItem(0).Count() != chart->Graph.BarCount) {
        return ::testing::AssertionFailure() << "the chart below the candles has no line over the bars";
      }
    }
    return ::testing::AssertionSuccess();
  }

  TfrmMain* main_ = nullptr;
};

TEST_F(DefaultPagesTest, TheToolBarsKLineDrawsTheDailyBarsOfTheInstrumentItShows) {
  ASSERT_NO_FATAL_FAILURE(LogInToANewFolder());
  TfrmMain& main = *main_;
  site_->ClearObservations();

  Press("TBItem_KLine");
  EXPECT_EQ(main.Pages().CurrentCaption(), "K线");
  // The page's chart shows its own instrument, which becomes the one in focus: the site
  // is asked for its day bars and the reply is kept for it.
  EXPECT_EQ(channel::CurrentCodeIndex, kLayoutCode);
  EXPECT_TRUE(KLinePageDraws(0, 100));
  EXPECT_TRUE(SiteWasAsked(channel::ccDayBars, kLayoutCode));
  EXPECT_EQ(MainChart()->Graph.CodeIndex, kLayoutCode);
  bool dayFile = false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.Path())) {
    dayFile = dayFile || (entry.is_regular_file() && entry.path().parent_path().filename() == "Day" &&
                          entry.file_size() > 0);
  }
  EXPECT_TRUE(dayFile);
  ASSERT_TRUE(SaveScreenshot(main, "default_kline_page"));
}

// The menu 页面 switches as the tool bar does: the K-line pages it lists ask for their
// bars and draw them.
TEST_F(DefaultPagesTest, ThePageMenusKLinePagesDrawTheirBars) {
  ASSERT_NO_FATAL_FAILURE(LogInToANewFolder());
  for (const char* page : {"完全K线", "K线"}) {
    SCOPED_TRACE(page);
    QAction* item = test::PageItem(*main_, page);
    ASSERT_NE(item, nullptr);
    site_->ClearObservations();
    item->trigger();
    EXPECT_EQ(main_->Pages().CurrentCaption(), page);
    EXPECT_TRUE(KLinePageDraws(0, 100));
    EXPECT_TRUE(SiteWasAsked(channel::ccDayBars, channel::CurrentCodeIndex));
  }
}

// The tool bar follows the page: no instrument steps over a list or the news, the
// automatic paging only over the quote tables, no refresh on the news page; 放大, 缩小
// and 刷新 are off where they have nothing to act on, never there doing nothing.
TEST_F(DefaultPagesTest, TheToolBarShowsTheItemsOfThePageShown) {
  ASSERT_NO_FATAL_FAILURE(LogInToANewFolder());
  const auto shown = [&](const char* name) {
    QAction* item = main_->Menus().Item(name);
    return item && item->isVisible();
  };
  const auto enabled = [&](const char* name) {
    QAction* item = main_->Menus().Item(name);
    return item && item->isEnabled();
  };
  struct Case {
    const char* page;
    bool steps, autoPage, refresh, zoomActs, refreshActs;
  } cases[] = {{"实时报价", false, true, true, true, true},   {"K线", true, false, true, true, true},
               {"当日走势", true, false, true, false, true},  {"报表", false, false, true, false, false},
               {"新闻", false, false, false, true, false},    {"交易统计", true, false, true, false, false},
               {"完全K线", true, false, true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    QAction* item = test::PageItem(*main_, c.page);
    ASSERT_NE(item, nullptr);
    item->trigger();
    ASSERT_EQ(main_->Pages().CurrentCaption(), c.page);
    EXPECT_EQ(shown("TBItem_Up"), c.steps);
    EXPECT_EQ(shown("TBItem_Down"), c.steps);
    EXPECT_EQ(shown("TBItem_AutoPage"), c.autoPage);
    EXPECT_EQ(shown("TBItem_Refurbish"), c.refresh);
    EXPECT_EQ(enabled("TBItem_Big"), c.zoomActs);
    EXPECT_EQ(enabled("TBItem_Small"), c.zoomActs);
    EXPECT_EQ(enabled("TBItem_Refurbish"), c.refreshActs);
  }
}

// The quote page shown again from another page, nothing holding the keyboard: 放大, 缩小
// and 刷新 of the tool bar act on its table all the same.
TEST_F(DefaultPagesTest, TheToolBarActsOnTheQuoteTableWhenNothingHasTheKeyboard) {
  ASSERT_NO_FATAL_FAILURE(LogInToANewFolder());
  quotetable::TPricesGridModule* module = QuoteTableModule();
  ASSERT_TRUE(module && module->View());
  quotetable::TPricesGrid& grid = module->Grid();
  ASSERT_TRUE(WaitEvents([&] { return grid.RowCount() > 5 && !grid.Cells(0, 1).empty(); }, 15000));
  main_->show();
  main_->activateWindow();
  ASSERT_TRUE(WaitEvents([&] { return main_->isActiveWindow(); }, 5000));
  Press("TBItem_KLine");
  Press("TBItem_Price");
  if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
  const int32_t size = grid.Font.Size;
  Press("TBItem_Big");
  EXPECT_EQ(grid.Font.Size, size + 1);
  Press("TBItem_Small");
  EXPECT_EQ(grid.Font.Size, size);
  // 刷新 reads the table's rows anew: a name wiped from a row comes back.
  const std::string name = grid.Cells(0, 1);
  grid.SetCells(0, 1, "");
  if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
  Press("TBItem_Refurbish");
  EXPECT_EQ(grid.Cells(0, 1), name);
}

// 选项 › 隐藏详细报价面板 hides the label boards of every page, the charts and lists beside them
// taking their room, and shows them again; its check mark is the same on every page, and a
// program started again keeps the choice.
TEST_F(DefaultPagesTest, HidingTheDetailPanelsHidesTheLabelBoardsOfEveryPageAndIsKept) {
  pagemodules::RegisterPageModules();
  ASSERT_NO_FATAL_FAILURE(LogInToANewFolder());
  const auto shownOfKind = [&](int kind) {
    int count = 0;
    ForEachVisibleModule(*main_->Pages().CurrentPage, [&](TPageModule& m) { count += m.Kind() == kind && m.Visible; });
    return count;
  };
  const auto chartWidth = [&] {
    QApplication::processEvents();
    TChartModule* chart = MainChart();
    return chart && chart->ExistingView() && chart->ExistingView()->isVisible() ? chart->ExistingView()->width() : 0;
  };
  const auto item = [&] { return main_->findChild<QAction*>("TBItem_NoShowXXBJ"); };
  const auto stored = [] {
    return platform::IniFile(platform::AppPath("SiteInfo.ini")).ReadBool("System", "NoShowXXBJ", false);
  };
  ASSERT_NE(item(), nullptr);
  EXPECT_FALSE(item()->isChecked());
  Press("TBItem_KLine");
  ASSERT_EQ(shownOfKind(kKindLabelGraph), 1);
  const int beside = chartWidth();
  ASSERT_GT(beside, 0);

  item()->trigger();
  EXPECT_TRUE(item()->isChecked());
  EXPECT_TRUE(stored());
  EXPECT_EQ(shownOfKind(kKindLabelGraph), 0);
  EXPECT_GT(chartWidth(), beside) << "the K线 chart does not take the board's room";
  EXPECT_TRUE(KLinePageDraws(0, 2));
  Press("TBItem_ACM");
  EXPECT_EQ(shownOfKind(kKindLabelGraph), 0);
  EXPECT_EQ(shownOfKind(kKindAcceptList), 1) << "the tick list went with the board";
  for (const char* page : {"TBItem_News", "TBItem_Price"}) {
    Press(page);
    EXPECT_TRUE(item()->isChecked()) << page;
  }

  item()->trigger();  // on 实时报价
  EXPECT_FALSE(item()->isChecked());
  EXPECT_FALSE(stored());
  Press("TBItem_KLine");
  EXPECT_EQ(shownOfKind(kKindLabelGraph), 1);
  EXPECT_EQ(chartWidth(), beside);
  Press("TBItem_ACM");
  EXPECT_EQ(shownOfKind(kKindLabelGraph), 1);

  item()->trigger();
  program_.reset();
  ASSERT_NO_FATAL_FAILURE(LogInToANewFolder());
  EXPECT_TRUE(item()->isChecked());
  Press("TBItem_KLine");
  EXPECT_EQ(shownOfKind(kKindLabelGraph), 0);
  EXPECT_GT(chartWidth(), beside);
}

// A sort the user chose on 实时报价, by a click on 最新价's header, and the row he then
// clicked: 放大, 缩小 and 刷新 of the tool bar and another page with Esc back keep the order
// and the row on its instrument; F6 shows his own list on that instrument's row. The ticket
// and the quick keys follow that instrument, never another one without a click.
TEST_F(DefaultPagesTest, TheQuoteTablesSortAndChosenRowStayThroughZoomPagesAndF6) {
  // A list of 30 instruments (a table sorts up to 100 rows), and the own list, which holds
  // them in the opposite order.
  channel::TQuoteTableLayout list = quotetable::NewBlockLayout();
  channel::TQuoteTableLayout own = quotetable::NewBlockLayout();
  for (int32_t code = 1; code <= 30; ++code) {
    list.RowOfCode[code] = code;
    own.RowOfCode[code] = 31 - code;
  }
  ASSERT_TRUE(channel::SaveSelFile("Config.dat", list));
  ASSERT_TRUE(channel::SaveSelFile("0.自选.Sel", own));
  pagemodules::RegisterPageModules();  // the page's block strip, which F6 chooses the list on
  ASSERT_NO_FATAL_FAILURE(LogInToANewFolder());
  quotetable::TPricesGridModule* module = QuoteTableModule();
  ASSERT_TRUE(module && module->View());
  quotetable::TPricesGrid& grid = module->Grid();
  const int32_t last = grid.Layout().ColumnOfField[channel::kFieldLast] - 1;
  ASSERT_GT(last, 0);
  // Every row's price, as the site sends it for the rows on screen.
  ASSERT_TRUE(WaitEvents(
      [&] {
        if (grid.RowCount() != 31) return false;
        for (int32_t r = 1; r < grid.RowCount(); ++r) {
          if (grid.Cells(last, r).empty() || grid.Cells(last, r) == "-") return false;
        }
        return true;
      },
      15000));
  main_->show();
  main_->activateWindow();
  QApplication::processEvents();
  quotetable::TPricesGridView* view = module->View();
  const auto click = [&](int32_t col, int32_t row) {
    const quotetable::TRect cell = grid.CellRect(col, row);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(cell.Left + 5, cell.Top + 5));
    QApplication::processEvents();
  };
  const auto order = [&] {
    std::vector<int32_t> codes;
    for (int32_t r = 1; r < grid.RowCount(); ++r) codes.push_back(grid.CodeOfRow(r));
    return codes;
  };
  const std::vector<int32_t> stored = order();
  click(last, 0);
  click(last, 0);  // descending
  const std::vector<int32_t> sorted = order();
  ASSERT_NE(sorted, stored) << "the header clicks did not sort";
  click(0, 3);
  const int32_t chosen = grid.CodeOfRow(3);
  ASSERT_EQ(channel::CurrentCodeIndex, chosen);

  struct Step {
    const char* what;
    std::function<void()> act;
  } steps[] = {
      {"放大", [&] { Press("TBItem_Big"); }},
      {"缩小", [&] { Press("TBItem_Small"); }},
      {"刷新", [&] { Press("TBItem_Refurbish"); }},
      {"K线 and Esc back", [&] {
         Press("TBItem_KLine");
         main_->PerformKey(vkEscape);
         ASSERT_EQ(main_->Pages().CurrentCaption(), "实时报价");
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    QApplication::processEvents();
    EXPECT_EQ(order(), sorted);
    EXPECT_EQ(grid.CodeOfRow(grid.Row()), chosen) << "row " << grid.Row();
    EXPECT_EQ(channel::CurrentCodeIndex, chosen);
  }
  // A key is not taken while a data request holds the channel; the user presses it again.
  ASSERT_TRUE(WaitEvents([] { return !channel::TcpRequestBusy.load(); }, 15000));
  main_->PerformKey(vkF6);
  ASSERT_EQ(grid.LayoutFile, "0.自选.Sel");
  EXPECT_EQ(grid.CodeOfRow(grid.Row()), chosen) << "row " << grid.Row() << " of the own list";
  EXPECT_EQ(channel::CurrentCodeIndex, chosen);
  // The page keys step from there through the rows as the table shows them.
  const int32_t next = grid.CodeOfRow(grid.Row() % (grid.RowCount() - 1) + 1);
  Press("TBItem_KLine");
  ASSERT_TRUE(WaitEvents([] { return !channel::TcpRequestBusy.load(); }, 15000));
  main_->PerformKey(vkNext);
  EXPECT_EQ(channel::CurrentCodeIndex, next);
}

// The program started, and started again on its folder: the quote page opens at the top of
// its table, on the row of the instrument in focus (the default charts' instrument, in the
// eleventh row), which is on screen.
TEST_F(DefaultPagesTest, TheQuoteTableOpensAtItsTopOnTheRowInFocusAtEveryStart) {
  pagemodules::RegisterPageModules();
  for (const char* start : {"first start", "started again"}) {
    SCOPED_TRACE(start);
    program_.reset();
    ASSERT_NO_FATAL_FAILURE(LogInToANewFolder());
    main_->show();
    QApplication::processEvents();
    quotetable::TPricesGridModule* module = QuoteTableModule();
    ASSERT_TRUE(module && module->View());
    quotetable::TPricesGrid& grid = module->Grid();
    ASSERT_TRUE(channel::IsValidCodeIndex(channel::CurrentCodeIndex));
    const int32_t row = grid.RowOfCode(channel::CurrentCodeIndex);
    ASSERT_GT(row, 1);
    EXPECT_EQ(grid.Row(), row);
    EXPECT_EQ(grid.TopRow(), 1);
    EXPECT_LT(row, grid.TopRow() + grid.VisibleRowCount());
  }
}

// 放大 and 缩小 on the news page step the font of its headline list and news text, as the
// "=" and "-" keys do there; the sizes stay within their bounds.
TEST_F(DefaultPagesTest, TheToolBarsZoomStepsTheNewsPagesFonts) {
  ASSERT_NO_FATAL_FAILURE(LogInToANewFolder());
  Press("TBItem_News");
  ASSERT_EQ(main_->Pages().CurrentCaption(), "新闻");
  std::vector<TLayoutModule*> news;
  ForEachVisibleModule(*main_->Pages().CurrentPage, [&](TPageModule& m) {
    if (m.Kind() == kKindNewsList || m.Kind() == kKindNewsMemo) news.push_back(dynamic_cast<TLayoutModule*>(&m));
  });
  ASSERT_EQ(news.size(), 2u);
  ASSERT_TRUE(news[0] && news[1]);
  const auto size = [](TLayoutModule* m) {
    // The modules of this program read their size from their layout; the drawn ones keep
    // their own, stepped the same way.
    if (auto* list = dynamic_cast<pagemodules::TNewsList*>(m)) return list->FontSize;
    if (auto* text = dynamic_cast<pagemodules::TNewsMemo*>(m)) return text->FontSize;
    return m->Layout.Settings.ReadInteger("FontSize", 0);
  };
  const auto sizes = [&] { return std::to_string(size(news[0])) + "/" + std::to_string(size(news[1])); };
  Press("TBItem_Big");
  const int32_t list = size(news[0]), text = size(news[1]);
  const auto expect = [&](int step) { return std::to_string(list + step) + "/" + std::to_string(text + step); };
  Press("TBItem_Big");
  EXPECT_EQ(sizes(), expect(1));
  Press("TBItem_Small");
  EXPECT_EQ(sizes(), expect(0));
  QTest::keyClick(main_, Qt::Key_Minus);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(sizes(), expect(-1));
  QTest::keyClick(main_, Qt::Key_Equal);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(sizes(), expect(0));
  for (int i = 0; i < 100; ++i) Press("TBItem_Small");
  EXPECT_EQ(sizes(), std::to_string(kMinNewsFontSize) + "/" + std::to_string(kMinNewsFontSize));
}

TEST_F(DefaultPagesTest, EveryPeriodOfTheKLinePageDrawsItsBars) {
  ASSERT_NO_FATAL_FAILURE(LogInToANewFolder());
  Press("TBItem_KLine");
  ASSERT_TRUE(KLinePageDraws(0, 100));

  // The periods of the chart's menu 分析周期 (each item runs the period command with its
  // tag); each is drawn from what the site sends for it: day bars rolled up into weeks,
  // months, seasons and years, 5-minute bars rolled up, one-minute bars.
  struct Period {
    const char* caption;
    int tag;
    int kind;
    int bars;
  };
  const Period periods[] = {
      // The site's 120 day bars span about 24 weeks: at least 6 months and 2 seasons
      // whatever the date, a third season only on some dates.
      {"周线", 1, 1, 20},     {"月线", 2, 2, 6},      {"季线", 7, 7, 2},      {"年线", 6, 6, 1},
      {"5分钟", 11, 4, 50},   {"15分钟", 13, 4, 20},  {"60分钟", 22, 4, 5},   {"120分钟", 34, 4, 3},
      {"1分钟", 30, 5, 50},   {"3分钟", 31, 5, 20},   {"日线", 0, 0, 100},
  };
  for (const Period& p : periods) {
    SCOPED_TRACE(p.caption);
    main_->Menus().PeriodCommand(p.tag);
    EXPECT_EQ(main_->Pages().CurrentCaption(), "K线");
    EXPECT_EQ(channel::CurrentPeriodKind, p.kind);
    EXPECT_TRUE(KLinePageDraws(p.kind, p.bars));
    SaveScreenshot(*main_, QString("default_kline_period_%1").arg(p.tag));
  }
}

// The 3-, 10- and 15-minute charts, chosen from the menu, hold whole bars from each
// session's open: every bar starts on the period's grid counted from 09:00 (the opens at
// 09:30, 13:00, 13:30 and 21:00 lie on it) and holds the N minutes it names, as the site's
// minute records count them. Only the chart's oldest bar may be cut, by the bars it asked
// for.
TEST_F(DefaultPagesTest, ShortPeriodBarsAreWholeFromEachSessionsOpen) {
  ASSERT_NO_FATAL_FAILURE(LogInToANewFolder());
  Press("TBItem_KLine");
  ASSERT_TRUE(KLinePageDraws(0, 100));
  const int32_t code = channel::CurrentCodeIndex;
  ASSERT_TRUE(channel::IsValidCodeIndex(code));
  peers::TcpRequest minuteRecords{};
  minuteRecords.Type = channel::ccTradeData;
  minuteRecords.Code = code;
  const peers::Bytes bytes = site_->BuildTcpReply(minuteRecords, {});
  const auto day = channel::RecordsFromBytes<channel::TTickRecord>(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  ASSERT_FALSE(day.empty());
  // The day's volume at the end of a minute.
  const auto volumeAtEndOf = [&](int minute) {
    int32_t volume = 0;
    for (const channel::TTickRecord& r : day) {
      if (r.AxisMinute <= minute) volume = r.TickVolume;
    }
    return volume;
  };

  struct Period {
    const char* caption;
    int tag, kind, minutes;
  } const periods[] = {{"3分钟", 31, 5, 3}, {"10分钟", 12, 4, 10}, {"15分钟", 13, 4, 15}};
  for (const Period& p : periods) {
    SCOPED_TRACE(p.caption);
    main_->Menus().PeriodCommand(p.tag);
    ASSERT_TRUE(KLinePageDraws(p.kind, 20));
    int today = 0;
    for (size_t i = 1; i < channel::ChartBars.size(); ++i) {
      const channel::TBarRecord& bar = channel::ChartBars[i];
      const auto at = channel::BarKeyMinute(bar.TimeKey);
      ASSERT_TRUE(at) << bar.TimeKey;
      const std::string time = channel::BarKeyText(bar.TimeKey, 30);
      EXPECT_EQ((at->TradeMinute - 240) % p.minutes, 0) << time;
      if (at->Day != 20261214) continue;
      ++today;
      EXPECT_EQ(bar.BarVolume, volumeAtEndOf(at->TradeMinute + p.minutes - 1) - volumeAtEndOf(at->TradeMinute - 1))
          << time;
    }
    EXPECT_GE(today, 10);
    SaveScreenshot(*main_, QString("default_kline_whole_%1").arg(p.minutes));
  }
}

TEST_F(DefaultPagesTest, TheAmericanLineButtonDrawsTheBarsAsOhlcAndKLineTakesTheCandlesBack) {
  ASSERT_NO_FATAL_FAILURE(LogInToANewFolder());
  Press("TBItem_USAKLine");
  ASSERT_EQ(main_->Pages().CurrentCaption(), "K线");
  TChartModule* chart = MainChart();
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(chart->Layout.Settings.ReadString("ZBNAME", ""), "美国线");
  // The bars: one open-high-low-close mark per bar, in the rising and falling colours.
  ASSERT_TRUE(WaitEvents(
      [&] {
        return chart->Graph.BarCount >= 100 && chart->Graph.Series.Count() > 0 &&
               chart->Graph.Series.GetItem(0).Count() == chart->Graph.BarCount && chart->ExistingView() &&
               CandlePixels(*chart) > 200;
      },
      10000))
      << chart->Graph.BarCount << " bars, " << CandlePixels(*chart) << " pixels of the bars";
  ASSERT_TRUE(SaveScreenshot(*main_, "default_american_line_page"));

  Press("TBItem_KLine");
  EXPECT_EQ(chart->Layout.Settings.ReadString("ZBNAME", ""), "K线");
  EXPECT_TRUE(KLinePageDraws(0, 100));
}

TEST_F(DefaultPagesTest, TheIntradayAndTickButtonsDrawTheInstrumentsDay) {
  ASSERT_NO_FATAL_FAILURE(LogInToANewFolder());
  site_->ClearObservations();
  Press("TBItem_ACM");
  ASSERT_EQ(main_->Pages().CurrentCaption(), "当日走势");
  std::vector<TChartModule*> charts = Charts();
  ASSERT_FALSE(charts.empty());
  TChartModule* price = nullptr;
  for (TChartModule* chart : charts) {
    if (chart->Graph.DispType == charts::kDispIntradayPrice) price = chart;
  }
  ASSERT_NE(price, nullptr);
  const int32_t code = price->Graph.CodeIndex;
  EXPECT_EQ(code, kLayoutCode);
  EXPECT_EQ(channel::CurrentCodeIndex, code);
  // The minutes of the day, asked for and drawn as a line.
  EXPECT_TRUE(WaitEvents(
      [&] { return price->Graph.Series.Count() > 0 && price->Graph.Series.GetItem(0).Count() > 10; }, 10000))
      << PointsText(*price) << "; requests " << RequestsText();
  EXPECT_TRUE(SiteWasAsked(channel::ccMinuteTradeData, code) || SiteWasAsked(channel::ccTradeData, code));
  // Each minute of the day stands at an axis minute of its own, the afternoon's after the
  // morning's: minutes that came collapsed over the midday break already would all land on
  // the break's start, and the afternoon would show as one flat line.
  const auto minutes = channel::RecordsFromBytes<channel::TTickRecord>(channel::IntradayRecords);
  ASSERT_GT(minutes.size(), 200u);
  for (size_t i = 1; i < minutes.size(); ++i) {
    ASSERT_GT(minutes[i].AxisMinute, minutes[i - 1].AxisMinute) << "record " << i;
  }
  ASSERT_TRUE(SaveScreenshot(*main_, "default_intraday_page"));

  // Tick图: the same page shows the instrument's trades one by one.
  site_->ClearObservations();
  Press("TBItem_Tick");
  EXPECT_EQ(main_->Pages().CurrentCaption(), "当日走势");
  EXPECT_TRUE(charts::TickChartMode);
  EXPECT_TRUE(channel::TickChartMode);
  EXPECT_TRUE(WaitEvents([&] { return SiteWasAsked(channel::ccTradeData, code); }, 15000));
  // The trades stand one after another, the last window of them shown (the whole day's
  // minutes drawn before are more than that).
  const auto tradesDrawn = [&] {
    if (price->Graph.Series.Count() == 0) return false;
    const charts::TPoints& line = price->Graph.Series.GetItem(0);
    return line.Count() > 10 && line.Count() <= charts::TradeTrendWindow &&
           line.GetPoint(2).X == line.GetPoint(1).X + 1;
  };
  EXPECT_TRUE(WaitEvents(tradesDrawn, 10000)) << PointsText(*price) << "; requests " << RequestsText();
  // One point per trade, in the order of the trades, each at a trade's price near the
  // instrument's last price (never a field of another record read as one).
  const double last = channel::QuoteTable[static_cast<size_t>(code)].Last;
  ASSERT_GT(last, 0);
  const charts::TPoints& ticks = price->Graph.Series.GetItem(0);
  for (int i = 1; i < ticks.Count(); ++i) {
    const charts::TChartPoint& point = ticks.GetPoint(i);
    ASSERT_EQ(point.X, ticks.GetPoint(1).X + i - 1) << "point " << i;
    ASSERT_TRUE(point.Value > 0.9 * last && point.Value < 1.1 * last)
        << "point " << i << " is " << point.Value << ", last " << last;
  }
  ASSERT_TRUE(SaveScreenshot(*main_, "default_tick_page"));
}

TEST_F(DefaultPagesTest, TheReportPageListsTheBarsAndTradesOfEachReport) {
  ASSERT_NO_FATAL_FAILURE(LogInToANewFolder());
  Press("TBItem_KLine");
  ASSERT_TRUE(KLinePageDraws(0, 100));
  // F1 on the K-line page: the report of the instrument in focus.
  QWidget* target = QApplication::focusWidget() && QApplication::focusWidget()->window() == main_
                        ? QApplication::focusWidget()
                        : static_cast<QWidget*>(main_);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_F1, Qt::NoModifier);
  QApplication::sendEvent(target, &release);
  ASSERT_EQ(main_->Pages().CurrentCaption(), "报表");
  quotetable::TPricesGridModule* table = nullptr;
  ForEachVisibleModule(*main_->Pages().CurrentPage, [&](TPageModule& m) {
    if (auto* grid = dynamic_cast<quotetable::TPricesGridModule*>(&m)) table = grid;
  });
  ASSERT_NE(table, nullptr);
  quotetable::TPricesGrid& grid = table->Grid();

  // The reports of the list's menu (each item runs the list report with its tag and
  // group): every one asks the site and lists what came back.
  struct Report {
    const char* caption;
    int tag;
    int group;
    int request;
    int rows;
  };
  const Report reports[] = {
      {"日K线报表", quotetable::kReportDayBars, 0, channel::ccDayBars, 20},
      {"5分钟报表", quotetable::kReportMinuteBars, 1, channel::ccMinuteKLines, 20},
      {"30分钟报表", quotetable::kReportMinuteBars, 6, channel::ccMinuteKLines, 5},
      {"成交明细", quotetable::kReportTrades, 1, channel::ccTradeData, 20},
      {"1分钟成交明细", quotetable::kReportMinuteTrades, 1, channel::ccMinuteTradeData, 20},
  };
  for (const Report& r : reports) {
    SCOPED_TRACE(r.caption);
    site_->ClearObservations();
    quotetable::ShowListReport(grid, r.tag, r.group);
    main_->RefreshPage();
    EXPECT_EQ(grid.Mode, r.tag);
    EXPECT_TRUE(WaitEvents([&] { return SiteWasAsked(r.request, kLayoutCode); }, 15000));
    EXPECT_TRUE(WaitEvents([&] { return grid.RowCount() - grid.FixedRows() >= r.rows && !grid.Cells(0, 1).empty(); }, 10000))
        << grid.RowCount() << " rows";
    SaveScreenshot(*main_, QString("default_report_%1_%2").arg(r.tag).arg(r.group));
    if (r.tag == quotetable::kReportDayBars) {
      // 时间: each day as year-month-day.
      for (int32_t row = 1; row < grid.RowCount(); ++row) {
        int year = 0, month = 0, day = 0;
        char rest = 0;
        const std::string text = grid.Cells(1, row);
        EXPECT_EQ(std::sscanf(text.c_str(), "%d-%d-%d%c", &year, &month, &day, &rest), 3) << "row " << row << ": " << text;
        EXPECT_TRUE(year >= 2000 && month >= 1 && month <= 12 && day >= 1 && day <= 31) << "row " << row << ": " << text;
      }
    } else if (r.tag == quotetable::kReportMinuteBars) {
      // 时间: the site keys its minute bars by packed date-times; each reads as the month,
      // day and time of its bar (never as another form's numbers), and the bars next to
      // each other lie in periods of their own.
      const int period = 5 * r.group;
      std::vector<std::pair<int, int>> periods;
      for (int32_t row = 1; row < grid.RowCount(); ++row) {
        const std::string text = grid.Cells(1, row);
        int monthDay = 0, clock = 0;
        char rest = 0;
        const bool read = text.size() == 9 && std::sscanf(text.c_str(), "%4d-%4d%c", &monthDay, &clock, &rest) == 2;
        const int month = monthDay / 100, day = monthDay % 100, hour = clock / 100, minute = clock % 100;
        EXPECT_TRUE(read && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour < 24 && minute < 60)
            << "row " << row << ": " << text;
        const int tradeMinute = ((hour + 19) % 24) * 60 + minute;  // counted from 05:00
        periods.emplace_back(monthDay, tradeMinute / period);
      }
      EXPECT_EQ(std::adjacent_find(periods.begin(), periods.end()), periods.end()) << "two bars of one period";
    }
  }
}

// The tool bar's page buttons, clicked with the mouse while the site sits on a request
// the page asked for: each click shows its page at once, with its charts on screen, and
// leaves no button held down.
TEST_F(DefaultPagesTest, ToolBarClicksSwitchAtOnceWhileTheSiteHoldsARequest) {
  ASSERT_NO_FATAL_FAILURE(LogInToANewFolder());
  site_->SetTcpFault(peers::TcpFault::kStall, channel::ccMinuteTradeData);
  auto* bar = main_->findChild<QToolBar*>("TBToolbar_ShortcutButton");
  ASSERT_NE(bar, nullptr);
  const auto click = [&](const char* name) {
    auto* item = main_->findChild<QAction*>(name);
    auto* button = item ? qobject_cast<QToolButton*>(bar->widgetForAction(item)) : nullptr;
    if (!button || !button->isVisible()) return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return !button->isDown();
  };
  const auto chartsOnScreen = [&] {
    const std::vector<TChartModule*> charts = Charts();
    return !charts.empty() && std::all_of(charts.begin(), charts.end(), [](TChartModule* c) {
      return c->ExistingView() && c->ExistingView()->isVisible();
    });
  };

  ASSERT_TRUE(click("TBItem_ACM"));
  EXPECT_EQ(main_->Pages().CurrentCaption(), "当日走势");
  EXPECT_TRUE(chartsOnScreen());
  // The minutes the page asked for are held by the site: the request runs on.
  ASSERT_TRUE(WaitEvents([&] { return SiteWasAsked(channel::ccMinuteTradeData, kLayoutCode); }, 15000));
  ASSERT_GT(channel::RunningRequestThreadCount(), 0u);

  struct Step {
    const char* button;
    const char* page;
    bool charts;
  };
  const Step steps[] = {{"TBItem_Tick", "当日走势", true},  {"TBItem_Price", "实时报价", false},
                        {"TBItem_KLine", "K线", true},       {"TBItem_ACM", "当日走势", true},
                        {"TBItem_USAKLine", "K线", true},    {"TBItem_Price", "实时报价", false}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.button);
    EXPECT_TRUE(click(step.button));
    EXPECT_EQ(main_->Pages().CurrentCaption(), step.page);
    EXPECT_EQ(main_->windowTitle().toStdString().substr(main_->windowTitle().toStdString().rfind("--") + 2), step.page);
    if (step.charts) {
      EXPECT_TRUE(chartsOnScreen());
    }
  }
}

// 放大 and 缩小 of the tool bar, clicked with the mouse on a quote table that shows values
// wider than a zoom step's columns (nine-digit volumes and open interest, a price with
// nine characters): at every step each column is at least as wide as its texts on screen
// in their fonts and the step's width, and the first 放大 narrows no column of the table
// as it opened.
TEST_F(DefaultPagesTest, TheToolBarsZoomKeepsEveryTextOfTheQuoteTableWhole) {
  ASSERT_NO_FATAL_FAILURE(LogInToANewFolder());
  quotetable::TPricesGridModule* module = QuoteTableModule();
  ASSERT_NE(module, nullptr);
  ASSERT_NE(module->View(), nullptr);
  quotetable::TPricesGrid& grid = module->Grid();
  ASSERT_TRUE(WaitEvents([&] { return grid.RowCount() > 5 && !grid.Cells(1, 1).empty(); }, 15000));

  // Wide values for the instruments of rows 2 and 3, as the site sends them.
  const int32_t second = grid.CodeOfRow(2), third = grid.CodeOfRow(3);
  const int32_t volume = grid.Layout().ColumnOfField[channel::kFieldVolume] - 1;
  const int32_t interest = grid.Layout().ColumnOfField[channel::kFieldOpenInterest] - 1;
  const int32_t last = grid.Layout().ColumnOfField[channel::kFieldLast] - 1;
  ASSERT_GT(volume, 0);
  ASSERT_GT(interest, 0);
  ASSERT_GT(last, 0);
  // The site pushes once the rows on screen are subscribed.
  ASSERT_TRUE(WaitEvents([&] { return !site_->Subscriptions().empty(); }, 15000));
  const std::string wideLast = channel::PriceToText(999999999, third);
  const auto showWide = [&] {
    ASSERT_TRUE(site_->PushBatch({{300, static_cast<uint16_t>(second), channel::kFieldOpenInterest, 987654321},
                                  {300, static_cast<uint16_t>(third), channel::kFieldLast, 999999999},
                                  {300, static_cast<uint16_t>(third), channel::kFieldVolume, 432073045}}));
    const int32_t row2 = grid.RowOfCode(second), row3 = grid.RowOfCode(third);
    ASSERT_TRUE(WaitEvents(
        [&] {
          return grid.Cells(volume, row3) == "432073045" && grid.Cells(interest, row2) == "987654321" &&
                 grid.Cells(last, row3) == wideLast;
        },
        15000))
        << grid.Cells(volume, row3) << " " << grid.Cells(interest, row2) << " " << grid.Cells(last, row3) << " vs "
        << wideLast;
  };

  test::ZoomQuoteTableWithTheToolBar(*main_, *module, showWide, "default_quote_table_zoomed_16pt");
}

// 品种对照 in the default request mode (not broadband): the instruments' day bars are
// asked for, arrive as the comparison files and are drawn one chart each.
TEST_F(DefaultPagesTest, TheComparisonPageComparesTwoInstrumentsInTheDefaultRequestMode) {
  // The program's dialogs, which this file's other tests go without.
  pagemodules::RegisterChartDialogs();
  struct TUnregister {
    ~TUnregister() {
      RegisterChartDialogsFactory(nullptr);
      channel::ComparisonMode = false;
      for (auto& bars : channel::ComparisonBars) bars.clear();
    }
  } unregister;
  ASSERT_NO_FATAL_FAILURE(LogInToANewFolder());
  ASSERT_FALSE(main_->Settings().NewDataDown_Mode);
  main_->ShowPage("品种对照", false);
  auto* dialog = main_->findChild<pagemodules::TForm_MuchMarket_PageSYS*>();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(WaitEvents([&] { return dialog->isVisible(); }, 15000));
  auto* types = dialog->findChild<QListWidget*>("lstboxAllType");
  types->setCurrentRow(0);
  emit types->itemClicked(types->item(0));
  auto* source = dialog->findChild<QListWidget*>("lstboxSrc");
  ASSERT_GE(source->count(), 2);
  source->item(0)->setSelected(true);
  source->item(1)->setSelected(true);
  dialog->findChild<QPushButton*>("btnSelect")->click();
  dialog->findChild<QPushButton*>("Button_Run")->click();  // 日线, the first choice
  auto* status = dialog->findChild<QLabel*>("StatusBar1");
  ASSERT_TRUE(WaitEvents([&] { return !dialog->Model().Waiting(); }, 60000));
  EXPECT_NE(status->text().toStdString(), pagemodules::kTimedOutStatus);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_TRUE(channel::ComparisonAwaited.empty());
  EXPECT_GT(channel::ComparisonBars[0].size(), 10u);
  EXPECT_EQ(channel::ComparisonBars[1].size(), channel::ComparisonBars[0].size());  // aligned on the first
  ASSERT_EQ(Charts().size(), 2u);
  // Each chart draws the candles of its own instrument, whichever was computed last.
  for (TChartModule* chart : Charts()) {
    EXPECT_TRUE(WaitEvents([&] { return chart->ExistingView() && CandlePixels(*chart) > 20; }, 15000))
        << "chart " << chart->Graph.Tag << ": candle pixels " << CandlePixels(*chart);
  }
  ASSERT_TRUE(SaveScreenshot(*main_, "comparison_page"));
}

}  // namespace
}  // namespace qerno::mainwin

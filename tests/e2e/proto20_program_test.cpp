// The program against the 2.0 service: a site set to protocol 2.0 logs in through the
// service's login window, the main window's quote table takes its live prices through the
// adapter, also after the quote server's link was lost, and a chart draws the history the
// data centre fetched.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bar_spacing.h"
#include "program_fixture.h"
#include "quote_table_zoom.h"

#include "mainwin/current_instrument.h"
#include "mainwin/pages/chart_module.h"
#include "mainwin/pages/default_pages.h"
#include "mainwin/frm_main.h"
#include "mainwin/keys/hot_keys.h"
#include "mainwin/startup.h"
#include "charts/chart_title.h"
#include "peers/site20.h"
#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/cell_format.h"
#include "quotechannel/store/quote_records.h"
#include "quotetable/ui/prices_grid_module.h"
#include "service20/general_comm.h"
#include "service20/link_watch.h"
#include "service20/market_code.h"
#include "service20/ui/frm_login2.h"
#include "service20/ui/proto20_client.h"
#include "support/screenshot.h"
#include "support/wait_events.h"

namespace qerno::mainwin {
namespace {

using qerno::test::WaitEvents;


quotetable::TPricesGridModule* QuoteTable(TMyPanel& page) {
  for (size_t i = 0; i < page.ChildCount(); ++i) {
    if (auto* grid = dynamic_cast<quotetable::TPricesGridModule*>(&page.Child(i))) return grid;
    if (auto* nested = dynamic_cast<TMyPanel*>(&page.Child(i))) {
      if (auto* found = QuoteTable(*nested)) return found;
    }
  }
  return nullptr;
}

// The program folder of the shared fixture, set to protocol 2.0 and pointed at the simulated
// 2.0 service, with the program's own client registered.
class Proto20ProgramTest : public test::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(UseService(site20_));
    test::AddUserPage(folder_.Path());
  }

  // Starts the program; the user presses OK in the service's login window as soon as it
  // is up.
  void StartAndLogIn() { StartPressingTheServiceLogin("proto20_login"); }

  peers::SimulatedSite20 site20_;
};

TEST_F(Proto20ProgramTest, LogsInThroughTheServiceWindowAndLivePricesReachTheQuoteTable) {
  ASSERT_NO_FATAL_FAILURE(StartAndLogIn());
  const auto requests = site20_.Login().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].user, "trader");
  ASSERT_EQ(site20_.Quote().Logins().size(), 1u);

  TfrmMain& main = *program_->Main();
  EXPECT_TRUE(main.isVisible());
  EXPECT_FALSE(program_->Login()->isVisible());
  ASSERT_EQ(main.Pages().CurrentCaption(), "实时报价");
  // The title names the site chosen, as a protocol 1.9 site's does.
  EXPECT_EQ(main.windowTitle().toStdString(), "模拟2.0站点---Qerno行情--实时报价");
  quotetable::TPricesGridModule* module = QuoteTable(*main.Pages().CurrentPage);
  ASSERT_NE(module, nullptr);
  quotetable::TPricesGrid& grid = module->Grid();
  ASSERT_TRUE(WaitEvents([&] { return grid.RowCount() > 40; }, 15000)) << grid.RowCount();
  const int32_t row = grid.RowOfCode(3);
  ASSERT_GT(row, 0);
  const int32_t lastColumn = grid.Layout().ColumnOfField[channel::kFieldLast] - 1;

  // The rows on screen are registered with the quote server of their market.
  // The first registration may come from the timer before the rows are on screen; the
  // newest one holds them.
  const auto code3 = service::MakeCodeId(peers::SimulatedSite20::kMarket, 3);
  ASSERT_TRUE(WaitEvents([&] {
    const auto registrations = site20_.Quote().Registrations();
    return !registrations.empty() &&
           std::find(registrations.back().begin(), registrations.back().end(), code3) != registrations.back().end();
  }, 15000)) << [&] {
    // What the server holds, for a run that fails on a loaded machine.
    std::string text = "registrations:";
    for (const auto& registration : site20_.Quote().Registrations()) {
      text += " [";
      for (const uint32_t id : registration) text += " " + std::to_string(id >> 16);
      text += " ]";
    }
    return text + " row " + std::to_string(row) + " of " + std::to_string(grid.RowCount());
  }();

  // The quote server answers the registration with the instruments' price records, so the
  // previous close is known before any tick and the last price is coloured against it.
  const peers::LiveQuote before = site20_.QuoteOf(3);
  ASSERT_GT(before.PrevClose, 0);
  ASSERT_TRUE(WaitEvents([&] { return channel::QuoteTable[3].PrevClose == before.PrevClose; }, 15000))
      << int64_t{channel::QuoteTable[3].PrevClose} << " vs " << before.PrevClose;
  EXPECT_EQ(channel::QuoteTable[3].Last, before.Last);

  // A burst of trades while the GUI thread is busy (here: held still a moment, as a long
  // repaint holds it), so that they pile up in the data centre's queue and are taken over
  // several budgeted turns; a trade of another instrument comes last. Each reaches the
  // table in the order sent: the price only climbs, and it stands at the burst's last when
  // the other instrument's trade shows.
  for (int32_t price = 40000; price <= 41250; price += 10) ASSERT_TRUE(site20_.PushLastPrice(3, price));
  constexpr int32_t kAfterBurst = 12345;
  ASSERT_TRUE(site20_.PushLastPrice(4, kAfterBurst));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int32_t seen = 0;  // the burst's price last seen; 0 while the table holds the market's
  bool climbed = true;
  ASSERT_TRUE(WaitEvents([&] {
    const int32_t now = channel::QuoteTable[3].Last;
    if (seen != 0 || now != before.Last) {
      climbed = climbed && now >= seen;
      seen = now;
    }
    return channel::QuoteTable[4].Last == kAfterBurst;
  }, 15000)) << static_cast<int32_t>(channel::QuoteTable[4].Last);
  EXPECT_EQ(static_cast<int32_t>(channel::QuoteTable[3].Last), 41250) << "a trade of the burst came after the one sent behind it";
  EXPECT_TRUE(climbed) << "the price went back from a later trade to an earlier one";
  const std::string expected = channel::PriceToText(41250, 3);
  ASSERT_TRUE(WaitEvents([&] { return grid.Cells(lastColumn, row) == expected; }, 15000))
      << grid.Cells(lastColumn, row) << " vs " << expected;
  channel::TColor color = channel::kColorYellow;
  std::string text;
  channel::FormatQuoteCell(3, channel::kFieldLast, color, text);
  EXPECT_TRUE(color == channel::kColorRed || color == channel::kColorGreen) << std::hex << color;
  qerno::test::SaveScreenshot(main, "proto20_quote_page");

  // The quote server's link is lost; the session opens it again, and prices flow again.
  site20_.Quote().DropLink();
  ASSERT_TRUE(WaitEvents([&] { return site20_.Quote().Logins().size() == 2 && site20_.Quote().LoggedIn(); }, 10000))
      << site20_.Quote().Logins().size();
  const std::string again = channel::PriceToText(41300, 3);
  ASSERT_TRUE(WaitEvents([&] {
    site20_.PushLastPrice(3, 41300);
    return grid.Cells(lastColumn, row) == again;
  }, 10000)) << grid.Cells(lastColumn, row);

  // A K-line page asks for day bars: the data request goes to the quote server's port, the
  // reply through the data centre's cache and the adapter into the bar file, and the chart
  // draws it.
  TMyPanel* own = main.Pages().FindPage(test::kUserPage);
  ASSERT_NE(own, nullptr);
  auto* chart = dynamic_cast<TChartModule*>(&own->Child(0));
  ASSERT_NE(chart, nullptr);
  test::PageItem(main, test::kUserPage)->trigger();
  ASSERT_TRUE(WaitEvents([&] { return chart->Graph.BarCount > 10; }, 10000))
      << chart->Graph.BarCount << " data connections " << site20_.Relay().DataConnections();
  EXPECT_EQ(chart->Graph.CodeIndex, test::kUserPageCode);
  EXPECT_GT(site20_.Relay().DataConnections(), 0);
  const auto asked = site20_.Data().Requests();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back().codeIndex, test::kUserPageCode);
  qerno::test::SaveScreenshot(main, "proto20_kline_page");

  boxes_.answer = true;
  EXPECT_TRUE(program_->CloseMainWindow());
  program_->FormDestroy();
}

// The whole service goes away while the program runs, and comes back on its ports: the
// status bar tells the lost link (and the failed reconnect), the quote table's values turn
// grey while they stand, the daily log and the session's log have their lines; once the
// session has the service back, the status bar says so and the prices are live again.
TEST_F(Proto20ProgramTest, AServiceGoneIsToldWithItsQuotesGreyUntilItIsBack) {
  ASSERT_NO_FATAL_FAILURE(StartAndLogIn());
  TfrmMain& main = *program_->Main();
  quotetable::TPricesGridModule* module = QuoteTable(*main.Pages().CurrentPage);
  ASSERT_NE(module, nullptr);
  quotetable::TPricesGrid& grid = module->Grid();
  ASSERT_TRUE(WaitEvents([&] { return grid.RowOfCode(3) > 0; }, 15000));
  const int32_t row = grid.RowOfCode(3);
  const int32_t lastColumn = grid.Layout().ColumnOfField[channel::kFieldLast] - 1;
  const std::string live = channel::PriceToText(41250, 3);
  ASSERT_TRUE(WaitEvents([&] {
    site20_.PushLastPrice(3, 41250);
    return grid.Cells(lastColumn, row) == live;
  }, 15000)) << grid.Cells(lastColumn, row);
  EXPECT_FALSE(main.plLinkLost->isVisible());
  EXPECT_NE(grid.ShownFont(lastColumn, row).Color, quotetable::kStaleQuoteColor);

  // What the trader is promised, in the program's own time: a lost link is told within
  // kDownTicksTold keep-alive ticks, and a server back is asked again within
  // kUnreachableRetryTicks. Each is counted in the session's ticks from the moment the
  // service went or came back, so that a tick more fails however loaded the machine; each
  // starts just after a tick, so that the machine's delays have a whole tick to spare.
  service::TGeneralComm& session = dynamic_cast<service::TProto20Client&>(*program_->Proto20()).Session();
  const int tickMs = static_cast<int>(service::TGeneralComm::kKeepAlivePeriod.count());
  const auto afterATick = [&] {
    const int64_t ticks = session.Ticks();
    return WaitEvents([&] { return session.Ticks() > ticks; }, 2 * tickMs);
  };
  const uint16_t loginPort = site20_.LoginPort(), quotePort = site20_.QuotePort();
  ASSERT_TRUE(afterATick());
  site20_.Stop();
  const int64_t stopped = session.Ticks();
  ASSERT_TRUE(WaitEvents([&] { return main.plLinkLost->isVisible(); },
                         (service::TLinkWatch::kDownTicksTold + 2) * tickMs))
      << main.plStatus->text().toStdString();
  EXPECT_LE(session.Ticks() - stopped, service::TLinkWatch::kDownTicksTold) << "the lost link was told late";
  EXPECT_EQ(main.plLinkLost->text(), "与服务器的连接已经断开");
  EXPECT_EQ(main.plStatus->text(), "重连失败");
  EXPECT_EQ(grid.Cells(lastColumn, row), live) << "the last price heard stands";
  EXPECT_EQ(grid.ShownFont(lastColumn, row).Color, quotetable::kStaleQuoteColor);
  EXPECT_NE(grid.ShownFont(0, row).Color, quotetable::kStaleQuoteColor) << "the names stay as they are";
  qerno::test::SaveScreenshot(main, "proto20_service_lost");

  ASSERT_TRUE(afterATick());
  const int connections = site20_.Quote().Connections();
  ASSERT_TRUE(site20_.Start(loginPort, quotePort));
  const int64_t started = session.Ticks();
  int64_t askedAt = -1;
  ASSERT_TRUE(WaitEvents([&] {
    if (site20_.Quote().Connections() > connections) askedAt = session.Ticks();
    return askedAt >= 0;
  }, static_cast<int>(service::TGeneralComm::kUnreachableRetryTicks + 2) * tickMs));
  EXPECT_LE(askedAt - started, service::TGeneralComm::kUnreachableRetryTicks) << "the server back was asked late";
  ASSERT_TRUE(WaitEvents([&] { return !main.plLinkLost->isVisible(); }, 15000));
  EXPECT_EQ(main.plStatus->text(), "重连成功");
  const std::string again = channel::PriceToText(41300, 3);
  ASSERT_TRUE(WaitEvents([&] {
    site20_.PushLastPrice(3, 41300);
    return grid.Cells(lastColumn, row) == again;
  }, 30000)) << grid.Cells(lastColumn, row);
  EXPECT_NE(grid.ShownFont(lastColumn, row).Color, quotetable::kStaleQuoteColor);
  qerno::test::SaveScreenshot(main, "proto20_service_back");

  std::string daily;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
    if (entry.path().filename().string().ends_with("Log.txt")) daily += folder_.Read(entry.path().filename().string());
  }
  const std::string lost = platform::Utf8ToGbk("行情连接断开"), back = platform::Utf8ToGbk("行情连接恢复");
  EXPECT_NE(daily.find(lost), std::string::npos);
  EXPECT_GT(daily.find(back), daily.find(lost));
  const std::string commError = folder_.Read("Debug/CommError.log");
  EXPECT_NE(commError.find("连接服务器失败"), std::string::npos) << commError;

  boxes_.answer = true;
  EXPECT_TRUE(program_->CloseMainWindow());
  program_->FormDestroy();
}

// 放大 and 缩小 of the tool bar on the quote table of a 2.0 site: a price wider than a zoom
// step's column shows whole at every step, as on a 1.9 site.
TEST_F(Proto20ProgramTest, TheToolBarsZoomKeepsEveryTextOfTheQuoteTableWhole) {
  ASSERT_NO_FATAL_FAILURE(StartAndLogIn());
  TfrmMain& main = *program_->Main();
  ASSERT_EQ(main.Pages().CurrentCaption(), "实时报价");
  quotetable::TPricesGridModule* module = QuoteTable(*main.Pages().CurrentPage);
  ASSERT_NE(module, nullptr);
  quotetable::TPricesGrid& grid = module->Grid();
  ASSERT_TRUE(WaitEvents([&] { return grid.RowCount() > 5 && !grid.Cells(1, 1).empty(); }, 15000));
  // The first row, where a trader looks first: the service's first instrument (slot 0 is
  // none, as on a 1.9 site), its pushes live like those of any other row.
  const int32_t code = grid.CodeOfRow(1);
  ASSERT_EQ(code, 1);
  const int32_t lastColumn = grid.Layout().ColumnOfField[channel::kFieldLast] - 1;
  ASSERT_GT(lastColumn, 0);
  const std::string wide = channel::PriceToText(999999999, code);
  // Pushed until the registration of the row's instrument lets it through.
  const auto showWide = [&] {
    ASSERT_TRUE(WaitEvents([&] {
      site20_.PushLastPrice(static_cast<uint16_t>(code), 999999999);
      return grid.Cells(lastColumn, grid.RowOfCode(code)) == wide;
    }, 15000)) << grid.Cells(lastColumn, grid.RowOfCode(code)) << " vs " << wide;
  };

  test::ZoomQuoteTableWithTheToolBar(main, *module, showWide, "proto20_quote_table_zoomed_16pt");
  boxes_.answer = true;
  EXPECT_TRUE(program_->CloseMainWindow());
  program_->FormDestroy();
}

// The tool bar's K线 shows the default K-line page with the day bars of its instrument,
// fetched through the data centre.
TEST_F(Proto20ProgramTest, TheToolBarsKLineDrawsTheDayBars) {
  ASSERT_NO_FATAL_FAILURE(StartAndLogIn());
  TfrmMain& main = *program_->Main();
  auto* kline = main.findChild<QAction*>("TBItem_KLine");
  ASSERT_NE(kline, nullptr);
  kline->trigger();
  ASSERT_EQ(main.Pages().CurrentCaption(), "K线");
  TChartModule* chart = nullptr;
  ForEachVisibleModule(*main.Pages().CurrentPage, [&](TPageModule& m) {
    auto* c = dynamic_cast<TChartModule*>(&m);
    if (c != nullptr && c->Graph.MainPic) chart = c;
  });
  ASSERT_NE(chart, nullptr);
  EXPECT_TRUE(WaitEvents([&] { return chart->Graph.BarCount > 10; }, 15000))
      << "bars " << chart->Graph.BarCount << ", period " << int{chart->Graph.PeriodType} << ", code "
      << chart->Graph.CodeIndex << ", data requests " << site20_.Data().Requests().size();
  qerno::test::SaveScreenshot(main, "proto20_day_bars");
  boxes_.answer = true;
  EXPECT_TRUE(program_->CloseMainWindow());
  program_->FormDestroy();
}

// 上一品种 and 下一品种, clicked on the tool bar of K线 and of 当日走势 while the page's chart
// has the keyboard, step the instrument where Page Up and Page Down take it.
TEST_F(Proto20ProgramTest, TheToolBarsInstrumentStepsAreThoseOfThePageKeys) {
  ASSERT_NO_FATAL_FAILURE(StartAndLogIn());
  TfrmMain& main = *program_->Main();
  // As wide as the screen of the X test, where the whole tool bar shows.
  main.resize(1280, 1024);
  main.activateWindow();
  ASSERT_TRUE(WaitEvents([&] { return main.isActiveWindow(); }, 5000));
  quotetable::TPricesGridModule* table = QuoteTable(*main.Pages().CurrentPage);
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(WaitEvents([&] { return table->Grid().RowCount() > 4; }, 15000)) << table->Grid().RowCount();
  // The quote table's cursor as a click on its second instrument leaves it.
  table->Grid().SetRow(2);
  table->Grid().GetCurrentCode();
  const TGridCursor start = QuoteGridCursor;
  const int32_t startCode = start.RowCodes.at(2);
  const auto button = [&](const char* name) -> QWidget* {
    QAction* item = main.findChild<QAction*>(name);
    for (QToolBar* bar : main.findChildren<QToolBar*>()) {
      if (QWidget* widget = item ? bar->widgetForAction(item) : nullptr) return widget;
    }
    return nullptr;
  };
  struct TStep {
    const char* item;
    int key;
  };
  for (const char* page : {"TBItem_KLine", "TBItem_ACM"}) {
    SCOPED_TRACE(page);
    QTest::mouseClick(button(page), Qt::LeftButton);
    ASSERT_NE(main.Pages().CurrentCaption(), "实时报价");
    const std::string caption = main.Pages().CurrentCaption();
    TChartModule* chart = nullptr;
    ForEachVisibleModule(*main.Pages().CurrentPage, [&](TPageModule& m) {
      if (auto* c = dynamic_cast<TChartModule*>(&m); c && !chart && c->ExistingView()) chart = c;
    });
    ASSERT_NE(chart, nullptr);
    for (const TStep& step : {TStep{"TBItem_Down", Qt::Key_PageDown}, TStep{"TBItem_Up", Qt::Key_PageUp}}) {
      SCOPED_TRACE(step.item);
      QWidget* item = button(step.item);
      ASSERT_NE(item, nullptr);
      ASSERT_TRUE(WaitEvents([&] { return item->isVisible(); }, 5000)) << "the window is " << main.width() << " wide";
      int32_t byKey = -1;
      for (const bool key : {true, false}) {
        QuoteGridCursor = start;
        channel::CurrentCodeIndex = startCode;
        chart->ExistingView()->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), chart->ExistingView());
        if (key) {
          QTest::keyClick(chart->ExistingView(), static_cast<Qt::Key>(step.key));
          byKey = channel::CurrentCodeIndex;
          EXPECT_NE(byKey, startCode);
        } else {
          QTest::mouseClick(item, Qt::LeftButton);
          EXPECT_EQ(channel::CurrentCodeIndex, byKey);
        }
        EXPECT_EQ(main.Pages().CurrentCaption(), caption);
      }
    }
    QTest::mouseClick(button("TBItem_Price"), Qt::LeftButton);
  }
  boxes_.answer = true;
  EXPECT_TRUE(program_->CloseMainWindow());
  program_->FormDestroy();
}


// K线 › 分析周期 › 3分钟 of the chart's menu, then F7 and F8, on the 2.0 service: the chart's
// title names the period chosen, and the bars it draws are three minutes apart.
TEST_F(Proto20ProgramTest, TheChartMenuAndF8ChooseThreeMinutesTheTitleNames) {
  ASSERT_NO_FATAL_FAILURE(StartAndLogIn());
  TfrmMain& main = *program_->Main();
  main.QuietBoxes = true;
  main.resize(1280, 1024);
  main.activateWindow();
  main.findChild<QAction*>("TBItem_KLine")->trigger();
  ASSERT_EQ(main.Pages().CurrentCaption(), "K线");
  // F8 reaches the short periods only for futures: the page shows one.
  const int32_t code = channel::CurrentCodeIndex;
  ASSERT_GE(code, 0);
  ASSERT_GE(channel::CodeTable[static_cast<size_t>(code)].Kind, 1);
  ASSERT_LE(channel::CodeTable[static_cast<size_t>(code)].Kind, 10);
  TChartModule* chart = test::ShownMainChart(main);
  ASSERT_NE(chart, nullptr);
  const auto title = [&] { return test::ChartTitleText(*chart); };
  const std::string name = charts::InstrumentName(code);

  ASSERT_TRUE(test::OpenChartMenu(main, *chart));
  auto* threeMinutes = main.popmnGraph->findChild<QAction*>("N310");
  ASSERT_NE(threeMinutes, nullptr);
  ASSERT_EQ(threeMinutes->text(), "3分钟");
  threeMinutes->trigger();
  EXPECT_EQ(std::make_pair(channel::CurrentPeriodKind, channel::CurrentPeriodLength), std::make_pair(5, 90));
  EXPECT_EQ(chart->Graph.PeriodType, 5);
  EXPECT_EQ(title(), name + "  <3分钟线>");
  EXPECT_TRUE(WaitEvents(
      [] { return channel::ChartBarCount() > 10 && test::MostlyMinutesApart(channel::ChartBars, 3); }, 15000))
      << channel::ChartBarCount() << " bars";
  qerno::test::SaveScreenshot(main, "proto20_kline_three_minutes");

  chart->ExistingView()->setFocus();
  QTest::keyClick(chart->ExistingView(), Qt::Key_F7);
  EXPECT_EQ(std::make_pair(channel::CurrentPeriodKind, channel::CurrentPeriodLength), std::make_pair(5, 30));
  EXPECT_EQ(title(), name + "  <1分钟线>");
  QTest::keyClick(chart->ExistingView(), Qt::Key_F8);
  EXPECT_EQ(std::make_pair(channel::CurrentPeriodKind, channel::CurrentPeriodLength), std::make_pair(5, 90));
  EXPECT_EQ(title(), name + "  <3分钟线>");
  EXPECT_TRUE(WaitEvents(
      [] { return channel::ChartBarCount() > 10 && test::MostlyMinutesApart(channel::ChartBars, 3); }, 15000))
      << channel::ChartBarCount() << " bars";
  boxes_.answer = true;
  EXPECT_TRUE(program_->CloseMainWindow());
  program_->FormDestroy();
}

}  // namespace
}  // namespace qerno::mainwin

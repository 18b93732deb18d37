// The whole program against the simulated site: start in a new program folder, log in,
// live batches through the dispatcher into the quote table and the page, and the close.
#include <QAction>
#include <QTest>
#include <QLabel>
#include <QMenu>
#include <QThreadPool>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "program_fixture.h"
#include "mainwin/pages/chart_module.h"
#include "mainwin/pages/default_pages.h"
#include "mainwin/dialogs/frm_login_first.h"
#include "mainwin/frm_main.h"
#include "mainwin/main_timers.h"
#include "mainwin/pages/page_layout_store.h"
#include "mainwin/price_alert_check.h"
#include "mainwin/startup.h"
#include "peers/site19.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "platform/speech.h"
#include "quotechannel/login/login_exchange.h"
#include "quotechannel/login/voice_engine.h"
#include "quotechannel/protocol/proto20_link.h"
#include "quotechannel/protocol/reply_sink.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/udp_protocol.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/trading_day.h"
#include "quotechannel/store/cell_format.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/ui/frm_comm.h"
#include "quotechannel/ui/message_boxes.h"
#include "quotetable/ui/prices_grid_module.h"
#include "quotetable/ui/prices_grid_view.h"
#include "support/recording_proto20_link.h"
#include "support/screenshot.h"
#include "support/silent_speech.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"

namespace qerno::mainwin {
namespace {

using channel::IMessageBoxes;

using test::AddUserPage;
using test::kSite;
using test::kUserPage;
using test::kUserPageCode;
using test::PageItem;

using qerno::test::SaveScreenshot;
using qerno::test::SilentSpeech;
using qerno::test::NothingHappensWithin;
using qerno::test::WaitEvents;

// Every module below a panel.
void CollectModules(TMyPanel& panel, std::vector<TLayoutModule*>& out) {
  for (size_t i = 0; i < panel.ChildCount(); ++i) {
    TPageModule& child = panel.Child(i);
    if (auto* nested = dynamic_cast<TMyPanel*>(&child)) {
      CollectModules(*nested, out);
    } else if (auto* module = dynamic_cast<TLayoutModule*>(&child)) {
      out.push_back(module);
    }
  }
}

class ProgramTest : public test::ProgramFixture {
 protected:
  bool Asked(const std::string& title) const {
    return std::any_of(boxes_.boxes.begin(), boxes_.boxes.end(), [&](const auto& b) {
      return b.icon == IMessageBoxes::TIcon::kQuestion && b.title == title;
    });
  }
};

TEST_F(ProgramTest, StartsInOrderAndWaitsAtTheLoginWindow) {
  platform::IniFile(platform::AppPath("SiteInfo.ini")).WriteString(kSite, "Tel", "本站热线 400-000-0000");
  TProgram& program = Start();
  const std::vector<std::string> order = {
      "single instance", "modules",       "forms",           "splash shown", "splash text",
      "indicator sets",  "pages",         "splash closed",   "datagrams bound", "auto-run",
      "version check",   "login window",  "main window"};
  EXPECT_EQ(program.Steps(), order);

  // A new program folder got its library and pages, and the pages were built.
  EXPECT_TRUE(std::filesystem::exists(folder_.Path() / "SysFunc.Dat"));
  EXPECT_TRUE(std::filesystem::exists(folder_.Path() / "模块" / "模块.ini"));
  EXPECT_NE(program.Main()->Pages().FindPage("实时报价"), nullptr);
  EXPECT_EQ(program.ScreenSets().ScreenSetName, "1024*768");
  EXPECT_FALSE(program.Splash()->isVisible());
  EXPECT_TRUE(program.Login()->isVisible());
  EXPECT_TRUE(program.Main()->isVisible());
  EXPECT_TRUE(program.Main()->isMaximized());
  EXPECT_TRUE(program.Timer_GetLookCode->isActive());
  EXPECT_FALSE(program.Main()->Timer1->isActive());  // on with the login
  EXPECT_EQ(channel::SessionId, 0);
  EXPECT_EQ(program.Main()->TickerText(), "本站热线 400-000-0000");  // the site's own line
}

TEST_F(ProgramTest, StartRemovesTheLeftoversOfKilledSaves) {
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
  struct Case {
    const char* path;
    bool stale;
    bool removed;
  };
  const Case cases[] = {
      {".AllPrices.dat.tmp.Ab3dE9", true, true},
      {"S1/Tick/.600000.ncc.tmp.x1Y2z3", true, true},
      {".registry.ini.tmp.Qw3rTy", true, true},
      {".SiteInfo.ini.tmp.Qw3rTy", false, false},  // as young as a save in progress
      {"S1/notes.tmp", true, false},
  };
  for (const auto& c : cases) {
    const auto file = folder_.Write(c.path, std::string(4096, 'x'));
    if (c.stale) std::filesystem::last_write_time(file, old);
  }
  Start();
  QThreadPool::globalInstance()->waitForDone();
  for (const auto& c : cases) EXPECT_EQ(std::filesystem::exists(folder_.Path() / c.path), !c.removed) << c.path;
}

TEST_F(ProgramTest, LogsInReceivesBatchesAndClosesCleanly) {
  TProgram& program = Start();
  TfrmMain& main = *program.Main();
  ASSERT_TRUE(LogIn(program)) << program.Login()->Model().StatusText();
  EXPECT_GT(channel::SessionId, 0);
  EXPECT_EQ(main.Pages().CurrentCaption(), "实时报价");
  EXPECT_TRUE(main.Timer1->isActive());
  EXPECT_FALSE(program.Login()->isVisible());
  ASSERT_GT(channel::CodeCount, 40);

  // The look-up timer subscribes the instruments on screen.
  ASSERT_TRUE(WaitEvents([&] { return !site_->Subscriptions().empty(); }, 15000));
  const std::vector<uint16_t> subscribed = site_->Subscriptions();
  EXPECT_EQ(subscribed.front(), 1);  // the first row: slot 0 is no instrument
  EXPECT_TRUE(std::find(subscribed.begin(), subscribed.end(), 7) != subscribed.end());

  std::vector<TLayoutModule*> modules;
  CollectModules(*main.Pages().CurrentPage, modules);
  ASSERT_FALSE(modules.empty());
  // One recording, across the modules of the page, of the live commands in the order
  // they arrived: (kind, command, code).
  std::vector<std::tuple<int, int, int>> seen;
  for (TLayoutModule* module : modules) {
    module->OnCommand = [&](TPageModule& m, int command, const TQuoteUpdateItem& item) {
      if (command == pcBeforeQuote || command == pcAfterQuote) seen.emplace_back(m.Kind(), command, item.CodeIndex);
    };
  }

  const uint16_t minute = 300;
  ASSERT_TRUE(site_->PushBatch({{minute, 3, 20, 41250}, {minute, 7, 20, 3988}, {minute, 7, 17, 120}}));
  // The quote table takes the after-quote command of every item, in item order.
  ASSERT_TRUE(WaitEvents([&] { return seen.size() >= 3; }, 15000)) << seen.size();
  const std::vector<std::tuple<int, int, int>> expected = {
      {kKindPricesGrid, pcAfterQuote, 3}, {kKindPricesGrid, pcAfterQuote, 7}, {kKindPricesGrid, pcAfterQuote, 7}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(int32_t{channel::QuoteTable[3].Last}, 41250);
  EXPECT_EQ(int32_t{channel::QuoteTable[7].Last}, 3988);
  ASSERT_TRUE(WaitEvents([&] { return !site_->BatchAcks().empty(); }, 15000));

  // A batch from another address is not the site's: only the next one from the site counts.
  site_->SetUdpFault(peers::UdpFault::kWrongAddress, 1);
  ASSERT_TRUE(site_->PushBatch({{minute, 3, 20, 1}}));
  site_->SetUdpFault(peers::UdpFault::kNone);
  ASSERT_TRUE(site_->PushBatch({{minute, 3, 20, 41300}}));
  ASSERT_TRUE(WaitEvents([&] { return int32_t{channel::QuoteTable[3].Last} == 41300; }, 15000));
  EXPECT_EQ(seen.size(), 4u);

  ASSERT_TRUE(SaveScreenshot(main, "main_window_logged_in"));

  // No keeps the program running, with nothing sent and nothing written.
  boxes_.answer = false;
  EXPECT_FALSE(program.CloseMainWindow());
  EXPECT_TRUE(Asked(kExitTitle));
  EXPECT_TRUE(main.isVisible());
  EXPECT_FALSE(channel::AppClosing.load());
  EXPECT_EQ(site_->CountOf(channel::ccLogout), 0);

  boxes_.answer = true;
  EXPECT_TRUE(program.CloseMainWindow());
  EXPECT_TRUE(program.Closed());
  EXPECT_TRUE(channel::AppClosing.load());
  EXPECT_EQ(channel::RunningRequestThreadCount(), 0u);
  EXPECT_FALSE(main.Timer1->isActive());
  EXPECT_FALSE(program.Timer_GetLookCode->isActive());
  EXPECT_TRUE(qerno::test::WaitUntil([&] { return site_->CountOf(channel::ccLogout) == 1; }, 15000));

  program.FormDestroy();
  const auto prices = platform::ReadWholeFile(folder_.Path() / "AllPrices.dat", 8 << 20);
  ASSERT_TRUE(prices.has_value());
  ASSERT_EQ(prices->size(), static_cast<size_t>(channel::CodeCount) * sizeof(channel::TQuoteRecord));
  channel::TQuoteRecord record{};
  std::memcpy(&record, prices->data() + 3 * sizeof record, sizeof record);
  EXPECT_EQ(int32_t{record.Last}, 41300);
  // No temporary file is left beside it.
  for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
    EXPECT_EQ(entry.path().filename().string().find("AllPrices.dat."), std::string::npos) << entry.path();
  }
}

// The quote table of the page "实时报价" of a new program folder.
quotetable::TPricesGridModule* QuoteTableOf(TMyPanel& page) {
  for (size_t i = 0; i < page.ChildCount(); ++i) {
    if (auto* grid = dynamic_cast<quotetable::TPricesGridModule*>(&page.Child(i))) return grid;
    if (auto* nested = dynamic_cast<TMyPanel*>(&page.Child(i))) {
      if (auto* found = QuoteTableOf(*nested)) return found;
    }
  }
  return nullptr;
}

TEST_F(ProgramTest, LivePricesReachTheRowsOfTheQuotePage) {
  TProgram& program = Start();
  TfrmMain& main = *program.Main();
  ASSERT_TRUE(LogIn(program)) << program.Login()->Model().StatusText();
  ASSERT_EQ(main.Pages().CurrentCaption(), "实时报价");
  quotetable::TPricesGridModule* module = QuoteTableOf(*main.Pages().CurrentPage);
  ASSERT_NE(module, nullptr);
  quotetable::TPricesGrid& grid = module->Grid();
  ASSERT_EQ(grid.Mode, quotetable::kQuoteListMode);
  ASSERT_NE(module->View(), nullptr);
  EXPECT_TRUE(module->View()->isVisible());

  // The instruments of the code table fill the rows, with the prices the site sent.
  ASSERT_TRUE(WaitEvents([&] { return grid.RowCount() > 40; }, 15000)) << grid.RowCount();
  const int32_t row = grid.RowOfCode(3);
  ASSERT_GT(row, 0);
  ASSERT_LE(row, grid.TopRow() + grid.VisibleRowCount());
  const int32_t lastColumn = grid.Layout().ColumnOfField[channel::kFieldLast] - 1;
  ASSERT_GT(lastColumn, 0);
  EXPECT_FALSE(grid.Cells(0, row).empty());

  // The rows on screen are what the site is asked to push.
  ASSERT_TRUE(WaitEvents([&] { return !site_->Subscriptions().empty(); }, 15000));
  const std::vector<uint16_t> subscribed = site_->Subscriptions();
  EXPECT_TRUE(std::find(subscribed.begin(), subscribed.end(), 3) != subscribed.end());

  // A price the site changes reaches its cell, flashing, and settles at the next ticks.
  ASSERT_TRUE(site_->PushBatch({{300, 3, 20, 41250}}));
  const std::string expected = channel::PriceToText(41250, 3);
  ASSERT_TRUE(WaitEvents([&] { return grid.Cells(lastColumn, row) == expected; }, 15000))
      << grid.Cells(lastColumn, row) << " vs " << expected;
  // Flashed: its own cell or, after the first 200 ms tick, its dependents still bold.
  const auto& flashes = grid.FlashList();
  EXPECT_TRUE(std::any_of(flashes.begin(), flashes.end(), [&](const auto& e) { return e.Row == row; }));
  ASSERT_TRUE(SaveScreenshot(main, "quote_page_live"));
  ASSERT_TRUE(site_->PushBatch({{300, 4, 20, 1}, {300, 5, 20, 2}}));
  ASSERT_TRUE(WaitEvents([&] { return !grid.GetCellFont(lastColumn, row).Bold; }, 15000));

  // A double click on the row opens the instrument on its intraday page.
  const quotetable::TRect cell = grid.CellRect(0, row);
  const QPoint at(cell.Left + 4, cell.Top + 4);
  QTest::mouseClick(module->View()->viewport(), Qt::LeftButton, {}, at);  // the first press of the double click
  QTest::mouseDClick(module->View()->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(main.Pages().CurrentCaption(), "当日走势");
  EXPECT_EQ(channel::CurrentCodeIndex, 3);
  EXPECT_FALSE(module->View()->isVisible());

  boxes_.answer = true;
  EXPECT_TRUE(program.CloseMainWindow());
  program.FormDestroy();
}

TEST_F(ProgramTest, ThePageMenuSwitchesPagesWithHistoryAndTheInstrumentFollows) {
  AddUserPage(folder_.Path());
  TProgram& program = Start();
  TfrmMain& main = *program.Main();
  ASSERT_TRUE(LogIn(program)) << program.Login()->Model().StatusText();
  ASSERT_GT(channel::CodeCount, kUserPageCode);
  ASSERT_EQ(main.Pages().CurrentCaption(), "实时报价");
  const std::string captionHead = std::string(kSite) + "---" + main.Settings().Custom_ShowCap + "--";
  EXPECT_EQ(main.windowTitle().toStdString(), captionHead + "实时报价");
  EXPECT_TRUE(main.PageShow().PageHistory.empty());

  TMyPanel* kline = main.Pages().FindPage("K线");
  TMyPanel* own = main.Pages().FindPage(kUserPage);
  ASSERT_NE(kline, nullptr);
  ASSERT_NE(own, nullptr);
  std::vector<TLayoutModule*> klineModules;
  std::vector<TLayoutModule*> ownModules;
  CollectModules(*kline, klineModules);
  CollectModules(*own, ownModules);
  ASSERT_FALSE(klineModules.empty());
  ASSERT_EQ(ownModules.size(), 1u);
  int klineCodeChanges = 0;
  for (TLayoutModule* module : klineModules) {
    module->OnCommand = [&](TPageModule&, int command, const TQuoteUpdateItem&) {
      if (command == pcCodeChange) ++klineCodeChanges;
    };
  }

  // Each switch: (menu item, page shown, history after it, news tools shown).
  struct Switch {
    std::string item;
    std::vector<std::string> history;
    bool newsTools;
  };
  const std::vector<Switch> switches = {
      {"K线", {"实时报价"}, false},
      {"新闻", {"实时报价", "K线"}, true},
      {"K线", {"实时报价", "K线", "新闻"}, false},
      {"新闻", {"实时报价", "新闻", "K线"}, true},  // the page being left moves to the end
      {"K线", {"实时报价", "K线", "新闻"}, false},
  };
  for (const Switch& s : switches) {
    SCOPED_TRACE(s.item);
    QAction* item = PageItem(main, s.item);
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_EQ(main.Pages().CurrentCaption(), s.item);
    EXPECT_TRUE(main.Pages().CurrentPage->Visible);
    EXPECT_EQ(main.PageShow().PageHistory, s.history);
    EXPECT_EQ(main.PageShow().LastPageName, s.item);
    EXPECT_EQ(main.windowTitle().toStdString(), captionHead + s.item);
    EXPECT_EQ(!main.TBToolWindow_News->isHidden(), s.newsTools);
  }
  // Each visit of the K-line page tells its modules the instrument twice: the page shown,
  // then the instrument made current on it.
  EXPECT_EQ(klineCodeChanges, 3 * 2 * static_cast<int>(klineModules.size()));
  // Built-in pages keep no instrument of their own: the K-line page's charts show the
  // instrument in focus.
  ASSERT_TRUE(channel::IsValidCodeIndex(channel::CurrentCodeIndex));
  for (TLayoutModule* module : klineModules) {
    if (const auto chart = main.InstrumentModules().Chart(*module)) {
      EXPECT_EQ(chart->CodeIndex, channel::CurrentCodeIndex);
    }
  }

  // The user's page brings its instrument and period: its chart takes both and asks the
  // site for the bars.
  site_->ClearObservations();
  PageItem(main, kUserPage)->trigger();
  EXPECT_EQ(main.Pages().CurrentCaption(), kUserPage);
  EXPECT_EQ(channel::CurrentCodeIndex, kUserPageCode);
  EXPECT_EQ(channel::CurrentPeriodKind, 4);
  EXPECT_EQ(channel::CurrentPeriodLength, 1);
  const auto chart = main.InstrumentModules().Chart(*ownModules.front());
  ASSERT_TRUE(chart.has_value());
  EXPECT_EQ(chart->CodeIndex, kUserPageCode);
  EXPECT_EQ(chart->PeriodKind, 4);
  EXPECT_EQ(main.PageShow().PageHistory, (std::vector<std::string>{"实时报价", "新闻", "K线"}));
  EXPECT_TRUE(WaitEvents(
      [&] {
        const auto requests = site_->TcpRequests();
        return std::any_of(requests.begin(), requests.end(),
                           [](const peers::ReceivedTcpRequest& r) { return r.request.Code == kUserPageCode; });
      },
      15000));

  // Esc goes back one page at a time; the K-line page follows the instrument in focus.
  ASSERT_EQ(main.acEsc->shortcut(), QKeySequence(Qt::Key_Escape));
  main.acEsc->trigger();
  EXPECT_EQ(main.Pages().CurrentCaption(), "K线");
  EXPECT_EQ(main.PageShow().PageHistory, (std::vector<std::string>{"实时报价", "新闻"}));
  EXPECT_EQ(channel::CurrentCodeIndex, kUserPageCode);
  EXPECT_TRUE(WaitEvents(
      [&] {
        return std::all_of(klineModules.begin(), klineModules.end(), [&](TLayoutModule* m) {
          const auto c = main.InstrumentModules().Chart(*m);
          return (c ? c->CodeIndex : main.InstrumentModules().ModuleCode(*m)) == kUserPageCode;
        });
      },
      15000));
  ASSERT_TRUE(SaveScreenshot(main, "main_window_back_on_kline"));

  main.acEsc->trigger();
  EXPECT_EQ(main.Pages().CurrentCaption(), "新闻");
  main.acEsc->trigger();
  EXPECT_EQ(main.Pages().CurrentCaption(), "实时报价");
  EXPECT_TRUE(main.PageShow().PageHistory.empty());
  main.acEsc->trigger();  // nothing further back: the quotes page stays
  EXPECT_EQ(main.Pages().CurrentCaption(), "实时报价");
  EXPECT_TRUE(main.Pages().CurrentPage->Visible);
  EXPECT_FALSE(kline->Visible);
  EXPECT_FALSE(own->Visible);
}

TEST_F(ProgramTest, ALiveBatchMovesTheTradeMinuteAndReloadsNothing) {
  AddUserPage(folder_.Path());
  TProgram& program = Start();
  TfrmMain& main = *program.Main();
  ASSERT_TRUE(LogIn(program)) << program.Login()->Model().StatusText();
  PageItem(main, kUserPage)->trigger();
  ASSERT_EQ(main.Pages().CurrentCaption(), kUserPage);
  std::vector<TLayoutModule*> modules;
  CollectModules(*main.Pages().CurrentPage, modules);
  ASSERT_EQ(modules.size(), 1u);
  int reloads = 0;
  modules.front()->OnCommand = [&](TPageModule&, int command, const TQuoteUpdateItem&) {
    if (command == pcReloadCode) ++reloads;
  };

  // The server's clock at 15:02 (trading minute 602) lets the batch's minutes move the
  // trading minute whatever minute the login left; the panel shows the server's clock.
  ASSERT_TRUE(channel::SetServerClock(platform::EncodeDateTime(2026, 12, 9, 15, 2, 0, 0)));
  ASSERT_TRUE(site_->PushBatch({{601, kUserPageCode, 20, 41000}, {602, kUserPageCode, 20, 41010}}));
  ASSERT_TRUE(WaitEvents([&] { return channel::CurrentTradeMinute == 602; }, 15000));
  EXPECT_TRUE(WaitEvents([&] { return main.plTime->text().toStdString() == "15:02"; }, 15000));
  // Nothing follows for the batch.
  EXPECT_TRUE(NothingHappensWithin([&] { return channel::CurrentTradeMinute != 602 || reloads != 0; }, 200));
  EXPECT_EQ(channel::CurrentTradeMinute, 602);
  EXPECT_EQ(reloads, 0);
  ASSERT_TRUE(SaveScreenshot(main, "main_window_server_clock"));
}

TEST_F(ProgramTest, AKLinePageDrawsTheHistoryItAskedForAndALiveItemMovesTheLastBar) {
  AddUserPage(folder_.Path());
  TProgram& program = Start();
  TfrmMain& main = *program.Main();
  ASSERT_TRUE(LogIn(program)) << program.Login()->Model().StatusText();
  TMyPanel* own = main.Pages().FindPage(kUserPage);
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(own->ChildCount(), 1u);
  auto* chart = dynamic_cast<TChartModule*>(&own->Child(0));
  ASSERT_NE(chart, nullptr);

  // The page shows the chart of its instrument, which asks the site for its bars and
  // draws them when they arrive.
  PageItem(main, kUserPage)->trigger();
  ASSERT_TRUE(WaitEvents([&] { return chart->Graph.BarCount > 10; }, 15000))
      << chart->Graph.BarCount << " bars " << channel::ChartBarCount() << " reqs " << site_->TcpRequests().size();
  EXPECT_EQ(chart->Graph.CodeIndex, kUserPageCode);
  EXPECT_EQ(chart->Graph.BarCount, channel::ChartBarCount());
  EXPECT_EQ(chart->Graph.Series.GetItem(0).Count(), chart->Graph.BarCount);  // the candles
  ASSERT_NE(chart->ExistingView(), nullptr);
  ASSERT_TRUE(WaitEvents([&] { return chart->ExistingView()->isVisible(); }, 15000));
  const QImage& frame = chart->ExistingView()->Frame();
  const charts::TChartGeometry& g = chart->Graph.Geometry;
  ASSERT_FALSE(g.Plot.Empty());
  // Candle colours inside the plot: the bars were drawn.
  int candlePixels = 0;
  const QRgb yan = qRgb(channel::KYan & 0xFF, (channel::KYan >> 8) & 0xFF, (channel::KYan >> 16) & 0xFF);
  const QRgb yin = qRgb(channel::KYin & 0xFF, (channel::KYin >> 8) & 0xFF, (channel::KYin >> 16) & 0xFF);
  for (int y = g.Plot.Top; y < g.Plot.Bottom; ++y) {
    for (int x = g.Plot.Left; x < g.Plot.Right; ++x) candlePixels += frame.pixel(x, y) == yan || frame.pixel(x, y) == yin;
  }
  EXPECT_GT(candlePixels, 200);
  ASSERT_TRUE(SaveScreenshot(main, "main_window_kline_page"));

  // A live volume item of the instrument moves the last bar (or starts the next one).
  const channel::TBarRecord before = channel::ChartBars.back();
  const size_t countBefore = channel::ChartBars.size();
  const int32_t volume = channel::QuoteTable[kUserPageCode].Volume + 500;
  const uint16_t minute = channel::CurrentTradeMinute;
  const uint16_t code = kUserPageCode;
  ASSERT_TRUE(site_->PushBatch({{minute, code, 20, before.ClosePrice + 7}, {minute, code, 17, volume}}));
  ASSERT_TRUE(WaitEvents(
      [&] {
        return channel::ChartBars.size() != countBefore ||
               std::memcmp(&channel::ChartBars.back(), &before, sizeof before) != 0;
      },
      15000));
  EXPECT_EQ(int32_t{channel::ChartBars.back().ClosePrice}, before.ClosePrice + 7);
  chart->ExistingView()->Frame();  // the lines follow at the chart's next paint
  EXPECT_EQ(chart->Graph.BarCount, channel::ChartBarCount());
}

TEST_F(ProgramTest, OpeningAnInstrumentShowsItsIntradayChart) {
  TProgram& program = Start();
  TfrmMain& main = *program.Main();
  ASSERT_TRUE(LogIn(program)) << program.Login()->Model().StatusText();
  ASSERT_TRUE(main.Pages().OpenInstrument);
  // What a double click on a quote row hands over.
  main.Pages().OpenInstrument(7, true);
  TMyPanel* page = main.Pages().CurrentPage;
  ASSERT_NE(page, nullptr);
  std::vector<TChartModule*> charts;
  ForEachVisibleModule(*page, [&](TPageModule& m) {
    if (auto* c = dynamic_cast<TChartModule*>(&m)) charts.push_back(c);
  });
  ASSERT_FALSE(charts.empty());
  for (TChartModule* chart : charts) {
    EXPECT_EQ(chart->Graph.CodeIndex, 7);
    EXPECT_LE(chart->Graph.DispType, 2);  // the intraday charts of the page
  }
  // The site's minutes of the instrument arrive and are drawn.
  TChartModule& price = *charts.front();
  EXPECT_TRUE(WaitEvents([&] { return price.Graph.Series.Count() > 0 && price.Graph.Series.GetItem(0).Count() > 1; }, 15000));
  ASSERT_TRUE(SaveScreenshot(main, "main_window_intraday_page"));
}

// An instrument marked as without charts (自选代码, 无图形品种) opens nothing from the
// quote table while the switch NoShowGraphCodeRun is on; the others open as ever.
TEST_F(ProgramTest, AnInstrumentMarkedWithoutChartsStaysInTheQuoteTable) {
  TProgram& program = Start();
  TfrmMain& main = *program.Main();
  ASSERT_TRUE(LogIn(program)) << program.Login()->Model().StatusText();
  ASSERT_EQ(main.Pages().CurrentCaption(), "实时报价");
  quotetable::TPricesGridModule* grid = QuoteTableOf(*main.Pages().CurrentPage);
  ASSERT_NE(grid, nullptr);
  ASSERT_TRUE(platform::IniFile(folder_.Path() / "NoShowGraphCode.INI").WriteBool("NoShowGraphCode", "7", true));
  main.Settings().NoShowGraphCodeRun = true;
  grid->OpenInstrument(7);
  EXPECT_EQ(main.Pages().CurrentCaption(), "实时报价");
  EXPECT_EQ(channel::CurrentCodeIndex, 7);
  grid->OpenInstrument(8);
  EXPECT_EQ(main.Pages().CurrentCaption(), "当日走势");
}

TEST_F(ProgramTest, ThePublicSaveKeepsThePageAndItsInstrumentForTheNextVisit) {
  AddUserPage(folder_.Path());
  TProgram& program = Start();
  TfrmMain& main = *program.Main();
  ASSERT_TRUE(LogIn(program)) << program.Login()->Model().StatusText();
  ASSERT_TRUE(main.N64->isEnabled());

  // A built-in page is saved without the question about its instrument.
  boxes_.boxes.clear();
  main.N64->trigger();
  ASSERT_FALSE(boxes_.boxes.empty());
  EXPECT_EQ(boxes_.boxes.back().text, "页面保存成功！");
  EXPECT_FALSE(Asked("提示"));

  PageItem(main, kUserPage)->trigger();
  ASSERT_EQ(channel::CurrentCodeIndex, kUserPageCode);
  channel::CurrentCodeIndex = 9;
  ASSERT_TRUE(main.Instrument().ChangePeriod(2, 2));
  boxes_.boxes.clear();
  boxes_.answer = true;
  main.N64->trigger();
  EXPECT_TRUE(Asked("提示"));
  EXPECT_EQ(boxes_.boxes.back().text, "页面保存成功！");
  platform::IniFile self(platform::AppPath("SelfPageInfo.ini"));
  EXPECT_EQ(self.ReadInteger(kUserPage, "Codeindex", -1), 9);
  EXPECT_EQ(self.ReadInteger(kUserPage, "KLinePeriodType", -1), 2);
  EXPECT_EQ(self.ReadInteger(kUserPage, "KLinePeriodDay", -1), 2);
  EXPECT_TRUE(std::filesystem::exists(folder_.Path() / "模块" / kUserPage / "1024X768" / "0.ini"));

  // Elsewhere the instrument changes; back on the page, the saved one returns.
  PageItem(main, "实时报价")->trigger();
  channel::CurrentCodeIndex = 1;
  PageItem(main, kUserPage)->trigger();
  EXPECT_EQ(channel::CurrentCodeIndex, 9);
  EXPECT_EQ(channel::CurrentPeriodKind, 2);
  EXPECT_EQ(channel::CurrentPeriodLength, 2);
  // The page had its menu item: nothing was loaded twice.
  int items = 0;
  for (QMenu* menu : {main.mnPage, main.TBSubmenuItem_SpecialPage}) {
    for (QAction* action : menu->actions()) items += action->text().endsWith(QString(" ") + kUserPage);
  }
  EXPECT_EQ(items, 1);
}

TEST_F(ProgramTest, PriceAlertsFireOnTheMainTimerAndTheRestIsKeptAtTheEnd) {
  const std::vector<TPriceAlertItem> alerts = {
      MakePriceAlert(3, 20, 0, 0.0),  // rises to 0: fires at the first quote
      MakePriceAlert(3, 20, 1, 0.0),  // falls to 0: never
  };
  ASSERT_TRUE(SaveAlertList(folder_.Path() / kAlertListFile, alerts));
  TProgram& program = Start();
  TfrmMain& main = *program.Main();
  ASSERT_EQ(PriceAlerts.size(), 2u);
  ASSERT_TRUE(LogIn(program)) << program.Login()->Model().StatusText();
  ASSERT_TRUE(site_->PushBatch({{300, 3, 20, 41250}}));
  ASSERT_TRUE(WaitEvents([&] { return PriceAlerts.size() == 1; }, 15000));
  EXPECT_TRUE(main.TickerText().contains(">=0")) << main.TickerText().toStdString();
  EXPECT_TRUE(main.TickerIsRed());
  EXPECT_EQ(PriceAlerts.front().Direction, 1);

  ASSERT_TRUE(program.CloseMainWindow());
  program.FormDestroy();
  const auto kept = LoadAlertList(folder_.Path() / kAlertListFile);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.front().Direction, 1);
}

TEST_F(ProgramTest, AnAlertListThatCannotBeReadIsKeptAndTheUserIsTold) {
  // Past what a read takes (sparse: the test writes nothing).
  const auto file = folder_.Path() / kAlertListFile;
  ASSERT_TRUE(platform::WriteFileAtomic(file, "x"));
  std::filesystem::resize_file(file, kMaxAlertListBytes + sizeof(TPriceAlertItem));
  TProgram& program = Start();
  EXPECT_TRUE(PriceAlerts.empty());
  EXPECT_TRUE(std::any_of(boxes_.boxes.begin(), boxes_.boxes.end(),
                          [](const auto& b) { return b.text == kAlertListRefused; }));
  // An alert added in this run is not saved over the list that was never read.
  PriceAlerts.push_back(MakePriceAlert(3, 20, 0, 1.0));
  ASSERT_TRUE(program.CloseMainWindow());
  program.FormDestroy();
  EXPECT_EQ(std::filesystem::file_size(file), kMaxAlertListBytes + sizeof(TPriceAlertItem));
}

TEST_F(ProgramTest, SavedBoundsAreRestoredAndWrittenBackAtTheClose) {
  {
    platform::IniFile ini(platform::AppPath("SiteInfo.ini"));
    ini.WriteBool("System", "FormInfoSave", true);
    ini.WriteInteger("System", "FormInfoSave_Left", 40);
    ini.WriteInteger("System", "FormInfoSave_Top", 30);
    ini.WriteInteger("System", "FormInfoSave_Width", 900);
    ini.WriteInteger("System", "FormInfoSave_Height", 640);
  }
  TProgram& program = Start();
  TfrmMain& main = *program.Main();
  EXPECT_FALSE(main.isMaximized());
  EXPECT_EQ(main.geometry(), QRect(40, 30, 900, 640));

  main.setGeometry(50, 60, 800, 500);
  ASSERT_TRUE(program.CloseMainWindow());
  platform::IniFile ini(platform::AppPath("SiteInfo.ini"));
  EXPECT_EQ(ini.ReadInteger("System", "FormInfoSave_Left", 0), 50);
  EXPECT_EQ(ini.ReadInteger("System", "FormInfoSave_Top", 0), 60);
  EXPECT_EQ(ini.ReadInteger("System", "FormInfoSave_Width", 0), 800);
  EXPECT_EQ(ini.ReadInteger("System", "FormInfoSave_Height", 0), 500);
  // No login in this run: the quote table of the last session is not overwritten.
  program.FormDestroy();
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "AllPrices.dat"));
}

TEST_F(ProgramTest, AnErrorInAnEventHandlerAsksWhetherToEndUnlessTheLoginWindowRaisedIt) {
  TProgram& program = Start();
  const std::runtime_error error("boom");

  boxes_.answer = false;
  EXPECT_FALSE(program.AppException(program.Main()->plStatus, error));
  ASSERT_FALSE(boxes_.boxes.empty());
  EXPECT_EQ(boxes_.boxes.back().icon, IMessageBoxes::TIcon::kQuestion);
  EXPECT_EQ(boxes_.boxes.back().text, "系统QLabel发生以下错误：\r\nboom\r\n你要退出行情程序吗？");
  boxes_.answer = true;
  EXPECT_TRUE(program.AppException(program.Main(), error));

  // The login window's errors come from its speech engine: the voice goes off, quietly.
  boxes_.boxes.clear();
  channel::VoiceEnabled = true;
  QObject* loginChild = program.Login()->findChild<QObject*>("Button1");
  ASSERT_NE(loginChild, nullptr);
  EXPECT_FALSE(program.AppException(loginChild, error));
  EXPECT_TRUE(boxes_.boxes.empty());
  EXPECT_FALSE(channel::VoiceEnabled);
  EXPECT_FALSE(platform::IniFile(platform::AppPath("SiteInfo.ini")).ReadBool("System", "VoiceOLE", true));
}

TEST_F(ProgramTest, TheLoginWindowsExitClosesTheProgramThroughTheQuestion) {
  TProgram& program = Start();
  program.Login()->Model().Button4Click();  // 退出系统
  EXPECT_TRUE(Asked(kExitTitle));
  EXPECT_TRUE(program.Closed());
  EXPECT_TRUE(channel::AppClosing.load());
}

// The order-entry window hears of the program's end only after the user said yes to the
// program's own question, and before the connections close.
TEST_F(ProgramTest, TheCloseTellsTheOrderEntryWindowAfterTheQuestion) {
  struct TRecordingEntry : TOrderEntry {
    explicit TRecordingEntry(int& closings) : closings(closings) {}
    bool IsShown() const override { return true; }
    void SetCodeAndPrices(int, int, const std::string&, const std::string&, const std::string&,
                          const std::string&) override {}
    void UpdateFromQuote(const TQuoteUpdateItem&) override {}
    void ProgramClosing() override {
      ++closings;
      appClosingThen = channel::AppClosing.load();
    }
    int& closings;
    bool appClosingThen = true;
  };
  int closings = 0;
  TRecordingEntry* entry = nullptr;
  RegisterOrderEntryFactory([&](TfrmMain&) {
    auto made = std::make_unique<TRecordingEntry>(closings);
    entry = made.get();
    return made;
  });
  TProgram& program = Start();
  RegisterOrderEntryFactory(nullptr);
  ASSERT_NE(entry, nullptr);
  boxes_.answer = false;
  EXPECT_FALSE(program.CloseMainWindow());
  EXPECT_EQ(closings, 0);
  boxes_.answer = true;
  EXPECT_TRUE(program.CloseMainWindow());
  EXPECT_EQ(closings, 1);
  EXPECT_FALSE(entry->appClosingThen);
}

TEST_F(ProgramTest, OpensOnlyAnAutoRunFileOfTheProgramFolder) {
  struct Case {
    const char* setting;
    bool opened;
  };
  const std::vector<Case> cases = {
      {"start.sh", true}, {" start.sh ", true}, {"../start.sh", false}, {"/bin/sh", false}, {"missing.sh", false}};
  std::filesystem::create_directories(folder_.Path() / "sub");
  ASSERT_TRUE(platform::WriteFileAtomic(folder_.Path() / "start.sh", "echo\n"));
  ASSERT_TRUE(platform::WriteFileAtomic(folder_.Path() / "sub" / "start.sh", "echo\n"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    platform::SetExeFolder(folder_.Path());
    platform::IniFile(platform::AppPath("SiteInfo.ini")).WriteString("System", "AutoRun", c.setting);
    std::vector<std::filesystem::path> opened;
    TStartOptions options = Options();
    options.OpenAutoRun = [&](const std::filesystem::path& file) { opened.push_back(file); };
    program_.reset();
    program_ = std::make_unique<TProgram>(options);
    ASSERT_EQ(program_->Start(), TProgram::TStart::kRunning);
    ASSERT_EQ(opened.size(), c.opened ? 1u : 0u);
    if (c.opened) {
      EXPECT_EQ(opened.front(), folder_.Path() / "start.sh");
    }
  }
}

TEST_F(ProgramTest, LayoutsFromTheRegistryWhenNotInFileMode) {
  platform::IniFile(platform::AppPath("SiteInfo.ini")).WriteBool("System", "FileSYSMode", false);
  TProgram& program = Start();
  // The first start imported the default pages into the registry and built them from there.
  platform::Registry registry;
  EXPECT_TRUE(registry.KeyExists(std::string("\\") + kLayoutRegistryKey + "\\实时报价"));
  TMyPanel* page = program.Main()->Pages().FindPage("实时报价");
  ASSERT_NE(page, nullptr);
  EXPECT_GT(page->ChildCount(), 0u);
  EXPECT_EQ(program.ScreenSets().FullScreenSetName, "1280*1024");
  EXPECT_EQ(program.ScreenSets().ScreenSetName, "1024*768");

  // The public save writes back to the registry, under the set the loader read.
  program.Main()->ShowPage("实时报价", false);
  registry.DeleteKey(std::string("\\") + kLayoutRegistryKey + "\\实时报价\\1024*768");
  boxes_.boxes.clear();
  program.Main()->N64->trigger();
  ASSERT_FALSE(boxes_.boxes.empty());
  EXPECT_EQ(boxes_.boxes.back().text, "页面保存成功！");
  EXPECT_TRUE(registry.KeyExists(std::string("\\") + kLayoutRegistryKey + "\\实时报价\\1024*768"));
}

TEST_F(ProgramTest, EndsWithAMessageWhenTheStartCannotGoOn) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> prepare;
    std::string boxText;
  };
  const std::vector<Case> cases = {
      {"protocol 2.0 site",
       [](const std::filesystem::path&) {
         platform::IniFile(platform::AppPath("SiteInfo.ini")).WriteBool("System", "Run20ServerCAP", true);
       },
       kProto20Unavailable},
      {"page list of two names",
       [](const std::filesystem::path& folder) {
         std::filesystem::create_directories(folder / "模块");
         platform::IniFile list(folder / "模块" / "模块.ini");
         list.WriteInteger("模块", "system", 0);
         list.WriteInteger("模块", "实时报价", 1);
       },
       "配置文件损坏，请重新安装本程序"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qerno::test::TempFolder folder;
    std::filesystem::copy_file(folder_.Path() / "SiteInfo.ini", folder.Path() / "SiteInfo.ini");
    platform::SetExeFolder(folder.Path());
    c.prepare(folder.Path());
    boxes_.boxes.clear();
    TStartOptions options = Options();
    options.ProgramFolder = folder.Path();
    TProgram program(options);
    EXPECT_EQ(program.Start(), TProgram::TStart::kEnded);
    ASSERT_FALSE(boxes_.boxes.empty());
    EXPECT_EQ(boxes_.boxes.back().text, c.boxText);
    EXPECT_FALSE(program.Login()->isVisible());
    EXPECT_FALSE(program.Main()->isVisible());
  }
}

}  // namespace
}  // namespace qerno::mainwin

namespace qerno::mainwin {
namespace {

std::vector<uint8_t> QuoteBatch(uint16_t minute, uint16_t code, uint16_t field, int32_t value) {
  std::vector<uint8_t> batch(16 + 10, 0);
  batch[0] = 1;
  batch[2] = 100;
  batch[10] = 1;
  std::memcpy(batch.data() + 16, &minute, 2);
  std::memcpy(batch.data() + 18, &code, 2);
  std::memcpy(batch.data() + 20, &field, 2);
  std::memcpy(batch.data() + 22, &value, 4);
  return batch;
}

// A quote list (54) of one whole record, in one block.
std::vector<uint8_t> QuoteList(uint16_t code, int32_t last) {
  channel::TQuoteRecord record{};
  record.CodeIndex = code;
  record.Status = '1';
  record.Last = last;
  record.PrevClose = record.PrevSettle = last;
  const auto size = static_cast<uint32_t>(sizeof record);
  std::vector<uint8_t> list(20 + sizeof record, 0);
  list[0] = 54;
  list[2] = 100;
  std::memcpy(list.data() + 14, &size, 4);
  std::memcpy(list.data() + 18, &size, 2);
  std::memcpy(list.data() + 20, &record, sizeof record);
  return list;
}

}  // namespace

TEST_F(ProgramTest, AProtocol20SiteLogsInThroughTheAdapterAndItsPacketsReachTheQuotePage) {
  platform::IniFile(platform::AppPath("SiteInfo.ini")).WriteBool("System", "Run20ServerCAP", true);
  // Under protocol 2.0 the login server keeps the 1.9 code table of the program folder.
  const auto table = site_->CodeTableFile();
  ASSERT_TRUE(platform::WriteFileAtomic(platform::AppPath("CodeTableEx.dat"),
                                        std::string(reinterpret_cast<const char*>(table.data()), table.size())));
  qerno::test::RecordingProto20Link* adapter = nullptr;
  RegisterProto20Factory([&](const std::filesystem::path& folder) {
    EXPECT_EQ(folder, folder_.Path());
    auto made = std::make_unique<qerno::test::RecordingProto20Link>();
    adapter = made.get();
    return made;
  });
  TProgram& program = Start();
  ASSERT_NE(adapter, nullptr);
  EXPECT_EQ(adapter->startCount, 1);
  EXPECT_EQ(channel::Proto20To19, adapter);
  EXPECT_TRUE(channel::Run20ServerCAP);
  EXPECT_FALSE(program.Login()->isVisible()) << "the service's own window logged in";
  TfrmMain& main = *program.Main();
  EXPECT_TRUE(main.isVisible());
  ASSERT_EQ(main.Pages().CurrentCaption(), "实时报价");
  ASSERT_TRUE(adapter->OnData19) << "the login bound the adapter's packets to the main window";
  // The main window's first question went to the adapter, not to a datagram socket.
  ASSERT_TRUE(WaitEvents([&] { return !adapter->calls.empty(); }, 15000));
  EXPECT_EQ(adapter->calls.front().kind, channel::kProto20CommandPacket);
  uint16_t command = 0;
  std::memcpy(&command, adapter->calls.front().bytes.data(), 2);
  EXPECT_EQ(command, channel::ccServerInfo);

  quotetable::TPricesGridModule* module = QuoteTableOf(*main.Pages().CurrentPage);
  ASSERT_NE(module, nullptr);
  quotetable::TPricesGrid& grid = module->Grid();
  ASSERT_TRUE(WaitEvents([&] { return grid.RowCount() > 40; }, 15000)) << grid.RowCount();
  const int32_t row = grid.RowOfCode(3);
  ASSERT_GT(row, 0);
  const int32_t lastColumn = grid.Layout().ColumnOfField[channel::kFieldLast] - 1;
  // The instrument's whole record first, as the service answers its registration: a row
  // shows the live items of a record it holds whole.
  const auto list = QuoteList(3, 41000);
  adapter->OnData19(channel::kProto19Datagram, list.data(), 0, list.size());
  ASSERT_TRUE(WaitEvents([&] { return channel::HoldsWholeQuote(3); }, 15000));
  const auto batch = QuoteBatch(300, 3, channel::kFieldLast, 41250);
  adapter->OnData19(channel::kProto19Datagram, batch.data(), 0, batch.size());
  const std::string expected = channel::PriceToText(41250, 3);
  ASSERT_TRUE(WaitEvents([&] { return grid.Cells(lastColumn, row) == expected; }, 15000))
      << grid.Cells(lastColumn, row) << " vs " << expected;

  boxes_.answer = true;
  EXPECT_TRUE(program.CloseMainWindow());
  program.FormDestroy();
}

TEST_F(ProgramTest, AProtocol20LoginThatDoesNotComeOnlineEndsTheProgramQuietly) {
  platform::IniFile(platform::AppPath("SiteInfo.ini")).WriteBool("System", "Run20ServerCAP", true);
  RegisterProto20Factory([](const std::filesystem::path&) {
    auto adapter = std::make_unique<qerno::test::RecordingProto20Link>();
    adapter->startResult = false;
    return adapter;
  });
  boxes_.boxes.clear();
  TProgram& program = Start(TProgram::TStart::kEnded);
  ASSERT_NE(program.Proto20(), nullptr);
  EXPECT_FALSE(program.Main()->isVisible());
  EXPECT_FALSE(program.Login()->isVisible());
  EXPECT_TRUE(boxes_.boxes.empty()) << "the service's window already told the user why";
}

}  // namespace qerno::mainwin

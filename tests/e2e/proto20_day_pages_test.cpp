// The day's pages on protocol 2.0: at an hour of a trading day, with live trades flowing,
// the intraday page, its tick chart and the 报表 list show the day the simulated service
// trades, from its open to now: the price and average lines are the service's minute
// records and end at the board's price, also after the page was left and shown again, the
// tick chart and the report list the day's trades, the tick list the live ones, and the
// minute K-lines the day's spans, each under the key of its start.
#include <QAction>
#include <QMenu>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "program_fixture.h"

#include "charts/chart_switches.h"
#include "mainwin/keys/frm_keyboard.h"
#include "mainwin/pages/chart_module.h"
#include "pagemodules/accept_list_graph.h"
#include "pagemodules/ui/register_page_modules.h"
#include "peers/site19_market.h"
#include "peers/site20.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/market_clock.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/replies_ticks.h"
#include "quotechannel/protocol/reply_sink.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/request_state.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/cell_format.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/kline_records.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"
#include "quotetable/ui/prices_grid_module.h"
#include "quotetable/ui/prices_grid_view.h"
#include "service20/intraday_records.h"
#include "service20/market_times.h"
#include "service20/sec1900_clock.h"
#include "service20/ui/frm_login2.h"
#include "service20/ui/proto20_client.h"
#include "support/screenshot.h"
#include "support/wait_events.h"

namespace qerno::mainwin {
namespace {

using qerno::test::WaitEvents;

// A Wednesday afternoon: the morning session and part of the afternoon lie behind.
constexpr platform::LocalDateTime kProto20Afternoon{2026, 12, 16, 13, 45, 20, 0, 0};

// A point of the service's day: the price and the average at an axis minute of the chart.
struct ServiceMinute {
  int64_t price = 0;
  int64_t average = 0;
};

class Proto20DayPagesTest : public test::ProgramFixture {
 protected:
  void SetUp() override {
    // The program and the service read one clock, which a test moves on; the PC's may
    // stand apart from the site's. The program's own clock runs as the test moves it.
    platform::SetClockForTest([this] { return platform::ToLocalDateTime(platform::ToDateTime(Now()) - pcBehind_.load()); });
    platform::SetMonotonicForTest([this] { return int64_t{secondsOn_.load()} * 1000; });
    ProgramFixture::SetUp();
    pagemodules::RegisterPageModules();
    site20_.SetClock([this] { return platform::ToDateTime(Now()) + siteAhead_.load() / 86400.0; });
    site20_.SetQuoteServerClock([this] { return platform::ToDateTime(Now()); });
    ASSERT_NO_FATAL_FAILURE(UseService(site20_));
  }
  void TearDown() override {
    ProgramFixture::TearDown();
    site20_.Stop();
    platform::SetMonotonicForTest(nullptr);
    platform::SetClockForTest(std::function<platform::LocalDateTime()>());
  }

  platform::LocalDateTime Now() const {
    return platform::ToLocalDateTime(start_.load() + secondsOn_.load() / 86400.0);
  }

  // Starts the program; the user presses OK in the service's login window.
  void StartAndLogIn() {
    ASSERT_NO_FATAL_FAILURE(StartPressingTheServiceLogin());
    main_ = program_->Main();
    main_->QuietBoxes = true;
    main_->resize(1280, 900);
    main_->show();
    main_->activateWindow();
  }

  void Press(const char* name) {
    auto* item = main_->findChild<QAction*>(name);
    ASSERT_NE(item, nullptr) << name;
    item->trigger();
  }
  // A key as the user presses it, to the focused widget of the window.
  void Key(int key, const QString& text = {}) {
    QWidget* focus = QApplication::focusWidget();
    QWidget* target = focus && focus->window() == main_ ? focus : main_;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
  }
  TChartModule* PriceChart() const {
    TChartModule* found = nullptr;
    ForEachVisibleModule(*main_->Pages().CurrentPage, [&](TPageModule& m) {
      auto* chart = dynamic_cast<TChartModule*>(&m);
      if (chart && chart->Graph.MainPic && chart->Graph.DispType == charts::kDispIntradayPrice && !found) found = chart;
    });
    return found;
  }
  template <typename Module>
  Module* Find() const {
    Module* found = nullptr;
    ForEachVisibleModule(*main_->Pages().CurrentPage, [&](TPageModule& m) {
      if (auto* module = dynamic_cast<Module*>(&m); module && !found) found = module;
    });
    return found;
  }
  static const charts::TPoints& Line(const TChartModule& chart, int i) { return chart.Graph.Series.GetItem(i); }
  const channel::TQuoteRecord& Board() const { return channel::QuoteTable[static_cast<size_t>(code_)]; }

  // The service's answer to a request of the kind for the instrument's whole day.
  peers::DataReply20 WholeDayOf(service::THistoryPeriod kind) {
    peers::DataRequest20 request;
    request.kind = kind;
    request.market = peers::SimulatedSite20::kMarket;
    request.codeIndex = static_cast<uint16_t>(code_);
    request.text = "reqkind=new,reqoffset=0-4294967295,klinetimes=1";
    return site20_.Answer(request);
  }

  // The service's minute records of the instrument's day, as the chart's axis minutes.
  std::map<int, ServiceMinute> ServiceDay() {
    const peers::DataReply20 reply = WholeDayOf(service::hpMinutes);
    std::map<int, ServiceMinute> day;
    for (size_t at = 0; at + sizeof(service::TIntradayMinute) <= reply.data.size(); at += sizeof(service::TIntradayMinute)) {
      service::TIntradayMinute minute;
      std::memcpy(&minute, reply.data.data() + at, sizeof minute);
      uint8_t hour = 0, min = 0, second = 0;
      service::Sec1900ToHMS(minute.Time, hour, min, second);
      const int axis = channel::TradeMinuteToAxis(code_, channel::TradeMinuteOfClock(hour, min));
      day[axis] = {minute.Last, int64_t{minute.Last} + minute.SettlementLessLast};
    }
    return day;
  }

  // Where the intraday chart parts from the service's day, or "" when it shows it: every
  // minute record is a point of the price and average lines, and the price line ends now at
  // the board's price (the live trades of the running minute move its last point).
  std::string IntradayPartsFromTheDay(const std::map<int, ServiceMinute>& day) const {
    const TChartModule* chart = PriceChart();
    if (chart == nullptr) return "no intraday chart";
    std::map<int, charts::TMDFloat> price, average;
    for (const charts::TChartPoint& point : Line(*chart, 0).Points()) price[point.X] = point.Value;
    for (const charts::TChartPoint& point : Line(*chart, 1).Points()) average[point.X] = point.Value;
    if (price.empty() || day.empty()) return "no price line";
    const int now = channel::TradeMinuteToAxis(code_, channel::CurrentTradeMinute);
    if (price.rbegin()->first != now) return "the price line ends at axis minute " + std::to_string(price.rbegin()->first);
    if (price.rbegin()->second != Board().Last) return "the price line ends away from the board";
    for (const auto& [axis, expected] : day) {
      if (axis == now) continue;
      if (!price.contains(axis) || price.at(axis) != expected.price) return "price at axis minute " + std::to_string(axis);
      if (!average.contains(axis) || average.at(axis) != expected.average) {
        return "average at axis minute " + std::to_string(axis);
      }
    }
    return {};
  }

  // The prices of the service's ticks of the instrument's day, in order.
  std::vector<int64_t> ServiceTrades() {
    const peers::DataReply20 reply = WholeDayOf(service::hpTicks);
    std::vector<int64_t> prices;
    for (size_t at = 0; at + sizeof(service::TIntradayTick) <= reply.data.size(); at += sizeof(service::TIntradayTick)) {
      service::TIntradayTick tick;
      std::memcpy(&tick, reply.data.data() + at, sizeof tick);
      prices.push_back(tick.Last);
    }
    return prices;
  }

  // The service's trades of the instrument's day, in order.
  std::vector<service::TIntradayTick> ServiceTicks() {
    const peers::DataReply20 reply = WholeDayOf(service::hpTicks);
    std::vector<service::TIntradayTick> ticks(reply.data.size() / sizeof(service::TIntradayTick));
    if (!ticks.empty()) std::memcpy(ticks.data(), reply.data.data(), ticks.size() * sizeof(service::TIntradayTick));
    return ticks;
  }

  // The first row of the tick list that is no trade of the service's day (a print that
  // merges trades, lots the service never traded), or "".
  static std::string RowNotATrade(const pagemodules::TAcceptListGraph& list,
                                  const std::vector<service::TIntradayTick>& ticks) {
    std::map<int64_t, int64_t> lotsAtTotal;
    int64_t before = 0;
    for (const service::TIntradayTick& tick : ticks) {
      lotsAtTotal[tick.Volume] = int64_t{tick.Volume} - before;
      before = tick.Volume;
    }
    for (const pagemodules::TAcceptListRecord& row : list.Rows) {
      const auto trade = lotsAtTotal.find(row.DayVolume);
      if (trade == lotsAtTotal.end() || trade->second != std::stoll(row.Volume)) {
        return row.Time + " " + row.Price + " " + row.Volume + " lots to the day's " + std::to_string(row.DayVolume);
      }
    }
    return {};
  }

  // The service's trades after the day's total `after` that the tick list lacks, as far back
  // as its rows reach, or "".
  static std::string TradesNotListed(const pagemodules::TAcceptListGraph& list,
                                     const std::vector<service::TIntradayTick>& ticks, int64_t after) {
    if (list.Rows.empty()) return "no rows";
    std::set<int64_t> listed;
    for (const pagemodules::TAcceptListRecord& row : list.Rows) listed.insert(row.DayVolume);
    for (const service::TIntradayTick& tick : ticks) {
      if (tick.Volume <= after || tick.Volume < *listed.begin()) continue;
      if (!listed.contains(tick.Volume)) return "the trade to the day's " + std::to_string(tick.Volume) + " is not listed";
    }
    if (*listed.rbegin() != ticks.back().Volume) return "the list ends at the day's " + std::to_string(*listed.rbegin());
    return {};
  }

  // Where the tick chart parts from the service's day, or "" when it shows it: the trades it
  // draws from are the service's ticks (the live ones after them), its line ends at the last
  // of them, at the board's price.
  // Tick图 shown: its lines are the day's trades, and its tick list holds trades, never one
  // row with the day's volume.
  void ExpectTickPageOfTheDay(const std::vector<int64_t>& trades) {
    Press("TBItem_Tick");
    TChartModule* ticks = PriceChart();
    ASSERT_NE(ticks, nullptr);
    std::string parted;
    EXPECT_TRUE(WaitEvents([&] { return (parted = TickChartPartsFromTheDay(*ticks, trades)).empty(); }, 15000))
        << parted;
    auto* tickList = Find<pagemodules::TAcceptListGraph>();
    ASSERT_NE(tickList, nullptr);
    ASSERT_TRUE(WaitEvents([&] { return tickList->Rows.size() > 5; }, 15000)) << tickList->Rows.size() << " rows";
    for (const pagemodules::TAcceptListRecord& row : tickList->Rows) {
      EXPECT_LT(std::stoll(row.Volume), Board().Volume / 2) << row.Time << " " << row.Price;
    }
  }

  std::string TickChartPartsFromTheDay(const TChartModule& chart, const std::vector<int64_t>& trades) const {
    const auto records = channel::RecordsFromBytes<channel::TTickRecord>(channel::MinuteDataStream);
    if (records.size() < trades.size()) return std::to_string(records.size()) + " trades drawn";
    for (size_t i = 0; i < trades.size(); ++i) {
      if (records[i].TickLast != trades[i]) return "trade " + std::to_string(i) + " is not the service's";
    }
    const auto& points = Line(chart, 0).Points();
    if (points.empty() || points.back().X != static_cast<int32_t>(records.size())) return "the line ends before the last trade";
    if (points.back().Value != Board().Last) return "the line ends away from the board";
    return {};
  }

  // The service's whole bars of today of a minute period, by the trading minute their span
  // starts at.
  std::map<int, service::TKBar> ServiceBars(uint8_t period) {
    peers::DataRequest20 request;
    request.kind = period;
    request.market = peers::SimulatedSite20::kMarket;
    request.codeIndex = static_cast<uint16_t>(code_);
    request.text = "reqkind=his,reqoffset=4294967295-4294967295,klinetimes=1";
    const peers::DataReply20 reply = site20_.Answer(request);
    const uint32_t span = period == service::hpMin1 ? 60 : 300;
    const uint32_t today = service::Sec1900FloorDay(service::DateTimeToSec1900(platform::ToDateTime(Now())));
    std::map<int, service::TKBar> bars;
    for (size_t at = 0; at + sizeof(service::TKBar) <= reply.data.size(); at += sizeof(service::TKBar)) {
      service::TKBar bar;
      std::memcpy(&bar, reply.data.data() + at, sizeof bar);
      const uint32_t start = bar.Time - span;
      if (service::Sec1900FloorDay(start) != today) continue;
      uint8_t hour = 0, minute = 0, second = 0;
      service::Sec1900ToHMS(start, hour, minute, second);
      bars[channel::TradeMinuteOfClock(hour, minute)] = bar;
    }
    return bars;
  }

  // Where the K-line chart of a minute period parts from the days it shows, or "" when it
  // shows them: every bar is keyed by the start of its span, a span of the sessions, today's
  // last one the span running now, ending at the board's price; each of today's whole spans
  // holds the service's trades of that span, counted once.
  std::string MinuteKLinePartsFromTheDay(int spanMinutes, const std::map<int, service::TKBar>& serviceBars) const {
    const channel::TCodeEntry& entry = channel::CodeTable[static_cast<size_t>(code_)];
    auto inSession = [&](int minute) {
      return (minute >= entry.OpenMinute && minute < entry.BreakStartMinute) ||
             (minute >= entry.BreakEndMinute && minute < entry.CloseMinute);
    };
    const platform::LocalDateTime now = Now();
    const int todayKey = now.month * 100 + now.day;
    int todays = 0, last = -1;
    for (size_t i = 0; i < channel::ChartBars.size(); ++i) {
      const channel::TBarRecord& bar = channel::ChartBars[i];
      // The day (month and day) and the trading minute the key names.
      int day = 0, minute = 0;
      if (spanMinutes == 1) {
        const auto parts = channel::DecodeCompactTime(static_cast<uint32_t>(bar.TimeKey));
        if (!parts) return "bar " + std::to_string(i) + " has no time";
        day = parts->month * 100 + parts->day;
        minute = channel::TradeMinuteOfClock(parts->hour, parts->minute);
      } else {
        day = bar.TimeKey / 10000;
        minute = bar.TimeKey % 10000;
      }
      const std::string at = std::to_string(day) + " " + channel::TradeMinuteToText(minute);
      if (!inSession(minute) || (minute - entry.OpenMinute) % spanMinutes != 0) return "a bar keyed " + at;
      if (i > 0 && bar.TimeKey <= channel::ChartBars[i - 1].TimeKey) return "bars out of order at " + at;
      if (day == todayKey) {
        ++todays;
        last = minute;
        const auto whole = serviceBars.find(minute);
        if (whole != serviceBars.end()) {
          const service::TKBar& b = whole->second;
          // A span the program built from live trades opens at the price before it, so its
          // open may be that price and its range may reach it; every trade of the span lies
          // within its range.
          if (bar.HighPrice < b.High || bar.LowPrice > b.Low || bar.ClosePrice != b.Close ||
              bar.BarVolume != static_cast<int32_t>(b.Volume)) {
            auto text = [](auto o, auto h, auto l, auto c, auto v) {
              return std::to_string(o) + "/" + std::to_string(h) + "/" + std::to_string(l) + "/" + std::to_string(c) +
                     " volume " + std::to_string(v);
            };
            return "the bar keyed " + at + " (" + text(bar.OpenPrice, bar.HighPrice, bar.LowPrice, bar.ClosePrice, bar.BarVolume) +
                   ") is not the service's bar of that span (" + text(b.Open, b.High, b.Low, b.Close, b.Volume) + ")";
          }
        }
      }
    }
    if (todays < 10) return std::to_string(todays) + " bars of today";
    if (static_cast<size_t>(todays) == channel::ChartBars.size()) return "no bars of the days before";
    const int minuteNow = channel::TradeMinuteOfClock(now.hour, now.minute);
    if (last != minuteNow - (minuteNow - entry.OpenMinute) % spanMinutes) return "today's last bar is keyed " + channel::TradeMinuteToText(last);
    if (channel::ChartBars.back().ClosePrice != Board().Last) return "the last bar closes away from the board";
    return {};
  }

  // The K-line page's 1- and 5-minute charts show the day's spans up to now.
  void ExpectMinuteChartsOfTheDay();
  // A day that trades to its close, 日线 visited before and after it, with an outage of the
  // quote link in between or not: the day bar stored is the service's.
  void ExpectTheStoredDayIsTheServicesAfterTheClose(bool outage);
  // The market trades ten times as fast as the machine's clock runs: an outage of a few
  // seconds misses several trades of every instrument.
  void TradeFast() {
    const auto paced = std::chrono::steady_clock::now();
    site20_.SetPaceClock([paced] { return paced + (std::chrono::steady_clock::now() - paced) * 10; });
  }
  // The quote link down while the instrument trades on, then back with a trade after it.
  void OutageOfTheQuoteLink(int64_t& heard) {
    const auto code = static_cast<uint16_t>(code_);
    site20_.Relay().SetQuoteLinksDown(true);
    ASSERT_TRUE(WaitEvents([&] { return !site20_.Quote().LoggedIn(); }, 15000));
    heard = Board().Volume;
    ASSERT_TRUE(WaitEvents([&] { return site20_.QuoteOf(code).Volume > heard + 12; }, 30000)) << "no trades meanwhile";
    site20_.Relay().SetQuoteLinksDown(false);
    ASSERT_TRUE(WaitEvents([&] { return Board().Volume > heard; }, 60000)) << "the link did not come back";
    const int32_t back = site20_.QuoteOf(code).Volume;
    ASSERT_TRUE(WaitEvents([&] { return Board().Volume > back; }, 15000)) << "no live trade after the outage";
  }

  // The hour the clock starts at; a test moves it only while no program runs.
  std::atomic<double> start_{platform::ToDateTime(kProto20Afternoon)};
  std::atomic<int> secondsOn_{0};
  // Days the PC's clock stands behind the site's (a demo started at another hour, a PC in
  // another zone or with another date).
  std::atomic<double> pcBehind_{0};
  // Seconds the site's market (its trades' stamps, its data answers) runs ahead of the one
  // clock the program, the PC and the quote server read: a quote server whose clock lags
  // the exchange's, which the program keeps however often it hears it.
  std::atomic<int> siteAhead_{0};
  peers::SimulatedSite20 site20_;
  TfrmMain* main_ = nullptr;
  int32_t code_ = -1;
};

TEST_F(Proto20DayPagesTest, TheIntradayPageTheTickChartAndTheReportShowTheDay) {
  ASSERT_NO_FATAL_FAILURE(StartAndLogIn());
  site20_.StartLiveTicks(50);

  // 走势: the day's minutes from the service, and the live trades after them.
  Press("TBItem_ACM");
  ASSERT_EQ(main_->Pages().CurrentCaption(), "当日走势");
  ASSERT_NE(PriceChart(), nullptr);
  code_ = PriceChart()->Graph.CodeIndex;
  ASSERT_TRUE(channel::IsValidCodeIndex(code_));
  const std::map<int, ServiceMinute> day = ServiceDay();
  ASSERT_GT(day.size(), 150u);
  std::string parted;
  EXPECT_TRUE(WaitEvents([&] { return (parted = IntradayPartsFromTheDay(day)).empty(); }, 15000)) << parted;
  auto* tickList = Find<pagemodules::TAcceptListGraph>();
  ASSERT_NE(tickList, nullptr);
  EXPECT_TRUE(WaitEvents([&] {
    return !tickList->Rows.empty() && tickList->Rows.back().Price == channel::PriceToText(Board().Last, code_);
  }, 15000)) << "the tick list does not follow the live trades: " << tickList->Rows.size() << " rows";
  // Each row a trade of its own: none takes in the day before the page was shown.
  for (const pagemodules::TAcceptListRecord& row : tickList->Rows) {
    EXPECT_LT(std::stoll(row.Volume), Board().Volume / 2) << row.Time << " " << row.Price;
  }
  ASSERT_TRUE(qerno::test::SaveScreenshot(*main_, "proto20_day_intraday"));

  // Left and shown again: the same day, not a line started afresh from the live trades.
  Press("TBItem_Price");
  ASSERT_EQ(main_->Pages().CurrentCaption(), "实时报价");
  Press("TBItem_ACM");
  ASSERT_EQ(main_->Pages().CurrentCaption(), "当日走势");
  EXPECT_TRUE(WaitEvents([&] { return (parted = IntradayPartsFromTheDay(day)).empty(); }, 15000)) << parted;

  // Tick图: the day's trades one after another from the first, to the board's price. The
  // market stops trading here: what follows reads the day as it stands. The service holds
  // the running span's bars from the trades it heard since the pages asked for the day (the
  // history holds whole spans only), so a trade comes first: a quiet market shows the span
  // with its first trade, which the K-line checks below would otherwise wait for by chance.
  const int64_t heard = Board().Volume;
  ASSERT_TRUE(WaitEvents([&] { return Board().Volume > heard; }, 15000)) << "no live trade";
  site20_.StopLiveTicks();
  const std::vector<int64_t> trades = ServiceTrades();
  ASSERT_GT(trades.size(), day.size());
  Press("TBItem_Tick");
  TChartModule* ticks = PriceChart();
  ASSERT_NE(ticks, nullptr);
  EXPECT_TRUE(WaitEvents([&] { return (parted = TickChartPartsFromTheDay(*ticks, trades)).empty(); }, 15000)) << parted;
  ASSERT_TRUE(qerno::test::SaveScreenshot(*main_, "proto20_day_ticks"));

  // F1: the 报表 list of the day's trades.
  Key(Qt::Key_F1);
  ASSERT_EQ(main_->Pages().CurrentCaption(), "报表");
  auto* report = Find<quotetable::TPricesGridModule>();
  ASSERT_NE(report, nullptr);
  EXPECT_TRUE(WaitEvents([&] { return report->Grid().RowCount() > static_cast<int>(day.size()); }, 15000))
      << report->Grid().RowCount() << " rows";
  ASSERT_TRUE(qerno::test::SaveScreenshot(*main_, "proto20_day_report"));

  ExpectMinuteChartsOfTheDay();

  boxes_.answer = true;
  EXPECT_TRUE(program_->CloseMainWindow());
  program_->FormDestroy();
}

// In session, Tick图 shown again after the market traded on for two minutes: the day's
// trades from the first, not only those since it was shown again, and a tick list whose
// rows are each a trade.
TEST_F(Proto20DayPagesTest, TheTickChartShownAgainInSessionShowsTheWholeDay) {
  ASSERT_NO_FATAL_FAILURE(StartAndLogIn());
  site20_.StartLiveTicks(50);
  Press("TBItem_Tick");
  ASSERT_EQ(main_->Pages().CurrentCaption(), "当日走势");
  ASSERT_NE(PriceChart(), nullptr);
  code_ = PriceChart()->Graph.CodeIndex;
  ASSERT_TRUE(channel::IsValidCodeIndex(code_));
  ASSERT_TRUE(WaitEvents([&] { return channel::MinuteDataStream.size() > 100 * sizeof(channel::TTickRecord); }, 15000))
      << "no day of trades at the first visit";

  // The quote page while the market trades on into a later minute.
  Press("TBItem_Price");
  ASSERT_EQ(main_->Pages().CurrentCaption(), "实时报价");
  secondsOn_ = 120;
  const uint16_t minute = channel::TradeMinuteOfClock(Now().hour, Now().minute);
  ASSERT_TRUE(WaitEvents([&] { return channel::CurrentTradeMinute == minute; }, 15000)) << "no trade at minute " << minute;
  site20_.StopLiveTicks();
  ASSERT_TRUE(WaitEvents([&] { return Board().Volume == site20_.QuoteOf(static_cast<uint16_t>(code_)).Volume; }, 15000));

  const std::vector<int64_t> trades = ServiceTrades();
  ASSERT_NO_FATAL_FAILURE(ExpectTickPageOfTheDay(trades));
  ASSERT_TRUE(qerno::test::SaveScreenshot(*main_, "proto20_day_ticks_again"));

  boxes_.answer = true;
  EXPECT_TRUE(program_->CloseMainWindow());
  program_->FormDestroy();
}

// The market's clock moves minutes ahead of the program's, which keeps the time its quote
// server reports, at the login and to every keep-alive, and that server's clock stays
// behind: Tick图 shows the service's day, shown again before the instrument's next trade
// (the day as the service holds it, the minutes skipped without trades) and after it (the
// trades stamped past the program's own clock, live and asked for), and follows the live
// trades meanwhile.
TEST_F(Proto20DayPagesTest, TickChartShowsTheServicesDayWhileTheProgramsClockIsMinutesBehind) {
  ASSERT_NO_FATAL_FAILURE(StartAndLogIn());
  service::TProto20Client& client = dynamic_cast<service::TProto20Client&>(*program_->Proto20());
  site20_.StartLiveTicks(50);
  Press("TBItem_Tick");
  ASSERT_EQ(main_->Pages().CurrentCaption(), "当日走势");
  ASSERT_NE(PriceChart(), nullptr);
  code_ = PriceChart()->Graph.CodeIndex;
  ASSERT_TRUE(channel::IsValidCodeIndex(code_));
  ASSERT_TRUE(WaitEvents([&] { return channel::MinuteDataStream.size() > 100 * sizeof(channel::TTickRecord); }, 15000))
      << "no day of trades at the first visit";
  const auto tradeAndStop = [&] {
    const int64_t heard = Board().Volume;
    ASSERT_TRUE(WaitEvents([&] { return Board().Volume > heard; }, 15000)) << "no live trade";
    site20_.StopLiveTicks();
    ASSERT_TRUE(
        WaitEvents([&] { return Board().Volume == site20_.QuoteOf(static_cast<uint16_t>(code_)).Volume; }, 15000));
  };
  ASSERT_NO_FATAL_FAILURE(tradeAndStop());

  // The quote page while the market's clock moves on by minutes; Tick图 again before the
  // market traded since.
  Press("TBItem_Price");
  ASSERT_EQ(main_->Pages().CurrentCaption(), "实时报价");
  siteAhead_ = 150;
  ASSERT_NO_FATAL_FAILURE(ExpectTickPageOfTheDay(ServiceTrades()));
  // The market trades on at its clock while Tick图 is shown.
  site20_.StartLiveTicks(50);
  ASSERT_NO_FATAL_FAILURE(tradeAndStop());
  std::string parted;
  EXPECT_TRUE(WaitEvents([&] { return (parted = TickChartPartsFromTheDay(*PriceChart(), ServiceTrades())).empty(); },
                         15000))
      << parted;

  // The quote page again while the market's clock moves on by minutes more and the market
  // trades there; Tick图 again after the instrument traded.
  Press("TBItem_Price");
  siteAhead_ = 300;
  site20_.StartLiveTicks(50);
  const platform::LocalDateTime siteNow = platform::ToLocalDateTime(site20_.Now());
  const uint16_t minute = channel::TradeMinuteOfClock(siteNow.hour, siteNow.minute);
  ASSERT_TRUE(WaitEvents([&] { return channel::CurrentTradeMinute == minute; }, 15000)) << "no trade at minute " << minute;
  ASSERT_NO_FATAL_FAILURE(tradeAndStop());
  ASSERT_NO_FATAL_FAILURE(ExpectTickPageOfTheDay(ServiceTrades()));
  ASSERT_TRUE(qerno::test::SaveScreenshot(*main_, "proto20_day_ticks_clock_behind"));

  // The clocks still differ by minutes: whatever keep-alive answers came (a quote link
  // silent while the market trades is asked at once), they told the quote server's time.
  const int64_t siteUtc = int64_t{service::DateTimeToSec1900(site20_.Now())} - int64_t{site20_.ZoneHour()} * 3600;
  const int64_t programUtc =
      service::SteadyUtcSec1900() + client.Session().MarketTimeOffset(peers::SimulatedSite20::kMarket);
  EXPECT_GT(siteUtc - programUtc, 250) << "the program's clock is not minutes behind the market's";

  boxes_.answer = true;
  EXPECT_TRUE(program_->CloseMainWindow());
  program_->FormDestroy();
}

// A PC whose clock reads another day than the site's: the service's day is the site's, by
// the clock the service hears from it, so Tick图 and its tick list show the site's day from
// its first trade, each row a trade, never the trades since the first visit after one row
// that holds the day's volume.
TEST_F(Proto20DayPagesTest, ThePagesShowTheSitesDayWhenThePCsClockReadsAnotherDay) {
  pcBehind_ = 1.0 + 3.0 / 24;
  ASSERT_NO_FATAL_FAILURE(StartAndLogIn());
  site20_.StartLiveTicks(50);
  Press("TBItem_Tick");
  ASSERT_NE(PriceChart(), nullptr);
  code_ = PriceChart()->Graph.CodeIndex;
  ASSERT_TRUE(channel::IsValidCodeIndex(code_));
  ASSERT_TRUE(WaitEvents([&] { return Board().Volume > 0; }, 15000)) << "no quote";
  const int64_t heard = Board().Volume;
  ASSERT_TRUE(WaitEvents([&] { return Board().Volume > heard; }, 15000)) << "no live trade";
  site20_.StopLiveTicks();
  ASSERT_TRUE(WaitEvents([&] { return Board().Volume == site20_.QuoteOf(static_cast<uint16_t>(code_)).Volume; }, 15000));
  const std::vector<int64_t> trades = ServiceTrades();
  ASSERT_GT(trades.size(), 100u);
  // Shown again, as the user comes back to it.
  Press("TBItem_Price");
  ASSERT_NO_FATAL_FAILURE(ExpectTickPageOfTheDay(trades));
  // F1: the 报表 list of the day's trades.
  Key(Qt::Key_F1);
  ASSERT_EQ(main_->Pages().CurrentCaption(), "报表");
  auto* report = Find<quotetable::TPricesGridModule>();
  ASSERT_NE(report, nullptr);
  EXPECT_TRUE(WaitEvents([&] { return report->Grid().RowCount() > 100; }, 15000)) << report->Grid().RowCount() << " rows";

  boxes_.answer = true;
  EXPECT_TRUE(program_->CloseMainWindow());
  program_->FormDestroy();
}

// After the close, with no live trade to come: the intraday page's tick list holds the
// day's last trades, each a trade of its own, the last at the board's price.
TEST_F(Proto20DayPagesTest, TheTickListHoldsTheDaysLastTradesAfterTheClose) {
  secondsOn_ = 3 * 3600;  // 16:45
  ASSERT_NO_FATAL_FAILURE(StartAndLogIn());
  Press("TBItem_ACM");
  ASSERT_EQ(main_->Pages().CurrentCaption(), "当日走势");
  ASSERT_NE(PriceChart(), nullptr);
  code_ = PriceChart()->Graph.CodeIndex;
  ASSERT_TRUE(channel::IsValidCodeIndex(code_));
  auto* tickList = Find<pagemodules::TAcceptListGraph>();
  ASSERT_NE(tickList, nullptr);
  EXPECT_TRUE(WaitEvents([&] {
    return tickList->Rows.size() > 5 && tickList->Rows.back().Price == channel::PriceToText(Board().Last, code_);
  }, 15000)) << tickList->Rows.size() << " rows";
  for (const pagemodules::TAcceptListRecord& row : tickList->Rows) {
    EXPECT_LT(std::stoll(row.Volume), Board().Volume / 2) << row.Time << " " << row.Price;
  }
  ASSERT_TRUE(qerno::test::SaveScreenshot(*main_, "proto20_day_closed_intraday"));

  boxes_.answer = true;
  EXPECT_TRUE(program_->CloseMainWindow());
  program_->FormDestroy();
}

// The quote link is down for seconds while the market trades, and comes back: the tick
// list shows the trades it missed as the service made them, never one row that merges them
// (a tape reader takes such a row for a block trade), and so does the page shown again.
TEST_F(Proto20DayPagesTest, TradesMissedWhileTheQuoteLinkWasDownAreNeverOnePrint) {
  TradeFast();
  ASSERT_NO_FATAL_FAILURE(StartAndLogIn());
  site20_.StartLiveTicks(50);
  Press("TBItem_Tick");
  ASSERT_NE(PriceChart(), nullptr);
  code_ = PriceChart()->Graph.CodeIndex;
  ASSERT_TRUE(channel::IsValidCodeIndex(code_));
  auto* tickList = Find<pagemodules::TAcceptListGraph>();
  ASSERT_NE(tickList, nullptr);
  const auto code = static_cast<uint16_t>(code_);
  ASSERT_TRUE(WaitEvents([&] { return Board().Volume > 0 && !tickList->Rows.empty() &&
                                      tickList->Rows.back().DayVolume == Board().Volume; }, 15000))
      << tickList->Rows.size() << " rows";

  // The outage; the market stops a moment after the link is back.
  int64_t heard = 0;
  ASSERT_NO_FATAL_FAILURE(OutageOfTheQuoteLink(heard));
  site20_.StopLiveTicks();
  ASSERT_TRUE(WaitEvents([&] { return Board().Volume == site20_.QuoteOf(code).Volume; }, 15000));
  const std::vector<service::TIntradayTick> ticks = ServiceTicks();
  ASSERT_FALSE(ticks.empty());
  ASSERT_EQ(int64_t{ticks.back().Volume}, int64_t{Board().Volume});

  std::string wrong;
  EXPECT_TRUE(WaitEvents([&] {
    return (wrong = RowNotATrade(*tickList, ticks)).empty() && (wrong = TradesNotListed(*tickList, ticks, heard)).empty();
  }, 15000)) << wrong;
  ASSERT_TRUE(qerno::test::SaveScreenshot(*main_, "proto20_outage_tick_list"));

  // Shown again: the list the page asks for holds the trades as the service made them.
  Press("TBItem_Price");
  ASSERT_EQ(main_->Pages().CurrentCaption(), "实时报价");
  Press("TBItem_Tick");
  tickList = Find<pagemodules::TAcceptListGraph>();
  ASSERT_NE(tickList, nullptr);
  EXPECT_TRUE(WaitEvents([&] {
    return (wrong = RowNotATrade(*tickList, ticks)).empty() && (wrong = TradesNotListed(*tickList, ticks, heard)).empty();
  }, 15000)) << wrong;

  boxes_.answer = true;
  EXPECT_TRUE(program_->CloseMainWindow());
  program_->FormDestroy();
}

// A day traded to its close, 日线 shown at first while it trades, again later and after the
// close: the day bar the program stores for it is the service's, whether the quote link
// stayed up all along or went down for a while after the first visit.
TEST_F(Proto20DayPagesTest, TheStoredDayAfterTheCloseIsTheServicesDay) {
  ExpectTheStoredDayIsTheServicesAfterTheClose(false);
}

TEST_F(Proto20DayPagesTest, TheStoredDayAfterTheCloseIsTheServicesDayAfterAnOutage) {
  ExpectTheStoredDayIsTheServicesAfterTheClose(true);
}

void Proto20DayPagesTest::ExpectTheStoredDayIsTheServicesAfterTheClose(bool outage) {
  // Four minutes before a Wednesday's close (15:00).
  start_ = platform::ToDateTime(platform::LocalDateTime{2026, 12, 16, 14, 56, 20, 0, 0});
  TradeFast();
  ASSERT_NO_FATAL_FAILURE(StartAndLogIn());
  site20_.StartLiveTicks(50);
  const auto showDays = [&] {
    Press("TBItem_KLine");
    ASSERT_EQ(main_->Pages().CurrentCaption(), "K线");
    Press("TBItem_KLine_Day");
    code_ = channel::CurrentCodeIndex;
    ASSERT_TRUE(channel::IsValidCodeIndex(code_));
    ASSERT_TRUE(WaitEvents([&] { return !channel::ChartBars.empty() && channel::ChartBars.back().TimeKey == 20261216; },
                           15000))
        << channel::ChartBars.size() << " bars";
    Press("TBItem_Price");
  };
  ASSERT_NO_FATAL_FAILURE(showDays());
  const auto code = static_cast<uint16_t>(code_);
  // Trades at a later minute, each time to a total past the one heard before.
  const auto tradeAt = [&](int seconds) {
    secondsOn_ = seconds;
    const int32_t heard = Board().Volume;
    ASSERT_TRUE(WaitEvents([&] { return Board().Volume > heard + 12; }, 30000)) << "no live trades";
  };
  ASSERT_NO_FATAL_FAILURE(tradeAt(150));
  if (outage) {
    int64_t heard = 0;
    ASSERT_NO_FATAL_FAILURE(OutageOfTheQuoteLink(heard));
  }
  ASSERT_NO_FATAL_FAILURE(showDays());
  // The close's last seconds, then the close: the market trades no more.
  ASSERT_NO_FATAL_FAILURE(tradeAt(215));
  secondsOn_ = 270;
  site20_.StopLiveTicks();
  ASSERT_TRUE(WaitEvents([&] { return Board().Volume == site20_.QuoteOf(code).Volume; }, 15000));
  ASSERT_NO_FATAL_FAILURE(showDays());

  peers::DataRequest20 request;
  request.kind = service::hpDay;
  request.market = peers::SimulatedSite20::kMarket;
  request.codeIndex = code;
  request.text = "reqkind=his,reqoffset=4294967295-4294967295,klinetimes=1";
  const peers::DataReply20 reply = site20_.Answer(request);
  ASSERT_GE(reply.data.size(), sizeof(service::TKBar));
  service::TKBar day;
  std::memcpy(&day, reply.data.data() + reply.data.size() - sizeof day, sizeof day);
  const auto codeText = channel::replies::CodeText(code_, channel::ccDayBars);
  ASSERT_TRUE(codeText);
  const auto file = channel::replies::SiteFile("Day\\" + *codeText + ".Day");
  ASSERT_TRUE(file);
  const auto bytes = platform::ReadWholeFile(*file, 1 << 20);
  ASSERT_TRUE(bytes && bytes->size() >= sizeof(channel::TBarRecord)) << file->string();
  channel::TBarRecord stored;
  std::memcpy(&stored, bytes->data() + bytes->size() - sizeof stored, sizeof stored);
  EXPECT_EQ(stored.TimeKey, 20261216);
  EXPECT_EQ(stored.OpenPrice, day.Open);
  EXPECT_EQ(stored.HighPrice, day.High);
  EXPECT_EQ(stored.LowPrice, day.Low);
  EXPECT_EQ(stored.ClosePrice, day.Close);
  EXPECT_EQ(stored.BarVolume, static_cast<int32_t>(day.Volume));
  EXPECT_EQ(stored.BarOpenInterest, day.OpenInterest);
  EXPECT_EQ(stored.BarVolume, Board().Volume);

  boxes_.answer = true;
  EXPECT_TRUE(program_->CloseMainWindow());
  program_->FormDestroy();
}

// A program that runs while the market trades: the instrument's live trades reach the
// program over the turns of two minutes before its minute charts are opened. Each span the
// charts then show is the service's bar of that span, counted once.
TEST_F(Proto20DayPagesTest, MinuteChartsOpenedAfterLiveMinutesShowEachSpanOnce) {
  secondsOn_ = 30;
  ASSERT_NO_FATAL_FAILURE(StartAndLogIn());
  site20_.StartLiveTicks(50);
  Press("TBItem_ACM");
  ASSERT_NE(PriceChart(), nullptr);
  code_ = PriceChart()->Graph.CodeIndex;
  ASSERT_TRUE(channel::IsValidCodeIndex(code_));
  // From the site's own count: the board may still show what an earlier run of the
  // program held until the service's first quote of this one comes.
  const int32_t volume = site20_.QuoteOf(static_cast<uint16_t>(code_)).Volume;
  ASSERT_TRUE(WaitEvents([&] { return Board().Volume > volume; }, 15000)) << "no live trade";
  for (const int turn : {1, 2}) {
    secondsOn_ = 30 + 60 * turn;
    const uint16_t minute = channel::TradeMinuteOfClock(Now().hour, Now().minute);
    ASSERT_TRUE(WaitEvents([&] { return channel::CurrentTradeMinute == minute; }, 15000)) << "no trade at minute " << minute;
    const int32_t before = Board().Volume;
    ASSERT_TRUE(WaitEvents([&] { return Board().Volume > before; }, 15000)) << "no live trade";
  }
  site20_.StopLiveTicks();
  ASSERT_TRUE(WaitEvents([&] { return Board().Volume == site20_.QuoteOf(static_cast<uint16_t>(code_)).Volume; }, 15000));
  ExpectMinuteChartsOfTheDay();

  boxes_.answer = true;
  EXPECT_TRUE(program_->CloseMainWindow());
  program_->FormDestroy();
}

// The bars of a 报表 list of minute bars as minutes of their time, the year of each read
// from its month around the year's end the test runs over (December 2026, January 2027);
// "" or where a row cannot be read.
std::string ListedMinutes(const quotetable::TPricesGrid& grid, std::vector<int64_t>& minutes) {
  minutes.clear();
  for (int32_t row = grid.FixedRows(); row < grid.RowCount(); ++row) {
    const std::string text = grid.Cells(1, row);
    int month = 0, day = 0, hour = 0, minute = 0;
    char rest = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%d:%d%c", &month, &day, &hour, &minute, &rest) != 4 || month < 1 ||
        month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59) {
      return "row " + std::to_string(row) + " reads " + text;
    }
    const int year = month == 12 ? 2026 : 2027;
    // The night after midnight belongs to the evening's trading day, as the keys have it.
    minutes.push_back(platform::DaysFromCivil(year, month, day) * 1440 + channel::TradeMinuteOfClock(hour, minute));
  }
  return {};
}

// Where a list of times leaves time order, or "".
std::string OutOfOrder(const std::vector<int64_t>& minutes, const char* what) {
  for (size_t i = 1; i < minutes.size(); ++i) {
    if (minutes[i] <= minutes[i - 1]) return std::string(what) + " out of time order at " + std::to_string(i);
  }
  return {};
}

// The chart's 5-minute bars as minutes of their time, read as the list's rows are.
std::vector<int64_t> ChartMinutes() {
  std::vector<int64_t> minutes;
  for (const channel::TBarRecord& bar : channel::ChartBars) {
    const int month = bar.TimeKey / 1000000, day = bar.TimeKey / 10000 % 100;
    minutes.push_back(platform::DaysFromCivil(month == 12 ? 2026 : 2027, month, day) * 1440 + bar.TimeKey % 10000);
  }
  return minutes;
}

// One program folder before and after a year's end: on the year's last afternoon and on the
// first morning of the next, K线 › 5分钟 › F1 lists the 5-minute bars in time order; each
// press of 5分钟报表 puts the block before them in front, in time order, and the chart keeps
// the new year's bars; the 30-minute list runs in time order too.
TEST_F(Proto20DayPagesTest, FiveMinuteReportsKeepTimeOrderAcrossTheYearsEnd) {
  std::string parted;
  std::vector<int64_t> listed;
  quotetable::TPricesGridModule* report = nullptr;
  // K线 › 5分钟, then F1: the list of the chart's bars, ending at today's.
  const auto showReport = [&](int todayKey) {
    Press("TBItem_KLine");
    ASSERT_EQ(main_->Pages().CurrentCaption(), "K线");
    Press("TBItem_KLine_Min5");
    ASSERT_TRUE(WaitEvents([&] { return !channel::ChartBars.empty() && channel::ChartBars.back().TimeKey / 10000 == todayKey; },
                           15000))
        << channel::ChartBars.size() << " bars";
    code_ = channel::CurrentCodeIndex;
    Key(Qt::Key_F1);
    ASSERT_EQ(main_->Pages().CurrentCaption(), "报表");
    report = Find<quotetable::TPricesGridModule>();
    ASSERT_NE(report, nullptr);
    quotetable::TPricesGrid& grid = report->Grid();
    ASSERT_TRUE(WaitEvents([&] { return grid.Mode == 1 && grid.RowCount() > 100; }, 15000)) << grid.RowCount() << " rows";
  };
  // A report of the list's menu, opened by a right click on the list.
  const auto pressReport = [&](const char* item) {
    QWidget* view = report->View();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(main_->ModuleRightClick(view->mapTo(main_->PageHostWidget(), view->rect().center()), false));
    ASSERT_EQ(main_->PopupComponent(), report);
    QMenu* menu = main_->ModulePopup("popMnAdddisp");
    ASSERT_NE(menu, nullptr);
    Q_EMIT menu->aboutToShow();
    auto* action = menu->findChild<QAction*>(item);
    ASSERT_NE(action, nullptr) << item;
    action->trigger();
  };

  // The year's last afternoon.
  start_ = platform::ToDateTime(platform::LocalDateTime{2026, 12, 31, 14, 50, 20, 0, 0});
  ASSERT_NO_FATAL_FAILURE(StartAndLogIn());
  ASSERT_NO_FATAL_FAILURE(showReport(1231));
  ASSERT_EQ(ListedMinutes(report->Grid(), listed), "");
  EXPECT_EQ(OutOfOrder(listed, "the list"), "");
  boxes_.answer = true;
  EXPECT_TRUE(program_->CloseMainWindow());
  program_->FormDestroy();
  // The program ends; it starts afresh in the same folder on the first morning of the year.
  program_.reset();
  channel::SetReplySink(nullptr);
  channel::DropPendingRequests();
  channel::ResetSessionGlobals();
  channel::ResetRequestState();
  channel::ResetBuilderState();
  channel::ResetReplyChartState();
  channel::SetChartBars({});
  start_ = platform::ToDateTime(platform::LocalDateTime{2027, 1, 4, 9, 35, 20, 0, 0});
  ASSERT_NO_FATAL_FAILURE(StartAndLogIn());
  ASSERT_NO_FATAL_FAILURE(showReport(104));
  ASSERT_EQ(ListedMinutes(report->Grid(), listed), "");
  ASSERT_TRUE(std::any_of(listed.begin(), listed.end(), [](int64_t m) { return m < platform::DaysFromCivil(2027, 1, 1) * 1440; }))
      << "the first block reaches back into December";
  EXPECT_EQ(OutOfOrder(listed, "the list"), "");
  ASSERT_TRUE(qerno::test::SaveScreenshot(*main_, "proto20_year_end_report"));

  // Each press of 5分钟报表: the block before the bars listed, in front of them.
  for (int press = 1; press <= 2; ++press) {
    SCOPED_TRACE(press);
    const std::vector<int64_t> before = listed;
    ASSERT_NO_FATAL_FAILURE(pressReport("N218"));
    EXPECT_TRUE(WaitEvents([&] {
      return ListedMinutes(report->Grid(), listed).empty() && listed.size() >= before.size() + 100 && listed.front() < before.front();
    }, 15000)) << listed.size() << " rows, " << before.size() << " before";
    EXPECT_EQ(OutOfOrder(listed, "the list"), "");
    EXPECT_TRUE(std::includes(listed.begin(), listed.end(), before.begin(), before.end())) << "rows lost";
    // The chart keeps the new year's bars after the older blocks.
    EXPECT_EQ(OutOfOrder(ChartMinutes(), "the chart"), "");
    ASSERT_FALSE(channel::ChartBars.empty());
    EXPECT_EQ(channel::ChartBars.back().TimeKey / 10000, 104);
    EXPECT_GT(channel::ChartBars.size(), before.size());
  }
  ASSERT_TRUE(qerno::test::SaveScreenshot(*main_, "proto20_year_end_report_back"));

  // The 30-minute list, rolled up from the same bars.
  ASSERT_NO_FATAL_FAILURE(pressReport("N221"));
  EXPECT_TRUE(WaitEvents([&] { return report->Grid().RowCount() > 10 && ListedMinutes(report->Grid(), listed).empty() &&
                                      report->Grid().UserPeriod == 6; }, 15000));
  EXPECT_EQ(OutOfOrder(listed, "the 30-minute list"), "");

  boxes_.answer = true;
  EXPECT_TRUE(program_->CloseMainWindow());
  program_->FormDestroy();
}

// A program left running from the evening into the night's auction and first minutes (the
// night opens the next trading day): the 5-minute chart takes the auction into the night's
// first bar, which holds the new day's whole volume, and no bar lies outside the sessions;
// the 5-minute list lists bars of the sessions only, and the tick list's 均价 is each
// trade's own trading day's average, among the prices traded, its 手数 what each traded.
TEST_F(Proto20DayPagesTest, AtNightTheChartAndTheReportsShowTheNightsBarsAndAverage) {
  start_ = platform::ToDateTime(platform::LocalDateTime{2026, 12, 16, 20, 58, 30, 0, 0});
  ASSERT_NO_FATAL_FAILURE(StartAndLogIn());
  site20_.StartLiveTicks(50);
  // An instrument that trades at night (its code in capitals, as keys type it), typed into
  // the keyboard wizard.
  std::string typed;
  for (int32_t i = 0; i < channel::CodeCount && code_ < 0; ++i) {
    const std::string code = platform::GbkToUtf8(platform::FixedField(channel::CodeTable[static_cast<size_t>(i)].Code, 6));
    if (channel::CodeTable[static_cast<size_t>(i)].BreakEndMinute == channel::TradeMinuteOfClock(21, 0) &&
        code.size() >= 4 && code[0] >= 'A' && code[0] <= 'Z' && code[1] >= 'A' && code[1] <= 'Z') {
      code_ = i;
      typed = code;
    }
  }
  ASSERT_GE(code_, 0);
  Key(Qt::Key_A + (typed[0] - 'A'), QString(QChar(typed[0])));
  Tfrmkeyboard* wizard = main_->KeyboardWizard();
  ASSERT_TRUE(WaitEvents([&] { return wizard->isVisible(); }, 15000));
  wizard->Edit1()->setText(QString::fromStdString(typed));
  emit wizard->Edit1()->textEdited(QString::fromStdString(typed));
  const auto& lines = wizard->Model().Lines();
  int line = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].Kind == TWizardEntryKind::Instrument && lines[i].Number == code_) line = static_cast<int>(i);
  }
  ASSERT_GE(line, 0) << typed;
  wizard->ListBox1()->setCurrentRow(line);
  emit wizard->ListBox1()->itemActivated(wizard->ListBox1()->item(line));
  ASSERT_EQ(channel::CurrentCodeIndex, code_);
  Press("TBItem_KLine");
  ASSERT_EQ(main_->Pages().CurrentCaption(), "K线");
  Press("TBItem_KLine_Min5");
  ASSERT_TRUE(WaitEvents([&] { return !channel::ChartBars.empty() && channel::ChartBars.back().TimeKey == 12160595; }, 15000))
      << channel::ChartBars.size() << " bars, the last keyed "
      << (channel::ChartBars.empty() ? 0 : channel::ChartBars.back().TimeKey);
  const channel::TCodeEntry& entry = channel::CodeTable[static_cast<size_t>(code_)];
  const auto inSession = [&](int minute) {
    return (minute >= entry.OpenMinute && minute < entry.BreakStartMinute) ||
           (minute >= entry.BreakEndMinute && minute < entry.CloseMinute);
  };

  // The auction in the minute of 20:59, at its product's own second, starts the next trading
  // day's count; the night trades from 21:00.
  const int32_t dayVolume = Board().Volume;
  secondsOn_ = 30 + peers::SiteMarket().At(code_).AuctionSecond + 1;
  ASSERT_TRUE(WaitEvents([&] { return Board().Volume > 0 && Board().Volume < dayVolume; }, 15000)) << "no auction";
  const int32_t auction = Board().Volume;
  secondsOn_ = 165;
  ASSERT_TRUE(WaitEvents([&] {
    return channel::CurrentTradeMinute == channel::TradeMinuteOfClock(21, 1) && Board().Volume > auction;
  }, 15000)) << "no trade at 21:01";
  site20_.StopLiveTicks();
  ASSERT_TRUE(WaitEvents([&] { return Board().Volume == site20_.QuoteOf(static_cast<uint16_t>(code_)).Volume; }, 15000));
  for (const channel::TBarRecord& bar : channel::ChartBars) {
    EXPECT_TRUE(inSession(bar.TimeKey % 10000)) << "a bar keyed " << bar.TimeKey;
  }
  ASSERT_FALSE(channel::ChartBars.empty());
  EXPECT_EQ(channel::ChartBars.back().TimeKey, 12160960);
  const int32_t nightVolume = Board().Volume;  // the record is packed
  EXPECT_EQ(channel::ChartBars.back().BarVolume, nightVolume) << "the night's first bar holds the new day's volume";
  ASSERT_TRUE(qerno::test::SaveScreenshot(*main_, "proto20_night_kline5"));

  // F1: the 5-minute list, of session bars only, the night's first among them.
  Key(Qt::Key_F1);
  ASSERT_EQ(main_->Pages().CurrentCaption(), "报表");
  auto* report = Find<quotetable::TPricesGridModule>();
  ASSERT_NE(report, nullptr);
  quotetable::TPricesGrid& grid = report->Grid();
  ASSERT_TRUE(WaitEvents([&] { return grid.Mode == 1 && grid.RowCount() > 100; }, 15000)) << grid.RowCount() << " rows";
  std::vector<int64_t> listed;
  ASSERT_EQ(ListedMinutes(grid, listed), "");
  for (const int64_t minute : listed) {
    EXPECT_TRUE(inSession(static_cast<int>(minute % 1440))) << "a row of " << channel::TradeMinuteToText(minute % 1440);
  }
  EXPECT_EQ(OutOfOrder(listed, "the list"), "");
  ASSERT_TRUE(qerno::test::SaveScreenshot(*main_, "proto20_night_report5"));

  // Tick图, then F1: the trades of the trading day the night opened (the auction's first),
  // each 均价 among the prices traded.
  Press("TBItem_Tick");
  Key(Qt::Key_F1);
  ASSERT_EQ(main_->Pages().CurrentCaption(), "报表");
  report = Find<quotetable::TPricesGridModule>();
  ASSERT_NE(report, nullptr);
  quotetable::TPricesGrid& ticks = report->Grid();
  ASSERT_TRUE(WaitEvents([&] { return ticks.Mode == 2 && ticks.RowCount() - ticks.FixedRows() >= 2; }, 15000))
      << ticks.RowCount() << " rows";
  // A cell's number; nullopt for an empty row's cell.
  const auto number = [&](int32_t col, int32_t row) -> std::optional<double> {
    const std::string text = ticks.Cells(col, row);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size()) return std::nullopt;
    return value;
  };
  double low = 1e18, high = 0;
  for (int32_t row = ticks.FixedRows(); row < ticks.RowCount(); ++row) {
    if (const auto price = number(2, row)) {
      low = std::min(low, *price);
      high = std::max(high, *price);
    }
  }
  ASSERT_GT(high, 0);
  int averages = 0;
  for (int32_t row = ticks.FixedRows(); row < ticks.RowCount(); ++row) {
    const auto average = number(7, row);
    if (!number(2, row)) continue;
    ++averages;
    EXPECT_TRUE(average && *average >= low && *average <= high)
        << ticks.Cells(1, row) << " " << ticks.Cells(2, row) << " 均价 " << ticks.Cells(7, row);
    // The auction's row trades the night's first total: the count started again.
    EXPECT_GE(number(3, row).value_or(-1), 0) << ticks.Cells(1, row) << " 手数 " << ticks.Cells(3, row);
  }
  EXPECT_GE(averages, 2);
  ASSERT_TRUE(qerno::test::SaveScreenshot(*main_, "proto20_night_report_ticks"));

  boxes_.answer = true;
  EXPECT_TRUE(program_->CloseMainWindow());
  program_->FormDestroy();
}

void Proto20DayPagesTest::ExpectMinuteChartsOfTheDay() {
  // K线 in minutes: the bars of the day's spans, the span running now last.
  std::string parted;
  Press("TBItem_KLine");
  ASSERT_EQ(main_->Pages().CurrentCaption(), "K线");
  for (const auto& [item, length] : {std::pair{"TBItem_KLine_Min1", 1}, {"TBItem_KLine_Min5", 5}}) {
    const int minutes = length;  // a variable of its own: the lambda below takes it
    const auto serviceBars = ServiceBars(minutes == 1 ? service::hpMin1 : service::hpMin5);
    ASSERT_GT(serviceBars.size(), 10u) << item;
    Press(item);
    EXPECT_TRUE(WaitEvents([&] { return (parted = MinuteKLinePartsFromTheDay(minutes, serviceBars)).empty(); }, 15000))
        << item << ": " << parted;
    ASSERT_TRUE(qerno::test::SaveScreenshot(*main_, QString("proto20_day_") + item + "_" + QString::number(secondsOn_.load())));
  }
}

}  // namespace
}  // namespace qerno::mainwin

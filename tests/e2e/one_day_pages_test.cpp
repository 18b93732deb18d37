// The intraday page and its tick chart against the simulated site, with the program's and
// the site's clocks at hours of a trading day: each page shows one day (the one the site
// trades, or last traded) up to now and no further, its tick list holds the last trades of
// that day, each a trade of its own with its own open-interest change (also in a session's
// first minute), also while the market is closed, and the last point
// of its price line stands where the label board's price does, the live trades since the
// page loaded included.
#include <QAction>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "program_fixture.h"
#include "peers/site19_client.h"
#include "charts/chart_switches.h"
#include "mainwin/current_instrument.h"
#include "mainwin/frm_main.h"
#include "mainwin/pages/chart_module.h"
#include "pagemodules/accept_list_graph.h"
#include "pagemodules/ui/register_page_modules.h"
#include "platform/clock.h"
#include "quotechannel/protocol/tcp_request.h"
#include "quotechannel/store/cell_format.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/kline_records.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"
#include "support/screenshot.h"
#include "support/wait_events.h"

namespace qerno::mainwin {
namespace {

using qerno::test::WaitEvents;

struct OneDayHour {
  const char* name;
  platform::LocalDateTime at;
  bool trading;             // the page's instrument trades then
  int32_t displayDate;      // the date the intraday chart names; 0: today's
};

std::string OneDayHourName(const ::testing::TestParamInfo<OneDayHour>& info) { return info.param.name; }

class OneDayPagesTest : public test::ProgramFixture, public ::testing::WithParamInterface<OneDayHour> {
 protected:
  peers::Site19Options SiteOptions() const override {
    const platform::LocalDateTime& at = GetParam().at;
    peers::Site19Options options;
    options.ServerTime = peers::DateTimeFromParts(at.year, at.month, at.day, at.hour, at.minute, at.second);
    options.Live = true;
    options.LiveRate = 400;
    return options;
  }
  void SetUp() override {
    platform::SetClockForTest(GetParam().at);
    test::ProgramFixture::SetUp();
    pagemodules::RegisterPageModules();
  }
  void TearDown() override {
    test::ProgramFixture::TearDown();
    platform::SetClockForTest(std::function<platform::LocalDateTime()>());
  }

  void Press(const char* name) {
    auto* item = main_->findChild<QAction*>(name);
    ASSERT_NE(item, nullptr) << name;
    item->trigger();
  }
  // The page's price chart and tick list.
  void FindModules() {
    chart_ = nullptr;
    ticks_ = nullptr;
    ForEachVisibleModule(*main_->Pages().CurrentPage, [&](TPageModule& m) {
      if (auto* chart = dynamic_cast<TChartModule*>(&m); chart && chart->Graph.MainPic &&
                                                           chart->Graph.DispType == charts::kDispIntradayPrice) {
        chart_ = chart;
      }
      if (auto* list = dynamic_cast<pagemodules::TAcceptListGraph*>(&m); list && !ticks_) ticks_ = list;
    });
  }
  bool SiteWasAsked(int type, int32_t code, int32_t account = -1) const {
    for (const peers::ReceivedTcpRequest& r : site_->TcpRequests()) {
      if (r.request.Type == type && r.request.Code == code && (account < 0 || r.request.Account == account)) return true;
    }
    return false;
  }
  const channel::TQuoteRecord& Quote() const { return channel::QuoteTable[static_cast<size_t>(code_)]; }
  const charts::TPoints& Line(int i) const { return chart_->Graph.Series.GetItem(i); }
  // "hh:mm" of now and of the instrument's open.
  std::string NowText() const { return channel::TradeMinuteToText(channel::CurrentTradeMinute); }
  std::string OpenText() const {
    return channel::TradeMinuteToText(channel::CodeTable[static_cast<size_t>(code_)].OpenMinute);
  }

  // The tick list's rows are of one day, in time order, between the open and now (or the
  // whole day when it is over), each a trade of its own (none takes in the day's trades
  // before the list's first), and the newest is the board's price. 走势 and Tick图 alike
  // fill it with the day's last trades when they show the instrument, the live ones
  // follow.
  bool TickListEndsAtTheBoard() const {
    return !ticks_->Rows.empty() && ticks_->Rows.back().Price == channel::PriceToText(Quote().Last, code_);
  }
  void ExpectTickListOfTheDay() const {
    ASSERT_FALSE(ticks_->Rows.empty());
    std::string before = OpenText();
    int64_t volume = 0;
    for (const pagemodules::TAcceptListRecord& row : ticks_->Rows) {
      EXPECT_GE(row.Time, before) << "rows out of the day's order";
      if (GetParam().displayDate == 0) {
        EXPECT_LE(row.Time, NowText());
      }
      volume += std::stoll(row.Volume);
      before = row.Time;
    }
    // Rows that begin after the open leave out the trades before them: a first row that
    // took them in would bring the rows to the day's whole volume.
    if (ticks_->Rows.front().Time != OpenText()) {
      EXPECT_LT(volume, Quote().Volume) << "the first row, " << ticks_->Rows.front().Time << " " << ticks_->Rows.front().Volume
                                        << ", takes in the day's trades before it";
    }
    EXPECT_EQ(ticks_->Rows.back().Price, channel::PriceToText(Quote().Last, code_));
    // The site's trades of the day, as its tick file tells them.
    const std::optional<peers::Bytes> ticks =
        peers::test::TcpExchange(site_->TcpPort(), peers::test::Request(channel::ccTickFile, code_, 1), {}, 15000);
    ASSERT_TRUE(ticks && ticks->size() >= peers::kTickRecordBytes);
    std::vector<SiteTrade> trades;
    for (size_t at = 0; at + peers::kTickRecordBytes <= ticks->size(); at += peers::kTickRecordBytes) {
      trades.push_back({peers::ReadI32(*ticks, at + 4), peers::ReadI32(*ticks, at + 8)});
    }
    ExpectRowsAreTheSitesTrades(trades);
    for (const pagemodules::TAcceptListRecord& row : ticks_->Rows) {
      EXPECT_TRUE(row.Open != "-" && row.Close != "-")
          << row.Time << " " << row.Volume << " lots, open interest " << row.OIChange << ": no opened and closed lots";
    }
    // No row holds more lots than the day's largest trade, as the site's ticks tell it.
    int64_t largest = 0, previous = 0;
    for (const SiteTrade& trade : trades) {
      largest = std::max(largest, trade.volume - previous);
      previous = trade.volume;
    }
    for (const pagemodules::TAcceptListRecord& row : ticks_->Rows) {
      EXPECT_LE(std::stoll(row.Volume), largest) << row.Time << ": more lots than a trade, the minute's totals";
    }
  }

  // A trade of the site's: the day's volume and open interest once it was made.
  struct SiteTrade {
    int64_t volume, openInterest;
  };
  // Each row is a trade of the site's with its own lots and its own open-interest change,
  // from which its opened and closed lots are counted, and the rows are the site's trades
  // one after another up to the board's last: not the minute's totals of the site's minute
  // records, not a live trade counted against the open interest it found before it, not a
  // trade listed twice or one that takes in the trades before it, and none missing. (The
  // site moves the open interest of a trade at random, by nothing in a third of its one-lot
  // trades: a count of rows without a change tells nothing.)
  void ExpectRowsAreTheSitesTrades(const std::vector<SiteTrade>& trades) const {
    const std::deque<pagemodules::TAcceptListRecord>& rows = ticks_->Rows;
    const auto matches = [&](size_t last) {
      for (size_t k = 0; k < rows.size(); ++k) {
        const size_t i = last + 1 - rows.size() + k;
        const int64_t before = i > 0 ? trades[i - 1].volume : 0;
        if (rows[k].Volume != std::to_string(trades[i].volume - before)) return false;
        // The day's first trade changes the open interest of the day before, which the
        // site's ticks of the day do not hold.
        if (i > 0 && rows[k].OIChange != std::to_string(trades[i].openInterest - trades[i - 1].openInterest)) {
          return false;
        }
      }
      return true;
    };
    std::optional<size_t> last;
    for (size_t i = trades.size(); i-- > 0 && i + 1 >= rows.size();) {
      if (matches(i)) {
        last = i;
        break;
      }
    }
    std::string seen = "rows (lots, change):";
    for (const auto& row : rows) seen += " " + row.Volume + "," + row.OIChange;
    seen += "\nthe site's last trades:";
    for (size_t i = trades.size() > 3 * rows.size() ? trades.size() - 3 * rows.size() : 0; i < trades.size(); ++i) {
      seen += " " + std::to_string(trades[i].volume - (i > 0 ? trades[i - 1].volume : 0)) + "," +
              std::to_string(trades[i].openInterest - (i > 0 ? trades[i - 1].openInterest : 0));
    }
    ASSERT_TRUE(last.has_value()) << "the rows are not the site's trades one after another\n" << seen;
    EXPECT_GE(trades[*last].volume, int64_t{Quote().Volume})
        << "the rows end before the board's last trade, at " << trades[*last].volume << " of " << Quote().Volume
        << " lots\n" << seen;
  }

  TfrmMain* main_ = nullptr;
  TChartModule* chart_ = nullptr;
  pagemodules::TAcceptListGraph* ticks_ = nullptr;
  int32_t code_ = -1;
};

TEST_P(OneDayPagesTest, IntradayAndTickPagesShowOneDayEndingAtTheBoard) {
  const OneDayHour& hour = GetParam();
  TProgram& program = Start();
  main_ = program.Main();
  ASSERT_NE(main_, nullptr);
  ASSERT_TRUE(LogIn(program)) << program.Login()->Model().StatusText();
  main_->resize(1280, 900);

  // 走势: the day's minutes, then the live trades of the instrument.
  Press("TBItem_ACM");
  ASSERT_EQ(main_->Pages().CurrentCaption(), "当日走势");
  FindModules();
  ASSERT_NE(chart_, nullptr);
  ASSERT_NE(ticks_, nullptr);
  code_ = chart_->Graph.CodeIndex;
  ASSERT_TRUE(channel::IsValidCodeIndex(code_));
  ASSERT_TRUE(WaitEvents(
      [&] {
        return SiteWasAsked(channel::ccMinuteTradeData, code_) && !channel::IntradayRecords.empty() &&
               Line(0).Count() > 1;
      },
      15000));
  const auto loaded = channel::RecordsFromBytes<channel::TTickRecord>(channel::IntradayRecords);
  ASSERT_FALSE(loaded.empty());
  if (hour.trading) {
    ASSERT_TRUE(WaitEvents([&] { return Quote().Volume > loaded.back().TickVolume; }, 15000))
        << "no live trade of the instrument";
  }
  ASSERT_TRUE(WaitEvents([&] { return TickListEndsAtTheBoard(); }, 15000)) << "no row of the board's price";
  // From here no event is handled: a trade whose items two datagrams carry cannot come
  // between the board and the page. The chart as its next paint shows it:
  ASSERT_NE(chart_->ExistingView(), nullptr);
  chart_->ExistingView()->Frame();

  EXPECT_EQ(charts::DisplayDate, hour.displayDate);
  const int now = channel::TradeMinuteToAxis(code_, channel::CurrentTradeMinute);
  const charts::TChartPoint lastPrice = Line(0).Points().back();
  EXPECT_EQ(lastPrice.Value, int32_t{Quote().Last}) << "at axis minute " << lastPrice.X;
  if (hour.displayDate == 0) {
    EXPECT_LE(lastPrice.X, now);
  }
  // The average: never zero, never outside the day's range, and the quote's at its end.
  ASSERT_GT(Line(1).Count(), 0);
  for (const charts::TChartPoint& point : Line(1).Points()) {
    EXPECT_GE(point.Value, int32_t{Quote().Low}) << "average at axis minute " << point.X;
    EXPECT_LE(point.Value, int32_t{Quote().High}) << "average at axis minute " << point.X;
  }
  if (Line(1).Points().back().X == lastPrice.X) {
    EXPECT_EQ(Line(1).Points().back().Value, int32_t{Quote().Settle});
  }
  ExpectTickListOfTheDay();
  ASSERT_TRUE(qerno::test::SaveScreenshot(*main_, QString("one_day_intraday_") + hour.name));

  // Tick图: the day's records one after another, then the live trades after them.
  site_->ClearObservations();
  Press("TBItem_Tick");
  FindModules();
  ASSERT_NE(chart_, nullptr);
  ASSERT_NE(ticks_, nullptr);
  ASSERT_TRUE(WaitEvents(
      [&] {
        return SiteWasAsked(channel::ccTradeData, code_, channel::kTradeDataMarker) && Line(0).Count() > 2 &&
               Line(0).Points()[2].X == Line(0).Points()[1].X + 1;
      },
      15000));
  const int32_t drawnVolume = Quote().Volume;
  if (hour.trading) {
    ASSERT_TRUE(WaitEvents([&] { return Quote().Volume > drawnVolume; }, 15000)) << "no live trade of the instrument";
  }
  ASSERT_TRUE(WaitEvents([&] { return TickListEndsAtTheBoard(); }, 15000)) << "the tick list's last row is not the board's price";
  chart_->ExistingView()->Frame();
  ASSERT_GT(Line(0).Count(), 0) << "stream " << channel::MinuteDataStream.size() << " disp " << int(chart_->Graph.DispType)
                                << " tick " << charts::TickChartMode;
  EXPECT_EQ(Line(0).Points().back().Value, int32_t{Quote().Last}) << "the tick chart ends away from the board";
  ASSERT_FALSE(ticks_->Rows.empty());
  ExpectTickListOfTheDay();
  ASSERT_TRUE(qerno::test::SaveScreenshot(*main_, QString("one_day_ticks_") + hour.name));

  boxes_.answer = true;
  EXPECT_TRUE(program_->CloseMainWindow());
  program_->FormDestroy();
}

INSTANTIATE_TEST_SUITE_P(
    Hours, OneDayPagesTest,
    ::testing::Values(OneDayHour{"first_minute", {2026, 12, 14, 9, 0, 40, 0, 0}, true, 0},
                      OneDayHour{"morning", {2026, 12, 14, 9, 4, 30, 0, 0}, true, 0},
                      OneDayHour{"noon_break", {2026, 12, 14, 12, 0, 0, 0, 0}, false, 0},
                      OneDayHour{"afternoon", {2026, 12, 14, 13, 45, 0, 0, 0}, true, 0},
                      OneDayHour{"night", {2026, 12, 14, 21, 0, 0, 0, 0}, false, 0},
                      OneDayHour{"saturday", {2026, 12, 19, 10, 30, 0, 0, 0}, false, 20261218}),
    OneDayHourName);

}  // namespace
}  // namespace qerno::mainwin

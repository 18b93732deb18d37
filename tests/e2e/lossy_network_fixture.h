// The program through a network that loses, holds, repeats and reorders a few per cent of
// everything it carries, for ten minutes of a trading session, while a user goes from
// page to page: 报价, K线 by day and by minute, 报表, 走势 and Tick图. Then the network is
// clean and the market stops trading; within a bound the program settles, and every
// page's numbers and every file it stored are the site's: the quotes of the rows on
// screen, the day and one-minute bars of charts and files, the intraday line, the trade
// lists and the report. One test a protocol (lossy_network19_test.cpp and
// lossy_network20_test.cpp), so that the two run side by side.
//
// QERNO_LOSSY_MINUTES (1 to 600) and QERNO_LOSSY_PERCENT (0 to 50) change the run's length
// and its share of faults, QERNO_LOSSY_SEED the faults' seed (a new one each run unless
// set; a failure names it).
#pragma once
#include <gtest/gtest.h>

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "peers/fault_relay.h"
#include "quotechannel/store/cell_format.h"
#include "support/deadline_scale.h"
#include "support/wait_events.h"
#include "trading_days_fixture.h"

namespace qerno::mainwin {
namespace {

using qerno::test::RunEventsFor;
using qerno::test::WaitEvents;

// How long the network loses, holds, repeats and reorders.
constexpr std::chrono::minutes kLossyMinutes{10};
// The share of each way's messages a fault strikes, in per cent.
constexpr double kLossyPercent = 3;
// The longest a held message waits.
constexpr int kMostHoldMs = 3000;
// How long a page stays on screen in the lossy run: enough for its requests to be asked
// and answered, or lost, and for live trades to come.
constexpr int kVisitMs = 6000;
// The bound of an idle machine within which the program, the network clean again, shows
// and stores what the site holds: one for all the pages, counted from the clean network,
// and at least kPageMs for each page shown after it, to ask for its data and draw it.
constexpr int kSettleMs = 120000;
constexpr int kPageMs = 10000;
// Rows of the quote table compared: those on screen, whose quotes the program asks for.
constexpr int32_t kRowsCompared = 20;
// The instruments the charts and lists show in turn.
constexpr int32_t kShown[] = {kNight, 2};  // aluminium and zinc, both trading in the morning

// A number from the environment within bounds, or `fallback`.
double FromEnvironment(const char* name, double fallback, double least, double most) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  return end != text && *end == '\0' && value >= least && value <= most ? value : fallback;
}

class LossyNetworkTest : public TradingDaysTest {
 protected:
  peers::Site19Options SiteOptions() const override {
    peers::Site19Options options = TradingDaysTest::SiteOptions();
    // The site's own answer to the question of its UDP port names the relay's.
    options.AdvertisedUdpPort = udp_.Port();
    return options;
  }
  void SetUp() override {
    // Relays whose ports the sites must name are up before the sites, which they learn of
    // after.
    ASSERT_TRUE(udp_.Start());
    ASSERT_TRUE(quote20_.Start());
    site20_.ListQuoteServerAt(quote20_.Port());
    ASSERT_NO_FATAL_FAILURE(TradingDaysTest::SetUp());
    udp_.SetUpstream(site_->UdpPort());
    ASSERT_TRUE(tcp_.Start(site_->TcpPort()));
    platform::IniFile ini(platform::AppPath("SiteInfo.ini"));
    ini.WriteInteger(test::kSite, "UDP", udp_.Port());
    ini.WriteInteger(test::kSite, "Tcp", tcp_.Port());
    if (Proto20()) {
      quote20_.SetUpstream(site20_.QuotePort());
      ASSERT_TRUE(login20_.Start(site20_.LoginPort()));
      platform::IniFile(folder_.Path() / "NetCFG.Dat").WriteInteger("Sites", "SitePort0", login20_.Port());
    }
    minutes_ = FromEnvironment("QERNO_LOSSY_MINUTES", static_cast<double>(kLossyMinutes.count()), 1, 600);
    percent_ = FromEnvironment("QERNO_LOSSY_PERCENT", kLossyPercent, 0, 50);
    seed_ = static_cast<uint32_t>(FromEnvironment("QERNO_LOSSY_SEED", std::random_device{}(), 0, 4294967295.0));
  }
  void TearDown() override {
    for (peers::FaultRelay* relay : {&udp_, &tcp_, &login20_, &quote20_}) relay->Stop();
    TradingDaysTest::TearDown();
  }

  // Every way of every link loses, holds, repeats and reorders its share, as far as a
  // network can: a 1.9 reply is not repeated (its connection ends with it, so a second copy
  // could only lengthen it), and a 2.0 link keeps its frames and their order.
  void MakeTheNetworkLossy() {
    const double share = percent_ / 100;
    using A = peers::RelayAction;
    const std::vector<A> all{A::kDrop, A::kHold, A::kRepeat, A::kSwap};
    uint32_t seed = seed_;
    if (Proto20()) {
      // A 2.0 link is a stream: its frames come in the order sent, and none is lost but with
      // the link itself. A link is held (which reorders it against the other links), a frame
      // comes twice, and a request goes astray: the service never answers it.
      for (peers::FaultRelay* relay : {&login20_, &quote20_}) {
        relay->StrikeShare(share, seed++, {A::kDrop, A::kHold, A::kRepeat}, {peers::RelayWay::kToServer}, kMostHoldMs);
        relay->StrikeShare(share, seed++, {A::kHold, A::kRepeat}, {peers::RelayWay::kToClient}, kMostHoldMs);
      }
      return;
    }
    udp_.StrikeShare(share, seed++, all, {}, kMostHoldMs);
    tcp_.StrikeShare(share, seed++, all, {peers::RelayWay::kToServer}, kMostHoldMs);
    tcp_.StrikeShare(share, seed++, {A::kDrop, A::kHold, A::kSwap}, {peers::RelayWay::kToClient}, kMostHoldMs);
  }
  void MakeTheNetworkClean() {
    for (peers::FaultRelay* relay : {&udp_, &tcp_, &login20_, &quote20_}) relay->Clean();
  }
  // What the relays did, for a failure's message.
  std::string FaultsText() const {
    std::string text = "seed " + std::to_string(seed_) + ", " + std::to_string(percent_) + " %:";
    const auto count = [](const peers::FaultRelay& relay, const char* name) {
      using A = peers::RelayAction;
      return std::string(" ") + name + " " + std::to_string(relay.Messages(peers::RelayWay::kAny)) + " messages, dropped " +
             std::to_string(relay.Struck(A::kDrop)) + ", held " + std::to_string(relay.Struck(A::kHold)) + ", repeated " +
             std::to_string(relay.Struck(A::kRepeat)) + ", swapped " + std::to_string(relay.Struck(A::kSwap)) + ";";
    };
    if (Proto20()) return text + count(login20_, "login") + count(quote20_, "quote and data");
    return text + count(udp_, "udp") + count(tcp_, "tcp");
  }

  void StopTheMarket() {
    if (Proto20()) {
      site20_.StopLiveTicks();
    } else {
      site_->SetLive(false, 0);
    }
  }

  // --- The pages -------------------------------------------------------------------------
  void ShowQuotes() { Press("TBItem_Price"); }
  void ShowDayChart(int32_t code) {
    Press("TBItem_KLine");
    Focus(code);
    Press("TBItem_KLine_Day");
  }
  void ShowMinuteChart(int32_t code) {
    Press("TBItem_KLine");
    Focus(code);
    Press("TBItem_KLine_Min1");
  }
  void ShowDayReport(int32_t code) {
    ShowDayChart(code);
    Key(Qt::Key_F1);
  }
  void ShowIntraday(int32_t code) {
    Press("TBItem_ACM");
    Focus(code);
  }
  void ShowTicks(int32_t code) {
    Press("TBItem_Tick");
    Focus(code);
  }

  // --- What the site holds ---------------------------------------------------------------
  peers::LiveQuote SiteQuote(int32_t code) {
    return Proto20() ? site20_.QuoteOf(static_cast<uint16_t>(code)) : site_->QuoteOf(static_cast<uint16_t>(code));
  }
  // The bars the 1.9 site answers a request of `type` for `code` with, by key.
  std::map<int32_t, channel::TBarRecord> SiteBars19(int16_t type, int32_t code) {
    std::map<int32_t, channel::TBarRecord> out;
    peers::TcpRequest request;
    request.Type = type;
    request.Code = code;
    const peers::Bytes bytes = site_->BuildTcpReply(request, {});
    for (const channel::TBarRecord& bar : channel::RecordsFromBytes<channel::TBarRecord>(
             std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
      out[bar.TimeKey] = bar;
    }
    return out;
  }
  // The site's one-minute bars, keyed as the program keys them: by their first minute.
  std::map<int32_t, channel::TBarRecord> SiteMinuteBars(int32_t code) {
    if (!Proto20()) return SiteBars19(channel::ccComparisonData, code);
    std::map<int32_t, channel::TBarRecord> out;
    const peers::DataReply20 reply =
        ServiceAnswer(service::hpMin1, "reqkind=his,reqoffset=4294967295-4294967295,klinetimes=1", code);
    for (size_t at = 0; at + sizeof(service::TKBar) <= reply.data.size(); at += sizeof(service::TKBar)) {
      service::TKBar k;
      std::memcpy(&k, reply.data.data() + at, sizeof k);
      // The service stamps a bar with the end of its minute.
      const double start = service::Sec1900ToDateTime(k.Time) - 1.0 / 1440;
      channel::TBarRecord bar{};
      bar.TimeKey =
          static_cast<int32_t>(channel::CompactTimeOf(platform::DateToNumber(start), channel::TimeToTradeMinute(start)));
      bar.OpenPrice = k.Open;
      bar.HighPrice = k.High;
      bar.LowPrice = k.Low;
      bar.ClosePrice = k.Close;
      bar.BarVolume = static_cast<int32_t>(k.Volume);
      out[bar.TimeKey] = bar;
    }
    return out;
  }
  // Every day bar the site serves (SiteDayBars asks the 1.9 site for the newest only).
  std::map<int32_t, channel::TBarRecord> SiteAllDayBars(int32_t code) {
    if (!Proto20()) return SiteBars19(channel::ccDayBars, code);
    std::map<int32_t, channel::TBarRecord> out;
    for (const channel::TBarRecord& bar : SiteDayBars(code)) out[bar.TimeKey] = bar;
    return out;
  }
  int32_t RunningDay() const { return peers::DateNumber(peers::TradingDayOfTime(clock_.Now())); }

  static std::string BarText(const channel::TBarRecord& b) {
    return std::to_string(b.OpenPrice) + "/" + std::to_string(b.HighPrice) + "/" + std::to_string(b.LowPrice) + "/" +
           std::to_string(b.ClosePrice) + " " + std::to_string(b.BarVolume) + " lots";
  }
  // A running bar as it stood earlier: a file keeps the one of its last write while a chart
  // follows the trades. Its open is the site's, its range inside the site's, its lots no
  // more than the site's.
  static bool EarlierBar(const channel::TBarRecord& a, const channel::TBarRecord& b) {
    return a.OpenPrice == b.OpenPrice && a.HighPrice <= b.HighPrice && a.LowPrice >= b.LowPrice &&
           a.ClosePrice >= b.LowPrice && a.ClosePrice <= b.HighPrice && a.BarVolume <= b.BarVolume;
  }
  // The bar opened at `price` before its first trade.
  static channel::TBarRecord OpenedAt(channel::TBarRecord bar, int32_t price) {
    bar.OpenPrice = price;
    bar.HighPrice = std::max(bar.HighPrice, price);
    bar.LowPrice = std::min(bar.LowPrice, price);
    return bar;
  }
  static bool SameBar(const channel::TBarRecord& a, const channel::TBarRecord& b) {
    return a.OpenPrice == b.OpenPrice && a.HighPrice == b.HighPrice && a.LowPrice == b.LowPrice &&
           a.ClosePrice == b.ClosePrice && a.BarVolume == b.BarVolume;
  }

  // --- The checks: where the program parts from the site ------------------------------------
  // The rows on screen of the quote table: each instrument's quote, its cells and its
  // inner and outer volume adding up to the day's.
  std::string QuoteRowsParts() {
    auto* table = Find<quotetable::TPricesGridModule>();
    if (table == nullptr) return "no quote table";
    quotetable::TPricesGrid& grid = table->Grid();
    const int32_t lastColumn = grid.Layout().ColumnOfField[channel::kFieldLast] - 1;
    const int32_t volumeColumn = grid.Layout().ColumnOfField[channel::kFieldVolume] - 1;
    int compared = 0;
    for (int32_t row = grid.FixedRows(); row < grid.RowCount() && row <= kRowsCompared; ++row) {
      const int32_t code = grid.CodeOfRow(row);
      if (code <= 0 || (Proto20() && code >= site20_.Instruments())) continue;
      const peers::LiveQuote site = SiteQuote(code);
      if (site.Last == 0) continue;
      ++compared;
      const channel::TQuoteRecord& q = channel::QuoteTable[static_cast<size_t>(code)];
      const std::string at = "row " + std::to_string(row) + " (code " + std::to_string(code) + ")";
      const std::pair<const char*, std::pair<int64_t, int64_t>> fields[] = {
          {"open", {int64_t{q.Open}, site.Open}},
          {"high", {int64_t{q.High}, site.High}},
          {"low", {int64_t{q.Low}, site.Low}},
          {"last", {int64_t{q.Last}, site.Last}},
          {"volume", {int64_t{q.Volume}, site.Volume}},
          {"open interest", {int64_t{q.OpenInterest}, site.OpenInterest}},
          {"settlement", {int64_t{q.Settle}, site.Settle}}};
      for (const auto& [name, values] : fields) {
        if (values.first != values.second) {
          return at + ": " + name + " " + std::to_string(values.first) + ", the site's " + std::to_string(values.second);
        }
      }
      // A 2.0 service's records carry no inner and outer volume.
      if (!Proto20() && int64_t{q.InnerVolume} + q.OuterVolume != q.Volume) {
        return at + ": 内盘 " + std::to_string(q.InnerVolume) + " and 外盘 " + std::to_string(q.OuterVolume) +
               " against a volume of " + std::to_string(q.Volume);
      }
      if (lastColumn >= 0 && grid.Cells(lastColumn, row) != channel::PriceToText(site.Last, code)) {
        return at + ": the last price reads " + grid.Cells(lastColumn, row) + ", the site's " +
               channel::PriceToText(site.Last, code);
      }
      if (volumeColumn >= 0 && grid.Cells(volumeColumn, row) != std::to_string(site.Volume)) {
        return at + ": the volume reads " + grid.Cells(volumeColumn, row) + ", the site's " + std::to_string(site.Volume);
      }
    }
    return compared > 0 ? std::string() : "no row of a quote the site has";
  }

  // Day bars, of the chart shown (kind 0) or of the day file: each one the site's bar of its
  // day, the running day's among them (a file's as it stood at its last write).
  std::string DayBarsParts(const std::vector<channel::TBarRecord>& bars, const char* where, int32_t code,
                           bool runningAsWritten) {
    if (bars.size() < 10) return std::string(where) + " holds " + std::to_string(bars.size()) + " day bars";
    const std::map<int32_t, channel::TBarRecord> site = SiteAllDayBars(code);
    bool running = false;
    for (const channel::TBarRecord& bar : bars) {
      const auto it = site.find(bar.TimeKey);
      if (it == site.end()) return std::string(where) + " has a bar of " + std::to_string(bar.TimeKey) + ", the site none";
      const bool earlier = runningAsWritten && bar.TimeKey == RunningDay();
      if (earlier ? !EarlierBar(bar, it->second) : !SameBar(bar, it->second)) {
        return std::string(where) + "'s bar of " + std::to_string(bar.TimeKey) + " reads " + BarText(bar) +
               ", the site's " + BarText(it->second);
      }
      running = running || bar.TimeKey == RunningDay();
    }
    return running ? std::string() : std::string(where) + " has no bar of the running day " + std::to_string(RunningDay());
  }
  std::string DayFileParts(int32_t code) {
    return DayBarsParts(channel::RecordsFromBytes<channel::TBarRecord>(FileBytes(channel::BuildBarFilePath(0, 0, code))),
                        "the day file", code, true);
  }
  std::string DayChartParts(int32_t code) {
    TChartModule* chart = MainChart(charts::kDispKLine);
    if (chart == nullptr || chart->Graph.CodeIndex != code || channel::CurrentPeriodKind != 0) {
      return "the day chart of code " + std::to_string(code) + " is not shown";
    }
    return DayBarsParts(channel::ChartBars, "the day chart", code, false);
  }

  // One-minute bars: each the site's bar of its minute (the last one aside while the site
  // has not ended its minute, and a file's last as it stood earlier), none of the site's
  // minutes that traded missing between the first and the last; a chart's reach the site's
  // last.
  std::string MinuteBarsParts(const std::vector<channel::TBarRecord>& bars, const char* where, int32_t code,
                              bool toTheEnd) {
    const std::map<int32_t, channel::TBarRecord> site = SiteMinuteBars(code);
    if (site.empty()) return "the site has no minute bar";
    std::map<int32_t, channel::TBarRecord> mine;
    for (const channel::TBarRecord& bar : bars) {
      if (bar.TimeKey >= site.begin()->first) mine[bar.TimeKey] = bar;
    }
    const auto text = [](int32_t key) {
      const auto parts = channel::DecodeCompactTime(static_cast<uint32_t>(key));
      return parts ? std::to_string(parts->month * 100 + parts->day) + " " +
                         channel::TradeMinuteToText(channel::TradeMinuteOfClock(parts->hour, parts->minute))
                   : std::to_string(key);
    };
    if (mine.empty()) return toTheEnd ? std::string(where) + " has no bar of the site's days" : std::string();
    const int32_t firstMine = mine.begin()->first;
    const int32_t lastMine = mine.rbegin()->first;
    for (const auto& [key, bar] : mine) {
      const auto it = site.find(key);
      // A 2.0 program opens a minute's bar when the minute opens, at the price before its
      // first trade, and builds it from the live trades: the site's bar opened there is as
      // good as its own (a bar it took from the history opens at the first trade).
      const bool openedBefore = Proto20() && it != site.end() && it != site.begin();
      const channel::TBarRecord opened =
          openedBefore ? OpenedAt(it->second, std::prev(it)->second.ClosePrice) : channel::TBarRecord{};
      const auto matches = [&](const auto& same) {
        return same(bar, it->second) || (openedBefore && same(bar, opened));
      };
      // The last may be a minute the site has not ended, or the running one of a file's
      // last write.
      if (key == lastMine && (it == site.end() || (!toTheEnd && matches(EarlierBar)))) continue;
      if (it == site.end()) return std::string(where) + " has a bar of " + text(key) + ", the site none";
      if (!matches(SameBar)) {
        return std::string(where) + "'s bar of " + text(key) + " reads " + BarText(bar) + ", the site's " +
               BarText(it->second);
      }
    }
    int32_t lastTraded = 0;
    for (const auto& [key, bar] : site) {
      // The site lists a minute without a trade as a flat bar of no lots; a program that
      // heard no trade in it keeps none.
      if (bar.BarVolume == 0) continue;
      lastTraded = key;
      if (key > firstMine && key < lastMine && !mine.contains(key)) {
        return std::string(where) + " has no bar of " + text(key) + " (the site's " + BarText(bar) + "), between " +
               text(firstMine) + " and " + text(lastMine);
      }
    }
    if (toTheEnd && lastMine < lastTraded) {
      return std::string(where) + " ends at " + text(lastMine) + ", the site's trades at " + text(lastTraded);
    }
    return {};
  }
  std::string MinuteFileParts(int32_t code) {
    const auto file = channel::OneMinFilePath(channel::CurrentSiteName, code);
    if (!file) return "no one-minute file path for code " + std::to_string(code);
    return MinuteBarsParts(channel::RecordsFromBytes<channel::TBarRecord>(FileBytes(*file)), "the one-minute file", code,
                           false);
  }
  std::string MinuteChartParts(int32_t code) {
    TChartModule* chart = MainChart(charts::kDispKLine);
    if (chart == nullptr || chart->Graph.CodeIndex != code || channel::CurrentPeriodKind == 0) {
      return "the one-minute chart of code " + std::to_string(code) + " is not shown";
    }
    return MinuteBarsParts(channel::ChartBars, "the one-minute chart", code, true);
  }

  // The trade list of 走势 and Tick图: each row a trade of the site's with its own price
  // and lots, the last the site's last.
  std::string TradeListParts(int32_t code) {
    auto* list = Find<pagemodules::TAcceptListGraph>();
    if (list == nullptr) return "no trade list";
    if (list->CodeIndex() != code) return "the trade list shows code " + std::to_string(list->CodeIndex());
    if (list->Rows.empty()) return "no row in the trade list";
    const std::vector<SiteTrade> trades = SiteTrades(code);
    if (trades.empty()) return "the site has no trade";
    std::map<int64_t, size_t> byTotal;
    for (size_t i = 0; i < trades.size(); ++i) byTotal[trades[i].total] = i;
    for (const pagemodules::TAcceptListRecord& row : list->Rows) {
      const std::string at = "the row " + row.Time + " " + row.Price + " " + row.Volume + " lots";
      const auto it = byTotal.find(row.DayVolume);
      if (it == byTotal.end()) return at + " (day's total " + std::to_string(row.DayVolume) + ") is no trade of the site";
      const SiteTrade& trade = trades[it->second];
      const int64_t lots = trade.total - (it->second > 0 ? trades[it->second - 1].total : 0);
      if (row.Volume != std::to_string(lots) || row.Price != channel::PriceToText(trade.price, code)) {
        return at + ": the site traded " + std::to_string(lots) + " lots at " + channel::PriceToText(trade.price, code);
      }
    }
    if (list->Rows.back().DayVolume != trades.back().total) {
      return "the last row is of the day's total " + std::to_string(list->Rows.back().DayVolume) + ", the site's last " +
             std::to_string(trades.back().total);
    }
    return {};
  }

  // 报表 of the day bars: each row's close and volume those of the site's bar of its day.
  std::string DayReportParts(int32_t code) {
    auto* table = Find<quotetable::TPricesGridModule>();
    if (table == nullptr) return "no report";
    quotetable::TPricesGrid& grid = table->Grid();
    if (grid.RowCount() - grid.FixedRows() < 10) return std::to_string(grid.RowCount()) + " rows in the report";
    const std::map<int32_t, channel::TBarRecord> site = SiteAllDayBars(code);
    bool running = false;
    for (int32_t row = grid.FixedRows(); row < grid.RowCount(); ++row) {
      int year = 0, month = 0, day = 0;
      char rest = 0;
      const std::string date = grid.Cells(1, row);
      if (std::sscanf(date.c_str(), "%d-%d-%d%c", &year, &month, &day, &rest) != 3) return "a row dated " + date;
      const int32_t key = year * 10000 + month * 100 + day;
      const auto it = site.find(key);
      if (it == site.end()) return "a row of " + date + ", a day the site has no bar of";
      if (grid.Cells(5, row) != channel::PriceToText(it->second.ClosePrice, code) ||
          grid.Cells(6, row) != std::to_string(it->second.BarVolume)) {
        return "the row of " + date + " closes at " + grid.Cells(5, row) + " with " + grid.Cells(6, row) +
               " lots, the site's bar at " + channel::PriceToText(it->second.ClosePrice, code) + " with " +
               std::to_string(it->second.BarVolume);
      }
      running = running || key == RunningDay();
    }
    return running ? std::string() : "no row of the running day";
  }

  // Waits for a page to read as the site's; a failure names the page and the faults.
  void ExpectSettles(const char* page, const std::function<std::string()>& parts) {
    const int left = settling_ ? kSettleMs - static_cast<int>(settling_->ElapsedMs()) : kSettleMs;
    std::string parted;
    EXPECT_TRUE(WaitEvents([&] { return (parted = parts()).empty(); }, std::max(left, kPageMs)))
        << page << ": " << parted << "\n" << FaultsText();
  }

  // The pages the user goes through, and what each is checked by.
  enum class Page { kQuotes, kDayChart, kDayReport, kMinuteChart, kIntraday, kTicks };
  static constexpr Page kPages[] = {Page::kQuotes,      Page::kDayChart, Page::kDayReport,
                                    Page::kMinuteChart, Page::kIntraday, Page::kTicks};
  void Show(Page page, int32_t code) {
    switch (page) {
      case Page::kQuotes: ShowQuotes(); break;
      case Page::kDayChart: ShowDayChart(code); break;
      case Page::kDayReport: ShowDayReport(code); break;
      case Page::kMinuteChart: ShowMinuteChart(code); break;
      case Page::kIntraday: ShowIntraday(code); break;
      case Page::kTicks: ShowTicks(code); break;
    }
  }
  // The page shown, and the files it stores, as the site has them.
  void ExpectPageSettles(Page page, int32_t code) {
    SCOPED_TRACE("code " + std::to_string(code));
    switch (page) {
      case Page::kQuotes:
        ExpectSettles("报价", [&] { return QuoteRowsParts(); });
        break;
      case Page::kDayChart:
        ExpectSettles("K线 by day", [&] { return DayChartParts(code); });
        ExpectSettles("the day file", [&] { return DayFileParts(code); });
        break;
      case Page::kDayReport:
        ExpectSettles("报表", [&] { return DayReportParts(code); });
        break;
      case Page::kMinuteChart:
        ExpectSettles("K线 by minute", [&] { return MinuteChartParts(code); });
        ExpectSettles("the one-minute file", [&] { return MinuteFileParts(code); });
        break;
      case Page::kIntraday:
        ExpectSettles("走势's trade list", [&] { return TradeListParts(code); });
        if (code == kNight) ExpectSettles("走势", [&] { return IntradayParts(); });
        break;
      case Page::kTicks:
        ExpectSettles("Tick图", [&] { return TradeListParts(code); });
        break;
    }
  }

  // Logs in on a Wednesday morning (the session runs from 09:00 to 11:30, far past the
  // run's end), makes the network lossy while the user goes from page to page, makes it
  // clean, stops the market and checks the page left on screen, then every page shown
  // again, and the files they store.
  void RunThroughALossyNetwork() {
    now_ = {2026, 12, 16, 9, 10, 0, 0, 0};
    ASSERT_NO_FATAL_FAILURE(StartAndLogIn(now_));
    std::string parted;
    ASSERT_TRUE(WaitEvents([&] { return (parted = StatusDateParts()).empty(); }, kLong)) << parted;

    MakeTheNetworkLossy();
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double, std::ratio<60>>(minutes_);
    Page page = Page::kQuotes;
    int32_t code = kShown[0];
    for (size_t visit = 0; std::chrono::steady_clock::now() < end; ++visit) {
      page = kPages[visit % std::size(kPages)];
      code = kShown[visit / std::size(kPages) % std::size(kShown)];
      Show(page, code);
      RunEventsFor(kVisitMs);
    }
    MakeTheNetworkClean();
    StopTheMarket();
    settling_.emplace();
    const std::string faults = FaultsText();
    SCOPED_TRACE(faults);
    RecordProperty("faults", faults);
    std::printf("%s\n", faults.c_str());
    std::fflush(stdout);
    {
      // The page left on screen first, as it is: what it lost it must ask for again.
      SCOPED_TRACE("the page left on screen");
      ExpectPageSettles(page, code);
    }
    for (const int32_t shown : kShown) {
      for (const Page again : kPages) {
        Show(again, shown);
        ExpectPageSettles(again, shown);
      }
    }
    ASSERT_TRUE(qerno::test::SaveScreenshot(*main_, QString("lossy_network_") + (Proto20() ? "20" : "19")));
    Close();
  }

  peers::FaultRelay udp_{peers::RelayProtocol::kDatagrams19};
  peers::FaultRelay tcp_{peers::RelayProtocol::kExchanges19};
  peers::FaultRelay login20_{peers::RelayProtocol::kFrames20};
  peers::FaultRelay quote20_{peers::RelayProtocol::kFrames20};
  std::optional<qerno::test::MachineClock> settling_;  // from the network's clean
  double minutes_ = 0;
  double percent_ = 0;
  uint32_t seed_ = 0;
};

}  // namespace
}  // namespace qerno::mainwin

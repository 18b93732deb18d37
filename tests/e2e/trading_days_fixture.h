#pragma once
// A program left running across trading days. The simulated site (or the 2.0 service) and
// the program read one faked clock, which jumps from one hour of the trading week to the
// next while the program runs and runs on at the machine's pace between them: a weekday's
// 14:55, the night's auction at 20:59, 00:01 and the next morning's 09:05, and a Friday's
// 20:55 to Monday's 09:05. At each hour the program shows what the site trades then: the
// status bar the server's date; the day chart the finished day's bar as the site has it and
// the running day's bar under the day a night opened; the one-minute file every day's
// minutes at their own times; 走势 the running trading day (its night, then its day
// session) against that day's reference, left open or opened again; and the 5-minute list
// its rows in time order.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "program_fixture.h"

#include "charts/chart_switches.h"
#include "mainwin/pages/chart_module.h"
#include "mainwin/price_alert_check.h"
#include "pagemodules/accept_list_graph.h"
#include "pagemodules/ui/register_page_modules.h"
#include "peers/site19_market.h"
#include "peers/site20.h"
#include "platform/clock.h"
#include "platform/delphi_format.h"
#include "platform/market_clock.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/request_state.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/bar_keys.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/history_files.h"
#include "quotechannel/store/kline_periods.h"
#include "quotechannel/store/kline_records.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"
#include "quotetable/ui/prices_grid_module.h"
#include "service20/history_request.h"
#include "service20/intraday_records.h"
#include "service20/sec1900_clock.h"
#include "service20/ui/proto20_client.h"
#include "support/screenshot.h"
#include "support/wait_events.h"

namespace qerno::mainwin {
namespace {

using qerno::test::WaitEvents;
using Clock = std::chrono::steady_clock;

// Aluminium's nearest month, the site's first row: a day session and a night from 21:00 to
// 01:00.
constexpr int32_t kNight = 1;
// A financial future: one day session from 09:30, no night.
constexpr int32_t kDayOnly = 36;
// Generous: the machine may be busy with other builds.
constexpr int kLong = 60000;

// One clock for the site, the service and the program: set to an hour, it runs on from
// there at the machine's pace. Time passes for the program as it does for a real one: its
// monotonic clock moves on by every jump forward. Held, both stand still (a check of a
// minute that must not run out while a busy machine makes it), and run on from there when
// the clock is set again.
class FakedClock {
 public:
  void Set(const platform::LocalDateTime& at) {
    std::lock_guard lock(mutex_);
    const double to = platform::ToDateTime(at);
    const double from = NowLocked();
    if (held_) {
      // The monotonic clock stood still while held: it runs on from where it stood.
      jumpMs_ -= ElapsedMs(heldAt_, Clock::now());
      held_ = false;
    }
    if (set_ && to > from) jumpMs_ += static_cast<int64_t>((to - from) * 86400000.0);
    base_ = to;
    since_ = Clock::now();
    set_ = true;
  }
  // Set, and held there until the next Set.
  void Hold(const platform::LocalDateTime& at) {
    Set(at);
    std::lock_guard lock(mutex_);
    held_ = true;
    heldAt_ = since_;
  }
  // Held where it stands, until the next Set.
  void HoldHere() {
    std::lock_guard lock(mutex_);
    if (held_) return;
    held_ = true;
    heldAt_ = Clock::now();
  }
  double Now() const {
    std::lock_guard lock(mutex_);
    return NowLocked();
  }
  int64_t MonotonicMs() const {
    std::lock_guard lock(mutex_);
    const Clock::time_point now = held_ ? heldAt_ : Clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() + jumpMs_;
  }

 private:
  double NowLocked() const {
    const Clock::time_point now = held_ ? heldAt_ : Clock::now();
    return base_ + std::chrono::duration<double>(now - since_).count() / 86400.0;
  }
  static int64_t ElapsedMs(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
  }

  mutable std::mutex mutex_;
  bool set_ = false;
  bool held_ = false;
  double base_ = 0;
  int64_t jumpMs_ = 0;
  Clock::time_point since_ = Clock::now();
  Clock::time_point heldAt_{};
};

// The exchange keeps China's time (UTC+8); the PC may sit in another zone.
constexpr int kExchangeZone = 8;

struct TradingDaysCase {
  bool proto20 = false;
  // The PC's zone; null: the exchange's, so the PC reads the exchange's own time.
  const char* pcZone = nullptr;
};

// A file's bytes as they stand; none when it cannot be read.
inline std::string FileBytes(const std::filesystem::path& file) {
  std::string bytes;
  if (FILE* f = std::fopen(file.c_str(), "rb")) {
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

class TradingDaysTest : public test::ProgramFixture, public ::testing::WithParamInterface<TradingDaysCase> {
 protected:
  bool Proto20() const { return GetParam().proto20; }
  const char* PcZone() const { return GetParam().pcZone; }

  // The zone the PC keeps: the exchange's own unless the case names another.
  const char* PcZoneOrExchanges() const { return PcZone() != nullptr ? PcZone() : "Asia/Shanghai"; }
  // The PC's local time at the faked instant: in its own zone, daylight saving included, and
  // as far off as its clock was set (pcClockOffDays_).
  platform::LocalDateTime PcNow() const {
    const double utc = (clock_.Now() + pcClockOffDays_ - 25569.0) * 86400.0 - kExchangeZone * 3600.0;
    const auto second = static_cast<std::time_t>(std::floor(utc));
    std::tm local{};
    localtime_r(&second, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
            static_cast<int>((utc - static_cast<double>(second)) * 1000), local.tm_wday + 1};
  }
  // How far the program's server clock stands from the faked one, in seconds.
  double ServerClockLag() const { return std::abs(channel::ServerNow() - clock_.Now()) * 86400.0; }

  peers::Site19Options SiteOptions() const override {
    peers::Site19Options options = ProgramFixture::SiteOptions();
    options.Live = true;
    options.LiveRate = 400;
    return options;
  }
  void SetUp() override {
    if (const char* zone = std::getenv("TZ")) savedZone_ = zone;
    setenv("TZ", PcZoneOrExchanges(), 1);
    tzset();
    clock_.Set({2026, 12, 16, 14, 55, 0, 0, 0});
    platform::SetClockForTest([this] { return PcNow(); });
    platform::SetMonotonicForTest([this] { return clock_.MonotonicMs(); });
    ProgramFixture::SetUp();
    site_->SetClock([this] { return clock_.Now(); });
    pagemodules::RegisterPageModules();
    if (Proto20()) {
      site20_.SetClock([this] { return clock_.Now(); });
      site20_.SetZoneHour(kExchangeZone);
      ASSERT_TRUE(site20_.Start());
      ASSERT_TRUE(site20_.WriteProgramFolder(folder_.Path(), "trader", "pw-2"));
      platform::IniFile(platform::AppPath("SiteInfo.ini")).WriteBool("System", "Run20ServerCAP", true);
      RegisterProto20Factory([](const std::filesystem::path& folder) {
        return std::make_unique<service::TProto20Client>(folder);
      });
    }
  }
  void TearDown() override {
    ProgramFixture::TearDown();
    site20_.Stop();
    platform::SetMonotonicForTest(nullptr);
    platform::SetClockForTest(std::function<platform::LocalDateTime()>());
    if (savedZone_) {
      setenv("TZ", savedZone_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  void StartAndLogIn(const platform::LocalDateTime& at) {
    clock_.Set(at);
    if (Proto20()) {
      ASSERT_NO_FATAL_FAILURE(StartPressingTheServiceLogin());
      site20_.StartLiveTicks(50);
    } else {
      TProgram& program = Start();
      ASSERT_TRUE(LogIn(program)) << program.Login()->Model().StatusText();
    }
    main_ = program_->Main();
    ASSERT_NE(main_, nullptr);
    main_->QuietBoxes = true;
    main_->resize(1280, 900);
    main_->show();
  }
  void Close() {
    if (Proto20()) site20_.StopLiveTicks();
    boxes_.answer = true;
    EXPECT_TRUE(program_->CloseMainWindow());
    program_->FormDestroy();
  }

  void Press(const char* name) {
    auto* item = main_->findChild<QAction*>(name);
    ASSERT_NE(item, nullptr) << name;
    item->trigger();
  }
  void Key(int key) {
    QWidget* focus = QApplication::focusWidget();
    QWidget* target = focus && focus->window() == main_ ? focus : main_;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
  }
  TChartModule* MainChart(int dispType) const {
    TChartModule* found = nullptr;
    if (!main_->Pages().CurrentPage) return nullptr;
    ForEachVisibleModule(*main_->Pages().CurrentPage, [&](TPageModule& m) {
      auto* chart = dynamic_cast<TChartModule*>(&m);
      if (chart && chart->Graph.MainPic && chart->Graph.DispType == dispType && !found) found = chart;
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
  const channel::TQuoteRecord& Board() const { return channel::QuoteTable[static_cast<size_t>(kNight)]; }

  // The clock moves on to an hour; the program runs on.
  void Jump(const platform::LocalDateTime& at) {
    clock_.Set(at);
    now_ = at;
  }

  // The instrument in focus becomes the night instrument (or another), on the page shown.
  void Focus(int32_t code = kNight) {
    if (channel::CurrentCodeIndex == code) return;
    channel::CurrentCodeIndex = code;
    main_->Instrument().ChangeCurrentCode();
  }

  // --- What the site serves ----------------------------------------------------------------
  struct SiteMinute {
    int tradeMinute = 0;
    int32_t price = 0;
  };
  // The day bars of the site (or the service), dated.
  std::vector<channel::TBarRecord> SiteDayBars(int32_t code) {
    std::vector<channel::TBarRecord> bars;
    if (Proto20()) {
      const peers::DataReply20 reply =
          ServiceAnswer(service::hpDay, "reqkind=his,reqoffset=4294967295-4294967295,klinetimes=1", code);
      for (size_t at = 0; at + sizeof(service::TKBar) <= reply.data.size(); at += sizeof(service::TKBar)) {
        service::TKBar k;
        std::memcpy(&k, reply.data.data() + at, sizeof k);
        channel::TBarRecord bar{};
        bar.TimeKey = platform::DateToNumber(service::Sec1900ToDateTime(k.Time));
        bar.OpenPrice = k.Open;
        bar.HighPrice = k.High;
        bar.LowPrice = k.Low;
        bar.ClosePrice = k.Close;
        bar.BarVolume = static_cast<int32_t>(k.Volume);
        bars.push_back(bar);
      }
      return bars;
    }
    peers::TcpRequest request;
    request.Type = channel::ccDayBars;
    request.Code = code;
    request.RangeStart = -200 * 40;
    request.RangeEnd = 200 * 40;
    const peers::Bytes bytes = site_->BuildTcpReply(request, {});
    return channel::RecordsFromBytes<channel::TBarRecord>(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  // The minute records of the site's running trading day, in its order.
  std::vector<SiteMinute> SiteMinutes() {
    std::vector<SiteMinute> out;
    if (Proto20()) {
      const peers::DataReply20 reply = ServiceAnswer(service::hpMinutes, "reqkind=new,reqoffset=0-4294967295,klinetimes=1");
      for (size_t at = 0; at + sizeof(service::TIntradayMinute) <= reply.data.size(); at += sizeof(service::TIntradayMinute)) {
        service::TIntradayMinute m;
        std::memcpy(&m, reply.data.data() + at, sizeof m);
        uint8_t hour = 0, minute = 0, second = 0;
        service::Sec1900ToHMS(m.Time, hour, minute, second);
        out.push_back({channel::TradeMinuteOfClock(hour, minute), m.Last});
      }
      return out;
    }
    for (const channel::TTickRecord& r : SiteRecords19(channel::ccMinuteTradeData, kNight)) out.push_back({r.AxisMinute, r.TickLast});
    return out;
  }
  // The 20-byte records the 1.9 site answers a request of `type` for `code` with.
  std::vector<channel::TTickRecord> SiteRecords19(int16_t type, int32_t code) {
    peers::TcpRequest request;
    request.Type = type;
    request.Code = code;
    const peers::Bytes bytes = site_->BuildTcpReply(request, {});
    return channel::RecordsFromBytes<channel::TTickRecord>(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  peers::DataReply20 ServiceAnswer(service::THistoryPeriod kind, const char* text, int32_t code = kNight) {
    peers::DataRequest20 request;
    request.kind = kind;
    request.market = peers::SimulatedSite20::kMarket;
    request.codeIndex = static_cast<uint16_t>(code);
    request.text = text;
    return site20_.Answer(request);
  }

  // --- The checks -----------------------------------------------------------------------
  // The status bar names the server's date.
  std::string StatusDateParts() const {
    const std::string shown = main_->plDate->text().toStdString();
    const std::string expected = channel::DateWithWeekdayText(platform::ToDateTime(now_)) + "  ";
    return shown == expected ? std::string() : "the status bar reads " + shown + ", not " + expected;
  }

  // The status bar names the exchange's time: the faked clock's minute (or the one before,
  // while a tick is due).
  std::string StatusTimeParts() const {
    const std::string shown = main_->plTime->text().toStdString();
    const double now = clock_.Now();
    for (const double at : {now, now - 1.0 / 1440}) {
      if (shown == platform::FormatDateTime("hh:nn", at)) return {};
    }
    return "the status bar's clock reads " + shown + ", the exchange's " + platform::FormatDateTime("hh:nn", now);
  }

  // Where the day chart parts from the site: its bar of `finished` is the site's bar of that
  // day, and its last bar is the running day's, `running`.
  std::string DayChartParts(int32_t finished, int32_t running, int32_t code = kNight) {
    if (channel::ChartBars.size() < 10) return std::to_string(channel::ChartBars.size()) + " bars";
    const channel::TBarRecord& last = channel::ChartBars.back();
    if (last.TimeKey != running) return "the last bar is keyed " + std::to_string(last.TimeKey);
    std::optional<channel::TBarRecord> site;
    for (const channel::TBarRecord& bar : SiteDayBars(code)) {
      if (bar.TimeKey == finished) site = bar;
    }
    if (!site) return "the site has no bar of " + std::to_string(finished);
    const auto parts = [&](const char* where, const channel::TBarRecord& bar) -> std::string {
      if (bar.OpenPrice != site->OpenPrice || bar.HighPrice != site->HighPrice || bar.LowPrice != site->LowPrice ||
          bar.ClosePrice != site->ClosePrice || bar.BarVolume != site->BarVolume) {
        return std::string(where) + "'s bar of " + std::to_string(finished) + " closes at " + std::to_string(bar.ClosePrice) +
               " with " + std::to_string(bar.BarVolume) + " lots, the site's at " + std::to_string(site->ClosePrice) +
               " with " + std::to_string(site->BarVolume);
      }
      return {};
    };
    std::string parted = "no bar of " + std::to_string(finished);
    for (const channel::TBarRecord& bar : channel::ChartBars) {
      if (bar.TimeKey == finished) parted = parts("the chart", bar);
    }
    if (!parted.empty()) return parted;
    // The day file keeps it as well.
    const auto file = channel::BuildBarFilePath(0, 0, code);
    const std::string bytes = FileBytes(file);
    parted = "the day file has no bar of " + std::to_string(finished);
    for (const channel::TBarRecord& bar : channel::RecordsFromBytes<channel::TBarRecord>(bytes)) {
      if (bar.TimeKey == finished) parted = parts("the day file", bar);
    }
    return parted;
  }

  // The records the intraday chart loaded last: their count and first and last minutes.
  static std::string RecordsText() {
    const auto records = channel::RecordsFromBytes<channel::TTickRecord>(channel::IntradayRecords);
    if (records.empty()) return "no records loaded";
    std::string text = std::to_string(records.size()) + " records loaded:";
    for (size_t i = 0; i < records.size(); ++i) {
      if (i < 3 || i + 3 >= records.size()) {
        text += " " + channel::TradeMinuteToText(channel::AxisToTradeMinute(kNight, records[i].AxisMinute)) + "/" +
                std::to_string(records[i].TickVolume);
      }
    }
    return text;
  }

  // Where 走势 parts from the site's running trading day: its reference is the day's
  // previous settlement, and every minute record of the site is a point of its price line
  // at its own axis minute, in the order of the day (the night first), with no point of
  // another day. A day done (the market shut for a holiday before the next one opens) is
  // drawn to its close whatever the clock's minute.
  std::string IntradayParts(bool dayDone = false) {
    TChartModule* chart = MainChart(charts::kDispIntradayPrice);
    if (chart == nullptr) return "no intraday chart";
    if (chart->Graph.CodeIndex != kNight) return "the chart shows code " + std::to_string(chart->Graph.CodeIndex);
    if (chart->ExistingView()) chart->ExistingView()->Frame();
    if (chart->Graph.ReferenceValue != Board().PrevSettle) {
      return "the reference is " + std::to_string(chart->Graph.ReferenceValue) + ", the day's " +
             std::to_string(Board().PrevSettle);
    }
    std::map<int, int32_t> drawn;
    for (const charts::TChartPoint& point : chart->Graph.Series.GetItem(0).Points()) drawn[point.X] = static_cast<int32_t>(point.Value);
    const auto minutes = SiteMinutes();
    if (minutes.empty()) {
      // A service keeps no record of a minute not begun (the night's auction's, before
      // 21:00): nothing is drawn past the day's first minute.
      for (const auto& [axis, value] : drawn) {
        if (axis > channel::AxisStartOf(kNight)) return "a point at axis " + std::to_string(axis) + " before the site has a minute";
      }
      return {};
    }
    int previous = -1;
    for (const SiteMinute& r : minutes) {
      const int axis = channel::TradeMinuteToAxis(kNight, r.tradeMinute);
      const std::string at = channel::TradeMinuteToText(r.tradeMinute);
      if (axis <= previous) return "the site's " + at + " lies before the minute before it on the axis";
      previous = axis;
      if (r.tradeMinute == channel::CurrentTradeMinute) continue;  // the minute running
      if (!drawn.contains(axis)) return "no point at " + at + "; " + RecordsText();
      if (drawn.at(axis) != r.price) {
        return "the point at " + at + " is " + std::to_string(drawn.at(axis)) + ", not the site's price " +
               std::to_string(r.price) + " (the board's " + std::to_string(Board().Last) + ", minute " +
               channel::TradeMinuteToText(channel::CurrentTradeMinute) + ")";
      }
    }
    // Nothing of another day: no point before the day's first minute or after now (the
    // day before's day session would stand after the night on the axis).
    const int first = channel::TradeMinuteToAxis(kNight, minutes.front().tradeMinute);
    // Now is the server's minute, which the live items bring the program.
    const int now = dayDone ? std::numeric_limits<int>::max()
                            : std::max(channel::TradeMinuteToAxis(kNight, channel::CurrentTradeMinute),
                                       channel::TradeMinuteToAxis(kNight, channel::TimeToTradeMinute(clock_.Now())));
    for (const auto& [axis, value] : drawn) {
      // The line's first point stands at 0, left of the axis, only for a day whose first
      // minute opens the axis: else it draws a flat line up to that minute.
      if (axis < first && !(axis == 0 && first == channel::AxisStartOf(kNight))) {
        return "a point before the day's first minute, at axis " + std::to_string(axis);
      }
      if (axis > now) return "a point after now, at axis " + std::to_string(axis) + "; " + RecordsText();
    }
    return {};
  }

  // 走势's trade list at the night's open: rows of the night only (none of the finished
  // day's session), their lots no more than the night's volume.
  std::string NightTickListParts() {
    auto* list = Find<pagemodules::TAcceptListGraph>();
    if (list == nullptr) return "no trade list";
    if (list->CodeIndex() != kNight) return "the list shows code " + std::to_string(list->CodeIndex());
    if (list->Rows.empty()) return "no row";
    int64_t lots = 0;
    for (const pagemodules::TAcceptListRecord& row : list->Rows) {
      const int clock = std::stoi(row.Time.substr(0, 2)) * 60 + std::stoi(row.Time.substr(3, 2));
      if (clock < 20 * 60 + 59) return "a row at " + row.Time + " (" + row.Price + ", " + row.Volume + " lots)";
      lots += std::stoll(row.Volume);
    }
    if (lots > Board().Volume) {
      return std::to_string(lots) + " lots in the rows, " + std::to_string(Board().Volume) + " in the night";
    }
    return {};
  }

  // --- The finished day before the night's auction ----------------------------------------
  // Started at `start` in the day session, the day chart, Tick图 and 走势 shown; the clock
  // moves on past the close to `evening`, before the night's auction, and stands there
  // while the page is checked (the program heard none of the day's last trades). 走势,
  // opened again, draws the day the site traded to its close, and, the instrument chosen
  // again, its trade list ends at the site's last minute.
  void OpenTheFinishedDayBeforeTheAuction(const platform::LocalDateTime& start, const platform::LocalDateTime& evening) {
    now_ = start;
    ASSERT_NO_FATAL_FAILURE(StartAndLogIn(now_));
    std::string parted;
    EXPECT_TRUE(WaitEvents([&] { return (parted = StatusDateParts()).empty(); }, kLong)) << parted;
    Press("TBItem_KLine");
    Focus();
    ASSERT_TRUE(WaitEvents([&] { return channel::ChartBars.size() > 10; }, kLong)) << channel::ChartBars.size() << " bars";
    Press("TBItem_Tick");
    Focus();
    const int32_t day = start.year * 10000 + start.month * 100 + start.day;
    ASSERT_TRUE(WaitEvents([&] { return DaySessionMinutes(day) > 200; }, kLong)) << DaySessionMinutes(day) << " minutes";
    Press("TBItem_ACM");
    EXPECT_TRUE(WaitEvents([&] { return (parted = IntradayParts()).empty(); }, kLong)) << "in the session: " << parted;
    clock_.Hold(evening);
    now_ = evening;
    Press("TBItem_KLine");
    Press("TBItem_ACM");
    EXPECT_TRUE(WaitEvents([&] { return (parted = IntradayParts()).empty(); }, kLong)) << "after the close: " << parted;
    // The instrument chosen again: its trade list is asked for anew.
    Focus(kDayOnly);
    Focus();
    EXPECT_TRUE(WaitEvents([&] { return (parted = FinishedDayTickListParts()).empty(); }, kLong)) << "after the close: " << parted;
    EXPECT_TRUE(WaitEvents([&] { return (parted = IntradayParts()).empty(); }, kLong)) << "after the close: " << parted;
  }
  // Where 走势's trade list parts from the finished day: no row, or a last row before the
  // site's last trade of the day.
  std::string FinishedDayTickListParts() {
    auto* list = Find<pagemodules::TAcceptListGraph>();
    if (list == nullptr) return "no trade list";
    if (list->CodeIndex() != kNight) return "the list shows code " + std::to_string(list->CodeIndex());
    if (list->Rows.empty()) return "no row";
    const auto last = SiteLastTradeMinute();
    if (!last) return "the site has no trade";
    const std::string at = channel::TradeMinuteToText(*last);
    // A row reads "hh:mm" or "hh:mm:ss".
    if (list->Rows.back().Time.substr(0, 5) != at) {
      return "the last row is at " + list->Rows.back().Time + ", the site's last trade at " + at;
    }
    return {};
  }
  // The trading minute of the site's last trade of its running day.
  std::optional<int> SiteLastTradeMinute() {
    if (Proto20()) {
      const peers::DataReply20 reply = ServiceAnswer(service::hpTicks, "reqkind=new,reqoffset=0-4294967295,klinetimes=1");
      if (reply.data.size() < sizeof(service::TIntradayTick)) return std::nullopt;
      service::TIntradayTick tick;
      std::memcpy(&tick, reply.data.data() + reply.data.size() / sizeof tick * sizeof tick - sizeof tick, sizeof tick);
      uint8_t hour = 0, minute = 0, second = 0;
      service::Sec1900ToHMS(tick.Time, hour, minute, second);
      return channel::TradeMinuteOfClock(hour, minute);
    }
    const auto trades = SiteRecords19(channel::ccTradeData, kNight);
    if (trades.empty()) return std::nullopt;
    return trades.back().AxisMinute;
  }

  // --- The one-minute file and the 5-minute list ---------------------------------------
  struct FileMinute {
    int32_t date = 0;  // YYYYMMDD of the bar's own time
    int minute = 0;    // its trading minute
  };
  std::vector<FileMinute> OneMinuteFile() const {
    std::vector<FileMinute> out;
    const auto file = channel::OneMinFilePath(channel::CurrentSiteName, kNight);
    if (!file) return out;
    std::error_code ignored;
    std::string bytes;
    if (FILE* f = std::fopen(file->c_str(), "rb")) {
      char buffer[4096];
      size_t n = 0;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
      std::fclose(f);
    }
    for (const channel::TBarRecord& bar : channel::RecordsFromBytes<channel::TBarRecord>(bytes)) {
      const auto parts = channel::DecodeCompactTime(static_cast<uint32_t>(bar.TimeKey));
      if (!parts) {
        out.push_back({});
        continue;
      }
      out.push_back({parts->year * 10000 + parts->month * 100 + parts->day, channel::TradeMinuteOfClock(parts->hour, parts->minute)});
    }
    return out;
  }
  // Whether a trading minute is one of the night instrument's sessions.
  static bool InSessions(int minute) {
    const auto in = [&](int h1, int m1, int h2, int m2) {
      return minute >= channel::TradeMinuteOfClock(h1, m1) && minute < channel::TradeMinuteOfClock(h2, m2);
    };
    return in(9, 0, 11, 30) || in(13, 30, 15, 0) || (minute >= channel::TradeMinuteOfClock(21, 0) && minute < channel::TradeMinuteOfClock(1, 0));
  }
  // Where the one-minute file parts from the days it holds: each bar at its own time, in
  // time order, inside the sessions; a night's bars on the evening before the trading day
  // (after midnight the calendar's next day); none of another day's minutes lost, so it
  // holds at least `dayMinutes` minutes of the day session of `finished`, and some of the
  // running day `running`'s night.
  std::string OneMinuteFileParts(int32_t finished, size_t dayMinutes, int32_t running) const {
    const auto bars = OneMinuteFile();
    if (bars.empty()) return "no one-minute file";
    size_t finishedDay = 0, night = 0;
    for (size_t i = 0; i < bars.size(); ++i) {
      const FileMinute& b = bars[i];
      if (b.date == 0) return "bar " + std::to_string(i) + " has no time";
      const std::string at = std::to_string(b.date) + " " + channel::TradeMinuteToText(b.minute);
      if (!InSessions(b.minute)) return "a bar keyed " + at;
      const int64_t order = int64_t{b.date} * 10000 + (b.minute + 300) % 1440;
      if (i > 0) {
        const FileMinute& p = bars[i - 1];
        if (order <= int64_t{p.date} * 10000 + (p.minute + 300) % 1440) return "bars out of time order at " + at;
      }
      if (b.date == finished && b.minute < channel::TradeMinuteOfClock(15, 0)) ++finishedDay;
      if (channel::CalendarDateOfTradeMinute(running, b.minute) == b.date && b.minute >= channel::kEveningTradeMinute) ++night;
    }
    if (finishedDay < dayMinutes) return std::to_string(finishedDay) + " minutes of " + std::to_string(finished) + "'s day session";
    if (night == 0) return "no minute of the night that opened " + std::to_string(running);
    return {};
  }
  // Minutes of the finished day's day session the file holds.
  size_t DaySessionMinutes(int32_t day) const {
    size_t n = 0;
    for (const FileMinute& b : OneMinuteFile()) n += b.date == day && b.minute < channel::TradeMinuteOfClock(15, 0) ? 1 : 0;
    return n;
  }

  // K线 › 5分钟, F1: the list of the chart's 5-minute bars. Where it parts from the sessions:
  // every row a bar of a session's 5-minute span, in time order, the running day's last
  // (unless lastMonthDay is below 0).
  std::string FiveMinuteListParts(int lastMonthDay) {
    auto* report = Find<quotetable::TPricesGridModule>();
    if (report == nullptr) return "no list";
    quotetable::TPricesGrid& grid = report->Grid();
    if (grid.RowCount() - grid.FixedRows() < 10) return std::to_string(grid.RowCount()) + " rows";
    int64_t previous = -1;
    int lastDay = 0;
    int64_t year = 0;  // keys name no year: a month far below the one before is the next year's
    int lastMonth = 0;
    for (int32_t row = grid.FixedRows(); row < grid.RowCount(); ++row) {
      const std::string text = grid.Cells(1, row);
      // "M-D-hh:mm", a key of the day from 05:00 (its night after midnight under the
      // evening's date), or "MMDD-hhmm", a bar's own time.
      int month = 0, day = 0, hour = 0, minute = 0;
      char rest = 0;
      const bool dayKey = std::sscanf(text.c_str(), "%d-%d-%d:%d%c", &month, &day, &hour, &minute, &rest) == 4;
      if (!dayKey && std::sscanf(text.c_str(), "%2d%2d-%2d%2d%c", &month, &day, &hour, &minute, &rest) != 4) {
        return "row " + text;
      }
      const int tradeMinute = channel::TradeMinuteOfClock(hour, minute);
      if (!InSessions(tradeMinute)) return "a row at " + text;
      if (lastMonth != 0 && month + 6 < lastMonth) ++year;
      lastMonth = month;
      const int64_t order = ((year * 12 + month) * 100 + day) * 10000 + (dayKey ? tradeMinute : hour * 60 + minute);
      if (order <= previous) return "rows out of time order at " + text;
      previous = order;
      lastDay = month * 100 + day;
    }
    if (lastMonthDay >= 0 && lastDay != lastMonthDay) return "the last row is of " + std::to_string(lastDay);
    return {};
  }
  void ShowFiveMinuteList() {
    Press("TBItem_KLine");
    Focus();
    Press("TBItem_KLine_Min5");
    ASSERT_TRUE(WaitEvents([&] { return channel::ChartBars.size() > 20 && channel::CurrentPeriodKind == 4; }, kLong))
        << channel::ChartBars.size() << " bars, period kind " << channel::CurrentPeriodKind;
    Key(Qt::Key_F1);
    ASSERT_EQ(main_->Pages().CurrentCaption(), "报表");
  }

  // --- Nothing drawn before a session trades ----------------------------------------------
  // Where 走势 draws past what the site's running trading day traded: a point after the end
  // of the site's last minute record, as a flat line into a day session not open yet (at a
  // weekend the clock's time of day lies in Monday's).
  std::string NothingPastTheDayParts() {
    TChartModule* chart = MainChart(charts::kDispIntradayPrice);
    if (chart == nullptr) return "no intraday chart";
    if (chart->Graph.CodeIndex != kNight) return "the chart shows code " + std::to_string(chart->Graph.CodeIndex);
    if (chart->ExistingView()) chart->ExistingView()->Frame();
    const auto minutes = SiteMinutes();
    // A service keeps no record of a minute not begun (the night's auction's, before 21:00):
    // then nothing is drawn past the day's first minute.
    const int lastMinute = minutes.empty() ? -1 : minutes.back().tradeMinute;
    int end = minutes.empty() ? channel::AxisStartOf(kNight)
                              : channel::TradeMinuteToAxis(kNight, (lastMinute + 1) % channel::kTradeMinutesPerDay);
    // Once the session trades, the line runs on flat to the minute the clock is in, and a site
    // slowed by a busy machine trades minutes behind its own clock: the clock's minute bounds
    // it then, if it lies a few minutes on in the same session (no hours between them).
    if (!minutes.empty()) {
      const int nowMinute = channel::TimeToTradeMinute(clock_.Now());
      const int ahead = (nowMinute - lastMinute + channel::kTradeMinutesPerDay) % channel::kTradeMinutesPerDay;
      const int nowAxis = channel::TradeMinuteToAxis(kNight, nowMinute);
      if (ahead > 0 && ahead <= 15 && nowAxis - channel::TradeMinuteToAxis(kNight, lastMinute) == ahead) {
        end = std::max(end, nowAxis + 1);
      }
    }
    const auto& points = chart->Graph.Series.GetItem(0).Points();
    if (points.empty()) return minutes.empty() ? std::string() : "no point";
    for (const charts::TChartPoint& point : points) {
      if (point.X > end) {
        return "a point at " + channel::TradeMinuteToText(channel::AxisToTradeMinute(kNight, point.X)) +
               " past the site's last minute " + channel::TradeMinuteToText(lastMinute) + "; " + RecordsText();
      }
    }
    return {};
  }

  // Monday's open with 走势 left open since Saturday: the clock moves to 09:00:00 sharp, so
  // the morning's first trade falls on the session's first second. The page draws the night
  // and the morning's first minute, and nothing after it; the 5-minute list, made while the
  // morning's first span runs (the history holds none of the morning yet), and its file
  // hold no row before 09:00. Back to 走势 after.
  void FollowMondaysOpen(const platform::LocalDateTime& open, int32_t nightVolume) {
    Jump(open);
    ASSERT_TRUE(WaitEvents([&] { return Board().Volume > nightVolume; }, kLong))
        << "no trade of the morning: volume " << Board().Volume << ", the night's " << nightVolume;
    std::string parted;
    EXPECT_TRUE(WaitEvents([&] { return (parted = NothingPastTheDayParts()).empty(); }, kLong)) << "09:00: " << parted;
    ASSERT_NO_FATAL_FAILURE(CheckFiveMinuteRowsAfterTheOpen(nightVolume));
    Press("TBItem_ACM");
  }

  // The 5-minute list made again from what the program reads now, a few trades into the
  // session that opened at `open`: no row outside the sessions, in the list or its file.
  void CheckFiveMinuteRowsAfterTheOpen(int32_t before) {
    ASSERT_TRUE(WaitEvents([&] { return Board().Volume > before + 10; }, kLong)) << "volume " << Board().Volume;
    // Another period first, so that the 5-minute bars are read again.
    Press("TBItem_KLine");
    Focus();
    Press("TBItem_KLine_Day");
    ASSERT_TRUE(WaitEvents([&] { return channel::CurrentPeriodKind != 4 && channel::ChartBars.size() > 10; }, kLong));
    ASSERT_NO_FATAL_FAILURE(ShowFiveMinuteList());
    // Rows outside the sessions only: the running bar may join the list a little later.
    std::string parted;
    EXPECT_TRUE(WaitEvents([&] { return (parted = FiveMinuteListParts(-1)).empty(); }, kLong)) << "after the open: " << parted;
    EXPECT_EQ(parted = FiveMinuteFileParts(), "") << "after the open: the 5-minute file " << parted;
    // The chart back at the day's bars, as the checks after this one find it.
    Press("TBItem_KLine");
    Press("TBItem_KLine_Day");
    ASSERT_TRUE(WaitEvents([&] { return channel::CurrentPeriodKind != 4 && channel::ChartBars.size() > 10; }, kLong));
  }

  // A program started a few minutes before the day session (the clock at the machine's
  // pace; the test moves it on to the open): the 5-minute list and its file hold no row
  // before 09:00 once the session's first trade, on its first second, is in.
  void WatchTheOpenFromAFreshStart(const platform::LocalDateTime& start, const platform::LocalDateTime& open) {
    now_ = start;
    ASSERT_NO_FATAL_FAILURE(StartAndLogIn(now_));
    ASSERT_NO_FATAL_FAILURE(ShowFiveMinuteList());
    const int32_t night = Board().Volume;
    ASSERT_GT(night, 0);
    Jump(open);
    ASSERT_TRUE(WaitEvents([&] { return Board().Volume > night; }, kLong))
        << "no trade of the morning: volume " << Board().Volume << ", the night's " << night;
    ASSERT_NO_FATAL_FAILURE(CheckFiveMinuteRowsAfterTheOpen(night));
  }
  // Where the 5-minute file parts from the sessions: a bar whose key lies outside them.
  std::string FiveMinuteFileParts() const {
    const auto file = channel::BuildBarFilePath(4, 1, kNight);
    const std::string bytes = FileBytes(file);
    const auto bars = channel::RecordsFromBytes<channel::TBarRecord>(bytes);
    if (bars.empty()) return "no 5-minute file at " + file.string();
    for (const channel::TBarRecord& bar : bars) {
      const auto at = channel::BarKeyMinute(bar.TimeKey);
      if (!at) return "a bar keyed " + std::to_string(bar.TimeKey);
      if (!InSessions(at->TradeMinute)) {
        return "a bar at " + channel::TradeMinuteToText(at->TradeMinute) + " (" + std::to_string(bar.BarVolume) + " lots)";
      }
    }
    return {};
  }

  // --- The night's open of three night instruments ---------------------------------------
  // Zinc's and gold's nearest months trade at night too; the exchange brings out each
  // product's auction at a second of its own in the minute of 20:59 (aluminium's first).
  static constexpr int32_t kNightZinc = 2;
  static constexpr int32_t kNightGold = 6;

  // Alerts far above the price keep instruments in view from the start, as a user's alerts
  // do: the program asks for their quotes (a 2.0 service registers them) whatever page it
  // shows. Written before the program starts.
  void AlertOn(std::initializer_list<int32_t> codes) {
    std::vector<TPriceAlertItem> alerts;
    for (const int32_t code : codes) alerts.push_back(MakePriceAlert(static_cast<uint16_t>(code), 20, 0, 1e9));
    ASSERT_TRUE(SaveAlertList(folder_.Path() / kAlertListFile, alerts));
  }

  // A trade of the site's running trading day: the trading minute it counts in (the night's
  // auction's is 21:00), the day's total after it and its price.
  struct SiteTrade {
    int minute = 0;
    int32_t total = 0;
    int32_t price = 0;
  };
  std::vector<SiteTrade> SiteTrades(int32_t code) {
    std::vector<SiteTrade> out;
    const auto countIn = [](int minute) { return minute == channel::kNightAuctionTradeMinute ? minute + 1 : minute; };
    if (Proto20()) {
      const peers::DataReply20 reply = ServiceAnswer(service::hpTicks, "reqkind=new,reqoffset=0-4294967295,klinetimes=1", code);
      for (size_t at = 0; at + sizeof(service::TIntradayTick) <= reply.data.size(); at += sizeof(service::TIntradayTick)) {
        service::TIntradayTick tick;
        std::memcpy(&tick, reply.data.data() + at, sizeof tick);
        uint8_t hour = 0, minute = 0, second = 0;
        service::Sec1900ToHMS(tick.Time, hour, minute, second);
        out.push_back({countIn(channel::TradeMinuteOfClock(hour, minute)), static_cast<int32_t>(tick.Volume), tick.Last});
      }
      return out;
    }
    for (const channel::TTickRecord& r : SiteRecords19(channel::ccTradeData, code)) {
      out.push_back({countIn(r.AxisMinute), r.TickVolume, r.TickLast});
    }
    return out;
  }

  // Where the 5-minute chart's bar of the span from `from` (a trading minute) parts from the
  // site's own trades of the span: its open, high, low and volume (the day's total at the
  // span's end less the total at its start).
  std::string RunningBarParts(int32_t code, int from) {
    TChartModule* chart = MainChart(charts::kDispKLine);
    if (chart == nullptr) return "no K-line chart";
    if (chart->Graph.CodeIndex != code || channel::CurrentPeriodKind != 4) {
      return "the chart shows code " + std::to_string(chart->Graph.CodeIndex) + ", period kind " +
             std::to_string(channel::CurrentPeriodKind);
    }
    channel::TBarRecord site{};
    int32_t start = 0;
    bool any = false;
    for (const SiteTrade& t : SiteTrades(code)) {
      if (t.minute < from) {
        start = t.total;
        continue;
      }
      if (t.minute >= from + 5) break;
      if (!any) site.OpenPrice = site.HighPrice = site.LowPrice = t.price;
      any = true;
      site.HighPrice = std::max(site.HighPrice, t.price);
      site.LowPrice = std::min(site.LowPrice, t.price);
      site.BarVolume = t.total - start;
    }
    const std::string at = channel::TradeMinuteToText(from);
    if (!any) return "the site has no trade from " + at;
    const channel::TBarRecord* bar = nullptr;
    for (const channel::TBarRecord& b : channel::ChartBars) {
      const auto minute = channel::BarKeyMinute(b.TimeKey);
      if (minute && minute->TradeMinute == from) bar = &b;
    }
    if (bar == nullptr) return "no bar of " + at + " in " + std::to_string(channel::ChartBars.size()) + " bars";
    if (bar->OpenPrice != site.OpenPrice || bar->HighPrice != site.HighPrice || bar->LowPrice != site.LowPrice ||
        bar->BarVolume != site.BarVolume) {
      const auto text = [](const channel::TBarRecord& b) {
        return std::to_string(b.OpenPrice) + "/" + std::to_string(b.HighPrice) + "/" + std::to_string(b.LowPrice) + " " +
               std::to_string(b.BarVolume) + " lots";
      };
      const std::vector<SiteTrade> trades = SiteTrades(code);
      return "the bar of " + at + " opens/highs/lows at " + text(*bar) + " from a day's total of " +
             std::to_string(bar->Reserved) + ", the site's trades at " + text(site) + " from " + std::to_string(start) +
             "; the quote's volume " + std::to_string(int64_t{channel::QuoteTable[static_cast<size_t>(code)].Volume}) +
             ", the site's day total " + std::to_string(trades.empty() ? 0 : trades.back().total) + " in " +
             std::to_string(trades.size()) + " records";
    }
    return {};
  }

  // Where the week chart's last bar parts from the site's week of `running`: the site's
  // day bars from that week's Monday, the running day's its quote's.
  std::string WeekBarParts(int32_t code, int32_t running) {
    TChartModule* chart = MainChart(charts::kDispKLine);
    if (chart == nullptr) return "no K-line chart";
    if (chart->Graph.CodeIndex != code || channel::CurrentPeriodKind != 1 || channel::ChartBars.size() < 10) {
      return "the chart shows code " + std::to_string(chart->Graph.CodeIndex) + ", period kind " +
             std::to_string(channel::CurrentPeriodKind) + ", " + std::to_string(channel::ChartBars.size()) + " bars";
    }
    platform::TDateTime day = 0;
    if (!platform::NumberToDate(running, day)) return "no date " + std::to_string(running);
    const int32_t monday = platform::DateToNumber(day - (platform::DayOfWeek(day) - 2));
    channel::TBarRecord site{};
    bool any = false;
    for (const channel::TBarRecord& bar : SiteDayBars(code)) {
      if (bar.TimeKey < monday || bar.TimeKey > running) continue;
      if (!any) {
        site = bar;
        any = true;
        continue;
      }
      site.HighPrice = std::max(site.HighPrice, bar.HighPrice);
      site.LowPrice = std::min(site.LowPrice, bar.LowPrice);
      site.ClosePrice = bar.ClosePrice;
      site.BarVolume += bar.BarVolume;
    }
    if (!any) return "the site has no day of the week of " + std::to_string(running);
    const channel::TBarRecord& last = channel::ChartBars.back();
    if (last.OpenPrice != site.OpenPrice || last.HighPrice != site.HighPrice || last.LowPrice != site.LowPrice ||
        last.ClosePrice != site.ClosePrice || last.BarVolume != site.BarVolume) {
      const auto text = [](const channel::TBarRecord& b) {
        return std::to_string(b.OpenPrice) + "/" + std::to_string(b.HighPrice) + "/" + std::to_string(b.LowPrice) + "/" +
               std::to_string(b.ClosePrice) + " " + std::to_string(b.BarVolume) + " lots";
      };
      return "the week bar keyed " + std::to_string(last.TimeKey) + " reads " + text(last) + ", the site's " + text(site);
    }
    return {};
  }

  // The clock moves on to the second after an instrument's auction of the night that opens
  // `running`, and stands as soon as the program has it.
  void ThroughTheAuctionOf(int32_t code, const platform::LocalDateTime& minute) {
    const int second = peers::SiteMarket().At(code).AuctionSecond;
    platform::LocalDateTime after = minute;
    after.second = second + 1;
    Jump(after);
    const channel::TQuoteRecord& quote = channel::QuoteTable[static_cast<size_t>(code)];
    ASSERT_TRUE(WaitEvents([&] { return quote.Volume > 0 && quote.Volume < 1000; }, kLong))
        << "code " << code << " does not move to the night: volume " << quote.Volume;
    clock_.HoldHere();
  }

  // The night of Wednesday `evening` opens Thursday, 走势 showing aluminium since the day, zinc
  // and gold in view by their alerts. At 20:59:01 the clock's trading day is Thursday for
  // all three; the quotes asked for then (every one is old after the hours the clock moved
  // on) still hold Wednesday, each until its own auction. 走势 takes aluminium's auction and
  // draws nothing past it; zinc's and gold's week charts, shown across their auctions, grow
  // by what each traded, as the site's weeks do. After the night's first minute each one's
  // 5-minute chart, made in the middle of its first bar, holds that bar as the site traded it.
  void OpenTheNightOfThreeInstruments(int32_t running) {
    const platform::LocalDateTime minute{now_.year, now_.month, now_.day, 20, 59, 1, 0, 0};
    clock_.Hold(minute);
    now_ = minute;
    // Whole quotes in the minute: a minute after their last list a 1.9 program asks for the
    // quotes again, here; a 2.0 service sends every registered record when one changes, at
    // aluminium's auction. Zinc's and gold's are still Wednesday's then.
    for (const int32_t code : {kNight, kNightZinc, kNightGold}) channel::QuoteListTicks[static_cast<size_t>(code)] = 0;
    const auto taken = [&](std::initializer_list<int32_t> codes) {
      return WaitEvents([&] {
        return std::all_of(codes.begin(), codes.end(), [](int32_t code) { return channel::QuoteListTicks[static_cast<size_t>(code)] != 0; });
      }, kLong);
    };
    if (!Proto20()) {
      ASSERT_TRUE(taken({kNight, kNightZinc, kNightGold})) << "no quote of the three asked for in the minute";
    }
    std::string parted;

    ASSERT_NO_FATAL_FAILURE(ThroughTheAuctionOf(kNight, minute));
    ASSERT_TRUE(taken({kNightZinc, kNightGold})) << "no whole quote of zinc and gold in the minute";
    EXPECT_TRUE(WaitEvents([&] { return (parted = StatusDateParts()).empty(); }, kLong)) << parted;
    EXPECT_TRUE(WaitEvents([&] { return (parted = NothingPastTheDayParts()).empty(); }, kLong))
        << "aluminium's auction: " << parted;
    EXPECT_TRUE(WaitEvents([&] { return (parted = IntradayParts()).empty(); }, kLong)) << "aluminium's auction: " << parted;
    EXPECT_TRUE(WaitEvents([&] { return (parted = NightTickListParts()).empty(); }, kLong)) << "aluminium's auction: " << parted;
    ASSERT_TRUE(qerno::test::SaveScreenshot(*main_, QString("trading_days_night_") + (Proto20() ? "20" : "19")));

    for (const int32_t code : {kNightZinc, kNightGold}) {
      Press("TBItem_KLine");
      Focus(code);
      Press("TBItem_KLine_Week");
      ASSERT_TRUE(WaitEvents([&] { return WeekBarParts(code, running).empty(); }, kLong))
          << "code " << code << " before its auction: " << WeekBarParts(code, running);
      ASSERT_NO_FATAL_FAILURE(ThroughTheAuctionOf(code, minute));
      EXPECT_TRUE(WaitEvents([&] { return (parted = WeekBarParts(code, running)).empty(); }, kLong))
          << "code " << code << " after its auction: " << parted;
    }

    // 21:01:30, the clock standing: the night's first 5-minute span runs.
    clock_.Hold({now_.year, now_.month, now_.day, 21, 1, 30, 0, 0});
    now_ = {now_.year, now_.month, now_.day, 21, 1, 30, 0, 0};
    for (const int32_t code : {kNight, kNightZinc, kNightGold}) {
      // A 1.9 site sends the trades of what is in view (zinc and gold are by their alerts;
      // aluminium left the view with gold's week chart): on 走势 before any 5-minute chart
      // of it is made.
      if (!Proto20()) {
        Press("TBItem_ACM");
        Focus(code);
      }
      ASSERT_TRUE(WaitEvents([&] { return SiteTrades(code).size() > 1 && channel::QuoteTable[static_cast<size_t>(code)].Volume >
                                                                                   SiteTrades(code).front().total; },
                             kLong))
          << "code " << code << " trades nothing after its auction: the site's trades "
          << SiteTrades(code).size() << ", its day's total " << (SiteTrades(code).empty() ? 0 : SiteTrades(code).back().total)
          << ", the quote's volume " << int64_t{channel::QuoteTable[static_cast<size_t>(code)].Volume};
      Press("TBItem_KLine");
      Focus(code);
      Press("TBItem_KLine_Min5");
      EXPECT_TRUE(WaitEvents([&] { return (parted = RunningBarParts(code, channel::kNightAuctionTradeMinute + 1)).empty(); },
                             kLong))
          << "code " << code << " at 21:01: " << parted;
      if (code == kNight) {
        ASSERT_TRUE(qerno::test::SaveScreenshot(*main_, QString("trading_days_night_5_minutes_") + (Proto20() ? "20" : "19")));
      }
      Press("TBItem_KLine_Week");
      EXPECT_TRUE(WaitEvents([&] { return (parted = WeekBarParts(code, running)).empty(); }, kLong))
          << "code " << code << " at 21:01: " << parted;
    }
    // The day chart of aluminium, as the checks after this one find it.
    Focus(kNight);
    Press("TBItem_KLine_Day");
    ASSERT_TRUE(WaitEvents([&] { return channel::CurrentPeriodKind == 0 && channel::ChartBars.size() > 10; }, kLong));
  }

  FakedClock clock_;
  // Days the PC's clock was set off the true time by (0: right, in whatever zone).
  double pcClockOffDays_ = 0;
  std::optional<std::string> savedZone_;
  platform::LocalDateTime now_{2026, 12, 16, 14, 55, 0, 0, 0};
  peers::SimulatedSite20 site20_;
  TfrmMain* main_ = nullptr;
};


// Each protocol with the PC on the exchange's time, in Chicago (fourteen hours behind it), and
// in Berlin across the end of daylight saving.
inline auto TradingDaysCases() {
  return ::testing::Values(TradingDaysCase{false, nullptr}, TradingDaysCase{true, nullptr},
                           TradingDaysCase{false, "America/Chicago"}, TradingDaysCase{true, "America/Chicago"},
                           TradingDaysCase{false, "Europe/Berlin"}, TradingDaysCase{true, "Europe/Berlin"});
}
inline std::string TradingDaysCaseName(const ::testing::TestParamInfo<TradingDaysCase>& info) {
  std::string name = info.param.proto20 ? "proto20" : "proto19";
  if (info.param.pcZone != nullptr) {
    name += std::string(info.param.pcZone).find("Chicago") != std::string::npos ? "_pc_chicago" : "_pc_berlin";
  }
  return name;
}

}  // namespace
}  // namespace qerno::mainwin

#include "mainwin/main_timers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "mainwin/pages/page_layout_store.h"
#include "mainwin/recording_layout_module.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/market_clock.h"
#include "platform/text_codec.h"
#include "quotechannel/login/code_notice_model.h"
#include "quotechannel/protocol/awaited_requests.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/request_state.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/composite.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"
#include "support/market_clock_for_test.h"
#include "support/temp_folder.h"

namespace qerno::mainwin {
namespace {

struct RecordingView : TTimerView {
  bool OrderPanelShown() const override { return orderPanel; }
  void SetEntrustLabelVisible(bool v) override { entrustLabel = v; }
  void AlertBeep() override { ++beeps; }
  bool TickerIsRed() const override { return tickerRed; }
  void SetLogo(const std::string& text, uint32_t color) override {
    logo = text;
    logoColor = color;
  }
  bool ClockItemChecked() const override { return clockChecked; }
  void SetClockText(const std::string& text) override { clock = text; }
  void SetDateText(const std::string& text) override { dates.push_back(text); }
  bool TrafficPanelVisible() const override { return trafficShown; }
  void SetTrafficText(const std::string& text) override { traffic = text; }
  void SetTrafficHint(const std::string& h) override { hint = h; }
  bool AutoSyncChecked() const override { return autoSync; }
  bool LoginWindowVisible() const override { return loginVisible; }
  bool CodeTablePromptVisible() const override { return false; }
  void OfferNewCodeTable() override { ++codeTableOffers; }
  bool ExportFirstQuoteGrid(const std::filesystem::path& file) override {
    exports.push_back(file);
    return true;
  }
  std::string StatusText() const override { return status; }
  void SetStatusText(const std::string& text) override { status = text; }

  bool orderPanel = false, entrustLabel = false, tickerRed = false, clockChecked = false;
  bool trafficShown = true, autoSync = false, loginVisible = false;
  int beeps = 0, codeTableOffers = 0;
  std::string logo, clock, traffic, hint, status;
  uint32_t logoColor = 0;
  std::vector<std::filesystem::path> exports;
  std::vector<std::string> dates;
};

struct QuietTicker : TAlertTicker {
  bool IsRed() const override { return red; }
  void SetText(const std::string&, bool r) override { red = r; }
  std::string HintCaption() const override { return {}; }
  bool red = false;
};

class MainTimersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    channel::ResetSessionGlobals();
    channel::ResetBuilderState();
    channel::ResetRequestState();
    channel::AppClosing = false;
    channel::WatchCodeTable = false;
    channel::CodeCount = 1000;
    channel::TL_Show = false;
    channel::UdpTrafficBytes = 0;
    channel::TrafficBytes = 0;
    channel::CurrentTradeMinute = 1439;
    channel::StoredServerInfo = {};
    now_ = 1'000'000;
    platform::SetTickCountForTest([this] { return now_; });
    for (size_t i = 0; i < channel::kCodeSlots; ++i) {
      channel::QuoteListTicks[i] = now_;
      channel::DepthListTicks[i] = now_;
    }
    timers_.PumpRequests = [&] { ++pumps_; };
    timers_.RequestTickFile = [&](int32_t code) { tickFiles_.push_back(code); };
    timers_.SendQuoteRequest = [&](int16_t command, const channel::TUdpCodeList& list) {
      quoteRequests_.push_back({command, list});
      return true;
    };
    timers_.SendCodeList = [&](const channel::TUdpCodeList& list) {
      codeLists_.push_back(list);
      return true;
    };
    timers_.SendUdp = [&](int16_t command) {
      udp_.push_back(command);
      return true;
    };
    timers_.Later = [&](int ms, std::function<void()> then) {
      pauses_.push_back(ms);
      then();
    };
    timers_.DumpCodeTable = [&] {
      ++dumps_;
      return true;
    };
    timers_.GridRowCodes = [&](const TPageModule& grid) { return gridRows_; };
  }
  void TearDown() override {
    platform::SetTickCountForTest({});
    channel::ResetSessionGlobals();
    channel::ResetBuilderState();
    channel::AppClosing = false;
    channel::WatchCodeTable = false;
    channel::TL_Show = false;
  }

  TMyPanel& ShowPage(const std::string& caption) {
    TMyPanel& page = pages_.AddPage(caption);
    pages_.ShowPage(caption);
    return page;
  }
  test::TRecordingLayoutModule& AddModule(TMyPanel& panel, int kind, int code, int dispType = 3) {
    auto m = std::make_unique<test::TRecordingLayoutModule>(kind);
    m->Layout.Settings.SetInteger("MarketID", code);
    m->Layout.Settings.SetInteger("DispType", dispType);
    return panel.Add(std::move(m));
  }
  void TickMain(int n) {
    for (int i = 0; i < n; ++i) timers_.Timer1Timer();
  }
  void TickLook(int n) {
    for (int i = 0; i < n; ++i) timers_.Timer_GetLookCodeTimer();
  }

  test::TempFolder folder_;
  uint32_t now_ = 0;
  TPageSystem pages_;
  TLayoutInstrumentModules modules_;
  RecordingView view_;
  QuietTicker ticker_;
  std::vector<TPriceAlertItem> alerts_;
  TPriceAlertCheck alertCheck_{alerts_, ticker_};
  TMainTimers timers_{pages_, modules_, view_, alertCheck_, alerts_};

  std::vector<int32_t> gridRows_;
  int pumps_ = 0, dumps_ = 0;
  std::vector<int32_t> tickFiles_;
  std::vector<std::pair<int16_t, channel::TUdpCodeList>> quoteRequests_;
  std::vector<channel::TUdpCodeList> codeLists_;
  std::vector<int16_t> udp_;
  std::vector<int> pauses_;
};

std::vector<int32_t> Range(int32_t from, int32_t count) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < count; ++i) v.push_back(from + i);
  return v;
}

std::vector<int32_t> Slots(const TLookCodes& codes) { return {codes.begin(), codes.end()}; }

// ---- the look codes ----

TEST_F(MainTimersTest, FortyLowestCodesButTheCurrentOneTakesTheLastSlot) {
  TMyPanel& page = ShowPage("实时报价");
  AddModule(page, kKindPricesGrid, 0);
  gridRows_ = Range(100, 45);
  gridRows_.push_back(-1);
  gridRows_.push_back(5000);  // beyond CodeCount

  TLookCodes codes = ComputeLookCodesOf(page, modules_, timers_.GridRowCodes, {}, 120);
  EXPECT_EQ(Slots(codes), Range(100, 40)) << "the current code is among the forty";

  codes = ComputeLookCodesOf(page, modules_, timers_.GridRowCodes, {}, 143);
  std::vector<int32_t> expected = Range(100, 39);
  expected.push_back(143);
  EXPECT_EQ(Slots(codes), expected);
}

TEST_F(MainTimersTest, ChartsAlertsAndTheCurrentCodeFillFreeSlots) {
  TMyPanel& page = ShowPage("K线");
  AddModule(page, kKindEasyGraph, 30);
  TMyPanel& hidden = page.AddPanel();
  hidden.Visible = false;
  AddModule(hidden, kKindEasyGraph, 20);  // nested panels are searched whether shown or not
  const std::vector<TPriceAlertItem> alerts = {MakePriceAlert(30, 20, 0, 1), MakePriceAlert(12000, 20, 0, 1),
                                               MakePriceAlert(7, 20, 0, 1)};
  const TLookCodes codes = ComputeLookCodesOf(page, modules_, nullptr, alerts, 3);
  // The current code is marked like the others; alerts come after the marked codes.
  std::vector<int32_t> expected = {3, 20, 30, 7};
  expected.resize(kLookCodeSlots, -1);
  EXPECT_EQ(Slots(codes), expected);
}

TEST_F(MainTimersTest, CompositesTakeTheirLegs) {
  channel::TL_Show = true;
  channel::CompositeCodes[0] = {};  // 812
  channel::CompositeCodes[0].LegA = 700;
  channel::CompositeCodes[0].LegB = 701;
  channel::CompositeCodes[1] = {};  // 813: leg B outside the tables
  channel::CompositeCodes[1].LegA = 702;
  channel::CompositeCodes[1].LegB = 70000;
  TMyPanel& page = ShowPage("实时报价");
  AddModule(page, kKindPricesGrid, 0);

  gridRows_ = {812, 813, 5};
  TLookCodes codes = ComputeLookCodesOf(page, modules_, timers_.GridRowCodes, {}, -1);
  std::vector<int32_t> expected = {5, 700, 701};
  expected.resize(kLookCodeSlots, -1);
  EXPECT_EQ(Slots(codes), expected);

  // In the last free slot a composite gives leg A only.
  gridRows_ = Range(0, 39);
  gridRows_.push_back(812);
  codes = ComputeLookCodesOf(page, modules_, timers_.GridRowCodes, {}, -1);
  EXPECT_EQ(codes[38], 38);
  EXPECT_EQ(codes[39], 700);
  channel::TL_Show = false;
}

TEST(SubscriptionListTest, PadsWithTheLastCode) {
  channel::CodeCount = 100;
  TLookCodes codes;
  codes.fill(-1);
  EXPECT_FALSE(SubscriptionList(codes).has_value());
  codes[0] = 11;
  codes[1] = 500;  // not loaded
  codes[2] = 12;
  codes[3] = 13;
  const auto list = SubscriptionList(codes);
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ((*list)[0], 11);
  EXPECT_EQ((*list)[1], 12);
  for (size_t i = 2; i < list->size(); ++i) EXPECT_EQ((*list)[i], 13) << i;
}

// ---- Timer_GetLookCode ----

TEST_F(MainTimersTest, LookTimerWaitsForASessionThenSubscribesEverySecondTick) {
  TMyPanel& page = ShowPage("报表");
  AddModule(page, kKindEasyGraph, 9);
  TickLook(2);
  EXPECT_EQ(timers_.LookTickCount, 2u);
  EXPECT_TRUE(codeLists_.empty());
  EXPECT_EQ(timers_.LookCodes[0], -1);

  channel::SessionId = 7;
  TickLook(3);
  ASSERT_EQ(codeLists_.size(), 1u) << "tick 4 only";
  EXPECT_EQ(codeLists_[0][0], 9);
  EXPECT_EQ(codeLists_[0][39], 9);
  EXPECT_EQ(timers_.LookCodes[0], 9);
}

TEST_F(MainTimersTest, StaleQuoteAndDepthRecordsAreAskedForAgain) {
  channel::SessionId = 1;
  TMyPanel& page = ShowPage("实时报价");
  AddModule(page, kKindPricesGrid, 0);
  gridRows_ = {4, 5, 6};
  now_ += 60'000;
  channel::QuoteListTicks[4] = now_ - 60'001;  // quote stale
  channel::DepthListTicks[6] = now_ - 70'000;  // depth stale
  timers_.Timer_GetLookCodeTimer();
  ASSERT_EQ(quoteRequests_.size(), 1u) << "depth counts only where the site serves it";
  EXPECT_EQ(quoteRequests_[0].first, channel::ccQuoteList54);
  EXPECT_EQ(quoteRequests_[0].second[0], 4);
  EXPECT_EQ(quoteRequests_[0].second[1], 0xFFFF);

  quoteRequests_.clear();
  channel::DepthService = true;
  channel::QuoteListTicks[4] = now_ - 60'002;  // put back (a row scrolled into view): asked again at once
  timers_.Timer_GetLookCodeTimer();
  ASSERT_EQ(quoteRequests_.size(), 2u);
  EXPECT_EQ(quoteRequests_[0].first, channel::ccQuoteList54);
  EXPECT_EQ(quoteRequests_[1].first, channel::ccQuoteList56);
  EXPECT_EQ(quoteRequests_[1].second[0], 4);
  EXPECT_EQ(quoteRequests_[1].second[1], 6);
  EXPECT_EQ(pauses_, std::vector<int>{50});

  // A tick counter that wrapped since the record arrived still sees its age.
  quoteRequests_.clear();
  channel::DepthService = false;
  now_ = 10;
  channel::QuoteListTicks[4] = UINT32_MAX - 100;
  channel::QuoteListTicks[5] = channel::QuoteListTicks[6] = 5;
  timers_.Timer_GetLookCodeTimer();
  EXPECT_TRUE(quoteRequests_.empty());
}

TEST_F(MainTimersTest, UnderProtocol20AStaleRecordAsksForEveryCodeInView) {
  // The 2.0 service registers the codes of each command 54 in place of the last ones: rows
  // that come into view later must not take the pushes from the rows already there.
  channel::SessionId = 1;
  channel::Run20ServerCAP = true;
  TMyPanel& page = ShowPage("实时报价");
  AddModule(page, kKindPricesGrid, 0);
  gridRows_ = {4, 5, 6};
  now_ += 60'000;
  channel::QuoteListTicks[4] = channel::QuoteListTicks[5] = channel::QuoteListTicks[6] = now_;
  channel::QuoteListTicks[6] = now_ - 60'001;  // the row that came into view
  timers_.Timer_GetLookCodeTimer();
  ASSERT_EQ(quoteRequests_.size(), 1u);
  EXPECT_EQ(quoteRequests_[0].first, channel::ccQuoteList54);
  EXPECT_EQ(std::vector<uint16_t>(quoteRequests_[0].second.begin(), quoteRequests_[0].second.begin() + 4),
            (std::vector<uint16_t>{4, 5, 6, 0xFFFF}));
  // Nothing stale, nothing asked.
  quoteRequests_.clear();
  channel::QuoteListTicks[6] = now_;
  timers_.Timer_GetLookCodeTimer();
  EXPECT_TRUE(quoteRequests_.empty());
}

// A code asked for and never answered (a 2.0 service has no instrument for it, or does not
// serve its market) is asked for again after a wait that grows to the refresh's minute, not
// at every tick; an answer ends the wait, and the record's refresh a minute later goes out
// at once.
TEST_F(MainTimersTest, ACodeNobodyAnswersIsNotAskedForAtEveryTick) {
  for (const bool proto20 : {false, true}) {
    SCOPED_TRACE(proto20 ? "2.0" : "1.9");
    channel::SessionId = proto20 ? 2 : 3;  // a new session: nothing asked yet
    channel::Run20ServerCAP = proto20;
    if (!pages_.CurrentPage) AddModule(ShowPage("实时报价"), kKindPricesGrid, 0);
    gridRows_ = {4};
    now_ += 60'000;
    channel::QuoteListTicks[4] = now_ - 60'001;  // never answered
    quoteRequests_.clear();
    // Two minutes of ticks: asked at 0, 2, 6, 14, 30 and 62 s (and next at 122 s).
    for (int tick = 0; tick < 240; ++tick) {
      timers_.Timer_GetLookCodeTimer();
      now_ += kTimerIntervalMs;
    }
    EXPECT_EQ(quoteRequests_.size(), 6u);
    for (const auto& [command, list] : quoteRequests_) EXPECT_EQ(list[0], 4);
    // Answered, it is asked for no more until its record is a minute old.
    channel::QuoteListTicks[4] = now_;
    quoteRequests_.clear();
    for (int tick = 0; tick < 120; ++tick) {
      timers_.Timer_GetLookCodeTimer();
      now_ += kTimerIntervalMs;
    }
    EXPECT_TRUE(quoteRequests_.empty());
    now_ += 1;
    timers_.Timer_GetLookCodeTimer();
    EXPECT_EQ(quoteRequests_.size(), 1u);
  }
}

TEST_F(MainTimersTest, ChartPagesFollowTheCurrentInstrument) {
  channel::SessionId = 1;
  channel::CurrentCodeIndex = 42;
  for (const char* caption : {"当日走势", "K线", "完全K线", "实时报价"}) {
    TPageSystem pages;
    TMainTimers timers(pages, modules_, view_, alertCheck_, alerts_);
    timers.SendCodeList = [](const channel::TUdpCodeList&) { return true; };
    timers.SendQuoteRequest = [](int16_t, const channel::TUdpCodeList&) { return true; };
    TMyPanel& page = pages.AddPage(caption);
    pages.ShowPage(caption);
    auto& chart = AddModule(page, kKindEasyGraph, 1);
    TMyPanel& nested = page.AddPanel();
    auto& board = AddModule(nested, kKindLabelGraph, 2);
    auto& ticks = AddModule(nested, kKindAcceptList, 3);
    auto& grid = AddModule(nested, kKindPricesGrid, 4);
    timers.Timer_GetLookCodeTimer();
    const bool follows = std::string(caption) != "实时报价";
    EXPECT_EQ(modules_.Chart(chart)->CodeIndex, follows ? 42 : 1) << caption;
    EXPECT_EQ(modules_.ModuleCode(board), follows ? 42 : 2) << caption;
    EXPECT_EQ(modules_.ModuleCode(ticks), follows ? 42 : 3) << caption;
    EXPECT_EQ(modules_.ModuleCode(grid), 4) << caption;
  }
}

TEST_F(MainTimersTest, NoInstrumentInFocusLeavesTheChartPageAlone) {
  channel::SessionId = 1;
  channel::CurrentCodeIndex = -1;
  TMyPanel& page = ShowPage("K线");
  auto& chart = AddModule(page, kKindEasyGraph, 1);
  auto& board = AddModule(page, kKindLabelGraph, 2);
  TickLook(2);
  EXPECT_EQ(modules_.Chart(chart)->CodeIndex, 1);
  EXPECT_EQ(modules_.ModuleCode(board), 2);
}

TEST_F(MainTimersTest, CodeTableCheckEveryFiveMinutesUnderTheOldProtocolOnly) {
  channel::SessionId = 1;
  ASSERT_TRUE(channel::SetServerClock(46001.5));  // the login heard the server's time
  channel::WatchCodeTable = true;
  channel::StoredServerInfo.CodeTableDate = 46000;
  ShowPage("实时报价");
  channel::TServerInfo info{1302, 46001, 46001.5};
  std::string bytes(sizeof info, '\0');
  std::memcpy(bytes.data(), &info, sizeof info);
  folder_.Write("ServerInfo.dat", bytes);

  TickLook(599);
  EXPECT_TRUE(udp_.empty());
  TickLook(1);
  EXPECT_EQ(udp_, std::vector<int16_t>{channel::ccServerInfo});
  const double date = channel::ServerInfo.CodeTableDate;
  EXPECT_EQ(date, 46001);
  EXPECT_EQ(view_.codeTableOffers, 1);

  // Not while the login window shows, nor after mcDataChanged, nor under protocol 2.0.
  view_.loginVisible = true;
  TickLook(600);
  EXPECT_EQ(view_.codeTableOffers, 1);
  view_.loginVisible = false;
  bool changed = true;
  timers_.DataChanged = [&] { return changed; };
  TickLook(600);
  EXPECT_EQ(udp_.size(), 2u);
  changed = false;
  channel::Run20ServerCAP = true;
  TickLook(600);
  EXPECT_EQ(udp_.size(), 2u);
}

TEST_F(MainTimersTest, ShortServerInfoFileLeavesTheServerInformation) {
  channel::SessionId = 1;
  ASSERT_TRUE(channel::SetServerClock(46001.5));
  channel::WatchCodeTable = true;
  ShowPage("实时报价");
  channel::ServerInfo.CodeTableDate = 123;
  folder_.Write("ServerInfo.dat", std::string(12, '\x7F'));
  TickLook(600);
  const double date = channel::ServerInfo.CodeTableDate;
  EXPECT_EQ(date, 123);
  EXPECT_EQ(view_.codeTableOffers, 0);
}

// ---- Timer1 ----

TEST_F(MainTimersTest, LogoTurnsEveryFourthTickWithTheAlertCheck) {
  channel::CurrentSiteName = "模拟站点";
  channel::CodeTable[5] = {};
  platform::StoreFixedField(channel::CodeTable[5].Name, sizeof channel::CodeTable[5].Name, "IF12");
  channel::QuoteTable[5] = {};
  channel::QuoteTable[5].Last = 100;
  channel::QuoteTable[5].Volume = 1;
  alerts_ = {MakePriceAlert(5, 20, 0, 100)};
  TickMain(3);
  EXPECT_EQ(view_.logo, "Qerno软件");
  EXPECT_EQ(view_.logoColor, kLogoYellow);
  EXPECT_EQ(alerts_.size(), 1u) << "the alert check runs on every fourth tick only";
  TickMain(1);
  EXPECT_EQ(view_.logo, "模拟站点");
  EXPECT_EQ(view_.logoColor, kLogoAqua);
  EXPECT_TRUE(alerts_.empty());
  TickMain(4);
  EXPECT_EQ(timers_.MainTickCount, 8u);
  EXPECT_EQ(view_.logo, "模拟站点");
  TickMain(1);
  EXPECT_EQ(view_.logo, "Qerno软件");
  timers_.LogoTXT = "我的软件";
  TickMain(1);
  EXPECT_EQ(view_.logo, "我的软件");
}

TEST_F(MainTimersTest, RedTickerBeepsEveryTickAndClosingStopsTheCount) {
  view_.tickerRed = true;
  TickMain(3);
  EXPECT_EQ(view_.beeps, 3);
  EXPECT_EQ(pumps_, 3);
  channel::AppClosing = true;
  TickMain(2);
  EXPECT_EQ(timers_.MainTickCount, 3u);
  EXPECT_EQ(view_.beeps, 5);
}

TEST_F(MainTimersTest, PendingChartUpdateReloadsTheCurrentCodeOnce) {
  TMyPanel& page = ShowPage("K线");
  auto& chart = AddModule(page, kKindEasyGraph, 8);
  channel::CurrentCodeIndex = 8;
  timers_.ChartUpdatePending = true;
  TickMain(8);
  ASSERT_EQ(chart.Received.size(), 1u);
  EXPECT_EQ(chart.Received[0].command, pcReloadCode);
  EXPECT_EQ(chart.Received[0].item.CodeIndex, 8);
  EXPECT_FALSE(timers_.ChartUpdatePending);
}

TEST_F(MainTimersTest, GridExportGoesToTheProgramFolder) {
  struct Case {
    int32_t session;
    int32_t interval;
    uint16_t minute;
    size_t exports;
    int dumps;
  } cases[] = {
      {1, 4, 300, 3, 3},  // ticks 4, 8, 12
      {1, 5, 200, 2, 0},  // before 09:33 no dump
      {1, 3, 300, 0, 0},  // intervals of 3 or less export nothing
      {0, 4, 300, 0, 0},  // no session
  };
  for (const Case& c : cases) {
    view_.exports.clear();
    dumps_ = 0;
    timers_.MainTickCount = 0;
    channel::SessionId = c.session;
    channel::CurrentTradeMinute = c.minute;
    channel::AutoSaveTime = c.interval;
    TickMain(12);
    EXPECT_EQ(view_.exports.size(), c.exports) << c.interval;
    EXPECT_EQ(dumps_, c.dumps) << c.interval;
    for (const auto& file : view_.exports) EXPECT_EQ(file, folder_.Path() / "in.txt");
  }
}

TEST_F(MainTimersTest, TickFileDownloadForTheFirstInstrumentsOnce) {
  channel::NewMode = true;
  view_.autoSync = true;
  struct Case {
    int32_t code;
    uint8_t synced;
    bool asks;
  } cases[] = {{5, 1, true}, {5, 0, false}, {120, 1, true}, {121, 1, false}, {-1, 1, false}};
  for (const Case& c : cases) {
    tickFiles_.clear();
    channel::CurrentCodeIndex = c.code;
    if (uint8_t* b = channel::HistorySyncByte(channel::kHistoryTickFile, c.code)) *b = c.synced;
    TickMain(1);
    EXPECT_EQ(tickFiles_.size(), c.asks ? 1u : 0u) << c.code;
  }
  channel::CurrentCodeIndex = 5;
  *channel::HistorySyncByte(channel::kHistoryTickFile, 5) = 1;
  view_.autoSync = false;
  tickFiles_.clear();
  TickMain(1);
  EXPECT_TRUE(tickFiles_.empty());
}

TEST_F(MainTimersTest, OrderTicketIsLiveOnlyWhenShownAndLoggedIn) {
  for (bool shown : {false, true}) {
    for (bool logged : {false, true}) {
      view_.orderPanel = shown;
      timers_.TradeLoggedIn = logged;
      TickMain(1);
      EXPECT_EQ(timers_.OrderTicketLive, shown && logged);
      EXPECT_EQ(view_.entrustLabel, logged);
    }
  }
  timers_.EntrustShowForm = true;
  TickMain(1);
  EXPECT_FALSE(view_.entrustLabel);
}

TEST_F(MainTimersTest, TrafficStatisticsOncePerSecond) {
  TickMain(4);
  EXPECT_TRUE(view_.hint.empty()) << "no statistics before login";

  timers_.StatisticsStartText = "2026-12-09 10:00:00";
  channel::UdpTrafficBytes = 1024;
  channel::TrafficBytes = 4096;
  TickMain(1);
  EXPECT_TRUE(view_.traffic.empty());
  TickMain(1);
  EXPECT_EQ(view_.traffic, "UDP:1.00KB/秒 TCP:4.00KB/秒");
  channel::UdpTrafficBytes = 1024 + 512;
  channel::TrafficBytes = 4096;
  TickMain(2);
  EXPECT_EQ(view_.traffic, "UDP:0.50KB/秒 TCP:0.00KB/秒");
  EXPECT_EQ(timers_.UdpPeak, 1024u);
  EXPECT_EQ(view_.hint,
            "开始统计时间：2026-12-09 10:00:00\r\n\r\n"
            "UDP平均流量 ：0.75KB/秒\r\n"
            "UDP峰值/秒  ：1.00KB/秒\r\n"
            "UDP总流量   ：1.50KB\r\n\r\n"
            "TCP平均流量 ：2.00KB/秒\r\n"
            "TCP峰值/秒  ：4.00KB/秒\r\n"
            "TCP总流量   ：4.00KB");

  // Counters started again by a new session give an empty step, not a huge one.
  channel::UdpTrafficBytes = 10;
  TickMain(2);
  EXPECT_EQ(view_.traffic, "UDP:0.00KB/秒 TCP:0.00KB/秒");
  EXPECT_EQ(timers_.UdpPeak, 1024u);
}

TEST_F(MainTimersTest, ClockPanelShowsLocalTimeWhenItsItemIsChecked) {
  platform::SetClockForTest(platform::LocalDateTime{2026, 12, 9, 9, 5, 0, 0, 0});
  TickMain(1);
  EXPECT_TRUE(view_.clock.empty());
  view_.clockChecked = true;
  TickMain(1);
  EXPECT_EQ(view_.clock, "09:05");
  platform::SetClockForTest(std::function<platform::LocalDateTime()>{});
}

}  // namespace
}  // namespace qerno::mainwin

namespace qerno::mainwin {
namespace {

// A program left running: the server named its time once, at the login; from then on the
// status bar's date and time and the trading date move on with the server's clock (the
// monotonic clock's seconds since) at every tick, with no item or server-information reply
// to move them (the evening before a night's auction, a lunch break), whatever the PC's
// clock does; and a new trading date empties the day before's daily folder once. The PC's
// clock shows only while "显示本地时间" is checked.
TEST_F(MainTimersTest, TheDateAndTimeMoveOnWithTheServersClockWhileTheProgramRuns) {
  int64_t elapsedMs = 0;
  platform::SetMonotonicForTest([&elapsedMs] { return elapsedMs; });
  platform::LocalDateTime pc{2026, 12, 16, 14, 55, 0, 0, 0};
  platform::SetClockForTest([&pc] { return pc; });
  int cleared = 0;
  timers_.ClearDailyFiles = [&] { ++cleared; };
  channel::SessionId = 7;
  // The login heard the server an hour ahead of the PC.
  const platform::TDateTime heard = platform::ToDateTime(pc) + 1.0 / 24;
  ASSERT_TRUE(channel::FollowServerDay(heard));
  struct Step {
    const char* what;
    platform::LocalDateTime server;
    int32_t tradingDate;
    const char* time;
  } const steps[] = {
      {"the afternoon", {2026, 12, 16, 15, 55, 0, 0, 0}, 20261216, "15:55"},
      {"the evening", {2026, 12, 16, 20, 55, 10, 0, 0}, 20261216, "20:55"},
      {"the minute before the auction", {2026, 12, 16, 20, 58, 40, 0, 0}, 20261216, "20:58"},
      {"the night", {2026, 12, 16, 20, 59, 30, 0, 0}, 20261216, "20:59"},
      {"after midnight", {2026, 12, 17, 0, 1, 0, 0, 0}, 20261216, "00:01"},
      {"the next morning", {2026, 12, 17, 9, 5, 0, 0, 0}, 20261217, "09:05"},
      {"the lunch break", {2026, 12, 17, 12, 47, 0, 0, 0}, 20261217, "12:47"},
      {"Monday after the weekend", {2026, 12, 21, 9, 5, 0, 0, 0}, 20261221, "09:05"},
      {"the new year", {2027, 1, 4, 9, 0, 30, 0, 0}, 20270104, "09:00"},
  };
  int expectedClears = 0;
  int32_t date = channel::TradingDateNumber;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    elapsedMs = std::llround((platform::ToDateTime(step.server) - heard) * 86400000.0);
    pc.hour = (pc.hour + 7) % 24;  // the PC's clock wanders; nothing follows it
    timers_.Timer1Timer();
    if (step.tradingDate != date) ++expectedClears;
    date = step.tradingDate;
    EXPECT_EQ(channel::TradingDateNumber, step.tradingDate);
    EXPECT_EQ(channel::DateStatusText, channel::DateWithWeekdayText(platform::ToDateTime(step.server)) + "  ");
    ASSERT_FALSE(view_.dates.empty());
    EXPECT_EQ(view_.dates.back(), channel::DateStatusText);
    EXPECT_EQ(view_.clock, step.time);
    EXPECT_EQ(cleared, expectedClears);
  }
  // The texts are set when they change, not at every tick.
  const size_t shown = view_.dates.size();
  view_.clock.clear();
  timers_.Timer1Timer();
  EXPECT_EQ(view_.dates.size(), shown);
  EXPECT_TRUE(view_.clock.empty());
  view_.clockChecked = true;
  pc.minute = 12;
  timers_.Timer1Timer();
  EXPECT_EQ(view_.clock, "05:12");  // the PC's, wandered on
  view_.clockChecked = false;
  timers_.Timer1Timer();
  EXPECT_EQ(view_.clock, "09:00");
  platform::SetClockForTest(std::function<platform::LocalDateTime()>());
  platform::SetMonotonicForTest(nullptr);
}

// The session is lost and a reconnect or the login window runs: the status bar's date and
// time run on with the server's clock all the while, as they do while no item comes.
TEST_F(MainTimersTest, TheClockRunsOnWhileTheSessionIsLost) {
  int64_t elapsedMs = 0;
  platform::SetMonotonicForTest([&elapsedMs] { return elapsedMs; });
  timers_.ClearDailyFiles = [] {};
  ASSERT_TRUE(channel::FollowServerDay(platform::EncodeDateTime(2026, 12, 16, 14, 55, 0, 0)));
  // Before any session of this run the status bar shows no server time.
  timers_.Timer1Timer();
  EXPECT_TRUE(view_.clock.empty());
  channel::SessionId = 7;
  timers_.Timer1Timer();
  EXPECT_EQ(view_.clock, "14:55");
  channel::SessionId = 0;
  for (const auto& [minutes, shown] : {std::pair{3, "14:58"}, std::pair{70, "16:05"}}) {
    elapsedMs = int64_t{minutes} * 60'000;
    timers_.Timer1Timer();
    EXPECT_EQ(view_.clock, shown);
  }
  platform::SetMonotonicForTest(nullptr);
}

// A page's request went unanswered and is asked again: the status bar says that the page
// waits, at each ask again (another text may have come between), and takes it back once
// the answer came, unless another text took its place.
TEST_F(MainTimersTest, TheStatusBarSaysAPageWaitsWhileItsRequestIsAskedAgain) {
  channel::ResetRequestQueue();
  channel::SessionId = 1;
  timers_.PumpRequests = [&] {
    channel::AskAwaitedRequestsAgain(now_);
    channel::PendingRequests.clear();
  };
  const channel::TTcpRequest bars = channel::MakeTcpRequest(channel::ccDayBars, 5);
  const auto asked = [&] { channel::NoteRequestAsked(bars); };
  view_.status = "服务正常";
  asked();
  channel::NoteRequestEnded(bars, false);
  now_ += 1'000;
  TickMain(1);
  EXPECT_EQ(view_.status, "服务正常") << "nothing asked again yet";
  now_ += 1'000;
  TickMain(1);
  EXPECT_EQ(view_.status, kWaitingForDataText);
  asked();
  channel::NoteRequestEnded(bars, false);
  view_.status = "服务正常";
  TickMain(1);
  EXPECT_EQ(view_.status, "服务正常");
  now_ += 4'000;
  TickMain(1);
  EXPECT_EQ(view_.status, kWaitingForDataText);
  asked();
  channel::NoteRequestEnded(bars, true);
  TickMain(1);
  EXPECT_EQ(view_.status, "");

  // Answered while another text shows: that text stays.
  asked();
  channel::NoteRequestEnded(bars, false);
  now_ += 2'000;
  TickMain(1);
  ASSERT_EQ(view_.status, kWaitingForDataText);
  view_.status = "重连成功";
  asked();
  channel::NoteRequestEnded(bars, true);
  TickMain(1);
  EXPECT_EQ(view_.status, "重连成功");
  channel::ResetRequestQueue();
}

// A 1.9 login whose server-information replies were lost: the status bar shows the
// exchange's date and time as the PC's universal time gives them (the PC in Berlin here,
// seven hours behind), and the look-code timer asks for the server information again, at
// once and then ever less often, down to once in five minutes, until a server time is heard.
TEST_F(MainTimersTest, WithoutAServerTimeTheExchangesTimeShowsAndTheServerIsAskedAgain) {
  qerno::test::ZoneForTest berlin("Europe/Berlin");
  platform::SetMonotonicForTest([] { return int64_t{0}; });
  platform::SetClockForTest(platform::LocalDateTime{2026, 12, 16, 3, 30, 0, 0, 4});
  channel::SessionId = 7;
  ShowPage("实时报价");
  timers_.Timer1Timer();
  EXPECT_EQ(channel::TradingDateNumber, 20261216);
  ASSERT_FALSE(view_.dates.empty());
  EXPECT_EQ(view_.dates.back(), channel::DateWithWeekdayText(platform::EncodeDate(2026, 12, 16)) + "  ");
  EXPECT_EQ(view_.clock, "10:30");

  const auto asked = [&](uint64_t ticks) {
    const size_t before = udp_.size();
    TickLook(static_cast<int>(ticks));
    return std::count(udp_.begin() + static_cast<std::ptrdiff_t>(before), udp_.end(), channel::ccServerInfo);
  };
  EXPECT_EQ(asked(2), 0);
  EXPECT_EQ(asked(1), 1);     // a second and a half after the login
  EXPECT_EQ(asked(117), 4);   // 7, 15, 31 and 63 ticks after it
  EXPECT_EQ(asked(2400), 6);  // 127, 255, 511 and 1023, then one in every 600
  EXPECT_EQ(asked(1200), 2);
  // Not in the slow-link mode, which asks the site for nothing of the kind.
  channel::GprsMode = true;
  EXPECT_EQ(asked(1200), 0);
  channel::GprsMode = false;
  // A server time heard ends the questions.
  ASSERT_TRUE(channel::FollowServerDay(platform::EncodeDateTime(2026, 12, 16, 10, 31, 0, 0)));
  EXPECT_EQ(asked(1200), 0);
  platform::SetClockForTest(std::function<platform::LocalDateTime()>());
  platform::SetMonotonicForTest(nullptr);
}

}  // namespace
}  // namespace qerno::mainwin

#include "quotechannel/protocol/replies_kline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "platform/app_paths.h"
#include "platform/clock.h"
#include "quotechannel/protocol/replies_ticks.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/request_state.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/bar_lists.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/composite.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"
#include "support/temp_folder.h"
#include "support/market_clock_for_test.h"

namespace qerno::channel {
namespace {

using test::Keys;

namespace fs = std::filesystem;

class RecordingPageSink : public IPageCommandSink {
 public:
  intptr_t MainCommand(int, intptr_t) override { return 0; }
  void PageCommand(int command, const TQuoteUpdateItem& item, TPageTarget target) override {
    announced.push_back(std::to_string(command) + "/" + std::to_string(item.FieldId) + "/" +
                        std::to_string(item.CodeIndex) +
                        (target == TPageTarget::kActivePanel ? " panel" : " page"));
  }
  std::string CurrentPageCaption() const override { return "K线"; }
  void SendDownKeyToPageForm() override { ++downKeys; }
  void LoadMinuteStreamIntoPage(std::span<const uint8_t>) override {}

  std::vector<std::string> announced;
  int downKeys = 0;
};

TBarRecord Bar(int32_t key, int32_t close = 100, int32_t volume = 5) {
  TBarRecord b{};
  b.TimeKey = key;
  b.OpenPrice = b.HighPrice = b.LowPrice = b.ClosePrice = close;
  b.BarVolume = volume;
  return b;
}

std::string Bytes(const std::vector<TBarRecord>& bars) { return RecordsToBytes(bars); }

class RepliesKLineTest : public ::testing::Test {
 protected:
  static constexpr int kShown = 1;
  static constexpr int kOther = 2;
  static constexpr int kComposite = 812;

  void SetUp() override {
    platform::SetExeFolder(dir_.Path());
    CodeTable.fill(TCodeEntry{});
    QuoteTable.fill(TQuoteRecord{});
    std::memcpy(CodeTable[kShown].Code, "IF2401", 6);
    std::memcpy(CodeTable[kOther].Code, "CU2402", 6);
    for (int code : {kShown, kOther}) {
      CodeTable[static_cast<size_t>(code)].Kind = 3;
      CodeTable[static_cast<size_t>(code)].OpenMinute = 240;
      CodeTable[static_cast<size_t>(code)].CloseMinute = 600;
    }
    ResetRequestState();
    ResetBuilderState();
    ResetReplyChartState();
    ResetCompositeDecimals();
    CompositeCodes.fill(TCompositeCode{});
    CurrentSiteName = "site1";
    TradingDateNumber = 20240105;
    CurrentTradeMinute = 1439;
    CurrentCodeIndex = kShown;
    CurrentPeriodLength = 1;
    MinuteBlockBar = TBarRecord{};
    ComparisonBar = TBarRecord{};
    SetChartBars({});
  }
  void TearDown() override {
    ResetServerClock();
    ResetBuilderState();
    ResetReplyChartState();
    SetChartBars({});
    CurrentSiteName.clear();
  }

  static TTcpRequest Request(int16_t type, int32_t code, int32_t kind, int32_t rangeStart = 0,
                             int32_t rangeEnd = 0) {
    TTcpRequest r = MakeTcpRequest(type, code);
    r.SubArg = kind;
    r.RangeStart = rangeStart;
    r.RangeEnd = rangeEnd;
    return r;
  }

  void Reply(TReplyHandler handler, const std::string& bytes, const TTcpRequest& request) {
    const TReplyContext context{sink_, settings_, TReplyPath::kThread, nullptr};
    handler(TReplyBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), request,
            context);
  }

  std::vector<int32_t> FileKeys(const std::string& relative) const {
    return Keys(RecordsFromBytes<TBarRecord>(dir_.Read(relative)));
  }

  TKLineRequestState& State(int code = kShown) { return KLineRequestState[static_cast<size_t>(code)]; }

  qerno::test::TempFolder dir_;
  RecordingPageSink sink_;
  TFixedReplySettings settings_;
};

// --- 21: day-kind bars ----------------------------------------------------------------------

TEST_F(RepliesKLineTest, FirstDayBlockReplacesTheSiteDayFileAndTheNextIsMergedBehind) {
  CurrentPeriodKind = 0;
  dir_.Write("site1/Day/IF2401.Day", Bytes({Bar(20230101)}));
  State().Start[0] = -120;
  State().State[0] = kKLineRequested;
  Reply(&HandleDayBarsReply, Bytes({Bar(20240103), Bar(20240104)}) + "tail", Request(ccDayBars, kShown, 0));

  EXPECT_EQ(FileKeys("site1/Day/IF2401.Day"), (std::vector{20240103, 20240104}));
  EXPECT_EQ(FileKeys("Day/IF2401.Day"), (std::vector{20240103, 20240104}));
  EXPECT_EQ(Keys(ChartBars), (std::vector{20240103, 20240104}));
  EXPECT_EQ(State().Back[0], -120);
  EXPECT_EQ(State().State[0], kKLineBlockArrived);
  EXPECT_EQ(sink_.announced, std::vector<std::string>{"15/1/1 page"});
  EXPECT_EQ(sink_.downKeys, 0) << "the day kind itself moves no comparison view on";

  State().Start[0] = -240;
  Reply(&HandleDayBarsReply, Bytes({Bar(20240101), Bar(20240102)}), Request(ccDayBars, kShown, 0));
  EXPECT_EQ(FileKeys("site1/Day/IF2401.Day"), (std::vector{20240101, 20240102, 20240103, 20240104}));
  EXPECT_EQ(Keys(ChartBars), (std::vector{20240101, 20240102, 20240103, 20240104}));
  EXPECT_EQ(State().Back[0], -240);
}

TEST_F(RepliesKLineTest, FirstBlockOfALongerDayKindMovesTheComparisonViewOn) {
  CurrentPeriodKind = 1;
  State().Start[1] = -120;
  Reply(&HandleDayBarsReply, Bytes({Bar(20240103)}), Request(ccDayBars, kShown, 1));
  EXPECT_FALSE(dir_.Read("Week/IF2401.Wek").empty());
  EXPECT_EQ(sink_.downKeys, 1);
}

TEST_F(RepliesKLineTest, DayRepliesThatTheChartDoesNotShowResetTheirKind) {
  struct Case {
    const char* what;
    int code;
    int chartKind;
    const char* periodFile;  // written even so; "" for none
  } cases[] = {
      {"minute chart", kShown, 4, "Day/IF2401.Day"},
      {"one-minute chart", kShown, 5, "Day/IF2401.Day"},
      // Asked for before F8 moved the chart on: its bars are kept, not drawn as weeks.
      {"week chart", kShown, 1, "Day/IF2401.Day"},
      {"another code", kOther, 0, ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    fs::remove_all(dir_.Path() / "Day");
    SetChartBars({Bar(1)});
    CurrentPeriodKind = test.chartKind;
    State(test.code).Back[0] = -120;
    State(test.code).Start[0] = -240;
    State(test.code).State[0] = kKLineRequested;
    Reply(&HandleDayBarsReply, Bytes({Bar(20240103)}), Request(ccDayBars, test.code, 0));
    EXPECT_EQ(State(test.code).Back[0], 0);
    EXPECT_EQ(State(test.code).Start[0], 0);
    EXPECT_EQ(State(test.code).State[0], kKLineBlockArrived);
    EXPECT_EQ(Keys(ChartBars), std::vector{1});
    EXPECT_FALSE(fs::exists(dir_.Path() / "site1" / "Day"));
    EXPECT_EQ(fs::exists(dir_.Path() / "Day" / "IF2401.Day"), *test.periodFile != '\0');
  }
  EXPECT_TRUE(sink_.announced.empty());
}

TEST_F(RepliesKLineTest, NewDataModeDayBarsRestartOnAWholeRange) {
  NewDataViewMode = true;
  CurrentPeriodKind = 0;
  dir_.Write("site1/NewDataMode/IF2401.Day", Bytes({Bar(20230101)}));
  Reply(&HandleDayBarsReply, Bytes({Bar(20240103), Bar(20240104)}), Request(ccDayBars, kShown, 0));
  EXPECT_EQ(FileKeys("site1/NewDataMode/IF2401.Day"), (std::vector{20240103, 20240104}));
  EXPECT_EQ(ChartBarCount(), 2);
  EXPECT_EQ(State().Back[0], -2);
  EXPECT_EQ(State().Start[0], 2);

  // An incremental block is merged into what the file holds.
  Reply(&HandleDayBarsReply, Bytes({Bar(20240105)}), Request(ccDayBars, kShown, 0, -40, 40));
  EXPECT_EQ(FileKeys("site1/NewDataMode/IF2401.Day"), (std::vector{20240103, 20240104, 20240105}));
  EXPECT_EQ(sink_.announced, (std::vector<std::string>{"15/1/1 page", "15/1/1 page"}));

  // Day bars that arrive after the chart moved on to weeks are kept in the file only.
  CurrentPeriodKind = 1;
  SetChartBars({Bar(1)});
  Reply(&HandleDayBarsReply, Bytes({Bar(20240108)}), Request(ccDayBars, kShown, 0, -40, 40));
  EXPECT_EQ(FileKeys("site1/NewDataMode/IF2401.Day"), (std::vector{20240103, 20240104, 20240105, 20240108}));
  EXPECT_EQ(Keys(ChartBars), std::vector{1});
  EXPECT_EQ(sink_.announced.size(), 2u);
}

// A day bar the new-data-mode file took while its day still traded holds the values of that
// moment: once the day's session is over the next load asks for it again (at the close, at
// the night that opens the next day, after a restart), and a bar stored after its day's end
// is whole and not asked for. A copper-like instrument: day session, night 21:00-01:00.
TEST_F(RepliesKLineTest, NewDataModeAsksAgainForADayBarStoredWhileItsDayTraded) {
  TCodeEntry& e = CodeTable[kShown];
  e.OpenMinute = TradeMinuteOfClock(9, 0);
  e.BreakStartMinute = TradeMinuteOfClock(15, 0);
  e.BreakEndMinute = TradeMinuteOfClock(21, 0);
  e.CloseMinute = TradeMinuteOfClock(1, 0);
  NewDataViewMode = true;
  // A program started again: it knows nothing of when the file took its bars.
  const auto restart = [] {
    ResetBuilderState();
    CurrentCodeIndex = kShown;
    CurrentPeriodKind = 0;
    CurrentPeriodLength = 1;
  };
  const auto at = [](int day, int hour, int minute) {
    qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, day, hour, minute, 0, 0, 0});
    CurrentTradeMinute = TradeMinuteOfClock(hour, minute);
  };
  const auto store = [&](const std::vector<TBarRecord>& bars, bool whole) {
    Reply(&HandleDayBarsReply, Bytes(bars), Request(ccDayBars, kShown, 0, whole ? 0 : -80, whole ? 0 : 80));
  };
  const auto lastBar = [&] { return RecordsFromBytes<TBarRecord>(dir_.Read("site1/NewDataMode/IF2401.Day")).back(); };

  struct Case {
    const char* what;
    int storedDay, storedHour, storedMinute;  // when the running Wednesday's bar was stored
    bool restart;                             // the program started again since
    int day, hour, minute;                    // now
    int32_t needed;
  } const cases[] = {
      {"Wednesday, still trading", 16, 14, 0, false, 16, 14, 30, 0},
      {"Wednesday after the close", 16, 14, 0, false, 16, 15, 30, 1},
      {"Thursday's night", 16, 14, 0, false, 16, 21, 3, 2},
      {"Thursday's night, after a restart", 16, 14, 0, true, 16, 21, 3, 2},
      {"stored after the close", 16, 15, 20, false, 16, 21, 3, 0},
      {"stored after the close, Thursday morning", 16, 15, 20, false, 17, 9, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    at(c.storedDay, c.storedHour, c.storedMinute);
    store({Bar(20261215, 72000, 40000), Bar(20261216, 72480, 43982)}, true);
    if (c.restart) restart();
    at(c.day, c.hour, c.minute);
    EXPECT_EQ(IncrementalBarsNeeded(0, kShown), c.needed);
  }

  // Asked again after the close, the block replaces the bar of the moment with the day's.
  restart();
  at(16, 14, 0);
  store({Bar(20261215, 72000, 40000), Bar(20261216, 72480, 43982)}, true);
  at(16, 15, 30);
  ASSERT_EQ(IncrementalBarsNeeded(0, kShown), 1);
  store({Bar(20261216, 72400, 44487)}, false);
  EXPECT_EQ(lastBar().ClosePrice, 72400);
  EXPECT_EQ(lastBar().BarVolume, 44487);
  EXPECT_EQ(IncrementalBarsNeeded(0, kShown), 0);
  platform::SetClockForTest(std::function<platform::LocalDateTime()>());
}

TEST_F(RepliesKLineTest, ComparisonDownloadModeWritesTheComparisonFile) {
  settings_.NewDataDown = true;
  Reply(&HandleDayBarsReply, Bytes({Bar(20240103)}), Request(ccDayBars, kOther, 0, -40, 40));
  EXPECT_FALSE(fs::exists(dir_.Path() / "MuchMarket"));
  Reply(&HandleDayBarsReply, Bytes({Bar(20240103)}), Request(ccDayBars, kOther, 0));
  EXPECT_EQ(FileKeys("MuchMarket/2.Much"), std::vector{20240103});

  CurrentPeriodKind = 4;
  Reply(&HandleMinuteKLinesReply, Bytes({Bar(1050300), Bar(1050305)}), Request(ccMinuteKLines, kShown, 4));
  EXPECT_EQ(FileKeys("MuchMarket/1.Much"), (std::vector{1050300, 1050305}));
  EXPECT_TRUE(sink_.announced.empty());
  EXPECT_EQ(ChartBarCount(), 0);
}

// A day bar whose key is no date (a month's day 00) costs that bar only: the month, the
// season and the year it would have started are still charted, from their real days.
TEST_F(RepliesKLineTest, ADayBarKeyedByNoDateCostsOnlyItself) {
  const std::vector<TBarRecord> days = {Bar(20261230), Bar(20261231), Bar(20270100, 100, 9000), Bar(20270104),
                                        Bar(20270105)};
  for (const int kind : {2, 6, 7}) {
    SCOPED_TRACE(kind);
    CurrentPeriodKind = kind;
    State().Start[static_cast<size_t>(kind)] = -120;
    Reply(&HandleDayBarsReply, Bytes(days), Request(ccDayBars, kShown, kind));
    EXPECT_EQ(Keys(ChartBars), (std::vector{20261230, 20270104}));
    ASSERT_EQ(ChartBarCount(), 2);
    EXPECT_EQ(ChartBars[1].BarVolume, 10);
  }
}

// Groups of N days count real days: a key of no date among them moves no group.
TEST_F(RepliesKLineTest, NDayBarsCountOnlyDays) {
  settings_.NewDataDown = true;
  const std::vector<TBarRecord> days = {Bar(20261229), Bar(20261230), Bar(20261231), Bar(20270100, 100, 9000),
                                        Bar(20270104), Bar(20270105), Bar(20270106)};
  Reply(&HandleDayBarsReply, Bytes(days), Request(ccDayBars, kShown, 3));
  const auto bars = RecordsFromBytes<TBarRecord>(dir_.Read("MuchMarket/1.Much"));
  EXPECT_EQ(Keys(bars), (std::vector{20261229, 20270104}));
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[1].BarVolume, 15);
}

TEST_F(RepliesKLineTest, DayRepliesNewestFirstAreStoredInDateOrder) {
  settings_.NewDataDown = true;
  Reply(&HandleDayBarsReply, Bytes({Bar(20240103), Bar(20240102)}), Request(ccDayBars, kOther, 0));
  EXPECT_EQ(FileKeys("MuchMarket/2.Much"), (std::vector{20240102, 20240103}));
}

// --- 22: minute bars ------------------------------------------------------------------------

TEST_F(RepliesKLineTest, MinuteBlockCompletesTheMinuteKind) {
  CurrentPeriodKind = 4;
  SetChartBars({Bar(1040300)});
  State().Start[4] = -120;
  dir_.Write("Min/IF2401.Min", Bytes({Bar(1000)}));
  Reply(&HandleMinuteKLinesReply, Bytes({Bar(1050300), Bar(1050305)}), Request(ccMinuteKLines, kShown, 4, -4800, 4800));

  EXPECT_EQ(Keys(ChartBars), (std::vector{1050300, 1050305})) << "the first block starts the chart anew";
  EXPECT_EQ(FileKeys("Min/IF2401.Min"), (std::vector{1050300, 1050305}));
  EXPECT_EQ(State().Back[4], -120);
  EXPECT_EQ(State().State[4], kKLineComplete);
  EXPECT_EQ(sink_.announced, std::vector<std::string>{"15/1/1 panel"});
  EXPECT_EQ(sink_.downKeys, 1);

  // A further block goes in front of what the chart and the file hold.
  State().Start[4] = -240;
  Reply(&HandleMinuteKLinesReply, Bytes({Bar(1040300)}), Request(ccMinuteKLines, kShown, 4));
  EXPECT_EQ(Keys(ChartBars), (std::vector{1040300, 1050300, 1050305}));
  EXPECT_EQ(FileKeys("Min/IF2401.Min"), (std::vector{1040300, 1050300, 1050305}));
  EXPECT_EQ(sink_.downKeys, 1);
}

// A first block that comes twice (the chart asked for its newest bars again while the first
// request was out) starts the chart anew each time: the second is never cut where the first
// began, which left the chart without a bar.
TEST_F(RepliesKLineTest, AFirstMinuteBlockThatComesTwiceLeavesTheChartItsBars) {
  CurrentPeriodKind = 4;
  MinuteBlockBar = TBarRecord{};
  State().Start[4] = -120;
  const std::string block = Bytes({Bar(1050300), Bar(1050305), Bar(1050310)});
  Reply(&HandleMinuteKLinesReply, block, Request(ccMinuteKLines, kShown, 4, -4800, 4800));
  Reply(&HandleMinuteKLinesReply, block, Request(ccMinuteKLines, kShown, 4, -4800, 4800));
  EXPECT_EQ(Keys(ChartBars), (std::vector{1050300, 1050305, 1050310}));
  EXPECT_EQ(FileKeys("Min/IF2401.Min"), (std::vector{1050300, 1050305, 1050310}));
  // The next block still ends where the chart's bars begin.
  State().Start[4] = -240;
  Reply(&HandleMinuteKLinesReply, Bytes({Bar(1040300), Bar(1050300), Bar(1050305)}), Request(ccMinuteKLines, kShown, 4));
  EXPECT_EQ(Keys(ChartBars), (std::vector{1040300, 1050300, 1050305, 1050310}));
}

// A 5-minute chart made while a span runs holds the site's whole bars, none of that span:
// it asks for the day's trades, whose running bar it takes (the live items would make it of
// what traded after the first of them alone). Outside the sessions, at a weekend and on a
// holiday its market lists it asks for nothing.
TEST_F(RepliesKLineTest, AMinuteChartMadeWhileItsSpanRunsTakesItsRunningBarFromTheDaysTrades) {
  CurrentPeriodKind = 4;
  UdpChannelOpen = true;
  const auto trades = [] {
    std::vector<TTickRecord> records;
    for (const auto& [minute, total, price] : {std::tuple{295, 1200, 99}, {300, 1230, 101}, {301, 1260, 104}, {302, 1290, 98}}) {
      TTickRecord r{};
      r.AxisMinute = static_cast<uint16_t>(minute);
      r.TickVolume = total;
      r.TickLast = price;
      records.push_back(r);
    }
    return RecordsToBytes(records);
  }();
  auto holiday = std::make_shared<platform::TExceptionDays>();
  holiday->Add(static_cast<int32_t>(platform::EncodeDate(2024, 1, 5)));
  struct Case {
    const char* what;
    platform::TDateTime server;
    bool listed;  // the market lists Friday 5 January as its holiday
    bool asks;
  } const cases[] = {
      {"10:02:30, the span of 10:00 running", platform::EncodeDateTime(2024, 1, 5, 10, 2, 30, 0), false, true},
      {"after the close", platform::EncodeDateTime(2024, 1, 5, 16, 0, 0, 0), false, false},
      {"a Saturday", platform::EncodeDateTime(2024, 1, 6, 10, 2, 30, 0), false, false},
      {"a holiday its market lists", platform::EncodeDateTime(2024, 1, 5, 10, 2, 30, 0), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(SetServerClock(c.server));
    if (c.listed) SetExceptionDaysOf(this, [holiday](int) { return holiday; });
    PendingRequests.clear();
    State().Start[4] = -120;
    Reply(&HandleMinuteKLinesReply, Bytes({Bar(1050290), Bar(1050295)}), Request(ccMinuteKLines, kShown, 4, -4800, 4800));
    ClearExceptionDaysOf(this);
    const auto asked = std::find_if(PendingRequests.begin(), PendingRequests.end(), [](const TPendingRequest& p) {
      return p.Request.Type == ccTradeData && p.Request.Code == kShown && p.Request.Account == kRunningBarMarker;
    });
    ASSERT_EQ(asked != PendingRequests.end(), c.asks);
    if (!c.asks) continue;
    sink_.announced.clear();
    Reply(&HandleTradeDataReply, trades, asked->Request);
    ASSERT_EQ(Keys(ChartBars), (std::vector{1050290, 1050295, 1050300}));
    const TBarRecord& running = ChartBars.back();
    EXPECT_EQ(running.OpenPrice, 101);
    EXPECT_EQ(running.HighPrice, 104);
    EXPECT_EQ(running.LowPrice, 98);
    EXPECT_EQ(running.ClosePrice, 98);
    EXPECT_EQ(running.BarVolume, 90);
    EXPECT_EQ(sink_.announced, std::vector<std::string>{"15/1/1 panel"});
    // The trades of a code no longer shown, or for another period, change nothing.
    CurrentCodeIndex = kOther;
    Reply(&HandleTradeDataReply, trades, asked->Request);
    CurrentCodeIndex = kShown;
    CurrentPeriodKind = 0;
    Reply(&HandleTradeDataReply, trades, asked->Request);
    CurrentPeriodKind = 4;
    EXPECT_EQ(sink_.announced.size(), 1u);
    EXPECT_FALSE(fs::exists(dir_.Path() / "daily" / "IF2401.Acc"));
  }
  PendingRequests.clear();
  UdpChannelOpen = false;
}

// Five-minute bars of whole days (09:00 to 14:55) keyed month-day-time, without a year.
std::vector<TBarRecord> MinuteDays(std::initializer_list<int32_t> monthDays, int32_t close = 100) {
  std::vector<TBarRecord> bars;
  for (const int32_t monthDay : monthDays) {
    for (int32_t minute = 240; minute < 600; minute += 5) bars.push_back(Bar(monthDay * 10000 + minute, close));
  }
  return bars;
}

// Across a year's end the blocks of 5-minute bars keep their time order in the chart and in
// the minute file the 报表 lists read: each older block goes in front of the new year's bars,
// erasing none of them, and a block that reaches into them stands only for its own spans.
TEST_F(RepliesKLineTest, MinuteBlocksAcrossTheYearsEndKeepTheirTimeOrder) {
  CurrentPeriodKind = 4;
  auto expectInTimeOrder = [&](const std::vector<TBarRecord>& expected) {
    EXPECT_EQ(Keys(ChartBars), Keys(expected));
    EXPECT_EQ(FileKeys("Min/IF2401.Min"), Keys(expected));
  };
  // The newest block: the last day of the year and the first two of the next.
  State().Start[4] = -120;
  const auto newest = MinuteDays({1231, 102, 103});
  ASSERT_EQ(newest.size(), 216u);
  Reply(&HandleMinuteKLinesReply, Bytes(newest), Request(ccMinuteKLines, kShown, 4, -8640, 8640));
  expectInTimeOrder(newest);

  // The block before it, of December: in front, January kept.
  State().Start[4] = -408;
  const auto december = MinuteDays({1223, 1224, 1229, 1230});
  Reply(&HandleMinuteKLinesReply, Bytes(december), Request(ccMinuteKLines, kShown, 4, -16320, 11520));
  auto all = december;
  all.insert(all.end(), newest.begin(), newest.end());
  ASSERT_EQ(all.size(), 504u);
  expectInTimeOrder(all);
  EXPECT_EQ(ChartBars.back().TimeKey, 1030595);

  // A block that reaches across the year's end into the bars the chart holds (today's,
  // built from its trades): its spans once, in time order, the held bars after them.
  const auto held = MinuteDays({1230, 1231, 102});
  SetChartBars(held);
  State().Start[4] = -528;
  auto reaching = MinuteDays({1222, 1230, 1231}, 7);
  for (int32_t minute = 240; minute <= 270; minute += 5) reaching.push_back(Bar(1020000 + minute, 7));
  Reply(&HandleMinuteKLinesReply, Bytes(reaching), Request(ccMinuteKLines, kShown, 4, -21120, 9200));
  auto joined = reaching;
  for (const TBarRecord& bar : held) {
    if (bar.TimeKey > 1020270 && bar.TimeKey < 1030000) joined.push_back(bar);
  }
  EXPECT_EQ(Keys(ChartBars), Keys(joined));
  auto file = MinuteDays({1222});
  file.insert(file.end(), all.begin(), all.end());
  EXPECT_EQ(FileKeys("Min/IF2401.Min"), Keys(file));
}

// An older block of 5-minute bars goes in front of the bars the chart holds and erases
// none of them: not when one held bar stands out of time order (a night's bar keyed by the
// trading day it opens), nor when the block lies more than half a year before them.
TEST_F(RepliesKLineTest, AnOlderMinuteBlockErasesNoBarHeld) {
  CurrentPeriodKind = 4;
  auto night = MinuteDays({1216});
  night.push_back(Bar(12170960));
  for (int32_t minute = 240; minute <= 350; minute += 5) night.push_back(Bar(12170000 + minute));
  struct Case {
    const char* what;
    std::vector<TBarRecord> held, block;
  } cases[] = {
      {"a held bar out of time order", night, MinuteDays({1215})},
      {"a block half a year before the bars held", MinuteDays({1216}), MinuteDays({514, 515})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetChartBars(c.held);
    MinuteBlockBar = TBarRecord{};
    State().Start[4] = -240;
    Reply(&HandleMinuteKLinesReply, Bytes(c.block), Request(ccMinuteKLines, kShown, 4, -9600, 4800));
    auto all = c.block;
    all.insert(all.end(), c.held.begin(), c.held.end());
    EXPECT_EQ(Keys(ChartBars), Keys(all));
  }
}

TEST_F(RepliesKLineTest, MinuteBlocksTheChartDoesNotShowChangeNothing) {
  SetChartBars({Bar(1)});
  CurrentPeriodKind = 0;
  State().State[4] = kKLineRequested;
  State().Start[4] = -120;
  Reply(&HandleMinuteKLinesReply, Bytes({Bar(1050300)}), Request(ccMinuteKLines, kShown, 4));
  EXPECT_EQ(State().State[4], kKLineBlockArrived);
  EXPECT_EQ(State().Start[4], 0);

  CurrentPeriodKind = 4;
  State(kOther).Start[4] = -120;
  Reply(&HandleMinuteKLinesReply, Bytes({Bar(1050300)}), Request(ccMinuteKLines, kOther, 4));
  EXPECT_EQ(Keys(ChartBars), std::vector{1}) << "another code's first block leaves the chart alone";
  EXPECT_FALSE(fs::exists(dir_.Path() / "Min"));
  EXPECT_TRUE(sink_.announced.empty());
}

// A minute block that arrives after the user moved to another code must not leave that
// code's minute kind marked as asked for: its next chart request would never go out.
TEST_F(RepliesKLineTest, MinuteBlockForACodeNotShownFreesItsKindForTheNextRequest) {
  for (const bool newDataView : {false, true}) {
    SCOPED_TRACE(newDataView ? "new-data view" : "plain");
    ResetRequestState();
    ResetBuilderState();
    PendingRequests.clear();
    CurrentCodeIndex = kShown;
    NewDataViewMode = newDataView;
    UdpChannelOpen = true;
    CurrentPeriodKind = 4;
    SetChartBars({Bar(1)});
    State(kOther).Back[4] = -120;
    State(kOther).Start[4] = -240;
    State(kOther).State[4] = kKLineRequested;
    Reply(&HandleMinuteKLinesReply, Bytes({Bar(1050300)}),
          Request(ccMinuteKLines, kOther, 4, -120000, 120000));
    EXPECT_EQ(State(kOther).State[4], kKLineBlockArrived);
    EXPECT_EQ(State(kOther).Back[4], 0);
    EXPECT_EQ(State(kOther).Start[4], 0);
    EXPECT_EQ(Keys(ChartBars), std::vector{1});

    RequestPeriodData(4, kOther, 1, false);
    ASSERT_EQ(PendingRequests.size(), 1u);
    EXPECT_EQ(PendingRequests.front().Request.Type, ccMinuteKLines);
    EXPECT_EQ(PendingRequests.front().Request.Code, kOther);
    PendingRequests.clear();
  }
  NewDataViewMode = false;
  UdpChannelOpen = false;
  EXPECT_TRUE(sink_.announced.empty());
}

TEST_F(RepliesKLineTest, NewDataModeMinuteBarsJoinTheStoredFile) {
  NewDataViewMode = true;
  CurrentPeriodKind = 4;
  Reply(&HandleMinuteKLinesReply, Bytes({Bar(1050300), Bar(1050305), Bar(1050310)}),
        Request(ccMinuteKLines, kShown, 4, -120000, 120000));
  EXPECT_EQ(FileKeys("site1/NewDataMode/IF2401.Min"), (std::vector{1050300, 1050305, 1050310}));

  Reply(&HandleMinuteKLinesReply, Bytes({Bar(1050310, 120), Bar(1050315)}), Request(ccMinuteKLines, kShown, 4, -80, 80));
  EXPECT_EQ(FileKeys("site1/NewDataMode/IF2401.Min"), (std::vector{1050300, 1050305, 1050310, 1050315}));
  EXPECT_EQ(FileKeys("Min/IF2401.Min"), (std::vector{1050300, 1050305, 1050310, 1050315}));
  EXPECT_EQ(Keys(ChartBars), (std::vector{1050300, 1050305, 1050310, 1050315}));
  EXPECT_EQ(ChartBars[2].ClosePrice, 120) << "the reply's bar wins over the stored one";
  EXPECT_EQ(State().Back[4], -4);
  EXPECT_EQ(State().State[4], kKLineComplete);
  EXPECT_EQ(sink_.announced, (std::vector<std::string>{"15/1/1 panel", "15/1/1 panel"}));
}

// --- composites -----------------------------------------------------------------------------

class CompositeKLineTest : public RepliesKLineTest {
 protected:
  void SetUp() override {
    RepliesKLineTest::SetUp();
    TCompositeCode& composite = CompositeCodes[0];
    composite.LegA = kShown;
    composite.LegB = kOther;
    std::strcpy(composite.Expression, "A-B");
    CurrentCodeIndex = kComposite;
  }
  static TTcpRequest Leg(int16_t type, char leg, int32_t code, int32_t kind) {
    TTcpRequest r = Request(type, code, kind);
    SetCompositeLegTag(r, leg, kComposite);
    return r;
  }
};

TEST_F(CompositeKLineTest, DayLegsWaitForEachOtherThenBuildTheComposite) {
  Reply(&HandleDayBarsReply, Bytes({Bar(20240103, 1000), Bar(20240104, 1010)}), Leg(ccDayBars, 'B', kOther, 0));
  EXPECT_EQ(FileKeys("site1/TL_DAY/TLB.DAY"), (std::vector{20240103, 20240104}));
  EXPECT_FALSE(fs::exists(dir_.Path() / "site1" / "TL_DAY" / "TLA.DAY"));
  EXPECT_TRUE(sink_.announced.empty());

  Reply(&HandleDayBarsReply, Bytes({Bar(20240102, 3990), Bar(20240104, 4020)}), Leg(ccDayBars, 'A', kShown, 0));
  // B is aligned to A's days and saved so.
  EXPECT_EQ(FileKeys("site1/TL_DAY/TLB.DAY"), (std::vector{20240102, 20240104}));
  ASSERT_EQ(Keys(ChartBars), (std::vector{20240102, 20240104}));
  EXPECT_EQ(ChartBars[0].ClosePrice, 3990 - 1000);
  EXPECT_EQ(ChartBars[1].ClosePrice, 4020 - 1010);
  EXPECT_EQ(sink_.announced, std::vector<std::string>{"15/1/812 page"});
}

TEST_F(CompositeKLineTest, DayLegFilesAreInDateOrder) {
  Reply(&HandleDayBarsReply, Bytes({Bar(20240104, 1010), Bar(20240103, 1000)}), Leg(ccDayBars, 'B', kOther, 0));
  EXPECT_EQ(FileKeys("site1/TL_DAY/TLB.DAY"), (std::vector{20240103, 20240104}));
  Reply(&HandleDayBarsReply, Bytes({Bar(20240104, 4020), Bar(20240103, 3990)}), Leg(ccDayBars, 'A', kShown, 0));
  ASSERT_EQ(Keys(ChartBars), (std::vector{20240103, 20240104}));
  EXPECT_EQ(ChartBars[0].ClosePrice, 3990 - 1000);
  EXPECT_EQ(ChartBars[1].ClosePrice, 4020 - 1010);
}

TEST_F(CompositeKLineTest, MinuteLegsBuildOnlyOnAMinuteChart) {
  CurrentPeriodKind = 0;
  Reply(&HandleMinuteKLinesReply, Bytes({Bar(1050300, 1000)}), Leg(ccMinuteKLines, 'A', kShown, 4));
  EXPECT_FALSE(fs::exists(dir_.Path() / "site1"));

  CurrentPeriodKind = 4;
  Reply(&HandleMinuteKLinesReply, Bytes({Bar(1050300, 4000)}), Leg(ccMinuteKLines, 'A', kShown, 4));
  Reply(&HandleMinuteKLinesReply, Bytes({Bar(1050300, 1000)}), Leg(ccMinuteKLines, 'B', kOther, 4));
  EXPECT_EQ(FileKeys("site1/TL_MIN/TLA.MIN"), std::vector{1050300});
  ASSERT_EQ(ChartBarCount(), 1);
  EXPECT_EQ(ChartBars[0].ClosePrice, 3000);
  EXPECT_EQ(sink_.announced, std::vector<std::string>{"15/1/812 page"});
}

}  // namespace
}  // namespace qerno::channel

/*
 * Drives TCurrentInstrument, the code that moves the shown page to another instrument or bar
 * period, and checks which loads and requests follow and in what order. The page system, modules
 * and data channel are handed to it, so a recording channel turns calls into text lines and
 * recording modules note what they were told. Most tests build a page from panels and charts, set
 * the channel globals, make one call and compare the recorded lines. Current instrument, period
 * and code table are process-wide globals, which is why the fixture resets them around each test.
 */
#include "mainwin/current_instrument.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "charts/chart_switches.h"
#include "charts/chart_title.h"
#include "mainwin/pages/chart_module.h"
#include "mainwin/pages/page_layout_store.h"
#include "mainwin/recording_layout_module.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/date_time.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/request_state.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/cell_format.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"
#include "support/temp_folder.h"
#include "support/market_clock_for_test.h"

namespace qerno::mainwin {
namespace {

// Records every load and request as one line of text.
struct RecordingChannel : TChartDataChannel {
  void LoadNewDataModeBars(uint8_t kind, int32_t length, int32_t code) override {
    Add("newdata " + S(kind) + " " + S(length) + " " + S(code));
  }
  void LoadBarFile(uint8_t kind, int32_t length, int32_t code) override {
    Add("file " + S(kind) + " " + S(length) + " " + S(code));
  }
  // The one-minute file is chosen by instrument alone, so its line carries no kind or length,
  // unlike the two loads above.
  void LoadOneMinuteFile(int32_t code) override { Add("onemin " + S(code)); }
  void RequestKLineHistory(uint8_t kind, int32_t code, int32_t length, int32_t count) override {
    Add("kline " + S(kind) + " " + S(code) + " " + S(length) + " " + S(count));
  }
  void RequestTickData(int32_t period, int32_t code, int32_t position) override {
    Add("ticks " + S(period) + " " + S(code));
    // The start position depends on the clock, so it is kept out of the text line; tests that
    // compare whole call lists stay independent of the time they run.
    positions.push_back(position);
  }
  void RequestComparisonData(int32_t minutes, int32_t code) override {
    Add("comparison " + S(minutes) + " " + S(code));
  }
  void RequestPeriodData(uint8_t kind, int32_t code, int32_t length, int32_t bars) override {
    Add("period " + S(kind) + " " + S(code) + " " + S(length) + " " + S(bars));
  }
  void RequestIntradayForCode(int32_t code) override { Add("intraday " + S(code)); }
  void RequestTickList(int32_t code, int32_t depth) override {
    Add("ticklist " + S(code) + " " + S(depth));
    // The flag is sampled during the call because the caller flips it just for this request and
    // flips it back; looking at it afterwards would show nothing.
    dropRepeatedDuringTickList.push_back(channel::DropRepeatedRequest);
  }
  // Stands in for the number of loaded bars. A 77 at the end of an expected "period" line
  // therefore means the request took its bar count from here.
  int32_t ChartBarCount() const override { return barCount; }

  // Widening to int64_t lets one helper print both the uint8_t kinds and the int32_t arguments as
  // decimal numbers.
  static std::string S(int64_t v) { return std::to_string(v); }
  void Add(std::string line) { calls.push_back(std::move(line)); }

  std::vector<std::string> calls;
  std::vector<int32_t> positions;
  std::vector<bool> dropRepeatedDuringTickList;
  int32_t barCount = 77;
};

// Notes the call and then, for indicator sets and periods, runs the real base method, so that
// charts truly change and tests can read their state afterwards.
struct RecordingModules : TLayoutInstrumentModules {
  void LoadIndicatorSet(TPageModule& chart, const std::string& name) override {
    sets.push_back(chart.Name + ":" + name);
    TLayoutInstrumentModules::LoadIndicatorSet(chart, name);
  }
  void SetChartPeriod(TPageModule& chart, uint8_t kind, int32_t length) override {
    // Noted before forwarding, so the value is what the chart finds at the moment it is told of
    // the period, not what is left at the end.
    unitsSeen.push_back(charts::IntradayPeriodUnits);
    TLayoutInstrumentModules::SetChartPeriod(chart, kind, length);
  }
  // Counted without calling the base, so no tick list is really refreshed in these tests.
  void RefreshTickList(TPageModule& list) override { ++tickListRefreshes; }
  // Entries read "module name:set name", in load order, which is why the tests on indicator sets
  // give their charts distinct names.
  std::vector<std::string> sets;
  // The charts' short period when each chart heard of a new period.
  std::vector<int> unitsSeen;
  int tickListRefreshes = 0;
};

// Layout values for one test chart. In these tests dispType 3 is a K-line chart, 0 the intraday
// chart and 1 the volume chart; mainPic marks the chart whose bars get loaded, numbHoriz the data
// chart that sends the history request. Designated initializers must follow the order of the
// fields, so a new field belongs where existing calls still compile.
struct ChartSpec {
  int dispType = 3;
  bool mainPic = false;
  bool numbHoriz = false;
  int code = 0;
  int kind = 0;
  int length = 0;
  std::string zb = {};
};

class CurrentInstrumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Program files are looked up from this folder, so it has to point at the temporary one before
    // a test writes or loads anything.
    platform::SetExeFolder(folder_.Path());
    channel::ResetSessionGlobals();
    channel::ResetBuilderState();
    channel::ResetRequestQueue();
    channel::ResetRequestState();
    // Tests that expect a short length to leave MinutePeriodN alone count on this starting value
    // of 30.
    channel::MinutePeriodN = 30;
    channel::CodeCount = 20;
    // Clears the entries that CodeCount covers, 0 to 19. Tests copy names and codes in without a
    // terminator and rely on the zeros behind them.
    for (int i = 0; i < 20; ++i) channel::CodeTable[static_cast<size_t>(i)] = {};
  }
  // Puts back the globals that would leak into the next test. IntradayPeriodUnits is not set in
  // SetUp, so the drawing mode test, which expects 30, depends on this line having run.
  void TearDown() override {
    channel::ResetSessionGlobals();
    channel::ResetBuilderState();
    channel::DropRepeatedRequest = false;
    charts::IntradayPeriodUnits = 30;
  }

  // Writes the settings into the layout before the panel takes ownership. The returned reference
  // points into the panel's module, so it is valid as long as the page lives.
  test::TRecordingLayoutModule& AddChart(TMyPanel& panel, const ChartSpec& spec, std::string name = "chart") {
    auto module = std::make_unique<test::TRecordingLayoutModule>(kKindEasyGraph);
    module->Name = std::move(name);
    TLayoutValues& v = module->Layout.Settings;
    v.SetInteger("DispType", spec.dispType);
    v.SetBool("MainPic", spec.mainPic);
    v.SetBool("NumbHoriz", spec.numbHoriz);
    v.SetInteger("MarketID", spec.code);
    v.SetInteger("periodType", spec.kind);
    v.SetInteger("PeriodLength", spec.length);
    v.SetString("ZBNAME", spec.zb);
    return panel.Add(std::move(module));
  }
  test::TRecordingLayoutModule& AddModule(TMyPanel& panel, int kind, int code) {
    auto module = std::make_unique<test::TRecordingLayoutModule>(kind);
    module->Layout.Settings.SetInteger("MarketID", code);
    return panel.Add(std::move(module));
  }
  // Adds the page and makes it the current one. Tests that need a page in the background call
  // AddPage alone.
  TMyPanel& ShowPage(const std::string& caption) {
    TMyPanel& page = pages_.AddPage(caption);
    pages_.ShowPage(caption);
    return page;
  }
  // Reads the live chart's instrument rather than the MarketID in its layout, so it tells whether
  // a change really arrived. The module must be a chart, since the pointer is not checked.
  int ChartCode(TLayoutModule& m) { return modules_.Chart(m)->CodeIndex; }

  test::TempFolder folder_;
  TPageSystem pages_;
  RecordingModules modules_;
  RecordingChannel channel_;
  // Declared last because it is built from the three members above and works on them; members are
  // destroyed in reverse order, so it also goes first.
  TCurrentInstrument instrument_{pages_, modules_, channel_};
};

// A price grid shows many instruments at once and the page has no chart, so a new current
// instrument leads to no command and no load.
TEST_F(CurrentInstrumentTest, PageWithoutChartsHearsNothing) {
  TMyPanel& page = ShowPage("报表");
  auto& grid = AddModule(page, kKindPricesGrid, 0);
  channel::CurrentCodeIndex = 4;
  instrument_.ChangeCurrentCode();
  EXPECT_TRUE(grid.Received.empty());
  EXPECT_TRUE(channel_.calls.empty());
}

TEST_F(CurrentInstrumentTest, MainChartLoadsBarsOfItsOwnPeriodFromTheRightStore) {
  // Which store is read depends on two switches: broadband wins and gives "newdata", otherwise
  // kind 5 reads the one-minute file unless NewMode is on, and the other kinds read their own bar
  // file.
  struct Case {
    bool broadband;
    bool newMode;
    int kind;
    int length;
    const char* load;
  } cases[] = {
      {false, false, 0, 0, "file 0 0 6"},
      {false, false, 4, 12, "file 4 12 6"},
      {false, false, 5, 90, "onemin 6"},         // kind 5 outside NewMode: the one-minute file
      {false, true, 5, 90, "file 5 60 6"},       // kind 5 takes MinutePeriodN, not its own length
      {true, false, 5, 90, "newdata 5 60 6"},
      {true, true, 1, 1, "newdata 1 1 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.load);
    // Page system, channel and instrument are new for each case, so calls.front() is this case's
    // first call and not a leftover.
    TPageSystem pages;
    RecordingChannel channel;
    TCurrentInstrument instrument(pages, modules_, channel);
    instrument.NewDataDown_Mode = c.broadband;
    channel::NewMode = c.newMode;
    // Differs from the 90 in the layouts on purpose, so the expected 60 proves where the length of
    // kind 5 comes from.
    channel::MinutePeriodN = 60;
    TMyPanel& page = pages.AddPage("K线");
    pages.ShowPage("K线");
    AddChart(page, {.dispType = 3, .mainPic = true, .code = 6, .kind = c.kind, .length = c.length});
    channel::CurrentCodeIndex = 6;
    instrument.ChangeCurrentCode();
    ASSERT_FALSE(channel.calls.empty());
    EXPECT_EQ(channel.calls.front(), c.load);
  }
}

TEST_F(CurrentInstrumentTest, DataChartFollowsTheInstrumentAndAsksForItsHistory) {
  TMyPanel& page = ShowPage("K线");
  auto& main = AddChart(page, {.dispType = 3, .mainPic = true, .code = 3, .kind = 4, .length = 6});
  // The data chart sits one panel deeper, which shows that the search goes down into nested
  // panels.
  TMyPanel& nested = page.AddPanel();
  auto& data = AddChart(nested, {.dispType = 3, .numbHoriz = true, .code = 3, .kind = 4, .length = 6});
  TMyPanel& hidden = page.AddPanel();
  hidden.Visible = false;
  auto& hiddenChart = AddChart(hidden, {.dispType = 3, .numbHoriz = true, .code = 3, .kind = 4, .length = 6});
  // Starts at a kind other than the charts' 4, so that the later check can see the data chart's
  // period being taken over.
  channel::CurrentPeriodKind = 0;
  channel::CurrentCodeIndex = 9;

  instrument_.ChangeCurrentCode();

  ASSERT_EQ(main.Received.size(), 1u);
  EXPECT_EQ(main.Received[0].command, pcCodeChange);
  EXPECT_EQ(main.Received[0].item.CodeIndex, 9);
  EXPECT_EQ(ChartCode(data), 9);
  EXPECT_EQ(ChartCode(hiddenChart), 3) << "a hidden panel is not entered";
  EXPECT_EQ(channel::CurrentPeriodKind, 4) << "the data chart's period becomes current";
  EXPECT_EQ(channel::CurrentPeriodLength, 6);
  // The order matters: the main chart's bars are loaded from file first, then the data chart asks
  // for history of the same kind 4 and length 6 for the new instrument 9.
  EXPECT_EQ(channel_.calls, (std::vector<std::string>{"file 4 6 9", "kline 4 9 6 -1"}));
}

// The last number of the request is the count of bars already held, 77 in the recorder. While
// CompleteDataRunning is set it becomes 0, which asks for everything. No chart is marked MainPic
// here, so no load line comes before.
TEST_F(CurrentInstrumentTest, BroadbandDataChartAsksForEverythingWhileCompleteDataRuns) {
  TMyPanel& page = ShowPage("K线");
  AddChart(page, {.dispType = 3, .numbHoriz = true, .code = 2, .kind = 0, .length = 0});
  instrument_.NewDataDown_Mode = true;
  channel::CurrentCodeIndex = 2;
  instrument_.ChangeCurrentCode();
  instrument_.CompleteDataRunning = true;
  instrument_.ChangeCurrentCode();
  EXPECT_EQ(channel_.calls, (std::vector<std::string>{"period 0 2 0 77", "period 0 2 0 0"}));
}

TEST_F(CurrentInstrumentTest, IntradayChartShowsTheAverageLineForFuturesKindsOnly) {
  // The cases sit on both sides of the limits: kinds 1 to 10 show the line, 0 and 11 do not, and
  // 250 covers a large value of the byte.
  struct Case {
    uint8_t kind;
    bool shown;
  } cases[] = {{0, false}, {1, true}, {10, true}, {11, false}, {250, false}};
  for (const Case& c : cases) {
    TPageSystem pages;
    RecordingChannel channel;
    TCurrentInstrument instrument(pages, modules_, channel);
    std::vector<bool> item;
    instrument.AverageLineItem = [&](bool on) { item.push_back(on); };
    TMyPanel& page = pages.AddPage("当日走势");
    pages.ShowPage("当日走势");
    auto& chart = AddChart(page, {.dispType = 0, .code = 7});
    channel::CodeTable[7].Kind = c.kind;
    channel::CurrentCodeIndex = 7;
    // A leftover minute of the previous instrument; it must be gone after the change, or the new
    // chart would start with foreign prices.
    channel::IntradayMinutes[100].TickLast = 5;
    instrument.ChangeCurrentCode();
    // The default passed to ReadBool is the opposite of the expected value, so a key that was
    // never written fails the check.
    EXPECT_EQ(chart.Layout.Settings.ReadBool("AverageLine", !c.shown), c.shown) << int(c.kind);
    EXPECT_EQ(item, std::vector<bool>{c.shown});
    const int32_t last = channel::IntradayMinutes[100].TickLast;
    EXPECT_EQ(last, 0);
    EXPECT_EQ(channel.calls, std::vector<std::string>{"intraday 7"});
  }
}

TEST_F(CurrentInstrumentTest, TickListDropsItsFileAndAsksAgainEvenWhenRepeated) {
  // Six characters without a terminator; the zeroed table entry ends the string. The tick file
  // below carries this code as its name.
  std::memcpy(channel::CodeTable[5].Code, "cu2501", 6);
  const auto file = folder_.Write("daily/cu2501.Acc", "old ticks");
  TMyPanel& page = ShowPage("当日走势");
  AddChart(page, {.dispType = 0, .code = 5});
  AddModule(page, kKindAcceptList, 5);
  instrument_.NewDataDown_Mode = true;
  instrument_.TickListDepth = 3;
  channel::CurrentCodeIndex = 5;

  instrument_.ChangeCurrentCode();

  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(channel_.calls, (std::vector<std::string>{"intraday 5", "ticklist 5 3"}));
  // The flag is false after SetUp, so true during the call shows it was inverted for the request.
  EXPECT_EQ(channel_.dropRepeatedDuringTickList, std::vector<bool>{true});
  EXPECT_FALSE(channel::DropRepeatedRequest) << "inverted back after the request";
  EXPECT_EQ(modules_.tickListRefreshes, 1);
}

// The page's instrument is what the tick list and the intraday chart ask for, also when a
// module kept the instrument of its layout through the broadcast (the recording modules
// take none); with no instrument in focus each asks for its own, the one it shows.
TEST_F(CurrentInstrumentTest, TheTickListAndTheIntradayChartAskForTheInstrumentThePageShows) {
  // Both modules have instrument 11 in their layout. A focus of 3 overrides it in both requests,
  // while -1 means no instrument in focus and lets 11 stand. No depth is set here, and the request
  // then carries 200.
  const struct {
    int32_t focus;
    std::vector<std::string> asked;
  } cases[] = {{3, {"intraday 3", "ticklist 3 200"}}, {-1, {"intraday 11", "ticklist 11 200"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.focus);
    TPageSystem pages;
    RecordingChannel channel;
    TCurrentInstrument instrument(pages, modules_, channel);
    TMyPanel& page = pages.AddPage("当日走势");
    pages.ShowPage("当日走势");
    auto& chart = AddChart(page, {.dispType = 0, .code = 11});
    auto& list = AddModule(page, kKindAcceptList, 11);
    channel::CurrentCodeIndex = c.focus;
    instrument.ChangeCurrentCode();
    EXPECT_EQ(channel.calls, c.asked);
    EXPECT_EQ(ChartCode(chart), c.focus < 0 ? 11 : c.focus);
    EXPECT_EQ(modules_.ModuleCode(list), c.focus < 0 ? 11 : c.focus);
  }
}

// The tick list asks for its depth in trades of 20 bytes, as a plain trade-data request: its
// reply is the tick lists', not the tick chart's (account 8888).
TEST_F(CurrentInstrumentTest, TickListRequestAsksForItsDepthInTradesAsAPlainTradeRequest) {
  channel::SessionId = 1;
  channel::UdpChannelOpen = true;
  // Uses the real channel instead of the recorder, so the queued request itself can be examined.
  TChartDataChannel real;
  real.RequestTickList(5, 4);
  real.RequestTickList(-1, 4);     // no instrument: nothing
  real.RequestTickList(6, 1 << 30);  // a depth that would overflow the range
  // Two of the three calls are queued; the one for instrument -1 is dropped without a trace.
  ASSERT_EQ(channel::PendingRequests.size(), 2u);
  const channel::TTcpRequest& r = channel::PendingRequests[0].Request;
  EXPECT_EQ(r.Type, channel::ccTradeData);
  EXPECT_EQ(r.Code, 5);
  EXPECT_NE(r.Account, channel::kTradeDataMarker);
  // Depth 4 times 20 bytes gives 80, used as -80 for the start and 80 for the end.
  EXPECT_EQ(r.RangeStart, -80);
  EXPECT_EQ(r.RangeEnd, 80);
  // A depth of 2^30 times 20 is exactly 5 times 2^32, which would wrap to 0 in 32 bits. A positive
  // end shows that the product was bounded.
  EXPECT_GT(channel::PendingRequests[1].Request.RangeEnd, 0);
}

TEST_F(CurrentInstrumentTest, DrawingModeRefusesAnotherPeriodAndChangesNothing) {
  ShowPage("K线");
  std::vector<std::string> boxes;
  instrument_.MessageBox = [&](const std::string& text, const std::string& title) {
    boxes.push_back(title + ":" + text);
  };
  instrument_.DrawMode = true;
  instrument_.CoordinatesLocked = true;
  channel::CurrentPeriodKind = 0;
  channel::CurrentPeriodLength = 0;
  EXPECT_FALSE(instrument_.ChangePeriod(5, 90));
  // The refusal comes before any state is touched, so the charts' short period keeps its 30
  // although 90 was asked for.
  EXPECT_EQ(charts::IntradayPeriodUnits, 30);
  boxes.clear();
  EXPECT_FALSE(instrument_.ChangePeriod(4, 1));
  // Boxes from the first refusal were cleared, so this also proves one box per refused change.
  EXPECT_EQ(boxes, std::vector<std::string>{"信息:画图模式中不充许更改品种周期"});
  EXPECT_EQ(channel::CurrentPeriodKind, 0);
  EXPECT_TRUE(channel_.calls.empty());
  // The one thing a refusal does alter: locked coordinates are released.
  EXPECT_FALSE(instrument_.CoordinatesLocked);
  // The same period again is no change and passes.
  EXPECT_TRUE(instrument_.ChangePeriod(0, 0));
}

TEST_F(CurrentInstrumentTest, PeriodKindOutsideTheEightIsRefused) {
  ShowPage("K线");
  // Valid kinds run from 0 to 7. The parameter is an int, so -1 and 255 must be turned away before
  // they are narrowed to a byte.
  for (int kind : {-1, 8, 255}) EXPECT_FALSE(instrument_.ChangePeriod(kind, 1)) << kind;
  EXPECT_TRUE(channel_.calls.empty());
  EXPECT_EQ(channel::CurrentPeriodKind, 0);
}

TEST_F(CurrentInstrumentTest, PeriodChangeLoadsSetsChartsAndAsks) {
  // unitsAfter: the charts' short period, 45 before each change; the charts hear of the
  // new period with it already set.
  struct Case {
    // A row lists the load first and the request second. For kind 5 outside NewMode the request
    // counts in minutes, 30 units each: 90 gives 3 and 30 gives 1. A length of 10 is below 30, so
    // MinutePeriodN and the charts' units keep their values, yet the current period still becomes
    // 10.
    bool broadband;
    bool newMode;
    int kind;
    int length;
    int minutePeriodAfter;
    int unitsAfter;
    std::vector<std::string> calls;
  } cases[] = {
      {false, false, 0, 0, 30, 45, {"file 0 0 8", "kline 0 8 0 -1"}},
      {false, false, 5, 30, 30, 30, {"onemin 8", "comparison 1 8"}},
      {false, false, 5, 90, 90, 90, {"onemin 8", "comparison 3 8"}},
      {false, false, 5, 10, 30, 45, {"onemin 8", "comparison 1 8"}},  // below 30 keeps MinutePeriodN
      {false, true, 5, 60, 60, 60, {"file 5 60 8", "ticks 60 8"}},
      {true, false, 5, 90, 90, 90, {"newdata 5 90 8", "period 5 8 90 77"}},
      {true, false, 4, 3, 30, 45, {"newdata 4 3 8", "period 4 8 3 77"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.calls.back());
    TPageSystem pages;
    RecordingChannel channel;
    TCurrentInstrument instrument(pages, modules_, channel);
    instrument.NewDataDown_Mode = c.broadband;
    channel::NewMode = c.newMode;
    channel::MinutePeriodN = 30;
    // Set to 45, a value no case asks for, so an untouched setting can be told from one that was
    // set to 30.
    charts::IntradayPeriodUnits = 45;
    modules_.unitsSeen.clear();
    channel::CurrentCodeIndex = 8;
    TMyPanel& page = pages.AddPage("K线");
    pages.ShowPage("K线");
    auto& first = AddChart(page, {.dispType = 3, .mainPic = true, .code = 8});
    auto& second = AddChart(page, {.dispType = 3, .code = 8});
    TMyPanel& nested = page.AddPanel();
    auto& nestedFirst = AddChart(nested, {.dispType = 3, .numbHoriz = true, .code = 8});

    EXPECT_TRUE(instrument.ChangePeriod(c.kind, c.length));
    EXPECT_EQ(channel.calls, c.calls);
    EXPECT_EQ(channel::MinutePeriodN, c.minutePeriodAfter);
    EXPECT_EQ(charts::IntradayPeriodUnits, c.unitsAfter);
    // Two entries for three charts: the first chart of the page and the first of the nested panel
    // are told, the second chart of the page is not.
    EXPECT_EQ(modules_.unitsSeen, (std::vector<int>{c.unitsAfter, c.unitsAfter}));
    EXPECT_EQ(channel::CurrentPeriodKind, c.kind);
    EXPECT_EQ(channel::CurrentPeriodLength, c.length);
    EXPECT_EQ(modules_.Chart(first)->PeriodKind, c.kind);
    EXPECT_EQ(modules_.Chart(nestedFirst)->PeriodKind, c.kind);
    EXPECT_EQ(modules_.Chart(second)->PeriodKind, 0) << "only the first chart of each panel";
  }
}

TEST_F(CurrentInstrumentTest, OneMinuteRequestStartsADayBackOrLessOnASlowLink) {
  qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 9, 12, 0, 0, 0, 0});  // a Wednesday
  // In NewMode a kind 5 change sends the tick request, the one that carries a start position.
  channel::NewMode = true;
  channel::CurrentCodeIndex = 8;
  ShowPage("K线");
  // From Wednesday 12:00 the normal start is a full day back, Tuesday 12:00. On the slow link it
  // is 09:36 the same day, 2 hours 24 minutes back, a tenth of a day.
  const struct {
    bool gprs;
    platform::TDateTime start;
  } cases[] = {
      {false, platform::EncodeDate(2026, 12, 8) + platform::EncodeTime(12, 0, 0, 0)},
      {true, platform::EncodeDate(2026, 12, 9) + platform::EncodeTime(9, 36, 0, 0)},
  };
  for (const auto& c : cases) {
    channel::GprsMode = c.gprs;
    channel_.positions.clear();
    // The second pass asks for the period that is already current, and a request still goes out.
    ASSERT_TRUE(instrument_.ChangePeriod(5, 30));
    ASSERT_EQ(channel_.positions.size(), 1u);
    // The position is a date and time packed in DOS format, so both sides are compared as unsigned
    // 32-bit values.
    EXPECT_EQ(static_cast<uint32_t>(channel_.positions[0]), platform::DateTimeToDos(c.start)) << c.gprs;
    // The sent position is also remembered per instrument, here in the entry for code 8.
    EXPECT_EQ(channel::SeriesRequestState[8].Position, channel_.positions[0]);
  }
  platform::SetClockForTest(std::function<platform::LocalDateTime()>{});
}

// The K线 page's chart after a period change, as the site's reply makes it recalculate:
// a 3-minute chart is titled, keeps its drawn lines and folds live items as a 3-minute
// chart, and the 1-minute chart's drawn lines stay in their own file.
TEST_F(CurrentInstrumentTest, AShortPeriodReachesTheChartsTitleDrawnLinesAndLiveBars) {
  constexpr int kCode = 8;
  qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 9, 10, 0, 0, 0, 0});
  // The server's clock as the login set it: its trading day keys the live bars.
  ASSERT_TRUE(channel::SetServerClock(platform::EncodeDateTime(2026, 12, 9, 10, 0, 0, 0)));
  std::memcpy(channel::CodeTable[kCode].Name, "CU2703", 6);
  // The quote table is shared by the whole process, so the entry is kept and put back at the end
  // of the test.
  const channel::TQuoteRecord savedQuote = channel::QuoteTable[kCode];
  channel::QuoteTable[kCode] = {};
  channel::QuoteTable[kCode].Last = 5010;
  channel::QuoteTable[kCode].Volume = 1000;
  // Ten bars of 3 minutes from 09:00, keyed by packed times as the site's minute bars are.
  std::vector<channel::TBarRecord> bars;
  for (int i = 0; i < 10; ++i) {
    const auto key = static_cast<int32_t>(channel::CompactTimeOf(20261209, 240 + 3 * i));
    bars.push_back({key, 5000 + i, 5010 + i, 4990 + i, 5005 + i, 0, 100, 0, 0, 0});
  }
  channel::SetChartBars(bars);
  channel::CurrentCodeIndex = kCode;

  TMyPanel& page = ShowPage("K线");
  // A real chart module, because title, line files and live bars come from its graph. The
  // reference stays valid after the move, since only ownership passes to the page.
  auto owned = std::make_unique<TChartModule>(&pages_);
  TChartModule& chart = *owned;
  TLayoutValues& keys = chart.Layout.Settings;
  keys.SetInteger("DispType", 3);
  keys.SetBool("MainPic", true);
  keys.SetInteger("MarketID", kCode);
  keys.SetString("ZBNAME", "K线");
  page.Add(std::move(owned));
  charts::TEasyGraph& graph = chart.Graph;
  // The chart recalculates when the data has arrived, not when the period is changed, so each
  // ChangePeriod below is followed by this broadcast before anything is checked.
  const auto reply = [&] { pages_.BroadcastPageCommand(&page, pcFileArrived, TQuoteUpdateItem{}); };
  const auto title = [&] {
    std::string text;
    for (const auto& segment : charts::ChartTitle(graph, 0xFFFFFF)) text += segment.Text;
    return text;
  };
  const auto drawnLines = [&] {
    int n = 0;
    for (int i = 0; i < graph.Series.Count(); ++i) n += graph.Series.GetItem(i).DrawStyle() == charts::kDrawStyleDrawnLine;
    return n;
  };
  const auto draw = [&](int tool) {
    charts::TPoints& line = graph.Series.Add();
    line.SetDrawStyle(charts::kDrawStyleDrawnLine);
    // P1 doubles as a mark: it tells after a reload which of the two saved lines came back.
    line.P1 = tool;
    line.AddPoint(2, 5000);
    line.AddPoint(6, 5020);
    ASSERT_TRUE(graph.SaveDrawnLines());
  };
  // The folder is built from the instrument in four digits, the indicator set and the period kind.
  // The file name is the period in minutes, so lengths 30 and 90 become 1.dat and 3.dat.
  const std::filesystem::path lines = folder_.Path() / "DrawLineData" / "0008" / "K线" / "5";

  ASSERT_TRUE(instrument_.ChangePeriod(5, 30));
  reply();
  EXPECT_EQ(title(), "CU2703  <1分钟线>");
  EXPECT_EQ(graph.DrawnLinesFile(), lines / "1.dat");
  // A fatal assertion inside the lambda leaves just the lambda; this wrapper makes it end the test
  // as well.
  ASSERT_NO_FATAL_FAILURE(draw(1));
  const std::optional<std::string> oneMinute = platform::ReadWholeFile(lines / "1.dat");
  ASSERT_TRUE(oneMinute);

  ASSERT_TRUE(instrument_.ChangePeriod(5, 90));
  reply();
  EXPECT_EQ(title(), "CU2703  <3分钟线>");
  EXPECT_EQ(graph.DrawnLinesFile(), lines / "3.dat");
  EXPECT_EQ(drawnLines(), 0) << "the 1-minute chart's line is not the 3-minute chart's";
  ASSERT_NO_FATAL_FAILURE(draw(2));
  EXPECT_TRUE(std::filesystem::exists(lines / "3.dat"));
  // The first file must be the same byte for byte, which shows that saving on the 3-minute chart
  // did not write into it.
  EXPECT_EQ(platform::ReadWholeFile(lines / "1.dat"), oneMinute);

  // A live volume item one minute into the last 3-minute bar joins that bar.
  chart.PageCommand(pcBeforeQuote, TQuoteUpdateItem{268, kCode, 17, 1030});
  // The last bar starts at minute 240 + 27 = 267 and the item is for minute 268, inside its three
  // minutes, so the count stays at 10 instead of growing to 11.
  ASSERT_EQ(channel::ChartBarCount(), 10);
  EXPECT_EQ(channel::ChartBars.back().TimeKey, bars.back().TimeKey);
  // The item carries the day's total volume: 1030 against the stored 1000 is 30 more, added to the
  // bar's 100.
  EXPECT_EQ(channel::ChartBars.back().BarVolume, 130);

  // Back on the 1-minute chart its own line shows again, and only that one.
  ASSERT_TRUE(instrument_.ChangePeriod(5, 30));
  reply();
  EXPECT_EQ(title(), "CU2703  <1分钟线>");
  ASSERT_EQ(drawnLines(), 1);
  EXPECT_EQ(graph.Series.GetItem(graph.Series.Count() - 1).P1, 1);

  channel::QuoteTable[kCode] = savedQuote;
  channel::SetChartBars({});
  channel::ResetServerClock();
  platform::SetClockForTest(std::function<platform::LocalDateTime()>{});
}

TEST_F(CurrentInstrumentTest, PeriodChangeReloadsTheKLineSetsAndTheRaveloOverlay) {
  TMyPanel& page = ShowPage("K线");
  AddChart(page, {.dispType = 3, .mainPic = true, .zb = "K线"}, "main");
  AddChart(page, {.dispType = 3, .numbHoriz = true, .zb = "成交量"}, "data");
  instrument_.ChangePeriod(2, 2);
  // The chart with the K-line set gets it loaded again for the new period, while the volume set of
  // the other chart is left alone.
  EXPECT_EQ(modules_.sets, std::vector<std::string>{"main:K线"});

  // Drops the entries of the first change, so the next comparison covers the year period alone.
  modules_.sets.clear();
  instrument_.RZVMode = true;
  instrument_.RaveloOverlay = true;
  instrument_.ChangePeriod(6, 0);
  // The K-line set again, then the overlay's set for the year period.
  EXPECT_EQ(modules_.sets, (std::vector<std::string>{"main:K线", "main:火车轨4", "data:Ravelo"}));
}

TEST_F(CurrentInstrumentTest, RaveloOverlayPicksTheSetByPeriod) {
  // Kinds 0, 1, 2 and 6 have overlay sets of their own; 4 and 5 have none and fall back to the
  // plain K-line set.
  const std::pair<int, const char*> cases[] = {
      {0, "火车轨1"}, {1, "火车轨2"}, {2, "火车轨3"}, {6, "火车轨4"}, {4, "K线"}, {5, "K线"}};
  for (const auto& [kind, set] : cases) {
    TPageSystem pages;
    TCurrentInstrument instrument(pages, modules_, channel_);
    TMyPanel& page = pages.AddPage("K线");
    pages.ShowPage("K线");
    AddChart(page, {.dispType = 3, .mainPic = true, .kind = kind}, "main");
    AddChart(page, {.dispType = 0, .mainPic = true}, "intraday");  // not a K-line chart
    modules_.sets.clear();
    // With a null page the call works on the page being shown. Switching the overlay off
    // afterwards loads the plain K-line set, whatever kind the chart has.
    instrument.ApplyRaveloOverlay(nullptr, true);
    instrument.ApplyRaveloOverlay(nullptr, false);
    EXPECT_EQ(modules_.sets, (std::vector<std::string>{std::string("main:") + set, "main:K线"})) << kind;
  }
}

TEST_F(CurrentInstrumentTest, CustomPageCountsAsBuiltInOnlyAsTheCurrentPage) {
  EXPECT_FALSE(instrument_.IsBuiltInCurrentPage()) << "no page shown";
  ShowPage("自定义");
  EXPECT_TRUE(instrument_.IsBuiltInCurrentPage());
  ShowPage("我的页面");
  EXPECT_FALSE(instrument_.IsBuiltInCurrentPage());
  ShowPage("交易统计");
  EXPECT_TRUE(instrument_.IsBuiltInCurrentPage());
}

TEST_F(CurrentInstrumentTest, QuoteFieldByTradeCodeIgnoresBlanksOnBothSides) {
  // Stored with a trailing blank, while the lookup below adds leading ones too, so both sides have
  // to be trimmed to match.
  platform::StoreFixedField(channel::CodeTable[3].TradeCode, 6, "IF01 ");
  channel::CodeTable[3].Decimals = 1;
  channel::QuoteTable[3].Last = 34567;
  channel::TColor color{};
  std::string expected;
  // The expected text comes from the cell formatter itself, so the test checks the lookup and does
  // not fix how a price is written.
  channel::FormatQuoteCell(3, channel::kFieldLast, color, expected);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(GetQuoteFieldByCode("  IF01 ", channel::kFieldLast), expected);
  EXPECT_EQ(GetQuoteFieldByCode("IF02", channel::kFieldLast), "");
  // A code of blanks gives empty text, although the cleared table entries have blank trade codes
  // as well.
  EXPECT_EQ(GetQuoteFieldByCode("   ", channel::kFieldLast), "");
}

TEST_F(CurrentInstrumentTest, LiveQuoteWrappersReachModulesOfHiddenPages) {
  TMyPanel& shown = ShowPage("实时报价");
  // Added but not shown: quotes must reach its modules too, unlike an instrument change, which
  // works on the current page.
  TMyPanel& other = pages_.AddPage("K线");
  // Charts take the announcement before the store, quote tables the one after it.
  auto& chartShown = AddChart(shown, {.dispType = 3, .code = 4});
  auto& chartHidden = AddChart(other, {.dispType = 3, .code = 4});
  auto& gridHidden = AddModule(other, kKindPricesGrid, 0);
  TQuoteUpdateItem item{};
  item.CodeIndex = 4;
  item.FieldId = 20;
  instrument_.BroadcastBeforeQuote(item);
  instrument_.BroadcastAfterQuote(item);
  for (test::TRecordingLayoutModule* m : {&chartShown, &chartHidden}) {
    // Both broadcasts are sent, yet a module receives one command: charts the one before the
    // store, the grid the one after it.
    ASSERT_EQ(m->Received.size(), 1u);
    EXPECT_EQ(m->Received[0].command, pcBeforeQuote);
    EXPECT_EQ(m->Received[0].item.FieldId, 20);
  }
  ASSERT_EQ(gridHidden.Received.size(), 1u);
  EXPECT_EQ(gridHidden.Received[0].command, pcAfterQuote);
}

TEST_F(CurrentInstrumentTest, AdvertWindowSitsBesideTheVolumeChart) {
  const TAdvertGeometry geometry{.MainLeft = 10, .MainTop = 20, .MenuBarHeight = 19, .PageTop = 30,
                                 .PageHeight = 500, .AdvertTag = 0};
  EXPECT_FALSE(instrument_.PlaceAdvertWindow(nullptr, geometry).Show) << "no page shown yet";

  TMyPanel& page = ShowPage("当日走势");
  // An intraday chart with NumbHoriz set is not enough; the window needs the chart with DispType 1
  // to stand beside.
  AddChart(page, {.dispType = 0, .numbHoriz = true});
  EXPECT_FALSE(instrument_.PlaceAdvertWindow(nullptr, geometry).Show) << "no volume chart";

  auto& volume = AddChart(page, {.dispType = 1, .numbHoriz = true});
  volume.Layout.Width = 800;
  volume.Layout.Height = 120;
  TAdvertPlacement p = instrument_.PlaceAdvertWindow(nullptr, geometry);
  EXPECT_TRUE(p.Show);
  EXPECT_EQ(p.Width, 60);
  EXPECT_EQ(p.Height, 120);
  // The sum is 752: the chart's width plus the main window's left edge, less the advert's own
  // width of 60, plus 2.
  EXPECT_EQ(p.Left, 800 + 10 - 60 + 2);
  // The sum is 441. The window is as high as the volume chart, 120, and is lined up with the lower
  // end of the page.
  EXPECT_EQ(p.Top, 9 + 500 + 30 + 20 - 120 + 2);

  TAdvertGeometry noAdvert = geometry;
  // This tag suppresses showing the window but not the calculation, so the position is still
  // filled in.
  noAdvert.AdvertTag = kNoAdvertTag;
  p = instrument_.PlaceAdvertWindow(nullptr, noAdvert);
  EXPECT_FALSE(p.Show);
  EXPECT_EQ(p.Left, 800 + 10 - 60 + 2) << "placed, but not shown";
}

}  // namespace
}  // namespace qerno::mainwin

/*
 * Calls the request builders under a pinned clock and checks what they put in PendingRequests. The
 * builders decide from shared state: the current code and page, KLineRequestState and
 * SeriesRequestState, which tell whether an answer is outstanding, and the files saved under the
 * site's folder. No reply is processed here, so before asking again a test sets by hand the state
 * that a reply would leave. Ranges of K-lines and comparison bars come out as 40 per bar, so 120
 * bars give 4800.
 */
#include "quotechannel/protocol/request_builders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/date_time.h"
#include "platform/warnings.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/request_state.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/bar_keys.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/composite.h"
#include "quotechannel/store/kline_records.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"
#include "support/temp_folder.h"
#include "support/night_sessions.h"
#include "support/market_clock_for_test.h"

namespace qerno::channel {
namespace {

constexpr char kSite[] = "site1";

// Plays the chart page: a test sets intraday and wantedBars for the builders to read, and the
// arrival notices they send are kept in call order as pairs of field and code.
class FakePage : public TBuilderPageLink {
 public:
  bool IntradayPageShown() const override { return intraday; }
  int ChartWantedBars() const override { return wantedBars; }
  void SendFileArrived(int fieldId, int codeIndex) override { arrived.push_back({fieldId, codeIndex}); }
  bool intraday = false;
  int wantedBars = 0;
  std::vector<std::pair<int, int>> arrived;
};

class RequestBuildersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder.Path());
    // Wednesday 2026-03-11 10:00.
    qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 3, 11, 10, 0, 0, 0, 0});
    ResetSessionGlobals();
    ResetRequestQueue();
    ResetRequestState();
    ResetBuilderState();
    CurrentSiteName = kSite;
    UdpChannelOpen = true;
    // Trade minutes count from 05:00, so 300 is five hours later. Times after midnight therefore
    // get higher numbers than those of the day session.
    CurrentTradeMinute = 300;  // 10:00
    BuilderPageLink = &page;
    // Assigning a fresh TCodeEntry also drops what an earlier test put there, such as the night
    // sessions given to code 4. The text, C5 for code 5, is also the name of that code's files.
    for (int code : {3, 4, 5, 7}) {
      TCodeEntry& entry = CodeTable[static_cast<size_t>(code)];
      entry = TCodeEntry{};
      QERNO_FALSE_RESTRICT_BEGIN  // GCC 12's false -Wrestrict, see platform/warnings.h
      std::string text = "C" + std::to_string(code);
      QERNO_FALSE_RESTRICT_END
      std::memcpy(entry.Code, text.data(), text.size());
      entry.OpenMinute = 240;   // 09:00
      entry.CloseMinute = 600;  // 15:00
    }
  }
  void TearDown() override {
    // The page is a member of the fixture, so the global link to it is cut before the fixture is
    // destroyed.
    BuilderPageLink = nullptr;
    platform::SetClockForTest(std::function<platform::LocalDateTime()>());
    CompositeCodes.fill(TCompositeCode{});
    ResetRequestQueue();
    ResetRequestState();
    ResetBuilderState();
    ResetSessionGlobals();
    CurrentTradeMinute = 1439;
  }

  std::vector<TTcpRequest> Pending() const {
    std::vector<TTcpRequest> out;
    for (const auto& pending : PendingRequests) out.push_back(pending.Request);
    return out;
  }
  // Refers into the queue itself: at least one request must be pending, and the reference must not
  // be kept across a clear.
  const TTcpRequest& Last() const { return PendingRequests.back().Request; }

  // index is the code number, such as 812, and the slot is its distance from kFirstCompositeIndex.
  // A lower index would give a negative distance, which the unsigned cast turns into a huge one.
  void SetComposite(int index, int32_t legA, int32_t legB) {
    TCompositeCode& composite = CompositeCodes[static_cast<size_t>(index - kFirstCompositeIndex)];
    composite = TCompositeCode{};
    composite.LegA = legA;
    composite.LegB = legB;
  }

  // Puts the time key in the first four bytes and zeros behind it. size must be at least 4, or the
  // copy runs past the string.
  static std::string Record(int32_t key, size_t size) {
    std::string bytes(size, '\0');
    std::memcpy(bytes.data(), &key, 4);
    return bytes;
  }

  qerno::test::TempFolder folder;
  FakePage page;
};

TEST_F(RequestBuildersTest, KLineHistoryAsksBlockByBlock) {
  // The last argument -1 starts the history with the newest 120 bars: 120 times 40 is 4800,
  // counted back from the end.
  RequestKLineHistory(0, 5, 1, -1);
  ASSERT_EQ(PendingRequests.size(), 1u);
  EXPECT_EQ(Last().Type, ccDayBars);
  EXPECT_EQ(Last().SubArg, 0);
  EXPECT_EQ(Last().RangeStart, -4800);
  EXPECT_EQ(Last().RangeEnd, 4800);
  EXPECT_EQ(KLineRequestState[5].State[0], kKLineRequested);
  EXPECT_EQ(KLineRequestState[5].RequestMinute, 300);

  RequestKLineHistory(0, 5, 1, 120);  // the first block has not arrived
  EXPECT_EQ(PendingRequests.size(), 1u);

  PendingRequests.clear();
  KLineRequestState[5].State[0] = kKLineBlockArrived;  // as the reply leaves it
  KLineRequestState[5].Back[0] = -120;
  // The next block starts 120 bars before the 120 already held: 240 times 40 is 9600, while the
  // length stays 4800. Without the arrived state set above, this call would be dropped like the
  // one before it.
  RequestKLineHistory(0, 5, 1, 120);
  ASSERT_EQ(PendingRequests.size(), 1u);
  EXPECT_EQ(Last().RangeStart, -9600);
  EXPECT_EQ(Last().RangeEnd, 4800);

  // Minute K-lines use 22; the one-minute kind and a closed channel ask nothing.
  RequestKLineHistory(4, 7, 5, -1);
  EXPECT_EQ(Last().Type, ccMinuteKLines);
  EXPECT_EQ(Last().Account, 5);
  size_t before = PendingRequests.size();
  // Kind 5 is refused while the channel is still open, and kind 0 once it is closed, so each of
  // the two reasons is tested on its own.
  RequestKLineHistory(5, 7, 1, -1);
  UdpChannelOpen = false;
  RequestKLineHistory(0, 7, 1, -1);
  EXPECT_EQ(PendingRequests.size(), before);
}

TEST_F(RequestBuildersTest, KLineRestartRemovesOnlyKLineRequests) {
  for (int16_t type : {ccDayBars, ccMinuteKLines, int16_t{23}, ccTickFile, ccTradeData}) {
    // These requests are for code 3 while the restart is for code 5: K-line requests are dropped
    // whatever their code, and the tick and trade requests keep their order.
    SendTcpRequest(MakeTcpRequest(type, 3), true);
  }
  // Code 5 is marked as outstanding, yet the restart with -1 goes through. The mark holds back
  // calls that continue a history.
  KLineRequestState[5].State[0] = kKLineRequested;
  RequestKLineHistory(0, 5, 1, -1);
  std::vector<int16_t> types;
  for (const auto& request : Pending()) types.push_back(request.Type);
  EXPECT_EQ(types, (std::vector<int16_t>{ccTickFile, ccTradeData, ccDayBars}));
}

TEST_F(RequestBuildersTest, CompositeIntradayAsksForBothLegs) {
  TL_Show = true;
  SetComposite(812, 3, 4);
  // A leg file from before has to be gone once the legs are asked for again, so that old data
  // cannot be taken for the new answer.
  folder.Write(std::string(kSite) + "/TL_ACM/TLA.ACM", "old");
  RequestIntradayForCode(812);
  auto pending = Pending();
  ASSERT_EQ(pending.size(), 2u);
  // A leg tag has 8 characters: TL, the leg's letter, the composite's number in four digits and a
  // space. Code names the leg itself, so the tag is what ties the answer to 812.
  EXPECT_EQ(std::string(pending[0].Tag, 8), "TLA0812 ");
  EXPECT_EQ(pending[0].Code, 3);
  EXPECT_EQ(std::string(pending[1].Tag, 8), "TLB0812 ");
  EXPECT_EQ(pending[1].Code, 4);
  EXPECT_EQ(pending[0].Type, ccMinuteTradeData);
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / kSite / "TL_ACM" / "TLA.ACM"));

  // A composite built on a composite is not followed; nor are unusable legs.
  PendingRequests.clear();
  // 812 has legs of its own, so 813 asks for nothing, not even for its plain leg 4. The same holds
  // for 814, whose first leg is 0.
  SetComposite(813, 812, 4);
  RequestIntradayForCode(813);
  SetComposite(814, 0, 4);
  RequestIntradayForCode(814);
  EXPECT_TRUE(PendingRequests.empty());
}

TEST_F(RequestBuildersTest, CompositeKLinesResetLegsAndAskFirstBlockOnly) {
  TL_Show = true;
  SetComposite(815, 3, 4);
  // Leg 3 looks busy with a request of its own. The composite's request frees it and asks all the
  // same, and the outstanding mark is then kept for 815.
  KLineRequestState[3].State[0] = kKLineRequested;
  RequestKLineHistory(0, 815, 1, -1);
  auto pending = Pending();
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(std::string(pending[1].Tag, 8), "TLB0815 ");
  EXPECT_EQ(pending[1].RangeStart, 0);
  EXPECT_EQ(pending[1].RangeEnd, 0);
  EXPECT_EQ(KLineRequestState[3].State[0], kKLineBlockArrived);
  EXPECT_EQ(KLineRequestState[815].State[0], kKLineRequested);
}

TEST_F(RequestBuildersTest, IntradayRequests) {
  struct Case {
    const char* name;
    bool window;
    bool tickChart;
    int16_t type;
    int32_t account;
    int32_t rangeStart;
  };
  // The window takes 20 per minute: 240 times 20 is 4800. With TickChartMode on, the same call
  // asks for trade data, and Account then carries kTradeDataMarker.
  const Case cases[] = {
      {"whole day", false, false, ccMinuteTradeData, 0, 0},
      {"last 240 minutes", true, false, ccMinuteTradeData, 0, -4800},
      {"tick chart", true, true, ccTradeData, kTradeDataMarker, -4800},
  };
  for (const Case& c : cases) {
    PendingRequests.clear();
    TickChartMode = c.tickChart;
    RequestIntradayData(5, c.window);
    ASSERT_EQ(PendingRequests.size(), 1u) << c.name;
    EXPECT_EQ(Last().Type, c.type) << c.name;
    EXPECT_EQ(Last().Account, c.account) << c.name;
    EXPECT_EQ(Last().RangeStart, c.rangeStart) << c.name;
  }
  PendingRequests.clear();
  // While a history date is set, intraday data is not asked for. RequestIntradayForCode below puts
  // the date back to 0 and does ask.
  IntradayHistoryDate = 20260310;
  RequestIntradayData(5, true);
  EXPECT_TRUE(PendingRequests.empty());

  // The tick chart of the page without NewMode starts from an empty stream.
  TickChartMode = true;
  MinuteDataStream = "old";
  // Besides asking, this call sends the page an arrival notice for field 1, so the page hears of
  // the emptied stream without waiting for a reply.
  RequestIntradayForCode(5);
  EXPECT_EQ(IntradayHistoryDate, 0);
  EXPECT_TRUE(MinuteDataStream.empty());
  EXPECT_EQ(TickChartSpan, 200);
  EXPECT_EQ(page.arrived, (std::vector<std::pair<int, int>>{{1, 5}}));
  EXPECT_EQ(Last().Type, ccTradeData);
}

TEST_F(RequestBuildersTest, BuildersRefuseCodesOutsideTheTable) {
  // The two values lie one step outside the table on either side.
  for (int code : {-1, 10001}) {
    RequestIntradayData(code, false);
    RequestIntradayForCode(code);
    RequestHistoryData(0, code, true);
    RequestTickData(1, code, 0, 10, 0);
    RequestComparisonData(1, code, 0);
    RequestKLineHistory(0, code, 1, -1);
    RequestPeriodData(0, code, 1, false);
  }
  // RequestChartData takes no code and reads CurrentCodeIndex, so the unusable value has to go
  // there.
  CurrentCodeIndex = kNoCodeIndex;
  RequestChartData(0);
  EXPECT_TRUE(PendingRequests.empty());
  // Code 10000 is the last one there is.
  RequestKLineHistory(0, 10000, 1, -1);
  EXPECT_EQ(PendingRequests.size(), 1u);
}

TEST_F(RequestBuildersTest, TickRequestsResumeFromTheFileOfToday) {
  const std::string tickFile = std::string(kSite) + "/Tick/C5.ncc";
  // The packed form holds the years since 1980 from bit 25 up. For 2026 that is 46, which keeps
  // the value below 2^31, so the casts to int32_t leave it positive.
  uint32_t today = platform::DateTimeToDos(platform::EncodeDate(2026, 3, 11) + platform::EncodeTime(9, 30, 0, 0));
  // Two records of 22 bytes: the resume key has to come from the last one, not from the 1 in the
  // first.
  folder.Write(tickFile, Record(1, 22) + Record(static_cast<int32_t>(today), 22));
  // The last request is made to look like the coming one and Received holds an old count, so the
  // checks below show that a new tick request clears both.
  LastTcpRequest = MakeTcpRequest(ccTickFile, 5);
  SeriesRequestState[5].Received = 99;
  RequestTickData(1, 5, 1, 0, 0);
  ASSERT_EQ(PendingRequests.size(), 1u);
  EXPECT_EQ(Last().Type, ccTickFile);
  EXPECT_EQ(Last().SubArg, 0);
  EXPECT_EQ(Last().RangeStart, static_cast<int32_t>(today));
  EXPECT_EQ(Last().Account, kTickKindMarker);
  EXPECT_TRUE(LastTcpRequest == EmptyTcpRequest());
  EXPECT_EQ(SeriesRequestState[5].Position, static_cast<int32_t>(today));
  EXPECT_EQ(SeriesRequestState[5].Ready, 0);
  EXPECT_EQ(SeriesRequestState[5].Received, 0);

  // A file of last week, or shorter than one record, gives no resume key.
  uint32_t lastWeek = platform::DateTimeToDos(platform::EncodeDate(2026, 3, 4));
  // 21 bytes is one short of a record, so its key is not used although it is today's. Without a
  // key the call's own values go out, 2 as SubArg and 77 as RangeStart, where the resumed request
  // above had 0 and the key.
  for (const std::string& bytes : {Record(static_cast<int32_t>(lastWeek), 22), Record(static_cast<int32_t>(today), 21)}) {
    PendingRequests.clear();
    folder.Write(tickFile, bytes);
    RequestTickData(1, 5, 2, 0, 77);
    ASSERT_EQ(PendingRequests.size(), 1u);
    EXPECT_EQ(Last().SubArg, 2);
    EXPECT_EQ(Last().RangeStart, 77);
  }
}

TEST_F(RequestBuildersTest, PeriodBarsByTickRequest) {
  // An interval of 300 asks for period bars with the interval as SubArg, and the count of 100 is
  // sent five times as large, as 500.
  RequestTickData(300, 5, 0, 100, 0);
  EXPECT_EQ(Last().Type, ccPeriodBars);
  EXPECT_EQ(Last().SubArg, 300);
  EXPECT_EQ(Last().RangeEnd, 500);
  PendingRequests.clear();
  // Five times 500,000,000 is 2,500,000,000, above the limit of 2,147,483,647. Such a request is
  // dropped, so the single one found comes from the next call.
  RequestTickData(300, 5, 0, 500'000'000, 0);  // five times that does not fit 32 bits
  RequestTickData(1, 5, 0, -3, 0);              // a negative count asks for none
  ASSERT_EQ(PendingRequests.size(), 1u);
  EXPECT_EQ(Last().RangeEnd, 0);
}

TEST_F(RequestBuildersTest, HistoryDownloads) {
  // The download goes on from the end of the saved file, so 44 bytes give RangeStart 44. The
  // RangeEnd of 880000 equals 40000 records of 22 bytes.
  folder.Write(std::string(kSite) + "/Tick/C5.ncc", std::string(44, 'x'));
  HistorySyncState[2][5] = 1;
  RequestHistoryData(2, 5, true);
  EXPECT_EQ(Last().Type, ccTickFile);
  EXPECT_EQ(Last().RangeStart, 44);
  EXPECT_EQ(Last().SubArg, 2);
  EXPECT_EQ(Last().RangeEnd, 880000);
  EXPECT_EQ(HistorySyncState[2][5], 0);
  EXPECT_EQ(HistoryKindOfRequest(Last()), 2);
  RequestHistoryData(1, 5, true);
  EXPECT_EQ(HistoryKindOfRequest(Last()), 1);
  size_t before = PendingRequests.size();
  RequestHistoryData(3, 5, true);
  EXPECT_EQ(PendingRequests.size(), before);
  // SubArg 1 on a day-bar request is a period kind but would read as history kind 1, so the type
  // has to be looked at too.
  TTcpRequest other = MakeTcpRequest(ccDayBars, 5);
  other.SubArg = 1;
  EXPECT_EQ(HistoryKindOfRequest(other), -1);
}

TEST_F(RequestBuildersTest, PeriodDataFullAndIncremental) {
  RequestPeriodData(3, 5, 1, false);  // user period: no request type
  EXPECT_TRUE(PendingRequests.empty());
  RequestPeriodData(0, 5, 1, false);
  ASSERT_EQ(PendingRequests.size(), 1u);
  EXPECT_EQ(Last().Type, ccDayBars);
  EXPECT_EQ(Last().RangeStart, 0);
  RequestPeriodData(0, 5, 1, false);  // asked already
  EXPECT_EQ(PendingRequests.size(), 1u);

  // The new-data-mode day file ends three days ago.
  PendingRequests.clear();
  // The full request above left this kind marked as outstanding. It is freed by hand, or the
  // incremental request would be dropped as well.
  KLineRequestState[5].State[0] = kKLineBlockArrived;
  TBarRecord bar{};
  // From 8 to 11 March is 3 days, and the last bar again makes 4. 4 times 40 is the 160 expected
  // below.
  bar.TimeKey = 20260308;
  folder.Write(std::string(kSite) + "/NewDataMode/C5.Day",
               std::string(reinterpret_cast<const char*>(&bar), sizeof bar));
  // Three days on, and the last bar again: this run never saw it stored whole.
  EXPECT_EQ(IncrementalBarsNeeded(0, 5), 4);
  RequestPeriodData(0, 5, 1, true);
  ASSERT_EQ(PendingRequests.size(), 1u);
  EXPECT_EQ(Last().RangeStart, -160);
  EXPECT_EQ(Last().RangeEnd, 160);

  // Up to date: nothing asked, and the state stays free.
  bar.TimeKey = 20260311;
  folder.Write(std::string(kSite) + "/NewDataMode/C5.Day",
               std::string(reinterpret_cast<const char*>(&bar), sizeof bar));
  PendingRequests.clear();
  KLineRequestState[5].State[0] = kKLineBlockArrived;
  // With nothing to fetch, the kind must not be marked as requested, since no reply would come to
  // free it again.
  RequestPeriodData(0, 5, 1, true);
  EXPECT_TRUE(PendingRequests.empty());
  EXPECT_EQ(KLineRequestState[5].State[0], kKLineBlockArrived);
  EXPECT_EQ(IncrementalBarsNeeded(0, 6), 0);  // no file
}

// The minute files of the new data mode end with the bars the server sent, keyed by packed
// date-times as often as by the chart's month-day-time keys: either tells how far the file
// reaches today.
TEST_F(RequestBuildersTest, IncrementalMinuteBarsReadTheLastKeyInItsOwnForm) {
  // Packs a date-time in the DOS layout: year since 1980 from bit 25, month from 21, day from 16,
  // hour from 11 and minute from 5. The five bits for seconds stay 0, and the compact form below
  // shifts them out.
  const auto dos = [](int day, int hour, int minute) {
    return static_cast<int32_t>(static_cast<uint32_t>(2026 - 1980) << 25 | 3u << 21 | static_cast<uint32_t>(day) << 16 |
                                static_cast<uint32_t>(hour) << 11 | static_cast<uint32_t>(minute) << 5);
  };
  const auto compact = [&](int day, int hour, int minute) {
    return static_cast<int32_t>(static_cast<uint32_t>(dos(day, hour, minute)) >> 5);
  };
  // A bar is keyed by its start. After today's 09:30 come 09:35 to 10:00, which is 6. After
  // yesterday's 09:30 come 65 up to 14:55, then 13 from 09:00 to 10:00. The key 3110270 is month
  // 3, day 11, trade minute 270, which is 09:30. 3000 is the answer for a key that is too old or
  // no date, such as month 13, day 45.
  struct Case {
    const char* name;
    int kind;
    int32_t key;
    int32_t needed;
  } cases[] = {
      // 10:00 now: from 09:30 six 5-minute bars are missing.
      {"minute key of today", 4, 3110270, 6},
      {"compact key of today", 4, compact(11, 9, 30), 6},
      {"DOS key of today", 4, dos(11, 9, 30), 6},
      // The day before's bars after 09:30, then today's to 10:00.
      {"compact key of yesterday", 4, compact(10, 9, 30), 65 + 13},
      {"compact key of two days ago", 4, compact(9, 9, 30), 3000},
      {"no time at all", 4, 13450000, 3000},
      {"one-minute file up to today, in session", 5, compact(11, 9, 59), 0},
      {"one-minute file up to the day before", 5, compact(10, 14, 59), 0},
      {"one-minute file of last week", 5, compact(4, 14, 59), 3000},
      {"one-minute file without a time", 5, -1, 3000},
  };
  for (const Case& c : cases) {
    TBarRecord bar{};
    bar.TimeKey = c.key;
    folder.Write(std::string(kSite) + "/NewDataMode/C5" + (c.kind == 4 ? ".Min" : ".OneMin"),
                 std::string(reinterpret_cast<const char*>(&bar), sizeof bar));
    EXPECT_EQ(IncrementalBarsNeeded(c.kind, 5), c.needed) << c.name;
  }
}

// A night instrument's 5-minute file, looked at by a program left running: the bars its
// sessions made after the last one stored are counted in the order of the trading day (its
// night before its day session, though the night's minutes are numbered higher), the
// minutes between sessions make none, and a last bar that cannot be placed before now
// asks for everything.
TEST_F(RequestBuildersTest, IncrementalMinuteBarsCountTheSessionsOfTheTradingDay) {
  // The night's last bar starts at 00:55, trade minute 1195, and is followed by the morning's
  // first at minute 240. Comparing minute numbers alone would put them the wrong way round.
  qerno::test::GiveNightSessions(CodeTable[4]);
  // A packed key of a time of a day counted from 05:00 (after midnight the calendar's next).
  const auto compact = [](int32_t day, int hhmm) {
    return BarKeyOf(TBarKeyForm::CompactTime, day, TradeMinuteOfClock(hhmm / 100, hhmm % 100));
  };
  // The running bar is counted too. At 10:01 the starts go from 09:00 to 10:00, which is 13, and
  // after 23:55 they go from 00:00 to 00:30, which is 7. After Friday's night the weekend adds
  // nothing, so at 09:07 on Monday 09:00 and 09:05 remain. The key 12161195 is month 12, day 16,
  // minute 1195, the same bar as compact(20261216, 55).
  struct Case {
    const char* name;
    platform::LocalDateTime now;
    int32_t key;
    int32_t needed;
  } const cases[] = {
      {"the night's last bar, the morning's first minutes", {2026, 12, 17, 9, 3, 0, 0, 0}, compact(20261216, 55), 1},
      {"the night's last bar, later in the morning", {2026, 12, 17, 10, 1, 0, 0, 0}, compact(20261216, 55), 13},
      {"the day's last bar, in the night", {2026, 12, 16, 22, 0, 0, 0, 0}, compact(20261216, 1455), 13},
      {"the night before midnight, after midnight", {2026, 12, 17, 0, 30, 0, 0, 0}, compact(20261216, 2355), 7},
      {"Friday's night, Monday morning", {2026, 12, 21, 9, 7, 0, 0, 0}, compact(20261218, 55), 2},
      {"within the last bar's span", {2026, 12, 17, 9, 3, 0, 0, 0}, compact(20261217, 900), 0},
      {"a chart key of the night", {2026, 12, 17, 9, 3, 0, 0, 0}, 12161195, 1},
      // Keyed on the calendar's day after midnight: no time before now has it.
      {"a night's key on the calendar's day", {2026, 12, 17, 9, 3, 0, 0, 0}, 12171195, 3000},
      {"a bar two days old", {2026, 12, 17, 9, 3, 0, 0, 0}, compact(20261215, 1455), 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qerno::test::SetExchangeClockForTest(c.now);
    TBarRecord bar{};
    bar.TimeKey = c.key;
    folder.Write(std::string(kSite) + "/NewDataMode/C4.Min", std::string(reinterpret_cast<const char*>(&bar), sizeof bar));
    EXPECT_EQ(IncrementalBarsNeeded(4, 4), c.needed);
  }
  // What the count asks is asked: the last bars up to now.
  qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 21, 9, 7, 0, 0, 0});
  // The loop left the key of its last case in the file, so it is written anew. Two bars are
  // missing, and 2 times 40 gives the range of 80.
  TBarRecord bar{};
  bar.TimeKey = compact(20261218, 55);
  folder.Write(std::string(kSite) + "/NewDataMode/C4.Min", std::string(reinterpret_cast<const char*>(&bar), sizeof bar));
  RequestPeriodData(4, 4, 5, true);
  ASSERT_EQ(PendingRequests.size(), 1u);
  EXPECT_EQ(Last().Type, ccMinuteKLines);
  EXPECT_EQ(Last().RangeStart, -80);
  EXPECT_EQ(Last().RangeEnd, 80);
}

TEST_F(RequestBuildersTest, ComparisonSeriesBlocks) {
  CurrentTradeMinute = 1000;  // after the close
  // A block holds 200 bars: 200 times 40 is 8000, and Position notes its start as -200, in bars.
  // Ready at 0 then keeps the call with 100 below from asking.
  RequestComparisonData(1, 5, 0);
  ASSERT_EQ(PendingRequests.size(), 1u);
  EXPECT_EQ(Last().Type, ccComparisonData);
  EXPECT_EQ(Last().Account, 1);
  EXPECT_EQ(Last().RangeStart, -8000);
  EXPECT_EQ(Last().RangeEnd, 8000);
  EXPECT_EQ(SeriesRequestState[5].Position, -200);
  EXPECT_EQ(SeriesRequestState[5].Ready, 0);
  RequestComparisonData(1, 5, 100);  // the block is outstanding
  EXPECT_EQ(PendingRequests.size(), 1u);

  // Inside the session: today's trades of the current code, then the bars.
  PendingRequests.clear();
  // Minute 300 lies between code 5's open at 240 and its close at 600, which brings in the extra
  // trade request, marked with an asterisk in its tag. Ready is still 0 from the block above, yet
  // this call, with 0 as its last argument, goes through.
  CurrentTradeMinute = 300;
  CurrentCodeIndex = 7;
  QuoteTable[5].Volume = 0;
  RequestComparisonData(3, 5, 0);
  auto pending = Pending();
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].Type, ccTradeData);
  EXPECT_EQ(pending[0].Code, 7);
  EXPECT_EQ(pending[0].Tag[0], '*');
  EXPECT_EQ(pending[1].Type, ccComparisonData);
  EXPECT_EQ(pending[1].RangeStart, -8000);
}

TEST_F(RequestBuildersTest, ChartDataByPage) {
  CurrentCodeIndex = 5;
  TradingDateNumber = 20260311;
  struct Case {
    const char* name;
    bool intraday;
    int kind;
    int16_t type;
    int32_t subArg;
    int32_t account;
    int32_t rangeEnd;
  };
  // SubArg changes meaning with the row: the argument 9 on the intraday page, the trading date for
  // one-minute bars and the period kind for the other two. The page's 300 wanted bars count for
  // minute K-lines, where 300 times 40 gives 12000, and leave RangeEnd at 0 elsewhere.
  const Case cases[] = {
      {"intraday page", true, 0, ccMinuteTradeData, 9, 0, 0},
      {"minute K-lines", false, 4, ccMinuteKLines, 4, 0, 12000},
      {"one-minute bars", false, 5, ccTradeData, 20260311, kTradeDataMarker, 0},
      {"week bars", false, 1, ccDayBars, 1, 0, 0},
  };
  page.wantedBars = 300;
  for (const Case& c : cases) {
    PendingRequests.clear();
    // The page is decisive before the period kind: kind 0 stands for day bars, yet the intraday
    // page asks for minute trade data.
    page.intraday = c.intraday;
    CurrentPeriodKind = c.kind;
    RequestChartData(9);
    ASSERT_EQ(PendingRequests.size(), 1u) << c.name;
    EXPECT_EQ(Last().Type, c.type) << c.name;
    EXPECT_EQ(Last().SubArg, c.subArg) << c.name;
    EXPECT_EQ(Last().Account, c.account) << c.name;
    EXPECT_EQ(Last().RangeEnd, c.rangeEnd) << c.name;
  }
}

}  // namespace
}  // namespace qerno::channel

// History requests asked for through the builders and the request queue, answered by the
// simulated site (plain and zlib-packed), dispatched on the GUI thread and found in their
// files with the site's bytes and their announcements.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/app_paths.h"
#include "platform/date_time.h"
#include "quotechannel/protocol/replies_ticks.h"
#include "quotechannel/protocol/reply_dispatch.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/code_table.h"
#include "quotechannel/store/composite.h"
#include "quotechannel/store/history_files.h"
#include "quotechannel/store/kline_periods.h"
#include "quotechannel/store/period_files.h"
#include "quotechannel/store/trading_day.h"
#include "request_fixture.h"
#include "support/temp_folder.h"

namespace qerno::channel {
namespace {

namespace fs = std::filesystem;

// Turns each announcement into one short text, command/field/code/minute, with " panel" added when
// it is meant for the active panel. Command 15 for field 1 of code 1 at minute 0 becomes
// "15/1/1/0", so a whole run can be compared as a list, order included.
class RecordingPageSink : public IPageCommandSink {
 public:
  intptr_t MainCommand(int, intptr_t) override { return 0; }
  void PageCommand(int command, const TQuoteUpdateItem& item, TPageTarget target) override {
    announced.push_back(std::to_string(command) + "/" + std::to_string(item.FieldId) + "/" +
                        std::to_string(item.CodeIndex) + "/" + std::to_string(item.Minute) +
                        (target == TPageTarget::kActivePanel ? " panel" : ""));
  }
  std::string CurrentPageCaption() const override { return "当日走势"; }
  void SendDownKeyToPageForm() override {}
  void LoadMinuteStreamIntoPage(std::span<const uint8_t> stream) override {
    // Copied, because the span only refers to bytes that belong to the caller.
    minuteStreams.emplace_back(reinterpret_cast<const char*>(stream.data()), stream.size());
  }
  std::vector<std::string> announced;
  std::vector<std::string> minuteStreams;
};

// The request queue's sink: every reply goes to the real dispatchers, and the test learns
// when a request has ended.
class DispatchingSink : public TReplySink {
 public:
  explicit DispatchingSink(TReplyDispatcher& dispatcher) : dispatcher_(dispatcher) {}
  void HandleReply(const TTcpReply& reply) override { dispatcher_.HandleReply(reply); }
  // The status is noted besides being passed on; Run waits for this list to grow.
  void RequestFinished(const TTcpReply& reply, int status) override {
    statuses.push_back(status);
    dispatcher_.RequestFinished(reply, status);
  }
  void DispatchTcpReply(const TTcpReply& reply) override { dispatcher_.DispatchTcpReply(reply); }
  std::vector<int> statuses;

 private:
  TReplyDispatcher& dispatcher_;
};

// One kind of history request: ask puts it into the queue, and the other three say where its reply
// must land, with which bytes, and what the pages must be told. They are functions because the
// file name and the announcements depend on the code, and the expected bytes on the reply.
struct Case {
  const char* what;
  std::function<void(int code)> ask;         // the chart state and the builder
  std::function<std::string(int code)> file;  // where the reply lands, below the program folder
  // The file's bytes from the site's reply as it was before packing.
  std::function<std::string(const std::string& raw, int code)> expected;
  std::function<std::vector<std::string>(int code, const std::string& raw)> announced;
};

std::string Text(int value) { return std::to_string(value); }

// A code without a file name gives "?", so a comparison fails with a readable path instead of
// reading an empty optional.
std::string CodeText(int code) { return CodeFileComponent(code).value_or("?"); }

// Trades of a plain instrument are kept from five minutes before its open.
std::string TradesFromOpen(const std::string& raw, int code) {
  const TCodeEntry& entry = CodeTable[static_cast<size_t>(code)];
  // Kinds outside 1 to 10 keep all their trades, so the raw reply is already the expected file.
  if (entry.Kind < 1 || entry.Kind > 10) return raw;
  size_t at = 0;
  // Trades are 20 bytes each, with the minute in the first two. The scan stops at the first one
  // late enough and keeps everything from there: with an open at minute 540, a trade at 534 is
  // dropped and one at 535 starts the file. If none is late enough, no whole trade is left.
  for (; at + 20 <= raw.size(); at += 20) {
    uint16_t minute;
    std::memcpy(&minute, raw.data() + at, 2);
    // Both sides are made int before the 5 is taken off, so an open in the first five minutes
    // gives a negative limit and drops nothing.
    if (int{minute} >= int{entry.OpenMinute} - 5) break;
  }
  return raw.substr(at);
}

// The parameter says whether the site may pack its replies with zlib. The files and announcements
// expected are the same either way.
class RepliesEndToEndTest : public test::RequestChannelTest,
                            public ::testing::WithParamInterface<bool> {
 protected:
  static constexpr int kCode = 1;

  void SetUp() override {
    test::RequestChannelTest::SetUp();
    platform::SetExeFolder(dir_.Path());
    peers::Site19Options options;
    options.Zlib = GetParam();
    options.ServerTime = platform::EncodeDateTime(2024, 1, 5, 14, 0, 0, 0);
    StartSite(options);
    // The program's code table is the site's own, so a code means the same instrument on both
    // sides. It has to be on disk in the program folder before LoadCodeTable, and file names can
    // be asked for only after that.
    const peers::Bytes codes = site->CodeTableFile();
    dir_.Write("CodeTableEx.dat", std::string(codes.begin(), codes.end()));
    LoadCodeTable();
    ASSERT_TRUE(CodeFileComponent(kCode).has_value());

    ResetBuilderState();
    ResetReplyChartState();
    SetChartBars({});
    MinuteBlockBar = TBarRecord{};
    ComparisonBar = TBarRecord{};
    CurrentSiteName = "site1";
    // The same day as the site's clock and the server clock set below; it also names the folder of
    // the price statistics, "20240105".
    TradingDateNumber = 20240105;
    // The server's clock at ten of that Friday: its trading day is every instrument's.
    SetServerClock(platform::EncodeDate(2024, 1, 5) + platform::EncodeTime(10, 0, 0, 0));
    // The N of the N-minute bars: it becomes the extension of their file, ".30".
    MinutePeriodN = 30;
    UdpChannelOpen = true;
    CurrentCodeIndex = kCode;
    CurrentPeriodLength = 1;
    // From here on replies go to the real dispatchers by way of the forwarder, which lives as long
    // as the fixture.
    SetReplySink(&forwarder_);
  }
  void TearDown() override {
    ResetServerClock();
    test::RequestChannelTest::TearDown();
    CompositeCodes.fill(TCompositeCode{});
    ResetCompositeDecimals();
    ResetBuilderState();
    ResetReplyChartState();
    SetChartBars({});
    CurrentSiteName.clear();
  }

  // Starts the oldest waiting request and waits until it has ended.
  bool Run() {
    // Counted before the queue is started, so that an earlier request's end is not taken for this
    // one's. False means nothing ended within five seconds.
    const size_t before = forwarder_.statuses.size();
    PumpTcpRequests();
    return test::PumpEventsUntil([&] { return forwarder_.statuses.size() > before; }, 5000);
  }

  // Has the site build the reply to the last request it saw once more, unpacked, which gives the
  // expected bytes without keeping a copy of them in the test. Call it before another request
  // runs, or it describes that one instead.
  std::string RawReplyOfLastRequest() {
    auto seen = site->TcpRequests();
    if (seen.empty()) return {};
    peers::Bytes raw = site->BuildTcpReply(seen.back().request, {});
    return std::string(raw.begin(), raw.end());
  }

  // The order of these members matters: the dispatcher takes the pages and the settings, and the
  // forwarder takes the dispatcher, and members are initialised in the order of their declaration.
  qerno::test::TempFolder dir_;
  RecordingPageSink pages_;
  TFixedReplySettings settings_;
  TReplyDispatcher dispatcher_{pages_, settings_, nullptr};
  DispatchingSink forwarder_{dispatcher_};
};

TEST_P(RepliesEndToEndTest, EveryHistoryRequestLandsInItsFile) {
  const int code = kCode;
  const std::string c = CodeText(code);
  const Case cases[] = {
      {"day bars",
       [](int code) {
         // Kind 0 asks for day bars. The same builder with kind 4 asks for minute K-lines in the
         // next case, which land outside the site's folder and are announced to the active panel.
         CurrentPeriodKind = 0;
         RequestKLineHistory(0, code, 1, -1);
       },
       [](int code) { return "site1/Day/" + CodeText(code) + ".Day"; },
       [](const std::string& raw, int) { return raw; },
       [](int code, const std::string&) { return std::vector<std::string>{"15/1/" + Text(code) + "/0"}; }},
      {"minute K-lines",
       [](int code) {
         CurrentPeriodKind = 4;
         RequestKLineHistory(4, code, 1, -1);
       },
       [](int code) { return "Min/" + CodeText(code) + ".Min"; },
       [](const std::string& raw, int) { return raw; },
       [](int code, const std::string&) { return std::vector<std::string>{"15/1/" + Text(code) + "/0 panel"}; }},
      {"tick file",
       [](int code) { RequestHistoryData(2, code, true); },
       [](int code) { return "site1/Tick/" + CodeText(code) + ".ncc"; },
       [](const std::string& raw, int) { return raw; },
       [](int, const std::string&) { return std::vector<std::string>{}; }},
      {"trade data of the tick chart",
       [](int code) {
         // The mode decides what the same builder call brings: single trades in an .Acc file here,
         // minute trades in an .Acm file in the next case, which leaves the mode alone.
         TickChartMode = true;
         RequestIntradayData(code, false);
       },
       [](int code) { return "daily/" + CodeText(code) + ".Acc"; },
       [](const std::string& raw, int code) { return TradesFromOpen(raw, code); },
       [](int code, const std::string&) {
         // Two announcements, and their order is checked: field 7 first, then field 1.
         return std::vector<std::string>{"15/7/" + Text(code) + "/0", "15/1/" + Text(code) + "/0"};
       }},
      {"minute trades of the intraday chart",
       [](int code) { RequestIntradayData(code, false); },
       [](int code) { return "daily/" + CodeText(code) + ".Acm"; },
       [](const std::string& raw, int) { return raw; },
       [](int code, const std::string&) { return std::vector<std::string>{"15/0/" + Text(code) + "/0"}; }},
      {"N-minute bars",
       [](int code) { RequestTickData(900, code, 0, 20, 0); },
       [](int code) { return "OneMin/" + CodeText(code) + ".30"; },
       [](const std::string& raw, int) { return raw; },
       [](int code, const std::string&) { return std::vector<std::string>{"15/1/" + Text(code) + "/100"}; }},
      {"one-minute data",
       [](int code) { SendTcpRequest(MakeTcpRequest(ccMinuteBars, code), true); },
       [](int code) { return "site1/OneMin/" + CodeText(code) + ".Min"; },
       [this](const std::string& raw, int) {
         // The stored file is a merge and not the reply itself, so the expected bytes come from
         // merging the same reply into a file of its own in the test folder.
         const fs::path file = dir_.Path() / "expected.Min";
         MergeMinuteTradesIntoFile(raw, file);
         return dir_.Read("expected.Min");
       },
       [](int code, const std::string&) { return std::vector<std::string>{"15/1/" + Text(code) + "/0"}; }},
      {"comparison series of the broadband mode",
       [](int code) {
         NewDataViewMode = true;
         CurrentPeriodKind = 5;
         TTcpRequest r = MakeTcpRequest(ccComparisonData, code);
         // This request is filled in by hand. The marker in Account goes with it, and the range
         // runs from -8000 for 8000; the announcement ends in 8000 too.
         r.Account = kComparisonMarker;
         r.RangeStart = -8000;
         r.RangeEnd = 8000;
         SendTcpRequest(r, true);
       },
       [](int code) { return "site1/NewDataMode/" + CodeText(code) + ".OneMin"; },
       [](const std::string& raw, int) { return raw; },
       [](int code, const std::string&) { return std::vector<std::string>{"15/1/" + Text(code) + "/8000"}; }},
      {"price statistics",
       [](int code) {
         TTcpRequest r = MakeTcpRequest(ccPriceStats, code);
         r.Account = code;
         SendTcpRequest(r, true);
       },
       [](int code) { return "site1/20240105/" + CodeText(code) + ".prs"; },
       [](const std::string& raw, int) { return raw; },
       [](int code, const std::string&) { return std::vector<std::string>{"15/1/" + Text(code) + "/0"}; }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    // The cases share one fixture, so the builder and chart state is reset before each; otherwise
    // the modes one case switches on would steer the next.
    ResetBuilderState();
    ResetReplyChartState();
    CurrentCodeIndex = code;
    CurrentPeriodLength = 1;
    SetChartBars({});
    pages_.announced.clear();
    LastTcpRequest = EmptyTcpRequest();

    test.ask(code);
    // Each ask must queue exactly one request, because Run starts the oldest one and the checks
    // below take it for this case's.
    ASSERT_EQ(PendingRequests.size(), 1u);
    ASSERT_TRUE(Run());
    EXPECT_EQ(forwarder_.statuses.back(), kRequestOk);
    // Read before the follow-up request of the minute K-lines runs, while the last request the
    // site saw is still this case's.
    const std::string raw = RawReplyOfLastRequest();
    ASSERT_FALSE(raw.empty());
    EXPECT_EQ(site->TcpRequests().back().packed, GetParam());
    EXPECT_EQ(dir_.Read(test.file(code)), test.expected(raw, code));
    EXPECT_EQ(pages_.announced, test.announced(code, raw));
    // A 5-minute chart made while the session runs asks in turn for the day's trades, which
    // make its running bar.
    if (std::string_view(test.what) == "minute K-lines") {
      ASSERT_EQ(PendingRequests.size(), 1u);
      EXPECT_EQ(PendingRequests.front().Request.Type, ccTradeData);
      EXPECT_EQ(PendingRequests.front().Request.Account, kRunningBarMarker);
      // The follow-up has to be run here: left waiting, it would make two requests in the queue of
      // the next case.
      ASSERT_TRUE(Run());
    }
  }
  // Checked after the loop: the tick file's case has marked this code as fetched, and later cases
  // have not undone it.
  EXPECT_EQ(*HistorySyncByte(kHistoryTickFile, code), 1);
  EXPECT_NE(DateStatusText.find("数据更新到:"), std::string::npos);
}

TEST_P(RepliesEndToEndTest, ResumedTicksAfterTheStoredOnesBuildTheMinuteBars) {
  // The first half of the day is stored; the resumed request brings the rest.
  RequestHistoryData(2, kCode, true);
  ASSERT_TRUE(Run());
  const std::string day = dir_.Read("site1/Tick/" + CodeText(kCode) + ".ncc");
  // Ticks are 22 bytes each, so 44 makes sure there are at least two: one to store and one for the
  // resumed request to bring.
  ASSERT_GE(day.size(), 44u);
  // Dividing by 44 first rounds down to whole pairs, so the cut never falls inside a tick: five
  // ticks are 110 bytes, 110 / 44 is 2, and 2 * 22 keeps the first two ticks.
  const std::string half = day.substr(0, day.size() / 44 * 22);
  dir_.Write("site1/Tick/" + CodeText(kCode) + ".ncc", half);
  int32_t lastKey;
  // A tick's key is its first four bytes; this one belongs to the last stored tick and tells the
  // site where to resume.
  std::memcpy(&lastKey, half.data() + half.size() - 22, 4);

  TTcpRequest r = MakeTcpRequest(ccTickFile, kCode);
  r.RangeStart = lastKey;
  // Cleared so that the 1 expected below can only come from the resumed reply.
  SeriesRequestState[kCode].Ready = 0;
  SendTcpRequest(r, true);
  ASSERT_TRUE(Run());
  // The resumed ticks are not added to the tick file, which keeps its first half; they show in the
  // 30-minute file and the chart's bars instead.
  EXPECT_EQ(dir_.Read("site1/Tick/" + CodeText(kCode) + ".ncc"), half);
  EXPECT_FALSE(dir_.Read("OneMin/" + CodeText(kCode) + ".30").empty());
  EXPECT_GT(ChartBarCount(), 0);
  int32_t newest;
  std::memcpy(&newest, day.data() + day.size() - 22, 4);
  // The position moves to the key of the day's last tick, which the stored half does not contain,
  // so the resumed part was taken in to its end.
  EXPECT_EQ(SeriesRequestState[kCode].Position, newest);
  EXPECT_EQ(SeriesRequestState[kCode].Ready, 1);
  // The plain tick request at the start announces nothing, so this single entry belongs to the
  // resumed one.
  EXPECT_EQ(pages_.announced, std::vector<std::string>{"15/1/" + Text(kCode) + "/0"});
}

TEST_P(RepliesEndToEndTest, CompositeLegsAreAssembledOnceBothHaveArrived) {
  // Two legs of the same decimals, so the composite's prices are plain differences.
  int legB = -1;
  // Takes the first later code that has a file name and as many decimals as leg A. If there is
  // none, legB stays -1 and the test stops at the check below.
  for (int c = kCode + 1; c < CodeCount && legB < 0; ++c) {
    if (c != kCode && CodeFileComponent(c) && CodeTable[static_cast<size_t>(c)].Decimals ==
                                                  CodeTable[static_cast<size_t>(kCode)].Decimals) {
      legB = c;
    }
  }
  ASSERT_GT(legB, 0);
  TCompositeCode& composite = CompositeCodes[0];
  composite = TCompositeCode{};
  composite.LegA = kCode;
  composite.LegB = legB;
  std::strcpy(composite.Expression, "A-B");
  composite.Decimals = CodeTable[static_cast<size_t>(kCode)].Decimals;
  ResetCompositeDecimals();
  TL_Show = true;
  constexpr int kComposite = 812;
  // The composite is asked for by a code of its own, 812, which leads to the slot filled above.
  CurrentCodeIndex = kComposite;

  CurrentPeriodKind = 0;
  RequestKLineHistory(0, kComposite, 1, -1);
  // One call for the composite becomes two requests, one for each leg.
  ASSERT_EQ(PendingRequests.size(), 2u);
  ASSERT_TRUE(Run());
  EXPECT_TRUE(pages_.announced.empty()) << "one leg alone builds nothing";
  ASSERT_TRUE(Run());
  auto seen = site->TcpRequests();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_FALSE(seen.back().packed) << "legs go without the packing mark";
  // The queue starts its oldest request first, so the last but one the site saw is leg A's and the
  // last is leg B's.
  const peers::Bytes rawA = site->BuildTcpReply(seen[seen.size() - 2].request, {});
  const peers::Bytes rawB = site->BuildTcpReply(seen.back().request, {});
  const auto a = RecordsFromBytes<TBarRecord>(std::string(rawA.begin(), rawA.end()));
  const auto b = RecordsFromBytes<TBarRecord>(std::string(rawB.begin(), rawB.end()));
  ASSERT_FALSE(a.empty());
  // Equal lengths, and equal time keys in the loop, let the legs be compared bar by bar: closes of
  // 3500 and 3400 must give a composite close of 100.
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(dir_.Read("site1/TL_DAY/TLA.DAY"), std::string(rawA.begin(), rawA.end()));
  ASSERT_EQ(static_cast<size_t>(ChartBarCount()), a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].TimeKey, b[i].TimeKey);
    EXPECT_EQ(ChartBars[i].TimeKey, a[i].TimeKey);
    EXPECT_EQ(ChartBars[i].ClosePrice, a[i].ClosePrice - b[i].ClosePrice) << i;
  }
  EXPECT_EQ(pages_.announced, std::vector<std::string>{"15/1/812/0"});

  // The intraday minutes of the composite come the same way.
  pages_.announced.clear();
  RequestIntradayForCode(kComposite);
  ASSERT_EQ(PendingRequests.size(), 2u);
  ASSERT_TRUE(Run());
  ASSERT_TRUE(Run());
  EXPECT_FALSE(dir_.Read("site1/TL_ACM/TLA.ACM").empty());
  EXPECT_FALSE(dir_.Read("site1/TL_ACM/TLB.ACM").empty());
  // The page gets one stream for the two replies, after both have come, and it is as long as leg
  // A's file.
  ASSERT_EQ(pages_.minuteStreams.size(), 1u);
  EXPECT_EQ(pages_.minuteStreams[0].size(), dir_.Read("site1/TL_ACM/TLA.ACM").size());
  EXPECT_EQ(pages_.announced, std::vector<std::string>{"15/0/812/0"});
}

// Runs every test above twice, with plain and with packed replies, and puts "Plain" or "Zlib" into
// the test's name.
INSTANTIATE_TEST_SUITE_P(PlainAndPacked, RepliesEndToEndTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Zlib" : "Plain"; });

}  // namespace
}  // namespace qerno::channel

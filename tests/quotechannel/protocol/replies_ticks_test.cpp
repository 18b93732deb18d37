/*
 * Checks the handlers that turn the quote site's tick, trade, minute and bar replies into stored
 * files, chart bars and page commands. A test sets the global tables and modes, writes the stored
 * files it needs into a temporary program folder, and passes raw bytes together with the request
 * they answer to one handler through Reply. It then compares the files left on disk, the chart and
 * series globals, and the commands and streams kept by the recording sink. The handlers work on
 * process-wide state, so the fixture puts that state into a known form first, and modes, clock and
 * request state must be set before Reply is called.
 */
#include "quotechannel/protocol/replies_ticks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/app_paths.h"
#include "platform/date_time.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_state.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/bar_lists.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/composite.h"
#include "quotechannel/store/history_files.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"
#include "quotechannel/store/volume_day.h"
#include "support/temp_folder.h"

namespace qerno::channel {
namespace {

using test::Dos;
using test::Keys;

// Records what the replies announce, in order.
class RecordingPageSink : public IPageCommandSink, public ITickListSink {
 public:
  // Holds the item by value, so a test can still read it after the handler has returned.
  struct Command {
    int command;
    TQuoteUpdateItem item;
    TPageTarget target;
  };
  intptr_t MainCommand(int code, intptr_t) override {
    mainCommands.push_back(code);
    return 0;
  }
  void PageCommand(int command, const TQuoteUpdateItem& item, TPageTarget target) override {
    commands.push_back({command, item, target});
  }
  std::string CurrentPageCaption() const override { return caption; }
  void SendDownKeyToPageForm() override { ++downKeys; }
  void LoadMinuteStreamIntoPage(std::span<const uint8_t> stream) override {
    // The span only views the handler's buffer, which need not outlive this call, so the bytes are
    // copied into a string.
    minuteStreams.emplace_back(reinterpret_cast<const char*>(stream.data()), stream.size());
  }
  void LoadTickStreamIntoPage(std::span<const uint8_t> stream) override {
    tickStreams.emplace_back(reinterpret_cast<const char*>(stream.data()), stream.size());
  }

  // "command/field/code/minute/value" of every page command.
  std::vector<std::string> Announced() const {
    // Joining the fields lets one comparison cover content and order together: 15/1/1/5/0 is
    // command 15, field 1, code 1, minute 5, value 0. The target is left out, so a test that cares
    // about it has to read commands itself.
    std::vector<std::string> out;
    for (const auto& c : commands) {
      out.push_back(std::to_string(c.command) + "/" + std::to_string(c.item.FieldId) + "/" +
                    std::to_string(c.item.CodeIndex) + "/" + std::to_string(c.item.Minute) + "/" +
                    std::to_string(c.item.Value));
    }
    return out;
  }

  // The minute trade handler goes by this caption: under 当日走势 it can draw, under 报表 it stores and
  // announces without drawing, and under K线 it does neither. A test that needs another page sets
  // it before Reply.
  std::string caption = "当日走势";
  std::vector<Command> commands;
  std::vector<int> mainCommands;
  std::vector<std::string> minuteStreams;
  std::vector<std::string> tickStreams;
  int downKeys = 0;
};

// Builds a tick whose other fields are zero, so two ticks built from the same arguments can be
// compared as raw memory. The key is the record's time, and tests that form bars pass volumes that
// rise from tick to tick.
TMinuteRecord Tick(int32_t key, int32_t volume = 10, int32_t price = 4000) {
  TMinuteRecord t{};
  t.TickTime = key;
  t.TotalVolume = volume;
  t.TickPrice = price;
  t.TickOpenInterest = 50;
  return t;
}

// The volume is the day's running total, not the size of one trade: trades with 20, 60 and 300
// become bars of 20, 40 and 240. Pass rising volumes for rising minutes when the bars matter.
TTickRecord Trade(uint16_t minute, int32_t volume = 10, int32_t price = 4000) {
  TTickRecord r{};
  r.AxisMinute = minute;
  r.TickVolume = volume;
  r.TickOI = 7;
  r.TickLast = price;
  return r;
}

// Builds a bar with one price for open, high, low and close, so a changed close is enough to tell
// a replaced bar from the stored one.
TBarRecord Bar(int32_t key, int32_t close = 100, int32_t volume = 5) {
  TBarRecord b{};
  b.TimeKey = key;
  b.OpenPrice = b.HighPrice = b.LowPrice = b.ClosePrice = close;
  b.BarVolume = volume;
  return b;
}

template <typename Record>
std::string Bytes(const std::vector<Record>& records) {
  // Gives whole records only; tests add a few stray characters to the result when they need a
  // partial record at the end.
  return RecordsToBytes(records);
}

std::vector<int32_t> TickKeys(const std::string& bytes) {
  std::vector<int32_t> keys;
  // The braces make a separate int32_t from the record's field, so push_back does not bind a
  // reference to the field itself.
  for (const auto& t : RecordsFromBytes<TMinuteRecord>(bytes)) keys.push_back(int32_t{t.TickTime});
  return keys;
}

std::vector<uint16_t> TradeMinutes(const std::string& bytes) {
  std::vector<uint16_t> minutes;
  for (const auto& t : RecordsFromBytes<TTickRecord>(bytes)) minutes.push_back(uint16_t{t.AxisMinute});
  return minutes;
}

// Gives each test its own program folder, three known instruments, a fixed clock and empty charts
// and request state. Reply is the way into the handlers; what they do is then read from dir_,
// sink_ and the globals.
class RepliesTicksTest : public ::testing::Test {
 protected:
  // The code in focus, since SetUp makes it CurrentCodeIndex. Replies for kOther show what happens
  // to a code that is not on the chart.
  static constexpr int kShown = 1;
  static constexpr int kOther = 2;
  // Its code is "..", which as part of a path would lead to the parent folder, so the handlers
  // must refuse to build a file name from it.
  static constexpr int kUnsafe = 3;

  void SetUp() override {
    platform::SetExeFolder(dir_.Path());
    // The tables are emptied before the entries go in, because SetEntry copies just the characters
    // it is given and relies on zeros behind them.
    CodeTable.fill(TCodeEntry{});
    QuoteTable.fill(TQuoteRecord{});
    SetEntry(kShown, "IF2401", "沪深主力", 3, 240);
    SetEntry(kOther, "CU2402", "沪铜", 3, 240);
    SetEntry(kUnsafe, "..", "坏代码", 3, 240);
    ResetRequestState();
    ResetBuilderState();
    ResetReplyChartState();
    ResetCompositeDecimals();
    CompositeCodes.fill(TCompositeCode{});
    CurrentSiteName = "site1";
    // The same day as the server clock set below, so folders and files named by the day come out
    // as 20240105 in the expectations.
    TradingDateNumber = 20240105;
    // The server's clock at ten of that Friday: its trading day is every instrument's.
    SetServerClock(platform::EncodeDate(2024, 1, 5) + platform::EncodeTime(10, 0, 0, 0));
    // This number ends the period file's name, as in OneMin/IF2401.30, and tells the chart's
    // length: 30 goes with the one-minute series and 90 with the three-minute one.
    MinutePeriodN = 30;
    // The last of a day's 1440 minutes, so the trades in these tests do not lie after the current
    // minute.
    CurrentTradeMinute = 1439;
    DateStatusText.clear();
    CurrentCodeIndex = kShown;
    ComparisonBar = TBarRecord{};
    MinuteBlockBar = TBarRecord{};
    SetChartBars({});
  }
  // The globals outlive the fixture, so bars, site name and server clock are given back here for
  // whichever test runs next in the process.
  void TearDown() override {
    ResetBuilderState();
    ResetReplyChartState();
    SetChartBars({});
    CurrentSiteName.clear();
    ResetServerClock();
  }

  static void SetEntry(int index, const char* code, const char* nameGbkOrAscii, uint8_t kind,
                       uint16_t openMinute) {
    TCodeEntry& e = CodeTable[static_cast<size_t>(index)];
    // Copies at most the size of the field and writes no terminator; a shorter code is ended by
    // the zeros already in the entry.
    std::memcpy(e.Code, code, std::min<size_t>(std::strlen(code), sizeof e.Code));
    // The length is that of the text alone, so a caller must pass a name that fits into the
    // entry's Name field.
    std::memcpy(e.Name, nameGbkOrAscii, std::strlen(nameGbkOrAscii));
    e.Kind = kind;
    e.OpenMinute = openMinute;
    e.CloseMinute = 600;
  }

  // The handlers read these fields differently. For ticks SubArg picks the mode: 0 resumed, 1 tick
  // list, 2 full download. For trades it is a date, with 0 for the current day, and Account holds
  // the marker that says which chart asked. RangeEnd comes back as the minute of the page command.
  static TTcpRequest Request(int16_t type, int32_t code, int32_t subArg = 0, int32_t account = 0,
                             int32_t rangeStart = 0, int32_t rangeEnd = 0) {
    TTcpRequest r = MakeTcpRequest(type, code);
    r.SubArg = subArg;
    r.Account = account;
    r.RangeStart = rangeStart;
    r.RangeEnd = rangeEnd;
    return r;
  }

  void Reply(TReplyHandler handler, const std::string& bytes, const TTcpRequest& request,
             TReplyPath path = TReplyPath::kThread) {
    // The context and the byte view refer to objects owned by the fixture and the caller, which
    // stay alive because the handler is called directly and has finished before Reply returns.
    const TReplyContext context{sink_, settings_, path, nullptr};
    handler(TReplyBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), request,
            context);
  }

  // Joins the logs that lie directly in the program folder; subfolders are not searched. The
  // iterator gives files in no fixed order, so look for a piece of text and do not compare the
  // whole.
  std::string LogText() const {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
      if (entry.path().filename().string().ends_with("Log.txt")) all += dir_.Read(entry.path().filename().string());
    }
    return all;
  }

  qerno::test::TempFolder dir_;
  // Assigning a new RecordingPageSink forgets what was recorded so far, which tests use between
  // two replies; the caption then goes back to its default as well.
  RecordingPageSink sink_;
  // Tests switch NewDataDown here, before Reply, to get the comparison download mode.
  TFixedReplySettings settings_;
};

// --- 14: tick file --------------------------------------------------------------------------

TEST_F(RepliesTicksTest, FullTickDownloadIsAppendedWholeAndMarksTheRequestedCode) {
  // With SubArg 2 the records go behind the stored ones. The three stray bytes have to be cut
  // first: otherwise k2 would start three bytes late, and it and k3 would be read from the wrong
  // offsets.
  const int32_t k1 = Dos(2024, 1, 5, 9, 0), k2 = Dos(2024, 1, 5, 9, 1), k3 = Dos(2024, 1, 5, 9, 2);
  // The stored file ends in a stray partial record.
  dir_.Write("site1/Tick/CU2402.ncc", Bytes(std::vector{Tick(k1)}) + "xyz");
  // Cleared beforehand, so the 1 expected below can come from nothing but this reply.
  if (uint8_t* mark = HistorySyncByte(kHistoryTickFile, kOther)) *mark = 0;
  // The reply's own partial tail goes as well.
  Reply(&HandleTickFileReply, Bytes(std::vector{Tick(k2), Tick(k3)}) + "partial", Request(ccTickFile, kOther, 2));

  EXPECT_EQ(TickKeys(dir_.Read("site1/Tick/CU2402.ncc")), (std::vector{k1, k2, k3}));
  // Exactly three records long, which shows that neither "xyz" nor "partial" was left in the file.
  EXPECT_EQ(dir_.Read("site1/Tick/CU2402.ncc").size(), 3 * sizeof(TMinuteRecord));
  EXPECT_EQ(*HistorySyncByte(kHistoryTickFile, kOther), 1);
  EXPECT_EQ(*HistorySyncByte(kHistoryTickFile, kShown), 0) << "the code in focus is not the one asked for";
  // The status text takes the newest tick, k3 at 09:02, and not the first one of the reply.
  EXPECT_NE(DateStatusText.find("数据更新到:2024-01-05 09:02:00"), std::string::npos) << DateStatusText;
  EXPECT_TRUE(sink_.commands.empty());
}

TEST_F(RepliesTicksTest, NewerResumedTicksGoToTheMinuteFileOnly) {
  // The stored tick is older than the whole reply, so nothing overlaps: the bars go to the period
  // file while the tick file keeps its one record.
  const int32_t stored = Dos(2024, 1, 5, 9, 0);
  dir_.Write("site1/Tick/IF2401.ncc", Bytes(std::vector{Tick(stored)}));
  // The three values are Position, Received and Ready. Starting from 100 and 0 shows that the
  // handler adds to the count and sets the flag itself.
  SeriesRequestState[kShown] = {0, 100, 0};
  const std::string reply =
      Bytes(std::vector{Tick(Dos(2024, 1, 5, 9, 1), 20), Tick(Dos(2024, 1, 5, 9, 2), 35)});
  Reply(&HandleTickFileReply, reply, Request(ccTickFile, kShown, 0, 0, stored, 0x10005));

  EXPECT_EQ(TickKeys(dir_.Read("site1/Tick/IF2401.ncc")), std::vector{stored});
  EXPECT_EQ(RecordsFromBytes<TBarRecord>(dir_.Read("OneMin/IF2401.30")).size(), 2u);
  EXPECT_EQ(ChartBarCount(), 2);
  // Position moves to the newest tick received, 09:02, which is where the next request can go on.
  EXPECT_EQ(SeriesRequestState[kShown].Position, Dos(2024, 1, 5, 9, 2));
  EXPECT_EQ(SeriesRequestState[kShown].Received, 100 + static_cast<int32_t>(reply.size()));
  EXPECT_EQ(SeriesRequestState[kShown].Ready, 1);
  // The minute is the low 16 bits of RangeEnd: 0x10005 becomes 5.
  EXPECT_EQ(sink_.Announced(), std::vector<std::string>{"15/1/1/5/0"});
}

TEST_F(RepliesTicksTest, ResumedTicksOfAnotherCodeLeaveTheChartAlone) {
  // This bar stands for the shown code's chart and must still be alone there after the other
  // code's reply.
  SetChartBars({Bar(20240104)});
  SeriesRequestState[kOther].Ready = 0;
  Reply(&HandleTickFileReply, Bytes(std::vector{Tick(Dos(2024, 1, 5, 9, 1), 20)}),
        Request(ccTickFile, kOther, 0));
  EXPECT_EQ(RecordsFromBytes<TBarRecord>(dir_.Read("OneMin/CU2402.30")).size(), 1u);
  EXPECT_EQ(Keys(ChartBars), std::vector{20240104});
  // Ready is set although nothing was drawn; without it the series of this code could not be asked
  // for again.
  EXPECT_EQ(SeriesRequestState[kOther].Ready, 1);
}

TEST_F(RepliesTicksTest, OverlappingTicksCutBeforeTheFirstKeyNotOlderThanTheReply) {
  const int32_t a = Dos(2024, 1, 5, 9, 0), b = Dos(2024, 1, 5, 9, 2), c = Dos(2024, 1, 5, 9, 4),
                d = Dos(2024, 1, 5, 9, 6);
  // The reply is not newer than the file, so it replaces the file from its oldest key on,
  // in key order whatever order it came in.
  struct Case {
    const char* what;
    std::vector<int32_t> stored;
    std::vector<int32_t> reply;
    // What remains is the stored keys below the reply's smallest, then the reply in key order. For
    // stored a, b, c, d and reply c, b + 1 the cut falls after b, giving a, b, b + 1, c; d goes
    // too, although the reply holds nothing in its place.
    std::vector<int32_t> expected;
  } cases[] = {
      {"oldest key stored", {a, b, c, d}, {c, b}, {a, b, c}},
      {"oldest key between two stored keys", {a, b, c, d}, {c, b + 1}, {a, b, b + 1, c}},
      {"oldest first", {a, b, c, d}, {b + 1, c}, {a, b, b + 1, c}},
      {"reply older than the whole file", {b, c, d}, {c, a}, {a, c}},
      {"smallest key of all", {a, b}, {a, INT32_MIN}, {INT32_MIN, a}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    std::vector<TMinuteRecord> stored, reply;
    for (int32_t k : test.stored) stored.push_back(Tick(k));
    for (int32_t k : test.reply) reply.push_back(Tick(k));
    // The tick file is written anew for each case, so no case depends on the one before it.
    dir_.Write("site1/Tick/IF2401.ncc", Bytes(stored));
    SeriesRequestState[kShown].Ready = 0;
    Reply(&HandleTickFileReply, Bytes(reply), Request(ccTickFile, kShown, 0));
    EXPECT_EQ(TickKeys(dir_.Read("site1/Tick/IF2401.ncc")), test.expected);
    EXPECT_EQ(SeriesRequestState[kShown].Ready, 1);
  }
  // The commands are not cleared between cases, so this total means one command per reply on
  // average.
  EXPECT_EQ(sink_.commands.size(), std::size(cases));
}

// The site sends a resumed block newest first; when its oldest tick is one the file holds,
// the block is not "newer than the file" however new its newest tick is.
TEST_F(RepliesTicksTest, ResumedTicksOverlappingTheStoredTailReplaceItFromTheOldestTick) {
  std::vector<int32_t> key;
  for (int minute = 1; minute <= 7; ++minute) key.push_back(Dos(2024, 1, 5, 9, minute));
  std::vector<TMinuteRecord> stored;
  // Stores the first five minutes with volumes 10 to 50 and prices 4000 to 4004. The reply then
  // brings minutes 7, 6 and a changed 5, so its oldest tick meets the last stored one.
  for (int i = 0; i < 5; ++i) stored.push_back(Tick(key[i], 10 * (i + 1), 4000 + i));
  dir_.Write("site1/Tick/IF2401.ncc", Bytes(stored));
  SeriesRequestState[kShown] = {0, 100, 0};
  const TMinuteRecord changed = Tick(key[4], 55, 4444);
  const std::string reply = Bytes(std::vector{Tick(key[6], 70, 4006), Tick(key[5], 60, 4005), changed});
  Reply(&HandleTickFileReply, reply, Request(ccTickFile, kShown, 0));

  const auto file = RecordsFromBytes<TMinuteRecord>(dir_.Read("site1/Tick/IF2401.ncc"));
  EXPECT_EQ(TickKeys(dir_.Read("site1/Tick/IF2401.ncc")), key);
  ASSERT_EQ(file.size(), 7u);
  // Comparing raw memory is sound here because Tick zeroes the record before filling it.
  EXPECT_EQ(std::memcmp(&file[4], &changed, sizeof changed), 0) << "the changed tick replaces the stored one";
  // The period file is rebuilt from the whole tick file, not from the block alone.
  const auto bars = RecordsFromBytes<TBarRecord>(dir_.Read("OneMin/IF2401.30"));
  ASSERT_FALSE(bars.empty());
  // 4000 is the price of the first stored tick, which the reply does not contain, so it can only
  // come from the tick file.
  EXPECT_EQ(bars.front().OpenPrice, 4000);
  EXPECT_EQ(bars.back().ClosePrice, 4006);
  EXPECT_EQ(Keys(ChartBars), Keys(bars));
  // Nothing was appended past the file, so the resume point and the count stay.
  EXPECT_EQ(SeriesRequestState[kShown].Position, 0);
  EXPECT_EQ(SeriesRequestState[kShown].Received, 100);
  EXPECT_EQ(SeriesRequestState[kShown].Ready, 1);
  EXPECT_EQ(sink_.Announced(), std::vector<std::string>{"15/1/1/0/0"});
}

TEST_F(RepliesTicksTest, TickListRepliesReachOnlyTheTickLists) {
  const std::string reply = Bytes(std::vector{Tick(Dos(2024, 1, 5, 9, 1))});
  // SubArg 1 marks a request of the tick lists: the bytes are handed on unchanged, and no file,
  // bar or command comes of them.
  Reply(&HandleTickFileReply, reply, Request(ccTickFile, kShown, 1));
  ASSERT_EQ(sink_.tickStreams.size(), 1u);
  EXPECT_EQ(sink_.tickStreams[0], reply);
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "site1"));
  EXPECT_TRUE(sink_.commands.empty());
}

TEST_F(RepliesTicksTest, RepliesWithoutAWholeRecordChangeNothingButLetTheBuildersAskAgain) {
  struct Case {
    TReplyHandler handler;
    int16_t type;
    int32_t subArg;
    // Too short for even one record: a bar takes 40 bytes and gets 39, a price statistic takes 16
    // and gets 15. The one-minute reply begins with a four-byte date, so its 19 bytes come after
    // that.
    std::string reply;
  } cases[] = {
      {&HandleTickFileReply, ccTickFile, 0, std::string(21, '\1')},
      {&HandleTickFileReply, ccTickFile, 2, std::string(21, '\1')},
      {&HandleTradeDataReply, ccTradeData, 0, std::string(19, '\1')},
      {&HandleMinuteTradeReply, ccMinuteTradeData, 0, std::string(19, '\1')},
      {&HandlePeriodBarsReply, ccPeriodBars, 900, std::string(39, '\1')},
      {&HandleMinuteBarsReply, ccMinuteBars, 0, std::string("\x05\xd4\x34\x01", 4) + std::string(19, '\1')},
      {&HandleComparisonReply, ccComparisonData, 0, std::string(39, '\1')},
      {&HandlePriceStatsReply, ccPriceStats, 0, std::string(15, '\1')},
      {&HandleDayBarsReply, ccDayBars, 0, std::string(39, '\1')},
      {&HandleMinuteKLinesReply, ccMinuteKLines, 4, std::string(39, '\1')},
  };
  // Equal to the SubArg of the minute K-line case, so that reply is for the chart on show and is
  // turned away for its length alone.
  CurrentPeriodKind = 4;
  for (const auto& test : cases) {
    SCOPED_TRACE(std::to_string(test.type) + "/" + std::to_string(test.subArg));
    SetChartBars({Bar(7)});
    SeriesRequestState[kShown].Ready = 0;
    // Each slot is marked as requested first; a refused K-line reply must free its own slot, or
    // the builders would go on waiting for an answer.
    KLineRequestState[kShown].State.fill(kKLineRequested);
    KLineRequestState[kShown].Start.fill(-120);
    Reply(test.handler, test.reply, Request(test.type, kShown, test.subArg, kTradeDataMarker));
    EXPECT_EQ(Keys(ChartBars), std::vector{7});
    EXPECT_TRUE(sink_.commands.empty());
    const bool series = test.type == ccTickFile || test.type == ccPeriodBars || test.type == ccComparisonData;
    EXPECT_EQ(SeriesRequestState[kShown].Ready, series ? 1 : 0);
    const bool kline = test.type == ccDayBars || test.type == ccMinuteKLines;
    // The remainder keeps the index within eight slots for SubArgs that are no period kind: 900 %
    // 8 is 4. For the two K-line replies it is the SubArg itself, 0 and 4.
    EXPECT_EQ(KLineRequestState[kShown].State[static_cast<size_t>(test.subArg % 8)],
              kline ? kKLineNotRequested : kKLineRequested);
  }
  // Only the daily log was written.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.Path())) {
    EXPECT_TRUE(entry.path().filename().string().ends_with("Log.txt")) << entry.path();
  }
  EXPECT_NE(LogText().find("14"), std::string::npos);
}

// --- 15: trade data -------------------------------------------------------------------------

TEST_F(RepliesTicksTest, TradeFileStartsFiveMinutesBeforeTheOpenForPlainKinds) {
  struct Case {
    uint8_t kind;
    uint16_t openMinute;
    // The first minute kept is the open less 5: 240 - 5 = 235, so 100 and 234 go. Kind 10 is still
    // cut while 11 is not, and an open of 3 would give -2, so there is nothing to cut.
    std::vector<uint16_t> kept;
  } cases[] = {
      {3, 240, {235, 236, 300}},       // minutes before 235 go
      {10, 240, {235, 236, 300}},
      {0, 240, {100, 234, 235, 236, 300}},   // kind 0: whole reply
      {11, 240, {100, 234, 235, 236, 300}},  // above 10: whole reply
      {3, 3, {100, 234, 235, 236, 300}},     // an open below 5 keeps the whole day
  };
  const std::string reply =
      Bytes(std::vector{Trade(100), Trade(234), Trade(235), Trade(236), Trade(300)});
  for (const auto& test : cases) {
    SCOPED_TRACE(std::to_string(test.kind) + "/" + std::to_string(test.openMinute));
    CodeTable[kOther].Kind = test.kind;
    CodeTable[kOther].OpenMinute = test.openMinute;
    Reply(&HandleTradeDataReply, reply, Request(ccTradeData, kOther, 0, 77));
    // The file is not removed between cases, so this also shows that a reply replaces the file
    // instead of being added to it.
    EXPECT_EQ(TradeMinutes(dir_.Read("daily/CU2402.Acc")), test.kept);
  }
}

TEST_F(RepliesTicksTest, TradeDataOfOtherMarkersIsAnnouncedAsTradeFile) {
  sink_.caption = "报表";
  // SubArg is the date here and leads to the folder 20240103. The five stray characters do not
  // make a record and are dropped.
  Reply(&HandleTradeDataReply, Bytes(std::vector{Trade(300)}) + "12345",
        Request(ccTradeData, kOther, 20240103, 60606060));
  EXPECT_EQ(TradeMinutes(dir_.Read("site1/Daily/20240103/CU2402.Acc")), std::vector<uint16_t>{300});
  // The date comes back as the value of both commands, so the page can tell which day's trades
  // arrived.
  EXPECT_EQ(sink_.Announced(), (std::vector<std::string>{"8/0/2/0/20240103", "15/6/2/0/20240103"}));
}

// The day's trades asked for in the minute of the night's auction are the finished day's
// until the instrument's own auction comes out (its quote still counts that day): the
// one-minute file keeps them on that day. Once it came they are the new day's, its night on
// the evening before.
TEST_F(RepliesTicksTest, TradesOfTheAuctionMinuteAreOfTheDayTheQuoteHolds) {
  // A day session from 9:00 to 15:00 and a night from 21:00 to 1:00, so the night's trades belong
  // to the trading day after the evening on which it starts.
  CodeTable[kShown].OpenMinute = TradeMinuteOfClock(9, 0);
  CodeTable[kShown].BreakStartMinute = TradeMinuteOfClock(15, 0);
  CodeTable[kShown].BreakEndMinute = TradeMinuteOfClock(21, 0);
  CodeTable[kShown].CloseMinute = TradeMinuteOfClock(1, 0);
  // With the tick chart on, trades asked for with kTradeDataMarker also go into the one-minute
  // file, which is what this test reads.
  TickChartMode = true;
  const auto key = [](int32_t date, int hour, int minute) {
    return static_cast<int32_t>(CompactTimeOf(date, TradeMinuteOfClock(hour, minute)));
  };
  // Three seconds into the auction minute the quote still counts the volume of the 16th, so the
  // reply's 9:00 and 14:59 are keyed on the 16th.
  ASSERT_TRUE(SetServerClock(platform::EncodeDateTime(2026, 12, 16, 20, 59, 3, 0)));
  SetQuoteVolumeDay(kShown, 20261216);
  Reply(&HandleTradeDataReply, Bytes(std::vector{Trade(TradeMinuteOfClock(9, 0), 10), Trade(TradeMinuteOfClock(14, 59), 25)}),
        Request(ccTradeData, kShown, 0, kTradeDataMarker));
  EXPECT_EQ(Keys(RecordsFromBytes<TBarRecord>(dir_.Read("site1/OneMin/IF2401.Min"))),
            (std::vector{key(20261216, 9, 0), key(20261216, 14, 59)}));
  ASSERT_TRUE(SetServerClock(platform::EncodeDateTime(2026, 12, 16, 20, 59, 30, 0)));
  // Now the quote counts the 17th. The trade of 20:59 opens that day's night and is keyed 21:00 on
  // the evening of the 16th; the two bars already stored stay.
  SetQuoteVolumeDay(kShown, 20261217);
  Reply(&HandleTradeDataReply, Bytes(std::vector{Trade(TradeMinuteOfClock(20, 59), 3)}),
        Request(ccTradeData, kShown, 0, kTradeDataMarker));
  EXPECT_EQ(Keys(RecordsFromBytes<TBarRecord>(dir_.Read("site1/OneMin/IF2401.Min"))),
            (std::vector{key(20261216, 9, 0), key(20261216, 14, 59), key(20261216, 21, 0)}));
  // TearDown makes no call for the volume days, so they are given back here.
  ResetQuoteVolumeDays();
}

TEST_F(RepliesTicksTest, TickChartTradesWriteTheOneMinuteFileAndMarkTheDay) {
  // The day is already listed with another mark, so the reply has to change that entry to O and
  // must not add a second one for the same date.
  TTickDayEntry entry{20240105, 'X'};
  dir_.Write("site1/IF2401.Dir", std::string(reinterpret_cast<const char*>(&entry), sizeof entry));
  TickChartMode = true;
  const std::string reply = Bytes(std::vector{Trade(300, 10), Trade(301, 25)});
  Reply(&HandleTradeDataReply, reply, Request(ccTradeData, kShown, 0, kTradeDataMarker));

  EXPECT_EQ(RecordsFromBytes<TBarRecord>(dir_.Read("site1/OneMin/IF2401.Min")).size(), 2u);
  EXPECT_EQ(sink_.minuteStreams, std::vector<std::string>{reply});
  EXPECT_EQ(dir_.Read("daily/IF2401.Acc"), reply);
  auto index = ReadTickDayIndex(dir_.Path() / "site1" / "IF2401.Dir");
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index[0].Mark, 'O');
  EXPECT_EQ(sink_.Announced(), (std::vector<std::string>{"15/7/1/0/0", "15/1/1/0/0"}));
}

// 走势 and Tick图 share one page: a reply asked for by the one that comes after the other
// took its place is stored, and the chart keeps what it shows (minutes drawn as trades
// would scroll the tick chart from under its cross-hair).
TEST_F(RepliesTicksTest, AReplyOfTheIntradayPagesOtherChartIsStoredNotDrawn) {
  const std::string reply = Bytes(std::vector{Trade(300, 10), Trade(301, 25)});
  TickChartMode = true;
  Reply(&HandleMinuteTradeReply, reply, Request(ccMinuteTradeData, kShown));
  // Minute trades are kept as .Acm and tick chart trades as .Acc, so the two replies never
  // overwrite each other's file.
  EXPECT_EQ(dir_.Read("daily/IF2401.Acm"), reply);
  EXPECT_TRUE(sink_.minuteStreams.empty()) << "the minutes of 走势 drawn on Tick图";

  TickChartMode = false;
  Reply(&HandleTradeDataReply, reply, Request(ccTradeData, kShown, 0, kTradeDataMarker));
  EXPECT_EQ(dir_.Read("daily/IF2401.Acc"), reply);
  EXPECT_TRUE(sink_.minuteStreams.empty()) << "the trades of Tick图 drawn on 走势";

  // Each on its own chart is drawn.
  Reply(&HandleMinuteTradeReply, reply, Request(ccMinuteTradeData, kShown));
  TickChartMode = true;
  Reply(&HandleTradeDataReply, reply, Request(ccTradeData, kShown, 0, kTradeDataMarker));
  EXPECT_EQ(sink_.minuteStreams, (std::vector<std::string>{reply, reply}));
}

TEST_F(RepliesTicksTest, ComparisonTradesInNewDataModeJoinBothOneMinuteFiles) {
  // In this mode today's bars get a file of their own with the date in its name, and the chart
  // joins them to the older file: one stored bar and two new ones give three.
  NewDataViewMode = true;
  CurrentPeriodKind = 5;
  TBarRecord older = Bar(1000);
  dir_.Write("site1/NewDataMode/IF2401.OneMin", Bytes(std::vector{older}));
  Reply(&HandleTradeDataReply, Bytes(std::vector{Trade(300, 10), Trade(301, 25)}),
        Request(ccTradeData, kShown, 0, kComparisonMarker, 0, 0));

  EXPECT_EQ(RecordsFromBytes<TBarRecord>(dir_.Read("site1/NewDataMode/20240105_IF2401.OneMin")).size(), 2u);
  ASSERT_EQ(ChartBarCount(), 3);
  // The bar with key 1000 comes first, so the older file is put before today's bars.
  EXPECT_EQ(ChartBars[0].TimeKey, 1000);
  EXPECT_EQ(OneMinuteBars.size(), 40u);
  EXPECT_EQ(sink_.Announced(), (std::vector<std::string>{"8/0/1/0/0", "15/7/1/0/0", "15/1/1/0/0"}));
  // The trades themselves are not stored in this mode; they live on as bars only.
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "daily"));
}

TEST_F(RepliesTicksTest, ComparisonTradesBuildTheOneMinuteChartAndMoveTheViewOn) {
  // Kind 5 is the one-minute chart, the one for which this marker's trades are turned into bars:
  // three trades in three minutes give three.
  CurrentPeriodKind = 5;
  const std::string reply = Bytes(std::vector{Trade(300, 10), Trade(301, 25), Trade(302, 40)});
  Reply(&HandleTradeDataReply, reply, Request(ccTradeData, kShown, 0, kComparisonMarker));
  EXPECT_EQ(ChartBarCount(), 3);
  // Forty zero bytes are exactly one empty bar.
  EXPECT_EQ(OneMinuteBars, std::string(40, '\0'));
  EXPECT_EQ(sink_.minuteStreams, std::vector<std::string>{reply});
  EXPECT_EQ(dir_.Read("daily/IF2401.Acc"), reply);
  EXPECT_EQ(sink_.Announced(), std::vector<std::string>{"15/1/1/0/0"});
  EXPECT_EQ(sink_.downKeys, 1);

  // The same series of a code not shown is stored without touching the chart.
  Reply(&HandleTradeDataReply, Bytes(std::vector{Trade(300, 10)}), Request(ccTradeData, kOther, 0, kComparisonMarker));
  EXPECT_EQ(ChartBarCount(), 3);
  EXPECT_EQ(TradeMinutes(dir_.Read("daily/CU2402.Acc")), std::vector<uint16_t>{300});
}

TEST_F(RepliesTicksTest, ComparisonTradesOutsideTheOneMinuteChartStopEarly) {
  // Kind 0 is another chart, so a comparison reply ends before anything is stored or announced.
  CurrentPeriodKind = 0;
  Reply(&HandleTradeDataReply, Bytes(std::vector{Trade(300)}), Request(ccTradeData, kShown, 0, kComparisonMarker));
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "daily"));
  EXPECT_TRUE(sink_.commands.empty());
}

TEST_F(RepliesTicksTest, ComparisonDownloadModeWritesOnlyTheComparisonFile) {
  settings_.NewDataDown = true;
  SetChartBars({Bar(20240104)});
  Reply(&HandleTradeDataReply, Bytes(std::vector{Trade(300, 10), Trade(301, 25)}),
        Request(ccTradeData, kOther, 0, kComparisonTradeMarker));
  // The file is named by the code's index in the table and not by its text: kOther is 2.
  EXPECT_FALSE(dir_.Read("MuchMarket/2.Much1Min").empty());
  EXPECT_EQ(Keys(ChartBars), std::vector{20240104}) << "another code's bars stay out of the chart";
  EXPECT_TRUE(sink_.commands.empty());
  // Only the comparison markers over the whole day.
  Reply(&HandleTradeDataReply, Bytes(std::vector{Trade(300)}), Request(ccTradeData, kShown, 0, 77));
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "MuchMarket" / "1.Much1Min"));
}

TEST_F(RepliesTicksTest, CodesThatCannotNameAFileWriteNothing) {
  const std::string trades = Bytes(std::vector{Trade(300)});
  Reply(&HandleTradeDataReply, trades, Request(ccTradeData, kUnsafe, 0, 77));
  Reply(&HandleMinuteTradeReply, trades, Request(ccMinuteTradeData, kUnsafe));
  // Sixteen bytes are one whole price statistic, so the reply is refused for the code and not for
  // its length.
  Reply(&HandlePriceStatsReply, std::string(16, '\1'), Request(ccPriceStats, kUnsafe));
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "daily"));
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "site1"));
  EXPECT_TRUE(sink_.commands.empty());
}

// --- 16: minute trade data ------------------------------------------------------------------

TEST_F(RepliesTicksTest, MinuteTradesByPageAndDate) {
  const std::string reply = Bytes(std::vector{Trade(300), Trade(301)});
  // Server times of a Wednesday and of a Saturday morning (before the 5-hour shift): the
  // server's clock now, whatever the login stored (a Wednesday's, for a program left running).
  const double wednesday = platform::EncodeDateTime(2024, 1, 3, 15, 0, 0, 0);
  const double saturday = platform::EncodeDateTime(2024, 1, 6, 12, 0, 0, 0);
  struct Case {
    const char* caption;
    // Sent as SubArg; 0 means the current day and leads to the folder daily, another date to
    // site1/Daily and that date.
    int32_t date;
    // The past day the page is showing, put into IntradayHistoryDate. On a weekday a dated reply
    // is drawn when both dates agree, as with 20240103 in the third case.
    int32_t shownDate;
    TReplyPath path;
    double serverTime;
    const char* file;  // "" = nothing written
    bool toCharts;
    std::vector<std::string> announced;
  } cases[] = {
      {"当日走势", 0, 0, TReplyPath::kThread, wednesday, "daily/IF2401.Acm", true, {"15/0/1/0/0"}},
      {"当日走势", 20240103, 0, TReplyPath::kThread, wednesday, "site1/Daily/20240103/IF2401.Acm", false, {}},
      {"当日走势", 20240103, 20240103, TReplyPath::kThread, wednesday, "site1/Daily/20240103/IF2401.Acm", true,
       {"15/0/1/0/0"}},
      // At the weekend the request threads show any day they fetched; the adapter does not.
      {"当日走势", 20240105, 0, TReplyPath::kThread, saturday, "site1/Daily/20240105/IF2401.Acm", true,
       {"15/0/1/0/0"}},
      {"当日走势", 20240105, 0, TReplyPath::kAdapter, saturday, "site1/Daily/20240105/IF2401.Acm", false, {}},
      {"K线", 0, 0, TReplyPath::kThread, wednesday, "", false, {}},
      {"报表", 0, 0, TReplyPath::kThread, wednesday, "daily/IF2401.Acm", false, {"15/0/1/0/0"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.caption) + " " + std::to_string(test.date));
    // Both folders go before each case, so a file found afterwards was written by that case.
    std::filesystem::remove_all(dir_.Path() / "daily");
    std::filesystem::remove_all(dir_.Path() / "site1");
    sink_ = RecordingPageSink{};
    sink_.caption = test.caption;
    IntradayHistoryDate = test.shownDate;
    // The login's time stays on the Wednesday in all cases; a handler that read it in place of the
    // clock would fail the first Saturday case, where the minutes have to be drawn.
    StoredServerInfo.ServerTime = wednesday;
    ASSERT_TRUE(SetServerClock(test.serverTime));
    Reply(&HandleMinuteTradeReply, reply, Request(ccMinuteTradeData, kShown, test.date), test.path);
    if (*test.file) {
      EXPECT_EQ(dir_.Read(test.file), reply);
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "daily"));
    }
    EXPECT_EQ(sink_.minuteStreams.size(), test.toCharts ? 1u : 0u);
    EXPECT_EQ(sink_.Announced(), test.announced);
  }
  // So on a holiday its market lists: the Wednesday is one, and shows Tuesday's minutes.
  auto holiday = std::make_shared<platform::TExceptionDays>();
  holiday->Add(static_cast<int32_t>(platform::EncodeDate(2024, 1, 3)));
  // The lambda holds its own share of the list, so it stays valid for as long as it is registered.
  // The registration is keyed by this test object and must be cleared with the same key before the
  // object goes.
  SetExceptionDaysOf(this, [holiday](int) { return holiday; });
  sink_ = RecordingPageSink{};
  sink_.caption = "当日走势";
  IntradayHistoryDate = 0;
  ASSERT_TRUE(SetServerClock(wednesday));
  // The page shows no past day, so on an ordinary Wednesday this date would be stored and not
  // drawn, as in the second case above.
  Reply(&HandleMinuteTradeReply, reply, Request(ccMinuteTradeData, kShown, 20240102), TReplyPath::kThread);
  ClearExceptionDaysOf(this);
  EXPECT_EQ(sink_.minuteStreams.size(), 1u);
}

// Adds one composite, A minus B, over the two ordinary instruments. It sits in slot 0, which leg
// tags call 812. A leg's reply is told from a plain one by the request's tag, so tests build
// requests with LegRequest.
class CompositeRepliesTest : public RepliesTicksTest {
 protected:
  void SetUp() override {
    RepliesTicksTest::SetUp();
    TCompositeCode& composite = CompositeCodes[0];
    composite.LegA = kShown;
    composite.LegB = kOther;
    std::strcpy(composite.Expression, "A-B");
    std::memcpy(composite.Name, "TLIFCU", 6);
    // With no decimals the prices are plain whole numbers, and the difference can be read off
    // directly.
    composite.Decimals = 0;
  }
  static TTcpRequest LegRequest(int16_t type, char leg, int composite, int32_t code) {
    TTcpRequest r = MakeTcpRequest(type, code);
    SetCompositeLegTag(r, leg, composite);
    return r;
  }
};

TEST_F(CompositeRepliesTest, MinuteLegsWaitForEachOtherThenBuildTheComposite) {
  // B has minute 300 alone, and A will bring 300 and 301. B arriving first is stored as TLB.ACM,
  // but with A absent there is nothing to draw or announce.
  TTickRecord b300 = Trade(300, 4, 1000);
  Reply(&HandleMinuteTradeReply, Bytes(std::vector{b300}), LegRequest(ccMinuteTradeData, 'B', 812, kOther));
  EXPECT_FALSE(dir_.Read("site1/TL_ACM/TLB.ACM").empty());
  EXPECT_TRUE(sink_.commands.empty());
  EXPECT_TRUE(sink_.minuteStreams.empty());

  Reply(&HandleMinuteTradeReply, Bytes(std::vector{Trade(300, 6, 4000), Trade(301, 8, 4010)}),
        LegRequest(ccMinuteTradeData, 'A', 812, kShown));
  // B is aligned to A's minutes and saved so.
  EXPECT_EQ(TradeMinutes(dir_.Read("site1/TL_ACM/TLB.ACM")), (std::vector<uint16_t>{300, 301}));
  ASSERT_EQ(sink_.minuteStreams.size(), 1u);
  auto minutes = RecordsFromBytes<TTickRecord>(sink_.minuteStreams[0]);
  ASSERT_EQ(minutes.size(), 2u);
  EXPECT_EQ(static_cast<int32_t>(minutes[0].TickLast), 3000);
  // B has no trade at 301, so its last price is carried on: 4010 - 1000 = 3010.
  EXPECT_EQ(static_cast<int32_t>(minutes[1].TickLast), 3010);
  EXPECT_EQ(sink_.Announced(), std::vector<std::string>{"15/0/812/0/0"});
}

TEST_F(CompositeRepliesTest, LegTagsThatNameNoCompositeBuildNothing) {
  // 811 lies just below the first composite number, 812, and 836 is outside the range too. The
  // other two tags have a character that is no digit where the number should be.
  for (const char* tag : {"TLA0811 ", "TLA0836 ", "TLAx812 ", "TLA-812 "}) {
    SCOPED_TRACE(tag);
    TTcpRequest r = MakeTcpRequest(ccMinuteTradeData, kShown);
    std::memcpy(r.Tag, tag, 8);
    Reply(&HandleMinuteTradeReply, Bytes(std::vector{Trade(300)}), r);
    // The function called in place copies the tagged request and changes its type, so both
    // handlers get the same tag.
    Reply(&HandleDayBarsReply, Bytes(std::vector{Bar(20240104)}), [&] {
      TTcpRequest day = r;
      day.Type = ccDayBars;
      return day;
    }());
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "site1"));
  EXPECT_TRUE(sink_.commands.empty());
}

// --- 18: N-minute bars ----------------------------------------------------------------------

TEST_F(RepliesTicksTest, PeriodBarsOfTheShownCodeMergeIntoTheChartAndItsFile) {
  SetChartBars({Bar(100), Bar(300)});
  SeriesRequestState[kShown] = {0, 40, 0};
  Reply(&HandlePeriodBarsReply, Bytes(std::vector{Bar(200), Bar(300, 7)}) + "tail",
        Request(ccPeriodBars, kShown, 900, 0, 0, 400));
  // 200 goes in between the stored keys, and 300 is in both lists, where the reply's bar wins with
  // its close of 7.
  EXPECT_EQ(Keys(ChartBars), (std::vector{100, 200, 300}));
  EXPECT_EQ(ChartBars[2].ClosePrice, 7);
  EXPECT_EQ(Keys(RecordsFromBytes<TBarRecord>(dir_.Read("OneMin/IF2401.30"))), (std::vector{100, 200, 300}));
  EXPECT_EQ(SeriesRequestState[kShown].Position, 200);
  // Received counts bytes of whole bars: 40 before, plus two bars of 40, is 120; the four
  // characters of the tail are not counted.
  EXPECT_EQ(SeriesRequestState[kShown].Received, 120);
  EXPECT_EQ(SeriesRequestState[kShown].Ready, 1);
  EXPECT_EQ(sink_.Announced(), std::vector<std::string>{"15/1/1/400/0"});
}

TEST_F(RepliesTicksTest, PeriodBarsOfAnotherCodeGoToItsOwnFile) {
  SetChartBars({Bar(100), Bar(300)});
  // A code that is not shown has no bars in memory, so the merge has to start from its file.
  dir_.Write("OneMin/CU2402.30", Bytes(std::vector{Bar(50)}));
  Reply(&HandlePeriodBarsReply, Bytes(std::vector{Bar(60)}), Request(ccPeriodBars, kOther, 900));
  EXPECT_EQ(Keys(ChartBars), (std::vector{100, 300}));
  EXPECT_EQ(Keys(RecordsFromBytes<TBarRecord>(dir_.Read("OneMin/CU2402.30"))), (std::vector{50, 60}));
  EXPECT_EQ(SeriesRequestState[kOther].Position, 60);
}

// --- 19: one-minute data --------------------------------------------------------------------

TEST_F(RepliesTicksTest, OneMinuteDataMergesItsDateIntoTheSiteFile) {
  int32_t date = 20240105;
  // The reply leads with its date as four raw bytes; the trades follow newest first, with two
  // stray bytes at the end.
  std::string reply(reinterpret_cast<const char*>(&date), 4);
  reply += Bytes(std::vector{Trade(301, 25), Trade(300, 10)}) + "xx";
  Reply(&HandleMinuteBarsReply, reply, Request(ccMinuteBars, kShown));
  EXPECT_EQ(RecordsFromBytes<TBarRecord>(dir_.Read("site1/OneMin/IF2401.Min")).size(), 2u);
  EXPECT_EQ(sink_.Announced(), std::vector<std::string>{"15/1/1/0/0"});

  sink_ = RecordingPageSink{};
  // Three bytes do not even hold the date, so the handler has to stop before reading it.
  Reply(&HandleMinuteBarsReply, "abc", Request(ccMinuteBars, kShown));
  EXPECT_TRUE(sink_.commands.empty());
}

// A trading day's minutes begin with the night that opened it, on the evening of the day
// before and, after midnight, on the calendar's next day: Tuesday's one-minute data keys its
// night on Monday's evening and Tuesday's early hours, after Monday's day session, which
// stays whole; the night counts the day's volume from 0. A second reply of the day puts its
// minutes in again, a later one added, and leaves every other day as it was.
TEST_F(RepliesTicksTest, OneMinuteDataKeysTheNightOnTheEveningBeforeItsTradingDay) {
  const auto key = [](int32_t date, int hour, int minute) {
    return static_cast<int32_t>(CompactTimeOf(date, TradeMinuteOfClock(hour, minute)));
  };
  // Monday's day session, and Wednesday's morning.
  dir_.Write("site1/OneMin/IF2401.Min", Bytes(std::vector{Bar(key(20261214, 9, 0)), Bar(key(20261214, 14, 59)),
                                                         Bar(key(20261216, 9, 0))}));
  auto reply = [](std::vector<TTickRecord> newestFirst) {
    // The trading day named by the site is Tuesday the 15th; which calendar day a minute falls on
    // follows from the minute.
    int32_t date = 20261215;
    return std::string(reinterpret_cast<const char*>(&date), 4) + Bytes(newestFirst);
  };
  Reply(&HandleMinuteBarsReply,
        reply({Trade(TradeMinuteOfClock(9, 1), 300), Trade(TradeMinuteOfClock(0, 30), 60),
               Trade(TradeMinuteOfClock(21, 0), 20)}),
        Request(ccMinuteBars, kShown));
  auto bars = RecordsFromBytes<TBarRecord>(dir_.Read("site1/OneMin/IF2401.Min"));
  EXPECT_EQ(Keys(bars), (std::vector{key(20261214, 9, 0), key(20261214, 14, 59), key(20261214, 21, 0),
                                     key(20261215, 0, 30), key(20261215, 9, 1), key(20261216, 9, 0)}));
  // The reply's running totals 20, 60 and 300 become 20, 40 and 240, each less the one before it.
  // The 5s are the stored bars of Monday and Wednesday, which do not change.
  EXPECT_EQ(test::Volumes(bars), (std::vector{5, 5, 20, 40, 240, 5}));

  Reply(&HandleMinuteBarsReply,
        reply({Trade(TradeMinuteOfClock(9, 2), 310), Trade(TradeMinuteOfClock(9, 1), 300),
               Trade(TradeMinuteOfClock(0, 30), 60), Trade(TradeMinuteOfClock(21, 0), 20)}),
        Request(ccMinuteBars, kShown));
  bars = RecordsFromBytes<TBarRecord>(dir_.Read("site1/OneMin/IF2401.Min"));
  // Only 9:02 is new. The three minutes sent twice appear once each, so the day's bars are
  // replaced and not added again.
  EXPECT_EQ(Keys(bars), (std::vector{key(20261214, 9, 0), key(20261214, 14, 59), key(20261214, 21, 0),
                                     key(20261215, 0, 30), key(20261215, 9, 1), key(20261215, 9, 2),
                                     key(20261216, 9, 0)}));
}

// --- 20: comparison series ------------------------------------------------------------------

TEST_F(RepliesTicksTest, ComparisonBlocksReachTheChartOnlyForTheShownCode) {
  CurrentPeriodKind = 5;
  // Position is -200 and Received 0. A comparison reply moves Position into Received, even for a
  // code whose bars are not drawn.
  SeriesRequestState[kOther] = {-200, 0, 0};
  Reply(&HandleComparisonReply, Bytes(std::vector{Bar(10), Bar(11)}), Request(ccComparisonData, kOther, 0, 1));
  EXPECT_EQ(ChartBarCount(), 0);
  EXPECT_EQ(SeriesRequestState[kOther].Received, -200);
  EXPECT_EQ(SeriesRequestState[kOther].Ready, 1);
  EXPECT_TRUE(sink_.commands.empty());

  // Account 1 is the length of the series in minutes, matching the chart; RangeEnd 8000 comes back
  // as the command's minute.
  Reply(&HandleComparisonReply, Bytes(std::vector{Bar(10), Bar(11)}),
        Request(ccComparisonData, kShown, 0, 1, -8000, 8000));
  EXPECT_EQ(Keys(ChartBars), (std::vector{10, 11}));
  EXPECT_EQ(sink_.Announced(), std::vector<std::string>{"15/1/1/8000/0"});
}

// A 1-minute series asked for just before F8 moved the chart to 3 minutes (or the other
// way) arrives after the chart asked for its own: it is not drawn, and the series state
// stays the new request's.
TEST_F(RepliesTicksTest, ShortSeriesOfTheOtherLengthLeaveTheChartAlone) {
  CurrentPeriodKind = 5;
  MinutePeriodN = 90;
  SeriesRequestState[kShown] = {-200, 0, 0};
  Reply(&HandleComparisonReply, Bytes(std::vector{Bar(10), Bar(11)}), Request(ccComparisonData, kShown, 0, 1));
  Reply(&HandleTradeDataReply, Bytes(std::vector{Trade(300, 10), Trade(301, 25)}),
        Request(ccTradeData, kShown, 0, kComparisonMarker));
  EXPECT_EQ(ChartBarCount(), 0);
  EXPECT_EQ(SeriesRequestState[kShown].Received, 0);
  // Had the late reply set Ready, the chart's own request would count as answered while its bars
  // are still on the way.
  EXPECT_EQ(SeriesRequestState[kShown].Ready, 0);
  EXPECT_TRUE(sink_.commands.empty());
  EXPECT_TRUE(sink_.minuteStreams.empty());

  // The chart's own series.
  Reply(&HandleComparisonReply, Bytes(std::vector{Bar(10), Bar(11)}), Request(ccComparisonData, kShown, 0, 3));
  EXPECT_GT(ChartBarCount(), 0);
  EXPECT_EQ(SeriesRequestState[kShown].Ready, 1);
  EXPECT_EQ(sink_.commands.size(), 1u);
}

TEST_F(RepliesTicksTest, NewDataModeComparisonShowsTheNewestBarsOfALongSeries) {
  NewDataViewMode = true;
  CurrentPeriodKind = 5;
  std::vector<TBarRecord> bars;
  // Keys rise from 1,000,000 to 1,015,999, so the last bar on the chart tells which end of the
  // series was dropped.
  for (int i = 0; i < 16'000; ++i) bars.push_back(Bar(1'000'000 + i));
  Reply(&HandleComparisonReply, Bytes(bars), Request(ccComparisonData, kShown, 0, 1, -120000, 120000));
  EXPECT_EQ(dir_.Read("site1/NewDataMode/IF2401.OneMin").size(), bars.size() * sizeof(TBarRecord));
  // The file keeps all 16,000 bars; the limit applies to the chart alone, and the oldest bars are
  // the ones left out.
  ASSERT_EQ(static_cast<size_t>(ChartBarCount()), kMaxChartBars);
  EXPECT_EQ(ChartBars.back().TimeKey, 1'000'000 + 15'999);

  // Another marker is not a comparison series in this mode; the request is answered all
  // the same, so the series may be asked for again.
  sink_ = RecordingPageSink{};
  SeriesRequestState[kShown].Ready = 0;
  Reply(&HandleComparisonReply, Bytes(std::vector{Bar(5)}), Request(ccComparisonData, kShown, 0, 8888));
  EXPECT_TRUE(sink_.commands.empty());
  EXPECT_EQ(dir_.Read("site1/NewDataMode/IF2401.OneMin").size(), bars.size() * sizeof(TBarRecord));
  EXPECT_EQ(SeriesRequestState[kShown].Ready, 1);
}

TEST_F(RepliesTicksTest, ComparisonDownloadModeBuildsTheComparisonFile) {
  settings_.NewDataDown = true;
  Reply(&HandleComparisonReply, Bytes(std::vector{Bar(10), Bar(11)}), Request(ccComparisonData, kOther, 0, 1));
  // The comparison series goes to a .Much file and the comparison trades to .Much1Min, both named
  // by the code's index.
  EXPECT_EQ(Keys(RecordsFromBytes<TBarRecord>(dir_.Read("MuchMarket/2.Much"))), (std::vector{10, 11}));
  EXPECT_TRUE(sink_.commands.empty());
}

// --- 60: price statistics -------------------------------------------------------------------

TEST_F(RepliesTicksTest, PriceStatisticsAreSavedForTheTradingDay) {
  Reply(&HandlePriceStatsReply, std::string(32, '\x07') + "part", Request(ccPriceStats, kOther));
  // Two records of 16 bytes are kept, and the four characters behind them are dropped.
  EXPECT_EQ(dir_.Read("site1/20240105/CU2402.prs"), std::string(32, '\x07'));
  EXPECT_EQ(sink_.Announced(), std::vector<std::string>{"15/1/2/0/0"});
}

// --- hostile request fields and replies --------------------------------------------------

TEST_F(RepliesTicksTest, HandlersSurviveHostileFieldsAndStayInTheirFolder) {
  const TReplyHandler handlers[] = {&HandleTickFileReply,   &HandleTradeDataReply,   &HandleMinuteTradeReply,
                                    &HandlePeriodBarsReply, &HandleMinuteBarsReply,  &HandleComparisonReply,
                                    &HandlePriceStatsReply, &HandleDayBarsReply,     &HandleMinuteKLinesReply};
  const int16_t types[] = {ccTickFile, ccTradeData, ccMinuteTradeData, ccPeriodBars, ccMinuteBars,
                           ccComparisonData, ccPriceStats, ccDayBars, ccMinuteKLines};
  // One index below the table, a valid one, the first one past its end and the smallest number
  // there is.
  const int32_t codes[] = {-1, kShown, kCodeSlots, INT32_MIN};
  const int32_t subArgs[] = {INT32_MIN, -1, 0, 2, 4, 5, 8, INT32_MAX};
  const int32_t accounts[] = {INT32_MIN, 1, 3, kTradeDataMarker, INT32_MAX};
  const int32_t ranges[][2] = {{0, 0}, {INT32_MIN, INT32_MAX}};
  std::string reply;
  // 85 bytes are two whole bars and five stray bytes. The pattern is fixed, so a failure can be
  // repeated.
  for (int i = 0; i < 85; ++i) reply.push_back(static_cast<char>(i * 37 + 11));
  const std::string tags[] = {std::string(8, '\0'), "TLA0812 ", "TLB0812 "};
  for (bool newDataMode : {false, true}) {
    for (int chartKind : {0, 4, 5}) {
      NewDataViewMode = newDataMode;
      CurrentPeriodKind = chartKind;
      for (size_t h = 0; h < std::size(handlers); ++h) {
        for (int32_t code : codes) {
          for (int32_t subArg : subArgs) {
            for (int32_t account : accounts) {
              for (const auto& range : ranges) {
                TTcpRequest r = Request(types[h], code, subArg, account, range[0], range[1]);
                // The index stays within the three tags: an odd account adds 1 and the shown code
                // adds 1, so account 3 with kShown gives 2, a B leg. An even account with another
                // code gives 0, the blank tag.
                std::memcpy(r.Tag, tags[static_cast<size_t>(account & 1) + (code == kShown ? 1 : 0)].data(), 8);
                // Three bytes are fewer than a record or the leading date, so each combination of
                // fields runs once without data and once with it: 34,560 replies in all.
                for (size_t size : {size_t{3}, reply.size()}) Reply(handlers[h], reply.substr(0, size), r);
              }
            }
          }
        }
      }
    }
  }
  // Getting here means that no handler crashed. The files they left must then have relative paths
  // without two dots in a row.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.Path())) {
    const std::string relative = std::filesystem::relative(entry.path(), dir_.Path()).generic_string();
    EXPECT_EQ(relative.find(".."), std::string::npos) << relative;
  }
}

}  // namespace
}  // namespace qerno::channel

// The tick list: open and close counts, the rows from a tick stream, from today's trade
// file and from live items, and what its count columns show.
#include "pagemodules/accept_list_graph.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pagemodules/module_switches.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/date_time.h"
#include "platform/market_clock.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/kline_records.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"
#include "quotechannel/store/volume_day.h"
#include "platform/clock.h"
#include "support/temp_folder.h"
#include "support/night_sessions.h"
#include "support/market_clock_for_test.h"

namespace qerno::pagemodules {
namespace {

constexpr int kCode = 3;

std::string Ticks(const std::vector<channel::TTickRecord>& records) {
  std::string bytes(records.size() * sizeof(channel::TTickRecord), '\0');
  std::memcpy(bytes.data(), records.data(), bytes.size());
  return bytes;
}

std::string Stream(const std::vector<channel::TMinuteRecord>& records) {
  std::string bytes(records.size() * sizeof(channel::TMinuteRecord), '\0');
  std::memcpy(bytes.data(), records.data(), bytes.size());
  return bytes;
}

channel::TTickRecord Tick(uint16_t minute, int32_t volume, int32_t oi = 0) {
  channel::TTickRecord r{};
  r.AxisMinute = minute;
  r.TickVolume = volume;
  r.TickOI = oi;
  r.TickLast = 4000;
  return r;
}

channel::TMinuteRecord StreamTick(int32_t volume, int32_t oi, uint16_t dosTime = 0x5000) {
  channel::TMinuteRecord r{};
  r.TickTime = dosTime;
  r.TotalVolume = volume;
  r.TickOpenInterest = oi;
  r.TickPrice = 4000;
  r.TickDirA = 2;
  r.TickDirB = 1;
  return r;
}

class AcceptListGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    channel::ResetSessionGlobals();
    ModuleSwitches() = {};
    channel::TCodeEntry& e = channel::CodeTable[kCode];
    std::snprintf(e.Name, sizeof e.Name, "沪深300");
    std::memcpy(e.Code, "IF0001", 6);
    e.Decimals = 1;
    e.Kind = 5;
    // The server's clock gives each live item its trading day.
    qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 16, 14, 0, 0, 0, 0});
    channel::ResetQuoteVolumeDays();
  }
  void TearDown() override {
    platform::SetClockForTest(std::function<platform::LocalDateTime()>());
    channel::ResetQuoteVolumeDays();
    channel::CodeTable[kCode] = {};
    channel::QuoteTable[kCode] = {};
    channel::ResetSessionGlobals();
    channel::DropPendingRequests();
  }
  // A list of 5 rows (a control 120 pixels high) of instrument 3.
  TAcceptListGraph& List() {
    list_.SetCodeIndex(kCode);
    list_.SetClientHeight(120);
    return list_;
  }
  // The instrument trades at night: its one break runs from the day's close to the night.
  static void GiveANight() {
    channel::TCodeEntry& e = channel::CodeTable[kCode];
    e.OpenMinute = channel::TradeMinuteOfClock(9, 0);
    e.BreakStartMinute = channel::TradeMinuteOfClock(15, 0);
    e.BreakEndMinute = channel::TradeMinuteOfClock(21, 0);
    e.CloseMinute = channel::TradeMinuteOfClock(1, 0);
  }
  std::vector<std::string> Volumes() const {
    std::vector<std::string> v;
    for (const auto& row : list_.Rows) v.push_back(row.Volume);
    return v;
  }

  qerno::test::TempFolder folder_;
  TAcceptListGraph list_;
};

TEST(OpenCloseCountsTest, SplitsTheVolumeByTheOpenInterestChange) {
  const struct {
    int64_t v, d;
    const char* open;
    const char* close;
  } cases[] = {{5, 3, "4", "1"}, {5, 7, "5", "0"}, {5, -7, "-", "-"}, {5, -3, "1", "4"}, {4, 0, "2", "2"}, {3, 1, "2", "1"}};
  for (const auto& c : cases) {
    const auto [open, close] = OpenCloseCounts(c.v, c.d);
    EXPECT_EQ(open, c.open) << c.v << " " << c.d;
    EXPECT_EQ(close, c.close) << c.v << " " << c.d;
  }
}

TEST(OpenCloseCountsTest, BothSidesDoublesAndOddVolumesShowTheVolume) {
  const struct {
    const char* volume;
    const char* open;
    const char* close;
    const char* shownOpen;
    const char* shownClose;
  } cases[] = {{"3", "2", "1", "3", "3"}, {"4", "3", "1", "6", "2"}, {"3", "-", "-", "3", "3"},
               {"3", "0", "3", "-", "6"}, {"3", "3", "0", "6", "-"}, {"4", "", "", "-", "-"}};
  for (const auto& c : cases) {
    TAcceptListRecord row;
    row.Volume = c.volume;
    row.Open = c.open;
    row.Close = c.close;
    const auto [open, close] = ShownCounts(row, true);
    EXPECT_EQ(open, c.shownOpen) << c.volume << " " << c.open << " " << c.close;
    EXPECT_EQ(close, c.shownClose) << c.volume << " " << c.open << " " << c.close;
  }
}

TEST(OpenCloseCountsTest, TradeHintsReadDashesAsNothing) {
  TAcceptListRecord row;
  row.Color = channel::kColorRed;
  row.Open = "3";
  row.Close = "1";
  EXPECT_EQ(TradeHintText(row), "多头开仓");
  row.Color = channel::kColorGreen;
  row.Open = row.Close = "-";
  EXPECT_EQ(TradeHintText(row), "空头换手");
  row.Color = channel::kColorWhite;
  row.Open = "";
  row.Close = "2";
  EXPECT_EQ(TradeHintText(row), "双方平仓");
}

TEST_F(AcceptListGraphTest, AShortTradeFileIsCountedFromZeroAndSkipsMinutesGoingBack) {
  folder_.Write("daily/IF0001.Acc", Ticks({Tick(600, 10), Tick(599, 14), Tick(601, 15)}));
  TAcceptListGraph& list = List();
  ASSERT_EQ(list.Rows.size(), 2u);
  EXPECT_EQ(list.Rows[0].Time, "15:00");
  EXPECT_EQ(list.Rows[0].Volume, "10");
  EXPECT_EQ(list.Rows[1].Time, "15:01");
  EXPECT_EQ(list.Rows[1].Volume, "5");
}

TEST_F(AcceptListGraphTest, ALongTradeFileListsEveryRecordAfterItsBase) {
  // Twenty ticks of 1..20 lots each (cumulative), a list of 5 rows: the window is the last
  // six records, the first of them the base, and each of the five after it is a row.
  std::vector<channel::TTickRecord> ticks;
  int32_t total = 0;
  for (int i = 1; i <= 20; ++i) ticks.push_back(Tick(static_cast<uint16_t>(600 + i), total += i));
  std::string bytes = Ticks(ticks);
  for (size_t tail : {size_t{0}, size_t{7}}) {
    // A partial record at the end is left out rather than shifting every read.
    folder_.Write("daily/IF0001.Acc", bytes + std::string(tail, '\x7f'));
    List();
    EXPECT_EQ(Volumes(), (std::vector<std::string>{"16", "17", "18", "19", "20"})) << tail;
  }
}

TEST_F(AcceptListGraphTest, AStreamTakesItsLastWholeRecordsCountedFromTheOneBefore) {
  std::vector<channel::TMinuteRecord> records;
  for (int i = 0; i < 10; ++i) records.push_back(StreamTick(100 + i * 3, 50 + i, static_cast<uint16_t>((10 << 11) | (i << 5) | 7)));
  records[8].TotalVolume = records[7].TotalVolume;  // no trade: no row
  std::string stream = Stream(records);
  TAcceptListGraph& list = List();
  list.LoadTicksFromStream(stream + "xyz");
  ASSERT_EQ(list.Rows.size(), 4u);  // records 5..9 after base 4, one without volume
  EXPECT_EQ(list.Rows[0].Time, "10:05:14");
  EXPECT_EQ(list.Rows[0].Volume, "3");
  EXPECT_EQ(list.Rows[0].OIChange, "1");
  EXPECT_EQ(list.Rows[0].Open, "2");
  EXPECT_EQ(list.Rows[0].Close, "1");
  EXPECT_EQ(list.Rows[0].Price, "400.0");
  EXPECT_EQ(list.Rows[0].Color, channel::kColorRed);
  EXPECT_EQ(list.Rows.back().Volume, "6");  // record 9 counted from record 8

  // Shorter than the window: the first record is the base only.
  list.LoadTicksFromStream(stream.substr(0, 3 * sizeof(channel::TMinuteRecord)));
  EXPECT_EQ(Volumes(), (std::vector<std::string>{"3", "3"}));
}

TEST_F(AcceptListGraphTest, AStreamAtTheNightsAuctionListsTheNightOnly) {
  // An instrument with a night, at Wednesday's night auction, which opens Thursday's
  // trading day. The reply reaches back a day: the finished day's last trades come first.
  GiveANight();
  const auto at = [](int day, int hour, int minute) {
    return platform::DateTimeToDos(platform::EncodeDateTime(2026, 12, day, hour, minute, 0, 0));
  };
  ASSERT_TRUE(channel::SetServerClock(platform::EncodeDateTime(2026, 12, 16, 21, 0, 30, 0)));
  std::vector<channel::TMinuteRecord> records = {
      StreamTick(0, 50100), StreamTick(44550, 50130), StreamTick(44558, 50131),  // Wednesday's day
      StreamTick(3, 50133), StreamTick(9, 50134)};                               // the night
  const uint32_t times[] = {at(16, 9, 0), at(16, 14, 58), at(16, 14, 59), at(16, 20, 59), at(16, 21, 0)};
  for (size_t i = 0; i < records.size(); ++i) records[i].TickTime = static_cast<int32_t>(times[i]);
  std::string stream = Stream(records);

  TAcceptListGraph& list = List();
  list.LoadTicksFromStream(stream);
  // The auction's trade counted from the day's start, its open interest from the day before's.
  ASSERT_EQ(list.Rows.size(), 2u);
  EXPECT_EQ(list.Rows[0].Time, "20:59:00");
  EXPECT_EQ(list.Rows[0].Volume, "3");
  EXPECT_EQ(list.Rows[0].OIChange, "2");
  EXPECT_EQ(list.Rows[1].Time, "21:00:00");
  EXPECT_EQ(list.Rows[1].Volume, "6");
  EXPECT_EQ(list.Day, 20261217);

  // More of the night than the list holds: the window's first record is its base, as in
  // the day.
  for (int i = 0; i < 8; ++i) {
    records.push_back(StreamTick(records.back().TotalVolume + 2, 50134));
    records.back().TickTime = static_cast<int32_t>(at(16, 21, 1 + i));
  }
  list.LoadTicksFromStream(Stream(records));
  EXPECT_EQ(Volumes(), (std::vector<std::string>{"2", "2", "2", "2", "2"}));
  channel::ResetServerClock();
}

TEST_F(AcceptListGraphTest, LiveItemsOfItsOwnInstrumentAddRowsAndAWaitingRowTakesItsOpenInterest) {
  TAcceptListGraph& list = List();
  list.Rows.clear();
  channel::TQuoteRecord& q = channel::QuoteTable[kCode];
  q.Volume = 100;
  q.OpenInterest = 0;
  q.Last = 4012;

  list.ApplyQuote({600, 7, channel::kFieldVolume, 500});  // another instrument
  list.ApplyQuote({600, kCode, channel::kFieldVolume, 100});  // no trade
  EXPECT_TRUE(list.Rows.empty());

  // The instrument's open interest is 0: the counts wait for the open-interest item.
  list.ApplyQuote({600, kCode, channel::kFieldVolume, 105});
  ASSERT_EQ(list.Rows.size(), 1u);
  EXPECT_EQ(list.Rows[0].Open, "-");
  EXPECT_EQ(list.Rows[0].Close, "-");
  EXPECT_TRUE(list.Pending);
  list.ApplyQuote({600, kCode, channel::kFieldOpenInterest, 3});
  ASSERT_EQ(list.Rows.size(), 1u);
  EXPECT_EQ(list.Rows[0].Volume, "5");
  EXPECT_EQ(list.Rows[0].Open, "4");
  EXPECT_EQ(list.Rows[0].Close, "1");
  EXPECT_EQ(list.Rows[0].Time, "15:00");
  EXPECT_EQ(list.Rows[0].Price, "401.2");

  // A change the volume can't hold shows dashes, never empty counts.
  q.Volume = 105;
  q.OpenInterest = 40;
  list.ApplyQuote({601, kCode, channel::kFieldVolume, 107});
  EXPECT_EQ(list.Rows.back().Open, "-");
  EXPECT_EQ(list.Rows.back().Close, "-");

  // Rows beyond the list's room go, oldest first; a list too short for two rows keeps one.
  for (int i = 0; i < 10; ++i) {
    q.Volume = 200 + i;
    list.ApplyQuote({602, kCode, channel::kFieldVolume, 201 + i});
  }
  EXPECT_EQ(list.Rows.size(), 5u);
  list.SetClientHeight(30);
  for (int i = 0; i < 3; ++i) {
    q.Volume = 300 + i;
    list.ApplyQuote({603, kCode, channel::kFieldVolume, 301 + i});
  }
  EXPECT_EQ(list.Rows.size(), 1u);
}

// A night opens the next trading day, whose total counts from 0 and may open with at
// least half the day's lots. The list knows the new count by the item's trading day beside
// the quote's, also when it was made after the day's last trade and never loaded a day: the
// night's first trade is all of its total, and a list of the finished day starts again.
TEST_F(AcceptListGraphTest, TheNightsFirstItemIsANewCountWhateverTheList) {
  qerno::test::GiveNightSessions(channel::CodeTable[kCode]);
  channel::TQuoteRecord& q = channel::QuoteTable[kCode];
  q.OpenInterest = 50;
  q.Last = 4012;
  for (const bool loaded : {false, true}) {
    SCOPED_TRACE(loaded ? "a list of the day's trades" : "a list made in the evening");
    // Wednesday: the quote list holds the day's 100 lots.
    qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 16, loaded ? 14 : 19, 0, 0, 0, 0});
    q.Volume = 100;
    channel::ResetQuoteVolumeDays();
    channel::SetQuoteVolumeDay(kCode, channel::TradingDayOfCode(kCode));
    TAcceptListGraph list;
    list.SetCodeIndex(kCode);
    list.SetClientHeight(120);
    if (loaded) {
      list.ApplyQuote({channel::TradeMinuteOfClock(14, 0), kCode, channel::kFieldVolume, 100});
      list.Rows.clear();
      list.ApplyQuote({channel::TradeMinuteOfClock(14, 59), kCode, channel::kFieldVolume, 104});
      ASSERT_EQ(list.Rows.size(), 1u);
      q.Volume = 104;
    }
    qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 16, 20, 59, 5, 0, 0});
    const TQuoteUpdateItem night{channel::TradeMinuteOfClock(20, 59), kCode, channel::kFieldVolume, 75};
    list.ApplyQuote(night);
    ASSERT_EQ(list.Rows.size(), 1u);
    EXPECT_EQ(list.Rows[0].Volume, "75");
    EXPECT_EQ(list.Rows[0].Time, "20:59");
    EXPECT_EQ(list.Day, 20261217);
  }
}

// The day's trades reach the list in a reply before their own live items reach the quote
// record (which still holds nothing of the day, as on a busy machine in a session's first
// minute): a trade the loaded records hold adds no row when its items come, and the next
// trade is counted from the last loaded record, neither from the record's older volume
// (the whole day's lots) nor against its older open interest. A reply made before the
// live trades since keeps them: none goes missing, none is listed twice.
TEST_F(AcceptListGraphTest, LoadedRecordsAndLiveTradesListEachTradeOnce) {
  using Trades = std::vector<std::pair<int32_t, int32_t>>;  // the day's volume, open interest
  const std::vector<std::pair<const char*, std::function<void(TAcceptListGraph&, const Trades&)>>> loaders = {
      {"tick reply",
       [](TAcceptListGraph& list, const Trades& trades) {
         std::vector<channel::TMinuteRecord> records;
         for (const auto& [volume, oi] : trades) records.push_back(StreamTick(volume, oi));
         list.LoadTicksFromStream(Stream(records));
       }},
      {"trade file",
       [this](TAcceptListGraph& list, const Trades& trades) {
         std::vector<channel::TTickRecord> records;
         for (const auto& [volume, oi] : trades) records.push_back(Tick(600, volume, oi));
         folder_.Write("daily/IF0001.Acc", Ticks(records));
         list.LoadTicksFromFile();
       }},
  };
  const Trades replied = {{10, 100}, {12, 101}, {15, 99}};
  // Later in the day than the file's trades (at 15:00): the file is today's.
  channel::CurrentTradeMinute = 601;
  for (const auto& [source, load] : loaders) {
    SCOPED_TRACE(source);
    channel::QuoteTable[kCode] = {};
    channel::TQuoteRecord& q = channel::QuoteTable[kCode];
    TAcceptListGraph& list = List();
    load(list, replied);
    const size_t loaded = list.Rows.size();
    ASSERT_GE(loaded, 2u);
    EXPECT_EQ(list.Rows.back().Volume, "3");
    // A trade's items as the site sends them, each taken by the quote record after the list.
    const auto trade = [&](int32_t volume, int32_t openInterest) {
      const TQuoteUpdateItem items[] = {{600, kCode, channel::kFieldLast, 4010},
                                        {600, kCode, channel::kFieldOpenInterest, openInterest},
                                        {600, kCode, channel::kFieldVolume, volume}};
      for (const TQuoteUpdateItem& item : items) {
        list.ApplyQuote(item);
        if (item.FieldId == channel::kFieldLast) q.Last = item.Value;
        if (item.FieldId == channel::kFieldOpenInterest) q.OpenInterest = item.Value;
        if (item.FieldId == channel::kFieldVolume) q.Volume = item.Value;
      }
    };
    trade(12, 101);
    trade(15, 99);
    EXPECT_EQ(list.Rows.size(), loaded) << "a trade listed twice";
    trade(17, 100);
    trade(18, 100);
    ASSERT_EQ(list.Rows.size(), loaded + 2);
    const TAcceptListRecord& next = list.Rows[loaded];
    EXPECT_EQ(next.Volume, "2");
    EXPECT_EQ(next.OIChange, "1");
    EXPECT_EQ(next.Open, "1");
    EXPECT_EQ(next.Close, "0");
    EXPECT_EQ(list.Rows.back().Volume, "1");
    EXPECT_EQ(list.Rows.back().OIChange, "0");

    // The same records again, made before the live trades: those stay after them.
    load(list, replied);
    EXPECT_EQ(Volumes().size(), loaded + 2);
    EXPECT_EQ(list.Rows[loaded].Volume, "2");
    EXPECT_EQ(list.Rows.back().Volume, "1");
    // Records that hold the first of them: it is theirs, the second stays, once each.
    Trades later = replied;
    later.emplace_back(17, 100);
    load(list, later);
    ASSERT_GE(list.Rows.size(), 2u);
    EXPECT_EQ(list.Rows[list.Rows.size() - 2].Volume, "2");
    EXPECT_EQ(list.Rows.back().Volume, "1");
    EXPECT_EQ(list.Rows.back().OIChange, "0");
    trade(20, 98);
    EXPECT_EQ(list.Rows.back().Volume, "2");
    EXPECT_EQ(list.Rows.back().OIChange, "-2");
  }
  channel::CurrentTradeMinute = 1439;
}

// A resize loads the list again from the day's trade file; while none has come (its reply
// not answered yet, or lost), the trades listed live stay, and the next counts on from them.
TEST_F(AcceptListGraphTest, LiveRowsStayWhenNoTradeFileHasCome) {
  channel::TQuoteRecord& q = channel::QuoteTable[kCode];
  q.Volume = 100;
  q.OpenInterest = 90;
  q.Last = 4010;
  TAcceptListGraph& list = List();
  for (const int32_t total : {103, 107}) {
    list.ApplyQuote({600, kCode, channel::kFieldVolume, total});
    q.Volume = total;
  }
  ASSERT_EQ(Volumes(), (std::vector<std::string>{"3", "4"}));
  list.SetClientHeight(140);
  EXPECT_EQ(Volumes(), (std::vector<std::string>{"3", "4"}));
  list.ApplyQuote({601, kCode, channel::kFieldVolume, 108});
  EXPECT_EQ(Volumes(), (std::vector<std::string>{"3", "4", "1"}));
}

// A trade file left from a day before (its last trade later in the trading day than now)
// is no reference for today's trades: they count from the quote record.
TEST_F(AcceptListGraphTest, ATradeFileOfADayBeforeIsNoReferenceForTodaysTrades) {
  folder_.Write("daily/IF0001.Acc", Ticks({Tick(600, 40000, 100), Tick(600, 40010, 101)}));
  channel::CurrentTradeMinute = 300;
  channel::TQuoteRecord& q = channel::QuoteTable[kCode];
  q.Volume = 5;
  q.OpenInterest = 90;
  q.Last = 4010;
  TAcceptListGraph& list = List();
  const size_t loaded = list.Rows.size();
  list.ApplyQuote({300, kCode, channel::kFieldVolume, 8});
  ASSERT_EQ(list.Rows.size(), loaded + 1);
  EXPECT_EQ(list.Rows.back().Volume, "3");
  channel::CurrentTradeMinute = 1439;
}

// The clock passes a night's auction while the finished day's last trades still come: they
// go on the finished day's list; the new day's starts with the auction, whose volume starts
// again, not with the finished day's whole volume.
TEST_F(AcceptListGraphTest, ATradeOfTheFinishedDayComingAfterTheAuctionIsNoNewDay) {
  GiveANight();
  channel::TQuoteRecord& q = channel::QuoteTable[kCode];
  q.OpenInterest = 50100;
  q.Last = 4010;
  TAcceptListGraph& list = List();
  list.Rows.clear();
  // As the store takes a trade's volume after the list: the total and the day it counts.
  const auto trade = [&](uint16_t minute, int32_t volume) {
    list.ApplyQuote({minute, kCode, channel::kFieldVolume, volume});
    q.Volume = volume;
    channel::NoteVolumeItemDay(kCode, channel::TradingDayOfItem(kCode, minute));
  };
  const uint16_t close = channel::TradeMinuteOfClock(14, 59);
  const uint16_t auction = channel::TradeMinuteOfClock(20, 59);
  ASSERT_TRUE(channel::SetServerClock(platform::EncodeDateTime(2026, 12, 16, 14, 59, 30, 0)));
  q.Volume = 44540;
  channel::ResetQuoteVolumeDays();
  channel::SetQuoteVolumeDay(kCode, channel::TradingDayOfCode(kCode));
  trade(close, 44550);
  EXPECT_EQ(list.Day, 20261216);
  ASSERT_TRUE(channel::SetServerClock(platform::EncodeDateTime(2026, 12, 16, 20, 59, 30, 0)));
  trade(close, 44558);
  EXPECT_EQ(list.Day, 20261216);
  ASSERT_EQ(list.Rows.size(), 2u);
  EXPECT_EQ(list.Rows.back().Volume, "8");
  trade(auction, 3);
  EXPECT_EQ(list.Day, 20261217);
  ASSERT_EQ(list.Rows.size(), 1u);
  EXPECT_EQ(list.Rows[0].Time, "20:59");
  EXPECT_EQ(list.Rows[0].Volume, "3");
  trade(auction, 6);
  EXPECT_EQ(Volumes(), (std::vector<std::string>{"3", "3"}));
  channel::ResetServerClock();
}

// The night's auction reaches the list after a whole quote of the new day that holds it
// already (a 2.0 service's list follows the record the trade changed): the list, which
// starts the new day with the auction, lists its lots all the same.
TEST_F(AcceptListGraphTest, TheAuctionIsListedAlsoWhenAWholeQuoteOfTheNewDayCameFirst) {
  GiveANight();
  channel::TQuoteRecord& q = channel::QuoteTable[kCode];
  q.OpenInterest = 50100;
  q.Last = 4010;
  q.PrevClose = 3990;
  q.PrevSettle = 3995;
  TAcceptListGraph& list = List();
  ASSERT_TRUE(channel::SetServerClock(platform::EncodeDateTime(2026, 12, 16, 14, 59, 30, 0)));
  q.Volume = 44540;
  channel::ResetQuoteVolumeDays();
  channel::SetQuoteVolumeDay(kCode, channel::TradingDayOfCode(kCode));
  list.ApplyQuote({channel::TradeMinuteOfClock(14, 59), kCode, channel::kFieldVolume, 44550});
  q.Volume = 44550;
  ASSERT_EQ(list.Day, 20261216);

  ASSERT_TRUE(channel::SetServerClock(platform::EncodeDateTime(2026, 12, 16, 20, 59, 5, 0)));
  // The new day's record: the finished day's close and settlement are its marks.
  channel::TQuoteRecord night = q;
  night.CodeIndex = kCode;
  night.Volume = 20;
  night.OpenInterest = 50102;
  night.PrevClose = 4010;
  night.PrevSettle = 4005;
  channel::TakeWholeQuote(night);
  ASSERT_EQ(channel::QuoteVolumeDay(kCode), 20261217);
  list.ApplyQuote({channel::TradeMinuteOfClock(20, 59), kCode, channel::kFieldVolume, 20});
  ASSERT_EQ(list.Rows.size(), 1u) << "no row of the auction";
  EXPECT_EQ(list.Rows[0].Time, "20:59");
  EXPECT_EQ(list.Rows[0].Volume, "20");
  EXPECT_EQ(list.Day, 20261217);
  channel::ResetServerClock();
}

TEST_F(AcceptListGraphTest, ALiveItemOfNoMinuteOfTheDayAddsNoRow) {
  TAcceptListGraph& list = List();
  list.Rows.clear();
  channel::TQuoteRecord& q = channel::QuoteTable[kCode];
  q.Volume = 100;
  q.OpenInterest = 50;
  q.Last = 4012;
  for (const uint16_t minute : {uint16_t{1440}, uint16_t{60000}, uint16_t{65535}}) {
    list.ApplyQuote({minute, kCode, channel::kFieldVolume, 105});
    EXPECT_TRUE(list.Rows.empty()) << minute;
  }
  list.ApplyQuote({1439, kCode, channel::kFieldVolume, 105});
  ASSERT_EQ(list.Rows.size(), 1u);
  EXPECT_EQ(list.Rows[0].Time, "04:59");
}

// The ticks asked for reach a day back from the server's clock, not from the PC's (here a
// day and a half behind it).
TEST_F(AcceptListGraphTest, AskForItsTicksOnANewModeSiteWhileLoggedIn) {
  channel::SessionId = 1;
  channel::NewMode = true;
  platform::SetMonotonicForTest([] { return int64_t{0}; });
  const platform::TDateTime server = platform::EncodeDateTime(2026, 12, 16, 21, 0, 30, 0);
  platform::SetClockForTest(platform::ToLocalDateTime(server - 1.5));
  ASSERT_TRUE(channel::SetServerClock(server));
  list_.SetCodeIndex(kCode);
  channel::ResetServerClock();
  platform::SetMonotonicForTest(nullptr);
  platform::SetClockForTest(std::function<platform::LocalDateTime()>());
  ASSERT_EQ(channel::PendingRequests.size(), 1u);
  const channel::TTcpRequest& r = channel::PendingRequests.front().Request;
  EXPECT_EQ(r.Type, 14);
  EXPECT_EQ(r.Code, kCode);
  EXPECT_EQ(r.RangeStart, static_cast<int32_t>(platform::DateTimeToDos(server - 1.0)));
  EXPECT_EQ(r.RangeEnd, TAcceptListGraph::kUnsizedRows + 1);
  // A code outside the tables asks for nothing.
  list_.SetCodeIndex(20000);
  EXPECT_EQ(channel::PendingRequests.size(), 1u);
}

TEST_F(AcceptListGraphTest, DoubleAndRightClicksToggleTheTitleAndTheHints) {
  TAcceptListGraph& list = List();
  list.SetShowName(false);
  EXPECT_FALSE(list.Layout.Settings.ReadBool("ShowName", true));
  list.ToggleTradeHintMode();
  EXPECT_TRUE(list.TradeHintMode);
  ModuleSwitches().NoShowReportHint = true;
  list.ToggleTradeHintMode();
  EXPECT_TRUE(list.TradeHintMode);
}

}  // namespace
}  // namespace qerno::pagemodules

#include <gtest/gtest.h>

#include <cmath>

#include "dispatcher_fixture.h"
#include "platform/market_clock.h"
#include "platform/text_codec.h"
#include "quotechannel/store/composite.h"
#include "quotechannel/store/kline_records.h"
#include "quotechannel/store/trading_day.h"

namespace qerno::mainwin {
namespace {

using test::Datagram;
using test::SentRequest;

Datagram QuoteBatch(uint16_t tag, int32_t sequence, uint16_t command = 1) {
  Datagram d(command, 7, 0);
  d.Put(tag).Put(sequence);
  return d;
}

class LiveBatchesTest : public test::DispatcherFixture {
 protected:
  std::vector<std::string> log_;
  // Every module and neighbour writes what it saw, and the last price in the record
  // at that moment, into one log.
  void WatchTheRoad(int code) {
    chart_->OnCommand = [this, code](TPageModule&, int cmd, const TQuoteUpdateItem& item) {
      log_.push_back("chart " + std::to_string(cmd) + " f" + std::to_string(item.FieldId) + " last=" +
                     std::to_string(channel::QuoteTable[code].Last));
    };
    grid_->OnCommand = [this, code](TPageModule&, int cmd, const TQuoteUpdateItem& item) {
      log_.push_back("grid " + std::to_string(cmd) + " f" + std::to_string(item.FieldId) + " last=" +
                     std::to_string(channel::QuoteTable[code].Last));
    };
  }
};

TEST_F(LiveBatchesTest, EachItemIsAnnouncedStoredAnnouncedAndFedInOrder) {
  DefineCode(5, "cu2501", platform::Utf8ToGbk("沪铜").c_str());
  WatchTheRoad(5);
  struct Order : TOrderEntry {
    explicit Order(std::vector<std::string>& l) : log(l) {}
    bool IsShown() const override { return true; }
    void SetCodeAndPrices(int, int, const std::string&, const std::string&, const std::string&,
                          const std::string&) override {}
    void UpdateFromQuote(const TQuoteUpdateItem&) override { log.push_back("order"); }
    std::vector<std::string>& log;
  } order(log_);
  dispatcher_.SetOrderEntry(&order);
  view_.voiceShown = true;

  Deliver(QuoteBatch(3, 1).Item(300, 5, 20, 7000));
  const std::vector<std::string> expected = {
      "chart 11 f20 last=0",  // before the store
      "grid 12 f1 last=0",    // derived open, high and low: before the store too
      "grid 12 f4 last=0",
      "grid 12 f20 last=7000",  // after the store
      "order",
  };
  EXPECT_EQ(log_, expected);
  EXPECT_EQ(view_.voiceItems.size(), 1u);
  EXPECT_EQ(view_.tradeItems.size(), 1u);
  EXPECT_EQ(int32_t{channel::QuoteTable[5].Last}, 7000);
  EXPECT_EQ(view_.statusTexts.back(), "沪铜:7000");
  EXPECT_EQ(view_.clockUpdates, 1);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0], (SentRequest{1, 0, 31}));  // tag * 10 + sequence
  EXPECT_EQ(dispatcher_.LastBatchSequence, 1);
}

TEST_F(LiveBatchesTest, DerivedHighAndLowOnlyForKindsAboveTen) {
  DefineCode(5, "a", "a", 11);
  DefineCode(6, "b", "b", 1);
  for (int code : {5, 6}) {
    channel::QuoteTable[code].Open = 100;
    channel::QuoteTable[code].High = 100;
    channel::QuoteTable[code].Low = 90;
  }
  std::vector<int> fields;
  grid_->OnCommand = [&](TPageModule&, int, const TQuoteUpdateItem& item) { fields.push_back(item.FieldId); };
  dispatcher_.DeriveOpenHighLow({300, 5, 20, 120});
  EXPECT_EQ(fields, (std::vector<int>{3}));
  fields.clear();
  dispatcher_.DeriveOpenHighLow({300, 5, 20, 80});
  EXPECT_EQ(fields, (std::vector<int>{4}));
  fields.clear();
  dispatcher_.DeriveOpenHighLow({300, 6, 20, 120});
  dispatcher_.DeriveOpenHighLow({300, 6, 20, 80});
  EXPECT_TRUE(fields.empty());
  // A last price of 0 on an empty record still announces the open, with 0.
  dispatcher_.DeriveOpenHighLow({300, 7, 20, 0});
  EXPECT_EQ(fields, (std::vector<int>{1, 4}));
}

TEST_F(LiveBatchesTest, SequenceGoingBackIsReported) {
  Deliver(QuoteBatch(0, 7).Item(300, 5, 17, 1));
  EXPECT_TRUE(std::none_of(view_.statusTexts.begin(), view_.statusTexts.end(),
                           [](const std::string& s) { return s.rfind("丢包", 0) == 0; }));
  Deliver(QuoteBatch(0, 5).Item(300, 5, 17, 2));
  EXPECT_EQ(view_.statusTexts.back(), "丢包-2");
  Deliver(QuoteBatch(0, 12).Item(300, 5, 17, 3));
  EXPECT_EQ(view_.statusTexts.back(), "丢包-2");  // a gap forward is not reported
  // Far apart sequences don't overflow the difference.
  dispatcher_.LastBatchSequence = INT32_MAX;
  Deliver(QuoteBatch(0, INT32_MIN).Item(300, 5, 17, 4));
  EXPECT_EQ(view_.statusTexts.back(), "丢包-4294967295");
}

TEST_F(LiveBatchesTest, AReplayedBatchIsAcknowledgedButNeverCountedTwice) {
  const Datagram batch = QuoteBatch(2, 40).Item(300, 5, 17, 100);
  Deliver(batch);
  EXPECT_EQ(int32_t{channel::QuoteTable[5].Volume}, 100);
  const auto lastVolume = channel::QuoteTable[5].LastVolume;
  Deliver(batch);
  EXPECT_EQ(int32_t{channel::QuoteTable[5].Volume}, 100);
  EXPECT_EQ(channel::QuoteTable[5].LastVolume, lastVolume);
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[1], (SentRequest{1, 0, 60}));
  // A new session may use the sequence again, also one that a site, restarted, gave the
  // number of the session before: its first batch is no replay, and no loss is reported.
  channel::OpenSession(channel::SessionId);
  Deliver(QuoteBatch(2, 40).Item(300, 5, 17, 150));
  EXPECT_EQ(int32_t{channel::QuoteTable[5].Volume}, 150);
  channel::OpenSession(8);
  Deliver(QuoteBatch(2, 1).Item(300, 5, 17, 160));
  EXPECT_EQ(int32_t{channel::QuoteTable[5].Volume}, 160);
  EXPECT_TRUE(std::none_of(view_.statusTexts.begin(), view_.statusTexts.end(),
                           [](const std::string& s) { return s.rfind("丢包", 0) == 0; }));
}

TEST_F(LiveBatchesTest, AcknowledgementWrapsLikeTheWireField) {
  Deliver(QuoteBatch(65535, INT32_MAX).Item(300, 5, 17, 1));
  ASSERT_EQ(sent_.size(), 1u);
  const int64_t full = int64_t{65535} * 10 + INT32_MAX;
  EXPECT_EQ(sent_[0].param, static_cast<int32_t>(static_cast<uint32_t>(full)));
}

TEST_F(LiveBatchesTest, BatchesThatAreNoBatchesAreDropped) {
  Deliver(QuoteBatch(0, 1));  // no items
  Deliver(Datagram(1, 7, 0).Put(uint16_t{0}).Put(uint16_t{1}));  // cut header
  Datagram timed = QuoteBatch(0, 2, 111);
  timed.Put(std::nan("")).Put(uint16_t{5}).Put(uint16_t{17}).Put(int32_t{9});
  Deliver(timed);
  Datagram huge = QuoteBatch(0, 3, 111);
  huge.Put(1e300).Put(uint16_t{5}).Put(uint16_t{17}).Put(int32_t{9});
  Deliver(huge);
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(int32_t{channel::QuoteTable[5].Volume}, 0);
  EXPECT_EQ(dispatcher_.LastBatchSequence, 0);

  channel::SessionId = 0;  // no session: nothing at all
  Deliver(QuoteBatch(0, 4).Item(300, 5, 17, 9));
  EXPECT_TRUE(sent_.empty());
  EXPECT_TRUE(view_.statusTexts.empty());
}

TEST_F(LiveBatchesTest, ATrailingPartItemIsNotRead) {
  Datagram d = QuoteBatch(0, 1).Item(300, 5, 17, 10);
  d.Put(uint16_t{300}).Put(uint16_t{6}).Put(uint16_t{17});  // 6 of 10 bytes
  Deliver(d);
  EXPECT_EQ(int32_t{channel::QuoteTable[5].Volume}, 10);
  EXPECT_EQ(int32_t{channel::QuoteTable[6].Volume}, 0);
  EXPECT_EQ(sent_.size(), 1u);
}

TEST_F(LiveBatchesTest, TimedBatchesTakeTheirMinuteFromTheBatchTime) {
  std::vector<int> minutes;
  grid_->OnCommand = [&](TPageModule&, int, const TQuoteUpdateItem& item) { minutes.push_back(item.Minute); };
  Datagram d = QuoteBatch(1, 1, 111);
  d.Put(46001.0 + 9.5 / 24);  // 09:30 -> minute 270
  d.Put(uint16_t{5}).Put(uint16_t{17}).Put(int32_t{9});
  d.Put(uint16_t{5}).Put(uint16_t{19}).Put(int32_t{3});
  Deliver(d);
  EXPECT_EQ(minutes, (std::vector<int>{270, 270}));
  EXPECT_EQ(sent_.back(), (SentRequest{111, 0, 11}));
}

TEST_F(LiveBatchesTest, FieldAndCodeChecks) {
  subscribed_ = {2000};
  DefineCode(5, "a", "\xc3\xfb");  // a GBK name
  Datagram d = QuoteBatch(0, 1);
  d.Item(300, 5, 20, 700);     // sets the status text
  d.Item(300, 5, 0, 1);        // no such field
  d.Item(300, 5, 73, 1);       // no such field
  d.Item(300, 5, 72, 1);       // the highest field id
  d.Item(300, 1500, 20, 1);    // not subscribed
  d.Item(300, 2000, 17, 44);   // subscribed
  d.Item(300, 60000, 20, 1);   // outside the code table
  d.Item(300, 0, 17, 1);       // slot 0 holds no instrument: never updated
  d.Item(300, 0, 17, 2);       // nor by a later item
  Deliver(d);
  EXPECT_NE(std::find(view_.statusTexts.begin(), view_.statusTexts.end(), "收到行情0"), view_.statusTexts.end());
  EXPECT_NE(std::find(view_.statusTexts.begin(), view_.statusTexts.end(), "收到行情73"), view_.statusTexts.end());
  EXPECT_EQ(int32_t{channel::QuoteTable[1500].Last}, 0);
  EXPECT_EQ(channel::CodeTable[1500].Name[0], '\0');
  EXPECT_EQ(int32_t{channel::QuoteTable[2000].Volume}, 44);
  EXPECT_STREQ(channel::CodeTable[2000].Name, "2000");  // a nameless slot is named by its index
  EXPECT_EQ(int32_t{channel::QuoteTable[0].Volume}, 0);
  EXPECT_EQ(view_.statusTexts.back(), platform::GbkToUtf8("\xc3\xfb") + ":700");

  // Where a code table places an instrument in slot 0 (a 2.0 service's map may), its items
  // are live like any other.
  DefineCode(0, "cu2701", "cu");
  Deliver(QuoteBatch(0, 2).Item(300, 0, 17, 9));
  EXPECT_EQ(int32_t{channel::QuoteTable[0].Volume}, 9);
}

TEST_F(LiveBatchesTest, MinutesFollowTheItemsWithinTheDay) {
  std::vector<int> minutes;
  grid_->OnCommand = [&](TPageModule&, int, const TQuoteUpdateItem& item) { minutes.push_back(item.Minute); };
  channel::CurrentTradeMinute = 300;
  Deliver(QuoteBatch(0, 1).Item(305, 5, 17, 1));
  EXPECT_EQ(channel::CurrentTradeMinute, 305);
  Deliver(QuoteBatch(0, 2).Item(500, 5, 17, 2));  // neither near nor near the clock (300)
  EXPECT_EQ(channel::CurrentTradeMinute, 305);
  Deliver(QuoteBatch(0, 3).Item(65535, 5, 17, 3));  // minute -1 of the day
  EXPECT_EQ(channel::CurrentTradeMinute, 305);
  EXPECT_EQ(minutes.back(), 1440);
  channel::CurrentTradeMinute = 1435;
  Deliver(QuoteBatch(0, 4).Item(1440, 5, 17, 4));  // near, but not a minute of the day
  EXPECT_EQ(channel::CurrentTradeMinute, 1435);
}

// The check of an item's minute is made again when the trading minute moved within the
// batch (here a module moves it), even for a minute refused before.
TEST_F(LiveBatchesTest, AMinuteRefusedWithinABatchIsCheckedAgainOnceTheTradingMinuteMoved) {
  channel::CurrentTradeMinute = 305;
  int calls = 0;
  grid_->OnCommand = [&](TPageModule&, int, const TQuoteUpdateItem&) {
    if (++calls == 2) channel::CurrentTradeMinute = 495;  // after the second item
  };
  Deliver(QuoteBatch(0, 1).Item(500, 5, 17, 1).Item(500, 6, 17, 1).Item(500, 7, 17, 1));
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(channel::CurrentTradeMinute, 500);
}

TEST_F(LiveBatchesTest, ASessionEndedDuringTheBatchLogsOut) {
  grid_->OnCommand = [](TPageModule&, int, const TQuoteUpdateItem&) { channel::SessionId = 0; };
  Deliver(QuoteBatch(0, 1).Item(300, 5, 17, 1));
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0], (SentRequest{10000, 0, 0}));
  EXPECT_EQ(login_.LastStatus(), "未登记");
}

class IntradayTest : public LiveBatchesTest {
 protected:
  void SetUp() override {
    LiveBatchesTest::SetUp();
    pages_.ShowPage("当日走势");
    channel::CurrentCodeIndex = 5;
    DefineCode(5, "a", "a");
    channel::CodeTable[5].OpenMinute = 0;
  }
};

TEST_F(IntradayTest, TheMinuteOfNowIsWrittenAndGapsCarryTheLastTrade) {
  channel::CurrentTradeMinute = 250;
  Deliver(QuoteBatch(0, 1).Item(250, 5, 17, 10).Item(250, 5, 20, 500));
  const int a = channel::TradeMinuteToAxis(5, 250);
  EXPECT_EQ(int32_t{channel::IntradayMinutes[a].TickVolume}, 10);
  channel::CurrentTradeMinute = 254;
  Deliver(QuoteBatch(0, 2).Item(254, 5, 17, 30));
  const int b = channel::TradeMinuteToAxis(5, 254);
  EXPECT_EQ(int32_t{channel::IntradayMinutes[b].TickVolume}, 30);
  for (int k = a + 1; k < b; ++k) {
    EXPECT_EQ(int32_t{channel::IntradayMinutes[k].TickVolume}, 10) << k;
    EXPECT_EQ(int32_t{channel::IntradayMinutes[k].TickLast}, 500) << k;
  }
  // Another instrument leaves the array alone.
  Deliver(QuoteBatch(0, 3).Item(254, 6, 17, 99));
  EXPECT_EQ(int32_t{channel::IntradayMinutes[b].TickVolume}, 30);
}

TEST_F(IntradayTest, TheStreamTakesTradesAndTheFirstItemOfAnEmptyStream) {
  channel::MinuteStreamReady = true;
  Deliver(QuoteBatch(0, 1).Item(300, 5, 20, 500));
  EXPECT_EQ(channel::MinuteDataStream.size(), 20u);  // an empty stream: the first item appends
  Deliver(QuoteBatch(0, 2).Item(300, 5, 20, 501));  // same volume: no new record
  EXPECT_EQ(channel::MinuteDataStream.size(), 20u);
  Deliver(QuoteBatch(0, 3).Item(300, 5, 17, 7));
  EXPECT_EQ(channel::MinuteDataStream.size(), 40u);
}

// The stream keeps the site's scale of minutes: an afternoon trade (13:45, trading minute
// 525) joins the day's records under its trading minute, as the site's own records are,
// while the minute table files it under the chart's axis, the midday break left out. A
// record under its axis minute would read as 11:45 on the tick chart.
TEST_F(IntradayTest, StreamRecordsKeepTheTradingMinuteAcrossTheBreak) {
  auto& entry = channel::CodeTable[5];
  entry.OpenMinute = 240;
  entry.BreakStartMinute = 390;
  entry.BreakEndMinute = 510;
  entry.CloseMinute = 600;
  channel::CurrentTradeMinute = 525;
  channel::MinuteStreamReady = true;
  Deliver(QuoteBatch(0, 1).Item(525, 5, 20, 500).Item(525, 5, 17, 9));
  ASSERT_EQ(channel::MinuteDataStream.size(), 40u);
  for (const auto& r : channel::RecordsFromBytes<channel::TTickRecord>(channel::MinuteDataStream)) {
    EXPECT_EQ(int{r.AxisMinute}, 525);
  }
  EXPECT_EQ(int32_t{channel::IntradayMinutes[525 - 120].TickVolume}, 9);
  EXPECT_EQ(int{channel::IntradayMinutes[525 - 120].AxisMinute}, 525 - 120);
}

// A page left open moves to the new trading day with the first item of it, the auction's at
// 20:59, even while the server's clock still reads the second before: never the finished
// day against the new day's reference.
TEST_F(IntradayTest, ThePageMovesToTheNewDayWithItsFirstItem) {
  auto& entry = channel::CodeTable[5];
  entry.OpenMinute = channel::TradeMinuteOfClock(9, 0);
  entry.BreakStartMinute = channel::TradeMinuteOfClock(15, 0);
  entry.BreakEndMinute = channel::TradeMinuteOfClock(21, 0);
  entry.CloseMinute = channel::TradeMinuteOfClock(1, 0);
  platform::SetMonotonicForTest([] { return int64_t{0}; });
  ASSERT_TRUE(channel::SetServerClock(platform::EncodeDateTime(2026, 12, 16, 20, 58, 59, 500)));
  channel::CurrentTradeMinute = channel::TradeMinuteOfClock(20, 58);
  channel::IntradayDay = 20261216;
  const int closeAxis = channel::TradeMinuteToAxis(5, channel::TradeMinuteOfClock(14, 59));
  channel::IntradayMinutes[static_cast<size_t>(closeAxis)].TickVolume = 44550;
  const uint16_t auction = channel::TradeMinuteOfClock(20, 59);
  Deliver(QuoteBatch(0, 1).Item(auction, 5, 20, 71670).Item(auction, 5, 17, 22));
  EXPECT_EQ(channel::IntradayDay, 20261217);
  EXPECT_EQ(int32_t{channel::IntradayMinutes[static_cast<size_t>(closeAxis)].TickVolume}, 0);
  const int auctionAxis = channel::TradeMinuteToAxis(5, auction);
  EXPECT_EQ(int32_t{channel::IntradayMinutes[static_cast<size_t>(auctionAxis)].TickVolume}, 22);
  channel::IntradayDay = 0;
  channel::ResetServerClock();
  platform::SetMonotonicForTest(nullptr);
}

TEST_F(IntradayTest, BidModeAppendsOnBidItemsOnly) {
  channel::MinuteStreamReady = true;
  dispatcher_.TickPriceMode = 1;
  Deliver(QuoteBatch(0, 1).Item(300, 5, 20, 500));
  const size_t start = channel::MinuteDataStream.size();
  Deliver(QuoteBatch(0, 2).Item(300, 5, 6, 520).Item(300, 5, 17, 9));
  EXPECT_EQ(channel::MinuteDataStream.size(), start);  // ask and volume items: never
  Deliver(QuoteBatch(0, 3).Item(300, 5, 5, 490));
  EXPECT_EQ(channel::MinuteDataStream.size(), start + 20);
}

TEST_F(LiveBatchesTest, CompositesFollowTheirLegs) {
  channel::TL_Show = true;
  DefineCode(5, "a", "a");
  DefineCode(6, "b", "b");
  auto& def = channel::CompositeCodes[0];
  def.LegA = 5;
  def.LegB = 6;
  std::strcpy(def.Expression, "A-B");
  auto& bad = channel::CompositeCodes[1];  // legs outside the tables: undefined
  bad.LegA = 5;
  bad.LegB = 70000;
  std::strcpy(bad.Expression, "A-B");
  channel::CodeTable[812].Kind = channel::kCompositeKind;
  channel::CodeTable[813].Kind = channel::kCompositeKind;
  channel::ResetCompositeDecimals();

  std::vector<TQuoteUpdateItem> seen;
  grid_->OnCommand = [&](TPageModule&, int cmd, const TQuoteUpdateItem& item) {
    if (item.CodeIndex >= 812) seen.push_back(item);
  };
  Deliver(QuoteBatch(0, 1).Item(300, 5, 20, 900).Item(300, 6, 20, 300));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(int{seen.back().CodeIndex}, 812);
  EXPECT_EQ(int32_t{seen.back().Value}, 600);
  EXPECT_EQ(int32_t{channel::QuoteTable[812].Last}, 600);
  for (const auto& item : seen) EXPECT_NE(int{item.CodeIndex}, 813);

  // An ask-volume item is announced with 0 and not stored.
  seen.clear();
  channel::QuoteTable[812].AskVolume1 = 77;
  Deliver(QuoteBatch(0, 2).Item(300, 5, 8, 5));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(int{seen[0].FieldId}, 8);
  EXPECT_EQ(int32_t{seen[0].Value}, 0);
  EXPECT_EQ(int32_t{channel::QuoteTable[812].AskVolume1}, 77);

  // The site's own items for composite slots are not taken while composites are computed.
  Deliver(QuoteBatch(0, 3).Item(300, 812, 20, 1));
  EXPECT_EQ(int32_t{channel::QuoteTable[812].Last}, 600);

  channel::QuoteTable[812] = {};
  channel::QuoteTable[5].Volume = 4;
  channel::QuoteTable[6].Volume = 5;
  dispatcher_.RecomputeComposites();
  EXPECT_EQ(int32_t{channel::QuoteTable[812].Last}, 600);
  EXPECT_EQ(int32_t{channel::QuoteTable[812].PrevClose}, 600);
  EXPECT_EQ(int32_t{channel::QuoteTable[812].PrevSettle}, 600);
  EXPECT_EQ(int32_t{channel::QuoteTable[812].Volume}, 9);
  EXPECT_EQ(int32_t{channel::QuoteTable[812].BidPrice1}, 0);  // the legs have no bids
  EXPECT_EQ(int32_t{channel::QuoteTable[813].Last}, 0);
}

}  // namespace
}  // namespace qerno::mainwin

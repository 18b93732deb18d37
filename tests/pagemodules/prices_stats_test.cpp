// The trade statistics: the request it sends, the statistics file it reads, the live
// volume it adds and the sums its painting draws; and the simple label's lock.
#include "pagemodules/prices_stats.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "pagemodules/simple_label.h"
#include "platform/app_paths.h"
#include "platform/date_time.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/apply_update.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"
#include "quotechannel/store/volume_day.h"
#include "support/temp_folder.h"
#include "support/night_sessions.h"

namespace qerno::pagemodules {
namespace {

constexpr int kCode = 16;

std::string Records(const std::vector<TPriceStatRecord>& records) {
  std::string bytes(records.size() * sizeof(TPriceStatRecord), '\0');
  std::memcpy(bytes.data(), records.data(), bytes.size());
  return bytes;
}

class PricesStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    channel::ResetSessionGlobals();
    channel::CurrentSiteName = "模拟站点";
    channel::TradingDateNumber = 20261211;
    // The statistics are filed under the instrument's trading day on the server's clock.
    channel::SetServerClock(platform::EncodeDate(2026, 12, 11) + platform::EncodeTime(10, 0, 0, 0));
    channel::TCodeEntry& e = channel::CodeTable[kCode];
    std::snprintf(e.Name, sizeof e.Name, "螺纹");
    std::memcpy(e.Code, "RB0001", 6);
  }
  void TearDown() override {
    channel::CodeTable[kCode] = {};
    channel::QuoteTable[kCode] = {};
    channel::ResetSessionGlobals();
    channel::DropPendingRequests();
  }
  void WriteStats(const std::string& bytes) { folder_.Write("模拟站点/20261211/RB0001.prs", bytes); }
  // The instrument's quote at 4,000, its bid and its ask a tick either side.
  static channel::TQuoteRecord& QuoteAt4000() {
    channel::TQuoteRecord& q = channel::QuoteTable[kCode];
    q.Last = 4000;
    q.BidPrice1 = 3999;
    q.AskPrice1 = 4001;
    return q;
  }

  qerno::test::TempFolder folder_;
};

TEST_F(PricesStatsTest, AsksForTheStatisticsOfACheckedCodeOnly) {
  channel::SessionId = 1;
  TPricesStats stats;
  stats.SetCodeIndex(-5);
  stats.SetCodeIndex(70000);
  EXPECT_TRUE(channel::PendingRequests.empty());

  stats.SetCodeIndex(kCode);
  ASSERT_EQ(channel::PendingRequests.size(), 1u);
  channel::TTcpRequest r = channel::PendingRequests.back().Request;
  EXPECT_EQ(r.Type, 60);
  EXPECT_EQ(r.Account, kCode);
  EXPECT_EQ(r.Code, kCode);
  EXPECT_EQ(r.SubArg, 0);
  EXPECT_EQ(r.RangeEnd, 0);

  const channel::TTcpRequest p20 = PriceStatsRequest(kCode, true);
  EXPECT_EQ(p20.Type, 15);
  EXPECT_EQ(p20.Account, 60606060);
  EXPECT_EQ(std::string(p20.Tag, 8), "60606060");
  EXPECT_EQ(p20.Code, kCode);

  // Logged out it still takes the instrument; it asks once logged in (a double click).
  channel::SessionId = 0;
  stats.SetCodeIndex(3);
  EXPECT_EQ(stats.CodeIndex(), 3);
  EXPECT_EQ(channel::PendingRequests.size(), 1u);
  channel::SessionId = 1;
  stats.PageCommand(mainwin::pcCodeChange, {0, 3, 0, 0});
  ASSERT_EQ(channel::PendingRequests.size(), 2u);
  EXPECT_EQ(channel::PendingRequests.back().Request.Code, 3);
}

TEST_F(PricesStatsTest, ReadsWholeStatisticsFilesHighestPriceFirst) {
  TPricesStats stats;
  stats.SetCodeIndex(kCode);
  WriteStats(Records({{3980, 10, 4, 6}, {0, 5, 0, 0}, {4010, 7, -2, 1}, {3990, 3, 0, 3}, {-1, 1, 0, 0}, {3995, 1, 0, 0}}));
  stats.PageCommand(mainwin::pcFileArrived, {});
  ASSERT_EQ(stats.Records.size(), 4u);
  EXPECT_EQ(stats.Records[0].Price, 4010);
  EXPECT_EQ(stats.Records[3].Price, 3980);
  EXPECT_EQ(stats.OIReference, 0);  // the third field of the last record

  // A file that is not whole records is not read.
  WriteStats(std::string(33, '\1'));
  stats.LoadStatsFile();
  EXPECT_TRUE(stats.Records.empty());

  // The file's name is built from the site and the code: neither may lead out of the
  // site's folder.
  WriteStats(Records({{3980, 10, 4, 6}}));
  folder_.Write("x.prs", Records({{3980, 10, 4, 6}}));
  ASSERT_TRUE(stats.StatsFile());
  channel::CurrentSiteName = "..";
  EXPECT_FALSE(stats.StatsFile());
  channel::CurrentSiteName = "模拟站点";
  std::memcpy(channel::CodeTable[kCode].Code, "../x\0", 6);
  EXPECT_FALSE(stats.StatsFile());
  stats.LoadStatsFile();
  EXPECT_TRUE(stats.Records.empty());
}

TEST_F(PricesStatsTest, SumsDrawTheOpenCloseSplitWithoutWrapping) {
  TPricesStats stats;
  stats.Records = {{4000, 6, 4, 2}, {3990, 4, 0, 4}};
  TStatsSummary s = stats.Summary();
  EXPECT_EQ(s.V, 10);
  EXPECT_EQ(s.C, 4);
  EXPECT_EQ(s.Opened(), 7);
  EXPECT_EQ(s.Closed(), 3);
  EXPECT_EQ(s.B, 6);
  EXPECT_EQ(s.M, 6);

  stats.Records = {{4000, INT32_MAX, 0, 0}, {3990, INT32_MAX, 0, 0}, {3980, -5, 0, 0}};
  s = stats.Summary();
  EXPECT_EQ(s.V, 2 * int64_t{INT32_MAX});

  stats.Records = {{4000, 0, 0, 0}};
  EXPECT_EQ(stats.Summary().V, 0);
  EXPECT_EQ(stats.Summary().M, 1);
}

TEST_F(PricesStatsTest, LiveVolumeOfItsInstrumentGoesToTheLastPriceBySide) {
  TPricesStats stats;
  stats.SetCodeIndex(kCode);
  channel::TQuoteRecord& q = QuoteAt4000();
  q.Volume = 100;
  q.OpenInterest = 50;

  stats.ApplyVolumeUpdate({600, 3, channel::kFieldVolume, 200});   // another instrument
  stats.ApplyVolumeUpdate({600, kCode, channel::kFieldVolume, 90});  // the volume went back
  stats.ApplyVolumeUpdate({600, kCode, channel::kFieldLast, 200});
  EXPECT_TRUE(stats.Records.empty());

  stats.PageCommand(mainwin::pcBeforeQuote, {600, kCode, channel::kFieldVolume, 110});
  ASSERT_EQ(stats.Records.size(), 1u);
  EXPECT_EQ(stats.Records[0].Price, 4000);
  EXPECT_EQ(stats.Records[0].Volume, 10);
  EXPECT_EQ(stats.Records[0].OIChange, 10);  // 50 against a reference of 0, held to the volume
  EXPECT_EQ(stats.Records[0].Share, 5);      // exactly between bid and ask: half
  EXPECT_EQ(stats.OIReference, 50);

  q.Volume = 110;
  q.Last = 4001;
  q.OpenInterest = 48;
  stats.ApplyVolumeUpdate({601, kCode, channel::kFieldVolume, 114});
  ASSERT_EQ(stats.Records.size(), 2u);
  EXPECT_EQ(stats.Records[0].Price, 4001);
  EXPECT_EQ(stats.Records[0].OIChange, -2);
  EXPECT_EQ(stats.Records[0].Share, 0);  // nearer the ask
}

// A night's auction opens the next trading day, whose total counts from 0: the finished
// day's statistics go and the night's first trade is all of its total, though it lies
// above half the day's.
TEST_F(PricesStatsTest, ANewTradingDaysFirstItemStartsTheStatisticsAgain) {
  qerno::test::GiveNightSessions(channel::CodeTable[kCode]);
  channel::ResetQuoteVolumeDays();
  TPricesStats stats;
  stats.SetCodeIndex(kCode);
  channel::TQuoteRecord& q = QuoteAt4000();
  q.OpenInterest = 50;
  // Friday 14:59: the day's 90 lots, then a trade of 10.
  ASSERT_TRUE(channel::SetServerClock(platform::EncodeDate(2026, 12, 11) + platform::EncodeTime(14, 59, 10, 0)));
  q.Volume = 90;
  channel::SetQuoteVolumeDay(kCode, channel::TradingDayOfCode(kCode));
  const auto feed = [&](int hour, int minute, int32_t total) {
    const TQuoteUpdateItem item{channel::TradeMinuteOfClock(hour, minute), kCode, channel::kFieldVolume, total};
    stats.PageCommand(mainwin::pcBeforeQuote, item);
    channel::ApplyQuoteUpdate(item);
  };
  feed(14, 59, 100);
  ASSERT_EQ(stats.Records.size(), 1u);
  EXPECT_EQ(stats.Records[0].Volume, 10);
  // The night's auction opens Monday.
  ASSERT_TRUE(channel::SetServerClock(platform::EncodeDate(2026, 12, 11) + platform::EncodeTime(20, 59, 5, 0)));
  q.Last = 4010;
  feed(20, 59, 75);
  ASSERT_EQ(stats.Records.size(), 1u);
  EXPECT_EQ(stats.Records[0].Price, 4010);
  EXPECT_EQ(stats.Records[0].Volume, 75);
  feed(21, 0, 80);
  EXPECT_EQ(stats.Records[0].Volume, 80);
  channel::ResetQuoteVolumeDays();
}

// A total below the day's highest (a datagram held on its way, an item repeated) is no
// trade, and the trade after it puts only its own lots at its price, as the quote's 现手
// counts them: the statistics never count a difference twice.
TEST_F(PricesStatsTest, ALateTotalAddsNothingAndTheNextTradeOnlyItsOwnLots) {
  channel::ResetQuoteVolumeDays();
  TPricesStats stats;
  stats.SetCodeIndex(kCode);
  channel::TQuoteRecord& q = QuoteAt4000();
  q.Volume = 1000;
  channel::SetQuoteVolumeDay(kCode, channel::TradingDayOfCode(kCode));
  const auto feed = [&](int32_t total) {
    const TQuoteUpdateItem item{600, kCode, channel::kFieldVolume, total};
    stats.PageCommand(mainwin::pcBeforeQuote, item);
    channel::ApplyQuoteUpdate(item);
  };
  for (const int32_t late : {990, 400, 1000}) {
    SCOPED_TRACE(late);
    stats.Records.clear();
    const int32_t before = q.Volume;
    feed(late);
    EXPECT_TRUE(stats.Records.empty());
    feed(before + 5);
    ASSERT_EQ(stats.Records.size(), 1u);
    EXPECT_EQ(stats.Records[0].Volume, 5);
    EXPECT_EQ(int32_t{q.LastVolume}, 5);
  }
  channel::ResetQuoteVolumeDays();
}

TEST(SimpleLabelTest, ALockedLabelKeepsItsInstrumentAndStillRepaints) {
  TSimpleLabel label;
  label.SetCodeIndex(5);
  label.ToggleLocked();
  const uint64_t before = label.RepaintCount();
  label.PageCommand(mainwin::pcCodeChange, {0, 9, 0, 0});
  EXPECT_EQ(label.CodeIndex(), 5);
  EXPECT_GT(label.RepaintCount(), before);
  label.ToggleLocked();
  label.PageCommand(mainwin::pcCodeChange, {0, 9, 0, 0});
  EXPECT_EQ(label.CodeIndex(), 9);

  const uint64_t quiet = label.RepaintCount();
  label.PageCommand(mainwin::pcAfterQuote, {0, 4, 20, 1});
  EXPECT_EQ(label.RepaintCount(), quiet);
  label.PageCommand(mainwin::pcAfterQuote, {0, 9, 20, 1});
  EXPECT_EQ(label.RepaintCount(), quiet + 1);
}

}  // namespace
}  // namespace qerno::pagemodules

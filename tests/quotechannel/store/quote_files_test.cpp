/*
 * Checks how the quote and depth tables are saved to and loaded from files of raw records.
 * AllPrices.dat is placed by position in the file, while quote and depth files are placed by the
 * CodeIndex inside each record. Loading also affects the list ticks and the trading day to which
 * the volume totals belong. All of this is global state, which the fixture clears before each
 * test, apart from the clock and the volume days that one test sets and puts back itself.
 */
#include "quotechannel/store/quote_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <functional>
#include <cstring>
#include <memory>

#include "platform/app_paths.h"
#include "quotechannel/store/history_files.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/volume_day.h"
#include "platform/clock.h"
#include "support/market_clock_for_test.h"
#include "support/temp_folder.h"

namespace qerno::channel {
namespace {

TQuoteRecord Quote(uint16_t code, int32_t last, int32_t prevSettle = 0, char status = '1') {
  TQuoteRecord q{};
  q.CodeIndex = code;
  q.Last = last;
  q.PrevSettle = prevSettle;
  q.Status = status;
  return q;
}

TDepthRecord Depth(uint16_t code, int32_t refPrice) {
  TDepthRecord d{};
  d.CodeIndex = code;
  d.RefPrice = refPrice;
  return d;
}

class QuoteFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(dir_.Path());
    QuoteTable.fill(TQuoteRecord{});
    DepthTable.fill(TDepthRecord{});
    QuoteListTicks.fill(0);
    DepthListTicks.fill(0);
    CodeCount = 0;
  }
  test::TempFolder dir_;
};

TEST_F(QuoteFilesTest, SaveReplacesTheWholeFile) {
  CodeCount = 5;
  QuoteTable[4] = Quote(4, 1234);
  ASSERT_TRUE(SaveAllPrices());
  // CodeCount sets the length: slots 0 to 3 are written too, though only slot 4 was filled.
  EXPECT_EQ(dir_.Read("AllPrices.dat").size(), 5 * sizeof(TQuoteRecord));
  CodeCount = 2;  // a shorter table leaves no stale records behind
  ASSERT_TRUE(SaveAllPrices());
  EXPECT_EQ(dir_.Read("AllPrices.dat").size(), 2 * sizeof(TQuoteRecord));
  // A negative count is treated as 0 and leaves an empty file.
  CodeCount = -7;
  ASSERT_TRUE(SaveAllPrices());
  EXPECT_EQ(dir_.Read("AllPrices.dat").size(), 0u);
}

TEST_F(QuoteFilesTest, LoadAllPricesPlacesByPositionAndDropsImplausiblePrices) {
  auto table = std::make_unique<TQuoteTable>();
  (*table)[0] = Quote(0, 77);
  LoadAllPrices(*table);  // no file: untouched
  EXPECT_EQ(+(*table)[0].Last, 77);

  // The codes 900, 901 and 5 are ignored: the records go to slots 0, 1 and 2 and take those
  // numbers. The second moved by 250000 - 100000 = 150000, above the limit. The third difference
  // is 2^32 - 1, which would wrap to -1 in 32 bits and look harmless.
  std::vector<TQuoteRecord> records{Quote(900, 5000, 4900), Quote(901, 250000, 100000),
                                    Quote(5, INT32_MAX, INT32_MIN)};
  dir_.Write("AllPrices.dat", RecordsToBytes(records) + "stray");
  LoadAllPrices(*table);
  const TQuoteRecord r0 = (*table)[0], r1 = (*table)[1], r2 = (*table)[2], r3 = (*table)[3];
  EXPECT_EQ(static_cast<int>(r0.CodeIndex), 0);
  EXPECT_EQ(+r0.Last, 5000);
  EXPECT_EQ(static_cast<int>(r1.CodeIndex), 1);
  EXPECT_EQ(+r1.Last, 0);  // moved more than 100,000 from the settlement
  EXPECT_EQ(+r1.PrevSettle, 0);
  EXPECT_EQ(+r2.Last, 0);  // a difference beyond 32 bits counts too
  EXPECT_EQ(+r3.Last, 0);  // the stray bytes are not a record
  EXPECT_EQ(+r3.CodeIndex, 0);
}

TEST_F(QuoteFilesTest, QuoteFileAppliesByCodeIndex) {
  QuoteTable[820] = Quote(820, 42, 0, '1');
  QuoteTable[10000] = Quote(10000, 1, 0, 'X');
  // With the flag true, slot 820 keeps its data and only its tick is set; with false the record is
  // applied. Slot 10000 takes the record but gets no tick, and 20000 lies outside the table.
  // Status 'X' is stored as '0' in slot 900.
  std::vector<TQuoteRecord> records{Quote(900, 5000, 0, 'X'), Quote(820, 7, 0, 'X'),
                                    Quote(10000, 9, 0, 'X'), Quote(20000, 3, 0, '1')};
  auto path = dir_.Write("q.dat", RecordsToBytes(records) + "xx");
  LoadQuoteFile(path, true);
  EXPECT_EQ(+QuoteTable[900].Last, 5000);
  EXPECT_EQ(+QuoteTable[900].Status, '0');
  EXPECT_EQ(+QuoteTable[820].Last, 42);  // composite slot left alone...
  EXPECT_EQ(+QuoteTable[820].Status, '1');
  EXPECT_NE(QuoteListTicks[820], 0u);  // ...but stamped
  EXPECT_EQ(+QuoteTable[10000].Last, 9);
  EXPECT_EQ(QuoteListTicks[10000], 0u);
  LoadQuoteFile(path, false);
  EXPECT_EQ(+QuoteTable[820].Last, 7);
  // A missing file has to be passed over without an error.
  LoadQuoteFile(dir_.Path() / "missing.dat", false);
}

// The totals of a quote record stand as of now, those of the saved table as of the day it
// was saved: a live item of a later trading day than either counts from 0.
TEST_F(QuoteFilesTest, LoadedTotalsCountTheTradingDayTheyWereSavedOrReceivedIn) {
  // Wednesday, 16 December 2026, 10:00 on the exchange clock is "now" for the whole test.
  qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 16, 10, 0, 0, 0, 0});
  ResetQuoteVolumeDays();
  CodeCount = 3;
  QuoteTable[2] = Quote(2, 5000);
  QuoteTable[2].Volume = 100;
  ASSERT_TRUE(SaveAllPrices());
  // Saved a day ago: Tuesday's totals.
  const auto file = dir_.Path() / "AllPrices.dat";
  // The write time is set on the real file clock, not on the test date. Its age of 24 hours is
  // what counts, and leads from the 16th back to 20261215.
  std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
  QuoteTable.fill(TQuoteRecord{});
  LoadAllPrices(QuoteTable);
  EXPECT_EQ(+QuoteTable[2].Volume, 100);
  EXPECT_EQ(QuoteVolumeDay(2), 20261215);
  // The item belongs to the 16th and the stored total to the 15th, so counting starts anew. The
  // same item gives false further down, once the total belongs to the 16th as well.
  EXPECT_TRUE(StartsNewVolumeCount({TradeMinuteOfClock(10, 0), 2, kFieldVolume, 60}));
  // Loaded into another table, the quote table's days stay.
  auto other = std::make_unique<TQuoteTable>();
  std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now());
  LoadAllPrices(*other);
  EXPECT_EQ(QuoteVolumeDay(2), 20261215);
  // A quote record's totals are today's.
  ApplyQuoteRecords(RecordsToBytes(std::vector<TQuoteRecord>{Quote(2, 5010)}), false);
  EXPECT_EQ(QuoteVolumeDay(2), 20261216);
  EXPECT_FALSE(StartsNewVolumeCount({TradeMinuteOfClock(10, 0), 2, kFieldVolume, 60}));
  // The fixture does not touch the clock or the volume days, so they are put back here.
  platform::SetClockForTest(std::function<platform::LocalDateTime()>());
  ResetQuoteVolumeDays();
}

TEST_F(QuoteFilesTest, DepthFileAppliesBelow10000) {
  // Slot 10000 is refused here, although a quote file may fill it. With the flag true, slot 830 is
  // stamped but keeps its empty record.
  std::vector<TDepthRecord> records{Depth(3, 11), Depth(830, 12), Depth(10000, 13), Depth(65535, 14)};
  auto path = dir_.Write("d.dat", RecordsToBytes(records));
  LoadDepthFile(path, true);
  EXPECT_EQ(+DepthTable[3].RefPrice, 11);
  EXPECT_EQ(+DepthTable[830].RefPrice, 0);
  EXPECT_NE(DepthListTicks[830], 0u);
  EXPECT_EQ(+DepthTable[10000].RefPrice, 0);
}

TEST_F(QuoteFilesTest, MarkQuotesStale) {
  // Three codes cover slots 0 to 2, so slot 3 keeps its status.
  CodeCount = 3;
  QuoteTable[2].Status = '1';
  QuoteTable[3].Status = '1';
  MarkQuotesStale();
  EXPECT_EQ(+QuoteTable[0].Status, 'X');
  EXPECT_EQ(+QuoteTable[2].Status, 'X');
  EXPECT_EQ(+QuoteTable[3].Status, '1');
}

}  // namespace
}  // namespace qerno::channel

/*
 * Checks the in-memory price tables that are laid out after a code table: one table for each
 * market number and one record for each instrument. The fixture fills the code table first and
 * then resizes the price tables to match, a step that the tests repeat whenever the code table
 * changes. Items and whole records go in through ApplyItem, ApplyItems and ReplaceRecords, and
 * copies come back through GetPrice. Further tests cover settlements, snapshots, captions and
 * market files. Two tests run a writer against readers to show that no record is seen half
 * changed.
 */
#include "service20/price_tables.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/text_codec.h"
#include "support/temp_folder.h"

namespace qerno::service {
namespace {

// Packed fields are read by value: gtest would bind a reference to them.
template <typename T>
T V(T value) {
  return value;
}

TCodeRecord42 Code(uint16_t market, uint16_t index, std::string_view code) {
  TCodeRecord42 record{};
  record.Market = market;
  record.CodeIndex = index;
  platform::StoreFixedField(record.Code, sizeof record.Code, code);
  platform::StoreFixedField(record.Name, sizeof record.Name, code);
  return record;
}

// The market record announces how many code records go with it, so codeCount has to match the list
// handed over beside it.
TMarketRecord57 Market(uint16_t number, size_t codeCount) {
  TMarketRecord57 record{};
  record.Market = number;
  platform::StoreFixedField(record.Name, sizeof record.Name, "M");
  record.CodeCount = static_cast<uint16_t>(codeCount);
  return record;
}

// Gives a market the codes "C0", "C1" and so on, each at the index its number names; the
// settlement test finds its instrument by such a text. A failing ASSERT leaves only this helper,
// and the calling test goes on.
void SetMarket(TCodeHandler& codes, uint16_t market, size_t count) {
  std::vector<TCodeRecord42> records;
  for (size_t i = 0; i < count; ++i) {
    records.push_back(Code(market, static_cast<uint16_t>(i), "C" + std::to_string(i)));
  }
  ASSERT_EQ(codes.SetMarketCodes(Market(market, count), records), 0);
}

TRealItem Item(uint16_t market, uint16_t index, uint8_t type, int32_t value) {
  TRealItem item{};
  item.CodeId = MakeCodeId(market, index);
  item.FieldType = type;
  item.Value = value;
  return item;
}

class PriceTablesTest : public ::testing::Test {
 protected:
  // The members are already built when this body runs, so prices_ was made from a code table still
  // empty. The markets and the view list must be in place before ResizeMarket(-1), which sizes the
  // tables for the markets held: two records for market 0 and three for market 5.
  PriceTablesTest() : codes_(folder_.Path() / "CodeTableV2.dat") {
    SetMarket(codes_, 0, 2);
    SetMarket(codes_, 5, 3);
    codes_.SetViewList("0000,0005");
    prices_.ResizeMarket(-1);
  }

  // The order of these members matters: codes_ takes its path from folder_, and prices_ is made
  // from codes_. Destruction runs the other way, so nothing outlives what it was built on.
  test::TempFolder folder_;
  TCodeHandler codes_;
  TQuotePrices prices_{codes_};
};

TEST_F(PriceTablesTest, ItemsChangeTheirFieldsByTheRules) {
  struct Case {
    const char* what;
    TPriceRecord before;
    TRealItem item;
    TPriceRecord after;
  };
  // Starts from a zeroed record addressed to instrument (5, 1), the one the items name, and lets
  // the case edit it. Fields a case does not set are therefore expected to be zero.
  auto R = [](auto edit) {
    TPriceRecord r{};
    r.Market = 5;
    r.CodeIndex = 1;
    edit(r);
    return r;
  };
  // Each case gives the stored record, one item and the whole record expected afterwards. Open
  // interest shows a boundary: a drop to 0 is ignored from 1001 but applied from 1000. With
  // extreme quotes the last price equals the bid, and its distance to the ask, 2^32 - 1, does not
  // fit in 32 bits.
  const std::vector<Case> cases = {
      {"first last price sets both previous prices, open, high and low", R([](auto&) {}),
       Item(5, 1, ftLast, 1200),
       R([](auto& r) { r.PrevSettlement = r.PrevClose = r.Last = r.Open = r.High = r.Low = 1200; })},
      {"previous close becomes the previous settlement",
       R([](auto& r) { r.PrevClose = 1000; }), Item(5, 1, ftLast, 990),
       R([](auto& r) { r.PrevClose = r.PrevSettlement = 1000; r.Last = r.Open = r.High = r.Low = 990; })},
      {"a higher price raises the high, the low stays",
       R([](auto& r) { r.PrevSettlement = 1; r.Open = 10; r.High = 20; r.Low = 5; }),
       Item(5, 1, ftLast, 25),
       R([](auto& r) { r.PrevSettlement = 1; r.Open = 10; r.High = 25; r.Low = 5; r.Last = 25; })},
      {"a volume equal to the stored one changes nothing",
       R([](auto& r) { r.Volume = 50; r.LastVolume = 7; }), Item(5, 1, ftVolume, 50),
       R([](auto& r) { r.Volume = 50; r.LastVolume = 7; })},
      {"a volume of 0 clears the buying and selling volumes",
       R([](auto& r) { r.Volume = 50; r.BuyVolume = 30; r.SellVolume = 20; r.LastVolume = 4; }),
       Item(5, 1, ftVolume, 0), R([](auto&) {})},
      {"midway between bid and ask half the trade goes to each side",
       R([](auto& r) { r.Volume = 10; r.Bid1 = 98; r.Ask1 = 102; r.Last = 100; }),
       Item(5, 1, ftVolume, 15),
       R([](auto& r) {
         // The trade is 15 - 10 = 5. The last price 100 lies 2 from both the bid 98 and the ask
         // 102, so each side gets 5 / 2 = 2 and the odd unit goes to neither.
         r.Volume = 15; r.Bid1 = 98; r.Ask1 = 102; r.Last = 100; r.LastVolume = 5;
         r.BuyVolume = 2; r.SellVolume = 2;
       })},
      {"nearer the ask the trade is buying",
       R([](auto& r) { r.Volume = 10; r.Bid1 = 98; r.Ask1 = 101; r.Last = 100; }),
       Item(5, 1, ftVolume, 13),
       R([](auto& r) { r.Volume = 13; r.Bid1 = 98; r.Ask1 = 101; r.Last = 100; r.LastVolume = 3; r.BuyVolume = 3; })},
      {"extreme quotes do not overflow the side test",
       R([](auto& r) { r.Bid1 = INT32_MIN; r.Ask1 = INT32_MAX; r.Last = INT32_MIN; }),
       Item(5, 1, ftVolume, 8),
       R([](auto& r) { r.Bid1 = INT32_MIN; r.Ask1 = INT32_MAX; r.Last = INT32_MIN; r.Volume = 8; r.LastVolume = 8; r.SellVolume = 8; })},
      {"open interest 0 on 1001 is a gap", R([](auto& r) { r.OpenInterest = 1001; }),
       Item(5, 1, ftOpenInterest, 0), R([](auto& r) { r.OpenInterest = 1001; })},
      {"open interest 0 on 1000 is applied", R([](auto& r) { r.OpenInterest = 1000; }),
       Item(5, 1, ftOpenInterest, 0), R([](auto& r) { r.OpenInterestChange = -1000; })},
      {"ask price 4 lands at its own offset", R([](auto&) {}), Item(5, 1, 28, 4444),
       R([](auto& r) { r.Ask4 = 4444; })},
      {"trading status takes the low byte", R([](auto&) {}), Item(5, 1, ftStatus, 0x103),
       R([](auto& r) { r.Status = 3; })},
      {"an unknown field type is ignored", R([](auto& r) { r.Last = 5; }), Item(5, 1, 40, 9),
       R([](auto& r) { r.Last = 5; })},
  };
  for (const Case& c : cases) {
    // Overwriting the record first keeps one case from leaking into the next.
    ASSERT_EQ(prices_.ReplaceRecords(std::span(&c.before, 1)), 1u) << c.what;
    const auto after = prices_.ApplyItem(c.item);
    ASSERT_TRUE(after) << c.what;
    // The records are compared byte for byte, so a field changed beside the expected ones fails
    // the case too.
    EXPECT_EQ(std::memcmp(&*after, &c.after, sizeof c.after), 0) << c.what;
  }
}

TEST_F(PriceTablesTest, LookUpsAndResizesStayInsideTheTables) {
  // These are the edges: (0, 2) and (5, 3) lie one past the last record of their markets, (1, 0)
  // names a market between the two that has no codes, and 99 lies beyond the tables.
  for (auto [market, index] : std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {0, 2}, {1, 0}, {5, 3}, {99, 0}, {0x7FFFFFFF, 0}}) {
    EXPECT_FALSE(prices_.GetPrice(market, index)) << market << "/" << index;
  }
  EXPECT_FALSE(prices_.ApplyItem(Item(6, 0, ftLast, 1)));
  ASSERT_TRUE(prices_.GetPrice(5, 2));
  EXPECT_EQ(V(prices_.GetPrice(5, 2)->CodeIndex), 2);

  // The code table grows past the tables; a resize of one market the code table does not
  // hold changes nothing, a resize of the new market grows the tables to hold it.
  prices_.ApplyItem(Item(5, 2, ftLast, 77));
  prices_.ResizeMarket(70);
  // The highest market is 5, and tables are kept for numbers 0 to 5, gaps included, which makes
  // six.
  EXPECT_EQ(prices_.MarketTables(), 6u);
  SetMarket(codes_, 60, 4);
  // The list names markets in four hexadecimal digits: 003C is market 60.
  codes_.SetViewList("0000,0005,003C");
  prices_.ResizeMarket(60);
  EXPECT_EQ(prices_.TableSize(60), 4u);
  EXPECT_EQ(V(prices_.GetPrice(60, 3)->Market), 60);
  prices_.ResizeMarket(-1);
  EXPECT_EQ(V(prices_.GetPrice(5, 2)->Last), 77);  // kept across resizes
}

TEST_F(PriceTablesTest, SettlementChangesBecomeSixItems) {
  TSettlementRecord s{};
  s.Market = 5;
  platform::StoreFixedField(s.Code, sizeof s.Code, "C1");
  for (int i = 0; i < 6; ++i) s.Values[i] = 100 + i;
  const auto items = prices_.UpdateSettlement(s);
  ASSERT_EQ(items.size(), 6u);
  // Type 85 + i carries Values[i], but the items come out with each pair swapped: first 86 with
  // Values[1] = 101, then 85 with Values[0] = 100.
  const uint8_t types[] = {86, 85, 88, 87, 90, 89};
  const int32_t values[] = {101, 100, 103, 102, 105, 104};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(V(items[i].CodeId), MakeCodeId(5, 1));
    EXPECT_EQ(V(items[i].FieldType), types[i]);
    EXPECT_EQ(V(items[i].Value), values[i]);
  }
  // The first call stored the values, so the same record now yields no items to pass on.
  EXPECT_TRUE(prices_.UpdateSettlement(s).empty());  // unchanged
  platform::StoreFixedField(s.Code, sizeof s.Code, "NOPE");
  EXPECT_TRUE(prices_.UpdateSettlement(s).empty());  // unknown instrument
}

// Tables that never saw a price this run must not replace the last good snapshot, and a
// snapshot is replaced whole, never written over in place.
TEST_F(PriceTablesTest, SnapshotIsSavedOnlyAfterLiveDataAndReplacedWhole) {
  const auto file = folder_.Path() / "AllPriceTable.dat";
  const std::string good = "previous snapshot";
  folder_.Write("AllPriceTable.dat", good);
  // The tables have their records by now but no item has reached them; being sized is not enough
  // to be saved.
  EXPECT_FALSE(prices_.SaveAll(file));
  EXPECT_EQ(folder_.Read("AllPriceTable.dat"), good);

  prices_.ApplyItem(Item(5, 1, ftLast, 321));
  ASSERT_TRUE(prices_.SaveAll(file));
  const std::string saved = folder_.Read("AllPriceTable.dat");
  // Two bytes for the number of tables, two for the size of each of the six, then 161 for each of
  // the 2 + 3 records: 819 bytes.
  EXPECT_EQ(saved.size(), 2 + 2 * 6 + 161 * 5u);
  // No temporary file may stay behind in the folder once the snapshot has been put in place.
  for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
    EXPECT_FALSE(platform::IsAtomicTemporaryName(entry.path().filename().string())) << entry.path();
  }

  // This reader's code table is smaller than the one the snapshot was written from: one market
  // with one code.
  TCodeHandler fewer(folder_.Path() / "Other.dat");
  SetMarket(fewer, 0, 1);
  fewer.SetViewList("0000");
  TQuotePrices reader(fewer);
  reader.ResizeMarket(-1);
  // Only market 0's first record fits; the rest of the file is skipped.
  ASSERT_TRUE(reader.LoadAll(file));
  EXPECT_EQ(V(reader.GetPrice(0, 0)->Market), 0);

  // With the same code table the live price comes back from the file, which shows that records
  // land in their own slots.
  TQuotePrices same(codes_);
  same.ResizeMarket(-1);
  ASSERT_TRUE(same.LoadAll(file));
  EXPECT_EQ(V(same.GetPrice(5, 1)->Last), 321);

  // Short or inconsistent headers are refused without touching the tables.
  for (const std::string& bad : {std::string(), std::string("\x01", 1), std::string("\x05\x00\x01\x00", 4)}) {
    folder_.Write("Bad.dat", bad);
    EXPECT_FALSE(same.LoadAll(folder_.Path() / "Bad.dat"));
  }
  EXPECT_EQ(V(same.GetPrice(5, 1)->Last), 321);
}

TEST_F(PriceTablesTest, PriceTitlesTakeOnlyTheirNumbers) {
  // The file is GBK, as the program's INI files are; captions come out as UTF-8.
  folder_.Write("PriceTitle.dat",
                platform::Utf8ToGbk("[Titles]\n0=代码\n9=最新=价\n59=a\n60=no\n61=no\n62=b\n92=c\n93=no\n"
                                    "200=d\n201=no\n-1=no\nx=no\n9a=no\n"));
  const auto captions = LoadPriceTitles(folder_.Path() / "PriceTitle.dat");
  EXPECT_EQ(captions[0], "代码");
  EXPECT_EQ(captions[9], "最新=价");  // split at the first "="
  // The accepted numbers have gaps: 59, 62, 92 and 200 get captions while their neighbours 60, 61
  // and 93 do not, though the file names them.
  for (size_t n : {59, 62, 92, 200}) EXPECT_FALSE(captions[n].empty()) << n;
  for (size_t n : {60, 61, 93}) EXPECT_TRUE(captions[n].empty()) << n;
  EXPECT_TRUE(LoadPriceTitles(folder_.Path() / "Missing.dat")[0].empty());
}

// The code table grows after the tables were made: the market files of the new markets
// are read into trees made for them, and a market the code table does not hold gets none.
TEST_F(PriceTablesTest, MarketFilesAfterTheCodeTableGrew) {
  // The files below are written after this object is made, so nothing read at its construction
  // could satisfy the checks.
  TQuotePrices prices(codes_, folder_.Path());
  // Folder and file names carry the market in four hexadecimal digits: 0032 is market 50, the
  // number its own element gives.
  folder_.Write("Data/M0032/m00320000.dat", "<root><m id=\"50\"/></root>");
  folder_.Write("Data/M0006/m00060000.dat", "<other/>");
  folder_.Write("Data/M0005/m00050000.dat", "<root>\xC9\xCF\xBA\xA3</root>");  // GBK
  SetMarket(codes_, 50, 1);
  SetMarket(codes_, 6, 1);
  codes_.SetViewList("0000,0005,0006,0032");
  prices.ResizeMarket(-1);
  ASSERT_TRUE(prices.MarketTree(50));
  EXPECT_EQ(prices.MarketTree(50)->children.at(0).attrs.at(0).value, "50");
  // The file's bytes are GBK, yet the tree holds UTF-8, so the text is converted on the way in.
  EXPECT_EQ(prices.MarketTree(5)->text, "上海");
  EXPECT_TRUE(prices.MarketTree(6)->name.empty());  // its root is not "root"
  prices.LoadMarketFile(700);
  EXPECT_FALSE(prices.MarketTree(700));
}

// A network thread replaces records and grows and shrinks a market while readers copy
// records out: under the sanitizers a table freed under a reader is reported, and every
// record a reader sees must be one whole record, never parts of two.
TEST_F(PriceTablesTest, ReadersNeverSeeHalfWrittenRecordsWhileTablesChange) {
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread writer([&] {
    for (int round = 1; round < 400; ++round) {
      TPriceRecord r{};
      r.Market = 5;
      r.CodeIndex = 1;
      // One number fills several fields spread over the record, so a copy mixing two rounds shows
      // two different values.
      r.Open = r.High = r.Low = r.PrevClose = r.Last = round;
      r.Bid1 = r.Ask1 = r.Ask5 = round;
      prices_.ReplaceRecords(std::span(&r, 1));
      prices_.ApplyItem(Item(5, 2, ftLast, round));
      if (round % 20 == 0) {
        // Market 0 switches between 2 and 500 codes at every twentieth round, so that its table is
        // resized under the readers. The code table must change before the resize that follows it.
        SetMarket(codes_, 0, round % 40 == 0 ? 500 : 2);
        prices_.ResizeMarket(-1);
      }
    }
    stop = true;
  });
  auto reader = [&] {
    while (!stop) {
      // GetPrice hands out a copy, so the fields compared below can no longer change; only the
      // copying itself can be caught halfway. A record not yet written is all zero and passes as
      // whole.
      if (auto r = prices_.GetPrice(5, 1)) {
        const int32_t v = r->Open;
        if (r->High != v || r->Low != v || r->PrevClose != v || r->Last != v || r->Bid1 != v ||
            r->Ask1 != v || r->Ask5 != v) {
          ++torn;
        }
      }
      // Record 499 exists only while market 0 is large. The result is dropped, as the call is
      // there to touch the table while it is being replaced.
      prices_.GetPrice(0, 499);
      prices_.TableSize(0);
    }
  };
  std::thread r1(reader), r2(reader);
  writer.join();
  r1.join();
  r2.join();
  EXPECT_EQ(torn.load(), 0);
}

TEST_F(PriceTablesTest, ABatchOfItemsIsSeenWholeOrNotAtAll) {
  // One batch: items of a known and an unknown instrument, stamped with their times.
  const std::vector<TRealItem> mixed = {Item(5, 1, ftLast, 70), Item(9, 1, ftLast, 71), Item(5, 2, ftOpen, 72)};
  const std::vector<uint32_t> times = {1000, 1001, 1002};
  // The unknown instrument is left out of the count but keeps its place in the list of times: the
  // third item gets 1002, not 1001.
  EXPECT_EQ(prices_.ApplyItems(mixed, times), 2u);
  const TPriceRecord first = *prices_.GetPrice(5, 1), second = *prices_.GetPrice(5, 2);
  const int32_t last = first.Last, open = second.Open;
  const uint32_t firstTime = first.Time, secondTime = second.Time;
  EXPECT_EQ(last, 70);
  EXPECT_EQ(open, 72);
  EXPECT_EQ(firstTime, 1000u);
  EXPECT_EQ(secondTime, 1002u);
  // A batch counts as live data just as a single item does.
  EXPECT_TRUE(prices_.ReceivedLive());

  // Readers on other threads see each batch of one instrument's fields complete.
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  // ftLast is not among these because it can move the open, high and low by itself, which would
  // blur what the batch wrote.
  const uint8_t types[] = {ftOpen, ftHigh, ftLow, ftPrevClose, 14, 16};  // 14, 16: bid and ask 1
  std::thread writer([&] {
    for (int32_t round = 1; round < 2000; ++round) {
      std::vector<TRealItem> batch;
      for (const uint8_t type : types) {
        batch.push_back(Item(5, 0, type, round));
      }
      prices_.ApplyItems(batch);
    }
    stop = true;
  });
  std::thread reader([&] {
    while (!stop) {
      const auto r = prices_.GetPrice(5, 0);
      // Every batch sets the six fields to the same round, so any difference means that the copy
      // was taken in the middle of a batch.
      if (r && (r->High != r->Open || r->Low != r->Open || r->PrevClose != r->Open || r->Bid1 != r->Open ||
                r->Ask1 != r->Open)) {
        ++torn;
      }
    }
  });
  writer.join();
  reader.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace qerno::service

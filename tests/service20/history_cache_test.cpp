// The history cache on disk: file names from server texts, index files from disk and
// replies from servers are all checked before they place or size anything.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "service20/history_cache.h"
#include "service20/market_times.h"
#include "service20/le_bytes.h"
#include "service20/sec1900_clock.h"
#include "support/temp_folder.h"

namespace qerno::service {
namespace {

namespace fs = std::filesystem;

// Day bars whose time is their index, filled with a byte that tells the replies apart.
std::vector<uint8_t> Bars(uint32_t first, uint32_t count, uint8_t fill) {
  std::vector<uint8_t> out(count * 40, fill);
  for (uint32_t i = 0; i < count; ++i) Put32(out, i * 40, first + i);
  return out;
}

std::vector<uint8_t> Entry(uint8_t period, uint32_t first, uint32_t count) {
  std::vector<uint8_t> out(21, 0);
  out[0] = period;
  Put32(out, 1, first);
  Put32(out, 9, first);
  Put32(out, 13, first + count - 1);
  Put32(out, 17, count);
  return out;
}

std::vector<uint8_t> IndexFile(uint32_t ip, uint16_t port, std::vector<std::vector<uint8_t>> entries) {
  std::vector<uint8_t> out(21, 0);
  Put32(out, 1, ip);
  Put16(out, 5, port);
  for (const auto& entry : entries) out.insert(out.end(), entry.begin(), entry.end());
  return out;
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

TEST(CacheCodeNameTest, OnlyPlainNamesOfAtMostNineBytesBecomeFileNames) {
  struct Case {
    std::string bytes;  // the 9-byte field, or longer to show the cut
    const char* name;   // nullptr: refused
  };
  const Case cases[] = {
      {std::string("600000\0\0\0", 9), "600000"},
      {"IF2412", "IF2412"},
      {"ABCDEFGHIJKL", "ABCDEFGHI"},  // no NUL: cut at the field's end
      {"..\\..\\..\\", nullptr},
      {"../../../", nullptr},
      {"a/b", nullptr},
      {"a:b", nullptr},
      {"..", nullptr},
      {".", nullptr},
      {std::string("\0abc", 4), nullptr},
      {"ab\tc", nullptr},
  };
  test::TempFolder folder;
  const THistoryCache cache(folder.Path() / "Data");
  for (const Case& c : cases) {
    const auto name = CacheCodeName(std::span<const char>(c.bytes.data(), c.bytes.size()));
    ASSERT_EQ(name.has_value(), c.name != nullptr) << c.bytes;
    if (!name) continue;
    EXPECT_EQ(*name, c.name);
    const auto path = cache.HistoryDataPath(0x1A, *name, hpDay);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->parent_path(), folder.Path() / "Data" / "M001A");
  }
  // The cache's own paths refuse what the names refuse, whoever calls them.
  EXPECT_FALSE(cache.HistoryDataPath(1, "../../x", hpDay));
  EXPECT_FALSE(cache.HistoryIndexPath(1, ".."));
  EXPECT_FALSE(cache.HistoryDataPath(1, "abcdefghij", hpDay));
}

TEST(HistoryCacheIndexTest, DamagedOrForeignIndexesAreDeleted) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    bool loads;
  };
  const Case cases[] = {
      {"two blocks of two periods", IndexFile(1, 2, {Entry(4, 0, 10), Entry(4, 20, 5), Entry(1, 3, 2)}), true},
      {"header only", IndexFile(1, 2, {}), false},
      {"cut entry", [] { auto f = IndexFile(1, 2, {Entry(4, 0, 10)}); f.pop_back(); return f; }(), false},
      {"period beyond the cached ones", IndexFile(1, 2, {Entry(10, 0, 1)}), false},
      {"period 255", IndexFile(1, 2, {Entry(255, 0, 1)}), false},
      {"no records", IndexFile(1, 2, {Entry(4, 0, 0)}), false},
      {"wraps past 2^32", IndexFile(1, 2, {Entry(4, 0xFFFFFFF0u, 0x20)}), false},
      {"beyond the file size limit", IndexFile(1, 2, {Entry(4, 100000000, 1)}), false},
      {"overlapping", IndexFile(1, 2, {Entry(4, 0, 10), Entry(4, 5, 10)}), false},
      {"out of order", IndexFile(1, 2, {Entry(4, 20, 5), Entry(4, 0, 10)}), false},
  };
  test::TempFolder folder;
  const THistoryCache cache(folder.Path() / "Data");
  const fs::path file = *cache.HistoryIndexPath(3, "600000");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(file, c.file);
    THistoryCacheIndex index;
    const auto result = cache.LoadCacheIndex(3, "600000", index, true, 1, 2);
    EXPECT_EQ(result == THistoryCache::LoadResult::kLoaded, c.loads);
    EXPECT_EQ(fs::exists(file), c.loads);
    if (!c.loads) {
      EXPECT_TRUE(index.Empty());
    }
  }
  THistoryCacheIndex index;
  EXPECT_EQ(cache.LoadCacheIndex(3, "600000", index, true, 1, 2), THistoryCache::LoadResult::kMissing);

  // Another server numbers its records otherwise; offline the cache is read as it is.
  const auto good = IndexFile(1, 2, {Entry(4, 0, 10)});
  WriteFile(file, good);
  EXPECT_EQ(cache.LoadCacheIndex(3, "600000", index, false, 9, 9), THistoryCache::LoadResult::kLoaded);
  ASSERT_EQ(index.periods[4].size(), 1u);
  EXPECT_EQ(index.periods[4][0].count, 10u);
  EXPECT_EQ(cache.LoadCacheIndex(3, "600000", index, true, 1, 3), THistoryCache::LoadResult::kDeleted);
  EXPECT_FALSE(fs::exists(file));
}

class HistoryCacheStoreTest : public ::testing::Test {
 protected:
  HistoryCacheStoreTest() : cache_(folder_.Path() / "Data") {}

  bool Store(uint32_t first, uint32_t count, uint8_t fill) {
    return cache_.StoreHistoryBlock(index_, 3, "600000", hpDay, first, Bars(first, count, fill), CacheDayStart);
  }
  // The fill byte of each record from..to-1 in the data file.
  std::string Fills(uint32_t from, uint32_t to) {
    std::vector<uint8_t> bytes;
    if (!cache_.ReadRecords(3, "600000", hpDay, from, to - from, bytes)) return "unreadable";
    std::string fills;
    for (size_t at = 0; at < bytes.size(); at += 40) fills += static_cast<char>(bytes[at + 4]);
    return fills;
  }
  std::vector<std::pair<uint32_t, uint32_t>> Blocks() {
    std::vector<std::pair<uint32_t, uint32_t>> blocks;
    for (const auto& block : index_.periods[hpDay]) blocks.emplace_back(block.first, block.count);
    return blocks;
  }

  test::TempFolder folder_;
  THistoryCache cache_;
  THistoryCacheIndex index_;
};

TEST_F(HistoryCacheStoreTest, RepliesThatCannotBeWholeRecordsInASaneFileAreRefused) {
  const auto bars = Bars(0, 2, 'a');
  struct Case {
    const char* name;
    int64_t first;
    std::span<const uint8_t> data;
  };
  const Case cases[] = {
      {"negative first index", -1, bars},
      {"shorter than a record", 0, std::span(bars).first(39)},
      {"not whole records", 0, std::span(bars).first(60)},
      {"empty", 0, {}},
      {"far beyond the limit", 100000000, bars},
      {"past 2^32 records", 0xFFFFFFFFll, bars},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(cache_.StoreHistoryBlock(index_, 3, "600000", hpDay, c.first, c.data, CacheDayStart));
    EXPECT_TRUE(index_.Empty());
    EXPECT_FALSE(fs::exists(*cache_.HistoryDataPath(3, "600000", hpDay)));
  }
  EXPECT_FALSE(cache_.StoreHistoryBlock(index_, 3, "../x", hpDay, 0, bars, CacheDayStart));
  EXPECT_FALSE(cache_.StoreHistoryBlock(index_, 3, "600000", hpKind, 0, bars, CacheDayStart));
}

TEST_F(HistoryCacheStoreTest, OverlapsAreCutAndNeighboursJoined) {
  ASSERT_TRUE(Store(10, 10, 'a'));  // 10..19
  ASSERT_TRUE(Store(15, 15, 'b'));  // 15..29: its overlapping start is cut
  EXPECT_EQ(Blocks(), (std::vector<std::pair<uint32_t, uint32_t>>{{10, 20}}));
  // but for the block's last record, which may have been stored while it ran: the reply's.
  EXPECT_EQ(Fills(10, 30), "aaaaaaaaabbbbbbbbbbb");

  ASSERT_TRUE(Store(40, 10, 'c'));  // 40..49
  ASSERT_TRUE(Store(35, 10, 'd'));  // 35..44: ends inside the block after it
  EXPECT_EQ(Fills(35, 50), "dddddcccccccccc");

  ASSERT_TRUE(Store(12, 5, 'e'));  // covered already: nothing written
  EXPECT_EQ(Fills(10, 20), "aaaaaaaaab");

  ASSERT_TRUE(Store(60, 5, 'f'));   // 60..64
  ASSERT_TRUE(Store(55, 15, 'g'));  // 55..69 replaces the block it covers
  EXPECT_EQ(Fills(55, 70), "ggggggggggggggg");
  EXPECT_EQ(Blocks(), (std::vector<std::pair<uint32_t, uint32_t>>{{10, 20}, {35, 15}, {55, 15}}));
  EXPECT_EQ(index_.periods[hpDay][1].firstTime, 35u);
  EXPECT_EQ(index_.periods[hpDay][1].lastTime, 49u);

  // What is saved reads back the same.
  ASSERT_TRUE(cache_.SaveCacheIndex(3, "600000", index_));
  THistoryCacheIndex loaded;
  ASSERT_EQ(cache_.LoadCacheIndex(3, "600000", loaded, false, 0, 0), THistoryCache::LoadResult::kLoaded);
  EXPECT_EQ(loaded.periods[hpDay].size(), 3u);
  EXPECT_EQ(loaded.periods[hpDay][2].lastTime, 69u);

  // Reads never run past the file.
  std::vector<uint8_t> out;
  EXPECT_FALSE(cache_.ReadRecords(3, "600000", hpDay, 60, 20, out));
  cache_.ClearPeriod(index_, 3, "600000", hpDay);
  EXPECT_TRUE(index_.Empty());
  EXPECT_FALSE(fs::exists(*cache_.HistoryDataPath(3, "600000", hpDay)));
}

// A day chart opened while the day trades stores the running day's bar as the newest; the
// next load's reply, after the night opened the next day, holds that day finished and the
// new one: the finished day's bar is the reply's, the bars before it stay as stored.
TEST_F(HistoryCacheStoreTest, TheRunningBarAReplyHoldsAgainIsWrittenAnew) {
  ASSERT_TRUE(Store(100, 5, 'a'));  // 100..104, 104 the running day
  ASSERT_TRUE(Store(101, 5, 'b'));  // 101..105: 104 finished, 105 the new day
  EXPECT_EQ(Fills(100, 106), "aaaabb");
  EXPECT_EQ(Blocks(), (std::vector<std::pair<uint32_t, uint32_t>>{{100, 6}}));
  EXPECT_EQ(index_.periods[hpDay][0].lastTime, 105u);
  // Asked again the same day: the running bar is the newest reply's.
  ASSERT_TRUE(Store(102, 4, 'c'));  // 102..105
  EXPECT_EQ(Fills(100, 106), "aaaabc");
}

// Minute records are kept a block per trading day, as the instrument's market counts its
// days: a market that trades on through the evening with no night keeps the evening on its
// day, while a night (from its auction) opens the next trading day's block. A later reply
// joins the block of its own day.
TEST(HistoryCacheDaysTest, MinuteBlocksFollowTheMarketsTradingDay) {
  test::TempFolder folder;
  const THistoryCache cache(folder.Path() / "Data");
  const uint32_t thursday = DateTimeToDaySec1900(platform::ToDateTime({2026, 12, 31, 0, 0, 0, 0, 0}));
  const uint32_t friday = thursday + kSecondsPerDay;
  auto minutes = [&](std::initializer_list<int> minutesOfDay) {
    std::vector<uint8_t> out;
    for (const int minute : minutesOfDay) {
      out.resize(out.size() + HistoryRecordSize(hpMinutes), 0);
      Put32(out, out.size() - HistoryRecordSize(hpMinutes), thursday + static_cast<uint32_t>(minute) * 60);
    }
    return out;
  };
  // An instrument that trades at night, from its auction at 20:59.
  const TMarTradeItem night = [] {
    TMarTimesItem raw{};
    raw.Sessions[0] = {9 * 60, 15 * 60};
    raw.Sessions[1] = {21 * 60, 23 * 60 + 59};
    raw.ZoneHour = 8;
    return TMarTradeItem(raw);
  }();
  const TTradingDayFn nightDay = [&night](uint32_t seconds) { return TradingDayOfSec(&night, seconds); };
  struct Case {
    const char* name;
    TTradingDayFn tradingDay;
    uint32_t today;
    std::vector<std::pair<uint32_t, uint32_t>> blocks;  // first, count
    std::vector<uint32_t> days;                          // the trading day each block names
  };
  const Case cases[] = {
      {"trading through the evening", CacheDayStart, thursday, {{0, 7}}, {thursday}},
      {"trading at night", nightDay, friday, {{0, 2}, {2, 5}}, {thursday, friday}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    THistoryCacheIndex index;
    cache.ClearPeriod(index, 3, "600000", hpMinutes);
    // The close, the night's auction and its first minutes, then two minutes more.
    ASSERT_TRUE(cache.StoreHistoryBlock(index, 3, "600000", hpMinutes, 0,
                                        minutes({14 * 60 + 59, 15 * 60, 20 * 60 + 59, 21 * 60 + 1, 21 * 60 + 2}),
                                        c.tradingDay));
    MarkDayBlocks(index, hpMinutes, 0, 5, c.today, c.tradingDay);
    ASSERT_TRUE(cache.StoreHistoryBlock(index, 3, "600000", hpMinutes, 5, minutes({21 * 60 + 3, 21 * 60 + 4}),
                                        c.tradingDay));
    std::vector<std::pair<uint32_t, uint32_t>> blocks;
    std::vector<uint32_t> days;
    for (const TCacheBlock& block : index.periods[hpMinutes]) {
      blocks.emplace_back(block.first, block.count);
      days.push_back(CacheTradingDay(block.firstTime, c.tradingDay));
    }
    EXPECT_EQ(blocks, c.blocks);
    EXPECT_EQ(days, c.days);
  }
}

}  // namespace
}  // namespace qerno::service

// Index files of the history cache come from disk and replies from data servers: whatever
// the bytes, an index that loads and the blocks a stored reply leaves must describe whole
// records of one period, in order, without overlaps, inside the file size limit. The
// first byte picks the period, the next four the reply's first index; the rest is the
// index file and, from its middle on, the reply.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "service20/history_cache.h"
#include "service20/le_bytes.h"
#include "service20/market_times.h"
#include "service20/sec1900_clock.h"

using namespace qerno::service;

namespace {

// One folder for the whole run, removed at its end.
struct RunFolder {
  std::filesystem::path path;
  RunFolder() {
    std::string name = (std::filesystem::temp_directory_path() / "qerno-fuzz-cache-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    path = name;
  }
  ~RunFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const std::filesystem::path& Folder() {
  static const RunFolder folder;
  return folder.path;
}

// The trading day of an instrument that trades at night (09:00-15:00, 21:00-23:59): the rule
// with the most edges.
uint32_t NightTradingDay(uint32_t seconds) {
  static const TMarTradeItem item = [] {
    TMarTimesItem raw{};
    raw.Sessions[0] = {9 * 60, 15 * 60};
    raw.Sessions[1] = {21 * 60, 23 * 60 + 59};
    raw.ZoneHour = 8;
    return TMarTradeItem(raw);
  }();
  return TradingDayOfSec(&item, seconds);
}

void CheckBlocks(const THistoryCacheIndex& index) {
  for (int period = 0; period < kCachedPeriods; ++period) {
    uint64_t end = 0;
    for (const TCacheBlock& block : index.periods[static_cast<size_t>(period)]) {
      if (block.count == 0 || block.first < end) std::abort();
      end = uint64_t{block.first} + block.count;
      if (end * HistoryRecordSize(static_cast<uint8_t>(period)) > kMaxCacheFileBytes) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const std::span<const uint8_t> input(data, size);
  const uint8_t period = static_cast<uint8_t>(input[0] % 13);
  const int64_t first = static_cast<int32_t>(U32(input, 1));
  const std::span<const uint8_t> rest = input.subspan(5);
  const THistoryCache cache(Folder() / "Data");
  const auto indexPath = cache.HistoryIndexPath(1, "F");
  const auto dataPath = cache.HistoryDataPath(1, "F", period % kCachedPeriods);
  std::filesystem::create_directories(indexPath->parent_path());
  std::ofstream(*indexPath, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(rest.data()), static_cast<std::streamsize>(rest.size()));

  THistoryCacheIndex index;
  const auto loaded = cache.LoadCacheIndex(1, "F", index, false, 0, 0);
  if (loaded != THistoryCache::LoadResult::kLoaded && !index.Empty()) std::abort();
  CheckBlocks(index);

  const std::span<const uint8_t> reply = rest.subspan(rest.size() / 2);
  const uint32_t recordSize = HistoryRecordSize(period);
  // Minute records split at a night's trading day, the rule with the most edges.
  const bool stored = cache.StoreHistoryBlock(index, 1, "F", period, first, reply, NightTradingDay);
  if (stored && (period >= kCachedPeriods && period != hpTickBars)) std::abort();
  if (stored && (first < 0 || reply.size() < recordSize || reply.size() % recordSize != 0)) std::abort();
  CheckBlocks(index);
  std::error_code ignored;
  if (dataPath) std::filesystem::remove(*dataPath, ignored);
  return 0;
}

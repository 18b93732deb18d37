#pragma once
// The history cache on disk: per instrument one data file per period, holding each record
// at its index times the record size, and one index file listing the cached blocks.
//
//   Data/M<market as 4 hex digits>/<code text><extension>   records
//   Data/M<market as 4 hex digits>/<code text>.idx          header + 21-byte block entries
//
// The code text comes from the server's code table: it becomes a file name only when it
// is a plain name (SafeComponent, cut at its 9 bytes), so every path stays below Data.
// Everything read back (the index, the reply's first index and length) is checked before
// it places or sizes anything.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "service20/history_request.h"

namespace qerno::service {

inline constexpr size_t kCacheEntrySize = 21;
// The largest data file the cache writes: a reply that would place records beyond it is
// refused.
inline constexpr uint64_t kMaxCacheFileBytes = 256ull * 1024 * 1024;

struct TCacheBlock {
  uint32_t first = 0;      // index of the first record
  uint32_t count = 0;      // records
  uint32_t firstTime = 0;  // seconds since 1900
  uint32_t lastTime = 0;
  uint32_t End() const { return first + count; }
};

struct THistoryCacheIndex {
  uint32_t serverIp = 0;
  uint16_t serverPort = 0;
  std::array<std::vector<TCacheBlock>, kCachedPeriods> periods;  // each in index order
  bool Empty() const;
};

// The start of the day of a time (seconds since 1900, market time).
constexpr uint32_t CacheDayStart(uint32_t seconds) { return seconds - seconds % 86400; }
// The trading day (midnight) of a record's time for the instrument a cache file holds:
// its market's own (TMarTradeList::TradingDayAt), for only a market that trades at night
// opens the next day in the evening; one that trades on through the evening without a
// night stays on its day.
using TTradingDayFn = std::function<uint32_t(uint32_t seconds)>;
// The trading day (midnight) a time of the cache names: a day's start and its complete mark
// (the midnight plus kCompleteDaySeconds), which blocks and requests carry, are that day's;
// a record's time is the trading day the instrument's function gives it.
uint32_t CacheTradingDay(uint32_t seconds, const TTradingDayFn& tradingDay);
// A day block whose last time is its day start plus this holds the whole day.
inline constexpr uint32_t kCompleteDaySeconds = 86399;

// After a reply for whole days (range kind 0) was stored at first..first+count-1: the
// block it starts begins at its trading day's start, and the block it ends, unless that day
// is today, is marked complete.
void MarkDayBlocks(THistoryCacheIndex& index, uint8_t period, uint32_t first, uint32_t count, uint32_t today,
                   const TTradingDayFn& tradingDay);

// The file-name form of a code record's 9-byte code text: the bytes up to the first NUL
// (at most 9), when they make a plain file name; nullopt otherwise.
std::optional<std::string> CacheCodeName(std::span<const char> codeText);

class THistoryCache {
 public:
  enum class LoadResult { kMissing, kDeleted, kLoaded };

  // dataFolder: the program's "Data" folder.
  explicit THistoryCache(std::filesystem::path dataFolder);

  const std::filesystem::path& Folder() const { return folder_; }
  // nullopt for a code that is not a plain name or a period without a cache file.
  std::optional<std::filesystem::path> HistoryDataPath(uint16_t market, std::string_view code,
                                                       uint8_t period) const;
  std::optional<std::filesystem::path> HistoryIndexPath(uint16_t market, std::string_view code) const;

  // Reads the index. A file of the wrong size, an entry of an unknown period, without
  // records, wrapping past 2^32, beyond the file size limit, or overlapping or out of
  // order with its period's previous entry makes the whole index unusable: it is deleted.
  // With checkServer the index must also name that server (else it is deleted: the
  // cache belongs to another server's numbering).
  LoadResult LoadCacheIndex(uint16_t market, std::string_view code, THistoryCacheIndex& index,
                            bool checkServer, uint32_t serverIp, uint16_t serverPort) const;
  // Writes the index whole (through a temporary file and a rename).
  bool SaveCacheIndex(uint16_t market, std::string_view code, const THistoryCacheIndex& index) const;

  // Stores L bytes of records starting at record index first into the period's data file
  // and its block list, without overlapping what is cached: a part already cached is not
  // written again, blocks the new one covers are replaced, and neighbours without a gap
  // are joined; minute records are kept a block per trading day (tradingDay's). Refused
  // (false, nothing changed) unless the data holds at least one whole record, its length
  // is a multiple of the record size and the records end below kMaxCacheFileBytes.
  // errorText gets the reason of a file failure.
  bool StoreHistoryBlock(THistoryCacheIndex& index, uint16_t market, std::string_view code,
                         uint8_t period, int64_t first, std::span<const uint8_t> data,
                         const TTradingDayFn& tradingDay, std::string* errorText = nullptr) const;

  // Appends count records from index first of the period's data file; false when the file
  // cannot be read or is shorter.
  bool ReadRecords(uint16_t market, std::string_view code, uint8_t period, uint32_t first,
                   uint32_t count, std::vector<uint8_t>& out) const;

  // Drops the period's blocks and its data file; the index file is written again.
  void ClearPeriod(THistoryCacheIndex& index, uint16_t market, std::string_view code, uint8_t period) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace qerno::service

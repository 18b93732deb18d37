/*
 * Keeps downloaded history records on disk, one data file per market, code and period, with one
 * index file per code that lists which record ranges are held. A record sits at its own number
 * times the record size, so ranges can arrive in any order and leave holes. A caller loads the
 * index, passes server replies to StoreHistoryBlock, which writes the data file but changes the
 * index only in memory, and then calls SaveCacheIndex to make the new ranges last. ReadRecords
 * does not consult the index, so the caller must ask only for ranges it lists.
 */
#include "service20/history_cache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "service20/le_bytes.h"
#include "service20/sec1900_clock.h"
#include "service20/service_utils.h"

namespace qerno::service {
namespace {

constexpr size_t kCodeTextBytes = 9;

// Five characters and the terminator always fit the buffer, since a 16-bit value has at most four
// hex digits: 47 gives M002F.
std::string MarketFolderName(uint16_t market) {
  char text[8];
  std::snprintf(text, sizeof text, "M%04X", market);
  return text;
}

// The code becomes part of a file name, so it must pass as a single path component. An embedded
// zero byte is refused because a string_view can carry one past the point where a C string would
// end.
bool PlainCode(std::string_view code) {
  return code.size() <= kCodeTextBytes && code.find('\0') == std::string_view::npos &&
         platform::IsSafeComponent(code);
}

uint32_t RecordTime(std::span<const uint8_t> data, size_t at) { return U32(data, at); }

}  // namespace

// Looks at the block lists only; an index that has a server address but no blocks still counts as
// empty.
bool THistoryCacheIndex::Empty() const {
  return std::all_of(periods.begin(), periods.end(), [](const auto& blocks) { return blocks.empty(); });
}

// Takes a fixed text field that may or may not be zero-terminated. The text ends at the first zero
// byte or after kCodeTextBytes, so longer input is cut, not refused.
std::optional<std::string> CacheCodeName(std::span<const char> codeText) {
  const size_t length = std::min(codeText.size(), kCodeTextBytes);
  std::string_view text(codeText.data(), length);
  text = text.substr(0, text.find('\0'));
  if (!PlainCode(text)) return std::nullopt;
  return std::string(text);
}

THistoryCache::THistoryCache(std::filesystem::path dataFolder) : folder_(std::move(dataFolder)) {}

std::optional<std::filesystem::path> THistoryCache::HistoryDataPath(uint16_t market, std::string_view code,
                                                                    uint8_t period) const {
  const std::string_view ext = HistoryFileExt(period);
  if (ext.empty() || !PlainCode(code)) return std::nullopt;
  return folder_ / MarketFolderName(market) / (std::string(code) + std::string(ext));
}

// Unlike the data path this takes no period, because the blocks of every period of a code share
// one index file.
std::optional<std::filesystem::path> THistoryCache::HistoryIndexPath(uint16_t market, std::string_view code) const {
  if (!PlainCode(code)) return std::nullopt;
  return folder_ / MarketFolderName(market) / (std::string(code) + ".idx");
}

// Every result other than kLoaded leaves the index reset, so a caller never sees a half-read one.
// kMissing means there was no usable path or the file could not be read; kDeleted means the
// content was rejected and removal was attempted, with any removal error ignored.
THistoryCache::LoadResult THistoryCache::LoadCacheIndex(uint16_t market, std::string_view code,
                                                        THistoryCacheIndex& index, bool checkServer,
                                                        uint32_t serverIp, uint16_t serverPort) const {
  index = THistoryCacheIndex{};
  const auto path = HistoryIndexPath(market, code);
  if (!path) return LoadResult::kMissing;
  const std::optional<std::string> bytes = platform::ReadWholeFile(*path);
  if (!bytes) return LoadResult::kMissing;
  auto drop = [&] {
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);
    index = THistoryCacheIndex{};
    return LoadResult::kDeleted;
  };
  // The header takes the space of one entry, so a usable file is a multiple of the entry size and
  // holds at least two. A file with the header alone is dropped as well.
  if (bytes->size() <= kCacheEntrySize || bytes->size() % kCacheEntrySize != 0) return drop();
  const std::span<const uint8_t> file(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
  index.serverIp = U32(file, 1);
  index.serverPort = U16(file, 5);
  if (checkServer && (index.serverIp != serverIp || index.serverPort != serverPort)) return drop();
  // An entry holds the period at byte 0, the first record at 1, the two times at 9 and 13 and the
  // count at 17. SaveCacheIndex must use the same offsets.
  for (size_t at = kCacheEntrySize; at + kCacheEntrySize <= file.size(); at += kCacheEntrySize) {
    const uint8_t period = file[at];
    TCacheBlock block;
    block.first = U32(file, at + 1);
    block.firstTime = U32(file, at + 9);
    block.lastTime = U32(file, at + 13);
    block.count = U32(file, at + 17);
    // An entry that cannot describe records of this cache makes every entry suspect: the
    // merges that follow would write wherever it points.
    if (period >= kCachedPeriods || block.count == 0) return drop();
    // The sum is taken in 64 bits because 32 would wrap: first 0xFFFFFFFF with count 1 would end
    // at 0 and pass the checks.
    const uint64_t end = uint64_t{block.first} + block.count;
    if (end > 0xFFFFFFFFull || end * HistoryRecordSize(period) > kMaxCacheFileBytes) return drop();
    auto& blocks = index.periods[period];
    // Blocks of a period must be ascending without overlap. Touching is allowed: 0 to 9 followed
    // by 10 to 19 passes, while a second block starting at 9 drops the whole file.
    if (!blocks.empty() && blocks.back().End() > block.first) return drop();
    blocks.push_back(block);
  }
  return LoadResult::kLoaded;
}

// Blocks are written in the order they are held, so each period's list must already be ascending
// or the next load will reject the file.
bool THistoryCache::SaveCacheIndex(uint16_t market, std::string_view code, const THistoryCacheIndex& index) const {
  const auto path = HistoryIndexPath(market, code);
  if (!path) return false;
  std::vector<uint8_t> out(kCacheEntrySize, 0);
  Put32(out, 1, index.serverIp);
  Put16(out, 5, index.serverPort);
  for (int period = 0; period < kCachedPeriods; ++period) {
    for (const TCacheBlock& block : index.periods[static_cast<size_t>(period)]) {
      const size_t at = out.size();
      out.resize(at + kCacheEntrySize, 0);
      out[at] = static_cast<uint8_t>(period);
      Put32(out, at + 1, block.first);
      Put32(out, at + 9, block.firstTime);
      Put32(out, at + 13, block.lastTime);
      Put32(out, at + 17, block.count);
    }
  }
  return platform::WriteFileAtomic(*path, std::string_view(reinterpret_cast<const char*>(out.data()), out.size()));
}

// The caller must save the index afterwards. A false result carries error text only when a file
// write failed; a refused period, range or code leaves errorText untouched.
bool THistoryCache::StoreHistoryBlock(THistoryCacheIndex& index, uint16_t market, std::string_view code,
                                      uint8_t period, int64_t first, std::span<const uint8_t> data,
                                      const TTradingDayFn& tradingDay, std::string* errorText) const {
  // Both periods share one block list and one data file, as they do in ClearPeriod.
  if (period == hpTickBars) period = hpTicks;
  if (period >= kCachedPeriods) return false;
  const uint64_t size = HistoryRecordSize(period);
  // The reply's first index and length come from the server: they must place whole
  // records inside a file of sane size before anything is written.
  if (first < 0 || data.size() < size || data.size() % size != 0) return false;
  const uint64_t count = data.size() / size;
  const uint64_t end = static_cast<uint64_t>(first) + count;
  if (end > 0xFFFFFFFFull || end * size > kMaxCacheFileBytes) return false;
  const auto path = HistoryDataPath(market, code, period);
  if (!path) return false;

  auto& blocks = index.periods[period];
  // A block's last record may have been stored while its span still ran (the day's bar of a
  // chart opened in the session, the running minute): a reply that holds it again brings it
  // as the span went on, and it is written anew. The records before it were whole.
  for (TCacheBlock& block : blocks) {
    if (block.count == 0) continue;
    const uint64_t last = block.End() - 1;
    if (last < static_cast<uint64_t>(first) || last >= end) continue;
    // With a block of records 0 to 99 and a reply starting at 99, last is 99 and the offset is 0,
    // so the reply's first record replaces record 99 in the file.
    const size_t at = static_cast<size_t>((last - static_cast<uint64_t>(first)) * size);
    const int written = WriteFileAt(*path, data.data() + at, static_cast<size_t>(size), nullptr, true, last * size);
    if (written != 0) {
      if (errorText != nullptr) *errorText = "合并数据块打开文件失败4:" + std::string(std::strerror(written > 0 ? written : EIO));
      return false;
    }
    // A day block marked whole keeps its mark.
    if (block.lastTime % kSecondsPerDay != kCompleteDaySeconds) block.lastTime = RecordTime(data, at);
  }
  uint64_t from = static_cast<uint64_t>(first);
  uint64_t to = end;
  for (const TCacheBlock& block : blocks) {
    if (block.first <= from && block.End() >= to) return true;  // cached already: nothing more written
  }
  // A block lying wholly inside the reply is forgotten, as the reply brings all its records again.
  std::erase_if(blocks, [&](const TCacheBlock& block) { return block.first >= from && block.End() <= to; });
  // With records 0 to 99 held and a reply of 90 to 109, from moves to 100 and the ten records
  // already held are skipped.
  for (const TCacheBlock& block : blocks) {
    if (block.first < from && block.End() > from) from = block.End();
  }
  for (const TCacheBlock& block : blocks) {
    if (block.first > from && block.first < to) to = block.first;
  }
  if (from >= to) return true;

  const size_t skip = static_cast<size_t>((from - static_cast<uint64_t>(first)) * size);
  const size_t length = static_cast<size_t>((to - from) * size);
  // The data goes to the file before the new range enters the index, so a failed write never adds
  // a block for records that were not stored.
  const int written = WriteFileAt(*path, data.data() + skip, length, nullptr, true, from * size);
  if (written != 0) {
    if (errorText != nullptr) *errorText = "合并数据块打开文件失败4:" + std::string(std::strerror(written > 0 ? written : EIO));
    return false;
  }
  // Minute records are kept one trading day a block: a reply that spans days becomes a
  // block per day, and blocks of different days are never joined.
  const bool byDay = period == hpMinutes;
  std::vector<TCacheBlock> added;
  // Each pass takes the run of records that share the trading day of record i. For minutes 100 to
  // 109 with a new day at 104, this gives a block at 100 with count 4 and one at 104 with count 6.
  // Other periods get a single block.
  for (uint64_t i = from; i < to;) {
    const size_t at = static_cast<size_t>((i - static_cast<uint64_t>(first)) * size);
    uint64_t j = i + 1;
    while (byDay && j < to &&
           tradingDay(RecordTime(data, static_cast<size_t>((j - static_cast<uint64_t>(first)) * size))) ==
               tradingDay(RecordTime(data, at))) {
      ++j;
    }
    if (!byDay) j = to;
    TCacheBlock block;
    block.first = static_cast<uint32_t>(i);
    block.count = static_cast<uint32_t>(j - i);
    block.firstTime = RecordTime(data, at);
    block.lastTime = RecordTime(data, static_cast<size_t>((j - 1 - static_cast<uint64_t>(first)) * size));
    added.push_back(block);
    i = j;
  }
  for (const TCacheBlock& block : added) {
    // Inserting by first record keeps the list sorted, which the joining below relies on because
    // it compares each block only with the one before it.
    blocks.insert(std::upper_bound(blocks.begin(), blocks.end(), block,
                                   [](const TCacheBlock& a, const TCacheBlock& b) { return a.first < b.first; }),
                  block);
  }
  // Neighbours without a gap become one block.
  std::vector<TCacheBlock> merged;
  for (const TCacheBlock& block : blocks) {
    // Stored times may already be day stamps instead of record times, so both sides go through
    // CacheTradingDay before they are compared.
    const bool sameDay = !byDay || (!merged.empty() && CacheTradingDay(merged.back().lastTime, tradingDay) ==
                                                           CacheTradingDay(block.firstTime, tradingDay));
    if (!merged.empty() && merged.back().End() == block.first && sameDay) {
      merged.back().count += block.count;
      merged.back().lastTime = block.lastTime;
    } else {
      merged.push_back(block);
    }
  }
  blocks = std::move(merged);
  return true;
}

// Appends to out without clearing it, and adds nothing on failure. A count of zero succeeds
// without touching the file.
bool THistoryCache::ReadRecords(uint16_t market, std::string_view code, uint8_t period, uint32_t first,
                                uint32_t count, std::vector<uint8_t>& out) const {
  if (count == 0) return true;
  const auto path = HistoryDataPath(market, code, period);
  if (!path) return false;
  const uint64_t size = HistoryRecordSize(period);
  int64_t fileSize = 0;
  const FileHandle file = OpenForRead(*path, false, &fileSize);
  if (!file) return false;
  const uint64_t offset = uint64_t{first} * size;
  const uint64_t length = uint64_t{count} * size;
  // The whole range must lie within the file; a partly available range fails instead of returning
  // fewer records. Records 100 to 109 need a file of at least 110 records.
  if (fileSize < 0 || offset + length > static_cast<uint64_t>(fileSize)) return false;
  FileView view;
  if (MapFileWindow(file, length, view, offset) != 0) return false;
  out.insert(out.end(), view.data(), view.data() + view.size());
  return true;
}

// A block time that falls on the day's start or on the kCompleteDaySeconds mark is taken as a day
// stamp, so its own date is the trading day. Passing it to tradingDay would treat the stamp as a
// real time of day.
uint32_t CacheTradingDay(uint32_t seconds, const TTradingDayFn& tradingDay) {
  const uint32_t ofDay = seconds % kSecondsPerDay;
  if (ofDay == 0 || ofDay == kCompleteDaySeconds) return CacheDayStart(seconds);
  return tradingDay(seconds);
}

// Only blocks whose edges match the given range exactly are touched: the start by its first
// record, the end by its last.
void MarkDayBlocks(THistoryCacheIndex& index, uint8_t period, uint32_t first, uint32_t count, uint32_t today,
                   const TTradingDayFn& tradingDay) {
  if (period >= kCachedPeriods || count == 0) return;
  const uint64_t end = uint64_t{first} + count;
  for (TCacheBlock& block : index.periods[period]) {
    if (block.first == first) block.firstTime = tradingDay(block.firstTime);
    // A block of today stays unmarked because its day may still bring records. Repeating the call
    // changes nothing here, since a marked time yields the same day and gets the same mark again.
    if (block.End() == end && CacheTradingDay(block.lastTime, tradingDay) != today) {
      block.lastTime = CacheTradingDay(block.lastTime, tradingDay) + kCompleteDaySeconds;
    }
  }
}

// The index is saved even if the data file could not be removed, so the period's records are no
// longer listed either way. Neither failure is reported to the caller.
void THistoryCache::ClearPeriod(THistoryCacheIndex& index, uint16_t market, std::string_view code,
                                uint8_t period) const {
  if (period == hpTickBars) period = hpTicks;
  if (period >= kCachedPeriods) return;
  index.periods[period].clear();
  if (const auto path = HistoryDataPath(market, code, period)) {
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);
  }
  SaveCacheIndex(market, code, index);
}

}  // namespace qerno::service

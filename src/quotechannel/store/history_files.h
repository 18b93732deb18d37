#pragma once
// Bar arrays and history files: sorted insert and merge of bars, the start-of-bar rule
// for ticks, the search of a tick file by time key and the per-instrument tick-day index.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quotechannel/store/kline_records.h"

namespace qerno::channel {

// Session minutes of an instrument (trading minutes, as in its code entry).
struct TSessionMinutes {
  int OpenMinute = 0;
  int CloseMinute = 0;
};

// Replaces the bar of the same key, or inserts the bar after the last bar with a smaller
// key (in front when there is none).
void InsertBarSorted(const TBarRecord& bar, std::vector<TBarRecord>& bars);
// The same as InsertBarSorted of each bar in turn, in O((n + m) log m) when the array is
// already in strictly ascending key order (the usual case); bar by bar otherwise.
void InsertBarsSorted(const std::vector<TBarRecord>& incoming, std::vector<TBarRecord>& bars);

// Whether tick or bar `t` (keyed by a DOS date-time) begins a new bar against the current
// bar key `current`, for a period of `length` 2-second steps. May move t's key to the
// session open or close minute. A length of 0 or less groups nothing.
bool StartsNewBar(TBarRecord& t, int32_t current, int length, const TSessionMinutes& session);

// Merges a DOS-keyed bar into the array (MergeBar) or a compact-keyed one
// (MergeIntradayBar), scanning from the newest bar backwards.
void MergeBar(int length, const TSessionMinutes& session, TBarRecord bar,
              std::vector<TBarRecord>& bars);
void MergeIntradayBar(int length, const TBarRecord& bar, std::vector<TBarRecord>& bars);

// Inserts every whole bar of `stream` with InsertBarSorted; the smallest key of the
// stream, INT32_MAX when it holds no bar.
int32_t MergeBarsIntoArray(std::string_view stream, std::vector<TBarRecord>& bars);
// The same over the bars of a file, which is then replaced whole (left alone when it
// exists but can't be read).
int32_t MergeBarsIntoFile(std::string_view stream, const std::filesystem::path& file);
// Puts older bars in front of a bar file; keeps one bar per key, in time order (keys
// without a year read in sequence, BlockTimesBeside), the file's bar winning over the
// stream's on equal keys.
bool AppendBarsToFile(std::string_view stream, const std::filesystem::path& file);
// Continues the stored bars with the reply's bars from the stored last key on, in time
// order (BlockTimesBeside); the reply then holds the joined bars. Nothing happens when
// `stored` holds no bar.
void JoinBarStreams(std::vector<TBarRecord>& stored, std::vector<TBarRecord>& reply);

// Byte offset just past the record of key `key` in a tick file image (22-byte records);
// 0 for an image without a whole record.
int64_t FindRecordByKey(std::string_view tickFile, int32_t key);
// The key of the first or last whole record of a tick file; 0 when missing or shorter
// than one record.
int32_t LastRecordKey(bool first, const std::filesystem::path& file);

// Tick-day index files (".Dir").
std::vector<TTickDayEntry> ReadTickDayIndex(const std::filesystem::path& file);
bool MarkTickDayLoaded(const std::filesystem::path& file, int32_t date);
// Adds the 32-bit dates of `dates` to the index, marked 'X'; entries already there keep
// their marks; the file holds one entry per date in ascending order.
bool MergeTickIndex(const std::filesystem::path& file, std::string_view dates);
// The same for the index of a code in a site's data folder; false when the code or site
// can't name a file.
bool MarkTickDayLoaded(std::string_view siteFolder, int codeIndex, int32_t date);
bool MergeTickIndex(std::string_view siteFolder, int codeIndex, std::string_view dates);

// Files of the store are read within bounds, and only when they are plain files: a file
// of the program folder may be anything (a sparse file of a gigabyte held the GUI thread
// for minutes, a named pipe in a file's place would hold it for ever). What is refused is
// named in the daily log.
//
// At most this much of a store file is read whole (a bar, tick or trade file the program
// writes is far less).
inline constexpr size_t kMaxStoreFileBytes = size_t{64} << 20;

// Reads the last `maxRecords` whole records of a file (all of a shorter one); a stray
// partial record at the end is ignored. Empty when missing or no plain file.
std::string ReadLastRecords(const std::filesystem::path& file, size_t recordSize,
                            size_t maxRecords);
// The newest records of a record file, at most maxRecords, read from its end: empty when
// the file is missing; nullopt, with a line in the daily log, when it is there but refused
// (no plain file, unreadable, or a size that is no whole number of records).
std::optional<std::string> ReadNewestRecords(const std::filesystem::path& file, size_t recordSize,
                                             size_t maxRecords);
// A bar file as a chart reads it: its newest kMaxChartBars bars (what the chart can show),
// none when it is refused as above.
std::string ReadBarFileTail(const std::filesystem::path& file);
// The newest `maxRecords` whole records of a byte block.
std::string_view LastRecordsOf(std::string_view bytes, size_t recordSize, size_t maxRecords);
// Whole file, empty when missing, unreadable, no plain file or larger than
// kMaxStoreFileBytes (named in the daily log).
std::string ReadFileBytes(const std::filesystem::path& file);
// The whole file for a read-modify-write: empty when missing; nullopt when it exists but
// can't be read (no plain file, or larger than kMaxStoreFileBytes: named in the daily
// log), and the caller then leaves it alone rather than lose what it holds.
std::optional<std::string> ReadFileForRewrite(const std::filesystem::path& file);
// The first `maxBytes` bytes of a file (all of a shorter one); empty when it is missing or
// no plain file.
std::string ReadFileHead(const std::filesystem::path& file, size_t maxBytes);

// DOS date-time parts used by the period rules.
inline int DosClockMinute(int32_t dos) {
  uint32_t v = static_cast<uint32_t>(dos);
  return static_cast<int>(((v >> 11) & 31u) * 60 + ((v >> 5) & 63u));
}
inline uint32_t DosDatePart(int32_t dos) { return static_cast<uint32_t>(dos) >> 16; }

// Days since 1899-12-30 of a calendar date; false for an impossible date.
bool DayNumberOf(int year, int month, int day, int64_t& number);

}  // namespace qerno::channel

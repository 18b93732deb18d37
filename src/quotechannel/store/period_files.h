#pragma once
// Period files built from bar files, ticks and trade records.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "quotechannel/store/history_files.h"
#include "quotechannel/store/kline_records.h"

namespace qerno::channel {

// Rolls the bars of a day, minute or temporary file up into the period file of `kind`.
// The number of bars written; 0 when there is no source or nothing to write (an existing
// period file is then left as it is).
int32_t BuildPeriodFile(int codeIndex, int kind, bool fromRealFolders, int length);

// Ticks (22-byte records, oldest first) to bars of `length` 2-second steps, merged into
// the N-period file "OneMin\<code>.<length>".
struct TTickRollup {
  std::vector<TBarRecord> Bars;  // every bar of the file after the roll-up
  int32_t LastTickKey = 0;       // key of the stream's last tick: where the next request resumes
  bool Written = false;
};
TTickRollup RebuildMinutePeriodFile(int length, int codeIndex, bool recreate,
                                    std::string_view ticks);
TTickRollup AppendTicksToPeriodFile(int length, int codeIndex, bool recreate,
                                    std::string_view ticks);
// The same over an explicit file and session (what the two above call).
TTickRollup RollTicksIntoFile(const std::filesystem::path& file, int length,
                              const TSessionMinutes& session, bool recreate,
                              std::string_view ticks, bool rebuild);

// Trade records (20-byte: trading minute, cumulative volume, open interest, price) of the
// trading day `date` to one-minute bars keyed by the compact date-time of each minute on
// its own date (CalendarDateOfTradeMinute: a night's minutes on the evening before). With
// `keepZeroVolume` a bar without volume is kept (a negative one is always dropped).
std::vector<TBarRecord> TradesToMinuteBars(int32_t date, std::string_view trades,
                                           bool keepZeroVolume);

// The stream starts with the 32-bit trading day of the trades, then the records newest
// first; the file's bars of that day within the span of the new ones give way to them.
bool MergeMinuteTradesIntoFile(std::string_view stream, const std::filesystem::path& file);
// Trades of `date` (oldest first) into ChartBars, grouped into N-minute bars by clock
// minute when length > 1.
void BuildBarsFromTrades(int32_t date, std::string_view trades, int length);
// Trades of `date` into a new file holding only their bars.
bool WriteOneMinuteBarsFromTrades(int32_t date, std::string_view trades,
                                  const std::filesystem::path& file);
// Trades of the trading day `date` into a one-minute file: the day's stored bars within
// their span give way to theirs, every other stored bar stays.
bool WriteMinuteFileFromTrades(int32_t date, std::string_view trades,
                               const std::filesystem::path& file);

// Groups compact-keyed one-minute bars into bars of `length` clock minutes of the same date.
void CombineCompactMinuteBars(int length, std::vector<TBarRecord>& bars);

}  // namespace qerno::channel

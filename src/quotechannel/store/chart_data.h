#pragma once
// The program-wide chart tables: the bars of the instrument in focus, the intraday
// minutes, the nested-output cells of the indicator evaluator, the minute-data stream and
// the tables of the instrument comparison view; the routines that read single bars and
// minutes from them and that fill the bars from the bar files.
// GUI thread only.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "quotechannel/store/kline_records.h"

namespace qerno::channel {

inline constexpr size_t kMaxChartBars = 15'001;           // bars a roll-up reads at most
inline constexpr size_t kRollupBytes = kMaxChartBars * sizeof(TBarRecord);  // 600,040
inline constexpr size_t kBarFileTailBars = 15'000;        // bars the file loader keeps
inline constexpr int kIntradayMinuteCount = 1'440;
inline constexpr int kComparisonSeriesCount = 10;         // instruments 1..10

using TIntradayMinutes = std::array<TTickRecord, kIntradayMinuteCount>;

// Bars of the current chart, oldest first.
extern std::vector<TBarRecord> ChartBars;
inline int32_t ChartBarCount() { return static_cast<int32_t>(ChartBars.size()); }
// One cell per bar of ChartBars plus one; written by the indicator evaluator.
extern std::vector<long double> NestedOutput;
// The cross-hair bar; -1 = none.
extern int32_t ChartCursorBar;

extern TIntradayMinutes IntradayMinutes;  // indexed by trading minute
// The trading day (YYYYMMDD) whose minutes IntradayMinutes holds for today's chart; 0 while
// none is known. A page left open moves on when the instrument's day does.
extern int32_t IntradayDay;
extern std::string IntradayRecords;       // raw 20-byte records of the last intraday stream
extern std::string MinuteDataStream;      // 20-byte TTickRecords of the instrument in focus
extern bool MinuteStreamReady;

// Instrument comparison view.
extern bool ComparisonMode;
// The instruments whose data the comparison dialog waits for, none while it waits for
// nothing: their history replies become comparison files, as every reply does in
// broadband mode.
extern std::vector<int> ComparisonAwaited;
bool ComparisonAwaits(int codeIndex);
extern int32_t ComparisonIndex;  // 1..10
extern std::array<std::vector<TBarRecord>, kComparisonSeriesCount> ComparisonBars;  // [index - 1]
extern std::array<TIntradayMinutes, kComparisonSeriesCount> ComparisonMinutes;    // [index - 1]
// First bar of the last comparison block, and the loader's own marker of minute blocks.
extern TBarRecord ComparisonBar;
extern TBarRecord MinuteBlockBar;

// Switches read by the loaders.
extern bool QuoteLoginStarted;  // set while a protocol 1.9 login is in force
extern bool TradeTrendMode;

// Replaces ChartBars and recreates NestedOutput zeroed with one cell more.
void SetChartBars(std::vector<TBarRecord> bars);

// The bars the chart being worked on draws: in comparison mode those of the series of
// ComparisonIndex (none outside 1..10), otherwise ChartBars. GetBarRecord reads them too.
const std::vector<TBarRecord>& CurrentBarTable();

// Bar i of the current table; past the end the last bar; zeros otherwise. In comparison
// mode only the bars of the series of ComparisonIndex, zeros past its count.
void GetBarRecord(int32_t index, TBarRecord& bar);

// Minute i of the intraday data (or of the minute-data stream in trade-trend mode).
void GetIntradayMinute(int codeIndex, int32_t index, TTickRecord& record);
// Record i (from 1) of the minute-data stream; false for 0, a negative index or one past
// the end, which leave a default record (the first record, or past the end the last one,
// with its values cleared; minute = the code's open minute when the stream is empty).
bool GetStreamMinute(int codeIndex, int32_t index, TTickRecord& record);

// Path of the bar file of a period; empty when the code has no usable text or the kind
// has no file. `codeIndex` is looked up in the code table.
std::filesystem::path BuildBarFilePath(int kind, int length, int codeIndex);

// Loads the newest 15,000 whole bars of a bar file into ChartBars (nothing while a login
// is in force or when the file is missing).
void LoadBarFile(const std::filesystem::path& file, int codeIndex = -1);

// Loads the bars of the new-data-mode folder of a site and rolls them up for the period.
// `tradingDate` is YYYYMMDD of the trading day.
void LoadNewDataModeBars(int kind, int length, int codeIndex, const std::string& siteFolder,
                         int32_t tradingDate);

}  // namespace qerno::channel

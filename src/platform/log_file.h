#pragma once
// The one writer of the program's text logs. A log never grows without bound: a file that a
// line would take past its cap is moved aside (its name + ".1", replacing the one moved
// aside before) and begun again; a log named by the day keeps kDailyLogDays days and at
// most kDailyLogFiles files; and a line written again right after itself is counted, not
// written: a fault that comes back at every tick of a timer costs a line and a count, not a
// disk. The count goes out within kLogRepeatMs of the first repeat it counts, so a crash
// loses no more than that. A log is opened as the store opens its files: never through a
// link put in its place, never a pipe or a folder.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace qerno::platform {

// The most one log file holds; with the one moved aside, a log keeps at most twice this.
inline constexpr uint64_t kLogFileBytes = uint64_t{1} << 20;
// A log of the day keeps the files of the days less than this many days from today (a day
// ahead is one a wrong PC clock named), and of those the kDailyLogFiles days nearest today.
inline constexpr int kDailyLogDays = 30;
inline constexpr size_t kDailyLogFiles = 30;
// A count of repeats is written at most this long after the first repeat it counts.
inline constexpr std::chrono::milliseconds kLogRepeatMs{5000};

// Appends stamp + line + lineEnd (bytes as they stand) to `file`, creating it (not its
// folder). The stamp (a time, say) takes no part in telling a repeat: a line equal to the
// last one this program wrote to the file is only counted, and the count is written before
// the next different line, or once it is kLogRepeatMs old, as "(the line above came N more
// times)"; after a count written so, the line is written again. false when the file could
// not be written, or is no regular file of its own (a link, a pipe or a folder in its place
// never takes the line).
bool AppendLogLine(const std::filesystem::path& file, std::string_view stamp, std::string_view line,
                   std::string_view lineEnd = "\n");

// A log named by the day: folder / (prefix + the PC's date as YYYYMMDD + suffix), the date
// of the PC's clock (clock.h), since a log is the PC's.
struct TDailyLog {
  std::filesystem::path folder;
  std::string prefix;
  std::string suffix;
};
std::filesystem::path DailyLogFile(const TDailyLog& log, const LocalDateTime& day);

// AppendLogLine to today's file of the log. The first line of a day this run (the first of
// the run, and each new day's) removes the log's files of the days it keeps no more
// (RemoveOldDailyLogs).
bool AppendDailyLogLine(const TDailyLog& log, std::string_view stamp, std::string_view line,
                        std::string_view lineEnd = "\n");

// Removes the log's files (regular files of its naming with a real date, and those moved
// aside; never a link or a folder) of the days kDailyLogDays or more from today, and of
// the days past the kDailyLogFiles nearest today; returns how many went.
size_t RemoveOldDailyLogs(const TDailyLog& log, const LocalDateTime& today);

// Writes the counts of repeats not written yet; the program's end does so too.
void FlushLogRepeats();

// Tests: the cap of a file (0: kLogFileBytes again), and how long a count is held (0:
// kLogRepeatMs again).
void SetLogFileBytesForTest(uint64_t bytes);
void SetLogRepeatMsForTest(std::chrono::milliseconds held);

}  // namespace qerno::platform

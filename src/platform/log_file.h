#pragma once
// The one writer of the program's text logs. A log never grows without bound: a file that a
// line would take past its cap is moved aside (its name + ".1", replacing the one moved
// aside before) and begun again, and a line written again right after itself is counted,
// not written: a fault that comes back at every tick of a timer costs a line and a count,
// not a disk.
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace qerno::platform {

// The most one log file holds; with the one moved aside, a log keeps at most twice this.
inline constexpr uint64_t kLogFileBytes = uint64_t{1} << 20;

// Appends stamp + line + lineEnd (bytes as they stand) to `file`, creating it (not its
// folder). The stamp (a time, say) takes no part in telling a repeat: a line equal to the
// last one this program wrote to the file is only counted, and the count is written before
// the next different line as "(the line above came N more times)". false when the file
// could not be written, or is no regular file (a pipe in its place never holds the caller).
bool AppendLogLine(const std::filesystem::path& file, std::string_view stamp, std::string_view line,
                   std::string_view lineEnd = "\n");

// Writes the counts of repeats not written yet; the program's end does so too.
void FlushLogRepeats();

// Tests: the cap of a file (0: kLogFileBytes again).
void SetLogFileBytesForTest(uint64_t bytes);

}  // namespace qerno::platform

#pragma once
// The eight K-line periods with their folders, file extensions and captions, the column
// captions of the bar and tick lists, and the names of the history files.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qerno::channel {

inline constexpr int kPeriodKindCount = 8;

struct TPeriodInfo {
  const char* Folder;     // "Day", below the program folder
  const char* Extension;  // ".Day"
  const char* Caption;    // UTF-8
};

// Index = period kind: 0 day, 1 week, 2 month, 3 user days, 4 minutes in steps of 5,
// 5 one minute, 6 year, 7 season.
extern const std::array<TPeriodInfo, kPeriodKindCount> KLinePeriods;
// nullptr for a kind outside 0..7.
const TPeriodInfo* PeriodInfo(int kind);

extern const std::array<const char*, 9> BarListCaptions;
extern const std::array<const char*, 12> TickListCaptions;

// A code as it may appear in a file name: its bytes up to the first NUL (at most 6),
// converted from GBK, and refused unless it is a safe path component.
std::optional<std::string> CodeFileComponent(std::string_view codeBytes);
// The same for the code of a code-table slot; nullopt for an index outside the table.
std::optional<std::string> CodeFileComponent(int codeIndex);

// The start of a path below a site's data folder: its name and a backslash. A program on
// the 2.0 service has no site (no quote login names one), and its site files lie in the
// program folder itself: the prefix is then empty. nullopt for a name that can't be a
// folder name.
std::optional<std::string> SiteFolderPrefix(std::string_view siteFolder);

// History file names below the program folder (nullopt when the code or site name can't
// be part of a file name, the kind has no file, or a period length is below 1). The site folder is the current site's
// data folder name.
std::optional<std::filesystem::path> BarFilePath(int kind, int length, int codeIndex);
std::optional<std::filesystem::path> TickFilePath(std::string_view siteFolder, int codeIndex);
std::optional<std::filesystem::path> TickDayIndexPath(std::string_view siteFolder, int codeIndex);
// Creates the site's one-minute folder.
std::optional<std::filesystem::path> OneMinFilePath(std::string_view siteFolder, int codeIndex);
std::optional<std::filesystem::path> MinutePeriodFilePath(int codeIndex, int length);

}  // namespace qerno::channel

/*
 * Turns a period kind, a code and a site folder name into the path of a history file, and holds
 * the period and caption tables. The path builders pass code and site through CodeFileComponent
 * and SiteFolderPrefix first, so a name that can't be a path component ends in nullopt before a
 * path is built. The relative path then goes to AppPath.
 */
#include "quotechannel/store/kline_periods.h"

#include <system_error>

#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::channel {

namespace fs = std::filesystem;

// The position in this table is the period kind, so the order must stay. Kinds 4 and 5 share
// ".Min" and are kept apart by their folders.
const std::array<TPeriodInfo, kPeriodKindCount> KLinePeriods = {{
    {"Day", ".Day", "日"},
    {"Week", ".Wek", "周"},
    {"Month", ".Mnt", "月"},
    {"Self", ".Slf", "日"},
    {"Min", ".Min", "分钟"},
    {"OneMin", ".Min", "分钟"},
    {"Year", ".Year", "年"},
    {"Ji", ".Ji", "季"},
}};

const std::array<const char*, 9> BarListCaptions = {
    "名  称", "时  间", "开盘价", "最高价", "最低价", "收盘价", "成交量", "持仓量", "结算价"};

const std::array<const char*, 12> TickListCaptions = {
    "名  称", "时  间", "最新价", "手数", "持仓差", "开仓数",
    "平仓数", "均价",   "买价",   "卖价", "持仓量", "提示"};

const TPeriodInfo* PeriodInfo(int kind) {
  if (kind < 0 || kind >= kPeriodKindCount) return nullptr;
  return &KLinePeriods[static_cast<size_t>(kind)];
}

std::optional<std::string> CodeFileComponent(std::string_view codeBytes) {
  std::string raw = platform::FixedField(codeBytes.data(), std::min<size_t>(codeBytes.size(), 6));
  if (raw.empty()) return std::nullopt;
  // Converted before the check: the second byte of a GBK character can be 0x5C, which would pass
  // for a backslash in the raw bytes.
  return platform::SafeComponent(platform::GbkToUtf8(raw));
}

std::optional<std::string> CodeFileComponent(int codeIndex) {
  if (!IsValidCodeIndex(codeIndex)) return std::nullopt;
  const TCodeEntry& entry = CodeTable[static_cast<size_t>(codeIndex)];
  return CodeFileComponent(std::string_view(entry.Code, sizeof entry.Code));
}

std::optional<std::string> SiteFolderPrefix(std::string_view siteFolder) {
  // An empty name succeeds with an empty prefix; nullopt is kept for a refused name.
  if (siteFolder.empty()) return std::string();
  auto component = platform::SafeComponent(siteFolder);
  if (!component) return std::nullopt;
  return *component + "\\";
}

std::optional<fs::path> BarFilePath(int kind, int length, int codeIndex) {
  const TPeriodInfo* info = PeriodInfo(kind);
  auto code = CodeFileComponent(codeIndex);
  if (info == nullptr || !code) return std::nullopt;
  std::string rel;
  // Only kind 4 uses the length: 15 gives "15Min\<code>.Min", 1 or less plain "Min\<code>.Min".
  if (kind == 4 && length >= 2) rel = std::to_string(length);
  rel += std::string(info->Folder) + "\\" + *code + info->Extension;
  return platform::AppPath(rel);
}

std::optional<fs::path> TickFilePath(std::string_view siteFolder, int codeIndex) {
  auto code = CodeFileComponent(codeIndex);
  auto site = SiteFolderPrefix(siteFolder);
  if (!code || !site) return std::nullopt;
  return platform::AppPath(*site + "Tick\\" + *code + ".ncc");
}

std::optional<fs::path> TickDayIndexPath(std::string_view siteFolder, int codeIndex) {
  auto code = CodeFileComponent(codeIndex);
  auto site = SiteFolderPrefix(siteFolder);
  if (!code || !site) return std::nullopt;
  return platform::AppPath(*site + *code + ".Dir");
}

std::optional<fs::path> OneMinFilePath(std::string_view siteFolder, int codeIndex) {
  auto code = CodeFileComponent(codeIndex);
  auto site = SiteFolderPrefix(siteFolder);
  if (!code || !site) return std::nullopt;
  fs::path path = platform::AppPath(*site + "OneMin\\" + *code + ".Min");
  // The error code keeps a failed creation from throwing; the path is returned all the same.
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  return path;
}

std::optional<fs::path> MinutePeriodFilePath(int codeIndex, int length) {
  // The length is the file's extension: one of 0 or less names no period.
  if (length < 1) return std::nullopt;
  auto code = CodeFileComponent(codeIndex);
  if (!code) return std::nullopt;
  return platform::AppPath("OneMin\\" + *code + "." + std::to_string(length));
}

}  // namespace qerno::channel

/*
 * Keeps the user's chart periods in the ini file and a list of their keys in memory. Load fills
 * the list, which Add and Delete then change along with the file.
 */
#include "pagemodules/period_setup.h"

#include <algorithm>

#include "platform/app_paths.h"
#include "platform/ini_file.h"

namespace qerno::pagemodules {

namespace {

platform::IniFile PeriodIni() { return platform::IniFile(platform::AppPath(kPeriodFile)); }

}  // namespace

TUserPeriod MakeUserPeriod(int count, int unit) {
  // The upper bound also keeps count * 30 small: at most 302400.
  if (count <= 0 || count > kMaxPeriodCount) return {};
  if (unit == kMinuteUnit) return {std::to_string(count) + "分钟", count * 30};
  // Whole units only: 15 seconds gives 7, while 5 minutes above gives 150.
  if (unit == kSecondUnit) return {std::to_string(count) + "\"秒钟", count / 2};
  return {};
}

void TPeriodSetupModel::Load() { lines_ = PeriodIni().ReadSection(kPeriodSection); }

bool TPeriodSetupModel::Add(int count, int unit) {
  const TUserPeriod period = MakeUserPeriod(count, unit);
  if (period.Key.empty()) return false;
  // The file is written first, so a failed write leaves the list as it was.
  if (!PeriodIni().WriteInteger(kPeriodSection, period.Key, period.Units)) return false;
  if (std::find(lines_.begin(), lines_.end(), period.Key) == lines_.end()) lines_.push_back(period.Key);
  return true;
}

std::string TPeriodSetupModel::Delete(int index) {
  if (index < 0 || static_cast<size_t>(index) >= lines_.size()) return kSelectPeriodText;
  PeriodIni().DeleteKey(kPeriodSection, lines_[static_cast<size_t>(index)]);
  lines_.erase(lines_.begin() + index);
  return {};
}

}  // namespace qerno::pagemodules

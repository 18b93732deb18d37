#pragma once
// 周期设置 (TfrmMinSetup): the user's list of short chart periods in "Period.ini" [Period],
// one key per period ("5分钟", "15\"秒钟") whose value is its length in 2-second units.
#include <cstdint>
#include <string>
#include <vector>

namespace qerno::pagemodules {

inline constexpr char kPeriodFile[] = "Period.ini";
inline constexpr char kPeriodSection[] = "Period";
inline constexpr char kSelectPeriodText[] = "请先选择要删除得周期";
inline constexpr int kMinuteUnit = 0;  // "分"
inline constexpr int kSecondUnit = 1;  // "秒"
// The largest count the spin edit takes: a week of minutes, far below where the value in
// 2-second units would overflow.
inline constexpr int kMaxPeriodCount = 10080;

// The key and value of a period; an empty key for a count or unit that is no period.
struct TUserPeriod {
  std::string Key;
  int32_t Units = 0;
};
TUserPeriod MakeUserPeriod(int count, int unit);

class TPeriodSetupModel {
 public:
  // FormCreate: the keys of the file in file order.
  void Load();
  const std::vector<std::string>& Lines() const { return lines_; }

  // 增加: true when a period was written. A key already listed is written again (its
  // value replaced) but listed once, so the list always shows the file.
  bool Add(int count, int unit);
  // 删除 on line `index` (-1: none); the message to show, empty when it was deleted.
  std::string Delete(int index);

 private:
  std::vector<std::string> lines_;
};

}  // namespace qerno::pagemodules

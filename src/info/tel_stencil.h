#pragma once
// 手机查价模版 without its widgets: up to six instruments chosen from the instrument
// groups, kept in "TelMarketSel.dat", and registered with the phone price-query service by
// one GET. Lines are "0007-name"; only lines whose number is a listed instrument are sent.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gbk_lines.h"

namespace qerno::info {

inline constexpr size_t kMaxTemplateCodes = 6;
inline constexpr char kAllGroups[] = "全部品种";
inline constexpr char kTemplateFile[] = "TelMarketSel.dat";
inline constexpr char kTelMarketFile[] = "TelMarket.INI";

// "0007-沪铜1005" for a listed code index; empty otherwise.
std::string TemplateLine(int32_t codeIndex);
// The code index a line names when it is a listed instrument (digits, then "-").
std::optional<int32_t> TemplateCode(std::string_view line);
// The service's answer as the user reads it.
std::string TemplateReplyText(std::string_view body, const std::string& marketTel);

class TTelStencilModel {
 public:
  // Creation: groups, the saved list (its first six listed, distinct lines) and the settings.
  void Load();
  // 保存: the list and the phone number; false when a write failed or the saved list is
  // there but could not be read whole (it is kept then).
  bool Save() const;

  std::vector<std::string> Groups;  // kAllGroups first
  std::vector<std::string> Codes;   // lines of the chosen group
  std::vector<std::string> Chosen;  // at most six
  std::string Phone, WebPrefix, MarketTel;

  void ChooseGroup(int index);
  // 选择: the selected code lines (indexes into Codes), top to bottom, while there is room.
  void Select(const std::vector<int>& rows);
  // 清除: the selected chosen lines.
  void Clear(const std::vector<int>& rows);
  // 上移 / 下移 of the focused chosen line; its new row, or the same row when it cannot move.
  int MoveUp(int row);
  int MoveDown(int row);
  // AddCodeAndShow's list part: appended unless there; the first line goes while over six.
  void AddCode(int32_t codeIndex);

  // 确认短信模版: the URL, or nullopt with the message that says why in `message`.
  std::optional<std::string> RegistrationUrl(std::string& message) const;

 private:
  // The saved list as Load read it, line by line.
  std::vector<platform::TGbkLine> read_;
};

}  // namespace qerno::info

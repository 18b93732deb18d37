/*
 * Keeps a short list of instruments as text lines, stores it on disk and builds the URL that
 * registers it. Load fills the groups, the chosen lines and the settings; ChooseGroup then fills
 * `Codes`, whose row numbers Select takes. The lines themselves are the data: TemplateLine writes
 * the code index into the front of each one and TemplateCode reads it back when loading and when
 * building the URL. Save needs the lines that Load left in `read_`, so it belongs after Load.
 */
#include "info/tel_stencil.h"

#include <algorithm>
#include <charconv>

#include "info/price_alert_model.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/gbk_lines.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/string_helpers.h"
#include "quotetable/select_codes.h"

namespace qerno::info {

namespace {
constexpr size_t kMaxTemplateFileBytes = 64 * 1024;
constexpr char kSection[] = "TelMarket";

bool IsListedInstrument(int32_t code) {
  // The range is checked before the table is indexed. An entry whose name or code is blank counts
  // as not listed.
  if (code < 0 || code >= channel::CodeCount || !channel::IsValidCodeIndex(code)) return false;
  const channel::TCodeEntry& entry = channel::CodeTable[static_cast<size_t>(code)];
  return !channel::TrimText(platform::FixedField(entry.Name, sizeof entry.Name)).empty() &&
         !channel::TrimText(platform::FixedField(entry.Code, sizeof entry.Code)).empty();
}
}  // namespace

std::string TemplateLine(int32_t codeIndex) {
  if (!IsListedInstrument(codeIndex)) return {};
  std::string number = std::to_string(codeIndex);
  // Pads to at least four digits: 7 becomes "0007", while 12345 keeps its five.
  if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
  const channel::TCodeEntry& entry = channel::CodeTable[static_cast<size_t>(codeIndex)];
  return number + "-" + platform::GbkToUtf8(platform::FixedField(entry.Name, sizeof entry.Name));
}

std::optional<int32_t> TemplateCode(std::string_view line) {
  const size_t dash = line.find('-');
  // One to five digits may stand before the dash, so the number is at most 99999 and the sum below
  // cannot overflow.
  if (dash == std::string_view::npos || dash == 0 || dash > 5) return std::nullopt;
  int32_t code = 0;
  for (size_t i = 0; i < dash; ++i) {
    if (line[i] < '0' || line[i] > '9') return std::nullopt;
    code = code * 10 + (line[i] - '0');
  }
  if (!IsListedInstrument(code)) return std::nullopt;
  return code;
}

std::string TemplateReplyText(std::string_view body, const std::string& marketTel) {
  const std::string trimmed(channel::TrimText(body));
  int64_t reply = -1;
  const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), reply);
  // The whole body has to be one number. "0" gives 0, but "0 ok" stops early and counts as -1, as
  // do an empty body and a number too large for 64 bits. The default case is thus reached only by
  // other whole numbers, such as 7.
  if (trimmed.empty() || error != std::errc() || end != trimmed.data() + trimmed.size()) reply = -1;
  switch (reply) {
    case 0: return "定制成功：请用手机拨打电话 " + marketTel + " 进行查价";
    case 1: return "失败：数据传入错误";
    case 2: return "失败：手机号码有误,本系统目前只支持中国移动和中国联通手机用户";
    case 3: return "失败：添加模版失败";
    case 4: return "失败：设行情模板失败";
    case -1: return "失败：返回标志错误";
    default: return platform::GbkToUtf8(trimmed);
  }
}

void TTelStencilModel::Load() {
  Groups = {kAllGroups};
  for (const std::string& name : quotetable::CodeGroupNames()) Groups.push_back(name);
  Chosen.clear();
  read_.clear();
  if (const auto bytes = platform::ReadWholeFile(platform::AppPath(kTemplateFile), kMaxTemplateFileBytes)) {
    read_ = platform::SplitGbkLines(*bytes);
    for (const platform::TGbkLine& read : read_) {
      if (Chosen.size() >= kMaxTemplateCodes) break;
      // A line that names no listed instrument, or one already there, is not kept.
      const std::string& line = read.Text;
      if (TemplateCode(line) && std::find(Chosen.begin(), Chosen.end(), line) == Chosen.end()) Chosen.push_back(line);
    }
  }
  const platform::IniFile ini(platform::AppPath(kTelMarketFile));
  WebPrefix = ini.ReadString(kSection, "WEB", "");
  Phone = ini.ReadString(kSection, "TelNum", "");
  MarketTel = ini.ReadString(kSection, "MarketTel", "");
}

bool TTelStencilModel::Save() const {
  // A list on disk that Load could not read whole is kept, not replaced by one made without it.
  const auto file = platform::AppPath(kTemplateFile);
  if (platform::IsRefusedFile(file, kMaxTemplateFileBytes)) return false;
  // The lines kept from the file keep their bytes, names GBK does not know included.
  if (!platform::WriteFileAtomic(file, platform::JoinGbkLines(Chosen, read_))) return false;
  // Only the phone number is written back, and only after the list was stored, so a failed list
  // write leaves the settings untouched.
  platform::IniFile ini(platform::AppPath(kTelMarketFile));
  return ini.WriteString(kSection, "TelNum", Phone);
}

void TTelStencilModel::ChooseGroup(int index) {
  Codes.clear();
  if (index < 0 || index >= static_cast<int>(Groups.size())) return;
  if (index == 0) {
    // The walk ends at the first invalid index, even if that comes before the end of the table.
    // Unlisted entries in between give an empty line and are skipped.
    for (int32_t code = 0; code < channel::CodeCount && channel::IsValidCodeIndex(code); ++code) {
      const std::string line = TemplateLine(code);
      if (!line.empty()) Codes.push_back(line);
    }
    return;
  }
  for (const int32_t code : quotetable::ReadCodeGroup(Groups[static_cast<size_t>(index)])) {
    const std::string line = TemplateLine(code);
    if (!line.empty()) Codes.push_back(line);
  }
}

void TTelStencilModel::Select(const std::vector<int>& rows) {
  std::vector<int> sorted = rows;
  std::sort(sorted.begin(), sorted.end());
  for (const int row : sorted) {
    if (Chosen.size() >= kMaxTemplateCodes) break;
    if (row < 0 || row >= static_cast<int>(Codes.size())) continue;
    const std::string& line = Codes[static_cast<size_t>(row)];
    if (std::find(Chosen.begin(), Chosen.end(), line) == Chosen.end()) Chosen.push_back(line);
  }
}

void TTelStencilModel::Clear(const std::vector<int>& rows) {
  std::vector<int> sorted = rows;
  // Rows are erased from the highest down, so the ones still to go keep their place: for rows 1
  // and 3 of A B C D, D goes first, then B. Duplicates are removed because a second 1 would also
  // take C.
  std::sort(sorted.rbegin(), sorted.rend());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  for (const int row : sorted) {
    if (row >= 0 && row < static_cast<int>(Chosen.size())) Chosen.erase(Chosen.begin() + row);
  }
}

int TTelStencilModel::MoveUp(int row) {
  // The first row, and the -1 of a list with no current row, come back unchanged.
  if (row <= 0 || row >= static_cast<int>(Chosen.size())) return row;
  std::swap(Chosen[static_cast<size_t>(row)], Chosen[static_cast<size_t>(row - 1)]);
  return row - 1;
}

int TTelStencilModel::MoveDown(int row) {
  if (row < 0 || row + 1 >= static_cast<int>(Chosen.size())) return row;
  std::swap(Chosen[static_cast<size_t>(row)], Chosen[static_cast<size_t>(row + 1)]);
  return row + 1;
}

// Unlike Select, which stops at a full list, this makes room: adding G to A B C D E F leaves B C D
// E F G. A line already present changes nothing.
void TTelStencilModel::AddCode(int32_t codeIndex) {
  const std::string line = TemplateLine(codeIndex);
  if (line.empty()) return;
  if (std::find(Chosen.begin(), Chosen.end(), line) == Chosen.end()) Chosen.push_back(line);
  while (Chosen.size() > kMaxTemplateCodes) Chosen.erase(Chosen.begin());
}

std::optional<std::string> TTelStencilModel::RegistrationUrl(std::string& message) const {
  const std::string prefix(channel::TrimText(WebPrefix));
  if (prefix.empty() || !(prefix.starts_with("http://") || prefix.starts_with("https://"))) {
    message = "定制失败：定制模块网页不正确";
    return std::nullopt;
  }
  if (!IsPhoneNumber(Phone)) {
    // The dialog compares the message with this exact text to decide whether to focus the phone
    // field, so both must change together.
    message = "定制失败：电话号码不正确";
    return std::nullopt;
  }
  // The phone number follows the prefix directly, so the prefix must already end where the number
  // belongs. Lines "0007-…" and "0012-…" then add "*7%7C20,26*12%7C20,26", without the padding
  // zeros.
  std::string url = prefix + Phone;
  for (const std::string& line : Chosen) {
    // "|" is no character of a URL: sent in its encoded form.
    if (const std::optional<int32_t> code = TemplateCode(line)) url += "*" + std::to_string(*code) + "%7C20,26";
  }
  return url;
}

}  // namespace qerno::info

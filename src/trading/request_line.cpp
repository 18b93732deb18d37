/*
 * Builds request lines and takes replies apart. Outgoing fields pass through Join, which refuses
 * the whole line if one field could break the framing. Replies are cut by Field, SplitFields,
 * GetPartBySep and MessageOf, and the pieces are then checked by strict parsers or mapped to texts
 * by tables and INI files. The functions share no state, and failed parses come back as nullopt, 0
 * or an empty text, so callers must test for these.
 */
#include "trading/request_line.h"

#include <array>
#include <charconv>
#include <utility>

#include "platform/app_paths.h"
#include "platform/date_time.h"
#include "platform/ini_file.h"

namespace qerno::trading {

bool IsSafeField(std::string_view field) {
  for (char c : field) {
    if (c == '|' || c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

namespace {

template <typename Range>
std::optional<std::string> Join(const Range& fields, bool trailingSeparator) {
  std::string line;
  bool first = true;
  for (const auto& field : fields) {
    if (!IsSafeField(field)) return std::nullopt;
    // A flag is used rather than line.empty() because the first field may itself be empty: "" and
    // "a" must give "|a", or the fields would shift.
    if (!first) line += '|';
    line.append(field.data(), field.size());
    first = false;
  }
  if (trailingSeparator) line += '|';
  return line;
}

}  // namespace

std::optional<std::string> JoinRequestLine(std::initializer_list<std::string_view> fields,
                                           bool trailingSeparator) {
  return Join(fields, trailingSeparator);
}

std::optional<std::string> JoinRequestLine(const std::vector<std::string>& fields,
                                           bool trailingSeparator) {
  return Join(fields, trailingSeparator);
}

std::optional<int64_t> ParsePlainInteger(std::string_view text, bool allowSign) {
  bool negative = false;
  if (allowSign && !text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  // Eighteen digits stay below the int64_t maximum of about 9.22e18, so the loop can't overflow. A
  // lone "-" is empty by now and is refused too.
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

std::optional<int64_t> ParseDateText(std::string_view text) {
  // The length test makes the division below sound: 20080131 splits into 2008, 1 and 31.
  const auto value = text.size() == 8 ? ParsePlainInteger(text) : std::nullopt;
  if (!value) return std::nullopt;
  const int year = static_cast<int>(*value / 10000), month = static_cast<int>(*value / 100 % 100),
            day = static_cast<int>(*value % 100);
  if (!platform::IsValidDate(year, month, day)) return std::nullopt;
  return value;
}

int RequestCodeOf(std::string_view line) {
  const auto code = ParsePlainInteger(Field(line, 0, '|'));
  // The bound keeps the cast to int in range. A result of 0 is ambiguous, as 0 is also a request
  // code in the table of TradeOperationName.
  if (!code || *code > 1'000'000'000) return 0;
  return static_cast<int>(*code);
}

std::string TradeOperationName(int code) {
  static constexpr std::array<std::pair<int, std::string_view>, 27> kNames{{
      {0, "检查用户"},     {1, "用户委托"},   {2, "用户撤单"},       {4, "下自动单"},
      {5, "修改密码"},     {6, "用户退出"},   {11, "查委托"},        {12, "查成交"},
      {13, "查持仓"},      {14, "查资金"},    {15, "查代码"},        {16, "查代码"},
      {20, "查帐单"},      {100, "查当前委托"}, {110, "下自动单"},    {111, "查自动单"},
      {112, "撤自动单"},   {120, "查历史成交"}, {200, "查最大委托"},  {201, "查涨跌停价"},
      {300, "查成交"},     {1100, "转帐"},    {1101, "查转帐资金"},   {1102, "取转帐信息"},
      {1103, "查转帐流水"}, {1200, "设置自动平仓单"}, {1201, "删除自动平仓设置"},
  }};
  if (code == 1203) return "查询自动平仓单设置";
  for (const auto& [c, name] : kNames) {
    if (c == code) return std::string(name);
  }
  return "未知操作";
}

std::string OpenCloseText(std::string_view code) {
  if (code == "1") return "开仓";
  if (code == "2") return "平仓";
  if (code == "4") return "平今仓";
  return std::string(code);
}

std::string OpenCloseCode(std::string_view text) {
  if (text == "开仓") return "1";
  if (text == "平仓") return "2";
  if (text == "平今仓") return "4";
  return std::string(text);
}

std::string BuySellCode(std::string_view text) {
  if (text == "买入") return "1";
  if (text == "卖出") return "2";
  return std::string(text);
}

std::string OrderStateText(std::string_view code) {
  if (code.empty()) return {};
  platform::IniFile ini(platform::AppPath("JSDCFG.INI"));
  // The code doubles as the default, so a state the file doesn't list is shown as its raw code.
  return ini.ReadString("WTStateInfo", code, code);
}

std::string ErrorCodeText(std::string_view reply) {
  if (reply.empty()) return "意外错误";
  platform::IniFile ini(platform::AppPath("config_Entrust.ini"));
  return ini.ReadString("ErrCode", reply, reply);
}

std::string GetPartBySep(std::string_view text, std::string_view separator, int n) {
  if (n <= 0 || separator.empty()) return {};
  size_t start = 0;
  for (int i = 1;; ++i) {
    const size_t at = text.find(separator, start);
    // Text after the last separator is not a part: "a--b--c" cut at "--" gives "b" for n = 2 but
    // nothing for n = 3.
    if (at == std::string_view::npos) return {};
    if (i == n) return std::string(text.substr(start, at - start));
    start = at + separator.size();
  }
}

std::string MessageOf(std::string_view reply) {
  // Without a "-" find returns npos, and substr then yields the whole reply.
  return std::string(reply.substr(0, reply.find('-')));
}

bool ReplySucceeded(std::string_view reply) {
  static constexpr std::string_view kWord = "成功";
  static constexpr std::array<std::string_view, 4> kNegations{"不", "未", "没有", "没"};
  // One occurrence without a negation directly before it is enough. In "未成功，重试成功" the first is
  // passed over and the second makes the reply a success.
  for (size_t at = reply.find(kWord); at != std::string_view::npos;
       at = reply.find(kWord, at + kWord.size())) {
    bool negated = false;
    for (std::string_view neg : kNegations) {
      if (at >= neg.size() && reply.substr(at - neg.size(), neg.size()) == neg) negated = true;
    }
    if (!negated) return true;
  }
  return false;
}

// The result is a view into the caller's text and must not outlive it. The unsigned casts keep
// UTF-8 bytes from being trimmed as control characters.
std::string_view TrimControls(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

std::string OrderNumberAfterWei(std::string_view text) {
  static constexpr std::string_view kWei = "为";
  const size_t at = text.find(kWei);
  if (at == std::string_view::npos) return {};
  // Trimming affects the ends alone: "为 12345 " gives "12345", while "为12 34" is refused for its
  // inner blank. Text that follows the number also makes the result empty.
  const std::string_view number = TrimControls(text.substr(at + kWei.size()));
  if (number.empty() || number.size() > 32) return {};
  for (char c : number) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                    c == '-' || c == '_' || c == '.';
    if (!ok) return {};
  }
  return std::string(number);
}

std::string Field(std::string_view text, size_t n, char separator) {
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t at = text.find(separator, start);
    // An absent field and an empty one look the same to the caller; use SplitFields where the
    // difference matters.
    if (at == std::string_view::npos) return {};
    start = at + 1;
  }
  const size_t end = text.find(separator, start);
  return std::string(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
}

// Returns one field more than there are separators, so an empty text gives one empty field and
// "a|" gives "a" and "".
std::vector<std::string> SplitFields(std::string_view text, char separator) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      fields.emplace_back(text.substr(start));
      return fields;
    }
    fields.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
}

}  // namespace qerno::trading

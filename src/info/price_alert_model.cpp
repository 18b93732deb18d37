/*
 * Holds the state and rules of a price-alert dialog over a list of alerts that the caller owns.
 * Rows is a view derived from that list: adding, modifying and deleting change the list first and
 * then rebuild Rows, which also drops the selection. SelectRow copies an alert into the edit
 * fields, from which Modify builds its replacement. The two SMS methods check the selected alert
 * and the typed fields, and return the text to send without sending it. Codes are handled as
 * indexes into the shared code table, and a kind line is one less than its field number.
 */
#include "info/price_alert_model.h"

#include <charconv>
#include <cmath>

#include "platform/app_paths.h"
#include "platform/market_clock.h"
#include "platform/date_time.h"
#include "platform/delphi_format.h"
#include "platform/http_client.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/site_settings.h"
#include "quotechannel/store/quote_fields.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/string_helpers.h"

namespace qerno::info {

namespace {

constexpr char kInputError[] = "价格输入错误";
constexpr char kErrorCaption[] = "错误";
constexpr char kHintCaption[] = "提示";
constexpr char kNoSelection[] = "定制失败：请先在预警列表中选择一个预警配置";
constexpr char kBadPhone[] = "定制失败：电话号码不正确";
constexpr char kBadDate[] = "定制失败：有效期设置不正确";
constexpr size_t kMaxPhoneDigits = 20;
constexpr int kMaxDecimals = 6;

bool IsListedCode(int code) {
  // The range is tested first, so IsValidCodeIndex is not asked about an index outside the table.
  return code >= 0 && code < channel::CodeCount && channel::IsValidCodeIndex(code);
}

// The index is not checked here or in the two functions below: callers pass one that IsListedCode
// or AlertCodeIndex has accepted.
std::string NameOf(int code) {
  const channel::TCodeEntry& entry = channel::CodeTable[static_cast<size_t>(code)];
  return platform::GbkToUtf8(platform::FixedField(entry.Name, sizeof entry.Name));
}

std::string CodeOf(int code) {
  const channel::TCodeEntry& entry = channel::CodeTable[static_cast<size_t>(code)];
  return platform::FixedField(entry.Code, sizeof entry.Code);
}

int DecimalsOf(int code) {
  const int decimals = channel::CodeTable[static_cast<size_t>(code)].Decimals;
  // A count above 6 is taken as 0, which leaves the raw value undivided instead of shrinking it by
  // a huge power of ten.
  return decimals > kMaxDecimals ? 0 : decimals;
}

// A quote value as the user would type it as a limit.
std::string ValueAsLimit(int code, int field) {
  // Prices are stored as integers scaled by the instrument's decimals: 34565 with one decimal
  // becomes "3456.5". Other fields are whole numbers and are not scaled.
  const int64_t value = channel::GetQuoteField(code, field);
  if (!channel::IsPriceField(field)) return std::to_string(value);
  return AlertLimitText(static_cast<double>(value) / std::pow(10.0, DecimalsOf(code)));
}

std::string Trim(std::string_view text) { return std::string(channel::TrimText(text)); }

// Texts sent inside a "|"-separated request line.
bool FitsRequestLine(std::string_view text) { return text.find_first_of("|\r\n") == std::string_view::npos; }

TAlertDate DateOf(platform::TDateTime value) {
  TAlertDate date;
  platform::DecodeDate(value, date.year, date.month, date.day);
  return date;
}

}  // namespace

std::optional<double> ParseAlertLimit(std::string_view text) {
  const std::string trimmed = Trim(text);
  if (trimmed.empty()) return std::nullopt;
  // Plain decimal notation only: from_chars in general format takes no "nan", "inf" nor
  // hexadecimal, but it does take a leading '+'-less sign and an exponent, as users type.
  double value = 0;
  const char* first = trimmed.data();
  const char* last = trimmed.data() + trimmed.size();
  const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  // All of the text must be used up: "12abc" stops at the "a" and is refused, as is "1e400" for
  // being out of range. The isfinite test turns away any infinity or NaN.
  if (error != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
  for (const char c : trimmed) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E')) return std::nullopt;
  }
  // The comparison is on the value, so "-1.0" and "-1e0" are refused just like "-1".
  if (value == -1) return std::nullopt;
  return value;
}

std::string AlertLimitText(double value) { return platform::FloatToStr(value); }

// Nothing is trimmed here, so a blank before or after the digits makes the number invalid. Both
// SMS methods rely on this digits-only rule when they put the number into their text unescaped.
bool IsPhoneNumber(std::string_view text) {
  if (text.empty() || text.size() > kMaxPhoneDigits) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The market's calendar (the server's clock), not the PC's: an alert set for today ends with
// the market's day.
TAlertDate TodayAlertDate() { return DateOf(platform::ServerNow()); }
// The time of day is cut off before one day is added, and the decoding takes care of month and
// year ends: the 31st of January leads to the 1st of February.
TAlertDate TomorrowAlertDate() { return DateOf(platform::DateOf(platform::ServerNow()) + 1); }

std::string WebSmsReplyText(std::string_view body) {
  // Web servers end their answer with a line break more often than not.
  const std::string trimmed = Trim(body);
  int64_t reply = -1;
  const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), reply);
  // Text that only starts with a number has already set reply, so it is put back to -1 here. An
  // empty answer or an error page therefore gets the "bad reply" message and not that of a code
  // such as 0, which means success.
  if (trimmed.empty() || error != std::errc() || end != trimmed.data() + trimmed.size()) reply = -1;
  switch (reply) {
    case 0: return "定制成功： 设置预警行情信息成功";
    case 1: return "失败：数据输入不完整";
    case 2: return "失败：设定价格不能为零";
    case 3: return "失败：手机号码有误,本系统目前只支持中国移动和中国联通手机用户";
    case 4: return "失败：失效时间设置出错";
    case 5: return "失败：设置预警行情信息失败";
    case -1: return "失败：返回标志错误";
    // A number without a message of its own is shown to the user as it came.
    default: return platform::GbkToUtf8(trimmed);
  }
}

std::string ServerSmsReplyText(std::string_view line) {
  // Only the part before the first "|" or line break counts. It is compared as text because "-0"
  // is an answer of its own, which a conversion to a number would merge with 0.
  const std::string_view first = line.substr(0, line.find_first_of("|\r\n"));
  if (first == "99") return "服务端短信预警添加成功";
  if (first == "-0") return "服务端不支持此功能";
  if (first == "-1") return "预警信息输入有误";
  return "返回值不正确";
}

TPriceAlertModel::TPriceAlertModel(std::vector<mainwin::TPriceAlertItem>& alerts, TAlertPrompts& prompts)
    : alerts_(alerts), prompts_(prompts) {
  // Starts both expiry dates at today, the earliest day the SMS checks accept; SelectRow later
  // moves them to tomorrow.
  WebDate = ServerDate = TodayAlertDate();
}

void TPriceAlertModel::LoadSettings() {
  const platform::IniFile site = channel::SiteInfoFile();
  VoiceAlert = site.ReadBool(channel::kSystemSection, "VoiceAlert", false);
  Phone6840 = site.ReadString(channel::kSystemSection, "Phone6840TELNUM", "");
  TopUpAddress = site.ReadString(channel::kSystemSection, "Phone6840TELCZ", "");
  // The web service's address and phone number live in a file of their own, apart from the site
  // settings read above.
  const platform::IniFile tel(platform::AppPath(kTelPriceAlertFile));
  WebPrefix = tel.ReadString("TelPriceAlert", "WEB", "");
  WebPhone = tel.ReadString("TelPriceAlert", "TelNum", "");
}

// Writes back only what the user edits here. TopUpAddress and WebPrefix are read by LoadSettings
// but not saved, so they change only in the files.
void TPriceAlertModel::SaveSettings() const {
  platform::IniFile site = channel::SiteInfoFile();
  site.WriteBool(channel::kSystemSection, "VoiceAlert", VoiceAlert);
  // A number with a "|" or a line break is not written, and the stored one stays. An empty text
  // passes the test and so clears the stored number.
  if (FitsRequestLine(Phone6840)) site.WriteString(channel::kSystemSection, "Phone6840TELNUM", Phone6840);
  // Unlike the number above, an empty or malformed web phone leaves the stored one as it was.
  if (IsPhoneNumber(Trim(WebPhone))) {
    platform::IniFile tel(platform::AppPath(kTelPriceAlertFile));
    tel.WriteString("TelPriceAlert", "TelNum", WebPhone);
  }
}

std::vector<std::string> TPriceAlertModel::CodeLines() const {
  std::vector<std::string> lines;
  // Stops at the first index that is not listed instead of skipping it: a skipped entry would
  // shift the later lines, and CodeLine is used directly as the code index.
  for (int code = 0; IsListedCode(code); ++code) {
    lines.push_back(NameOf(code) + "=" + platform::GbkToUtf8(CodeOf(code)));
  }
  return lines;
}

std::vector<std::string> TPriceAlertModel::KindLines() const {
  return {channel::QuoteFieldTitles.begin() + mainwin::kFirstAlertField,
          channel::QuoteFieldTitles.begin() + mainwin::kLastAlertField + 1};
}

void TPriceAlertModel::Show(int32_t currentCode) {
  KindLine = kLastPriceField - 1;
  // The line number is the code index, so the line is found without comparing texts.
  if (IsListedCode(currentCode)) CodeLine = currentCode;
  PriceText.clear();
  // Every invalid code becomes -1, the one value the common page's methods have to refuse. The
  // detailed page is then put in front, because there the user can pick an instrument.
  commonCode_ = IsListedCode(currentCode) ? currentCode : -1;
  Page = commonCode_ < 0 ? TAlertPage::kDetailed : TAlertPage::kCommon;
  InstrumentCaption = "预警品种：" + (commonCode_ < 0 ? std::string() : Trim(NameOf(commonCode_))) + "  ";
}

void TPriceAlertModel::RefreshAlertList() {
  Rows.clear();
  for (size_t i = 0; i < alerts_.size(); ++i) {
    const mainwin::TPriceAlertItem& alert = alerts_[i];
    const std::optional<int> code = mainwin::AlertCodeIndex(alert);
    // An alert whose code cannot be resolved gets no row but stays in the list. Rows and alerts
    // may therefore be numbered differently: if alert 1 of 0, 1 and 2 is left out, row 1 stands
    // for alert 2. Use row.alert, not the row number, to reach the list.
    if (!code) continue;
    TRow row;
    row.alert = i;
    row.name = NameOf(*code);
    row.kind = channel::QuoteFieldTitles[alert.Field];
    row.condition = alert.Direction == 0 ? ">=" : "<=";
    row.limit = AlertLimitText(*mainwin::ExtendedToDouble(alert.Price));
    Rows.push_back(std::move(row));
  }
  // The rows were made again: a selection of the old rows names nothing now.
  SelectedRow = -1;
  SelectionCaption = "选择：";
}

std::string TPriceAlertModel::ReferenceText(channel::TColor& color) const {
  std::string text;
  // Both lines are checked because either may be -1. Then the label ends after its prefix and
  // color keeps the value the caller gave it.
  if (IsListedCode(CodeLine) && KindLine >= 0 && KindLine < mainwin::kLastAlertField) {
    channel::FormatQuoteCell(CodeLine, KindLine + 1, color, text);
  }
  return "单击选入->参考:" + text;
}

std::string TPriceAlertModel::LastPriceText(channel::TColor& color) const {
  std::string text;
  if (IsListedCode(commonCode_)) channel::FormatQuoteCell(commonCode_, kLastPriceField, color, text);
  return "最新价参照：" + text;
}

void TPriceAlertModel::ReferenceClick() {
  if (!IsListedCode(CodeLine) || KindLine < 0 || KindLine >= mainwin::kLastAlertField) return;
  // Takes the value as a plain number through ValueAsLimit, not the formatted cell text, so that
  // ReadLimit can parse it again.
  PriceText = ValueAsLimit(CodeLine, KindLine + 1);
}

void TPriceAlertModel::LastPriceClick() {
  if (!IsListedCode(commonCode_)) return;
  // Both boxes get the same price as a starting point, from which the user moves each limit.
  UpperText = LowerText = ValueAsLimit(commonCode_, kLastPriceField);
}

bool TPriceAlertModel::ReadLimit(const std::string& text, TAlertControl control, double& limit) {
  const std::optional<double> value = ParseAlertLimit(text);
  // On bad input limit is left untouched, the user is told and the focus goes to the box in
  // question. Callers must stop on false, as no alert may be built from the value then.
  if (!value) {
    prompts_.Message(kInputError, kErrorCaption);
    prompts_.Focus(control);
    return false;
  }
  limit = *value;
  return true;
}

void TPriceAlertModel::Append(int code, uint16_t field, uint16_t direction, double limit) {
  alerts_.push_back(mainwin::MakePriceAlert(static_cast<uint16_t>(code), field, direction, limit));
  // The rebuild clears the selection, so a newly added alert is not selected.
  RefreshAlertList();
}

void TPriceAlertModel::AddDetailed() {
  // CodeLine and KindLine come from controls that may have no choice. They are checked before the
  // casts to 16 bits, where a -1 would turn into 65535.
  if (!IsListedCode(CodeLine)) {
    prompts_.Message("代码输入错误", kPriceAlertCaption);
    return;
  }
  if (KindLine < 0 || KindLine >= mainwin::kLastAlertField) return;
  double limit = 0;
  if (!ReadLimit(PriceText, TAlertControl::kPrice, limit)) return;
  // Any Direction other than 0 is stored as 1, so the list holds only the two values the rows
  // know.
  Append(CodeLine, static_cast<uint16_t>(KindLine + 1), Direction == 0 ? 0 : 1, limit);
}

void TPriceAlertModel::AddCommon() {
  // Without an instrument the alert could never fire, nor be seen to delete it.
  if (!IsListedCode(commonCode_)) {
    prompts_.Message("代码输入错误", kPriceAlertCaption);
    return;
  }
  const std::string upper = Trim(UpperText);
  double limit = 0;
  // An empty box is skipped without a message, so one limit alone can be set; with both empty
  // nothing is added. The upper limit fires on ">=" (direction 0), the lower on "<=" (direction
  // 1).
  if (!upper.empty()) {
    if (!ReadLimit(upper, TAlertControl::kUpper, limit)) return;
    Append(commonCode_, kLastPriceField, 0, limit);
  }
  const std::string lower = Trim(LowerText);
  if (!lower.empty()) {
    if (!ReadLimit(lower, TAlertControl::kLower, limit)) return;
    Append(commonCode_, kLastPriceField, 1, limit);
  }
}

void TPriceAlertModel::Modify() {
  if (SelectedRow < 0 || SelectedRow >= static_cast<int>(Rows.size())) return;
  if (!IsListedCode(CodeLine) || KindLine < 0 || KindLine >= mainwin::kLastAlertField) return;
  double limit = 0;
  if (!ReadLimit(PriceText, TAlertControl::kPrice, limit)) return;
  const size_t index = Rows[static_cast<size_t>(SelectedRow)].alert;
  // The list belongs to the caller and may have become shorter since the rows were made, so the
  // stored index is checked again before use.
  if (index >= alerts_.size()) return;
  // The alert is replaced as a whole, at the same place in the list, by one built from the current
  // code, kind, direction and limit; nothing of the old item is carried over.
  alerts_[index] = mainwin::MakePriceAlert(static_cast<uint16_t>(CodeLine), static_cast<uint16_t>(KindLine + 1),
                                           Direction == 0 ? 0 : 1, limit);
  RefreshAlertList();
}

void TPriceAlertModel::DeleteSelected() {
  if (SelectedRow < 0 || SelectedRow >= static_cast<int>(Rows.size())) return;
  const size_t index = Rows[static_cast<size_t>(SelectedRow)].alert;
  if (index < alerts_.size()) alerts_.erase(alerts_.begin() + static_cast<std::ptrdiff_t>(index));
  // Erasing moves the later alerts down by one: without alert 1, the former alert 2 is alert 1.
  // The indexes in the old rows are wrong from then on, so the rows must be made again at once.
  RefreshAlertList();
}

void TPriceAlertModel::SelectRow(int row) {
  if (row < 0 || row >= static_cast<int>(Rows.size())) return;
  const TRow& shown = Rows[static_cast<size_t>(row)];
  if (shown.alert >= alerts_.size()) return;
  const mainwin::TPriceAlertItem& alert = alerts_[shown.alert];
  const std::optional<int> code = mainwin::AlertCodeIndex(alert);
  // All checks come before the first assignment, so a row that no longer leads to a usable alert
  // leaves the selection and the edit fields as they were.
  if (!code) return;
  SelectedRow = row;
  CodeLine = *code;
  Direction = alert.Direction == 0 ? 0 : 1;
  // Uses the row's text, already in the form ParseAlertLimit reads, so an unchanged alert can go
  // straight back through Modify.
  PriceText = shown.limit;
  // Picking a row resets both expiry dates, also ones the user has set; a date has to be chosen
  // after the row.
  WebDate = ServerDate = TomorrowAlertDate();
  SelectionCaption = "选择：" + shown.name + "  " + shown.kind + "  " + shown.condition + "  " + shown.limit;
}

const mainwin::TPriceAlertItem* TPriceAlertModel::SelectedAlert(bool tellUser) {
  if (SelectedRow >= 0 && SelectedRow < static_cast<int>(Rows.size())) {
    const size_t index = Rows[static_cast<size_t>(SelectedRow)].alert;
    // The pointer leads into the caller's list and holds only until that list changes, so use it
    // at once and do not keep it. A non-null result also means that AlertCodeIndex has a value,
    // which both SMS methods rely on when they dereference it.
    if (index < alerts_.size() && mainwin::AlertCodeIndex(alerts_[index])) return &alerts_[index];
  }
  if (tellUser) {
    prompts_.Message(kNoSelection, kHintCaption);
    prompts_.Focus(TAlertControl::kList);
  }
  return nullptr;
}

std::optional<std::string> TPriceAlertModel::WebSmsUrl() {
  const mainwin::TPriceAlertItem* alert = SelectedAlert(true);
  if (!alert) return std::nullopt;
  const std::string prefix = Trim(WebPrefix);
  // The address comes from a settings file, so anything but an http or https address is refused
  // before a request is built.
  if (prefix.empty() || !(prefix.starts_with("http://") || prefix.starts_with("https://"))) {
    prompts_.Message("定制失败：定制模块网页不正确", kHintCaption);
    return std::nullopt;
  }
  if (!IsPhoneNumber(WebPhone)) {
    prompts_.Message(kBadPhone, kHintCaption);
    prompts_.Focus(TAlertControl::kPhone);
    return std::nullopt;
  }
  // As year, month and day are packed from high to low, comparing the numbers compares the days:
  // 20310131 is less than 20310201. Today itself is accepted.
  if (WebDate.Number() < TodayAlertDate().Number()) {
    prompts_.Message(kBadDate, kHintCaption);
    prompts_.Focus(TAlertControl::kDate);
    return std::nullopt;
  }
  if (alert->Field != kLastPriceField) {
    prompts_.Message("定制失败：目前只支持最新价短信预警,请选择最新价的预警配置", kHintCaption);
    prompts_.Focus(TAlertControl::kList);
    return std::nullopt;
  }
  const int code = *mainwin::AlertCodeIndex(*alert);
  const std::string limit = AlertLimitText(*mainwin::ExtendedToDouble(alert->Price));
  // Every parameter is appended with "&", so the configured prefix has to contain the "?" already.
  // The code is sent as its text and percent-encoded. The date gets "235959" added, which makes
  // 20310131 the last second of that day, 20310131235959.
  return prefix + "&code=" + platform::PercentEncode(Trim(CodeOf(code))) + "&price=" + limit +
         "&range=" + (alert->Direction == 0 ? "0" : "1") + "&end_time=" + std::to_string(WebDate.Number()) +
         "235959" + "&tel=" + WebPhone;
}

std::optional<std::string> TPriceAlertModel::ServerSmsLine(std::string_view userName) {
  const mainwin::TPriceAlertItem* alert = SelectedAlert(true);
  if (!alert) return std::nullopt;
  // The same checks as for the web service, but on this page's own phone and date, and without the
  // limit to the last price: the field number is part of the request.
  if (!IsPhoneNumber(Phone6840)) {
    prompts_.Message(kBadPhone, kHintCaption);
    prompts_.Focus(TAlertControl::kPhone6840);
    return std::nullopt;
  }
  if (ServerDate.Number() < TodayAlertDate().Number()) {
    prompts_.Message(kBadDate, kHintCaption);
    prompts_.Focus(TAlertControl::kDate6840);
    return std::nullopt;
  }
  // A "|" or a line break in the user name would shift the fields or start a second request.
  if (!FitsRequestLine(userName)) {
    prompts_.Message("定制失败：用户名含有不能发送的字符", kHintCaption);
    return std::nullopt;
  }
  const int code = *mainwin::AlertCodeIndex(*alert);
  // The order is the protocol: fields are known by position only. The instrument goes out as its
  // table index here, not as the code text the web address carries.
  const std::string fields[] = {"61",
                                "SMSAlert",
                                "SMSAlert",
                                std::to_string(code),
                                std::to_string(alert->Field),
                                alert->Direction == 0 ? "0" : "1",
                                AlertLimitText(*mainwin::ExtendedToDouble(alert->Price)),
                                Phone6840,
                                std::to_string(ServerDate.Number()),
                                std::string(userName)};
  std::string line;
  // A "|" follows each field, the last one too: an alert on code 5 for a last price of at most
  // 3456.5 begins "61|SMSAlert|SMSAlert|5|20|1|3456.5|". An empty user name still leaves its "|",
  // so the number of fields stays the same.
  for (const std::string& field : fields) line += field + "|";
  return line + "\r\n";
}

}  // namespace qerno::info

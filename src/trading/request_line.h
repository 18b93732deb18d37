#pragma once
// The text line protocol of the trading server: request lines, the small code maps, the
// reply texts every path shares and the tests the callers make on a reply.
//
// Text in memory is UTF-8; the transport turns it into GBK on the wire and back, so the
// "|" splits and word searches here never cut a double-byte character.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qerno::trading {

// The interface kind the login reply reveals: second when it holds "金世达接口".
enum class TInterfaceKind { kFirst, kSecond };

// Failure texts of the synchronous path; the message is the text before the first "-".
inline constexpr std::string_view kSyncConnectFailed = "网络连接失败，请重新尝试，若持续失败请重新登陆-";
inline constexpr std::string_view kSyncSendFailed = "数据发送失败，请重新尝试，若持续失败请重新登陆-";
inline constexpr std::string_view kSyncReadFailed = "数据读取失败，请重新尝试，若持续失败请重新登陆-";
// The failure text of the request threads.
inline constexpr std::string_view kAsyncFailed = "连接服务器失败，请确认网络是否通畅";
// A request that was written but whose reply never came: the server may have acted on it.
inline constexpr std::string_view kResultUnknown = "结果未知：请求已发出但未收到回复，请先查询委托再操作-";

// True when the field can go into a request line: no "|", CR, LF or NUL, which would
// shift the fields or start a second request.
bool IsSafeField(std::string_view field);

// The fields joined by "|" (with a trailing "|" when asked); nullopt when a field is not
// safe, so no line is ever built from such input.
std::optional<std::string> JoinRequestLine(std::initializer_list<std::string_view> fields,
                                           bool trailingSeparator = false);
std::optional<std::string> JoinRequestLine(const std::vector<std::string>& fields,
                                           bool trailingSeparator = false);

// Field 0 of a request line as a request code, 0 when it is not a plain number.
int RequestCodeOf(std::string_view line);

// The operation name of a request code ("未知操作" for any code it doesn't know).
std::string TradeOperationName(int code);

// "1" 开仓, "2" 平仓, "4" 平今仓; other texts unchanged. And the reverse maps.
std::string OpenCloseText(std::string_view code);
std::string OpenCloseCode(std::string_view text);
std::string BuySellCode(std::string_view text);

// Section WTStateInfo of "JSDCFG.INI" in the program folder, the code itself by default;
// an empty code gives an empty text without opening the file.
std::string OrderStateText(std::string_view code);
// Section ErrCode of "config_Entrust.ini"; the reply itself by default, "意外错误" for "".
std::string ErrorCodeText(std::string_view reply);

// The n-th part (n >= 1) of the text cut at a separator of any length; only a part that a
// separator follows counts.
std::string GetPartBySep(std::string_view text, std::string_view separator, int n);

// The message of a reply: the text before its first "-".
std::string MessageOf(std::string_view reply);

// Whether a reply reports success: it holds "成功", and not only inside a negated form
// ("不成功", "未成功", "没有成功", "没成功"), which would read a refusal as success.
bool ReplySucceeded(std::string_view reply);

// The order number after the first "为" of the text, trimmed; empty when there is no "为"
// or when what follows is not a plain order number (it would later go into requests 2
// and 100).
std::string OrderNumberAfterWei(std::string_view text);

// Trimmed of blanks and control characters at both ends.
std::string_view TrimControls(std::string_view text);

// Strict numbers for what the user typed and what a server sent: an optional sign only
// where allowed, digits, and for decimals one "." with digits on both sides.
std::optional<int64_t> ParsePlainInteger(std::string_view text, bool allowSign = false);

// A date as the servers take it, "yyyymmdd", that is a day of the calendar: its value
// (20080131), or nullopt for anything else ("99999999999", "20080231", " 20080101").
std::optional<int64_t> ParseDateText(std::string_view text);

// Field n (from 0) of the text cut at a one-character separator; empty beyond the last.
std::string Field(std::string_view text, size_t n, char separator);
// All fields of the text cut at the separator.
std::vector<std::string> SplitFields(std::string_view text, char separator);

}  // namespace qerno::trading

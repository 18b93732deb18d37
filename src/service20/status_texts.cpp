/*
 * Maps result codes to the Chinese messages shown to the user; the retry question is built around
 * the plain status text.
 */
#include "service20/status_texts.h"

namespace qerno::service {

std::string LoginStatusText(uint8_t code) {
  static constexpr const char* kTexts[] = {
      "操作成功",
      "没有通过用户校验或当前会话有效期已过需要重新登录!",
      "不存在这样的用户!",
      "您没有购买此项服务!",
      "您的用户已经过期,不能再使用!",
      "未找到请求数据!",
      "当前没有登录,还不能进行此项操作!",
      "没有请求条件或无效的请求条件",
      "服务器生成响应数据没有成功",
      "通讯错误",
      "用户登录个数已超过注册限制!",
      "系统正在维护,请稍后再试!",
  };
  // The code is the index into the table, so the order of the texts is fixed.
  if (code < std::size(kTexts)) return kTexts[code];
  return "其他错误:" + std::to_string(code);
}

std::string RetryLoginText(uint16_t lastError) {
  constexpr uint16_t kUnreachable = 256;
  constexpr uint16_t kLinkFailed = 257;
  constexpr uint8_t kCommunicationError = 9;
  if (lastError == kUnreachable) return "连接站点没有成功,您想继续尝试登录吗?";
  // Only 0 to 255 may be cast: cut to a byte, 257 would become 1 and read as a failed user check.
  const uint8_t code = lastError == kLinkFailed ? kCommunicationError
                       : lastError > 0xFF   ? kCommunicationError
                                            : static_cast<uint8_t>(lastError);
  return "登录没有成功,错误信息是:" + LoginStatusText(code) + "\r\n您想继续尝试登录吗?";
}

}  // namespace qerno::service

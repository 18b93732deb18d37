/*
 * Performs two kinds of SMS registration, one by HTTP GET and one as a line sent over TCP. Both go
 * through `runner_`, so they exclude each other, and each turns its outcome into a `TSmsAnswer`
 * that the returned closure hands to `done`.
 */
#include "info/sms_alert_requests.h"

#include "info/price_alert_model.h"
#include "platform/http_client.h"
#include "platform/tcp_client.h"

namespace qerno::info {

namespace {

TSmsAnswer AskServer(platform::TcpClient& client, const std::string& host, uint16_t port,
                     const platform::ProxySettings& proxy, const std::string& line) {
  client.SetReadTimeout(kServerSmsStepTimeoutMs);
  // Set before connecting, so the 15 s cover the connect, the write and all reads together, while
  // a single step gets 5 s.
  client.SetDeadlineIn(kServerSmsTimeoutMs);
  if (!client.Connect(host, port, kServerSmsStepTimeoutMs, proxy)) {
    return {"连接服务端口:" + std::to_string(port) + "失败", "错误"};
  }
  if (!client.WriteAll(line)) return {"发送请求失败", "错误"};
  std::string reply;
  // The reply may arrive in pieces, so reading goes on until a line feed turns up. A read that
  // fails, or 4096 bytes without a line feed, ends in the error below.
  while (reply.size() < kSmsReplyMaxBytes) {
    if (!client.ReadSome(reply, kSmsReplyMaxBytes - reply.size())) break;
    const size_t end = reply.find('\n');
    if (end != std::string::npos) return {ServerSmsReplyText(reply.substr(0, end)), "提示"};
  }
  return {"读返回失败，服务端可能不支持此功能", "错误"};
}

}  // namespace

bool TSmsAlertRequests::StartWeb(const std::string& url, TDone done) {
  return runner_.Start([url, done](platform::TcpClient&, const std::atomic<bool>& cancel) -> std::function<void()> {
    platform::HttpOptions options;
    options.connectTimeoutMs = kWebSmsConnectTimeoutMs;
    options.cancel = &cancel;
    const platform::HttpResult result = platform::HttpGet(url, kWebSmsTimeoutMs, kSmsReplyMaxBytes, options);
    // Any failure reads as the reply -1.
    const bool answered = result.ok && result.status >= 200 && result.status < 300;
    const TSmsAnswer answer{WebSmsReplyText(answered ? result.body : "-1"), "提示"};
    return [done, answer] {
      if (done) done(answer);
    };
  });
}

bool TSmsAlertRequests::StartServer(const std::string& host, uint16_t port, const platform::ProxySettings& proxy,
                                    const std::string& line, TDone done) {
  // Everything is captured by value because the work runs after this call's references may have
  // ended.
  return runner_.Start(
      [host, port, proxy, line, done](platform::TcpClient& client, const std::atomic<bool>&) -> std::function<void()> {
        const TSmsAnswer answer = AskServer(client, host, port, proxy, line);
        return [done, answer] {
          if (done) done(answer);
        };
      });
}

}  // namespace qerno::info

#include "info/sms_alert_requests.h"

#include "info/price_alert_model.h"
#include "platform/http_client.h"
#include "platform/tcp_client.h"

namespace qerno::info {

TSmsAlertRequests::TSmsAlertRequests(TPoster post) : post_(std::move(post)) {}

TSmsAlertRequests::~TSmsAlertRequests() {
  *alive_ = false;
  cancel_ = true;
  {
    std::lock_guard lock(clientMutex_);
    if (client_) client_->Cancel();
  }
  if (worker_.joinable()) worker_.join();
}

bool TSmsAlertRequests::Launch(std::function<TSmsAnswer()> work, TDone done) {
  // A second click while the first request waits must not touch the first one's connection.
  if (busy_) return false;
  busy_ = true;
  if (worker_.joinable()) worker_.join();  // ended: its answer was handed over
  std::weak_ptr<bool> alive = alive_;
  worker_ = std::thread([this, alive, work = std::move(work), done = std::move(done)] {
    const TSmsAnswer answer = work();
    post_([this, alive, answer, done] {
      const auto owner = alive.lock();
      if (!owner || !*owner) return;
      busy_ = false;
      if (done) done(answer);
    });
  });
  return true;
}

bool TSmsAlertRequests::StartWeb(const std::string& url, TDone done) {
  return Launch(
      [this, url] {
        platform::HttpOptions options;
        options.connectTimeoutMs = kWebSmsConnectTimeoutMs;
        options.cancel = &cancel_;
        const platform::HttpResult result = platform::HttpGet(url, kWebSmsTimeoutMs, kSmsReplyMaxBytes, options);
        // Any failure reads as the reply -1.
        const bool answered = result.ok && result.status >= 200 && result.status < 300;
        return TSmsAnswer{WebSmsReplyText(answered ? result.body : "-1"), "提示"};
      },
      std::move(done));
}

bool TSmsAlertRequests::StartServer(const std::string& host, uint16_t port, const platform::ProxySettings& proxy,
                                    const std::string& line, TDone done) {
  return Launch([this, host, port, proxy, line] { return RunServer(host, port, proxy, line); }, std::move(done));
}

TSmsAnswer TSmsAlertRequests::RunServer(const std::string& host, uint16_t port, const platform::ProxySettings& proxy,
                                        const std::string& line) {
  platform::TcpClient client;
  {
    std::lock_guard lock(clientMutex_);
    if (cancel_) return {};
    client_ = &client;
  }
  TSmsAnswer answer;
  client.SetReadTimeout(kServerSmsStepTimeoutMs);
  client.SetDeadlineIn(kServerSmsTimeoutMs);
  if (!client.Connect(host, port, kServerSmsStepTimeoutMs, proxy)) {
    answer = {"连接服务端口:" + std::to_string(port) + "失败", "错误"};
  } else if (!client.WriteAll(line)) {
    answer = {"发送请求失败", "错误"};
  } else {
    std::string reply;
    bool complete = false;
    while (reply.size() < kSmsReplyMaxBytes) {
      if (!client.ReadSome(reply, kSmsReplyMaxBytes - reply.size())) break;
      if (reply.find('\n') != std::string::npos) {
        complete = true;
        break;
      }
    }
    answer = complete ? TSmsAnswer{ServerSmsReplyText(reply.substr(0, reply.find('\n'))), "提示"}
                      : TSmsAnswer{"读返回失败，服务端可能不支持此功能", "错误"};
  }
  client.Close();
  std::lock_guard lock(clientMutex_);
  client_ = nullptr;
  return answer;
}

}  // namespace qerno::info

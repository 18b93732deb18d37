#pragma once
// The price-alert dialog's two SMS registrations, off the GUI thread: a GET of the SMS web
// service and request 61 on the site's text port. One runs at a time, each within an
// overall deadline and a size cap, and its answer comes back through the poster (the GUI
// thread's queue). Destroying the runner cancels and joins what runs; its answer is dropped.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/net_common.h"

namespace qerno::platform {
class TcpClient;
}

namespace qerno::info {

inline constexpr int kWebSmsConnectTimeoutMs = 10'000;
inline constexpr int kWebSmsTimeoutMs = 20'000;
inline constexpr int kServerSmsStepTimeoutMs = 5'000;
inline constexpr int kServerSmsTimeoutMs = 15'000;
inline constexpr size_t kSmsReplyMaxBytes = 4096;

struct TSmsAnswer {
  std::string text;
  std::string caption;  // "提示" for answers, "错误" for a request that failed
};

class TSmsAlertRequests {
 public:
  using TPoster = std::function<void(std::function<void()>)>;
  using TDone = std::function<void(const TSmsAnswer&)>;

  explicit TSmsAlertRequests(TPoster post);
  ~TSmsAlertRequests();
  TSmsAlertRequests(const TSmsAlertRequests&) = delete;
  TSmsAlertRequests& operator=(const TSmsAlertRequests&) = delete;

  // True from a start until its answer was handed over.
  bool Busy() const { return busy_; }
  // false, nothing started, while another request runs.
  bool StartWeb(const std::string& url, TDone done);
  bool StartServer(const std::string& host, uint16_t port, const platform::ProxySettings& proxy,
                   const std::string& line, TDone done);

 private:
  bool Launch(std::function<TSmsAnswer()> work, TDone done);
  TSmsAnswer RunServer(const std::string& host, uint16_t port, const platform::ProxySettings& proxy,
                       const std::string& line);

  TPoster post_;
  bool busy_ = false;
  std::atomic<bool> cancel_{false};
  std::mutex clientMutex_;
  platform::TcpClient* client_ = nullptr;  // the server request's, while it runs
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::thread worker_;
};

}  // namespace qerno::info

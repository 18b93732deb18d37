#pragma once
// The price-alert dialog's two SMS registrations, off the GUI thread: a GET of the SMS web
// service and request 61 on the site's text port. One runs at a time, each within an
// overall deadline and a size cap, and its answer comes back through the poster (the GUI
// thread's queue). Destroying the runner cancels and joins what runs; its answer is dropped.
#include <cstdint>
#include <functional>
#include <string>

#include "info/request_runner.h"
#include "platform/net_common.h"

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
  using TPoster = TRequestRunner::TPoster;
  using TDone = std::function<void(const TSmsAnswer&)>;

  explicit TSmsAlertRequests(TPoster post) : runner_(std::move(post)) {}

  // True from a start until its answer was handed over.
  bool Busy() const { return runner_.Busy(); }
  // false, nothing started, while another request runs.
  bool StartWeb(const std::string& url, TDone done);
  bool StartServer(const std::string& host, uint16_t port, const platform::ProxySettings& proxy,
                   const std::string& line, TDone done);

 private:
  TRequestRunner runner_;
};

}  // namespace qerno::info

#pragma once
// The headlines of one news type, asked for on the site's text port with the line
// "163|type|": the site answers with one headline per line and ends with "操作成功",
// "操作失败" or an empty line. The exchange runs on a worker thread, bounded in time and in
// lines, so a silent or endless site never holds the window; the result comes back on the
// GUI thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/net_common.h"

namespace qerno::platform {
class TcpClient;
}  // namespace qerno::platform

namespace qerno::mainwin {

inline constexpr int kNewsQueryCommand = 163;
// Connect, and the wait for each piece of the answer.
inline constexpr int kNewsQueryTimeoutMs = 5000;
// The whole exchange, however slowly the site trickles.
inline constexpr int kNewsQueryDeadlineMs = 15000;
// More headlines than a list can usefully show end the exchange.
inline constexpr size_t kMaxNewsQueryLines = 1000;
inline constexpr size_t kMaxNewsQueryLineBytes = 4096;
inline constexpr char kNewsQueryDone[] = "操作成功";
inline constexpr char kNewsQueryFailed[] = "操作失败";

struct TNewsQueryTarget {
  std::string host;
  uint16_t port = 0;
  platform::ProxySettings proxy;
  int timeoutMs = kNewsQueryTimeoutMs;
  int deadlineMs = kNewsQueryDeadlineMs;
};

enum class TNewsQueryEnd {
  kEndLine,       // one of the three end lines
  kClosed,        // the site closed without one
  kTimedOut,      // a wait or the whole exchange ran out
  kFlooded,       // more lines than kMaxNewsQueryLines, or a line longer than allowed
  kNotConnected,  // nothing sent: the list stays as it was
  kRefused,       // the type would add fields or lines to the request: nothing sent
  kCancelled,
};

struct TNewsQueryResult {
  TNewsQueryEnd end = TNewsQueryEnd::kNotConnected;
  std::vector<std::string> lines;  // UTF-8, CR and LF removed, end line not included
  // The site was reached: the lists take the lines (possibly none).
  bool Connected() const {
    return end != TNewsQueryEnd::kNotConnected && end != TNewsQueryEnd::kRefused && end != TNewsQueryEnd::kCancelled;
  }
};

// "163|" + type + "|"; empty when the type holds "|", CR or LF.
std::string NewsTypeQueryLine(std::string_view newsType);

// The exchange itself, blocking; `client` may be cancelled from another thread.
TNewsQueryResult QueryNewsType(platform::TcpClient& client, const TNewsQueryTarget& target, std::string_view newsType);

// Runs queries on worker threads. A newer query makes the results of earlier ones void;
// results reach `done` on the GUI thread, never after this object is gone. GUI thread only.
class TNewsTypeQueries {
 public:
  using TDone = std::function<void(const TNewsQueryResult&)>;
  TNewsTypeQueries();
  ~TNewsTypeQueries();
  TNewsTypeQueries(const TNewsTypeQueries&) = delete;
  TNewsTypeQueries& operator=(const TNewsTypeQueries&) = delete;

  void Start(const TNewsQueryTarget& target, const std::string& newsType, TDone done);
  // Queries started and not yet answered.
  bool Busy() const { return pending_ > 0; }

 private:
  struct TJob {
    std::shared_ptr<platform::TcpClient> client;
    std::shared_ptr<std::atomic<bool>> finished;
    std::thread thread;
  };
  void JoinFinished();

  std::shared_ptr<bool> alive_;
  uint64_t generation_ = 0;
  int pending_ = 0;
  std::vector<TJob> jobs_;
};

}  // namespace qerno::mainwin

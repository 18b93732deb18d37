#pragma once
// The connection to the trade-advice feed on a worker thread: it connects, reads whatever
// the feed sends and hands it to the GUI thread through the poster, and sends the requests
// the GUI thread queues. A pending connection keeps its own time-out; after a failure the
// next attempt waits, longer each time up to half a minute. Destroying it stops and joins.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace qerno::platform {
class TcpClient;
}

namespace qerno::info {

inline constexpr int kAdviceConnectTimeoutMs = 10'000;
inline constexpr int kAdviceFirstRetryMs = 1'000;
inline constexpr int kAdviceLongestRetryMs = 30'000;

class TAdviceClient {
 public:
  using TPoster = std::function<void(std::function<void()>)>;
  using TReceived = std::function<void(const std::string& bytes)>;

  // connected, when given, runs through the poster each time a connection is made.
  TAdviceClient(std::string host, uint16_t port, TPoster post, TReceived received,
                std::function<void()> connected = nullptr);
  ~TAdviceClient();
  TAdviceClient(const TAdviceClient&) = delete;
  TAdviceClient& operator=(const TAdviceClient&) = delete;

  bool Connected() const { return connected_; }
  // Sent when connected; dropped otherwise (the feed is asked again at the next change).
  void Send(std::string request);

 private:
  void Run();
  bool WaitBeforeRetry(int ms);

  std::string host_;
  uint16_t port_;
  TPoster post_;
  TReceived received_;
  std::function<void()> onConnected_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> connected_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> outgoing_;
  platform::TcpClient* client_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::thread thread_;
};

}  // namespace qerno::info

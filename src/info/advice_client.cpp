/*
 * Keeps one worker thread on a connection, alternating between writing queued requests and short
 * reads, and reconnects after growing pauses. Received bytes and the notice of a new connection
 * leave through the poster. The mutex guards the request queue and the pointer to the client in
 * use, through which the destructor cancels it before joining.
 */
#include "info/advice_client.h"

#include <algorithm>
#include <chrono>

#include "platform/tcp_client.h"

namespace qerno::info {

namespace {
// How long a read waits before the queued requests get their turn.
constexpr int kReadTurnMs = 100;
constexpr size_t kReadChunk = 4096;
}  // namespace

TAdviceClient::TAdviceClient(std::string host, uint16_t port, TPoster post, TReceived received,
                             std::function<void()> connected)
    : host_(std::move(host)),
      port_(port),
      post_(std::move(post)),
      received_(std::move(received)),
      onConnected_(std::move(connected)) {
  thread_ = std::thread([this] { Run(); });
}

TAdviceClient::~TAdviceClient() {
  *alive_ = false;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    if (client_) client_->Cancel();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TAdviceClient::Send(std::string request) {
  if (!connected_) return;
  std::lock_guard lock(mutex_);
  outgoing_.push_back(std::move(request));
}

bool TAdviceClient::WaitBeforeRetry(int ms) {
  std::unique_lock lock(mutex_);
  return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_.load(); });
}

void TAdviceClient::Run() {
  int retryMs = kAdviceFirstRetryMs;
  std::weak_ptr<bool> alive = alive_;
  while (!stop_) {
    platform::TcpClient client;
    {
      std::lock_guard lock(mutex_);
      // The destructor sets stop_ under this mutex, so either this check sees it or the destructor
      // finds client_ set and cancels it.
      if (stop_) break;
      client_ = &client;
    }
    client.SetReadTimeout(kReadTurnMs);
    if (client.Connect(host_, port_, kAdviceConnectTimeoutMs)) {
      connected_ = true;
      retryMs = kAdviceFirstRetryMs;
      if (onConnected_) {
        // The weak pointer keeps a closure that runs after destruction from touching this. The
        // flag test and the call hold together only if closures and the destructor run on one
        // thread.
        post_([this, alive] {
          const auto owner = alive.lock();
          if (owner && *owner) onConnected_();
        });
      }
      for (;;) {
        std::deque<std::string> sends;
        {
          std::lock_guard lock(mutex_);
          sends.swap(outgoing_);
        }
        bool failed = false;
        for (const std::string& request : sends) failed = failed || !client.WriteAll(request);
        std::string bytes;
        const platform::NetResult read = client.ReadSome(bytes, kReadChunk);
        if (!bytes.empty()) {
          post_([this, alive, bytes] {
            const auto owner = alive.lock();
            if (owner && *owner && received_) received_(bytes);
          });
        }
        // A read that timed out is the normal idle case and keeps the connection.
        if (failed || stop_ || (!read && read.status != platform::NetStatus::kTimeout)) break;
      }
      connected_ = false;
    }
    {
      std::lock_guard lock(mutex_);
      client_ = nullptr;
      outgoing_.clear();
    }
    client.Close();
    if (!WaitBeforeRetry(retryMs)) break;
    // Pauses run 1, 2, 4, 8, 16, then 30 seconds; a successful connection starts again at 1.
    retryMs = std::min(retryMs * 2, kAdviceLongestRetryMs);
  }
}

}  // namespace qerno::info

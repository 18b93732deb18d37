#pragma once
// The session's keep-alive thread: it ticks at a fixed period until asked to stop, and a
// stop always ends with the thread joined, so nothing of it outlives the session or runs on
// after a refusal. The work of a tick (keep-alives, reconnects, the retry prompt) is the
// session's; a tick must never wait for the login link's thread, which may be the one
// stopping or restarting this thread.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace qerno::service {

class TKeepAliveThread {
 public:
  // prompt: the prompt was raised since the last tick (a background login failed).
  using TickFn = std::function<void(bool prompt)>;

  TKeepAliveThread() = default;
  ~TKeepAliveThread() { Stop(); }
  TKeepAliveThread(const TKeepAliveThread&) = delete;
  TKeepAliveThread& operator=(const TKeepAliveThread&) = delete;

  // Starts a thread when none runs (a stopped one is joined first). False when one runs.
  bool Start(std::chrono::milliseconds period, TickFn tick);
  // Signals the thread and waits for it to end; nothing when none runs. From the thread's
  // own tick it only signals.
  void Stop();
  bool Running() const;
  // Raises the prompt and wakes the thread for a tick now.
  void SetPrompt();

 private:
  void Run(std::chrono::milliseconds period, TickFn tick);

  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::thread thread_;
  bool stop_ = false;
  bool prompt_ = false;
  bool running_ = false;
};

}  // namespace qerno::service

#pragma once
// The asynchronous request path: every request on a connection of its own, carried by a
// worker thread; its outcome is handed to the owner's thread through a poster (the GUI
// thread's queue in the program, a queue the test drains in tests). Threads are kept for
// the next request (one more is started whenever all are busy), so the owner's thread
// never waits for a thread to end. Close cancels what runs, joins every thread, and drops
// the outcomes that arrive later.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "trading/trade_transport.h"

namespace qerno::platform {
class TcpClient;
}

namespace qerno::trading {

// Runs a function on the owner's thread, later.
using TPoster = std::function<void(std::function<void()>)>;

class TRequestWorker {
 public:
  using Done = std::function<void(const TRequestOutcome&)>;
  // Work on an outcome that must not hold up the owner's thread (parsing a large reply):
  // it runs on the worker, after the exchange and before done is posted.
  using Prepare = std::function<void(const TRequestOutcome&)>;

  explicit TRequestWorker(TPoster poster);
  ~TRequestWorker();
  TRequestWorker(const TRequestWorker&) = delete;
  TRequestWorker& operator=(const TRequestWorker&) = delete;

  // Starts the request and returns at once; done runs through the poster unless the
  // worker was closed first. Refused (false, nothing sent) after Close.
  bool Start(const TServerEndpoint& server, std::string line, Done done, Prepare prepare = {});
  // A line that must leave even when Close follows at once (the sign-out): Close waits
  // for it to be written, kFinalWriteWaitMs at most, before it cancels; its reply is not
  // waited for, and its outcome, like every other, is dropped after Close.
  bool StartFinal(const TServerEndpoint& server, std::string line, Done done);
  static constexpr int kFinalWriteWaitMs = 1500;
  // The bulk path on a thread: done gets the text and whether a whole block came.
  bool StartBulk(const TServerEndpoint& server, std::string line,
                 std::function<void(const std::string&, bool)> done);

  // Frees what the owner's thread no longer needs (a list of many rows it replaced) on a
  // worker thread: freeing it row by row takes about as long as building it. It is no
  // request: Running() doesn't count it.
  void Dispose(std::shared_ptr<void> garbage);

  // Cancels every running request, joins the threads; later outcomes are dropped.
  void Close();
  bool IsClosed() const { return !alive_->load(); }
  // Requests whose outcome has not been handed over yet: a request counts until its
  // done has been called on the poster's thread, so that nobody takes a result that is
  // posted but not yet handled for no request at all.
  size_t Running() const;

 private:
  using Job = std::function<void(platform::TcpClient&)>;
  bool Launch(Job job, bool final = false, bool counted = true);
  void FinalWritten();
  void Run();
  // One request settled: its outcome was handed over, or never will be.
  void Settled();

  TPoster poster_;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  struct TQueued {
    Job job;
    bool counted = true;  // a request, which Running() counts
  };
  std::deque<TQueued> queue_;
  std::set<platform::TcpClient*> busy_;  // the clients of requests under way
  size_t idle_ = 0;
  size_t pending_ = 0;  // queued or under way
  size_t unwritten_ = 0;  // final lines not yet written
  std::condition_variable written_;
  std::vector<std::thread> threads_;
};

}  // namespace qerno::trading

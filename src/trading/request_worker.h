#pragma once
// The asynchronous request path: every request on a thread and a connection of its own;
// its outcome is handed to the owner's thread through a poster (the GUI thread's queue in
// the program, a queue the test drains in tests). Close cancels what runs, joins every
// thread, and drops the outcomes that arrive later.
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "trading/trade_transport.h"

namespace qerno::trading {

// Runs a function on the owner's thread, later.
using TPoster = std::function<void(std::function<void()>)>;

class TRequestWorker {
 public:
  using Done = std::function<void(const TRequestOutcome&)>;

  explicit TRequestWorker(TPoster poster);
  ~TRequestWorker();
  TRequestWorker(const TRequestWorker&) = delete;
  TRequestWorker& operator=(const TRequestWorker&) = delete;

  // Starts the request and returns at once; done runs through the poster unless the
  // worker was closed first. Refused (false, nothing sent) after Close.
  bool Start(const TServerEndpoint& server, std::string line, Done done);
  // The bulk path on a thread: done gets the text and whether a whole block came.
  bool StartBulk(const TServerEndpoint& server, std::string line,
                 std::function<void(const std::string&, bool)> done);

  // Cancels every running request, joins the threads; later outcomes are dropped.
  void Close();
  bool IsClosed() const { return !alive_->load(); }
  // Requests whose threads have not ended yet.
  size_t Running() const;

 private:
  struct Job;
  bool Launch(std::function<void(Job&)> body);
  void Reap();

  TPoster poster_;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  mutable std::mutex mutex_;
  std::list<std::unique_ptr<Job>> jobs_;
};

}  // namespace qerno::trading

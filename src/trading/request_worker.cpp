/*
 * Runs server exchanges on a pool of threads and hands their outcomes to poster_. Launch queues a
 * job, Run takes it and gives it a TcpClient of its own, and the job posts a closure that calls
 * done. The queue, the counters and the busy clients are guarded by mutex_, while alive_ is
 * captured by the jobs so that a late closure can test it without touching the worker. Once Close
 * has cleared alive_, new jobs are refused and pending outcomes are dropped without calling done.
 */
#include "trading/request_worker.h"

#include <chrono>

#include "platform/tcp_client.h"

namespace qerno::trading {

namespace {
// More requests at once than this wait for a thread.
constexpr size_t kMaxThreads = 32;
}  // namespace

TRequestWorker::TRequestWorker(TPoster poster) : poster_(std::move(poster)) {}

TRequestWorker::~TRequestWorker() { Close(); }

bool TRequestWorker::Launch(Job job, bool final, bool counted) {
  std::lock_guard lock(mutex_);
  if (!alive_->load()) return false;
  queue_.push_back(TQueued{std::move(job), counted});
  if (counted) ++pending_;
  if (final) ++unwritten_;
  // A new thread needs no wake-up, because Run tests the queue before it sleeps.
  if (idle_ == 0 && threads_.size() < kMaxThreads) {
    threads_.emplace_back([this] { Run(); });
  } else {
    wake_.notify_one();
  }
  return true;
}

void TRequestWorker::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [&] { return !queue_.empty() || !alive_->load(); });
    --idle_;
    if (!alive_->load()) return;
    Job job = std::move(queue_.front().job);
    queue_.pop_front();
    platform::TcpClient client;
    // Registering in the same locked stretch as the pop means Close finds a job either in queue_
    // or through its client. The client lives on this stack, so it must leave busy_ under the lock
    // before it is destroyed.
    busy_.insert(&client);
    lock.unlock();
    job(client);
    lock.lock();
    busy_.erase(&client);
  }
}

void TRequestWorker::Settled() {
  std::lock_guard lock(mutex_);
  if (pending_ > 0) --pending_;
}

bool TRequestWorker::Start(const TServerEndpoint& server, std::string line, Done done, Prepare prepare) {
  return Launch([this, server, line = std::move(line), done = std::move(done), prepare = std::move(prepare),
                 alive = alive_](platform::TcpClient& client) {
    TRequestOutcome outcome = ExchangeLine(server, line, &client);
    if (!alive->load()) return Settled();
    // prepare runs on the pool thread ahead of posting, and may take long enough for Close to
    // begin, hence the second test of alive.
    if (prepare) prepare(outcome);
    if (!alive->load()) return Settled();
    poster_([this, alive, done, outcome = std::move(outcome)] {
      if (!alive->load()) return;  // closed: the worker may be gone
      Settled();
      done(outcome);
    });
  });
}

bool TRequestWorker::StartFinal(const TServerEndpoint& server, std::string line, Done done) {
  return Launch(
      [this, server, line = std::move(line), done = std::move(done), alive = alive_](platform::TcpClient& client) {
        // Lets this line lower unwritten_ just once, although written() is called after the
        // exchange and may have run during it. A second drop could end the wait in Close while
        // another final line is unwritten.
        bool counted = false;
        auto written = [&] {
          if (!counted) {
            counted = true;
            FinalWritten();
          }
        };
        TRequestOutcome outcome = ExchangeLine(server, line, &client, written);
        // Refused or not connected: nothing will be written.
        written();
        if (!alive->load()) return Settled();
        poster_([this, alive, done, outcome = std::move(outcome)] {
          if (!alive->load()) return;
          Settled();
          done(outcome);
        });
      },
      true);
}

// Releases this reference on a pool thread. The job is uncounted, so Running ignores it.
void TRequestWorker::Dispose(std::shared_ptr<void> garbage) {
  if (!garbage) return;
  // Refused after Close: then it is freed here, like everything else at the end.
  Launch([garbage = std::move(garbage)](platform::TcpClient&) mutable { garbage.reset(); }, false, false);
}

void TRequestWorker::FinalWritten() {
  std::lock_guard lock(mutex_);
  --unwritten_;
  written_.notify_all();
}

bool TRequestWorker::StartBulk(const TServerEndpoint& server, std::string line,
                               std::function<void(const std::string&, bool)> done) {
  return Launch([this, server, line = std::move(line), done = std::move(done),
                 alive = alive_](platform::TcpClient& client) {
    bool received = false;
    std::string text = QueryBulk(server, line, received, &client);
    if (!alive->load()) return Settled();
    poster_([this, alive, done, text = std::move(text), received] {
      if (!alive->load()) return;
      Settled();
      done(text, received);
    });
  });
}

// Must not run on a pool thread, for instance from prepare, since a thread can't join itself. A
// repeated call finds alive_ false and no threads left, so it returns quickly.
void TRequestWorker::Close() {
  std::vector<std::thread> threads;
  {
    std::unique_lock lock(mutex_);
    // A final line still being connected or written gets a short, bounded while; the
    // threads that carry it need the lock only to take it from the queue.
    if (alive_->load() && unwritten_ > 0) {
      written_.wait_for(lock, std::chrono::milliseconds(kFinalWriteWaitMs), [&] { return unwritten_ == 0; });
    }
    // Cleared before the clients are cancelled, so that a job cut short sees it and posts no
    // outcome.
    alive_->store(false);
    for (platform::TcpClient* client : busy_) client->Cancel();
    for (const TQueued& q : queue_) pending_ -= q.counted ? 1 : 0;
    queue_.clear();
    // The threads are moved out and joined without the lock, because they need mutex_ to leave
    // Run.
    threads.swap(threads_);
    wake_.notify_all();
  }
  for (std::thread& thread : threads) {
    if (thread.joinable()) thread.join();
  }
  // Outcomes posted but not yet handled are dropped with the rest.
  std::lock_guard lock(mutex_);
  pending_ = 0;
}

size_t TRequestWorker::Running() const {
  std::lock_guard lock(mutex_);
  // Includes outcomes that were posted but not yet handled, as Settled runs just before done.
  return pending_;
}

}  // namespace qerno::trading

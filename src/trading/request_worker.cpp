#include "trading/request_worker.h"

#include "platform/tcp_client.h"

namespace qerno::trading {

struct TRequestWorker::Job {
  platform::TcpClient client;
  std::atomic<bool> finished{false};
  std::thread thread;
};

TRequestWorker::TRequestWorker(TPoster poster) : poster_(std::move(poster)) {}

TRequestWorker::~TRequestWorker() { Close(); }

void TRequestWorker::Reap() {
  // Called with mutex_ held.
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if ((*it)->finished.load()) {
      if ((*it)->thread.joinable()) (*it)->thread.join();
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
}

bool TRequestWorker::Launch(std::function<void(Job&)> body) {
  std::lock_guard lock(mutex_);
  if (!alive_->load()) return false;
  Reap();
  auto job = std::make_unique<Job>();
  Job* raw = job.get();
  raw->thread = std::thread([raw, body = std::move(body)] {
    body(*raw);
    raw->finished.store(true);
  });
  jobs_.push_back(std::move(job));
  return true;
}

bool TRequestWorker::Start(const TServerEndpoint& server, std::string line, Done done) {
  return Launch([this, server, line = std::move(line), done = std::move(done),
                 alive = alive_](Job& job) {
    TRequestOutcome outcome = ExchangeLine(server, line, &job.client);
    if (!alive->load()) return;
    poster_([alive, done, outcome = std::move(outcome)] {
      if (alive->load()) done(outcome);
    });
  });
}

bool TRequestWorker::StartBulk(const TServerEndpoint& server, std::string line,
                               std::function<void(const std::string&, bool)> done) {
  return Launch([this, server, line = std::move(line), done = std::move(done),
                 alive = alive_](Job& job) {
    bool received = false;
    std::string text = QueryBulk(server, line, received, &job.client);
    if (!alive->load()) return;
    poster_([alive, done, text = std::move(text), received] {
      if (alive->load()) done(text, received);
    });
  });
}

void TRequestWorker::Close() {
  std::list<std::unique_ptr<Job>> jobs;
  {
    std::lock_guard lock(mutex_);
    alive_->store(false);
    for (auto& job : jobs_) job->client.Cancel();
    jobs.swap(jobs_);
  }
  for (auto& job : jobs) {
    if (job->thread.joinable()) job->thread.join();
  }
}

size_t TRequestWorker::Running() const {
  std::lock_guard lock(mutex_);
  size_t running = 0;
  for (const auto& job : jobs_) running += job->finished.load() ? 0 : 1;
  return running;
}

}  // namespace qerno::trading

#pragma once
// The fact sheet's HTTP requests off the GUI thread: each GET runs on a worker with a
// connect time-out, a total time-out and a size cap, and its answer is handed back on the
// GUI thread. One request of a kind runs at a time; asked again meanwhile, only the newest
// waits for its turn. Destroying the fetcher cancels and joins whatever runs.
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "quotetable/code_black.h"

namespace qerno::quotetable {

inline constexpr int kFactSheetConnectTimeoutMs = 5000;
inline constexpr int kFactSheetTimeoutMs = 15000;
inline constexpr size_t kFactSheetMaxBytes = size_t{1} << 20;

class TFactSheetFetcher {
 public:
  using TReply = std::function<void(TCodeBlackModel::TRequest kind, uint64_t ticket, const std::string& body)>;
  explicit TFactSheetFetcher(TReply reply, int timeoutMs = kFactSheetTimeoutMs);
  ~TFactSheetFetcher();
  TFactSheetFetcher(const TFactSheetFetcher&) = delete;
  TFactSheetFetcher& operator=(const TFactSheetFetcher&) = delete;

  void Start(TCodeBlackModel::TRequest kind, const std::string& url, uint64_t ticket);
  bool Busy(TCodeBlackModel::TRequest kind) const { return slots_[Index(kind)].busy; }

 private:
  struct Job {
    std::string url;
    uint64_t ticket;
  };
  struct Slot {
    bool busy = false;
    std::optional<Job> waiting;
  };
  static int Index(TCodeBlackModel::TRequest kind) { return kind == TCodeBlackModel::TRequest::kCaptions ? 0 : 1; }
  void Run(TCodeBlackModel::TRequest kind, Job job);
  void Finished(TCodeBlackModel::TRequest kind, uint64_t ticket, const std::string& body);

  TReply reply_;
  int timeoutMs_;
  Slot slots_[2];
  std::atomic<bool> cancel_{false};
  std::shared_ptr<TFactSheetFetcher*> alive_;
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::list<Worker> workers_;
};

}  // namespace qerno::quotetable

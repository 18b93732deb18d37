#pragma once
// A poster for tests of code that hands results back through a poster (the GUI thread's
// queue in the program): the jobs wait here and run on the test's thread, one per RunOne.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "support/deadline_scale.h"

namespace qerno::test {

class PostedJobs {
 public:
  std::function<void(std::function<void()>)> Poster() {
    return [this](std::function<void()> fn) {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(fn));
      cv_.notify_all();
    };
  }
  // Runs the oldest job; false when none came within a budget of timeoutMs (WaitBudget).
  bool RunOne(int timeoutMs = 15000) {
    std::unique_lock lock(mutex_);
    if (!WaitOn(cv_, lock, std::chrono::milliseconds(timeoutMs), [&] { return !jobs_.empty(); })) {
      return false;
    }
    auto fn = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    fn();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
};

}  // namespace qerno::test

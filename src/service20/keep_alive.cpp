/*
 * Runs a periodic tick on its own thread, with one mutex guarding the flags and the thread handle.
 * That mutex is released around each join and tick, because Run needs it to finish and a tick may
 * itself call Stop or SetPrompt.
 */
#include "service20/keep_alive.h"

namespace qerno::service {

bool TKeepAliveThread::Start(std::chrono::milliseconds period, TickFn tick) {
  std::unique_lock guard(lock_);
  if (running_) return false;
  if (thread_.joinable()) {
    // A thread that stopped itself: collect it before its place is taken.
    std::thread old = std::move(thread_);
    // Another Start may get in during the unlocked join, hence the second look at running_.
    guard.unlock();
    old.join();
    guard.lock();
    if (running_) return false;
  }
  stop_ = false;
  prompt_ = false;
  running_ = true;
  thread_ = std::thread([this, period, tick = std::move(tick)] { Run(period, tick); });
  return true;
}

void TKeepAliveThread::Run(std::chrono::milliseconds period, TickFn tick) {
  std::unique_lock guard(lock_);
  while (!stop_) {
    wake_.wait_for(guard, period, [this] { return stop_ || prompt_; });
    if (stop_) break;
    const bool prompt = prompt_;
    prompt_ = false;
    guard.unlock();
    if (tick) tick(prompt);
    guard.lock();
  }
  running_ = false;
}

void TKeepAliveThread::Stop() {
  std::thread finished;
  {
    std::lock_guard guard(lock_);
    stop_ = true;
    wake_.notify_all();
    // A thread cannot join itself, so its handle stays for a later Start or Stop.
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
    finished = std::move(thread_);
  }
  finished.join();
}

bool TKeepAliveThread::Running() const {
  std::lock_guard guard(lock_);
  return running_;
}

void TKeepAliveThread::SetPrompt() {
  std::lock_guard guard(lock_);
  prompt_ = true;
  wake_.notify_all();
}

}  // namespace qerno::service

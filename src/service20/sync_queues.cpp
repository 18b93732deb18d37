/*
 * Implements a counting semaphore on an eventfd, and the key folding of the hashed list. The
 * kernel counter is what waiters take from; count_ mirrors it to enforce the maximum and to answer
 * Count().
 */
#include "service20/sync_queues.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace qerno::service {

PollSemaphore::PollSemaphore(int64_t maximum)
    : fd_(::eventfd(0, EFD_SEMAPHORE | EFD_NONBLOCK | EFD_CLOEXEC)), maximum_(maximum) {}

PollSemaphore::~PollSemaphore() {
  if (fd_ >= 0) ::close(fd_);
}

bool PollSemaphore::Release(uint32_t n) {
  if (fd_ < 0 || n == 0) return false;
  // The count is reserved before the write, so a taker woken by the write cannot bring count_
  // below zero. A failed write gives the reservation back.
  int64_t current = count_.load();
  do {
    if (current + int64_t{n} > maximum_) return false;
  } while (!count_.compare_exchange_weak(current, current + int64_t{n}));
  const uint64_t add = n;
  ssize_t written;
  do {
    written = ::write(fd_, &add, sizeof add);
  } while (written < 0 && errno == EINTR);
  if (written != sizeof add) {
    count_.fetch_sub(int64_t{n});
    return false;
  }
  return true;
}

bool PollSemaphore::TryAcquire() {
  if (fd_ < 0) return false;
  uint64_t one = 0;
  ssize_t got;
  do {
    got = ::read(fd_, &one, sizeof one);
  } while (got < 0 && errno == EINTR);
  // In semaphore mode a read takes exactly one; at zero it fails instead of blocking.
  if (got != sizeof one) return false;
  count_.fetch_sub(1);
  return true;
}

bool PollSemaphore::Acquire(int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    if (TryAcquire()) return true;
    // Without this test an unlimited wait would hang, as poll ignores a negative descriptor.
    if (fd_ < 0) return false;
    int wait = -1;
    if (timeoutMs >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // Tested after TryAcquire, so a time-out of 0 still makes one attempt.
      if (left <= 0) return false;
      wait = static_cast<int>(left);
    }
    pollfd entry{fd_, POLLIN, 0};
    const int ready = ::poll(&entry, 1, wait);
    if (ready < 0 && errno != EINTR) return false;
    // Another waiter may take the count first; then the loop waits again.
  }
}

std::string FoldKey(std::string_view key) {
  std::string folded(key);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

}  // namespace qerno::service

#pragma once
// Socket steps the 2.0 transports share: non-blocking sockets, connects with a poll
// time-out, gathered sends that never raise SIGPIPE and give up on a stop signal or a
// time-out, and the eventfd that stops an I/O thread's poll.

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "service20/result_codes.h"

namespace qerno::service {

// An eventfd that wakes a poll: readable from Signal() on, until Clear().
class WakeEvent {
public:
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;
  bool Valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void Signal();
  void Clear();

private:
  int fd_ = -1;
};

// A non-blocking TCP socket, or -1 with errno set.
int OpenTcpSocket();
// Starts a connect to address (network byte order) and port: 0 when it completed or is in
// progress, otherwise the errno.
int StartConnect(int fd, uint32_t address, uint16_t port);
// The pending error of a connect that poll reported finished (0: connected).
int ConnectResult(int fd);
// Nagle off, so that small frames leave at once.
void SetNoDelay(int fd);

enum class SendOutcome { kSent, kFailed, kStopped, kTimedOut };

// Sends every byte of the buffers, waiting for room at most timeoutMs between steps
// (negative: no limit) and returning early when stopFd becomes readable. *error gets the
// errno of a failure. The iovec array is consumed.
SendOutcome SendAll(int fd, iovec* parts, int count, int stopFd, int timeoutMs, int* error,
                    size_t* sent);

// The monotonic clock in milliseconds, for deadlines.
int64_t MonotonicMs();

}  // namespace qerno::service

/*
 * Thin steps over the Linux socket and eventfd calls for non-blocking TCP. A caller opens a
 * socket, starts the connect, polls by itself and then asks for the connect's result; after that,
 * SendAll does its own waiting. A WakeEvent's descriptor can serve as SendAll's stopFd, so that
 * Signal ends a wait for room.
 */
#include "service20/socket_io.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace qerno::service {

WakeEvent::WakeEvent() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeEvent::~WakeEvent() {
  if (fd_ >= 0) ::close(fd_);
}

void WakeEvent::Signal() {
  uint64_t one = 1;
  ssize_t ignored = ::write(fd_, &one, sizeof one);
  (void)ignored;
}

// One read takes the whole counter and sets it to zero, so several signals are cleared together.
// At zero the non-blocking read fails at once, which does no harm here.
void WakeEvent::Clear() {
  uint64_t value = 0;
  ssize_t ignored = ::read(fd_, &value, sizeof value);
  (void)ignored;
}

int OpenTcpSocket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

int StartConnect(int fd, uint32_t address, uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = address;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return 0;
  return errno == EINPROGRESS ? 0 : errno;
}

int ConnectResult(int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

void SetNoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

SendOutcome SendAll(int fd, iovec* parts, int count, int stopFd, int timeoutMs, int* error,
                    size_t* sent) {
  *sent = 0;
  while (count > 0) {
    // Empty parts are dropped first: a send of empty buffers alone would return 0 and be taken for
    // a full socket.
    if (parts->iov_len == 0) {
      ++parts;
      --count;
      continue;
    }
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = static_cast<size_t>(count);
    const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n > 0) {
      *sent += static_cast<size_t>(n);
      size_t left = static_cast<size_t>(n);
      // Drops the parts that went out whole and moves into the one cut short. With parts of 10 and
      // 20 bytes and n = 15, the first is dropped, left becomes 5, and the second starts 5 bytes
      // later with 15 to go.
      while (count > 0 && left >= parts->iov_len) {
        left -= parts->iov_len;
        ++parts;
        --count;
      }
      if (count > 0) {
        parts->iov_base = static_cast<char*>(parts->iov_base) + left;
        parts->iov_len -= left;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      *error = errno;
      return SendOutcome::kFailed;
    }
    // Nothing was taken: wait for room, never longer than the caller allows.
    pollfd fds[2] = {{fd, POLLOUT, 0}, {stopFd, POLLIN, 0}};
    const int ready = ::poll(fds, stopFd >= 0 ? 2 : 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      *error = errno;
      return SendOutcome::kFailed;
    }
    if (ready == 0) return SendOutcome::kTimedOut;
    // Stop wins when both descriptors are ready. An error on the socket also ends the poll; the
    // next sendmsg then reports it.
    if (stopFd >= 0 && (fds[1].revents & POLLIN) != 0) return SendOutcome::kStopped;
  }
  return SendOutcome::kSent;
}

int64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace qerno::service

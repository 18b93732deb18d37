/*
 * Serves a fixed script to TCP clients from one background thread, one connection at a time. Run
 * accepts a client, Play takes it through the steps, and Hold keeps it open if the script ended
 * without a close or failure. The test thread reads the received bytes and counters under the
 * mutex they share with the worker. The event descriptor is polled beside the sockets and in each
 * pause, so Stop can interrupt those waits.
 */
#include "support/scripted_socks_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "support/deadline_scale.h"

namespace qerno::test {

// Masking keeps the low eight bits, so 0x05 becomes one byte and 0x1FF becomes 0xFF. Zero values
// are kept, as the string carries its own length.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v & 0xFF));
  return out;
}

ScriptedPeer::ScriptedPeer(std::vector<Step> script) : script_(std::move(script)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The address has port 0, so bind picks a free one; getsockname then writes the chosen port back
  // into address for port_ below.
  if (listenFd_ < 0 || wakeFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 8) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("scripted peer: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  // Started last, because Run uses the descriptors set up above at once.
  thread_ = std::thread([this] { Run(); });
}

ScriptedPeer::~ScriptedPeer() {
  // The worker must be joined before the descriptors it polls are closed.
  Stop();
  if (listenFd_ >= 0) ::close(listenFd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void ScriptedPeer::Stop() {
  if (!thread_.joinable()) return;
  uint64_t one = 1;
  // Nothing reads this counter back, so the descriptor stays readable and every later poll on it
  // returns at once, however deep in the script the worker is.
  ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
  (void)ignored;
  thread_.join();
}

std::string ScriptedPeer::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

int ScriptedPeer::Connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

bool ScriptedPeer::WaitFinished(int timeoutMs) const {
  std::unique_lock lock(mutex_);
  return WaitOn(finishedSignal_, lock, std::chrono::milliseconds(timeoutMs), [this] { return finished_ > 0; });
}

void ScriptedPeer::Run() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard lock(mutex_);
      ++connections_;
    }
    bool keepOpen = Play(fd);
    {
      std::lock_guard lock(mutex_);
      // Counted before Hold, so WaitFinished can return while the client is still connected. A
      // script cut short by a close or an error counts too.
      ++finished_;
    }
    finishedSignal_.notify_all();
    if (keepOpen) Hold(fd);
    ::close(fd);
  }
}

bool ScriptedPeer::WaitReadable(int fd) const {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  for (;;) {
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // A stop wins over data that is ready. True can also mean the client hung up, which the
    // caller's recv then reports as 0 or an error.
    return n > 0 && fds[1].revents == 0;
  }
}

bool ScriptedPeer::Play(int fd) {
  auto wait = [&](short, int) { return WaitReadable(fd); };
  char buffer[4096];
  for (const Step& step : script_) {
    switch (step.kind) {
      case Step::kRead: {
        size_t left = step.count;
        while (left > 0) {
          if (!wait(POLLIN, -1)) return false;
          ssize_t n = ::recv(fd, buffer, std::min(left, sizeof buffer), 0);
          if (n <= 0) return false;
          std::lock_guard lock(mutex_);
          received_.append(buffer, static_cast<size_t>(n));
          left -= static_cast<size_t>(n);
        }
        break;
      }
      case Step::kWrite: {
        // Five bytes with a count of 2 go out as 2, 2 and 1, with a pause after the first two
        // pieces; a count of 0 sends all five at once.
        const size_t piece = step.count == 0 ? std::max<size_t>(step.bytes.size(), 1) : step.count;
        for (size_t at = 0; at < step.bytes.size(); at += piece) {
          const size_t length = std::min(piece, step.bytes.size() - at);
          if (::send(fd, step.bytes.data() + at, length, MSG_NOSIGNAL) != static_cast<ssize_t>(length)) return false;
          if (step.count != 0 && at + length < step.bytes.size()) {
            pollfd p{wakeFd_, POLLIN, 0};
            // A 2 ms timeout returns 0 and the script goes on; a stop makes the descriptor
            // readable and ends it.
            if (::poll(&p, 1, 2) != 0) return false;
          }
        }
        break;
      }
      case Step::kReadUntil: {
        std::string seen;
        while (seen.size() < step.bytes.size() ||
               seen.compare(seen.size() - step.bytes.size(), step.bytes.size(), step.bytes) != 0) {
          if (!wait(POLLIN, -1)) return false;
          // One byte at a time, so that whatever follows the terminator stays in the socket for
          // the next step.
          ssize_t n = ::recv(fd, buffer, 1, 0);
          if (n <= 0) return false;
          seen.push_back(buffer[0]);
          std::lock_guard lock(mutex_);
          received_.push_back(buffer[0]);
        }
        break;
      }
      case Step::kStall: {
        pollfd p{wakeFd_, POLLIN, 0};
        if (::poll(&p, 1, step.milliseconds) != 0) return false;
        break;
      }
      case Step::kClose:
        return false;
      case Step::kEcho:
        for (;;) {
          if (!wait(POLLIN, -1)) return false;
          ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
          if (n <= 0) return false;
          {
            std::lock_guard lock(mutex_);
            received_.append(buffer, static_cast<size_t>(n));
          }
          if (::send(fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) return false;
        }
    }
  }
  return true;
}

void ScriptedPeer::Hold(int fd) {
  // The script ran out: keep the connection until the client closes or the peer stops,
  // so a client that reads past the script sees a stall rather than a close.
  char buffer[4096];
  for (;;) {
    if (!WaitReadable(fd)) return;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    std::lock_guard lock(mutex_);
    received_.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace qerno::test

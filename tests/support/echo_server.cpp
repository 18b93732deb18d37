/*
 * Runs one thread around a poll() over a wake eventfd, the listening socket and the accepted
 * connections. The constructor opens the first two and starts the thread; the destructor signals
 * the eventfd and joins. Only the two counters change while both sides run, so they are atomic.
 */
#include "support/echo_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

namespace qerno::test {

EchoServer::EchoServer(bool sink) : sink_(sink) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  wakeFd_ = eventfd(0, EFD_CLOEXEC);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is left 0 for the kernel to choose, so getsockname must follow bind to learn it.
  if (listenFd_ < 0 || wakeFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 128) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("echo server cannot listen");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Run(); });
}

EchoServer::~EchoServer() {
  uint64_t one = 1;
  ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
  (void)ignored;
  // Joined before the descriptors close, since Run still polls them until it sees the wake.
  thread_.join();
  ::close(listenFd_);
  ::close(wakeFd_);
}

void EchoServer::Run() {
  std::vector<pollfd> fds = {{wakeFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
  std::vector<char> buffer(1 << 16);
  for (;;) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) break;
    if (fds[1].revents != 0) {
      const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Its revents is 0, so the loop below skips it until the next poll reports on it.
        fds.push_back({fd, POLLIN, 0});
        ++connections_;
      }
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t n = ::recv(fds[i].fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) {
        ::close(fds[i].fd);
        // Only marked here and erased after the loop, so the indexes stay valid while it runs.
        fds[i].fd = -1;
        continue;
      }
      // Counted before the echo goes out, so a client holding its reply finds those bytes in
      // BytesIn().
      bytesIn_ += static_cast<uint64_t>(n);
      // Blocking socket: the echo waits for room rather than dropping bytes.
      for (ssize_t sent = 0; !sink_ && sent < n;) {
        const ssize_t m = ::send(fds[i].fd, buffer.data() + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
        if (m <= 0) break;
        sent += m;
      }
    }
    std::erase_if(fds, [](const pollfd& p) { return p.fd < 0; });
  }
  for (size_t i = 2; i < fds.size(); ++i) ::close(fds[i].fd);
}

}  // namespace qerno::test

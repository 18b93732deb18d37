/*
 * Sorts incoming connections by their first frame header and then copies bytes both ways between
 * the client and one of two loopback ports. Run only accepts; each connection gets a worker thread
 * running Serve, which owns both sockets and closes them on every way out. The workers share just
 * the atomic counters, the outage flag and stop_.
 */
#include "port_relay20.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <span>

#include "service20/frame.h"

namespace qerno::peers {
namespace {

int ConnectLoopback(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

PortRelay20::PortRelay20(uint16_t quotePort, uint16_t dataPort) : quotePort_(quotePort), dataPort_(dataPort) {}

PortRelay20::~PortRelay20() {
  // Stop() comes first: it joins the accepting thread, so workers_ can no longer grow, and it sets
  // the flag that makes the workers leave their waits.
  Stop();
  std::lock_guard lock(mutex_);
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

void PortRelay20::Run() {
  while (WaitReadableOrStop(listenFd_, stop_)) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    workers_.emplace_back([this, fd] { Serve(fd); });
  }
}

void PortRelay20::Serve(int client) {
  // The first frame's header says where the connection belongs.
  std::vector<uint8_t> head;
  uint8_t buffer[8192];
  while (head.size() < service::kTransportHeaderSize) {
    if (!WaitReadableOrStop(client, stop_)) {
      close(client);
      return;
    }
    const ssize_t n = recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) {
      close(client);
      return;
    }
    // One read may bring more than the header. All of it is kept, since these bytes are already
    // off the socket and must be sent on to the server first.
    head.insert(head.end(), buffer, buffer + n);
  }
  const auto header = service::DecodeTransportHeader(head);
  // A header that does not decode counts as a quote link, as does any kind other than a data
  // request.
  const bool data = header && header->kind == service::fkDataRequest;
  (data ? dataConnections_ : quoteConnections_)++;
  // Reads the flag anew at each call, so an outage also ends links already being relayed, within
  // about one 50 ms poll.
  const auto quoteDown = [&] { return !data && quoteLinksDown_.load(); };
  if (quoteDown()) {
    close(client);
    return;
  }
  const int server = ConnectLoopback(data ? dataPort_ : quotePort_);
  if (server < 0 || !SendAll(server, head.data(), head.size())) {
    if (server >= 0) close(server);
    close(client);
    return;
  }
  bool open = true;
  while (open && !stop_.load() && !quoteDown()) {
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    const int rc = poll(fds, 2, 50);
    if (rc < 0 && errno != EINTR) break;
    for (int i = 0; i < 2 && open; ++i) {
      // A hangup or error sets revents without being asked for; recv then returns 0 or less, which
      // ends the relay for both sides.
      if (fds[i].revents == 0) continue;
      const ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, 0);
      open = n > 0 && SendAll(fds[1 - i].fd, buffer, static_cast<size_t>(n));
    }
  }
  close(server);
  close(client);
}

}  // namespace qerno::peers

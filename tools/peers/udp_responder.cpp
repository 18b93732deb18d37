/*
 * Answers UDP datagrams one at a time on a single thread, so delays add up: at 40 ms, two arriving
 * together are answered after about 40 and 80 ms. Start binds the socket and launches the thread,
 * Stop joins it before closing the socket, and the setters can change delay and reply in between.
 */
#include "udp_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace qerno::peers {

UdpResponder::UdpResponder(int delayMs) : delayMs_(delayMs) {}

UdpResponder::~UdpResponder() { Stop(); }

bool UdpResponder::Start(uint32_t address) {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(address);
  socklen_t len = sizeof(addr);
  // The port in addr is 0, so bind picks a free one and getsockname writes it back into addr.
  if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd_);
    fd_ = -1;
    return false;
  }
  port_ = ntohs(addr.sin_port);
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void UdpResponder::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void UdpResponder::SetDelayMs(int delayMs) {
  std::lock_guard lock(mutex_);
  delayMs_ = delayMs;
}

void UdpResponder::SetReplyBytes(std::string bytes) {
  std::lock_guard lock(mutex_);
  reply_ = std::move(bytes);
}

std::vector<std::string> UdpResponder::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void UdpResponder::Run() {
  char buffer[65536];
  while (!stop_.load()) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    sockaddr_in from{};
    socklen_t fromLen = sizeof(from);
    const ssize_t n = recvfrom(fd_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    // Zero is a valid empty datagram and is recorded like any other; only a negative count is an
    // error.
    if (n < 0) continue;
    int delayMs;
    std::string reply;
    {
      // The settings are copied so that the lock isn't held through the delay; a setter called
      // meanwhile affects the next datagram.
      std::lock_guard lock(mutex_);
      received_.emplace_back(buffer, static_cast<size_t>(n));
      delayMs = delayMs_;
      reply = reply_;
    }
    if (delayMs < 0) continue;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
    while (!stop_.load() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
  }
}

}  // namespace qerno::peers

#pragma once
// A UDP socket on the GUI thread's event loop, and a blocking one-shot query.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net_common.h"

namespace qerno::platform {

struct UdpDatagram {
  Ipv4Endpoint from;
  std::string bytes;  // the whole datagram: its size is the true length, however large
};

// Create, use and destroy on the GUI thread (the thread whose event loop delivers the
// datagrams). The receive handler runs on that thread, once per datagram.
class UdpSocket {
 public:
  using ReceiveHandler = std::function<void(const UdpDatagram&)>;

  UdpSocket();
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Binds to address:port (address 0 = every interface, port 0 = one the system picks).
  // A bound socket is closed and bound again.
  NetResult Bind(uint32_t address = 0, uint16_t port = 0);
  bool IsBound() const;
  uint16_t LocalPort() const;
  void Close();

  // One datagram to an IPv4 endpoint; false when the socket is not bound or the send failed.
  bool SendTo(const Ipv4Endpoint& to, std::string_view bytes);

  void SetReceiveHandler(ReceiveHandler handler);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Blocking: sends one datagram from a fresh socket and waits up to timeoutMs for a reply
// that comes from `to` itself (address and port); datagrams from anyone else are ignored.
// Usable on any thread; it runs no event loop.
std::optional<UdpDatagram> UdpQuery(const Ipv4Endpoint& to, std::string_view bytes, int timeoutMs);

}  // namespace qerno::platform

#pragma once
// The SOCKS5 UDP association (RFC 1928, user/password of RFC 1929): a control connection
// that stays open for the session, the relay it names, and the 10-byte header every
// datagram through the relay carries.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net_common.h"
#include "platform/tcp_client.h"

namespace qerno::platform {

inline constexpr size_t kSocks5UdpHeaderSize = 10;

// RSV 0, FRAG 0, ATYP 1, the IPv4 address, the port high byte first.
std::array<uint8_t, kSocks5UdpHeaderSize> BuildSocks5UdpHeader(const Ipv4Endpoint& target);
// The header for target followed by the payload.
std::string WrapSocks5Datagram(const Ipv4Endpoint& target, std::string_view payload);

struct Socks5Datagram {
  Ipv4Endpoint from;         // the address and port the relay names as the sender
  std::string_view payload;  // the bytes after the header (a view into the input)
};
// nullopt for a datagram shorter than the header, a fragment (FRAG not 0) or an address
// type other than IPv4: those are dropped. The caller still checks the relay as sender.
std::optional<Socks5Datagram> UnwrapSocks5Datagram(std::string_view datagram);

class Socks5UdpAssociation {
 public:
  enum class Failure {
    kNone,
    kConnect,           // the proxy could not be reached
    kNoAcceptableMethod,// the proxy answered method $FF
    kAuthFailed,        // the user name and password were refused
    kIo,                // an I/O error or a malformed reply during the exchange
    kBadCredentials,    // user name or password over 255 bytes; nothing was sent
  };
  struct Result {
    Failure failure = Failure::kNone;
    std::string error;   // for logs; never holds the password
    Ipv4Endpoint relay;  // where datagrams go (valid when failure is kNone)
    bool ok() const { return failure == Failure::kNone; }
  };

  Socks5UdpAssociation() = default;
  ~Socks5UdpAssociation() = default;
  Socks5UdpAssociation(const Socks5UdpAssociation&) = delete;
  Socks5UdpAssociation& operator=(const Socks5UdpAssociation&) = delete;

  // Closes any earlier association, connects to proxy.host:proxy.port (timeoutMs for the
  // connect and for each reply), offers "no authentication" and user/password, answers a
  // user/password request with proxy.user and proxy.password, then asks for UDP ASSOCIATE
  // from 0.0.0.0:localUdpPort. The relay is the proxy's own address with the port of the
  // reply. Every reply is checked: version, a method that was offered, status 0, address
  // type IPv4, full length, a relay port that is not 0.
  Result Open(const ProxySettings& proxy, uint16_t localUdpPort, int timeoutMs = 5000);
  void Close();
  bool IsOpen() const;
  Ipv4Endpoint Relay() const { return relay_; }
  // Ends a blocked Open from another thread. Later Opens fail too, until ResetCancel.
  void Cancel() { control_.Cancel(); }
  void ResetCancel() { control_.ResetCancel(); }

 private:
  TcpClient control_;
  Ipv4Endpoint relay_;
  bool open_ = false;
};

}  // namespace qerno::platform

#pragma once
// What the network helpers share: IPv4 endpoints, results as values, proxy settings.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qerno::platform {

// An IPv4 address and port, both in host byte order (127.0.0.1 is 0x7F000001).
struct Ipv4Endpoint {
  uint32_t address = 0;
  uint16_t port = 0;
  friend bool operator==(const Ipv4Endpoint&, const Ipv4Endpoint&) = default;
};

inline constexpr uint32_t kIpv4Loopback = 0x7F000001u;

// Strict dotted-quad: four decimal parts 0..255, nothing before, between or after them.
std::optional<uint32_t> ParseIpv4(std::string_view text);
std::string Ipv4ToText(uint32_t address);
// Dotted text as is, otherwise the first IPv4 address the resolver gives for the name.
// Blocking, as long as the resolver takes (a silent name server holds it ten seconds and
// more): a caller that must be able to stop waiting, or that runs on the GUI thread, uses
// NameLookup. nullopt when the name does not resolve to IPv4.
std::optional<uint32_t> ResolveIpv4(std::string_view host);
// The resolver's part of ResolveIpv4 for a name it leaves to the resolver (not dotted,
// 1..253 bytes): the name as it is, nothing of its own allocated beyond the call.
std::optional<uint32_t> ResolveIpv4Name(const char* name);
// A port from text: decimal 1..65535 only (no sign, no blanks), else nullopt.
std::optional<uint16_t> ParsePort(std::string_view text);

enum class NetStatus {
  kOk,
  kResolveFailed,   // the host name did not resolve
  kConnectFailed,   // refused, unreachable, or the connect time-out passed
  kTimeout,         // a read or write waited longer than the read time-out or the deadline
  kClosed,          // the peer closed before the bytes asked for arrived
  kCancelled,       // Cancel() from another thread
  kTooLarge,        // more bytes than the caller's cap
  kProxyRefused,    // the proxy answered, but refused (bad credentials, rule, target down)
  kProxyProtocol,   // the proxy's answer is malformed or not the protocol spoken
  kBadArgument,     // refused before any byte was sent (e.g. a user name over 255 bytes)
  kIoError,         // any other socket error
};

// The outcome of a network operation: kOk, or the reason with a text for logs and status
// lines. Never carries a password.
struct NetResult {
  NetStatus status = NetStatus::kOk;
  std::string error;

  bool ok() const { return status == NetStatus::kOk; }
  explicit operator bool() const { return ok(); }
  static NetResult Ok() { return {}; }
  static NetResult Fail(NetStatus status, std::string error) { return {status, std::move(error)}; }
};

enum class ProxyKind { kNone, kSocks4, kSocks4a, kSocks5, kHttpConnect };

// How a TCP connection reaches its target. User name and password are used when the user
// name is not empty: the SOCKS4 user id, RFC 1929 for SOCKS5, Basic for HTTP CONNECT.
struct ProxySettings {
  ProxyKind kind = ProxyKind::kNone;
  std::string host;
  uint16_t port = 1080;
  std::string user;
  std::string password;
};

}  // namespace qerno::platform

#pragma once
// The proxy settings of the 2.0 transports and the result codes of their proxy handshakes.
// The handshake itself is the platform's (platform/proxy_handshake.h); this file fixes the
// bytes the 2.0 links send and how each refusal reads as a result code.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/proxy_handshake.h"
#include "service20/frame.h"
#include "service20/result_codes.h"

namespace qerno::service {

// What one connection attempt uses of the proxy settings, copied when it starts so that a
// later change never reaches a handshake under way.
struct TProxyConfig {
  TProxyKind kind = TProxyKind::pkNoProxy;
  std::string address = "127.0.0.1";  // dotted IPv4 or a host name
  uint16_t port = 8080;
  bool ntlm = false;
  std::string domain;
  std::string user;
  std::string password;
};

// The longest user, domain and password an NTLM identity holds; SOCKS5 fields hold 255.
inline constexpr size_t kMaxNtlmField = 256;

// Which transport runs the handshake: a few refusals read differently in each.
enum class TTransportVariant { kSingle, kMultiSlot };

// The handshake for a tunnel to target (IPv4 in network byte order, as the transports keep
// it) through the configured proxy. ntlm is used for an NTLM HTTP proxy and must outlive
// the handshake. kind must not be pkNoProxy.
platform::ProxyHandshakeConfig MakeProxyHandshakeConfig(const TProxyConfig& proxy, uint32_t targetAddress,
                                                        uint16_t targetPort, platform::NtlmProvider* ntlm);

// A configuration that no handshake can carry (a field too long) gives its code here,
// before any connection: kOk otherwise.
TResultCode CheckProxyConfig(const TProxyConfig& proxy);

// The result code of a failed handshake.
TResultCode ProxyFailureCode(const platform::ProxyHandshake& handshake, TProxyKind kind, bool ntlm,
                             TTransportVariant variant);

}  // namespace qerno::service

/*
 * Turns proxy settings into the input of a platform handshake, and a failed handshake back into
 * one of the service's result codes. CheckProxyConfig belongs before any connection,
 * MakeProxyHandshakeConfig before the handshake starts, and ProxyFailureCode after it has ended.
 * The functions share no state and work from their arguments alone.
 */
#include "service20/proxy_exchange.h"

#include "platform/net_common.h"

namespace qerno::service {

using platform::ProxyFailure;
using platform::ProxyProtocol;

namespace {

uint32_t HostOrder(uint32_t networkOrder) {
  // The first dotted part sits in the lowest byte of a network-order value.
  return ((networkOrder & 0xFF) << 24) | ((networkOrder & 0xFF00) << 8) | ((networkOrder >> 8) & 0xFF00) |
         (networkOrder >> 24);
}

}  // namespace

platform::ProxyHandshakeConfig MakeProxyHandshakeConfig(const TProxyConfig& proxy, uint32_t targetAddress,
                                                        uint16_t targetPort, platform::NtlmProvider* ntlm) {
  platform::ProxyHandshakeConfig config;
  config.targetAddress = HostOrder(targetAddress);
  config.targetPort = targetPort;
  config.user = proxy.user;
  config.password = proxy.password;
  switch (proxy.kind) {
    case TProxyKind::pkSOCKS5Proxy:
      config.protocol = ProxyProtocol::kSocks5;
      config.socks5OfferBoth = true;
      break;
    case TProxyKind::pkSOCKS4Proxy:
      config.protocol = ProxyProtocol::kSocks4;
      break;
    // Every kind except the two SOCKS ones lands here, pkNoProxy included, so the caller has to
    // rule that one out first.
    default: {
      config.protocol = ProxyProtocol::kHttpConnect;
      // Built from the address already converted above, so targetAddress must be assigned before
      // this. The header carries the dotted address without the port.
      const std::string host = platform::Ipv4ToText(config.targetAddress);
      config.httpHeaders = {
          "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)",
          "Host: " + host,
          "Content-Length: 0",
          "Proxy-Connection: Keep-Alive",
          "Pragma: no-cache",
      };
      if (proxy.ntlm) config.ntlm = ntlm;
      break;
    }
  }
  return config;
}

TResultCode CheckProxyConfig(const TProxyConfig& proxy) {
  if (proxy.kind == TProxyKind::pkNoProxy) return kOk;
  if (proxy.port == 0) return kErrInvalidPort;
  const bool ntlm = proxy.kind == TProxyKind::pkHTTPProxy && proxy.ntlm;
  // A 256-byte user passes for NTLM over HTTP but gives kErrInvalidParam for every other proxy
  // kind. An ntlm flag left set on a SOCKS configuration neither raises the limit nor brings the
  // domain into the check.
  const size_t limit = ntlm ? kMaxNtlmField : 255;
  if (proxy.user.size() > limit || proxy.password.size() > limit || (ntlm && proxy.domain.size() > limit)) {
    return kErrInvalidParam;
  }
  return kOk;
}

TResultCode ProxyFailureCode(const platform::ProxyHandshake& handshake, TProxyKind kind, bool ntlm,
                             TTransportVariant variant) {
  const bool multi = variant == TTransportVariant::kMultiSlot;
  const bool http = kind == TProxyKind::pkHTTPProxy;
  // The first HTTP reply that never became a whole response.
  const bool httpFirstIncomplete = http && handshake.ReplyIndex() == 0;
  switch (handshake.Failure()) {
    case ProxyFailure::kNone:
      return kOk;
    case ProxyFailure::kBadArgument:
      return kErrInvalidParam;
    case ProxyFailure::kClosed:
      // A proxy that hangs up instead of answering refused the connection.
      return multi ? kErrProxyRefusedConnection : kErrProxyRefusedOutgoing;
    case ProxyFailure::kReplyTooLong:
    case ProxyFailure::kMalformed:
      // On the multi-slot transport a garbled first HTTP reply gives kErrProxyRefusedConnection; a
      // garbled later reply, or a garbled SOCKS reply, gives kErrProxyRefusedOutgoing.
      return multi && httpFirstIncomplete ? kErrProxyRefusedConnection : kErrProxyRefusedOutgoing;
    case ProxyFailure::kHttpRefused:
      // With NTLM a refusal stays a proxy refusal even in the first reply.
      if (multi && !ntlm && handshake.ReplyIndex() == 0) return kErrConnectFailed;
      return kErrProxyRefusedOutgoing;
    case ProxyFailure::kNtlmNotOffered:
    case ProxyFailure::kNtlmFailed:
      return kErrProxyRefusedOutgoing;
    case ProxyFailure::kSocks5NoMethod:
      return multi ? kErrProxyRefusedOutgoing : kErrConnectFailed;
    case ProxyFailure::kSocks5AuthRefused:
      return kErrProxyAuthFailed;
    case ProxyFailure::kSocks5Refused:
      // SOCKS5 and SOCKS4 number their replies differently, so each has its own table; code 1 here
      // falls to the default.
      switch (handshake.ReplyCode()) {
        case 3: return kErrNetworkProblem;
        case 4: return kErrServerShutDown;
        case 5: return kErrConnectionRefused;
        default: return kErrProxyRefusedOutgoing;
      }
    case ProxyFailure::kSocks4Refused:
      switch (handshake.ReplyCode()) {
        case 91: return kErrProxyRefusedConnection;
        case 93: return kErrProxyAuthFailed;
        default: return kErrConnectFailed;
      }
  }
  // Reached only by a failure value without a case above, since each case returns.
  return kErrProxyRefusedOutgoing;
}

}  // namespace qerno::service

#pragma once
// SOCKS5 steps shared by the TCP client's CONNECT and the UDP association.
#include <string_view>

#include "platform/net_common.h"
#include "platform/tcp_client.h"

namespace qerno::platform::detail {

enum class Socks5AuthOutcome { kOk, kNoAcceptableMethod, kRefused, kError };

struct Socks5Auth {
  Socks5AuthOutcome outcome = Socks5AuthOutcome::kOk;
  NetResult net;  // the failure as a result, for every outcome but kOk
};

// Greeting and, when the proxy picks it, the RFC 1929 sub-negotiation. Offers "no
// authentication", and user/password too when offerUserPassword is set. The caller has
// checked that user and password fit in 255 bytes.
Socks5Auth Socks5Authenticate(TcpClient& client, std::string_view user, std::string_view password,
                              bool offerUserPassword);

// Reads a CONNECT or UDP ASSOCIATE reply whole: version 5, status 0, a known address type
// (only IPv4 when requireIpv4), and the bound address. bound gets it when it is IPv4.
NetResult ReadSocks5Reply(TcpClient& client, bool requireIpv4, Ipv4Endpoint* bound);

}  // namespace qerno::platform::detail

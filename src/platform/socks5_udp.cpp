#include "platform/socks5_udp.h"

#include "platform/socks5_p.h"

namespace qerno::platform {

std::array<uint8_t, kSocks5UdpHeaderSize> BuildSocks5UdpHeader(const Ipv4Endpoint& target) {
  return {0x00,
          0x00,
          0x00,
          0x01,
          static_cast<uint8_t>(target.address >> 24),
          static_cast<uint8_t>(target.address >> 16),
          static_cast<uint8_t>(target.address >> 8),
          static_cast<uint8_t>(target.address),
          static_cast<uint8_t>(target.port >> 8),
          static_cast<uint8_t>(target.port)};
}

std::string WrapSocks5Datagram(const Ipv4Endpoint& target, std::string_view payload) {
  auto header = BuildSocks5UdpHeader(target);
  std::string out(reinterpret_cast<const char*>(header.data()), header.size());
  out.append(payload);
  return out;
}

std::optional<Socks5Datagram> UnwrapSocks5Datagram(std::string_view datagram) {
  if (datagram.size() < kSocks5UdpHeaderSize) return std::nullopt;
  auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(datagram[i])); };
  // No fragment reassembly: a fragment is dropped, as RFC 1928 allows. Another address
  // type would put the sender elsewhere than bytes 4..9.
  if (b(2) != 0 || b(3) != 0x01) return std::nullopt;
  Socks5Datagram out;
  out.from.address = (b(4) << 24) | (b(5) << 16) | (b(6) << 8) | b(7);
  out.from.port = static_cast<uint16_t>((b(8) << 8) | b(9));
  out.payload = datagram.substr(kSocks5UdpHeaderSize);
  return out;
}

Socks5UdpAssociation::Result Socks5UdpAssociation::Open(const ProxySettings& proxy, uint16_t localUdpPort,
                                                        int timeoutMs) {
  Close();
  auto fail = [this](Failure failure, std::string error) {
    control_.Close();
    return Result{failure, std::move(error), {}};
  };
  if (proxy.user.size() > 255 || proxy.password.size() > 255) {
    return fail(Failure::kBadCredentials, "proxy user name or password longer than 255 bytes");
  }
  control_.SetReadTimeout(timeoutMs);
  control_.SetDeadline(TcpClient::Clock::time_point::max());
  // A name is looked up by the connect, where Cancel ends the wait for it too.
  NetResult r = control_.Connect(proxy.host, proxy.port, timeoutMs);
  if (!r) return fail(Failure::kConnect, r.error);
  const uint32_t proxyAddress = control_.PeerEndpoint().address;

  // Both methods are offered always; the proxy decides whether it wants the credentials.
  auto auth = detail::Socks5Authenticate(control_, proxy.user, proxy.password, true);
  switch (auth.outcome) {
    case detail::Socks5AuthOutcome::kOk: break;
    case detail::Socks5AuthOutcome::kNoAcceptableMethod: return fail(Failure::kNoAcceptableMethod, auth.net.error);
    case detail::Socks5AuthOutcome::kRefused: return fail(Failure::kAuthFailed, auth.net.error);
    case detail::Socks5AuthOutcome::kError: return fail(Failure::kIo, auth.net.error);
  }

  std::string request{0x05, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
  request.push_back(static_cast<char>(localUdpPort >> 8));
  request.push_back(static_cast<char>(localUdpPort & 0xFF));
  r = control_.WriteAll(request);
  Ipv4Endpoint bound;
  if (r) r = detail::ReadSocks5Reply(control_, true, &bound);
  if (!r) return fail(Failure::kIo, r.error);
  if (bound.port == 0) return fail(Failure::kIo, "SOCKS5 proxy named relay port 0");
  // The relay is reached at the proxy's own address: a bound address the proxy reports
  // may be one of its inside interfaces that this side cannot reach.
  relay_ = {proxyAddress, bound.port};
  open_ = true;
  return Result{Failure::kNone, {}, relay_};
}

void Socks5UdpAssociation::Close() {
  control_.Close();
  relay_ = {};
  open_ = false;
}

bool Socks5UdpAssociation::IsOpen() const { return open_ && control_.IsConnected(); }

}  // namespace qerno::platform

// Outside bytes the network layer reads: the header a SOCKS5 relay puts in front of each
// datagram, and the address and port texts of name-service replies and settings.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/net_common.h"
#include "platform/socks5_udp.h"

namespace {

using qerno::fuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qerno::platform;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (auto d = UnwrapSocks5Datagram(bytes)) {
    Check(size >= kSocks5UdpHeaderSize);
    Check(d->payload.size() == size - kSocks5UdpHeaderSize);
    Check(d->payload.data() == bytes.data() + kSocks5UdpHeaderSize);
    // A plain IPv4 header without fragments: wrapping the payload again gives the input
    // (but for the reserved bytes, which are not checked).
    Check(std::string_view(WrapSocks5Datagram(d->from, d->payload)).substr(2) == bytes.substr(2));
  } else {
    Check(size < kSocks5UdpHeaderSize || data[2] != 0 || data[3] != 1);
  }

  if (auto address = ParseIpv4(bytes)) {
    Check(size >= 7 && size <= 15);
    Check(ParseIpv4(Ipv4ToText(*address)) == address);
  }
  if (auto port = ParsePort(bytes)) {
    Check(*port >= 1);
    Check(std::to_string(*port).size() <= size);
  }
  return 0;
}

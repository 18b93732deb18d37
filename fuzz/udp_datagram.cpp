// Datagrams from the site, through the whole receive path. The first byte picks the state
// the datagram meets (waiting for a login reply, for server information, through a SOCKS5
// relay, the sender's port); the rest is the datagram as it came off the socket.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "platform/app_paths.h"
#include "platform/udp_socket.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/udp_protocol.h"

using namespace qerno::channel;

namespace {

class Handler : public TLoginReplyHandler {
 public:
  void ShowLoginError(int, int, int) override {}
  void ShowLoginText(const std::string& text, bool) override { sink += text.size(); }
  void LoginAccepted() override {}
  size_t sink = 0;
};

constexpr qerno::platform::Ipv4Endpoint kSite{0x7F000001, 1324};
constexpr qerno::platform::Ipv4Endpoint kRelay{0x7F000002, 1080};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path folder = [] {
    auto path = std::filesystem::temp_directory_path() / "qerno_fuzz_udp_datagram";
    std::filesystem::create_directories(path);
    qerno::platform::SetExeFolder(path);
    return path;
  }();
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  static Handler handler;
  TUdpChannel channel;
  channel.SetRemoteHost(kSite.address);
  channel.SetRemotePort(kSite.port);
  channel.SetLoginHandler(&handler);
  size_t delivered = 0;
  channel.OnQuoteData = [&](size_t length, const uint8_t* buffer, uint16_t, const std::string&) {
    // The dispatcher reads the whole length it is given.
    for (size_t i = 0; i < length; ++i) delivered += buffer[i];
  };
  ResetSessionGlobals();
  LoginWaiting = mode & 1;
  ServerInfoWaiting = mode & 2;
  qerno::platform::Ipv4Endpoint from = kSite;
  if (mode & 4) {
    channel.SetSocks5Relay(kRelay);
    from = kRelay;
  }
  if (mode & 8) from.port = 5555;
  channel.HandleDatagram(qerno::platform::UdpDatagram{from, bytes});

  // The decoders on their own, on the same bytes.
  const std::span<const uint8_t> span(data + 1, size - 1);
  DecodeReplyHeader(span);
  if (const auto block = DecodeServerInfoBlock(span)) {
    for (const uint8_t b : block->data) delivered += b;
  }
  handler.sink += LoginReplyText(span).size();
  return delivered == 0xFFFFFFFFu;  // keeps the reads from being optimised away
}

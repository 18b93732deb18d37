/*
 * Builds and sends the 24-byte client datagrams, and filters and acts on those that come back. The
 * send operations first check that a request may go out, build it from the session globals, then
 * hand it to the protocol 2.0 adapter or to the registered channel, which may wrap it for a SOCKS5
 * relay. Received datagrams pass size and sender checks, then serve the login wait, then the
 * server-information wait, and reach OnQuoteData only when neither wait consumes them.
 * Server-information blocks go both to a file and to an in-memory record of this run, from which
 * the server clock is set and the next offset is worked out.
 */
#include "quotechannel/protocol/udp_protocol.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/market_clock.h"
#include "platform/socks5_udp.h"
#include "platform/text_codec.h"
#include "platform/udp_socket.h"
#include "quotechannel/protocol/proto20_link.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::channel {

// Not owned: the registrar keeps the channel alive, and the channel's destructor clears this
// pointer if it still names that channel.
TUdpChannel* UdpChannel = nullptr;

namespace {

// The block's data starts here: 10 bytes of reply header plus 10 of block header make offset 20.
constexpr size_t kServerInfoBlockEnd = sizeof(TUdpReplyHeader) + sizeof(TServerInfoBlock);

// The server information as the blocks of this run wrote it, one bit a byte for the bytes
// a block of this run brought, and the offset the last request asked for. GUI thread only.
struct TServerInfoHeard {
  std::array<uint8_t, kServerInfoFileBytes> bytes{};
  // Bit i stands for byte i of the file, so the 20-byte file fits in 32 bits.
  uint32_t brought = 0;
  int32_t asked = 0;
};
TServerInfoHeard serverInfoHeard;

// Sets `length` bits starting at bit `offset`: offset 4 and length 8 give 0xFF shifted by 4, which
// is 0xFF0. Lengths of 32 or more take the all-ones branch because shifting a 32-bit value by 32
// is undefined. The offset must stay below 32 for the same reason.
constexpr uint32_t BytesMask(size_t offset, size_t length) {
  return length == 0 ? 0 : ((length >= 32 ? ~0u : (1u << length) - 1) << offset);
}
constexpr uint32_t kServerTimeBytes = BytesMask(offsetof(TServerInfo, ServerTime), sizeof(double));

bool IsQuoteListCommand(int16_t command) {
  return command == ccQuoteList || command == ccQuoteList54 || command == ccQuoteList56;
}

// Gates common to the three send operations.
bool MaySend(int16_t command, bool loginAllowed) {
  if (!UdpChannelOpen) return false;
  // Login is the one command that can go out without a session, since its reply is what opens one,
  // and then only if the calling operation allows it.
  if (SessionId <= 0 && !(loginAllowed && command == ccLogin)) return false;
  return true;
}

// With Run20ServerCAP set, only the adapter is tried; a missing adapter fails the send and does
// not fall back to the UDP channel.
bool Dispatch(std::string_view request) {
  if (Run20ServerCAP) {
    if (Proto20To19 == nullptr) return false;
    Proto20To19->Request(kProto20CommandPacket, request.data(), request.size());
    return true;
  }
  if (UdpChannel == nullptr) return false;
  return UdpChannel->Route(request);
}

}  // namespace

std::string BuildUdpRequest(int16_t command, int32_t value, int32_t param, const TUdpCodeList* codes) {
  TUdpRequest request{};
  request.Command = command;
  // Keeps the low 16 bits: a SessionId of 70000 goes out as 4464.
  request.Session = static_cast<int16_t>(static_cast<uint16_t>(SessionId));
  request.Account = LoginUserNumber;
  std::memcpy(request.Password, LoginPassword.data(), sizeof(request.Password));
  request.Param = param;
  request.Value = value;
  std::string bytes(sizeof(request) + (codes ? kUdpCodeListBytes : 0), '\0');
  std::memcpy(bytes.data(), &request, sizeof(request));
  if (codes) std::memcpy(bytes.data() + sizeof(request), codes->data(), kUdpCodeListBytes);
  return bytes;
}

std::optional<TUdpReplyHeader> DecodeReplyHeader(std::span<const uint8_t> datagram) {
  if (datagram.size() < sizeof(TUdpReplyHeader)) return std::nullopt;
  TUdpReplyHeader header;
  // Copied rather than cast, because a received buffer need not be aligned for the header's
  // fields.
  std::memcpy(&header, datagram.data(), sizeof(header));
  return header;
}

std::optional<TServerInfoBlockView> DecodeServerInfoBlock(std::span<const uint8_t> datagram) {
  if (datagram.size() < kServerInfoBlockEnd) return std::nullopt;
  TServerInfoBlockView view{};
  std::memcpy(&view.block, datagram.data() + sizeof(TUdpReplyHeader), sizeof(TServerInfoBlock));
  const int64_t offset = view.block.Offset;
  const size_t length = view.block.Length;
  // The sum is taken in 64 bits so that a large Offset cannot overflow. Offset 16 with Length 4
  // ends at 20 and fits; Length 5 is refused.
  if (offset < 0 || offset + static_cast<int64_t>(length) > static_cast<int64_t>(kServerInfoFileBytes))
    return std::nullopt;
  // The size check at the top keeps this subtraction from wrapping below zero.
  if (length > datagram.size() - kServerInfoBlockEnd) return std::nullopt;
  // The view points into the datagram and is valid only as long as that buffer.
  view.data = datagram.subspan(kServerInfoBlockEnd, length);
  return view;
}

std::string LoginReplyText(std::span<const uint8_t> datagram) {
  if (datagram.size() <= sizeof(TUdpReplyHeader)) return {};
  auto rest = datagram.subspan(sizeof(TUdpReplyHeader));
  rest = rest.first(std::min(rest.size(), kMaxLoginTextBytes));
  const auto zero = std::find(rest.begin(), rest.end(), uint8_t{0});
  std::string_view text(reinterpret_cast<const char*>(rest.data()),
                        static_cast<size_t>(zero - rest.begin()));
  // The cast to unsigned keeps GBK bytes from 0x80 up from counting as blanks. GBK trail bytes
  // start at 0x40 and leave out 0x7F, so trimming the end cannot split a two-byte character.
  const auto blank = [](char c) { return static_cast<uint8_t>(c) <= 0x20 || c == 0x7F; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return platform::GbkToUtf8(text);
}

// Expects a view from DecodeServerInfoBlock, which has already ruled out a negative Offset. The
// file is written before the in-memory record changes, so a failed write leaves that record as it
// was.
bool StoreServerInfoBlock(const TServerInfoBlockView& view) {
  const size_t offset = static_cast<size_t>(view.block.Offset);
  const size_t length = view.data.size();
  if (length == 0 || offset + length > kServerInfoFileBytes) return false;
  const auto path = platform::AppPath("ServerInfo.dat");
  std::string bytes;
  if (offset != 0) {
    // A later block goes into the file the earlier ones made; one that is there but cannot
    // be read whole is not replaced by this block alone.
    platform::WholeFileRead old = platform::ReadWholeFileOrRefuse(path, kServerInfoFileBytes);
    if (old.Refused()) return false;
    bytes = std::move(old.bytes);
  }
  // Grows only: a gap before the block is filled with zeros, and bytes the file already holds
  // beyond the block stay.
  if (bytes.size() < offset + length) bytes.resize(offset + length, '\0');
  std::memcpy(bytes.data() + offset, view.data.data(), length);
  if (!platform::WriteFileAtomic(path, bytes)) return false;
  // What this run heard, apart from what the file held before it.
  TServerInfoHeard& heard = serverInfoHeard;
  // A block at offset 0 starts a new pass, so bytes of an earlier pass cannot complete the time of
  // this one.
  if (offset == 0) heard.brought = 0;
  std::memcpy(heard.bytes.data() + offset, view.data.data(), length);
  heard.brought |= BytesMask(offset, length);
  return true;
}

std::optional<platform::TDateTime> TakeServerInfoTime() {
  TServerInfoHeard& heard = serverInfoHeard;
  // All eight bytes of the time must have come, in one block or spread over several.
  if ((heard.brought & kServerTimeBytes) != kServerTimeBytes) return std::nullopt;
  // Cleared before the value is checked, so an unusable time is also used up and is not tried
  // again on the next call.
  heard.brought &= ~kServerTimeBytes;
  double time = 0;
  std::memcpy(&time, heard.bytes.data() + offsetof(TServerInfo, ServerTime), sizeof time);
  if (!IsUsableServerTime(time)) return std::nullopt;
  return time;
}

// With a TotalSize of 20, a block at offset 0 with 12 bytes leads to offset 12; the block at 12
// with 8 bytes ends at 20 and gives none. TotalSize is capped at the file size, and empty data
// ends the sequence, so each further request asks for a higher offset.
std::optional<int32_t> NextServerInfoOffset(const TServerInfoBlockView& view) {
  const uint32_t end = static_cast<uint32_t>(view.block.Offset) + static_cast<uint32_t>(view.data.size());
  const uint32_t total = std::min<uint32_t>(view.block.TotalSize, kServerInfoFileBytes);
  if (view.data.empty() || end >= total || view.block.Offset != serverInfoHeard.asked) return std::nullopt;
  return static_cast<int32_t>(end);
}

void ForgetServerInfoBlocks() { serverInfoHeard = {}; }

std::string SockAddrToText(const sockaddr_in& address) {
  return platform::Ipv4ToText(ntohl(address.sin_addr.s_addr));
}

std::string SockPortToText(const sockaddr_in& address) {
  return std::to_string(ntohs(address.sin_port));
}

TUdpChannel::TUdpChannel() = default;

TUdpChannel::~TUdpChannel() {
  Close();
  // Another channel may have been registered since; its pointer must survive this destructor.
  if (UdpChannel == this) UdpChannel = nullptr;
}

platform::NetResult TUdpChannel::Open(uint16_t localPort) {
  if (!socket_) {
    socket_ = std::make_unique<platform::UdpSocket>();
    // The handler captures `this`, which holds because the channel owns the socket and cannot be
    // copied. A repeated Open binds the same socket again and keeps its handler.
    socket_->SetReceiveHandler([this](const platform::UdpDatagram& d) { HandleDatagram(d); });
  }
  return socket_->Bind(0, localPort);
}

// The site, relay and handlers stay set, so Open is enough to resume; until then Route returns
// false.
void TUdpChannel::Close() { socket_.reset(); }

uint16_t TUdpChannel::LocalPort() const { return socket_ ? socket_->LocalPort() : 0; }

bool TUdpChannel::Route(std::string_view request) {
  if (site_.address == 0 || !socket_) return false;
  std::string datagram;
  platform::Ipv4Endpoint to = site_;
  if (relay_) {
    datagram = platform::WrapSocks5Datagram(site_, request);
    to = *relay_;
  } else {
    datagram.assign(request);
  }
  // Called before the send, so it also sees datagrams whose send then fails.
  if (OnSent) OnSent(datagram);
  return socket_->SendTo(to, datagram);
}

void TUdpChannel::HandleDatagram(const platform::UdpDatagram& datagram) {
  if (datagram.bytes.empty()) return;
  // Counted before the filters, so dropped datagrams add to the traffic too.
  UdpTrafficBytes += datagram.bytes.size();
  // The limit applies to the datagram as received, including any relay header.
  if (datagram.bytes.size() > kMaxDatagramBytes) return;
  if (site_.address == 0) return;

  std::string_view payload = datagram.bytes;
  platform::Ipv4Endpoint from = datagram.from;
  if (relay_) {
    // Only the relay speaks for the site; the header says who sent the datagram.
    if (datagram.from.address != relay_->address || datagram.from.port != relay_->port) return;
    auto inner = platform::UnwrapSocks5Datagram(datagram.bytes);
    if (!inner) return;
    payload = inner->payload;
    from = inner->from;
  }
  // The site answers from the port the session talks to; anything else on this host or
  // elsewhere only claims to be the site.
  if (from.address != site_.address || from.port != site_.port) return;

  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
  const auto header = DecodeReplyHeader(bytes);
  if (!header) return;

  if (LoginWaiting) {
    // During the login wait every other command is dropped, quotes included.
    if (header->Command != static_cast<uint16_t>(ccLogin)) return;
    const std::string text = LoginReplyText(bytes);
    if (header->Result != 0) {
      if (loginHandler_) loginHandler_->ShowLoginError(ccLogin, header->Value, header->Result);
      LoginWaiting = false;
      if (!text.empty() && loginHandler_) loginHandler_->ShowLoginText(text, false);
      return;
    }
    if (header->Session > 0) {
      OpenSession(header->Session);
    } else {
      // Session 0 opens nothing and leaves LoginWaiting set, so a later login reply can still end
      // the wait.
      SessionId = 0;
    }
    // A new session has sent no heartbeat yet.
    HeartbeatSession = 0;
    DepthService = header->Value == -1;
    if (SessionId > 0) {
      LoginWaiting = false;
      if (loginHandler_) loginHandler_->LoginAccepted();
      if (!text.empty() && loginHandler_) loginHandler_->ShowLoginText(text, true);
      return;
    }
  }

  if (ServerInfoWaiting) {
    if (header->Command != static_cast<uint16_t>(ccServerInfo)) return;
    if (header->Result != 0) {
      if (loginHandler_) loginHandler_->ShowLoginError(ccServerInfo, header->Value, header->Result);
      ServerInfoWaiting = false;
      return;
    }
    const auto block = DecodeServerInfoBlock(bytes);
    if (!block) return;  // a malformed block leaves the wait to its time limit
    if (StoreServerInfoBlock(*block)) {
      // The server's time, taken as it comes: the login's clock is the server's from here.
      if (const auto time = TakeServerInfoTime()) platform::SetServerClock(*time);
    }
    // A file sent in several blocks is asked for block by block within the same wait.
    if (const auto next = NextServerInfoOffset(*block)) {
      // Refreshed for each block that leads to another request, as the wait continues across them.
      LastReceiveTick = platform::GetTickCount();
      SendUdpRequest(ccServerInfo, header->Value, *next);
      return;
    }
    ServerInfoWaiting = false;
    return;
  }

  // Behind a relay, port and address are those of the site taken from the relay header, not the
  // relay's own.
  if (OnQuoteData) OnQuoteData(bytes.size(), bytes.data(), from.port, platform::Ipv4ToText(from.address));
}

bool SendUdpRequest(int16_t command, int32_t value, int32_t param) {
  if (!MaySend(command, true)) return false;
  if (command == ccSetCodeList || command == ccQuoteList || command == ccQuoteList54) return false;
  // The block the next server-information reply answers (the adapter of protocol 2.0
  // answers before Dispatch returns).
  if (command == ccServerInfo) serverInfoHeard.asked = param;
  const bool sent = Dispatch(BuildUdpRequest(command, value, param));
  // Recorded only for a heartbeat that was handed on; an accepted login sets it back to 0.
  if (sent && command == ccHeartbeat && SessionId > 0) HeartbeatSession = SessionId;
  return sent;
}

bool SendUdpCodeList(int16_t command, int32_t value, int32_t param, const TUdpCodeList& codes) {
  if (!MaySend(command, false)) return false;
  // Other commands go out as the plain 24 bytes, and `codes` is ignored.
  if (command != ccSetCodeList) return Dispatch(BuildUdpRequest(command, value, param));
  return Dispatch(BuildUdpRequest(command, value, param, &codes));
}

bool SendUdpQuoteRequest(int16_t command, int32_t value, int32_t param, const TUdpCodeList& codes) {
  if (!MaySend(command, false)) return false;
  if (!IsQuoteListCommand(command)) return Dispatch(BuildUdpRequest(command, value, param));
  TUdpCodeList list;
  list.fill(kNoListCode);
  size_t kept = 0;
  for (const uint16_t code : codes) {
    // Kept codes move to the front: with CodeCount 3000, the codes 5, 4000, 7 become 5, 7 and then
    // padding, provided 5 and 7 are within kMaxCodeIndex. Both lists have 40 entries, so `kept`
    // cannot run past the end.
    if (static_cast<int32_t>(code) < CodeCount && code <= kMaxCodeIndex) list[kept++] = code;
  }
  if (kept == 0) return false;
  return Dispatch(BuildUdpRequest(command, value, param, &list));
}

}  // namespace qerno::channel

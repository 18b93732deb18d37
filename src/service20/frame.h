#pragma once
// The 10-byte header that cuts a 2.0 transport's byte stream into messages, and the proxy
// kinds the transports know.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "service20/result_codes.h"

namespace qerno::service {

// On the wire (little-endian): length u32 (payload bytes after the header), kind u8, the
// kind again u8 (never read), reserved u32 (0 when sending, ignored when receiving).
inline constexpr size_t kTransportHeaderSize = 10;

enum TFrameKind : uint8_t {
  fkData = 0,
  fkFile = 1,        // the payload is a file's bytes
  fkHeaderOnly = 2,  // no payload is read; the multi-slot transport drops it silently
  fkDataRequest = 16,
};

struct TTransportHeader {
  uint32_t length = 0;
  uint8_t kind = fkData;
};

// The largest payload a receiver keeps in memory. A longer length field means a broken or
// hostile peer: the connection is dropped before anything is allocated for it.
inline constexpr uint32_t kMaxFramePayload = 64u * 1024 * 1024;

std::array<uint8_t, kTransportHeaderSize> EncodeTransportHeader(uint32_t length, uint8_t kind);
// nullopt when fewer than kTransportHeaderSize bytes are given.
std::optional<TTransportHeader> DecodeTransportHeader(std::span<const uint8_t> bytes);
// A whole frame: header and payload.
std::vector<uint8_t> EncodeFrame(uint8_t kind, std::span<const uint8_t> payload);

// Cuts an incoming byte stream into frames, whatever the sizes of the pieces it arrives in.
// The test peers read with it; the transports' slots read with FrameReceiver.
class FrameSplitter {
public:
  using FrameHandler =
      std::function<void(const TTransportHeader& header, std::span<const uint8_t> payload)>;

  // With skipHeaderOnly, a kind-2 header is consumed alone, without calling the handler:
  // its length field is not read and the next byte starts the next header. (A slot of the
  // multi-slot transport skips the declared payload as well: FrameReceiver.)
  explicit FrameSplitter(bool skipHeaderOnly = false, uint32_t maxPayload = kMaxFramePayload);

  // Hands every completed frame to onFrame. kOk, or kErrBadPacketLength when a length field
  // exceeds the limit; after an error the splitter refuses everything (the link is gone).
  TResultCode Feed(std::span<const uint8_t> bytes, const FrameHandler& onFrame);

  // Bytes of an unfinished frame held so far.
  size_t Pending() const { return buffer_.size(); }
  bool Failed() const { return failed_; }

private:
  bool skipHeaderOnly_;
  uint32_t maxPayload_;
  bool failed_ = false;
  std::vector<uint8_t> buffer_;
};

// The value is what "NetCFG.Dat" stores and the item index of the proxy list.
enum class TProxyKind : uint8_t {
  pkNoProxy = 0,
  pkHTTPProxy = 1,
  pkSOCKS5Proxy = 2,
  pkSOCKS4Proxy = 3,
};

}  // namespace qerno::service

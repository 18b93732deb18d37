/*
 * Converts between messages and the byte stream of a framed link. EncodeFrame puts a fixed-size
 * header before a payload for sending; FrameSplitter::Feed undoes this for pieces that may end
 * anywhere. buffer_ carries the unfinished frame, header included, from one Feed to the next, so a
 * splitter serves one stream and must be fed its pieces in the order received. A length over the
 * limit sets failed_, which ends the splitter for good.
 */
#include "service20/frame.h"

#include <algorithm>
#include <cstring>

namespace qerno::service {
namespace {

uint32_t ReadU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

std::array<uint8_t, kTransportHeaderSize> EncodeTransportHeader(uint32_t length, uint8_t kind) {
  std::array<uint8_t, kTransportHeaderSize> header{};
  // Lowest byte first: a length of 272 (0x110) is stored as 10 01 00 00.
  for (int i = 0; i < 4; ++i) header[i] = static_cast<uint8_t>(length >> (8 * i));
  header[4] = kind;
  header[5] = kind;
  return header;
}

std::optional<TTransportHeader> DecodeTransportHeader(std::span<const uint8_t> bytes) {
  if (bytes.size() < kTransportHeaderSize) return std::nullopt;
  return TTransportHeader{ReadU32(bytes.data()), bytes[4]};
}

std::vector<uint8_t> EncodeFrame(uint8_t kind, std::span<const uint8_t> payload) {
  const auto header = EncodeTransportHeader(static_cast<uint32_t>(payload.size()), kind);
  std::vector<uint8_t> frame(kTransportHeaderSize + payload.size());
  std::memcpy(frame.data(), header.data(), kTransportHeaderSize);
  if (!payload.empty()) {
    std::memcpy(frame.data() + kTransportHeaderSize, payload.data(), payload.size());
  }
  return frame;
}

FrameSplitter::FrameSplitter(bool skipHeaderOnly, uint32_t maxPayload)
    : skipHeaderOnly_(skipHeaderOnly), maxPayload_(maxPayload) {}

TResultCode FrameSplitter::Feed(std::span<const uint8_t> bytes, const FrameHandler& onFrame) {
  if (failed_) return kErrBadPacketLength;
  while (!bytes.empty() || buffer_.size() >= kTransportHeaderSize) {
    // Complete the header first.
    if (buffer_.size() < kTransportHeaderSize) {
      const size_t take = std::min(kTransportHeaderSize - buffer_.size(), bytes.size());
      buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(take));
      bytes = bytes.subspan(take);
      if (buffer_.size() < kTransportHeaderSize) break;
    }
    const TTransportHeader header = *DecodeTransportHeader(buffer_);
    // Tested before the length limit, so a skipped header whose length field exceeds maxPayload_
    // is no error.
    if (skipHeaderOnly_ && header.kind == fkHeaderOnly) {
      buffer_.clear();
      continue;
    }
    if (header.length > maxPayload_) {
      failed_ = true;
      buffer_.clear();
      buffer_.shrink_to_fit();
      return kErrBadPacketLength;
    }
    // Both sides are at most kMaxFramePayload-sized, so the sum cannot wrap.
    const size_t frameSize = kTransportHeaderSize + size_t{header.length};
    // For a 5-byte payload of which 2 bytes came with the header, 5 are missing, 2 are taken and
    // buffer_ waits at 12 of 15 bytes.
    const size_t missing = frameSize - buffer_.size();
    // A frame that arrives whole is handed out without copying. The buffer grows only with
    // bytes that really arrived, never with what the length field claims.
    if (buffer_.size() == kTransportHeaderSize && bytes.size() >= header.length) {
      onFrame(header, bytes.first(header.length));
      bytes = bytes.subspan(header.length);
      buffer_.clear();
      continue;
    }
    const size_t take = std::min(missing, bytes.size());
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(take));
    bytes = bytes.subspan(take);
    if (buffer_.size() < frameSize) break;
    // The span points into buffer_, so it ends with the call, and the handler must not feed this
    // splitter again.
    onFrame(header, std::span<const uint8_t>(buffer_).subspan(kTransportHeaderSize));
    buffer_.clear();
  }
  return kOk;
}

}  // namespace qerno::service

// Outside bytes of the data channel: a reply as it arrives (trailer and inflate), the
// length prefix of NewMode replies and a request header read back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "quotechannel/protocol/tcp_request.h"

namespace {

using qerno::fuzz::Check;

// Small enough that a hostile RawSize costs the fuzzer nothing; the logic is the same.
constexpr size_t kFuzzCap = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qerno::channel;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // Starts non-empty so that the failure cases below prove the output was cleared, not merely left
  // untouched.
  std::string out = "stale";
  TUnpackStatus status = UnpackZlibReply(bytes, out, kFuzzCap);
  switch (status) {
    case TUnpackStatus::kCopied:
      Check(out == bytes);
      break;
    case TUnpackStatus::kInflated: {
      // Must come before the copy: with fewer bytes than a trailer, the subtraction below would
      // wrap around and read outside the input.
      Check(size >= kZlibTrailerBytes);
      TZlibTrailer trailer;
      std::memcpy(&trailer, data + size - kZlibTrailerBytes, kZlibTrailerBytes);
      Check(out.size() == trailer.RawSize);
      Check(out.size() <= kFuzzCap);
      break;
    }
    case TUnpackStatus::kCorrupt:
    case TUnpackStatus::kTooLarge:
      Check(out.empty());
      break;
  }

  std::string reply(bytes);
  // Decodes in place under the same cap, so its result must agree with the status above: the
  // inflated text on success, the original bytes after a failure.
  if (DecodeTcpReply(reply, kFuzzCap)) {
    // A reply no longer than the trailer itself stays as it is, even if unpacking reports it as
    // inflated.
    if (size > kZlibTrailerBytes && status == TUnpackStatus::kInflated) {
      Check(reply == out);
    } else {
      Check(reply == bytes);
    }
  } else {
    Check(reply == bytes);
    Check(status == TUnpackStatus::kCorrupt || status == TUnpackStatus::kTooLarge);
  }

  if (size >= kLengthPrefixBytes) {
    uint32_t length = DecodeLengthPrefix(std::span<const uint8_t, kLengthPrefixBytes>(data, kLengthPrefixBytes));
    // The prefix is big-endian: bytes 00 00 01 02 give 258.
    Check(length == ((uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) | (uint32_t{data[2]} << 8) | data[3]));
  }
  if (auto request = DecodeTcpRequest(std::span<const uint8_t>(data, size))) {
    auto encoded = EncodeTcpRequest(*request);
    // Only the header's own bytes are compared; input after them plays no part.
    Check(std::memcmp(encoded.data(), data, kTcpRequestBytes) == 0);
    if (auto leg = ParseCompositeLegTag(*request)) {
      Check(leg->CompositeIndex >= 0 && leg->CompositeIndex <= 9999);
      TTcpRequest copy = *request;
      // Writing the parsed leg and index back must reproduce the first seven bytes of the tag.
      SetCompositeLegTag(copy, leg->Leg, leg->CompositeIndex);
      Check(std::memcmp(copy.Tag, request->Tag, 7) == 0);
    }
  }
  return 0;
}

// The byte stream of a 2.0 transport, cut into frames by their 10-byte headers: whatever the
// length fields say and however the bytes are split on arrival, every frame handed out is
// exactly as long as its header says, nothing is held beyond one frame, and after a refused
// length the splitter refuses everything.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "service20/frame.h"

using namespace qerno::service;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte picks the limit and whether header-only frames are skipped, the second
  // the size of the pieces the rest arrives in.
  const uint32_t limit = (data[0] & 0x7F) * 64u;
  const bool skipHeaderOnly = (data[0] & 0x80) != 0;
  const size_t piece = size_t{data[1]} + 1;
  std::span<const uint8_t> stream(data + 2, size - 2);

  FrameSplitter splitter(skipHeaderOnly, limit);
  size_t frames = 0;
  auto onFrame = [&](const TTransportHeader& header, std::span<const uint8_t> payload) {
    if (payload.size() != header.length || header.length > limit) std::abort();
    if (skipHeaderOnly && header.kind == fkHeaderOnly) std::abort();
    ++frames;
  };
  bool failed = false;
  while (!stream.empty()) {
    const size_t take = piece < stream.size() ? piece : stream.size();
    const TResultCode result = splitter.Feed(stream.first(take), onFrame);
    stream = stream.subspan(take);
    if (failed && result == kOk) std::abort();
    if (result != kOk) failed = true;
    if (splitter.Pending() > kTransportHeaderSize + size_t{limit}) std::abort();
  }
  if (failed != splitter.Failed()) std::abort();
  return 0;
}

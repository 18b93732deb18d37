// Packed payloads come straight from the quote servers: whatever the bytes, decoding must
// stay inside its input and its block buffer and end. Packing any input and unpacking it
// again must give the input back.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <span>
#include <vector>

#include "service20/fz_decoder.h"

using namespace qerno::service;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);

  for (bool magic : {true, false}) {
    std::vector<uint8_t> out = {0xAA};
    if (LZRWDecompressStream(input, out, magic) != FzStatus::kOk && out.size() != 1) std::abort();
  }

  std::vector<uint8_t> block(kFzBlockSize);
  const auto produced = LZRWDecompressBlock(input.first(std::min<size_t>(size, 0xFFFF)), block);
  if (produced && *produced > kFzBlockSize) std::abort();

  if (size <= 200000) {
    const std::vector<uint8_t> packed = LZRWCompressStream(input, true);
    std::vector<uint8_t> back;
    if (LZRWDecompressStream(packed, back, true) != FzStatus::kOk) std::abort();
    if (back.size() != size || !std::equal(back.begin(), back.end(), input.begin())) std::abort();
  }
  return 0;
}

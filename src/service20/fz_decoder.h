#pragma once
// Packed payloads of the quote servers: a framed stream of LZRW1/KH blocks.
//
//   ["FZ"]  optional magic
//   T       u32 LE, the bytes of all blocks that follow, each with its size word
//   blocks  u16 LE size S, then S bytes; each block unpacks to at most 32768 bytes
//
// Every length in the stream is checked against the bytes really given: nothing is read
// past the input or written past a block's 32768 bytes, and every loop ends.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qerno::service {

inline constexpr size_t kFzBlockSize = 32768;
// The first byte of a block whose bytes are stored as they are.
inline constexpr uint8_t kFzStoredFlag = 128;
// The most one stream may unpack to. A block of 31 bytes can claim 28,777 bytes, so a
// payload at the transport's limit could otherwise claim tens of gigabytes.
inline constexpr size_t kFzMaxOutput = size_t{256} << 20;

enum class FzStatus {
  kOk,
  kNoMagic,         // the magic was expected and is missing; nothing written
  kTruncated,       // the header, a size word or a block runs past the data
  kLengthMismatch,  // the total length T disagrees with the data that follows it
  kBadBlock,        // empty, stored block too long, item cut, copy before start, overflow
  kTooLarge,        // the stream unpacks to more than the bound it was given
};

// Unpacks one block into out (at most out.size() bytes). The count of bytes produced, or
// nullopt when the block is malformed or would not fit.
std::optional<size_t> LZRWDecompressBlock(std::span<const uint8_t> block, std::span<uint8_t> out);

// Appends the unpacked bytes of the stream to target, at most maxOutput of them. On any
// error target is left as it was, so a caller that drops empty results drops a broken
// payload too.
FzStatus LZRWDecompressStream(std::span<const uint8_t> data, std::vector<uint8_t>& target,
                              bool expectMagic, size_t maxOutput = kFzMaxOutput);

// The packing side, for the test peers, the tests and the benchmark: a stream the decoder
// above reads back, with the magic when withMagic.
std::vector<uint8_t> LZRWCompressStream(std::span<const uint8_t> data, bool withMagic);

}  // namespace qerno::service

/*
 * Hashes a byte string in three steps: the state is reset, Update gathers input in a 64-byte block
 * and runs the compression each time the block fills, and Finish pads the rest and writes the
 * digest. The steps share the state words, the block and its fill count, so one object works on
 * one message at a time.
 */
#include "service20/sha1.h"

#include <algorithm>
#include <cstring>

namespace qerno::service {
namespace {

constexpr uint32_t Rotl(uint32_t value, int count) {
  // count must lie in 1 to 31, since shifting a 32-bit value by 32 is undefined; the calls here
  // pass 1, 5 and 30.
  return (value << count) | (value >> (32 - count));
}

}  // namespace

void TSecHash::Reset() {
  state_ = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  blockUsed_ = 0;
  totalBytes_ = 0;
}

void TSecHash::ProcessBlock() {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) {
    w[i] = uint32_t{block_[4 * i]} << 24 | uint32_t{block_[4 * i + 1]} << 16 |
           uint32_t{block_[4 * i + 2]} << 8 | uint32_t{block_[4 * i + 3]};
  }
  for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    const uint32_t next = Rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = next;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
}

void TSecHash::Update(const uint8_t* bytes, size_t count) {
  totalBytes_ += count;
  while (count > 0) {
    const size_t take = std::min(count, block_.size() - blockUsed_);
    std::memcpy(block_.data() + blockUsed_, bytes, take);
    blockUsed_ += take;
    bytes += take;
    count -= take;
    if (blockUsed_ == block_.size()) {
      ProcessBlock();
      blockUsed_ = 0;
    }
  }
}

void TSecHash::Finish(TSha1Digest& digest) {
  // Taken before the padding, because Update adds the padding bytes to totalBytes_ as well.
  const uint64_t bitLength = totalBytes_ * 8;
  static constexpr uint8_t kPad[64] = {0x80};
  // Padding: 0x80, zeros up to 56 bytes into a block, then the 64-bit big-endian length.
  const size_t padding = blockUsed_ < 56 ? 56 - blockUsed_ : 120 - blockUsed_;
  // With 3 bytes in the block the padding is 53, and the 8 length bytes end the block at 64. With
  // 60 it is also 60, which runs into a second block that the length ends at 128. The longest
  // case, 64 bytes at blockUsed_ 56, just fits kPad.
  Update(kPad, padding);
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bitLength >> (56 - 8 * i));
  Update(length, sizeof length);
  for (size_t i = 0; i < state_.size(); ++i) {
    for (size_t j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(state_[i] >> (8 * j));
  }
}

void TSecHash::HashBytes(std::span<const uint8_t> bytes, TSha1Digest& digest) {
  Reset();
  Update(bytes.data(), bytes.size());
  Finish(digest);
}

void TSecHash::HashString(std::string_view text, TSha1Digest& digest) {
  HashBytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
            digest);
}

}  // namespace qerno::service

/*
 * Unpacks and packs streams of length-prefixed LZRW blocks. LZRWDecompressStream checks the frame
 * around the blocks, sends them one by one through LZRWDecompressBlock into a scratch buffer and
 * appends the results to the target, undoing its additions on failure. LZRWCompressStream cuts its
 * input into block-sized parts, lets CompressBlock pack or store each, and fills in the total
 * length last. Blocks are independent: copies reach back only within their own block, on both
 * sides.
 */
#include "service20/fz_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace qerno::service {
namespace {

constexpr size_t kMagicSize = 2;
constexpr size_t kTotalSize = 4;
constexpr size_t kSizeWord = 2;
// Written by CompressBlock. The decoder does not test for it: a first byte other than
// kFzStoredFlag means packed items.
constexpr uint8_t kCompressedFlag = 0x40;

uint32_t ReadU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

// Items come in groups of 16 behind a big-endian control word whose bits are used from the top: 0
// is a literal byte, 1 a copy or a run. On nullopt, out may already hold the items unpacked before
// the bad one.
std::optional<size_t> LZRWDecompressBlock(std::span<const uint8_t> block, std::span<uint8_t> out) {
  const size_t size = block.size();
  if (size == 0) return std::nullopt;
  if (block[0] == kFzStoredFlag) {
    const size_t count = size - 1;
    if (count == 0 || count > out.size()) return std::nullopt;
    std::memcpy(out.data(), block.data() + 1, count);
    return count;
  }
  // Flag byte and first control word; a block of just these three bytes is valid and produces
  // nothing.
  if (size < 3) return std::nullopt;

  const uint8_t* in = block.data();
  uint8_t* dest = out.data();
  const size_t capacity = out.size();
  size_t x = 3;
  size_t y = 0;
  unsigned command = unsigned{in[1]} << 8 | in[2];
  int bits = 16;
  while (x < size) {
    if (bits == 0) {
      if (size - x < 2) return std::nullopt;
      command = unsigned{in[x]} << 8 | in[x + 1];
      bits = 16;
      x += 2;
      if (x >= size) break;  // a control word with no items after it
    }
    if ((command & 0x8000) == 0) {
      if (y >= capacity) return std::nullopt;
      dest[y++] = in[x++];
    } else {
      if (size - x < 2) return std::nullopt;
      // Twelve bits of offset, then four of length: 01 25 means go back 18 bytes and copy 5 + 3 =
      // 8.
      const size_t offset = size_t{in[x]} << 4 | in[x + 1] >> 4;
      // Offset 0 cannot be a copy, so it marks a run of one byte: 00 00 04 41 writes 4 + 16 = 20
      // times 0x41.
      if (offset == 0) {
        if (size - x < 4) return std::nullopt;
        const size_t count = (size_t{in[x + 1]} << 8 | in[x + 2]) + 16;
        if (count > capacity - y) return std::nullopt;
        std::memset(dest + y, in[x + 3], count);
        y += count;
        x += 4;
      } else {
        const size_t count = static_cast<size_t>(in[x + 1] & 0x0F) + 3;
        // A copy may not start before the output. y stays within capacity, so the subtraction
        // cannot wrap.
        if (offset > y || count > capacity - y) return std::nullopt;
        const uint8_t* from = dest + (y - offset);
        if (offset >= count) {
          std::memcpy(dest + y, from, count);
        } else {
          // Overlapping: each byte may be one this copy has just written.
          for (size_t k = 0; k < count; ++k) dest[y + k] = from[k];
        }
        y += count;
        x += 2;
      }
    }
    command <<= 1;
    --bits;
  }
  return y;
}

FzStatus LZRWDecompressStream(std::span<const uint8_t> data, std::vector<uint8_t>& target,
                              bool expectMagic, size_t maxOutput) {
  size_t at = 0;
  if (expectMagic) {
    if (data.size() < kMagicSize || data[0] != 'F' || data[1] != 'Z') return FzStatus::kNoMagic;
    at = kMagicSize;
  }
  if (data.size() - at < kTotalSize) return FzStatus::kTruncated;
  const uint32_t total = ReadU32(data.data() + at);
  at += kTotalSize;
  // The blocks must fill the data exactly: a larger total means bytes are still missing, a smaller
  // one that extra bytes follow. A total of 0 is a valid empty stream.
  if (total != data.size() - at) {
    return total > data.size() - at ? FzStatus::kTruncated : FzStatus::kLengthMismatch;
  }

  const size_t original = target.size();
  auto fail = [&](FzStatus status) {
    target.resize(original);
    return status;
  };
  // Every block unpacks into one scratch buffer and only what it produced is appended: a
  // stream of tiny blocks would otherwise zero-fill a whole block's room per block.
  std::unique_ptr<uint8_t[]> scratch;
  while (at < data.size()) {
    if (data.size() - at < kSizeWord) return fail(FzStatus::kTruncated);
    const size_t blockSize = size_t{data[at]} | size_t{data[at + 1]} << 8;
    at += kSizeWord;
    if (blockSize > data.size() - at) return fail(FzStatus::kTruncated);
    if (!scratch) scratch = std::make_unique_for_overwrite<uint8_t[]>(kFzBlockSize);
    const auto produced = LZRWDecompressBlock(data.subspan(at, blockSize),
                                              std::span<uint8_t>(scratch.get(), kFzBlockSize));
    if (!produced) return fail(FzStatus::kBadBlock);
    // Only what this stream added counts, not what target held before, and the test comes before
    // the append, so target does not pass the bound even briefly.
    if (target.size() - original + *produced > maxOutput) return fail(FzStatus::kTooLarge);
    target.insert(target.end(), scratch.get(), scratch.get() + *produced);
    at += blockSize;
  }
  return FzStatus::kOk;
}

namespace {

// One block of at most kFzBlockSize bytes, packed; stored when packing does not pay.
void CompressBlock(std::span<const uint8_t> source, std::vector<uint8_t>& out) {
  // These limits follow from the item layout: 12 offset bits give 4095, 4 length bits plus 3 give
  // 18, and 12 run bits plus 16 give 4111. Raising one would spill into neighbouring bits.
  constexpr size_t kMaxOffset = 4095;
  constexpr size_t kMaxCopy = 18;
  constexpr size_t kMinRun = 16;
  constexpr size_t kMaxRun = 4111;
  std::vector<uint8_t> packed;
  // Room for the worst case, all literals: two control bytes per 16 items add an eighth, and the 8
  // covers the flag and a partial group.
  packed.reserve(source.size() + source.size() / 8 + 8);
  packed.push_back(kCompressedFlag);
  std::array<size_t, 4096> table;
  table.fill(SIZE_MAX);

  size_t controlAt = 0;
  unsigned command = 0;
  int bits = 16;  // items in the current group
  // Reserves two bytes for a control word at the start of each group and fills them in when the
  // next group starts or the block ends. controlAt 0 means no group yet, as index 0 holds the
  // flag.
  auto startItem = [&](bool isCopy) {
    if (bits == 16) {
      if (controlAt != 0) {
        packed[controlAt] = static_cast<uint8_t>(command >> 8);
        packed[controlAt + 1] = static_cast<uint8_t>(command);
      }
      controlAt = packed.size();
      packed.push_back(0);
      packed.push_back(0);
      command = 0;
      bits = 0;
    }
    command |= (isCopy ? 1u : 0u) << (15 - bits);
    ++bits;
  };

  const size_t n = source.size();
  size_t x = 0;
  while (x < n) {
    size_t run = 1;
    while (x + run < n && run < kMaxRun && source[x + run] == source[x]) ++run;
    if (run >= kMinRun) {
      startItem(true);
      const size_t count = run - 16;
      packed.push_back(0);
      packed.push_back(static_cast<uint8_t>(count >> 8));
      packed.push_back(static_cast<uint8_t>(count));
      packed.push_back(source[x]);
      x += run;
      continue;
    }
    if (x + 3 <= n) {
      const size_t hash =
          ((40543u * ((unsigned{source[x]} << 8 ^ unsigned{source[x + 1]} << 4) ^ source[x + 2])) >> 4) &
          0xFFF;
      const size_t candidate = table[hash];
      // Replaced only after the old entry is read, so a candidate lies before x and a copy's
      // offset is at least 1; 0 would read back as a run.
      table[hash] = x;
      if (candidate != SIZE_MAX && x - candidate <= kMaxOffset) {
        size_t length = 0;
        // Different bytes can share a hash, so the match is compared byte by byte. It may run past
        // x into the bytes being coded, which the decoder's overlapping copy reproduces.
        while (length < kMaxCopy && x + length < n &&
               source[candidate + length] == source[x + length]) {
          ++length;
        }
        if (length >= 3) {
          const size_t offset = x - candidate;
          startItem(true);
          packed.push_back(static_cast<uint8_t>(offset >> 4));
          packed.push_back(static_cast<uint8_t>((offset & 0x0F) << 4 | (length - 3)));
          x += length;
          continue;
        }
      }
    }
    startItem(false);
    packed.push_back(source[x++]);
  }
  // The last group is usually partial; its unused bits stay 0 and the decoder stops at the block's
  // end before reaching them.
  if (controlAt != 0) {
    packed[controlAt] = static_cast<uint8_t>(command >> 8);
    packed[controlAt + 1] = static_cast<uint8_t>(command);
  }

  std::span<const uint8_t> block = packed;
  std::vector<uint8_t> stored;
  // Storing costs one flag byte, so a full block takes at most 32,769 bytes, which the u16 size
  // word holds.
  if (packed.size() > source.size()) {
    stored.push_back(kFzStoredFlag);
    stored.insert(stored.end(), source.begin(), source.end());
    block = stored;
  }
  out.push_back(static_cast<uint8_t>(block.size()));
  out.push_back(static_cast<uint8_t>(block.size() >> 8));
  out.insert(out.end(), block.begin(), block.end());
}

}  // namespace

std::vector<uint8_t> LZRWCompressStream(std::span<const uint8_t> data, bool withMagic) {
  std::vector<uint8_t> out;
  if (withMagic) {
    out.push_back('F');
    out.push_back('Z');
  }
  const size_t totalAt = out.size();
  out.resize(out.size() + kTotalSize);
  constexpr size_t kInputPerBlock = kFzBlockSize;
  for (size_t at = 0; at < data.size(); at += kInputPerBlock) {
    CompressBlock(data.subspan(at, std::min(kInputPerBlock, data.size() - at)), out);
  }
  // The total leaves out the magic and its own four bytes, as the decoder expects; empty input
  // gives a total of 0 and no blocks.
  const auto total = static_cast<uint32_t>(out.size() - totalAt - kTotalSize);
  for (size_t i = 0; i < kTotalSize; ++i) out[totalAt + i] = static_cast<uint8_t>(total >> (8 * i));
  return out;
}

}  // namespace qerno::service

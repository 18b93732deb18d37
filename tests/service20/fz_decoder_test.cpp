#include "service20/fz_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace qerno::service {
namespace {

using Bytes = std::vector<uint8_t>;

// A stream from the given blocks: optional magic, total T, then each block with its size.
Bytes Stream(const std::vector<Bytes>& blocks, bool magic = true) {
  Bytes body;
  for (const Bytes& block : blocks) {
    body.push_back(static_cast<uint8_t>(block.size()));
    body.push_back(static_cast<uint8_t>(block.size() >> 8));
    body.insert(body.end(), block.begin(), block.end());
  }
  Bytes out;
  if (magic) out = {'F', 'Z'};
  const auto total = static_cast<uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(total >> (8 * i)));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes Unpack(const Bytes& stream, FzStatus expected = FzStatus::kOk, bool magic = true) {
  Bytes out;
  EXPECT_EQ(LZRWDecompressStream(stream, out, magic), expected);
  return out;
}

TEST(FzDecoder, EmptyStreamProducesNothing) {
  EXPECT_TRUE(Unpack(Stream({})).empty());
  EXPECT_TRUE(Unpack(Stream({}, false), FzStatus::kOk, false).empty());
}

TEST(FzDecoder, ItemKinds) {
  const struct {
    const char* name;
    Bytes block;
    Bytes output;
  } cases[] = {
      {"stored block of S = 5", {128, 'a', 'b', 'c', 'd'}, {'a', 'b', 'c', 'd'}},
      {"literals", {0x40, 0x00, 0x00, 'x', 'y'}, {'x', 'y'}},
      // Control 0x8000: one run item, count 0x0004 + 16.
      {"run", {0x40, 0x80, 0x00, 0x00, 0x00, 0x04, 'r'}, Bytes(20, 'r')},
      // Control 0x4000: a literal, then a copy of offset 1 and length 2 + 3.
      {"overlapping copy", {0x40, 0x40, 0x00, 'q', 0x00, 0x12}, Bytes(6, 'q')},
      {"copy from further back",
       {0x40, 0x10, 0x00, 'a', 'b', 'c', 0x00, 0x30},
       {'a', 'b', 'c', 'a', 'b', 'c'}},
      // 17 literals: the seventeenth takes a second control word.
      {"second control word",
       {0x40, 0x00, 0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o',
        'p', 0x00, 0x00, 'q'},
       {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q'}},
  };
  for (const auto& c : cases) EXPECT_EQ(Unpack(Stream({c.block})), c.output) << c.name;
}

TEST(FzDecoder, UnpackedSizeIsBounded) {
  // 31 bytes of block unpack to 28,777 bytes (seven runs of 4111): a small payload of such
  // blocks would claim gigabytes. The bytes a stream may add are bounded, and a stream that
  // goes past the bound is refused whole.
  // Byte by byte: GCC 12 at -O3 warns falsely (-Wstringop-overflow) on inserting an
  // initializer list here.
  constexpr uint8_t kRun[] = {0x00, 0x0F, 0xFF, 'r'};
  Bytes dense = {0x40, 0xFE, 0x00};
  for (int i = 0; i < 7; ++i) {
    for (uint8_t b : kRun) dense.push_back(b);
  }
  const Bytes stream = Stream(std::vector<Bytes>(10, dense));
  const size_t whole = 10 * 28777;

  Bytes target = {'>'};
  EXPECT_EQ(LZRWDecompressStream(stream, target, true, whole - 1), FzStatus::kTooLarge);
  EXPECT_EQ(target, Bytes{'>'});
  EXPECT_EQ(LZRWDecompressStream(stream, target, true, whole), FzStatus::kOk);
  EXPECT_EQ(target.size(), 1 + whole);
  EXPECT_GE(kFzMaxOutput, size_t{64} << 20);  // far above any real payload
}

TEST(FzDecoder, BlocksAreAppendedInOrder) {
  const Bytes stream = Stream({{128, '1', '2'}, {0x40, 0x00, 0x00, '3'}, {128, '4'}});
  Bytes target = {'>'};
  ASSERT_EQ(LZRWDecompressStream(stream, target, true), FzStatus::kOk);
  EXPECT_EQ(target, (Bytes{'>', '1', '2', '3', '4'}));
}

TEST(FzDecoder, TinyBlocksGrowTheOutputOnlyByWhatTheyProduce) {
  // A payload of one-byte stored blocks must cost its bytes, not a whole block buffer of
  // zeros per block: the output never holds more than what was unpacked into it.
  std::vector<Bytes> blocks;
  Bytes expected;
  for (int i = 0; i < 2000; ++i) {
    const auto byte = static_cast<uint8_t>('a' + i % 26);
    blocks.push_back({128, byte});
    expected.push_back(byte);
  }
  Bytes target;
  ASSERT_EQ(LZRWDecompressStream(Stream(blocks), target, true), FzStatus::kOk);
  EXPECT_EQ(target, expected);
  EXPECT_LT(target.capacity(), 2 * expected.size() + 64);
}

TEST(FzDecoder, MalformedStreamsStopWithAnErrorAndWriteNothing) {
  const Bytes good = {128, 'o', 'k'};
  Bytes tooLongStored(kFzBlockSize + 2, 's');
  tooLongStored[0] = 128;
  // Nine runs of 4111 bytes each would fill 36999 bytes.
  Bytes overflowingRuns = {0x40, 0xFF, 0x80};
  for (int i = 0; i < 9; ++i) overflowingRuns.insert(overflowingRuns.end(), {0x00, 0x0F, 0xFF, 'r'});
  Bytes longerThanT = Stream({good});
  longerThanT[2] -= 1;  // T one short of the data
  Bytes shorterThanT = Stream({good});
  shorterThanT[2] += 1;

  const struct {
    const char* name;
    Bytes stream;
    FzStatus status;
  } cases[] = {
      {"no magic", {'F', 'X', 0, 0, 0, 0}, FzStatus::kNoMagic},
      {"only magic", {'F', 'Z'}, FzStatus::kTruncated},
      {"total cut", {'F', 'Z', 3, 0}, FzStatus::kTruncated},
      {"total beyond data", shorterThanT, FzStatus::kTruncated},
      {"data beyond total", longerThanT, FzStatus::kLengthMismatch},
      {"huge total", {'F', 'Z', 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 128}, FzStatus::kTruncated},
      {"size word cut", {'F', 'Z', 1, 0, 0, 0, 5}, FzStatus::kTruncated},
      {"block beyond total", {'F', 'Z', 3, 0, 0, 0, 9, 0, 128}, FzStatus::kTruncated},
      {"empty block", Stream({good, {}}), FzStatus::kBadBlock},
      {"empty stored block", Stream({good, {128}}), FzStatus::kBadBlock},
      {"stored block longer than the buffer", Stream({tooLongStored}), FzStatus::kBadBlock},
      {"compressed block without control word", Stream({{0x40, 0x00}}), FzStatus::kBadBlock},
      {"copy before the start", Stream({{0x40, 0x80, 0x00, 0x00, 0x12}}), FzStatus::kBadBlock},
      {"copy further back than the output", Stream({{0x40, 0x40, 0x00, 'a', 0x00, 0x20}}),
       FzStatus::kBadBlock},
      {"copy cut by the block end", Stream({{0x40, 0x80, 0x00, 0x00}}), FzStatus::kBadBlock},
      {"run cut by the block end", Stream({{0x40, 0x80, 0x00, 0x00, 0x00, 0x04}}),
       FzStatus::kBadBlock},
      {"second control word cut",
       Stream({{0x40, 0x00, 0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm',
                'n', 'o', 'p', 0x00}}),
       FzStatus::kBadBlock},
      {"runs past the block buffer", Stream({overflowingRuns}), FzStatus::kBadBlock},
  };
  for (const auto& c : cases) {
    Bytes target = {'k', 'e', 'p', 't'};
    EXPECT_EQ(LZRWDecompressStream(c.stream, target, true), c.status) << c.name;
    EXPECT_EQ(target, (Bytes{'k', 'e', 'p', 't'})) << c.name;
  }
}

TEST(FzDecoder, OffsetIntoAStillEmptyOutputIsRefused) {
  // The copy comes first, so any offset reaches before the start.
  for (uint8_t high = 0; high < 0xFF; high += 15) {
    Bytes out(kFzBlockSize);
    const Bytes block = {0x40, 0x80, 0x00, high, 0x1F};
    EXPECT_FALSE(LZRWDecompressBlock(block, out)) << int{high};
  }
}

TEST(FzDecoder, RoundTripsThroughThePackingSide) {
  std::mt19937 random(7);
  Bytes noise(70000);
  for (auto& b : noise) b = static_cast<uint8_t>(random());
  Bytes records;
  for (int i = 0; i < 3000; ++i) {
    // Price-record-like data: slowly changing numbers, repeated fields, zero padding.
    const uint32_t price = 350000 + static_cast<uint32_t>(random() % 200);
    for (int field = 0; field < 8; ++field) {
      for (int k = 0; k < 4; ++k) records.push_back(static_cast<uint8_t>((price + field) >> (8 * k)));
    }
    records.insert(records.end(), 20, 0);
  }
  const std::vector<std::pair<const char*, Bytes>> inputs = {
      {"empty", {}}, {"one byte", {42}}, {"noise over several blocks", noise},
      {"records", records}, {"one long run", Bytes(100000, 'z')},
      {"exactly one block", Bytes(kFzBlockSize, 'b')},
  };
  for (const auto& [name, input] : inputs) {
    for (bool magic : {true, false}) {
      const Bytes packed = LZRWCompressStream(input, magic);
      EXPECT_EQ(Unpack(packed, FzStatus::kOk, magic), input) << name;
    }
  }
  EXPECT_LT(LZRWCompressStream(records, true).size(), records.size() / 2);
}

}  // namespace
}  // namespace qerno::service

#include "charts/bitmap_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qerno::test {}
namespace qerno::charts::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

// A bitmap file of w x h pixels; pixel (x, y) from the top-left gets pixel(x, y) in its
// first byte. `tableBytes` of colour table or masks sit between the headers and rows.
std::vector<uint8_t> MakeBmp(int32_t w, int32_t h, int bits, size_t tableBytes, bool topDown,
                             uint32_t compression = 0) {
  const int64_t row = DibRowBytes(bits, w);
  const uint32_t offset = static_cast<uint32_t>(54 + tableBytes);
  std::vector<uint8_t> f(offset + static_cast<size_t>(row * h), 0xEE);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); };
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&f[at], &v, 2); };
  f[0] = 'B';
  f[1] = 'M';
  put32(2, static_cast<uint32_t>(f.size()));
  put32(10, offset);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(topDown ? -h : h));
  put16(26, 1);
  put16(28, static_cast<uint16_t>(bits));
  put32(30, compression);
  put32(34, static_cast<uint32_t>(row * h));
  for (size_t i = 54; i < offset; ++i) f[i] = static_cast<uint8_t>(0xA0 + i % 16);  // table
  if (bits >= 8) {
    const int p = bits / 8;
    for (int32_t y = 0; y < h; ++y) {
      const int32_t stored = topDown ? y : h - 1 - y;
      for (int32_t x = 0; x < w; ++x) f[offset + stored * row + x * p] = static_cast<uint8_t>(16 * y + x);
    }
  }
  return f;
}

int32_t I32(const std::vector<uint8_t>& f, size_t at) {
  int32_t v;
  std::memcpy(&v, &f[at], 4);
  return v;
}

// First byte of pixel (x, y) from the top-left.
uint8_t Pixel(const std::vector<uint8_t>& f, int32_t x, int32_t y) {
  const int32_t w = I32(f, 18), rawH = I32(f, 22);
  const int bits = f[28] | (f[29] << 8);
  const int32_t h = rawH < 0 ? -rawH : rawH;
  const int32_t stored = rawH < 0 ? y : h - 1 - y;
  return f[static_cast<size_t>(I32(f, 10)) + static_cast<size_t>(stored * DibRowBytes(bits, w)) + x * (bits / 8)];
}

TEST(BitmapFile, PixelBlockHoldsPaddedRows) {
  // The block that receives a device's rows: a plain width x bytes x height is short.
  struct Case {
    int32_t w, h, bits;
    int64_t size;
  } cases[] = {{3, 2, 24, 24}, {1366, 768, 24, 1366 * 3 * 768 + 2 * 768}, {3, 2, 8, 8}, {5, 1, 1, 4},
               {4, -3, 32, 48}, {0, 5, 24, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(DibImageSize(c.w, c.h, c.bits), c.size) << c.w << "x" << c.h << "x" << c.bits;
  }
}

TEST(BitmapFile, QuarterTurnCounterClockwise) {
  struct Case {
    int bits;
    size_t table;
    bool topDown;
    uint32_t compression;
  } cases[] = {{24, 0, false, 0}, {32, 0, false, 0}, {32, 12, false, 3}, {8, 1024, false, 0},
               {24, 0, true, 0},  {16, 12, true, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bpp, table " << c.table << (c.topDown ? ", top-down" : ""));
    const auto src = MakeBmp(3, 2, c.bits, c.table, c.topDown, c.compression);
    const auto out = RotateBitmapFile90(src);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(I32(*out, 18), 2);
    EXPECT_EQ(std::abs(I32(*out, 22)), 3);
    EXPECT_EQ(I32(*out, 22) < 0, c.topDown);
    // Both size fields describe the new file, and the table came along untouched.
    EXPECT_EQ(static_cast<size_t>(I32(*out, 2)), out->size());
    EXPECT_EQ(I32(*out, 34), DibImageSize(2, 3, c.bits));
    EXPECT_EQ(out->size(), 54 + c.table + static_cast<size_t>(DibImageSize(2, 3, c.bits)));
    EXPECT_TRUE(std::equal(src.begin() + 54, src.begin() + 54 + static_cast<long>(c.table), out->begin() + 54));
    // The top-right pixel is now the top-left one; the bottom-left the bottom-right.
    EXPECT_EQ(Pixel(*out, 0, 0), Pixel(src, 2, 0));
    EXPECT_EQ(Pixel(*out, 1, 2), Pixel(src, 0, 1));
    EXPECT_EQ(Pixel(*out, 0, 2), Pixel(src, 0, 0));
    EXPECT_EQ(Pixel(*out, 1, 0), Pixel(src, 2, 1));
  }
}

TEST(BitmapFile, PackedPixelsTurnToo) {
  for (int bits : {1, 4}) {
    // 5 x 3 with only the top-right pixel set (colour index 1).
    auto src = MakeBmp(5, 3, bits, bits == 1 ? 8 : 64, false);
    const uint32_t offset = static_cast<uint32_t>(I32(src, 10));
    std::fill(src.begin() + offset, src.end(), 0);
    const int64_t row = DibRowBytes(bits, 5);
    src[offset + 2 * row + (4 * bits) / 8] = static_cast<uint8_t>(1u << (8 - bits - (4 * bits) % 8));
    const auto out = RotateBitmapFile90(src);
    ASSERT_TRUE(out.has_value()) << bits;
    EXPECT_EQ(I32(*out, 18), 3);
    EXPECT_EQ(I32(*out, 22), 5);
    EXPECT_EQ(out->size(), offset + static_cast<size_t>(DibImageSize(3, 5, bits)));
    // Now the top-left pixel: the first bits of the last stored row, nothing else set.
    const int64_t outRow = DibRowBytes(bits, 3);
    EXPECT_EQ((*out)[offset + 4 * outRow], 1u << (8 - bits)) << bits;
    EXPECT_EQ(std::count(out->begin() + offset, out->end(), 0), static_cast<long>(out->size() - offset - 1)) << bits;
  }
}

TEST(BitmapFile, RefusesWhatIsNotAWholeBitmap) {
  auto good = MakeBmp(3, 2, 24, 0, false);
  std::vector<std::vector<uint8_t>> bad;
  bad.emplace_back(good.begin(), good.begin() + 60);  // rows cut off
  auto offsetPast = good;
  offsetPast[10] = 0xFF;
  offsetPast[11] = 0xFF;
  bad.push_back(offsetPast);
  auto huge = good;
  std::memset(&huge[18], 0x7F, 4);
  bad.push_back(huge);
  auto rle = MakeBmp(3, 2, 8, 1024, false, 1);
  bad.push_back(rle);
  auto notBmp = good;
  notBmp[0] = 'X';
  bad.push_back(notBmp);
  for (size_t i = 0; i < bad.size(); ++i) EXPECT_FALSE(RotateBitmapFile90(bad[i]).has_value()) << i;
}

}  // namespace
}  // namespace qerno::charts::test

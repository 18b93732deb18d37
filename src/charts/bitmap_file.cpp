/*
 * Computes the padded row layout of device-independent bitmaps and turns a whole bitmap file a
 * quarter turn counter-clockwise in memory. The turn first checks the header fields and that every
 * source row lies inside the file, because the pixel loop then reads without further checks. It
 * copies everything before the pixel rows unchanged, moves the pixels one by one into a zeroed
 * buffer, and finally patches the size fields in the copied header.
 */
#include "charts/bitmap_file.h"

#include <cstring>
#include <cstdlib>

namespace qerno::charts {

namespace {

constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kMinInfoHeaderBytes = 40;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;
// Far above any chart; keeps the arithmetic below in range for hostile headers.
constexpr int64_t kMaxSide = 1 << 16;

// Copies through memcpy because header fields need not be aligned, such as the 4-byte one at
// offset 10. The caller must have checked that the bytes exist.
uint32_t ReadU32(std::span<const uint8_t> b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
int32_t ReadI32(std::span<const uint8_t> b, size_t at) {
  int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
uint16_t ReadU16(std::span<const uint8_t> b, size_t at) {
  uint16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}
void WriteU32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void WriteI32(std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }

}  // namespace

int64_t DibRowBytes(int32_t bitsPerPixel, int32_t width) {
  if (bitsPerPixel <= 0 || width <= 0) return 0;
  // Rounds the row's bits up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31) /
  // 32 = 4 units, so 16 bytes.
  return ((static_cast<int64_t>(bitsPerPixel) * width + 31) / 32) * 4;
}

int64_t DibImageSize(int32_t width, int32_t height, int32_t bitsPerPixel) {
  return DibRowBytes(bitsPerPixel, width) * std::llabs(static_cast<int64_t>(height));
}

std::optional<std::vector<uint8_t>> RotateBitmapFile90(std::span<const uint8_t> file) {
  if (file.size() < kFileHeaderBytes + kMinInfoHeaderBytes) return std::nullopt;
  if (file[0] != 'B' || file[1] != 'M') return std::nullopt;
  const uint32_t pixelOffset = ReadU32(file, 10);
  const uint32_t infoSize = ReadU32(file, 14);
  if (infoSize < kMinInfoHeaderBytes || kFileHeaderBytes + infoSize > pixelOffset || pixelOffset > file.size()) {
    return std::nullopt;
  }
  const int64_t w = ReadI32(file, 18);
  const int32_t rawHeight = ReadI32(file, 22);
  const bool topDown = rawHeight < 0;
  // Widened before taking the magnitude, since the lowest int32_t has no positive counterpart in
  // 32 bits.
  const int64_t h = std::llabs(static_cast<int64_t>(rawHeight));
  const int32_t bits = ReadU16(file, 28);
  const uint32_t compression = ReadU32(file, 30);
  if (compression != kBiRgb && compression != kBiBitfields && compression != kBiAlphaBitfields) return std::nullopt;
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return std::nullopt;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return std::nullopt;

  const int64_t srcRow = DibRowBytes(bits, static_cast<int32_t>(w));
  const int64_t dstRow = DibRowBytes(bits, static_cast<int32_t>(h));
  if (static_cast<int64_t>(pixelOffset) + srcRow * h > static_cast<int64_t>(file.size())) return std::nullopt;

  const int64_t dstPixels = dstRow * w;
  // The zero fill also sets the row padding, which the pixel loop never writes.
  std::vector<uint8_t> out(pixelOffset + static_cast<size_t>(dstPixels), 0);
  // File header, info header and colour table or masks: everything before the rows.
  std::memcpy(out.data(), file.data(), pixelOffset);
  // Row index in storage order for a picture row counted from the top.
  auto storedRow = [topDown](int64_t topRow, int64_t rows) { return topDown ? topRow : rows - 1 - topRow; };
  const uint8_t* srcPixels = file.data() + pixelOffset;
  uint8_t* dstPixels8 = out.data() + pixelOffset;
  const int64_t p = bits / 8;
  const unsigned mask = (1u << (bits < 8 ? bits : 8)) - 1;
  for (int64_t sy = 0; sy < h; ++sy) {
    // In a bottom-up file of 3 rows, the top picture row 0 is stored as row 2.
    const uint8_t* src = srcPixels + storedRow(sy, h) * srcRow;
    for (int64_t sx = 0; sx < w; ++sx) {
      // Counter-clockwise: source (sx, sy) from the top-left lands at (sy, w - 1 - sx).
      uint8_t* dst = dstPixels8 + storedRow(w - 1 - sx, w) * dstRow;
      const int64_t dx = sy;
      if (bits >= 8) {
        std::memcpy(dst + dx * p, src + sx * p, static_cast<size_t>(p));
      } else {
        // Pixels packed into bytes, the leftmost in the high bits.
        const int srcShift = 8 - bits - static_cast<int>((sx * bits) % 8);
        const unsigned v = (src[sx * bits / 8] >> srcShift) & mask;
        const int dstShift = 8 - bits - static_cast<int>((dx * bits) % 8);
        uint8_t& b = dst[dx * bits / 8];
        // Clears only this pixel's bits before setting them, so neighbours already written to the
        // same byte survive.
        b = static_cast<uint8_t>((b & ~(mask << dstShift)) | (v << dstShift));
      }
    }
  }
  // Width and height change places; the sign of the height keeps the row order the loop used.
  WriteI32(out, 18, static_cast<int32_t>(h));
  WriteI32(out, 22, static_cast<int32_t>(topDown ? -w : w));
  WriteU32(out, 2, static_cast<uint32_t>(out.size()));
  WriteU32(out, 34, static_cast<uint32_t>(dstPixels));
  return out;
}

}  // namespace qerno::charts

// Any bytes given as a picture are rebuilt without crashing, and what the rebuild writes is
// a picture of a size it names that rebuilds to itself: parsed again, nothing more is left
// out and nothing is refused. Each entry of an icon file the same.
//
// What a reader decodes of a rebuilt picture stays within what its pixels need, counted
// here as the reader counts it: a PNG's zlib stream inflates to at most the image's bytes
// (libpng inflates all of it), a GIF frame's LZW codes number at most two a pixel and
// expand to at most the frame's pixels and one string more (Qt expands every code up to
// the end code), and a BMP holds rows, not runs. Then Qt decodes the picture, as the
// program does, within a bound of pixels; CI's short run fails a unit slower than its
// time-out (scripts/test).
#include <zlib.h>

#include <QByteArray>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_check.h"
#include "platform/ui/bounded_picture.h"
#include "platform/ui/picture_rebuild.h"
#include "platform/ui/picture_rebuild_p.h"

namespace {

using qerno::fuzz::Check;

using namespace qerno::platform;

// Pixels a picture is decoded within, as a page's picture is.
constexpr qint64 kDecodedPixels = qint64{1} << 20;

uint32_t Be32(std::string_view b, size_t at) {
  return uint32_t{static_cast<uint8_t>(b[at])} << 24 | uint32_t{static_cast<uint8_t>(b[at + 1])} << 16 |
         uint32_t{static_cast<uint8_t>(b[at + 2])} << 8 | static_cast<uint8_t>(b[at + 3]);
}

// Bytes the stream inflates to, counted up to `cap`.
uint64_t Inflated(std::string_view stream, uint64_t cap) {
  z_stream z{};
  Check(inflateInit(&z) == Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  std::array<unsigned char, 1 << 14> scratch;
  uint64_t made = 0;
  while (made <= cap) {
    z.next_out = scratch.data();
    z.avail_out = scratch.size();
    const int status = inflate(&z, Z_NO_FLUSH);
    made += scratch.size() - z.avail_out;
    if (status != Z_OK || z.avail_out == scratch.size()) break;
  }
  inflateEnd(&z);
  return made;
}

// The rebuilt PNG's one IDAT inflates to no more than its image.
void CheckPngWork(std::string_view png) {
  const std::string_view header = png.substr(16, 13);
  const uint64_t image = picture::PngImageBytes(Be32(header, 0), Be32(header, 4), static_cast<uint8_t>(header[9]),
                                                static_cast<uint8_t>(header[8]), header[12] == 1);
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = Be32(png, at);
    if (png.substr(at + 4, 4) == "IDAT") Check(Inflated(png.substr(at + 8, length), image) <= image);
    at += 12 + size_t{length};
  }
}

// The rebuilt GIF's frame: its LZW codes as Qt's reader takes them, up to the end code.
void CheckGifWork(std::string_view gif) {
  const auto u8 = [gif](size_t at) { return static_cast<uint8_t>(gif.at(at)); };
  size_t at = 13 + ((u8(10) & 0x80) ? 3 * (size_t{2} << (u8(10) & 7)) : 0);
  if (u8(at) == 0x21) at += 8;  // the graphic control
  Check(u8(at) == 0x2C);
  const uint64_t pixels = uint64_t{u8(at + 5) | uint32_t{u8(at + 6)} << 8} * (u8(at + 7) | uint32_t{u8(at + 8)} << 8);
  at += 10 + ((u8(at + 9) & 0x80) ? 3 * (size_t{2} << (u8(at + 9) & 7)) : 0);
  const int codeSize = u8(at++);
  const uint32_t clear = 1u << codeSize;
  std::array<uint16_t, 4096> lengths{};
  int width = codeSize + 1;
  uint32_t next = clear + 2;
  bool first = true;
  uint16_t previous = 0;
  uint64_t codes = 0, expanded = 0;
  uint32_t bits = 0;
  int held = 0;
  for (size_t size = u8(at++); size != 0; size = u8(at++)) {
    for (size_t i = 0; i < size; ++i) {
      bits |= uint32_t{u8(at++)} << held;
      for (held += 8; held >= width;) {
        const uint32_t code = bits & ((1u << width) - 1);
        bits >>= width;
        held -= width;
        ++codes;
        if (code == clear + 1) {
          Check(codes <= 2 * pixels + 2 && expanded <= pixels + 4096);
          return;
        }
        if (code == clear) {
          if (!first) width = codeSize + 1, next = clear + 2;
          first = true;
          continue;
        }
        uint16_t length = 1;
        if (first) {
          first = false;
        } else {
          if (code >= next) {
            length = static_cast<uint16_t>(previous + 1);
          } else if (code > clear) {
            length = lengths[code];
          }
          if (next < 4096) {
            lengths[next++] = static_cast<uint16_t>(previous + 1);
            if (next == (1u << width) && width < 12) ++width;
          }
        }
        previous = length;
        expanded += length;
      }
    }
  }
  Check(false);  // the rebuild ends a frame's codes with an end code
}

void CheckRebuilt(const TRebuiltPicture& picture) {
  Check(picture.width > 0 && picture.height > 0);
  Check(int64_t{picture.width} * picture.height <= kMaxRebuiltPixels);
  if (picture.format == TPictureFormat::kIco) {
    const TIconRebuild again = RebuildIcon(picture.bytes, 1);
    Check(again.entries.size() == 1 && again.entries[0].bytes == picture.bytes);
    return;
  }
  const TPictureRebuild again = RebuildPicture(picture.bytes);
  Check(again.picture && again.picture->bytes == picture.bytes && again.picture->format == picture.format);
  Check(again.picture->width == picture.width && again.picture->height == picture.height);
  if (picture.format == TPictureFormat::kPng) CheckPngWork(picture.bytes);
  if (picture.format == TPictureFormat::kGif) CheckGifWork(picture.bytes);
  // No runs: Qt reads them a byte at a time to the file's end, whatever the picture needs.
  if (picture.format == TPictureFormat::kBmp) Check(picture.bytes[30] == 0 || picture.bytes[30] == 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const TPictureRebuild rebuilt = RebuildPicture(bytes);
  Check(rebuilt.picture.has_value() != !rebuilt.refusal.empty());
  if (rebuilt.picture) CheckRebuilt(*rebuilt.picture);
  const TIconRebuild icon = RebuildIcon(bytes);
  Check(icon.entries.size() <= kMaxIconEntries);
  for (const TRebuiltPicture& entry : icon.entries) CheckRebuilt(entry);
  // What the program does with such bytes: each rebuilt and decoded.
  const QByteArray view = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QImage image = DecodeBoundedPicture(view, kDecodedPixels);
  Check(image.isNull() || qint64{image.width()} * image.height() <= kDecodedPixels);
  return 0;
}

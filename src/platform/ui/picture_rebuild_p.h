#pragma once
// What the picture rebuilders share: bounds-checked reads of a span of bytes, and writes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/picture_rebuild.h"

namespace qerno::platform::picture {

class TReader {
 public:
  explicit TReader(std::string_view bytes) : bytes_(bytes) {}
  size_t Size() const { return bytes_.size(); }
  bool Has(size_t at, size_t count) const { return at <= bytes_.size() && count <= bytes_.size() - at; }
  uint8_t U8(size_t at) const { return static_cast<uint8_t>(bytes_[at]); }
  uint16_t Be16(size_t at) const { return static_cast<uint16_t>(U8(at) << 8 | U8(at + 1)); }
  uint32_t Be32(size_t at) const { return uint32_t{Be16(at)} << 16 | Be16(at + 2); }
  uint16_t Le16(size_t at) const { return static_cast<uint16_t>(U8(at) | U8(at + 1) << 8); }
  uint32_t Le32(size_t at) const { return Le16(at) | uint32_t{Le16(at + 2)} << 16; }
  std::string_view Part(size_t at, size_t count) const { return bytes_.substr(at, count); }

 private:
  std::string_view bytes_;
};

inline void PutBe32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift & 0xFF);
}
inline void PutLe16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8 & 0xFF);
}
inline void PutLe32(std::string& out, uint32_t v) {
  PutLe16(out, v & 0xFFFF);
  PutLe16(out, v >> 16);
}

inline TPictureRebuild Refused(std::string why) { return TPictureRebuild{std::nullopt, std::move(why)}; }

// A picture of width × height within maxPixels, or its refusal.
inline std::optional<TPictureRebuild> PixelsRefusal(uint64_t width, uint64_t height, int64_t maxPixels) {
  if (maxPixels > 0 && width * height <= static_cast<uint64_t>(maxPixels)) return std::nullopt;
  return Refused(std::to_string(width) + " × " + std::to_string(height) + " pixels, more than " + std::to_string(maxPixels));
}

inline constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

// Bytes of image data a PNG's header asks for: each row its filter byte and its pixels,
// each of the seven passes of an interlaced picture in turn. For a header within the
// rebuild's pixel bound it cannot overflow.
uint64_t PngImageBytes(uint32_t width, uint32_t height, uint8_t colourType, uint8_t depth, bool interlaced);

// How a PNG's zlib stream of image data ends against the image's size.
enum class TImageDataEnd : uint8_t {
  kAtImage,      // the stream ends where the image's bytes do
  kPastImage,    // it inflates to more than the image
  kBeforeImage,  // it ends, breaks or runs out before the image is whole
  kUnread,       // no memory to inflate it
};
struct TInflated {
  TImageDataEnd end = TImageDataEnd::kBeforeImage;
  size_t used = 0;  // bytes of the stream read, up to its end when it ended
};
// Inflates `stream` up to one byte past `imageBytes`, no further; the image's bytes go to
// *image when it is given.
TInflated InflateImageData(std::string_view stream, uint64_t imageBytes, std::string* image = nullptr);

// The LZW data of a GIF frame whose sub-blocks start at `at`, written out again as sub-
// blocks holding only the codes the frame's pixels need, an end code after them, and the
// block terminator; none when a code is one a reader cannot have made (why says which).
std::optional<std::string> FrameCodes(const TReader& in, size_t at, uint8_t codeSize, uint64_t pixels,
                                      std::string& why);

TPictureRebuild RebuildPng(std::string_view bytes, int64_t maxPixels);
TPictureRebuild RebuildJpeg(std::string_view bytes);
TPictureRebuild RebuildGif(std::string_view bytes);
TPictureRebuild RebuildBmp(std::string_view bytes, int64_t maxPixels);

}  // namespace qerno::platform::picture

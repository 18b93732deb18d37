#pragma once
// What the picture rebuilders share: bounds-checked reads of a span of bytes, and writes.
#include <cstddef>
#include <cstdint>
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

inline constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

TPictureRebuild RebuildPng(std::string_view bytes);
TPictureRebuild RebuildJpeg(std::string_view bytes);
TPictureRebuild RebuildGif(std::string_view bytes);
TPictureRebuild RebuildBmp(std::string_view bytes);

}  // namespace qerno::platform::picture

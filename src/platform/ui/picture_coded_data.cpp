// The coded pixels of a PNG (a zlib stream) and of a GIF frame (LZW codes), kept only as far
// as the picture's pixels reach. A reader does not stop where the picture is whole: libpng
// inflates whatever the stream holds past the image when it reads the file's end, and Qt's
// GIF reader expands every code left after the frame is full, up to 4,096 pixels each, into
// nothing it shows. A few kilobytes of either cost a reader as much as a picture thousands
// of times larger, so what lies past the picture is cut here, before a reader sees it.
#include <zlib.h>

#include <algorithm>
#include <array>

#include "platform/ui/picture_rebuild_p.h"

namespace qerno::platform::picture {

namespace {

// Channels of a PNG pixel for a colour type the header check allowed.
int PngChannels(uint8_t colourType) {
  switch (colourType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
  }
}

// LZW codes as a GIF reader takes them from a frame's sub-blocks: low bits first, running
// on from one sub-block into the next.
class TSubBlockBits {
 public:
  TSubBlockBits(const TReader& in, size_t at) : in_(in), at_(at) {}

  // The next code of `width` bits; false at the blocks' terminator or the file's end.
  bool Read(int width, uint32_t& code) {
    while (held_ < width) {
      if (left_ == 0) {
        if (!in_.Has(at_, 1) || in_.U8(at_) == 0) return false;
        left_ = in_.U8(at_++);
        if (!in_.Has(at_, left_)) return false;
      }
      bits_ |= uint32_t{in_.U8(at_++)} << held_;
      held_ += 8;
      --left_;
    }
    code = bits_ & ((1u << width) - 1);
    bits_ >>= width;
    held_ -= width;
    return true;
  }

 private:
  const TReader& in_;
  size_t at_;
  size_t left_ = 0;  // bytes left in the sub-block being read
  uint32_t bits_ = 0;
  int held_ = 0;
};

// Codes written low bits first into sub-blocks of 255 bytes.
class TSubBlockWriter {
 public:
  void Put(uint32_t code, int width) {
    bits_ |= code << held_;
    held_ += width;
    while (held_ >= 8) {
      Byte(static_cast<char>(bits_ & 0xFF));
      bits_ >>= 8;
      held_ -= 8;
    }
  }

  // The sub-blocks with the last bits and the terminator.
  std::string Finish() {
    if (held_ > 0) Byte(static_cast<char>(bits_ & 0xFF));
    held_ = 0;
    if (!block_.empty()) Flush();
    out_ += '\0';
    return std::move(out_);
  }

 private:
  void Byte(char byte) {
    block_ += byte;
    if (block_.size() == 255) Flush();
  }
  void Flush() {
    out_ += static_cast<char>(block_.size());
    out_ += block_;
    block_.clear();
  }

  std::string out_;
  std::string block_;
  uint32_t bits_ = 0;
  int held_ = 0;
};

constexpr uint32_t kLzwCodes = 4096;
constexpr int kLzwMaxWidth = 12;

}  // namespace

uint64_t PngImageBytes(uint32_t width, uint32_t height, uint8_t colourType, uint8_t depth, bool interlaced) {
  const uint64_t bits = uint64_t{depth} * static_cast<uint64_t>(PngChannels(colourType));
  const auto rows = [bits](uint64_t w, uint64_t h) { return w == 0 || h == 0 ? 0 : h * (1 + (w * bits + 7) / 8); };
  if (!interlaced) return rows(width, height);
  // Adam7: each pass's first column and row and its steps across and down.
  static constexpr std::array<std::array<uint32_t, 4>, 7> kPasses{{
      {0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};
  uint64_t total = 0;
  for (const auto& [x, y, across, down] : kPasses) {
    const uint64_t w = width > x ? (uint64_t{width} - x + across - 1) / across : 0;
    const uint64_t h = height > y ? (uint64_t{height} - y + down - 1) / down : 0;
    total += rows(w, h);
  }
  return total;
}

TInflated InflateImageData(std::string_view stream, uint64_t imageBytes, std::string* image) {
  TInflated result;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return TInflated{TImageDataEnd::kUnread, 0};
  std::array<unsigned char, 1 << 16> scratch;
  uint64_t made = 0;
  size_t fed = 0;
  while (true) {
    if (z.avail_in == 0 && fed < stream.size()) {
      const size_t chunk = std::min<size_t>(stream.size() - fed, size_t{1} << 30);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data() + fed));
      z.avail_in = static_cast<uInt>(chunk);
      fed += chunk;
    }
    // At most one byte past the image: enough to tell that the stream holds more.
    z.next_out = scratch.data();
    z.avail_out = static_cast<uInt>(std::min<uint64_t>(scratch.size(), imageBytes - made + 1));
    const int status = inflate(&z, Z_NO_FLUSH);
    const size_t out = static_cast<size_t>(z.next_out - scratch.data());
    if (image) image->append(reinterpret_cast<const char*>(scratch.data()), std::min<uint64_t>(out, imageBytes - made));
    made += out;
    if (made > imageBytes) {
      result.end = TImageDataEnd::kPastImage;
      break;
    }
    if (status == Z_STREAM_END) {
      result.end = made == imageBytes ? TImageDataEnd::kAtImage : TImageDataEnd::kBeforeImage;
      break;
    }
    // A broken stream, or one whose bytes ran out: a reader stops where this stops.
    if (status != Z_OK || (z.avail_in == 0 && fed == stream.size() && out == 0)) break;
  }
  result.used = fed - z.avail_in;
  inflateEnd(&z);
  return result;
}

std::optional<std::string> FrameCodes(const TReader& in, size_t at, uint8_t codeSize, uint64_t pixels,
                                      std::string& why) {
  const uint32_t clear = 1u << codeSize;
  const uint32_t end = clear + 1;
  // The pixels of each code's string: a code is its prefix's string and one pixel more.
  std::array<uint16_t, kLzwCodes> lengths{};
  int width = codeSize + 1;
  uint32_t next = clear + 2;
  bool first = true;        // the next code starts the table again: one pixel of its own
  bool afterClear = false;  // a clear right after a clear changes nothing and is left out
  uint16_t previous = 0;    // pixels of the last code's string
  uint64_t shown = 0;
  TSubBlockBits bits(in, at);
  TSubBlockWriter out;
  uint32_t code = 0;
  while (shown < pixels && bits.Read(width, code)) {
    if (code == clear) {
      if (!afterClear) out.Put(code, width);
      afterClear = true;
      width = codeSize + 1;
      next = clear + 2;
      first = true;
      continue;
    }
    if (code == end) break;
    afterClear = false;
    uint16_t length = 1;
    if (first) {
      if (code >= clear) {
        why = "GIF frame whose table starts with a code it has not made";
        return std::nullopt;
      }
      first = false;
      out.Put(code, width);
    } else {
      if (code > next) {
        why = "GIF frame of a code its table has not made";
        return std::nullopt;
      }
      if (code == next) {
        length = static_cast<uint16_t>(previous + 1);  // the last string and its own first pixel
      } else if (code > clear) {
        length = lengths[code];
      }
      out.Put(code, width);
      if (next < kLzwCodes) {
        lengths[next] = static_cast<uint16_t>(previous + 1);
        ++next;
        if (next == (1u << width) && width < kLzwMaxWidth) ++width;
      }
    }
    previous = length;
    shown += length;
  }
  out.Put(end, width);
  return out.Finish();
}

}  // namespace qerno::platform::picture

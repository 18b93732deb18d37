// BMP files and icon files (whose pictures are DIBs, a BMP without its file header, or
// PNGs), rebuilt by what they hold: one plain header, the colour table and the pixels.
#include <algorithm>
#include <array>
#include <climits>

#include "platform/ui/picture_rebuild.h"
#include "platform/ui/picture_rebuild_p.h"

namespace qerno::platform {

namespace picture {

namespace {

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3;
constexpr uint32_t kInfoHeader = 40, kV4Header = 108;

// What a DIB header says, checked.
struct TDib {
  int32_t width = 0;
  int32_t height = 0;  // negative: rows top first
  uint16_t bits = 0;
  uint32_t compression = kRgb;
  std::array<uint32_t, 4> masks{};  // red, green, blue, alpha for bit fields
  std::string colours;              // 4 bytes a colour
  size_t end = 0;                   // where what follows the header and colour table starts
};

bool Contiguous(uint32_t mask) {
  if (mask == 0) return true;
  while ((mask & 1) == 0) mask >>= 1;
  return (mask & (mask + 1)) == 0;
}

// Bit fields a reader can use: red, green and blue, alpha if any, each a run of bits
// within a pixel, none overlapping another.
bool MasksFit(const std::array<uint32_t, 4>& masks, uint16_t bits) {
  uint32_t seen = 0;
  for (size_t i = 0; i < masks.size(); ++i) {
    const uint32_t mask = masks[i];
    if ((mask == 0 && i < 3) || !Contiguous(mask) || (mask & seen) != 0) return false;
    if (bits == 16 && mask > 0xFFFF) return false;
    seen |= mask;
  }
  return true;
}

// Bytes of rows of `width` pixels of `bits`, each row padded to 4 bytes; 0 past the bound.
uint64_t RowsBytes(int64_t width, int64_t rows, int bits, uint64_t bound) {
  const uint64_t row = static_cast<uint64_t>((width * bits + 31) / 32 * 4);
  if (row == 0 || static_cast<uint64_t>(rows) > bound / row) return 0;
  return row * static_cast<uint64_t>(rows);
}

// The header at `at`, its bit fields and its colour table. icon: a DIB of an icon file
// (its height counts the mask too; no compression and no bit fields there).
std::optional<TDib> ReadDibHeader(const TReader& in, size_t at, bool icon, std::string& why) {
  if (!in.Has(at, 4)) {
    why = "cut short";
    return std::nullopt;
  }
  const uint32_t size = in.Le32(at);
  const bool core = size == 12;
  const bool known = icon ? (size == 40 || size == 108 || size == 124)
                          : (core || size == 40 || size == 52 || size == 56 || size == 108 || size == 124);
  if (!known || !in.Has(at, size)) {
    why = known ? "cut short" : "a header of " + std::to_string(size) + " bytes";
    return std::nullopt;
  }
  TDib dib;
  uint16_t planes = 0;
  uint32_t used = 0;
  if (core) {
    dib.width = static_cast<int16_t>(in.Le16(at + 4));
    dib.height = static_cast<int16_t>(in.Le16(at + 6));
    planes = in.Le16(at + 8);
    dib.bits = in.Le16(at + 10);
  } else {
    dib.width = static_cast<int32_t>(in.Le32(at + 4));
    dib.height = static_cast<int32_t>(in.Le32(at + 8));
    planes = in.Le16(at + 12);
    dib.bits = in.Le16(at + 14);
    dib.compression = in.Le32(at + 16);
    used = in.Le32(at + 32);
  }
  const uint16_t bits = dib.bits;
  const uint32_t compression = dib.compression;
  const bool bitsKnown = bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32 || (bits == 16 && !icon);
  const bool codingKnown = compression == kRgb || (!icon && ((compression == kRle8 && bits == 8) ||
                                                             (compression == kRle4 && bits == 4) ||
                                                             (compression == kBitFields && (bits == 16 || bits == 32))));
  if (planes != 1 || !bitsKnown || !codingKnown) {
    why = "a depth or compression it does not know";
    return std::nullopt;
  }
  if (dib.width <= 0 || dib.height == 0 || dib.height == INT32_MIN || (dib.height < 0 && (icon || (compression != kRgb && compression != kBitFields)))) {
    why = "no size";
    return std::nullopt;
  }
  dib.end = at + size;
  if (compression == kBitFields) {
    if (size == 40) {
      // After a plain header, the three masks follow it.
      if (!in.Has(dib.end, 12)) {
        why = "cut short";
        return std::nullopt;
      }
      for (size_t i = 0; i < 3; ++i) dib.masks[i] = in.Le32(dib.end + 4 * i);
      dib.end += 12;
    } else {
      for (size_t i = 0; i < 3; ++i) dib.masks[i] = in.Le32(at + 40 + 4 * i);
      if (size >= 56) dib.masks[3] = in.Le32(at + 52);
    }
    if (!MasksFit(dib.masks, bits)) {
      why = "colour masks that overlap or are no runs of bits";
      return std::nullopt;
    }
  }
  if (bits <= 8) {
    const uint32_t most = uint32_t{1} << bits;
    const uint32_t count = used == 0 ? most : used;
    const size_t entry = core ? 3 : 4;
    if (count > most || !in.Has(dib.end, count * entry)) {
      why = count > most ? "more colours than its depth holds" : "cut short";
      return std::nullopt;
    }
    for (uint32_t i = 0; i < count; ++i) {
      dib.colours += in.Part(dib.end + i * entry, 3);
      dib.colours += '\0';
    }
    dib.end += count * entry;
  }
  return dib;
}

// A plain header (108 bytes with the masks of bit fields) and the colour table.
void PutDibHeader(std::string& out, const TDib& dib, int32_t height, uint32_t imageBytes) {
  const bool fields = dib.compression == kBitFields;
  PutLe32(out, fields ? kV4Header : kInfoHeader);
  PutLe32(out, static_cast<uint32_t>(dib.width));
  PutLe32(out, static_cast<uint32_t>(height));
  PutLe16(out, 1);
  PutLe16(out, dib.bits);
  PutLe32(out, dib.compression);
  PutLe32(out, imageBytes);
  PutLe32(out, 0);
  PutLe32(out, 0);
  PutLe32(out, static_cast<uint32_t>(dib.colours.size() / 4));
  PutLe32(out, 0);
  if (fields) {
    for (const uint32_t mask : dib.masks) PutLe32(out, mask);
    PutLe32(out, 0x73524742);           // sRGB: no end points, no gamma
    out.append(36 + 3 * 4, '\0');
  }
  out += dib.colours;
}

// The DIB of an icon's entry as an icon file of that one entry, its directory entry made
// from the DIB itself.
TPictureRebuild RebuildIconDib(std::string_view bytes) {
  const TReader in(bytes);
  std::string why;
  const std::optional<TDib> dib = ReadDibHeader(in, 0, true, why);
  if (!dib) return Refused("icon picture: " + why);
  // The height counts the picture and its mask.
  const int32_t height = dib->height / 2;
  if (height < 1 || dib->width > 0xFFFF || height > 0xFFFF) return Refused("icon picture of no size");
  const uint64_t pixels = RowsBytes(dib->width, height, dib->bits, in.Size());
  const uint64_t mask = RowsBytes(dib->width, height, 1, UINT32_MAX);
  if (pixels == 0 || !in.Has(dib->end, pixels)) return Refused("icon picture cut short");
  std::string dibOut;
  PutDibHeader(dibOut, *dib, height * 2, static_cast<uint32_t>(pixels + mask));
  dibOut += in.Part(dib->end, pixels);
  // A picture without its mask (some writers leave it out beside an alpha channel) is
  // shown whole.
  if (in.Has(dib->end + pixels, mask)) {
    dibOut += in.Part(dib->end + pixels, mask);
  } else {
    dibOut.append(mask, '\0');
  }
  TRebuiltPicture picture;
  picture.format = TPictureFormat::kIco;
  picture.width = dib->width;
  picture.height = height;
  std::string& out = picture.bytes;
  out.assign("\0\0\1\0\1\0", 6);
  const size_t colours = dib->colours.size() / 4;
  out += static_cast<char>(dib->width < 256 ? dib->width : 0);
  out += static_cast<char>(height < 256 ? height : 0);
  out += static_cast<char>(colours < 256 ? colours : 0);
  out += '\0';
  PutLe16(out, 1);
  PutLe16(out, dib->bits);
  PutLe32(out, static_cast<uint32_t>(dibOut.size()));
  PutLe32(out, 6 + 16);
  out += dibOut;
  return TPictureRebuild{std::move(picture), {}};
}

// The pixels of RLE8 or RLE4 runs (bits 8 or 4) as the rows of an uncompressed picture of
// 8 bits a pixel, the bottom row first. A reader goes on reading runs after the picture is
// full, to the file's end, a byte at a time (30 MB of runs cost it seconds), and leaves
// the pixels the runs skip as it found its memory; here the runs stop at the end of the
// bitmap or of its rows, a run stops at its row's end, and a pixel no run gives is the
// first colour.
std::string RunPixels(std::string_view runs, uint32_t width, uint32_t height, int bits) {
  const size_t stride = (size_t{width} + 3) / 4 * 4;
  std::string pixels(stride * height, '\0');
  const TReader in(runs);
  size_t at = 0;
  uint32_t x = 0, y = 0;
  // Puts `count` pixels of the run at x, y and moves x past them; colour(i) is the i-th.
  const auto put = [&](uint32_t count, auto colour) {
    const uint32_t kept = x < width ? std::min(count, width - x) : 0;
    char* row = pixels.data() + y * stride;
    for (uint32_t i = 0; i < kept; ++i) row[x + i] = static_cast<char>(colour(i));
    x = std::min(x + count, width);
  };
  while (y < height && in.Has(at, 2)) {
    const uint8_t count = in.U8(at), value = in.U8(at + 1);
    at += 2;
    if (count > 0) {
      // Encoded: one index repeated, or two nibbles in turn.
      put(count, [&](uint32_t i) { return bits == 8 ? value : (i % 2 == 0 ? value >> 4 : value & 15); });
    } else if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (!in.Has(at, 2)) break;
      // As a reader does: a move past the picture's edge stops at its last column or row.
      x = std::min(x + in.U8(at), width - 1);
      y = std::min(y + in.U8(at + 1), height - 1);
      at += 2;
    } else {
      // Absolute: `value` indices of their own, padded to a whole 16-bit word.
      const size_t used = bits == 8 ? value : (value + 1u) / 2;
      if (!in.Has(at, used)) break;
      const size_t from = at;
      put(value, [&](uint32_t i) {
        const uint8_t byte = in.U8(from + (bits == 8 ? i : i / 2));
        return bits == 8 ? byte : (i % 2 == 0 ? byte >> 4 : byte & 15);
      });
      at += used + used % 2;
    }
  }
  return pixels;
}

}  // namespace

TPictureRebuild RebuildBmp(std::string_view bytes, int64_t maxPixels) {
  const TReader in(bytes);
  if (!in.Has(0, 14)) return Refused("BMP cut short");
  std::string why;
  const std::optional<TDib> dib = ReadDibHeader(in, 14, false, why);
  if (!dib) return Refused("BMP of " + why);
  const uint32_t offset = in.Le32(10);
  if (offset < dib->end || !in.Has(offset, 0)) return Refused("BMP whose pixels lie inside its header or past its end");
  const int64_t rows = dib->height < 0 ? -int64_t{dib->height} : dib->height;
  if (auto refused = PixelsRefusal(static_cast<uint64_t>(dib->width), static_cast<uint64_t>(rows), maxPixels)) {
    return std::move(*refused);
  }
  const bool runs = dib->compression == kRle4 || dib->compression == kRle8;
  std::string runPixels;
  TDib written = *dib;
  if (runs) {
    // Runs are decoded here and written as plain rows of one byte a pixel.
    std::string_view coded = in.Part(offset, in.Size() - offset);
    if (const uint32_t stated = in.Le32(14 + 20); stated != 0) coded = coded.substr(0, stated);
    runPixels = RunPixels(coded, static_cast<uint32_t>(dib->width), static_cast<uint32_t>(rows), dib->bits);
    written.compression = kRgb;
    written.bits = 8;
  }
  const uint64_t pixels = runs ? runPixels.size() : RowsBytes(dib->width, rows, dib->bits, in.Size());
  if (!runs && (pixels == 0 || !in.Has(offset, pixels))) return Refused("BMP cut short");
  TRebuiltPicture picture;
  picture.format = TPictureFormat::kBmp;
  picture.width = dib->width;
  picture.height = static_cast<int>(rows);
  std::string& out = picture.bytes;
  std::string header;
  PutDibHeader(header, written, dib->height, static_cast<uint32_t>(pixels));
  out = "BM";
  PutLe32(out, static_cast<uint32_t>(14 + header.size() + pixels));
  PutLe32(out, 0);
  PutLe32(out, static_cast<uint32_t>(14 + header.size()));
  out += header;
  out += runs ? std::string_view(runPixels) : in.Part(offset, pixels);
  return TPictureRebuild{std::move(picture), {}};
}

}  // namespace picture

TIconRebuild RebuildIcon(std::string_view bytes, size_t maxEntries, int64_t maxPixels) {
  using namespace picture;
  TIconRebuild out;
  const TReader in(bytes);
  if (!in.Has(0, 6) || in.Le16(0) != 0 || in.Le16(2) != 1) {
    out.refusal = "no icon file";
    return out;
  }
  const size_t count = in.Le16(4);
  if (count == 0 || count > kMaxIconEntries || !in.Has(6, 16 * count)) {
    out.refusal = "icon file of " + std::to_string(count) + " entries or cut short";
    return out;
  }
  // Entries lie side by side: one that claims another's bytes too would have them read
  // again and again.
  uint64_t claimed = 6 + 16 * count;
  for (size_t i = 0; i < count; ++i) claimed += in.Le32(6 + 16 * i + 8);
  if (claimed > in.Size()) {
    out.refusal = "icon file whose entries overlap or lie past its end";
    return out;
  }
  for (size_t i = 0; i < count && out.entries.size() < maxEntries; ++i) {
    const uint32_t size = in.Le32(6 + 16 * i + 8);
    const uint32_t offset = in.Le32(6 + 16 * i + 12);
    TPictureRebuild entry;
    if (!in.Has(offset, size)) {
      entry = Refused("cut short");
    } else if (const std::string_view content = in.Part(offset, size); content.substr(0, kPngSignature.size()) == kPngSignature) {
      entry = RebuildPng(content, maxPixels);
    } else {
      entry = RebuildIconDib(content);
    }
    if (entry.picture) {
      if (auto refused = PixelsRefusal(entry.picture->width, entry.picture->height, maxPixels)) entry = std::move(*refused);
    }
    if (entry.picture) {
      out.entries.push_back(std::move(*entry.picture));
    } else {
      out.refusal += (out.refusal.empty() ? "" : "; ") + std::string("entry ") + std::to_string(i + 1) + ": " + entry.refusal;
    }
  }
  return out;
}

}  // namespace qerno::platform

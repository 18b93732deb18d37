/*
 * Rewrites the bytes of a picture into a new file holding only what drawing it takes, or refuses
 * it with words that say why. RebuildPicture is the way in: it picks a rebuilder by the opening
 * bytes, so the rebuilders rely on it for the signature. The PNG, JPEG and GIF rebuilders here
 * walk their input once through a TReader, asking Has before they read, and copy the checked parts
 * into a fresh string. The coded pixels of a PNG go on to InflateImageData and those of a GIF
 * frame to FrameCodes, while a JPEG's scans are copied as they stand. State lives in locals, so
 * calls do not affect one another.
 */
#include "platform/ui/picture_rebuild.h"

#include <zlib.h>

#include <algorithm>

#include "platform/ui/picture_rebuild_p.h"

namespace qerno::platform {

namespace picture {

namespace {

// The CRC of PNG chunks (ISO 3309), zlib's.
uint32_t Crc32(std::string_view bytes) {
  // zlib takes a length of type uInt, which may be narrower than size_t, so the bytes go in by
  // parts of at most 1 GiB. Each call carries on from the last value, and the result is that of
  // one pass; no bytes at all give 0.
  uLong crc = crc32(0, nullptr, 0);
  for (size_t at = 0; at < bytes.size(); at += size_t{1} << 30) {
    const std::string_view part = bytes.substr(at, size_t{1} << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(part.data()), static_cast<uInt>(part.size()));
  }
  return static_cast<uint32_t>(crc);
}

// Appends one chunk: length, type, data, CRC. The CRC covers the type and the data but not the
// length, hence the joined copy. Empty data makes a chunk of 12 bytes, as for IEND.
void PutPngChunk(std::string& out, std::string_view type, std::string_view data) {
  PutBe32(out, static_cast<uint32_t>(data.size()));
  std::string typed(type);
  typed += data;
  out += typed;
  PutBe32(out, Crc32(typed));
}

// The bit depths PNG allows for a colour type; none for a colour type it does not know.
bool PngDepthAllowed(uint8_t colourType, uint8_t depth) {
  // Samples of a palette are indexes into at most 256 entries, so type 3 stops at 8 bits; the
  // types of several channels start at 8.
  switch (colourType) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2: case 4: case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

// ASCII letters only, whatever the locale.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

// Collects the five kept chunk types in one walk, then settles how much of the image data to keep,
// then writes the file anew. Other ancillary chunks are dropped; an unknown critical one refuses
// the file, as it could change how the pixels are to be read.
TPictureRebuild RebuildPng(std::string_view bytes, int64_t maxPixels) {
  const TReader in(bytes);
  size_t at = kPngSignature.size();
  std::string header, palette, transparency, data;
  size_t chunks = 0;
  bool idatSeen = false;
  bool idatEnded = false;
  uint8_t colourType = 0;
  uint8_t depth = 0;
  while (true) {
    // Counting comes first so that a file of countless tiny chunks ends here; the count also tells
    // the first chunk (1) from later ones.
    if (++chunks > kMaxPngChunks) return Refused("PNG of more than " + std::to_string(kMaxPngChunks) + " chunks");
    if (!in.Has(at, 12)) return Refused("PNG cut short");
    const uint32_t length = in.Be32(at);
    const std::string_view type = in.Part(at + 4, 4);
    // The 12 bytes are length, type and CRC. An IHDR of 13 bytes at offset 8 therefore needs the
    // file to reach 8 + 12 + 13 = 33.
    if (length > 0x7FFFFFFFu || !in.Has(at + 12, length)) return Refused("PNG cut short");
    if (!IsLetter(type[0]) || !IsLetter(type[1]) || !IsLetter(type[2]) || !IsLetter(type[3])) {
      return Refused("PNG chunk of no name");
    }
    const std::string_view body = in.Part(at + 8, length);
    const uint32_t crc = in.Be32(at + 8 + length);
    // The position is now past the chunk, so the CRC check reaches back to the type: for that
    // IHDR, 33 - 8 - 13 = 12.
    at += 12 + size_t{length};
    // PNG marks a critical chunk by a capital first letter, which is bit 0x20 being clear.
    const bool critical = (type[0] & 0x20) == 0;
    const bool kept = type == "IHDR" || type == "PLTE" || type == "tRNS" || type == "IDAT" || type == "IEND";
    // What is dropped needs no check: nothing reads it.
    if ((critical || kept) && Crc32(in.Part(at - 8 - length, 4 + size_t{length})) != crc) {
      return Refused("PNG chunk " + std::string(type) + " whose CRC does not match");
    }
    // With IHDR first, colour type and depth are set before PLTE and tRNS are judged by them.
    if (chunks == 1 && type != "IHDR") return Refused("PNG that does not begin with IHDR");
    // Any other chunk after an IDAT closes the run, even one that is dropped, and a later IDAT is
    // then refused.
    if (type != "IDAT" && idatSeen) idatEnded = true;
    if (type == "IHDR") {
      if (chunks != 1 || length != 13) return Refused("PNG with a second or malformed IHDR");
      const TReader h(body);
      const uint32_t width = h.Be32(0), height = h.Be32(4);
      depth = h.U8(8);
      colourType = h.U8(9);
      if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return Refused("PNG of no size");
      if (!PngDepthAllowed(colourType, depth) || h.U8(10) != 0 || h.U8(11) != 0 || h.U8(12) > 1) {
        return Refused("PNG of a colour type, depth, compression, filter or interlace it does not know");
      }
      header = body;
    } else if (type == "PLTE") {
      const size_t entries = length / 3;
      // An indexed picture may not have more entries than its depth can name: at depth 2 that is 4
      // entries, or 12 bytes.
      if (!palette.empty() || idatSeen || length % 3 != 0 || entries == 0 || entries > 256 ||
          colourType == 0 || colourType == 4 || (colourType == 3 && entries > (size_t{1} << depth))) {
        return Refused("PNG with a misplaced or malformed PLTE");
      }
      palette = body;
    } else if (type == "tRNS") {
      if (!transparency.empty() || idatSeen) return Refused("PNG with a misplaced tRNS");
      // A grey picture names one transparent value of 2 bytes, a colour one three of them; an
      // indexed one gives a byte of alpha per palette entry, so its PLTE must have come before.
      const bool fits = (colourType == 0 && length == 2) || (colourType == 2 && length == 6) ||
                        (colourType == 3 && !palette.empty() && length >= 1 && length <= palette.size() / 3);
      // Transparency for a colour type that carries its own alpha means nothing: left out.
      if (colourType == 3 || colourType == 0 || colourType == 2) {
        if (!fits) return Refused("PNG with a malformed tRNS");
        transparency = body;
      }
    } else if (type == "IDAT") {
      if (idatEnded) return Refused("PNG whose IDAT chunks lie apart");
      idatSeen = true;
      data += body;
    } else if (type == "IEND") {
      if (length != 0 || !idatSeen) return Refused("PNG that ends before its image data");
      // Whatever follows IEND is left behind.
      break;
    } else if (critical) {
      return Refused("PNG with the unknown critical chunk " + std::string(type));
    }
  }
  if (colourType == 3 && palette.empty()) return Refused("PNG of a palette it does not hold");
  const TReader h(header);
  const uint32_t width = h.Be32(0), height = h.Be32(4);
  // Before a byte is inflated: the work grows with the size the header claims.
  if (auto refused = PixelsRefusal(width, height, maxPixels)) return std::move(*refused);
  // The stream is kept to its end when that is the image's end, bytes after it left out;
  // one that holds more is inflated to the image's size and written again, so that the
  // reader inflates the image and nothing more; one that ends short or breaks costs the
  // reader no more than it cost here.
  const uint64_t imageBytes = PngImageBytes(width, height, colourType, depth, h.U8(12) == 1);
  // This pass only measures: no image is handed back, so the pixels are not held in memory unless
  // the stream has to be written again.
  const TInflated inflated = InflateImageData(data, imageBytes);
  if (inflated.end == TImageDataEnd::kUnread) return Refused("PNG whose image data could not be inflated");
  if (inflated.end == TImageDataEnd::kAtImage) {
    // The count of used bytes is where the zlib stream ended.
    data.resize(inflated.used);
  } else if (inflated.end == TImageDataEnd::kPastImage) {
    std::string image;
    image.reserve(imageBytes);
    // The same data is inflated a second time, now keeping the image, which stops at imageBytes.
    InflateImageData(data, imageBytes, &image);
    // compress2 needs room for the worst case and sets size to what it really wrote; the string is
    // cut to that afterwards.
    uLongf size = compressBound(image.size());
    data.assign(size, '\0');
    if (image.size() != imageBytes ||
        compress2(reinterpret_cast<Bytef*>(data.data()), &size, reinterpret_cast<const Bytef*>(image.data()), image.size(),
                  Z_BEST_SPEED) != Z_OK) {
      return Refused("PNG whose image data could not be written again");
    }
    data.resize(size);
  }
  TRebuiltPicture out;
  out.format = TPictureFormat::kPng;
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.bytes.reserve(data.size() + palette.size() + 128);
  out.bytes = kPngSignature;
  // The order matters to readers: PLTE before tRNS, both before IDAT. However many IDAT chunks
  // came in, one goes out.
  PutPngChunk(out.bytes, "IHDR", header);
  if (!palette.empty()) PutPngChunk(out.bytes, "PLTE", palette);
  if (!transparency.empty()) PutPngChunk(out.bytes, "tRNS", transparency);
  PutPngChunk(out.bytes, "IDAT", data);
  PutPngChunk(out.bytes, "IEND", {});
  return TPictureRebuild{std::move(out), {}};
}

// Copies the segments needed to decode and drops the rest. The size is not held against a pixel
// limit here; RebuildPicture does that with the width and height returned.
TPictureRebuild RebuildJpeg(std::string_view bytes) {
  const TReader in(bytes);
  std::string out("\xFF\xD8", 2);
  size_t at = 2;
  bool frame = false;
  int scans = 0;
  int segments = 0;
  int width = 0, height = 0;
  while (true) {
    // Bytes between segments are skipped as libjpeg skips them, fill bytes before a
    // marker too.
    while (in.Has(at, 2) && !(in.U8(at) == 0xFF && in.U8(at + 1) != 0xFF && in.U8(at + 1) != 0x00)) ++at;
    if (!in.Has(at, 2)) return Refused("JPEG cut short");
    const uint8_t marker = in.U8(at + 1);
    // The position now stands at the segment's length field, if the marker has one.
    at += 2;
    if (marker == 0xD9) {
      if (scans == 0) return Refused("JPEG of no scan");
      out += "\xFF\xD9";
      break;
    }
    if (marker == 0xD8) return Refused("JPEG with a second start");
    // Markers without a length (restarts, TEM) outside a scan say nothing: left out.
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;
    if (!in.Has(at, 2)) return Refused("JPEG cut short");
    // The length counts its own two bytes but not the marker. A length of 17 gives a body of 15
    // bytes and a segment of 19 to copy.
    const uint16_t length = in.Be16(at);
    if (length < 2 || !in.Has(at, length)) return Refused("JPEG cut short");
    const TReader body(in.Part(at + 2, length - 2u));
    const std::string_view segment = in.Part(at - 2, length + 2u);
    at += length;
    if (++segments > kMaxJpegSegments) return Refused("JPEG of more than " + std::to_string(kMaxJpegSegments) + " segments");
    switch (marker) {
      // Baseline, extended and progressive frames with Huffman coding. The body holds precision,
      // height, width and the component count in 6 bytes, then 3 bytes a component: three
      // components make 15.
      case 0xC0: case 0xC1: case 0xC2: {
        if (frame) return Refused("JPEG with a second frame");
        if (body.Size() < 6) return Refused("JPEG with a malformed frame");
        const uint8_t components = body.U8(5);
        if (body.U8(0) != 8 || (components != 1 && components != 3 && components != 4) ||
            body.Size() != 6 + 3u * components) {
          return Refused("JPEG of a precision or components it does not know");
        }
        // Each component's second byte holds its horizontal and vertical sampling in two halves, 1
        // to 4 each (0x22 is 2 by 2); the third names one of four quantisation tables.
        for (size_t c = 0; c < components; ++c) {
          const uint8_t sampling = body.U8(7 + 3 * c);
          const int h = sampling >> 4, v = sampling & 15;
          if (h < 1 || h > 4 || v < 1 || v > 4 || body.U8(8 + 3 * c) > 3) return Refused("JPEG with a malformed frame");
        }
        height = body.Be16(1);
        width = body.Be16(3);
        // A height of 0 waits for a DNL segment, which libjpeg does not read.
        if (width == 0 || height == 0) return Refused("JPEG of no size");
        frame = true;
        out += segment;
        break;
      }
      // Huffman tables, quantisation tables and the restart interval go over whole, in the order
      // they came, since a scan uses those set before it.
      case 0xC4: case 0xDB: case 0xDD:
        out += segment;
        break;
      case 0xEE:
        // Adobe's segment is 12 bytes; it says whether 3 or 4 components are transformed.
        if (body.Size() == 12 && body.Part(0, 5) == "Adobe") out += segment;
        break;
      case 0xDA: {
        if (!frame) return Refused("JPEG with a scan before its frame");
        const size_t components = body.Size() >= 1 ? body.U8(0) : 0;
        if (components < 1 || components > 4 || body.Size() != 4 + 2 * components) return Refused("JPEG with a malformed scan");
        ++scans;
        // Each scan may pass over the whole picture, so the work is taken as scans times pixels:
        // 10 scans of 1000 × 1000 count as 10,000,000. The product starts from int64_t because two
        // 16-bit sides alone can overflow an int.
        if (scans > kMaxJpegScans || int64_t{scans} * width * height > kMaxJpegScanPixels) {
          return Refused("JPEG of " + std::to_string(scans) + " scans or more of " + std::to_string(width) + " × " +
                         std::to_string(height) + " pixels");
        }
        out += segment;
        // The scan's coded data runs to the first marker but a restart; FF 00 is a coded FF.
        const size_t from = at;
        while (in.Has(at, 2) && !(in.U8(at) == 0xFF && in.U8(at + 1) != 0x00 && (in.U8(at + 1) < 0xD0 || in.U8(at + 1) > 0xD7))) {
          ++at;
        }
        if (!in.Has(at, 2)) return Refused("JPEG cut short in a scan");
        // The marker that ended the scan is not consumed; the outer loop reads it next.
        out += in.Part(from, at - from);
        break;
      }
      case 0xC3: case 0xC5: case 0xC6: case 0xC7: case 0xC9: case 0xCA: case 0xCB: case 0xCD: case 0xCE: case 0xCF:
        return Refused("JPEG of lossless, hierarchical or arithmetic coding");
      case 0xDC:
        return Refused("JPEG whose height comes after its scan");
      default:
        // Application segments (EXIF, ICC profiles, thumbnails), comments and the rest:
        // nothing of them draws the picture.
        break;
    }
  }
  TRebuiltPicture picture;
  picture.format = TPictureFormat::kJpeg;
  picture.bytes = std::move(out);
  picture.width = width;
  picture.height = height;
  return TPictureRebuild{std::move(picture), {}};
}

// Keeps the first frame only and returns as soon as it is written, so an animation becomes a still
// picture.
TPictureRebuild RebuildGif(std::string_view bytes) {
  const TReader in(bytes);
  if (!in.Has(0, 13)) return Refused("GIF cut short");
  const uint8_t screenFlags = in.U8(10);
  // The low three bits give the table's size as a power of two: 0 means 2 colours in 6 bytes, 7
  // means 256 in 768.
  const size_t globalColours = (screenFlags & 0x80) ? 3 * (size_t{2} << (screenFlags & 7)) : 0;
  size_t at = 13 + globalColours;
  if (!in.Has(13, globalColours)) return Refused("GIF cut short");
  std::string control;  // the graphic control of the frame to come
  // Skips the sub-blocks that start at `at`, up to and past their terminator; false when
  // the file ends first.
  const auto skipBlocks = [&in](size_t& at) {
    while (in.Has(at, 1)) {
      const uint8_t size = in.U8(at);
      ++at;
      if (size == 0) return true;
      if (!in.Has(at, size)) return false;
      at += size;
    }
    return false;
  };
  while (true) {
    if (!in.Has(at, 1)) return Refused("GIF cut short");
    const uint8_t block = in.U8(at++);
    if (block == 0x3B) return Refused("GIF of no frame");
    if (block == 0x21) {
      if (!in.Has(at, 1)) return Refused("GIF cut short");
      const uint8_t label = in.U8(at++);
      // A graphic control is exactly 6 bytes from here: the size 4, four bytes of data and the
      // terminator. If several come before the frame, the last one counts.
      const size_t from = at;
      if (!skipBlocks(at)) return Refused("GIF cut short");
      // Comments, text and application blocks (loops) draw nothing.
      if (label == 0xF9 && at - from == 6 && in.U8(from) == 4) control = std::string("\x21\xF9", 2) += in.Part(from, 6);
      continue;
    }
    if (block != 0x2C) return Refused("GIF with an unknown block");
    if (!in.Has(at, 9)) return Refused("GIF cut short");
    const uint32_t left = in.Le16(at), top = in.Le16(at + 2), width = in.Le16(at + 4), height = in.Le16(at + 6);
    const uint8_t frameFlags = in.U8(at + 8);
    const size_t localColours = (frameFlags & 0x80) ? 3 * (size_t{2} << (frameFlags & 7)) : 0;
    // Past the 9 bytes of the descriptor and the frame's own colour table stands the LZW code
    // size. Finding that byte within the file proves the table is there too.
    const size_t data = at + 9 + localColours;
    if (width == 0 || height == 0) return Refused("GIF frame of no size");
    if (!in.Has(data, 1)) return Refused("GIF cut short");
    const uint8_t codeSize = in.U8(data);
    // FrameCodes shifts by this value and sizes its first codes from it, so it must be checked
    // before the call.
    if (codeSize < 2 || codeSize > 8) return Refused("GIF frame of an LZW code size it does not know");
    size_t end = data + 1;
    // Only proves that the sub-blocks reach their terminator; the codes are read again from data +
    // 1.
    if (!skipBlocks(end)) return Refused("GIF cut short");
    std::string why;
    const std::optional<std::string> codes = FrameCodes(in, data + 1, codeSize, uint64_t{width} * height, why);
    if (!codes) return Refused(why);
    // The screen holds the frame: a reader takes the screen's size for the picture's.
    const uint32_t screenWidth = std::max<uint32_t>(in.Le16(6), left + width);
    const uint32_t screenHeight = std::max<uint32_t>(in.Le16(8), top + height);
    // The sums can pass 16 bits (65535 + 1), and the fields written below hold no more.
    if (screenWidth > 0xFFFF || screenHeight > 0xFFFF) return Refused("GIF frame outside any screen");
    TRebuiltPicture picture;
    picture.format = TPictureFormat::kGif;
    picture.width = static_cast<int>(screenWidth);
    picture.height = static_cast<int>(screenHeight);
    std::string& out = picture.bytes;
    // The later version is written even for a GIF87a, as graphic controls belong to it.
    out = "GIF89a";
    PutLe16(out, screenWidth);
    PutLe16(out, screenHeight);
    // The flags go over unchanged because they state the size of the global colour table copied
    // below.
    out += static_cast<char>(screenFlags);
    out += static_cast<char>(in.U8(11));
    out += '\0';
    out += in.Part(13, globalColours);
    out += control;
    out += '\x2C';
    // Descriptor, local colour table and code size in one piece; the codes that follow bring their
    // own sub-blocks and terminator.
    out += in.Part(at, data + 1 - at);
    out += *codes;
    out += '\x3B';
    return TPictureRebuild{std::move(picture), {}};
  }
}

}  // namespace picture

// The final return serves a value outside the enumerators.
const char* FormatName(TPictureFormat format) {
  switch (format) {
    case TPictureFormat::kPng: return "png";
    case TPictureFormat::kJpeg: return "jpeg";
    case TPictureFormat::kGif: return "gif";
    case TPictureFormat::kBmp: return "bmp";
    case TPictureFormat::kIco: return "ico";
  }
  return "";
}

// Chooses by content alone. Input shorter than a signature is no error: substr gives what there
// is, and the comparison fails.
TPictureRebuild RebuildPicture(std::string_view bytes, int64_t maxPixels) {
  using namespace picture;
  TPictureRebuild rebuilt;
  if (bytes.substr(0, kPngSignature.size()) == kPngSignature) {
    rebuilt = RebuildPng(bytes, maxPixels);
  } else if (bytes.substr(0, 3) == "\xFF\xD8\xFF") {
    rebuilt = RebuildJpeg(bytes);
  } else if (bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a") {
    rebuilt = RebuildGif(bytes);
  } else if (bytes.substr(0, 2) == "BM") {
    rebuilt = RebuildBmp(bytes, maxPixels);
  } else if (bytes.substr(0, 4) == std::string_view("\0\0\1\0", 4)) {
    // An icon leaves here with its first entry and does not reach the size check below; the limit
    // is passed to RebuildIcon instead.
    TIconRebuild icon = RebuildIcon(bytes, 1, maxPixels);
    if (icon.entries.empty()) return Refused(icon.refusal);
    return TPictureRebuild{std::move(icon.entries.front()), {}};
  } else {
    return Refused("no PNG, JPEG, GIF, BMP or ICO");
  }
  if (rebuilt.picture) {
    // For JPEG and GIF this is the one place where the limit applies; for PNG it repeats the check
    // made before inflating.
    if (auto refused = PixelsRefusal(rebuilt.picture->width, rebuilt.picture->height, maxPixels)) return std::move(*refused);
  }
  return rebuilt;
}

}  // namespace qerno::platform

#pragma once
// Pictures as files hold them, for tests of what reads them: encoded by Qt, and taken
// apart or added to chunk by chunk and scan by scan.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace qerno::test {

// A picture in a format Qt writes; a large one is one bit a pixel, so that making it
// costs little. progressive: a JPEG of several scans.
inline QByteArray EncodedPicture(int width, int height, const char* format, bool progressive = false) {
  QImage image(width, height, width * height > 1'000'000 ? QImage::Format_Mono : QImage::Format_RGB32);
  image.fill(0);
  if (image.format() == QImage::Format_RGB32) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, (x + y) & 255));
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setProgressiveScanWrite(progressive);
  writer.write(image);
  return bytes;
}

// The CRC of a PNG chunk (ISO 3309).
inline uint32_t PngCrc(const QByteArray& typeAndData) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const char byte : typeAndData) {
    crc ^= static_cast<uint8_t>(byte);
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

inline QByteArray Be32(uint32_t v) {
  QByteArray out;
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift & 0xFF);
  return out;
}

inline QByteArray PngChunk(const QByteArray& type, const QByteArray& data) {
  return Be32(static_cast<uint32_t>(data.size())) + type + data + Be32(PngCrc(type + data));
}

// The PNG with chunks put right after its IHDR (8 bytes of signature, 25 of IHDR).
inline QByteArray WithChunksAfterHeader(const QByteArray& png, const QByteArray& chunks) {
  return png.left(33) + chunks + png.mid(33);
}

// A zTXt chunk whose text inflates to `size` bytes.
inline QByteArray CompressedTextChunk(const char* keyword, qsizetype size) {
  // qCompress puts the length before a zlib stream.
  const QByteArray stream = qCompress(QByteArray(size, 'x'), 9).mid(4);
  return PngChunk("zTXt", QByteArray(keyword) + '\0' + '\0' + stream);
}

// Where each segment of a JPEG starts (its FF), the coded data of a scan with its SOS,
// the EOI last.
inline std::vector<qsizetype> JpegSegments(const QByteArray& jpeg) {
  std::vector<qsizetype> starts;
  qsizetype at = 2;
  while (at + 1 < jpeg.size()) {
    if (static_cast<uint8_t>(jpeg[at]) != 0xFF || static_cast<uint8_t>(jpeg[at + 1]) == 0xFF) {
      ++at;
      continue;
    }
    const uint8_t marker = static_cast<uint8_t>(jpeg[at + 1]);
    starts.push_back(at);
    if (marker == 0xD9) break;
    const qsizetype length = static_cast<uint8_t>(jpeg[at + 2]) << 8 | static_cast<uint8_t>(jpeg[at + 3]);
    at += 2 + length;
    if (marker == 0xDA) {
      while (at + 1 < jpeg.size() &&
             !(static_cast<uint8_t>(jpeg[at]) == 0xFF && static_cast<uint8_t>(jpeg[at + 1]) != 0 &&
               (static_cast<uint8_t>(jpeg[at + 1]) < 0xD0 || static_cast<uint8_t>(jpeg[at + 1]) > 0xD7))) {
        ++at;
      }
    }
  }
  return starts;
}

// The progressive JPEG with its last scan repeated `times` more: each repeat costs the
// decoder the whole picture again.
inline QByteArray WithLastScanRepeated(const QByteArray& jpeg, int times) {
  const std::vector<qsizetype> starts = JpegSegments(jpeg);
  const qsizetype end = starts.back();
  const qsizetype last = starts[starts.size() - 2];
  QByteArray out = jpeg.left(end);
  for (int i = 0; i < times; ++i) out += jpeg.mid(last, end - last);
  return out + jpeg.mid(end);
}

// A GIF of 2 × 2 pixels (two colours) of `frames` frames, a comment before the first.
inline QByteArray SmallGif(int frames) {
  QByteArray out("GIF89a\x02\x00\x02\x00\x80\x00\x00", 13);
  out += QByteArray("\xFF\x00\x00\x00\x00\xFF", 6);              // red, blue
  out += QByteArray("\x21\xFE\x05hello\x00", 9);                 // a comment
  for (int i = 0; i < frames; ++i) {
    out += QByteArray("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);     // graphic control
    out += QByteArray("\x2C\x00\x00\x00\x00\x02\x00\x02\x00\x00", 10);
    // LZW of the pixels 0 1 1 0, code size 2.
    out += QByteArray("\x02\x03\x44\x02\x05\x00", 6);
  }
  return out + ';';
}

// A zlib stream of `data` and then `zeros` bytes of zeros, made without the zeros: a
// megabyte of them is coded once and its code repeated, each copy reaching back only into
// zeros. About a kilobyte a megabyte, so a stream of gigabytes is made in moments.
inline QByteArray ZlibWithZeros(const QByteArray& data, qint64 zeros) {
  constexpr qint64 kPiece = 1 << 20;
  z_stream z{};
  deflateInit(&z, 9);
  QByteArray out;
  const auto code = [&z, &out](const QByteArray& in, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    z.avail_in = static_cast<uInt>(in.size());
    char buffer[1 << 16];
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      out.append(buffer, static_cast<qsizetype>(sizeof buffer - z.avail_out));
    } while (z.avail_out == 0);
  };
  qint64 left = zeros;
  const qint64 first = std::min(left, kPiece);
  code(data + QByteArray(first, '\0'), Z_SYNC_FLUSH);
  left -= first;
  if (left >= kPiece) {
    const qsizetype from = out.size();
    code(QByteArray(kPiece, '\0'), Z_SYNC_FLUSH);
    const QByteArray piece = out.mid(from);
    for (left -= kPiece; left >= kPiece; left -= kPiece) out += piece;
  }
  code(QByteArray(left, '\0'), Z_FINISH);
  deflateEnd(&z);
  // The check sum of what the stream holds, not of what the coder saw: n zeros after a
  // sum of 1 sum to 1 and n.
  const uLong sum = adler32_combine(adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.constData()),
                                              static_cast<uInt>(data.size())),
                                      (static_cast<uLong>(zeros % 65521) << 16) | 1, zeros);
  out.chop(4);
  return out + Be32(static_cast<uint32_t>(sum));
}

// A grey PNG of 8 bits a pixel whose pixel at (x, y) is (x + 3y) mod 256, filter 0 on every
// row; interlaced, its rows go pass by pass. extraZeros: bytes of zeros the zlib stream
// holds after the image's, which a reader inflates at the file's end.
inline QByteArray GreyPng(int width, int height, bool interlaced, qsizetype extraZeros = 0) {
  QByteArray image;
  const auto rows = [&](int x0, int y0, int dx, int dy) {
    for (int y = y0; y < height; y += dy) {
      if (x0 >= width) return;
      image += '\0';
      for (int x = x0; x < width; x += dx) image += static_cast<char>((x + 3 * y) & 0xFF);
    }
  };
  if (interlaced) {
    for (const auto& [x0, y0, dx, dy] : {std::array{0, 0, 8, 8}, std::array{4, 0, 8, 8}, std::array{0, 4, 4, 8},
                                         std::array{2, 0, 4, 4}, std::array{0, 2, 2, 4}, std::array{1, 0, 2, 2},
                                         std::array{0, 1, 1, 2}}) {
      rows(x0, y0, dx, dy);
    }
  } else {
    rows(0, 0, 1, 1);
  }
  const QByteArray header = Be32(static_cast<uint32_t>(width)) + Be32(static_cast<uint32_t>(height)) +
                            QByteArray("\x08\x00\x00\x00", 4) + static_cast<char>(interlaced ? 1 : 0);
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) + PngChunk("IDAT", ZlibWithZeros(image, extraZeros)) +
         PngChunk("IEND", {});
}

// The expected pixels of GreyPng.
inline QImage GreyPngPixels(int width, int height) {
  QImage image(width, height, QImage::Format_Grayscale8);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.scanLine(y)[x] = static_cast<uchar>((x + 3 * y) & 0xFF);
  }
  return image;
}

// The data of the IDAT chunk of a PNG of one IDAT.
inline QByteArray PngImageData(const QByteArray& png) {
  const qsizetype at = png.indexOf("IDAT");
  if (at < 4) return {};
  const uint32_t length = static_cast<uint32_t>(static_cast<uint8_t>(png[at - 4]) << 24 | static_cast<uint8_t>(png[at - 3]) << 16 |
                                                static_cast<uint8_t>(png[at - 2]) << 8 | static_cast<uint8_t>(png[at - 1]));
  return png.mid(at + 4, length);
}

// A GIF of one width × height frame (a palette of four colours, LZW code size 2) whose
// data is the given codes, each as wide as a reader takes it then, in sub-blocks of 255.
inline QByteArray GifOfCodes(int width, int height, const std::vector<uint16_t>& codes) {
  constexpr uint32_t kClear = 4;
  QByteArray out("GIF89a", 6);
  const auto le16 = [&out](int v) { out += static_cast<char>(v & 0xFF) + QByteArray(1, static_cast<char>(v >> 8 & 0xFF)); };
  le16(width);
  le16(height);
  out += QByteArray("\x81\x00\x00", 3);  // four global colours
  out += QByteArray("\x00\x00\x00\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF", 12);
  out += '\x2C';
  le16(0);
  le16(0);
  le16(width);
  le16(height);
  out += '\0';
  out += '\x02';
  QByteArray data;
  uint32_t bits = 0;
  int held = 0;
  int codeWidth = 3;
  uint32_t next = kClear + 2;
  bool first = true;
  for (const uint16_t code : codes) {
    bits |= uint32_t{code} << held;
    held += codeWidth;
    for (; held >= 8; held -= 8, bits >>= 8) data += static_cast<char>(bits & 0xFF);
    if (code == kClear) {
      codeWidth = 3;
      next = kClear + 2;
      first = true;
    } else if (first) {
      first = false;
    } else if (next < 4096 && ++next == (1u << codeWidth) && codeWidth < 12) {
      ++codeWidth;
    }
  }
  if (held > 0) data += static_cast<char>(bits & 0xFF);
  for (qsizetype at = 0; at < data.size(); at += 255) {
    const QByteArray block = data.mid(at, 255);
    out += static_cast<char>(block.size()) + block;
  }
  return out + QByteArray("\0;", 2);
}

// Codes that fill `pixels` pixels of colour 0 with strings one pixel longer each time (a
// clear, 0, then each code the table makes next); then `more` codes of the longest string
// the table holds, each of which a reader that goes on expands to thousands of pixels.
inline std::vector<uint16_t> LongRunCodes(int pixels, int more) {
  std::vector<uint16_t> codes{4, 0};
  uint16_t next = 6;
  for (int filled = 1, length = 2; filled < pixels; filled += length++) codes.push_back(next++);
  // The table grows to its last code, 4095.
  while (more > 0 && next < 4096) {
    codes.push_back(next++);
    --more;
  }
  codes.insert(codes.end(), static_cast<size_t>(more), static_cast<uint16_t>(next - 1));
  return codes;
}

// An icon file of the given PNGs, one entry each.
inline QByteArray IconOf(const std::vector<QByteArray>& pngs) {
  QByteArray icon("\0\0\1\0", 4);
  icon += static_cast<char>(pngs.size()) + QByteArray(1, '\0');
  uint32_t offset = static_cast<uint32_t>(6 + 16 * pngs.size());
  for (const QByteArray& png : pngs) {
    icon += QByteArray("\x40\x40\x00\x00\x01\x00\x20\x00", 8);
    for (const uint32_t v : {static_cast<uint32_t>(png.size()), offset}) {
      for (int i = 0; i < 4; ++i) icon += static_cast<char>(v >> (8 * i) & 0xFF);
    }
    offset += static_cast<uint32_t>(png.size());
  }
  for (const QByteArray& png : pngs) icon += png;
  return icon;
}

// A BMP of runs (bits 8: RLE8, 4: RLE4) of width × height, a colour table of its depth
// whose every colour differs.
inline QByteArray RunsBmp(int width, int height, int bits, const QByteArray& runs) {
  const int colours = 1 << bits;
  QByteArray out("BM", 2);
  const auto le32 = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
  };
  const auto le16 = [&out](uint32_t v) { out += static_cast<char>(v & 0xFF) + QByteArray(1, static_cast<char>(v >> 8)); };
  const uint32_t offset = 14 + 40 + 4 * colours;
  le32(offset + static_cast<uint32_t>(runs.size()));
  le32(0);
  le32(offset);
  for (const uint32_t v : {40u, static_cast<uint32_t>(width), static_cast<uint32_t>(height)}) le32(v);
  le16(1);
  le16(static_cast<uint32_t>(bits));
  for (const uint32_t v : {bits == 8 ? 1u : 2u, static_cast<uint32_t>(runs.size()), 0u, 0u, 0u, 0u}) le32(v);
  for (int i = 0; i < colours; ++i) {
    out += static_cast<char>(i * 13) + QByteArray(1, static_cast<char>(255 - i)) + QByteArray(1, static_cast<char>(i * 7)) + '\0';
  }
  return out + runs;
}

}  // namespace qerno::test

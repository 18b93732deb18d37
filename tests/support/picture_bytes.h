#pragma once
// Pictures as files hold them, for tests of what reads them: encoded by Qt, and taken
// apart or added to chunk by chunk and scan by scan.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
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

}  // namespace qerno::test

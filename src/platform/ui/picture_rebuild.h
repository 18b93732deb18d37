#pragma once
// Pictures from files and peers, rebuilt before Qt's image readers see them. A picture's
// file holds much besides what draws it (text chunks that the reader inflates whole while
// it reads the header, scans that refine the same coefficients again and again, frames,
// colour profiles, comments, thumbnails), and what a reader does with each of those costs
// time and memory its bounds do not see. So a picture is parsed here, checked, and written
// out again holding only what draws it, from an allow-list; a picture that does not parse
// so is refused, with the reason, and never reaches Qt.
//
// What is kept:
//   PNG   IHDR, PLTE, tRNS, IDAT (joined into one chunk), IEND; every CRC of a chunk kept
//         or critical checked; at most kMaxPngChunks chunks in the file.
//   JPEG  SOI, a frame of 8-bit baseline, extended or progressive Huffman coding (SOF0,
//         SOF1, SOF2) of 1, 3 or 4 components, DQT, DHT, DRI, the Adobe APP14 segment (it
//         says how the colours are coded), each SOS with its scan, EOI; at most
//         kMaxJpegScans scans, and scans × pixels at most kMaxJpegScanPixels.
//   GIF   the header, the screen (grown to hold the frame), the global colours, and the
//         first frame with its graphic control (transparency): one frame is shown.
//   BMP   one header of 40 bytes (108 where colour masks are given), the colour table and
//         the pixels; uncompressed or bit fields, and runs (RLE4, RLE8) decoded here and
//         written as rows of 8 bits a pixel.
//   ICO   each entry by its content, whatever its directory entry says: a PNG rebuilt as
//         above, or a DIB (BI_RGB, 1 to 32 bits) rebuilt with its colour table and masks.
//
// What a reader decodes ends where the picture does, since a reader goes on past it: a
// PNG's zlib stream ends where the image's raw bytes do (one that holds more is inflated
// to them and written again), a GIF frame keeps its LZW codes up to the one that fills it
// and an end code (a code no table could have made refuses the frame), and a BMP's runs
// are written as the rows they draw. A picture whose header gives more than the rebuild's
// maxPixels is refused before any of its data is inflated or read.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qerno::platform {

inline constexpr size_t kMaxPngChunks = 4096;
// libjpeg's progressive script has 10 scans; each scan costs the decoder about 7 ms a
// million pixels, again and again for a scan repeated.
inline constexpr int kMaxJpegScans = 32;
inline constexpr int64_t kMaxJpegScanPixels = int64_t{256} << 20;
inline constexpr int kMaxJpegSegments = 256;
inline constexpr size_t kMaxIconEntries = 64;
// A rebuild's bound of pixels (4096 × 4096) unless its caller gives its own: a PNG's data
// is inflated in the rebuild, up to 8 bytes a pixel.
inline constexpr int64_t kMaxRebuiltPixels = int64_t{1} << 24;

enum class TPictureFormat : uint8_t { kPng, kJpeg, kGif, kBmp, kIco };

// The format's name as Qt's readers know it: "png", "jpeg", "gif", "bmp", "ico".
const char* FormatName(TPictureFormat format);

struct TRebuiltPicture {
  TPictureFormat format = TPictureFormat::kPng;
  std::string bytes;  // a file of that format
  int width = 0;      // as its header gives it, at least 1
  int height = 0;
};

struct TPictureRebuild {
  std::optional<TRebuiltPicture> picture;
  std::string refusal;  // why there is none, in words for the log
};

// The picture in bytes (PNG, JPEG, GIF, BMP; of an ICO its first entry) of at most
// maxPixels rebuilt, or why not.
TPictureRebuild RebuildPicture(std::string_view bytes, int64_t maxPixels = kMaxRebuiltPixels);

// Every entry of an icon file, at most maxEntries of at most maxPixels each, each rebuilt by
// its content: a PNG, or a DIB as an icon file of that one entry. Entries that do not parse
// or are larger are left out and named in refusal; refusal alone when none is kept.
struct TIconRebuild {
  std::vector<TRebuiltPicture> entries;
  std::string refusal;
};
TIconRebuild RebuildIcon(std::string_view bytes, size_t maxEntries = kMaxIconEntries,
                         int64_t maxPixels = kMaxRebuiltPixels);

}  // namespace qerno::platform

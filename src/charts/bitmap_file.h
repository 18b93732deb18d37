#pragma once
// Bitmaps as the print commands see them: the device-independent row layout and the
// quarter turn that lets a wide chart fill a portrait page. Byte level only, so any
// picture the print path hands over is turned the same way whatever its format.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qerno::charts {

// Bytes of one pixel row, padded to a multiple of 4; 0 for a width or depth of 0 or less.
int64_t DibRowBytes(int32_t bitsPerPixel, int32_t width);
// Bytes of the pixel rows of a bitmap: padded rows times |height|. The block that
// receives a device's rows must have this size, never width x bits / 8 x height.
int64_t DibImageSize(int32_t width, int32_t height, int32_t bitsPerPixel);

// A bitmap file (".bmp" bytes) turned 90 degrees counter-clockwise: the top-right pixel
// becomes the top-left one. The header and any colour table or bit masks are kept, the
// pixel rows start where the file says they do, top-down files stay top-down, and both
// size fields are rewritten. Depths below 8 bits keep the turned size with unset pixels.
// nullopt for bytes that are not a whole uncompressed (or bit-field) bitmap file.
std::optional<std::vector<uint8_t>> RotateBitmapFile90(std::span<const uint8_t> file);

}  // namespace qerno::charts

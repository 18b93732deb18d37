#pragma once
// Pictures from files and peers. A picture's bytes say little of what showing it takes:
// 100 KB of PNG decode to 5600 × 5600 pixels, 120 MB and seconds of the GUI thread. So the
// size a picture's header gives is read first, and only a picture within a bound of pixels
// is decoded, and only in the formats a picture of the program comes in.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <filesystem>
#include <vector>

namespace qerno::platform {

// The formats read: PNG, JPEG, GIF, BMP and ICO (no vector or container formats, whose
// reader may fetch what they name).
bool IsShownPictureFormat(const QByteArray& format);

// The picture in bytes when its header gives a size of at most maxPixels (width × height)
// in one of those formats; else a null image. scaledTo, when valid, is the size wanted:
// a JPEG is then decoded at that size in the first place.
QImage DecodeBoundedPicture(const QByteArray& bytes, qint64 maxPixels, QSize scaledTo = {});

// The same, of a file of at most maxBytes.
QImage ReadBoundedPicture(const std::filesystem::path& file, qint64 maxBytes, qint64 maxPixels, QSize scaledTo = {});

// Every picture of an icon file (an ICO holds one for each size), at most maxPictures of
// at most maxPixels each; empty when the file is larger than maxBytes or none is read.
std::vector<QImage> ReadBoundedIcon(const std::filesystem::path& file, qint64 maxBytes, qint64 maxPixels,
                                    int maxPictures);

}  // namespace qerno::platform

#pragma once
// Pictures from files and peers. A picture's bytes say little of what showing it takes:
// 100 KB of PNG decode to 5600 × 5600 pixels, 120 MB and seconds of the GUI thread, and
// what a file holds besides its pixels costs a reader more still. So a picture is rebuilt
// first from what draws it (picture_rebuild.h), the size its header gives is checked
// against a bound of pixels, and only then is it decoded; what is refused is named in the
// log.
//
// Qt's own bound on what a reader allocates is one for the whole process: a read here sets
// it for itself and gives back the bound it found, so that a read elsewhere (a print's
// picture, a large chart background) is not held to a small picture's bound.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <filesystem>
#include <string>
#include <vector>

namespace qerno::platform {

// Qt's bound on what an image reader allocates, set to `megabytes` while this lives and
// given back after: the bound is one for the whole process.
class TPictureAllocationLimit {
 public:
  explicit TPictureAllocationLimit(int megabytes);
  ~TPictureAllocationLimit();
  TPictureAllocationLimit(const TPictureAllocationLimit&) = delete;
  TPictureAllocationLimit& operator=(const TPictureAllocationLimit&) = delete;

 private:
  int found_;
};

// The picture in bytes (PNG, JPEG, GIF, BMP or ICO) when it is rebuilt and its header gives
// a size of at most maxPixels (width × height); else a null image, and why in *refusal when
// one is given. scaledTo, when valid, is the size wanted: a JPEG is then decoded at that
// size in the first place.
QImage DecodeBoundedPicture(const QByteArray& bytes, qint64 maxPixels, QSize scaledTo = {},
                            std::string* refusal = nullptr);

// The same, of a file of at most maxBytes; a picture refused is named in the log.
QImage ReadBoundedPicture(const std::filesystem::path& file, qint64 maxBytes, qint64 maxPixels, QSize scaledTo = {});

// Every picture of an icon file (an ICO holds one for each size), each by its content, at
// most maxPictures of at most maxPixels each; empty when the file is larger than maxBytes
// or none is read. Pictures refused are named in the log.
std::vector<QImage> ReadBoundedIcon(const std::filesystem::path& file, qint64 maxBytes, qint64 maxPixels,
                                    int maxPictures);

}  // namespace qerno::platform

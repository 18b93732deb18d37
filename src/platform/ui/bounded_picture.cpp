/*
 * Turns picture and icon bytes into QImages within limits on file size and pixel count. A file's
 * bytes are read under their cap and rebuilt, and Decode hands only the rebuilt bytes to Qt's
 * reader, while a scoped limit holds the process-wide allocation bound. Reasons for a refusal
 * travel back as text: the file readers log them, and DecodeBoundedPicture leaves them to its
 * caller.
 */
#include "platform/ui/bounded_picture.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <optional>

#include "platform/atomic_file.h"
#include "platform/ui/picture_rebuild.h"

namespace qerno::platform {

namespace {

std::optional<std::string> ReadBytes(const std::filesystem::path& file, qint64 maxBytes) {
  // Checked before the cast: a negative bound would turn into a huge size_t and lift the cap.
  if (maxBytes <= 0) return std::nullopt;
  return ReadWholeFile(file, static_cast<size_t>(maxBytes));
}

bool WithinBound(QSize size, qint64 maxPixels) {
  // The product is taken in 64 bits: 65536 × 65536 would overflow an int and could pass as small.
  return size.isValid() && !size.isEmpty() && qint64{size.width()} * size.height() <= maxPixels;
}

// The reader's bound for a picture of at most maxPixels, in whole megabytes: 8 bytes a
// pixel (a PNG of 16 bits a channel is read so), a second guard for a decoder that needs
// more than the header says.
int AllocationLimitMb(qint64 maxPixels) { return static_cast<int>(std::min<qint64>(maxPixels * 8 / (1 << 20) + 1, 2048)); }

QImage Decode(const TRebuiltPicture& picture, qint64 maxPixels, QSize scaledTo, std::string& refusal) {
  const QSize size(picture.width, picture.height);
  if (!WithinBound(size, maxPixels)) {
    refusal = std::to_string(picture.width) + " × " + std::to_string(picture.height) + " pixels, more than " +
              std::to_string(maxPixels);
    return {};
  }
  // Borrows the rebuilt bytes without a copy, so `picture` has to outlive the buffer and the
  // reader.
  QByteArray bytes = QByteArray::fromRawData(picture.bytes.data(), static_cast<qsizetype>(picture.bytes.size()));
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&buffer, FormatName(picture.format));
  // The reader keeps to the format the rebuild settled on and does not guess another from the
  // content.
  reader.setDecideFormatFromContent(false);
  // For 1,000,000 pixels this is 8,000,000 / 1,048,576 + 1 = 8 MB; every return below restores the
  // earlier bound.
  const TPictureAllocationLimit limit(AllocationLimitMb(maxPixels));
  // A wanted size past the bound is dropped, and the picture is decoded at its own size.
  if (scaledTo.isValid() && !scaledTo.isEmpty() && WithinBound(scaledTo, maxPixels)) reader.setScaledSize(scaledTo);
  QImage image;
  // Checked again on the decoded image, whose size comes from the decoder or the scaling and not
  // from the header.
  if (!reader.read(&image) || !WithinBound(image.size(), maxPixels)) {
    refusal = "not decoded: " + reader.errorString().toStdString();
    return {};
  }
  return image;
}

void LogRefusal(const std::filesystem::path& file, const std::string& refusal) {
  qWarning("qerno: the picture %s is not shown: %s", file.string().c_str(), refusal.c_str());
}

}  // namespace

TPictureAllocationLimit::TPictureAllocationLimit(int megabytes) : found_(QImageReader::allocationLimit()) {
  QImageReader::setAllocationLimit(megabytes);
}

// Lifetimes must nest: limits that end out of order would leave the wrong bound behind.
TPictureAllocationLimit::~TPictureAllocationLimit() { QImageReader::setAllocationLimit(found_); }

QImage DecodeBoundedPicture(const QByteArray& bytes, qint64 maxPixels, QSize scaledTo, std::string* refusal) {
  std::string why;
  QImage image;
  if (bytes.isEmpty() || maxPixels <= 0) {
    why = "no bytes";
  } else {
    const TPictureRebuild rebuilt =
        RebuildPicture(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), maxPixels);
    if (rebuilt.picture) {
      image = Decode(*rebuilt.picture, maxPixels, scaledTo, why);
    } else {
      why = rebuilt.refusal;
    }
  }
  // Written on success too, as an empty string, so no earlier reason lingers.
  if (refusal) *refusal = why;
  return image;
}

QImage ReadBoundedPicture(const std::filesystem::path& file, qint64 maxBytes, qint64 maxPixels, QSize scaledTo) {
  const std::optional<std::string> bytes = ReadBytes(file, maxBytes);
  if (!bytes) {
    LogRefusal(file, "missing, no plain file, or more than " + std::to_string(maxBytes) + " bytes");
    return {};
  }
  std::string refusal;
  // Borrowing is enough here: the image is decoded from the rebuilt copy, not from these bytes.
  const QImage image = DecodeBoundedPicture(QByteArray::fromRawData(bytes->data(), static_cast<qsizetype>(bytes->size())),
                                            maxPixels, scaledTo, &refusal);
  if (image.isNull()) LogRefusal(file, refusal);
  return image;
}

std::vector<QImage> ReadBoundedIcon(const std::filesystem::path& file, qint64 maxBytes, qint64 maxPixels,
                                    int maxPictures) {
  std::vector<QImage> out;
  // Also keeps a negative count from becoming a huge size_t in the RebuildIcon call.
  if (maxPictures <= 0) return out;
  const std::optional<std::string> bytes = ReadBytes(file, maxBytes);
  if (!bytes) {
    LogRefusal(file, "missing, no plain file, or more than " + std::to_string(maxBytes) + " bytes");
    return out;
  }
  // A file named an icon may hold one picture of another format.
  TIconRebuild icon;
  // The length is given because the literal starts with a zero byte and would otherwise read as
  // empty.
  if (bytes->starts_with(std::string_view("\0\0\1\0", 4))) {
    icon = RebuildIcon(*bytes, static_cast<size_t>(maxPictures), maxPixels);
  } else if (TPictureRebuild picture = RebuildPicture(*bytes, maxPixels); picture.picture) {
    icon.entries.push_back(std::move(*picture.picture));
  } else {
    icon.refusal = picture.refusal;
  }
  // An icon can be refused in part: its good pictures are returned while the reasons for the
  // others are logged together. An entry that fails to decode still counts towards maxPictures.
  std::string refusals = icon.refusal;
  for (const TRebuiltPicture& entry : icon.entries) {
    std::string why;
    QImage image = Decode(entry, maxPixels, {}, why);
    if (image.isNull()) {
      refusals += (refusals.empty() ? "" : "; ") + why;
    } else {
      out.push_back(std::move(image));
    }
  }
  if (!refusals.empty()) LogRefusal(file, refusals);
  return out;
}

}  // namespace qerno::platform

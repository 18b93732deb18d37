#include "platform/ui/bounded_picture.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <optional>
#include <string>

#include "platform/atomic_file.h"

namespace qerno::platform {

namespace {

std::optional<QByteArray> ReadBytes(const std::filesystem::path& file, qint64 maxBytes) {
  if (maxBytes <= 0) return std::nullopt;
  const std::optional<std::string> bytes = ReadWholeFile(file, static_cast<size_t>(maxBytes));
  if (!bytes) return std::nullopt;
  return QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size()));
}

bool WithinBound(QSize size, qint64 maxPixels) {
  return size.isValid() && !size.isEmpty() && qint64{size.width()} * size.height() <= maxPixels;
}

// The reader's own bound on what it allocates, in whole megabytes: a second guard for a
// header that understates what its decoder then needs.
int AllocationLimitMb(qint64 maxPixels) {
  return static_cast<int>(std::min<qint64>(maxPixels * 4 / (1 << 20) + 1, 1024));
}

// Reads the picture the reader stands on, if it is within the bound. format: what the
// reader found at first, before a reader of several pictures went past its header.
QImage ReadChecked(QImageReader& reader, const QByteArray& format, qint64 maxPixels, QSize scaledTo) {
  if (!IsShownPictureFormat(format)) return {};
  // A size the header does not give would be learnt by decoding, which is what is avoided.
  if (!WithinBound(reader.size(), maxPixels)) return {};
  reader.setAllocationLimit(AllocationLimitMb(maxPixels));
  if (scaledTo.isValid() && !scaledTo.isEmpty() && WithinBound(scaledTo, maxPixels)) reader.setScaledSize(scaledTo);
  QImage image;
  if (!reader.read(&image) || !WithinBound(image.size(), maxPixels)) return {};
  return image;
}

}  // namespace

bool IsShownPictureFormat(const QByteArray& format) {
  const QByteArray name = format.toLower();
  return name == "png" || name == "jpeg" || name == "jpg" || name == "gif" || name == "bmp" || name == "ico";
}

QImage DecodeBoundedPicture(const QByteArray& bytes, qint64 maxPixels, QSize scaledTo) {
  if (bytes.isEmpty() || maxPixels <= 0) return {};
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  return ReadChecked(reader, reader.format(), maxPixels, scaledTo);
}

QImage ReadBoundedPicture(const std::filesystem::path& file, qint64 maxBytes, qint64 maxPixels, QSize scaledTo) {
  const std::optional<QByteArray> bytes = ReadBytes(file, maxBytes);
  return bytes ? DecodeBoundedPicture(*bytes, maxPixels, scaledTo) : QImage();
}

std::vector<QImage> ReadBoundedIcon(const std::filesystem::path& file, qint64 maxBytes, qint64 maxPixels,
                                    int maxPictures) {
  std::vector<QImage> out;
  const std::optional<QByteArray> bytes = ReadBytes(file, maxBytes);
  if (!bytes || bytes->isEmpty() || maxPixels <= 0) return out;
  QBuffer buffer;
  buffer.setData(*bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return out;
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  const QByteArray format = reader.format();
  const int count = std::max(reader.imageCount(), 1);
  for (int i = 0; i < count && static_cast<int>(out.size()) < maxPictures; ++i) {
    if (i > 0 && !reader.jumpToImage(i)) break;
    QImage image = ReadChecked(reader, format, maxPixels, {});
    if (!image.isNull()) out.push_back(std::move(image));
  }
  return out;
}

}  // namespace qerno::platform

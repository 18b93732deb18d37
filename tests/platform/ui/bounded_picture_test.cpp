// Pictures from files and peers are decoded only when their header gives a size within a
// bound of pixels, in the formats a picture of the program comes in.
#include "platform/ui/bounded_picture.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>

#include "support/picture_bytes.h"
#include "support/temp_folder.h"

namespace qerno::platform {
namespace {

// A picture; a large one is one bit a pixel, so that making it costs little.
QByteArray Encoded(int width, int height, const char* format) {
  QImage image(width, height, width * height > 1'000'000 ? QImage::Format_Mono : QImage::Format_RGB32);
  image.fill(0);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format)) << format;
  return bytes;
}

TEST(BoundedPicture, OnlyAPictureWithinItsBoundIsDecoded) {
  constexpr qint64 kBound = 2048 * 2048;
  const struct {
    const char* what;
    QByteArray bytes;
    QSize size;  // invalid: not decoded
  } cases[] = {
      {"png", Encoded(300, 20, "PNG"), QSize(300, 20)},
      {"jpeg", Encoded(300, 20, "JPG"), QSize(300, 20)},
      {"bmp", Encoded(30, 20, "BMP"), QSize(30, 20)},
      {"ico", Encoded(32, 32, "ICO"), QSize(32, 32)},
      {"png at the bound", Encoded(2048, 2048, "PNG"), QSize(2048, 2048)},
      {"png past the bound", Encoded(2049, 2048, "PNG"), QSize()},
      {"png header alone", Encoded(300, 20, "PNG").left(33), QSize()},
      {"xpm, which says any size", Encoded(30, 20, "XPM"), QSize()},
      {"no picture", QByteArray("<svg width=\"100000\" height=\"100000\"/>"), QSize()},
      {"nothing", QByteArray(), QSize()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QImage image = DecodeBoundedPicture(c.bytes, kBound);
    EXPECT_EQ(image.isNull() ? QSize() : image.size(), c.size);
  }
  // A JPEG is decoded at the size wanted.
  EXPECT_EQ(DecodeBoundedPicture(Encoded(400, 300, "JPG"), kBound, QSize(100, 75)).size(), QSize(100, 75));
}

TEST(BoundedPicture, FilesAndIconsWithinTheirBounds) {
  test::TempFolder folder;
  const QByteArray png = Encoded(300, 20, "PNG");
  const auto file = folder.Write("Login.jpg", png.toStdString());
  EXPECT_EQ(ReadBoundedPicture(file, png.size(), 6000).size(), QSize(300, 20));
  EXPECT_TRUE(ReadBoundedPicture(file, png.size() - 1, 6000).isNull());
  EXPECT_TRUE(ReadBoundedPicture(file, png.size(), 5999).isNull());
  EXPECT_TRUE(ReadBoundedPicture(folder.Path() / "missing.jpg", 1 << 20, 6000).isNull());

  const QByteArray ico = Encoded(32, 32, "ICO");
  const auto icon = folder.Write("Application_Icon.Ico", ico.toStdString());
  const std::vector<QImage> pictures = ReadBoundedIcon(icon, ico.size(), 32 * 32, 16);
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].size(), QSize(32, 32));
  EXPECT_TRUE(ReadBoundedIcon(icon, ico.size(), 32 * 32 - 1, 16).empty());
  EXPECT_TRUE(ReadBoundedIcon(icon, ico.size() - 1, 32 * 32, 16).empty());
  EXPECT_TRUE(ReadBoundedIcon(icon, ico.size(), 32 * 32, 0).empty());
}

// What a file holds besides what draws its picture never reaches the reader: a 64 × 64 PNG
// whose text chunks inflate to hundreds of megabytes cost the reader seconds and could end
// the program, the same inside an icon, and a JPEG whose last scan repeats decodes the
// whole picture again for every repeat.
TEST(BoundedPicture, WhatDoesNotDrawThePictureIsNotRead) {
  const QByteArray png = test::WithChunksAfterHeader(Encoded(64, 64, "PNG"), test::CompressedTextChunk("Comment", 1 << 20));
  const QImage picture = DecodeBoundedPicture(png, 64 * 64);
  ASSERT_EQ(picture.size(), QSize(64, 64));
  EXPECT_TRUE(picture.text("Comment").isEmpty());

  // An icon of that PNG.
  test::TempFolder folder;
  QByteArray ico("\0\0\1\0\1\0\x40\x40\0\0\1\0\x20\0", 14);
  for (const uint32_t v : {static_cast<uint32_t>(png.size()), uint32_t{22}}) {
    for (int i = 0; i < 4; ++i) ico += static_cast<char>(v >> (8 * i) & 0xFF);
  }
  const auto icon = folder.Write("Application_Icon.Ico", (ico + png).toStdString());
  const std::vector<QImage> pictures = ReadBoundedIcon(icon, 1 << 22, 64 * 64, 16);
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_TRUE(pictures[0].text("Comment").isEmpty());

  const QByteArray jpeg = test::WithLastScanRepeated(test::EncodedPicture(256, 256, "JPEG", true), 40);
  std::string refusal;
  EXPECT_TRUE(DecodeBoundedPicture(jpeg, 256 * 256, {}, &refusal).isNull());
  EXPECT_NE(refusal.find("scans"), std::string::npos) << refusal;
}

// Qt's bound on what a reader allocates is one for the whole process: a small picture's
// read left it at a megabyte for good, and then the window's picture for a print and a
// large chart background were no longer read.
TEST(BoundedPicture, TheReadersBoundIsGivenBack) {
  const int found = QImageReader::allocationLimit();
  test::TempFolder folder;
  const QByteArray ico = Encoded(32, 32, "ICO");
  const auto icon = folder.Write("Application_Icon.Ico", ico.toStdString());
  EXPECT_FALSE(DecodeBoundedPicture(Encoded(20, 20, "PNG"), 400).isNull());
  EXPECT_EQ(QImageReader::allocationLimit(), found);
  EXPECT_FALSE(ReadBoundedIcon(icon, ico.size(), 32 * 32, 16).empty());
  EXPECT_EQ(QImageReader::allocationLimit(), found);
  EXPECT_TRUE(DecodeBoundedPicture(Encoded(20, 20, "PNG"), 399).isNull());
  EXPECT_EQ(QImageReader::allocationLimit(), found);
  // A picture larger than a small read's bound is read after it.
  QImage large(1600, 1200, QImage::Format_RGB32);
  large.fill(Qt::blue);
  QByteArray bmp;
  QBuffer buffer(&bmp);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(large.save(&buffer, "BMP"));
  EXPECT_EQ(QImage::fromData(bmp).size(), large.size());
}

}  // namespace
}  // namespace qerno::platform

// Pictures from files and peers are decoded only when their header gives a size within a
// bound of pixels, in the formats a picture of the program comes in.
#include "platform/ui/bounded_picture.h"

#include <gtest/gtest.h>

#include <QBuffer>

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

}  // namespace
}  // namespace qerno::platform

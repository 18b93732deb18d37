// Pictures are rebuilt from what draws them before a reader sees them: the same pixels, none
// of the rest, and a picture that does not parse so is refused.
#include "platform/ui/picture_rebuild.h"

#include <gtest/gtest.h>

#include <QImage>

#include "support/picture_bytes.h"

namespace qerno::platform {
namespace {

using test::EncodedPicture;
using test::PngChunk;

std::string_view View(const QByteArray& bytes) { return {bytes.constData(), static_cast<size_t>(bytes.size())}; }
QByteArray Bytes(const std::string& bytes) { return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())); }

// The chunk types of a PNG, in order.
std::vector<std::string> PngChunkTypes(const std::string& png) {
  std::vector<std::string> types;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = static_cast<uint32_t>(static_cast<uint8_t>(png[at]) << 24 | static_cast<uint8_t>(png[at + 1]) << 16 |
                                                  static_cast<uint8_t>(png[at + 2]) << 8 | static_cast<uint8_t>(png[at + 3]));
    types.push_back(png.substr(at + 4, 4));
    at += 12 + size_t{length};
  }
  return types;
}

// A BMP with a header of 124 bytes (Qt writes 40), a colour profile's place in it.
QByteArray BmpWithV5Header(const QByteArray& bmp) {
  QByteArray out = bmp.left(14);
  QByteArray header = bmp.mid(14, 40);
  header[0] = 124;
  header.append(124 - 40, '\0');
  out += header + bmp.mid(54);
  const uint32_t offset = 14 + 124;
  for (int i = 0; i < 4; ++i) out[10 + i] = static_cast<char>(offset >> (8 * i) & 0xFF);
  return out;
}

TEST(PictureRebuild, APictureKeepsItsPixelsAndNothingElse) {
  const QByteArray png = EncodedPicture(40, 30, "PNG");
  const QByteArray decorated = test::WithChunksAfterHeader(
      png, PngChunk("gAMA", QByteArray("\0\0\xB1\x8F", 4)) + PngChunk("tEXt", "Comment\0hello") +
               test::CompressedTextChunk("Title", 1 << 16) + PngChunk("iCCP", QByteArray("icc\0\0junk", 9)));
  QByteArray withJunkAfterEnd = png + "trailing bytes";
  const QByteArray jpeg = EncodedPicture(40, 30, "JPEG");
  // A comment and an EXIF block after SOI.
  const QByteArray jpegWithExtras = jpeg.left(2) + QByteArray("\xFF\xFE\x00\x07hello", 9) +
                                    QByteArray("\xFF\xE1\x00\x08" "Exif\0\0", 10) + jpeg.mid(2);
  const QByteArray bmp = EncodedPicture(40, 30, "BMP");
  const QByteArray ico = EncodedPicture(32, 32, "ICO");
  const struct {
    const char* what;
    QByteArray bytes;
    const char* format;
    QByteArray original;  // what decodes to the same pixels
  } cases[] = {
      {"png", png, "png", png},
      {"png with text, gamma and a colour profile", decorated, "png", png},
      {"png with bytes after its end", withJunkAfterEnd, "png", png},
      {"jpeg", jpeg, "jpeg", jpeg},
      {"progressive jpeg", EncodedPicture(40, 30, "JPEG", true), "jpeg", EncodedPicture(40, 30, "JPEG", true)},
      {"jpeg with a comment and EXIF", jpegWithExtras, "jpeg", jpeg},
      {"bmp", bmp, "bmp", bmp},
      {"bmp of a 124-byte header", BmpWithV5Header(bmp), "bmp", bmp},
      {"gif of three frames and a comment", test::SmallGif(3), "gif", test::SmallGif(1)},
      {"ico", ico, "ico", ico},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TPictureRebuild rebuilt = RebuildPicture(View(c.bytes));
    ASSERT_TRUE(rebuilt.picture) << rebuilt.refusal;
    EXPECT_STREQ(FormatName(rebuilt.picture->format), c.format);
    const QImage image = QImage::fromData(Bytes(rebuilt.picture->bytes), c.format);
    const QImage expected = QImage::fromData(c.original);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(rebuilt.picture->width, rebuilt.picture->height));
    EXPECT_EQ(image.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));
    EXPECT_TRUE(image.textKeys().isEmpty() || c.format == std::string("ico")) << image.textKeys().join(",").toStdString();
    // Rebuilt once is rebuilt for good.
    const TPictureRebuild again = RebuildPicture(rebuilt.picture->bytes);
    ASSERT_TRUE(again.picture);
    EXPECT_EQ(again.picture->bytes, rebuilt.picture->bytes);
  }
  const TPictureRebuild png2 = RebuildPicture(View(decorated));
  EXPECT_EQ(PngChunkTypes(png2.picture->bytes), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  // A GIF keeps one frame.
  const QByteArray gif = Bytes(RebuildPicture(View(test::SmallGif(3))).picture->bytes);
  EXPECT_EQ(gif.count("\x21\xF9"), 1);
  EXPECT_EQ(gif.count("hello"), 0);
}

TEST(PictureRebuild, APictureThatDoesNotParseIsRefused) {
  const QByteArray png = EncodedPicture(40, 30, "PNG");
  QByteArray badCrc = png;
  badCrc[badCrc.size() - 13] = static_cast<char>(badCrc[badCrc.size() - 13] ^ 1);  // in IDAT's CRC
  const qsizetype idat = png.indexOf("IDAT") - 4;
  const QByteArray idatApart = png.left(idat) + png.mid(idat, png.size() - 12 - idat) +
                               PngChunk("tEXt", "a\0b") + PngChunk("IDAT", "") + png.right(12);
  QByteArray manyChunks;
  for (size_t i = 0; i < kMaxPngChunks; ++i) manyChunks += PngChunk("tEXt", "a\0b");
  const QByteArray jpeg = EncodedPicture(64, 64, "JPEG", true);
  QByteArray arithmetic = jpeg;
  arithmetic[arithmetic.indexOf("\xFF\xC2") + 1] = static_cast<char>(0xCA);
  const QByteArray bmp = EncodedPicture(40, 30, "BMP");
  QByteArray ico = EncodedPicture(32, 32, "ICO");
  QByteArray overlapping = ico.left(4) + QByteArray("\x02\x00", 2) + ico.mid(6, 16) + ico.mid(6, 16) + ico.mid(22);
  for (int i = 0; i < 2; ++i) overlapping[6 + 16 * i + 12] = 6 + 32;  // both entries where the first's bytes are
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"png of a changed CRC", badCrc},
      {"png whose image data lies apart", idatApart},
      {"png of an unknown critical chunk", test::WithChunksAfterHeader(png, PngChunk("ABCD", "x"))},
      {"png of more chunks than its bound", test::WithChunksAfterHeader(png, manyChunks)},
      {"png cut short", png.left(png.size() - 20)},
      {"png header alone", png.left(33)},
      {"jpeg of a scan repeated past the bound", test::WithLastScanRepeated(jpeg, kMaxJpegScans)},
      {"jpeg of arithmetic coding", arithmetic},
      {"jpeg cut short", jpeg.left(jpeg.size() - 2)},
      {"jpeg of no frame", QByteArray("\xFF\xD8\xFF\xD9", 4)},
      {"gif cut short", test::SmallGif(1).chopped(3)},
      {"gif of no frame", QByteArray("GIF89a\x02\x00\x02\x00\x00\x00\x00;", 14)},
      {"bmp cut short", bmp.left(bmp.size() - 1)},
      {"bmp whose pixels lie past its end", bmp.left(10) + QByteArray("\xFF\xFF\x00\x00", 4) + bmp.mid(14)},
      {"ico whose entries overlap", overlapping},
      {"ico of no entries", QByteArray("\0\0\1\0\0\0", 6)},
      {"no picture", QByteArray("<svg width=\"100000\" height=\"100000\"/>")},
      {"nothing", QByteArray()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TPictureRebuild rebuilt = RebuildPicture(View(c.bytes));
    EXPECT_FALSE(rebuilt.picture);
    EXPECT_FALSE(rebuilt.refusal.empty());
  }
  // Scans up to the bound pass.
  int scans = 0;
  for (const qsizetype at : test::JpegSegments(jpeg)) scans += static_cast<uint8_t>(jpeg[at + 1]) == 0xDA;
  EXPECT_TRUE(RebuildPicture(View(test::WithLastScanRepeated(jpeg, kMaxJpegScans - scans))).picture);
}

// A reader does not stop where the picture is whole: libpng inflates what the zlib stream
// holds past the image at the file's end, and Qt's GIF reader expands every LZW code left
// after the frame is full, thousands of pixels each. A 64 × 64 GIF of 400 KB held the
// program 6 s, of 4 MB 72 s; a PNG of 3 GB of zeros past its image 4.6 s, an icon of 15 of
// them 10.5 s. What the rebuild keeps ends where the pixels do, and shows the same.
TEST(PictureRebuild, AReaderGetsThePicturesDataAndNothingPastIt) {
  // The GIF's codes: those that fill the frame, then the end code; past them, 3,000 codes
  // of strings of thousands of pixels, or bytes after the end code.
  std::vector<uint16_t> sound = test::LongRunCodes(64 * 64, 0);
  sound.push_back(5);
  std::vector<uint16_t> afterEnd = sound;
  afterEnd.insert(afterEnd.end(), {0, 1, 2, 3, 6, 7, 8});
  const QByteArray soundGif = Bytes(RebuildPicture(View(test::GifOfCodes(64, 64, sound))).picture->bytes);
  for (const auto& [what, gif] : {std::pair{"codes past the frame", test::GifOfCodes(64, 64, test::LongRunCodes(64 * 64, 3000))},
                                  std::pair{"codes past its end code", test::GifOfCodes(64, 64, afterEnd)}}) {
    SCOPED_TRACE(what);
    const TPictureRebuild rebuilt = RebuildPicture(View(gif));
    ASSERT_TRUE(rebuilt.picture) << rebuilt.refusal;
    EXPECT_EQ(Bytes(rebuilt.picture->bytes), soundGif);
  }
  // A code the table has not made yet, or a table that starts with one of its own codes:
  // no reader agrees on what either draws.
  EXPECT_FALSE(RebuildPicture(View(test::GifOfCodes(2, 2, {4, 0, 7, 5}))).picture);
  EXPECT_FALSE(RebuildPicture(View(test::GifOfCodes(2, 2, {4, 6, 5}))).picture);
  // A frame whose codes end short (a reader takes the last byte's spare bits for codes too)
  // shows as it did.
  const QByteArray shortGif = test::GifOfCodes(2, 2, {4, 0, 1});
  EXPECT_EQ(QImage::fromData(Bytes(RebuildPicture(View(shortGif)).picture->bytes), "gif"), QImage::fromData(shortGif, "gif"));

  // The PNG's stream ends where its image does: it inflates to exactly the image's bytes.
  for (const bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "one pass");
    const QByteArray png = test::GreyPng(64, 64, interlaced);
    const QByteArray image = qUncompress(test::Be32(1 << 20) + test::PngImageData(png));
    const QByteArray stream = test::PngImageData(png);
    const QByteArray zeros = test::GreyPng(64, 64, interlaced, 4 << 20);
    QByteArray junk = png;
    const qsizetype idat = png.indexOf("IDAT") - 4;
    junk.replace(idat, 12 + stream.size(), test::PngChunk("IDAT", stream + "junk after the stream's end"));
    const QImage expected = test::GreyPngPixels(64, 64);
    for (const auto& [what, bytes] : {std::pair{"4 MB of zeros past the image", zeros},
                                      std::pair{"bytes after the stream's end", junk},
                                      std::pair{"an icon of two such", test::IconOf({zeros, zeros})}}) {
      SCOPED_TRACE(what);
      const TPictureRebuild rebuilt = RebuildPicture(View(bytes));
      ASSERT_TRUE(rebuilt.picture) << rebuilt.refusal;
      const QByteArray kept = test::PngImageData(Bytes(rebuilt.picture->bytes));
      EXPECT_EQ(qUncompress(test::Be32(1 << 20) + kept), image);
      const QImage shown = QImage::fromData(Bytes(rebuilt.picture->bytes), "png");
      EXPECT_EQ(shown.convertToFormat(QImage::Format_Grayscale8), expected);
    }
    EXPECT_EQ(RebuildIcon(View(test::IconOf({zeros, zeros}))).entries.size(), 2u);
    // A sound picture's stream is kept as it is.
    EXPECT_EQ(test::PngImageData(Bytes(RebuildPicture(View(png)).picture->bytes)), stream);
  }
}

// A reader reads a BMP's runs a byte at a time to the file's end, long after the picture
// is full (30 MB of runs held a chart's background seconds), and leaves what they skip as
// its memory was. The rebuild writes the rows the runs draw, a pixel they skip in the first
// colour.
TEST(PictureRebuild, BitmapRunsAreWrittenAsTheRowsTheyDraw) {
  // Runs, pixels of their own (padded to a word) and ends of lines; the end of the bitmap.
  const QByteArray runs8("\x04\x01\x00\x00" "\x00\x03\x02\x03\x04\x00\x01\x05\x00\x00" "\x02\x06\x02\x07\x00\x01", 20);
  const QByteArray runs4("\x04\x12\x00\x00" "\x00\x03\x34\x50\x01\x60\x00\x01", 12);
  QByteArray past(1 << 20, '\0');
  for (qsizetype i = 0; i < past.size(); i += 2) past[i] = '\xFF';
  const struct {
    const char* what;
    QByteArray bytes;
    QByteArray sound;  // what a reader shows the same
  } cases[] = {
      {"runs of 8 bits", test::RunsBmp(4, 3, 8, runs8), test::RunsBmp(4, 3, 8, runs8)},
      {"runs of 4 bits", test::RunsBmp(4, 2, 4, runs4), test::RunsBmp(4, 2, 4, runs4)},
      {"a megabyte of runs past the end of the bitmap", test::RunsBmp(4, 3, 8, runs8 + past), test::RunsBmp(4, 3, 8, runs8)},
      {"a megabyte of runs past the picture's last row", test::RunsBmp(4, 1, 8, QByteArray("\x04\x02", 2) + past),
       test::RunsBmp(4, 1, 8, QByteArray("\x04\x02\x00\x01", 4))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TPictureRebuild rebuilt = RebuildPicture(View(c.bytes));
    ASSERT_TRUE(rebuilt.picture) << rebuilt.refusal;
    const int width = rebuilt.picture->width, height = rebuilt.picture->height;
    const int colours = static_cast<uint8_t>(c.bytes[14 + 14]) == 8 ? 256 : 16;
    // A header, the colour table and rows of a byte a pixel, nothing more.
    EXPECT_EQ(rebuilt.picture->bytes.size(), size_t(14 + 40 + 4 * colours + (width + 3) / 4 * 4 * height));
    EXPECT_EQ(QImage::fromData(Bytes(rebuilt.picture->bytes), "bmp"), QImage::fromData(c.sound, "bmp"));
  }
  // A pixel the runs skip is the first colour.
  const QByteArray skipping = test::RunsBmp(2, 2, 8, QByteArray("\x00\x02\x01\x01\x01\x03\x00\x01", 8));
  const QImage skipped = QImage::fromData(Bytes(RebuildPicture(View(skipping)).picture->bytes));
  const QImage table = QImage::fromData(test::RunsBmp(1, 1, 8, QByteArray("\x01\x03\x00\x01", 4)));
  EXPECT_EQ(skipped.pixel(1, 0), table.color(3));
  for (const QPoint p : {QPoint(0, 0), QPoint(0, 1), QPoint(1, 1)}) EXPECT_EQ(skipped.pixel(p), table.color(0));
}

// The rebuild inflates a PNG's data: a header's size past the caller's bound is refused
// before a byte of it is inflated (this one's zeros would inflate to 900 MB).
TEST(PictureRebuild, APictureLargerThanItsBoundIsRefusedBeforeItsDataIsRead) {
  const QByteArray header = test::Be32(30000) + test::Be32(30000) + QByteArray("\x08\x00\x00\x00\x00", 5);
  const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + test::PngChunk("IHDR", header) +
                         test::PngChunk("IDAT", qCompress(QByteArray(1 << 20, '\0'), 9).mid(4)) + test::PngChunk("IEND", {});
  for (const int64_t bound : {int64_t{1} << 20, kMaxRebuiltPixels}) {
    const TPictureRebuild rebuilt = RebuildPicture(View(png), bound);
    EXPECT_FALSE(rebuilt.picture);
    EXPECT_NE(rebuilt.refusal.find("30000 × 30000 pixels"), std::string::npos) << rebuilt.refusal;
  }
  const TIconRebuild icon = RebuildIcon(View(test::IconOf({test::GreyPng(64, 64, false), png})), 16, 64 * 64);
  EXPECT_EQ(icon.entries.size(), 1u);
  EXPECT_NE(icon.refusal.find("entry 2: 30000 × 30000"), std::string::npos) << icon.refusal;
  EXPECT_TRUE(RebuildIcon(View(test::IconOf({test::GreyPng(64, 64, false)})), 16, 64 * 64 - 1).entries.empty());
}

// Each picture of an icon file is what its bytes hold, whatever its directory entry says.
TEST(PictureRebuild, EachIconEntryByItsContent) {
  const QByteArray png = test::WithChunksAfterHeader(EncodedPicture(48, 48, "PNG"), PngChunk("tEXt", "Comment\0hello"));
  const QByteArray dib = EncodedPicture(16, 16, "ICO").mid(22);
  QByteArray icon("\0\0\1\0\3\0", 6);
  const QByteArray entries[] = {png, dib, QByteArray("not a picture at all, but long enough to claim forty bytes")};
  uint32_t offset = 6 + 16 * 3;
  for (const QByteArray& entry : entries) {
    // Every entry claims to be 1 × 1 of 1 bit.
    icon += QByteArray("\x01\x01\x00\x00\x01\x00\x01\x00", 8);
    for (const uint32_t v : {static_cast<uint32_t>(entry.size()), offset}) {
      for (int i = 0; i < 4; ++i) icon += static_cast<char>(v >> (8 * i) & 0xFF);
    }
    offset += static_cast<uint32_t>(entry.size());
  }
  for (const QByteArray& entry : entries) icon += entry;
  const TIconRebuild rebuilt = RebuildIcon(View(icon));
  ASSERT_EQ(rebuilt.entries.size(), 2u);
  EXPECT_NE(rebuilt.refusal.find("entry 3"), std::string::npos);
  EXPECT_EQ(rebuilt.entries[0].format, TPictureFormat::kPng);
  EXPECT_EQ(PngChunkTypes(rebuilt.entries[0].bytes), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  EXPECT_EQ(rebuilt.entries[1].format, TPictureFormat::kIco);
  const QImage second = QImage::fromData(Bytes(rebuilt.entries[1].bytes), "ico");
  EXPECT_EQ(second.size(), QSize(16, 16));
  EXPECT_EQ(QSize(rebuilt.entries[1].width, rebuilt.entries[1].height), QSize(16, 16));
  EXPECT_EQ(RebuildIcon(View(icon), 1).entries.size(), 1u);
}

}  // namespace
}  // namespace qerno::platform

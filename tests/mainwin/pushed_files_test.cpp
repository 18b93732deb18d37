#include "mainwin/live/pushed_files.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_folder.h"

namespace qerno::mainwin {
namespace {

class PushedFilesTest : public ::testing::Test {
 protected:
  TBlockResult Store(int32_t offset, uint32_t total, const std::string& data) {
    TBlockView view{};
    view.block.Offset = offset;
    view.block.TotalSize = total;
    view.block.Length = static_cast<uint16_t>(data.size());
    view.data = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    return files_.Store(file_, view);
  }
  test::TempFolder folder_;
  std::filesystem::path file_ = folder_.Path() / "TEMP" / "f.dat";
  TPushedFiles files_;
};

TEST_F(PushedFilesTest, CompleteOnlyWhenEveryRangeArrivedInAnyOrder) {
  EXPECT_EQ(Store(0, 10, "ab"), TBlockResult::kStored);
  EXPECT_EQ(Store(6, 10, "ghij"), TBlockResult::kStored);
  EXPECT_EQ(Store(3, 10, "de"), TBlockResult::kStored);  // a hole at 2 and one at 5
  EXPECT_EQ(Store(1, 10, "bcd"), TBlockResult::kStored);  // overlaps both sides
  EXPECT_EQ(Store(5, 10, "f"), TBlockResult::kComplete);
  EXPECT_EQ(folder_.Read("TEMP/f.dat"), "abcdefghij");
  EXPECT_EQ(Store(9, 10, "J"), TBlockResult::kRefused);  // once whole, only a new start is taken
  EXPECT_EQ(folder_.Read("TEMP/f.dat"), "abcdefghij");
}

TEST_F(PushedFilesTest, AWholeFileStaysAsItWasUntilItsNextVersionIsWhole) {
  ASSERT_EQ(Store(0, 8, "abcd"), TBlockResult::kStored);
  ASSERT_EQ(Store(4, 8, "efgh"), TBlockResult::kComplete);
  // A block of the next version that overtook its start makes no mixed file whole.
  EXPECT_NE(Store(4, 8, "EFGH"), TBlockResult::kComplete);
  EXPECT_EQ(folder_.Read("TEMP/f.dat"), "abcdefgh");
  // The start again (the next version, or the first block sent twice) cuts nothing off the
  // whole file that readers may still open.
  EXPECT_EQ(Store(0, 8, "ABCD"), TBlockResult::kStored);
  EXPECT_EQ(folder_.Read("TEMP/f.dat"), "abcdefgh");
  EXPECT_EQ(Store(4, 8, "EFGH"), TBlockResult::kComplete);
  EXPECT_EQ(folder_.Read("TEMP/f.dat"), "ABCDEFGH");
}

TEST_F(PushedFilesTest, ANewStartTruncatesAndForgetsTheOldRanges) {
  folder_.Write("TEMP/f.dat", std::string(50, 'o'));
  EXPECT_EQ(Store(0, 4, "1234"), TBlockResult::kComplete);
  EXPECT_EQ(folder_.Read("TEMP/f.dat"), "1234");
  EXPECT_EQ(Store(0, 8, "ab"), TBlockResult::kStored);
  EXPECT_EQ(Store(4, 8, "efgh"), TBlockResult::kStored);  // bytes 2..3 still missing
  EXPECT_EQ(Store(2, 8, "cd"), TBlockResult::kComplete);
}

TEST_F(PushedFilesTest, RefusedBlocks) {
  const struct {
    int32_t offset;
    uint32_t total;
    std::string data;
  } cases[] = {
      {-1, 10, "x"},                                 // before the file
      {0, 3, "abcd"},                                // past the total size
      {0, static_cast<uint32_t>(kMaxPushedFileBytes + 1), "x"},  // larger than any pushed file
      {5, 10, "x"},                                  // no start at offset 0
      {0, 10, ""},                                   // nothing
      {0, 5000, std::string(kMaxFileBlockBytes + 1, 'x')},  // longer than the buffer
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Store(c.offset, c.total, c.data), TBlockResult::kRefused) << c.offset << " " << c.total;
  }
  EXPECT_FALSE(std::filesystem::exists(file_));
  ASSERT_EQ(Store(0, 10, "ab"), TBlockResult::kStored);
  EXPECT_EQ(Store(2, 11, "cd"), TBlockResult::kRefused);  // disagrees with the started size
  EXPECT_EQ(Store(INT32_MAX, 10, "x"), TBlockResult::kRefused);
}

TEST_F(PushedFilesTest, ScatteredBlocksAreBoundedPerFile) {
  const uint32_t total = static_cast<uint32_t>(kMaxRangesPerFile * 4 + 8);
  ASSERT_EQ(Store(0, total, "a"), TBlockResult::kStored);
  for (size_t k = 1; k < kMaxRangesPerFile; ++k) {
    ASSERT_EQ(Store(static_cast<int32_t>(k * 4), total, "x"), TBlockResult::kStored) << k;
  }
  EXPECT_EQ(Store(static_cast<int32_t>(kMaxRangesPerFile * 4), total, "x"), TBlockResult::kRefused);
  EXPECT_EQ(Store(5, total, "y"), TBlockResult::kStored);  // joins a range: still taken
  EXPECT_EQ(Store(0, total, "a"), TBlockResult::kStored);  // a new start resets the bound
  EXPECT_EQ(Store(static_cast<int32_t>(kMaxRangesPerFile * 4), total, "x"), TBlockResult::kStored);
}

}  // namespace
}  // namespace qerno::mainwin

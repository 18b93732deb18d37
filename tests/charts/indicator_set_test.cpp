/*
 * Checks how lists of indicator lines are turned into a fixed 7172-byte image and back, in memory
 * and on disk, and how the visibility flags and file paths of a set are handled. Line and Lines
 * build records that depend only on their index, so a decoded list can be compared with a freshly
 * built one of the expected length. SetBytes makes images whose stored count disagrees with their
 * size. The file tests work in a temporary folder.
 */
#include "charts/indicator_set.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "platform/ini_file.h"
#include "support/temp_folder.h"
#include "platform/app_paths.h"

namespace qerno::test {}
namespace qerno::charts::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

// The values follow from i, so a swapped or shifted record shows up in a comparison: i = 27 gives
// DrawStyle 5, Mark 'b', P2 -27 and P3 27000.
TIndicatorLine Line(int i) {
  TIndicatorLine line{};
  line.Color = 0x010203u + static_cast<uint32_t>(i);
  line.DrawStyle = static_cast<uint8_t>(i % 11);
  line.DefIndex = i;
  line.Mark = static_cast<uint8_t>('a' + i % 26);
  line.P1 = i;
  line.P2 = -i;
  line.P3 = i * 1000;
  return line;
}

std::vector<TIndicatorLine> Lines(int n) {
  std::vector<TIndicatorLine> out;
  for (int i = 0; i < n; ++i) out.push_back(Line(i));
  return out;
}

// Compares raw bytes, so any padding would count too. The empty case is settled first because
// data() of an empty vector may be null, which memcmp must not be given.
bool SameLines(const std::vector<TIndicatorLine>& a, const std::vector<TIndicatorLine>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(TIndicatorLine)) == 0);
}

// Starts from a full image so that real lines lie behind any count. The count is written before
// the cut, so a size below 4 truncates the count itself.
std::string SetBytes(int32_t count, size_t size) {
  std::string bytes = *IndicatorSetToBytes(Lines(kMaxSetLines));
  std::memcpy(bytes.data(), &count, sizeof(count));
  bytes.resize(size);
  return bytes;
}

TEST(IndicatorSetTest, BytesHoldTheCountThenTheLines) {
  const auto bytes = IndicatorSetToBytes(Lines(3));
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), 7172u);
  int32_t count = 0;
  std::memcpy(&count, bytes->data(), 4);
  EXPECT_EQ(count, 3);
  TIndicatorLine second{};
  std::memcpy(&second, bytes->data() + 4 + 28, 28);
  EXPECT_EQ(second.DefIndex, 1);
  EXPECT_EQ(second.P3, 1000);
  // Three lines end at byte 4 + 3 * 28 = 88; the unused slots from there on must be zero.
  EXPECT_EQ(bytes->find_first_not_of('\0', 4 + 3 * 28), std::string::npos);  // nothing after Count
  EXPECT_TRUE(SameLines(IndicatorLinesFromBytes(std::as_bytes(std::span(*bytes))), Lines(3)));
  EXPECT_TRUE(IndicatorSetToBytes(Lines(256)));
  EXPECT_FALSE(IndicatorSetToBytes(Lines(257)));
}

TEST(IndicatorSetTest, CountIsClampedToWhatTheBytesHold) {
  struct Case {
    int32_t Count;
    size_t Size;
    size_t Lines;
  };
  // The expected number is the smallest of the count, the whole records present and 256, and never
  // below 0. With count 5 and 87 bytes, (87 - 4) / 28 leaves 2 lines and the partial third is
  // dropped.
  const Case cases[] = {
      {-1, 7172, 0},      {INT_MIN, 7172, 0}, {0, 7172, 0},      {3, 7172, 3},
      {256, 7172, 256},   {257, 7172, 256},   {INT_MAX, 7172, 256},
      {5, 4 + 2 * 28, 2}, {5, 4 + 2 * 28 + 27, 2}, {1, 3, 0},    {1, 0, 0},
      {300, 9000, 256},   // a longer file still holds 256 lines at most
  };
  for (const Case& c : cases) {
    const std::string bytes = c.Size <= 7172 ? SetBytes(c.Count, c.Size) : SetBytes(c.Count, 7172) + std::string(c.Size - 7172, 'x');
    const auto lines = IndicatorLinesFromBytes(std::as_bytes(std::span(bytes)));
    EXPECT_EQ(lines.size(), c.Lines) << "count " << c.Count << " size " << c.Size;
    EXPECT_TRUE(SameLines(lines, Lines(static_cast<int>(c.Lines))));
  }
}

TEST(IndicatorSetTest, FilesRoundTripAndA257thLineIsRefused) {
  qerno::test::TempFolder folder;
  const auto file = folder.Path() / "sub" / "MACD.zb";
  EXPECT_FALSE(ReadIndicatorSetFile(file));
  // The folder "sub" does not exist yet, so the write has to create it.
  ASSERT_TRUE(WriteIndicatorSetFile(file, Lines(5)));
  EXPECT_EQ(std::filesystem::file_size(file), 7172u);
  const auto lines = ReadIndicatorSetFile(file);
  ASSERT_TRUE(lines);
  EXPECT_TRUE(SameLines(*lines, Lines(5)));
  EXPECT_FALSE(WriteIndicatorSetFile(file, Lines(257)));
  EXPECT_TRUE(SameLines(*ReadIndicatorSetFile(file), Lines(5)));  // the old file stays
  // A short file on disk is read for the lines it holds.
  folder.Write("short.zb", SetBytes(4, 4 + 28 * 2 + 5));
  EXPECT_EQ(ReadIndicatorSetFile(folder.Path() / "short.zb")->size(), 2u);
}

TEST(IndicatorSetTest, VisibilityFile) {
  qerno::test::TempFolder folder;
  const auto file = folder.Path() / "KDJ.Visible";
  // Without a file every line is visible.
  EXPECT_EQ(ReadSetVisibility(file, 3), std::vector<bool>({true, true, true}));
  folder.Write("KDJ.Visible", "[Visible]\r\n1=0\r\n");
  EXPECT_EQ(ReadSetVisibility(file, 3), std::vector<bool>({true, false, true}));
  // These old keys must vanish on writing: were 5=0 kept, the sixth flag read below would be
  // false.
  folder.Write("KDJ.Visible", "[Visible]\r\n0=0\r\n5=0\r\nextra=1\r\n");
  ASSERT_TRUE(WriteSetVisibility(file, {true, false}));
  EXPECT_EQ(ReadSetVisibility(file, 6), std::vector<bool>({true, false, true, true, true, true}));
  platform::MemIniFile ini(file);
  EXPECT_EQ(ini.ReadSection("Visible"), std::vector<std::string>({"0", "1"}));  // written anew
  EXPECT_EQ(ini.ReadString("Visible", "0", ""), "1");
  EXPECT_TRUE(ReadSetVisibility(file, -4).empty());
}

TEST(IndicatorSetTest, SetNamesBecomeFileNamesOnlyWhenSafe) {
  qerno::test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  for (const char* bad : {"../x", "a/b", "a\\b", "c:x", "x\n"}) {
    EXPECT_FALSE(SharedSetPath(bad, ".zb")) << bad;
    EXPECT_FALSE(LayoutSetPath(folder.Path(), bad, ".zb")) << bad;
  }
  const auto shared = SharedSetPath("K线", ".zb");
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->parent_path().filename(), "指标");
  EXPECT_EQ(shared->filename(), "K线.zb");
  // An empty layout folder yields no path, even for a valid name.
  EXPECT_FALSE(LayoutSetPath({}, "K线", ".zb"));
  EXPECT_EQ(*LayoutSetPath(folder.Path(), "K线", ".Visible"), folder.Path() / "K线.Visible");
}

}  // namespace
}  // namespace qerno::charts::test

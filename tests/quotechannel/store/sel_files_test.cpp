/*
 * Checks how quote table layouts are read from and written to .Sel files in the cfg folder under
 * the executable's folder. Helpers build two inputs: the raw bytes of an old, shorter list and a
 * filled layout in the current form. The tests put files into a temporary folder of their own,
 * call load, save or header replacement, and then compare the layout, the bytes on disk or the
 * absence of a file.
 */
#include "quotechannel/store/sel_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/app_paths.h"
#include "support/temp_folder.h"

namespace qerno::channel {
namespace {

// Copies the four bytes in the machine's own order, whatever the alignment of the offset. The
// string must already reach offset + 4, since nothing grows it here.
void PutInt(std::string& bytes, size_t offset, int32_t value) {
  std::memcpy(bytes.data() + offset, &value, 4);
}

// An old 40,332-byte list: column entries 1..41, rows 1000 + code, widths 500 + field.
std::string OldListBytes() {
  // The size is the sum of its parts: 41 columns, 10,001 rows and 41 widths at four bytes each
  // make 164 + 40,004 + 164 = 40,332.
  std::string bytes(kOldLayoutSize, '\0');
  for (size_t i = 0; i < kOldLayoutFieldCount; ++i) {
    PutInt(bytes, i * 4, static_cast<int32_t>(i + 1));
    PutInt(bytes, kOldLayoutWidthsOffset + i * 4, static_cast<int32_t>(500 + i));
  }
  for (size_t code = 0; code < kLayoutCodeCount; ++code) {
    PutInt(bytes, kOldLayoutRowsOffset + code * 4, static_cast<int32_t>(1000 + code));
  }
  return bytes;
}

TQuoteTableLayout SampleLayout() {
  TQuoteTableLayout layout{};
  for (int i = 0; i < kLayoutFieldCount; ++i) {
    layout.ColumnOfField[i] = i % 3 == 0 ? -1 : i;
    layout.ColumnWidth[i] = 90;
  }
  // The loop gave this field 73, as 73 % 3 is 1; it is set to -1 apart from the pattern.
  layout.ColumnOfField[73] = -1;
  layout.RowOfCode[0] = 1;
  layout.RowOfCode[10000] = 2;
  return layout;
}

class SelFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetExeFolder(folder_.Path()); }
  test::TempFolder folder_;
};

TEST_F(SelFilesTest, OldListIsWidenedToTheCurrentForm) {
  folder_.Write("cfg/old.Sel", OldListBytes());
  TQuoteTableLayout layout;
  ASSERT_TRUE(LoadSelFile("old.Sel", layout));
  for (int i = 0; i < kLayoutFieldCount; ++i) {
    const bool stored = i < static_cast<int>(kOldLayoutFieldCount);
    EXPECT_EQ(layout.ColumnOfField[i], stored ? i + 1 : 0) << i;
    EXPECT_EQ(layout.ColumnWidth[i], stored ? 500 + i : 0) << i;
  }
  EXPECT_EQ(layout.RowOfCode[0], 1000);
  EXPECT_EQ(layout.RowOfCode[10000], 11000);
  // Bytes 164..295 of the widened record are zero.
  const auto* raw = reinterpret_cast<const unsigned char*>(&layout);
  // At four bytes a field this is ColumnOfField[41] to [73], the entries an old list has no value
  // for.
  for (size_t b = 164; b < 296; ++b) ASSERT_EQ(raw[b], 0) << b;
}

TEST_F(SelFilesTest, FileSizesDecideTheForm) {
  TQuoteTableLayout sample = SampleLayout();
  std::string current(reinterpret_cast<const char*>(&sample), sizeof sample);
  struct Case {
    const char* name;
    std::string bytes;
    bool loads;
    int32_t firstRow;  // RowOfCode[0] expected
  };
  const Case cases[] = {
      {"current.Sel", current, true, 1},
      {"longer.Sel", current + std::string(104, '\x7F'), true, 1},
      {"between.Sel", OldListBytes() + std::string(100, '\x01'), true, 1000},
      {"short.Sel", OldListBytes().substr(0, kOldLayoutSize - 1), false, 0},
      {"empty.Sel", "", false, 0},
  };
  for (const Case& c : cases) {
    folder_.Write(std::string("cfg/") + c.name, c.bytes);
    TQuoteTableLayout layout;
    // A non-zero pattern first, so that the zeros expected after a refused file can only come from
    // LoadSelFile clearing the layout.
    std::memset(&layout, 0x55, sizeof layout);
    EXPECT_EQ(LoadSelFile(c.name, layout), c.loads) << c.name;
    EXPECT_EQ(layout.RowOfCode[0], c.firstRow) << c.name;
    if (!c.loads) {
      EXPECT_EQ(layout.ColumnWidth[73], 0) << c.name;
    }
  }
}

TEST_F(SelFilesTest, SaveThenLoadGivesTheSameLayout) {
  const TQuoteTableLayout sample = SampleLayout();
  ASSERT_TRUE(SaveSelFile("0.自选.Sel", sample));
  EXPECT_EQ(folder_.Read("cfg/0.自选.Sel").size(), kLayoutSize);
  TQuoteTableLayout loaded;
  ASSERT_TRUE(LoadSelFile("0.自选.Sel", loaded));
  EXPECT_EQ(std::memcmp(&loaded, &sample, sizeof sample), 0);
}

TEST_F(SelFilesTest, MissingListLeavesAZeroLayout) {
  TQuoteTableLayout layout = SampleLayout();
  // The layout starts filled, so a load that fails must also wipe what the caller had.
  EXPECT_FALSE(LoadSelFile("none.Sel", layout));
  const TQuoteTableLayout zero{};
  EXPECT_EQ(std::memcmp(&layout, &zero, sizeof zero), 0);
}

TEST_F(SelFilesTest, ListNamesNeverLeaveTheFolder) {
  const TQuoteTableLayout sample = SampleLayout();
  for (const char* name : {"../escape.Sel", "a/b.Sel", "a\\b.Sel", "..", "", "c:x.Sel"}) {
    EXPECT_FALSE(SaveSelFile(name, sample)) << name;
    EXPECT_FALSE(ReplaceSelHeader(sample.ColumnOfField, name)) << name;
    TQuoteTableLayout layout;
    EXPECT_FALSE(LoadSelFile(name, layout)) << name;
  }
  // Seen from cfg, "../escape.Sel" would land one level up, and "a/b.Sel" would need a folder
  // cfg/a; neither may appear.
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "escape.Sel"));
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "cfg" / "a"));
}

TEST_F(SelFilesTest, ReplaceSelHeaderRewritesAnOldListInTheCurrentForm) {
  folder_.Write("cfg/B.Metals.Sel", OldListBytes());
  int32_t header[kLayoutFieldCount];
  for (int i = 0; i < kLayoutFieldCount; ++i) header[i] = 100 + i;
  // The name comes without its extension. Rows and the 41 stored widths survive, while the column
  // entries come from the header, also those from 41 on that the old list lacked.
  ASSERT_TRUE(ReplaceSelHeader(header, "B.Metals"));

  EXPECT_EQ(folder_.Read("cfg/B.Metals.Sel").size(), kLayoutSize);
  TQuoteTableLayout layout;
  ASSERT_TRUE(LoadSelFile("B.Metals.Sel", layout));
  EXPECT_EQ(layout.ColumnOfField[0], 100);
  EXPECT_EQ(layout.ColumnOfField[73], 173);
  EXPECT_EQ(layout.RowOfCode[5], 1005);
  EXPECT_EQ(layout.ColumnWidth[40], 540);
  EXPECT_EQ(layout.ColumnWidth[41], 0);
}

TEST_F(SelFilesTest, ReplaceSelHeaderLeavesMissingAndShortListsAlone) {
  int32_t header[kLayoutFieldCount] = {};
  EXPECT_FALSE(ReplaceSelHeader(header, "none"));
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "cfg" / "none.Sel"));
  folder_.Write("cfg/tiny.Sel", "abc");
  // Three bytes are too few for either form, so the file is refused and keeps its content.
  EXPECT_FALSE(ReplaceSelHeader(header, "tiny"));
  EXPECT_EQ(folder_.Read("cfg/tiny.Sel"), "abc");
}

}  // namespace
}  // namespace qerno::channel

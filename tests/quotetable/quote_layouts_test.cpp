// Stored lists in their three sizes, the rows they show, and the writers.
#include "quotetable/quote_layouts.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/app_paths.h"
#include "support/temp_folder.h"

namespace qerno::quotetable {
namespace {

namespace fs = std::filesystem;

// Little-endian 32-bit values at the given int offsets.
std::string Record(size_t bytes, const std::map<size_t, int32_t>& values) {
  // The zero fill makes every int that is not named in the map read as 0. Indexes count ints, not
  // bytes: index 79 (74 + 5) lands at byte 316. Nothing checks the range, so index * 4 + 4 must
  // not exceed the size given.
  std::string out(bytes, '\0');
  for (const auto& [index, value] : values) std::memcpy(out.data() + index * 4, &value, 4);
  return out;
}

// The inverse of Record for one int. The copy avoids an unaligned read through a cast pointer; the
// index must lie inside the bytes, which is why several tests assert the size first.
int32_t At(const std::string& bytes, size_t index) {
  int32_t v = 0;
  std::memcpy(&v, bytes.data() + index * 4, 4);
  return v;
}

class QuoteLayoutsTest : public ::testing::Test {
 protected:
  // Each test gets its own program folder, so bare list names resolve to the cfg folder inside it
  // and no list survives into the next test.
  void SetUp() override { platform::SetExeFolder(folder_.Path()); }
  fs::path List(const std::string& name, const std::string& bytes) { return folder_.Write("cfg/" + name, bytes); }
  std::string Read(const std::string& name) { return folder_.Read("cfg/" + name); }
  qerno::test::TempFolder folder_;
};

// Offsets in ints: columns at 0, rows at 74 (current) or 41 (older forms).
constexpr size_t kRows = 74, kOldRows = 41, kWidths = 74 + 10001, kOldWidths = 41 + 10001,
                 kOldestWidths = 41 + 7001;

TEST_F(QuoteLayoutsTest, ReadsTheThreeFormsWithTheirOwnRowCounts) {
  struct Case {
    size_t size;
    size_t rowsAt, widthsAt;
  } cases[] = {{kCurrentLayoutSize, kRows, kWidths},
               {kOlderLayoutSize, kOldRows, kOldWidths},
               {kOldestLayoutSize, kOldRows, kOldestWidths}};
  for (const Case& c : cases) {
    // Slot 40 is the last column of the older forms, whose rows start at 41, so a reader with the
    // wrong column count would mix the two. The values differ per section to show which one a
    // misplaced read came from.
    List("x.Sel", Record(c.size, {{0, 1}, {40, 41}, {c.rowsAt + 5, 2}, {c.widthsAt, 88}, {c.widthsAt + 40, 77}}));
    const auto layout = LoadLayoutFile("x.Sel");
    ASSERT_TRUE(layout) << c.size;
    EXPECT_EQ(layout->ColumnOfField[40], 41) << c.size;
    EXPECT_EQ(layout->RowOfCode[5], 2) << c.size;
    EXPECT_EQ(layout->ColumnWidth[0], 88) << c.size;
    EXPECT_EQ(layout->ColumnWidth[40], 77) << c.size;
    // The oldest form's widths never turn into rows of codes 7001..7041.
    EXPECT_EQ(layout->RowOfCode[7001], 0) << c.size;
  }
  // 100 bytes match none of the three sizes; such a file gives an empty result, just as a missing
  // one does.
  List("short.Sel", std::string(100, '\1'));
  EXPECT_FALSE(LoadLayoutFile("short.Sel"));
  EXPECT_FALSE(LoadLayoutFile("missing.Sel"));
}

TEST_F(QuoteLayoutsTest, OnlyPlainNamesOrPathsInsideTheProgramFolderAreRead) {
  List("in.Sel", Record(kCurrentLayoutSize, {}));
  const fs::path outside = folder_.Path().parent_path() / "qerno_outside.Sel";
  // The last name begins with the program folder's own path yet climbs out through its two parent
  // steps, so comparing the start of the text would not be enough to refuse it.
  struct Case {
    std::string name;
    bool read;
  } cases[] = {{"in.Sel", true},
               {(folder_.Path() / "cfg" / "in.Sel").string(), true},
               {"..\\..\\etc\\passwd", false},
               {"../in.Sel", false},
               {outside.string(), false},
               {(folder_.Path() / "cfg" / ".." / ".." / "x.Sel").string(), false}};
  for (const Case& c : cases) EXPECT_EQ(LayoutReadPath(c.name).has_value(), c.read) << c.name;
  // Writers take plain names only.
  EXPECT_FALSE(LayoutWritePath((folder_.Path() / "cfg" / "in.Sel").string()));
  // Where the backslash separates folders, this name would climb from cfg into the program folder,
  // which is where the next check looks.
  EXPECT_FALSE(SaveLayoutFile("..\\evil.Sel", EmptyLayout()));
  EXPECT_FALSE(fs::exists(folder_.Path() / "evil.Sel"));
}

TEST_F(QuoteLayoutsTest, ListedCodesFollowStoredRowOrderWhateverTheRowValues) {
  TQuoteTableLayout layout = EmptyLayout();
  layout.RowOfCode[4] = 12;
  layout.RowOfCode[9] = 3;
  layout.RowOfCode[2] = 7;
  layout.RowOfCode[6] = INT32_MAX;  // from a corrupt file or the server's ranking
  layout.RowOfCode[7] = 7;          // shares row 7 with code 2: the higher code wins
  layout.RowOfCode[8] = 1;          // "新增加"
  layout.RowOfCode[1] = 2;          // "保留"
  layout.RowOfCode[30] = 5;         // not in the loaded code table
  // Stands in for the code table's names. The spaces around the second one show that names are
  // trimmed before they are compared.
  auto name = [](int32_t code) -> std::string {
    if (code == 8) return "新增加";
    if (code == 1) return " 保留 ";
    return "名" + std::to_string(code);
  };
  // With 20 codes loaded, rows 3, 7, 12 and INT32_MAX give codes 9, 7, 4 and 6. The row values
  // serve only for ordering, so gaps and huge numbers do no harm.
  const TListedCodes listed = ListedCodes(layout, 20, name);
  EXPECT_EQ(listed.codes, (std::vector<int32_t>{9, 7, 4, 6}));
  // Only the code past the table's end is kept here, with its row. Codes 1, 2 and 8, dropped for
  // their name or a shared row, are not reported.
  ASSERT_EQ(listed.hidden.size(), 1u);
  EXPECT_EQ(listed.hidden[0], (std::pair<int32_t, int32_t>{30, 5}));
}

TEST_F(QuoteLayoutsTest, StoringWidthsWidensAnOlderListAndKeepsItsRows) {
  List("old.Sel", Record(kOlderLayoutSize, {{0, 1}, {kOldRows + 3, 5}, {kOldWidths, 60}}));
  std::array<int32_t, kLayoutFieldCount> widths{};
  widths[0] = 120;
  // Widening moves code 3's row from int 44 to int 77, while the new width of 120 replaces the
  // stored 60.
  ASSERT_TRUE(StoreColumnWidthsFile("old.Sel", widths));
  const std::string bytes = Read("old.Sel");
  ASSERT_EQ(bytes.size(), kCurrentLayoutSize);
  EXPECT_EQ(At(bytes, 0), 1);
  EXPECT_EQ(At(bytes, kRows + 3), 5);
  EXPECT_EQ(At(bytes, kWidths), 120);
  EXPECT_FALSE(StoreColumnWidthsFile("missing.Sel", widths));
  EXPECT_FALSE(fs::exists(folder_.Path() / "cfg" / "missing.Sel"));
}

TEST_F(QuoteLayoutsTest, TheOwnListGrowsByOneRowAfterTheLargest) {
  // A folder without the own list: the first code makes it, a new block holding the code.
  EXPECT_EQ(AddToOwnListFile(3), TOwnListResult::kCreated);
  const auto made = LoadLayoutFile(kOwnListFile);
  ASSERT_TRUE(made.has_value());
  channel::TQuoteTableLayout expected = NewBlockLayout();
  expected.RowOfCode[3] = 1;
  // Compares the whole block, so a stray change to any column, row or width would show.
  EXPECT_EQ(std::memcmp(&*made, &expected, sizeof expected), 0);
  EXPECT_EQ(made->ColumnWidth[0], 90);

  // The oldest form: checked after widening, and written in the current form.
  List(kOwnListFile, Record(kOldestLayoutSize, {{kOldRows + 2, 4}, {kOldRows + 5, 9}}));
  // Code 8000 does not fit the oldest form's 7001 rows and is accepted only because the range is
  // checked against the widened layout. Its row is the largest plus one: 9 + 1 = 10.
  EXPECT_EQ(AddToOwnListFile(8000), TOwnListResult::kAdded);
  std::string bytes = Read(kOwnListFile);
  ASSERT_EQ(bytes.size(), kCurrentLayoutSize);
  EXPECT_EQ(At(bytes, kRows + 8000), 10);
  EXPECT_EQ(At(bytes, kRows + 5), 9);

  // A listed code leaves the file byte for byte.
  EXPECT_EQ(AddToOwnListFile(5), TOwnListResult::kAlreadyListed);
  EXPECT_EQ(Read(kOwnListFile), bytes);

  // No row after the largest: the rows are renumbered in order first.
  List(kOwnListFile, Record(kCurrentLayoutSize, {{kRows + 1, INT32_MAX}, {kRows + 2, 50}}));
  // INT32_MAX + 1 would overflow. Renumbering keeps the order, so code 2 (row 50) becomes 1, code
  // 1 becomes 2 and the new code takes 3.
  EXPECT_EQ(AddToOwnListFile(3), TOwnListResult::kAdded);
  bytes = Read(kOwnListFile);
  EXPECT_EQ(At(bytes, kRows + 2), 1);
  EXPECT_EQ(At(bytes, kRows + 1), 2);
  EXPECT_EQ(At(bytes, kRows + 3), 3);

  // Valid codes run from 0 to 10000; -1 and 10001 lie just outside.
  for (const int32_t bad : {-1, 10001, 65535}) EXPECT_EQ(AddToOwnListFile(bad), TOwnListResult::kBadCode);
  List(kOwnListFile, std::string(1000, '\0'));
  EXPECT_EQ(AddToOwnListFile(3), TOwnListResult::kBadFile);
  // A file of unknown size is refused and left as it was, not replaced by a new list.
  EXPECT_EQ(Read(kOwnListFile).size(), 1000u);
}

TEST_F(QuoteLayoutsTest, RemovingNeedsTheCurrentFormAndACodeInRange) {
  List("a.Sel", Record(kCurrentLayoutSize, {{kRows + 4, 2}}));
  // The result carries the layout after the removal, and the file is checked separately because
  // both must agree.
  const TRemoveResult removed = RemoveFromListFile("a.Sel", 4);
  ASSERT_EQ(removed.Outcome, TRemoveOutcome::kRemoved);
  EXPECT_EQ(removed.Layout.RowOfCode[4], 0);
  EXPECT_EQ(At(Read("a.Sel"), kRows + 4), 0);
  // The older forms cannot be read whole as the current one: a read error, file unchanged.
  List("b.Sel", Record(kOlderLayoutSize, {{kOldRows + 4, 2}}));
  EXPECT_EQ(RemoveFromListFile("b.Sel", 4).Outcome, TRemoveOutcome::kReadError);
  EXPECT_EQ(Read("b.Sel").size(), kOlderLayoutSize);
  List("c.Sel", Record(kOldestLayoutSize, {}));
  EXPECT_EQ(RemoveFromListFile("c.Sel", 4).Outcome, TRemoveOutcome::kReadError);
  EXPECT_EQ(RemoveFromListFile("missing.Sel", 4).Outcome, TRemoveOutcome::kNoFile);
  // The file exists in the current form, so only the code can be the cause here.
  EXPECT_EQ(RemoveFromListFile("a.Sel", 10001).Outcome, TRemoveOutcome::kBadCode);
}

TEST_F(QuoteLayoutsTest, OneWidthForAllListsSkipsTheRankingFoldersShortFilesAndOtherNames) {
  List("1.甲.Sel", Record(kOlderLayoutSize, {{kOldRows + 2, 1}}));
  List(kRankingListFile, Record(kCurrentLayoutSize, {}));
  List("short.Sel", std::string(100, '\0'));
  List("x.Selected", Record(kCurrentLayoutSize, {}));
  List("z.Sel", Record(kCurrentLayoutSize, {}));
  // A folder whose name ends like a list's must be passed over without stopping the run.
  fs::create_directories(folder_.Path() / "cfg" / "folder.Sel");
  // The count covers the lists rewritten: the older one and z.Sel.
  EXPECT_EQ(SetWidthInAllListFiles(70), 2);
  std::string bytes = Read("1.甲.Sel");
  ASSERT_EQ(bytes.size(), kCurrentLayoutSize);
  EXPECT_EQ(At(bytes, kRows + 2), 1);
  // Width 73 is the last of the current form's 74. The older form held only 41, so this shows the
  // list was widened before the width was set.
  EXPECT_EQ(At(bytes, kWidths + 73), 70);
  EXPECT_EQ(At(Read("z.Sel"), kWidths), 70);
  EXPECT_EQ(At(Read(kRankingListFile), kWidths), 0);
  EXPECT_EQ(At(Read("x.Selected"), kWidths), 0);
  EXPECT_EQ(Read("short.Sel").size(), 100u);
}

}  // namespace
}  // namespace qerno::quotetable

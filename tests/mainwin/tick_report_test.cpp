#include "mainwin/dialogs/tick_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mainwin/main_helpers.h"
#include "mainwin/pages/page_layout_store.h"
#include "mainwin/pages/page_model.h"
#include "mainwin/pages/page_save.h"
#include "platform/app_paths.h"
#include "platform/date_time.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/kline_records.h"
#include "quotechannel/store/quote_fields.h"
#include "quotechannel/store/quote_records.h"
#include "support/pipe_reader.h"
#include "support/temp_folder.h"

namespace qerno::mainwin {
namespace {

using channel::TMinuteRecord;

// A tick at 09:00 plus `second` seconds of 2008-10-29.
int32_t Key(int second) {
  platform::TDateTime t{};
  platform::TryEncodeDate(2008, 10, 29, t);
  return static_cast<int32_t>(platform::DateTimeToDos(t + (9 * 3600 + second) / 86400.0));
}

std::string Tick(int second, int32_t volume, int32_t oi, int32_t price, int16_t average = 0, int16_t a = 0,
                 int16_t b = 0) {
  TMinuteRecord r{};
  r.TickTime = Key(second);
  r.TotalVolume = volume;
  r.TickOpenInterest = oi;
  r.TickPrice = price;
  std::memcpy(r.Unused, &average, 2);
  r.TickDirA = a;
  r.TickDirB = b;
  return std::string(reinterpret_cast<const char*>(&r), sizeof(r));
}

TEST(TickReportTest, LotsOpenedAndClosedFollowVolumeAndOpenInterest) {
  struct Case {
    const char* what;
    int32_t prevVolume, prevOi, volume, oi;
    int64_t v, d, opened, closed;
  };
  const Case cases[] = {
      {"closing trade", 90, 1004, 100, 1000, 10, -4, 3, 7},
      {"change larger than the volume", 90, 1000, 92, 1006, 2, 0, 1, 1},
      {"odd volume truncates", 90, 1000, 93, 1000, 3, 0, 1, 1},
      {"falling volume truncates toward zero", 93, 1000, 90, 1000, -3, 0, -1, -1},
      // Hostile values: the differences and sums leave the 32-bit range.
      {"volume from the bottom to the top of the range", INT_MIN, 0, INT_MAX, 0, 4294967295LL, 0, 2147483647LL,
       2147483647LL},
      {"open interest jumps across the range", INT_MIN, INT_MAX, INT_MAX, INT_MIN, 4294967295LL, -4294967295LL,
       0, 4294967295LL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = Tick(0, c.prevVolume, c.prevOi, 500) + Tick(3, c.volume, c.oi, 501);
    const auto rows = BuildTickReport(file, Key(0), Key(3), "铜0812");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].volume, c.v);
    EXPECT_EQ(rows[0].oiChange, c.d);
    EXPECT_EQ(rows[0].opened, c.opened);
    EXPECT_EQ(rows[0].closed, c.closed);
  }
}

TEST(TickReportTest, ARowCarriesPricesTimeAndNature) {
  const std::string file = Tick(0, 90, 1004, 500) + Tick(4, 100, 1000, 510, -3, -2, 1);
  const auto rows = BuildTickReport(file, Key(0), Key(4), "铜0812");
  ASSERT_EQ(rows.size(), 1u);
  const TTickReportRow& r = rows[0];
  EXPECT_EQ(r.name, "铜0812");
  EXPECT_EQ(r.price, 510);
  EXPECT_EQ(r.average, 507);
  EXPECT_EQ(r.bid, 508);
  EXPECT_EQ(r.ask, 511);
  EXPECT_EQ(r.openInterest, 1000);
  EXPECT_EQ(r.nature, channel::TickNatureCaption(3, -4));
  EXPECT_NE(r.time.find("9:00:04"), std::string::npos) << r.time;
  EXPECT_EQ(r.Cells().size(), kTickReportColumns.size() - 1);
}

TEST(TickReportTest, ListsOnlyWholeNewTicksAfterTheBase) {
  // A repeated tick and one without a price are left out and don't become the base.
  std::string file = Tick(0, 10, 100, 500) + Tick(0, 10, 100, 500) + Tick(2, 12, 100, 0) + Tick(4, 15, 101, 502);
  auto rows = BuildTickReport(file, Key(0), Key(4), "x");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].volume, 5);

  // A span of one record lists nothing; so do an empty file and a part of one record.
  EXPECT_TRUE(BuildTickReport(Tick(0, 10, 100, 500), Key(0), Key(9), "x").empty());
  EXPECT_TRUE(BuildTickReport("", Key(0), Key(9), "x").empty());
  EXPECT_TRUE(BuildTickReport(Tick(0, 10, 100, 500).substr(0, 21), Key(0), Key(9), "x").empty());

  // A live writer's half-written last record is not listed with stale bytes.
  file = Tick(0, 10, 100, 500) + Tick(2, 12, 100, 501) + Tick(4, 15, 101, 502).substr(0, 13);
  rows = BuildTickReport(file, Key(0), Key(9), "x");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].price, 501);

  // A start key past the end starts at the last whole record, never inside one.
  file = Tick(0, 10, 100, 500) + Tick(2, 12, 100, 501) + std::string(7, '\x7f');
  EXPECT_TRUE(BuildTickReport(file, Key(50), Key(60), "x").empty());
}

class TickReportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    channel::ResetSessionGlobals();
    channel::CurrentSiteName = "site";
    channel::CodeCount = 3;
    std::memcpy(channel::CodeTable[2].Code, "cu0812", 6);
    const std::string name = platform::Utf8ToGbk("铜0812");
    std::memcpy(channel::CodeTable[2].Name, name.data(), name.size());
  }
  void TearDown() override {
    channel::CodeTable[2] = {};
    channel::CodeCount = 0;
  }
  test::TempFolder folder_;
};

TEST_F(TickReportFileTest, ReadsTheInstrumentsTickFileAndRefusesIndexesOutsideTheTable) {
  folder_.Write("site/Tick/cu0812.ncc", Tick(0, 10, 100, 500) + Tick(2, 12, 100, 501));
  const auto rows = TickReportForCode(2, Key(0), Key(9));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "铜0812");
  for (int32_t code : {-1, 3, 10001}) EXPECT_TRUE(TickReportForCode(code, Key(0), Key(9)).empty()) << code;
  channel::CodeTable[2].Code[0] = '\0';
  EXPECT_TRUE(TickReportForCode(2, Key(0), Key(9)).empty());  // no file name
}

// The tick file is read within the store's bound, and only a plain file: a pipe in its
// place held the dialog for ever.
TEST_F(TickReportFileTest, APipeInPlaceOfTheTickFileIsNoReport) {
  std::filesystem::create_directories(folder_.Path() / "site" / "Tick");
  const std::filesystem::path pipe = folder_.Path() / "site" / "Tick" / "cu0812.ncc";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::vector<TTickReportRow> rows{TTickReportRow{}};
  EXPECT_TRUE(test::ReturnsWithoutAWriter(pipe, [&] { rows = TickReportForCode(2, Key(0), Key(9)); }));
  EXPECT_TRUE(rows.empty());
}

TEST(ServerTextTest, AsksWithTheKeyAndFallsBackWhenNothingCame) {
  std::string asked;
  EXPECT_EQ(ServerTextFor("开户", [&](const std::string& r) { asked = r; return std::string("{\\rtf1 x}"); }),
            "{\\rtf1 x}");
  EXPECT_EQ(asked, "158|开户");
  EXPECT_EQ(ServerTextFor("k", [](const std::string&) { return std::string(); }), kNoServerText);
  EXPECT_EQ(ServerTextFor("k", nullptr), kNoServerText);
}

// The boards of a page go, and with them each panel that then holds nothing else, the
// page itself never (the K线 page's column holds only its board; 当日走势's holds the tick
// list too); showing brings back exactly what went, the splitter beside a column placed
// again.
TEST(DetailBoardsTest, HidesTheBoardsWithThePanelsLeftEmptyAndShowsBackWhatItHid) {
  TPageSystem pages;
  TMyPanel& page = pages.AddPage("K线");
  // page > outer > [chart, splitter, column > holder > board]; a second branch too.
  auto outer = std::make_unique<TLayoutPanel>(pages);
  TMyPanel& o = page.Add(std::move(outer));
  auto chart = std::make_unique<TLayoutModule>(kKindEasyGraph);
  o.Add(std::move(chart));
  auto splitter = std::make_unique<TLayoutModule>(kKindSplitter);
  splitter->Layout.Left = 11;
  TLayoutModule& s = o.Add(std::move(splitter));
  auto column = std::make_unique<TLayoutPanel>(pages);
  column->Layout.Left = 600;
  TMyPanel& c = o.Add(std::move(column));
  TMyPanel& holder = c.AddPanel();
  TPageModule& board = holder.AddPlaceholder(kKindLabelGraph);
  TMyPanel& other = page.AddPanel();
  TMyPanel& otherHolder = other.AddPanel();
  TPageModule& otherBoard = otherHolder.AddPlaceholder(kKindLabelGraph);
  TPageModule& ticks = otherHolder.AddPlaceholder(kKindAcceptList);
  // A board the layout hides stays hidden through both.
  TMyPanel& hidden = page.AddPanel();
  TPageModule& hiddenBoard = hidden.AddPlaceholder(kKindLabelGraph);
  hiddenBoard.Visible = false;
  // A page holding only a board, not shown now: its board goes, the page stays a page.
  TMyPanel& bare = pages.AddPage("报价牌");
  TPageModule& bareBoard = bare.AddPlaceholder(kKindLabelGraph);
  pages.ShowPage("K线");

  ShowDetailBoards(&pages.Form(), false);
  for (TPageModule* gone : {&board, &static_cast<TPageModule&>(holder), &static_cast<TPageModule&>(c), &otherBoard,
                            &bareBoard}) {
    EXPECT_FALSE(gone->Visible);
  }
  for (TPageModule* stays : {&static_cast<TPageModule&>(o), &ticks, &static_cast<TPageModule&>(otherHolder),
                             &static_cast<TPageModule&>(other), &static_cast<TPageModule&>(page)}) {
    EXPECT_TRUE(stays->Visible);
  }
  EXPECT_FALSE(bare.Visible);  // the page switch's, as before
  EXPECT_EQ(s.Layout.Left, 11);
  // A page saved meanwhile keeps its boards: the switch hides them, the layout does not.
  const std::optional<TLayoutNode> saved = BuildLayoutTree(page, 800, 600, true, nullptr);
  ASSERT_TRUE(saved);
  std::function<int(const TLayoutNode&)> hiddenNodes = [&](const TLayoutNode& node) {
    int count = node.Values.ReadBool("Visible", true) ? 0 : 1;
    for (const TLayoutNode& child : node.Children) count += hiddenNodes(child);
    return count;
  };
  EXPECT_EQ(hiddenNodes(*saved), 1);  // the board the layout hides itself

  ShowDetailBoards(&pages.Form(), true);
  for (TPageModule* back : {&board, &static_cast<TPageModule&>(holder), &static_cast<TPageModule&>(c), &otherBoard,
                            &bareBoard}) {
    EXPECT_TRUE(back->Visible);
  }
  EXPECT_FALSE(hiddenBoard.Visible);
  EXPECT_TRUE(hidden.Visible);
  EXPECT_FALSE(bare.Visible);
  EXPECT_EQ(s.Layout.Left, 597);

  ShowDetailBoards(nullptr, true);  // nothing to do
}

}  // namespace
}  // namespace qerno::mainwin

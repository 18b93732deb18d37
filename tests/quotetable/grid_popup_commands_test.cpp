// The quote table's commands of the main window's pop-up menus, without a display: the own
// list's checks, the list reports and their requests, the history date and the
// large-trade filter.
#include "quotetable/grid_popup_commands.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/request_state.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotetable/prices_grid.h"
#include "support/temp_folder.h"

namespace qerno::quotetable {
namespace {

// Gives each test the same process-wide state: a temporary program folder, empty request queue and
// builder state, and four listed instruments. Their names are the cases of the own list check: a
// plain name, 保留 with spaces around it, 新增加 and an empty one. Tests that expect requests choose
// the current instrument themselves.
class GridPopupCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    channel::ResetRequestQueue();
    channel::ResetRequestState();
    channel::ResetBuilderState();
    channel::CodeCount = 4;
    const char* names[] = {"沪铜2501", "  保留 ", "新增加", ""};
    for (int32_t c = 0; c < 4; ++c) {
      // The literals here are UTF-8 while the code table holds GBK, so each name is converted
      // before it is stored.
      platform::StoreFixedField(channel::CodeTable[static_cast<size_t>(c)].Name, sizeof channel::CodeTable[0].Name,
                                platform::Utf8ToGbk(names[c]));
    }
  }
  // The tables and flags are globals that outlive the fixture, so they are cleared here or the
  // next test in the process would see these instruments.
  void TearDown() override {
    for (auto& entry : channel::CodeTable) entry = {};
    channel::CodeCount = 0;
    channel::UdpChannelOpen = false;
    channel::ResetRequestQueue();
    channel::ResetRequestState();
    channel::ResetBuilderState();
  }
  // A report table of the mode with its heading row and the rows' cells, column by column.
  static void Fill(TPricesGrid& grid, int32_t mode, int32_t cols, const std::vector<std::vector<std::string>>& rows) {
    grid.Mode = mode;
    grid.SetColCount(cols);
    grid.SetRowCount(static_cast<int32_t>(rows.size()) + 1);
    for (int32_t c = 0; c < cols; ++c) grid.SetCells(c, 0, "title" + std::to_string(c));
    for (size_t r = 0; r < rows.size(); ++r) {
      // Row 0 is the heading, so data row r goes to grid row r + 1.
      for (size_t c = 0; c < rows[r].size(); ++c) grid.SetCells(static_cast<int32_t>(c), static_cast<int32_t>(r) + 1, rows[r][c]);
    }
  }

  qerno::test::TempFolder folder_;
};

TEST_F(GridPopupCommandsTest, TheOwnListTakesOnlyListedInstrumentsWithARealName) {
  struct Case {
    int32_t code;
    bool allowed;
  };
  // Code 1 is refused although its name has spaces around 保留, so the name is compared trimmed.
  // Code 4 equals CodeCount and is the first one past the list; -1 and 100000 must be turned down
  // as well.
  for (const Case& c : {Case{0, true}, Case{1, false}, Case{2, false}, Case{3, false}, Case{-1, false}, Case{4, false},
                        Case{100000, false}}) {
    EXPECT_EQ(OwnListCodeAllowed(c.code), c.allowed) << c.code;
  }
  struct FileCase {
    const char* file;
    bool enabled;
  };
  // The folder part does not count: 0.自选.Sel is refused with or without cfg in front, and a path
  // that ends in the backslash is treated like an empty name.
  for (const FileCase& c : {FileCase{"", false}, FileCase{"0.自选.Sel", false}, FileCase{"cfg\\0.自选.Sel", false},
                            FileCase{"Config.dat", true}, FileCase{"1.有色.Sel", true}, FileCase{"cfg\\", false}}) {
    EXPECT_EQ(OwnListItemEnabled(c.file), c.enabled) << c.file;
  }
}

TEST_F(GridPopupCommandsTest, TheHistoryDateIsEightDigitsOfARealDay) {
  struct Case {
    const char* text;
    std::optional<int32_t> date;
  };
  // 2024 is a leap year and 2023 is not, which decides the two 29 February cases. Month 13, day 0
  // and year 0 fail as dates. The texts with a space, a plus sign or dashes are eight characters
  // long, so a check of the length alone would let them through.
  for (const Case& c : {Case{"20240105", 20240105}, Case{"20240229", 20240229}, Case{"20230229", std::nullopt},
                        Case{"20231340", std::nullopt}, Case{"20231100", std::nullopt}, Case{"00000101", std::nullopt},
                        Case{"2024015", std::nullopt}, Case{"202401050", std::nullopt}, Case{" 2024010", std::nullopt},
                        Case{"2024-1-5", std::nullopt}, Case{"+2024010", std::nullopt}, Case{"", std::nullopt}}) {
    EXPECT_EQ(ParseHistoryDate(c.text), c.date) << c.text;
  }
}

TEST_F(GridPopupCommandsTest, TheFilterMinimumIsAWholeNumberOfZeroOrMore) {
  struct Case {
    const char* text;
    std::optional<int64_t> minimum;
  };
  // Spaces around the number and a plus sign are accepted. The largest 64-bit value still passes,
  // and one more is refused instead of wrapping. The whole text must be a number, so 12abc does
  // not count as 12.
  for (const Case& c : {Case{"0", 0}, Case{" 15 ", 15}, Case{"+7", 7}, Case{"9223372036854775807", std::numeric_limits<int64_t>::max()},
                        Case{"9223372036854775808", std::nullopt}, Case{"99999999999999999999", std::nullopt},
                        Case{"-1", std::nullopt}, Case{"abc", std::nullopt}, Case{"", std::nullopt}, Case{"  ", std::nullopt},
                        Case{"1e3", std::nullopt}, Case{"12abc", std::nullopt}, Case{"3.5", std::nullopt}}) {
    EXPECT_EQ(ParseTradeMinimum(c.text), c.minimum) << c.text;
  }
  EXPECT_EQ(VolumeOfCell(" 120 "), 120);
  // Text that is no number gives -1, which lies below every minimum the user can enter, so such
  // rows drop out of the filter without a special case.
  EXPECT_EQ(VolumeOfCell("-"), -1);
  EXPECT_EQ(VolumeOfCell(""), -1);
  EXPECT_EQ(VolumeOfCell("-3"), -3);
}

TEST_F(GridPopupCommandsTest, TheFilterKeepsTheRowsAtOrAboveTheMinimumInTheirOrder) {
  TPricesGrid grid;
  const std::vector<std::vector<std::string>> rows = {
      {"a", "09:01", "1", "2", "3", "4", " 10 ", "7", "8"},
      {"b", "09:02", "1", "2", "3", "4", "abc", "7", "8"},
      {"c", "09:03", "1", "2", "3", "4", "0", "7", "8"},
      {"d", "09:04", "1", "2", "3", "4", "", "7", "8"},
      {"e", "09:05", "1", "2", "3", "4", "25", "7", "8"},
  };
  struct Case {
    int64_t minimum;
    std::vector<std::string> kept;
  };
  // With nine columns in mode 0 the volume is column 6. Minimum 0 keeps c, whose volume is 0, but
  // drops b and d, whose cells hold no number. Minimum 10 still keeps a, since the bound itself is
  // included, and 11 does not.
  for (const Case& c : {Case{0, {"a", "c", "e"}}, Case{10, {"a", "e"}}, Case{11, {"e"}}, Case{26, {}}}) {
    SCOPED_TRACE(c.minimum);
    // The filter removes rows from the grid itself, so each case has to fill it again.
    Fill(grid, 0, 9, rows);
    // The result counts the kept trades without the heading, which is why RowCount is one more.
    ASSERT_EQ(FilterLargeTrades(grid, c.minimum), static_cast<int32_t>(c.kept.size()));
    ASSERT_EQ(grid.RowCount(), static_cast<int32_t>(c.kept.size()) + 1);
    EXPECT_EQ(grid.Cells(0, 0), "title0");
    for (size_t i = 0; i < c.kept.size(); ++i) {
      const int32_t row = static_cast<int32_t>(i) + 1;
      EXPECT_EQ(grid.Cells(0, row), c.kept[i]);
      // The whole row moved, its last column too.
      EXPECT_EQ(grid.Cells(8, row), "8");
    }
  }
}

TEST_F(GridPopupCommandsTest, TheFilterReadsTheTickVolumeColumnAndNoCellBeyondTheTable) {
  TPricesGrid grid;
  // A tick list of four columns: the volume is column 3, columns up to 11 are not there.
  Fill(grid, 2, 4, {{"a", "t1", "100", "5"}, {"b", "t2", "101", "50"}, {"c", "t3", "102", "x"}});
  // The volumes are 5, 50 and x, so a minimum of 6 leaves only b.
  ASSERT_EQ(FilterLargeTrades(grid, 6), 1);
  EXPECT_EQ(grid.ColCount(), 4);
  EXPECT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(grid.Cells(0, 1), "b");
  EXPECT_EQ(grid.Cells(3, 1), "50");

  // A table too narrow to have a volume column keeps nothing.
  Fill(grid, 3, 2, {{"a", "t1"}});
  // Zero means a trade list with nothing left, and only the heading row remains.
  EXPECT_EQ(FilterLargeTrades(grid, 0), 0);
  EXPECT_EQ(grid.RowCount(), 1);

  // The quote list and the empty modes are no trade lists.
  Fill(grid, kQuoteListMode, 9, {{"a", "", "", "", "", "", "5"}});
  // No value, unlike zero, means the filter does not apply. The row stays, although its column 6
  // holds 5 and would pass a minimum of 0.
  EXPECT_EQ(FilterLargeTrades(grid, 0), std::nullopt);
  EXPECT_EQ(grid.RowCount(), 2);
}

TEST_F(GridPopupCommandsTest, TheDayReportQueuesAtOnceTheMinuteReportsGoThroughTheKLineHistory) {
  channel::UdpChannelOpen = true;
  channel::CurrentCodeIndex = 0;
  TPricesGrid grid;
  // A day left over from a history view, which the report must set back to 0.
  grid.DayDate = 20240105;
  ShowListReport(grid, kReportDayBars, 0);
  EXPECT_EQ(grid.Mode, 0);
  EXPECT_EQ(grid.DayDate, 0);
  EXPECT_EQ(channel::CurrentPeriodKind, 0);
  EXPECT_EQ(channel::CurrentPeriodLength, 0);
  ASSERT_EQ(channel::PendingRequests.size(), 1u);
  const channel::TTcpRequest& day = channel::PendingRequests[0].Request;
  EXPECT_EQ(day.Type, channel::ccDayBars);
  EXPECT_EQ(day.Code, 0);
  EXPECT_EQ(day.SubArg, 0);
  EXPECT_EQ(day.RangeStart, 0);
  EXPECT_EQ(day.RangeEnd, 0);

  channel::ResetRequestQueue();
  ShowListReport(grid, kReportMinuteBars, 6);
  EXPECT_EQ(grid.Mode, 1);
  EXPECT_EQ(grid.UserPeriod, 6);
  // The period of 6 stays in the grid's UserPeriod; what the request carries in SubArg is the
  // kind, 4.
  EXPECT_EQ(channel::CurrentPeriodKind, 4);
  ASSERT_EQ(channel::PendingRequests.size(), 1u);
  const channel::TTcpRequest& minutes = channel::PendingRequests[0].Request;
  EXPECT_EQ(minutes.Type, channel::ccMinuteKLines);
  EXPECT_EQ(minutes.SubArg, 4);
  EXPECT_EQ(minutes.Account, 1);
  // The minute request is given an end to its range, where the day report above leaves both ends
  // 0.
  EXPECT_NE(minutes.RangeEnd, 0);

  struct Case {
    int tag;
    int16_t type;
  };
  for (const Case& c : {Case{kReportTrades, channel::ccTradeData}, Case{kReportMinuteTrades, channel::ccMinuteTradeData}}) {
    channel::ResetRequestQueue();
    // Set again for each case, since the call before has already cleared it and the check for 0
    // would prove nothing.
    grid.DayDate = 20240105;
    ShowListReport(grid, c.tag, 1);
    EXPECT_EQ(grid.Mode, c.tag);
    EXPECT_EQ(grid.DayDate, 0);
    ASSERT_EQ(channel::PendingRequests.size(), 1u);
    EXPECT_EQ(channel::PendingRequests[0].Request.Type, c.type);
    EXPECT_EQ(channel::PendingRequests[0].Request.SubArg, 0);
    EXPECT_EQ(channel::PendingRequests[0].Request.RangeEnd, 0);
  }

  // Without a listed instrument the table switches but asks for nothing.
  channel::ResetRequestQueue();
  // The mode changes before or without regard to the instrument, so after both calls the grid is
  // in the mode of the last one while the queue is still empty.
  channel::CurrentCodeIndex = -1;
  ShowListReport(grid, kReportDayBars, 0);
  ShowListReport(grid, kReportTrades, 1);
  EXPECT_TRUE(channel::PendingRequests.empty());
  EXPECT_EQ(grid.Mode, kReportTrades);
}

TEST_F(GridPopupCommandsTest, OneDaysHistoryAsksForThatDayAndShowsIt) {
  channel::CurrentCodeIndex = 0;
  TPricesGrid grid;
  // The flag picks both the table mode and the request type: 2 with ccTradeData, 3 with
  // ccMinuteTradeData.
  for (const bool minuteTrades : {false, true}) {
    channel::ResetRequestQueue();
    ShowHistoryDay(grid, minuteTrades, 20240105);
    EXPECT_EQ(grid.Mode, minuteTrades ? 3 : 2);
    EXPECT_EQ(grid.DayDate, 20240105);
    ASSERT_EQ(channel::PendingRequests.size(), 1u);
    const channel::TTcpRequest& r = channel::PendingRequests[0].Request;
    EXPECT_EQ(r.Type, minuteTrades ? channel::ccMinuteTradeData : channel::ccTradeData);
    // The day travels in SubArg as the plain number 20240105 and the range stays 0. In the list
    // reports for the same two types SubArg is 0, so this field alone tells one day's history from
    // them.
    EXPECT_EQ(r.SubArg, 20240105);
    EXPECT_EQ(r.RangeStart, 0);
    EXPECT_EQ(r.RangeEnd, 0);
  }
}

TEST_F(GridPopupCommandsTest, TheWebPageExportEscapesTheCellTexts) {
  TPricesGrid grid;
  Fill(grid, 0, 2, {{"<script>alert(1)</script>", "A&B \"q\""}});
  const std::string page = GridExportHtml(grid);
  EXPECT_NE(page.find("charset=\"utf-8\""), std::string::npos);
  EXPECT_NE(page.find(kHtmlExportCaption), std::string::npos);
  // Both checks are needed: the raw tag must be gone, and its text must still be there in escaped
  // form.
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  // The ampersand has to be escaped before the quotes or in the same pass; done afterwards, it
  // would turn &quot; into &amp;quot;.
  EXPECT_NE(page.find("A&amp;B &quot;q&quot;"), std::string::npos);
  // The separator follows the last column too, so two headings of six characters give 2 * 7 = 14.
  EXPECT_EQ(GridExportText(grid, '|').substr(0, 14), "title0|title1|");
}

}  // namespace
}  // namespace qerno::quotetable

// The quote list: building from a stored list, live cells with their flash, header sort,
// subscription of the rows on screen, zoom steps, page commands and clicks.
#include "quotetable/prices_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <map>
#include <random>

#include "platform/app_paths.h"
#include "platform/date_time.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/quote_fields.h"
#include "quotechannel/store/quote_files.h"
#include "quotechannel/store/trading_day.h"
#include "quotechannel/store/volume_day.h"
#include "quotetable/prices_grid_target.h"
#include "support/temp_folder.h"

namespace qerno::quotetable {
namespace {

class TRecordingHost : public TPricesGridHost {
 public:
  bool LoggedIn() const override { return true; }
  void SendMainCommand(int command, int64_t lParam) override { commands.emplace_back(command, lParam); }
  void Subscribe(int32_t code) override { subscribed.push_back(code); }
  void ResetSubscription() override { subscribed.clear(); }
  void SendSubscription() override { ++sends; }
  bool OrderClickActive() const override { return orderClick; }
  void SetCurrentCode(int32_t code) override { currentCode = code; }
  void MessageBox(const std::string& text, const std::string& caption) override { messages.push_back(caption + ":" + text); }
  std::vector<std::string> messages;
  std::vector<std::pair<int, int64_t>> commands;
  std::vector<int32_t> subscribed;
  int sends = 0;
  bool orderClick = false;
  int32_t currentCode = -2;
};

void SetCode(int32_t code, const std::string& name, int32_t last, int32_t prevSettle) {
  auto& entry = channel::CodeTable[static_cast<size_t>(code)];
  entry = {};
  const std::string gbk = platform::Utf8ToGbk(name);
  std::memcpy(entry.Name, gbk.data(), std::min(gbk.size(), sizeof entry.Name));
  std::memcpy(entry.Code, "cu0000", 6);
  entry.Decimals = 0;
  auto& q = channel::QuoteTable[static_cast<size_t>(code)];
  q = {};
  q.CodeIndex = static_cast<uint16_t>(code);
  q.Last = last;
  q.PrevSettle = prevSettle;
  q.Volume = 100;
}

class PricesGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    channel::ResetTitles();
    channel::CodeCount = 200;
    for (int32_t code = 0; code < 200; ++code) SetCode(code, "品种" + std::to_string(code), 1000 + code, 1000);
  }
  void TearDown() override {
    for (int32_t code = 0; code < 200; ++code) {
      channel::CodeTable[static_cast<size_t>(code)] = {};
      channel::QuoteTable[static_cast<size_t>(code)] = {};
    }
    channel::CodeCount = 0;
  }

  // A list: field -> stored column, code -> stored row.
  void WriteList(const std::map<int, int32_t>& columns, const std::map<int, int32_t>& rows,
                 const std::string& name = "Config.dat") {
    TQuoteTableLayout layout = EmptyLayout();
    for (const auto& [f, c] : columns) layout.ColumnOfField[f] = c;
    for (const auto& [code, r] : rows) layout.RowOfCode[code] = r;
    ASSERT_TRUE(SaveLayoutFile(name, layout));
  }
  static std::map<int, int32_t> Rows(int32_t count) {
    std::map<int, int32_t> rows;
    for (int32_t i = 0; i < count; ++i) rows[i] = i + 1;
    return rows;
  }
  const std::map<int, int32_t> kColumns = {{0, 1}, {20, 2}, {26, 3}, {27, 4}, {17, 5}, {36, 6}, {5, 7}, {6, 8}};

  std::unique_ptr<TPricesGrid> Open(int width = 800, int height = 19 * 22) {
    auto grid = std::make_unique<TPricesGrid>(&host_);
    grid->SetClientSize(width, height);
    grid->SetMode(kQuoteListMode);
    return grid;
  }

  qerno::test::TempFolder folder_;
  TRecordingHost host_;
};

TEST_F(PricesGridTest, RowsFollowTheStoredOrderAndTheLastLoadedCodeIsListedToo) {
  WriteList(kColumns, {{4, 12}, {9, 3}, {2, 7}, {199, 20}});
  auto grid = Open();
  ASSERT_EQ(grid->RowCount(), 5);
  EXPECT_EQ(grid->FixedRows(), 1);
  EXPECT_EQ(grid->ColCount(), 8);
  EXPECT_EQ(grid->Cells(0, 0), "名  称");
  EXPECT_EQ(grid->Cells(1, 0), "最新价");
  const std::vector<int32_t> codes = {9, 2, 4, 199};
  for (int32_t r = 1; r <= 4; ++r) {
    EXPECT_EQ(grid->CodeOfRow(r), codes[static_cast<size_t>(r - 1)]);
    EXPECT_EQ(grid->RowOfCode(codes[static_cast<size_t>(r - 1)]), r);
    EXPECT_EQ(grid->Cells(0, r), "品种" + std::to_string(codes[static_cast<size_t>(r - 1)]));
  }
  EXPECT_EQ(grid->Cells(1, 1), "1009");
  EXPECT_EQ(grid->GetCellAlignment(1, 1), TTextAlign::alRight);
}

TEST_F(PricesGridTest, AListOfEveryCodeShowsTheLastOneToo) {
  channel::CodeCount = channel::kCodeSlots;
  for (int32_t code = 200; code < 10000; ++code) SetCode(code, "品种" + std::to_string(code), 1, 1);
  SetCode(10000, "末位", 1, 1);
  WriteList(kColumns, Rows(channel::kCodeSlots));
  auto grid = Open();
  ASSERT_EQ(grid->RowCount(), channel::kCodeSlots + 1);
  EXPECT_EQ(grid->CodeOfRow(channel::kCodeSlots), 10000);
  EXPECT_EQ(grid->Cells(0, channel::kCodeSlots), "末位");
  grid->Scroll(true, TScrollCode::Bottom);
  EXPECT_EQ(grid->Cells(1, channel::kCodeSlots), "1");
  for (int32_t code = 200; code <= 10000; ++code) {
    channel::CodeTable[static_cast<size_t>(code)] = {};
    channel::QuoteTable[static_cast<size_t>(code)] = {};
  }
}

TEST_F(PricesGridTest, ColumnGapsCloseAndTheNameAlwaysTakesTheFirstColumn) {
  // The name's entry is missing and the last price claims column 1; the open price sits
  // after a gap.
  WriteList({{0, -1}, {20, 1}, {1, 5}}, Rows(3));
  auto grid = Open();
  ASSERT_EQ(grid->ColCount(), 3);
  EXPECT_EQ(grid->Cells(0, 0), "名  称");
  EXPECT_EQ(grid->Cells(1, 0), "最新价");
  EXPECT_EQ(grid->Cells(2, 0), "开盘价");
  EXPECT_EQ(grid->Cells(0, 1), "品种0");
  EXPECT_EQ(grid->Cells(1, 1), "1000");
}

TEST_F(PricesGridTest, AMissingListKeepsTheTableButANewFolderShowsEveryInstrument) {
  // No "Config.dat" yet: the default columns over every loaded instrument.
  auto grid = Open();
  EXPECT_EQ(grid->RowCount(), 201);
  EXPECT_EQ(grid->ColCount(), 11);
  EXPECT_EQ(grid->Cells(2, 0), "涨  跌");
  EXPECT_EQ(grid->ColWidth(0), 90);
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "cfg" / "Config.dat"));

  // Any other list that is missing leaves the table as it was.
  WriteList(kColumns, Rows(3), "a.Sel");
  grid->SetLayoutFile("a.Sel");
  EXPECT_EQ(grid->RowCount(), 4);
  std::filesystem::remove(folder_.Path() / "cfg" / "a.Sel");
  grid->Reload();
  EXPECT_EQ(grid->RowCount(), 4);
  EXPECT_EQ(grid->CodeOfRow(3), 2);
}

TQuoteUpdateItem Item(int code, int field, int32_t value) {
  TQuoteUpdateItem item{};
  item.Minute = 300;
  item.CodeIndex = static_cast<uint16_t>(code);
  item.FieldId = static_cast<uint16_t>(field);
  item.Value = value;
  return item;
}

TEST_F(PricesGridTest, ALiveLastPriceFlashesItsCellAndRewritesTheChangeCells) {
  WriteList(kColumns, Rows(5));
  auto grid = Open();
  channel::QuoteTable[2].Last = 1050;
  grid->PageCommand(kPcAfterQuote, Item(2, 20, 1050));
  const int32_t row = grid->RowOfCode(2);
  EXPECT_EQ(grid->Cells(1, row), "1050");
  EXPECT_TRUE(grid->GetCellFont(1, row).Bold);
  EXPECT_EQ(grid->GetCellFont(1, row).Color, grid->MewMarketcolor);
  EXPECT_NE(grid->Cells(2, row).find("50"), std::string::npos) << grid->Cells(2, row);  // 涨跌
  EXPECT_NE(grid->Cells(3, row).find('%'), std::string::npos) << grid->Cells(3, row);   // 涨跌幅
  ASSERT_EQ(grid->FlashList().size(), 3u);  // the price and its two shown dependents

  // One tick restores the oldest entry; the rest stay bold until more items arrive.
  grid->FlashTimerTick();
  EXPECT_FALSE(grid->GetCellFont(1, row).Bold);
  EXPECT_EQ(grid->GetCellFont(1, row).Color, Rgb(230, 0, 0));  // above the previous settlement
  grid->FlashTimerTick();
  grid->FlashTimerTick();
  EXPECT_EQ(grid->FlashList().size(), 1u);

  // A volume item rewrites the last-trade and time fields of the same row.
  grid->PageCommand(kPcAfterQuote, Item(2, 17, 120));
  EXPECT_EQ(grid->Cells(4, row), "120");
}

// A quote the site sent no whole record of since the login (an instrument no list was
// asked for, whose low code brings live items unasked) holds an old record and the items
// since: its row shows "-" in every cell the record fills, and its items change no cell,
// until a whole record comes; one older than the quote's (a total below it) leaves it so.
TEST_F(PricesGridTest, ARowShowsAWholeRecordTheSiteSentOrDashesNeverAMix) {
  WriteList(kColumns, Rows(5));
  // The day a record is of is the server clock's: a set hour, whatever the machine's.
  ASSERT_TRUE(channel::SetServerClock(platform::EncodeDateTime(2026, 12, 16, 10, 0, 0, 0)));
  channel::ResetQuoteVolumeDays();
  channel::TQuoteRecord& q = channel::QuoteTable[2];
  q.Status = channel::kStaleQuoteStatus;
  q.High = 19320;  // an old day's, and a live item's low above it
  q.Low = 19325;
  channel::SetQuoteVolumeDay(2, channel::TradingDayOfCode(2));
  auto grid = Open();
  const int32_t row = grid->RowOfCode(2);
  for (int32_t col = 1; col < grid->ColCount(); ++col) EXPECT_EQ(grid->Cells(col, row), "-") << col;
  EXPECT_EQ(grid->Cells(1, grid->RowOfCode(3)), "1003");
  q.Last = 1050;
  grid->PageCommand(kPcAfterQuote, Item(2, 20, 1050));
  EXPECT_EQ(grid->Cells(1, row), "-");
  EXPECT_TRUE(grid->FlashList().empty());

  const auto whole = [&](int32_t last, int32_t volume) {
    channel::TQuoteRecord record{};
    record.CodeIndex = 2;
    record.Status = '1';
    record.Last = last;
    record.PrevSettle = 1000;
    record.Volume = volume;
    channel::ApplyQuoteRecords(std::string_view(reinterpret_cast<const char*>(&record), sizeof record), false);
    grid->PageCommand(kPcRepaint, Item(0, 0, 0));
  };
  whole(1040, 90);  // made before the trades the items brought
  EXPECT_EQ(grid->Cells(1, row), "-");
  whole(1060, 120);
  EXPECT_EQ(grid->Cells(1, row), "1060");
  EXPECT_EQ(grid->Cells(4, row), "120");
  grid->PageCommand(kPcAfterQuote, Item(2, 20, 1070));
  EXPECT_EQ(grid->Cells(1, row), "1070");
  channel::ResetQuoteVolumeDays();
  channel::ResetServerClock();
}

TEST_F(PricesGridTest, ItemsForUnknownFieldsCodesOrOffScreenRowsChangeNothing) {
  WriteList(kColumns, Rows(100));
  auto grid = Open();
  const std::string before = grid->GridToText('|');
  for (const TQuoteUpdateItem& item : {Item(2, 74, 1), Item(2, 65535, 1), Item(10001, 20, 1), Item(65535, 20, 1),
                                       Item(99, 20, 1), Item(300, 20, 1)}) {
    grid->UpdateQuoteCell(item, false);
  }
  EXPECT_EQ(grid->GridToText('|'), before);
  EXPECT_TRUE(grid->FlashList().empty());
}

TEST_F(PricesGridTest, HeaderClicksSortByNameAlternatelyAndRowsKeepTheirCodes) {
  // Two instruments share a name: rows must still map to their own codes after a sort.
  SetCode(1, "同名", 1001, 1000);
  SetCode(3, "同名", 1003, 1000);
  WriteList(kColumns, Rows(5));
  auto grid = Open();
  grid->SortByColumn(0);
  std::vector<std::string> names;
  for (int32_t r = 1; r < grid->RowCount(); ++r) names.push_back(grid->Cells(0, r));
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end(),
                             [](const std::string& a, const std::string& b) { return platform::Utf8ToGbk(a) < platform::Utf8ToGbk(b); }));
  for (int32_t r = 1; r < grid->RowCount(); ++r) {
    const int32_t code = grid->CodeOfRow(r);
    EXPECT_EQ(grid->RowOfCode(code), r);
    EXPECT_EQ(grid->Cells(1, r), std::to_string(1000 + code)) << r;
  }
  // A live item of code 3 lands in code 3's row.
  grid->UpdateQuoteCell(Item(3, 20, 1333), false);
  EXPECT_EQ(grid->Cells(1, grid->RowOfCode(3)), "1333");
  EXPECT_EQ(grid->Cells(1, grid->RowOfCode(1)), "1001");

  grid->SortByColumn(0);  // descending now
  EXPECT_EQ(grid->Cells(0, 1), names.back());
  EXPECT_TRUE(grid->FlashList().empty());  // sorting drops the flashes
}

// A sort by 最新价, descending, of 60 rows (more than the table shows), and the fourtieth
// row chosen: every road that builds the rows again keeps that order and that instrument,
// shown. Codes are each instrument's own, so that a code table that came since (two
// instruments trading places) still finds them.
TEST_F(PricesGridTest, ASortAndTheChosenInstrumentOutliveEveryRebuildOfTheList) {
  const auto setCodes = [](int32_t a, int32_t b) {
    for (int32_t code : {a, b}) {
      char text[8];
      std::snprintf(text, sizeof text, "c%04d", code);
      std::memcpy(channel::CodeTable[static_cast<size_t>(code)].Code, text, 6);
    }
  };
  for (int32_t code = 0; code < 200; code += 2) setCodes(code, code + 1);
  WriteList(kColumns, Rows(60));
  WriteList(kColumns, {{57, 1}, {3, 2}}, "small.Sel");
  struct Case {
    const char* road;
    std::function<void(TPricesGrid&)> rebuild;
    const char* first;  // the first row's instrument; the others in the sort's order
  } cases[] = {
      {"a larger zoom step", [](TPricesGrid& g) { g.StepFontSize(true); }, "c0059"},
      {"a smaller zoom step", [](TPricesGrid& g) { g.StepFontSize(false); }, "c0059"},
      {"a reload", [](TPricesGrid& g) { g.PageCommand(kPcRefreshKind, Item(0, 4, 0)); }, "c0059"},
      {"the page shown anew", [](TPricesGrid& g) { g.PageCommand(kPcCodeChange, Item(57, 0, 0)); }, "c0059"},
      {"another list and back", [](TPricesGrid& g) {
         g.SetLayoutFile("small.Sel");
         EXPECT_EQ(g.CodeOfRow(g.Row()), 57);
         g.SetLayoutFile("Config.dat");
       }, "c0059"},
      {"a new code table", [](TPricesGrid& g) {
         std::swap(channel::CodeTable[57], channel::CodeTable[58]);
         std::swap(channel::QuoteTable[57], channel::QuoteTable[58]);
         g.Reload();
       }, "c0059"},
      // The code dialog lists the rows as the table shows them; the order it leaves wins.
      {"the last row moved first in the code dialog", [](TPricesGrid& g) {
         TQuoteTableLayout edited = g.Layout();
         for (int32_t& row : edited.RowOfCode) row += row > 0 ? 1 : 0;
         edited.RowOfCode[0] = 1;
         TPricesGridTarget(g).Preview(edited);
       }, "c0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.road);
    for (int32_t code = 0; code < 200; ++code) SetCode(code, "品种" + std::to_string(code), 1000 + code, 1000);
    for (int32_t code = 0; code < 200; code += 2) setCodes(code, code + 1);
    auto grid = Open();
    grid->SortByColumn(1);
    grid->SortByColumn(1);  // descending
    ASSERT_EQ(grid->CodeOfRow(1), 59);
    ASSERT_EQ(grid->CodeOfRow(60), 0) << "a row never shown sorted as empty";
    grid->SetRow(3);
    ASSERT_EQ(grid->CodeOfRow(3), 57);
    const std::string instrument = "c0057";
    c.rebuild(*grid);
    const int32_t row = grid->Row();
    EXPECT_EQ(channel::FixedText(channel::CodeTable[static_cast<size_t>(grid->CodeOfRow(row))].Code), instrument);
    EXPECT_GE(row, grid->TopRow());
    EXPECT_LT(row, grid->TopRow() + grid->VisibleRowCount());
    std::vector<std::string> order;
    for (int32_t r = 1; r < grid->RowCount(); ++r) {
      order.emplace_back(channel::FixedText(channel::CodeTable[static_cast<size_t>(grid->CodeOfRow(r))].Code));
    }
    ASSERT_EQ(order.size(), 60u);
    EXPECT_EQ(order.front(), c.first);
    std::erase(order, std::string(c.first));
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end(), std::greater<>()));
  }
  // The chosen instrument taken out of the list: the row that took its place, in the order.
  for (int32_t code = 0; code < 200; ++code) SetCode(code, "品种" + std::to_string(code), 1000 + code, 1000);
  for (int32_t code = 0; code < 200; code += 2) setCodes(code, code + 1);
  auto grid = Open();
  grid->SortByColumn(1);
  grid->SortByColumn(1);
  grid->SetRow(3);
  grid->RemoveFromList(57);
  EXPECT_EQ(grid->CodeOfRow(grid->Row()), 56);
  EXPECT_EQ(grid->CodeOfRow(2), 58);
  for (int32_t code = 0; code < 200; ++code) SetCode(code, "品种" + std::to_string(code), 1000 + code, 1000);
}

TEST_F(PricesGridTest, SomeHeaderClicksDoNotSort) {
  WriteList(kColumns, Rows(5));
  auto grid = Open();
  grid->SortByColumn(1);  // 最新价 ascending
  const std::string sorted = grid->GridToText('|');
  grid->SortByColumn(5);  // 时间 (field 36)
  EXPECT_EQ(grid->GridToText('|'), sorted);
  grid->ColSizingCursor = true;
  grid->SortByColumn(1);
  EXPECT_EQ(grid->GridToText('|'), sorted);
  grid->ColSizingCursor = false;
  WriteList(kColumns, Rows(101));
  grid->Reload();
  const std::string many = grid->GridToText('|');
  grid->SortByColumn(0);
  EXPECT_EQ(grid->GridToText('|'), many);
}

TEST_F(PricesGridTest, OnlyTheFirstFortyValidVisibleCodesAreSubscribed) {
  std::map<int, int32_t> rows = Rows(70);
  rows[150] = 0;
  WriteList(kColumns, rows);
  auto grid = Open(800, 62 * 19);  // 60 data rows on screen
  ASSERT_GE(grid->VisibleRowCount(), 60);
  grid->PageCommand(kPcRequestData, {});
  ASSERT_EQ(host_.subscribed.size(), 40u);
  for (int32_t i = 0; i < 40; ++i) {
    EXPECT_EQ(host_.subscribed[static_cast<size_t>(i)], i);
    EXPECT_EQ(grid->Slots[static_cast<size_t>(i)], i);
  }
}

TEST_F(PricesGridTest, ScrollingRefreshesAndAsksThePageToSubscribe) {
  WriteList(kColumns, Rows(100));
  auto grid = Open();
  host_.commands.clear();
  grid->Scroll(true, TScrollCode::PageDown);
  ASSERT_FALSE(host_.commands.empty());
  EXPECT_EQ(host_.commands.back().first, kMcRequestData);
  EXPECT_EQ(grid->Cells(1, grid->TopRow()), std::to_string(1000 + grid->CodeOfRow(grid->TopRow())));
}

TEST_F(PricesGridTest, RowsThatComeIntoViewAsTheTableGrowsAreFilledAtOnce) {
  WriteList(kColumns, Rows(100));
  auto grid = Open(800, 5 * 19);
  const int32_t below = grid->TopRow() + grid->VisibleRowCount() + 3;
  EXPECT_EQ(grid->Cells(1, below), "");
  host_.commands.clear();
  grid->SetClientSize(800, 30 * 19);
  ASSERT_GT(grid->TopRow() + grid->VisibleRowCount(), below);
  EXPECT_EQ(grid->Cells(1, below), std::to_string(1000 + grid->CodeOfRow(below)));
  // The page subscribes the rows now on screen.
  ASSERT_FALSE(host_.commands.empty());
  EXPECT_EQ(host_.commands.back().first, kMcRequestData);
  host_.commands.clear();
  grid->SetClientSize(800, 10 * 19);  // shrinking shows nothing new
  EXPECT_TRUE(host_.commands.empty());
}

TEST_F(PricesGridTest, RemovingFromAListThatCannotBeReadWholeSaysSo) {
  WriteList(kColumns, Rows(5));
  auto grid = Open();
  grid->RemoveFromList(2);
  EXPECT_TRUE(host_.messages.empty());
  EXPECT_EQ(grid->RowCount(), 5);
  EXPECT_EQ(grid->RowOfCode(2), -1);

  // The older form of 40,332 bytes: the file is left as it was, and the user is told.
  std::string older = folder_.Read("cfg/Config.dat").substr(0, kOlderLayoutSize);
  folder_.Write("cfg/Config.dat", older);
  grid->RemoveFromList(3);
  ASSERT_EQ(host_.messages.size(), 1u);
  EXPECT_EQ(host_.messages[0], std::string(kListErrorCaption) + ":Config.dat" + kListReadErrorText);
  EXPECT_EQ(folder_.Read("cfg/Config.dat"), older);

  // No list at all is no error.
  grid->SetLayoutFile("missing.Sel");
  grid->RemoveFromList(3);
  EXPECT_EQ(host_.messages.size(), 1u);
}

TEST_F(PricesGridTest, ZoomStepsStayWithinTheTable) {
  struct Case {
    int32_t size;
    bool larger;
    int32_t expect;
  } cases[] = {{11, true, 12}, {22, true, 22}, {9, false, 9}, {12, false, 10},
               {30, true, 22},   {30, false, 22}, {5, false, 9}, {5, true, 9}};
  for (const Case& c : cases) EXPECT_EQ(NextZoomStep(c.size, c.larger).FontSize, c.expect) << c.size;
  EXPECT_EQ(NextZoomStep(11, true).RowHeight, 20);
  EXPECT_EQ(NextZoomStep(11, true).ColWidth, 65);
}

TEST_F(PricesGridTest, AZoomStepSetsTheColumnWidthsOfTheTablesOwnListToo) {
  // The steps from 9 points are 10/17/60 and back 9/14/55. The default list "Config.dat" is
  // no block list, and a folder without it shows a list that no file holds; both follow
  // the steps as the block lists do. The ranking list keeps the widths the server's
  // ranking gave it. A larger step narrows no column: the 90 pixels a list opened with
  // stay (a folder without the list keeps them until the program ends); a smaller step
  // gives every column the step's width.
  struct Case {
    const char* list;
    bool written;  // the list is a file before the step
    int32_t larger, reopened, smaller;
  } cases[] = {{"Config.dat", true, 90, 90, 55},
               {"Config.dat", false, 90, 60, 55},
               {"1.能源.Sel", true, 90, 90, 55},
               {"商品排名.Sel", true, 90, 90, 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + (c.written ? "" : ", no file"));
    std::filesystem::remove_all(folder_.Path() / "cfg");
    if (c.written) {
      TQuoteTableLayout layout = BuiltInLayout(20);
      ASSERT_TRUE(SaveLayoutFile(c.list, layout));  // every column 90 wide
    }
    auto grid = Open();
    grid->ModuleKey = "实时报价\\400";
    grid->SetLayoutFile(c.list);
    ASSERT_EQ(grid->ColWidth(1), 90);
    grid->StepFontSize(true);
    ASSERT_EQ(grid->Font.Size, 10);
    EXPECT_EQ(grid->DefaultRowHeight(), 17);
    EXPECT_EQ(grid->DefaultColWidth(), 60);
    for (int32_t col = 0; col < grid->ColCount(); ++col) EXPECT_EQ(grid->ColWidth(col), c.larger) << col;
    // The widths stay through a reload, and a table opened again from the stored settings
    // shows them.
    grid->Reload();
    EXPECT_EQ(grid->ColWidth(1), c.larger);
    EXPECT_EQ(std::filesystem::exists(folder_.Path() / "cfg" / c.list), c.written);
    platform::IniFile ini(platform::AppPath("模块\\实时报价\\400.ini"));
    EXPECT_EQ(ini.ReadInteger("400", "FontSize", 0), 10);
    EXPECT_EQ(ini.ReadInteger("400", "RowHeight", 0), 17);
    ASSERT_EQ(ini.ReadInteger("400", "ColWidth", 0), 60);
    auto again = std::make_unique<TPricesGrid>(&host_);
    again->SetClientSize(800, 400);
    again->ChooseDefaultColWidth(ini.ReadInteger("400", "ColWidth", 0));
    again->LayoutFile = c.list;
    again->SetMode(kQuoteListMode);
    EXPECT_EQ(again->ColWidth(1), c.reopened);

    grid->StepFontSize(false);
    ASSERT_EQ(grid->Font.Size, 9);
    for (int32_t col = 0; col < grid->ColCount(); ++col) EXPECT_EQ(grid->ColWidth(col), c.smaller) << col;
    grid->Reload();
    EXPECT_EQ(grid->ColWidth(1), c.smaller);
  }
}

TEST_F(PricesGridTest, ColumnsWidenToTheTextsTheyShowAsRowsComeOnScreenAndNeverNarrow) {
  // Seven pixels a character: nine digits and the margins need 67 pixels, more than the
  // 60 of the columns.
  const auto measure = [](const std::string& text, const TGridFont&) {
    return static_cast<int32_t>(7 * std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
  };
  channel::QuoteTable[40].Volume = 432073045;   // row 41
  channel::QuoteTable[55].Volume = 2147483000;  // row 56
  WriteList(kColumns, Rows(60));
  auto grid = std::make_unique<TPricesGrid>(&host_);
  grid->OnTextWidth = measure;
  grid->SetClientSize(800, 19 * 22);
  grid->ChooseDefaultColWidth(60);
  grid->SetMode(kQuoteListMode);
  const int32_t volume = grid->Layout().ColumnOfField[channel::kFieldVolume] - 1;
  const int32_t last = grid->Layout().ColumnOfField[channel::kFieldLast] - 1;
  ASSERT_LT(grid->TopRow() + grid->VisibleRowCount(), 41);
  EXPECT_EQ(grid->ColWidth(volume), 60);  // the wide value is not on screen
  grid->SetClientSize(800, 19 * 45);      // now it is
  EXPECT_EQ(grid->ColWidth(volume), 67);
  grid->SetTopRow(20);  // row 56 scrolls into view
  EXPECT_EQ(grid->ColWidth(volume), 74);
  grid->SetTopRow(1);
  EXPECT_EQ(grid->ColWidth(volume), 74);
  // A live price of ten digits widens its column as it is written.
  ASSERT_EQ(grid->ColWidth(last), 60);
  channel::QuoteTable[3].Last = 2147483600;
  grid->UpdateQuoteCell(Item(3, channel::kFieldLast, 2147483600), false);
  EXPECT_EQ(grid->Cells(last, 4), "2147483600");
  EXPECT_EQ(grid->ColWidth(last), 74);
  // A hostile name of 251 bytes takes no more than 32 ems of the font (9 points: 12 pixels).
  auto& name = channel::CodeTable[5].Name;
  std::memset(name, 'W', sizeof name);
  grid->Reload();
  EXPECT_EQ(grid->ColWidth(0), 32 * 12);
}

TEST_F(PricesGridTest, AGridModeAboveFourShowsNothing) {
  WriteList(kColumns, Rows(5));
  auto grid = Open();
  TQuoteUpdateItem item = Item(1, 260, 0);
  grid->PageCommand(kPcGridMode, item);
  EXPECT_EQ(grid->Mode, 260);
  grid->Reload();
  EXPECT_EQ(grid->RowCount(), 1);
  EXPECT_EQ(grid->Cells(0, 0), "");
}

TEST_F(PricesGridTest, ShowCodeMovesToListedCodesOnly) {
  WriteList(kColumns, Rows(5));
  auto grid = Open();
  grid->ShowCode(3);
  EXPECT_EQ(grid->Row(), 4);
  grid->ShowCode(150);  // not listed
  EXPECT_EQ(grid->Row(), 4);
  grid->ShowCode(10000);
  EXPECT_EQ(grid->CodeIndex, 150);
}

// The instrument in focus given to a table before it is laid out (a program started
// again: the page is shown before its table has a size) is the current row, and the table
// opens at its top with that row on screen, not scrolled to it with the rows above it out
// of view; a row further down is shown at the bottom.
TEST_F(PricesGridTest, ATableLaidOutAfterItsInstrumentWasChosenOpensAtItsTopWithTheRowShown) {
  WriteList(kColumns, Rows(60));
  const struct {
    int32_t code;
    int32_t top;
  } cases[] = {{10, 1}, {39, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    auto grid = std::make_unique<TPricesGrid>(&host_);
    grid->SetMode(kQuoteListMode);
    grid->ShowCode(c.code);
    EXPECT_EQ(grid->TopRow(), 1);
    grid->SetClientSize(800, 19 * 22);
    const int32_t row = grid->RowOfCode(c.code);
    EXPECT_EQ(grid->Row(), row);
    EXPECT_GE(row, grid->TopRow());
    EXPECT_LT(row, grid->TopRow() + grid->VisibleRowCount());
    EXPECT_EQ(grid->TopRow(), c.top > 0 ? c.top : row - grid->VisibleRowCount() + 1);
  }
}

TEST_F(PricesGridTest, AClickHandsTheRowsCodeToTheOrderPanelUnlessOnBidOrAsk) {
  WriteList(kColumns, Rows(5));
  auto grid = Open(300);  // narrow: the columns scroll
  host_.orderClick = true;
  grid->SetRow(2);
  grid->SetLeftCol(5);  // the bid column (买价) now starts at x = 0
  const TRect bid = grid->CellRect(6, 2);
  ASSERT_FALSE(bid.Empty());
  host_.commands.clear();
  grid->GridMouseDownAt(TMouseButton::mbLeft, 0, bid.Left + 3, bid.Top + 3);
  EXPECT_EQ(host_.currentCode, 1);
  EXPECT_TRUE(host_.commands.empty());
  const TRect name = grid->CellRect(0, 2);
  grid->GridMouseDownAt(TMouseButton::mbLeft, 0, name.Left + 3, name.Top + 3);
  ASSERT_EQ(host_.commands.size(), 1u);
  EXPECT_EQ(host_.commands[0], (std::pair<int, int64_t>{kMcPricesToOrderPanel, 1}));

  // A table without instruments sends nothing.
  WriteList(kColumns, {});
  grid->Reload();
  host_.commands.clear();
  grid->GridMouseDownAt(TMouseButton::mbLeft, 0, 5, 5);
  EXPECT_TRUE(host_.commands.empty());
}

TEST_F(PricesGridTest, TheBidAndAskColumnsAreKnownByTheirFieldsWhateverTheirCaptions) {
  WriteList(kColumns, Rows(5));
  auto grid = Open();
  host_.orderClick = true;
  grid->SetRow(2);
  // Whether a click on grid column col hands the row's instrument to the order panel.
  auto hands = [&](int32_t col) {
    host_.commands.clear();
    const TRect cell = grid->CellRect(col, 2);
    EXPECT_FALSE(cell.Empty()) << col;
    grid->GridMouseDownAt(TMouseButton::mbLeft, 0, cell.Left + 3, cell.Top + 3);
    return !host_.commands.empty();
  };
  constexpr int32_t kTimeCol = 5, kBidCol = 6, kAskCol = 7;
  ASSERT_EQ(grid->Cells(kBidCol, 0), channel::QuoteFieldTitles[5]);
  struct Case {
    const char* what;
    int field;
    std::string title;
    bool rewriteHeaders;
  } cases[] = {
      {"bid renamed in Title.ini after the headers were written", 5, "买入价", false},
      {"bid renamed, headers rewritten", 5, "买价 ", true},
      {"ask renamed after the headers were written", 6, "卖出价", false},
      {"the time column given the bid's caption", 36, channel::DefaultQuoteFieldTitles[5], true},
      {"the time column given the ask's caption", 36, channel::DefaultQuoteFieldTitles[6], true},
  };
  for (const Case& c : cases) {
    channel::ResetTitles();
    grid->Reload();
    grid->SetRow(2);
    channel::QuoteFieldTitles[static_cast<size_t>(c.field)] = c.title;
    if (c.rewriteHeaders) {
      grid->Reload();
      grid->SetRow(2);
    }
    EXPECT_FALSE(hands(kBidCol)) << c.what;
    EXPECT_FALSE(hands(kAskCol)) << c.what;
    EXPECT_TRUE(hands(kTimeCol)) << c.what;
  }
}

TEST_F(PricesGridTest, SavingKeepsCodesTheCodeTableDidNotKnowYet) {
  WriteList(kColumns, {{1, 1}, {150, 2}, {2, 3}});
  channel::CodeCount = 100;
  auto grid = Open();
  EXPECT_EQ(grid->RowCount(), 3);
  grid->SaveLayoutWithWidths();
  const auto saved = LoadLayoutFile("Config.dat");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->RowOfCode[1], 1);
  EXPECT_EQ(saved->RowOfCode[2], 2);
  EXPECT_EQ(saved->RowOfCode[150], 3);
}

TEST_F(PricesGridTest, TheAppearanceGoesUnderItsModuleKeyOnly) {
  auto grid = Open();
  grid->ModuleKey = "实时报价\\400";
  EXPECT_TRUE(grid->SaveAppearance());
  EXPECT_TRUE(std::filesystem::exists(folder_.Path() / "模块" / "实时报价" / "400.ini"));
  grid->ModuleKey = "..\\..\\400";
  EXPECT_FALSE(grid->SaveAppearance());
}

}  // namespace
}  // namespace qerno::quotetable

namespace qerno::quotetable {
namespace {

// Live items, flashes, sorts, scrolls, list changes and page commands in any order.
TEST_F(PricesGridTest, ARandomDayOfCommandsKeepsRowsAndCodesConsistent) {
  WriteList(kColumns, Rows(60));
  WriteList(kColumns, Rows(8), "small.Sel");
  auto grid = Open(500, 15 * 19);
  std::mt19937 random(11);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int step = 0; step < 3000; ++step) {
    TQuoteUpdateItem item{};
    item.CodeIndex = static_cast<uint16_t>(pick(0, 250));
    item.FieldId = static_cast<uint16_t>(pick(0, 80));
    item.Value = pick(-100000, 100000);
    switch (pick(0, 9)) {
      case 0:
      case 1:
      case 2: grid->PageCommand(kPcAfterQuote, item); break;
      case 3: grid->FlashTimerTick(); break;
      case 4: grid->SortByColumn(pick(-1, 9)); break;
      case 5: grid->Scroll(true, static_cast<TScrollCode>(pick(0, 7)), pick(0, 127)); break;
      case 6: grid->SetLayoutFile(pick(0, 1) ? "small.Sel" : "Config.dat"); break;
      case 7: grid->PageCommand(kPcRequestData, item); break;
      case 8: grid->PageCommand(kPcRepaint, item); break;
      case 9: grid->ShowCode(item.CodeIndex); break;
    }
    for (int32_t r = 1; r < grid->RowCount(); ++r) {
      const int32_t code = grid->CodeOfRow(r);
      ASSERT_GE(code, 0);
      ASSERT_EQ(grid->RowOfCode(code), r);
      ASSERT_EQ(grid->Objects(0, r), int64_t{code} + 1);
    }
    for (const TFlashEntry& e : grid->FlashList()) {
      ASSERT_LT(e.Row, grid->RowCount());
      ASSERT_LT(e.Col, grid->ColCount());
    }
  }
}

}  // namespace
}  // namespace qerno::quotetable

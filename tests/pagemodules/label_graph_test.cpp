// The label board: its layout files and captions, live items, Ctrl-click edits and the
// label dialog's confirms, against real files in a temporary program folder.
#include "pagemodules/label_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "mainwin/pages/default_pages.h"
#include "pagemodules/module_switches.h"
#include "pagemodules/price_text.h"
#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "quotechannel/protocol/subscriptions.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/quote_fields.h"
#include "support/temp_folder.h"

namespace qerno::pagemodules {
namespace {

// Builds the bytes of a layout file with two fields to a row, even ones left and odd ones right,
// rows 20 apart. Field 5 is in row 5 / 2 = 2 on the right, at y = 18 + 2 * 20 = 58 with the
// default start.
std::string PlacesBytes(size_t count, int32_t y0 = 18) {
  std::string bytes(count * sizeof(TLabelPlace), '\0');
  for (size_t i = 0; i < count; ++i) {
    const TLabelPlace p{i % 2 ? kRightColumnX : kLeftColumnX, y0 + static_cast<int32_t>(i / 2) * 20};
    std::memcpy(bytes.data() + i * sizeof p, &p, sizeof p);
  }
  return bytes;
}

// Appends each value as its four bytes in memory, the form in which LabelLine.dat holds the line
// positions.
std::string LinesBytes(std::initializer_list<int32_t> lines) {
  std::string bytes;
  for (int32_t v : lines) bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
  return bytes;
}

// The tables, titles, subscriptions and session values are globals shared by the whole test
// program, so they are prepared before each test and cleared again after it.
class LabelGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    channel::ResetTitles();
    channel::ResetSessionGlobals();
    channel::SubscribedCodes.clear();
    ModuleSwitches() = {};
    // All four share kind 16, which leaves the code itself to choose the layout: 3 and 999 lie
    // below the limit of 1000, 1000 is exactly on it, and 10000 is a high code for the
    // subscription test.
    for (int c : {3, 999, 1000, 10000}) {
      channel::TCodeEntry& e = channel::CodeTable[static_cast<size_t>(c)];
      std::snprintf(e.Name, sizeof e.Name, "品种%d", c);
      std::memcpy(e.Code, "IF0001", 6);
      e.Kind = 16;
      e.Decimals = 2;
    }
  }
  void TearDown() override {
    for (int c : {3, 999, 1000, 10000}) channel::CodeTable[static_cast<size_t>(c)] = {};
    // The live item test leaves values for code 3 behind; the test that fills code 1000 clears its
    // own entry.
    channel::QuoteTable[3] = {};
    channel::ResetSessionGlobals();
    channel::SubscribedCodes.clear();
    channel::ResetTitles();
  }

  qerno::test::TempFolder folder_;
};

TEST_F(LabelGraphTest, PlacesAsManyFieldsAsTheFileHoldsWholeRecordsOf) {
  // A place takes 8 bytes, so 73 places are 584 bytes and anything beyond that is ignored. One
  // byte less gives 40 fields, not the 72 whole records the file still holds; 100 bytes give 100 /
  // 8 = 12.
  const struct {
    size_t bytes;
    int placed;  // fields 0..placed-1 placed, the rest hidden
  } cases[] = {{584, 73}, {700, 73}, {320, 40}, {583, 40}, {100, 12}, {0, 0}};
  for (const auto& c : cases) {
    std::string bytes = PlacesBytes(73);
    bytes.resize(c.bytes, '\0');
    folder_.Write("futures/labelcfg.dat", bytes);
    folder_.Write("futures/LabelLine.dat", LinesBytes({60, 0, -1, 200, 5, 77}));
    TLabelGraph board;
    for (int f = 0; f < kLabelFieldCount; ++f) {
      // A hidden field has a negative x, so the sign of x alone tells whether a field is placed.
      EXPECT_EQ(board.Places[static_cast<size_t>(f)].x >= 0, f < c.placed) << c.bytes << " field " << f;
    }
    EXPECT_EQ(board.LineY(1), 60);
    EXPECT_FALSE(board.LineY(2));
    EXPECT_FALSE(board.LineY(3));
    EXPECT_EQ(board.LineY(4), 200);
    EXPECT_EQ(board.Lines[5], 77);  // kept for the write-back
  }
}

TEST_F(LabelGraphTest, CoordinatesBeyondTheBoardHideTheFieldAndKeepThePanelHeightSane) {
  std::string bytes = PlacesBytes(73);
  // So close to the 32-bit maximum that adding even one row height of 20 would overflow, which
  // would spoil a height computed from it.
  const TLabelPlace far{kLeftColumnX, INT32_MAX - 5};
  std::memcpy(bytes.data() + 5 * sizeof far, &far, sizeof far);
  folder_.Write("futures/labelcfg.dat", bytes);
  folder_.Write("futures/LabelLine.dat", LinesBytes({INT32_MAX, 0, 0, 0, 0, 0}));
  mainwin::TPageSystem pages;
  // The board is placed inside a panel here because the height worked out from the layout is set
  // on that panel.
  auto& panel = pages.AddPage("当日走势").Add(std::make_unique<mainwin::TLayoutPanel>(pages));
  auto& board = panel.Add(std::make_unique<TLabelGraph>(&pages));
  board.LoadLayout(true);
  EXPECT_EQ(board.Places[5].x, -1);
  EXPECT_FALSE(board.LineY(1));
  // The largest y of the 73 places is that of field 72 (row 36), and the board's panel
  // takes that height plus a row.
  EXPECT_EQ(panel.Layout.Height, 18 + 36 * 20 + 18);
}

TEST_F(LabelGraphTest, AKindFolderNeedsBothFilesButItsTitlesCountAlone) {
  folder_.Write("futures/labelcfg.dat", PlacesBytes(73));
  folder_.Write("futures/LabelLine.dat", LinesBytes({40, 0, 0, 0, 0, 0}));
  folder_.Write("stock/labelcfg.dat", PlacesBytes(73, 38));
  folder_.Write("stock/LabelLine.dat", LinesBytes({80, 0, 0, 0, 0, 0}));
  // Only one of the kind folder's two files exists at first, so the layout has to come from the
  // family folder, while the titles written next to it already apply.
  folder_.Write("SortLabelGraphCFG/16/labelcfg.dat", PlacesBytes(2));
  platform::IniFile title(folder_.Path() / "SortLabelGraphCFG" / "16" / "Title.ini");
  // The blanks around the caption are there on purpose: the board must show it trimmed.
  title.WriteString("Title", "最新价", " 现价 ");
  title.WriteString("Math_Title", "开仓", "开");

  TLabelGraph board;
  board.SetCodeIndex(999);  // kind 16 below 1000: futures
  EXPECT_EQ(board.LayoutFolder, folder_.Path() / "futures");
  EXPECT_EQ(board.Titles.Fields[channel::kFieldLast], "现价");
  EXPECT_EQ(board.Titles.Words[channel::kWordOpen], "开");
  // The board's captions are its own: the quote tables keep theirs.
  EXPECT_EQ(channel::QuoteFieldTitles[channel::kFieldLast], channel::DefaultQuoteFieldTitles[channel::kFieldLast]);

  board.SetCodeIndex(1000);
  EXPECT_EQ(board.LayoutFolder, folder_.Path() / "stock");
  EXPECT_EQ(board.LineY(1), 80);

  // Completes the kind folder. The next change of code finds both files and prefers them to the
  // futures folder, although code 3 lies below 1000.
  folder_.Write("SortLabelGraphCFG/16/LabelLine.dat", LinesBytes({120, 0, 0, 0, 0, 0}));
  board.SetCodeIndex(3);
  EXPECT_EQ(board.LayoutFolder, folder_.Path() / "SortLabelGraphCFG" / "16");
  EXPECT_EQ(board.LineY(1), 120);
  // The kind folder's file holds two records, so field 2 is the first one left hidden.
  EXPECT_EQ(board.Places[2].x, -1);
}

TEST_F(LabelGraphTest, SubscribesItsInstrumentAndNoneForACodeOutsideTheTables) {
  // A nonzero session id counts as logged in.
  channel::SessionId = 1;
  TLabelGraph board;
  board.SetCodeIndex(10000);
  EXPECT_EQ(board.CodeIndex(), 10000);
  EXPECT_TRUE(channel::IsSubscribed(10000));
  EXPECT_FALSE(channel::IsSubscribed(0));
  // The board must end up with no instrument at all. Falling back to index 0 would subscribe a
  // code nobody chose, hence the check of code 0 both before and after.
  board.SetCodeIndex(-5);
  EXPECT_FALSE(board.HasCode());
  EXPECT_FALSE(channel::IsSubscribed(0));
  EXPECT_TRUE(board.Cell(channel::kFieldLast).Text.empty());
}

TEST_F(LabelGraphTest, ANewProgramFolderGetsBoardsWithPricesThatFitTheirColumns) {
  ASSERT_TRUE(mainwin::InstallDefaultPages(folder_.Path()).Ok);
  // The default pages' board columns: K线 holds the board alone, 当日走势 above its tick list.
  const int32_t klineColumn = platform::IniFile(folder_.Path() / "模块/K线/1024X768/700.ini").ReadInteger("700", "width", 0);
  // The fallback 0 makes a missing file or key fail the width check below, since no column fits
  // into a width of 0.
  const int32_t intradayColumn = platform::IniFile(folder_.Path() / "模块/当日走势/1024X768/700.ini").ReadInteger("700", "width", 0);
  const int32_t intradayBoardHeight =
      platform::IniFile(folder_.Path() / "模块/当日走势/1024X768/700/100.ini").ReadInteger("100", "height", 0);

  const struct {
    int code;  // kind 16: futures below 1000, stock from 1000
    const char* folder;
    int ownField;  // a field of the family's own
  } families[] = {{3, "futures", channel::kFieldOpenInterest}, {1000, "stock", channel::kFieldAmount}};
  // Both codes have the same kind and the new folder brings no folder for it, so each board uses
  // the layout of its family.
  for (const auto& family : families) {
    SCOPED_TRACE(family.folder);
    TLabelGraph board;
    board.SetCodeIndex(family.code);
    EXPECT_EQ(board.LayoutFolder.filename(), family.folder);
    for (int field : {int{channel::kFieldLast}, int{channel::kFieldChange}, int{channel::kFieldBidPrice1},
                      int{channel::kFieldAskPrice1}, int{channel::kFieldVolume}, family.ownField}) {
      EXPECT_GE(board.Places[static_cast<size_t>(field)].x, kLeftColumnX) << board.Titles.Fields[static_cast<size_t>(field)];
    }
    // Below the name, one field to a place, every value inside both columns.
    std::set<std::pair<int32_t, int32_t>> taken;
    for (int field = 0; field < kLabelFieldCount; ++field) {
      const TLabelPlace& place = board.Places[static_cast<size_t>(field)];
      if (place.x < 0) continue;
      // insert reports false in `second` when the pair is already in the set, which means two
      // visible fields share one place.
      EXPECT_TRUE(taken.insert({place.x, place.y}).second) << field;
      // The first row belongs to the name, so other fields start one row pitch lower.
      EXPECT_GE(place.y, kLabelFirstRowY + kLabelRowPitch) << field;
      // Measured against the narrower of the two pages' columns, because the same layout is used
      // on both.
      EXPECT_LE(place.x + kColumnWidth, std::min(klineColumn, intradayColumn)) << field;
    }
    EXPECT_LE(board.NeededHeight(), intradayBoardHeight);
    EXPECT_TRUE(board.LineY(1).has_value());

    channel::QuoteTable[static_cast<size_t>(family.code)].Last = 412345;
    // Prices in the quote table are integers scaled by the instrument's decimals: 412345 with 2
    // decimals reads 4123.45.
    EXPECT_EQ(board.Cell(channel::kFieldLast).Text, "4123.45");
    // Code 1000 is not among the quotes that TearDown clears.
    channel::QuoteTable[static_cast<size_t>(family.code)] = {};
  }
}

TEST_F(LabelGraphTest, LiveItemsOfItsOwnFieldsAndInstrumentOnly) {
  folder_.Write("futures/labelcfg.dat", PlacesBytes(73));
  TLabelGraph board;
  board.SetCodeIndex(3);
  // Moves the high out of the drawn area, so an item for it can be told apart from an item for a
  // visible field.
  board.Places[channel::kFieldHigh].y = 1;  // above the board's first row: not drawn
  // 4000.00 is the reference for the colour: the last price of 4123.45 further down lies above it
  // and must be red.
  channel::QuoteTable[3].PrevSettle = 400000;
  const uint64_t before = board.RepaintCount();

  // Field ids past the 73 and items of other instruments change nothing.
  board.ApplyQuote({300, 3, 4000, 1});
  board.ApplyQuote({300, 7, channel::kFieldLast, 412345});
  board.ApplyQuote({300, 3, channel::kFieldHigh, 5});
  // Of the three items only the last one counts: the first names an unknown field and the second
  // belongs to code 7. The high itself is not drawn and does not become live.
  EXPECT_EQ(board.RepaintCount(), before + 1);  // the high's dependents only
  EXPECT_FALSE(board.LiveFields()[channel::kFieldHigh]);

  board.ApplyQuote({300, 3, channel::kFieldLast, 412345});
  const TLabelCell last = board.Cell(channel::kFieldLast);
  EXPECT_EQ(last.Text, "4123.45");
  EXPECT_EQ(last.Color, channel::kColorRed);
  // The change is derived from the last price, so an item for the last price makes both fields
  // live.
  EXPECT_TRUE(board.LiveFields()[channel::kFieldChange]);
  board.ApplyQuote({300, 3, channel::kFieldVolume, 120});
  EXPECT_EQ(board.Cell(channel::kFieldVolume).Text, "120");
  EXPECT_EQ(board.Cell(channel::kFieldVolume).Color, channel::kColorYellow);

  // A repaint of the page shows the quote table's values again.
  board.PageCommand(mainwin::pcRepaint, {});
  // Written after the repaint command, so 4000.00 can come only from the table as it is now and
  // not from the live 412345.
  channel::QuoteTable[3].Last = 400000;
  EXPECT_EQ(board.Cell(channel::kFieldLast).Text, "4000.00");
}

TEST_F(LabelGraphTest, CtrlClicksSwapAndHideFieldsAndAlwaysWriteTheLayout) {
  folder_.Write("futures/labelcfg.dat", PlacesBytes(73));
  folder_.Write("futures/LabelLine.dat", LinesBytes({40, 0, 0, 0, 0, 9}));
  TLabelGraph board;
  // Fields 2 and 5 differ in column and in row, at (left, 38) and (right, 58), so a swap that
  // exchanged just one coordinate would be noticed.
  const TLabelPlace a = board.Places[2];   // left column, row 1
  const TLabelPlace b = board.Places[5];   // right column, row 2
  ASSERT_EQ(a.x, kLeftColumnX);
  ASSERT_EQ(b.x, kRightColumnX);

  // The first click only selects and returns false. The second click, on another field, swaps the
  // two places, returns true and resets the selection to 0, which stands for none.
  EXPECT_FALSE(board.CtrlClick(20, a.y + 5, false));
  EXPECT_EQ(board.SelectedField, 2);
  EXPECT_TRUE(board.CtrlClick(130, b.y + 5, false));
  EXPECT_EQ(board.Places[2].y, b.y);
  EXPECT_EQ(board.Places[5].y, a.y);
  EXPECT_EQ(board.SelectedField, 0);
  // A new board reads the files again, so it proves that the swap was written, including the sixth
  // line value that the board itself does not draw.
  TLabelGraph reread;
  EXPECT_EQ(reread.Places[2].x, kRightColumnX);
  EXPECT_EQ(reread.Lines[5], 9);

  // The third argument turns the click into a hide: the field under the pointer loses its place
  // without a selection first.
  EXPECT_TRUE(board.CtrlClick(20, board.Places[4].y + 5, true));
  EXPECT_EQ(board.Places[4].x, -1);

  // With both files gone, their return in full size proves that even a click that hits no field
  // writes the layout.
  std::filesystem::remove(folder_.Path() / "futures" / "labelcfg.dat");
  std::filesystem::remove(folder_.Path() / "futures" / "LabelLine.dat");
  const TLabelPlaces kept = board.Places;
  EXPECT_FALSE(board.CtrlClick(400, 5000, false));
  EXPECT_EQ(std::memcmp(kept.data(), board.Places.data(), sizeof kept), 0);
  EXPECT_EQ(folder_.Read("futures/labelcfg.dat").size(), kLabelCfgBytes);
  EXPECT_EQ(folder_.Read("futures/LabelLine.dat").size(), kLabelLineBytes);
}

TEST_F(LabelGraphTest, TheDialogConfirmsOnlyAChosenFieldOrLineWithARowOnTheBoard) {
  folder_.Write("futures/labelcfg.dat", PlacesBytes(73));
  TLabelGraph board;
  TLabelCfgModel dialog(board);
  ASSERT_EQ(dialog.FieldCaptions().size(), 73u);
  const TLabelPlaces before = board.Places;

  // Nothing chosen, or the name: the confirm changes nothing.
  EXPECT_FALSE(dialog.Button2Click());
  dialog.lstboxTypeClick(0);
  EXPECT_FALSE(dialog.Button2Click());
  EXPECT_FALSE(dialog.Button4Click());
  EXPECT_EQ(std::memcmp(before.data(), board.Places.data(), sizeof before), 0);

  // Field 7 sits in row 7 / 2 = 3 on the right, which the dialog shows as column index 1 and row
  // "3".
  dialog.lstboxTypeClick(7);
  EXPECT_EQ(dialog.ComboBox1, 1);
  EXPECT_EQ(dialog.edtH, "3");
  EXPECT_TRUE(dialog.CheckBox1);
  // A row becomes y = 18 + 20 * row, so 5 gives 118 and " 2 " gives 58. 200000000 fits an int32,
  // but 20 times that is 4000000000 and does not, so the field is hidden like one with an
  // unreadable row.
  const struct {
    const char* row;
    int combo;
    TLabelPlace place;
  } cases[] = {{"5", 0, {kLeftColumnX, 118}}, {" 2 ", 1, {kRightColumnX, 58}}, {"abc", 0, {-1, -1}},
               {"-1", 0, {-1, -1}},          {"99999999999", 0, {-1, -1}},  {"200000000", 0, {-1, -1}}};
  for (const auto& c : cases) {
    dialog.edtH = c.row;
    dialog.ComboBox1 = c.combo;
    // Returns true for a bad row as well: hiding the field is a change that was carried out, not a
    // refusal.
    EXPECT_TRUE(dialog.Button2Click());
    EXPECT_EQ(board.Places[7].x, c.place.x) << c.row;
    EXPECT_EQ(board.Places[7].y, c.place.y) << c.row;
  }
  dialog.CheckBox1 = false;
  // Clearing the box takes effect in its click handler, without a confirm, and also hides the
  // group of position controls.
  dialog.CheckBox1Click();
  EXPECT_EQ(board.Places[7].x, -1);
  EXPECT_FALSE(dialog.GroupBox1Visible);

  dialog.ListBox_LineClick(2);
  dialog.CheckBox2 = true;
  dialog.SpinEdit_LinePos = 150;
  EXPECT_TRUE(dialog.Button4Click());
  EXPECT_EQ(board.LineY(3), 150);
  dialog.CheckBox2 = false;
  dialog.CheckBox2Click();
  EXPECT_FALSE(board.LineY(3));
  // Confirmed changes stay on the board; only 保存 writes them.
  std::filesystem::remove(folder_.Path() / "futures" / "labelcfg.dat");
  // The file was just deleted, so its full size shows that Save writes the whole layout and not
  // merely what changed.
  EXPECT_TRUE(dialog.SaveClick());
  EXPECT_EQ(folder_.Read("futures/labelcfg.dat").size(), kLabelCfgBytes);
}

TEST(PriceTextTest, SplitsTheIntegerFromSmallerDecimalsAndShiftsByTheirLength) {
  // Shift is half the number of decimals, rounded down: "5" gives 0, "50" gives 1 and "2345" gives
  // 2. The percent sign is not counted, and a minus stays with the integer part even when that is
  // zero.
  const struct {
    const char* text;
    const char* integer;
    bool point;
    const char* decimals;
    bool percent;
    int shift;
  } cases[] = {{"1234.5", "1234", true, "5", false, 0}, {"12.50", "12", true, "50", false, 1},
               {"3.25%", "3", true, "25", true, 1},     {"1.2345", "1", true, "2345", false, 2},
               {"980", "980", false, "", false, 0},     {"-0.05", "-0", true, "05", false, 1},
               {"-", "-", false, "", false, 0}};
  for (const auto& c : cases) {
    const TPriceTextParts parts = SplitPriceText(c.text);
    EXPECT_EQ(parts.Integer, c.integer) << c.text;
    EXPECT_EQ(parts.Point, c.point) << c.text;
    EXPECT_EQ(parts.Decimals, c.decimals) << c.text;
    EXPECT_EQ(parts.Percent, c.percent) << c.text;
    EXPECT_EQ(parts.Shift, c.shift) << c.text;
  }
}

}  // namespace
}  // namespace qerno::pagemodules

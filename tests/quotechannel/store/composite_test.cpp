/*
 * Exercises composites, which are instruments priced by an expression over two legs. Each test
 * writes .COD records into the MCODE folder, and LoadCompositeCodes places them in CodeTable from
 * slot 812 on, taking session times from the leg entries that SetUp prepared. Only after that load
 * can a slot be priced, either singly with EvalCompositePrice or over aligned series with the bar
 * and minute builders. The decimals decided for a composite are kept outside the reloaded records,
 * which is why SetUp resets them separately.
 */
#include "quotechannel/store/composite.h"

#include <gtest/gtest.h>

#include <cstring>

#include "formula/md_parser.h"
#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/store/code_table.h"
#include "quotechannel/store/composite_series.h"
#include "quotechannel/store/history_files.h"
#include "support/temp_folder.h"

namespace qerno::channel {
namespace {

// Returns the raw bytes of one TCompositeCode. The expression may fill its whole field, in which
// case no NUL follows it; the name is cut to 8 bytes.
std::string CodFile(int32_t legA, int32_t legB, std::string_view expression, std::string_view name,
                    int32_t decimals = 0) {
  TCompositeCode r{};
  r.LegA = legA;
  r.LegB = legB;
  std::memcpy(r.Expression, expression.data(), std::min(expression.size(), sizeof r.Expression));
  std::memcpy(r.Name, name.data(), std::min<size_t>(name.size(), 8));
  r.Decimals = decimals;
  return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

// Entries 1 and 2 serve as the legs, with two decimals each, so a raw leg price of 350000 means
// 3500.00. ResetCompositeDecimals is needed because a decided count survives LoadCompositeCodes
// and would otherwise leak from one test into the next.
class CompositeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(dir_.Path());
    CodeTable.fill(TCodeEntry{});
    CodeCount = 0;
    ResetCompositeDecimals();
    for (int leg : {1, 2}) {
      TCodeEntry& e = CodeTable[static_cast<size_t>(leg)];
      e.Decimals = 2;
      e.OpenMinute = 240;
      e.BreakStartMinute = 315;
      e.BreakEndMinute = 330;
      e.CloseMinute = 600;
    }
  }
  std::string CodeOf(int slot) const {
    return platform::FixedField(CodeTable[static_cast<size_t>(slot)].Code, 6);
  }
  test::TempFolder dir_;
  charts::TMDParser parser_;
};

// The files are written as B, A, C, so the expected order can't come from the order of creation.
TEST_F(CompositeTest, SlotsFollowTheSortedFileNames) {
  for (const char* n : {"B", "A", "C"}) dir_.Write(std::string("MCODE/") + n + ".COD", CodFile(1, 2, "A-B", n));
  EXPECT_EQ(LoadCompositeCodes(), 3);
  EXPECT_EQ(CodeOf(812), "A");
  EXPECT_EQ(CodeOf(813), "B");
  EXPECT_EQ(CodeOf(814), "C");
  const TCodeEntry& e = CodeTable[812];
  EXPECT_EQ(e.Kind, kCompositeKind);
  EXPECT_EQ(static_cast<int>(e.OpenMinute), 240);
  EXPECT_EQ(static_cast<int>(e.BreakEndMinute), 330);
  // Slots are not stable across loads: once A is gone, B moves from 813 to 812.
  std::filesystem::remove(dir_.Path() / "MCODE/A.COD");
  EXPECT_EQ(LoadCompositeCodes(), 2);
  EXPECT_EQ(CodeOf(812), "B");
  EXPECT_EQ(CompositeCodes[2].LegA, 0);  // the table is cleared beyond the loaded ones
}

// The standard library sees no extension in the name ".COD", so a filter on path::extension()
// would skip this file. It sorts ahead of A.COD and its code comes from the record's name, X.
TEST_F(CompositeTest, AFileNamedByTheExtensionAloneIsReadUnderItsListedName) {
  dir_.Write("MCODE/.COD", CodFile(1, 2, "A-B", "X"));
  dir_.Write("MCODE/A.COD", CodFile(1, 2, "A-B", "A"));
  EXPECT_EQ(LoadCompositeCodes(), 2);
  EXPECT_EQ(CodeOf(812), "X");
  EXPECT_EQ(CodeOf(813), "A");
}

// K00 to K23 fill slots 812 to 835; the 25th file, K24, is left out and must not spill into slot
// 836.
TEST_F(CompositeTest, AtMost24AndShortOrHostileRecords) {
  for (int i = 0; i < 25; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "K%02d", i);
    dir_.Write(std::string("MCODE/") + name + ".COD", CodFile(1, 2, "A", name));
  }
  EXPECT_EQ(LoadCompositeCodes(), 24);
  EXPECT_EQ(CodeOf(835), "K23");
  EXPECT_NE(CodeOf(836), "K24");

  test::TempFolder other;
  platform::SetExeFolder(other.Path());
  // A short file leaves the rest of its record zero; a leg beyond the table gives no times.
  other.Write("MCODE/S.COD", CodFile(70000, 2, "A", "LONGNAME1").substr(0, 10));
  // Leg 70000 lies outside the table, so no session times are copied and the price is 0. The
  // nine-letter name is cut to 8 bytes in the record and to 6 in the table's code, and 300
  // decimals end up as 0.
  other.Write("MCODE/T.COD", CodFile(70000, 2, "A", "TOOLONGNM", 300));
  EXPECT_EQ(LoadCompositeCodes(), 2);
  EXPECT_EQ(CodeOf(812), "");
  EXPECT_EQ(CodeOf(813), "TOOLON");
  EXPECT_EQ(static_cast<int>(CodeTable[813].OpenMinute), 0);
  EXPECT_EQ(CodeTable[813].Decimals, 0);
  EXPECT_EQ(EvalCompositePrice(parser_, 813, 100, 100), 0);
}

// Slot 812 holds a server code before the load. The composite takes the slot anyway, and the log
// in the program folder has to name the code it displaced.
TEST_F(CompositeTest, ReplacingAServerEntryIsLogged) {
  std::memcpy(CodeTable[812].Code, "SRV001", 6);
  dir_.Write("MCODE/A.COD", CodFile(1, 2, "A-B", "A"));
  LoadCompositeCodes();
  bool logged = false;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
    if (entry.path().string().ends_with("Log.txt")) {
      logged = ReadFileBytes(entry.path()).find("SRV001") != std::string::npos;
    }
  }
  EXPECT_TRUE(logged);
}

TEST_F(CompositeTest, PriceInTheCompositesDecimals) {
  dir_.Write("MCODE/A.COD", CodFile(1, 2, "A-B", "A"));
  dir_.Write("MCODE/B.COD", CodFile(1, 2, "A-B", "B", 2));
  LoadCompositeCodes();
  // The legs are 3500.00 and 3490.00, so A-B is 10. With 0 decimals that is stored as 10, with 2
  // decimals as 1000.
  EXPECT_EQ(EvalCompositePrice(parser_, 812, 350000, 349000), 10);
  EXPECT_EQ(CodeTable[812].Decimals, 0);
  EXPECT_EQ(EvalCompositePrice(parser_, 813, 350000, 349000), 1000);
  EXPECT_EQ(CodeTable[813].Decimals, 2);
  // Decided once (0 included), the count stays, also across a reload.
  EXPECT_EQ(EvalCompositePrice(parser_, 812, 350050, 349000), 10);
  LoadCompositeCodes();
  // The difference is now 11.50 and gives 12, while the 10.50 above gave 10: halves go to the even
  // neighbour.
  EXPECT_EQ(EvalCompositePrice(parser_, 812, 350150, 349000), 12);
}

// Each file fails in its own way: an unfinished expression, a result too large for a price (3500 *
// 1E12), blanks only, the root of a negative number, and a division by zero. The sixth has digits
// up to the last byte of the field, so reading it must stop at the field's size.
TEST_F(CompositeTest, FailuresGiveZero) {
  std::string full(kCompositeExpressionBytes, '1');  // no terminating NUL inside the record
  const struct {
    const char* file;
    std::string expression;
  } files[] = {{"A", "A-"}, {"B", "A*1E12"}, {"C", "   "}, {"D", "SQRT(0-A)"}, {"E", "A/(B-B)"}, {"F", full}};
  for (const auto& f : files) dir_.Write(std::string("MCODE/") + f.file + ".COD", CodFile(1, 2, f.expression, f.file));
  ASSERT_EQ(LoadCompositeCodes(), 6);
  for (int code = 812; code <= 816; ++code) {
    EXPECT_EQ(EvalCompositePrice(parser_, code, 350000, 349000), 0) << code;
  }
  // 811 is the slot just below the first composite.
  EXPECT_EQ(EvalCompositePrice(parser_, 811, 1, 1), 0);
  EXPECT_EQ(EvalCompositePrice(parser_, 830, 1, 1), 0);  // no composite in that slot
  EXPECT_EQ(EvalCompositePrice(parser_, 817, 1, 1), 0);  // too large a number: no NaN or overrun
}

TEST_F(CompositeTest, CompositeBarsFromAlignedLegs) {
  dir_.Write("MCODE/A.COD", CodFile(1, 2, "A-B", "A", 2));
  LoadCompositeCodes();
  // Every price pair differs by 600. Open interest, volume and amount are added whatever the
  // expression says: 5 + 1, 7 + 2 and 9 + 3.
  TBarRecord a{20240102, 1000, 1100, 900, 1050, 5, 7, 9, 1000, 0};
  TBarRecord b{20240102, 400, 500, 300, 450, 1, 2, 3, 400, 0};
  std::vector<TBarRecord> out;
  BuildCompositeBars(parser_, 812, {a}, {b}, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].OpenPrice, 600);
  EXPECT_EQ(out[0].ClosePrice, 600);
  EXPECT_EQ(out[0].HighPrice, 600);  // the largest of the computed prices
  EXPECT_EQ(out[0].LowPrice, 600);
  EXPECT_EQ(out[0].SettlePrice, 600);
  EXPECT_EQ(out[0].BarVolume, 9);
  EXPECT_EQ(out[0].BarOpenInterest, 6);
  EXPECT_EQ(out[0].BarAmount, 12);
  // The builder pairs bars by position, so two bars against one give an empty result instead of a
  // partial one.
  BuildCompositeBars(parser_, 812, {a, a}, {b}, out);
  EXPECT_TRUE(out.empty());

  // Leg B's minute and offsets stay zero, so the minute 300 and the offsets expected below are
  // those of leg A. The volumes add up to 7.
  TTickRecord ta{}, tb{};
  ta.AxisMinute = 300;
  ta.TickLast = 1000;
  ta.TickVolume = 4;
  ta.SettleOffset = -10;
  ta.BidOffset = 2;
  ta.AskOffset = 1;
  tb.TickLast = 400;
  tb.TickVolume = 3;
  std::vector<TTickRecord> minutes;
  BuildCompositeMinutes(parser_, 812, {ta}, {tb}, minutes);
  ASSERT_EQ(minutes.size(), 1u);
  const TTickRecord m = minutes[0];
  EXPECT_EQ(static_cast<int>(m.AxisMinute), 300);
  EXPECT_EQ(static_cast<int>(m.TickLast), 600);
  EXPECT_EQ(static_cast<int>(m.TickVolume), 7);
  EXPECT_EQ(static_cast<int>(m.SettleOffset), -10);
  EXPECT_EQ(static_cast<int>(m.BidOffset), 2);
  EXPECT_EQ(static_cast<int>(m.AskOffset), 1);
}

}  // namespace
}  // namespace qerno::channel

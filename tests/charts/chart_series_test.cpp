/*
 * Checks the chart's point lines and the series that holds them, mostly by counting calls to
 * OnChange and reading state back. A change to a line obtained from a series also reaches the
 * OnChange of that series, which holds notices back between BeginUpdate and the matching
 * EndUpdate. The same bracket bounds the life of each line's Parser, so the later tests define
 * indicators first, then add lines, then open the update. The tables of cases run on a fresh
 * object per row, so no row depends on another.
 */
#include "charts/chart_series.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "charts/my_parser.h"
#include "indicator_fixture.h"

namespace qerno::test {}
namespace qerno::charts::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

namespace ch = qerno::channel;

// Notices counts the whole Change, preparation included: "point set" expects 2 because AddPoint
// gives one and SetPoint the other. Setting an equal colour, style or visibility is silent,
// whereas SetMark notifies even for an equal value and SetDefIndex not even for a new one.
TEST(TPointsTest, WhichChangesNotify) {
  struct Case {
    const char* What;
    std::function<void(TPoints&)> Change;
    int Notices;
  };
  // The "same" rows rely on the defaults of a new TPoints: colour 0xFFFFFF, style 0, visible.
  // Changing a default turns these rows into real changes.
  const Case cases[] = {
      {"new colour", [](TPoints& p) { p.SetColor(0xFF); }, 1},
      {"same colour", [](TPoints& p) { p.SetColor(0xFFFFFF); }, 0},
      {"new style", [](TPoints& p) { p.SetDrawStyle(3); }, 1},
      {"same style", [](TPoints& p) { p.SetDrawStyle(0); }, 0},
      {"hidden", [](TPoints& p) { p.SetVisible(false); }, 1},
      {"still visible", [](TPoints& p) { p.SetVisible(true); }, 0},
      {"same mark", [](TPoints& p) { p.SetMark(0); }, 1},
      {"definition", [](TPoints& p) { p.SetDefIndex(7); }, 0},
      {"point added", [](TPoints& p) { p.AddPoint(1, 2); }, 1},
      {"point set", [](TPoints& p) { p.AddPoint(1, 2); p.SetPoint(0, 1, 3); }, 2},
      {"point past the end", [](TPoints& p) { p.SetPoint(0, 1, 3); p.SetPoint(-1, 1, 3); }, 0},
      {"cleared", [](TPoints& p) { p.Clear(); }, 1},
  };
  for (const Case& c : cases) {
    TPoints points;
    int notices = 0;
    points.OnChange = [&] { ++notices; };
    c.Change(points);
    EXPECT_EQ(notices, c.Notices) << c.What;
  }
}

// The eleventh point no longer fits in 10 places, so the capacity reads 20 while Count is 11.
// Index 10 is then the last valid one, and both 11 and -1 must throw.
TEST(TPointsTest, PointsGrowByTheStepAndOutOfRangeReadsThrow) {
  TPoints points;
  EXPECT_EQ(points.Color(), 0xFFFFFFu);
  EXPECT_TRUE(points.Visible());
  for (int i = 0; i < 11; ++i) points.AddPoint(i, i * 2);
  EXPECT_EQ(points.Count(), 11);
  EXPECT_EQ(points.Capacity(), 20);
  EXPECT_EQ(points.GetPoint(10).Value, 20);
  EXPECT_THROW(points.GetPoint(11), std::out_of_range);
  EXPECT_THROW(points.GetPoint(-1), std::out_of_range);
  points.Clear();
  EXPECT_EQ(points.Count(), 0);
  EXPECT_EQ(points.Capacity(), 0);
}

// Equal X values still count as ascending: with 0, 2, 4, moving the middle point to 4 or to 0
// keeps the flag. Once lost, the order returns only by emptying the line: after -1 is appended and
// dropped again the points are back at 0, 2, 4, yet the flag stays false.
TEST(TPointsTest, XOrderIsKeptTrackOfThroughEveryChange) {
  struct Case {
    const char* What;
    std::function<void(TPoints&)> Change;  // on points at X 0, 2, 4
    bool Ascending;
  };
  const Case cases[] = {
      {"appended after", [](TPoints& p) { p.AddPoint(4, 0); p.AppendPoint(9, 0); }, true},
      {"appended before the last", [](TPoints& p) { p.AddPoint(3, 0); }, false},
      {"pending before the last", [](TPoints& p) { p.AppendPendingPoint(1); }, false},
      {"set between its neighbours", [](TPoints& p) { p.SetPoint(1, 4, 0); p.SetPoint(1, 0, 0); }, true},
      {"set past its right neighbour", [](TPoints& p) { p.SetPoint(1, 5, 0); }, false},
      {"set before its left neighbour", [](TPoints& p) { p.SetPoint(2, 1, 0); }, false},
      {"first and last set outward", [](TPoints& p) { p.SetPoint(0, -9, 0); p.SetPoint(2, 99, 0); }, true},
      {"out of order, then cleared", [](TPoints& p) { p.AddPoint(-1, 0); p.Clear(); p.AddPoint(5, 0); }, true},
      {"out of order, then refilled", [](TPoints& p) { p.AddPoint(-1, 0); p.ClearForRefill(3); }, true},
      {"out of order, last taken back", [](TPoints& p) { p.AddPoint(-1, 0); p.DropLastPoint(); }, false},
  };
  for (const Case& c : cases) {
    TPoints points;
    for (int x : {0, 2, 4}) points.AddPoint(x, 1);
    ASSERT_TRUE(points.XAscending());
    c.Change(points);
    EXPECT_EQ(points.XAscending(), c.Ascending) << c.What;
  }
}

TEST(TPointsTest, RefillKeepsStorageForAsManyPointsOnly) {
  TPoints points;
  points.Reserve(1000);
  for (int i = 0; i < 1000; ++i) points.AppendPoint(i, i);
  // Taken before the refill, because Capacity reads 0 afterwards even though the block is kept;
  // only the address can show the reuse.
  const TChartPoint* storage = points.Points().data();
  points.ClearForRefill(1000);
  EXPECT_EQ(points.Count(), 0);
  EXPECT_EQ(points.Capacity(), 0);
  points.Reserve(1000);
  points.AppendPoint(0, 0);
  EXPECT_EQ(points.Points().data(), storage);  // the same storage filled again
  points.ClearForRefill(10);                   // far fewer: the storage goes
  points.Reserve(10);
  for (int i = 0; i < 10; ++i) points.AppendPoint(i, i);
  EXPECT_EQ(points.Count(), 10);
  EXPECT_EQ(points.GetPoint(9).Value, 9);
}

// Each colour differs from the default, so each SetColor adds a notice to that of its Add.
// Delete(1) moves the third line down to index 1, which makes index 2 invalid for the checks that
// follow.
TEST(TSeriesTest, LinesAddDeleteAndIndexChecks) {
  TSeries series;
  int notices = 0;
  series.OnChange = [&] { ++notices; };
  series.Add().SetColor(1);
  series.Add().SetColor(2);
  series.Add().SetColor(3);
  EXPECT_EQ(notices, 6);  // three additions, three colours
  series.Delete(1);
  EXPECT_EQ(series.Count(), 2);
  EXPECT_EQ(series.GetItem(1).Color(), 3u);
  EXPECT_THROW(series.Delete(2), std::out_of_range);
  EXPECT_THROW(series.GetItem(-1), std::out_of_range);
  EXPECT_THROW(series.GetItem(2), std::out_of_range);
}

TEST(TSeriesTest, NestedUpdatesNotifyOnceAtTheLastEndAndOnlyAfterAChange) {
  TSeries series;
  // Added before OnChange is set, so this addition is not among the counted notices.
  TPoints& line = series.Add();
  int notices = 0;
  series.OnChange = [&] { ++notices; };
  series.BeginUpdate();
  series.BeginUpdate();
  line.AddPoint(0, 1);
  line.AddPoint(1, 2);
  series.EndUpdate();
  EXPECT_EQ(notices, 0);
  series.EndUpdate();
  EXPECT_EQ(notices, 1);
  series.BeginUpdate();
  series.EndUpdate();
  EXPECT_EQ(notices, 1);
  series.EndUpdate();  // an extra end never takes the lock below zero
  EXPECT_EQ(series.UpdateLock(), 0);
  line.AddPoint(2, 3);
  EXPECT_EQ(notices, 2);
}

class SeriesParserTest : public IndicatorTest {};

// The hidden line has a valid definition, so visibility alone denies it an evaluator; indexes 256
// and -1 are passed over without an exception. The references are used after further Add calls, so
// lines must keep their address while the series grows.
TEST_F(SeriesParserTest, EvaluatorsLiveForOneUpdateOnVisibleLinesWithADefinition) {
  Define(3, MakeDef("C", "X", {{kFuncValue, kFieldClose, kCountP1}}));
  TSeries series;
  TPoints& visible = series.Add();
  visible.SetDefIndex(3);
  visible.P1 = -1;  // copied into the slot whose Count code is -1
  TPoints& hidden = series.Add();
  hidden.SetDefIndex(3);
  hidden.SetVisible(false);
  TPoints& outside = series.Add();
  outside.SetDefIndex(256);
  TPoints& negative = series.Add();
  negative.SetDefIndex(-1);
  series.BeginUpdate();
  ASSERT_NE(visible.Parser, nullptr);
  EXPECT_TRUE(visible.Parser->TopLevel);
  EXPECT_EQ(visible.Parser->Slots[0].Count, -1);
  EXPECT_EQ(visible.Parser->P1, -1);
  EXPECT_EQ(hidden.Parser, nullptr);
  EXPECT_EQ(outside.Parser, nullptr);
  EXPECT_EQ(negative.Parser, nullptr);
  series.EndUpdate();
  EXPECT_EQ(visible.Parser, nullptr);
}

// The faulty formula sits between two good ones, so whichever end BeginUpdate starts from, a good
// line comes before the failure and must not keep its evaluator. The final count of 1 also shows
// that the failed BeginUpdate sent no notice itself.
TEST_F(SeriesParserTest, AFormulaThatDoesNotParseLeavesTheSeriesUnlocked) {
  Define(0, MakeDef("OK", "X"));
  Define(1, MakeDef("BAD", "1+"));
  TSeries series;
  series.Add().SetDefIndex(0);
  series.Add().SetDefIndex(1);
  series.Add().SetDefIndex(0);
  int notices = 0;
  series.OnChange = [&] { ++notices; };
  EXPECT_THROW(series.BeginUpdate(), EMathParserError);
  EXPECT_EQ(series.UpdateLock(), 0);
  for (int i = 0; i < series.Count(); ++i) EXPECT_EQ(series.GetItem(i).Parser, nullptr) << i;
  series.GetItem(0).AddPoint(0, 1);  // not held back by a lock left behind
  EXPECT_EQ(notices, 1);
}

}  // namespace
}  // namespace qerno::charts::test

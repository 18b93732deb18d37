// The forms of a bar's time key, told from the value alone, and what each reads as.
#include "quotechannel/store/bar_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "bar_lists.h"
#include "quotechannel/store/trade_time.h"

namespace qerno::channel {
namespace {

using test::Compact;
using test::Dos;

// Each row goes through four readers: the form, the two texts, the day with its minute, and the
// month-day-time number. Trade minutes count from 05:00, so 11:20 is 680 - 300 = 380, and 01:30 is
// 90 - 300 + 1440 = 1230 of the day before. A month-day-time key is month * 1,000,000 + day *
// 10,000 + trade minute: 3150965 is 15 March, minute 965, or 21:05.
TEST(BarKeys, EachFormReadsAsItIsWritten) {
  struct Case {
    const char* name;
    int32_t key;
    TBarKeyForm form;
    // Month and day come before the time in the wide text. The narrow text drops the month and
    // adds seconds, which read 00 for a compact key because that form holds none.
    const char* longText;   // width 30 and up
    const char* shortText;  // width below 30
    // A month-day-time key has no year, so its day is month * 100 + day only: 315 for 15 March.
    int32_t day;            // of BarKeyMinute; 0 for none
    int tradeMinute;
    // Stays 0 for date numbers as well as for keys of no form, since neither gives a minute.
    int32_t monthDayTime;
  } cases[] = {
      {"chart minute key", 3150965, TBarKeyForm::MonthDayTime, "3-15-21:05", "3-15-21:05", 315, 965, 3150965},
      {"chart minute key, 29 February", 2290240, TBarKeyForm::MonthDayTime, "2-29-09:00", "2-29-09:00", 229, 240, 2290240},
      {"date number", 20080715, TBarKeyForm::DateNumber, "2008-7-15", "2008-7-15", 0, 0, 0},
      // The 5-minute bar of 11:20 that a month-day-time reading showed as "49-4-06:24".
      {"compact", Compact(2026, 12, 9, 11, 20), TBarKeyForm::CompactTime, "1209-1120", "09-112000", 20261209, 380,
       12090380},
      // The night after midnight belongs to the evening's trading day, as in the chart's keys.
      {"compact after midnight", Compact(2026, 12, 10, 1, 30), TBarKeyForm::CompactTime, "1210-0130", "10-013000",
       20261209, 1230, 12091230},
      {"compact before 05:00 on New Year's Day", Compact(2027, 1, 1, 4, 59), TBarKeyForm::CompactTime, "0101-0459",
       "01-045900", 20261231, 1439, 12311439},
      {"DOS date-time", Dos(2026, 12, 9, 11, 20, 14), TBarKeyForm::FileDate, "1209-1120", "09-112014", 20261209, 380,
       12090380},
      {"DOS date-time of 2043", Dos(2043, 12, 31, 23, 59, 58), TBarKeyForm::FileDate, "1231-2359", "31-235958",
       20431231, 1139, 12311139},
      // Keys of no form: nothing to read, never another form's time.
      {"zero", 0, TBarKeyForm::None, "", "", 0, 0, 0},
      {"negative", -5, TBarKeyForm::None, "", "", 0, 0, 0},
      {"most negative", INT32_MIN, TBarKeyForm::None, "", "", 0, 0, 0},
      {"month 13", 13450000, TBarKeyForm::None, "", "", 0, 0, 0},
      {"month 0", 320240, TBarKeyForm::None, "", "", 0, 0, 0},
      {"the 32nd", 1320240, TBarKeyForm::None, "", "", 0, 0, 0},
      {"minute 1440", 1031440, TBarKeyForm::None, "", "", 0, 0, 0},
      {"between the forms", 15000000, TBarKeyForm::None, "", "", 0, 0, 0},
      {"no such date", 20241399, TBarKeyForm::None, "", "", 0, 0, 0},
      {"compact of month 0", static_cast<int32_t>(kFirstCompactTime), TBarKeyForm::None, "", "", 0, 0, 0},
      {"last compact value", (1 << 27) - 1, TBarKeyForm::None, "", "", 0, 0, 0},
      {"first DOS value", 1 << 27, TBarKeyForm::None, "", "", 0, 0, 0},
      {"largest", INT32_MAX, TBarKeyForm::None, "", "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BarKeyFormOf(c.key), c.form);
    // Widths 30 and 29 stand on the two sides of the limit at which the layout changes.
    EXPECT_EQ(BarKeyText(c.key, 30), c.longText);
    EXPECT_EQ(BarKeyText(c.key, 29), c.shortText);
    const auto at = BarKeyMinute(c.key);
    EXPECT_EQ(at.has_value(), c.day != 0);
    // EXPECT_EQ does not stop the test, so an empty result must not be dereferenced here. BarKeyOf
    // gets only a day and a minute: for 11:20:14 the low five bits hold 14 / 2 = 7, and the masked
    // key is what it can give back.
    if (at) {
      EXPECT_EQ(at->Day, c.day);
      EXPECT_EQ(at->TradeMinute, c.tradeMinute);
      // Back to the same key in the same form (seconds dropped).
      EXPECT_EQ(BarKeyOf(c.form, at->Day, at->TradeMinute), c.form == TBarKeyForm::FileDate ? c.key & ~31 : c.key);
    }
    EXPECT_EQ(BarKeyMonthDayTime(c.key), c.monthDayTime);
  }
}

// The writing side, BarKeyOf: it refuses a time that would not read back in the same form. Trade
// minute 1230 of 31 December 2026 is 1230 + 300 = 1530 minutes, 90 past midnight, so the key
// carries 1 January 2027, 01:30. For a DOS key, 2044 is year 64, and 64 << 25 no longer fits a
// positive 32-bit number.
TEST(BarKeys, OnlyTimesTheFormCanHoldAreWritten) {
  struct Case {
    const char* name;
    TBarKeyForm form;
    int32_t date;
    // Valid from 0 to 1439, counted from 05:00.
    int tradeMinute;
    // 0 where nothing can be written. As 0 is itself a key of no form, it cannot be mistaken for a
    // time.
    int32_t key;
  } cases[] = {
      {"month-day-time of a full date", TBarKeyForm::MonthDayTime, 20261209, 380, 12090380},
      {"compact", TBarKeyForm::CompactTime, 20261209, 380, Compact(2026, 12, 9, 11, 20)},
      {"DOS", TBarKeyForm::FileDate, 20261209, 380, Dos(2026, 12, 9, 11, 20)},
      {"after midnight: the calendar's next day", TBarKeyForm::CompactTime, 20261231, 1230,
       Compact(2027, 1, 1, 1, 30)},
      // A compact key before 2000 would read as a date number; a DOS one after 2043 as no key.
      {"compact of 1999", TBarKeyForm::CompactTime, 19991231, 380, 0},
      {"DOS of 2044", TBarKeyForm::FileDate, 20440101, 380, 0},
      {"minute 1440", TBarKeyForm::CompactTime, 20261209, 1440, 0},
      {"negative minute", TBarKeyForm::MonthDayTime, 20261209, -1, 0},
      {"30 February", TBarKeyForm::CompactTime, 20260230, 380, 0},
      {"date numbers have no minute", TBarKeyForm::DateNumber, 20261209, 380, 0},
      {"no form", TBarKeyForm::None, 20261209, 380, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(BarKeyOf(c.form, c.date, c.tradeMinute), c.key) << c.name;
}

// Packed keys move by the calendar, across midnight and the year's end, while a month-day-time key
// is moved by plain subtraction: 3150965 - 5 = 3150960. A move whose result the form cannot hold
// gives back the key it was given. 2107 is year 127, the last that stays below 1 << 27, where the
// DOS keys begin, and five minutes before 2000 lies below the first compact time.
TEST(BarKeys, MovedByMinutesInTheirOwnForm) {
  struct Case {
    const char* name;
    int32_t key;
    int minutes;
    int32_t moved;
  } cases[] = {
      {"compact", Compact(2026, 12, 9, 11, 25), -5, Compact(2026, 12, 9, 11, 20)},
      {"compact back over midnight", Compact(2026, 12, 10, 0, 2), -5, Compact(2026, 12, 9, 23, 57)},
      {"compact back over a new year", Compact(2027, 1, 1, 0, 0), -5, Compact(2026, 12, 31, 23, 55)},
      {"DOS keeps its seconds", Dos(2026, 12, 9, 11, 25, 30), -5, Dos(2026, 12, 9, 11, 20, 30)},
      {"month-day-time as a number", 3150965, -5, 3150960},
      {"date numbers stay", 20080715, -5, 20080715},
      {"no form stays", 13450000, -5, 13450000},
      {"past what the form holds stays", Compact(2107, 12, 31, 23, 58), 5, Compact(2107, 12, 31, 23, 58)},
      {"into another form's range stays", Compact(2000, 1, 1, 0, 0), -5, Compact(2000, 1, 1, 0, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(BarKeyPlusMinutes(c.key, c.minutes), c.moved) << c.name;
}

// Builds bars that carry a time key and are zero elsewhere, which is enough for the two functions
// under test.
std::vector<TBarRecord> BarsKeyed(const std::vector<int32_t>& keys) {
  std::vector<TBarRecord> bars;
  for (const int32_t key : keys) {
    TBarRecord bar{};
    bar.TimeKey = key;
    bars.push_back(bar);
  }
  return bars;
}

// Month-day-time keys carry no year: read in sequence, a key far below the one before it is
// in the next year (one a little below is a bar out of order, of the same year), and a
// block placed beside held bars takes the latest year that puts it before them.
TEST(BarKeys, KeysWithoutAYearReadInSequenceKeepTheirTimeOrder) {
  // The raw numbers drop from 12310240 to 1040240, so the times can only be sorted if the January
  // keys are counted in the year after.
  const auto held = BarsKeyed({12300595, 12310240, 1040240, 1040245});
  const auto times = BarTimesInSequence(held);
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
  EXPECT_EQ(times[0], 12300595) << "within the first year a key is its own number";
  // Keys of other forms pass through as their own numbers, and a drop to or from one of them
  // starts no new year.
  const auto oneYear = BarsKeyed({20261230, 12300595, 40, Compact(2026, 12, 30, 9, 0)});
  EXPECT_EQ(BarTimesInSequence(oneYear), (std::vector<int64_t>{20261230, 12300595, 40, Compact(2026, 12, 30, 9, 0)}));
  // The third key is 09:00 after 21:00 of the same 17 December, 720 below it, which is too small a
  // drop to be a new year.
  const auto outOfOrder = BarsKeyed({12160595, 12170960, 12170240, 12170245});
  EXPECT_EQ(BarTimesInSequence(outOfOrder), (std::vector<int64_t>{12160595, 12170960, 12170240, 12170245}));

  struct Case {
    const char* name;
    // Month-day-time keys in both lists have only their order and each other to tell the year by.
    std::vector<int32_t> block, held;
    std::vector<int32_t> inTimeOrder;  // both, the block's bar first where two times are equal
  } cases[] = {
      {"December's block before January's bars", {12230240, 12300595}, {12310240, 1020240, 1030595},
       {12230240, 12300595, 12310240, 1020240, 1030595}},
      {"a block of the same year", {12230240, 12300595}, {12310240, 12310245}, {12230240, 12300595, 12310240, 12310245}},
      {"the newest block across the year's end reaches into January's bars",
       {12300595, 12310240, 1020240, 1020245},
       {1020245, 1020250},
       {12300595, 12310240, 1020240, 1020245, 1020245, 1020250}},
      {"bars held across the year's end", {12310595, 1020240}, {12310595, 1020240, 1020245},
       {12310595, 12310595, 1020240, 1020240, 1020245}},
      {"a block after the bars held", {1040600, 1040605}, {1040600}, {1040600, 1040600, 1040605}},
      {"a block of January before the bars held", {1020240}, {1020245, 1030240}, {1020240, 1020245, 1030240}},
      {"packed keys", {Compact(2026, 12, 31, 14, 55)}, {Compact(2027, 1, 4, 9, 0)},
       {Compact(2026, 12, 31, 14, 55), Compact(2027, 1, 4, 9, 0)}},
      {"keys of no form keep their numbers", {30, 40}, {10, 50}, {10, 30, 40, 50}},
      {"no bars held", {12310595, 1020240}, {}, {12310595, 1020240}},
      {"a block half a year before the bars held", {5150240, 5150595}, {12160240, 12160245},
       {5150240, 5150595, 12160240, 12160245}},
      {"a block of December before bars held from January to June", {12300595}, {1020240, 6300595},
       {12300595, 1020240, 6300595}},
      {"bars held with one out of order", {12150595}, {12160595, 12170960, 12170240},
       {12150595, 12160595, 12170240, 12170960}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto block = BarsKeyed(c.block);
    const auto bars = BarsKeyed(c.held);
    const TBlockTimes placed = BlockTimesBeside(block, bars);
    // Times are matched to bars by index below, so a wrong length has to end the test here.
    ASSERT_EQ(placed.Block.size(), block.size());
    ASSERT_EQ(placed.Held.size(), bars.size());
    std::vector<std::pair<int64_t, int32_t>> both;
    // The block's bars are added first and the sort is stable, which together put the block's bar
    // ahead of a held one with an equal time.
    for (size_t i = 0; i < block.size(); ++i) both.emplace_back(placed.Block[i], block[i].TimeKey);
    for (size_t i = 0; i < bars.size(); ++i) both.emplace_back(placed.Held[i], bars[i].TimeKey);
    // Compares times alone. Comparing whole pairs would order equal times by key and hide which
    // list came first.
    std::stable_sort(both.begin(), both.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int32_t> keys;
    for (const auto& [time, key] : both) keys.push_back(key);
    // Checks the merged order and not the times themselves, so the numbers used to tell the years
    // apart may change as long as the order holds.
    EXPECT_EQ(keys, c.inTimeOrder);
  }
}

}  // namespace
}  // namespace qerno::channel

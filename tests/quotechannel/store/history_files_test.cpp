/*
 * Exercises how bars, ticks and tick-day indexes are merged, first in memory and then in files.
 * Bars are built with Bar, turned into bytes, merged, and read back as keys, while the close price
 * shows which of two bars with the same key survived. In the insert and merge functions the
 * incoming bar wins; AppendBarsToFile, which puts older bars in front of a file, keeps the file's
 * own. Trailing bytes that don't form a whole record are ignored. The index test by code and site
 * is the one that relies on global state, and it sets the program folder and CodeTable itself.
 */
#include "quotechannel/store/history_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <future>

#include "bar_lists.h"
#include "platform/app_paths.h"
#include "quotechannel/store/quote_records.h"
#include "support/deadline_scale.h"
#include "support/temp_folder.h"

namespace qerno::channel {
namespace {

using test::Dos;
using test::Keys;

// All four prices are equal, so a merged bar whose high and low differ must have got them from the
// merge. Fields not set here are zero.
TBarRecord Bar(int32_t key, int32_t close = 100, int32_t volume = 1) {
  TBarRecord b{};
  b.TimeKey = key;
  b.OpenPrice = b.HighPrice = b.LowPrice = b.ClosePrice = close;
  b.BarVolume = volume;
  return b;
}

// Only the time is filled in, since the searches under test go by key alone. The offsets expected
// further down rely on a record size of 22 bytes.
std::string TickBytes(const std::vector<int32_t>& keys) {
  std::string out;
  for (int32_t key : keys) {
    TMinuteRecord r{};
    r.TickTime = key;
    out.append(reinterpret_cast<const char*>(&r), sizeof r);
  }
  return out;
}

TEST(InsertBarSorted, ReplacesInsertsAndPutsInFront) {
  struct Case {
    int32_t key;
    std::vector<int32_t> expected;
  } cases[] = {
      {30, {10, 20, 30, 40, 50}},      // equal key of the third bar replaces it
      {25, {10, 20, 25, 30, 40, 50}},  // between the second and third: becomes the third
      {5, {5, 10, 20, 30, 40, 50}},
      {60, {10, 20, 30, 40, 50, 60}},
  };
  for (const auto& c : cases) {
    std::vector<TBarRecord> bars{Bar(10), Bar(20), Bar(30), Bar(40), Bar(50)};
    InsertBarSorted(Bar(c.key, 777), bars);
    EXPECT_EQ(Keys(bars), c.expected) << c.key;
    for (const auto& b : bars) {
      if (b.TimeKey == c.key) {
        EXPECT_EQ(b.ClosePrice, 777);
      }
    }
  }
  std::vector<TBarRecord> empty;
  InsertBarSorted(Bar(1), empty);
  EXPECT_EQ(Keys(empty), std::vector<int32_t>{1});
}

// Inserting one by one serves as the reference for the bulk version, which has to give the same
// bars in the same order, duplicates and unsorted arrays included.
TEST(InsertBarsSorted, SameAsInsertingOneByOne) {
  // The fixed seed makes each run produce the same arrays, so a failing round number can be
  // reproduced. Unsigned arithmetic lets the multiplication wrap without undefined behaviour.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int32_t>((seed >> 16) % 60);
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<TBarRecord> held, incoming;
    const bool ordered = round % 4 != 0;  // every fourth array is out of order
    // Ordered arrays hold the even keys 0, 2, 4 and so on, while incoming keys range from 0 to 59
    // and so hit equal keys, gaps and both ends. Held bars close below 100 and incoming ones from
    // 100 up, which shows where a surviving bar came from.
    for (int i = 0, n = next() % 30; i < n; ++i) held.push_back(Bar(ordered ? i * 2 : next(), i));
    for (int i = 0, n = next() % 30; i < n; ++i) incoming.push_back(Bar(next(), 100 + i));
    std::vector<TBarRecord> expected = held;
    for (const auto& bar : incoming) InsertBarSorted(bar, expected);
    InsertBarsSorted(incoming, held);
    ASSERT_EQ(held.size(), expected.size()) << round;
    for (size_t i = 0; i < held.size(); ++i) {
      // Comparing whole records also catches a bar that has the right key but the wrong contents.
      EXPECT_TRUE(std::memcmp(&held[i], &expected[i], sizeof(TBarRecord)) == 0) << round << "/" << i;
    }
  }
}

TEST(StartsNewBar, PeriodRules) {
  // Session minutes count from 05:00: 240 minutes later is 09:00 and 600 minutes later is 15:00.
  const TSessionMinutes session{240, 600};  // 09:00 .. 15:00
  // Lengths are in the 2-second units of DOS times, so 150 is five minutes. Periods follow fixed
  // borders, not the time elapsed: 09:10 and 09:14:58 share a bar, while 09:14 and 09:15 don't.
  // Months are compared together with their year. With a zero or negative length, a differing key
  // is enough to start a new bar.
  struct Case {
    const char* name;
    int32_t tick;
    int32_t current;
    int length;
    bool expected;
  } cases[] = {
      {"5 min, same bar", Dos(2024, 1, 3, 9, 14, 58), Dos(2024, 1, 3, 9, 10), 150, false},
      {"5 min, next bar", Dos(2024, 1, 3, 9, 15), Dos(2024, 1, 3, 9, 14), 150, true},
      {"day, same date", Dos(2024, 1, 3, 14, 0), Dos(2024, 1, 3, 9, 30), 300000, false},
      {"day, next date", Dos(2024, 1, 4, 9, 30), Dos(2024, 1, 3, 9, 30), 300000, true},
      // Weeks run Saturday to Friday: Friday 5 and Saturday 6 January 2024 differ.
      {"week, Fri to Sat", Dos(2024, 1, 6, 10, 0), Dos(2024, 1, 5, 10, 0), 600000, true},
      {"week, Sat to Fri", Dos(2024, 1, 12, 10, 0), Dos(2024, 1, 6, 10, 0), 600000, false},
      {"month, same", Dos(2024, 1, 31, 10, 0), Dos(2024, 1, 2, 10, 0), 900000, false},
      {"month, a year apart", Dos(2025, 1, 2, 10, 0), Dos(2024, 1, 2, 10, 0), 900000, true},
      {"year", Dos(2025, 1, 2, 10, 0), Dos(2024, 12, 31, 10, 0), 1200000, true},
      {"no length, other key", Dos(2024, 1, 3, 9, 31), Dos(2024, 1, 3, 9, 30), 0, true},
      {"no length, same key", Dos(2024, 1, 3, 9, 30), Dos(2024, 1, 3, 9, 30), 0, false},
      {"negative length", Dos(2024, 1, 3, 9, 31), Dos(2024, 1, 3, 9, 30), -30, true},
  };
  for (const auto& c : cases) {
    // StartsNewBar may rewrite the tick's key, so each case passes its own bar.
    TBarRecord t = Bar(c.tick);
    EXPECT_EQ(StartsNewBar(t, c.current, c.length, session), c.expected) << c.name;
  }
}

// The calls here are made for their side effect on TimeKey; the result is not used.
TEST(StartsNewBar, MovesTicksBeforeTheOpenToTheOpenMinute) {
  const TSessionMinutes session{240, 600};
  TBarRecord t = Bar(Dos(2024, 1, 3, 8, 59, 10));
  StartsNewBar(t, Dos(2024, 1, 3, 9, 0), 30, session);
  EXPECT_EQ(t.TimeKey, Dos(2024, 1, 3, 9, 0));
  TBarRecord late = Bar(Dos(2024, 1, 3, 15, 3));
  StartsNewBar(late, Dos(2024, 1, 3, 14, 59), 30, session);
  EXPECT_EQ(late.TimeKey, Dos(2024, 1, 3, 15, 0));
  // Ten minutes before the open is too early to be moved, unlike the 50 seconds of the first tick.
  TBarRecord early = Bar(Dos(2024, 1, 3, 8, 50));
  StartsNewBar(early, 0, 30, session);
  EXPECT_EQ(early.TimeKey, Dos(2024, 1, 3, 8, 50));
  // Without session minutes nothing moves.
  TBarRecord unknown = Bar(Dos(2024, 1, 3, 10, 31));
  StartsNewBar(unknown, 0, 30, TSessionMinutes{});
  EXPECT_EQ(unknown.TimeKey, Dos(2024, 1, 3, 10, 31));
  // An evening session (21:00 open, 15:00 close): its ticks stay where they are, a tick
  // between the day close and the evening open goes to the close minute.
  const TSessionMinutes night{960, 600};
  TBarRecord evening = Bar(Dos(2024, 1, 3, 22, 15));
  StartsNewBar(evening, 0, 30, night);
  EXPECT_EQ(evening.TimeKey, Dos(2024, 1, 3, 22, 15));
  TBarRecord afternoon = Bar(Dos(2024, 1, 3, 15, 20));
  StartsNewBar(afternoon, 0, 30, night);
  EXPECT_EQ(afternoon.TimeKey, Dos(2024, 1, 3, 15, 0));
  // 20:59 also lies between the day close and the evening open, but the nearby open takes
  // precedence over the close minute.
  TBarRecord preOpen = Bar(Dos(2024, 1, 3, 20, 59));
  StartsNewBar(preOpen, 0, 30, night);
  EXPECT_EQ(preOpen.TimeKey, Dos(2024, 1, 3, 21, 0));
}

// 09:00 and 09:02 fall into the same five minutes. The merged bar takes the newer key, widens its
// high and low to 110 and 90, and adds the volumes 5 + 3. The incoming amount of 55 is not carried
// over.
TEST(MergeBar, MergesIntoTheBarOfItsPeriodAndInsertsNewOnes) {
  const TSessionMinutes session{240, 600};
  std::vector<TBarRecord> bars{Bar(Dos(2024, 1, 3, 9, 0), 100, 5)};
  TBarRecord b = Bar(Dos(2024, 1, 3, 9, 2), 104, 3);
  b.HighPrice = 110;
  b.LowPrice = 90;
  b.BarAmount = 55;
  MergeBar(150, session, b, bars);
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].TimeKey, b.TimeKey);
  EXPECT_EQ(bars[0].HighPrice, 110);
  EXPECT_EQ(bars[0].LowPrice, 90);
  EXPECT_EQ(bars[0].ClosePrice, 104);
  EXPECT_EQ(bars[0].BarVolume, 8);
  EXPECT_EQ(bars[0].BarAmount, 0);

  // 09:05 begins the next five-minute block, so a second bar is added.
  MergeBar(150, session, Bar(Dos(2024, 1, 3, 9, 5), 101, 1), bars);
  ASSERT_EQ(bars.size(), 2u);
  // An older bar of another period finds its place further back.
  MergeBar(150, session, Bar(Dos(2024, 1, 2, 14, 0), 99, 1), bars);
  ASSERT_EQ(bars.size(), 3u);
  EXPECT_EQ(bars[0].TimeKey, Dos(2024, 1, 2, 14, 0));
}

// Compact keys have lost the five bits of seconds, so they count in minutes. Length 30 is one
// minute here as well, and 150 is five.
TEST(MergeIntradayBar, ShortAndLongPeriods) {
  // Compact keys: DOS date-time >> 5.
  auto compact = [](int h, int m) { return static_cast<int32_t>(static_cast<uint32_t>(Dos(2024, 1, 3, h, m)) >> 5); };
  std::vector<TBarRecord> bars{Bar(compact(9, 0), 100, 2)};
  MergeIntradayBar(30, Bar(compact(9, 0), 101, 3), bars);
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].BarVolume, 5);
  MergeIntradayBar(30, Bar(compact(9, 1), 101, 3), bars);
  EXPECT_EQ(bars.size(), 2u);

  std::vector<TBarRecord> five{Bar(compact(9, 0), 100, 2)};
  MergeIntradayBar(150, Bar(compact(9, 4), 103, 1), five);  // within 5 minutes
  ASSERT_EQ(five.size(), 1u);
  // Here the bar keeps the key it was opened with, 09:00, whereas MergeBar moves the key on to the
  // newest tick.
  EXPECT_EQ(five[0].TimeKey, compact(9, 0));
  EXPECT_EQ(five[0].ClosePrice, 103);
  MergeIntradayBar(150, Bar(compact(9, 5), 104, 1), five);
  EXPECT_EQ(five.size(), 2u);
}

// The result is the offset just past the matching record, not its start: key 1370 is record 37, so
// the answer is 22 * 38 = 836. A key at or below the first record gives 22, and one at or beyond
// the last gives the end of the whole records.
TEST(FindRecordByKey, EndsAndMiddleAndShortFiles) {
  std::vector<int32_t> keys;
  for (int i = 0; i < 100; ++i) keys.push_back(1000 + 10 * i);
  const std::string file = TickBytes(keys);
  const int64_t length = static_cast<int64_t>(file.size());
  EXPECT_EQ(FindRecordByKey(file, 5), 22);
  EXPECT_EQ(FindRecordByKey(file, 1000), 22);
  EXPECT_EQ(FindRecordByKey(file, 1990), length);
  EXPECT_EQ(FindRecordByKey(file, 99999), length);
  for (int i : {1, 2, 37, 50, 97, 98}) {
    EXPECT_EQ(FindRecordByKey(file, keys[static_cast<size_t>(i)]), 22 * (i + 1)) << i;
  }
  // No record at all, or stray bytes behind the last one.
  EXPECT_EQ(FindRecordByKey("", 5), 0);
  // 21 bytes are one short of a record, so there is nothing to search.
  EXPECT_EQ(FindRecordByKey(std::string(21, '\x7f'), 5), 0);
  // The three stray bytes don't count: the result is 2200, not 2203.
  EXPECT_EQ(FindRecordByKey(file + "xyz", 99999), length);
}

// The flag chooses the end of the file to read: true gives the key of the first record, false that
// of the last. A missing file or one shorter than a record gives 0.
TEST(LastRecordKey, MissingShortAndStrayBytes) {
  qerno::test::TempFolder dir;
  EXPECT_EQ(LastRecordKey(false, dir.Path() / "none.ncc"), 0);
  EXPECT_EQ(LastRecordKey(true, dir.Write("short.ncc", std::string(21, '\x01'))), 0);
  EXPECT_EQ(LastRecordKey(false, dir.Path() / "short.ncc"), 0);
  // Of the 69 bytes only 66 form records, so the last key is read at offset 44. Reading the final
  // 22 bytes instead would start in the middle of a record.
  auto path = dir.Write("t.ncc", TickBytes({7, 8, 9}) + "abc");
  EXPECT_EQ(LastRecordKey(true, path), 7);
  EXPECT_EQ(LastRecordKey(false, path), 9);
}

TEST(MergeBarsIntoFile, MergesSortedAndCutsStrayBytes) {
  qerno::test::TempFolder dir;
  auto path = dir.Write("a.Day", RecordsToBytes(std::vector<TBarRecord>{Bar(10), Bar(30)}) + "junk");
  auto stream = RecordsToBytes(std::vector<TBarRecord>{Bar(30, 5), Bar(20)});
  // The return value is the smallest key of the incoming bars, 20, not that of the file.
  EXPECT_EQ(MergeBarsIntoFile(stream, path), 20);
  auto bars = RecordsFromBytes<TBarRecord>(dir.Read("a.Day"));
  EXPECT_EQ(Keys(bars), (std::vector<int32_t>{10, 20, 30}));
  EXPECT_EQ(bars[2].ClosePrice, 5);
  // Three bars of 40 bytes each; the four bytes of junk are gone after the rewrite.
  EXPECT_EQ(dir.Read("a.Day").size(), 120u);
  std::vector<TBarRecord> none;
  // With no incoming bars there is no smallest key, and INT32_MAX stands for that.
  EXPECT_EQ(MergeBarsIntoArray("", none), INT32_MAX);
}

// Despite its name the function places the stream's bars before those of the file. Where both hold
// a key, the file's bar stays: in the overlap case key 30 closes at 9, not at the stream's 1.
TEST(AppendBarsToFile, KeepsOneBarPerKeyInOrder) {
  qerno::test::TempFolder dir;
  const auto older = RecordsToBytes(std::vector<TBarRecord>{Bar(10), Bar(20), Bar(30, 1)});
  struct Case {
    const char* name;
    std::string existing;  // empty = no file
    std::vector<int32_t> expected;
  } cases[] = {
      {"no file", "", {10, 20, 30}},
      {"newer bars", RecordsToBytes(std::vector<TBarRecord>{Bar(40), Bar(50)}), {10, 20, 30, 40, 50}},
      {"overlap", RecordsToBytes(std::vector<TBarRecord>{Bar(30, 9), Bar(40)}), {10, 20, 30, 40}},
      {"already there", older + RecordsToBytes(std::vector<TBarRecord>{Bar(40)}), {10, 20, 30, 40}},
  };
  for (const auto& c : cases) {
    auto path = dir.Path() / (std::string(c.name) + ".Day");
    if (!c.existing.empty()) dir.Write(path.filename().string(), c.existing);
    ASSERT_TRUE(AppendBarsToFile(older, path));
    auto bars = RecordsFromBytes<TBarRecord>(dir.Read(path.filename().string()));
    EXPECT_EQ(Keys(bars), c.expected) << c.name;
    if (std::string(c.name) == "overlap") {
      EXPECT_EQ(bars[2].ClosePrice, 9);
    }
  }
}

// Minute keys carry no year: a file that runs from December into January keeps January
// after December, and an older block of December goes in front of January.
TEST(AppendBarsToFile, KeysWithoutAYearStayInTimeOrder) {
  qerno::test::TempFolder dir;
  auto keyed = [](std::vector<int32_t> keys, int32_t close = 1) {
    std::vector<TBarRecord> bars;
    for (const int32_t key : keys) bars.push_back(Bar(key, close));
    return RecordsToBytes(bars);
  };
  // A key such as 12310240 reads as 31 December, session minute 240, and 1040240 as 4 January at
  // the same minute. Sorting by number would put January first, so the merge has to recognise the
  // jump downwards as the turn of the year.
  struct Case {
    const char* name;
    std::string stream, existing;  // existing empty = no file
    std::vector<int32_t> expected;
    int32_t closeOf31st;  // of the bar keyed 12-31 09:00: the file's over the stream's
  } cases[] = {
      {"a block across the year's end", keyed({12300595, 12310240, 12310595, 1040240}), "",
       {12300595, 12310240, 12310595, 1040240}, 1},
      {"December's block before January's bars", keyed({12230240, 12300595}), keyed({12310240, 1040240}, 9),
       {12230240, 12300595, 12310240, 1040240}, 9},
      {"a block reaching into the file", keyed({12300595, 12310240}), keyed({12310240, 1040240}, 9),
       {12300595, 12310240, 1040240}, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string(c.name) + ".Min";
    if (!c.existing.empty()) dir.Write(name, c.existing);
    ASSERT_TRUE(AppendBarsToFile(c.stream, dir.Path() / name));
    const auto bars = RecordsFromBytes<TBarRecord>(dir.Read(name));
    EXPECT_EQ(Keys(bars), c.expected);
    for (const TBarRecord& bar : bars) {
      if (bar.TimeKey == 12310240) {
        EXPECT_EQ(bar.ClosePrice, c.closeOf31st);
      }
    }
  }
}

// A folder stands where the file should be, so the old content can't be read. Going on as if it
// were empty would risk replacing stored data, so both functions report failure.
TEST(AppendBarsToFile, UnreadableTargetIsLeftAlone) {
  qerno::test::TempFolder dir;
  std::filesystem::create_directories(dir.Path() / "odd.Day");
  const auto stream = RecordsToBytes(std::vector<TBarRecord>{Bar(10)});
  EXPECT_FALSE(AppendBarsToFile(stream, dir.Path() / "odd.Day"));
  EXPECT_FALSE(MergeTickIndex(dir.Path() / "odd.Day", std::string(4, '\1')));
  // The smallest incoming key comes back even though nothing could be stored, so this result says
  // nothing about whether the write succeeded.
  EXPECT_EQ(MergeBarsIntoFile(stream, dir.Path() / "odd.Day"), 10);
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "odd.Day"));
}

// The joined series ends up in the second argument. A reply that reaches back less far than the
// stored bars must not drop any of them: 1, 2, 3 joined with 2, 4 still contains 3, and a reply
// ending at 2 keeps the stored 3 as well.
TEST(JoinBarStreams, ContinuesTheStoredBars) {
  struct Case {
    std::vector<int32_t> stored, reply, expected;
  } cases[] = {
      {{1, 2, 3}, {3, 4, 5}, {1, 2, 3, 4, 5}},
      {{1, 2, 3}, {2, 4}, {1, 2, 3, 4}},
      {{1, 2, 3}, {1, 2}, {1, 2, 3}},
      {{}, {7, 8}, {7, 8}},  // nothing stored: the reply stays
      // Minute keys without a year: January's reply continues December's bars.
      {{12310590, 12310595}, {1040240, 1040245}, {12310590, 12310595, 1040240, 1040245}},
      {{12310595, 1040240}, {1040240, 1040245}, {12310595, 1040240, 1040245}},
  };
  for (const auto& c : cases) {
    std::vector<TBarRecord> stored, reply;
    for (int32_t k : c.stored) stored.push_back(Bar(k, 1));
    for (int32_t k : c.reply) reply.push_back(Bar(k, 2));
    JoinBarStreams(stored, reply);
    EXPECT_EQ(Keys(reply), c.expected);
  }
  std::vector<TBarRecord> stored{Bar(1, 1), Bar(3, 1)}, reply{Bar(3, 2)};
  JoinBarStreams(stored, reply);
  EXPECT_EQ(reply.back().ClosePrice, 2);  // the reply's bar replaces the stored last bar
}

// The first merge sorts the dates, drops the repeated one and marks new days X; loading a day
// turns its mark into O. When the second merge brings 20240103 again, its O must survive, or the
// day would count as not loaded.
TEST(TickDayIndex, MergeKeepsMarksAndOrder) {
  qerno::test::TempFolder dir;
  auto path = dir.Path() / "IF.Dir";
  auto dates = [](std::vector<int32_t> d) { return RecordsToBytes(d); };
  ASSERT_TRUE(MergeTickIndex(path, dates({20240103, 20240102, 20240103})));
  ASSERT_TRUE(MarkTickDayLoaded(path, 20240103));
  ASSERT_TRUE(MarkTickDayLoaded(path, 20240109));  // absent: nothing added
  ASSERT_TRUE(MergeTickIndex(path, dates({20240104, 20240101, 20240103})));
  auto entries = ReadTickDayIndex(path);
  ASSERT_EQ(entries.size(), 4u);
  const int32_t expectedDates[] = {20240101, 20240102, 20240103, 20240104};
  const char expectedMarks[] = {'X', 'X', 'O', 'X'};
  for (size_t i = 0; i < 4; ++i) {
    const int32_t date = entries[i].Date;  // packed: copied before comparing
    const char mark = entries[i].Mark;
    EXPECT_EQ(date, expectedDates[i]);
    EXPECT_EQ(mark, expectedMarks[i]);
  }
}

// The index path is built from the site name and the entry's code, giving site/IF2401.Dir below
// the program folder. A code of ".." or a site of "../x" would lead elsewhere, so both are
// refused.
TEST(TickDayIndex, ByCodeAndSite) {
  qerno::test::TempFolder dir;
  platform::SetExeFolder(dir.Path());
  CodeTable.fill(TCodeEntry{});
  std::memcpy(CodeTable[7].Code, "IF2401", 6);
  std::memcpy(CodeTable[8].Code, "..", 2);
  const int32_t date = 20240103;
  const std::string dates(reinterpret_cast<const char*>(&date), 4);
  EXPECT_TRUE(MergeTickIndex("site", 7, dates));
  EXPECT_TRUE(MarkTickDayLoaded("site", 7, date));
  auto entries = ReadTickDayIndex(dir.Path() / "site/IF2401.Dir");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Mark, 'O');
  EXPECT_FALSE(MergeTickIndex("site", 8, dates));
  EXPECT_FALSE(MergeTickIndex("../x", 7, dates));
}

// Each record repeats one letter, a to j, so the first and last bytes of the result show which
// records were returned. The trailing zzz must not shift the record borders. Asking for more
// records than exist gives all ten, 400 bytes.
TEST(ReadLastRecords, WholeRecordsOnly) {
  qerno::test::TempFolder dir;
  std::string bytes;
  for (int i = 0; i < 10; ++i) bytes += std::string(40, static_cast<char>('a' + i));
  auto path = dir.Write("x.Day", bytes + "zzz");
  std::string tail = ReadLastRecords(path, 40, 3);
  ASSERT_EQ(tail.size(), 120u);
  EXPECT_EQ(tail.front(), 'h');
  EXPECT_EQ(tail.back(), 'j');
  EXPECT_EQ(ReadLastRecords(path, 40, 100).size(), 400u);
  EXPECT_TRUE(ReadLastRecords(dir.Path() / "none", 40, 3).empty());
  EXPECT_EQ(LastRecordsOf(bytes + "z", 40, 2).front(), 'i');
}

TEST(FileReaders, APipeInPlaceOfAFileIsEmptyAtOnce) {
  // Received and stored files are read by name; a named pipe there must not hold the GUI
  // thread until someone writes to it.
  qerno::test::TempFolder dir;
  const std::filesystem::path pipe = dir.Path() / "AllPrices.dat";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::pair<const char*, std::function<size_t()>> readers[] = {
      {"ReadFileHead", [&] { return ReadFileHead(pipe, 100).size(); }},
      {"ReadFileBytes", [&] { return ReadFileBytes(pipe).size(); }},
      {"ReadFileForRewrite", [&] { return ReadFileForRewrite(pipe).value_or("?").size(); }},
      {"ReadLastRecords", [&] { return ReadLastRecords(pipe, 40, 3).size(); }},
  };
  for (const auto& [name, read] : readers) {
    // The read runs on its own thread so that a blocked call can be noticed after the deadline. A
    // future from std::async waits for its task when destroyed, so a reader left blocked would
    // hang the test even after the failure is recorded.
    auto result = std::async(std::launch::async, read);
    if (!qerno::test::WaitReady(result, std::chrono::seconds(5))) {
      // Open the other end so that the blocked reader returns and the test can end.
      const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      // A non-blocking open for writing fails when no reader has the pipe open, hence the check.
      // Closing the descriptor again gives the waiting reader its end of file.
      if (fd >= 0) ::close(fd);
      ADD_FAILURE() << name << " waited on the pipe";
    }
    EXPECT_LE(result.get(), 1u) << name;
  }
}

}  // namespace
}  // namespace qerno::channel

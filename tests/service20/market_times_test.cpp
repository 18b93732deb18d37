#include "service20/market_times.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/market_clock.h"
#include "platform/date_time.h"
#include "service20/sec1900_clock.h"
#include "support/temp_folder.h"

namespace qerno::service {
namespace {

uint32_t Day(int year, int month, int day) {
  return DateTimeToSec1900(platform::EncodeDate(year, month, day));
}
uint32_t CodeId(uint16_t market, uint16_t index) {
  return (static_cast<uint32_t>(index) << 16) | market;
}
uint32_t At(int year, int month, int day, int hour, int minute) {
  return Day(year, month, day) + static_cast<uint32_t>(hour * 3600 + minute * 60);
}

struct ItemSpec {
  uint16_t market;
  uint16_t key;
  std::vector<std::pair<uint16_t, uint16_t>> sessions = {};
  uint8_t weekend = 0;
  int8_t zone = 8;
  std::vector<uint32_t> days = {};
  int claimedDays = -1;  // the day count written at offset 28; -1: days.size()
};

TMarTimesItem MakeItem(const ItemSpec& spec) {
  TMarTimesItem item{};
  item.Market = spec.market;
  item.Key = spec.key;
  for (size_t i = 0; i < spec.sessions.size(); ++i) {
    item.Sessions[i].Start = spec.sessions[i].first;
    item.Sessions[i].End = spec.sessions[i].second;
  }
  item.Weekend = spec.weekend;
  item.ZoneHour = spec.zone;
  item.ExceptionDayCount =
      static_cast<uint16_t>(spec.claimedDays < 0 ? spec.days.size() : spec.claimedDays);
  return item;
}

std::string Image(const std::vector<ItemSpec>& specs, uint32_t version = 77) {
  std::string bytes(6, '\0');
  const uint16_t count = static_cast<uint16_t>(specs.size());
  std::memcpy(bytes.data(), &count, 2);
  std::memcpy(bytes.data() + 2, &version, 4);
  for (const ItemSpec& spec : specs) {
    const TMarTimesItem item = MakeItem(spec);
    bytes.append(reinterpret_cast<const char*>(&item), sizeof item);
  }
  for (const ItemSpec& spec : specs) {
    for (uint32_t day : spec.days) bytes.append(reinterpret_cast<const char*>(&day), 4);
  }
  return bytes;
}

std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

const std::vector<std::pair<uint16_t, uint16_t>> kDaySessions = {{540, 690}, {810, 900}};

TEST(MarTradeListTest, LooksUpTheInstrumentThenItsMarket) {
  TMarTradeList list({});
  const std::string image = Image({
      {.market = 1, .key = kWholeMarketKey, .sessions = kDaySessions},
      {.market = 1, .key = 7, .sessions = {{600, 660}}},
      {.market = kCompositeMarket, .key = kWholeMarketKey, .sessions = kDaySessions,
       .days = {Day(2024, 1, 1)}},
      {.market = 2, .key = kWholeMarketKey, .sessions = {{0, 60}}, .days = {Day(2024, 1, 2)}},
  });
  ASSERT_EQ(list.LoadFromBuffer(Bytes(image)), 0);
  EXPECT_EQ(list.Version(), 77u);
  EXPECT_EQ(list.Count(), 3u);  // market 28's item is skipped

  EXPECT_EQ(uint16_t{list.FindItem(1, 7)->Item().Key}, 7);
  EXPECT_EQ(uint16_t{list.FindItem(1, 8)->Item().Key}, kWholeMarketKey);
  EXPECT_EQ(list.FindItem(3, 8), nullptr);
  EXPECT_EQ(list.FindItem(kCompositeMarket, 0), nullptr);
  // Market 28's day was skipped with it: market 2 got the day after it.
  EXPECT_EQ(list.FindItem(2, 0)->ExceptionDays(), std::vector<uint32_t>{Day(2024, 1, 2)});

  EXPECT_EQ(list.TradingMinutesPerDay(CodeId(1, 9)), 240);
  EXPECT_EQ(list.TradingMinutesPerDay(CodeId(1, 7)), 60);
  EXPECT_EQ(list.TradingMinutesPerDay(CodeId(5, 0)), 1440);
}

TEST(MarTradeListTest, RefusesImagesOfTheWrongSize) {
  const std::string good = Image({{.market = 1, .key = kWholeMarketKey, .sessions = kDaySessions}});
  std::string overCounted = good;
  overCounted[0] = 3;  // three items announced, one present
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"size leaves 0 after dividing by 4", good + std::string(2, '\0')},
      {"size leaves 1", good + std::string(3, '\0')},
      {"two bytes", std::string(2, '\x01')},
      {"empty", ""},
      {"count beyond the items", overCounted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMarTradeList list({});
    ASSERT_EQ(list.LoadFromBuffer(Bytes(good)), 0);
    EXPECT_EQ(list.LoadFromBuffer(Bytes(c.bytes)), -1);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.Version(), 0u);
  }
}

TEST(MarTradeListTest, StopsAtAnItemClaimingMoreDaysThanRemain) {
  TMarTradeList list({});
  const std::string image = Image({
      {.market = 1, .key = kWholeMarketKey, .days = {Day(2024, 1, 1)}},
      {.market = 2, .key = kWholeMarketKey, .days = {Day(2024, 1, 2)}, .claimedDays = 5},
      {.market = 3, .key = kWholeMarketKey},
  });
  ASSERT_EQ(list.LoadFromBuffer(Bytes(image)), 0);
  EXPECT_NE(list.FindItem(1, 0), nullptr);
  EXPECT_EQ(list.FindItem(2, 0), nullptr);
  EXPECT_EQ(list.FindItem(3, 0), nullptr);
}

TEST(MarTradeItemTest, TradingDaysFollowTheWeekendFlagAndExceptions) {
  const uint32_t wednesday = Day(2024, 1, 3);
  const uint32_t saturday = Day(2024, 1, 6);
  const uint32_t sunday = Day(2024, 1, 7);
  const uint32_t monday = Day(2024, 1, 8);
  struct Case {
    uint8_t weekend;
    uint32_t day;
    bool listed;
    bool trading;
  } cases[] = {
      {0, wednesday, false, true}, {0, saturday, false, false}, {0, sunday, false, false},
      {0, wednesday, true, false}, {0, saturday, true, true},   {0, sunday, true, true},
      {1, wednesday, false, true}, {1, saturday, false, true},  {1, monday, false, true},
      {1, wednesday, true, false}, {1, saturday, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "weekend " << int{c.weekend} << " day " << c.day
                                    << " listed " << c.listed);
    TMarTradeItem item(MakeItem({.market = 1, .key = kWholeMarketKey, .weekend = c.weekend}));
    if (c.listed) item.AddExceptionDay(c.day);
    EXPECT_EQ(item.IsTradingDay(c.day), c.trading);
    // Any time of the day answers for the day.
    EXPECT_EQ(item.IsTradingDay(c.day + 36000), c.trading);
  }
}

TEST(MarTradeItemTest, SessionsAndMinuteIndexes) {
  // A session that ends before it starts, and an unused one between used ones.
  TMarTradeItem item(MakeItem({.market = 1,
                               .key = kWholeMarketKey,
                               .sessions = {{540, 690}, {0, 0}, {810, 900}, {1000, 950}}}));
  struct Case {
    int minute;
    bool inSession;
    int index;
  } cases[] = {
      {539, false, 0},   {540, true, 0},    {690, true, 150}, {691, false, 150},
      {720, false, 150}, {820, true, 160},  {900, true, 240}, {960, false, 240},
      {1000, false, 240}, {1439, false, 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minute);
    EXPECT_EQ(item.InSession(c.minute), c.inSession);
    EXPECT_EQ(item.MinuteIndex(c.minute), c.index);
  }
  EXPECT_EQ(item.SessionMinutes(), 240);
  EXPECT_EQ(item.GetSession(0), 540u | (690u << 16));
  EXPECT_EQ(item.GetSession(1), 0u);
  EXPECT_EQ(item.GetSession(-1), 0u);
  EXPECT_EQ(item.GetSession(5), 0u);
  EXPECT_EQ(item.MinuteAtIndex(150), 690);
  EXPECT_EQ(item.MinuteAtIndex(160), 820);
  EXPECT_EQ(item.MinuteAtIndex(999), 900);

  const uint32_t wednesday = Day(2024, 1, 3);
  EXPECT_TRUE(item.IsTradingTime(wednesday + 9 * 3600));
  EXPECT_FALSE(item.IsTradingTime(wednesday + 12 * 3600));
  EXPECT_FALSE(item.IsTradingTime(Day(2024, 1, 6) + 9 * 3600));  // Saturday

  TMarTradeItem none(MakeItem({.market = 1, .key = kWholeMarketKey}));
  EXPECT_FALSE(none.HasUsedSession());
  EXPECT_EQ(none.MinuteIndex(600), 0);
  EXPECT_EQ(none.MinuteAtIndex(10), -1);
}

TEST(MarTradeListTest, OneRuleDecidesWhichSessionsTakePart) {
  // Sessions that end before they start, that end past the day's last minute (1439) or
  // that are unused take part in none of the questions: the begun test, the session test,
  // the minute index and the day's length agree on every minute.
  struct Case {
    const char* name;
    std::vector<std::pair<uint16_t, uint16_t>> sessions;
    int sessionMinutes;  // 1440 when no session takes part
    struct Minute {
      int minute;
      bool begun;
      bool inSession;
      int index;
    };
    std::vector<Minute> minutes;
  } cases[] = {
      {"day sessions", kDaySessions, 240,
       {{539, false, false, 0}, {540, true, true, 0}, {700, true, false, 150}, {900, true, true, 240}}},
      {"a session ending before it starts, first", {{600, 300}, {810, 900}}, 90,
       {{300, false, false, 0}, {650, false, false, 0}, {809, false, false, 0}, {810, true, true, 0}}},
      {"a session ending past the day", {{540, 64535}, {810, 900}}, 90,
       {{540, false, false, 0}, {700, false, false, 0}, {820, true, true, 10}, {1439, true, false, 90}}},
      {"the last minute of the day ends a session", {{1380, 1439}}, 59,
       {{1379, false, false, 0}, {1439, true, true, 59}}},
      {"nothing takes part", {{900, 100}, {1440, 1500}, {0, 0}}, 1440,
       {{0, false, false, 0}, {950, false, false, 0}, {1439, false, false, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMarTradeList list({});
    ASSERT_EQ(list.LoadFromBuffer(Bytes(Image({{.market = 1, .key = kWholeMarketKey, .sessions = c.sessions}}))), 0);
    EXPECT_EQ(list.TradingMinutesPerDay(CodeId(1, 0)), c.sessionMinutes);
    const auto item = list.FindItem(1, 0);
    ASSERT_TRUE(item);
    for (const auto& m : c.minutes) {
      SCOPED_TRACE(m.minute);
      EXPECT_EQ(list.HasSessionBegun(1, 0, Day(2024, 1, 3) + static_cast<uint32_t>(m.minute * 60)), m.begun);
      EXPECT_EQ(item->InSession(m.minute), m.inSession);
      EXPECT_EQ(item->MinuteIndex(m.minute), m.index);
    }
  }
}

TEST(MarTradeListTest, SavesWhatItLoadedAndReadsItBack) {
  test::TempFolder folder;
  const auto path = folder.Path() / "MarTimes.dat";
  const std::string image = Image({
      {.market = 1, .key = kWholeMarketKey, .sessions = kDaySessions,
       .days = {Day(2024, 1, 1), Day(2024, 2, 9)}},
      {.market = 3, .key = 4, .sessions = {{570, 900}}, .weekend = 1, .days = {Day(2024, 5, 1)}},
  });
  {
    TMarTradeList list(path);
    ASSERT_EQ(list.LoadFromBuffer(Bytes(image)), 0);
    ASSERT_EQ(list.SaveToFile(), 0);
  }
  EXPECT_EQ(folder.Read("MarTimes.dat"), image);
  TMarTradeList reloaded(path);
  EXPECT_EQ(reloaded.Count(), 2u);
  EXPECT_EQ(reloaded.Version(), 77u);
  EXPECT_FALSE(reloaded.IsTradingDay(1, 0, Day(2024, 2, 9)));

  // A repeated day is held once and saved with the count of days held.
  const std::string doubled = Image({{.market = 1, .key = 2, .days = {Day(2024, 1, 1), Day(2024, 1, 1)}}});
  TMarTradeList list(path);
  ASSERT_EQ(list.LoadFromBuffer(Bytes(doubled)), 0);
  ASSERT_EQ(list.SaveToFile(), 0);
  EXPECT_EQ(folder.Read("MarTimes.dat"), Image({{.market = 1, .key = 2, .days = {Day(2024, 1, 1)}}}));

  // Files of 5 bytes or less, and missing files, give an empty table.
  EXPECT_EQ(TMarTradeList(folder.Write("short.dat", std::string(5, '\x01'))).Count(), 0u);
  EXPECT_EQ(TMarTradeList(folder.Path() / "missing.dat").Count(), 0u);
}

// The service names the trading day by the client's one rule: a night opens the next
// weekday's at its auction (Friday's Monday's), a day session's open its own; before it and at
// a weekend the last weekday is the day. A night trades only on the evening before its day.
TEST(MarketTradingDayTest, TheServiceNamesTheTradingDayTheClientDoes) {
  TMarTradeList list({});
  const std::string image = Image({
      // Copper: the day session and a night from 21:00 to 01:00, stored as two.
      {.market = 1, .key = kWholeMarketKey, .sessions = {{540, 615}, {630, 690}, {810, 900}, {1260, 1439}, {0, 60}}},
      // A stock: no night.
      {.market = 2, .key = kWholeMarketKey, .sessions = {{570, 690}, {780, 900}}},
  });
  ASSERT_EQ(list.LoadFromBuffer(Bytes(image)), 0);
  struct Case {
    const char* what;
    uint32_t at;
    uint32_t copper, stock;
  } const cases[] = {
      {"Wednesday afternoon", At(2026, 12, 16, 14, 55), Day(2026, 12, 16), Day(2026, 12, 16)},
      {"after the close", At(2026, 12, 16, 20, 58), Day(2026, 12, 16), Day(2026, 12, 16)},
      {"the night's auction", At(2026, 12, 16, 20, 59), Day(2026, 12, 17), Day(2026, 12, 16)},
      {"after midnight", At(2026, 12, 17, 0, 1), Day(2026, 12, 17), Day(2026, 12, 16)},
      {"before the stock's open", At(2026, 12, 17, 9, 5), Day(2026, 12, 17), Day(2026, 12, 16)},
      {"Friday night", At(2026, 12, 18, 21, 30), Day(2026, 12, 21), Day(2026, 12, 18)},
      {"Saturday", At(2026, 12, 19, 10, 0), Day(2026, 12, 21), Day(2026, 12, 18)},
      {"Monday before the open", At(2026, 12, 21, 8, 0), Day(2026, 12, 21), Day(2026, 12, 18)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(list.TradingDayAt(1, 0, c.at), c.copper);
    EXPECT_EQ(list.TradingDayAt(2, 0, c.at), c.stock);
  }
  // No item: the market-wide day (a weekend back on Friday).
  EXPECT_EQ(list.TradingDayAt(9, 0, At(2026, 12, 19, 10, 0)), Day(2026, 12, 18));
  EXPECT_TRUE(list.IsTradingTime(1, 0, At(2026, 12, 18, 21, 30)));   // Friday night
  EXPECT_TRUE(list.IsTradingTime(1, 0, At(2026, 12, 19, 0, 30)));    // and after its midnight
  EXPECT_FALSE(list.IsTradingTime(1, 0, At(2026, 12, 20, 21, 30)));  // no night on a Sunday
  EXPECT_FALSE(list.IsTradingTime(1, 0, At(2026, 12, 19, 21, 30)));  // nor on a Saturday
  EXPECT_TRUE(list.IsTradingTime(1, 0, At(2026, 12, 21, 9, 30)));
}

// The days the market lists: New Year's Day, a Friday, is its holiday. The trading day a
// night opens, a day session's day, and what trades go past it: no night opens on the
// holiday's evening nor on the evening before it, so the year's last day runs on until the
// first session after the holiday, and the running trading day is one that trades (what the
// registrations read today's records by).
TEST(MarketTradingDayTest, AListedHolidayIsNoTradingDayOfTheMarket) {
  TMarTradeList list({});
  const std::string image = Image({
      {.market = 1, .key = kWholeMarketKey, .sessions = {{540, 690}, {810, 900}, {1260, 1380}},
       .days = {Day(2027, 1, 1)}},
      {.market = 2, .key = kWholeMarketKey, .sessions = {{570, 690}, {780, 900}}, .days = {Day(2027, 1, 1)}},
  });
  ASSERT_EQ(list.LoadFromBuffer(Bytes(image)), 0);
  struct Case {
    const char* what;
    uint32_t at;
    uint32_t copper, stock;
    bool copperTrades;
  } const cases[] = {
      {"the year's last afternoon", At(2026, 12, 31, 14, 0), Day(2026, 12, 31), Day(2026, 12, 31), true},
      {"the night before the holiday", At(2026, 12, 31, 21, 30), Day(2026, 12, 31), Day(2026, 12, 31), false},
      {"the holiday's morning", At(2027, 1, 1, 10, 0), Day(2026, 12, 31), Day(2026, 12, 31), false},
      {"the holiday's night", At(2027, 1, 1, 21, 30), Day(2026, 12, 31), Day(2026, 12, 31), false},
      {"before the first morning after it", At(2027, 1, 4, 8, 30), Day(2026, 12, 31), Day(2026, 12, 31), false},
      {"the first morning after it", At(2027, 1, 4, 9, 30), Day(2027, 1, 4), Day(2027, 1, 4), true},
      {"its night", At(2027, 1, 4, 21, 30), Day(2027, 1, 5), Day(2027, 1, 4), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(list.TradingDayAt(1, 0, c.at), c.copper);
    EXPECT_EQ(list.TradingDayAt(2, 0, c.at), c.stock);
    EXPECT_TRUE(list.IsTradingDay(1, 0, list.TradingDayAt(1, 0, c.at)));
    EXPECT_TRUE(list.IsTradingDay(2, 0, list.TradingDayAt(2, 0, c.at)));
    EXPECT_EQ(list.IsTradingTime(1, 0, c.at), c.copperTrades);
  }
  // A Wednesday holiday: its evening opens no night either, though Thursday trades.
  TMarTradeList midweek({});
  ASSERT_EQ(midweek.LoadFromBuffer(Bytes(Image({{.market = 1, .key = kWholeMarketKey,
                                                 .sessions = {{540, 690}, {810, 900}, {1260, 1380}},
                                                 .days = {Day(2026, 12, 16)}}}))),
            0);
  EXPECT_FALSE(midweek.IsTradingTime(1, 0, At(2026, 12, 15, 21, 30)));
  EXPECT_FALSE(midweek.IsTradingTime(1, 0, At(2026, 12, 16, 21, 30)));
  EXPECT_TRUE(midweek.IsTradingTime(1, 0, At(2026, 12, 17, 21, 30)));
  EXPECT_EQ(midweek.TradingDayAt(1, 0, At(2026, 12, 15, 21, 30)), Day(2026, 12, 15));
  EXPECT_EQ(midweek.TradingDayAt(1, 0, At(2026, 12, 17, 9, 0)), Day(2026, 12, 17));
}

class MarketClockTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::SetMonotonicForTest([this] { return monotonicMs_; });
    platform::SetClockForTest([this] { return pc_; });
  }
  void TearDown() override {
    platform::SetMonotonicForTest(nullptr);
    platform::SetClockForTest(std::function<platform::LocalDateTime()>());
  }
  int64_t monotonicMs_ = 1'000'000;
  platform::LocalDateTime pc_{2024, 1, 3, 9, 10, 0, 0, 4};
};

// A market's now is its server's universal time, run on by the monotonic clock, in the
// market's own zone: neither the PC's clock nor its zone counts.
TEST_F(MarketClockTest, MarketTimeIsItsServersUniversalTimeInItsZone) {
  TMarTradeList list({});
  const std::string image = Image({
      {.market = 1, .key = kWholeMarketKey, .sessions = kDaySessions, .zone = 9},
      {.market = 2, .key = kWholeMarketKey, .sessions = {{1200, 1300}}, .zone = 8},
      {.market = 1, .key = 5, .sessions = kDaySessions, .zone = 10},
      {.market = kCompositeMarket, .key = kWholeMarketKey, .sessions = kDaySessions, .zone = 3},
  });
  ASSERT_EQ(list.LoadFromBuffer(Bytes(image)), 0);
  // The servers' universal time is 2024-01-03 15:30, whatever the PC reads.
  const int64_t serverUtc = At(2024, 1, 3, 15, 30);
  const int64_t offset = serverUtc - SteadyUtcSec1900();
  list.SetTimeOffsets([offset](uint16_t) { return static_cast<int32_t>(offset); });
  // An instrument's own item before its market's; the composite market has none.
  EXPECT_EQ(list.MarketZoneHour(1, 5), 10);
  EXPECT_EQ(list.MarketZoneHour(1, 6), 9);
  EXPECT_EQ(list.MarketZoneHour(kCompositeMarket, 0), kExchangeZoneHour);
  EXPECT_EQ(list.MarketZoneHour(9, 0), kExchangeZoneHour);

  const auto check = [&](const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(list.MarketNow(9, 0), At(2024, 1, 3, 23, 30));  // no item: the exchanges' zone
    EXPECT_EQ(list.MarketNow(2, 0), At(2024, 1, 3, 23, 30));
    // An hour further east it is already the next day.
    EXPECT_EQ(list.MarketNow(1, 0), At(2024, 1, 4, 0, 30));
    EXPECT_EQ(list.MarketDate(1, 0), Day(2024, 1, 4));
    EXPECT_EQ(list.MarketDateTime(1, 0, 9, 15, 0), At(2024, 1, 4, 9, 15));
  };
  check("as heard");
  pc_.hour = 20;  // the PC's clock stepped
  check("the PC's clock stepped");
  const char* zone = std::getenv("TZ");
  const std::string saved = zone ? zone : "";
  setenv("TZ", "America/Chicago", 1);
  tzset();
  check("the PC in another zone");
  if (zone) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
  monotonicMs_ += 60'000;
  EXPECT_EQ(list.MarketNow(2, 0), At(2024, 1, 3, 23, 31));

  EXPECT_TRUE(list.HasSessionBegun(1, 0, At(2024, 1, 4, 9, 0)));
  EXPECT_FALSE(list.HasSessionBegun(1, 0, At(2024, 1, 4, 8, 59)));
  EXPECT_FALSE(list.HasSessionBegun(2, 0, At(2024, 1, 4, 19, 59)));
  EXPECT_FALSE(list.HasSessionBegun(9, 0, At(2024, 1, 4, 12, 0)));
  EXPECT_FALSE(list.IsTradingTime(9, 0, At(2024, 1, 4, 10, 0)));
  EXPECT_FALSE(list.IsTradingDay(9, 0, Day(2024, 1, 4)));
}

// A pushed time of day is dated by the market's clock: a push stamped before midnight and
// handled after it is of the day before, never of the day ahead.
TEST(DateTimeNear, APushedTimeOfDayTakesTheDateNearestTheClock) {
  const auto sec = [](int day, int hour, int minute, int second) {
    return At(2026, 12, day, hour, minute) + static_cast<uint32_t>(second);
  };
  struct Case {
    const char* what;
    uint32_t now;
    int hour, minute, second;
    uint32_t dated;
  } const cases[] = {
      {"a moment before the clock", sec(16, 10, 0, 30), 10, 0, 29, sec(16, 10, 0, 29)},
      {"a few seconds ahead of it", sec(16, 10, 0, 30), 10, 0, 33, sec(16, 10, 0, 33)},
      {"the night's first minutes, handled after midnight", sec(17, 0, 1, 0), 21, 1, 30, sec(16, 21, 1, 30)},
      {"the day's last second, handled after midnight", sec(17, 0, 0, 2), 23, 59, 59, sec(16, 23, 59, 59)},
      {"past midnight by the server, not yet by ours", sec(16, 23, 59, 58), 0, 0, 1, sec(17, 0, 0, 1)},
      {"the morning, with the night still on the clock", sec(17, 9, 5, 0), 1, 0, 0, sec(17, 1, 0, 0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateTimeNear(c.now, c.hour, c.minute, c.second), c.dated) << c.what;
  }
}

}  // namespace
}  // namespace qerno::service

#include "service20/intraday_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/text_codec.h"
#include "service20/general_comm.h"
#include "service20/le_bytes.h"
#include "service20/sec1900_clock.h"
#include "service20/service_utils.h"
#include "support/market_clock_for_test.h"
#include "support/temp_folder.h"

namespace qerno::service {
namespace {

// Packed fields are read by value: gtest would bind a reference to them.
template <typename T>
T V(T value) {
  return value;
}

constexpr uint16_t kMarket = 6;
constexpr uint16_t kClosedMarket = 7;  // no trading times: ticks reach only the prices

uint32_t Id(uint16_t index, uint16_t market = kMarket) { return MakeCodeId(market, index); }

uint32_t At(int hour, int minute, int second) {
  return DateTimeToSec1900(platform::ToDateTime({2026, 12, 14, hour, minute, second, 0, 0}));
}

void SetMarket(TCodeHandler& codes, uint16_t market, size_t count) {
  std::vector<TCodeRecord42> records;
  for (size_t i = 0; i < count; ++i) {
    TCodeRecord42 record{};
    record.Market = market;
    record.CodeIndex = static_cast<uint16_t>(i);
    platform::StoreFixedField(record.Code, sizeof record.Code, "N" + std::to_string(i));
    platform::StoreFixedField(record.Name, sizeof record.Name, "N" + std::to_string(i));
    records.push_back(record);
  }
  TMarketRecord57 header{};
  header.Market = market;
  header.CodeCount = static_cast<uint16_t>(count);
  ASSERT_EQ(codes.SetMarketCodes(header, records), 0);
}

// One market trading all day, every day, in the exchanges' zone, whatever the PC's.
std::vector<uint8_t> AllDayTimes(uint16_t market) {
  std::vector<uint8_t> image(6, 0);
  Put16(image, 0, 1);
  TMarTimesItem item{};
  item.Market = market;
  item.Key = kWholeMarketKey;
  item.Sessions[0] = {0, 1439};
  item.Weekend = 1;
  item.ZoneHour = kExchangeZoneHour;
  image.resize(6 + sizeof item);
  std::memcpy(image.data() + 6, &item, sizeof item);
  return image;
}

// A market of weekdays with a day session (09:00-15:00) and a night (21:00-23:00), whose
// opening auction is at 20:59.
std::vector<uint8_t> DayAndNightTimes(uint16_t market) {
  std::vector<uint8_t> image(6, 0);
  Put16(image, 0, 1);
  TMarTimesItem item{};
  item.Market = market;
  item.Key = kWholeMarketKey;
  item.Sessions[0] = {9 * 60, 15 * 60};
  item.Sessions[1] = {21 * 60, 23 * 60};
  item.ZoneHour = kExchangeZoneHour;
  image.resize(6 + sizeof item);
  std::memcpy(image.data() + 6, &item, sizeof item);
  return image;
}

// A copper-like market of weekdays: 09:00-11:30 and 13:30-15:00, and a night 21:00-23:00
// whose opening auction is at 20:59.
std::vector<uint8_t> SessionsWithABreakTimes(uint16_t market) {
  std::vector<uint8_t> image = DayAndNightTimes(market);
  TMarTimesItem item{};
  std::memcpy(&item, image.data() + 6, sizeof item);
  item.Sessions[0] = {9 * 60, 11 * 60 + 30};
  item.Sessions[1] = {13 * 60 + 30, 15 * 60};
  item.Sessions[2] = {21 * 60, 23 * 60};
  std::memcpy(image.data() + 6, &item, sizeof item);
  return image;
}

// A market of weekdays in the exchange's zone whose night runs past midnight: 21:00 to
// 01:00, then the day session 09:00-15:00.
std::vector<uint8_t> NightPastMidnightTimes(uint16_t market) {
  std::vector<uint8_t> image = DayAndNightTimes(market);
  TMarTimesItem item{};
  std::memcpy(&item, image.data() + 6, sizeof item);
  item.Sessions[0] = {0, 60};
  item.Sessions[1] = {9 * 60, 15 * 60};
  item.Sessions[2] = {21 * 60, 23 * 60 + 59};
  item.ZoneHour = test::kTestExchangeZoneHour;
  std::memcpy(image.data() + 6, &item, sizeof item);
  return image;
}

// 2026-12-16 is a Wednesday; its night opens Thursday's trading day.
uint32_t OnDay(int day, int hour, int minute, int second) {
  return DateTimeToSec1900(platform::ToDateTime({2026, 12, day, hour, minute, second, 0, 0}));
}

TRealItem Item(uint32_t id, uint8_t type, int32_t value, uint8_t hour = 10) {
  TRealItem item{};
  item.CodeId = id;
  item.Hour = hour;
  item.Minute = 0;
  item.Second = 30;
  item.FieldType = type;
  item.Value = value;
  return item;
}

class IntradayRecordsTest : public ::testing::Test {
 protected:
  // Between the moments a case sets, the clock stands after every time the cases stamp: a
  // record follows no time past the clock, and the machine's own clock may read any hour.
  static void StandClock() { test::SetMarketClockForTest({2026, 12, 22, 12, 0, 0, 0, 0}); }
  ~IntradayRecordsTest() override { test::ClearMarketClockForTest(); }
  // The market's clock reads the exchange's time and stands there.
  static void MarketClockAt(int day, int hour, int minute, int second) {
    test::SetMarketClockForTest({2026, 12, day, hour, minute, second, 0, 0});
  }
  // A trade as the service pushes it: its price, then the day's volume, stamped with a time
  // of day (times: none) or with whole times.
  size_t Trade(int32_t last, int32_t volume, uint8_t hour, uint8_t minute, uint8_t second) {
    std::vector<TRealItem> items = {Item(Id(1), 9, last), Item(Id(1), 10, volume)};
    for (TRealItem& item : items) {
      item.Hour = hour;
      item.Minute = minute;
      item.Second = second;
    }
    return regs_.UpdateIntraday(items, {});
  }
  size_t TradeAt(int32_t last, int32_t volume, uint32_t at) {
    std::vector<TRealItem> items = {Item(Id(1), 9, last), Item(Id(1), 10, volume)};
    const std::vector<uint32_t> times = {at, at};
    return regs_.UpdateIntraday(items, times);
  }
  // The record's used minute records, in time order.
  static std::vector<TIntradayMinute> MinutesOf(const TIntradayRecord& r) {
    std::vector<TIntradayMinute> used;
    for (const TIntradayMinute& m : r.minutes) {
      if (m.Time != 0) used.push_back(m);
    }
    std::sort(used.begin(), used.end(), [](const auto& a, const auto& b) { return uint32_t{a.Time} < uint32_t{b.Time}; });
    return used;
  }
  // The bar of a ring that ends at `end`, or nullptr.
  template <size_t N>
  static const TKBar* BarEnding(const std::array<TKBar, N>& ring, uint32_t end) {
    const auto it = std::find_if(ring.begin(), ring.end(), [&](const TKBar& bar) { return bar.Time == end; });
    return it == ring.end() ? nullptr : &*it;
  }

  // The first instrument registered by subscriber A with the exchange's clock at `at`, as a
  // program started then, the PC in whatever zone; the clock then stands again.
  void RegisterAt(const platform::LocalDateTime& at) {
    qerno::test::SetMarketClockForTest(at);
    // A program started then holds no record of an earlier case.
    regs_.ReleaseAllCodes(&a_);
    regs_.SetSubscriberCodes(Id(1), A, true);
    StandClock();
  }
  IntradayRecordsTest()
      : codes_(folder_.Path() / "CodeTableV2.dat"),
        times_(folder_.Path() / "MarTimes.dat"),
        prices_(codes_, folder_.Path()),
        regs_(codes_, times_, prices_, folder_.Path(),
              {[this](std::span<const uint32_t> ids) {
                 sent_.assign(ids.begin(), ids.end());
                 return ready_;
               },
               [this] { return offline_; }}) {
    StandClock();
    SetMarket(codes_, kMarket, 100);
    SetMarket(codes_, kClosedMarket, 2);
    codes_.SetViewList("0006,0007");
    prices_.ResizeMarket(-1);
    const auto image = AllDayTimes(kMarket);
    EXPECT_EQ(times_.LoadFromBuffer(image), 0);
    SetPrice(Id(1), 1000, 10);
    SetPrice(Id(0, kClosedMarket), 500, 0);
  }

  void SetPrice(uint32_t id, int32_t last, uint32_t volume) {
    TPriceRecord r{};
    r.Market = CodeIdMarket(id);
    r.CodeIndex = CodeIdIndex(id);
    r.Last = last;
    r.Volume = volume;
    r.Settlement = last - 10;
    r.Bid1 = last - 1;
    r.Ask1 = last + 1;
    r.BidVol1 = 3;
    r.AskVol1 = 4;
    r.OpenInterest = 70;
    ASSERT_EQ(prices_.ReplaceRecords(std::span(&r, 1)), 1u);
  }

  std::string ReadFile(const std::string& name) {
    std::ifstream in(folder_.Path() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  int a_ = 0, b_ = 0, c_ = 0, d_ = 0;
  const TSubscriberRef A{&a_, "A"}, B{&b_, "B"}, C{&c_, "C"}, D{&d_, "D"};
  test::TempFolder folder_;
  TCodeHandler codes_;
  TMarTradeList times_;
  TQuotePrices prices_;
  bool ready_ = true;
  bool offline_ = false;
  std::vector<uint32_t> sent_;
  TRegistrations regs_;
};

TEST_F(IntradayRecordsTest, RegistrationsAreSharedByCountAndOrderedByUse) {
  regs_.SetSubscriberCodes(Id(1), A, true);
  regs_.SetSubscriberCodes(Id(2), A, false);
  regs_.SetSubscriberCodes(Id(2), B, true);
  ASSERT_NE(regs_.FindRegistration(Id(2)), nullptr);
  EXPECT_EQ(regs_.FindRegistration(Id(2))->refCount, 2);
  EXPECT_EQ(regs_.RegisteredIds(), (std::vector<uint32_t>{Id(1), Id(2)}));

  // A subscriber registering what it holds changes only its own order.
  regs_.SetSubscriberCodes(Id(1), A, false);
  EXPECT_EQ(regs_.SubscriberCodes(&a_), (std::vector<uint32_t>{Id(2), Id(1)}));
  EXPECT_EQ(regs_.FindRegistration(Id(1))->refCount, 1);
  EXPECT_EQ(regs_.RegisteredIds(), (std::vector<uint32_t>{Id(1), Id(2)}));
  // Registered again by another subscriber, it moves to the end of the list.
  regs_.SetSubscriberCodes(Id(1), B, false);
  EXPECT_EQ(regs_.RegisteredIds(), (std::vector<uint32_t>{Id(2), Id(1)}));

  regs_.ReleaseAllCodes(&a_);
  EXPECT_EQ(regs_.FindRegistration(Id(2))->refCount, 1);
  EXPECT_TRUE(regs_.SubscriberCodes(&a_).empty());
  EXPECT_TRUE(regs_.HasSubscriber(&a_));
  // A market not enabled, and a code the table lacks.
  regs_.SetSubscriberCodes(MakeCodeId(9, 1), A, false);
  regs_.SetSubscriberCodes(Id(500), A, false);
  EXPECT_EQ(regs_.RegisteredIds().size(), 2u);
  EXPECT_EQ(regs_.SubscriberCodes(&a_), (std::vector<uint32_t>{Id(500)}));
}

TEST_F(IntradayRecordsTest, TheEightyFirstEvictsTheOldestThatOnlyThisSubscriberHolds) {
  for (uint16_t i = 0; i < 80; ++i) regs_.SetSubscriberCodes(Id(i), A, false);
  regs_.SetSubscriberCodes(Id(0), B, false);  // the oldest is shared
  regs_.SetSubscriberCodes(Id(80), A, false);
  EXPECT_EQ(regs_.RegisteredIds().size(), 80u);
  EXPECT_NE(regs_.FindRegistration(Id(0)), nullptr);
  EXPECT_EQ(regs_.FindRegistration(Id(1)), nullptr);
  EXPECT_NE(regs_.FindRegistration(Id(80)), nullptr);
  EXPECT_NE(ReadFile("debug/seterror.log").find("设置代码超限:" + CodeIdToHex(Id(1))), std::string::npos);
  const auto codes = regs_.SubscriberCodes(&a_);
  EXPECT_EQ(codes.size(), 81u);  // the evicted code stays the subscriber's

  // Registered again, the evicted code gets a new record (and evicts the next oldest).
  regs_.SetSubscriberCodes(Id(1), A, false);
  ASSERT_NE(regs_.FindRegistration(Id(1)), nullptr);
  EXPECT_EQ(regs_.FindRegistration(Id(1))->refCount, 1);
  EXPECT_EQ(regs_.FindRegistration(Id(2)), nullptr);

  const auto before = regs_.RegisteredIds();
  // A subscriber with only the new code cannot make room.
  try {
    regs_.SetSubscriberCodes(Id(90), C, false);
    ADD_FAILURE() << "no limit";
  } catch (const TRegistrationLimit& error) {
    EXPECT_STREQ(error.what(), "当前品种个数已经超过限制[一],无法设置品种[N90]!");
  }
  EXPECT_EQ(regs_.RegisteredIds(), before);
  EXPECT_FALSE(regs_.HasSubscriber(&c_));

  // Nor one whose other codes are all held by others too.
  regs_.SetSubscriberCodes(Id(0), D, false);
  const int shared = regs_.FindRegistration(Id(0))->refCount;
  const auto withD = regs_.RegisteredIds();
  EXPECT_THROW(regs_.SetSubscriberCodes(Id(91), D, false), TRegistrationLimit);
  EXPECT_EQ(regs_.RegisteredIds(), withD);
  EXPECT_EQ(regs_.FindRegistration(Id(0))->refCount, shared);
  EXPECT_EQ(regs_.SubscriberCodes(&d_), (std::vector<uint32_t>{Id(0)}));
}

TEST_F(IntradayRecordsTest, SendRegistrationAnswersWhileTheSessionReconnects) {
  EXPECT_EQ(regs_.SendRegistration(A), TRegistrations::srNothingRegistered);  // enters A
  EXPECT_TRUE(regs_.HasSubscriber(&a_));
  EXPECT_EQ(regs_.SendRegistration(A), TRegistrations::srNothingRegistered);
  EXPECT_NE(ReadFile("Debug/Error.log").find("SetMarkets但品种数为0"), std::string::npos);

  regs_.SetSubscriberCodes(Id(3), A, false);
  regs_.SetSubscriberCodes(Id(1), B, false);
  EXPECT_EQ(regs_.SendRegistration(A), TRegistrations::srSent);
  EXPECT_EQ(sent_, (std::vector<uint32_t>{Id(3), Id(1)}));
  ready_ = false;
  EXPECT_EQ(regs_.SendRegistration(A), TRegistrations::srNotReady);
  offline_ = true;
  EXPECT_EQ(regs_.SendRegistration(A), TRegistrations::srSent);
}

// The main window registers the whole list of the instruments in view each time, the list
// replacing the last. What a list names again keeps what its record heard; what it drops is
// let go, and what it adds (or takes back after it was let go) starts at its price.
TEST_F(IntradayRecordsTest, AListThatReplacesTheLastKeepsTheRecordsOfWhatItNamesAgain) {
  SetPrice(Id(2), 2000, 0);
  SetPrice(Id(3), 3000, 0);
  const auto registerList = [&](const std::vector<uint32_t>& ids) {
    qerno::test::SetMarketClockForTest(platform::LocalDateTime{2026, 12, 14, 10, 0, 0, 0, 0});
    for (size_t i = 0; i < ids.size(); ++i) regs_.SetSubscriberCodes(ids[i], A, i == 0);
    regs_.SendRegistration(A);
    StandClock();
  };
  const auto ticksOf = [&](uint32_t id) -> int {
    const TIntradayRecord* r = regs_.FindRegistration(id);
    return r == nullptr ? -1 : static_cast<int>(r->ticks.size());
  };
  const auto trade = [&](uint32_t id, int32_t volume, int second) {
    std::vector<TRealItem> items = {Item(id, 10, volume)};
    std::vector<uint32_t> times = {At(10, 0, second)};
    regs_.UpdateIntraday(items, times);
  };
  registerList({Id(1), Id(2)});
  trade(Id(1), 20, 1);
  trade(Id(1), 30, 2);
  ASSERT_EQ(ticksOf(Id(1)), 2);
  const uint32_t volume = regs_.FindRegistration(Id(1))->bars1[0].Volume;

  registerList({Id(1), Id(2)});
  EXPECT_EQ(ticksOf(Id(1)), 2) << "the same list built the record again";
  EXPECT_EQ(V(regs_.FindRegistration(Id(1))->bars1[0].Volume), volume);
  EXPECT_EQ(regs_.FindRegistration(Id(1))->refCount, 1);

  registerList({Id(3), Id(1)});
  EXPECT_EQ(ticksOf(Id(1)), 2);
  EXPECT_EQ(ticksOf(Id(2)), -1) << "dropped from the list, still registered";
  EXPECT_EQ(ticksOf(Id(3)), 0);
  EXPECT_EQ(regs_.RegisteredIds(), (std::vector<uint32_t>{Id(3), Id(1)}));
  EXPECT_EQ(regs_.SubscriberCodes(&a_), (std::vector<uint32_t>{Id(3), Id(1)}));
  EXPECT_EQ(sent_, (std::vector<uint32_t>{Id(3), Id(1)}));

  // Let go, it misses the trades that follow: taken back later, it starts again.
  registerList({Id(3)});
  trade(Id(1), 40, 3);
  registerList({Id(3), Id(1)});
  EXPECT_EQ(ticksOf(Id(1)), 0);

  // A list wholly of a market not served replaces the last as well: nothing of the last
  // stays registered, and nothing is sent.
  sent_.clear();
  registerList({MakeCodeId(9, 1), MakeCodeId(9, 2)});
  EXPECT_TRUE(regs_.RegisteredIds().empty());
  EXPECT_TRUE(regs_.SubscriberCodes(&a_).empty());
  EXPECT_TRUE(sent_.empty());
}

TEST_F(IntradayRecordsTest, WithTheRealSessionBetweenServersTheAnswerIsNotReady) {
  TGeneralComm comm(codes_, times_, folder_.Path());
  TRegistrations regs(codes_, times_, prices_, folder_.Path(), RegistrationSessionOf(comm));
  regs.SetSubscriberCodes(Id(1), A, false);
  EXPECT_EQ(regs.SendRegistration(A), TRegistrations::srNotReady);
  comm.SetOffline(true);
  EXPECT_EQ(regs.SendRegistration(A), TRegistrations::srSent);
}

TEST_F(IntradayRecordsTest, TicksBuildMinutesBarsAndTheTickStream) {
  regs_.SetSubscriberCodes(Id(1), A, false);
  regs_.SetSubscriberCodes(Id(0, kClosedMarket), A, false);
  TIntradayRecord& r = *regs_.FindRegistration(Id(1));
  regs_.ResetIntraday(r);  // slot 0 empty: the first tick fills it

  std::vector<TRealItem> items = {Item(Id(1), 9, 1005), Item(Id(1), 10, 15), Item(Id(2), 9, 1),
                                  Item(Id(1), 103, 8), Item(Id(0, kClosedMarket), 9, 505)};
  std::vector<uint32_t> times = {At(10, 0, 30), At(10, 0, 31), At(10, 0, 31), At(10, 0, 32), At(10, 0, 33)};
  EXPECT_EQ(regs_.UpdateIntraday(items, times), 4u);
  // The unregistered code is gone; type 103 goes out as 45.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(V(items[2].FieldType), 45);
  EXPECT_EQ(r.minuteIndex, 0);
  EXPECT_EQ(V(r.minutes[0].Time), At(10, 0, 0));
  EXPECT_EQ(V(r.minutes[0].Last), 1005);
  EXPECT_EQ(V(r.minutes[0].Volume), 15u);
  EXPECT_EQ(V(r.bars1[0].Time), At(10, 1, 0));
  EXPECT_EQ(V(r.bars5[0].Time), At(10, 5, 0));
  EXPECT_EQ(V(r.bars1[0].Close), 1005);
  EXPECT_EQ(V(r.bars1[0].Volume), 5u);
  ASSERT_EQ(r.ticks.size(), 1u);
  EXPECT_EQ(V(r.ticks[0].Volume), 15u);
  EXPECT_EQ(V(r.ticks[0].Last), 1005);
  EXPECT_EQ(V(r.ticks[0].Time), At(10, 0, 31));
  EXPECT_EQ(V(prices_.GetPriceById(Id(1))->Time), At(10, 0, 32));
  // Outside its trading times a market's prices move, its intraday record does not.
  EXPECT_EQ(V(prices_.GetPriceById(Id(0, kClosedMarket))->Last), 505);
  EXPECT_EQ(V(regs_.FindRegistration(Id(0, kClosedMarket))->minutes[0].Last), 500);

  // The next minute opens new slots; a volume not above the stored one adds no tick.
  items = {Item(Id(1), 9, 1010), Item(Id(1), 10, 12)};
  times = {At(10, 1, 10), At(10, 1, 11)};
  regs_.UpdateIntraday(items, times);
  EXPECT_EQ(r.minuteIndex, 1);
  EXPECT_EQ(r.barIndex, 1);
  EXPECT_EQ(r.bar5Index, 0);
  EXPECT_EQ(V(r.minutes[1].Time), At(10, 1, 0));
  EXPECT_EQ(V(r.bars1[1].Time), At(10, 2, 0));
  EXPECT_EQ(V(r.bars1[1].Open), 1005);  // opened at the last price, then moved
  EXPECT_EQ(V(r.bars1[1].Close), 1010);
  EXPECT_EQ(V(r.bars1[1].High), 1010);
  EXPECT_EQ(r.ticks.size(), 1u);

  // A late tick changes the current slots but never moves them back in time.
  items = {Item(Id(1), 9, 1001)};
  times = {At(10, 0, 40)};
  regs_.UpdateIntraday(items, times);
  EXPECT_EQ(r.minuteIndex, 1);
  EXPECT_EQ(V(r.minutes[1].Time), At(10, 1, 0));
  EXPECT_EQ(V(r.bars1[1].Time), At(10, 2, 0));
  EXPECT_EQ(V(r.bars1[1].Low), 1001);

  // A time of day that cannot be is dropped, not raised.
  items = {Item(Id(1), 9, 1020, 25), Item(Id(1), 9, 1021, 10)};
  EXPECT_EQ(regs_.UpdateIntraday(items, {}), 1u);
  EXPECT_EQ(V(items[0].Value), 1021);

  // A last price of 0 empties the ticks; trading status 3 starts a new day.
  items = {Item(Id(1), 9, 0)};
  times = {At(10, 2, 0)};
  regs_.UpdateIntraday(items, times);
  EXPECT_TRUE(r.ticks.empty());
  EXPECT_EQ(r.resetFlag, 1);
  items = {Item(Id(1), 54, 3)};
  times = {At(10, 3, 0)};
  regs_.UpdateIntraday(items, times);
  EXPECT_EQ(r.minuteIndex, 0);
  EXPECT_EQ(r.barIndex, 0);
  EXPECT_EQ(V(r.minutes[1].Time), 0u);
  EXPECT_EQ(V(r.minutes[0].Time), At(10, 3, 0));  // after a reset the first tick fills slot 0
}

TEST_F(IntradayRecordsTest, TicksAreReadWithoutTakingThemFromOtherReaders) {
  RegisterAt(platform::LocalDateTime{2026, 12, 14, 10, 0, 0, 0, 0});
  std::vector<TRealItem> items = {Item(Id(1), 10, 20), Item(Id(1), 10, 30), Item(Id(1), 10, 40)};
  std::vector<uint32_t> times = {At(10, 0, 1), At(10, 0, 2), At(10, 0, 3)};
  regs_.UpdateIntraday(items, times);
  const TIntradayRecord& r = *regs_.FindRegistration(Id(1));
  ASSERT_EQ(r.ticks.size(), 3u);
  const auto first = TicksFrom(r, At(10, 0, 2));
  const auto second = TicksFrom(r, At(10, 0, 2));
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(second.size(), 2u);
  EXPECT_EQ(TicksFrom(r, 0).size(), 3u);
  EXPECT_EQ(r.ticks.size(), 3u);
}

TEST_F(IntradayRecordsTest, APushedPriceRecordRefreshesTheCurrentSlots) {
  // Registered before the record's minute, so that the record is of a later span.
  qerno::test::SetMarketClockForTest(platform::LocalDateTime{2026, 12, 14, 10, 7, 0, 0, 0});
  regs_.SetSubscriberCodes(Id(1), A, false);
  StandClock();
  TIntradayRecord& r = *regs_.FindRegistration(Id(1));
  TPriceRecord pushed = *prices_.GetPriceById(Id(1));
  pushed.Last = 1234;
  pushed.Volume = 77;
  pushed.Time = At(10, 7, 20);
  regs_.RefreshFromPrice(pushed);
  EXPECT_EQ(V(r.bars1[r.barIndex].Close), 1234);
  EXPECT_EQ(V(r.bars1[r.barIndex].Time), At(10, 8, 0));
  EXPECT_EQ(V(r.bars5[r.bar5Index].Time), At(10, 10, 0));
  EXPECT_EQ(V(r.minutes[r.minuteIndex].Time), At(10, 7, 0));
  EXPECT_EQ(V(r.minutes[r.minuteIndex].Volume), 77u);
  // The next tick of the same minute stays in the same slots.
  const uint16_t index = r.barIndex, index5 = r.bar5Index;
  std::vector<TRealItem> items = {Item(Id(1), 9, 1240)};
  std::vector<uint32_t> times = {At(10, 7, 40)};
  regs_.UpdateIntraday(items, times);
  EXPECT_EQ(r.barIndex, index);
  EXPECT_EQ(r.bar5Index, index5);
}

TEST_F(IntradayRecordsTest, APushedPriceRecordKeepsTheRangeTheSpansTradesMade) {
  // Registered before the trades, so that they open slots of their own.
  qerno::test::SetMarketClockForTest(platform::LocalDateTime{2026, 12, 14, 10, 0, 0, 0, 0});
  regs_.SetSubscriberCodes(Id(1), A, false);
  StandClock();
  TIntradayRecord& r = *regs_.FindRegistration(Id(1));
  // A trade of 10:09, then three of 10:12 (the 10:10 span): each its last price, then the
  // day's volume.
  std::vector<TRealItem> items = {Item(Id(1), 9, 1230), Item(Id(1), 10, 90),  Item(Id(1), 9, 1250), Item(Id(1), 10, 100),
                                  Item(Id(1), 9, 1210), Item(Id(1), 10, 110), Item(Id(1), 9, 1240), Item(Id(1), 10, 125)};
  std::vector<uint32_t> times = {At(10, 9, 50), At(10, 9, 50), At(10, 12, 5),  At(10, 12, 5),
                                 At(10, 12, 10), At(10, 12, 10), At(10, 12, 15), At(10, 12, 15)};
  regs_.UpdateIntraday(items, times);
  ASSERT_EQ(V(r.bars1[r.barIndex].High), 1250);
  ASSERT_EQ(V(r.bars1[r.barIndex].Low), 1210);
  const uint32_t volume = r.bars1[r.barIndex].Volume;
  // The server then pushes the record the last trade changed.
  TPriceRecord pushed = *prices_.GetPriceById(Id(1));
  pushed.Last = 1230;
  pushed.Time = At(10, 12, 20);
  regs_.RefreshFromPrice(pushed);
  for (const TKBar& bar : {r.bars1[r.barIndex], r.bars5[r.bar5Index]}) {
    EXPECT_EQ(V(bar.Open), 1230);
    EXPECT_EQ(V(bar.High), 1250);
    EXPECT_EQ(V(bar.Low), 1210);
    EXPECT_EQ(V(bar.Close), 1230);
  }
  EXPECT_EQ(V(r.bars1[r.barIndex].Volume), volume);
  // A record of the next minute starts its bar at its price; the 5-minute span goes on.
  pushed.Last = 1260;
  pushed.Time = At(10, 13, 2);
  regs_.RefreshFromPrice(pushed);
  EXPECT_EQ(V(r.bars1[r.barIndex].Low), 1260);
  EXPECT_EQ(V(r.bars1[r.barIndex].Time), At(10, 14, 0));
  EXPECT_EQ(V(r.bars5[r.bar5Index].Low), 1210);
  EXPECT_EQ(V(r.bars5[r.bar5Index].High), 1260);
}

// A pushed record of another span than the current slots' takes its slots as a tick of its
// time does: a later one opens the next slots and leaves the bars before it as their trades
// made them; an older one moves no slot back.
TEST_F(IntradayRecordsTest, APushedPriceRecordOfAnotherSpanTakesItsSlotsAsATickDoes) {
  struct Case {
    const char* name;
    uint32_t recordTime;
    bool opensSlots;
  } cases[] = {
      {"the night's opening price at 20:59", At(20, 59, 0), true},
      {"a record of the next minute", At(15, 0, 10), true},
      {"a late record of the minute before", At(14, 58, 50), false},
      {"a record of no time", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetPrice(Id(1), 1200, 10);
    RegisterAt(platform::LocalDateTime{2026, 12, 14, 14, 58, 0, 0, 0});
    TIntradayRecord& r = *regs_.FindRegistration(Id(1));
    // The day's last trades, at 14:59.
    std::vector<TRealItem> items = {Item(Id(1), 9, 1230), Item(Id(1), 10, 300), Item(Id(1), 9, 1250),
                                    Item(Id(1), 10, 340)};
    std::vector<uint32_t> times = {At(14, 59, 10), At(14, 59, 10), At(14, 59, 30), At(14, 59, 30)};
    regs_.UpdateIntraday(items, times);
    const uint16_t bar = r.barIndex, bar5 = r.bar5Index, minute = r.minuteIndex;
    const TKBar before1 = r.bars1[bar], before5 = r.bars5[bar5];
    const TIntradayMinute beforeMinute = r.minutes[minute];
    ASSERT_EQ(V(before1.Time), At(15, 0, 0));
    ASSERT_GT(V(before1.Volume), 0u);

    TPriceRecord pushed = *prices_.GetPriceById(Id(1));
    pushed.Last = 1300;
    pushed.Volume = 345;
    pushed.Time = c.recordTime;
    regs_.RefreshFromPrice(pushed);
    if (c.opensSlots) {
      EXPECT_EQ(r.barIndex, bar + 1);
      EXPECT_EQ(r.minuteIndex, minute + 1);
      // The bars and the minute before it stay as the trades made them.
      EXPECT_EQ(std::memcmp(&r.bars1[bar], &before1, sizeof before1), 0);
      EXPECT_EQ(std::memcmp(&r.minutes[minute], &beforeMinute, sizeof beforeMinute), 0);
      EXPECT_EQ(V(r.bars1[r.barIndex].Time), Sec1900MinuteSpanEnd(c.recordTime));
      EXPECT_EQ(V(r.bars1[r.barIndex].Volume), 0u);
      EXPECT_EQ(V(r.bars1[r.barIndex].Low), 1300);
      EXPECT_EQ(V(r.minutes[r.minuteIndex].Time), Sec1900FloorMinute(c.recordTime));
      EXPECT_EQ(V(r.minutes[r.minuteIndex].Volume), 345u);
      // The 5-minute span of 14:55 ends at 15:00: a record after it opens the next one.
      if (c.recordTime >= At(15, 0, 0)) {
        EXPECT_EQ(r.bar5Index, bar5 + 1);
        EXPECT_EQ(std::memcmp(&r.bars5[bar5], &before5, sizeof before5), 0);
      }
    } else {
      EXPECT_EQ(r.barIndex, bar);
      EXPECT_EQ(r.bar5Index, bar5);
      EXPECT_EQ(r.minuteIndex, minute);
      // The current slots keep their spans and their trades' range; the board's price closes them.
      EXPECT_EQ(V(r.bars1[bar].Time), V(before1.Time));
      EXPECT_EQ(V(r.bars5[bar5].Time), V(before5.Time));
      EXPECT_EQ(V(r.minutes[minute].Time), V(beforeMinute.Time));
      EXPECT_EQ(V(r.bars1[bar].Low), V(before1.Low));
      EXPECT_EQ(V(r.bars1[bar].Close), 1300);
      EXPECT_EQ(V(r.bars1[bar].Volume), V(before1.Volume));
      EXPECT_EQ(V(r.minutes[minute].Volume), 345u);
    }
    // The next trade of the record's minute stays in the slot the record took.
    const uint16_t taken = r.barIndex;
    items = {Item(Id(1), 9, 1310)};
    times = {std::max(c.recordTime, At(14, 59, 40))};
    regs_.UpdateIntraday(items, times);
    EXPECT_EQ(r.barIndex, taken);
  }
}

// The night's opening auction at 20:59 trades into the night's first minute and 5-minute
// bar, and its volume total, which starts again below the finished day's, is the new
// trading day's trade, not a correction: the 21:00-21:05 bar holds the auction's lots as the
// service's history does. Whether the registration was made in the day, in the evening or
// after the auction.
TEST_F(IntradayRecordsTest, TheNightsAuctionOpensTheNightsFirstBarsWithItsWholeVolume) {
  ASSERT_EQ(times_.LoadFromBuffer(DayAndNightTimes(kMarket)), 0);
  const auto bar5At = [](const TIntradayRecord& r, uint32_t end) -> const TKBar* {
    for (const TKBar& bar : r.bars5) {
      if (bar.Time == end) return &bar;
    }
    return nullptr;
  };
  struct Case {
    const char* what;
    platform::LocalDateTime registered;
    uint32_t priceTime;      // of the board's price at the registration
    uint32_t priceVolume;    // its total then
    uint32_t nightOpening;   // lots the 21:05 bar holds
  } const cases[] = {
      {"registered in the day", {2026, 12, 14, 14, 58, 0, 0, 0}, At(14, 58, 0), 44000, 26},
      {"registered in the evening", {2026, 12, 14, 20, 30, 0, 0, 0}, At(15, 0, 0), 44487, 26},
      {"registered after the auction", {2026, 12, 14, 20, 59, 40, 0, 0}, At(20, 59, 10), 20, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetPrice(Id(1), 72400, c.priceVolume);
    prices_.Edit([&](TQuotePrices::TEditor& prices) { prices.Find(Id(1))->Time = c.priceTime; });
    RegisterAt(c.registered);
    TIntradayRecord& r = *regs_.FindRegistration(Id(1));
    std::vector<TRealItem> items;
    std::vector<uint32_t> times;
    const auto trade = [&](uint32_t at, int32_t last, int32_t volume) {
      items.push_back(Item(Id(1), 9, last));
      items.push_back(Item(Id(1), 10, volume));
      times.push_back(at);
      times.push_back(at);
    };
    if (c.priceTime < At(14, 59, 30)) trade(At(14, 59, 30), 72400, 44487);  // the day's last trade
    if (c.priceTime < At(20, 59, 10)) trade(At(20, 59, 10), 72190, 20);     // the auction
    trade(At(21, 0, 30), 72200, 26);
    trade(At(21, 1, 30), 72210, 25);  // a correction within the night adds nothing
    regs_.UpdateIntraday(items, times);

    const TKBar* opening = bar5At(r, At(21, 5, 0));
    ASSERT_NE(opening, nullptr);
    EXPECT_EQ(V(opening->Volume), c.nightOpening);
    EXPECT_EQ(V(opening->Close), 72210);
    if (c.priceTime < At(20, 59, 10)) {
      // The auction's trade is in the night's bar, and no slot of 20:59 is made.
      EXPECT_EQ(V(opening->Low), 72190);
      EXPECT_EQ(bar5At(r, At(21, 0, 0)), nullptr);
      const auto tick = std::find_if(r.ticks.begin(), r.ticks.end(), [](const TIntradayTick& t) { return t.Volume == 20; });
      ASSERT_NE(tick, r.ticks.end()) << "no tick of the auction";
      EXPECT_EQ(V(tick->Time), At(20, 59, 10));
      EXPECT_EQ(V(tick->Last), 72190);
    }
    if (c.priceTime < At(14, 59, 30)) {
      const TKBar* close = bar5At(r, At(15, 0, 0));
      ASSERT_NE(close, nullptr);
      EXPECT_EQ(V(close->Volume), 487u);
    }
  }
}

// Registered again in the night's auction minute (or just after the lunch break), an
// instrument's record starts at the session's first slots; what was still on its way from
// the session before (its last trade's items, or the record that trade changed) trades into
// none of them. The session's first bars open at its own first trade and count its lots
// alone, and the ticks start with it.
TEST_F(IntradayRecordsTest, WhatComesLateFromTheSessionBeforeTakesNoSlotOfTheSessionRegisteredIn) {
  struct Case {
    const char* what;
    std::vector<uint8_t> (*sessions)(uint16_t);
    platform::LocalDateTime registered;
    uint32_t late;       // the session before's last trade: 72450, the day's total 44490
    uint32_t opening;    // the session's first trade: 72190
    uint32_t total;      // the day's total after it
    uint32_t firstBar5;  // the end of the session's first 5-minute span
    uint32_t lots;       // the lots of that trade
    bool asRecord;       // the late trade comes as the record it changed
  } const cases[] = {
      {"the finished day's items in the auction minute", DayAndNightTimes, {2026, 12, 14, 20, 59, 7, 0, 0},
       At(14, 59, 40), At(20, 59, 26), 20, At(21, 5, 0), 20, false},
      {"the finished day's record in the auction minute", DayAndNightTimes, {2026, 12, 14, 20, 59, 7, 0, 0},
       At(14, 59, 40), At(20, 59, 26), 20, At(21, 5, 0), 20, true},
      {"the morning's items after the break", SessionsWithABreakTimes, {2026, 12, 14, 13, 30, 5, 0, 0},
       At(11, 29, 40), At(13, 30, 20), 44500, At(13, 35, 0), 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(times_.LoadFromBuffer(c.sessions(kMarket)), 0);
    // The board's price as the session before left it, a trade before the late one.
    SetPrice(Id(1), 72400, 44487);
    prices_.Edit([&](TQuotePrices::TEditor& prices) { prices.Find(Id(1))->Time = c.late - 10; });
    RegisterAt(c.registered);
    TIntradayRecord& r = *regs_.FindRegistration(Id(1));
    ASSERT_EQ(V(r.minutes[r.minuteIndex].Time), c.firstBar5 - 300) << "the record starts at the session's first minute";
    if (c.asRecord) {
      TPriceRecord pushed = *prices_.GetPriceById(Id(1));
      pushed.Last = 72450;
      pushed.Volume = 44490;
      pushed.Time = c.late;
      ASSERT_EQ(prices_.ReplaceRecords(std::span(&pushed, 1)), 1u);
      regs_.RefreshFromPrice(pushed);
    } else {
      std::vector<TRealItem> items = {Item(Id(1), 9, 72450), Item(Id(1), 10, 44490)};
      std::vector<uint32_t> times = {c.late, c.late};
      regs_.UpdateIntraday(items, times);
    }
    std::vector<TRealItem> items = {Item(Id(1), 9, 72190), Item(Id(1), 10, static_cast<int32_t>(c.total))};
    std::vector<uint32_t> times = {c.opening, c.opening};
    regs_.UpdateIntraday(items, times);

    for (const TKBar& bar : {r.bars1[r.barIndex], r.bars5[r.bar5Index]}) {
      EXPECT_EQ(V(bar.Open), 72190);
      EXPECT_EQ(V(bar.High), 72190);
      EXPECT_EQ(V(bar.Low), 72190);
      EXPECT_EQ(V(bar.Volume), c.lots);
    }
    EXPECT_EQ(V(r.bars5[r.bar5Index].Time), c.firstBar5);
    EXPECT_EQ(V(r.minutes[r.minuteIndex].Volume), c.total);
    for (const TIntradayTick& tick : r.ticks) EXPECT_GE(V(tick.Time), c.opening) << "a tick of the session before";
    // The price follows everything that came.
    EXPECT_EQ(V(prices_.GetPriceById(Id(1))->Last), 72190);
  }
}

// A span's bar holds the trades from its start up to its end: a trade at a session's first
// second (09:00:00, after the break at 13:30:00, the night at 21:00:00) or on any span's
// first second is that span's, never a bar of the span before (an 08:55 row before the
// day session); an auction trades into the session's first bar, and what comes in the
// minute a session closes in closes its last bar.
TEST_F(IntradayRecordsTest, ATradeOnASpansFirstSecondIsThatSpansAndTheCloseMinuteClosesTheLast) {
  ASSERT_EQ(times_.LoadFromBuffer(SessionsWithABreakTimes(kMarket)), 0);
  struct Case {
    const char* what;
    uint32_t at;
    uint32_t bar1End, bar5End;
  } const cases[] = {
      {"the day session's first second", At(9, 0, 0), At(9, 1, 0), At(9, 5, 0)},
      {"the first second after the break", At(13, 30, 0), At(13, 31, 0), At(13, 35, 0)},
      {"the night's first second", At(21, 0, 0), At(21, 1, 0), At(21, 5, 0)},
      {"a span's first second inside a session", At(10, 5, 0), At(10, 6, 0), At(10, 10, 0)},
      {"the last second before a span's end", At(10, 4, 59), At(10, 5, 0), At(10, 5, 0)},
      {"the night's auction", At(20, 59, 30), At(21, 1, 0), At(21, 5, 0)},
      {"the close", At(15, 0, 0), At(15, 0, 0), At(15, 0, 0)},
      {"an item in the minute of the close", At(15, 0, 20), At(15, 0, 0), At(15, 0, 0)},
      {"an item in the minute the morning closes", At(11, 30, 40), At(11, 30, 0), At(11, 30, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetPrice(Id(1), 71450, 100);
    // Registered at 08:56:30, before the day session, as a program started then.
    RegisterAt(platform::LocalDateTime{2026, 12, 14, 8, 56, 30, 0, 0});
    TIntradayRecord& r = *regs_.FindRegistration(Id(1));
    std::vector<TRealItem> items = {Item(Id(1), 9, 71460), Item(Id(1), 10, 104)};
    std::vector<uint32_t> times = {c.at, c.at};
    regs_.UpdateIntraday(items, times);
    EXPECT_EQ(V(r.bars1[r.barIndex].Time), c.bar1End);
    EXPECT_EQ(V(r.bars5[r.bar5Index].Time), c.bar5End);
    EXPECT_EQ(V(r.bars5[r.bar5Index].Volume), 4u);
    // No other bar holds a trade: nothing before the session.
    for (const TKBar& bar : r.bars5) {
      if (bar.Volume > 0) {
        EXPECT_EQ(V(bar.Time), c.bar5End);
      }
    }
  }
}

// The first bar of a session opens at the session's first trade: the night's first bars,
// the morning's after the night and the afternoon's after the break never take the price
// the session before closed at, whichever item (a book field, a pushed price record) opens
// their slots first. Within a session a new bar goes on from the last price.
TEST_F(IntradayRecordsTest, TheFirstBarOfASessionOpensAtItsFirstTrade) {
  ASSERT_EQ(times_.LoadFromBuffer(SessionsWithABreakTimes(kMarket)), 0);
  const auto bar5At = [](const TIntradayRecord& r, uint32_t end) -> const TKBar* {
    for (const TKBar& bar : r.bars5) {
      if (bar.Time == end) return &bar;
    }
    return nullptr;
  };
  const auto bar1At = [](const TIntradayRecord& r, uint32_t end) -> const TKBar* {
    for (const TKBar& bar : r.bars1) {
      if (bar.Time == end) return &bar;
    }
    return nullptr;
  };
  enum Opener { kBookItem, kPriceRecord, kNothing };
  struct Case {
    const char* what;
    platform::LocalDateTime registered;
    uint32_t lastBefore;  // the session before's last trade (0: the board's price at the registration)
    uint32_t first;       // the session's first trade (an auction's time for the night)
    uint32_t second;      // the session's next trade, in the same spans
    uint32_t bar1End, bar5End;
    Opener opener;
  } const cases[] = {
      {"the night after the day, a book item first", {2026, 12, 14, 14, 50, 0, 0, 0}, At(14, 59, 30), At(20, 59, 10),
       At(21, 0, 40), At(21, 1, 0), At(21, 5, 0), kBookItem},
      {"the night, its slots opened by a pushed record", {2026, 12, 14, 14, 50, 0, 0, 0}, At(14, 59, 30),
       At(21, 0, 20), At(21, 0, 40), At(21, 1, 0), At(21, 5, 0), kPriceRecord},
      {"the night, registered in the evening", {2026, 12, 14, 20, 30, 0, 0, 0}, 0, At(20, 59, 10), At(21, 0, 40),
       At(21, 1, 0), At(21, 5, 0), kNothing},
      {"the afternoon after the break", {2026, 12, 14, 11, 20, 0, 0, 0}, At(11, 29, 50), At(13, 30, 20),
       At(13, 30, 40), At(13, 31, 0), At(13, 35, 0), kBookItem},
      {"the morning after the night", {2026, 12, 14, 22, 50, 0, 0, 0}, At(22, 59, 30), At(9, 0, 20) + 86400,
       At(9, 0, 40) + 86400, At(9, 1, 0) + 86400, At(9, 5, 0) + 86400, kBookItem},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetPrice(Id(1), 71450, 44000);
    prices_.Edit([&](TQuotePrices::TEditor& prices) { prices.Find(Id(1))->Time = c.lastBefore ? c.lastBefore - 60 : At(15, 0, 0); });
    RegisterAt(c.registered);
    TIntradayRecord& r = *regs_.FindRegistration(Id(1));
    std::vector<TRealItem> items;
    std::vector<uint32_t> times;
    const auto add = [&](uint32_t at, uint8_t type, int32_t value) {
      items.push_back(Item(Id(1), type, value));
      times.push_back(at);
    };
    // The session before closes at 71,450.
    if (c.lastBefore != 0) {
      add(c.lastBefore, 9, 71450);
      add(c.lastBefore, 10, 44487);
    }
    regs_.UpdateIntraday(items, times);
    items.clear();
    times.clear();
    if (c.opener == kPriceRecord) {
      // The book moved before the first trade: the record still holds the close.
      TPriceRecord pushed = *prices_.GetPriceById(Id(1));
      pushed.Time = c.first - 10;
      regs_.RefreshFromPrice(pushed);
    }
    const bool night = c.first >= At(20, 0, 0) && c.first < At(24, 0, 0);
    const uint32_t total = night ? 0 : 44487;  // a night starts the day's count again
    if (c.opener == kBookItem) add(c.first, 11, 900);  // open interest before the trade
    add(c.first, 9, 71690);
    add(c.first, 10, total + 20);
    add(c.second, 9, 71670);
    add(c.second, 10, total + 26);
    add(c.second, 9, 71710);
    add(c.second, 10, total + 31);
    regs_.UpdateIntraday(items, times);
    for (const TKBar* bar : {bar1At(r, c.bar1End), bar5At(r, c.bar5End)}) {
      ASSERT_NE(bar, nullptr);
      EXPECT_EQ(V(bar->Open), 71690);
      EXPECT_EQ(V(bar->High), 71710);
      EXPECT_EQ(V(bar->Low), 71670);
      EXPECT_EQ(V(bar->Close), 71710);
    }
    // A later bar of the same session opens where the one before closed.
    items = {Item(Id(1), 11, 901), Item(Id(1), 9, 71720), Item(Id(1), 10, total + 40)};
    times = {c.second + 300, c.second + 300, c.second + 300};
    regs_.UpdateIntraday(items, times);
    EXPECT_EQ(V(r.bars5[r.bar5Index].Time), c.bar5End + 300);
    EXPECT_EQ(V(r.bars5[r.bar5Index].Open), 71710);
    EXPECT_EQ(V(r.bars5[r.bar5Index].Low), 71710);
  }
}

// Registered outside the sessions (a Saturday, before the morning's open) the record holds
// no minute and no bar until the first trade, and a price record pushed then opens none: a
// minute of that time would be read as one of the trading day's (a point at Saturday 10:00
// on Monday's day, a minute at 08:56 before the open).
TEST_F(IntradayRecordsTest, OutsideTheSessionsNoSlotIsMadeUntilTheFirstTrade) {
  ASSERT_EQ(times_.LoadFromBuffer(SessionsWithABreakTimes(kMarket)), 0);
  const auto used = [](const TIntradayRecord& r) {
    return std::count_if(r.minutes.begin(), r.minutes.end(), [](const TIntradayMinute& m) { return m.Time != 0; }) +
           std::count_if(r.bars1.begin(), r.bars1.end(), [](const TKBar& b) { return b.Time != 0; }) +
           std::count_if(r.bars5.begin(), r.bars5.end(), [](const TKBar& b) { return b.Time != 0; });
  };
  struct Case {
    const char* what;
    platform::LocalDateTime registered;
    uint32_t pushed;  // a price record's time, outside the sessions too
    uint32_t trade;   // the first trade
    uint32_t minute;  // the minute it opens
  } const cases[] = {
      {"a Saturday", {2026, 12, 19, 10, 0, 0, 0, 0}, At(10, 0, 5) + 5 * 86400, At(9, 0, 10) + 7 * 86400,
       At(9, 0, 0) + 7 * 86400},
      {"before the open", {2026, 12, 14, 8, 56, 30, 0, 0}, At(8, 57, 0), At(9, 0, 10), At(9, 0, 0)},
      {"in the evening, to the night's auction", {2026, 12, 14, 20, 30, 0, 0, 0}, At(20, 40, 0), At(20, 59, 10),
       At(21, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetPrice(Id(1), 71450, 21915);
    RegisterAt(c.registered);
    TIntradayRecord& r = *regs_.FindRegistration(Id(1));
    EXPECT_EQ(used(r), 0);
    TPriceRecord pushed = *prices_.GetPriceById(Id(1));
    pushed.Time = c.pushed;
    regs_.RefreshFromPrice(pushed);
    EXPECT_EQ(used(r), 0);
    std::vector<TRealItem> items = {Item(Id(1), 9, 71460), Item(Id(1), 10, 21920)};
    std::vector<uint32_t> times = {c.trade, c.trade};
    regs_.UpdateIntraday(items, times);
    EXPECT_EQ(r.minuteIndex, 0);
    EXPECT_EQ(V(r.minutes[0].Time), c.minute);
    EXPECT_EQ(V(r.bars5[0].Open), 71460);
  }
}

// A night past midnight: what the service pushes, stamped with a time of day, keeps its
// own minute, also when it was stamped before midnight and is handled after it. A push
// dated a day ahead would move the record's minute there, and the record would take no
// later push of the night.
TEST_F(IntradayRecordsTest, APushStampedBeforeMidnightAndHandledAfterItLeavesTheNightGoingOn) {
  ASSERT_EQ(times_.LoadFromBuffer(NightPastMidnightTimes(kMarket)), 0);
  SetPrice(Id(1), 72400, 20);
  MarketClockAt(16, 21, 0, 50);
  regs_.SetSubscriberCodes(Id(1), A, true);
  TIntradayRecord& r = *regs_.FindRegistration(Id(1));
  ASSERT_EQ(Trade(72410, 25, 21, 0, 50), 2u);
  // The day's last second, handled after midnight; then the night goes on.
  MarketClockAt(17, 0, 0, 2);
  ASSERT_EQ(Trade(72420, 30, 23, 59, 59), 2u);
  MarketClockAt(17, 0, 0, 31);
  ASSERT_EQ(Trade(72430, 35, 0, 0, 30), 2u);
  MarketClockAt(17, 0, 1, 6);
  ASSERT_EQ(Trade(72440, 40, 0, 1, 5), 2u);

  std::vector<std::pair<uint32_t, int32_t>> minutes;
  for (const TIntradayMinute& m : MinutesOf(r)) minutes.push_back({V(m.Time), V(m.Last)});
  EXPECT_EQ(minutes, (std::vector<std::pair<uint32_t, int32_t>>{{OnDay(16, 21, 0, 0), 72410},
                                                                {OnDay(16, 23, 59, 0), 72420},
                                                                {OnDay(17, 0, 0, 0), 72430},
                                                                {OnDay(17, 0, 1, 0), 72440}}));
  EXPECT_EQ(V(r.minutes[r.minuteIndex].Time), OnDay(17, 0, 1, 0));
  std::vector<uint32_t> ticks;
  for (const TIntradayTick& tick : r.ticks) ticks.push_back(V(tick.Time));
  EXPECT_EQ(ticks, (std::vector<uint32_t>{OnDay(16, 21, 0, 50), OnDay(16, 23, 59, 59), OnDay(17, 0, 0, 30),
                                          OnDay(17, 0, 1, 5)}));
  const TKBar* last1 = BarEnding(r.bars1, OnDay(17, 0, 2, 0));
  ASSERT_NE(last1, nullptr);
  EXPECT_EQ(V(last1->Close), 72440);
  EXPECT_EQ(V(last1->Volume), 5u);
  const TKBar* before = BarEnding(r.bars5, OnDay(17, 0, 0, 0));
  const TKBar* after = BarEnding(r.bars5, OnDay(17, 0, 5, 0));
  ASSERT_NE(before, nullptr);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(V(before->Close), 72420);
  EXPECT_EQ(V(before->Volume), 5u);
  EXPECT_EQ(V(after->Close), 72440);
  EXPECT_EQ(V(after->Volume), 10u);
  EXPECT_EQ(V(prices_.GetPriceById(Id(1))->Time), OnDay(17, 0, 1, 5));
}

// A time far past the market's clock (a server's stamp, a pushed record's time) moves the
// record's minute no further than the clock: the trades after it open their own minutes.
TEST_F(IntradayRecordsTest, ATimeFarPastTheClockMovesNoMinutePastIt) {
  ASSERT_EQ(times_.LoadFromBuffer(NightPastMidnightTimes(kMarket)), 0);
  for (const bool asRecord : {false, true}) {
    SCOPED_TRACE(asRecord ? "a pushed record" : "a trade");
    SetPrice(Id(1), 72400, 20);
    MarketClockAt(17, 10, 0, 20);
    regs_.ReleaseAllCodes(&a_);
    regs_.SetSubscriberCodes(Id(1), A, true);
    TIntradayRecord& r = *regs_.FindRegistration(Id(1));
    if (asRecord) {
      // The data centre takes a pushed record's time so before the record reaches the
      // tables and the intraday record.
      TPriceRecord pushed = *prices_.GetPriceById(Id(1));
      pushed.Last = 72500;
      pushed.Volume = 50;
      pushed.Time = times_.StampNotPastTheClock(kMarket, 1, OnDay(17, 14, 30, 0));
      EXPECT_EQ(V(pushed.Time), OnDay(17, 10, 0, 20 + kClockLeadSeconds));
      ASSERT_EQ(prices_.ReplaceRecords(std::span(&pushed, 1)), 1u);
      regs_.RefreshFromPrice(pushed);
    } else {
      ASSERT_EQ(TradeAt(72500, 50, OnDay(17, 14, 30, 0)), 2u);
    }
    EXPECT_EQ(V(r.minutes[r.minuteIndex].Time), OnDay(17, 10, 0, 0));
    MarketClockAt(17, 10, 1, 15);
    ASSERT_EQ(TradeAt(72510, 55, OnDay(17, 10, 1, 10)), 2u);
    const auto minutes = MinutesOf(r);
    ASSERT_FALSE(minutes.empty());
    EXPECT_EQ(V(minutes.back().Time), OnDay(17, 10, 1, 0));
    EXPECT_EQ(V(minutes.back().Last), 72510);
    for (const TIntradayTick& tick : r.ticks) EXPECT_LE(V(tick.Time), OnDay(17, 10, 1, 15));
  }
}

// A total below the day's highest (the first trade's item again, held on its way) is no
// trade: the bars count the trades' own lots, 25 for trades of 10, 10 and 5, and the price's
// buying and selling volumes the same; the minute keeps the day's highest total, and the
// repeat adds no tick.
TEST_F(IntradayRecordsTest, ALateOrRepeatedTotalTradesNothing) {
  ASSERT_EQ(times_.LoadFromBuffer(DayAndNightTimes(kMarket)), 0);
  MarketClockAt(16, 10, 0, 0);
  SetPrice(Id(1), 1000, 100);
  TPriceRecord stamped = *prices_.GetPriceById(Id(1));
  stamped.Time = OnDay(16, 10, 0, 0);
  ASSERT_EQ(prices_.ReplaceRecords(std::span(&stamped, 1)), 1u);
  regs_.SetSubscriberCodes(Id(1), A, true);
  const TIntradayRecord& r = *regs_.FindRegistration(Id(1));
  MarketClockAt(16, 10, 0, 59);
  ASSERT_EQ(TradeAt(1001, 110, OnDay(16, 10, 0, 10)), 2u);
  ASSERT_EQ(TradeAt(1002, 120, OnDay(16, 10, 0, 20)), 2u);
  ASSERT_EQ(TradeAt(1001, 110, OnDay(16, 10, 0, 25)), 2u);  // the first trade's items again
  ASSERT_EQ(TradeAt(1003, 125, OnDay(16, 10, 0, 30)), 2u);
  EXPECT_EQ(V(r.bars1[r.barIndex].Volume), 25u);
  EXPECT_EQ(V(r.bars5[r.bar5Index].Volume), 25u);
  EXPECT_EQ(V(r.minutes[r.minuteIndex].Volume), 125u);
  EXPECT_EQ(r.ticks.size(), 3u);
  const TPriceRecord price = *prices_.GetPriceById(Id(1));
  EXPECT_EQ(V(price.Volume), 125u);
  EXPECT_EQ(V(price.BuyVolume) + V(price.SellVolume), 25);
  EXPECT_EQ(V(price.LastVolume), 5);
  // The night's auction opens Thursday: its total counts from 0, on the bars and the price.
  MarketClockAt(16, 20, 59, 10);
  ASSERT_EQ(TradeAt(1010, 8, OnDay(16, 20, 59, 5)), 2u);
  EXPECT_EQ(V(r.bars1[r.barIndex].Volume), 8u);
  const TPriceRecord night = *prices_.GetPriceById(Id(1));
  EXPECT_EQ(V(night.Volume), 8u);
  EXPECT_EQ(V(night.BuyVolume) + V(night.SellVolume), 8);
}

// The list of today's ticks is one trading day's: the night's auction starts the next day's
// list, with no word from the service that the day changed.
TEST_F(IntradayRecordsTest, EachTradingDayStartsANewListOfTicks) {
  ASSERT_EQ(times_.LoadFromBuffer(NightPastMidnightTimes(kMarket)), 0);
  SetPrice(Id(1), 72400, 44000);
  MarketClockAt(16, 14, 58, 0);
  regs_.SetSubscriberCodes(Id(1), A, true);
  const TIntradayRecord& r = *regs_.FindRegistration(Id(1));
  TradeAt(72410, 44480, OnDay(16, 14, 58, 30));
  TradeAt(72400, 44487, OnDay(16, 14, 59, 30));
  ASSERT_EQ(r.ticks.size(), 2u);
  MarketClockAt(16, 20, 59, 20);
  TradeAt(72190, 20, OnDay(16, 20, 59, 10));
  MarketClockAt(16, 21, 0, 40);
  TradeAt(72200, 26, OnDay(16, 21, 0, 30));
  std::vector<uint32_t> volumes;
  for (const TIntradayTick& tick : r.ticks) volumes.push_back(V(tick.Volume));
  EXPECT_EQ(volumes, (std::vector<uint32_t>{20, 26}));
}

// A stream of more trades than a day holds keeps the newest of them, within the bound: the
// list took every one until the day changed (a report's soak at 100,000 items a second grew
// the heap 15 to 30 MiB a minute).
TEST_F(IntradayRecordsTest, ADayOfTicksKeepsItsNewestWithinTheBound) {
  RegisterAt(platform::LocalDateTime{2026, 12, 14, 10, 0, 0, 0, 0});
  const size_t trades = kMaxDayTicks * 2 + 7;
  std::vector<TRealItem> items;
  std::vector<uint32_t> times;
  for (size_t i = 0; i < trades; ++i) {
    items.push_back(Item(Id(1), 10, static_cast<int32_t>(20 + i)));
    times.push_back(At(10, 0, 1) + static_cast<uint32_t>(i / kMaxTicksPerSecond));
  }
  regs_.UpdateIntraday(items, times);
  const TIntradayRecord& r = *regs_.FindRegistration(Id(1));
  ASSERT_GE(r.ticks.size(), kMaxDayTicks);
  EXPECT_LE(r.ticks.size(), kMaxDayTicks + kMaxDayTicks / 8);
  // The newest, in order and none missing.
  EXPECT_EQ(V(r.ticks.back().Volume), 20 + trades - 1);
  EXPECT_EQ(V(r.ticks.front().Volume), 20 + trades - r.ticks.size());
  EXPECT_EQ(TicksFrom(r, At(10, 0, 1)).size(), r.ticks.size());
}

// A stream of more trades in a second than a quote feed sends keeps that many of the second
// and joins the rest into its last tick: the day's volume and the lots of every trade hold,
// and the record grows with the market's seconds (a report's soak at 100,000 items a second
// grew the heap for five minutes, to a day's bound in every registered instrument).
TEST_F(IntradayRecordsTest, TradesPastASecondsShareJoinItsLastTick) {
  RegisterAt(platform::LocalDateTime{2026, 12, 14, 10, 0, 0, 0, 0});
  const size_t perSecond = kMaxTicksPerSecond * 3 + 5;
  std::vector<TRealItem> items;
  std::vector<uint32_t> times;
  for (uint32_t second = 1; second <= 2; ++second) {
    for (size_t i = 0; i < perSecond; ++i) {
      items.push_back(Item(Id(1), 10, static_cast<int32_t>(20 + items.size())));
      times.push_back(At(10, 0, second));
    }
  }
  regs_.UpdateIntraday(items, times);
  const TIntradayRecord& r = *regs_.FindRegistration(Id(1));
  ASSERT_EQ(r.ticks.size(), 2 * kMaxTicksPerSecond);
  for (size_t second = 0; second < 2; ++second) {
    const TIntradayTick* first = &r.ticks[second * kMaxTicksPerSecond];
    // Each second's ticks keep its first trades one by one, the last holding its newest.
    EXPECT_EQ(V(first->Volume), 20 + second * perSecond);
    EXPECT_EQ(V(first[kMaxTicksPerSecond - 2].Volume), 20 + second * perSecond + kMaxTicksPerSecond - 2);
    EXPECT_EQ(V(first[kMaxTicksPerSecond - 1].Volume), 20 + (second + 1) * perSecond - 1);
    EXPECT_EQ(V(first[kMaxTicksPerSecond - 1].Time), At(10, 0, static_cast<uint32_t>(second + 1)));
  }
  // The minute's bar counts every trade's lots.
  EXPECT_EQ(V(r.minutes[r.minuteIndex].Volume), 20 + 2 * perSecond - 1);
}

TEST(Sec1900Ceil, RoundsUpToTheEndOfTheSpan) {
  EXPECT_EQ(Sec1900CeilMinute(120), 120u);
  EXPECT_EQ(Sec1900CeilMinute(121), 180u);
  EXPECT_EQ(Sec1900Ceil5Min(600), 600u);
  EXPECT_EQ(Sec1900Ceil5Min(601), 900u);
  EXPECT_EQ(Sec1900CeilMinute(kMaxSec1900), Sec1900FloorMinute(kMaxSec1900));
}

}  // namespace
}  // namespace qerno::service

#include "quotechannel/store/apply_update.h"

#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/clock.h"
#include "platform/date_time.h"
#include "platform/market_clock.h"
#include "platform/trading_calendar.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"
#include "quotechannel/store/volume_day.h"
#include "support/night_sessions.h"
#include "support/sleeping_pc.h"
#include "support/market_clock_for_test.h"

namespace qerno::channel {
namespace {

constexpr int kCode = 42;
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();

class ApplyUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QuoteTable.fill({});
    DepthTable.fill({});
    CodeTable.fill({});
    ResetQuoteVolumeDays();
    savedMinute_ = CurrentTradeMinute;
    qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 12, 20, 1, 42, 0, 0});
  }
  void TearDown() override {
    ResetQuoteVolumeDays();
    CurrentTradeMinute = savedMinute_;
    qerno::test::ForgetPcSleepsForTest();
    ResetServerClock();
    platform::SetClockForTest(std::function<platform::LocalDateTime()>());
  }
  static void Apply(int fieldId, int32_t value, int codeIndex = kCode) {
    ApplyQuoteUpdate({0, static_cast<uint16_t>(codeIndex), static_cast<uint16_t>(fieldId), value});
  }
  static TQuoteRecord& Q() { return QuoteTable[kCode]; }
  // An empty quote whose last price stands at the ask: a trade's lots go inside whole.
  static void QuoteAtTheAsk() {
    Q() = {};
    Q().BidPrice1 = 100;
    Q().AskPrice1 = 102;
    Q().Last = 102;
  }
  static TDepthRecord& D() { return DepthTable[kCode]; }

 private:
  uint16_t savedMinute_ = 0;
};

TEST_F(ApplyUpdateTest, VolumeSetsLastTradeAndSplitsItByDirection) {
  struct Case {
    const char* name;
    int32_t bid, ask, last;
    int32_t oldVolume, newVolume;
    int32_t inner, outer;
    uint16_t wantLastVolume;
    int32_t wantInner, wantOuter;
  };
  const Case cases[] = {
      {"unchanged volume changes nothing", 100, 102, 102, 1000, 1000, 5, 6, 33, 5, 6},
      {"nearer the ask goes inside", 100, 102, 102, 1000, 1007, 5, 6, 7, 12, 6},
      {"midway splits, odd lot dropped", 100, 102, 101, 1000, 1007, 5, 6, 7, 8, 9},
      {"nearer the bid goes outside", 100, 102, 100, 1000, 1007, 5, 6, 7, 5, 13},
      {"16-bit last volume above 65,535", 100, 102, 102, 70000, 70010, 0, 0, 10, 10, 0},
      {"16-bit last volume across 65,535", 100, 102, 102, 65530, 65545, 0, 0, 15, 15, 0},
      // The record keeps the low 16 bits, the totals the whole jump.
      {"jump above 65,535 lots", 100, 102, 102, 1000, 101000, 0, 0, 34464, 100000, 0},
      {"whole 32-bit range, totals held", 100, 102, 101, kMin32, kMax32, 10, 10, 0xFFFF, kMax32,
       kMax32},
      {"far-apart book in 64 bits", kMin32, kMax32, kMax32, 0, 9, 0, 0, 9, 9, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Q() = {};
    Q().BidPrice1 = c.bid;
    Q().AskPrice1 = c.ask;
    Q().Last = c.last;
    Q().Volume = c.oldVolume;
    Q().InnerVolume = c.inner;
    Q().OuterVolume = c.outer;
    Q().LastVolume = 33;
    Apply(kFieldVolume, c.newVolume);
    EXPECT_EQ(+Q().Volume, c.newVolume);
    EXPECT_EQ(+Q().LastVolume, c.wantLastVolume);
    EXPECT_EQ(+Q().InnerVolume, c.wantInner);
    EXPECT_EQ(+Q().OuterVolume, c.wantOuter);
  }
}

// A total below the quote's (a datagram held on its way, an item repeated) is late once the
// day it counts is known: it changes nothing, and the trade after it counts only what it
// adds above the day's highest total, in 现手 and in 内盘 and 外盘 alike. Until the day is
// known the item's total replaces the quote's, as the server's reset at a day's start does.
TEST_F(ApplyUpdateTest, ATotalBelowTheDaysHighestCountsNothingAndTheNextTradeOnlyItsOwnLots) {
  struct Case {
    const char* name;
    bool dayKnown;
    int32_t late, trade;
    int32_t wantVolume;
    uint16_t wantLastVolume;
    int32_t wantInnerAndOuter;
  } const cases[] = {
      {"10 behind, then 5 lots", true, 990, 1005, 1005, 5, 1005},
      {"600 behind, then 10 lots", true, 400, 1010, 1010, 10, 1010},
      {"the same total again, then 3 lots", true, 1000, 1003, 1003, 3, 1003},
      {"a total of 0, then 2 lots", true, 0, 1002, 1002, 2, 1002},
      {"day not known: the lower total stands", false, 990, 990, 990, 0, 1000},
      {"day not known: 0 resets the sides", false, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetQuoteVolumeDays();
    QuoteAtTheAsk();
    Q().Volume = 1000;
    Q().InnerVolume = 600;
    Q().OuterVolume = 400;
    Q().LastVolume = 7;
    if (c.dayKnown) SetQuoteVolumeDay(kCode, TradingDayOfCode(kCode));
    Apply(kFieldVolume, c.late);
    if (c.dayKnown) {
      EXPECT_EQ(+Q().Volume, 1000);
      EXPECT_EQ(+Q().LastVolume, 7);
    }
    Apply(kFieldVolume, c.trade);
    EXPECT_EQ(+Q().Volume, c.wantVolume);
    EXPECT_EQ(+Q().LastVolume, c.wantLastVolume);
    EXPECT_EQ(Q().InnerVolume + Q().OuterVolume, c.wantInnerAndOuter);
  }
}

// A night's auction opens the next trading day, whose total counts from 0 again: on a
// quiet instrument it may open at, below or above the finished day's. The day of the item,
// not its size, says so: the whole total is the new day's first trade, and the inner and
// outer totals start again with it; an item of the same day below the total came late.
TEST_F(ApplyUpdateTest, ATotalOfALaterTradingDayCountsFromZero) {
  qerno::test::GiveNightSessions(CodeTable[kCode]);
  struct Case {
    const char* name;
    int32_t night;  // the night's first total after the day's 100
    uint16_t lastVolume;
    int32_t inner;
  } const cases[] = {
      {"below half the day's", 30, 30, 30},
      {"at least half the day's", 75, 75, 75},
      {"the day's own total", 100, 100, 100},
      {"above the day's", 150, 150, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetQuoteVolumeDays();
    QuoteAtTheAsk();
    // Wednesday's close: the day's total held whole, then one more trade.
    qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 16, 14, 59, 30, 0, 0});
    Q().Volume = 90;
    Q().InnerVolume = 60;
    Q().OuterVolume = 30;
    SetQuoteVolumeDay(kCode, TradingDayOfCode(kCode));
    ApplyQuoteUpdate({TradeMinuteOfClock(14, 59), kCode, kFieldVolume, 100});
    EXPECT_EQ(QuoteVolumeDay(kCode), 20261216);
    // The night's auction, its item a little before the server's clock reaches it.
    qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 16, 20, 58, 50, 0, 0});
    const TQuoteUpdateItem night{TradeMinuteOfClock(20, 59), kCode, kFieldVolume, c.night};
    EXPECT_TRUE(StartsNewVolumeCount(night));
    EXPECT_EQ(TradedLots(night), c.night);
    ApplyQuoteUpdate(night);
    EXPECT_EQ(+Q().Volume, c.night);
    EXPECT_EQ(+Q().LastVolume, c.lastVolume);
    EXPECT_EQ(+Q().InnerVolume, c.inner);
    EXPECT_EQ(+Q().OuterVolume, 0);
    EXPECT_EQ(QuoteVolumeDay(kCode), 20261217);
    // A late item of the night: no trade, and no new count.
    const TQuoteUpdateItem late{TradeMinuteOfClock(21, 0), kCode, kFieldVolume, c.night - 1};
    EXPECT_FALSE(StartsNewVolumeCount(late));
    EXPECT_EQ(TradedLots(late), 0);
    ApplyQuoteUpdate(late);
    EXPECT_EQ(+Q().Volume, c.night);
    EXPECT_EQ(+Q().LastVolume, c.lastVolume);
    EXPECT_EQ(+Q().InnerVolume, c.inner);
    // Wednesday's last item, come after the night opened: none of the night's totals.
    const TQuoteUpdateItem wednesday{TradeMinuteOfClock(14, 59), kCode, kFieldVolume, 100};
    EXPECT_EQ(TradedLots(wednesday), 0);
    ApplyQuoteUpdate(wednesday);
    EXPECT_EQ(+Q().Volume, c.night);
    EXPECT_EQ(+Q().InnerVolume, c.inner);
    EXPECT_EQ(QuoteVolumeDay(kCode), 20261217);
  }
  // A day not known (nothing set it) restarts nothing; other fields never do.
  ResetQuoteVolumeDays();
  EXPECT_FALSE(StartsNewVolumeCount({TradeMinuteOfClock(20, 59), kCode, kFieldVolume, 5}));
  SetQuoteVolumeDay(kCode, TradingDayOfCode(kCode));
  qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 17, 9, 0, 0, 0, 0});
  EXPECT_FALSE(StartsNewVolumeCount({TradeMinuteOfClock(9, 0), kCode, kFieldLast, 5}));
  EXPECT_EQ(QuoteVolumeDay(-1), 0);
  EXPECT_EQ(QuoteVolumeDay(kCodeSlots), 0);
}

// Two instruments of the same hours whose markets list different holidays: the night
// that opens Thursday for one is no night for the other, whose market keeps Thursday as a
// holiday (its Wednesday runs on), also when their items come in the same datagram.
TEST_F(ApplyUpdateTest, AVolumeItemsDayIsItsOwnMarketsAmongInstrumentsOfTheSameHours) {
  constexpr int kOther = kCode + 1;
  qerno::test::GiveNightSessions(CodeTable[kCode]);
  qerno::test::GiveNightSessions(CodeTable[kOther]);
  auto holidays = std::make_shared<platform::TExceptionDays>();
  holidays->Add(static_cast<int32_t>(platform::EncodeDate(2026, 12, 17)));
  const int owner = 0;
  SetExceptionDaysOf(&owner, [holidays](int codeIndex) {
    return codeIndex == kOther ? holidays : platform::TExceptionDaysPtr();
  });
  qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 16, 20, 58, 50, 0, 0});
  for (const int code : {kCode, kOther, kCode}) {
    ApplyQuoteUpdate({TradeMinuteOfClock(20, 59), static_cast<uint16_t>(code), kFieldVolume, 10});
  }
  ClearExceptionDaysOf(&owner);
  EXPECT_EQ(QuoteVolumeDay(kCode), 20261217);
  EXPECT_EQ(QuoteVolumeDay(kOther), 20261216);
}

TEST_F(ApplyUpdateTest, OpenInterest) {
  struct Case {
    const char* name;
    int32_t old, value;
    int32_t wantOpenInterest;
    int16_t wantChange;
  };
  const Case cases[] = {
      {"zero after a large open interest is ignored", 5000, 0, 5000, 99},
      {"zero after a small one is taken", 800, 0, 0, -800},
      {"change kept in 16 bits", 100, 70000, 70000, 4364},
      {"whole 32-bit range", kMin32, kMax32, kMax32, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Q() = {};
    Q().OpenInterest = c.old;
    Q().LastOIChange = 99;
    Apply(kFieldOpenInterest, c.value);
    EXPECT_EQ(+Q().OpenInterest, c.wantOpenInterest);
    EXPECT_EQ(+Q().LastOIChange, c.wantChange);
  }
}

TEST_F(ApplyUpdateTest, PreviousClose) {
  struct Case {
    const char* name;
    int32_t prevClose;
    uint8_t kind;
    uint16_t minute, closeMinute;
    int32_t wantPrevClose, wantPrevSettle;
  };
  const Case cases[] = {
      {"unset previous close is never replaced", 0, 5, 0, 600, 0, 1},
      {"negative previous close is never replaced", -5, 12, 0, 600, -5, 1},
      {"low kinds keep their settlement", 3000, 9, 100, 600, 3500, 1},
      {"kind 10 before the close copies it", 3000, 10, 599, 600, 3500, 3500},
      {"kind 10 at the close does not", 3000, 10, 600, 600, 3500, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Q() = {};
    Q().PrevClose = c.prevClose;
    Q().PrevSettle = 1;
    CodeTable[kCode].Kind = c.kind;
    CodeTable[kCode].CloseMinute = c.closeMinute;
    CurrentTradeMinute = c.minute;
    Apply(kFieldPrevClose, 3500);
    EXPECT_EQ(+Q().PrevClose, c.wantPrevClose);
    EXPECT_EQ(+Q().PrevSettle, c.wantPrevSettle);
  }
}

TEST_F(ApplyUpdateTest, HighOnlyRisesToPositiveValuesLowAlwaysReplaced) {
  Q().High = 4000;
  Q().Low = 3000;
  for (int32_t v : {0, -1, kMin32}) {
    Apply(kFieldHigh, v);
    EXPECT_EQ(+Q().High, 4000) << v;
  }
  Apply(kFieldHigh, 3900);
  EXPECT_EQ(+Q().High, 3900);
  for (int32_t v : {3100, 0, -7}) {
    Apply(kFieldLow, v);
    EXPECT_EQ(+Q().Low, v);
  }
}

TEST_F(ApplyUpdateTest, LastPrice) {
  struct Case {
    const char* name;
    uint8_t kind;
    TQuoteRecord before;  // Open, High, Low, PrevClose, Last, PrevSettle used
    int32_t value;
    int32_t wantOpen, wantHigh, wantLow, wantPrevClose, wantPrevSettle;
  };
  auto rec = [](int32_t open, int32_t high, int32_t low, int32_t prevClose, int32_t prevSettle) {
    TQuoteRecord q{};
    q.Open = open;
    q.High = high;
    q.Low = low;
    q.PrevClose = prevClose;
    q.PrevSettle = prevSettle;
    return q;
  };
  const Case cases[] = {
      {"first price of a low kind", 5, rec(0, 0, 0, 0, 0), 3500, 3500, 0, 3500, 3500, 3500},
      {"first price of a high kind", 11, rec(0, 0, 0, 0, 0), 3500, 3500, 3500, 3500, 3500, 3500},
      {"settlement taken from the close", 5, rec(0, 0, 0, 3400, 0), 3500, 3500, 0, 3500, 3400, 3400},
      {"low kind leaves the extremes", 10, rec(3000, 3600, 3400, 3300, 3300), 3700, 3000, 3600, 3400,
       3300, 3300},
      {"low kind: no high yet stays", 10, rec(3000, 0, 3400, 3300, 3300), 3200, 3000, 0, 3400, 3300,
       3300},
      {"high kind widens both ends up", 11, rec(3000, 3600, 3400, 3300, 3300), 3700, 3000, 3700, 3400,
       3300, 3300},
      {"high kind widens both ends down", 11, rec(3000, 3600, 3400, 3300, 3300), 3200, 3000, 3600,
       3200, 3300, 3300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Q() = c.before;
    CodeTable[kCode].Kind = c.kind;
    Apply(kFieldLast, c.value);
    EXPECT_EQ(+Q().Last, c.value);
    EXPECT_EQ(+Q().Open, c.wantOpen);
    EXPECT_EQ(+Q().High, c.wantHigh);
    EXPECT_EQ(+Q().Low, c.wantLow);
    EXPECT_EQ(+Q().PrevClose, c.wantPrevClose);
    EXPECT_EQ(+Q().PrevSettle, c.wantPrevSettle);
  }
}

// Every id that is a plain write changes exactly its own field; every id that is
// not accepted changes nothing but the stamp.
TEST_F(ApplyUpdateTest, PlainWritesAndIgnoredIds) {
  const int32_t value = 0x0A0B0C0D;
  for (int id = 0; id <= 200; ++id) {
    if (id == kFieldPrevClose || id == kFieldHigh || id == kFieldVolume ||
        id == kFieldOpenInterest || id == kFieldLast) {
      continue;  // rules of their own, above
    }
    SCOPED_TRACE(id);
    TQuoteRecord q{};
    std::memset(&q, 0x11, sizeof q);
    TDepthRecord d{};
    std::memset(&d, 0x22, sizeof d);
    Q() = q;
    D() = d;
    Apply(id, value);
    WriteQuoteField(q, id, value);
    WriteDepthField(d, id, value);
    d.UpdateTime = UpdateTimeOf(2026, 12, 12, 20, 1, 42);
    EXPECT_EQ(std::memcmp(&Q(), &q, sizeof q), 0);
    EXPECT_EQ(std::memcmp(&D(), &d, sizeof d), 0);
  }
}

TEST_F(ApplyUpdateTest, EveryItemStampsTheCodeInLocalSecondsSince1900) {
  for (int id : std::initializer_list<int>{kFieldLast, 30, 80, 0, 65535}) {
    D().UpdateTime = 1;
    Apply(id, 5);
    EXPECT_EQ(+D().UpdateTime, 4006094502u) << id;
  }
  qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 12, 20, 1, 43, 999, 0});
  Apply(kFieldLast, 5);
  EXPECT_EQ(+D().UpdateTime, 4006094503u);
  // The same time of day on other dates: a stamp kept for its second must not outlive it.
  qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 13, 20, 1, 43, 0, 0});
  Apply(kFieldLast, 5);
  EXPECT_EQ(+D().UpdateTime, 4006094503u + 86400);
  qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2027, 12, 13, 20, 1, 43, 0, 0});
  Apply(kFieldLast, 5);
  EXPECT_EQ(+D().UpdateTime, 4006094503u + 86400 * 366);
}

TEST_F(ApplyUpdateTest, BatchStampsEveryItemWithItsStartTime) {
  {
    UpdateStampBatch batch;
    qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 12, 20, 1, 50, 0, 0});
    {
      UpdateStampBatch inner;
      Apply(kFieldLast, 5, 1);
    }
    Apply(kFieldLast, 5, 2);
    EXPECT_EQ(+DepthTable[1].UpdateTime, 4006094502u);
    EXPECT_EQ(+DepthTable[2].UpdateTime, 4006094502u);
  }
  Apply(kFieldLast, 5, 3);
  EXPECT_EQ(+DepthTable[3].UpdateTime, 4006094510u);
}

// A lid closed in the afternoon and opened at the night's auction: the first datagram after
// the wake is stamped with the auction's time, and a night instrument stands in the new
// trading day, by the real clocks (the monotonic one, which stood while the PC slept, bounds
// the time the test itself took).
TEST_F(ApplyUpdateTest, AfterThePCSleptTheFirstDatagramIsStampedWithTheTimeOfTheWake) {
  qerno::test::GiveNightSessions(CodeTable[kCode]);
  const auto awakeSeconds = [] {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
  };
  const double start = awakeSeconds();
  ASSERT_TRUE(SetServerClock(platform::EncodeDateTime(2026, 12, 16, 15, 30, 0, 0)));
  Apply(kFieldLast, 4125);
  EXPECT_EQ(TradingDayOfCode(kCode), 20261216);

  qerno::test::SleepPcForTest(std::chrono::hours(5) + std::chrono::minutes(29) + std::chrono::seconds(30));
  {
    UpdateStampBatch batch;
    ApplyQuoteUpdate({TradeMinuteOfClock(20, 59), kCode, kFieldLast, 4130});
  }
  const double awake = awakeSeconds() - start;
  const uint32_t auction = UpdateTimeOf(2026, 12, 16, 20, 59, 30);
  EXPECT_GE(+D().UpdateTime, auction - 1);
  EXPECT_LE(+D().UpdateTime, auction + awake + 1);
  EXPECT_EQ(TradingDayOfCode(kCode), 20261217);
}

TEST_F(ApplyUpdateTest, CodeIndexBeyondTheTablesChangesNothing) {
  auto quotes = std::make_unique<decltype(QuoteTable)>(QuoteTable);
  auto depths = std::make_unique<decltype(DepthTable)>(DepthTable);
  for (int code : {10001, 20000, 65535}) {
    for (int id : std::initializer_list<int>{kFieldVolume, kFieldLast, kFieldOpen, 43, kFieldRefPrice}) Apply(id, 777, code);
  }
  EXPECT_EQ(std::memcmp(quotes->data(), QuoteTable.data(), sizeof QuoteTable), 0);
  EXPECT_EQ(std::memcmp(depths->data(), DepthTable.data(), sizeof DepthTable), 0);
  Apply(kFieldOpen, 777, 10000);
  EXPECT_EQ(+QuoteTable[10000].Open, 777);
}

TEST_F(ApplyUpdateTest, TickDirection) {
  struct Case {
    int32_t bid, ask, last;
    int want;
  };
  const Case cases[] = {
      {100, 102, 102, 1},        {100, 102, 101, 0},          {100, 102, 100, -1},
      {0, 0, 0, 0},              {kMin32, kMax32, kMax32, 1}, {kMax32, kMin32, kMin32, -1},
      {kMax32, kMin32, 0, 1},    {kMin32, kMax32, kMin32, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bid << " " << c.ask << " " << c.last);
    Q().BidPrice1 = c.bid;
    Q().AskPrice1 = c.ask;
    Q().Last = c.last;
    EXPECT_EQ(TickDirection(kCode), c.want);
  }
  EXPECT_EQ(TickDirection(-1), 0);
  EXPECT_EQ(TickDirection(10001), 0);
}

}  // namespace
}  // namespace qerno::channel

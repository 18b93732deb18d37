// History requests of the data centre against the simulated service: the data centre logs
// in, sends what the cache lacks to the data server and stores its answers; kind replies
// reach the requester that asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "peers/site19_wire.h"
#include "peers/site20.h"
#include "platform/clock.h"
#include "platform/market_clock.h"
#include "service20/data_center.h"
#include "service20/intraday_records.h"
#include "service20/le_bytes.h"
#include "service20/sec1900_clock.h"
#include "service20/service_utils.h"
#include "support/wait_events.h"
#include "support/temp_folder.h"

namespace qerno::service {
namespace {

using namespace std::chrono_literals;

constexpr uint16_t kMarket = peers::SimulatedSite20::kMarket;
constexpr uint16_t kCode = 4;

// One market with the given sessions in the exchanges' zone, the simulated site's (the
// fixture puts it there, whatever the PC's zone).
std::vector<uint8_t> MarketTimes(uint16_t market, std::initializer_list<TSessionTimes> sessions, bool everyDay) {
  std::vector<uint8_t> image(6, 0);
  Put16(image, 0, 1);
  TMarTimesItem item{};
  item.Market = market;
  item.Key = kWholeMarketKey;
  std::copy(sessions.begin(), sessions.end(), item.Sessions);
  item.Weekend = everyDay ? 1 : 0;
  item.ZoneHour = kExchangeZoneHour;
  image.resize(6 + sizeof item);
  std::memcpy(image.data() + 6, &item, sizeof item);
  return image;
}

// Trading all day, every day, with no night.
std::vector<uint8_t> AllDayTimes(uint16_t market) { return MarketTimes(market, {{0, 1439}}, true); }

// A night from 21:00 to 02:30 and a day session, Monday to Friday.
std::vector<uint8_t> NightTimes(uint16_t market) {
  return MarketTimes(market, {{21 * 60, 23 * 60 + 59}, {0, 150}, {9 * 60, 11 * 60 + 30}, {13 * 60 + 30, 15 * 60}},
                     false);
}

// Bars of the given times, the close telling them apart.
std::vector<uint8_t> BarsAt(const std::vector<uint32_t>& times) {
  std::vector<TKBar> bars(times.size());
  for (size_t i = 0; i < times.size(); ++i) {
    bars[i].Time = times[i];
    bars[i].Open = bars[i].High = bars[i].Low = bars[i].Close = static_cast<int32_t>(1000 + i);
    bars[i].Volume = 10;
  }
  std::vector<uint8_t> out(bars.size() * sizeof(TKBar));
  std::memcpy(out.data(), bars.data(), out.size());
  return out;
}

std::vector<TKBar> BarsOf(const std::vector<uint8_t>& stream) {
  std::vector<TKBar> bars(stream.size() / sizeof(TKBar));
  std::memcpy(bars.data(), stream.data(), bars.size() * sizeof(TKBar));
  return bars;
}

// Minute records of one day, one a minute from 9:30.
std::vector<uint8_t> Minutes(uint32_t day, uint32_t count) {
  std::vector<uint8_t> out(count * 22, 0);
  for (uint32_t i = 0; i < count; ++i) Put32(out, i * 22, day + 34200 + i * 60);
  return out;
}

class Recorder : public IQDataSubscriber {
 public:
  void DataArrive(TRequesterId, const TQDataEvent& event) override {
    if (event.code == qeHistoryReply && event.notice != nullptr) replies.push_back(*event.notice);
    if (event.code == qeKindReply && event.kindReply != nullptr) kinds.push_back(event.kindReply->values);
    if (event.code == qeTradesMissed) missed.emplace_back(event.value, event.size);
  }
  std::vector<THistoryReplyNotice> replies;
  std::vector<std::pair<int64_t, int64_t>> missed;  // code id, the day's total
  std::vector<std::vector<uint32_t>> kinds;
};

// The data side of a program folder of the simulated service, logged in and online.
class HistoryRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The service's clock reads the exchange's time: the quote server reports its universal
    // time by this zone, which the program measures its clock against.
    site_.SetZoneHour(kExchangeZoneHour);
    ASSERT_TRUE(site_.Start());
    ASSERT_TRUE(site_.WriteProgramFolder(folder_.Path(), "trader", "pw"));
    side_ = StartDataSide(folder_.Path());
    ASSERT_EQ(side_->times->LoadFromBuffer(AllDayTimes(kMarket)), 0);
    side_->center->Session().SetLoginWindowVisible(true);
    ASSERT_EQ(side_->center->Session().Connect("127.0.0.1", std::to_string(site_.LoginPort()), "qerno", "pw", "trader"),
              kOk);
    ASSERT_TRUE(Wait([&] { return side_->center->Session().State() == stReady; }));
    side_->center->Session().SetLoginWindowVisible(false);
    side_->prices->ResizeMarket(-1);
    side_->center->SetOnline(true, false);
    requester_ = side_->center->AddSubscriber(recorder_);
    site_.Data().SetHandler([this](const peers::DataRequest20& request) {
      std::function<peers::DataReply20(const peers::DataRequest20&)> answer;
      {
        std::lock_guard lock(mutex_);
        asked_.push_back(request);
        answer = answer_;
      }
      // Outside the lock: an answer may wait for the test, which counts what was asked.
      return answer ? answer(request) : peers::DataReply20{};
    });
  }
  void TearDown() override {
    if (side_) StopDataSide(std::move(side_));
    site_.Stop();
    if (clockHeld_) {
      platform::SetMonotonicForTest(nullptr);
      platform::SetClockForTest(std::function<platform::LocalDateTime()>());
    }
  }

  // The clock of the program and the site, held at an hour (the monotonic clock stands, so
  // the service's market clock reads that hour throughout) and moved only by the test: a
  // day that changes while a test runs would take "today" away between its steps. Called
  // first before SetUp, then again to move the clock.
  void HoldClockAt(const platform::LocalDateTime& at) {
    {
      std::lock_guard lock(clockMutex_);
      at_ = at;
    }
    if (!clockHeld_) {
      site_.SetClock([this] {
        std::lock_guard lock(clockMutex_);
        return peers::DateTimeFromParts(at_.year, at_.month, at_.day, at_.hour, at_.minute, at_.second);
      });
      platform::SetMonotonicForTest([] { return int64_t{0}; });
      clockHeld_ = true;
    }
    // A clock set anew is read anew: the service's clock moves to the hour.
    platform::SetClockForTest(at);
  }

  // Waits while handling the data centre's notifications, as the GUI thread would.
  template <typename Pred>
  bool Wait(Pred pred, std::chrono::milliseconds limit = 15000ms) {
    return qerno::test::WaitUntil(
        [&] {
          side_->center->ProcessNotifications();
          return pred();
        },
        static_cast<int>(limit.count()));
  }
  // Waits until the service's price record of the instrument arrived (it answers the
  // registration that every history request makes); its time.
  uint32_t PriceTime() {
    uint32_t time = 0;
    EXPECT_TRUE(Wait([&] {
      const auto price = side_->prices->GetPrice(kMarket, kCode);
      time = price ? price->Time : 0;
      return time != 0;
    }));
    return time;
  }
  // The same, for a market trading at the clock's time: a record carries the time of its
  // last trade, and the simulated site's instrument keeps the hours of its own product,
  // whatever hours the test gave the service, so its record is stamped anew with the
  // market's time now, as one traded a moment ago would be.
  uint32_t PriceTradedNow() {
    PriceTime();
    auto price = side_->prices->GetPrice(kMarket, kCode);
    if (!price) return 0;
    price->Time = side_->times->MarketNow(kMarket, kCode);
    EXPECT_EQ(side_->prices->ReplaceRecords(std::span(&*price, 1)), 1u);
    return price->Time;
  }
  void ExpectTodaysTicksCompletedByEveryTickSince();
  // The day's totals of the ticks a read of the range gives.
  std::vector<uint32_t> TickTotalsRead(const THistoryRange& range) {
    int32_t first = 0;
    std::vector<uint8_t> stream;
    EXPECT_EQ(side_->center->ReadHistory(requester_, Request(hpTicks), range, first, stream), 0);
    std::vector<uint32_t> totals;
    for (size_t at = 0; at + sizeof(TIntradayTick) <= stream.size(); at += sizeof(TIntradayTick)) {
      totals.push_back(U32(stream, at + offsetof(TIntradayTick, Volume)));
    }
    return totals;
  }
  size_t Asked() {
    std::lock_guard lock(mutex_);
    return asked_.size();
  }
  void Answer(std::function<peers::DataReply20(const peers::DataRequest20&)> answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
  }
  // The service answers each request "reqkind=his,reqoffset=<first>-<end>" with the records
  // first .. end - 1 that `records` gives for that span.
  void AnswerOffsetsAsked(std::function<std::vector<uint8_t>(uint32_t first, uint32_t end)> records) {
    Answer([records = std::move(records)](const peers::DataRequest20& request) {
      const std::string& text = request.text;
      const size_t at = text.find("reqoffset=") + 10;
      const size_t dash = text.find('-', at);
      const auto first = static_cast<uint32_t>(std::stoul(text.substr(at, dash - at)));
      peers::DataReply20 reply;
      reply.value = static_cast<int32_t>(first);
      reply.data = records(first, static_cast<uint32_t>(std::stoul(text.substr(dash + 1))));
      return reply;
    });
  }
  THistoryRequest Request(uint8_t period) const {
    THistoryRequest request{};
    request.Market = kMarket;
    request.CodeIndex = kCode;
    request.Period = period;
    request.N = 1;
    return request;
  }
  // A reply stored as the data pool would hand it over, for building a cache.
  void Store(uint8_t period, THistoryRange range, std::vector<uint8_t> data, int32_t first) {
    THistoryReplyItem item;
    item.request = Request(period);
    item.range = range;
    item.data = std::move(data);
    item.value = first;
    item.requesters = {requester_};
    side_->center->DeliverHistory(item);
  }

  test::TempFolder folder_;
  peers::SimulatedSite20 site_;
  std::unique_ptr<TDataSide> side_;
  Recorder recorder_;
  TRequesterId requester_ = kNoRequester;
  std::mutex mutex_;
  std::vector<peers::DataRequest20> asked_;
  std::function<peers::DataReply20(const peers::DataRequest20&)> answer_;
  std::mutex clockMutex_;
  platform::LocalDateTime at_{};
  bool clockHeld_ = false;
};

// The same on a held clock: a Wednesday's morning, the all-day market an hour and a half
// into its day.
class HistoryRequestsAtAnHourTest : public HistoryRequestsTest {
 protected:
  void SetUp() override {
    HoldClockAt({2026, 12, 16, 10, 30, 0, 0, 0});
    HistoryRequestsTest::SetUp();
  }
};

TEST_F(HistoryRequestsTest, NewestBarsThatTrailThePriceAreCaughtUpAtMostTwiceInARow) {
  TQDataCenter& center = *side_->center;
  ASSERT_TRUE(center.Intraday().RegisterForHistory(requester_, MakeCodeId(kMarket, kCode)));
  center.Intraday().SendRegistration(requester_);
  const uint32_t now = PriceTime();
  // Every answer ends ten minutes before the price: the server never catches up.
  int32_t next = 0;
  Answer([&](const peers::DataRequest20&) {
    peers::DataReply20 reply;
    reply.value = next;
    reply.data = BarsAt({now - 660, now - 600});
    next += 2;
    return reply;
  });
  ASSERT_EQ(center.RequestHistory(requester_, Request(hpMin1), false, {rkBack, -1, 2}), 1);
  ASSERT_TRUE(Wait([&] { return recorder_.replies.size() == 3; })) << recorder_.replies.size();
  // Nothing more follows the second catch-up.
  EXPECT_TRUE(qerno::test::NothingHappensUntil(
      [&] {
        center.ProcessNotifications();
        return Asked() > 3 || recorder_.replies.size() > 3;
      },
      100));
  EXPECT_EQ(Asked(), 3u);
  ASSERT_EQ(recorder_.replies.size(), 3u);
  EXPECT_TRUE(recorder_.replies[0].catchUpSent);
  EXPECT_TRUE(recorder_.replies[1].catchUpSent);
  EXPECT_FALSE(recorder_.replies[2].catchUpSent);
  // Each catch-up asks for the records after the block stored, as many as the minutes
  // between the block and the price.
  const THistoryRange caughtUp = recorder_.replies[1].range;
  const int32_t first = caughtUp.First, count = caughtUp.Second;
  EXPECT_EQ(caughtUp.Kind, rkBack);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(count, 10);
}

// More bars than the newest cached block holds: the records right before it are asked for
// (a range of kind 1 names the records before its first index), so that the block grows
// back without a gap and a read of the newest bars reaches as far as asked.
TEST_F(HistoryRequestsTest, OlderBarsAreAskedForRightBeforeTheNewestBlock) {
  TQDataCenter& center = *side_->center;
  ASSERT_TRUE(center.Intraday().RegisterForHistory(requester_, MakeCodeId(kMarket, kCode)));
  center.Intraday().SendRegistration(requester_);
  // The service's 5-minute bars numbered 0..999, the newest ending at the price's time or
  // before it.
  constexpr uint64_t kBars = 1000;
  const uint32_t newestEnd = Sec1900Floor5Min(PriceTime());
  Answer([&](const peers::DataRequest20& request) {
    peers::DataReply20 reply;
    unsigned long long low = 0, high = 0;
    if (std::sscanf(request.text.c_str(), "reqkind=his,reqoffset=%llu-%llu", &low, &high) != 2) return reply;
    if (high == 0xFFFFFFFFull) {  // the newest high - low
      low = kBars - (high - low);
      high = kBars;
    }
    std::vector<uint32_t> times;
    for (uint64_t k = low; k < std::min<uint64_t>(high, kBars); ++k) {
      times.push_back(newestEnd - static_cast<uint32_t>(kBars - 1 - k) * 300);
    }
    reply.value = static_cast<int32_t>(low);
    reply.data = BarsAt(times);
    return reply;
  });
  ASSERT_EQ(center.RequestHistory(requester_, Request(hpMin5), false, {rkBack, -1, 120}), 1);
  ASSERT_TRUE(Wait([&] { return recorder_.replies.size() == 1; }));
  ASSERT_EQ(center.RequestHistory(requester_, Request(hpMin5), false, {rkBack, -1, 240}), 2);
  ASSERT_TRUE(Wait([&] { return recorder_.replies.size() == 2; }));
  {
    std::lock_guard lock(mutex_);
    ASSERT_EQ(asked_.size(), 2u);
    unsigned long long low = 0, high = 0;
    ASSERT_EQ(std::sscanf(asked_[1].text.c_str(), "reqkind=his,reqoffset=%llu-%llu", &low, &high), 2) << asked_[1].text;
    EXPECT_EQ(high, 880u) << asked_[1].text;
    EXPECT_GE(880 - low, 100u) << asked_[1].text;
  }
  int32_t first = 0;
  std::vector<uint8_t> stream;
  ASSERT_EQ(center.ReadHistory(requester_, Request(hpMin5), {rkBack, -1, 200}, first, stream), 0);
  const auto bars = BarsOf(stream);
  ASSERT_EQ(bars.size(), 200u);
  for (size_t i = 1; i < bars.size(); ++i) ASSERT_EQ(bars[i].Time, bars[i - 1].Time + 300) << i;
  EXPECT_EQ(bars.back().Time, newestEnd);
}

TEST_F(HistoryRequestsTest, PastDaysAreNarrowedToTheDaysTheCacheLacks) {
  TQDataCenter& center = *side_->center;
  ASSERT_TRUE(center.Intraday().RegisterForHistory(requester_, MakeCodeId(kMarket, kCode)));
  const uint32_t today = side_->times->MarketDate(kMarket, kCode);
  const uint32_t day1 = today - 3 * 86400, day2 = today - 2 * 86400;
  Store(hpMinutes, {rkDays, static_cast<int32_t>(day1), 0}, Minutes(day1, 10), 100);
  Store(hpMinutes, {rkDays, static_cast<int32_t>(day2), 0}, Minutes(day2, 10), 110);
  recorder_.replies.clear();

  // Day 2 with the day before it: both cached back to back, nothing is sent.
  EXPECT_EQ(center.RequestHistory(requester_, Request(hpMinutes), false, {rkDays, static_cast<int32_t>(day2), 1}), 3);
  // Day 2 with three days before it: only the two before day 1 are asked for.
  Answer([](const peers::DataRequest20&) { return peers::DataReply20{}; });
  EXPECT_EQ(center.RequestHistory(requester_, Request(hpMinutes), false, {rkDays, static_cast<int32_t>(day2), 3}), 2);
  ASSERT_TRUE(Wait([&] { return !recorder_.replies.empty(); }));
  EXPECT_EQ(Asked(), 1u);
  const THistoryRange sent = recorder_.replies[0].range;
  const int32_t firstDay = sent.First, days = sent.Second;
  EXPECT_EQ(sent.Kind, rkDays);
  EXPECT_EQ(firstDay, static_cast<int32_t>(day1 - 86400));
  EXPECT_EQ(days, 2);
}

// Today's ticks cached up to minutes before the price: the service is asked for every tick
// after them (not one for each minute missing), and the day reads back whole.
void HistoryRequestsTest::ExpectTodaysTicksCompletedByEveryTickSince() {
  TQDataCenter& center = *side_->center;
  ASSERT_TRUE(center.Intraday().RegisterForHistory(requester_, MakeCodeId(kMarket, kCode)));
  center.Intraday().SendRegistration(requester_);
  const uint32_t now = PriceTradedNow();
  const uint32_t today = side_->times->MarketTradingDay(kMarket, kCode);
  // The day as the service numbers it: 40 trades, the first 10 over two minutes before the
  // price, the rest in the last 30 seconds.
  constexpr uint32_t kTrades = 40;
  const uint32_t start = now - 200;
  // The trades take the three minutes before the price: the hour lies later in the day.
  ASSERT_EQ(side_->times->TradingDayAt(kMarket, kCode, start), today);
  // The service's answers may come after a failed check has ended the test: they hold
  // copies, never references to it.
  auto tick = [start, now](uint32_t number) {
    TIntradayTick t{};
    t.Time = number < 10 ? start + number : now - kTrades + number;
    t.Volume = 10 * (number + 1);
    t.Last = 3000;
    return t;
  };
  auto ticks = [tick](uint32_t from, uint32_t to) {
    std::vector<uint8_t> out;
    for (uint32_t n = from; n < to && n < kTrades; ++n) {
      const TIntradayTick t = tick(n);
      out.insert(out.end(), reinterpret_cast<const uint8_t*>(&t), reinterpret_cast<const uint8_t*>(&t + 1));
    }
    return out;
  };
  // The cache holds the first 10, the last of them over two minutes before the price.
  const THistoryRange day{rkDays, static_cast<int32_t>(today), 0};
  Store(hpTicks, day, ticks(0, 10), 0);
  recorder_.replies.clear();
  AnswerOffsetsAsked(ticks);
  ASSERT_EQ(center.RequestHistory(requester_, Request(hpTicks), false, day), 2);
  ASSERT_TRUE(Wait([&] { return !recorder_.replies.empty(); }));
  const std::vector<uint32_t> volumes = TickTotalsRead(day);
  ASSERT_EQ(volumes.size(), kTrades);
  for (uint32_t n = 0; n < kTrades; ++n) EXPECT_EQ(volumes[n], 10 * (n + 1)) << n;
}

TEST_F(HistoryRequestsAtAnHourTest, TodaysTicksCachedMinutesAgoAreCompletedByEveryTickSince) {
  ExpectTodaysTicksCompletedByEveryTickSince();
}

// The quote link went down while the instrument traded, and came back: the first total heard
// since takes in trades that never came as items. The subscribers hear so before the items,
// and today's ticks cached before the outage no longer hold the day however fresh the
// price: the ticks after them are asked for, and the day reads each trade once, none merged
// into the live tick of that total. Once the cache reaches it, the day is the cache's.
TEST_F(HistoryRequestsAtAnHourTest, TicksAfterAnOutageAreAskedForPastTheCachedOnes) {
  TQDataCenter& center = *side_->center;
  const uint32_t id = MakeCodeId(kMarket, kCode);
  ASSERT_TRUE(center.Intraday().RegisterForHistory(requester_, id));
  center.Intraday().SendRegistration(requester_);
  const uint32_t now = PriceTradedNow();
  const uint32_t today = side_->times->MarketTradingDay(kMarket, kCode);
  // The service's day: 20 trades of 10 lots in the 20 seconds before now.
  constexpr uint32_t kTrades = 20;
  auto ticks = [now](uint32_t from, uint32_t to) {
    std::vector<uint8_t> out;
    for (uint32_t n = from; n < to && n < kTrades; ++n) {
      TIntradayTick t{};
      t.Time = now - kTrades + n + 1;
      t.Volume = 10 * (n + 1);
      t.Last = 3000;
      out.insert(out.end(), reinterpret_cast<const uint8_t*>(&t), reinterpret_cast<const uint8_t*>(&t + 1));
    }
    return out;
  };
  // The cache and the price hold the first 10, as heard before the link went.
  auto price = side_->prices->GetPrice(kMarket, kCode);
  ASSERT_TRUE(price);
  price->Volume = 100;
  price->Last = 3000;
  price->Time = now - 10;
  ASSERT_EQ(side_->prices->ReplaceRecords(std::span(&*price, 1)), 1u);
  const THistoryRange day{rkDays, static_cast<int32_t>(today), 0};
  Store(hpTicks, day, ticks(0, 10), 0);
  center.Intraday().SetPeriodState(id, hpTicks, 2);
  ASSERT_EQ(center.RequestHistory(requester_, Request(hpTicks), false, day), 3);

  std::vector<uint8_t> markets;
  Append16(markets, kMarket);
  center.Session().QueueRealItem(kQuoteLinkLostItem, markets);
  center.ProcessNotifications();
  // Back: the 20th trade is the first heard, a total not above the one held tells nothing.
  uint8_t hour = 0, minute = 0, second = 0;
  Sec1900ToHMS(now, hour, minute, second);
  const std::vector<TRealItem> items = {{id, hour, minute, second, ftVolume, 100},
                                        {id, hour, minute, second, ftLast, 3000},
                                        {id, hour, minute, second, ftVolume, 200}};
  center.ApplyTicks({reinterpret_cast<const uint8_t*>(items.data()), items.size() * sizeof(TRealItem)}, {}, 0);
  EXPECT_EQ(recorder_.missed, (std::vector<std::pair<int64_t, int64_t>>{{id, 200}}));

  AnswerOffsetsAsked(ticks);
  recorder_.replies.clear();
  ASSERT_EQ(center.RequestHistory(requester_, Request(hpTicks), false, day), 2) << "the day as cached before the outage";
  ASSERT_TRUE(Wait([&] { return !recorder_.replies.empty(); }));
  const std::vector<uint32_t> volumes = TickTotalsRead(day);
  ASSERT_EQ(volumes.size(), kTrades);
  for (uint32_t n = 0; n < kTrades; ++n) EXPECT_EQ(volumes[n], 10 * (n + 1)) << n;
  const size_t asked = Asked();
  EXPECT_EQ(center.RequestHistory(requester_, Request(hpTicks), false, day), 3);
  EXPECT_EQ(Asked(), asked);
}

// The same on one fixed clock for the program and the site, at the hours where a market's
// trading day and its calendar's part: a market that trades on through the evening with no
// night stays on its day (also on a weekend it trades), while a night opens the next
// trading day (Friday's, Monday's). The cache stores and looks up the day the market names.
struct ClockCase {
  const char* name;
  platform::LocalDateTime at;
  bool night;  // the night market's instrument, else the all-day market's
};
void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class HistoryRequestsOnTheClockTest : public HistoryRequestsTest, public ::testing::WithParamInterface<ClockCase> {
 protected:
  void SetUp() override {
    HoldClockAt(GetParam().at);
    HistoryRequestsTest::SetUp();
    if (HasFatalFailure()) return;
    if (GetParam().night) {
      ASSERT_EQ(side_->times->LoadFromBuffer(NightTimes(kMarket)), 0);
    }
  }
};

TEST_P(HistoryRequestsOnTheClockTest, TodaysTicksCachedMinutesAgoAreCompletedByEveryTickSince) {
  ExpectTodaysTicksCompletedByEveryTickSince();
}

INSTANTIATE_TEST_SUITE_P(
    Hours, HistoryRequestsOnTheClockTest,
    ::testing::Values(ClockCase{"AllDayAfternoon", {2026, 12, 31, 17, 30, 0, 0, 0}, false},
                      ClockCase{"AllDayEveningOfAYearsLastDay", {2026, 12, 31, 21, 0, 30, 0, 0}, false},
                      ClockCase{"AllDaySaturdayAfterMidnight", {2027, 1, 2, 0, 30, 0, 0, 0}, false},
                      ClockCase{"AllDaySundayEvening", {2027, 1, 3, 20, 0, 0, 0, 0}, false},
                      ClockCase{"NightOpeningTheNextDay", {2026, 12, 31, 21, 5, 0, 0, 0}, true},
                      ClockCase{"FridaysNightOpeningMonday", {2027, 1, 1, 21, 5, 0, 0, 0}, true},
                      ClockCase{"FridaysNightAfterMidnight", {2027, 1, 2, 0, 30, 0, 0, 0}, true}),
    [](const ::testing::TestParamInfo<ClockCase>& info) { return std::string(info.param.name); });

// The running day's minutes (or ticks), read complete at 14:54 while the day traded, and
// asked for again at 20:58, after the close and a minute before the night's auction, by a
// service that heard none of the day's last trades (its link was down, or the machine
// slept through the close): the day is still "today", but the market traded past what the
// cache and the price hold, so the records since are asked for and the day reads to its
// close. Asked for once more, the day is the cache's. So too when the reply of 14:54 is
// stored only after the close (a busy machine's queue, a link that held it), and when the
// day, asked for again at 14:54, is still on its way at 20:58.
enum class FirstReply { kAtOnce, kStoredAfterTheClose, kAskedAgainAndOnItsWay };
struct AfterTheCloseCase {
  uint8_t period;
  FirstReply first;
};

class HistoryRequestsAfterTheCloseTest : public HistoryRequestsTest,
                                         public ::testing::WithParamInterface<AfterTheCloseCase> {
 protected:
  void SetUp() override {
    HoldClockAt({2026, 12, 31, 14, 54, 10, 0, 0});
    HistoryRequestsTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(side_->times->LoadFromBuffer(NightTimes(kMarket)), 0);
    Answer([this](const peers::DataRequest20& request) { return site_.Answer(request); });
  }
  void TearDown() override {
    OpenTheLink();
    HistoryRequestsTest::TearDown();
  }
  // The link holds what the site answers until the test opens it.
  void HoldTheLink() {
    Answer([this](const peers::DataRequest20& request) {
      peers::DataReply20 reply = site_.Answer(request);
      std::unique_lock lock(linkMutex_);
      ++held_;
      linkOpened_.wait(lock, [this] { return linkOpen_; });
      return reply;
    });
  }
  void OpenTheLink() {
    {
      std::lock_guard lock(linkMutex_);
      linkOpen_ = true;
    }
    linkOpened_.notify_all();
  }
  int Held() {
    std::lock_guard lock(linkMutex_);
    return held_;
  }

  std::mutex linkMutex_;
  std::condition_variable linkOpened_;
  bool linkOpen_ = false;
  int held_ = 0;
};

TEST_P(HistoryRequestsAfterTheCloseTest, AFinishedDayCachedWhileItTradedIsReadToItsCloseBeforeTheNightsAuction) {
  TQDataCenter& center = *side_->center;
  const uint8_t period = GetParam().period;
  const FirstReply first = GetParam().first;
  const size_t size = HistoryRecordSize(period);
  const uint32_t today = side_->times->MarketTradingDay(kMarket, kCode);
  const THistoryRange day{rkDays, static_cast<int32_t>(today), 0};
  const auto lastTime = [&] {
    int32_t first = 0;
    std::vector<uint8_t> stream;
    if (center.ReadHistory(requester_, Request(period), day, first, stream) != 0 || stream.size() < size) return 0u;
    return U32(stream, stream.size() / size * size - size);
  };
  const uint32_t close = today + 14 * 3600 + 59 * 60;  // the start of the day's last minute
  if (first == FirstReply::kStoredAfterTheClose) HoldTheLink();
  if (center.RequestHistory(requester_, Request(period), false, day) != 3 && first != FirstReply::kStoredAfterTheClose) {
    ASSERT_TRUE(Wait([&] { return !recorder_.replies.empty(); }));
  }
  if (first == FirstReply::kStoredAfterTheClose) {
    // Answered at 14:54, and stored once the clock reads 20:58.
    ASSERT_TRUE(Wait([&] { return Held() == 1; }));
    HoldClockAt({2026, 12, 31, 20, 58, 0, 0, 0});
    OpenTheLink();
    ASSERT_TRUE(Wait([&] { return !recorder_.replies.empty(); }));
  }
  ASSERT_GE(lastTime(), today + 14 * 3600 + 54 * 60);
  ASSERT_LT(lastTime(), today + 14 * 3600 + 55 * 60);
  if (first == FirstReply::kAskedAgainAndOnItsWay) {
    // The day asked for again at 14:54; its reply has not come by 20:58.
    center.Intraday().SetPeriodState(MakeCodeId(kMarket, kCode), period, 1);
  }

  HoldClockAt({2026, 12, 31, 20, 58, 0, 0, 0});
  ASSERT_EQ(side_->times->MarketTradingDay(kMarket, kCode), today);
  recorder_.replies.clear();
  const size_t asked = Asked();
  ASSERT_NE(center.RequestHistory(requester_, Request(period), false, day), 3) << "the day from the cache, as at 14:54";
  ASSERT_TRUE(Wait([&] { return !recorder_.replies.empty(); })) << "no reply: the day was left to the one of 14:54";
  EXPECT_GT(Asked(), asked);
  // The day as the site has it: its minutes to the close; its ticks to its last trade (no
  // walk trades here after 14:54, so an answer of nothing more completes the day as well).
  peers::DataRequest20 whole;
  whole.kind = period;
  whole.market = kMarket;
  whole.codeIndex = kCode;
  whole.text = "reqkind=new,reqoffset=0-4294967295,klinetimes=1";
  const std::vector<uint8_t> site = site_.Answer(whole).data;
  ASSERT_GE(site.size(), size);
  const uint32_t siteLast = U32(site, site.size() / size * size - size);
  if (period == hpMinutes) {
    EXPECT_EQ(siteLast, close);
  }
  EXPECT_EQ(lastTime(), siteLast);
  // The day is whole now: asked again, it is read from the cache.
  const size_t before = Asked();
  EXPECT_EQ(center.RequestHistory(requester_, Request(period), false, day), 3);
  EXPECT_EQ(Asked(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Periods, HistoryRequestsAfterTheCloseTest,
    ::testing::Values(AfterTheCloseCase{hpMinutes, FirstReply::kAtOnce}, AfterTheCloseCase{hpTicks, FirstReply::kAtOnce},
                      AfterTheCloseCase{hpMinutes, FirstReply::kStoredAfterTheClose},
                      AfterTheCloseCase{hpTicks, FirstReply::kStoredAfterTheClose},
                      AfterTheCloseCase{hpMinutes, FirstReply::kAskedAgainAndOnItsWay},
                      AfterTheCloseCase{hpTicks, FirstReply::kAskedAgainAndOnItsWay}),
    [](const ::testing::TestParamInfo<AfterTheCloseCase>& info) {
      const char* first = info.param.first == FirstReply::kAtOnce                 ? ""
                          : info.param.first == FirstReply::kStoredAfterTheClose ? "StoredAfterTheClose"
                                                                                 : "AskedAgainAndOnItsWay";
      return std::string(info.param.period == hpTicks ? "Ticks" : "Minutes") + first;
    });

// A price at a minute's first second (10:30:00) counts in the minute that ends at 10:31: a
// last bar beyond it goes back there, not to 10:30.
TEST_F(HistoryRequestsAtAnHourTest, ALastBarAheadOfThePriceIsPutBackToThePricesTime) {
  TQDataCenter& center = *side_->center;
  ASSERT_TRUE(center.Intraday().RegisterForHistory(requester_, MakeCodeId(kMarket, kCode)));
  center.Intraday().SendRegistration(requester_);
  const uint32_t now = PriceTradedNow();
  ASSERT_EQ(now % 60, 0u);
  // The end of the minute the price's trade counts in, as the live bars stamp it.
  const uint32_t minuteEnd = Sec1900MinuteSpanEnd(now);
  const uint32_t today = CacheDayStart(now);
  struct Case {
    uint8_t period;
    std::vector<uint32_t> times;
    std::vector<uint32_t> expected;  // the times read back
  };
  const Case cases[] = {
      {hpMin1, {minuteEnd - 120, now + 300}, {minuteEnd - 120, minuteEnd}},
      // The price's minute is the bar before's: the two are one bar.
      {hpMin5, {minuteEnd, now + 600}, {minuteEnd}},
      {hpDay, {today - 86400, today + 3 * 86400}, {today - 86400, today}},
  };
  for (const Case& c : cases) {
    Store(c.period, {rkBack, -1, -1}, BarsAt(c.times), 0);
    int32_t first = 0;
    std::vector<uint8_t> stream;
    ASSERT_EQ(center.ReadHistory(requester_, Request(c.period), {rkBack, -1, -1}, first, stream), 0) << int(c.period);
    const auto bars = BarsOf(stream);
    std::vector<uint32_t> times;
    for (const TKBar& bar : bars) times.push_back(bar.Time);
    EXPECT_EQ(times, c.expected) << int(c.period);
    if (c.expected.size() == 1 && !bars.empty()) {
      EXPECT_EQ(bars[0].Close, 1001);   // the later bar's close
      EXPECT_EQ(bars[0].Volume, 20u);  // both bars' volume
    }
  }
}

// Put back to a price at a session's edge, the last bar keeps to the minute the price's
// trade counts in, which a bar stamped with its end names by the second before that end:
// the session's first second is its first minute's (not the minute before the session, a
// row at 08:55 in a 5-minute list); the close its last minute's; an auction's trade the
// session's first.
TEST_F(HistoryRequestsAtAnHourTest, ALastBarPutBackToAPriceAtASessionsEdgeKeepsToThatSession) {
  TQDataCenter& center = *side_->center;
  ASSERT_EQ(side_->times->LoadFromBuffer(NightTimes(kMarket)), 0);
  ASSERT_TRUE(center.Intraday().RegisterForHistory(requester_, MakeCodeId(kMarket, kCode)));
  center.Intraday().SendRegistration(requester_);
  const uint32_t day = Sec1900FloorDay(PriceTime());
  const auto at = [day](int hour, int minute, int second) {
    return day + static_cast<uint32_t>(hour * 3600 + minute * 60 + second);
  };
  struct Case {
    const char* name;
    uint32_t price;
    uint32_t expected;  // the last bar's time read back
  };
  const Case cases[] = {
      {"the session's first second", at(9, 0, 0), at(9, 1, 0)},
      {"the afternoon's first second", at(13, 30, 0), at(13, 31, 0)},
      {"within a minute", at(10, 0, 20), at(10, 1, 0)},
      {"the night's auction", at(20, 59, 30), at(21, 1, 0)},
      {"midnight in the night", at(0, 0, 0), at(0, 1, 0)},
      {"the close", at(15, 0, 0), at(15, 0, 0)},
      {"after the close", at(15, 0, 5), at(15, 0, 0)},
  };
  for (const uint8_t period : {uint8_t{hpMin1}, uint8_t{hpMin5}}) {
    for (const Case& c : cases) {
      TPriceRecord price = *side_->prices->GetPrice(kMarket, kCode);
      price.Time = c.price;
      side_->prices->ReplaceRecords(std::span(&price, 1));
      Store(period, {rkBack, -1, -1}, BarsAt({at(2, 0, 0), at(23, 0, 0)}), 0);
      int32_t first = 0;
      std::vector<uint8_t> stream;
      ASSERT_EQ(center.ReadHistory(requester_, Request(period), {rkBack, -1, -1}, first, stream), 0);
      const auto bars = BarsOf(stream);
      ASSERT_FALSE(bars.empty()) << c.name;
      EXPECT_EQ(static_cast<int64_t>(bars.back().Time) - c.expected, 0) << c.name << ", period " << int(period);
    }
  }
}

TEST_F(HistoryRequestsAtAnHourTest, UncachedNewestBarsEndWithTodaysBar) {
  TQDataCenter& center = *side_->center;
  ASSERT_TRUE(center.Intraday().RegisterForHistory(requester_, MakeCodeId(kMarket, kCode)));
  center.Intraday().SendRegistration(requester_);
  PriceTime();
  // Today has traded.
  TPriceRecord price = *side_->prices->GetPrice(kMarket, kCode);
  price.Volume = 500;
  price.Last = 4321;
  side_->prices->ReplaceRecords(std::span(&price, 1));
  const uint32_t today = side_->times->MarketDate(kMarket, kCode);
  Answer([&](const peers::DataRequest20&) {
    peers::DataReply20 reply;
    reply.data = BarsAt({today - 2 * 86400, today - 86400});
    return reply;
  });
  const THistoryRange range{rkPeriod, -1, 2};
  ASSERT_EQ(center.RequestHistory(requester_, Request(hpDay), false, range), 1);
  ASSERT_TRUE(Wait([&] { return !recorder_.replies.empty(); }));
  int32_t first = 0;
  std::vector<uint8_t> stream;
  ASSERT_EQ(center.ReadHistory(requester_, Request(hpDay), range, first, stream), 0);
  const auto bars = BarsOf(stream);
  ASSERT_EQ(bars.size(), 3u);
  EXPECT_EQ(bars[1].Close, 1001);
  EXPECT_EQ(bars[2].Time, today);
  EXPECT_EQ(bars[2].Close, 4321);
}

// The instrument is registered 20 seconds into a span: its bar of that span holds only the
// trades heard since. While the span runs a read gives that bar; once it is over, the
// service's bar of it stands in the read, whether the reader asks again (the cache said the
// newest bars were complete) or nobody does (the data centre asks for the reader, whose
// reply then reads the service's bar). Once the cache holds it, nothing more is asked.
struct PartSpanCase {
  const char* name;
  uint8_t period;
  uint32_t span;
  bool readerAsksAgain;
};
void PrintTo(const PartSpanCase& c, std::ostream* os) { *os << c.name; }

class HistoryRequestsPartSpanTest : public HistoryRequestsTest, public ::testing::WithParamInterface<PartSpanCase> {
 protected:
  void SetUp() override {
    HoldClockAt({2026, 12, 16, 10, 30, 20, 0, 0});
    HistoryRequestsTest::SetUp();
  }
};

TEST_P(HistoryRequestsPartSpanTest, TheBarOfTheSpanTheRegistrationBeganInIsTheServicesOnceItIsOver) {
  const PartSpanCase& c = GetParam();
  TQDataCenter& center = *side_->center;
  const uint32_t id = MakeCodeId(kMarket, kCode);
  ASSERT_TRUE(center.Intraday().RegisterForHistory(requester_, id));
  center.Intraday().SendRegistration(requester_);
  const uint32_t registered = PriceTradedNow();
  const uint32_t total = side_->prices->GetPrice(kMarket, kCode)->Volume;
  const uint32_t end = registered - registered % c.span + c.span;
  // The service lists finished spans only: before the end, the two spans before; after
  // it, that one too, with the 9 lots it traded (6 of them before the registration).
  auto bars = [&](bool withTheSpan) {
    std::vector<uint32_t> times = {end - 2 * c.span, end - c.span};
    if (withTheSpan) times.push_back(end);
    std::vector<uint8_t> data = BarsAt(times);
    if (withTheSpan) {
      TKBar last;
      std::memcpy(&last, data.data() + 2 * sizeof last, sizeof last);
      last.Volume = 9;
      std::memcpy(data.data() + 2 * sizeof last, &last, sizeof last);
    }
    return data;
  };
  auto replyOf = [](std::vector<uint8_t> data) {
    peers::DataReply20 reply;
    reply.data = std::move(data);
    return reply;
  };
  Answer([&](const peers::DataRequest20&) { return replyOf(bars(false)); });
  const THistoryRange newest{rkBack, -1, 10};
  ASSERT_EQ(center.RequestHistory(requester_, Request(c.period), false, newest), 1);
  ASSERT_TRUE(Wait([&] { return recorder_.replies.size() == 1; }));
  // Three lots heard in the span, 20 seconds on.
  auto items = [&](uint32_t at, std::vector<std::pair<uint8_t, int32_t>> fields) {
    uint8_t hour = 0, minute = 0, second = 0;
    Sec1900ToHMS(at, hour, minute, second);
    std::vector<TRealItem> out;
    for (const auto& [field, value] : fields) out.push_back({id, hour, minute, second, field, value});
    center.ApplyTicks({reinterpret_cast<const uint8_t*>(out.data()), out.size() * sizeof(TRealItem)}, {}, 0);
  };
  items(registered + 20, {{ftVolume, static_cast<int32_t>(total + 1)}, {ftLast, 1002}, {ftVolume, static_cast<int32_t>(total + 3)}});
  auto read = [&] {
    int32_t first = 0;
    std::vector<uint8_t> stream;
    EXPECT_EQ(center.ReadHistory(requester_, Request(c.period), newest, first, stream), 0);
    return BarsOf(stream);
  };
  auto volumeAtEnd = [&]() -> std::optional<uint32_t> {
    for (const TKBar& bar : read()) {
      if (bar.Time == end) return uint32_t{bar.Volume};
    }
    return std::nullopt;
  };
  // The running span as heard (its bar stamped no later than the price's minute).
  const std::vector<TKBar> running = read();
  ASSERT_EQ(running.size(), 3u);
  EXPECT_EQ(running.back().Volume, 3u);

  // The span is over; a trade of the next one comes a few seconds on.
  const auto after = static_cast<int>((end + 5) % 86400);
  HoldClockAt({2026, 12, 16, after / 3600, after % 3600 / 60, after % 60, 0, 0});
  Answer([&](const peers::DataRequest20&) { return replyOf(bars(true)); });
  const size_t asked = Asked();
  if (c.readerAsksAgain) {
    auto price = *side_->prices->GetPrice(kMarket, kCode);
    price.Time = end + 3;
    ASSERT_EQ(side_->prices->ReplaceRecords(std::span(&price, 1)), 1u);
    EXPECT_EQ(center.RequestHistory(requester_, Request(c.period), false, newest), 1);
  } else {
    items(end + 3, {{ftVolume, static_cast<int32_t>(total + 5)}});
  }
  ASSERT_TRUE(Wait([&] { return recorder_.replies.size() == 2; })) << "nothing asked the service for the span";
  EXPECT_EQ(Asked(), asked + 1);
  EXPECT_EQ(volumeAtEnd(), 9u);
  // The cache holds the span now: the newest bars are whole, and nothing more goes out.
  items(end + 4, {{ftVolume, static_cast<int32_t>(total + 6)}});
  EXPECT_EQ(center.RequestHistory(requester_, Request(c.period), false, newest), 3);
  EXPECT_EQ(Asked(), asked + 1);
}

INSTANTIATE_TEST_SUITE_P(Spans, HistoryRequestsPartSpanTest,
                         ::testing::Values(PartSpanCase{"OneMinuteAskedAgain", hpMin1, 60, true},
                                           PartSpanCase{"OneMinuteNobodyAsks", hpMin1, 60, false},
                                           PartSpanCase{"FiveMinutesAskedAgain", hpMin5, 300, true},
                                           PartSpanCase{"FiveMinutesNobodyAsks", hpMin5, 300, false}),
                         [](const ::testing::TestParamInfo<PartSpanCase>& info) { return std::string(info.param.name); });

// After the span the registration began in is the service's, trades come of the next two
// spans. In order, the registration's bars stand and nothing more is asked. A total that
// comes after a later one (its trade's lots went to the later trade's span), or trades
// heard only in a price record (they are in no bar), leave the bars wrong: once the later
// span is over, the data centre asks for the reader, and its read gives the service's.
enum class SpanFault { kNone, kLateTotal, kRecordOnly };
struct DoubtedSpanCase {
  const char* name;
  uint32_t span;
  SpanFault fault;
};
void PrintTo(const DoubtedSpanCase& c, std::ostream* os) { *os << c.name; }

class HistoryRequestsDoubtedSpanTest : public HistoryRequestsTest,
                                       public ::testing::WithParamInterface<DoubtedSpanCase> {
 protected:
  void SetUp() override {
    HoldClockAt({2026, 12, 16, 10, 30, 20, 0, 0});
    HistoryRequestsTest::SetUp();
  }
  void HoldClockAtSecond(uint32_t sec1900) {
    const auto of = static_cast<int>(sec1900 % 86400);
    HoldClockAt({2026, 12, 16, of / 3600, of % 3600 / 60, of % 60, 0, 0});
  }
};

TEST_P(HistoryRequestsDoubtedSpanTest, BarsHeardOutOfOrderAreTheServicesOnceTheSpanIsOver) {
  const DoubtedSpanCase& c = GetParam();
  const uint8_t period = c.span == 60 ? hpMin1 : hpMin5;
  TQDataCenter& center = *side_->center;
  const uint32_t id = MakeCodeId(kMarket, kCode);
  ASSERT_TRUE(center.Intraday().RegisterForHistory(requester_, id));
  center.Intraday().SendRegistration(requester_);
  const uint32_t registered = PriceTradedNow();
  const auto total = static_cast<int32_t>(side_->prices->GetPrice(kMarket, kCode)->Volume);
  const uint32_t first = registered - registered % c.span + c.span;  // the span registered in
  const uint32_t second = first + c.span;
  const uint32_t third = second + c.span;
  // The service's bars up to `last`, with the lots each span traded.
  const std::map<uint32_t, uint32_t> lots = {{first, 9}, {second, 3}, {third, 2}};
  auto serviceBars = [&](uint32_t last) {
    std::vector<uint32_t> times;
    for (uint32_t t = first - 2 * c.span; t <= last; t += c.span) times.push_back(t);
    std::vector<uint8_t> data = BarsAt(times);
    for (size_t i = 0; i < times.size(); ++i) {
      if (!lots.contains(times[i])) continue;
      TKBar bar;
      std::memcpy(&bar, data.data() + i * sizeof bar, sizeof bar);
      bar.Volume = lots.at(times[i]);
      std::memcpy(data.data() + i * sizeof bar, &bar, sizeof bar);
    }
    peers::DataReply20 reply;
    reply.data = std::move(data);
    return reply;
  };
  // A trade as the live road brings it: the day's total at a time.
  auto volume = [&](uint32_t time, int32_t value) {
    uint8_t hour = 0, minute = 0, sec = 0;
    Sec1900ToHMS(time, hour, minute, sec);
    const TRealItem item{id, hour, minute, sec, ftVolume, value};
    center.ApplyTicks({reinterpret_cast<const uint8_t*>(&item), sizeof item}, {}, 0);
  };
  const THistoryRange newest{rkBack, -1, 10};
  auto read = [&] {
    int32_t from = 0;
    std::vector<uint8_t> stream;
    EXPECT_EQ(center.ReadHistory(requester_, Request(period), newest, from, stream), 0);
    std::map<uint32_t, uint32_t> out;
    for (const TKBar& bar : BarsOf(stream)) out[bar.Time] = bar.Volume;
    return out;
  };

  Answer([&](const peers::DataRequest20&) { return serviceBars(first - c.span); });
  ASSERT_EQ(center.RequestHistory(requester_, Request(period), false, newest), 1);
  ASSERT_TRUE(Wait([&] { return recorder_.replies.size() == 1; }));
  volume(registered + 20, total + 3);
  read();  // the chart on screen reads the newest bars
  // The span registered in is over: the data centre asks for it.
  HoldClockAtSecond(first + 5);
  Answer([&](const peers::DataRequest20&) { return serviceBars(first); });
  volume(first + 3, total + 5);
  ASSERT_TRUE(Wait([&] { return recorder_.replies.size() == 2; }));
  const size_t asked = Asked();

  HoldClockAtSecond(second + 1);
  switch (c.fault) {
    case SpanFault::kNone:
      volume(second - 2, total + 6);
      volume(second + 1, total + 8);
      break;
    case SpanFault::kLateTotal:
      volume(second + 1, total + 8);
      volume(second - 2, total + 6);
      break;
    case SpanFault::kRecordOnly: {
      TPriceRecord record = *side_->prices->GetPrice(kMarket, kCode);
      record.Volume = static_cast<uint32_t>(total + 6);
      record.Time = second - 2;
      center.ApplyPriceRecords({reinterpret_cast<const uint8_t*>(&record), sizeof record});
      volume(second + 1, total + 8);
      break;
    }
  }
  HoldClockAtSecond(third + 5);
  Answer([&](const peers::DataRequest20&) { return serviceBars(third); });
  volume(third + 3, total + 9);
  if (c.fault == SpanFault::kNone) {
    // Nothing is asked: the registration's bars are whole.
    EXPECT_EQ(Asked(), asked);
    EXPECT_EQ(recorder_.replies.size(), 2u);
  } else {
    ASSERT_TRUE(Wait([&] { return recorder_.replies.size() == 3; })) << "nothing asked the service again";
    EXPECT_EQ(Asked(), asked + 1);
  }
  const std::map<uint32_t, uint32_t> bars = read();
  EXPECT_EQ(bars.contains(second) ? bars.at(second) : 0, 3u);
  EXPECT_EQ(bars.contains(third) ? bars.at(third) : 0, 2u);
}

INSTANTIATE_TEST_SUITE_P(Faults, HistoryRequestsDoubtedSpanTest,
                         ::testing::Values(DoubtedSpanCase{"InOrder", 60, SpanFault::kNone},
                                           DoubtedSpanCase{"LateTotal", 60, SpanFault::kLateTotal},
                                           DoubtedSpanCase{"LateTotalFiveMinutes", 300, SpanFault::kLateTotal},
                                           DoubtedSpanCase{"TradesOnlyInAPriceRecord", 60, SpanFault::kRecordOnly}),
                         [](const ::testing::TestParamInfo<DoubtedSpanCase>& info) { return std::string(info.param.name); });

TEST_F(HistoryRequestsTest, KindRepliesReachTheRequesterThatAsked) {
  TQDataCenter& center = *side_->center;
  const std::pair<uint16_t, uint8_t> entry{kMarket, 1};
  const std::string key = KindRequestKey(3, std::span(&entry, 1));
  const int64_t server = ServerValue(0x0100007F, site_.Relay().Port());
  ASSERT_TRUE(center.AddKindRequest(requester_, key, server));
  EXPECT_FALSE(center.AddKindRequest(requester_, key, server));

  // Command 125: tag, sub, kind, market, two values, no entries.
  auto reply = [](uint8_t tag) {
    std::vector<uint8_t> p;
    Append16(p, 125);
    p.insert(p.end(), {0, tag, 0, 1, 3, 0});
    Append16(p, kMarket);
    Append16(p, 2);
    p.push_back(0);
    p.push_back(0);
    Append32(p, 70);
    Append32(p, 80);
    return p;
  };
  ASSERT_TRUE(site_.Quote().Push(reply(0)));
  ASSERT_TRUE(Wait([&] { return !recorder_.kinds.empty(); }));
  EXPECT_EQ(recorder_.kinds[0], (std::vector<uint32_t>{80, 70}));  // first flag 0: turned round

  ASSERT_TRUE(center.AddKindRequest(requester_, key, server));
  ASSERT_TRUE(site_.Quote().Push(reply(9)));
  ASSERT_TRUE(Wait([&] { return recorder_.kinds.size() == 2; }));
  EXPECT_EQ(recorder_.kinds[1], (std::vector<uint32_t>{70, 80}));

  // A requester that went away hears nothing, and its request is gone.
  Recorder gone;
  const TRequesterId goneId = center.AddSubscriber(gone);
  ASSERT_TRUE(center.AddKindRequest(goneId, key, server));
  center.RemoveSubscriber(goneId);
  ASSERT_TRUE(site_.Quote().Push(reply(9)));
  ASSERT_TRUE(Wait([&] { return center.Session().PendingKindRequests() == 0; }));
  EXPECT_TRUE(gone.kinds.empty());
  EXPECT_EQ(recorder_.kinds.size(), 2u);
}

}  // namespace
}  // namespace qerno::service

// The data centre: its notification queue, real-time hand-over, history replies for every
// requester, and the start and end of the data side.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/text_codec.h"
#include "service20/data_center.h"
#include "service20/intraday_records.h"
#include "service20/le_bytes.h"
#include "service20/market_times.h"
#include "service20/sec1900_clock.h"
#include "support/market_clock_for_test.h"
#include "support/temp_folder.h"

namespace qerno::service {
namespace {

namespace fs = std::filesystem;

constexpr uint16_t kMarket = 3;
constexpr uint16_t kPlain = 0;    // "600000"
constexpr uint16_t kHostile = 1;  // a code text that climbs out of the cache folder

struct Seen {
  TQDataEventCode code;
  int64_t size;
  int64_t value;
  size_t ticks;
  std::vector<uint8_t> data;
  std::optional<THistoryReplyNotice> notice;
};

class Recorder : public IQDataSubscriber {
 public:
  void DataArrive(TRequesterId, const TQDataEvent& event) override {
    Seen seen{event.code, event.size, event.value, event.ticks.size(),
              std::vector<uint8_t>(event.data.begin(), event.data.end()), std::nullopt};
    if (event.notice != nullptr) seen.notice = *event.notice;
    events.push_back(std::move(seen));
  }
  std::vector<Seen> Of(TQDataEventCode code) const {
    std::vector<Seen> out;
    for (const auto& e : events) {
      if (e.code == code) out.push_back(e);
    }
    return out;
  }
  std::vector<Seen> events;
};

void SetMarket(TCodeHandler& codes) {
  TMarketRecord57 market{};
  market.Market = kMarket;
  market.CodeCount = 2;
  std::vector<TCodeRecord42> records(2);
  const char* texts[] = {"600000", "../../x"};
  for (uint16_t i = 0; i < 2; ++i) {
    records[i].Market = kMarket;
    records[i].CodeIndex = i;
    platform::StoreFixedField(records[i].Code, sizeof records[i].Code, texts[i]);
  }
  ASSERT_EQ(codes.SetMarketCodes(market, records), 0);
}

THistoryRequest Request(uint8_t period, uint16_t code = kPlain) {
  THistoryRequest request{};
  request.Market = kMarket;
  request.CodeIndex = code;
  request.Period = period;
  request.N = 1;
  return request;
}

std::vector<uint8_t> Bars(uint32_t first, uint32_t count) {
  std::vector<uint8_t> out(count * 40, 0);
  for (uint32_t i = 0; i < count; ++i) {
    Put32(out, i * 40, (first + i) * 86400u + 3600);  // one bar a day
    Put32(out, i * 40 + 16, first + i);  // the close tells the bars apart
  }
  return out;
}

std::vector<uint8_t> Items(std::vector<TRealItem> items) {
  std::vector<uint8_t> out(items.size() * sizeof(TRealItem));
  std::memcpy(out.data(), items.data(), out.size());
  return out;
}

class DataCenterTest : public ::testing::Test {
 protected:
  DataCenterTest() {
    std::ofstream(folder_.Path() / "NetCFG.Dat") << "[Mars]\nViewLists=0003\n[Sites]\nLastSiteIP=10.0.0.1\nLastSitePort=7000\n";
    SetMarket(codes_);
    center_ = std::make_unique<TQDataCenter>(codes_, prices_, times_, folder_.Path());
    prices_.ResizeMarket(-1);
    a_ = center_->AddSubscriber(first_);
    b_ = center_->AddSubscriber(second_);
    center_->SetMainForm(&main_);
  }

  THistoryReplyItem Reply(THistoryRequest request, THistoryRange range, std::vector<uint8_t> data,
                          std::vector<TRequesterId> requesters, int32_t value = 0, uint8_t result = 0) {
    THistoryReplyItem item;
    item.request = request;
    item.range = range;
    item.data = std::move(data);
    item.requesters = std::move(requesters);
    item.value = value;
    item.result = result;
    return item;
  }

  test::TempFolder folder_;
  TCodeHandler codes_{folder_.Path() / "CodeTableV2.dat"};
  TQuotePrices prices_{codes_, folder_.Path()};
  TMarTradeList times_{folder_.Path() / "MarTimes.dat"};
  std::unique_ptr<TQDataCenter> center_;
  Recorder first_, second_, main_;
  TRequesterId a_ = 0, b_ = 0;
};

TEST_F(DataCenterTest, SettingsComeFromTheConfigurationFile) {
  EXPECT_EQ(center_->ViewLists(), "0003");
  EXPECT_EQ(center_->LoginServerIP(), "10.0.0.1");
  EXPECT_EQ(center_->LoginServerPort(), 7000);
  EXPECT_TRUE(codes_.IsMarketEnabled(kMarket));
  EXPECT_EQ(center_->Session().MarketList(), "0003");
}

TEST_F(DataCenterTest, NotificationsAreQueuedNumbersHandledOnTheCallingThread) {
  std::atomic<int> wakes{0};
  center_->SetWake([&] { ++wakes; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) center_->PostNotification(cnCodeTableUpdating, t * 1000 + i);
    });
  }
  for (auto& thread : threads) thread.join();
  // Codes the session never sends are not taken, whatever their number.
  for (int code : {1, 6, 7, 8, 12, 99, 123, 255}) {
    center_->PostNotification(static_cast<TCommNotifyCode>(code), 0x41414141);
  }
  EXPECT_EQ(wakes.load(), 400);
  EXPECT_TRUE(main_.events.empty());
  EXPECT_EQ(center_->ProcessNotifications(), 400u);
  const auto updating = main_.Of(qeCodeTableUpdating);
  ASSERT_EQ(updating.size(), 400u);
  EXPECT_EQ(main_.Of(qeTraffic).size(), 400u);
  EXPECT_EQ(center_->ProcessNotifications(), 0u);

  // A lost quote server reaches the main form through the same queue, as a value.
  center_->Session().OnServerLost(ServerValue(0x0100007F, 9000));
  EXPECT_EQ(center_->ProcessNotifications(), 1u);
  ASSERT_EQ(main_.Of(qeLinkStatus).size(), 1u);
  EXPECT_EQ(main_.Of(qeLinkStatus)[0].size, ServerValue(0x0100007F, 9000));
  EXPECT_EQ(main_.Of(qeLinkStatus)[0].value, lsServerLost);
}

// A file the login server was not let write reaches the user as a line of the status bar,
// never as a box.
TEST_F(DataCenterTest, ARefusedFileIsToldAsAStatusLine) {
  std::vector<std::string> lines;
  center_->OnErrorText = [&](const std::string& text) { lines.push_back(text); };
  center_->PostNotification(cnFileRefused, FileRefusedValue(0x30, TFileRefusal::kNotAsked));
  EXPECT_EQ(center_->ProcessNotifications(), 1u);
  EXPECT_EQ(lines, std::vector<std::string>{FileRefusedText(FileRefusedValue(0x30, TFileRefusal::kNotAsked))});
}

// The wake of each notification brings a turn of the GUI thread: a turn that stops at its
// budget (always after one at least) leaves the rest, in order, to the wakes to come.
TEST_F(DataCenterTest, ATurnWithABudgetLeavesTheRestToTheWakesToCome) {
  int wakes = 0;
  center_->SetWake([&] { ++wakes; });
  for (int i = 0; i < 5; ++i) center_->PostNotification(cnCodeTableUpdating, i);
  ASSERT_EQ(wakes, 5);
  EXPECT_EQ(center_->ProcessNotifications(std::chrono::nanoseconds(0)), 1u);
  EXPECT_EQ(center_->ProcessNotifications(std::chrono::nanoseconds(0)), 1u);
  EXPECT_EQ(center_->ProcessNotifications(std::chrono::hours(1)), 3u);
  EXPECT_EQ(center_->ProcessNotifications(std::chrono::nanoseconds(0)), 0u);
  const auto updating = main_.Of(qeCodeTableUpdating);
  ASSERT_EQ(updating.size(), 5u);
  for (size_t i = 0; i < updating.size(); ++i) EXPECT_EQ(updating[i].value, static_cast<int64_t>(i));
}

TEST_F(DataCenterTest, NoticesWithoutAMainFormAreKeptAsNumbersByKind) {
  center_->SetMainForm(nullptr);
  center_->Dispatch(cnNoticeReady, NoticeReadyValue(1, true, 9));
  center_->Dispatch(cnNoticeReady, NoticeReadyValue(1, false, 10));
  center_->Dispatch(cnNoticeReady, 0x41414141);  // no address: only a number to keep
  EXPECT_FALSE(center_->KeptNotice(0).has_value());
  EXPECT_EQ(center_->KeptNotice(1), NoticeReadyValue(1, false, 10));
  EXPECT_EQ(center_->KeptNotice(2), 0x41414141);
  center_->SetMainForm(&main_);
  center_->Dispatch(cnNoticeReady, NoticeReadyValue(0, false, 3));
  ASSERT_EQ(main_.Of(qeNotice).size(), 1u);
  EXPECT_EQ(main_.Of(qeNotice)[0].value, NoticeReadyValue(0, false, 3));
}

TEST_F(DataCenterTest, TicksFromTheSessionReachSubscribersOnlyOnlineAndWhole) {
  TRealItem known{MakeCodeId(kMarket, kPlain), 9, 30, 0, ftLast, 1234};
  TRealItem unknown{MakeCodeId(kMarket, 7), 9, 30, 0, ftLast, 99};
  TRealItem unregistered{MakeCodeId(kMarket, kHostile), 9, 30, 0, ftLast, 5};
  ASSERT_TRUE(center_->Intraday().RegisterForHistory(a_, known.CodeId));
  // Offline: nothing is applied or passed on.
  center_->Session().QueueRealItem(0, Items({known}));
  center_->ProcessNotifications();
  EXPECT_TRUE(first_.Of(qeRealTicks).empty());
  EXPECT_EQ(int32_t{prices_.GetPrice(kMarket, kPlain)->Last}, 0);

  center_->SetOnline(true, false);
  center_->Session().QueueRealItem(0, Items({unknown, known, unregistered}));
  auto partial = Items({known});
  partial.pop_back();
  center_->Session().QueueRealItem(0, partial);
  // A pushed item needs its market's bytes before it is looked at.
  center_->Session().QueueRealItem(7, std::vector<uint8_t>{1, 2, 3, 4});
  center_->Session().QueueRealItem(7, std::vector<uint8_t>{1, 2, 3, kMarket, 0});
  EXPECT_EQ(center_->ProcessNotifications(), 4u);
  const auto ticks = first_.Of(qeRealTicks);
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_EQ(ticks[0].ticks, 1u);
  EXPECT_EQ(ticks[0].size, 12);
  EXPECT_EQ(second_.Of(qeRealTicks).size(), 1u);
  EXPECT_EQ(int32_t{prices_.GetPrice(kMarket, kPlain)->Last}, 1234);
  ASSERT_EQ(first_.Of(qeQueueKind7).size(), 1u);
  EXPECT_EQ(first_.Of(qeQueueKind7)[0].size, 1);
}

TEST_F(DataCenterTest, PriceBatchesAnnounceOnlyChanges) {
  TPriceRecord record = *prices_.GetPrice(kMarket, kPlain);
  std::vector<uint8_t> bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  center_->ApplyPriceRecords(bytes);
  EXPECT_TRUE(first_.Of(qeAllPrices).empty());
  record.Last = 77;
  std::memcpy(bytes.data(), &record, sizeof record);
  bytes.resize(bytes.size() + 100);  // a partial record after it is not read
  center_->ApplyPriceRecords(bytes);
  EXPECT_EQ(first_.Of(qeAllPrices).size(), 1u);
  EXPECT_EQ(int32_t{prices_.GetPrice(kMarket, kPlain)->Last}, 77);
}

// A pushed record stamped past the market's clock (here 21:05, the next trading day's night,
// at 14:58) enters the price table no further than the clock, as an item's time enters the
// intraday records: an instrument registered later dates its volume by the record, and the
// next trade counts its own 7 lots, not the day's whole total as a new day's.
TEST_F(DataCenterTest, APushedRecordsTimeEntersNoFurtherThanTheClock) {
  std::vector<uint8_t> sessions(6, 0);
  Put16(sessions, 0, 1);
  TMarTimesItem hours{};
  hours.Market = kMarket;
  hours.Key = kWholeMarketKey;
  hours.Sessions[0] = {9 * 60, 15 * 60};
  hours.Sessions[1] = {21 * 60, 23 * 60};
  hours.ZoneHour = test::kTestExchangeZoneHour;
  sessions.resize(6 + sizeof hours);
  std::memcpy(sessions.data() + 6, &hours, sizeof hours);
  ASSERT_EQ(times_.LoadFromBuffer(sessions), 0);
  center_->SetOnline(true, false);
  const auto sec = [](int hour, int minute, int second) {
    return DateTimeToSec1900(platform::ToDateTime({2026, 12, 16, hour, minute, second, 0, 0}));
  };
  test::SetMarketClockForTest({2026, 12, 16, 14, 58, 0, 0, 0});
  TPriceRecord record = *prices_.GetPrice(kMarket, kPlain);
  record.Last = 73060;
  record.Bid1 = 73050;
  record.Ask1 = 73070;
  record.Volume = 44480;
  record.Time = sec(21, 5, 0);
  std::vector<uint8_t> bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  center_->ApplyPriceRecords(bytes);
  EXPECT_EQ(uint32_t{prices_.GetPrice(kMarket, kPlain)->Time}, sec(14, 58, kClockLeadSeconds));

  const uint32_t id = MakeCodeId(kMarket, kPlain);
  ASSERT_TRUE(center_->Intraday().RegisterForHistory(a_, id));
  test::SetMarketClockForTest({2026, 12, 16, 14, 58, 12, 0, 0});
  center_->Session().QueueRealItem(0, Items({{id, 14, 58, 10, ftLast, 73070}, {id, 14, 58, 10, ftVolume, 44487}}));
  center_->ProcessNotifications();
  const TIntradayRecord* r = center_->Registrations().FindRegistration(id);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(uint32_t{r->bars1[r->barIndex].Volume}, 7u);
  EXPECT_EQ(uint32_t{r->bars5[r->bar5Index].Volume}, 7u);
  test::ClearMarketClockForTest();
}

TEST_F(DataCenterTest, UncachedRepliesAreKeptForEachRequesterUntilItReadsThem) {
  center_->SetOnline(true, false);
  const THistoryRequest request = Request(hpKind);
  const THistoryRange range{rkForward, 1, 2};
  Recorder gone;
  const TRequesterId c = center_->AddSubscriber(gone);
  center_->RemoveSubscriber(c);
  auto item = Reply(request, range, {1, 2, 3}, {a_, b_, c}, 42);
  center_->DeliverHistory(item);
  ASSERT_EQ(first_.Of(qeHistoryReply).size(), 1u);
  ASSERT_EQ(second_.Of(qeHistoryReply).size(), 1u);
  EXPECT_EQ(first_.Of(qeHistoryReply)[0].notice->dataLength, 3u);
  EXPECT_TRUE(gone.events.empty());
  for (TRequesterId requester : {a_, b_}) {
    int32_t first = 0;
    std::vector<uint8_t> stream;
    EXPECT_EQ(center_->ReadHistory(requester, request, range, first, stream), 0);
    EXPECT_EQ(stream, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(first, 42);
    stream.clear();
    EXPECT_EQ(center_->ReadHistory(requester, request, range, first, stream), 1);
  }
  // A newer reply under the same key replaces one nobody read.
  auto older = Reply(request, range, {1}, {a_});
  auto newer = Reply(request, range, {9, 9}, {a_});
  center_->DeliverHistory(older);
  center_->DeliverHistory(newer);
  int32_t first = 0;
  std::vector<uint8_t> stream;
  EXPECT_EQ(center_->ReadHistory(a_, request, range, first, stream), 0);
  EXPECT_EQ(stream, (std::vector<uint8_t>{9, 9}));
}

// A requester that reads its reply as soon as it is told, and looks at the notice after.
class EagerReader : public IQDataSubscriber {
 public:
  explicit EagerReader(TQDataCenter& center) : center_(center) {}
  void DataArrive(TRequesterId self, const TQDataEvent& event) override {
    if (event.code != qeHistoryReply) return;
    int32_t first = 0;
    result = center_.ReadHistory(self, event.notice->request, event.notice->range, first, stream);
    told = event.notice->dataLength;
  }
  TQDataCenter& center_;
  uint8_t result = 255;
  uint32_t told = 0;
  std::vector<uint8_t> stream;
};

TEST_F(DataCenterTest, ARequesterMayReadItsReplyWhileItIsTold) {
  center_->SetOnline(true, false);
  EagerReader eager(*center_);
  const TRequesterId id = center_->AddSubscriber(eager);
  auto item = Reply(Request(hpKind), {rkForward, 1, 2}, {5, 6, 7, 8}, {id});
  center_->DeliverHistory(item);
  EXPECT_EQ(eager.result, 0);
  EXPECT_EQ(eager.stream, (std::vector<uint8_t>{5, 6, 7, 8}));
  EXPECT_EQ(eager.told, 4u);
}

TEST_F(DataCenterTest, CachedRepliesAreStoredOnceAndEveryRequesterIsTold) {
  center_->SetOnline(true, false);
  const THistoryRequest request = Request(hpDay);
  auto item = Reply(request, {rkForward, 100, 50}, Bars(100, 50), {a_, b_}, 100);
  center_->DeliverHistory(item);
  ASSERT_EQ(first_.Of(qeHistoryReply).size(), 1u);
  ASSERT_EQ(second_.Of(qeHistoryReply).size(), 1u);
  EXPECT_EQ(second_.Of(qeHistoryReply)[0].notice->dataLength, 2000u);
  EXPECT_EQ(second_.Of(qeHistoryReply)[0].value, hpDay);

  // Inside the cached block: answered without a request.
  const THistoryRange inside{rkForward, 110, 20};
  EXPECT_EQ(center_->RequestHistory(a_, request, false, inside), 3);
  int32_t first = -7;
  std::vector<uint8_t> stream;
  ASSERT_EQ(center_->ReadHistory(a_, request, inside, first, stream), 0);
  EXPECT_EQ(first, 110);
  ASSERT_EQ(stream.size(), 20u * 40);
  EXPECT_EQ(U32(stream, 16), 110u);
  // The 30 records before index 140.
  stream.clear();
  ASSERT_EQ(center_->ReadHistory(a_, request, {rkBack, 140, 30}, first, stream), 0);
  EXPECT_EQ(first, 110);
  EXPECT_EQ(stream.size(), 30u * 40);
  // Bars merged three at a time.
  THistoryRequest triple = request;
  triple.N = 3;
  stream.clear();
  ASSERT_EQ(center_->ReadHistory(a_, triple, {rkForward, 100, 10}, first, stream), 0);
  EXPECT_EQ(stream.size(), 10u * 40);
}

// Minute records of one day, one a minute from 9:30.
std::vector<uint8_t> Minutes(uint32_t day, uint32_t count) {
  std::vector<uint8_t> out(count * 22, 0);
  for (uint32_t i = 0; i < count; ++i) Put32(out, i * 22, day + 34200 + i * 60);
  return out;
}

TEST_F(DataCenterTest, PastDaysAreKeptADayABlockAndAnsweredOnceComplete) {
  center_->SetOnline(true, false);
  // Two weekdays before today: a weekend's records are Friday's trading day's.
  const auto weekdayBefore = [](uint32_t day) {
    do day -= 86400; while (day / 86400 % 7 >= 5);  // 1900-01-01 was a Monday
    return day;
  };
  const uint32_t today = times_.MarketDate(kMarket, kPlain);
  const uint32_t day2 = weekdayBefore(weekdayBefore(today));
  const uint32_t day1 = weekdayBefore(day2);
  auto first = Reply(Request(hpMinutes), {rkDays, static_cast<int32_t>(day1), 0}, Minutes(day1, 10), {a_}, 0);
  auto second = Reply(Request(hpMinutes), {rkDays, static_cast<int32_t>(day2), 0}, Minutes(day2, 10), {a_}, 10);
  center_->DeliverHistory(first);
  center_->DeliverHistory(second);
  THistoryCacheIndex index;
  ASSERT_EQ(center_->Cache().LoadCacheIndex(kMarket, "600000", index, false, 0, 0), THistoryCache::LoadResult::kLoaded);
  const auto& blocks = index.periods[hpMinutes];
  ASSERT_EQ(blocks.size(), 2u);  // back to back, but two days
  EXPECT_EQ(blocks[0].firstTime, day1);
  EXPECT_EQ(blocks[0].lastTime, day1 + 86399);
  EXPECT_EQ(blocks[1].first, 10u);

  // Any time of a complete past day's session is answered without a request.
  EXPECT_EQ(center_->RequestHistory(a_, Request(hpMinutes), false, {rkDays, static_cast<int32_t>(day2 + 40000), 0}), 3);
  int32_t firstIndex = -1;
  std::vector<uint8_t> stream;
  ASSERT_EQ(center_->ReadHistory(a_, Request(hpMinutes), {rkDays, static_cast<int32_t>(day2), 0}, firstIndex, stream), 0);
  EXPECT_EQ(stream.size(), 10u * 22);
  EXPECT_EQ(firstIndex, 10);
  stream.clear();
  ASSERT_EQ(center_->ReadHistory(a_, Request(hpMinutes), {rkDays, static_cast<int32_t>(day2), 1}, firstIndex, stream), 0);
  EXPECT_EQ(stream.size(), 20u * 22);
  EXPECT_EQ(firstIndex, 0);
}

TEST_F(DataCenterTest, TodaysMinutesBeforeTheOpenComeFromTheDayBefore) {
  // A weekday morning before the open (at a weekend the trading day is Friday's).
  test::SetMarketClockForTest({2026, 12, 16, 8, 0, 0, 0, 0});
  struct ClockBack {
    ~ClockBack() { test::ClearMarketClockForTest(); }
  } clockBack;
  center_->SetOnline(true, false);
  const uint32_t yesterday = times_.MarketTradingDay(kMarket, kPlain) - 86400;
  auto reply = Reply(Request(hpMinutes), {rkDays, static_cast<int32_t>(yesterday), 0}, Minutes(yesterday, 10), {a_}, 0);
  center_->DeliverHistory(reply);
  auto setStatus = [&](uint8_t status) {
    TPriceRecord record = *prices_.GetPrice(kMarket, kPlain);
    record.Status = status;
    prices_.ReplaceRecords(std::span(&record, 1));
  };
  struct Case {
    uint8_t status;
    int32_t days;
    uint8_t result;
    size_t records;
  };
  const Case cases[] = {
      {3, 0, 0, 0},   // not open yet: nothing, and nothing to wait for
      {3, 1, 0, 10},  // not open yet: the day before instead
      {0, 1, 1, 0},   // no status yet
  };
  for (const Case& c : cases) {
    setStatus(c.status);
    int32_t first = 0;
    std::vector<uint8_t> stream;
    EXPECT_EQ(center_->ReadHistory(a_, Request(hpMinutes), {rkDays, -1, c.days}, first, stream), c.result)
        << int(c.status) << " " << c.days;
    EXPECT_EQ(stream.size(), c.records * 22);
  }
}

TEST_F(DataCenterTest, TicksOfAnotherDayAtTheReplysIndexesAreDropped) {
  center_->SetOnline(true, false);
  auto ticks = [](uint32_t time, uint32_t count) {
    std::vector<uint8_t> out(count * 30, 0);
    for (uint32_t i = 0; i < count; ++i) Put32(out, i * 30, time + i);
    return out;
  };
  auto yesterday = Reply(Request(hpTicks), {rkBack, -1, 20}, ticks(1000, 20), {a_}, 0);
  auto today = Reply(Request(hpTicks), {rkBack, -1, 5}, ticks(90000, 5), {a_}, 0);
  center_->DeliverHistory(yesterday);
  center_->DeliverHistory(today);
  THistoryCacheIndex index;
  ASSERT_EQ(center_->Cache().LoadCacheIndex(kMarket, "600000", index, false, 0, 0), THistoryCache::LoadResult::kLoaded);
  ASSERT_EQ(index.periods[hpTicks].size(), 1u);
  EXPECT_EQ(index.periods[hpTicks][0].count, 5u);
  EXPECT_EQ(index.periods[hpTicks][0].firstTime, 90000u);
}

TEST_F(DataCenterTest, FiveMinuteRepliesAreKeptWholeInTheDebugFolder) {
  center_->SetOnline(true, false);
  const auto bars = Bars(10, 3);
  auto item = Reply(Request(hpMin5), {rkForward, 0, 3}, bars, {a_}, 0);
  center_->DeliverHistory(item);
  std::ifstream in(folder_.Path() / "debug" / "test.5Min", std::ios::binary);
  const std::vector<uint8_t> kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, bars);
  // Other periods leave no file of their own there.
  auto day = Reply(Request(hpDay), {rkForward, 0, 3}, Bars(20, 3), {a_}, 0);
  center_->DeliverHistory(day);
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_.Path() / "debug")) ++files;
  EXPECT_EQ(files, 1u);
}

TEST_F(DataCenterTest, LoginReportsTheSessionsChoice) {
  // The window closed without a choice: not online, and the session can be asked again.
  EXPECT_FALSE(center_->Login([](bool& online) {
    online = false;
    return false;
  }));
  EXPECT_FALSE(center_->Online());
  // Offline work: online for the program, but never a session whose prices are kept.
  EXPECT_TRUE(center_->Login([&](bool& online) {
    center_->Session().SetOffline(true);
    online = false;
    return true;
  }));
  EXPECT_TRUE(center_->Online());
  EXPECT_TRUE(center_->Offline());
  EXPECT_FALSE(center_->WasOnline());
}

TEST_F(DataCenterTest, APeriodAskedForButNotAnsweredCanBeAskedAgain) {
  center_->SetOnline(true, false);
  const uint32_t id = MakeCodeId(kMarket, kPlain);
  ASSERT_TRUE(center_->Intraday().RegisterForHistory(a_, id));
  // Nothing cached, today's minutes: the period is marked as asked for, but the session is
  // not ready, so nothing went out and the mark goes again.
  EXPECT_EQ(center_->RequestHistory(a_, Request(hpMinutes), false, {rkDays, -1, 0}), kRequestFailed);
  EXPECT_EQ(center_->Intraday().PeriodState(id, hpMinutes), 0);

  // A reply that failed, or brought nothing, also leaves the period free. The session's
  // failure (a data link lost while the quotes go on) is told to the user.
  std::vector<std::string> told;
  center_->OnErrorText = [&](const std::string& text) { told.push_back(text); };
  center_->Intraday().SetPeriodState(id, hpMin1, 1);
  auto failed = Reply(Request(hpMin1), {rkBack, -1, 2}, {}, {a_}, 0, kRequestFailed);
  center_->DeliverHistory(failed);
  EXPECT_EQ(told, std::vector<std::string>{kHistoryFailedText});
  EXPECT_EQ(center_->Intraday().PeriodState(id, hpMin1), 0);
  ASSERT_EQ(first_.Of(qeHistoryReply).size(), 1u);
  EXPECT_EQ(first_.Of(qeHistoryReply)[0].notice->result, kRequestFailed);
  EXPECT_EQ(first_.Of(qeHistoryReply)[0].notice->dataLength, 0u);
  // A reply the cache refuses (not whole records) is reported as a failure too.
  center_->Intraday().SetPeriodState(id, hpMin1, 1);
  auto broken = Reply(Request(hpMin1), {rkBack, -1, 2}, std::vector<uint8_t>(50, 1), {a_}, 0);
  center_->DeliverHistory(broken);
  EXPECT_EQ(center_->Intraday().PeriodState(id, hpMin1), 0);
  EXPECT_EQ(first_.Of(qeHistoryReply).back().notice->result, kRequestFailed);
  EXPECT_EQ(told.size(), 1u) << "the data came: no link failed";
  // A reply that comes after the session went away: the requester hears that nothing came,
  // and the period is free to be asked again once the session is back, instead of waiting
  // for the rest of the trading day on a request nobody will answer.
  center_->Intraday().SetPeriodState(id, hpMinutes, 1);
  center_->SetOnline(false, false);
  auto late = Reply(Request(hpMinutes), {rkDays, -1, 0}, Bars(10, 3), {a_}, 0);
  center_->DeliverHistory(late);
  EXPECT_EQ(first_.Of(qeHistoryReply).back().notice->result, kRequestFailed);
  EXPECT_EQ(center_->Intraday().PeriodState(id, hpMinutes), 0);
}

TEST_F(DataCenterTest, CodeTextsThatAreNoPlainNamesAreNeverCached) {
  center_->SetOnline(true, false);
  const THistoryRequest request = Request(hpDay, kHostile);
  EXPECT_EQ(center_->RequestHistory(a_, request, false, {rkForward, 0, 10}), 255);
  auto item = Reply(request, {rkForward, 0, 10}, Bars(0, 10), {a_});
  center_->DeliverHistory(item);
  EXPECT_EQ(first_.Of(qeHistoryReply).back().notice->result, kRequestFailed);
  // Nothing was written in, beside or above the program's folder.
  for (const auto& entry : fs::recursive_directory_iterator(folder_.Path())) {
    EXPECT_EQ(entry.path().filename().string().find("x."), std::string::npos) << entry.path();
  }
  for (const fs::path& outside : {folder_.Path().parent_path() / "x.Day", folder_.Path().parent_path() / "x.idx",
                                  folder_.Path().parent_path().parent_path() / "x.Day"}) {
    EXPECT_FALSE(fs::exists(outside)) << outside;
  }
}

class DataSideTest : public ::testing::Test {
 protected:
  DataSideTest() {
    std::ofstream(folder_.Path() / "NetCFG.Dat") << "[Mars]\nViewLists=0003\n";
    TCodeHandler codes(folder_.Path() / "CodeTableV2.dat");
    SetMarket(codes);
    codes.SaveToFile(1);
    std::ofstream(snapshot_, std::ios::binary) << "the previous snapshot";
  }
  std::string Snapshot() const { return platform::ReadWholeFile(snapshot_).value_or(""); }
  void LiveTick(TDataSide& side) {
    side.prices->ResizeMarket(-1);
    const TRealItem item{MakeCodeId(kMarket, kPlain), 9, 30, 0, ftLast, 55};
    ASSERT_TRUE(side.center->Intraday().RegisterForHistory(1, item.CodeId));
    side.center->ApplyTicks(Items({item}), {}, 0);
  }

  test::TempFolder folder_;
  fs::path snapshot_ = folder_.Path() / "AllPriceTable.dat";
};

TEST_F(DataSideTest, PricesAreSavedOnlyAfterAnOnlineSessionWithLiveData) {
  struct Case {
    const char* name;
    bool online, offline, live;
    bool saved;
  };
  const Case cases[] = {
      {"never logged in", false, false, false, false},
      {"online without live data", true, false, false, false},
      {"working offline", true, true, true, false},
      {"online with live data", true, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(snapshot_, std::ios::binary | std::ios::trunc) << "the previous snapshot";
    auto side = StartDataSide(folder_.Path());
    ASSERT_TRUE(side && side->center);
    EXPECT_TRUE(side->codes->IsMarketEnabled(kMarket));
    side->center->SetOnline(c.online, c.offline);
    if (c.live) {
      // Offline work never applies ticks; the tables may still hold what was loaded.
      side->center->SetOnline(true, false);
      LiveTick(*side);
      side->center->SetOnline(c.online, c.offline);
    }
    StopDataSide(std::move(side));
    EXPECT_EQ(Snapshot() != "the previous snapshot", c.saved);
  }
}

}  // namespace
}  // namespace qerno::service

// The data centre over the real-time registrations: history requests register their
// instrument, and today's records reach history reads without being taken from others.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/text_codec.h"
#include "service20/registrations_side.h"
#include "service20/sec1900_clock.h"
#include "support/market_clock_for_test.h"
#include "support/temp_folder.h"

namespace qerno::service {
namespace {

constexpr uint16_t kMarket = kCompositeMarket;  // traded at any time: no session table needed

// The exchange's date of the fixture's clock, whatever zone the PC keeps.
uint32_t Today() { return DateTimeToDaySec1900(platform::EncodeDate(2026, 3, 11)); }

std::vector<uint8_t> Items(std::vector<TRealItem> items) {
  std::vector<uint8_t> out(items.size() * sizeof(TRealItem));
  std::memcpy(out.data(), items.data(), out.size());
  return out;
}

class Recorder : public IQDataSubscriber {
 public:
  void DataArrive(TRequesterId, const TQDataEvent&) override {}
};

class RegistrationsSideTest : public ::testing::Test {
 protected:
  RegistrationsSideTest() {
    // A registration opens its first minute at the clock's minute, so the items below
    // land in it only when the clock reads their time.
    test::SetMarketClockForTest(platform::LocalDateTime{2026, 3, 11, 10, 0, 0, 0, 0});
    std::ofstream(folder_.Path() / "NetCFG.Dat") << "[Mars]\nViewLists=001C\n";
    TMarketRecord57 market{};
    market.Market = kMarket;
    market.CodeCount = 1;
    TCodeRecord42 code{};
    code.Market = kMarket;
    platform::StoreFixedField(code.Code, sizeof code.Code, "CMP1");
    codes_.SetMarketCodes(market, std::span(&code, 1));
    center_ = std::make_unique<TQDataCenter>(codes_, prices_, times_, folder_.Path());
    prices_.ResizeMarket(-1);
    center_->SetOnline(true, false);
    reader_ = center_->AddSubscriber(recorder_);
  }
  ~RegistrationsSideTest() override {
    center_.reset();
    test::ClearMarketClockForTest();
  }

  THistoryRequest Ticks() const {
    THistoryRequest request{};
    request.Market = kMarket;
    request.Period = hpTicks;
    request.N = 1;
    return request;
  }

  // Hands the reader's history request its answer as the service's reply, then reads the
  // history back as the reader sees it.
  std::vector<uint8_t> AnswerAndRead(const THistoryRequest& request, const THistoryRange& range,
                                     const std::vector<uint8_t>& answer) {
    THistoryReplyItem reply;
    reply.request = request;
    reply.range = range;
    reply.data = answer;
    reply.requesters = {reader_};
    center_->DeliverHistory(reply);
    int32_t first = 0;
    std::vector<uint8_t> stream;
    EXPECT_EQ(center_->ReadHistory(reader_, request, range, first, stream), 0);
    return stream;
  }

  test::TempFolder folder_;
  TCodeHandler codes_{folder_.Path() / "CodeTableV2.dat"};
  TQuotePrices prices_{codes_, folder_.Path()};
  TMarTradeList times_{folder_.Path() / "MarTimes.dat"};
  std::unique_ptr<TQDataCenter> center_;
  Recorder recorder_;
  TRequesterId reader_ = 0;
};

TEST_F(RegistrationsSideTest, TodaysTicksReachEveryReaderOfTheHistory) {
  const uint32_t id = MakeCodeId(kMarket, 0);
  // Asking for the history registers the instrument for its requester.
  center_->RequestHistory(reader_, Ticks(), false, {rkBack, -1, 10});
  ASSERT_NE(center_->Registrations().FindRegistration(id), nullptr);
  EXPECT_EQ(center_->Registrations().SubscriberCodes(TRegistrationsSide::Ref(reader_).id), std::vector<uint32_t>{id});

  center_->ApplyTicks(Items({{id, 10, 0, 0, ftLast, 1000},
                             {id, 10, 0, 1, ftVolume, 5},
                             {id, 10, 0, 2, ftVolume, 9}}),
                      {}, 0);
  ASSERT_EQ(center_->Intraday().IntradayCount(id, hpTicks), 2u);
  for (int reader = 0; reader < 2; ++reader) {
    int32_t first = 0;
    std::vector<uint8_t> stream;
    ASSERT_EQ(center_->ReadHistory(reader_, Ticks(), {rkBack, -1, 10}, first, stream), 0);
    EXPECT_EQ(stream.size(), 2u * sizeof(TIntradayTick)) << reader;
  }
  EXPECT_EQ(center_->Intraday().IntradayCount(id, hpTicks), 2u);

  center_->Intraday().SetPeriodState(id, hpMinutes, 2);
  EXPECT_EQ(center_->Registrations().FindRegistration(id)->periodStates[hpMinutes], 2);
}

// What the history held as complete holds for the trading day it was held in: the next
// day (for a night instrument, from its night's auction) asks again, or the running day's bar
// of that moment would stand for the finished day.
TEST_F(RegistrationsSideTest, AHistoryStateHoldsForTheTradingDayItWasSetIn) {
  const uint32_t id = MakeCodeId(kMarket, 0);
  center_->RequestHistory(reader_, Ticks(), false, {rkBack, -1, 10});
  ASSERT_NE(center_->Registrations().FindRegistration(id), nullptr);
  center_->Intraday().SetPeriodState(id, hpDay, 2);
  struct Step {
    platform::LocalDateTime at;
    uint8_t state;
  } const steps[] = {
      {{2026, 3, 11, 14, 55, 0, 0, 0}, 2},
      {{2026, 3, 11, 23, 0, 0, 0, 0}, 2},
      {{2026, 3, 12, 9, 5, 0, 0, 0}, 0},
  };
  for (const Step& step : steps) {
    test::SetMarketClockForTest(step.at);
    EXPECT_EQ(center_->Intraday().PeriodState(id, hpDay), step.state) << step.at.day << " " << step.at.hour;
  }
  center_->Intraday().SetPeriodState(id, hpDay, 2);
  EXPECT_EQ(center_->Intraday().PeriodState(id, hpDay), 2);
}

// The service's answer and the live ticks meet: its trades that the answer holds are read
// once, the later ones after them, also when the live quotes stamp a trade a second after
// the answer does. The parameter: the second the live quotes stamp the answer's last two
// trades with.
class TicksWhereTheAnswerEndsTest : public RegistrationsSideTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(TicksWhereTheAnswerEndsTest, AreReadOnce) {
  const uint32_t id = MakeCodeId(kMarket, 0);
  const uint32_t today = Today();
  const THistoryRange day{rkDays, static_cast<int32_t>(today), 0};
  center_->RequestHistory(reader_, Ticks(), false, day);
  const uint8_t live = GetParam();
  center_->ApplyTicks(Items({{id, 10, 0, 0, ftLast, 1000},
                             {id, 10, 0, live, ftVolume, 5},
                             {id, 10, 0, live, ftVolume, 9},
                             {id, 10, 0, static_cast<uint8_t>(live + 1), ftVolume, 12}}),
                      {}, 0);
  ASSERT_EQ(center_->Intraday().IntradayCount(id, hpTicks), 3u);
  // The answer: the day up to 10:00:01, both trades of that second included.
  std::vector<uint8_t> answer;
  for (const auto& [second, volume] : {std::pair{0u, 3u}, {1u, 5u}, {1u, 9u}}) {
    TIntradayTick tick{};
    tick.Time = today + 10 * 3600 + second;
    tick.Volume = volume;
    tick.Last = 1000;
    answer.insert(answer.end(), reinterpret_cast<const uint8_t*>(&tick), reinterpret_cast<const uint8_t*>(&tick + 1));
  }
  const std::vector<uint8_t> stream = AnswerAndRead(Ticks(), day, answer);
  std::vector<uint32_t> volumes;
  for (size_t at = 0; at + sizeof(TIntradayTick) <= stream.size(); at += sizeof(TIntradayTick)) {
    TIntradayTick tick;
    std::memcpy(&tick, stream.data() + at, sizeof tick);
    volumes.push_back(tick.Volume);
  }
  EXPECT_EQ(volumes, (std::vector<uint32_t>{3, 5, 9, 12}));
}

INSTANTIATE_TEST_SUITE_P(TheSameSecondOrTheNext, TicksWhereTheAnswerEndsTest, ::testing::Values(uint8_t{1}, uint8_t{2}));

// The service's bar of a span and the registration's bar of it meet: the one that heard
// more of the span's trades stands for it. A registration that began inside the span heard
// only its last trades, and the service's whole bar stays; a bar the service took while
// its span still ran gives way to the registration's, which went on with the live trades.
TEST_F(RegistrationsSideTest, ASpansBarIsTheOneThatHeardMoreOfItsTrades) {
  const uint32_t id = MakeCodeId(kMarket, 0);
  const uint32_t today = Today();
  struct Case {
    uint32_t answered;  // lots of the span 10:00 in the service's answer; 0: not in it
    uint32_t volume;    // of the span's bar read
    int32_t close;
  } const cases[] = {{7, 7, 1001}, {2, 3, 1002}, {0, 3, 1002}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answered);
    // Ninety-four lots traded before the registration, which opens at 10:00:30.
    test::SetMarketClockForTest(platform::LocalDateTime{2026, 3, 11, 10, 0, 30, 0, 0});
    TPriceRecord price{};
    price.Time = today + 10 * 3600 + 30;
    price.Market = kMarket;
    price.Last = 1001;
    price.Volume = 94;
    ASSERT_EQ(prices_.ReplaceRecords(std::span(&price, 1)), 1u);
    THistoryRequest bars = Ticks();
    bars.Period = hpMin1;
    const THistoryRange newest{rkBack, -1, 10};
    center_->RequestHistory(reader_, bars, true, newest);
    // The registration hears three lots, the last at 10:00:50.
    center_->ApplyTicks(Items({{id, 10, 0, 40, ftVolume, 95},
                               {id, 10, 0, 50, ftLast, 1002},
                               {id, 10, 0, 50, ftVolume, 97}}),
                        {}, 0);
    // The price as the span ends: a read keeps the last bar in the span it names.
    price.Time = today + 10 * 3600 + 60;
    price.Last = 1002;
    price.Volume = 97;
    ASSERT_EQ(prices_.ReplaceRecords(std::span(&price, 1)), 1u);

    // The answer: the spans 9:59 and 10:00, each stamped with its end.
    std::vector<uint8_t> answer;
    for (const auto& [end, volume] : {std::pair{10 * 3600u, 87u}, {10 * 3600u + 60, c.answered}}) {
      if (volume == 0) continue;
      TKBar bar{};
      bar.Time = today + end;
      bar.Open = bar.High = bar.Low = bar.Close = 1001;
      bar.Volume = volume;
      answer.insert(answer.end(), reinterpret_cast<const uint8_t*>(&bar), reinterpret_cast<const uint8_t*>(&bar + 1));
    }
    const std::vector<uint8_t> stream = AnswerAndRead(bars, newest, answer);
    ASSERT_EQ(stream.size(), 2 * sizeof(TKBar));
    TKBar last;
    std::memcpy(&last, stream.data() + sizeof(TKBar), sizeof last);
    EXPECT_EQ(last.Time, today + 10 * 3600 + 60);
    EXPECT_EQ(last.Volume, c.volume);
    EXPECT_EQ(last.Close, c.close);
    center_->Registrations().ReleaseAllCodes(TRegistrationsSide::Ref(reader_).id);
  }
}

// The history's bar of the running day and the price meet: the one that heard more of the
// day's trades stands for the day. A bar the service gave while the day still ran (a chart
// opened in the session, read from the cache long after) gives way to the price, which went
// on with the live trades; a price that trails the service's bar leaves the bar as it is.
TEST_F(RegistrationsSideTest, TheRunningDaysBarIsTheOneThatHeardMoreOfItsTrades) {
  const uint32_t today = Today();
  struct Case {
    uint32_t answered;  // the day's volume in the service's bar of today
    uint32_t volume;    // of today's bar read
    int32_t close;
  } const cases[] = {{80, 97, 1002}, {97, 97, 1002}, {120, 120, 1005}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answered);
    test::SetMarketClockForTest(platform::LocalDateTime{2026, 3, 11, 10, 30, 0, 0, 0});
    TPriceRecord price{};
    price.Time = today + 10 * 3600 + 1800;
    price.Market = kMarket;
    price.Open = price.Low = 990;
    price.High = 1010;
    price.Last = 1002;
    price.Volume = 97;
    ASSERT_EQ(prices_.ReplaceRecords(std::span(&price, 1)), 1u);
    THistoryRequest days = Ticks();
    days.Period = hpDay;
    const THistoryRange newest{rkBack, -1, 10};
    center_->RequestHistory(reader_, days, true, newest);

    // The answer: yesterday's bar and today's as it stood when the service answered.
    std::vector<uint8_t> answer;
    for (const auto& [day, volume] : {std::pair{today - 86400, 500u}, {today, c.answered}}) {
      TKBar bar{};
      bar.Time = day;
      bar.Open = bar.High = bar.Low = bar.Close = 1005;
      bar.Volume = volume;
      answer.insert(answer.end(), reinterpret_cast<const uint8_t*>(&bar), reinterpret_cast<const uint8_t*>(&bar + 1));
    }
    const std::vector<uint8_t> stream = AnswerAndRead(days, newest, answer);
    ASSERT_EQ(stream.size(), 2 * sizeof(TKBar));
    TKBar last;
    std::memcpy(&last, stream.data() + sizeof(TKBar), sizeof last);
    EXPECT_EQ(last.Time, today);
    EXPECT_EQ(last.Volume, c.volume);
    EXPECT_EQ(last.Close, c.close);
    center_->Registrations().ReleaseAllCodes(TRegistrationsSide::Ref(reader_).id);
  }
}

TEST_F(RegistrationsSideTest, CompositeMinuteReadsAreLoggedInTheDebugFolder) {
  const uint32_t id = MakeCodeId(kMarket, 0);
  THistoryRequest minutes = Ticks();
  minutes.Period = hpMinutes;
  center_->RequestHistory(reader_, minutes, false, {rkBack, -1, 10});
  center_->ApplyTicks(Items({{id, 10, 0, 0, ftLast, 1000}, {id, 10, 0, 1, ftVolume, 5}}), {}, 0);
  int32_t first = 0;
  std::vector<uint8_t> stream;
  ASSERT_EQ(center_->ReadHistory(reader_, minutes, {rkBack, -1, 10}, first, stream), 0);
  ASSERT_EQ(stream.size(), sizeof(TIntradayMinute));

  std::ifstream in(folder_.Path() / "debug" / "acm.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Acm[价1/价/量1/量2/时间]:1000/1000/5/5/10:00:00");
  EXPECT_EQ(lines[1], "最后一条[价/量/时间]:1000/5/10:00:00");
}

}  // namespace
}  // namespace qerno::service

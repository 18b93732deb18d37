// The simulated 2.0 service's data answers, read through the data centre over loopback as
// the program reads them, at a fixed hour of a trading day: the market day's minute records
// and ticks end now, where the price record stands; each bar period holds bars of its own
// span, inside the instrument's sessions, and the day's bars meet the minute records; and a
// record keeps its number from one answer to the next.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "peers/site20.h"
#include "peers/site20_history.h"
#include "platform/clock.h"
#include "service20/data_center.h"
#include "service20/intraday_records.h"
#include "service20/sec1900_clock.h"
#include "support/wait_events.h"
#include "support/temp_folder.h"

namespace qerno::service {
namespace {

using namespace std::chrono_literals;

constexpr uint16_t kServiceMarket = peers::SimulatedSite20::kMarket;
// A futures instrument (09:00-11:30, 13:30-15:00) and a financial one (09:30-11:30,
// 13:00-15:00) of the simulated market.
constexpr uint16_t kFutures = 4;
constexpr uint16_t kFinancial = 36;
// A Wednesday afternoon: the day has a morning and part of an afternoon behind it, the week
// two days.
constexpr platform::LocalDateTime kAfternoon{2026, 12, 16, 13, 45, 20, 0, 0};

// A record of any period as the test reads it (the records on the wire are packed): the
// last price of a tick or minute record is its close.
struct Row {
  uint32_t time = 0;
  uint32_t volume = 0;
  int32_t open = 0, high = 0, low = 0, close = 0;
};

std::vector<Row> RowsIn(uint8_t period, const std::vector<uint8_t>& stream) {
  std::vector<Row> rows;
  auto each = [&]<typename Record>(Record record, auto toRow) {
    for (size_t at = 0; at + sizeof record <= stream.size(); at += sizeof record) {
      std::memcpy(&record, stream.data() + at, sizeof record);
      rows.push_back(toRow(record));
    }
  };
  if (period == hpTicks) {
    each(TIntradayTick{}, [](const TIntradayTick& t) { return Row{t.Time, t.Volume, t.Last, t.Last, t.Last, t.Last}; });
  } else if (period == hpMinutes) {
    each(TIntradayMinute{}, [](const TIntradayMinute& m) { return Row{m.Time, m.Volume, m.Last, m.Last, m.Last, m.Last}; });
  } else {
    each(TKBar{}, [](const TKBar& b) { return Row{b.Time, b.Volume, b.Open, b.High, b.Low, b.Close}; });
  }
  return rows;
}

// The day as the price record has it.
struct Board {
  int32_t open = 0, high = 0, low = 0, last = 0;
  uint32_t volume = 0;
};

class HistoryReplies : public IQDataSubscriber {
 public:
  void DataArrive(TRequesterId, const TQDataEvent& event) override {
    if (event.code == qeHistoryReply) ++replies;
  }
  int replies = 0;
};

class Site20HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetClockForTest(kAfternoon);
    site_.SetClock([] {
      return peers::DateTimeFromParts(kAfternoon.year, kAfternoon.month, kAfternoon.day, kAfternoon.hour,
                                      kAfternoon.minute, kAfternoon.second);
    });
    ASSERT_TRUE(site_.Start());
    ASSERT_TRUE(site_.WriteProgramFolder(folder_.Path(), "trader", "pw"));
    side_ = StartDataSide(folder_.Path());
    TGeneralComm& session = side_->center->Session();
    session.SetLoginWindowVisible(true);
    ASSERT_EQ(session.Connect("127.0.0.1", std::to_string(site_.LoginPort()), "qerno", "pw", "trader"), kOk);
    ASSERT_TRUE(Wait([&] { return session.State() == stReady; }));
    session.SetLoginWindowVisible(false);
    side_->prices->ResizeMarket(-1);
    side_->center->SetOnline(true, false);
    requester_ = side_->center->AddSubscriber(replies_);
    now_ = DateTimeToSec1900(platform::Now());
    today_ = Sec1900FloorDay(now_);
  }
  void TearDown() override {
    if (side_) StopDataSide(std::move(side_));
    site_.Stop();
    platform::SetClockForTest(std::function<platform::LocalDateTime()>());
  }

  // Waits while handling the data centre's notifications, as the GUI thread would.
  bool Wait(const std::function<bool()>& done) {
    return qerno::test::WaitUntil(
        [&] {
          side_->center->ProcessNotifications();
          return done();
        },
        15000);
  }
  // Registers the instrument; its price record comes with the registration's answer.
  Board PriceOf(uint16_t code) {
    EXPECT_TRUE(side_->center->Intraday().RegisterForHistory(requester_, MakeCodeId(kServiceMarket, code)));
    side_->center->Intraday().SendRegistration(requester_);
    std::optional<TPriceRecord> price;
    EXPECT_TRUE(Wait([&] {
      price = side_->prices->GetPrice(kServiceMarket, code);
      return price && price->Time != 0;
    }));
    if (!price) return {};
    return Board{price->Open, price->High, price->Low, price->Last, price->Volume};
  }
  // The records of a request as the data centre reads them back after the answer.
  std::vector<Row> Read(uint16_t code, uint8_t period, THistoryRange range) {
    THistoryRequest request{};
    request.Market = kServiceMarket;
    request.CodeIndex = code;
    request.Period = period;
    request.N = 1;
    const int before = replies_.replies;
    if (side_->center->RequestHistory(requester_, request, false, range) != 3) {
      EXPECT_TRUE(Wait([&] { return replies_.replies > before; })) << "no answer to period " << int{period};
    }
    int32_t first = -1;
    std::vector<uint8_t> stream;
    EXPECT_EQ(side_->center->ReadHistory(requester_, request, range, first, stream), 0) << "period " << int{period};
    return RowsIn(period, stream);
  }
  THistoryRange Today() const { return {rkDays, static_cast<int32_t>(today_), 0}; }
  // Whether the minute that starts at `time` is one the instrument trades in, by the
  // sessions of the program folder's "MarTimes.dat".
  bool SessionMinute(uint16_t code, uint32_t time) const {
    const auto item = side_->times->FindItem(kServiceMarket, code);
    if (!item) return false;
    const uint32_t minute = time % 86400 / 60;
    for (const TSessionTimes& session : item->Item().Sessions) {
      if (TMarTradeItem::IsUsed(session) && minute >= session.Start && minute < session.End) return true;
    }
    return false;
  }

  test::TempFolder folder_;
  peers::SimulatedSite20 site_;
  std::unique_ptr<TDataSide> side_;
  HistoryReplies replies_;
  TRequesterId requester_ = kNoRequester;
  uint32_t now_ = 0;
  uint32_t today_ = 0;
};

TEST_F(Site20HistoryTest, TheDaysMinutesAndTicksRunFromTheOpenToNowAndEndAtThePrice) {
  for (const uint16_t code : {kFutures, kFinancial}) {
    SCOPED_TRACE(code);
    const Board price = PriceOf(code);
    ASSERT_GT(price.volume, 0u);

    // One record a session minute, back to back from the first trade to the minute running.
    const auto minutes = (Read(code, hpMinutes, Today()));
    ASSERT_GT(minutes.size(), 60u);
    for (size_t i = 0; i < minutes.size(); ++i) {
      EXPECT_EQ(Sec1900FloorDay(minutes[i].time), today_);
      EXPECT_TRUE(SessionMinute(code, minutes[i].time)) << Sec1900ToText(minutes[i].time, true);
      if (i == 0) continue;
      // The next session minute: a minute on, or the afternoon's first after the break.
      uint32_t next = minutes[i - 1].time + 60;
      while (!SessionMinute(code, next) && next < minutes[i].time) next += 60;
      EXPECT_EQ(minutes[i].time, next) << "after " << Sec1900ToText(minutes[i - 1].time, true);
      EXPECT_GE(minutes[i].volume, minutes[i - 1].volume);
    }
    EXPECT_LE(minutes.back().time, now_);
    EXPECT_GT(minutes.back().time + 60, now_);
    EXPECT_EQ(minutes.back().close, price.last);
    EXPECT_EQ(minutes.back().volume, price.volume);

    // The day's ticks: the same day, ending at the price; each minute record is the day as
    // its last tick left it.
    const auto ticks = (Read(code, hpTicks, Today()));
    ASSERT_GT(ticks.size(), minutes.size());
    for (size_t i = 0; i < ticks.size(); ++i) {
      EXPECT_EQ(Sec1900FloorDay(ticks[i].time), today_);
      EXPECT_LE(ticks[i].time, now_);
      if (i > 0) {
        EXPECT_GE(ticks[i].time, ticks[i - 1].time);
      }
    }
    EXPECT_EQ(ticks.back().close, price.last);
    EXPECT_EQ(ticks.back().volume, price.volume);
    size_t t = 0;
    for (const Row& minute : minutes) {
      while (t + 1 < ticks.size() && ticks[t + 1].time < minute.time + 60) ++t;
      EXPECT_EQ(ticks[t].close, minute.close) << Sec1900ToText(minute.time, true);
      EXPECT_EQ(ticks[t].volume, minute.volume) << Sec1900ToText(minute.time, true);
    }
  }
}

TEST_F(Site20HistoryTest, EachBarPeriodHoldsBarsOfItsOwnSpanThatMeetTheDay) {
  const Board price = PriceOf(kFutures);
  const auto minutes = (Read(kFutures, hpMinutes, Today()));
  ASSERT_FALSE(minutes.empty());
  // The day's volume and last price at the end of a minute, from the minute records.
  auto atEnd = [&](uint32_t end) {
    const Row* found = nullptr;
    for (const Row& minute : minutes) {
      if (minute.time < end) found = &minute;
    }
    return found;
  };

  struct Case {
    uint8_t period;
    uint32_t span;
  };
  for (const Case c : {Case{hpMin1, 60}, Case{hpMin5, 300}}) {
    SCOPED_TRACE(int{c.period});
    const auto bars = (Read(kFutures, c.period, {rkBack, -1, 120}));
    ASSERT_EQ(bars.size(), 120u);
    size_t todays = 0;
    for (size_t i = 0; i < bars.size(); ++i) {
      const Row& bar = bars[i];
      // Every minute of the bar's span is a session minute; the bar ends by now.
      for (uint32_t minute = bar.time - c.span; minute < bar.time; minute += 60) {
        EXPECT_TRUE(SessionMinute(kFutures, minute)) << Sec1900ToText(bar.time, true);
      }
      EXPECT_LE(bar.time, now_);
      EXPECT_LE(bar.low, std::min(bar.open, bar.close));
      EXPECT_GE(bar.high, std::max(bar.open, bar.close));
      if (i > 0) {
        EXPECT_GT(bar.time, bars[i - 1].time);
      }
      if (i > 0 && Sec1900FloorDay(bars[i - 1].time) == Sec1900FloorDay(bar.time) &&
          SessionMinute(kFutures, bars[i - 1].time)) {
        EXPECT_EQ(bar.time - bars[i - 1].time, c.span) << Sec1900ToText(bar.time, true);
      }
      if (Sec1900FloorDay(bar.time) != today_) continue;
      // Today's bars are the day's trades of their span.
      ++todays;
      const Row* end = atEnd(bar.time);
      const Row* start = atEnd(bar.time - c.span);
      ASSERT_NE(end, nullptr);
      EXPECT_EQ(bar.close, end->close) << Sec1900ToText(bar.time, true);
      EXPECT_EQ(bar.volume, end->volume - (start != nullptr ? start->volume : 0)) << Sec1900ToText(bar.time, true);
    }
    EXPECT_GT(todays, 0u);
    // The last whole span before now.
    EXPECT_GT(bars.back().time + c.span, now_);
  }

  // Day bars: one a weekday, the last the day so far as the price record has it.
  const auto days = (Read(kFutures, hpDay, {rkBack, -1, -1}));
  ASSERT_GT(days.size(), 100u);
  for (size_t i = 0; i < days.size(); ++i) {
    EXPECT_EQ(days[i].time % 86400, 0u);
    if (i > 0) {
      EXPECT_GT(days[i].time, days[i - 1].time);
    }
  }
  const Row& day = days.back();
  EXPECT_EQ(day.time, today_);
  EXPECT_EQ(day.open, price.open);
  EXPECT_EQ(day.high, price.high);
  EXPECT_EQ(day.low, price.low);
  EXPECT_EQ(day.close, price.last);
  EXPECT_EQ(day.volume, price.volume);

  // Week bars: one a week, the last holding this week's days, today's as the price has it.
  const auto weeks = (Read(kFutures, hpWeek, {rkBack, -1, -1}));
  ASSERT_GT(weeks.size(), 10u);
  for (size_t i = 1; i < weeks.size(); ++i) {
    EXPECT_NE(Sec1900WeekStart(Sec1900ToDateTime(weeks[i].time)), Sec1900WeekStart(Sec1900ToDateTime(weeks[i - 1].time)));
  }
  const uint32_t monday = Sec1900WeekStart(Sec1900ToDateTime(now_));
  uint64_t weekVolume = 0;
  for (const Row& bar : days) {
    if (bar.time >= monday) weekVolume += bar.volume;
  }
  EXPECT_EQ(weeks.back().volume, weekVolume);
  EXPECT_EQ(weeks.back().close, price.last);
}

// The numbers a reply gives its records: the same record has the same number in every
// answer, a range of numbers gives those records, and "new" gives whole days.
TEST(Site20HistoryNumbers, ARecordKeepsItsNumberFromOneAnswerToTheNext) {
  peers::SiteMarket market(60);
  const double now = peers::DateTimeFromParts(2026, 12, 14, 13, 45, 20);
  auto ask = [&](uint8_t kind, const std::string& text) {
    peers::DataRequest20 request;
    request.kind = kind;
    request.market = kServiceMarket;
    request.codeIndex = kFutures;
    request.text = text;
    return peers::AnswerHistory(market, kServiceMarket, request, now);
  };
  for (const uint8_t kind : {uint8_t{hpMinutes}, uint8_t{hpMin1}, uint8_t{hpMin5}, uint8_t{hpDay}}) {
    SCOPED_TRACE(int{kind});
    const size_t size = kind == hpMinutes ? sizeof(TIntradayMinute) : sizeof(TKBar);
    const peers::DataReply20 newest = ask(kind, "reqkind=his,reqoffset=4294967195-4294967295,klinetimes=1");
    ASSERT_EQ(newest.data.size(), 100 * size);
    // Records 10..19 of that answer, asked for by their numbers.
    const int64_t from = int64_t{newest.value} + 10;
    const peers::DataReply20 part =
        ask(kind, "reqkind=his,reqoffset=" + std::to_string(from) + "-" + std::to_string(from + 10) + ",klinetimes=1");
    EXPECT_EQ(part.value, from);
    EXPECT_EQ(part.data, std::vector<uint8_t>(newest.data.begin() + 10 * static_cast<long>(size),
                                              newest.data.begin() + 20 * static_cast<long>(size)));
    // Every record there is.
    const peers::DataReply20 all = ask(kind, "reqkind=his,reqoffset=4294967295-4294967295,klinetimes=1");
    ASSERT_GE(all.data.size(), newest.data.size());
    EXPECT_TRUE(std::equal(newest.data.begin(), newest.data.end(), all.data.end() - static_cast<long>(newest.data.size())));
  }
  // The market day and the weekday before it (a Friday: the weekend has no records).
  const peers::DataReply20 days = ask(hpMinutes, "reqkind=new,reqoffset=1-4294967295,klinetimes=1");
  const auto records = RowsIn(hpMinutes, days.data);
  ASSERT_FALSE(records.empty());
  const uint32_t today = DateTimeToSec1900(now) - DateTimeToSec1900(now) % 86400;
  EXPECT_EQ(Sec1900FloorDay(records.front().time), today - 3 * 86400);
  EXPECT_EQ(Sec1900FloorDay(records.back().time), today);
  // Between two times.
  const peers::DataReply20 span = ask(hpMin1, "reqkind=period,reqoffset=" + std::to_string(today + 9 * 3600) + "-" +
                                                  std::to_string(today + 10 * 3600) + ",klinetimes=1");
  const auto bars = RowsIn(hpMin1, span.data);
  ASSERT_EQ(bars.size(), 60u);
  EXPECT_EQ(bars.front().time, today + 9 * 3600 + 60);
  EXPECT_EQ(bars.back().time, today + 10 * 3600);
}

// At each hour of a trading week the minute records and ticks of a request for the market
// day are that one day (the last session whole while the market is closed) and end where
// the quote stands.
TEST(Site20HistoryHours, TheMarketDayEndsAtTheQuoteAtEveryHour) {
  struct Hour {
    const char* name;
    int day, hour, minute;
    int marketDay;  // the day of December the records belong to
  };
  for (const Hour& h : {Hour{"morning", 14, 9, 4, 14}, Hour{"noon break", 14, 12, 0, 14}, Hour{"afternoon", 14, 13, 45, 14},
                        Hour{"night", 14, 21, 0, 14}, Hour{"before the open", 15, 8, 30, 14}, Hour{"saturday", 19, 10, 30, 18}}) {
    SCOPED_TRACE(h.name);
    peers::SiteMarket market(60);
    const double now = peers::DateTimeFromParts(2026, 12, h.day, h.hour, h.minute, 30);
    const uint32_t nowSeconds = DateTimeToSec1900(now);
    const uint32_t day = DateTimeToSec1900(peers::DateTimeFromParts(2026, 12, h.marketDay, 0, 0, 0));
    const peers::LiveQuote quote = market.Quote(kFutures, now);
    auto ask = [&](uint8_t kind) {
      peers::DataRequest20 request;
      request.kind = kind;
      request.market = kServiceMarket;
      request.codeIndex = kFutures;
      request.text = "reqkind=new,reqoffset=0-4294967295,klinetimes=1";
      return RowsIn(kind, peers::AnswerHistory(market, kServiceMarket, request, now).data);
    };
    for (const uint8_t kind : {uint8_t{hpMinutes}, uint8_t{hpTicks}}) {
      SCOPED_TRACE(int{kind});
      const auto rows = ask(kind);
      ASSERT_FALSE(rows.empty());
      for (const Row& row : rows) {
        EXPECT_EQ(Sec1900FloorDay(row.time), day) << Sec1900ToText(row.time, true);
        EXPECT_LE(row.time, nowSeconds);
      }
      EXPECT_EQ(rows.back().close, quote.Last);
      EXPECT_EQ(rows.back().volume, static_cast<uint32_t>(quote.Volume));
    }
  }
}

// At night the service's ticks are those of the trading day the night opened, from its
// auction on, its totals counted from 0: the average each tick carries (its settlement
// difference) is that of its own trading day, among the prices traded, and the one the
// minute records of the same minute carry.
TEST(Site20HistoryHours, EachTicksAverageAtNightIsOfItsOwnTradingDay) {
  constexpr uint16_t kNightCode = 1;  // aluminium: trades at night until 01:00
  struct Hour {
    const char* name;
    int day, hour, minute;
  };
  for (const Hour& h : {Hour{"evening", 16, 21, 30}, Hour{"after midnight", 17, 0, 30}, Hour{"friday night", 18, 22, 10}}) {
    SCOPED_TRACE(h.name);
    peers::SiteMarket market(60);
    const double now = peers::DateTimeFromParts(2026, 12, h.day, h.hour, h.minute, 30);
    market.Quote(kNightCode, now);
    auto ask = [&](uint8_t kind) {
      peers::DataRequest20 request;
      request.kind = kind;
      request.market = kServiceMarket;
      request.codeIndex = kNightCode;
      request.text = "reqkind=new,reqoffset=0-4294967295,klinetimes=1";
      return peers::AnswerHistory(market, kServiceMarket, request, now).data;
    };
    std::vector<TIntradayTick> ticks(ask(hpTicks).size() / sizeof(TIntradayTick));
    std::memcpy(ticks.data(), ask(hpTicks).data(), ticks.size() * sizeof(TIntradayTick));
    ASSERT_GT(ticks.size(), 100u);
    int32_t low = INT32_MAX, high = 0;
    for (const TIntradayTick& t : ticks) {
      const int32_t price = t.Last;  // the records are packed
      low = std::min(low, price);
      high = std::max(high, price);
    }
    // The first tick is the night's auction, on the evening before the trading day.
    const uint32_t firstTime = ticks.front().Time;
    EXPECT_EQ(Sec1900MinuteOfDay(firstTime), 20u * 60 + 59) << Sec1900ToText(firstTime, true);
    std::map<uint32_t, int64_t> nightAverage;  // by minute, of the night's last tick in it
    for (size_t i = 0; i < ticks.size(); ++i) {
      const TIntradayTick& t = ticks[i];
      const int64_t average = int64_t{t.Last} + t.SettlementLessLast;
      EXPECT_GE(average, low) << Sec1900ToText(t.Time, true);
      EXPECT_LE(average, high) << Sec1900ToText(t.Time, true);
      if (i > 0) {
        EXPECT_GE(uint32_t{t.Volume}, uint32_t{ticks[i - 1].Volume}) << Sec1900ToText(t.Time, true);
      }
      nightAverage[Sec1900FloorMinute(t.Time)] = average;
    }
    ASSERT_FALSE(nightAverage.empty()) << "no night";
    const std::vector<uint8_t> bytes = ask(hpMinutes);
    size_t compared = 0;
    for (size_t at = 0; at + sizeof(TIntradayMinute) <= bytes.size(); at += sizeof(TIntradayMinute)) {
      TIntradayMinute m;
      std::memcpy(&m, bytes.data() + at, sizeof m);
      const auto tick = nightAverage.find(m.Time);
      if (tick == nightAverage.end()) continue;
      EXPECT_EQ(int64_t{m.Last} + m.SettlementLessLast, tick->second) << Sec1900ToText(m.Time, true);
      ++compared;
    }
    EXPECT_GT(compared, 10u);
  }
}

}  // namespace
}  // namespace qerno::service

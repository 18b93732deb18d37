#include "charts/intraday_lines.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "chart_fixture.h"
#include "charts/hint_panel.h"
#include "charts/ui/chart_paint.h"
#include "charts/ui/easy_graph_view.h"
#include "platform/clock.h"
#include "platform/date_time.h"
#include "quotechannel/store/cell_format.h"
#include "quotechannel/store/live_bars.h"
#include "quotechannel/store/trading_day.h"
#include "quotechannel/store/volume_day.h"
#include "support/market_clock_for_test.h"
#include "support/wait_events.h"

namespace qerno::test {}
namespace qerno::charts::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

class IntradayLinesTest : public ChartFixture {
 protected:
  void SetUp() override {
    ChartFixture::SetUp();
    // A Wednesday morning: the intraday rules of a trading day.
    qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2024, 6, 12, 10, 0, 0, 0, 0});
    savedMinute_ = ch::CurrentTradeMinute;
    ch::IntradayMinutes.fill(ch::TTickRecord{});
    DisplayDate = 0;
    MaxEndTime = false;
    chart_.CodeIndex = kCode;
    chart_.MainPic = 1;
    chart_.LoadIndicatorSet("");
  }
  void TearDown() override {
    ch::CurrentTradeMinute = savedMinute_;
    ch::IntradayMinutes.fill(ch::TTickRecord{});
    platform::SetClockForTest(std::function<platform::LocalDateTime()>());
    DisplayDate = 0;
    ChartFixture::TearDown();
  }
  // Minutes 240..`to` (trading minutes) of a day around 68,000, as a stream.
  static std::string Minutes(int to, int skipFrom = -1, int skipTo = -1) {
    std::string out;
    int64_t volume = 0;
    for (int m = 240; m <= to; ++m) {
      if (m > 390 && m < 510) continue;  // midday break
      if (m >= skipFrom && m <= skipTo) continue;
      volume += 50 + (m * 37) % 300;
      ch::TTickRecord r{};
      r.AxisMinute = static_cast<uint16_t>(m);
      r.TickVolume = static_cast<int32_t>(volume);
      r.TickOI = 150000 + (m * 13) % 2000;
      const int axis = m >= 510 ? m - 120 : m;
      r.TickLast = 68000 + static_cast<int32_t>(220 * std::sin(axis / 23.0) + 90 * std::sin(axis / 7.0) + (axis - 240) * 1.2);
      r.SettleOffset = static_cast<int16_t>(-40 + 60 * std::sin(m / 60.0));
      r.BidOffset = 10;
      r.AskOffset = 10;
      out.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    return out;
  }
  uint16_t savedMinute_ = 0;
  TEasyGraph chart_;
};

TEST_F(IntradayLinesTest, AxisEndsAnHourAheadInAxisMinutes) {
  ch::QuoteTable[kCode].Volume = 100;
  struct Case {
    int now;
    int axisEnd;
  } cases[] = {
      {300, 360},               // 10:00: (300 + 60) div 10 x 10
      {580, 600 - 120},         // 14:40 after the break: the close, in axis minutes
      {520, 580 - 120},         // 13:40: 14:40 on the axis, not the close
      {200, 600 - 120},         // not open yet: the whole day
  };
  for (const Case& c : cases) {
    ch::CurrentTradeMinute = static_cast<uint16_t>(c.now);
    SetAxisRange(chart_);
    EXPECT_EQ(chart_.AxisStart, 240) << c.now;
    EXPECT_EQ(chart_.AxisEnd, c.axisEnd) << c.now;
  }
}

TEST_F(IntradayLinesTest, AWeekendShowsTheLastTradingDay) {
  struct Case {
    platform::LocalDateTime now;
    int32_t displayDate;
  } cases[] = {
      {{2024, 6, 8, 10, 0, 0, 0, 0}, 20240607},  // Saturday
      {{2024, 6, 9, 21, 0, 0, 0, 0}, 20240607},  // Sunday
      {{2024, 6, 8, 3, 0, 0, 0, 0}, 0},          // Saturday 03:00 is Friday's night session
      {{2024, 6, 10, 10, 0, 0, 0, 0}, 0},        // Monday
  };
  ch::QuoteTable[kCode].Volume = 100;
  ch::CurrentTradeMinute = 300;
  for (const Case& c : cases) {
    qerno::test::SetExchangeClockForTest(c.now);
    DisplayDate = 0;
    SetAxisRange(chart_);
    EXPECT_EQ(DisplayDate, c.displayDate) << c.now.day << " " << c.now.hour;
  }
}

TEST_F(IntradayLinesTest, GapsRepeatTheMinuteBeforeUpToNow) {
  ch::CurrentTradeMinute = 300;
  ch::QuoteTable[kCode].Volume = 1;  // below the stream: the quote is not newer
  ch::QuoteTable[kCode].PrevSettle = 68000;
  LoadIntradayFromStream(chart_, Minutes(295, 250, 252));
  for (int m : {250, 251, 252}) {
    EXPECT_EQ(int{ch::IntradayMinutes[m].TickLast}, int{ch::IntradayMinutes[249].TickLast}) << m;
    EXPECT_EQ(int{ch::IntradayMinutes[m].AxisMinute}, m);
  }
  // The live quote takes the last minute; its spreads saturate in their 16 bits.
  ch::QuoteTable[kCode].Volume = 1'000'000;
  ch::QuoteTable[kCode].Last = 100'000;
  ch::QuoteTable[kCode].BidPrice1 = 10'000;
  ch::QuoteTable[kCode].AskPrice1 = 100'005;
  LoadIntradayFromStream(chart_, Minutes(295));
  EXPECT_EQ(int{ch::IntradayMinutes[300].BidOffset}, 32767);
  EXPECT_EQ(int{ch::IntradayMinutes[300].AskOffset}, 5);
  // After now nothing is made up.
  EXPECT_EQ(int{ch::IntradayMinutes[310].TickVolume}, 0);
  // The price line starts at the left edge and runs to now, the last minute repeated.
  const TPoints& price = chart_.Series.GetItem(0);
  ASSERT_GT(price.Count(), 2);
  EXPECT_EQ(price.Points()[0].X, 0);
  EXPECT_EQ(price.Points().back().X, 300);
}

// A night instrument's trading day is drawn up to the minute it has reached, never to the
// clock's time of day: over the weekend and on Monday's morning before the open, Friday's
// night opened Monday's day, whose day session has not traded, so the line ends where the
// night closed (no flat line into the day session up to the clock's 10:00); in the night
// and in the day session it runs to the minute running.
TEST_F(IntradayLinesTest, ANightInstrumentsDayIsDrawnUpToTheMinuteItReached) {
  ch::ResetServerClock();
  // 09:00-15:00, then the night 21:00-01:00 that opens the next weekday.
  ch::CodeTable[kCode].BreakStartMinute = 600;
  ch::CodeTable[kCode].BreakEndMinute = 960;
  ch::CodeTable[kCode].CloseMinute = 1200;
  ASSERT_TRUE(ch::HasNightSession(kCode));
  const int join = ch::TradeMinuteToAxis(kCode, 1200);  // the night's close, the day's open
  ASSERT_EQ(join, ch::TradeMinuteToAxis(kCode, 240));
  // Friday's night, 21:00 to `to`, and Monday's morning from 09:00 to `morning`.
  const auto records = [](int to, int morning) {
    std::string out;
    int32_t volume = 0;
    const auto add = [&](int minute) {
      volume += 7;
      ch::TTickRecord r{};
      r.AxisMinute = static_cast<uint16_t>(minute);
      r.TickVolume = volume;
      r.TickOI = 150000;
      r.TickLast = 71670 + minute % 5 * 10;
      out.append(reinterpret_cast<const char*>(&r), sizeof r);
    };
    for (int m = 960; m <= to; ++m) add(m);
    for (int m = 240; m <= morning; ++m) add(m);
    return out;
  };
  struct Case {
    const char* what;
    platform::LocalDateTime now;
    int tradeMinute;     // the program's minute
    std::string stream;  // what the site holds of the day then
    int lastAxis;        // the last minute drawn
  } const cases[] = {
      {"Saturday 10:00", {2024, 6, 8, 10, 0, 0, 0, 0}, 300, records(1199, -1), join},
      {"Sunday 22:00", {2024, 6, 9, 22, 0, 0, 0, 0}, 1020, records(1199, -1), join},
      {"Monday 08:30, before the open", {2024, 6, 10, 8, 30, 0, 0, 0}, 210, records(1199, -1), join},
      {"Friday 23:00, in the night", {2024, 6, 7, 23, 0, 0, 0, 0}, 1080, records(1079, -1), ch::TradeMinuteToAxis(kCode, 1080)},
      {"Monday 10:00, in the day session", {2024, 6, 10, 10, 0, 0, 0, 0}, 300, records(1199, 299), ch::TradeMinuteToAxis(kCode, 300)},
  };
  ch::QuoteTable[kCode].PrevSettle = 71600;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qerno::test::SetExchangeClockForTest(c.now);
    ch::CurrentTradeMinute = static_cast<uint16_t>(c.tradeMinute);
    ch::QuoteTable[kCode].Volume = 1;  // below the records: the quote adds no minute
    LoadIntradayFromStream(chart_, c.stream);
    const TPoints& price = chart_.Series.GetItem(0);
    ASSERT_FALSE(price.Points().empty());
    EXPECT_EQ(price.Points().back().X, c.lastAxis);
    for (int m = c.lastAxis + 1; m < ch::kIntradayMinuteCount; ++m) {
      ASSERT_EQ(int{ch::IntradayMinutes[static_cast<size_t>(m)].TickVolume}, 0) << "a minute made up at axis " << m;
    }
    // A calculation of the lines again (a repaint) makes none up either.
    CalcIntradayLines(chart_);
    EXPECT_EQ(price.Points().back().X, c.lastAxis);
    // The line starts left of the axis, at the day's first price: its first minute opens it.
    EXPECT_EQ(price.Points().front().X, 0);
  }
  // A day no night opened (the first after a holiday) starts its line at the morning's
  // open: no flat line across a night that did not trade.
  qerno::test::SetExchangeClockForTest({2024, 6, 10, 10, 0, 0, 0, 0});
  ch::CurrentTradeMinute = 300;
  LoadIntradayFromStream(chart_, records(959, 299));
  const TPoints& price = chart_.Series.GetItem(0);
  ASSERT_FALSE(price.Points().empty());
  EXPECT_EQ(price.Points().front().X, join);
  EXPECT_EQ(price.Points().back().X, ch::TradeMinuteToAxis(kCode, 300));
}

// A night's auction may be heard a moment before the program's clock turns 20:59 (the site's
// clock a little ahead of the one the program runs on): the item opens Thursday's day, whose
// table holds the auction's minute alone. 走势 draws that minute and nothing past it, never
// the auction's price carried across the whole day as though Wednesday's had been reached.
TEST_F(IntradayLinesTest, TheNightsAuctionHeardBeforeTheClockTurnsIsDrawnAlone) {
  ch::ResetServerClock();
  ch::ResetQuoteVolumeDays();
  ch::CodeTable[kCode].BreakStartMinute = 600;
  ch::CodeTable[kCode].BreakEndMinute = 960;
  ch::CodeTable[kCode].CloseMinute = 1200;
  ASSERT_TRUE(ch::HasNightSession(kCode));
  const int start = ch::TradeMinuteToAxis(kCode, 960);
  const int32_t savedDay = ch::IntradayDay;
  // Wednesday 20:58:59 on the program's clock; the auction's item (minute 20:59) came, and
  // named Thursday the day of the quote's total.
  qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2024, 6, 12, 20, 58, 59, 600, 0});
  ch::CurrentTradeMinute = ch::TradeMinuteOfClock(20, 59);
  ch::SetQuoteVolumeDay(kCode, 20240613);
  ch::IntradayDay = 20240613;
  ch::TQuoteRecord& q = ch::QuoteTable[kCode];
  q.PrevSettle = 19110;
  q.Open = q.High = q.Low = q.Last = 19135;
  q.Volume = 3;
  ch::TTickRecord auction{};
  auction.TickVolume = 3;
  auction.TickOI = 50131;
  auction.TickLast = 19135;
  // As the live items leave the table, and as the site's minute records load it.
  ch::IntradayMinutes.fill(ch::TTickRecord{});
  auction.AxisMinute = static_cast<uint16_t>(start);
  ch::IntradayMinutes[static_cast<size_t>(start)] = auction;
  auction.AxisMinute = 960;
  const std::string stream(reinterpret_cast<const char*>(&auction), sizeof auction);
  for (const bool loaded : {false, true}) {
    SCOPED_TRACE(loaded ? "loaded" : "live");
    if (loaded) {
      LoadIntradayFromStream(chart_, stream);
    } else {
      CalcIntradayLines(chart_);
    }
    const TPoints& price = chart_.Series.GetItem(0);
    ASSERT_FALSE(price.Points().empty());
    EXPECT_EQ(price.Points().back().X, start);
    for (int m = start + 1; m < ch::kIntradayMinuteCount; ++m) {
      ASSERT_EQ(int{ch::IntradayMinutes[static_cast<size_t>(m)].TickVolume}, 0) << "a minute made up at axis " << m;
    }
  }
  ch::IntradayDay = savedDay;
  ch::ResetQuoteVolumeDays();
}

// The day as loaded meets the live quote at now, its average as well as its price, and an
// average the quote cannot give is not drawn: a quote without one (settlement 0) leaves a
// distance from a price of five digits that wraps in its 16 bits, 65,536 for 68,000.
TEST_F(IntradayLinesTest, TheLastMinuteMeetsTheQuoteAverageIncluded) {
  ch::CurrentTradeMinute = 300;
  const std::string day = Minutes(300);
  ch::TTickRecord now{};
  std::memcpy(&now, day.data() + day.size() - sizeof now, sizeof now);
  ASSERT_EQ(int{now.AxisMinute}, 300);
  // The quote traded on after the site wrote the day: more lots, a new price, a new average.
  ch::TQuoteRecord& q = ch::QuoteTable[kCode];
  q.PrevSettle = 68000;
  q.High = 69000;
  q.Low = 67000;
  q.Volume = now.TickVolume + 40;
  q.Last = now.TickLast + 30;
  q.Settle = now.TickLast + now.SettleOffset + 2;
  q.BidPrice1 = q.Last - 1;
  q.AskPrice1 = q.Last + 1;
  LoadIntradayFromStream(chart_, day);
  const TPoints& price = chart_.Series.GetItem(0);
  const TPoints& average = chart_.Series.GetItem(1);
  ASSERT_FALSE(price.Points().empty());
  ASSERT_FALSE(average.Points().empty());
  EXPECT_EQ(price.Points().back().X, 300);
  EXPECT_EQ(price.Points().back().Value, int32_t{q.Last});
  EXPECT_EQ(average.Points().back().X, 300);
  EXPECT_EQ(average.Points().back().Value, int32_t{q.Settle});

  q.Settle = 0;
  ch::BuildTickFromQuote(kCode, ch::IntradayMinutes[300]);
  CalcIntradayLines(chart_);
  ASSERT_FALSE(average.Points().empty());
  EXPECT_LT(average.Points().back().X, 300);
  for (const TChartPoint& point : average.Points()) {
    EXPECT_GE(point.Value, int32_t{q.Low}) << point.X;
    EXPECT_LT(point.Value, int32_t{q.High}) << point.X;
  }
}

TEST_F(IntradayLinesTest, PriceRangeAroundTheReferenceWithoutTouchingTheQuote) {
  struct Case {
    int32_t prevSettle, open, low, high;
    TMDFloat reference, halfRange;
    uint8_t kind;
  } cases[] = {
      {12000, 12000, 11900, 12050, 12000, 102, 5},
      {0, 0, 2950, 3050, 3000, 52, 5},         // no reference yet: the middle of the day
      {-200, -210, -260, -150, -200, 62, 210},  // a spread quoted below zero
  };
  ch::CurrentTradeMinute = 600;
  for (const Case& c : cases) {
    ch::TQuoteRecord& q = ch::QuoteTable[kCode];
    q = {};
    q.PrevSettle = c.prevSettle;
    q.Open = c.open;
    ch::CodeTable[kCode].Kind = c.kind;
    ch::IntradayMinutes.fill(ch::TTickRecord{});
    for (int m = 240; m <= 250; ++m) {
      ch::IntradayMinutes[m] = ch::TTickRecord{static_cast<uint16_t>(m), 10 * m, 5, m == 240 ? c.low : c.high, 0, 0, 0};
    }
    CalcIntradayLines(chart_);
    EXPECT_EQ(chart_.ReferenceValue, c.reference) << c.prevSettle;
    EXPECT_EQ(chart_.HalfRange, c.halfRange) << c.prevSettle;
    EXPECT_EQ(int{q.PrevSettle}, c.prevSettle);  // the shared record is left alone
    EXPECT_EQ(int{q.Open}, c.open);
  }
}

TEST_F(IntradayLinesTest, VolumeAndOpenInterestViewsHaveHeight) {
  ch::CurrentTradeMinute = 600;
  for (int m = 240; m <= 250; ++m) ch::IntradayMinutes[m] = ch::TTickRecord{static_cast<uint16_t>(m), 10 * m, 5000, 3000, 0, 0, 0};
  chart_.SetDispType(kDispIntradayOpenInterest);
  CalcIntradayLines(chart_);
  EXPECT_LT(chart_.ViewRect.YMin, chart_.ViewRect.YMax);
  chart_.SetDispType(kDispIntradayVolume);
  CalcIntradayLines(chart_);
  EXPECT_LT(chart_.ViewRect.YMin, chart_.ViewRect.YMax);
  ASSERT_GE(chart_.Series.Count(), 2);  // volume charts always have two lines
  EXPECT_EQ(chart_.Series.GetItem(0).DrawStyle(), 2);
  EXPECT_EQ(chart_.Series.GetItem(1).Count(), 0);  // constant open interest: no scaled line
}

// The quote's total bounds today's minutes only while it counts their day: once a night
// started the next trading day's count, a table still of the finished day keeps its
// volumes, however far above the new total they lie.
TEST_F(IntradayLinesTest, AQuoteOfTheNextTradingDayLeavesTheFinishedDaysVolumes) {
  const int32_t savedDay = ch::IntradayDay;
  ch::CurrentTradeMinute = 600;
  for (int m = 240; m <= 250; ++m) ch::IntradayMinutes[m] = ch::TTickRecord{static_cast<uint16_t>(m), 10 * m, 5000, 3000, 0, 0, 0};
  ch::IntradayDay = 20240612;
  ch::QuoteTable[kCode].Volume = 60;
  chart_.SetDispType(kDispIntradayVolume);
  struct Case {
    int32_t quoteDay;
    int points;
  } const cases[] = {{20240613, 11}, {20240612, 0}, {0, 0}};
  for (const Case& c : cases) {
    ch::SetQuoteVolumeDay(kCode, c.quoteDay);
    CalcIntradayLines(chart_);
    EXPECT_EQ(chart_.Series.GetItem(0).Count(), c.points) << c.quoteDay;
  }
  ch::ResetQuoteVolumeDays();
  ch::IntradayDay = savedDay;
}

TEST_F(IntradayLinesTest, ComparisonChartsDrawTheirOwnInstrumentsMinutes) {
  ch::CurrentTradeMinute = 330;
  ch::QuoteTable[kCode].Volume = 1'000'000;
  ch::QuoteTable[kCode].High = 70000;
  auto records = ch::RecordsFromBytes<ch::TTickRecord>(Minutes(330));
  ch::TIntradayMinutes focus{};
  for (const ch::TTickRecord& r : records) focus[r.AxisMinute] = r;
  ch::IntradayMinutes = focus;
  for (ch::TTickRecord& r : records) r.TickLast -= 1500;  // the third instrument trades lower
  for (const ch::TTickRecord& r : records) ch::ComparisonMinutes[2][r.AxisMinute] = r;

  ASSERT_TRUE(CalcComparisonIntradayLines(chart_, 3));
  const TPoints& price = chart_.Series.GetItem(0);
  ASSERT_GT(price.Count(), 80);
  for (const TChartPoint& pt : price.Points()) {
    if (pt.X == 0) continue;  // the line's start at the left edge
    const int64_t last = ch::ComparisonMinutes[2][static_cast<size_t>(pt.X)].TickLast;  // packed
    EXPECT_EQ(pt.Value, last) << pt.X;
  }
  EXPECT_LT(chart_.ViewRect.YMax, 68000);  // its own range, not the focus instrument's
  // The instrument in focus is not touched.
  EXPECT_EQ(std::memcmp(ch::IntradayMinutes.data(), focus.data(), sizeof focus), 0);
  // Instruments outside 1..10 are refused and leave the lines as they were.
  const int before = price.Count();
  for (int instrument : {0, -1, 11, INT32_MIN}) {
    EXPECT_FALSE(CalcComparisonIntradayLines(chart_, instrument)) << instrument;
    EXPECT_EQ(chart_.Series.GetItem(0).Count(), before);
  }
  ch::ComparisonMinutes[2].fill(ch::TTickRecord{});
}

TEST_F(IntradayLinesTest, AxisStaysWithinTheDaysMinutesForAnyTradingHours) {
  // Trading hours from a hostile code table: the axis and every point stay in 0..1439,
  // for the focus instrument and for a comparison one.
  struct Case {
    uint16_t open, breakStart, breakEnd, close;
  } cases[] = {
      {240, 390, 510, 5000},
      {3000, 3100, 3200, 4000},
      {240, 600, 300, 65535},
      {0, 0, 0, 0},
  };
  ch::CurrentTradeMinute = 1439;
  ch::QuoteTable[kCode].Volume = 1'000'000;
  for (const Case& c : cases) {
    auto& e = ch::CodeTable[kCode];
    e.OpenMinute = c.open;
    e.BreakStartMinute = c.breakStart;
    e.BreakEndMinute = c.breakEnd;
    e.CloseMinute = c.close;
    for (int m = 0; m < ch::kIntradayMinuteCount; ++m) {
      ch::TTickRecord r{static_cast<uint16_t>(m), 10 * (m + 1), 500, 68000, 0, 1, 1};
      ch::IntradayMinutes[static_cast<size_t>(m)] = r;
      ch::ComparisonMinutes[9][static_cast<size_t>(m)] = r;
    }
    for (bool comparison : {false, true}) {
      SCOPED_TRACE(std::to_string(c.close) + (comparison ? " comparison" : ""));
      if (comparison) {
        ASSERT_TRUE(CalcComparisonIntradayLines(chart_, 10));
      } else {
        CalcIntradayLines(chart_);
      }
      EXPECT_GE(chart_.AxisStart, 0);
      EXPECT_LE(chart_.AxisStart, chart_.AxisEnd);
      EXPECT_LE(chart_.AxisEnd, ch::kIntradayMinuteCount - 1);
      for (const TChartPoint& pt : chart_.Series.GetItem(0).Points()) {
        EXPECT_GE(pt.X, 0);
        EXPECT_LE(pt.X, ch::kIntradayMinuteCount - 1);
      }
    }
  }
  ch::ComparisonMinutes[9].fill(ch::TTickRecord{});
}

TEST_F(IntradayLinesTest, TickStreams) {
  ch::TMinuteRecord r{};
  r.TickTime = 1'485'000'000;
  r.TotalVolume = 100;
  r.TickOpenInterest = 5000;
  r.TickPrice = 3000;
  std::string one(reinterpret_cast<const char*>(&r), sizeof r);
  chart_.SetDispType(kDispTicks);
  LoadTicksFromStream(chart_, one.substr(0, 21));
  EXPECT_EQ(chart_.Series.UpdateLock(), 0);
  EXPECT_EQ(chart_.Series.GetItem(0).Count(), 0);
  LoadTicksFromStream(chart_, one);
  EXPECT_LT(chart_.ViewRect.XMin, chart_.ViewRect.XMax);
  EXPECT_EQ(chart_.Series.GetItem(0).Points()[0].X, int{r.TickTime});  // no point at time 0
  // Volume display: the scaled open interest waits for a span.
  chart_.SetDispType(kDispIntradayVolume);
  std::string two = one;
  r.TickTime += 2;
  r.TotalVolume = 130;
  two.append(reinterpret_cast<const char*>(&r), sizeof r);
  LoadTicksFromStream(chart_, two);
  EXPECT_EQ(chart_.Series.GetItem(1).Count(), 0);
  EXPECT_EQ(chart_.Series.GetItem(0).Points().back().Value, 30);
  // Drawn as vertical lines of their own values: X are time keys, not minutes.
  QImage frame;
  RenderChart(chart_, frame, 400, 200);
  EXPECT_EQ(frame.width(), 400);
}

TEST_F(IntradayLinesTest, TickTimesBelowZeroAreNoTimes) {
  std::string ticks;
  for (const int32_t time : {INT32_MIN, 1'485'000'000, -1, 1'485'000'002}) {
    ch::TMinuteRecord r{};
    r.TickTime = time;
    r.TotalVolume = 100 + (time & 0xFF);
    r.TickOpenInterest = 5000;
    r.TickPrice = 3000;
    ticks.append(reinterpret_cast<const char*>(&r), sizeof r);
  }
  for (const int disp : {kDispTicks, kDispIntradayVolume, kDispIntradayOpenInterest}) {
    SCOPED_TRACE(disp);
    chart_.SetDispType(disp);
    LoadTicksFromStream(chart_, ticks);
    EXPECT_EQ(chart_.ViewRect.XMin, 1'485'000'000);
    for (const TChartPoint& pt : chart_.Series.GetItem(0).Points()) EXPECT_GE(pt.X, 0);
    QImage frame;
    RenderChart(chart_, frame, 400, 200);
  }
  // A point at the smallest X drawn as volume: no minute before it, and no overflow.
  chart_.SetDispType(kDispIntradayVolume);
  LoadTicksFromStream(chart_, ticks);
  ASSERT_EQ(chart_.Series.GetItem(0).DrawStyle(), 2);
  chart_.Series.GetItem(0).Clear();
  chart_.Series.GetItem(0).AddPoint(INT32_MIN, 10);
  chart_.ViewRect = {static_cast<TMDFloat>(INT32_MIN) - 10, static_cast<TMDFloat>(INT32_MIN) + 10, 0, 20};
  chart_.NeedsRender = 1;
  QImage frame;
  RenderChart(chart_, frame, 400, 200);
  EXPECT_EQ(frame.width(), 400);
}

TEST_F(IntradayLinesTest, TradeTrendShowsTheLastRecordsByPosition) {
  std::string stream;
  for (int k = 0; k < 300; ++k) {
    ch::TTickRecord r{static_cast<uint16_t>(240 + k / 10), 100 + 3 * k, 500, 3000 + k % 9, 0, 4, 6};
    stream.append(reinterpret_cast<const char*>(&r), sizeof r);
  }
  ch::QuoteTable[kCode] = {};
  ch::QuoteTable[kCode].PrevSettle = 2990;
  struct Case {
    int kind;
    TMDFloat firstPrice;  // of the first record in the window (position 111)
    TMDFloat high;        // of the day's records
  } cases[] = {{0, 3000 + 110 % 9, 3008}, {1, 3000 + 110 % 9 - 4, 3004}, {2, 3000 + 110 % 9 + 6, 3014}};
  for (const Case& c : cases) {
    TickPriceKind = c.kind;
    LoadSessionMinutesFromStream(chart_, stream);
    EXPECT_EQ(chart_.ViewRect.XMax, 310);
    EXPECT_EQ(chart_.ViewRect.XMin, 110);
    const auto pts = chart_.Series.GetItem(0).Points();
    ASSERT_GT(pts.size(), 2u);
    EXPECT_EQ(pts[1].X, 111);
    EXPECT_EQ(pts[1].Value, c.firstPrice) << c.kind;
    // The scale's middle, its 0.00 %, is the previous settlement, as on the intraday chart;
    // the view reaches the day's prices around it.
    EXPECT_EQ(chart_.ReferenceValue, 2990) << c.kind;
    EXPECT_GE(chart_.ViewRect.YMax, c.high) << c.kind;
    EXPECT_LE(chart_.ViewRect.YMin, 2990 - (c.high - 2990)) << c.kind;
    EXPECT_EQ(pts.back().X, 300);
    // The day's records are in: live trades of the instrument may join them now.
    EXPECT_TRUE(ch::MinuteStreamReady);
    ch::MinuteStreamReady = false;
  }
  TickPriceKind = 0;
  // The cross-hair and the time axis label a position with its record's time; the empty
  // slots right of the records have none. The tick mode of a site of the old mode shows
  // the same records.
  for (bool* mode : {&ch::TradeTrendMode, &TickChartMode}) {
    *mode = true;
    EXPECT_EQ(chart_.DateLabelText(111), "09:11");
    EXPECT_EQ(chart_.DateLabelText(300), "09:29");
    EXPECT_EQ(chart_.DateLabelText(305), "");
    // The hint window over the same position shows that record.
    const THintPanel hint = MinuteInfo(kCode, 300);
    EXPECT_EQ(hint.Title, "09:29");
    ASSERT_FALSE(hint.Rows.empty());
    EXPECT_EQ(hint.Rows[0].Value, ch::PriceToText(3000 + 299 % 9, kCode));
    *mode = false;
  }
  EXPECT_EQ(chart_.DateLabelText(300), "10:00");  // an axis minute
  // Less than one record: empty lines, the update closed.
  CalcTradeTrendLines(chart_, stream.substr(0, 19));
  EXPECT_EQ(chart_.Series.GetItem(0).Count(), 0);
  EXPECT_EQ(chart_.Series.UpdateLock(), 0);
  ch::MinuteDataStream.clear();
}

// The tick chart of a site of the old mode counts trades: a busy market trades many times
// a minute, and the time axis names each minute once, at its first trade, where a label
// every 15 trades named one minute three times. Read from the picture: the labels under the
// plot, each a run of white columns, all differ.
TEST_F(IntradayLinesTest, TheTickChartNamesEachMinuteOnceUnderItsFirstTrade) {
  std::string stream;
  for (int k = 0; k < 400; ++k) {
    // 45 trades a minute from 09:00.
    ch::TTickRecord r{static_cast<uint16_t>(240 + k / 45), 100 + 3 * k, 500, 3000 + (k * 7) % 23, 0, 4, 6};
    stream.append(reinterpret_cast<const char*>(&r), sizeof r);
  }
  ch::QuoteTable[kCode] = {};
  ch::QuoteTable[kCode].PrevSettle = 3010;
  TickChartMode = true;
  QImage frame;
  RenderChart(chart_, frame, 1000, 420);  // a first render gives the plot's height
  LoadSessionMinutesFromStream(chart_, stream);
  RenderChart(chart_, frame, 1000, 420);
  EXPECT_TRUE(SaveFrame(frame, "chart_tick_minutes"));
  ch::MinuteStreamReady = false;

  const TChartGeometry& g = chart_.Geometry;
  const int top = g.Plot.Bottom + 2;
  const int bottom = std::min(frame.height(), g.Plot.Bottom + 4 + QFontMetrics(ChartFont(9)).height() + 2);
  const auto inked = [&](int x) {
    for (int y = top; y < bottom; ++y) {
      if (frame.pixel(x, y) == qRgb(255, 255, 255)) return true;
    }
    return false;
  };
  // Runs of inked columns, a label each: its characters lie closer than a label's width.
  std::vector<std::pair<int, int>> labels;
  for (int x = 0; x < frame.width(); ++x) {
    if (!inked(x)) continue;
    if (!labels.empty() && x - labels.back().second <= 6) {
      labels.back().second = x;
    } else {
      labels.emplace_back(x, x);
    }
  }
  const auto picture = [&](const std::pair<int, int>& label) {
    return frame.copy(label.first, top, label.second - label.first + 1, bottom - top);
  };
  // The window shows 200 trades of 45 a minute: five minutes, or six with the one the
  // first trade shown belongs to.
  EXPECT_GE(labels.size(), 5u);
  EXPECT_LE(labels.size(), 6u);
  for (size_t i = 0; i < labels.size(); ++i) {
    for (size_t j = i + 1; j < labels.size(); ++j) {
      EXPECT_TRUE(picture(labels[i]) != picture(labels[j])) << "labels " << i << " and " << j << " read the same";
    }
  }
  TickChartMode = false;
  ch::MinuteDataStream.clear();
}

// A stream that grows trade by trade (the live trades joining the day's records) is drawn
// from the records it gained and the window it shows: the lines, view and range are those
// of a chart drawing the whole stream at once, for every display and price kind, and for a
// stream that is replaced by another day's.
TEST_F(IntradayLinesTest, AGrowingTradeTrendIsDrawnAsTheWholeStream) {
  const auto stream = [](int records, int seed) {
    std::string out;
    for (int k = 0; k < records; ++k) {
      const int wave = (k * seed) % 97;
      ch::TTickRecord r{static_cast<uint16_t>(240 + k / 40), 100 + 3 * k + wave % 5, 5000 - wave * 3,
                        3000 + wave - (k > 600 ? 400 : 0), 0, static_cast<int16_t>(wave % 7), static_cast<int16_t>(wave % 4)};
      out.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    return out;
  };
  ch::QuoteTable[kCode] = {};
  ch::QuoteTable[kCode].High = 3080;
  ch::QuoteTable[kCode].Open = 3020;
  const std::string day = stream(900, 31);
  const std::string other = stream(500, 17);
  for (uint8_t disp : {kDispIntradayPrice, kDispIntradayVolume, kDispIntradayOpenInterest}) {
    for (int kind : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << "display " << int(disp) << ", price kind " << kind);
      TickPriceKind = kind;
      TEasyGraph live;
      live.CodeIndex = kCode;
      live.SetDispType(disp);
      live.LoadIndicatorSet("");
      // Records join one or a few at a time; at 700 another day's stream replaces the day's.
      for (size_t records : {size_t{1}, size_t{2}, size_t{150}, size_t{151}, size_t{189}, size_t{190},
                             size_t{191}, size_t{420}, size_t{425}, size_t{700}, size_t{900}}) {
        const std::string shown = records == 700 ? other : day.substr(0, records * sizeof(ch::TTickRecord));
        CalcTradeTrendLines(live, shown);
        TEasyGraph whole;
        whole.CodeIndex = kCode;
        whole.SetDispType(disp);
        whole.LoadIndicatorSet("");
        CalcTradeTrendLines(whole, shown);
        ASSERT_EQ(live.Series.Count(), whole.Series.Count()) << records;
        for (int i = 0; i < live.Series.Count(); ++i) {
          const auto a = live.Series.GetItem(i).Points();
          const auto b = whole.Series.GetItem(i).Points();
          ASSERT_EQ(a.size(), b.size()) << records << " line " << i;
          for (size_t k = 0; k < a.size(); ++k) {
            EXPECT_EQ(a[k].X, b[k].X) << records << " line " << i;
            EXPECT_EQ(a[k].Value, b[k].Value) << records << " line " << i;
          }
        }
        EXPECT_EQ(live.ViewRect.XMin, whole.ViewRect.XMin) << records;
        EXPECT_EQ(live.ViewRect.XMax, whole.ViewRect.XMax) << records;
        EXPECT_EQ(live.ViewRect.YMin, whole.ViewRect.YMin) << records;
        EXPECT_EQ(live.ViewRect.YMax, whole.ViewRect.YMax) << records;
        EXPECT_EQ(live.ReferenceValue, whole.ReferenceValue) << records;
      }
    }
  }
  TickPriceKind = 0;
}

TEST_F(IntradayLinesTest, IntradayAndTickChartsForReview) {
  ch::CurrentTradeMinute = 540;
  ch::QuoteTable[kCode].PrevSettle = 68100;
  ch::QuoteTable[kCode].Volume = 1'000'000;
  ch::QuoteTable[kCode].High = 69000;
  TEasyGraph volume;
  volume.CodeIndex = kCode;
  volume.SetDispType(kDispIntradayVolume);
  volume.LoadIndicatorSet("");
  const std::string stream = Minutes(540);
  QImage top, bottom;
  // A first render gives the plot heights the ranges use.
  RenderChart(chart_, top, 1000, 420);
  RenderChart(volume, bottom, 1000, 200);
  LoadIntradayFromStream(chart_, stream);
  LoadIntradayFromStream(volume, stream);
  RenderChart(chart_, top, 1000, 420);
  RenderChart(volume, bottom, 1000, 200);
  QImage page(1000, 620, QImage::Format_RGB32);
  QPainter p(&page);
  p.drawImage(0, 0, top);
  p.drawImage(0, 420, bottom);
  p.end();
  EXPECT_TRUE(SaveFrame(page, "chart_intraday"));
  // The reference line is the middle one: the price scale's middle label is white.
  EXPECT_EQ(chart_.ReferenceValue, 68100);

  // Trades of one minute and a half, two seconds apart.
  std::string ticks;
  int32_t volumeSoFar = 1000;
  for (int k = 0; k < 45; ++k) {
    ch::TMinuteRecord t{};
    t.TickTime = (((2024 - 1980) << 25) | (6 << 21) | (3 << 16)) + (10 << 11) + ((k * 2 / 60) << 5) + (k % 30);
    volumeSoFar += 5 + (k * 7) % 40;
    t.TotalVolume = volumeSoFar;
    t.TickOpenInterest = 150000 + k;
    t.TickPrice = 68000 + static_cast<int32_t>(40 * std::sin(k / 4.0)) + k;
    ticks.append(reinterpret_cast<const char*>(&t), sizeof t);
  }
  TEasyGraph tick;
  tick.CodeIndex = kCode;
  tick.MainPic = 1;
  tick.SetDispType(kDispTicks);
  tick.LoadIndicatorSet("");
  QImage tickFrame;
  RenderChart(tick, tickFrame, 800, 360);
  LoadTicksFromStream(tick, ticks);
  RenderChart(tick, tickFrame, 800, 360);
  EXPECT_TRUE(SaveFrame(tickFrame, "chart_ticks"));
  EXPECT_EQ(tick.Series.GetItem(0).Count(), 45);
}

// A trade in the minute that trades now moves only that minute's points: the view renders
// the part from the minute before it rightwards (and the rows above the plot), and the
// frame after each trade is to the pixel a whole render of the chart as it then stands,
// the window showing it. A trade past the price range moves the scale: a whole render.
// The charts of volume and open interest render whole when their scale moves, and are
// checked to the pixel as well.
TEST_F(IntradayLinesTest, ATradeInTheNewestMinuteRendersItsPartAsAWholeRenderPaintsIt) {
  struct Step {
    const char* what;
    int32_t last;     // from the newest minute's price
    int32_t volume;   // lots traded
    int partial;      // on the chart of prices: 1 its part, 0 a whole render, -1 either
  };
  const Step steps[] = {
      {"a trade a tick up", 1, 3, 1},
      {"a trade back down", -2, 40, 1},
      {"volume alone", 0, 700, -1},
      {"far past the range", 5000, 1, 0},
      {"back inside the range", -4990, 5, -1},
  };
  for (const int disp : {kDispIntradayPrice, kDispIntradayVolume, kDispIntradayOpenInterest}) {
    SCOPED_TRACE(disp);
    ch::CurrentTradeMinute = 300;
    const std::string day = Minutes(300);
    ch::TTickRecord now{};
    std::memcpy(&now, day.data() + day.size() - sizeof now, sizeof now);
    ch::TQuoteRecord& q = ch::QuoteTable[kCode];
    q = ch::TQuoteRecord{};
    q.PrevSettle = 68000;
    q.High = 69000;
    q.Low = 67000;
    q.Volume = now.TickVolume;
    q.Last = now.TickLast;
    q.Settle = now.TickLast + now.SettleOffset;
    LoadIntradayFromStream(chart_, day);
    chart_.SetDispType(static_cast<uint8_t>(disp));
    // As a page's chart module: each recalculation reads the minute table.
    chart_.OnIntradayLines = [this] { CalcIntradayLines(chart_); };
    CalcIntradayLines(chart_);
    TEasyGraphView view(chart_);
    view.resize(760, 380);
    view.show();
    ASSERT_TRUE(qerno::test::WaitEvents([&] { return view.windowHandle() && view.windowHandle()->isExposed(); }, 5000));
    QCoreApplication::processEvents();
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      q.Last += step.last;
      q.Volume += step.volume;
      q.High = std::max(int32_t{q.High}, int32_t{q.Last});
      q.Low = std::min(int32_t{q.Low}, int32_t{q.Last});
      ch::BuildTickFromQuote(kCode, ch::IntradayMinutes[300]);
      chart_.MarkStale();
      view.LiveTick();
      // A new price repaints the chart of prices (volume alone changes nothing on it).
      const bool repainted = !view.LastLiveRepaint().isEmpty();
      if (disp == kDispIntradayPrice) {
        EXPECT_EQ(repainted, step.last != 0);
      }
      if (repainted && disp == kDispIntradayPrice && step.partial >= 0) {
        EXPECT_EQ(view.LastRenderedPart() != QRegion(view.rect()), step.partial == 1);
      }
      QImage whole;
      RenderChart(chart_, whole, view.width(), view.height());
      ASSERT_EQ(view.Frame(), whole);
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
      const auto flat = [](const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); };
      ASSERT_EQ(flat(view.screen()->grabWindow(view.winId()).toImage()), flat(view.grab().toImage()));
    }
    // The same trade heard again changes nothing on screen.
    chart_.MarkStale();
    view.LiveTick();
    EXPECT_TRUE(view.LastLiveRepaint().isEmpty());
  }
  chart_.OnIntradayLines = nullptr;
}

}  // namespace
}  // namespace qerno::charts::test

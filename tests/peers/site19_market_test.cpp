// The generated market: names that fit their fields, a random walk that keeps a quote
// believable, and history whose keys are in order.
#include "peers/site19_market.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <map>
#include <set>

namespace qerno::peers {
namespace {

TEST(SiteMarket, InstrumentsFitTheirFieldsAndAreUnique) {
  const SiteMarket market;
  std::set<std::string> codes;
  for (int c = 0; c < market.Count(); ++c) {
    if (!market.Valid(c)) {
      EXPECT_TRUE(c == 0 || (c >= 812 && c <= 835)) << c;
      continue;
    }
    const Instrument& in = market.At(c);
    EXPECT_LE(in.NameGbk.size(), 8u) << c;
    EXPECT_GE(in.NameGbk.size(), 4u) << c;
    EXPECT_GE(static_cast<unsigned char>(in.NameGbk[0]), 0x81) << c;  // starts with a GBK character
    EXPECT_LE(in.Code.size(), 6u) << c;
    EXPECT_TRUE(codes.insert(in.Code).second) << in.Code;
    EXPECT_GT(in.BasePrice, 0) << c;
  }
  EXPECT_FALSE(market.Valid(0));  // slot 0 is no instrument, as on a 1.9 site
}

TEST(SiteMarket, RandomWalkKeepsEveryQuoteBelievable) {
  SiteMarket market(860, 7);
  const double now = DateTimeFromParts(2026, 12, 14, 10, 0, 0);  // a Monday, in the session
  for (int code : {1, 40, 400, 700}) {
    int32_t volume = 0;
    for (int step = 0; step < 3000; ++step) {
      std::vector<QuoteItem> items;
      market.Step(code, now, items);
      ASSERT_FALSE(items.empty());
      for (const QuoteItem& item : items) {
        ASSERT_EQ(item.CodeIndex, code);
        ASSERT_EQ(item.Minute, 300);
        ASSERT_TRUE((item.FieldId >= 3 && item.FieldId <= 20) || item.FieldId == 22 ||
                    (item.FieldId >= 40 && item.FieldId <= 67))
            << item.FieldId;
      }
      const LiveQuote& q = market.Quote(code, now);
      ASSERT_GT(q.Last, 0);
      ASSERT_LE(q.Low, q.Last);
      ASSERT_GE(q.High, q.Last);
      ASSERT_LT(q.Bid[0], q.Ask[0]);
      ASSERT_GE(q.Volume, volume);
      // The average so far lies within the day's range.
      ASSERT_GE(q.Settle, q.Low);
      ASSERT_LE(q.Settle, q.High);
      volume = q.Volume;
    }
    // It leans back towards the base price rather than drifting away.
    const int32_t base = market.At(code).BasePrice;
    EXPECT_GT(market.Quote(code, now).Last, base / 2) << code;
    EXPECT_LT(market.Quote(code, now).Last, base * 2) << code;
  }
  // An unknown code walks nowhere.
  std::vector<QuoteItem> none;
  market.Step(820, now, none);
  market.Step(-1, now, none);
  market.Step(20000, now, none);
  EXPECT_TRUE(none.empty());
}

// The trading day of a compact key (a DOS date-time shifted right by 5), as YYYYMMDD: a
// night's minute (from 18:00 on, after midnight too) belongs to the weekday after its evening.
int32_t TradingDayOfKey(uint32_t key) {
  const double at = DateTimeFromParts(static_cast<int>(key >> 20) + 1980, static_cast<int>(key >> 16 & 15),
                                      static_cast<int>(key >> 11 & 31), static_cast<int>(key >> 6 & 31),
                                      static_cast<int>(key & 63), 0);
  return DateNumber(TradingDayOfTime(at));
}

TEST(SiteMarket, HistoryKeysAscendAndSessionsSkipTheBreak) {
  SiteMarket market;
  const double today = DateTimeFromParts(2026, 12, 9, 14, 0, 0);  // a Wednesday
  const double evening = DateTimeFromParts(2026, 12, 9, 19, 0, 0);
  // A future without a night session, one with a night past midnight, and a stock.
  for (int code : {3, 1, 400}) {
    SCOPED_TRACE(code);
    const Instrument& in = market.At(code);
    const Bytes minutes = market.MinuteBars(code, today, 5, 500);
    ASSERT_EQ(minutes.size(), 500 * kBarBytes);
    for (size_t at = kBarBytes; at < minutes.size(); at += kBarBytes) {
      ASSERT_GT(ReadI32(minutes, at), ReadI32(minutes, at - kBarBytes)) << at;
    }
    // Today's bars end before now (14:00), and the last bar of the day before closes at
    // the live quote's previous close. Keys: DOS date << 11 | hour << 6 | minute.
    const uint32_t todayDos = ((2026u - 1980) << 9) | (12 << 5) | 9;
    const auto keyAt = [&](size_t i) { return static_cast<uint32_t>(ReadI32(minutes, i * kBarBytes)); };
    const size_t bars = minutes.size() / kBarBytes;
    EXPECT_EQ(keyAt(bars - 1) >> 11, todayDos);
    EXPECT_LE(((keyAt(bars - 1) >> 6) & 31) * 60 + (keyAt(bars - 1) & 63) + 5, 14u * 60);
    size_t lastBefore = bars;
    while (lastBefore > 0 && TradingDayOfKey(keyAt(lastBefore - 1)) == 20261209) --lastBefore;
    ASSERT_GT(lastBefore, 0u);
    EXPECT_EQ(ReadI32(minutes, (lastBefore - 1) * kBarBytes + 16), market.Quote(code, today).PrevClose);
    // Every bar starts a span of five minutes of a session, counted from the session's open.
    for (size_t i = 0; i < bars; ++i) {
      const uint16_t minute = TradeMinuteOf(keyAt(i) >> 6 & 31, keyAt(i) & 63);
      bool onGrid = false;
      for (const SessionSpan& span : SessionSpans(in)) {
        onGrid = onGrid || (minute >= span.Start && minute < span.End && (minute - span.Start) % 5 == 0);
      }
      ASSERT_TRUE(onGrid) << minute;
    }
    // Before the day's open, none of today's bars exist yet.
    // (The night that opened it has: its bars are today's.)
    const Bytes early = market.MinuteBars(code, DateTimeFromParts(2026, 12, 9, 3, 0, 0), 5, 100);
    EXPECT_EQ(TradingDayOfKey(static_cast<uint32_t>(ReadI32(early, early.size() - kBarBytes))),
              in.HasNight() ? 20261209 : 20261208);
    const Bytes ticks = market.Ticks(code, today, 500);
    ASSERT_EQ(ticks.size(), 500 * kTickRecordBytes);
    for (size_t at = kTickRecordBytes; at < ticks.size(); at += kTickRecordBytes) {
      ASSERT_GT(ReadU32(ticks, at), ReadU32(ticks, at - kTickRecordBytes)) << at;
    }
    // The first tick is the day's first trade (DOS date in the high half): at the open on
    // today's date, or at the auction of the night that opened it, on Tuesday's evening.
    const uint32_t first = ReadU32(ticks, 0);
    EXPECT_EQ(first >> 16, ((2026u - 1980) << 9) | (12 << 5) | (in.HasNight() ? 8 : 9));
    EXPECT_EQ(TradeMinuteOf((first >> 11) & 31, (first >> 5) & 63), in.HasNight() ? kNightAuctionMinute : in.OpenMinute);

    // After the close the day's trades are whole: one record a minute from the night that
    // opened it, then from the day's open, none in the break (the client collapses the
    // break onto its chart's axis).
    const Bytes trades = market.Trades(code, evening);
    const size_t nightMinutes = in.HasNight() ? in.NightCloseMinute - kNightOpenMinute : 0;
    const size_t sessionMinutes =
        nightMinutes + (in.CloseMinute - in.OpenMinute) - (in.BreakEndMinute - in.BreakStartMinute);
    ASSERT_EQ(trades.size(), sessionMinutes * kTradeRecordBytes);
    EXPECT_EQ(ReadU16(trades, 0), in.HasNight() ? kNightOpenMinute : in.OpenMinute);
    for (size_t i = 1; i < sessionMinutes; ++i) {
      const int minute = ReadU16(trades, i * kTradeRecordBytes);
      const int before = ReadU16(trades, (i - 1) * kTradeRecordBytes);
      const int next = before == in.BreakStartMinute - 1   ? in.BreakEndMinute
                       : before == in.NightCloseMinute - 1 ? in.OpenMinute
                                                           : before + 1;
      ASSERT_EQ(minute, next) << i;
    }
    EXPECT_EQ(ReadU16(trades, (sessionMinutes - 1) * kTradeRecordBytes), in.CloseMinute - 1);
    if (in.HasNight()) {
      // Past the night's open the next trading day runs: its night's minutes alone, its
      // totals started again.
      const Bytes night = market.Trades(code, DateTimeFromParts(2026, 12, 9, 21, 30, 0));
      ASSERT_EQ(night.size(), 31 * kTradeRecordBytes);
      EXPECT_EQ(ReadU16(night, 0), kNightOpenMinute);
      EXPECT_LT(ReadI32(night, 30 * kTradeRecordBytes + 2), ReadI32(trades, (sessionMinutes - 1) * kTradeRecordBytes + 2));
    }
    // Each minute carries the day's average price so far (as its distance from the price),
    // which stays within the day's range; the last one is the quote's.
    const LiveQuote& closed = market.Quote(code, evening);
    for (size_t i = 0; i < sessionMinutes; ++i) {
      const size_t at = i * kTradeRecordBytes;
      const int32_t average = ReadI32(trades, at + 10) + static_cast<int16_t>(ReadU16(trades, at + 14));
      ASSERT_GE(average, closed.Low) << i;
      ASSERT_LE(average, closed.High) << i;
    }
    // Day bars skip the weekend.
    const Bytes days = market.DayBars(code, today, 10);
    ASSERT_EQ(days.size(), 10 * kBarBytes);
    EXPECT_EQ(ReadI32(days, 9 * kBarBytes), 20261209);
    EXPECT_EQ(ReadI32(days, 6 * kBarBytes), 20261204);  // Friday before Monday the 7th
    // The day before today closed and settled where the live quote says it did.
    EXPECT_EQ(ReadI32(days, 8 * kBarBytes + 16), market.Quote(code, today).PrevClose);
    EXPECT_EQ(ReadI32(days, 8 * kBarBytes + 32), market.Quote(code, today).PrevSettle);
  }
}

// The previous settlements the site hands out (request 53) are its quotes': a fresh day's
// is the day before's settlement, a day that follows one the site traded settles on it.
TEST(SiteMarket, PreviousSettlementsAreTheQuotes) {
  SiteMarket market(400);
  const double friday = DateTimeFromParts(2026, 12, 11, 14, 0, 0);
  const double monday = DateTimeFromParts(2026, 12, 14, 10, 0, 0);
  std::vector<QuoteItem> items;
  market.Step(3, friday, items);  // the site trades code 3 on Friday; the others it never looked at
  for (const double now : {friday, monday}) {
    const Bytes settlements = market.PrevSettlements(now);
    ASSERT_EQ(settlements.size(), 400u * 4);
    EXPECT_EQ(ReadI32(settlements, 0), 0);  // slot 0: no instrument
    for (const int code : {1, 3, 40, 360}) {
      const int32_t told = ReadI32(settlements, static_cast<size_t>(code) * 4);
      EXPECT_EQ(told, market.Quote(code, now).PrevSettle) << code;
    }
  }
}

// The settlement a quote shows after the close is the day's settlement to the unit: the
// finished day's bar keeps it and the next day's quote takes it as its previous settlement
// (it was rounded a second time there, to the tick below). The tick and trade records
// carry the same value beside their prices.
TEST(SiteMarket, TheSettlementAfterTheCloseIsTheNextDaysPreviousSettlement) {
  SiteMarket market;
  auto clock = std::chrono::steady_clock::time_point{};
  market.SetPaceClock([&] { return clock; });
  const double trading = DateTimeFromParts(2026, 12, 14, 10, 0, 0);  // a Monday
  const double closed = DateTimeFromParts(2026, 12, 14, 15, 30, 0);
  const double tuesday = DateTimeFromParts(2026, 12, 15, 10, 0, 0);
  std::vector<int> codes;  // futures of ticks 2, 5 and 10, and a stock
  for (const int32_t tick : {2, 5, 10}) {
    for (int c = 1; c < 400; ++c) {
      if (market.Valid(c) && market.At(c).Tick == tick && !market.At(c).HasNight()) {
        codes.push_back(c);
        break;
      }
    }
  }
  codes.push_back(700);
  ASSERT_EQ(codes.size(), 4u);
  for (const int code : codes) {
    SCOPED_TRACE(code);
    const int32_t tick = market.At(code).Tick;
    for (int step = 0; step < 300; ++step) {
      clock += std::chrono::milliseconds(700);
      std::vector<QuoteItem> items;
      market.Step(code, trading, items);
    }
    const LiveQuote& q = market.Quote(code, closed);
    const int32_t settled = q.Settle;
    EXPECT_EQ(settled % tick, 0) << settled;
    const Bytes trades = market.TradeRecords(code, closed);
    ASSERT_GE(trades.size(), kTradeRecordBytes);
    const size_t last = trades.size() - kTradeRecordBytes;
    EXPECT_EQ(ReadI32(trades, last + 10) + ReadI16(trades, last + 14), settled);
    const Bytes days = market.DayBars(code, tuesday, 3);
    ASSERT_EQ(days.size(), 3 * kBarBytes);
    EXPECT_EQ(ReadI32(days, kBarBytes), 20261214);
    EXPECT_EQ(ReadI32(days, kBarBytes + 32), settled) << "Monday's bar";
    EXPECT_EQ(market.Quote(code, tuesday).PrevSettle, settled) << "Tuesday's 前结";
  }
}

// Whatever price a test pushes, the market takes only one it can trade at: none of 0 or
// less, none so high that its book or walk would leave 32 bits (a site overflowed on
// INT32_MAX). The highest it takes still walks, settles and opens a next day.
TEST(SiteMarket, APushedPriceIsTakenOnlyWhereTheMarketCanTradeIt) {
  SiteMarket market;
  constexpr int kCode = 3;
  const double monday = DateTimeFromParts(2026, 12, 14, 10, 0, 0);
  const double tuesday = DateTimeFromParts(2026, 12, 15, 10, 0, 0);
  const int32_t before = market.Quote(kCode, monday).Last;
  for (const int32_t price : {INT32_MIN, -1, 0, kMostMarketPrice + 1, INT32_MAX - 10, INT32_MAX}) {
    market.SetLast(kCode, price, monday);
    EXPECT_EQ(market.Quote(kCode, monday).Last, before) << price;
  }
  market.SetLast(kCode, kMostMarketPrice, monday);
  const LiveQuote& q = market.Quote(kCode, monday);
  EXPECT_EQ(q.Last, kMostMarketPrice);
  EXPECT_GT(q.Ask[9], q.Last);
  for (int step = 0; step < 50; ++step) {
    std::vector<QuoteItem> items;
    market.Step(kCode, monday, items);
  }
  EXPECT_GT(market.Quote(kCode, tuesday).PrevSettle, 0);
  std::vector<QuoteItem> items;
  market.Step(kCode, tuesday, items);
  EXPECT_GT(market.Quote(kCode, tuesday).Last, 0);
}

// A market's history stays as it was: a bar of a day before the market day is the same in
// every later answer, as the clock moves on day after day under a site left running, and
// however many bars an answer holds. (A program left running keeps the bars it was given;
// a site that drew them again would change a finished day under it.)
TEST(SiteMarket, HistoryOfTheDaysBeforeStaysAsTheClockMovesOn) {
  SiteMarket market;
  auto clock = std::chrono::steady_clock::time_point{};
  market.SetPaceClock([&] { return clock; });
  // Monday to Friday at 14:00, then Monday's night and the Tuesday after it; each day the
  // live walk trades a while, so the site holds the days it served.
  std::vector<double> hours;
  for (int day = 14; day <= 18; ++day) hours.push_back(DateTimeFromParts(2026, 12, day, 14, 0, 0));
  hours.push_back(DateTimeFromParts(2026, 12, 21, 21, 30, 0));
  hours.push_back(DateTimeFromParts(2026, 12, 22, 10, 0, 0));
  // A future without a night, one with a night, a stock.
  for (const int code : {3, 1, 400}) {
    SCOPED_TRACE(code);
    std::map<int32_t, Bytes> days, minutes;
    // Every bar of a day before the answer's market day, by its key, against what an
    // earlier answer said of it.
    const auto same = [](std::map<int32_t, Bytes>& seen, const Bytes& bars, int32_t marketDay, bool dayBars,
                         const char* what) {
      for (size_t at = 0; at + kBarBytes <= bars.size(); at += kBarBytes) {
        const int32_t key = ReadI32(bars, at);
        const int32_t day = dayBars ? key : TradingDayOfKey(static_cast<uint32_t>(key));
        if (day >= marketDay) continue;
        const Bytes bar(bars.begin() + static_cast<std::ptrdiff_t>(at), bars.begin() + static_cast<std::ptrdiff_t>(at + kBarBytes));
        const auto [known, fresh] = seen.emplace(key, bar);
        EXPECT_TRUE(fresh || known->second == bar) << what << " " << key << " changed";
      }
    };
    for (const double now : hours) {
      for (int step = 0; step < 200; ++step) {
        clock += std::chrono::milliseconds(500);
        std::vector<QuoteItem> items;
        market.Step(code, now, items);
      }
      const int32_t marketDay = DateNumber(market.MarketDay(code, now));
      // As many bars as the 1.9 and the 2.0 sides ask for, and fewer.
      for (const int count : {30, 600}) same(days, market.DayBars(code, now, count), marketDay, true, "day bar");
      for (const int count : {300, 3000}) {
        same(minutes, market.MinuteBars(code, now, 5, count), marketDay, false, "5-minute bar");
      }
    }
    EXPECT_GT(days.size(), 30u);
    EXPECT_GT(minutes.size(), 300u);
  }
}

// The day an instrument's data and quote belong to at each hour, and that its history ends
// where its quote stands: the last minute record, tick, day bar and whole minute bars all
// meet the quote, none lies after now, and only a running session trades.
TEST(SiteMarket, AtEveryHourTheHistoryEndsWhereTheQuoteStands) {
  // Each case its own instrument, so one market serves them all: futures open at 09:00
  // and break from 11:30 to 13:30, financial futures (slots 36..39) and stocks (from 360)
  // open at 09:30 and break from 11:30 to 13:00. None of them trades at night.
  struct Case {
    const char* what;
    double now;
    int code;
    int32_t day;     // the market day
    int lastMinute;  // of the minute records
    bool trades;     // the live walk trades now
  };
  const auto at = [](int y, int mo, int d, int h, int mi, int s) { return DateTimeFromParts(y, mo, d, h, mi, s); };
  const Case cases[] = {
      {"Monday after midnight", at(2026, 12, 14, 0, 0, 30), 9, 20261211, 599, false},
      {"Monday before the open", at(2026, 12, 14, 8, 59, 0), 10, 20261211, 599, false},
      {"the open", at(2026, 12, 14, 9, 0, 0), 3, 20261214, 240, true},
      {"before the index opens", at(2026, 12, 14, 9, 0, 0), 36, 20261211, 599, false},
      {"mid-morning", at(2026, 12, 14, 9, 4, 30), 4, 20261214, 244, true},
      {"the noon break", at(2026, 12, 14, 11, 30, 0), 5, 20261214, 389, false},
      {"the noon break of stocks", at(2026, 12, 14, 12, 10, 0), 360, 20261214, 389, false},
      {"the afternoon open", at(2026, 12, 14, 13, 30, 0), 11, 20261214, 510, true},
      {"the stocks' afternoon", at(2026, 12, 14, 13, 30, 0), 361, 20261214, 510, true},
      {"after the close", at(2026, 12, 14, 15, 0, 30), 12, 20261214, 599, false},
      {"the night", at(2026, 12, 14, 21, 0, 0), 37, 20261214, 599, false},
      {"the last seconds of the day", at(2026, 12, 14, 23, 59, 50), 362, 20261214, 599, false},
      {"a Saturday", at(2026, 12, 19, 10, 30, 0), 13, 20261218, 599, false},
      {"the first of a month", at(2027, 2, 1, 9, 30, 0), 38, 20270201, 270, true},
  };
  SiteMarket market(400);  // futures, then the first stocks
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Instrument& in = market.At(c.code);
    EXPECT_EQ(DateNumber(market.MarketDay(c.code, c.now)), c.day);
    const LiveQuote before = market.Quote(c.code, c.now);
    ASSERT_GT(before.Volume, 0);

    std::vector<QuoteItem> items;
    market.Step(c.code, c.now, items);
    EXPECT_EQ(!items.empty(), c.trades);
    const LiveQuote& q = market.Quote(c.code, c.now);
    if (!c.trades) {
      EXPECT_EQ(q.Volume, before.Volume);
    }

    // Minute records: up to now's minute, the last one the quote.
    const Bytes trades = market.Trades(c.code, c.now);
    ASSERT_GE(trades.size(), kTradeRecordBytes);
    const size_t last = trades.size() - kTradeRecordBytes;
    EXPECT_EQ(ReadU16(trades, last), c.lastMinute);
    EXPECT_EQ(ReadI32(trades, last + 2), q.Volume);
    EXPECT_EQ(ReadI32(trades, last + 6), q.OpenInterest);
    EXPECT_EQ(ReadI32(trades, last + 10), q.Last);
    EXPECT_EQ(ReadI32(trades, last + 10) + ReadI16(trades, last + 14), q.Settle);
    for (size_t r = 0; r < trades.size(); r += kTradeRecordBytes) {
      const int minute = ReadU16(trades, r);
      ASSERT_FALSE(minute >= in.BreakStartMinute && minute < in.BreakEndMinute) << minute;
    }

    // Ticks: of the market day, up to now, the last one the quote.
    const Bytes ticks = market.Ticks(c.code, c.now, INT32_MAX);
    ASSERT_GE(ticks.size(), kTickRecordBytes);
    const size_t tick = ticks.size() - kTickRecordBytes;
    const uint32_t key = ReadU32(ticks, tick);
    const int32_t y = static_cast<int32_t>(key >> 25) + 1980, mo = static_cast<int32_t>(key >> 21 & 15),
                  d = static_cast<int32_t>(key >> 16 & 31);
    EXPECT_EQ(y * 10000 + mo * 100 + d, c.day);
    EXPECT_LE(TradeMinuteOf(key >> 11 & 31, key >> 5 & 63), c.lastMinute);
    EXPECT_EQ(ReadI32(ticks, tick + 4), q.Volume);
    EXPECT_EQ(ReadI32(ticks, tick + 12), q.Last);

    // Day bars: the market day's is the quote; the day before settled at the previous
    // settlement.
    const Bytes days = market.DayBars(c.code, c.now, 3);
    ASSERT_EQ(days.size(), 3 * kBarBytes);
    EXPECT_EQ(ReadI32(days, 2 * kBarBytes), c.day);
    EXPECT_EQ(ReadI32(days, 2 * kBarBytes + 4), q.Open);
    EXPECT_EQ(ReadI32(days, 2 * kBarBytes + 8), q.High);
    EXPECT_EQ(ReadI32(days, 2 * kBarBytes + 12), q.Low);
    EXPECT_EQ(ReadI32(days, 2 * kBarBytes + 16), q.Last);
    EXPECT_EQ(ReadI32(days, 2 * kBarBytes + 24), q.Volume);
    EXPECT_EQ(ReadI32(days, 2 * kBarBytes + 32), q.Settle);
    EXPECT_EQ(ReadI32(days, kBarBytes + 32), q.PrevSettle);

    // One-minute bars: the market day's whole bars add up to the volume of the minute
    // record at the last one's end, and close at its price.
    const Bytes bars = market.MinuteBars(c.code, c.now, 1, 600);
    ASSERT_EQ(bars.size(), 600 * kBarBytes);
    const uint32_t dayDos = static_cast<uint32_t>((c.day / 10000 - 1980) << 9 | (c.day / 100 % 100) << 5 | c.day % 100);
    int64_t volume = 0;
    uint32_t lastKey = 0;
    int32_t lastClose = 0;
    for (size_t b = 0; b < bars.size(); b += kBarBytes) {
      const uint32_t k = static_cast<uint32_t>(ReadI32(bars, b));
      ASSERT_LE(k >> 11, dayDos);
      if (k >> 11 != dayDos) continue;
      volume += ReadI32(bars, b + 24);
      lastKey = k;
      lastClose = ReadI32(bars, b + 16);
    }
    if (lastKey != 0) {
      // The bar keyed hh:mm is that minute's: the record of the minute holds the volume at
      // its end.
      const int minute = TradeMinuteOf(lastKey >> 6 & 31, lastKey & 63);
      EXPECT_LE(minute, c.lastMinute);
      bool found = false;
      for (size_t r = 0; r < trades.size(); r += kTradeRecordBytes) {
        if (ReadU16(trades, r) != minute) continue;
        found = true;
        EXPECT_EQ(ReadI32(trades, r + 2), volume);
        EXPECT_EQ(ReadI32(trades, r + 10), lastClose);
      }
      EXPECT_TRUE(found) << minute;
    }
  }
}

// However often the site asks it to step, the live walk trades what the generated days
// trade in the same time, and its price wanders as theirs does: a live bar looks like the
// history's bars.
TEST(SiteMarket, TheLiveWalkTradesAtTheHistorysPace) {
  constexpr int kCode = 3;
  const double now = DateTimeFromParts(2026, 12, 14, 10, 0, 0);
  // The generated day's lots a minute, from its minute records of the morning.
  SiteMarket history;
  const Bytes records = history.Trades(kCode, now);
  const int minutes = static_cast<int>(records.size() / kTradeRecordBytes);
  ASSERT_GT(minutes, 30);
  const double historyRate = double(ReadI32(records, records.size() - kTradeRecordBytes + 2)) / minutes;

  for (const int stepsASecond : {2, 50}) {
    SCOPED_TRACE(stepsASecond);
    SiteMarket market;
    auto clock = std::chrono::steady_clock::time_point{};
    market.SetPaceClock([&] { return clock; });
    const LiveQuote start = market.Quote(kCode, now);
    int32_t high = start.Last, low = start.Last;
    constexpr int kMinutes = 20;
    for (int step = 0; step < kMinutes * 60 * stepsASecond; ++step) {
      clock += std::chrono::milliseconds(1000 / stepsASecond);
      std::vector<QuoteItem> items;
      market.Step(kCode, now, items);
      ASSERT_FALSE(items.empty());
      high = std::max(high, market.Quote(kCode, now).Last);
      low = std::min(low, market.Quote(kCode, now).Last);
    }
    const double liveRate = double(market.Quote(kCode, now).Volume - start.Volume) / kMinutes;
    EXPECT_GT(liveRate, historyRate * 0.7);
    EXPECT_LT(liveRate, historyRate * 1.3);
    // A tick in two trades of three every 10 seconds wanders some 10 ticks in 20 minutes.
    EXPECT_LT(high - low, 60 * market.At(kCode).Tick);
  }
}

// A trade's items: its open interest before its volume, as a quote site sends them, so
// that a tick list splits the trade's lots into opened and closed ones by the open
// interest the record holds when the volume comes; the trade data (request 15) holds the
// trade as the ticks do.
TEST(SiteMarket, ATradesOpenInterestComesBeforeItsVolume) {
  SiteMarket market;
  constexpr int kCode = 11;  // opens 09:00
  const double now = DateTimeFromParts(2026, 12, 14, 9, 0, 30);  // the session's first minute
  auto clock = std::chrono::steady_clock::time_point{};
  market.SetPaceClock([&] { return clock; });
  int trades = 0;
  int32_t openInterest = market.Quote(kCode, now).OpenInterest, volume = market.Quote(kCode, now).Volume;
  for (int step = 0; step < 200; ++step) {
    clock += std::chrono::milliseconds(500);
    std::vector<QuoteItem> items;
    market.Step(kCode, now, items);
    const auto at = [&](uint16_t field) {
      return std::find_if(items.begin(), items.end(), [field](const QuoteItem& i) { return i.FieldId == field; });
    };
    if (at(17) == items.end()) continue;
    ++trades;
    ASSERT_NE(at(19), items.end());
    EXPECT_LT(at(19) - items.begin(), at(17) - items.begin());
    EXPECT_EQ(at(19)->Value, market.Quote(kCode, now).OpenInterest);
    // Never more than the trade's own lots.
    EXPECT_LE(std::abs(int64_t{at(19)->Value} - openInterest), int64_t{at(17)->Value} - volume);
    openInterest = at(19)->Value;
    volume = at(17)->Value;
  }
  EXPECT_GT(trades, 10);
  const Bytes records = market.TradeRecords(kCode, now);
  ASSERT_GE(records.size(), kTradeRecordBytes);
  EXPECT_EQ(ReadI32(records, records.size() - kTradeRecordBytes + 2), market.Quote(kCode, now).Volume);
  EXPECT_EQ(ReadI32(records, records.size() - kTradeRecordBytes + 6), market.Quote(kCode, now).OpenInterest);
}

// A trade late in a second is of that second: the day's records and the items that bring
// it name the minute the 2.0 service's push of it is stamped with (the whole second), never
// the next one.
TEST(SiteMarket, ATradeLateInASecondIsOfThatSecond) {
  SiteMarket market;
  constexpr int kCode = 11;  // opens 09:00
  auto clock = std::chrono::steady_clock::time_point{};
  market.SetPaceClock([&] { return clock; });
  const double second = DateTimeFromParts(2026, 12, 14, 10, 0, 59);
  for (const double fraction : {0.5, 0.75, 0.999}) {
    SCOPED_TRACE(fraction);
    clock += std::chrono::seconds(30);  // lots enough for a trade
    const double now = second + fraction / 86400;
    std::vector<QuoteItem> items;
    market.Step(kCode, now, items);
    ASSERT_FALSE(items.empty());
    for (const QuoteItem& item : items) EXPECT_EQ(item.Minute, TradeMinuteOf(10, 0));
    EXPECT_EQ(WholeSecondOf(market.QuoteTime(kCode, now)), WholeSecondOf(second));
    EXPECT_EQ(TradingDayOfTime(now), DateTimeFromParts(2026, 12, 14, 0, 0, 0));
  }
}

// A day that moved on under a running site: the quote starts the new day, and the first
// trade of it tells a client the day's open, range and previous close and settlement.
TEST(SiteMarket, ANewDayAnnouncesItselfWithItsFirstTrade) {
  SiteMarket market;
  constexpr int kCode = 3;
  const double friday = DateTimeFromParts(2026, 12, 11, 14, 0, 0);
  const double monday = DateTimeFromParts(2026, 12, 14, 9, 0, 20);
  std::vector<QuoteItem> items;
  market.Step(kCode, friday, items);
  const int32_t fridayVolume = market.Quote(kCode, friday).Volume;
  items.clear();
  market.Step(kCode, monday, items);
  const LiveQuote& q = market.Quote(kCode, monday);
  EXPECT_LT(q.Volume, fridayVolume);
  std::map<uint16_t, int32_t> sent;
  for (const QuoteItem& item : items) {
    EXPECT_EQ(item.Minute, 240);
    sent.emplace(item.FieldId, item.Value);
  }
  for (const auto& [field, value] : {std::pair<uint16_t, int32_t>{1, q.Open}, {2, q.PrevClose}, {3, q.High},
                                     {4, q.Low}, {17, q.Volume}, {20, q.Last}, {21, q.PrevSettle}}) {
    ASSERT_TRUE(sent.count(field)) << field;
    EXPECT_EQ(sent[field], value) << field;
  }
  // The next trade of the day sends only what it changed.
  items.clear();
  market.Step(kCode, monday, items);
  for (const QuoteItem& item : items) EXPECT_NE(item.FieldId, 1) << "the open again";
}

// A night session opens the next trading day, as on the exchanges: from the auction at
// 20:59 of a Friday the quote is Monday's, whose day bar follows Friday's, and the trades,
// ticks and minutes the site serves are Monday's: its night (on Friday's evening, after
// midnight on Saturday's date) and then, from its open, its day session.
TEST(SiteMarket, ANightSessionOpensTheNextTradingDay) {
  constexpr int kCode = 1;  // aluminium: a night until 01:00
  const Instrument aluminium = SiteMarket().At(kCode);
  ASSERT_EQ(aluminium.NightCloseMinute, TradeMinuteOf(1, 0));
  // The code table holds one break: the evening's.
  const Bytes table = SiteMarket().CodeTableFile();
  const size_t record = kCode * kCodeRecordBytes;
  EXPECT_EQ(ReadU16(table, record + 24), TradeMinuteOf(9, 0));
  EXPECT_EQ(ReadU16(table, record + 26), TradeMinuteOf(15, 0));
  EXPECT_EQ(ReadU16(table, record + 28), TradeMinuteOf(21, 0));
  EXPECT_EQ(ReadU16(table, record + 30), TradeMinuteOf(1, 0));

  // Each product's auction comes out at a second of its own.
  const SiteMarket listed;
  std::set<int> seconds;
  for (int code = 1; code < 40; ++code) {
    const Instrument& in = listed.At(code);
    if (!in.HasNight()) continue;
    EXPECT_LT(in.AuctionSecond, 60) << code;
    seconds.insert(in.AuctionSecond);
  }
  EXPECT_GE(seconds.size(), 8u);
  ASSERT_GT(aluminium.AuctionSecond, 0);

  // The auction: the new day's fields and its first price, once, at its second of 20:59.
  SiteMarket market;
  const double friday = DateTimeFromParts(2026, 12, 11, 14, 0, 0);
  std::vector<QuoteItem> items;
  market.Step(kCode, friday, items);
  const int32_t fridayVolume = market.Quote(kCode, friday).Volume;
  const int32_t fridayClose = market.Quote(kCode, friday).Last;
  // Friday as it closed, at 15:00.
  const LiveQuote closed = market.Quote(kCode, DateTimeFromParts(2026, 12, 11, 15, 0, 30));
  // Before its auction, in the minute of 20:59, the quote is Friday's as it closed.
  const double beforeAuction = DateTimeFromParts(2026, 12, 11, 20, 59, aluminium.AuctionSecond - 1);
  items.clear();
  market.Step(kCode, beforeAuction, items);
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(DateNumber(market.QuoteDay(kCode, beforeAuction)), 20261211);
  EXPECT_EQ(market.Quote(kCode, beforeAuction).Volume, closed.Volume);
  // A whole quote's time is that of its last trade: Friday's afternoon until the auction,
  // however late it is sent; then the auction's.
  const double oneSecond = 1.0 / 86400;
  EXPECT_GT(market.QuoteTime(kCode, beforeAuction), DateTimeFromParts(2026, 12, 11, 9, 0, 0));
  EXPECT_LT(market.QuoteTime(kCode, beforeAuction), DateTimeFromParts(2026, 12, 11, 15, 0, 0));
  const double auction = DateTimeFromParts(2026, 12, 11, 20, 59, 30);
  items.clear();
  market.Step(kCode, auction, items);
  const LiveQuote& opened = market.Quote(kCode, auction);
  EXPECT_NEAR(market.QuoteTime(kCode, auction), DateTimeFromParts(2026, 12, 11, 20, 59, aluminium.AuctionSecond),
              oneSecond / 2);
  EXPECT_LT(opened.Volume, fridayVolume);
  EXPECT_GT(opened.Volume, 0);
  // It goes on from Friday: its previous close is Friday's last price, and it opens a few
  // ticks off Friday's settlement.
  EXPECT_EQ(opened.PrevClose, fridayClose);
  EXPECT_LE(std::abs(opened.Open - opened.PrevSettle), 6 * aluminium.Tick);
  std::map<uint16_t, int32_t> sent;
  for (const QuoteItem& item : items) {
    EXPECT_EQ(item.Minute, kNightAuctionMinute);
    sent.emplace(item.FieldId, item.Value);
  }
  for (const auto& [field, value] : {std::pair<uint16_t, int32_t>{1, opened.Open}, {17, opened.Volume}, {20, opened.Last}}) {
    ASSERT_TRUE(sent.count(field)) << field;
    EXPECT_EQ(sent[field], value) << field;
  }
  items.clear();
  market.Step(kCode, auction + 5.0 / 86400, items);
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(DateNumber(market.QuoteDay(kCode, auction)), 20261214);
  const Bytes days = market.DayBars(kCode, auction, 2);
  ASSERT_EQ(days.size(), 2 * kBarBytes);
  EXPECT_EQ(ReadI32(days, 0), 20261211);
  EXPECT_EQ(ReadI32(days, kBarBytes), 20261214);
  EXPECT_EQ(ReadI32(days, kBarBytes + 24), opened.Volume);
  // Friday's bar is the day the site traded, as it closed: the history of a finished day is
  // what the quotes of that day showed, not a day drawn again.
  EXPECT_EQ(ReadI32(days, 4), closed.Open);
  EXPECT_EQ(ReadI32(days, 8), closed.High);
  EXPECT_EQ(ReadI32(days, 12), closed.Low);
  EXPECT_EQ(ReadI32(days, 16), closed.Last);
  EXPECT_EQ(ReadI32(days, 24), closed.Volume);
  EXPECT_EQ(ReadI32(days, 16), opened.PrevClose);

  // From the auction on, Monday's trading day: its night on Friday's evening and Saturday's
  // date, then Monday's morning after it.
  struct Hour {
    const char* what;
    double now;
    int lastMinute;  // of the minute records
  } hours[] = {
      {"the auction", auction, kNightOpenMinute},
      {"after midnight", DateTimeFromParts(2026, 12, 12, 0, 30, 0), TradeMinuteOf(0, 30)},
      {"Saturday", DateTimeFromParts(2026, 12, 12, 10, 0, 0), TradeMinuteOf(0, 59)},
      {"Monday before the open", DateTimeFromParts(2026, 12, 14, 7, 0, 0), TradeMinuteOf(0, 59)},
      {"Monday's open", DateTimeFromParts(2026, 12, 14, 9, 0, 30), TradeMinuteOf(9, 0)},
  };
  for (const Hour& h : hours) {
    SCOPED_TRACE(h.what);
    SiteMarket fresh;
    EXPECT_EQ(DateNumber(fresh.MarketDay(kCode, h.now)), 20261214);
    EXPECT_EQ(DateNumber(fresh.QuoteDay(kCode, h.now)), 20261214);
    const LiveQuote& q = fresh.Quote(kCode, h.now);
    const Bytes trades = fresh.Trades(kCode, h.now);
    ASSERT_GE(trades.size(), kTradeRecordBytes);
    const size_t last = trades.size() - kTradeRecordBytes;
    EXPECT_EQ(ReadU16(trades, last), h.lastMinute);
    EXPECT_EQ(ReadI32(trades, last + 2), q.Volume);
    EXPECT_EQ(ReadI32(trades, last + 10), q.Last);
    // The night comes first, its auction's lots in its first record at 21:00: the day's
    // volume starts there.
    EXPECT_EQ(ReadU16(trades, 0), kNightOpenMinute);
    EXPECT_LT(ReadI32(trades, 2), q.Volume / 10 + 200);
    for (size_t at = kTradeRecordBytes; at < trades.size(); at += kTradeRecordBytes) {
      ASSERT_GE(ReadI32(trades, at + 2), ReadI32(trades, at - kTradeRecordBytes + 2)) << at;
    }
    const Bytes ticks = fresh.Ticks(kCode, h.now, INT32_MAX);
    ASSERT_GE(ticks.size(), kTickRecordBytes);
    EXPECT_EQ(ReadU32(ticks, 0), DosDateTime({2026, 12, 11, 20, 59, aluminium.AuctionSecond}));
    EXPECT_EQ(ReadI32(ticks, ticks.size() - kTickRecordBytes + 4), q.Volume);
    for (size_t at = kTickRecordBytes; at < ticks.size(); at += kTickRecordBytes) {
      ASSERT_GT(ReadU32(ticks, at), ReadU32(ticks, at - kTickRecordBytes)) << at;
    }
    // Minute bars in time order: the night's start at 21:00 with the auction's lots in the
    // first, after midnight on Saturday's date; Friday's day session before them.
    const Bytes bars = fresh.MinuteBars(kCode, h.now, 5, 300);
    bool fridaysClose = false, nightOpen = false, afterMidnight = false;
    for (size_t at = 0; at < bars.size(); at += kBarBytes) {
      if (at > 0) {
        ASSERT_GT(ReadI32(bars, at), ReadI32(bars, at - kBarBytes)) << at;
      }
      const uint32_t key = static_cast<uint32_t>(ReadI32(bars, at));
      fridaysClose = fridaysClose || key == DosDateTime({2026, 12, 11, 14, 55, 0}) >> 5;
      nightOpen = nightOpen || key == DosDateTime({2026, 12, 11, 21, 0, 0}) >> 5;
      afterMidnight = afterMidnight || key == DosDateTime({2026, 12, 12, 0, 0, 0}) >> 5;
    }
    EXPECT_TRUE(fridaysClose);
    EXPECT_EQ(nightOpen, h.lastMinute != kNightOpenMinute);
    EXPECT_EQ(afterMidnight, h.lastMinute != kNightOpenMinute);
  }
}

// The exchanges' holidays, where a market keeps them (the 2.0 service's): New Year's Day, a
// Friday, trades nothing, nor does the night before it; the year's last day stays the
// market's day until Monday's morning opens the next, whose history has no night and whose
// quote goes on from the year's last close. A market without the list trades every weekday.
TEST(SiteMarket, AMarketTradesNothingOnItsHolidaysNorOnTheNightBeforeOne) {
  constexpr int kNight = 1;     // aluminium: a night until 01:00
  constexpr int kDayOnly = 36;  // a financial future: one day session from 09:30
  SiteMarket market;
  market.SetCalendar(ExchangeCalendar());
  ASSERT_TRUE(ExchangeCalendar().Holidays().contains(20270101));
  ASSERT_FALSE(market.At(kDayOnly).HasNight());
  for (const int code : {kNight, kDayOnly}) {
    SCOPED_TRACE(code);
    const double lastAfternoon = DateTimeFromParts(2026, 12, 31, 14, 0, 0);
    std::vector<QuoteItem> items;
    market.Step(code, lastAfternoon, items);
    const LiveQuote closed = market.Quote(code, DateTimeFromParts(2026, 12, 31, 15, 30, 0));
    for (const double quiet : {DateTimeFromParts(2026, 12, 31, 20, 59, 59), DateTimeFromParts(2026, 12, 31, 21, 30, 0),
                               DateTimeFromParts(2027, 1, 1, 10, 0, 0), DateTimeFromParts(2027, 1, 1, 21, 30, 0),
                               DateTimeFromParts(2027, 1, 4, 8, 30, 0)}) {
      items.clear();
      market.Step(code, quiet, items);
      EXPECT_TRUE(items.empty()) << quiet;
      EXPECT_EQ(DateNumber(market.MarketDay(code, quiet)), 20261231) << quiet;
      EXPECT_EQ(market.Quote(code, quiet).Volume, closed.Volume) << quiet;
    }
    // Monday's morning opens the new day, without a night: the first trade is the morning's.
    const double open = DateTimeFromParts(2027, 1, 4, 10, 0, 30);
    items.clear();
    market.Step(code, open, items);
    EXPECT_FALSE(items.empty());
    EXPECT_EQ(DateNumber(market.MarketDay(code, open)), 20270104);
    EXPECT_EQ(market.Quote(code, open).PrevClose, closed.Last);
    const Bytes trades = market.Trades(code, open);
    ASSERT_GE(trades.size(), kTradeRecordBytes);
    EXPECT_EQ(ReadU16(trades, 0), market.At(code).OpenMinute);
    const Bytes days = market.DayBars(code, open, 3);
    ASSERT_EQ(days.size(), 3 * kBarBytes);
    EXPECT_EQ(ReadI32(days, 0), 20261230);
    EXPECT_EQ(ReadI32(days, kBarBytes), 20261231);
    EXPECT_EQ(ReadI32(days, 2 * kBarBytes), 20270104);
    // No minute bar of the holiday or of a night before it, in the days held and in those
    // drawn: the week before Labour Day, whose Friday 1 May 2026 is a holiday, too.
    for (const double at : {open, DateTimeFromParts(2026, 5, 6, 14, 0, 0)}) {
      const Bytes bars = market.MinuteBars(code, at, 1, 3000);
      ASSERT_FALSE(bars.empty());
      for (size_t b = 0; b < bars.size(); b += kBarBytes) {
        const uint32_t key = static_cast<uint32_t>(ReadI32(bars, b));
        const int32_t date = static_cast<int32_t>((key >> 20) + 1980) * 10000 + static_cast<int32_t>(key >> 16 & 15) * 100 +
                             static_cast<int32_t>(key >> 11 & 31);
        const int hour = static_cast<int>(key >> 6 & 31);
        ASSERT_FALSE(ExchangeCalendar().Holidays().contains(date)) << date;
        ASSERT_FALSE((date == 20261231 || date == 20260430) && hour >= 18) << date << " " << hour;
      }
    }
  }
  // Without the list New Year's Day trades.
  SiteMarket weekdays;
  std::vector<QuoteItem> items;
  weekdays.Step(kDayOnly, DateTimeFromParts(2027, 1, 1, 10, 0, 0), items);
  EXPECT_FALSE(items.empty());
}

}  // namespace
}  // namespace qerno::peers

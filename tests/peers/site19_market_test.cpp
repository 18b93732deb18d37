// The generated market: names that fit their fields, a random walk that keeps a quote
// believable, and history whose keys are in order.
#include "peers/site19_market.h"

#include <gtest/gtest.h>

#include <set>

namespace qerno::peers {
namespace {

TEST(SiteMarket, InstrumentsFitTheirFieldsAndAreUnique) {
  const SiteMarket market;
  std::set<std::string> codes;
  for (int c = 0; c < market.Count(); ++c) {
    if (!market.Valid(c)) {
      EXPECT_TRUE(c >= 812 && c <= 835) << c;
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
}

TEST(SiteMarket, RandomWalkKeepsEveryQuoteBelievable) {
  SiteMarket market(860, 7);
  for (int code : {1, 40, 400, 700}) {
    int32_t volume = 0;
    for (int step = 0; step < 3000; ++step) {
      std::vector<QuoteItem> items;
      market.Step(code, 300, items);
      ASSERT_FALSE(items.empty());
      for (const QuoteItem& item : items) {
        ASSERT_EQ(item.CodeIndex, code);
        ASSERT_EQ(item.Minute, 300);
        ASSERT_TRUE((item.FieldId >= 3 && item.FieldId <= 20) || (item.FieldId >= 40 && item.FieldId <= 67))
            << item.FieldId;
      }
      const LiveQuote& q = market.Quote(code);
      ASSERT_GT(q.Last, 0);
      ASSERT_LE(q.Low, q.Last);
      ASSERT_GE(q.High, q.Last);
      ASSERT_LT(q.Bid[0], q.Ask[0]);
      ASSERT_GE(q.Volume, volume);
      volume = q.Volume;
    }
    // It leans back towards the base price rather than drifting away.
    const int32_t base = market.At(code).BasePrice;
    EXPECT_GT(market.Quote(code).Last, base / 2) << code;
    EXPECT_LT(market.Quote(code).Last, base * 2) << code;
  }
  // An unknown code walks nowhere.
  std::vector<QuoteItem> none;
  market.Step(820, 300, none);
  market.Step(-1, 300, none);
  market.Step(20000, 300, none);
  EXPECT_TRUE(none.empty());
}

TEST(SiteMarket, HistoryKeysAscendAndSessionsSkipTheBreak) {
  const SiteMarket market;
  const double today = DateTimeFromParts(2026, 12, 9, 14, 0, 0);  // a Wednesday
  for (int code : {1, 400}) {
    const Instrument& in = market.At(code);
    const Bytes minutes = market.MinuteBars(code, today, 5, 500);
    ASSERT_EQ(minutes.size(), 500 * kBarBytes);
    for (size_t at = kBarBytes; at < minutes.size(); at += kBarBytes) {
      ASSERT_GT(ReadI32(minutes, at), ReadI32(minutes, at - kBarBytes)) << at;
    }
    // Today's bars end before now (14:00), and the last bar of the day before closes at
    // the live quote's previous settlement. Keys: DOS date << 11 | hour << 6 | minute.
    const uint32_t todayDos = ((2026u - 1980) << 9) | (12 << 5) | 9;
    const auto keyAt = [&](size_t i) { return static_cast<uint32_t>(ReadI32(minutes, i * kBarBytes)); };
    const size_t bars = minutes.size() / kBarBytes;
    EXPECT_EQ(keyAt(bars - 1) >> 11, todayDos);
    EXPECT_LE(((keyAt(bars - 1) >> 6) & 31) * 60 + (keyAt(bars - 1) & 63), 14u * 60);
    size_t lastBefore = bars;
    while (lastBefore > 0 && keyAt(lastBefore - 1) >> 11 == todayDos) --lastBefore;
    ASSERT_GT(lastBefore, 0u);
    EXPECT_EQ(ReadI32(minutes, (lastBefore - 1) * kBarBytes + 16), market.Quote(code).PrevSettle);
    // Before the day's open, none of today's bars exist yet.
    const Bytes early = market.MinuteBars(code, DateTimeFromParts(2026, 12, 9, 3, 0, 0), 5, 100);
    EXPECT_LT(static_cast<uint32_t>(ReadI32(early, early.size() - kBarBytes)) >> 11, todayDos);
    const Bytes ticks = market.Ticks(code, today, 500);
    ASSERT_EQ(ticks.size(), 500 * kTickRecordBytes);
    for (size_t at = kTickRecordBytes; at < ticks.size(); at += kTickRecordBytes) {
      ASSERT_GT(ReadU32(ticks, at), ReadU32(ticks, at - kTickRecordBytes)) << at;
    }
    // The first tick is at the open on today's date (DOS date in the high half).
    const uint32_t first = ReadU32(ticks, 0);
    EXPECT_EQ(first >> 16, ((2026u - 1980) << 9) | (12 << 5) | 9);
    EXPECT_EQ(TradeMinuteOf((first >> 11) & 31, (first >> 5) & 63), in.OpenMinute);

    const Bytes trades = market.Trades(code, today);
    const size_t sessionMinutes =
        (in.CloseMinute - in.OpenMinute) - (in.BreakEndMinute - in.BreakStartMinute);
    ASSERT_EQ(trades.size(), sessionMinutes * kTradeRecordBytes);
    // Trading minutes, as a server sends them: one a minute from the open, none in the
    // break (the client collapses the break onto its chart's axis).
    EXPECT_EQ(ReadU16(trades, 0), in.OpenMinute);
    for (size_t i = 1; i < sessionMinutes; ++i) {
      const int minute = ReadU16(trades, i * kTradeRecordBytes);
      const int before = ReadU16(trades, (i - 1) * kTradeRecordBytes);
      ASSERT_EQ(minute, before == in.BreakStartMinute - 1 ? in.BreakEndMinute : before + 1) << i;
    }
    EXPECT_EQ(ReadU16(trades, (sessionMinutes - 1) * kTradeRecordBytes), in.CloseMinute - 1);
    // Each minute carries the day's average price so far (as its distance from the price):
    // the turnover of the minutes up to it over their lots.
    int64_t turnover = 0;
    int32_t volumeBefore = 0;
    for (size_t i = 0; i < sessionMinutes; ++i) {
      const size_t at = i * kTradeRecordBytes;
      const int32_t volume = ReadI32(trades, at + 2);
      const int32_t price = ReadI32(trades, at + 10);
      turnover += int64_t{price} * (volume - volumeBefore);
      volumeBefore = volume;
      const int32_t average = price + static_cast<int16_t>(ReadU16(trades, at + 14));
      ASSERT_EQ(average, (turnover + volume / 2) / volume) << i;
    }
    // Day bars skip the weekend.
    const Bytes days = market.DayBars(code, today, 10);
    ASSERT_EQ(days.size(), 10 * kBarBytes);
    EXPECT_EQ(ReadI32(days, 9 * kBarBytes), 20261209);
    EXPECT_EQ(ReadI32(days, 6 * kBarBytes), 20261204);  // Friday before Monday the 7th
    // The day before today settled where the live quote says it did.
    EXPECT_EQ(ReadI32(days, 8 * kBarBytes + 32), market.Quote(code).PrevSettle);
  }
}

}  // namespace
}  // namespace qerno::peers

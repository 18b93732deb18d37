/*
 * Turns an instrument's row in QuoteTable into day, minute, second and tick records, and gathers
 * the state the bar loaders work from. The builders clear their output, look the row up through
 * QuoteOf and return early on an invalid index, so the caller then gets zeros. Day bars take the
 * quote's own open, high and low, while minute and second bars know only its last price. Nothing
 * is kept here between calls: the results follow the shared quote and code tables,
 * CurrentTradeMinute and the server clock.
 */
#include "quotechannel/store/live_bars.h"

#include "platform/clock.h"
#include "platform/date_time.h"
#include "quotechannel/store/bar_keys.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"
#include "quotechannel/store/volume_day.h"

namespace qerno::channel {

namespace {

// The pointer goes into the table itself, not to a copy.
const TQuoteRecord* QuoteOf(int codeIndex) {
  if (!IsValidCodeIndex(codeIndex)) return nullptr;
  return &QuoteTable[static_cast<size_t>(codeIndex)];
}

// A price of 0 stands for "not yet": the last price takes its place.
int32_t OrLast(int32_t price, const TQuoteRecord& q) { return price == 0 ? q.Last : price; }

// Differences kept in their low 16 bits, as the records store them.
int16_t Low16Difference(int32_t a, int32_t b) {
  // Unsigned subtraction wraps where a signed one could overflow; a difference of 70000 is kept as
  // 4464.
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)));
}

int32_t WrappingDifference(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

void FillDayBar(const TQuoteRecord& q, int32_t date, TBarRecord& bar) {
  // The day is the calendar's trading day already: a weekend or holiday is never one, and a
  // weekend day the market trades is.
  bar.TimeKey = date;
  // With Open 0 and Last 3500 the bar opens at 3500; if Last is 0 too, the price stays 0.
  bar.OpenPrice = OrLast(q.Open, q);
  bar.HighPrice = OrLast(q.High, q);
  bar.LowPrice = OrLast(q.Low, q);
  bar.ClosePrice = q.Last;
  bar.BarOpenInterest = q.OpenInterest;
  bar.BarVolume = q.Volume;
  bar.BarAmount = q.Amount;
}

}  // namespace

void BuildDayBarFromQuoteAt(int codeIndex, int tradeMinute, TBarRecord& bar) {
  bar = TBarRecord{};
  const TQuoteRecord* q = QuoteOf(codeIndex);
  if (q == nullptr) return;
  FillDayBar(*q, TradingDayOfItem(codeIndex, tradeMinute % kTradeMinutesPerDay), bar);
  bar.SettlePrice = OrLast(q->Settle, *q);
}

void BuildLiveDayBar(int codeIndex, TBarRecord& bar) {
  bar = TBarRecord{};
  const TQuoteRecord* q = QuoteOf(codeIndex);
  // One missing price or no volume leaves TimeKey 0, which AppendLiveBar takes as no bar at all.
  if (q == nullptr || q->Open < 1 || q->High < 1 || q->Low < 1 || q->Last < 1 || q->Volume < 1) {
    return;
  }
  // The day the quote's totals count, which a quote keeps until the instrument's own
  // auction, seconds after the clock's trading day moved on; the clock's while not known.
  const int32_t counted = QuoteVolumeDay(codeIndex);
  bar.TimeKey = counted != 0 ? counted : TradingDayOfCode(codeIndex);
  bar.OpenPrice = q->Open;
  bar.HighPrice = q->High;
  bar.LowPrice = q->Low;
  bar.ClosePrice = q->Last;
  bar.BarVolume = q->Volume;
  bar.BarOpenInterest = q->OpenInterest;
  bar.SettlePrice = q->Settle;
}

namespace {

void FillMinuteBar(const TQuoteRecord& q, int32_t volume, TBarRecord& bar) {
  // A single quote gives one price, so the bar is flat.
  bar.OpenPrice = bar.HighPrice = bar.LowPrice = bar.ClosePrice = q.Last;
  bar.BarOpenInterest = q.OpenInterest;
  bar.BarVolume = volume;
  // Kept as a distance from the close, unlike in day bars: Settle 3510 with Last 3500 gives 10.
  bar.SettlePrice = WrappingDifference(q.Settle, q.Last);
}

}  // namespace

void BuildMinuteBarFromQuote(int32_t volume, int codeIndex, int tradeMinute, TBarRecord& bar) {
  bar = TBarRecord{};
  const TQuoteRecord* q = QuoteOf(codeIndex);
  if (q == nullptr) return;
  // Folded once, so that the day and the minute in the key come from the same value.
  const int minute = tradeMinute % kTradeMinutesPerDay;
  bar.TimeKey = BarKeyOf(TBarKeyForm::CompactTime, ClockDayOfItem(minute), minute);
  FillMinuteBar(*q, volume, bar);
}

void BuildSecondBarFromQuote(int32_t volume, int codeIndex, TBarRecord& bar) {
  bar = TBarRecord{};
  const TQuoteRecord* q = QuoteOf(codeIndex);
  if (q == nullptr) return;
  // DOS times step by two seconds, so calls within one step get equal keys.
  bar.TimeKey = static_cast<int32_t>(platform::DateTimeToDos(ServerNow()));
  FillMinuteBar(*q, volume, bar);
}

void BuildTickFromQuote(int codeIndex, TTickRecord& tick) {
  tick = TTickRecord{};
  const TQuoteRecord* q = QuoteOf(codeIndex);
  if (q == nullptr) return;
  tick.AxisMinute = static_cast<uint16_t>(TradeMinuteToAxis(codeIndex, CurrentTradeMinute));
  // The running total, not this tick's share; TradesToMinuteBars takes differences between such
  // totals.
  tick.TickVolume = q->Volume;
  tick.TickOI = q->OpenInterest;
  tick.TickLast = q->Last;
  tick.SettleOffset = Low16Difference(q->Settle, q->Last);
  // Both offsets are positive when the last price lies between the two: bid 99, last 100, ask 102
  // give 1 and 2.
  tick.BidOffset = Low16Difference(q->Last, q->BidPrice1);
  tick.AskOffset = Low16Difference(q->AskPrice1, q->Last);
}

TSessionMinutes SessionOf(int codeIndex) {
  TSessionMinutes session;
  if (!IsValidCodeIndex(codeIndex)) return session;
  const TCodeEntry& entry = CodeTable[static_cast<size_t>(codeIndex)];
  session.OpenMinute = entry.OpenMinute;
  session.CloseMinute = entry.CloseMinute;
  return session;
}

TLiveBarState LiveBarStateOf(int codeIndex) {
  TLiveBarState state;
  // Built whatever the hour; ShownLiveBar later clears its key when LiveBarAllowed refuses the
  // session or day.
  BuildLiveDayBar(codeIndex, state.LiveBar);
  state.CurrentTradeMinute = CurrentTradeMinute;
  state.Session = SessionOf(codeIndex);
  // The clock's date, which may differ from LiveBar's TimeKey; LiveBarAllowed checks it against
  // Hours.
  state.BarDate = platform::DateToNumber(ServerNow());
  state.Hours = TradingHoursOf(codeIndex);
  return state;
}

}  // namespace qerno::channel

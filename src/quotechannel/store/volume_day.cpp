#include "quotechannel/store/volume_day.h"

#include <algorithm>
#include <array>
#include <optional>

#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"

namespace qerno::channel {

std::array<int32_t, kCodeSlots> detail::volumeDays{};

namespace {

// The minutes after an instrument's day start in which records of the finished day may
// still come (a list built a moment before, a reply on its way).
constexpr int kMinutesAfterDayStart = 2;

// The marks of a trading day: its previous close and settlement, and its open once it
// traded (0 before), which tells two days apart whose close and settlement were the same.
struct TDayMarks {
  int32_t day = 0;
  int32_t prevClose = 0;
  int32_t prevSettle = 0;
  int32_t open = 0;
  bool Marked() const { return day != 0 && (prevClose != 0 || prevSettle != 0); }
  // A record keeps the marks when it holds the same close and settlement, and no other
  // open where both opened.
  bool KeptBy(const TQuoteRecord& q) const {
    return q.PrevClose == prevClose && q.PrevSettle == prevSettle && (open == 0 || q.Open == 0 || q.Open == open);
  }
  // Whether a later day's marks tell its records apart from this day's.
  bool ToldApartFrom(const TDayMarks& later) const {
    return later.prevClose != prevClose || later.prevSettle != prevSettle ||
           (open != 0 && later.open != 0 && later.open != open);
  }
};
// The marks of the last two trading days a whole quote of the code was taken for (the
// later first). GUI thread only, like the tables.
struct TMarksHeld {
  TDayMarks later;
  TDayMarks earlier;
};
std::array<TMarksHeld, kCodeSlots> marksHeld{};

void NoteMarks(int codeIndex, int32_t day, const TQuoteRecord& q) {
  TMarksHeld& held = marksHeld[static_cast<size_t>(codeIndex)];
  const TDayMarks marks{day, q.PrevClose, q.PrevSettle, q.Open};
  if (day >= held.later.day) {
    if (day > held.later.day) held.earlier = held.later;
    held.later = marks;
  } else if (day >= held.earlier.day) {
    held.earlier = marks;
  }
}

// The marks of a trading day as the quotes of that day held them: the last whole quote's
// of the day, else the record held while the quote holds that day.
std::optional<TDayMarks> MarksOf(int codeIndex, int32_t day) {
  const TMarksHeld& held = marksHeld[static_cast<size_t>(codeIndex)];
  for (const TDayMarks& marks : {held.later, held.earlier}) {
    if (marks.day == day && marks.Marked()) return marks;
  }
  const TQuoteRecord& q = QuoteTable[static_cast<size_t>(codeIndex)];
  const TDayMarks current{QuoteVolumeDay(codeIndex), q.PrevClose, q.PrevSettle, q.Open};
  if (current.day == day && current.Marked()) return current;
  return std::nullopt;
}

// The marks of the latest day before `day` that a whole quote of the code was taken for.
std::optional<TDayMarks> MarksBefore(int codeIndex, int32_t day) {
  const TMarksHeld& held = marksHeld[static_cast<size_t>(codeIndex)];
  for (const TDayMarks& marks : {held.later, held.earlier}) {
    if (marks.day < day && marks.Marked()) return marks;
  }
  return std::nullopt;
}

// An instrument's own day start near a server time: the finished trading day, the new one,
// and how many minutes now lies after the start's minute (-1 for the minute before it).
struct TDayStartNear {
  int32_t finished = 0;
  int32_t started = 0;
  int minutesAfter = 0;
};
std::optional<TDayStartNear> DayStartNear(int codeIndex, platform::TDateTime now) {
  // A day starts at the night's auction, or at the day session's open (a day-only
  // instrument's, and one whose night does not trade, as after a holiday): at the minute in
  // which the clock's trading day of the instrument moves on.
  const int minute = TimeToTradeMinute(now);
  const int open = CodeTable[static_cast<size_t>(codeIndex)].OpenMinute;
  for (const int start : {NightAuctionMinute(codeIndex), open}) {
    if (start < 0 || start >= kTradeMinutesPerDay) continue;
    int after = (minute - start + kTradeMinutesPerDay) % kTradeMinutesPerDay;
    if (after == kTradeMinutesPerDay - 1) after = -1;
    if (after > kMinutesAfterDayStart) continue;
    const platform::TDateTime at = platform::TimeOfTradingMinuteNear(start, now);
    constexpr double kHalfMinute = 0.5 / kTradeMinutesPerDay;
    const int32_t finished = TradingDayOfCode(codeIndex, at - kHalfMinute);
    const int32_t started = TradingDayOfCode(codeIndex, at + kHalfMinute);
    if (finished != 0 && finished < started) return TDayStartNear{finished, started, after};
  }
  return std::nullopt;
}

int32_t RunningDayHeldAt(int codeIndex, platform::TDateTime now, const std::optional<TDayStartNear>& start) {
  const int32_t clock = TradingDayOfCode(codeIndex, now);
  const int32_t held = QuoteVolumeDay(codeIndex);
  if (!start || held == 0 || held == clock) return clock;
  // The finished day until the instrument's own auction, in the start's minute; the new
  // one when its auction came a moment before the clock turned.
  const bool finishedUntilItsAuction = held == start->finished && start->minutesAfter == 0;
  const bool openedAMomentEarly = held == start->started && start->minutesAfter == -1;
  return finishedUntilItsAuction || openedAMomentEarly ? held : clock;
}

struct TWholeQuoteDay {
  int32_t day = 0;
  // Named by what the record holds (its marks, around the day start or after it), not by
  // the clock alone: a record named a day before the quote's is older than it.
  bool byMarks = false;
};
// Away from the instrument's day start, where the clock's day is the record's unless the
// record still carries the marks of a day before it: a finished day's record, come late
// after the new day's items or records moved the quote on, or one of the day the quote
// holds while the instrument's new day has not traded yet.
TWholeQuoteDay NameAwayFromDayStart(const TQuoteRecord& incoming, platform::TDateTime now) {
  const int codeIndex = incoming.CodeIndex;
  const int32_t clock = TradingDayOfCode(codeIndex, now);
  const int32_t held = QuoteVolumeDay(codeIndex);
  if (held != 0 && held < clock) {
    // The quote still holds the finished day: a record of its marks (and of its open where
    // both opened) is of it, unless the new day's may carry the same. The new day's record
    // carries the finished day's close and settlement as its marks (what the quote holds of
    // them: its last price, its settlement once known), and its own open once it traded.
    const std::optional<TDayMarks> marks = MarksOf(codeIndex, held);
    const TQuoteRecord& q = QuoteTable[static_cast<size_t>(codeIndex)];
    const bool newDayMayKeepThem = marks && (q.Last == 0 || q.Last == marks->prevClose) &&
                                   (q.Settle == 0 || q.Settle == marks->prevSettle);
    if (marks && marks->KeptBy(incoming) && !newDayMayKeepThem) return {held, true};
  } else if (held != 0 && held == clock) {
    // The quote holds the new day: a record that keeps the finished day's marks, where the
    // new day's tell its records apart, is the finished day's.
    const std::optional<TDayMarks> finished = MarksBefore(codeIndex, held);
    const TQuoteRecord& q = QuoteTable[static_cast<size_t>(codeIndex)];
    const TDayMarks current{held, q.PrevClose, q.PrevSettle, q.Open};
    if (finished && finished->KeptBy(incoming) && finished->ToldApartFrom(current)) return {finished->day, true};
  }
  return {clock, false};
}

TWholeQuoteDay NameWholeQuote(const TQuoteRecord& incoming) {
  const int codeIndex = incoming.CodeIndex;
  if (!IsValidCodeIndex(codeIndex)) return {};
  const platform::TDateTime now = ServerNow();
  const std::optional<TDayStartNear> start = DayStartNear(codeIndex, now);
  if (!start) return NameAwayFromDayStart(incoming, now);
  const std::optional<TDayMarks> finished = MarksOf(codeIndex, start->finished);
  if (!finished) return {RunningDayHeldAt(codeIndex, now, start), true};
  return {finished->KeptBy(incoming) ? start->finished : start->started, true};
}

}  // namespace

void SetQuoteVolumeDay(int codeIndex, int32_t tradingDay) {
  if (!IsValidCodeIndex(codeIndex)) return;
  detail::volumeDays[static_cast<size_t>(codeIndex)] = tradingDay;
  NoteMarks(codeIndex, tradingDay, QuoteTable[static_cast<size_t>(codeIndex)]);
}

void ResetQuoteVolumeDays() {
  detail::volumeDays.fill(0);
  marksHeld.fill({});
}

int32_t WholeQuoteDay(const TQuoteRecord& incoming) { return NameWholeQuote(incoming).day; }

bool TakeWholeQuote(const TQuoteRecord& incoming) {
  const int codeIndex = incoming.CodeIndex;
  const TWholeQuoteDay named = NameWholeQuote(incoming);
  if (named.day == 0) return false;
  // A record whose marks name a day the quote has left is that day's, at any hour; one the
  // clock alone names takes the clock's day. A record of the day held whose total lies below
  // the quote's was made before trades the program has had: a day's total never falls.
  const int32_t held = QuoteVolumeDay(codeIndex);
  if (named.byMarks && named.day < held) return false;
  if (named.day == held && incoming.Volume < QuoteTable[static_cast<size_t>(codeIndex)].Volume) return false;
  QuoteTable[static_cast<size_t>(codeIndex)] = incoming;
  detail::volumeDays[static_cast<size_t>(codeIndex)] = named.day;
  NoteMarks(codeIndex, named.day, incoming);
  return true;
}

int32_t RunningDayHeld(int codeIndex) {
  const platform::TDateTime now = ServerNow();
  if (!IsValidCodeIndex(codeIndex)) return TradingDayOfCode(codeIndex, now);
  return RunningDayHeldAt(codeIndex, now, DayStartNear(codeIndex, now));
}

namespace {

// How the store will count a volume item of a valid code.
TVolumeCount CountOfItem(const TQuoteUpdateItem& item) {
  return VolumeCountOf(QuoteVolumeDay(item.CodeIndex), TradingDayOfItem(item.CodeIndex, item.Minute));
}

}  // namespace

bool StartsNewVolumeCount(const TQuoteUpdateItem& item) {
  if (item.FieldId != kFieldVolume || !IsValidCodeIndex(item.CodeIndex)) return false;
  return CountOfItem(item) == TVolumeCount::kNewDay;
}

int64_t TradedLots(const TQuoteUpdateItem& item) {
  if (item.FieldId != kFieldVolume || !IsValidCodeIndex(item.CodeIndex)) return 0;
  return platform::LotsOfVolumeTotal(CountOfItem(item), QuoteTable[item.CodeIndex].Volume, item.Value);
}

int32_t TotalAfterVolumeItem(const TQuoteUpdateItem& item) {
  if (!IsValidCodeIndex(item.CodeIndex)) return item.Value;
  return static_cast<int32_t>(
      platform::HeardAfterVolumeTotal(CountOfItem(item), QuoteTable[item.CodeIndex].Volume, item.Value));
}

}  // namespace qerno::channel

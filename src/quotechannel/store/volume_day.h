#pragma once
// The trading day each quote's volume total counts.
//
// An instrument's total counts from 0 again when its trading day moves on (a night's
// auction opens the next one, a day session's open its own), and on a quiet instrument the
// new count may open at or above the old total. So whether a volume item continues the
// quote's total or starts a new count is a matter of their trading days, never of how far
// the item's total lies below the quote's: every reader that turns totals into lots traded
// (bars, tick lists, statistics) asks here.
#include <algorithm>
#include <array>
#include <cstdint>

#include "quotechannel/store/quote_records.h"

namespace qerno::channel {

namespace detail {
// Per code, like the quote table, and GUI thread only. In the header because every live
// volume item reads it: a call per item was a measurable share of the store's work.
extern std::array<int32_t, kCodeSlots> volumeDays;
}  // namespace detail

// YYYYMMDD of the trading day the quote's Volume counts; 0 when not known (nothing set
// it yet, or an index outside the code table).
inline int32_t QuoteVolumeDay(int codeIndex) {
  return IsValidCodeIndex(codeIndex) ? detail::volumeDays[static_cast<size_t>(codeIndex)] : 0;
}
// The store applied a volume item of that trading day (the later of it and the day held).
inline void NoteVolumeItemDay(int codeIndex, int32_t tradingDay) {
  if (!IsValidCodeIndex(codeIndex)) return;
  int32_t& day = detail::volumeDays[static_cast<size_t>(codeIndex)];
  day = std::max(day, tradingDay);
}
// The quote's totals were set whole (a quote record, a quote list, a saved table): they are
// of the given trading day.
void SetQuoteVolumeDay(int codeIndex, int32_t tradingDay);
// The trading day a whole quote holds, which is to replace the record `held`. A record names
// its day by what it holds, not by the clock at which it came: the clock's day moves on at
// the start of the auction minute, each instrument's record only with its own auction,
// seconds later, and a service's list of every registered record holds the finished day of
// each instrument that has not had it. The day's marks, its previous close and settlement,
// change exactly when the day does: a record that keeps those of the quote held is of the
// day held. Otherwise, and while the day held is not known, the instrument's trading day now.
int32_t WholeQuoteDay(int codeIndex, const TQuoteRecord& held, const TQuoteRecord& incoming);
// A whole quote takes the place of its code's record in QuoteTable, its totals of that day;
// a code outside the table changes nothing.
void TakeWholeQuote(const TQuoteRecord& incoming);
void ResetQuoteVolumeDays();

// The trading day an instrument's running-day data holds now (its quote, and the minutes
// and trades a site serves of its running day): the clock's trading day, except right
// around its start. In the minute the day opens (a night's auction minute, a day session's
// first) an instrument whose own auction has not come out yet still holds the finished
// day; in the minute before it, one whose auction was heard a moment before the program's
// clock turned already holds the new day. The day its quote's total counts tells which.
int32_t RunningDayHeld(int codeIndex);

// Whether a volume item, before the store applies it, counts a later trading day than the
// quote's total: its whole value is then that day's so far. False while the quote's day is
// not known, and for items of other fields.
bool StartsNewVolumeCount(const TQuoteUpdateItem& item);

}  // namespace qerno::channel

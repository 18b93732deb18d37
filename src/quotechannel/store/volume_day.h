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

#include "platform/volume_count.h"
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
// How a volume item counts against the quote's total (platform/volume_count.h): the quote's
// total is the highest the day held has heard, since the store never lowers it.
using platform::TVolumeCount;
using platform::VolumeCountOf;

// The quote's totals were set whole (a saved table): they are of the given trading day.
void SetQuoteVolumeDay(int codeIndex, int32_t tradingDay);
void ResetQuoteVolumeDays();

// The day a quote holds, and the day its whole records and its running-day data name, is
// one rule: the instrument's trading day on the server's clock, except in the minutes around
// the instrument's own day start (a night's auction minute, a day session's first; the
// minute before it to two after it). There the clock's day has moved on at the start of the
// minute, each instrument's own auction or open comes seconds later, and records of the
// finished day and of the new one both still come: a 1.9 quote asked for again in between,
// a 2.0 list of every registered record built while some have not had their auction, or
// one built from the price cache a moment before a trade's price record came. What tells
// them apart there is what they hold, never the clock at which they came.

// The trading day a whole quote holds. Around the instrument's day start, a record that
// keeps the finished day's marks, its previous close and settlement and, once both days
// opened, its open (as the last whole quote of that day held them), is of the finished day
// and any other of the new one: a new day's marks are the finished day's close and
// settlement. When the finished day's marks are not known, the day the instrument's data
// hold (RunningDayHeld). Elsewhere the clock's day, unless the record still carries the
// marks of a day before it, at any hour: one of the finished day's marks while the quote
// holds a new day whose marks tell its records apart (a finished day's record come late),
// or one of the marks of the day the quote still holds while the clock's day has moved on
// (the instrument's new day has not traded). An instrument that did not trade or settled
// unchanged keeps its close and settlement into its next day, and only its open, once the
// new day opened at another price, tells the days apart; until then the clock's day names
// its records away from the start (around the start they count as the finished day's until
// its new day's items come). 0 for a code outside the table.
int32_t WholeQuoteDay(const TQuoteRecord& incoming);
// A whole quote (a quote record, a quote list, a ranking list) takes the place of its code's
// record in QuoteTable, its totals of the day WholeQuoteDay names. A record older than what
// the quote holds changes nothing: one of an earlier day (the finished day's, after the
// instrument's auction items or its new record were taken), or one of the same day whose
// total lies below the quote's (a list built before the price record of trades the items
// already brought); its totals are not those the quote, the bars, the tick lists and the
// statistics count. False then, and for a code outside the table.
bool TakeWholeQuote(const TQuoteRecord& incoming);

// The trading day an instrument's running-day data hold now (its quote, and the minutes
// and trades a site serves of its running day): the clock's trading day, except right
// around its start. In the minute the day opens an instrument whose own auction has not
// come out yet still holds the finished day; in the minute before it, one whose auction was
// heard a moment before the program's clock turned already holds the new day. The day its
// quote's total counts tells which.
int32_t RunningDayHeld(int codeIndex);

// Whether a volume item, before the store applies it, counts a later trading day than the
// quote's total: its whole value is then that day's so far. False while the quote's day is
// not known, and for items of other fields.
bool StartsNewVolumeCount(const TQuoteUpdateItem& item);
// The lots a volume item trades, read before the store applies it (VolumeCountOf): every
// reader that turns totals into lots (现手, 内盘/外盘, 分价表, bars, tick lists) counts
// this, so none counts a late total's difference twice. 0 for items of other fields.
int64_t TradedLots(const TQuoteUpdateItem& item);
// The day's total once the store has applied a volume item: the item's for a new count or
// a day not known, else the highest of the quote's and the item's.
int32_t TotalAfterVolumeItem(const TQuoteUpdateItem& item);

}  // namespace qerno::channel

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
// The same for totals that stand as of now: the instrument's trading day on the server's clock.
void NoteWholeQuoteNow(int codeIndex);
void ResetQuoteVolumeDays();

// Whether a volume item, before the store applies it, counts a later trading day than the
// quote's total: its whole value is then that day's so far. False while the quote's day is
// not known, and for items of other fields.
bool StartsNewVolumeCount(const TQuoteUpdateItem& item);

}  // namespace qerno::channel

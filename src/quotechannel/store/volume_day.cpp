#include "quotechannel/store/volume_day.h"

#include <algorithm>
#include <array>

#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"

namespace qerno::channel {

std::array<int32_t, kCodeSlots> detail::volumeDays{};

void SetQuoteVolumeDay(int codeIndex, int32_t tradingDay) {
  if (IsValidCodeIndex(codeIndex)) detail::volumeDays[static_cast<size_t>(codeIndex)] = tradingDay;
}

int32_t WholeQuoteDay(int codeIndex, const TQuoteRecord& held, const TQuoteRecord& incoming) {
  if (!IsValidCodeIndex(codeIndex)) return 0;
  const int32_t now = TradingDayOfCode(codeIndex);
  const int32_t heldDay = QuoteVolumeDay(codeIndex);
  if (heldDay == 0 || heldDay >= now) return now;
  const bool marked = held.PrevClose != 0 || held.PrevSettle != 0;
  const bool sameMarks = incoming.PrevClose == held.PrevClose && incoming.PrevSettle == held.PrevSettle;
  return marked && sameMarks ? heldDay : now;
}

void TakeWholeQuote(const TQuoteRecord& incoming) {
  const int codeIndex = incoming.CodeIndex;
  if (!IsValidCodeIndex(codeIndex)) return;
  TQuoteRecord& held = QuoteTable[static_cast<size_t>(codeIndex)];
  SetQuoteVolumeDay(codeIndex, WholeQuoteDay(codeIndex, held, incoming));
  held = incoming;
}

void ResetQuoteVolumeDays() { detail::volumeDays.fill(0); }

int32_t RunningDayHeld(int codeIndex) {
  const platform::TDateTime now = ServerNow();
  const int32_t clock = TradingDayOfCode(codeIndex, now);
  const int32_t held = QuoteVolumeDay(codeIndex);
  if (held == 0 || held == clock) return clock;
  // The minute the instrument's trading day starts in.
  const int start = HasNightSession(codeIndex) ? NightAuctionMinute(codeIndex)
                                               : CodeTable[static_cast<size_t>(codeIndex)].OpenMinute;
  const int minute = TimeToTradeMinute(now);
  const bool finishedUntilItsAuction = held < clock && minute == start;
  const bool openedAMomentEarly = held > clock && minute == (start + kTradeMinutesPerDay - 1) % kTradeMinutesPerDay;
  return finishedUntilItsAuction || openedAMomentEarly ? held : clock;
}

bool StartsNewVolumeCount(const TQuoteUpdateItem& item) {
  if (item.FieldId != kFieldVolume) return false;
  const int32_t held = QuoteVolumeDay(item.CodeIndex);
  return held != 0 && TradingDayOfItem(item.CodeIndex, item.Minute) > held;
}

}  // namespace qerno::channel

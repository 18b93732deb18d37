#include "quotechannel/store/volume_day.h"

#include <algorithm>
#include <array>

#include "quotechannel/store/trading_day.h"

namespace qerno::channel {

std::array<int32_t, kCodeSlots> detail::volumeDays{};

void SetQuoteVolumeDay(int codeIndex, int32_t tradingDay) {
  if (IsValidCodeIndex(codeIndex)) detail::volumeDays[static_cast<size_t>(codeIndex)] = tradingDay;
}

void NoteWholeQuoteNow(int codeIndex) {
  if (IsValidCodeIndex(codeIndex)) SetQuoteVolumeDay(codeIndex, TradingDayOfCode(codeIndex));
}

void ResetQuoteVolumeDays() { detail::volumeDays.fill(0); }

bool StartsNewVolumeCount(const TQuoteUpdateItem& item) {
  if (item.FieldId != kFieldVolume) return false;
  const int32_t held = QuoteVolumeDay(item.CodeIndex);
  return held != 0 && TradingDayOfItem(item.CodeIndex, item.Minute) > held;
}

}  // namespace qerno::channel

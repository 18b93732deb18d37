#include "quotechannel/store/volume_day.h"

#include <algorithm>
#include <array>

#include "quotechannel/store/trading_day.h"

namespace qerno::channel {

namespace {

std::array<int32_t, kCodeSlots> volumeDays{};  // GUI thread only, like the quote table

}  // namespace

int32_t QuoteVolumeDay(int codeIndex) {
  return IsValidCodeIndex(codeIndex) ? volumeDays[static_cast<size_t>(codeIndex)] : 0;
}

void NoteVolumeItemDay(int codeIndex, int32_t tradingDay) {
  if (!IsValidCodeIndex(codeIndex)) return;
  int32_t& day = volumeDays[static_cast<size_t>(codeIndex)];
  day = std::max(day, tradingDay);
}

void SetQuoteVolumeDay(int codeIndex, int32_t tradingDay) {
  if (IsValidCodeIndex(codeIndex)) volumeDays[static_cast<size_t>(codeIndex)] = tradingDay;
}

void NoteWholeQuoteNow(int codeIndex) {
  if (IsValidCodeIndex(codeIndex)) SetQuoteVolumeDay(codeIndex, TradingDayOfCode(codeIndex));
}

void ResetQuoteVolumeDays() { volumeDays.fill(0); }

bool StartsNewVolumeCount(const TQuoteUpdateItem& item) {
  if (item.FieldId != kFieldVolume) return false;
  const int32_t held = QuoteVolumeDay(item.CodeIndex);
  return held != 0 && TradingDayOfItem(item.CodeIndex, item.Minute) > held;
}

}  // namespace qerno::channel

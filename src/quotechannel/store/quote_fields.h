#pragma once
// Captions of the quote fields (with the user's overrides from "Title.ini"), the
// tick-nature words and the integer value of a field, derived ids included.

#include <array>
#include <cstdint>
#include <string>

#include "quotechannel/store/quote_records.h"

namespace qerno::channel {

// Current captions, index = field id; changed by LoadTitleIni.
extern std::array<std::string, kQuoteFieldCount> QuoteFieldTitles;
// The default captions; never changed.
extern const std::array<std::string, kQuoteFieldCount> DefaultQuoteFieldTitles;

// The words of the tick natures, in this order.
enum TTickNatureWord : int {
  kWordOpen = 0,   // "开仓": open interest went up
  kWordClose,      // "平仓": went down
  kWordTurnover,   // "换手": unchanged
  kWordLong,       // "多头"
  kWordShort,      // "空头"
  kWordBoth,       // "双方"
  kWordLots,       // "手数"
  kTickNatureWordCount
};
extern std::array<std::string, kTickNatureWordCount> TickNatureWords;
extern const std::array<std::string, kTickNatureWordCount> DefaultTickNatureWords;

// Applies "Title.ini" of the program folder to the current captions and words.
// The key of a caption is the current caption itself, so callers that reload
// call ResetTitles first.
void LoadTitleIni();
// Restores the default captions and words.
void ResetTitles();

// The side word ("空头" when side > 0, "多头" when < 0, "双方" when 0) followed by
// "开仓", "平仓" or "换手" by the sign of the open-interest change.
std::string TickNatureCaption(int64_t side, int64_t oiChange);

// The integer value of field fieldId (1..31) of a code; 0 for an index outside
// 0..10000, for id 0 and for ids above 31. Differences and products are taken
// in 64 bits and the result is held to the 32-bit range.
int32_t GetQuoteField(int codeIndex, int fieldId);

}  // namespace qerno::channel

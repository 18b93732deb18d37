// Live update items straight from the wire: every 10 bytes are one item with a
// 16-bit code index and field id and any value. Each item is applied and the
// touched code's whole row is then read back as the screens read it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "quotechannel/store/apply_update.h"
#include "quotechannel/store/cell_format.h"
#include "quotechannel/store/quote_fields.h"

using namespace qerno::channel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text;
  for (size_t at = 0; at + sizeof(TQuoteUpdateItem) <= size; at += sizeof(TQuoteUpdateItem)) {
    TQuoteUpdateItem item;
    std::memcpy(&item, data + at, sizeof item);
    // The minute word doubles as the code's kind and decimals, so that every
    // decimals value (including out-of-range ones) and kind meets every field.
    const int code = item.CodeIndex % kCodeSlots;
    CodeTable[code].Kind = static_cast<uint8_t>(item.Minute >> 8);
    CodeTable[code].Decimals = static_cast<uint8_t>(item.Minute);
    std::memset(CodeTable[code].TradeCode, 0xB0 + (item.Minute & 0x0F), sizeof CodeTable[code].TradeCode);

    ApplyQuoteUpdate(item);
    UpdateItemColor(item);
    TickDirectionArrow(item.CodeIndex);
    PriceToText(item.Value, item.CodeIndex);
    FormatScaledInt(item.Minute & 0x1F, item.Value);
    for (int f = -1; f <= kQuoteFieldCount + 1; ++f) {
      MoneyToDateTimeType = f & 3;
      TColor color = kColorYellow;
      FormatQuoteCell(item.CodeIndex, f, color, text);
      FormatQuoteCell(code, f, color, text);
      GetQuoteField(item.CodeIndex, f);
      GetQuoteField(code, f);
    }
  }
  return 0;
}

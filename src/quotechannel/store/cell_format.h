#pragma once
// Text and colour of quote cells: every quote table, label board, tick list and
// order ticket turns store values into what the user sees through these.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quotechannel/store/quote_records.h"

namespace qerno::channel {

// 0x00BBGGRR, the form in which colours are stored in settings and layouts.
using TColor = uint32_t;
constexpr TColor ColorRgb(uint8_t r, uint8_t g, uint8_t b) {
  return TColor{r} | (TColor{g} << 8) | (TColor{b} << 16);
}
inline constexpr TColor kColorRed = ColorRgb(230, 0, 0);
inline constexpr TColor kColorGreen = ColorRgb(0, 210, 0);        // cells and arrows
inline constexpr TColor kColorBrightGreen = ColorRgb(0, 230, 0);  // SignColor, UpdateItemColor
inline constexpr TColor kColorWhite = ColorRgb(255, 255, 255);
inline constexpr TColor kColorYellow = ColorRgb(255, 255, 0);     // plain-information cells
static_assert(kColorYellow == 0x00FFFF);

inline constexpr std::string_view kArrowUp = "↑";
inline constexpr std::string_view kArrowDown = "↓";
inline constexpr std::string_view kArrowFlat = "→";
inline constexpr std::string_view kMarkGain = "▲";
inline constexpr std::string_view kMarkLoss = "▼";

// The text FormatQuoteCell gives for a field id that has no value; the quote
// table leaves such a cell as it is.
inline constexpr std::string_view kNoValueText = "-1";

// Layout of the time cell (field 36), from the setting Name_MoneyToDateTime_Type:
// 0 "YYYYMMDD/hh:nn:ss", 1 "YYYYMMDD", 2 "hh:nn:ss", anything else the plain number.
extern int MoneyToDateTimeType;

// Text and colour of one cell. The text is empty for a code index outside
// 0..10000 (colour untouched); kNoValueText for ids without a value (0, 70,
// negative, above 72; colour untouched). `color` comes in as the caller's
// default and survives for fields that carry no colour.
void FormatQuoteCell(int codeIndex, int fieldId, TColor& color, std::string& text);

// A price with the code's decimals: 1234 with two decimals is "12.34", -5 is
// "-0.05". Empty for a code index outside 0..10000. Decimals above 6 are reset
// to 0 in the code table first.
std::string PriceToText(int64_t value, int codeIndex);
// PriceToText of |change| followed by "↑" or "↓"; "→" for 0.
std::string SignedPriceText(int64_t change, int codeIndex);
// "▲" before a gain text, "▼" in place of the "-" of a loss, "→" for a one-character text.
std::string ArrowPercentText(std::string_view percentText);

bool IsPriceField(int fieldId);

// Colour of a live value against the code's previous settlement (fields 71, 72:
// the reference price); yellow for count fields. White for a code index outside
// 0..10000 unless the field is a count field.
TColor UpdateItemColor(const TQuoteUpdateItem& item);
TColor SignColor(int64_t value);
std::string_view ColorToArrow(TColor color);

struct TArrowAndColor {
  std::string_view Arrow;
  TColor Color;
};
// "↑" red when b < a, "→" white when equal, "↓" green otherwise.
TArrowAndColor CompareArrowColor(int64_t a, int64_t b);
// By TickDirection of the code; "→" white for a code index outside 0..10000.
TArrowAndColor TickDirectionArrow(int codeIndex);

// The most decimals a 64-bit value can carry: it has at most 19 digits.
inline constexpr int kMaxScaledDecimals = 19;
// The decimal text of value with a "." before the last `decimals` digits
// (-5 with 1 decimal gives "-0.5"); decimals of 0 or less: the plain number. More than
// kMaxScaledDecimals is refused with an empty text.
std::string FormatScaledInt(int decimals, int64_t value);

// 0 when a < b, 1 when a > b, 2 when equal.
int CompareInt3(int64_t a, int64_t b);
// kind 0: the volume, 1: nothing, 2: half of it (truncated); other kinds: 0.
int32_t VolumeShare(int kind, int32_t volume);

#pragma pack(push, 1)
// One price of a price-volume list (16 bytes).
struct TPriceVolumeEntry {
  int32_t Price;
  int32_t Volume;
  int32_t OIChange;
  int32_t Share;
};
#pragma pack(pop)
static_assert(sizeof(TPriceVolumeEntry) == 16);

// Adds a trade to the entry of its price, or appends an entry for a new price.
// The open-interest change is first limited to -volume..volume; sums saturate
// at the 32-bit range instead of wrapping.
void AccumulatePriceVolume(std::vector<TPriceVolumeEntry>& list, int32_t price, int32_t volume,
                           int kind, int32_t oiChange);

}  // namespace qerno::channel

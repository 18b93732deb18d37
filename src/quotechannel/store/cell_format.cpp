/*
 * Turns one field of a code's quote, depth and code table entries into the text and colour of a
 * table cell, with the arrow, percent and price helpers that build them. FormatQuoteCell works in
 * three steps: it picks a number, a value to compare or a ready text for the field, then sets the
 * colour by comparison, then writes the number if no text is ready. Drawing is not purely reading:
 * a change cell can overwrite PrevSettle, and PriceToText resets an out-of-range Decimals in the
 * code table. The last functions sum volumes by price into a list the caller owns.
 */
#include "quotechannel/store/cell_format.h"

#include <cstdlib>
#include <limits>
#include <optional>

#include "platform/delphi_format.h"  // DefaultFormatSettings
#include "platform/text_codec.h"
#include "quotechannel/store/apply_update.h"

namespace qerno::channel {

// Selects the form of the update time cell: 0 is date and time, 1 the date, 2 the time, and other
// values show the stamp as a plain number.
int MoneyToDateTimeType = 0;

namespace {

bool IsDepthVolumeField(int f) { return IsDepthField(f) && IsDepthVolume(f); }

// Count fields: drawn in the caller's colour by FormatQuoteCell, yellow by
// UpdateItemColor (which also leaves 35 and 39 coloured).
bool IsCountField(int f) {
  // A true result here also makes IsPriceField false, so these fields are written without
  // decimals.
  return f == 7 || f == 8 || f == 11 || f == 12 || (f >= 15 && f <= 19) || (f >= 23 && f <= 25) ||
         (f >= 28 && f <= 31) || IsDepthVolumeField(f);
}

// The colour for a lower value is the caller's choice because cells use kColorGreen, while
// UpdateItemColor and SignColor use kColorBrightGreen.
TColor CompareColor(int64_t w, int64_t reference, TColor below) {
  return w > reference ? kColorRed : w < reference ? below : kColorWhite;
}

// Appends value with at least `width` digits, zeros in front.
void AppendPadded(std::string& text, uint64_t value, int width) {
  // The largest 64-bit value has 20 digits, so 24 places are enough. Digits are collected lowest
  // first and copied out backwards.
  char digits[24];
  int n = 0;
  // The body runs at least once, so 0 gives the digit 0 and not an empty text.
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  // Value 5 at width 2 becomes 05; a value wider than the width is written in full.
  for (int i = n; i < width; ++i) text += '0';
  while (n > 0) text += digits[--n];
}

// The "%2.2f%" text of numerator * 100 / denominator (denominator > 0), as the
// cells have always shown it (half away from zero, no sign on a rounded zero),
// but taken exactly from the integers: no 32-bit product to overflow and no
// trip through a decimal printer, which costs more than the whole rest of a row.
std::string PercentText(int64_t numerator, int64_t denominator) {
  const bool negative = numerator < 0;
  // Negating in unsigned arithmetic gives the right magnitude even for the smallest 64-bit value,
  // where a signed negation would overflow.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(numerator) : static_cast<uint64_t>(numerator);
  const unsigned __int128 scaled = static_cast<unsigned __int128>(magnitude) * 10000;
  const auto divisor = static_cast<uint64_t>(denominator);
  // Works in hundredths of a percent: 2 of 3 is 20000 / 3 = 6666, remainder 2, and since 2 * 2 >=
  // 3 it rounds up to 6667, written 66.67%.
  unsigned __int128 hundredths = scaled / divisor;
  // The remainder is below a positive signed 64-bit divisor, so doubling it still fits in 64
  // unsigned bits.
  if (2 * static_cast<uint64_t>(scaled % divisor) >= divisor) ++hundredths;
  std::string text;
  // Tested after rounding: -1 of 30000 rounds to 0 hundredths and reads 0.00%, without a minus.
  if (negative && hundredths != 0) text += '-';
  const unsigned __int128 whole = hundredths / 100;
  if (whole > UINT64_MAX) return "-";  // beyond any cell; cannot come from 32-bit fields
  AppendPadded(text, static_cast<uint64_t>(whole), 1);
  text += '.';
  AppendPadded(text, static_cast<uint64_t>(hundredths % 100), 2);
  text += '%';
  return text;
}

std::string UpdateTimeText(uint32_t stamp) {
  const TUpdateTimeParts t = SplitUpdateTime(stamp);
  const auto& settings = platform::DefaultFormatSettings();
  std::string text;
  auto appendDate = [&] {
    AppendPadded(text, static_cast<uint64_t>(t.year), 4);
    AppendPadded(text, static_cast<uint64_t>(t.month), 2);
    AppendPadded(text, static_cast<uint64_t>(t.day), 2);
  };
  auto appendTime = [&] {
    AppendPadded(text, static_cast<uint64_t>(t.hour), 2);
    text += settings.timeSeparator;
    AppendPadded(text, static_cast<uint64_t>(t.minute), 2);
    text += settings.timeSeparator;
    AppendPadded(text, static_cast<uint64_t>(t.second), 2);
  };
  switch (MoneyToDateTimeType) {
    case 0:
      appendDate();
      text += settings.dateSeparator;
      appendTime();
      return text;
    case 1:
      appendDate();
      return text;
    case 2:
      appendTime();
      return text;
    default:
      return std::to_string(stamp);
  }
}

}  // namespace

// The colour is both input and output: an invalid code index, a field without a value and the
// count fields leave the caller's colour as it was.
void FormatQuoteCell(int codeIndex, int fieldId, TColor& color, std::string& text) {
  text.clear();
  if (!IsValidCodeIndex(codeIndex)) return;
  const int f = fieldId;
  if (f <= 0 || f == kFieldReserved || f >= kQuoteFieldCount) {
    text = kNoValueText;
    return;
  }
  TQuoteRecord& q = QuoteTable[codeIndex];
  const TDepthRecord& d = DepthTable[codeIndex];
  const TCodeEntry& e = CodeTable[codeIndex];

  // v is the number to show, and also the one compared for the colour unless w is set; w serves
  // cells whose colour follows another value than the one shown.
  int64_t v = 0;
  std::optional<int64_t> w;
  bool textSet = false;
  bool fixedWhite = false;
  auto setText = [&](std::string t) {
    text = std::move(t);
    textSet = true;
  };

  switch (f) {
    // ApplyLast does not raise High for kinds up to 10, so the last price can run ahead of it
    // until the server's own high arrives.
    case kFieldHigh:
      v = q.Last > q.High ? q.Last : q.High;
      break;
    case kFieldPrevSettle:
      v = q.PrevSettle != 0 ? q.PrevSettle : q.PrevClose;
      break;
    case kFieldChange:
      if (q.PrevSettle == 0) {
        setText(std::string(kArrowFlat));
        color = kColorWhite;
        fixedWhite = true;
      } else if (q.Last <= 0) {
        setText(std::string(kArrowFlat));
        // Comparing PrevSettle with itself makes the flat arrow white for kinds up to 10, whose
        // reference it is.
        w = int64_t{q.PrevSettle};
      } else {
        // Kinds above 10 settle against the previous close; the record keeps it.
        if (e.Kind > 10) q.PrevSettle = q.PrevClose;
        // The text shows the difference while the colour compares the last price: 5000 against
        // 4950 shows 50 with an up arrow, in red.
        v = int64_t{q.Last} - q.PrevSettle;
        setText(SignedPriceText(v, codeIndex));
        w = int64_t{q.Last};
      }
      break;
    case kFieldChangePercent: {
      std::string t = q.PrevSettle > 0 ? PercentText(int64_t{q.Last} - q.PrevSettle, q.PrevSettle) : "-";
      // Without a last price the formula would give -100.00%; the dash becomes a flat arrow in
      // ArrowPercentText.
      if (q.Last == 0) t = "-";
      setText(ArrowPercentText(t));
      w = int64_t{q.Last};
      break;
    }
    case kFieldTurnoverRate: {
      std::string t = q.OpenInterest > 0 ? PercentText(q.Volume, q.OpenInterest) : "-";
      // Nine characters hold up to 99999.99%; anything longer is shown as a dash.
      if (t.size() > 9) t = "-";
      setText(std::move(t));
      break;
    }
    case kFieldOpenInterestChange:
      v = int64_t{q.OpenInterest} - q.PrevOpenInterest;
      break;
    // Opened and closed split the volume by the change in open interest: with volume 100 and a
    // change of +20, 60 were opened and 40 closed. Without a previous open interest both are 0,
    // shown as a dash.
    case kFieldOpened:
      v = q.PrevOpenInterest <= 0 ? 0 : ((int64_t{q.OpenInterest} - q.PrevOpenInterest) + q.Volume) / 2;
      break;
    case kFieldClosed:
      v = q.PrevOpenInterest <= 0 ? 0 : (int64_t{q.Volume} - (int64_t{q.OpenInterest} - q.PrevOpenInterest)) / 2;
      break;
    case kFieldBidAskRatio:
    case kFieldBidAskDiff: {
      const int64_t bids = int64_t{q.BidVolume1} + q.BidVolume2 + q.BidVolume3;
      const int64_t asks = int64_t{q.AskVolume1} + q.AskVolume2 + q.AskVolume3;
      const int64_t diff = bids - asks;
      const int64_t sum = bids + asks;
      // Offsetting by PrevSettle lets the later comparison with that price follow the sign of
      // diff. The text carries the magnitude alone: bids 30 and asks 10 give 20, or a ratio of
      // 50.00%.
      w = q.PrevSettle + diff;
      if (f == kFieldBidAskRatio) {
        v = diff;
        setText(sum <= 0 ? std::string("-") : PercentText(std::llabs(diff), sum));
      } else {
        v = std::llabs(diff);
      }
      break;
    }
    case kFieldVolumeRatio: {
      const int64_t total = int64_t{q.InnerVolume} + q.OuterVolume;
      const int64_t diff = int64_t{q.InnerVolume} - q.OuterVolume;
      setText(total <= 0 ? std::string("-") : PercentText(std::llabs(diff), total));
      // The same offset as for bids and asks, but a step of one is enough, since the comparison
      // needs the sign and not the size.
      w = int64_t{q.PrevSettle} + (diff > 0 ? 1 : diff < 0 ? -1 : 0);
      break;
    }
    case kFieldUpdateTime:
      v = d.UpdateTime;
      break;
    case kFieldPriceRange:
      setText(PriceToText(q.High, codeIndex) + "-" + PriceToText(q.Low, codeIndex));
      w = (int64_t{q.High} + q.Low) / 2;
      break;
    case kFieldBidAskPrice:
      setText(PriceToText(q.BidPrice1, codeIndex) + "-" + PriceToText(q.AskPrice1, codeIndex));
      w = int64_t{q.BidPrice1};
      break;
    case kFieldBidAskVolume:
      setText(std::to_string(q.BidVolume1) + "-" + std::to_string(q.AskVolume1));
      break;
    // Returns early, so the colour comparison below cannot replace the yellow.
    case kFieldTradeCode:
      text = platform::GbkToUtf8(FixedText(e.TradeCode));
      color = kColorYellow;
      return;
    case kFieldRefChange:
      if (d.RefPrice == 0) {
        setText(std::string(kArrowFlat));
        color = kColorWhite;
        fixedWhite = true;
      } else if (q.Last <= 0) {
        setText(std::string(kArrowFlat));
        w = int64_t{d.RefPrice};
      } else {
        v = int64_t{q.Last} - d.RefPrice;
        setText(SignedPriceText(v, codeIndex));
        w = int64_t{q.Last};
      }
      break;
    case kFieldRefChangePercent:
      setText(ArrowPercentText(d.RefPrice > 0 ? PercentText(int64_t{q.Last} - d.RefPrice, d.RefPrice)
                                              : std::string("-")));
      w = int64_t{q.Last};
      break;
    case kFieldLastVolume:
      v = q.LastVolume;
      break;
    default:
      if (IsDepthField(f) || f == kFieldRefPrice) {
        v = ReadDepthField(d, f);
      } else {
        v = ReadQuoteField(q, f);  // 1, 2, 4..20, 22..24, 35
      }
      break;
  }

  if (!fixedWhite) {
    const int64_t compared = w.value_or(v);
    if (!IsCountField(f) && f != kFieldPrevOpenInterest && f != kFieldBidAskVolume) {
      // Kinds up to 10 are judged against the previous settlement, the others against the previous
      // close.
      const int64_t reference = e.Kind <= 10 ? q.PrevSettle : q.PrevClose;
      color = CompareColor(compared, reference, kColorGreen);
    }
    if (f == kFieldPrevClose || f == kFieldPrevSettle) color = kColorWhite;
    // Replaces the colour just chosen, because these two cells are measured from the depth
    // record's RefPrice.
    if (f == kFieldRefChange || f == kFieldRefChangePercent) {
      color = CompareColor(compared, d.RefPrice, kColorGreen);
    }
  }

  if (textSet) return;
  if (v == 0) {
    text.assign(1, '-');
  } else if (f == kFieldUpdateTime) {
    text = UpdateTimeText(d.UpdateTime);
    color = kColorYellow;
  } else if (e.Decimals != 0 && IsPriceField(f)) {
    text = PriceToText(v, codeIndex);
  } else {
    text = std::to_string(v);
  }
}

std::string PriceToText(int64_t value, int codeIndex) {
  if (!IsValidCodeIndex(codeIndex)) return {};
  uint8_t& decimals = CodeTable[codeIndex].Decimals;
  // kPowers ends at six decimals, so a larger count would index past it. Decimals is a reference,
  // so the reset to 0 stays in the code table.
  if (decimals > 6) decimals = 0;
  if (decimals == 0) return std::to_string(value);
  static constexpr uint64_t kPowers[7] = {1, 10, 100, 1000, 10000, 100000, 1000000};
  const uint64_t scale = kPowers[decimals];
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string text;
  // The sign is written apart because the whole part may be zero: -5 with two decimals is 0 and
  // 05, which must read -0.05.
  if (value < 0) text += '-';
  AppendPadded(text, magnitude / scale, 1);
  text += '.';
  AppendPadded(text, magnitude % scale, decimals);
  return text;
}

std::string SignedPriceText(int64_t change, int codeIndex) {
  if (change >= 1) return PriceToText(change, codeIndex) + std::string(kArrowUp);
  if (change <= -1) {
    // The magnitude of the smallest 64-bit value is not a 64-bit value; no price
    // comes near it, but the text must stay sane.
    const int64_t magnitude = change == std::numeric_limits<int64_t>::min()
                                  ? std::numeric_limits<int64_t>::max()
                                  : -change;
    return PriceToText(magnitude, codeIndex) + std::string(kArrowDown);
  }
  return std::string(kArrowFlat);
}

std::string ArrowPercentText(std::string_view t) {
  if (t.empty()) return {};
  // One character, counted in UTF-8 code points.
  size_t characters = 0;
  // Counts the bytes that do not continue a UTF-8 character, so a single character of several
  // bytes still counts as one.
  for (unsigned char c : t) characters += (c & 0xC0) != 0x80;
  if (characters == 1) return std::string(kArrowFlat);
  // The loss mark takes the place of the minus; texts without one, 0.00% included, get the gain
  // mark.
  if (t.front() == '-') return std::string(kMarkLoss) + std::string(t.substr(1));
  return std::string(kMarkGain) + std::string(t);
}

bool IsPriceField(int f) {
  return !(IsCountField(f) || (f >= 32 && f <= 36));
}

TColor UpdateItemColor(const TQuoteUpdateItem& item) {
  const int f = item.FieldId;
  // Comes before the index check, so a count field is yellow even for an invalid code index.
  if (IsCountField(f)) return kColorYellow;
  if (!IsValidCodeIndex(item.CodeIndex)) return kColorWhite;
  // Uses PrevSettle for every kind, unlike FormatQuoteCell, which takes PrevClose for kinds above
  // 10.
  const int64_t reference = (f == kFieldRefChange || f == kFieldRefChangePercent)
                                ? DepthTable[item.CodeIndex].RefPrice
                                : QuoteTable[item.CodeIndex].PrevSettle;
  return CompareColor(item.Value, reference, kColorBrightGreen);
}

TColor SignColor(int64_t value) { return CompareColor(value, 0, kColorBrightGreen); }

std::string_view ColorToArrow(TColor color) {
  if (color == kColorRed) return kArrowUp;
  if (color == kColorWhite) return kArrowFlat;
  // Both greens end here, as does any other colour that is neither red nor white.
  return kArrowDown;
}

TArrowAndColor CompareArrowColor(int64_t a, int64_t b) {
  if (b < a) return {kArrowUp, kColorRed};
  if (a == b) return {kArrowFlat, kColorWhite};
  return {kArrowDown, kColorGreen};
}

TArrowAndColor TickDirectionArrow(int codeIndex) {
  if (!IsValidCodeIndex(codeIndex)) return {kArrowFlat, kColorWhite};
  switch (TickDirection(codeIndex)) {
    case 1: return {kArrowUp, kColorRed};
    case -1: return {kArrowDown, kColorGreen};
    default: return {kArrowFlat, kColorWhite};
  }
}

std::string FormatScaledInt(int decimals, int64_t value) {
  if (decimals > kMaxScaledDecimals) return {};
  std::string text = std::to_string(value);
  if (decimals <= 0) return text;
  const size_t sign = value < 0 ? 1 : 0;
  const size_t wanted = static_cast<size_t>(decimals) + 1;
  // Pads behind the sign until one digit stands before the point: -5 with two decimals becomes
  // -005, then -0.05.
  if (text.size() - sign < wanted) text.insert(sign, wanted - (text.size() - sign), '0');
  text.insert(text.size() - static_cast<size_t>(decimals), 1, '.');
  return text;
}

// The result is a code, not a sign: 0 for less, 1 for greater, 2 for equal.
int CompareInt3(int64_t a, int64_t b) { return a < b ? 0 : a > b ? 1 : 2; }

int32_t VolumeShare(int kind, int32_t volume) {
  switch (kind) {
    case 0: return volume;
    case 2: return volume / 2;
    default: return 0;
  }
}

void AccumulatePriceVolume(std::vector<TPriceVolumeEntry>& list, int32_t price, int32_t volume,
                           int kind, int32_t oiChange) {
  // The open interest change is held within plus or minus the volume, so a change of 25 on a
  // volume of 10 counts as 10. The 64-bit copy keeps the negation of volume from overflowing.
  int64_t change = oiChange;
  if (change > volume) change = volume;
  if (change < -int64_t{volume}) change = -int64_t{volume};
  const int32_t limited = SaturateInt32(change);
  // Halves are cut per call, not on the sum: two calls of kind 2 with volume 3 add 1 each, 2 in
  // all.
  const int32_t share = VolumeShare(kind, volume);
  // A linear search keeps one entry per price; new prices go to the end, so the list stays in
  // order of first appearance, not of price.
  for (auto& entry : list) {
    if (entry.Price != price) continue;
    entry.Volume = SaturateInt32(int64_t{entry.Volume} + volume);
    entry.OIChange = SaturateInt32(int64_t{entry.OIChange} + limited);
    entry.Share = SaturateInt32(int64_t{entry.Share} + share);
    return;
  }
  list.push_back({price, volume, limited, share});
}

}  // namespace qerno::channel

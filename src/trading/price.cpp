/*
 * Converts between decimal text and a whole number of millionths, the only form in which a price
 * is held. Parse reads digits straight into units_, and ToText writes them back with as many
 * decimals as Decimals finds necessary or the caller asks for. No step goes through floating
 * point, so a parsed price comes back with the same value.
 */
#include "trading/price.h"

#include <algorithm>

#include "platform/warnings.h"

namespace qerno::trading {

std::optional<TPrice> TPrice::Parse(std::string_view text, bool allowNegative) {
  bool negative = false;
  if (allowNegative && !text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  const size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view frac = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  // Twelve whole digits times kScale stay below 10^18, which int64_t holds; a longer number could
  // overflow.
  if (whole.empty() || whole.size() > 12) return std::nullopt;
  if (dot != std::string_view::npos && (frac.empty() || frac.size() > kScaleDigits)) return std::nullopt;
  int64_t units = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    units = units * 10 + (c - '0');
  }
  int64_t fracUnits = 0;
  // Runs over all six places even when the text has fewer, which pads with zeros: "3000.2" gives
  // fracUnits 200000 and units_ 3000200000.
  for (int i = 0; i < kScaleDigits; ++i) {
    fracUnits *= 10;
    if (static_cast<size_t>(i) < frac.size()) {
      const char c = frac[i];
      if (c < '0' || c > '9') return std::nullopt;
      fracUnits += c - '0';
    }
  }
  TPrice price;
  price.units_ = (units * kScale + fracUnits) * (negative ? -1 : 1);
  return price;
}

int TPrice::Decimals() const {
  int64_t frac = (units_ < 0 ? -units_ : units_) % kScale;
  // The loop below would never end on 0, as 0 % 10 stays 0.
  if (frac == 0) return 0;
  int decimals = kScaleDigits;
  while (frac % 10 == 0) {
    frac /= 10;
    --decimals;
  }
  return decimals;
}

std::string TPrice::ToText(int minDecimals) const {
  // Taking the larger count means a small minDecimals never cuts off digits the value has; the
  // clamp bounds what a caller may ask for.
  const int decimals = std::clamp(std::max(minDecimals, Decimals()), 0, kScaleDigits);
  const int64_t magnitude = units_ < 0 ? -units_ : units_;
  QERNO_FALSE_RESTRICT_BEGIN  // GCC 12's false -Wrestrict, see platform/warnings.h
  std::string text = (units_ < 0 ? "-" : "") + std::to_string(magnitude / kScale);
  QERNO_FALSE_RESTRICT_END
  if (decimals > 0) {
    std::string frac = std::to_string(magnitude % kScale);
    // Restores the leading zeros to_string drops: 3000.05 has the remainder 50000, which becomes
    // "050000" and is then cut to "05".
    frac.insert(0, kScaleDigits - frac.size(), '0');
    QERNO_FALSE_RESTRICT_BEGIN  // GCC 12's false -Wrestrict, see platform/warnings.h
    text += "." + frac.substr(0, decimals);
    QERNO_FALSE_RESTRICT_END
  }
  return text;
}

}  // namespace qerno::trading

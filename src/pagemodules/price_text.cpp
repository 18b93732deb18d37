/*
 * Cuts a price text at its first point and picks the right shift from what follows it.
 */
#include "pagemodules/price_text.h"

namespace qerno::pagemodules {

TPriceTextParts SplitPriceText(std::string_view text) {
  TPriceTextParts parts;
  const size_t point = text.find('.');
  if (point == std::string_view::npos) {
    parts.Integer = std::string(text);
    return parts;
  }
  parts.Integer = std::string(text.substr(0, point));
  parts.Point = true;
  std::string_view decimals = text.substr(point + 1);
  // Integer division pairs the lengths: 2 or 3 decimals give 1, 4 or 5 give 2, other lengths no
  // shift. "12.345" gets Shift 1.
  const size_t halfLength = decimals.size() / 2;
  if (!decimals.empty() && decimals.back() == '%') {
    parts.Percent = true;
    decimals.remove_suffix(1);
    parts.Shift = 1;
  } else if (halfLength == 1) {
    parts.Shift = 1;
  } else if (halfLength == 2) {
    parts.Shift = 2;
  }
  parts.Decimals = std::string(decimals);
  return parts;
}

}  // namespace qerno::pagemodules

#pragma once
// How a price text is drawn on the small modules (DrawPriceText): the integer part at full
// size, the point and the decimals one point smaller, and the whole shifted right so that
// the integer digits of prices with 2..5 decimals line up.
#include <string>
#include <string_view>

namespace qerno::pagemodules {

struct TPriceTextParts {
  std::string Integer;   // the text before the first "."
  bool Point = false;    // the text has a "."
  std::string Decimals;  // after it, without a closing "%"
  bool Percent = false;  // the decimals ended in "%"
  // Shift right before drawing: 0 none, 1 one digit width, 2 one digit width and a pixel.
  int Shift = 0;
};

TPriceTextParts SplitPriceText(std::string_view text);

}  // namespace qerno::pagemodules

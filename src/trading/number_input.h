#pragma once
// The price-entry dialog's model: a decimal value stepped by a tick between two limits.
// Every step and check is on exact decimals, so the text the user confirms is a price on
// the grid it was stepped on, never a binary rounding of it.
#include <optional>
#include <string>
#include <string_view>

#include "trading/price.h"

namespace qerno::trading {

class TNumberInput {
 public:
  // Texts as the caller has them; a limit or increment that is no plain decimal counts
  // as 0, and a zero or missing increment steps by 1.
  TNumberInput(std::string_view maximum, std::string_view value, std::string_view increment,
               std::string_view minimum);

  const std::string& Text() const { return text_; }
  void SetText(std::string text) { text_ = std::move(text); }
  const std::string& MaximumText() const { return maximumText_; }
  const std::string& MinimumText() const { return minimumText_; }
  // Equal limits (both 0 when no limit prices are known) don't limit the value.
  bool Limited() const { return minimum_ < maximum_; }

  // One increment up (+1) or down (-1), held within the limits; a text that is no number
  // starts from the nearer limit (or 0).
  void Step(int direction);
  // What OK gives: the value when it is a plain decimal above 0 and within the limits,
  // else nullopt with the reason in message.
  std::optional<TPrice> Accept(std::string& message) const;

 private:
  std::string text_, maximumText_, minimumText_;
  TPrice maximum_, minimum_, increment_;
  int decimals_ = 0;
};

}  // namespace qerno::trading

/*
 * Keeps a price as text and works on it within optional limits. Stepping parses the text, moves it
 * and writes it back; accepting parses and checks it without changing it. Unreadable text
 * therefore survives construction and is dealt with by those two calls.
 */
#include "trading/number_input.h"

#include <algorithm>

#include "trading/request_line.h"

namespace qerno::trading {

namespace {

TPrice ParseOrZero(std::string_view text) {
  const auto price = TPrice::Parse(TrimControls(text));
  return price ? *price : TPrice();
}

}  // namespace

TNumberInput::TNumberInput(std::string_view maximum, std::string_view value, std::string_view increment,
                           std::string_view minimum)
    : text_(TrimControls(value)),
      maximumText_(TrimControls(maximum)),
      minimumText_(TrimControls(minimum)),
      maximum_(ParseOrZero(maximum)),
      minimum_(ParseOrZero(minimum)),
      increment_(ParseOrZero(increment)) {
  // A zero, negative or unreadable increment becomes 1, so a step up always adds something.
  if (increment_.units() <= 0) increment_ = TPrice::FromInteger(1);
  // Steps show as many decimals as the value, the limits and the increment need.
  decimals_ = std::max({increment_.Decimals(), maximum_.Decimals(), minimum_.Decimals(),
                        ParseOrZero(value).Decimals()});
}

void TNumberInput::Step(int direction) {
  const auto current = TPrice::Parse(TrimControls(text_));
  TPrice next;
  if (!current) {
    // With no readable price to move from, stepping up starts at the minimum and stepping down at
    // the maximum.
    next = Limited() ? (direction > 0 ? minimum_ : maximum_) : TPrice();
  } else {
    next = direction > 0 ? *current + increment_ : *current - increment_;
  }
  // With limits 10 and 20 and increment 3, stepping up from 19 gives 22, cut to 20.
  if (Limited()) next = std::clamp(next, minimum_, maximum_);
  if (next.units() < 0) next = TPrice();
  text_ = next.ToText(decimals_);
}

// The message is written only on failure; both limits themselves are accepted.
std::optional<TPrice> TNumberInput::Accept(std::string& message) const {
  const auto value = TPrice::Parse(TrimControls(text_));
  if (!value || value->units() <= 0) {
    message = "价格错误";
    return std::nullopt;
  }
  if (Limited() && (*value < minimum_ || *value > maximum_)) {
    message = "价格应在" + minimumText_ + "和" + maximumText_ + "之间";
    return std::nullopt;
  }
  return value;
}

}  // namespace qerno::trading

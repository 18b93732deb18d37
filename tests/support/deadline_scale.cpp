#include "support/deadline_scale.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace qerno::test {

std::optional<double> ParseDeadlineScale(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || at != end || !std::isfinite(value) || value < 1 || value > kMaxDeadlineScale) {
    return std::nullopt;
  }
  return value;
}

double DeadlineScale() {
  static const double scale = [] {
    const char* text = std::getenv(kDeadlineScaleVariable);
    return ParseDeadlineScale(text != nullptr ? text : "").value_or(1.0);
  }();
  return scale;
}

int ScaledMs(int ms) {
  if (ms <= 0) return ms;
  const double scaled = std::ceil(ms * DeadlineScale());
  return scaled >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(scaled);
}

std::chrono::milliseconds Scaled(std::chrono::milliseconds limit) {
  if (limit.count() <= 0) return limit;
  using Rep = std::chrono::milliseconds::rep;
  const double scaled = std::ceil(static_cast<double>(limit.count()) * DeadlineScale());
  const double most = static_cast<double>(std::numeric_limits<Rep>::max() / 2);
  return std::chrono::milliseconds(static_cast<Rep>(std::min(scaled, most)));
}

}  // namespace qerno::test

#pragma once
// Prices as exact decimals: what the user types, the server's limits and ticks, and the
// spin steps are compared and added without binary floating point, so "3000.2" plus a
// tick of 0.2 is "3000.4", and a limit of 235.50 is a limit.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qerno::trading {

class TPrice {
 public:
  static constexpr int kScaleDigits = 6;
  static constexpr int64_t kScale = 1'000'000;

  TPrice() = default;
  // Plain decimal text only: digits, at most one "." with digits on both sides, at most 6
  // decimals, below 10^12; an optional leading "-" when allowNegative. No blanks, signs,
  // exponents, hex or "inf": what is checked is exactly what is sent.
  static std::optional<TPrice> Parse(std::string_view text, bool allowNegative = false);
  static TPrice FromUnits(int64_t units) { TPrice p; p.units_ = units; return p; }
  static TPrice FromInteger(int64_t value) { return FromUnits(value * kScale); }

  int64_t units() const { return units_; }
  bool IsWhole() const { return units_ % kScale == 0; }
  // The decimals the text needs (0..6).
  int Decimals() const;
  // Decimal text with at least minDecimals decimals and no trailing zeros beyond them.
  std::string ToText(int minDecimals = 0) const;

  TPrice operator+(TPrice other) const { return FromUnits(units_ + other.units_); }
  TPrice operator-(TPrice other) const { return FromUnits(units_ - other.units_); }
  friend auto operator<=>(TPrice, TPrice) = default;

 private:
  int64_t units_ = 0;
};

}  // namespace qerno::trading

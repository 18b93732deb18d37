// The price dialog's model: exact decimal steps on the tick, held within the limits, and
// OK only on a price above 0 within them.
#include "trading/number_input.h"

#include <gtest/gtest.h>

namespace qerno::trading {
namespace {

TEST(NumberInput, StepsAreExactDecimalsHeldWithinTheLimits) {
  struct Case {
    const char *maximum, *value, *increment, *minimum;
    int direction, times;
    const char* want;
  } cases[] = {
      {"235.50", "220.10", "0.05", "200.10", 1, 3, "220.25"},
      {"4000", "3000.2", "0.2", "2000", 1, 1, "3000.4"},  // no binary 3000.3999999999996
      {"3500", "3456.2", "0.2", "3000", 1, 3, "3456.8"},
      {"47000", "46990", "10", "41000", 1, 5, "47000"},   // held at limit-up
      {"47000", "41010", "10", "41000", -5, 1, "41000"},  // held at limit-down
      {"0", "5", "1", "0", -1, 9, "0"},                   // no limits: never below 0
      {"0", "12", "", "0", 1, 2, "14"},                   // no increment: steps of 1
      {"47000", "abc", "10", "41000", 1, 1, "41000"},     // no number: from the limit
      {"235.5", "220", "0.05", "200.1", -1, 1, "219.95"},
  };
  for (const auto& c : cases) {
    TNumberInput input(c.maximum, c.value, c.increment, c.minimum);
    for (int i = 0; i < c.times; ++i) input.Step(c.direction);
    EXPECT_EQ(input.Text(), c.want) << c.value << " by " << c.increment;
  }
}

TEST(NumberInput, OkOnlyOnAPriceAboveZeroWithinTheLimits) {
  struct Case {
    const char *maximum, *minimum, *typed;
    bool ok;
  } cases[] = {
      {"235.50", "200.10", "220.15", true},
      {"235.50", "200.10", "235.50", true},
      {"235.50", "200.10", "235.51", false},
      {"235.50", "200.10", "200.09", false},
      {"0", "0", "99999", true},  // no limit prices known: not limited
      {"0", "0", "0", false},
      {"0", "0", "-0", false},
      {"0", "0", "1e3", false},
      {"0", "0", "4.5e4", false},
      {"0", "0", "$10", false},
      {"0", "0", "", false},
  };
  for (const auto& c : cases) {
    TNumberInput input(c.maximum, "1", "1", c.minimum);
    input.SetText(c.typed);
    std::string message;
    const auto value = input.Accept(message);
    EXPECT_EQ(value.has_value(), c.ok) << c.typed;
    EXPECT_EQ(message.empty(), c.ok) << c.typed;
  }
  TNumberInput input("235.50", "220.15", "0.05", "200.10");
  std::string message;
  EXPECT_EQ(input.Accept(message)->ToText(2), "220.15");
}

}  // namespace
}  // namespace qerno::trading

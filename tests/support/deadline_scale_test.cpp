#include "support/deadline_scale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>
#include <string>

namespace qerno::test {
namespace {

TEST(DeadlineScale, TakesOnlyANumberThatLengthensTheWaits) {
  const struct {
    const char* text;
    std::optional<double> scale;
  } cases[] = {
      {"1", 1.0},
      {"2.5", 2.5},
      {"100", 100.0},
      // Below 1 would give up sooner than on an idle machine.
      {"0.5", std::nullopt},
      {"0", std::nullopt},
      {"-3", std::nullopt},
      {"101", std::nullopt},
      {"1e400", std::nullopt},
      {"nan", std::nullopt},
      {"inf", std::nullopt},
      {"", std::nullopt},
      {"2x", std::nullopt},
      {" 2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDeadlineScale(c.text), c.scale) << '"' << c.text << '"';
}

TEST(DeadlineScale, ScaledDeadlinesAreNeverShorterAndNeverOverflow) {
  EXPECT_GE(DeadlineScale(), 1.0);
  EXPECT_EQ(ScaledMs(0), 0);
  EXPECT_GE(ScaledMs(15000), 15000);
  EXPECT_EQ(ScaledMs(std::numeric_limits<int>::max()), std::numeric_limits<int>::max());
  EXPECT_GE(Scaled(std::chrono::milliseconds(15000)), std::chrono::milliseconds(15000));
  EXPECT_GT(Scaled(std::chrono::milliseconds::max()), std::chrono::milliseconds(0));
}

}  // namespace
}  // namespace qerno::test

#pragma once
// Between the PC's clock and the market's clock built on it.
#include <cstdint>

namespace qerno::platform {

// Goes up each time a test replaces the PC's clock.
uint64_t ClockSourceGeneration();

}  // namespace qerno::platform

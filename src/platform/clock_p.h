#pragma once
// Between the PC's clock and the market's clock built on it.
#include <atomic>
#include <cstdint>

namespace qerno::platform {

// Goes up each time a test replaces the PC's clock; read at every read of the market's clock.
extern std::atomic<uint64_t> clockSourceGeneration;
inline uint64_t ClockSourceGeneration() { return clockSourceGeneration.load(std::memory_order_acquire); }

}  // namespace qerno::platform

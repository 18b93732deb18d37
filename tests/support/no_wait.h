#pragma once
// A check that the code under test did not wait for something slow: a peer's delay, a name
// lookup that a silent server holds, a time-out longer than the work. It is in wall time,
// never on a MachineClock, and the slow thing takes kFarDelay or more while the check's
// bound is kNoWaitBound: a wait for the slow thing takes longer than the bound however idle
// the machine, and the work checked (milliseconds, or a time of the program's own of a second
// or two) stays far inside it however loaded. A MachineClock divides wall time by the load,
// so on a loaded machine it would pass the very wait the check is for: a 3 s reply reads as
// 1 s at a load of 24 on 8 cores.
//
//   peer.SetDelayMs(test::kFarDelayMs);
//   test::WallTimer closing;
//   window.reset();
//   EXPECT_TRUE(closing.DidNotWait());
#include <gtest/gtest.h>

#include <chrono>

namespace qerno::test {

inline constexpr std::chrono::milliseconds kFarDelay{60'000};
inline constexpr int kFarDelayMs = static_cast<int>(kFarDelay.count());
inline constexpr std::chrono::milliseconds kNoWaitBound{kFarDelay / 4};

class WallTimer {
 public:
  using Clock = std::chrono::steady_clock;
  WallTimer() : start_(Clock::now()) {}

  std::chrono::milliseconds Elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_);
  }
  // Success while less than `bound` of wall time has passed since this was made.
  ::testing::AssertionResult Within(std::chrono::milliseconds bound) const {
    const std::chrono::milliseconds elapsed = Elapsed();
    if (elapsed < bound) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "took " << elapsed.count() << " ms of wall time, not less than "
                                         << bound.count() << " ms: it waited for what it should not";
  }
  ::testing::AssertionResult DidNotWait() const { return Within(kNoWaitBound); }

 private:
  Clock::time_point start_;
};

}  // namespace qerno::test

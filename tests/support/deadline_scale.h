#pragma once
// How long a test waits for the machine: its deadlines are those of an idle machine times
// QERNO_TEST_DEADLINE_SCALE, which scripts/test sets from the machine's load, so a busy
// machine waits longer and an idle one gives up as soon as before. Every wait of the
// shared helpers (WaitEvents, PostedJobs, SpawnedProcess, WaitUntil) is scaled already;
// a test's own deadline goes through ScaledMs or Scaled.
//
// Only waits for the machine are scaled: a time the program itself keeps (a timer of the
// program that the test checks) is the same on any machine and is never scaled.
#include <chrono>
#include <optional>
#include <string_view>

namespace qerno::test {

inline constexpr char kDeadlineScaleVariable[] = "QERNO_TEST_DEADLINE_SCALE";
inline constexpr double kMaxDeadlineScale = 100;

// The scale a text gives: a number from 1 to kMaxDeadlineScale; nothing for any other text
// (none, not a number, below 1: no deadline is shorter than an idle machine's).
std::optional<double> ParseDeadlineScale(std::string_view text);
// The scale of this run, read from the environment once; 1 when it is unset or invalid.
double DeadlineScale();
// A deadline of an idle machine, in this run's scale.
int ScaledMs(int ms);
std::chrono::milliseconds Scaled(std::chrono::milliseconds limit);

}  // namespace qerno::test

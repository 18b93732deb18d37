#pragma once
// How long a test waits for the machine. Every bound of a wait is that of an idle machine,
// counted in the time the machine could give the test rather than in wall time: while
// more threads are ready to run than the machine has cores, a second of wall time counts
// as the share of a core a thread gets then. The load is read again and again while the
// wait runs, so a wait follows a machine whose load comes and goes after the test started,
// an idle machine gives up as soon as before, and a wait that is met returns at once.
// QERNO_TEST_DEADLINE_SCALE set by hand (a number from 1 to 100) replaces the measured
// load: every bound is then that many times an idle machine's, whatever the machine does.
// tools/xdrive/xdrive.py keeps the same rule for the X tests.
//
// Every wait of the shared helpers (WaitEvents, WaitUntil, PostedJobs, SpawnedProcess, the
// proxies and peers here) counts so already; a test's own wait takes a WaitBudget, or
// WaitOn for a condition variable. ScaledMs and Scaled give a bound in the scale of the
// moment, for a wait the test cannot look into (a Qt wait, a time-out it hands to the code
// under test).
//
// Only waits for the machine follow it: a time the program itself keeps (a timer of the
// program that the test checks) is the same on any machine and is never scaled.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qerno::test {

inline constexpr char kDeadlineScaleVariable[] = "QERNO_TEST_DEADLINE_SCALE";
inline constexpr double kMaxDeadlineScale = 100;

// The scale a text gives: a number from 1 to kMaxDeadlineScale; nothing for any other text
// (none, not a number, below 1: no deadline is shorter than an idle machine's).
std::optional<double> ParseDeadlineScale(std::string_view text);

// The two figures of /proc/loadavg ("0.52 0.58 0.59 3/741 12345") a scale is made of: the
// load average of the last minute, and the threads ready to run at the moment of reading
// (the reader among them).
struct MachineLoad {
  double minute = 0;
  int ready = 0;
};
std::optional<MachineLoad> ParseLoadAverage(std::string_view text);

// How many times longer than on an idle machine a thread takes for its work when `threads`
// want `cores` cores: the share of a core each gets, inverted; from 1 to kMaxDeadlineScale.
double LoadScale(double threads, int cores);

// The machine's pace as the waits of this process read it. The threads ready to run are
// read every kLookEvery at most and averaged over kWindow, so a load that comes in the
// middle of a wait counts within a second or two; the load average of the last minute
// keeps a load that the moments of reading happened to miss. A hand-set scale replaces
// both. Safe to call from any thread.
class MachinePace {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kLookEvery{100};
  static constexpr std::chrono::milliseconds kWindow{2000};

  struct Sources {
    std::optional<double> handSet;                            // a scale set by hand
    std::function<std::optional<std::string>()> readLoad;     // /proc/loadavg's text
    int cores = 1;
    std::function<Clock::time_point()> now;                   // the wall clock
  };
  explicit MachinePace(Sources sources);

  // The one of this process: QERNO_TEST_DEADLINE_SCALE, /proc/loadavg, the cores it may use.
  static MachinePace& OfThisProcess();

  // How many times an idle machine's time a wait may take at this moment.
  double Scale();
  Clock::time_point Now() const { return sources_.now(); }

 private:
  Sources sources_;
  std::mutex mutex_;
  std::optional<Clock::time_point> lastLook_;
  std::deque<std::pair<Clock::time_point, int>> ready_;
  double minute_ = 0;
  double scale_ = 1;
};

// The machine's time since this was made: the wall time, each stretch of it (from one
// look to the next) divided by the scale of its moment. For a check that something took
// no longer than an idle machine would allow: Elapsed() after it, against that bound.
class MachineClock {
 public:
  explicit MachineClock(MachinePace& pace = MachinePace::OfThisProcess());
  // Takes the wall time since the last look; milliseconds of an idle machine's time.
  double ElapsedMs();
  std::chrono::milliseconds Elapsed();
  // The wall time since it was made, for a message.
  std::chrono::milliseconds Wall() const;
  MachinePace& Pace() const { return pace_; }

 private:
  MachinePace& pace_;
  MachinePace::Clock::time_point start_;
  MachinePace::Clock::time_point last_;
  double used_ = 0;
};

// The bound of one wait: `idle` of an idle machine's time on a MachineClock. Made where
// the wait begins.
class WaitBudget {
 public:
  explicit WaitBudget(std::chrono::milliseconds idle, MachinePace& pace = MachinePace::OfThisProcess());
  // Takes the wall time since the last look; true once the budget is spent.
  bool Spent();
  // How long to sleep or wait on a condition before the next look: the wall time the rest
  // of the budget lasts at the present scale, from 1 ms to `most`.
  std::chrono::milliseconds NextLook(std::chrono::milliseconds most = std::chrono::milliseconds(100));
  std::chrono::milliseconds Idle() const { return idle_; }
  // The wall time since the wait began, for a message.
  std::chrono::milliseconds Waited() const { return clock_.Wall(); }

 private:
  MachineClock clock_;
  std::chrono::milliseconds idle_;
  double used_ = 0;  // milliseconds of an idle machine's time, at the last look
};

// Waits on `changed` (with `lock` held) until `done` holds or a budget of `idle` is spent;
// false when the budget ran out first.
template <typename Done>
bool WaitOn(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, std::chrono::milliseconds idle,
            Done done) {
  WaitBudget budget(idle);
  while (!done()) {
    if (budget.Spent()) return done();
    changed.wait_for(lock, budget.NextLook());
  }
  return true;
}

// Waits until `future` has its value or a budget of `idle` is spent; false when the
// budget ran out first.
template <typename Future>
bool WaitReady(const Future& future, std::chrono::milliseconds idle) {
  WaitBudget budget(idle);
  while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    if (budget.Spent()) return future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    future.wait_for(budget.NextLook());
  }
  return true;
}

// The scale of this moment (MachinePace::OfThisProcess).
double DeadlineScale();
// A bound of an idle machine in a given scale, and in this moment's.
int ScaledMs(int ms, double scale);
int ScaledMs(int ms);
std::chrono::milliseconds Scaled(std::chrono::milliseconds limit, double scale);
std::chrono::milliseconds Scaled(std::chrono::milliseconds limit);

}  // namespace qerno::test

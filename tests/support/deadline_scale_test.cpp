#include "support/deadline_scale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace qerno::test {
namespace {

using std::chrono::milliseconds;

// The cases of machine_pace_cases.txt of one kind, each as its fields after the kind.
std::vector<std::vector<std::string>> PaceCases(const std::string& kind) {
  const char* source = std::getenv("QERNO_SOURCE_DIR");
  std::ifstream file(std::string(source != nullptr ? source : ".") + "/tests/support/machine_pace_cases.txt");
  std::vector<std::vector<std::string>> cases;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    size_t from = 0;
    for (size_t bar = line.find('|'); bar != std::string::npos; bar = line.find('|', from)) {
      fields.push_back(line.substr(from, bar - from));
      from = bar + 1;
    }
    fields.push_back(line.substr(from));
    if (fields[0] == kind) cases.emplace_back(fields.begin() + 1, fields.end());
  }
  return cases;
}

std::optional<double> Figure(const std::string& text) {
  return text == "-" ? std::nullopt : std::optional<double>(std::stod(text));
}

TEST(DeadlineScale, TakesOnlyANumberThatLengthensTheWaits) {
  const auto cases = PaceCases("scale");
  ASSERT_GE(cases.size(), 10u) << "machine_pace_cases.txt not found";
  for (const auto& c : cases) EXPECT_EQ(ParseDeadlineScale(c.at(0)), Figure(c.at(1))) << '"' << c[0] << '"';
}

TEST(DeadlineScale, ReadsTheLoadAverageAndRefusesWhatIsNotOne) {
  const auto cases = PaceCases("load");
  ASSERT_GE(cases.size(), 10u) << "machine_pace_cases.txt not found";
  for (const auto& c : cases) {
    const std::optional<MachineLoad> load = ParseLoadAverage(c.at(0));
    const std::optional<double> minute = Figure(c.at(1));
    ASSERT_EQ(load.has_value(), minute.has_value()) << '"' << c[0] << '"';
    if (!load) continue;
    EXPECT_DOUBLE_EQ(load->minute, *minute) << c[0];
    EXPECT_EQ(load->ready, std::stoi(c.at(2))) << c[0];
  }
}

TEST(DeadlineScale, ALoadBeyondTheCoresLengthensByTheShareOfACore) {
  const auto cases = PaceCases("share");
  ASSERT_GE(cases.size(), 5u) << "machine_pace_cases.txt not found";
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(LoadScale(std::stod(c.at(0)), std::stoi(c.at(1))), std::stod(c.at(2))) << c[0] << " on " << c[1];
  }
  EXPECT_DOUBLE_EQ(LoadScale(std::numeric_limits<double>::quiet_NaN(), 8), 1);
}

// A machine of 8 cores whose load the test sets, on a clock the test moves.
struct ScriptedMachine {
  MachinePace::Clock::time_point now{};
  std::string load = "0.10 0.10 0.10 1/300 1";
  int reads = 0;

  MachinePace Pace(std::optional<double> handSet = std::nullopt) {
    MachinePace::Sources sources;
    sources.handSet = handSet;
    sources.cores = 8;
    sources.readLoad = [this]() -> std::optional<std::string> {
      ++reads;
      return load;
    };
    sources.now = [this] { return now; };
    return MachinePace(std::move(sources));
  }
  // The threads ready to run besides the reader, and the last minute's average.
  void Load(int ready, double minute) {
    load = std::to_string(minute) + " 1.0 1.0 " + std::to_string(ready + 1) + "/" + std::to_string(ready + 900) + " 1";
  }
  void Pass(milliseconds wall) { now += wall; }
};

TEST(DeadlineScale, TheMachinesPaceFollowsTheLoadWhileAHandSetScaleWins) {
  ScriptedMachine machine;
  MachinePace pace = machine.Pace();
  EXPECT_DOUBLE_EQ(pace.Scale(), 1);

  // A load that comes now counts within the window, before the minute's average knows it.
  machine.Load(40, 1.0);
  machine.Pass(MachinePace::kWindow + milliseconds(1));
  EXPECT_DOUBLE_EQ(pace.Scale(), 5);
  // Read again only after kLookEvery: a wait that looks every few milliseconds costs little.
  const int reads = machine.reads;
  machine.Pass(MachinePace::kLookEvery / 2);
  EXPECT_DOUBLE_EQ(pace.Scale(), 5);
  EXPECT_EQ(machine.reads, reads);
  // A moment that misses the load is one of the window's, and the minute's average keeps a
  // load that every moment missed.
  machine.Load(0, 1.0);
  machine.Pass(MachinePace::kLookEvery);
  EXPECT_DOUBLE_EQ(pace.Scale(), 2.5);
  machine.Load(0, 24.0);
  machine.Pass(MachinePace::kWindow + milliseconds(1));
  EXPECT_DOUBLE_EQ(pace.Scale(), 3);
  // Gone from the window and the minute: an idle machine's again.
  machine.Load(0, 0.5);
  machine.Pass(MachinePace::kWindow + milliseconds(1));
  EXPECT_DOUBLE_EQ(pace.Scale(), 1);
  // A load that cannot be read is no load.
  machine.load = "garbage";
  machine.Pass(MachinePace::kWindow + milliseconds(1));
  EXPECT_DOUBLE_EQ(pace.Scale(), 1);

  ScriptedMachine busy;
  busy.Load(80, 80);
  MachinePace handSet = busy.Pace(2.0);
  EXPECT_DOUBLE_EQ(handSet.Scale(), 2);
  EXPECT_EQ(busy.reads, 0);
}

TEST(DeadlineScale, AWaitsBudgetIsSpentInTheTimeTheMachineGives) {
  // The wall time passes in the steps the budget asks for, at most 100 ms.
  const struct {
    const char* name;
    std::vector<int> readyEachSecond;  // threads ready beside the reader, second by second
    milliseconds idle;
    milliseconds least, most;  // the wall time until it is spent
  } cases[] = {
      {"idle", {0, 0, 0, 0}, milliseconds(3000), milliseconds(3000), milliseconds(3000)},
      {"busy from the start", {32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32}, milliseconds(3000),
       milliseconds(12000), milliseconds(12000)},
      // A second of the machine's time at the idle pace, then the load comes: the rest of
      // the budget lasts four times as long as it would have (9 s in all), but for the two
      // seconds in which the window's average takes the new load in.
      {"load after a second", {0, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32}, milliseconds(3000),
       milliseconds(6000), milliseconds(9000)},
      // The load goes again: the rest is counted at the idle pace once more.
      {"load for two seconds", {0, 32, 32, 0, 0, 0, 0, 0, 0}, milliseconds(3000), milliseconds(4000),
       milliseconds(6000)},
  };
  for (const auto& c : cases) {
    ScriptedMachine machine;
    MachinePace pace = machine.Pace();
    machine.Load(c.readyEachSecond[0], 0);
    WaitBudget budget(c.idle, pace);
    milliseconds waited{0};
    while (!budget.Spent()) {
      ASSERT_LT(waited, milliseconds(60000)) << c.name;
      // The window averages the last two seconds: the load of a second counts fully once
      // it has been there a window long, so each second is loaded by its own figure only.
      const size_t second = static_cast<size_t>(waited.count() / 1000);
      ASSERT_LT(second, c.readyEachSecond.size()) << c.name;
      machine.Load(c.readyEachSecond[second], 0);
      const milliseconds look = std::min(budget.NextLook(), milliseconds(100));
      EXPECT_GE(look, milliseconds(1));
      machine.Pass(look);
      waited += look;
    }
    EXPECT_GE(waited, c.least) << c.name;
    EXPECT_LE(waited, c.most) << c.name;
    EXPECT_EQ(budget.Waited(), waited) << c.name;
  }
}

TEST(DeadlineScale, ABudgetNeverSpentIsNeverLongerThanTheLimitAllows) {
  // The highest scale lengthens a wait a hundred times, and no more.
  ScriptedMachine machine;
  machine.Load(100000, 100000);
  MachinePace pace = machine.Pace();
  WaitBudget budget(milliseconds(50), pace);
  machine.Pass(milliseconds(4000));
  EXPECT_FALSE(budget.Spent());
  EXPECT_EQ(budget.NextLook(milliseconds(5000)), milliseconds(1000));
  EXPECT_EQ(budget.NextLook(), milliseconds(100));
  machine.Pass(milliseconds(900));
  EXPECT_FALSE(budget.Spent());
  machine.Pass(milliseconds(100));
  EXPECT_TRUE(budget.Spent());
  EXPECT_EQ(budget.NextLook(), milliseconds(1));
  // A budget of nothing is spent at its first look: the wait looks at its condition once.
  WaitBudget none(milliseconds(0), pace);
  EXPECT_TRUE(none.Spent());
}

TEST(DeadlineScale, ScaledDeadlinesAreTheScaleTimesAndNeverOverflow) {
  const struct {
    int ms;
    double scale;
    int scaled;
  } cases[] = {
      {15000, 1, 15000},
      {15000, 2.5, 37500},
      {15000, 100, 1500000},
      {333, 1.5, 500},  // rounded up: never shorter
      {0, 50, 0},
      {-5, 50, -5},
      {std::numeric_limits<int>::max(), 2, std::numeric_limits<int>::max()},
      {std::numeric_limits<int>::max() / 50, 100, std::numeric_limits<int>::max()},
      {1000, 0.5, 1000},  // below 1 is no scale
  };
  for (const auto& c : cases) EXPECT_EQ(ScaledMs(c.ms, c.scale), c.scaled) << c.ms << " x " << c.scale;
  EXPECT_EQ(Scaled(milliseconds(15000), 2.5), milliseconds(37500));
  EXPECT_EQ(Scaled(milliseconds(0), 100), milliseconds(0));
  // Still a deadline when added to now, as a wait's bound is.
  const milliseconds longest = Scaled(milliseconds::max(), 100);
  EXPECT_GT(longest, milliseconds(0));
  EXPECT_GT(std::chrono::steady_clock::now() + longest, std::chrono::steady_clock::now());
}

TEST(DeadlineScale, ThisProcessReadsItsOwnMachineOrTheHandSetScale) {
  const double scale = DeadlineScale();
  EXPECT_GE(scale, 1);
  EXPECT_LE(scale, kMaxDeadlineScale);
  const char* text = std::getenv(kDeadlineScaleVariable);
  if (const std::optional<double> handSet = ParseDeadlineScale(text != nullptr ? text : "")) {
    EXPECT_DOUBLE_EQ(scale, *handSet);
  } else {
    std::ifstream file("/proc/loadavg");
    std::string line;
    ASSERT_TRUE(std::getline(file, line)) << "no /proc/loadavg to read the machine's load from";
    EXPECT_TRUE(ParseLoadAverage(line)) << line;
  }
  EXPECT_EQ(ScaledMs(0), 0);
  EXPECT_GE(ScaledMs(15000), 15000);
}

}  // namespace
}  // namespace qerno::test

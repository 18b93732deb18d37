/*
 * Stretches time limits to suit a busy machine. The scale is either set by hand or worked out from
 * the load average file and the usable cores. MachinePace holds it, MachineClock divides each
 * slice of wall time by it, and WaitBudget compares the time so used with its limit. The Scaled
 * functions work the other way and multiply a fixed limit once by the scale of the moment.
 */
#include "support/deadline_scale.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

namespace qerno::test {

namespace {

// The next field of a line of fields parted by spaces, or nothing past its end.
std::optional<std::string_view> NextField(std::string_view& rest) {
  const size_t from = rest.find_first_not_of(' ');
  if (from == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(from);
  // The last field has no space after it; min turns npos into the remaining length.
  const size_t end = std::min(rest.find(' '), rest.size());
  std::string_view field = rest.substr(0, end);
  rest.remove_prefix(end);
  return field;
}

// The whole text must be the number: "2x" stops before the end and is refused, and so is empty
// text.
template <typename T>
std::optional<T> WholeNumber(std::string_view text) {
  T value{};
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || at != end) return std::nullopt;
  return value;
}

// The affinity mask counts just the cores this process may run on. The fallback may report 0 when
// the count is unknown, hence the floor of 1.
int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return std::max(1u, std::thread::hardware_concurrency());
}

std::optional<std::string> ReadLoadAverage() {
  std::ifstream file("/proc/loadavg");
  if (!file) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return text;
}

}  // namespace

// Values below 1 are refused, so a hand-set scale cannot shorten a deadline. NaN would pass both
// range comparisons and needs the isfinite test.
std::optional<double> ParseDeadlineScale(std::string_view text) {
  const std::optional<double> value = WholeNumber<double>(text);
  if (!value || !std::isfinite(*value) || *value < 1 || *value > kMaxDeadlineScale) return std::nullopt;
  return value;
}

// "0.50 0.40 0.30 3/512 4711" gives minute 0.5 and ready 3. The second and third averages are
// checked but not kept, and what follows the task counts is not looked at.
std::optional<MachineLoad> ParseLoadAverage(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  std::string_view rest = text;
  MachineLoad load;
  for (int i = 0; i < 3; ++i) {
    const auto field = NextField(rest);
    const std::optional<double> average = field ? WholeNumber<double>(*field) : std::nullopt;
    if (!average || !std::isfinite(*average) || *average < 0) return std::nullopt;
    if (i == 0) load.minute = *average;
  }
  const auto tasks = NextField(rest);
  if (!tasks) return std::nullopt;
  const size_t slash = tasks->find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::optional<int> ready = WholeNumber<int>(tasks->substr(0, slash));
  const std::optional<int> all = WholeNumber<int>(tasks->substr(slash + 1));
  if (!ready || !all || *ready < 0 || *all < *ready) return std::nullopt;
  load.ready = *ready;
  return load;
}

// 12 threads on 8 cores give 1.5, subject to the cap; 6 on 8 give 1. The negated comparison also
// sends NaN to 1.
double LoadScale(double threads, int cores) {
  if (cores < 1 || !(threads > cores)) return 1;
  return std::min(threads / cores, kMaxDeadlineScale);
}

MachinePace::MachinePace(Sources sources) : sources_(std::move(sources)) {
  if (!sources_.now) sources_.now = [] { return Clock::now(); };
  if (sources_.cores < 1) sources_.cores = 1;
}

// Built once, on the first call, so a later change of the environment variable has no effect.
MachinePace& MachinePace::OfThisProcess() {
  static MachinePace pace([] {
    Sources sources;
    const char* text = std::getenv(kDeadlineScaleVariable);
    sources.handSet = ParseDeadlineScale(text != nullptr ? text : "");
    sources.readLoad = ReadLoadAverage;
    sources.cores = UsableCores();
    return sources;
  }());
  return pace;
}

double MachinePace::Scale() {
  if (sources_.handSet) return *sources_.handSet;
  std::lock_guard lock(mutex_);
  const Clock::time_point now = sources_.now();
  if (lastLook_ && now - *lastLook_ < kLookEvery) return scale_;
  // Noted before the read, so a failed read also waits out the interval. It leaves minute_ and the
  // earlier looks in use.
  lastLook_ = now;
  const std::optional<std::string> text = sources_.readLoad ? sources_.readLoad() : std::nullopt;
  if (const std::optional<MachineLoad> load = text ? ParseLoadAverage(*text) : std::nullopt) {
    // The reader is one of the threads ready to run; its own wait is no load.
    ready_.emplace_back(now, std::max(0, load->ready - 1));
    minute_ = load->minute;
  }
  while (!ready_.empty() && now - ready_.front().first > kWindow) ready_.pop_front();
  // Looks of 12 and 20 average 16; with a minute average of 10 on 8 cores the larger, 16, gives
  // scale 2.
  double ready = 0;
  for (const auto& look : ready_) ready += look.second;
  if (!ready_.empty()) ready /= static_cast<double>(ready_.size());
  scale_ = LoadScale(std::max(ready, minute_), sources_.cores);
  return scale_;
}

// start_ has to be declared before last_, which is initialised from it.
MachineClock::MachineClock(MachinePace& pace) : pace_(pace), start_(pace.Now()), last_(start_) {}

// Each slice since the previous call is charged at the scale found now: 100 ms at scale 1 and then
// 100 ms at scale 2 make 150.
double MachineClock::ElapsedMs() {
  const MachinePace::Clock::time_point now = pace_.Now();
  const double scale = pace_.Scale();
  used_ += std::chrono::duration<double, std::milli>(now - last_).count() / scale;
  last_ = now;
  return used_;
}

std::chrono::milliseconds MachineClock::Elapsed() {
  return std::chrono::milliseconds(static_cast<int64_t>(std::ceil(ElapsedMs())));
}

std::chrono::milliseconds MachineClock::Wall() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(pace_.Now() - start_);
}

WaitBudget::WaitBudget(std::chrono::milliseconds idle, MachinePace& pace) : clock_(pace), idle_(idle) {}

bool WaitBudget::Spent() {
  used_ = clock_.ElapsedMs();
  return used_ >= static_cast<double>(idle_.count());
}

// Relies on used_ from the latest Spent call. With a limit of 1000, 400 used and scale 2, 1200 ms
// of wall time remain, cut to most. The floor of 1 keeps a waiting loop from spinning.
std::chrono::milliseconds WaitBudget::NextLook(std::chrono::milliseconds most) {
  const double left = (static_cast<double>(idle_.count()) - used_) * clock_.Pace().Scale();
  const double wall = std::clamp(std::ceil(left), 1.0, static_cast<double>(std::max<int64_t>(1, most.count())));
  return std::chrono::milliseconds(static_cast<int64_t>(wall));
}

double DeadlineScale() { return MachinePace::OfThisProcess().Scale(); }

// 250 at scale 1.5 becomes 375, and a scale below 1 counts as 1. The bound is tested before the
// cast because converting a double beyond int's range is undefined.
int ScaledMs(int ms, double scale) {
  if (ms <= 0) return ms;
  const double scaled = std::ceil(ms * std::max(1.0, scale));
  return scaled >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(scaled);
}

int ScaledMs(int ms) { return ScaledMs(ms, DeadlineScale()); }

std::chrono::milliseconds Scaled(std::chrono::milliseconds limit, double scale) {
  if (limit.count() <= 0) return limit;
  using Rep = std::chrono::milliseconds::rep;
  const double scaled = std::ceil(static_cast<double>(limit.count()) * std::max(1.0, scale));
  // Half the range of the clock's nanoseconds: a caller adds it to a time point.
  const double most = static_cast<double>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::duration::max()).count() / 2);
  return std::chrono::milliseconds(static_cast<Rep>(std::min(scaled, most)));
}

std::chrono::milliseconds Scaled(std::chrono::milliseconds limit) { return Scaled(limit, DeadlineScale()); }

}  // namespace qerno::test

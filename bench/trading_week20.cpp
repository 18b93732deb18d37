// The 2.0 service's side of the program (its session, price tables, data centre and the
// intraday records of the instruments it registered) left running over a trading week of
// the simulated 2.0 service, whose clock runs a day a minute and trades as a real day's
// pace would: the resident memory at each day's end. A program left running for a week
// keeps what one day needs, so from the second day on the figure levels.
//
// The service is its own program (tools/peers/site20_main.cpp, --speed), so the memory
// measured is the client's alone; the client's market clock runs as fast as the service's.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/market_clock.h"
#include "service20/data_center.h"
#include "service20/intraday_records.h"
#include "service20/market_code.h"
#include "process_memory.h"

namespace {

namespace fs = std::filesystem;
using namespace qerno;
using Clock = std::chrono::steady_clock;

// A Monday morning: each day ends at the next morning's 08:00, after its night and before
// the next day session.
constexpr char kStart[] = "2026-12-14 08:00:00";
// The simulated market's instruments 1 to 10: futures, some with a night session.
constexpr uint16_t kFirstCode = 1;
constexpr int kInstruments = 10;

// The test that keeps the benchmarks working (QERNO_BENCH_ROUNDS=1) runs two short days.
bool Smoke() {
  const char* rounds = std::getenv("QERNO_BENCH_ROUNDS");
  return rounds != nullptr && std::atoi(rounds) == 1;
}
int Days() { return Smoke() ? 2 : 5; }
// A day a minute (a day a second for the short run).
int Speed() { return Smoke() ? 86400 : 1440; }
// Items a second of the service's stream: about 1,400 trades a second of the ten instruments.
int Rate() { return Smoke() ? 2000 : 18000; }

using bench::HeapBytes;
using bench::ResidentBytes;

double MiB(double bytes) { return bytes / (1 << 20); }

// The simulated 2.0 service as a program of its own, writing the program folder and naming
// its login port.
class TServiceProcess {
 public:
  explicit TServiceProcess(const fs::path& folder) {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string folderText = folder.string(), rate = std::to_string(Rate()), speed = std::to_string(Speed());
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      execl(QERNO_SITE20_PROGRAM, QERNO_SITE20_PROGRAM, "--folder", folderText.c_str(), "--user", "trader", "--password",
            "pw", "--rate", rate.c_str(), "--start", kStart, "--speed", speed.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return;
    }
    FILE* out = fdopen(fds[0], "r");
    char line[128] = {};
    unsigned login = 0;
    for (int read = 0; read < 4 && login_ == 0 && out != nullptr && std::fgets(line, sizeof line, out) != nullptr; ++read) {
      if (std::sscanf(line, "login %u", &login) == 1) login_ = static_cast<uint16_t>(login);
    }
    if (out != nullptr) std::fclose(out);
  }
  ~TServiceProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  uint16_t LoginPort() const { return login_; }

 private:
  pid_t pid_ = -1;
  uint16_t login_ = 0;
};

class TQuiet : public service::IQDataSubscriber {
 public:
  void DataArrive(service::TRequesterId, const service::TQDataEvent&) override {}
};

// The market's clock of this process runs as fast as the service's: the monotonic clock it
// counts on is the machine's, `speed` times as fast, while the benchmark runs.
class TFastClock {
 public:
  explicit TFastClock(int speed) {
    const Clock::time_point start = Clock::now();
    platform::SetMonotonicForTest([start, speed] {
      return std::chrono::duration_cast<std::chrono::milliseconds>((Clock::now() - start) * speed).count();
    });
  }
  ~TFastClock() { platform::SetMonotonicForTest(nullptr); }
};

void BM_TradingWeek20(benchmark::State& state) {
  char pattern[] = "/tmp/qerno-week20-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    state.SkipWithError("no folder");
    return;
  }
  const fs::path folder = pattern;
  std::vector<double> resident, heap;
  size_t ticks = 0;
  std::string error;
  for (auto _ : state) {
    TServiceProcess service(folder);
    if (service.LoginPort() == 0) {
      error = "the service's program did not start";
      break;
    }
    TFastClock clock(Speed());
    std::unique_ptr<service::TDataSide> side = service::StartDataSide(folder);
    service::TQDataCenter& center = *side->center;
    center.Session().SetLoginWindowVisible(true);
    if (center.Session().Connect("127.0.0.1", std::to_string(service.LoginPort()), "qerno", "pw", "trader") != 0) {
      error = "no login";
      break;
    }
    const Clock::time_point loginBy = Clock::now() + std::chrono::seconds(60);
    while (center.Session().State() != service::stReady && Clock::now() < loginBy) {
      center.ProcessNotifications();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (center.Session().State() != service::stReady) {
      error = "the login did not end";
      break;
    }
    center.Session().SetLoginWindowVisible(false);
    side->prices->ResizeMarket(-1);
    center.SetOnline(true, false);
    TQuiet quiet;
    const service::TRequesterId requester = center.AddSubscriber(quiet);
    for (uint16_t code = kFirstCode; code < kFirstCode + kInstruments; ++code) {
      center.Intraday().RegisterForHistory(requester, service::MakeCodeId(6, code));
    }
    center.Intraday().SendRegistration(requester);

    // Each day ends a day after the start on the service's clock: a minute of the machine's.
    const Clock::time_point started = Clock::now();
    const auto dayLength = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(86400.0 / Speed()));
    for (int day = 1; day <= Days(); ++day) {
      while (Clock::now() < started + day * dayLength) {
        if (center.ProcessNotifications() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      resident.push_back(static_cast<double>(ResidentBytes()));
      heap.push_back(static_cast<double>(HeapBytes()));
      ticks = 0;
      for (uint16_t code = kFirstCode; code < kFirstCode + kInstruments; ++code) {
        if (const auto* record = center.Registrations().FindRegistration(service::MakeCodeId(6, code))) ticks += record->ticks.size();
      }
      if (!Smoke()) {
        std::fprintf(stderr, "trading_week20 day %d: resident %.1f MiB, heap in use %.1f MiB, %zu ticks held\n", day,
                     MiB(resident.back()), MiB(heap.back()), ticks);
      }
    }
    center.SetOnline(false, false);
    service::StopDataSide(std::move(side));
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  if (!error.empty() || resident.size() < 2) {
    state.SkipWithError(error.empty() ? "no day measured" : error.c_str());
    return;
  }
  const size_t second = 1;
  const size_t last = resident.size() - 1;
  state.counters["rss_day2_mb"] = MiB(resident[second]);
  state.counters["rss_last_day_mb"] = MiB(resident[last]);
  state.counters["rss_day2_to_last_mb"] = MiB(resident[last] - resident[second]);
  state.counters["heap_day2_mb"] = MiB(heap[second]);
  state.counters["heap_last_day_mb"] = MiB(heap[last]);
  state.counters["ticks_held"] = static_cast<double>(ticks);
  state.SetLabel("the 2.0 service's side over " + std::to_string(Days()) + " trading days, a day each " +
                 std::to_string(86400 / Speed()) + " s, " + std::to_string(kInstruments) +
                 " instruments registered; aim: rss_day2_to_last_mb under 1 MiB");
}
BENCHMARK(BM_TradingWeek20)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

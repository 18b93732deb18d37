// qerno-site20: the simulated 2.0 service for the demo. It writes the reference files and
// the site list of a program folder, prints its login port and serves until it is ended.
//
//   qerno-site20 --folder <program folder> [--user <name>] [--password <text>]
//                [--start "YYYY-MM-DD hh:mm:ss"] [--rate <items a second>]
// --start sets the service's clock to a local date and time and lets it run on from there
// (a night session, a year's end), while the machine keeps its own clock. --rate streams
// the registered instruments at that many items a second (a benchmark's soak) rather
// than moving every instrument twice a second.
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "site20.h"

namespace {
volatile std::sig_atomic_t stopping = 0;
void Stop(int) { stopping = 1; }
}  // namespace

int main(int argc, char** argv) {
  std::string folder, user = "demo", password = "demo";
  std::optional<double> start;
  bool badStart = false;
  int rate = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--folder") == 0) folder = argv[i + 1];
    if (std::strcmp(argv[i], "--user") == 0) user = argv[i + 1];
    if (std::strcmp(argv[i], "--password") == 0) password = argv[i + 1];
    if (std::strcmp(argv[i], "--start") == 0) {
      start = qerno::peers::ParseLocalDateTime(argv[i + 1]);
      badStart = !start;
    }
    if (std::strcmp(argv[i], "--rate") == 0) rate = std::atoi(argv[i + 1]);
  }
  if (folder.empty() || badStart || rate < 0) {
    std::fprintf(stderr,
                 "usage: qerno-site20 --folder <program folder> [--user <name>] [--password <text>]\n"
                 "                    [--start \"YYYY-MM-DD hh:mm:ss\"] [--rate <items a second>]\n");
    return 2;
  }
  qerno::peers::SimulatedSite20 site;
  if (start) site.SetClock(qerno::peers::RunningClockFrom(*start));
  if (!site.Start() || !site.WriteProgramFolder(folder, user, password)) {
    std::fprintf(stderr, "qerno-site20: could not start\n");
    return 1;
  }
  std::signal(SIGINT, Stop);
  std::signal(SIGTERM, Stop);
  std::printf("login %u\n", static_cast<unsigned>(site.LoginPort()));
  std::fflush(stdout);
  if (rate > 0) {
    site.SetLiveRate(rate);
  } else {
    site.StartLiveTicks(500);
  }
  while (!stopping) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  site.Stop();
  return 0;
}

// qerno-site20: the simulated 2.0 service for the demo. It writes the reference files and
// the site list of a program folder, prints its login port and serves until it is ended.
//
//   qerno-site20 --folder <program folder> [--user <name>] [--password <text>]
//                [--start "YYYY-MM-DD hh:mm:ss"] [--login-port <n>] [--quote-port <n>]
//                [--login-delay <ms>] [--rate <items a second>] [--trades-only] [--speed <n>]
// The service keeps the exchange's time, as a real one in China does: the machine's
// universal time in China's zone, whatever zone the machine keeps. --start sets its clock to
// a date and time of that clock and lets it run on from there (a night session, a year's
// end), while the machine keeps its own clock. It prints its
// quote server's port ("quote <n>"), then its login port ("login <n>"); --login-port and
// --quote-port start it again on the ports a run before it printed, where the program
// that was logged in finds it. --login-delay makes its login server answer a login that
// many milliseconds late, as a busy one does. --rate streams that many items a second (a
// benchmark's soak), two thirds of them of the registered instruments and the rest across
// the code table, rather than moving every instrument twice a second; --trades-only makes
// every step a trade. --speed runs the service's clock (from --start, or now) n times as
// fast, its trades paced on it: a benchmark's week in minutes.
#include <csignal>
#include <cstdio>
#include <cstdlib>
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
  bool badNumber = false;
  uint16_t loginPort = 0, quotePort = 0;
  int loginDelayMs = 0;
  const auto port = [&](const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 65535) {
      badNumber = true;
      return uint16_t{0};
    }
    return static_cast<uint16_t>(value);
  };
  int rate = 0;
  int speed = 1;
  bool tradesOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--trades-only") == 0) {
      tradesOnly = true;
      continue;
    }
    if (i + 1 >= argc) break;
    if (std::strcmp(argv[i], "--folder") == 0) folder = argv[i + 1];
    if (std::strcmp(argv[i], "--user") == 0) user = argv[i + 1];
    if (std::strcmp(argv[i], "--password") == 0) password = argv[i + 1];
    if (std::strcmp(argv[i], "--login-port") == 0) loginPort = port(argv[i + 1]);
    if (std::strcmp(argv[i], "--quote-port") == 0) quotePort = port(argv[i + 1]);
    if (std::strcmp(argv[i], "--login-delay") == 0) {
      char* end = nullptr;
      const long value = std::strtol(argv[i + 1], &end, 10);
      if (end == argv[i + 1] || *end != '\0' || value < 0 || value > 60000) badNumber = true;
      loginDelayMs = static_cast<int>(value);
    }
    if (std::strcmp(argv[i], "--start") == 0) {
      start = qerno::peers::ParseDateTimeText(argv[i + 1]);
      badStart = !start;
    }
    if (std::strcmp(argv[i], "--rate") == 0) {
      char* end = nullptr;
      const long value = std::strtol(argv[i + 1], &end, 10);
      if (end == argv[i + 1] || *end != '\0' || value < 1 || value > 10000000) badNumber = true;
      rate = static_cast<int>(value);
    }
    if (std::strcmp(argv[i], "--speed") == 0) {
      char* end = nullptr;
      const long value = std::strtol(argv[i + 1], &end, 10);
      if (end == argv[i + 1] || *end != '\0' || value < 1 || value > 100000) badNumber = true;
      speed = static_cast<int>(value);
    }
    ++i;  // the option's value
  }
  if (folder.empty() || badStart || badNumber) {
    std::fprintf(stderr,
                 "usage: qerno-site20 --folder <program folder> [--user <name>] [--password <text>]\n"
                 "                    [--start \"YYYY-MM-DD hh:mm:ss\"] [--login-port <n>] [--quote-port <n>]\n"
                 "                    [--login-delay <ms>] [--rate <items a second>] [--trades-only] [--speed <n>]\n");
    return 2;
  }
  qerno::peers::SimulatedSite20 site;
  if (start || speed > 1) site.SetClock(qerno::peers::RunningClockFrom(start.value_or(qerno::peers::ExchangeDateTimeNow()), speed));
  if (speed > 1) {
    using Steady = std::chrono::steady_clock;
    const Steady::time_point startedAt = Steady::now();
    site.SetPaceClock([startedAt, speed] { return startedAt + (Steady::now() - startedAt) * speed; });
  }
  site.SetLoginDelay(loginDelayMs);
  site.SetLiveTradesOnly(tradesOnly);
  if (!site.Start(loginPort, quotePort)) {
    std::fprintf(stderr, "qerno-site20: could not listen on 127.0.0.1%s\n",
                 loginPort != 0 || quotePort != 0 ? " at the ports given" : "");
    return 1;
  }
  if (!site.WriteProgramFolder(folder, user, password)) {
    std::fprintf(stderr, "qerno-site20: could not write the program folder %s\n", folder.c_str());
    return 1;
  }
  std::signal(SIGINT, Stop);
  std::signal(SIGTERM, Stop);
  std::printf("quote %u\n", static_cast<unsigned>(site.QuotePort()));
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

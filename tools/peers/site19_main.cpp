// qerno-site19: the simulated protocol 1.9 site as a program, for the demo and for trying
// the client by hand. Runs until SIGINT or SIGTERM.
//   qerno-site19 [--bind 127.0.0.1] [--udp-port N] [--tcp-port N] [--live] [--rate N]
//                [--trades-only] [--in-view PERCENT] [--newmode] [--zlib|--no-zlib]
//                [--time "YYYY-MM-DD hh:mm:ss" | --start "YYYY-MM-DD hh:mm:ss"]
//                [--server-info-after SECONDS]
// The site keeps the exchange's time, as a real one in China does: the machine's universal
// time in China's zone, whatever zone the machine keeps. --time stops its clock at a date
// and time of that clock: its market trades only in the instruments' sessions, so a test of
// the live pushes gives it an hour when they trade. --start sets the clock to such a date
// and time and lets it run on from there (a night session, a year's end), while the machine
// keeps its own clock.
// --trades-only makes every live step a trade, and --in-view the percent of steps for the
// subscribed codes (80 unless given): a benchmark's busiest stream.
// --server-info-after leaves the server-information requests of the first SECONDS after the
// start unanswered, as a site whose replies are lost.
#include <arpa/inet.h>
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <optional>
#include <cstring>
#include <string>
#include <string_view>

#include "site19.h"

namespace {

bool ParseInt(std::string_view text, long min, long max, long* out) {
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) return false;
  *out = value;
  return true;
}

int Usage(const char* why) {
  std::fprintf(stderr,
               "qerno-site19: %s\n"
               "usage: qerno-site19 [--bind ADDRESS] [--udp-port N] [--tcp-port N] [--live] [--rate N]\n"
               "                    [--trades-only] [--in-view PERCENT] [--newmode] [--zlib|--no-zlib]\n"
               "                    [--time \"YYYY-MM-DD hh:mm:ss\" | --start \"YYYY-MM-DD hh:mm:ss\"]\n"
               "                    [--server-info-after SECONDS]\n",
               why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  qerno::peers::Site19Options options;
  long serverInfoAfter = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](long min, long max, long* out) {
      return i + 1 < argc && ParseInt(argv[++i], min, max, out);
    };
    long number = 0;
    if (arg == "--udp-port") {
      if (!value(0, 65535, &number)) return Usage("--udp-port needs a port 0..65535");
      options.UdpPort = static_cast<uint16_t>(number);
    } else if (arg == "--tcp-port") {
      if (!value(0, 65535, &number)) return Usage("--tcp-port needs a port 0..65535");
      options.TcpPort = static_cast<uint16_t>(number);
    } else if (arg == "--bind") {
      in_addr address{};
      if (i + 1 >= argc || inet_pton(AF_INET, argv[++i], &address) != 1) {
        return Usage("--bind needs a dotted IPv4 address");
      }
      options.BindAddress = ntohl(address.s_addr);
    } else if (arg == "--live") {
      options.Live = true;
    } else if (arg == "--rate") {
      if (!value(1, 100000, &number)) return Usage("--rate needs 1..100000 items per second");
      options.LiveRate = static_cast<int>(number);
    } else if (arg == "--trades-only") {
      options.LiveTradesOnly = true;
    } else if (arg == "--in-view") {
      if (!value(0, 100, &number)) return Usage("--in-view needs a percent 0..100");
      options.LiveSubscribedPercent = static_cast<int>(number);
    } else if (arg == "--newmode") {
      options.NewMode = true;
    } else if (arg == "--zlib") {
      options.Zlib = true;
    } else if (arg == "--no-zlib") {
      options.Zlib = false;
    } else if (arg == "--time" || arg == "--start") {
      const std::optional<double> time = i + 1 < argc ? qerno::peers::ParseDateTimeText(argv[++i]) : std::nullopt;
      if (!time) return Usage((std::string(arg) + " needs a date and time \"YYYY-MM-DD hh:mm:ss\"").c_str());
      (arg == "--time" ? options.ServerTime : options.StartTime) = *time;
    } else if (arg == "--server-info-after") {
      if (!value(0, 86400, &serverInfoAfter)) return Usage("--server-info-after needs 0..86400 seconds");
    } else if (arg == "--help" || arg == "-h") {
      Usage("the simulated protocol 1.9 quote site");
      return 0;
    } else {
      return Usage(("unknown option " + std::string(arg)).c_str());
    }
  }

  // Block the stop signals before any thread starts, then wait for one of them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  qerno::peers::SimulatedSite19 site(options);
  if (serverInfoAfter > 0) site.SetUdpFault(qerno::peers::UdpFault::kSilence, 998);
  std::string error;
  if (!site.Start(&error)) {
    std::fprintf(stderr, "qerno-site19: cannot start: %s\n", error.c_str());
    return 1;
  }
  char address[INET_ADDRSTRLEN] = {};
  const in_addr bound{htonl(options.BindAddress)};
  inet_ntop(AF_INET, &bound, address, sizeof address);
  std::printf("qerno-site19 on %s udp %u tcp %u%s%s\n", address, site.UdpPort(), site.TcpPort(),
              options.NewMode ? " newmode" : "", options.Live ? " live" : "");
  std::fflush(stdout);

  int signal = 0;
  if (serverInfoAfter > 0) {
    const timespec silence{serverInfoAfter, 0};
    signal = sigtimedwait(&stopSignals, nullptr, &silence);
    site.SetUdpFault(qerno::peers::UdpFault::kNone);
  }
  if (signal <= 0) sigwait(&stopSignals, &signal);
  site.Stop();
  return 0;
}

// qerno-tradepeer: the simulated trading server as a program, for the demo and for trying
// the client's trading window by hand. Runs until SIGINT or SIGTERM; prints its ports.
//   qerno-tradepeer [--second-kind] [--negate] [--fill-after MS]
// The demo account is "demo" with the password "demo"; the instruments are the near
// months of a few products, as the simulated quote site names them.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "trade_peer.h"

int main(int argc, char** argv) {
  qerno::peers::TradePeer::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--second-kind") {
      options.secondKind = true;
    } else if (arg == "--negate") {
      options.negate = true;
    } else if (arg == "--fill-after" && i + 1 < argc) {
      options.autoFillMs = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: qerno-tradepeer [--second-kind] [--negate] [--fill-after MS]\n");
      return 2;
    }
  }
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  qerno::peers::TradePeer peer(options);
  peer.AddAccount("demo", "demo", "演示客户");
  struct Product {
    const char* symbol;
    const char* name;
    int64_t last;
  } products[] = {{"cu", "沪铜", 72000}, {"al", "沪铝", 19000}, {"zn", "沪锌", 23000}, {"rb", "螺纹", 3600}};
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  for (int month = 0; month < 3; ++month) {
    const int total = today.tm_mon + month + 1;
    const int year = (today.tm_year + 1900 + total / 12) % 100;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02d%02d", year, total % 12 + 1);
    for (const Product& p : products) {
      peer.AddInstrument(std::string(p.symbol) + digits, std::string(p.name) + digits,
                         std::to_string(p.last * 105 / 100), std::to_string(p.last * 95 / 100), p.last);
    }
  }
  if (!peer.Start()) {
    std::fprintf(stderr, "qerno-tradepeer: cannot listen on loopback\n");
    return 1;
  }
  std::printf("qerno-tradepeer on 127.0.0.1 request %u push %u\n", peer.RequestPort(), peer.PushPort());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stopSignals, &signal);
  peer.Stop();
  return 0;
}

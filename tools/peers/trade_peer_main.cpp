// qerno-tradepeer: the simulated trading server as a program, for the demo and for trying
// the client's trading window by hand. Runs until SIGINT or SIGTERM; prints its ports.
//   qerno-tradepeer [--second-kind] [--negate] [--fill-after MS] [--log-requests]
// --log-requests prints a line "request <line>" for every request it receives, with its
// passwords hidden, so a run can see and count what the client asked for.
// The demo account is "demo" with the password "demo"; the instruments are the futures of
// the simulated quote site, under the codes it gives them.
#include <signal.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text_codec.h"
#include "site19_market.h"
#include "trade_peer.h"

namespace {

// A price in units of its last decimal as the trading server writes it: 55988 with two
// decimals is "559.88".
std::string PriceText(int64_t units, int decimals) {
  std::string digits = std::to_string(units < 0 ? -units : units);
  if (decimals > 0) {
    if (digits.size() <= static_cast<size_t>(decimals)) digits.insert(0, static_cast<size_t>(decimals) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<size_t>(decimals), ".");
  }
  return units < 0 ? "-" + digits : digits;
}

}  // namespace

int main(int argc, char** argv) {
  qerno::peers::TradePeer::Options options;
  bool logRequests = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--second-kind") {
      options.secondKind = true;
    } else if (arg == "--negate") {
      options.negate = true;
    } else if (arg == "--fill-after" && i + 1 < argc) {
      options.autoFillMs = std::atoi(argv[++i]);
    } else if (arg == "--log-requests") {
      logRequests = true;
    } else {
      std::fprintf(stderr, "usage: qerno-tradepeer [--second-kind] [--negate] [--fill-after MS] [--log-requests]\n");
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
  // Every futures contract the simulated quote site lists, under the same codes, so that
  // any row of the demo's quote table can be traded; limits 5% either side of the base.
  const qerno::peers::SiteMarket market;
  for (int code = 0; code < market.Count(); ++code) {
    const qerno::peers::Instrument& in = market.At(code);
    if (in.Empty() || in.Kind < 1 || in.Kind > 4) continue;
    peer.AddInstrument(in.TradeCode, qerno::platform::GbkToUtf8(in.NameGbk),
                       PriceText(in.BasePrice * 105 / 100, in.Decimals), PriceText(in.BasePrice * 95 / 100, in.Decimals));
  }
  if (!peer.Start()) {
    std::fprintf(stderr, "qerno-tradepeer: cannot listen on loopback\n");
    return 1;
  }
  std::printf("qerno-tradepeer on 127.0.0.1 request %u push %u\n", peer.RequestPort(), peer.PushPort());
  std::fflush(stdout);
  // Until a stop signal; with the log on, the requests received since the last look are
  // printed every 100 ms.
  size_t logged = 0;
  const timespec look{0, 100'000'000};
  for (;;) {
    if (sigtimedwait(&stopSignals, nullptr, logRequests ? &look : nullptr) > 0) break;
    if (!logRequests) continue;
    const auto lines = peer.RequestLines();
    for (; logged < lines.size(); ++logged) {
      std::printf("request %s\n", qerno::peers::RequestLineForLog(lines[logged]).c_str());
    }
    std::fflush(stdout);
  }
  peer.Stop();
  return 0;
}

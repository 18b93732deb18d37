#include "quotechannel/login/speed_test.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstring>

#include "platform/ini_file.h"
#include "platform/name_lookup.h"
#include "platform/net_common.h"
#include "platform/one_at_a_time.h"
#include "platform/udp_socket.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/udp_protocol.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/string_helpers.h"

namespace qerno::channel {

bool SpeedTestStop = false;

namespace {

// A reply must be longer than this to count.
constexpr size_t kShortestReply = 9;

// The test waits with window events running, and the site-list update (or an activation
// that runs it) may ask for a test meanwhile.
platform::OneAtATime speedTestRun;

void LetMessagesRun() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

struct TProbeResult {
  bool sent = false;
  std::optional<int64_t> elapsed;  // ms until a reply of more than 9 bytes from the site
};

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TProbeResult Probe(const platform::Ipv4Endpoint& site, int timeoutMs, const std::function<int64_t()>& clockMs) {
  TProbeResult result;
  platform::UdpSocket socket;
  if (!socket.Bind()) return result;
  QEventLoop loop;
  std::optional<int64_t> elapsed;
  int64_t t0 = 0;
  socket.SetReceiveHandler([&](const platform::UdpDatagram& datagram) {
    // Only the site itself answers for the site.
    if (elapsed || !(datagram.from == site)) return;
    if (datagram.bytes.size() <= kShortestReply) {
      loop.quit();
      return;
    }
    elapsed = clockMs() - t0;
    loop.quit();
  });
  t0 = clockMs();
  if (!socket.SendTo(site, BuildSpeedProbe())) return result;
  result.sent = true;
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  // A button of the window (连接 above all, whose login must not run inside this wait) or
  // the program's end stops the wait at once.
  QTimer stopped;
  QObject::connect(&stopped, &QTimer::timeout, &loop, [&] {
    if (SpeedTestStop || AppClosing) loop.quit();
  });
  stopped.start(10);
  loop.exec();
  socket.SetReceiveHandler(nullptr);
  result.elapsed = elapsed;
  return result;
}

}  // namespace

std::string BuildSpeedProbe() {
  TUdpRequest request;
  std::memset(&request, 0, sizeof(request));
  request.Command = kSpeedProbeCommand;
  request.Session = 1;
  request.Account = kSpeedProbeAccount;
  std::string bytes(sizeof(request), '\0');
  std::memcpy(bytes.data(), &request, sizeof(request));
  return bytes;
}

std::optional<size_t> RunSpeedTest(TSpeedTestRows& rows, const platform::IniReadWrite& siteInfo,
                                   const TSpeedTestOptions& options) {
  const auto pass = speedTestRun.Enter();
  if (!pass) return std::nullopt;
  SpeedTestStop = false;
  rows.SetTestEnabled(false);
  std::optional<size_t> best;
  std::string bestSite;
  int64_t bestTime = options.timeoutMs;
  const auto show = [&](size_t row, const std::string& text) {
    rows.SetSpeedText(row, text);
    LetMessagesRun();
  };
  const auto stop = [&] {
    rows.SetTestEnabled(true);
    return std::nullopt;
  };
  // The list read anew while the test waited (the site setup, a site-list update): its rows
  // are no longer the sites being measured, and no result may land on another site.
  const auto listChanged = [&](size_t row, const std::string& site) {
    return row >= rows.RowCount() || rows.RowSite(row) != site;
  };
  for (size_t row = 0; row < rows.RowCount(); ++row) {
    if (SpeedTestStop || AppClosing) return stop();
    const std::string site = rows.RowSite(row);
    const std::string host(TrimText(siteInfo.ReadString(site, "IP", "")));
    const std::string portText(TrimText(siteInfo.ReadString(site, "UDP", "")));
    const std::optional<uint16_t> port = portText.empty() ? std::optional<uint16_t>(kDefaultSiteUdpPort)
                                                          : platform::ParsePort(portText);
    if (host.empty() || !port) {
      show(row, kSpeedBadAddress);
      continue;
    }
    show(row, kSpeedTesting);
    if (listChanged(row, site)) return stop();
    // Window messages keep running while a name is looked up, and 停止 ends the wait.
    const auto lookup = platform::LookUpWhileEventsRun(host, [] { return SpeedTestStop || AppClosing.load(); });
    if (listChanged(row, site)) return stop();
    if (lookup.stopped) {
      // Stopped before the name was known: nothing was measured, nothing is wrong with it.
      show(row, kSpeedUnknown);
      return stop();
    }
    if (!lookup.address) {
      show(row, kSpeedBadAddress);
      continue;
    }
    const TProbeResult probe =
        Probe({*lookup.address, *port}, options.timeoutMs, options.clockMs ? options.clockMs : SteadyMs);
    if (listChanged(row, site)) return stop();
    if (!probe.elapsed && (SpeedTestStop || AppClosing)) {
      show(row, kSpeedUnknown);
      return stop();
    }
    if (!probe.sent) {
      show(row, kSpeedBadAddress);
      continue;
    }
    const auto& elapsed = probe.elapsed;
    if (!elapsed) {
      show(row, kSpeedTimeout);
      continue;
    }
    show(row, std::to_string(*elapsed));
    // Strictly faster replaces: of equal times the first keeps the place.
    if (*elapsed < bestTime) {
      best = row;
      bestSite = site;
      bestTime = *elapsed;
    }
  }
  // Stopped by a button or the program's end while the last site was measured: the user
  // went on to something else, and the choice is the user's.
  if (SpeedTestStop || AppClosing) return stop();
  rows.SetTestEnabled(true);
  if (!best || listChanged(*best, bestSite)) return std::nullopt;
  rows.SelectRow(*best);
  return best;
}

}  // namespace qerno::channel

// What the user is told of the service's quote links: lost when a lost server's reconnect
// failed or the links stayed down over a tick, back once every server is logged in again.
#include "service20/link_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qerno::service {
namespace {

using TLinks = TLinkWatch::TLinks;

constexpr TLinks kUp{.ready = true, .live = 2, .servers = 2};
constexpr TLinks kOneDown{.ready = true, .live = 1, .servers = 2};
constexpr TLinks kAllDown{.ready = false, .live = 0, .servers = 2};
constexpr TLinks kNoServers{.ready = false, .live = 0, .servers = 0};
// All servers are live here, yet one sends no prices. The quiet count alone must be enough to
// report a loss.
constexpr TLinks kQuiet{.ready = true, .live = 2, .servers = 2, .quiet = 1};
constexpr TLinks kBeforeLogin{.ready = false, .live = 0, .servers = 0};

const TQDataEvent kServerLost{.code = qeLinkStatus, .size = 0x7F0000011F90, .value = lsServerLost};
const TQDataEvent kTraffic{.code = qeTraffic, .size = 3, .value = 1};

// The steps form one continuous run on a single watch, so each expectation depends on the steps
// before it. Inserting or reordering a step changes what the later ones should hear.
TEST(LinkWatch, TellsALostLinkAndItsReturnOnce) {
  struct Step {
    const char* what;
    TLinks links;
    enum { kTick, kLost, kTraffic } input;
    std::vector<bool> told;  // what OnChange heard at this step
  };
  // A loss report counts at once if a link is still down, but is ignored when all are up again.
  // Without a report two ticks in a row must find the links down, and an up tick between them
  // restarts the count. Nothing is told before the first login.
  const std::vector<Step> steps = {
      {"before the first login, links down", kBeforeLogin, Step::kTick, {}},
      {"before the first login, another tick", kBeforeLogin, Step::kTick, {}},
      {"a lost server before the first login", kBeforeLogin, Step::kLost, {}},
      {"logged in", kUp, Step::kTick, {}},
      {"a server lost, reconnecting at once", kOneDown, Step::kTraffic, {}},
      {"its reconnect failed", kOneDown, Step::kLost, {true}},
      {"still down", kOneDown, Step::kTick, {}},
      {"another loss", kAllDown, Step::kLost, {}},
      {"data of the other server", kOneDown, Step::kTraffic, {}},
      {"all back: the first event tells", kUp, Step::kTraffic, {false}},
      {"a tick after", kUp, Step::kTick, {}},
      {"a server's prices stopped coming: told at the tick", kQuiet, Step::kTick, {true}},
      {"its prices again: the first event tells", kUp, Step::kTraffic, {false}},
      {"a loss report that came late", kUp, Step::kLost, {}},
      {"down without a report, one tick", kNoServers, Step::kTick, {}},
      {"a second tick down", kNoServers, Step::kTick, {true}},
      {"back, told at the tick", kUp, Step::kTick, {false}},
      {"one tick down", kAllDown, Step::kTick, {}},
      {"up again in between: the count starts again", kUp, Step::kTick, {}},
      {"one tick down again", kAllDown, Step::kTick, {}},
  };
  TLinks now;
  // The watch asks for the links through this callback, so changing the captured variable is all
  // it takes to simulate a change of the connection.
  TLinkWatch watch([&] { return now; });
  std::vector<bool> told;
  watch.OnChange = [&](bool lost) { told.push_back(lost); };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Cleared per step, so an empty expectation means that OnChange stayed silent at this step,
    // not merely that the state is the same.
    told.clear();
    // The links are set before the input because the watch reads them while it handles the event.
    now = step.links;
    switch (step.input) {
      case Step::kTick: watch.Tick(); break;
      case Step::kLost: watch.DataArrive(kNoRequester, kServerLost); break;
      case Step::kTraffic: watch.DataArrive(kNoRequester, kTraffic); break;
    }
    EXPECT_EQ(told, step.told);
  }
}

// While the login window runs the login its own statuses tell; offline work has no links.
TEST(LinkWatch, SaysNothingWhileTheLoginWindowRunsOrOffline) {
  for (const bool offline : {false, true}) {
    SCOPED_TRACE(offline ? "offline" : "login window");
    TLinks now = kUp;
    TLinkWatch watch([&] { return now; });
    int told = 0;
    watch.OnChange = [&](bool) { ++told; };
    // One tick with all links up counts as the first login. Without it the silence below would
    // prove nothing, since a watch that has never been logged in tells nothing anyway.
    watch.Tick();
    // The conditional below picks one of two flags by reference, so a single assignment sets
    // offline in one pass and loginShown in the other.
    now = kAllDown;
    (offline ? now.offline : now.loginShown) = true;
    watch.DataArrive(kNoRequester, kServerLost);
    // Five ticks are well past the two that report a loss in the run above.
    for (int i = 0; i < 5; ++i) watch.Tick();
    EXPECT_EQ(told, 0);
    EXPECT_FALSE(watch.Lost());
  }
}

}  // namespace
}  // namespace qerno::service

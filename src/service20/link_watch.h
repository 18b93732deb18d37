#pragma once
// Whether the service's quote links are down, for the user: the session reconnects lost
// quote servers in the background and tells the data centre (qeLinkStatus, lsServerLost),
// whose events for the main form come here; the keep-alive's ticks look at the links as
// well, which also finds a link that never logs in again. The watch says "lost" when a
// server was lost and its reconnect failed, or when a link stayed down over a whole tick,
// and "back" once every quote server is logged in again (a site one of whose servers
// stays unreachable has markets without live quotes: it stays "lost"). A server logged in
// whose link went quiet while its market trades (a keep-alive probe unanswered) is told at
// once: its prices stopped coming, and the probe already waited for it. Before the first
// login was ready, while the login window is shown and while working offline it says
// nothing.
//
//   TLinkWatch watch([&] { return LinksOf(session); });
//   center.SetMainForm(&watch);
//   watch.OnChange = [](bool lost) { ... status bar, stale quotes ... };
//   ... on the GUI thread at each keep-alive tick: watch.Tick();
#include <functional>

#include "service20/data_center.h"

namespace qerno::service {

class TLinkWatch : public IQDataSubscriber {
 public:
  // The links as the session holds them now.
  struct TLinks {
    bool ready = false;       // the session is ready (state 5)
    int live = 0;             // quote servers logged in
    int servers = 0;          // quote servers listed
    int quiet = 0;            // of the live ones, those whose prices stopped coming
    bool offline = false;
    bool loginShown = false;  // the login window runs (its own statuses tell)
  };
  explicit TLinkWatch(std::function<TLinks()> links) : links_(std::move(links)) {}

  // The data centre's events for the main form.
  void DataArrive(TRequesterId self, const TQDataEvent& event) override;
  // One keep-alive tick, on the GUI thread.
  void Tick();
  // Ticks a link may stay down (reconnecting at once, logging in) before the user is told.
  static constexpr int kDownTicksTold = 2;

  bool Lost() const { return lost_; }
  // Raised on each change, on the GUI thread.
  std::function<void(bool lost)> OnChange;

 private:
  static bool Up(const TLinks& links) {
    return links.ready && links.servers > 0 && links.live >= links.servers && links.quiet == 0;
  }
  // False while nothing is to be told.
  bool Watching(const TLinks& links);
  void Set(bool lost);

  std::function<TLinks()> links_;
  bool wasReady_ = false;
  bool lost_ = false;
  int downTicks_ = 0;
};

// The links of a session.
TLinkWatch::TLinks LinksOf(const TGeneralComm& session, bool loginShown);

}  // namespace qerno::service

/*
 * Reduces events and ticks to one lost flag, each time judging a fresh snapshot of the links.
 */
#include "service20/link_watch.h"

namespace qerno::service {

bool TLinkWatch::Watching(const TLinks& links) {
  if (links.offline || links.loginShown) {
    // lost_ keeps its value here, so pausing the watch raises no change.
    downTicks_ = 0;
    return false;
  }
  // Latched, so a session that later stops being ready counts as down rather than as not yet
  // started.
  if (links.ready) wasReady_ = true;
  return wasReady_;
}

void TLinkWatch::DataArrive(TRequesterId, const TQDataEvent& event) {
  const TLinks links = links_();
  if (!Watching(links)) return;
  if (event.code == qeLinkStatus && event.value == lsServerLost && !Up(links)) {
    Set(true);
    return;
  }
  // Any event while lost (a server's login, its first prices) may be the return.
  if (lost_ && Up(links)) Set(false);
}

void TLinkWatch::Tick() {
  const TLinks links = links_();
  if (!Watching(links)) return;
  if (Up(links)) {
    downTicks_ = 0;
    Set(false);
    return;
  }
  // With a limit of 2 the first down tick only counts and the second reports; a quiet server
  // reports at once.
  if (++downTicks_ >= kDownTicksTold || links.quiet > 0) Set(true);
}

void TLinkWatch::Set(bool lost) {
  if (lost == lost_) return;
  lost_ = lost;
  if (!lost) downTicks_ = 0;
  if (OnChange) OnChange(lost);
}

TLinkWatch::TLinks LinksOf(const TGeneralComm& session, bool loginShown) {
  TLinkWatch::TLinks links;
  links.ready = session.State() == stReady;
  links.live = session.LoggedInServers();
  links.servers = session.ServerCount();
  links.quiet = session.QuietServers();
  links.offline = session.Offline();
  links.loginShown = loginShown;
  return links;
}

}  // namespace qerno::service

#pragma once
// A name lookup that its caller can stop waiting for.
//
// The C library's resolver can not be interrupted: a name server that takes queries and
// answers none (a dropped or captive network) holds a lookup for the resolver's whole
// time-out, ten seconds and more. So the lookup runs on a thread of its own, which shares
// with its caller only a small state that it keeps alive itself. A caller that is cancelled
// or closed drops the lookup and returns at once; the thread ends on its own when the
// resolver gives up, touching nothing but that state.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace qerno::platform {

class NameLookup {
 public:
  // Starts looking host up (its first IPv4 address, as ResolveIpv4). Dotted text, and
  // names the resolver is never asked about, are answered at once without a thread.
  explicit NameLookup(std::string_view host);
  // Drops the lookup; a resolver still at work finishes on its own thread.
  ~NameLookup();
  NameLookup(const NameLookup&) = delete;
  NameLookup& operator=(const NameLookup&) = delete;

  bool Done() const;
  // Readable (POLLIN) once Done(), for poll() beside the caller's own descriptors; -1 when
  // the system had no descriptor to give (the lookup was then made at once: Done()).
  int ReadyFd() const;
  // The address once Done() (host byte order); nullopt while the lookup runs and when the
  // name does not resolve to IPv4.
  std::optional<uint32_t> Address() const;

  // Waits until Done(), stopFd (when not -1) is readable or timeoutMs (-1: no limit) has
  // passed; true when Done(). EINTR is waited through.
  bool Wait(int stopFd, int timeoutMs) const;

  // What the lookup and its thread share (defined where the lookups run).
  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Runs the GUI thread's events until `over` says so, looking every 5 ms: for a caller that
// must wait for a worker without blocking the window. Whatever the window does meanwhile (a
// click, a timer, an activation) runs inside this call, so a command that must not start
// twice holds a OneAtATime pass (platform/one_at_a_time.h) across it. true when `over`
// held; false when the thread's event loops were told to end first (the program quits),
// which a caller must not take for a finished wait.
bool RunEventsUntil(const std::function<bool()>& over);

// The lookup for code that runs on the GUI thread: window messages keep running in a
// nested event loop while it waits, until the lookup is done or `stop` (asked every few
// milliseconds) holds.
struct EventsLookup {
  std::optional<uint32_t> address;  // the lookup ended and the name resolves to IPv4
  // The wait ended before the lookup did: `stop` held, or the program quits. Not an answer
  // about the name, so a caller reports nothing about it.
  bool stopped = false;
};
EventsLookup LookUpWhileEventsRun(std::string_view host, const std::function<bool()>& stop);

}  // namespace qerno::platform

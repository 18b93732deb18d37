#pragma once
#include <QTimer>
#include <functional>

namespace qerno::test {

// Runs the event loop in short turns until `done` holds or `timeoutMs` has passed;
// false when the time ran out first.
bool WaitEvents(const std::function<bool()>& done, int timeoutMs);

// What a user or a timer does while the program waits with events running (a name
// lookup, a page fetch, a login): `act` runs once, on this thread, at the first turn of
// the event loop at which `when` holds, until Stop or the end of this object.
class OnceWhileWaiting {
 public:
  OnceWhileWaiting(std::function<bool()> when, std::function<void()> act);
  OnceWhileWaiting(const OnceWhileWaiting&) = delete;
  OnceWhileWaiting& operator=(const OnceWhileWaiting&) = delete;
  void Stop() { timer_.stop(); }
  bool Done() const { return done_; }

 private:
  QTimer timer_;
  bool done_ = false;
};

}  // namespace qerno::test

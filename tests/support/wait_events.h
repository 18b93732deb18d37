#pragma once
#include <QTimer>
#include <functional>

#include "support/deadline_scale.h"

namespace qerno::test {

// Runs the event loop in short turns until `done` holds or `timeoutMs` (an idle machine's
// deadline, scaled by DeadlineScale) has passed; false when the time ran out first.
bool WaitEvents(const std::function<bool()>& done, int timeoutMs);

// Runs the event loop for `ms` of the real clock, not scaled: for a time the program itself
// keeps (a timer of its own that must or must not have fired by then), which is the same
// on any machine.
void RunEventsFor(int ms);

// As WaitEvents for a test without an event loop to run: checks `done` every few
// milliseconds on this thread while other threads work.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs);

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

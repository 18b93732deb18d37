#pragma once
#include <QTimer>
#include <functional>

#include "support/deadline_scale.h"

class QProcess;
class QWidget;

namespace qerno::test {

// Runs the event loop in short turns until `done` holds or a budget of `timeoutMs` (an idle
// machine's, counted as WaitBudget counts it) is spent; false when it ran out first.
bool WaitEvents(const std::function<bool()>& done, int timeoutMs);

// Runs the event loop for `ms` of the real clock, not scaled: for a time the program itself
// keeps (a timer of its own that must or must not have fired by then) or a peer keeps (a
// server's silence), which is the same on any machine.
void RunEventsFor(int ms);

// A negative check, "nothing happens within N ms", where nothing tells that it did not:
// runs the event loop for a budget of `timeoutMs` (as WaitEvents counts it, so a loaded
// machine gives it longer) and is true when `happened` held at no turn of it. What must
// happen is waited for with WaitEvents, never by a fixed time.
bool NothingHappensWithin(const std::function<bool()>& happened, int timeoutMs);
// The same where what must not happen shows only as a fault of its own: a late call into
// an object that is gone, which the sanitizer reports.
void NothingHappensWithin(int timeoutMs);

// As WaitEvents for a test without an event loop to run: checks `done` every few
// milliseconds on this thread while other threads work.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs);
// As NothingHappensWithin without an event loop to run.
bool NothingHappensUntil(const std::function<bool()>& happened, int timeoutMs);

// Qt's waits for a window to be shown and to take the focus, in short turns of a budget
// as WaitEvents counts it (Qt's own bound is wall time alone).
bool WaitExposed(QWidget& widget, int timeoutMs = 5000);
bool WaitActive(QWidget& widget, int timeoutMs = 5000);

// QProcess's waits for a process to start and to end, likewise: true once it runs, once it
// no longer does.
bool WaitStarted(QProcess& process, int timeoutMs);
bool WaitFinished(QProcess& process, int timeoutMs);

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

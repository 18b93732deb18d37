/*
 * Waits of tests for something to come true, or to stay untrue, within a budget of time.
 * WaitEvents turns the Qt event loop between looks, WaitUntil sleeps instead, and the negative
 * checks are those two turned round, so they end early once the unwanted thing happens.
 */
#include "support/wait_events.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QtWidgets/qtestsupport_widgets.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace qerno::test {

namespace {

// The timer ends the turn after about 5 ms even when no event comes, so the caller looks at its
// condition again.
void RunEventsTurn() {
  QEventLoop loop;
  QTimer::singleShot(5, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

bool WaitEvents(const std::function<bool()>& done, int timeoutMs) {
  WaitBudget budget{std::chrono::milliseconds(timeoutMs)};
  while (!done()) {
    // A last look: what came true during the final turn still counts.
    if (budget.Spent()) return done();
    RunEventsTurn();
  }
  return true;
}

void RunEventsFor(int ms) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (elapsed.elapsed() < ms) RunEventsTurn();
}

bool NothingHappensWithin(const std::function<bool()>& happened, int timeoutMs) {
  return !WaitEvents(happened, timeoutMs);
}

void NothingHappensWithin(int timeoutMs) { WaitEvents([] { return false; }, timeoutMs); }

bool NothingHappensUntil(const std::function<bool()>& happened, int timeoutMs) {
  return !WaitUntil(happened, timeoutMs);
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  WaitBudget budget{std::chrono::milliseconds(timeoutMs)};
  while (!done()) {
    if (budget.Spent()) return done();
    std::this_thread::sleep_for(std::min(budget.NextLook(), std::chrono::milliseconds(5)));
  }
  return true;
}

bool WaitExposed(QWidget& widget, int timeoutMs) {
  // Qt's own wait is kept to 10 ms a look, so the budget decides when to give up.
  return WaitEvents([&] { return QTest::qWaitForWindowExposed(&widget, 10); }, timeoutMs);
}

bool WaitActive(QWidget& widget, int timeoutMs) {
  return WaitEvents([&] { return QTest::qWaitForWindowActive(&widget, 10); }, timeoutMs);
}

bool WaitStarted(QProcess& process, int timeoutMs) {
  WaitBudget budget{std::chrono::milliseconds(timeoutMs)};
  // A failed start leaves Starting for NotRunning, which ends the loop early and gives false.
  while (process.state() == QProcess::Starting && !budget.Spent()) {
    process.waitForStarted(static_cast<int>(budget.NextLook().count()));
  }
  return process.state() == QProcess::Running;
}

bool WaitFinished(QProcess& process, int timeoutMs) {
  WaitBudget budget{std::chrono::milliseconds(timeoutMs)};
  while (process.state() != QProcess::NotRunning) {
    if (budget.Spent()) return false;
    process.waitForFinished(static_cast<int>(budget.NextLook().count()));
  }
  return true;
}

OnceWhileWaiting::OnceWhileWaiting(std::function<bool()> when, std::function<void()> act) {
  timer_.setInterval(5);
  QObject::connect(&timer_, &QTimer::timeout, [this, when = std::move(when), act = std::move(act)] {
    if (done_ || !when()) return;
    // Marked and stopped before act runs, since act may run an event loop of its own.
    done_ = true;
    timer_.stop();
    act();
  });
  timer_.start();
}

}  // namespace qerno::test

#include "support/wait_events.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <thread>

namespace qerno::test {

namespace {

bool RunEventsUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!done()) {
    if (elapsed.elapsed() > ms) return false;
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

}  // namespace

bool WaitEvents(const std::function<bool()>& done, int timeoutMs) { return RunEventsUntil(done, ScaledMs(timeoutMs)); }

void RunEventsFor(int ms) {
  QElapsedTimer elapsed;
  elapsed.start();
  RunEventsUntil([&] { return elapsed.elapsed() >= ms; }, ms);
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + Scaled(std::chrono::milliseconds(timeoutMs));
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

OnceWhileWaiting::OnceWhileWaiting(std::function<bool()> when, std::function<void()> act) {
  timer_.setInterval(5);
  QObject::connect(&timer_, &QTimer::timeout, [this, when = std::move(when), act = std::move(act)] {
    if (done_ || !when()) return;
    done_ = true;
    timer_.stop();
    act();
  });
  timer_.start();
}

}  // namespace qerno::test

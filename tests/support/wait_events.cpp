#include "support/wait_events.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace qerno::test {

bool WaitEvents(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!done()) {
    if (elapsed.elapsed() > timeoutMs) return false;
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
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

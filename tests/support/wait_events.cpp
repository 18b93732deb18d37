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

}  // namespace qerno::test

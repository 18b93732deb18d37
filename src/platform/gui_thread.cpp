#include "platform/gui_thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace qerno::platform {

bool IsGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return ::syscall(SYS_gettid) == ::getpid();
  return QThread::currentThread() == app->thread();
}

void PostToGui(std::function<void()> fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || !fn) return;
  QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void RunOnGui(std::function<void()> fn) {
  if (!fn) return;
  if (IsGuiThread()) {
    fn();
    return;
  }
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || QCoreApplication::closingDown()) return;
  QMetaObject::invokeMethod(app, std::move(fn), Qt::BlockingQueuedConnection);
}

}  // namespace qerno::platform

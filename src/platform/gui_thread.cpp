#include "platform/gui_thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <deque>
#include <mutex>

namespace qerno::platform {

bool IsGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return ::syscall(SYS_gettid) == ::getpid();
  return QThread::currentThread() == app->thread();
}

namespace {

// The posted work itself travels through this queue under our own lock; the event loop
// only carries the order to run the next item. The hand-over from the posting thread to
// the GUI thread is then visible to thread checkers, which cannot see inside Qt's queue.
struct Mailbox {
  std::mutex lock;
  std::deque<std::function<void()>> items;
};

Mailbox& GuiMailbox() {
  static Mailbox mailbox;
  return mailbox;
}

void RunNextPosted() {
  std::function<void()> fn;
  {
    Mailbox& mailbox = GuiMailbox();
    std::lock_guard<std::mutex> guard(mailbox.lock);
    if (mailbox.items.empty()) return;
    fn = std::move(mailbox.items.front());
    mailbox.items.pop_front();
  }
  fn();
}

}  // namespace

void PostToGui(std::function<void()> fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || !fn) return;
  {
    Mailbox& mailbox = GuiMailbox();
    std::lock_guard<std::mutex> guard(mailbox.lock);
    mailbox.items.push_back(std::move(fn));
  }
  QMetaObject::invokeMethod(app, &RunNextPosted, Qt::QueuedConnection);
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

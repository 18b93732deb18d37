#include "platform/gui_thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace qerno::platform {

bool IsGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return ::syscall(SYS_gettid) == ::getpid();
  return QThread::currentThread() == app->thread();
}

namespace {

// The posted work itself travels through this queue under our own lock; the event loop
// only carries the order to run the next item, as a call by name that allocates nothing in
// our code. The hand-over from the posting thread to the GUI thread is then visible to
// thread checkers, which cannot see inside Qt's own queue.
class PostedRunner : public QObject {
  Q_OBJECT

 public:
  Q_INVOKABLE void RunNext() {
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> guard(lock);
      if (items.empty()) return;
      fn = std::move(items.front());
      items.pop_front();
    }
    fn();
  }

  std::mutex lock;
  std::deque<std::function<void()>> items;
};

std::mutex& RunnerLock() {
  static std::mutex lock;
  return lock;
}

// One runner per application object, living on its thread.
PostedRunner* RunnerFor(QCoreApplication* app) {
  static PostedRunner* runner = nullptr;
  static QCoreApplication* owner = nullptr;
  std::lock_guard<std::mutex> guard(RunnerLock());
  if (runner == nullptr || owner != app) {
    // A runner of an earlier application object is left alone: its thread may be gone.
    runner = new PostedRunner;
    runner->moveToThread(app->thread());
    owner = app;
  }
  return runner;
}

}  // namespace

void PostToGui(std::function<void()> fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || !fn) return;
  PostedRunner* runner = RunnerFor(app);
  {
    std::lock_guard<std::mutex> guard(runner->lock);
    runner->items.push_back(std::move(fn));
  }
  QMetaObject::invokeMethod(runner, "RunNext", Qt::QueuedConnection);
}

void RunOnGui(std::function<void()> fn) {
  if (!fn) return;
  if (IsGuiThread()) {
    fn();
    return;
  }
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || QCoreApplication::closingDown()) return;
  // Through the same queue as posted work, with the wait on our own lock, so that what fn
  // did is visibly done when this returns.
  struct Completion {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    void Finish() {
      {
        std::lock_guard<std::mutex> guard(lock);
        done = true;
      }
      changed.notify_all();
    }
  };
  auto completion = std::make_shared<Completion>();
  PostToGui([fn = std::move(fn), completion] {
    try {
      fn();
    } catch (...) {
      completion->Finish();
      throw;
    }
    completion->Finish();
  });
  std::unique_lock<std::mutex> lock(completion->lock);
  completion->changed.wait(lock, [&] { return completion->done; });
}

}  // namespace qerno::platform

#include "gui_thread.moc"

#include "platform/gui_thread.h"
#include "support/deadline_scale.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

namespace qerno::platform {
namespace {

// Runs the event loop until done() or a deadline; false on the deadline.
template <typename Done>
bool SpinUntil(Done done, int timeoutMs = 5000) {
  qerno::test::WaitBudget budget{std::chrono::milliseconds(timeoutMs)};
  while (!done()) {
    if (budget.Spent()) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

TEST(GuiThread, KnowsWhichThreadIsWhich) {
  ASSERT_NE(QCoreApplication::instance(), nullptr);
  EXPECT_TRUE(IsGuiThread());
  std::atomic<int> worker{-1};
  std::thread([&] { worker = IsGuiThread() ? 1 : 0; }).join();
  EXPECT_EQ(worker, 0);
}

TEST(GuiThread, PostedWorkRunsLaterOnTheGuiThreadInOrder) {
  std::vector<int> order;
  std::atomic<bool> allOnGui{true};
  std::thread worker([&] {
    for (int i = 0; i < 5; ++i) {
      PostToGui([&, i] {
        allOnGui = allOnGui && IsGuiThread();
        order.push_back(i);
      });
    }
  });
  worker.join();
  EXPECT_TRUE(order.empty());  // nothing runs until the event loop does
  ASSERT_TRUE(SpinUntil([&] { return order.size() == 5; }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(allOnGui);
}

TEST(GuiThread, RunOnGuiWaitsForTheResult) {
  std::atomic<bool> finished{false};
  int value = 0;
  Qt::HANDLE ranOn = nullptr;
  std::thread worker([&] {
    RunOnGui([&] {
      ranOn = QThread::currentThreadId();
      value = 42;
    });
    // The call returned only after the function ran.
    EXPECT_EQ(value, 42);
    finished = true;
  });
  ASSERT_TRUE(SpinUntil([&] { return finished.load(); }));
  worker.join();
  EXPECT_EQ(ranOn, QThread::currentThreadId());
}

TEST(GuiThread, RunOnGuiFromTheGuiThreadRunsInline) {
  bool ran = false;
  RunOnGui([&] { ran = true; });
  EXPECT_TRUE(ran);
  RunOnGui(nullptr);  // an empty function is ignored
  PostToGui(nullptr);
}

}  // namespace
}  // namespace qerno::platform

#pragma once
// Running work on the GUI thread (the thread of the Qt application object).
#include <functional>

namespace qerno::platform {

// Queues fn to run on the GUI thread's event loop and returns at once. Dropped when no
// application object exists.
void PostToGui(std::function<void()> fn);

// Runs fn on the GUI thread and waits for it to finish; runs it inline when called on the
// GUI thread. Returns without running it when the application is gone.
void RunOnGui(std::function<void()> fn);

// True on the thread that owns the application object (and when none exists yet, on the
// thread that first asked, so early start-up code counts as the GUI thread).
bool IsGuiThread();

}  // namespace qerno::platform

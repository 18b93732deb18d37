#pragma once
// Running work on the GUI thread (the thread of the Qt application object).
#include <functional>

namespace qerno::platform {

// Queues fn to run on the GUI thread's event loop and returns at once. Dropped when no
// application object exists.
void PostToGui(std::function<void()> fn);

// Runs fn on the GUI thread and waits for it to finish; runs it inline when called on the
// GUI thread. Returns without running it when no application exists or it is closing down,
// so a worker never waits on an event loop that will not run again.
void RunOnGui(std::function<void()> fn);

// True on the thread that owns the application object; before one exists, on the
// process's main thread.
bool IsGuiThread();

}  // namespace qerno::platform

#pragma once
#include <functional>

namespace qerno::test {

// Runs the event loop in short turns until `done` holds or `timeoutMs` has passed;
// false when the time ran out first.
bool WaitEvents(const std::function<bool()>& done, int timeoutMs);

}  // namespace qerno::test

#pragma once
#include <atomic>
#include <cstdint>

namespace qerno::peers {

// A blocking TCP socket listening on 127.0.0.1 at a port the system picks. Returns the
// socket and sets `port`, or -1 (with `port` untouched) when any step fails.
int ListenOnLoopback(uint16_t& port);

// Waits until `fd` is readable, looking at `stop` every 50 ms. false once `stop` is set or
// the wait fails.
bool WaitReadableOrStop(int fd, const std::atomic<bool>& stop);

}  // namespace qerno::peers

#pragma once
#include <cstdint>

namespace qerno::peers {

// A blocking TCP socket listening on 127.0.0.1 at a port the system picks. Returns the
// socket and sets `port`, or -1 (with `port` untouched) when any step fails.
int ListenOnLoopback(uint16_t& port);

}  // namespace qerno::peers

#pragma once
// The messages for the result byte of the login server and the quote servers.

#include <cstdint>
#include <string>

namespace qerno::service {

// Codes 0..11 have their own text; any other n reads "其他错误:" + n.
std::string LoginStatusText(uint8_t code);

}  // namespace qerno::service

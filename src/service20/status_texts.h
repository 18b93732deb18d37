#pragma once
// The messages for the result byte of the login server and the quote servers.

#include <cstdint>
#include <string>

namespace qerno::service {

// Codes 0..11 have their own text; any other n reads "其他错误:" + n.
std::string LoginStatusText(uint8_t code);

// The question that offers another login after a failed one, for the session's last error:
// 256 the login server could not be reached, 257 the link failed after connecting (a
// communication error, never the text of refusal 1), otherwise the server's refusal code.
std::string RetryLoginText(uint16_t lastError);

}  // namespace qerno::service

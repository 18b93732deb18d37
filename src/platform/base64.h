#pragma once
// Base64 with the standard alphabet.
#include <optional>
#include <string>
#include <string_view>

namespace qerno::platform {

// Encodes bytes; with pad unset the trailing '=' are left off.
std::string Base64Encode(std::string_view bytes, bool pad = true);

// Decodes text with or without '=' padding. Characters outside the alphabet (line breaks
// included), a misplaced '=', or a length that no encoding produces give nullopt.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace qerno::platform

#pragma once
// The one check for addresses that come from the service (news, extra login-window pages)
// before anything hands them to the desktop's browser.
#include <string_view>

namespace qerno::service {

// Whether a text is an http or https address the desktop may open: the scheme in any case,
// something after it, and no blank or control character.
bool IsWebAddress(std::string_view url);

}  // namespace qerno::service

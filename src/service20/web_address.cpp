/*
 * Compares the start of the text with two schemes, then scans its bytes; host and path are not
 * parsed.
 */
#include "service20/web_address.h"

#include <algorithm>
#include <string_view>

namespace qerno::service {

bool IsWebAddress(std::string_view url) {
  auto startsWith = [&](std::string_view scheme) {
    if (url.size() <= scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
      const char c = url[i];
      if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != scheme[i]) return false;
    }
    return true;
  };
  if (!startsWith("http://") && !startsWith("https://")) return false;
  return std::none_of(url.begin(), url.end(), [](char c) {
    // As a signed char, a UTF-8 byte from 0x80 up would be negative and fail the 0x20 test.
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
  });
}

}  // namespace qerno::service

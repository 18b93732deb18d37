#pragma once
// Conversions between the GBK bytes of files and packets and the UTF-8 text used in memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qerno::platform {

// GBK (read as GB18030, its superset) to UTF-8. Bytes that do not decode become U+FFFD;
// never throws.
std::string GbkToUtf8(std::string_view gbk);
// UTF-8 to GBK. Characters GBK cannot hold, and malformed UTF-8, become '?'; never throws.
std::string Utf8ToGbk(std::string_view utf8);

// Big5 (traditional Chinese) in both directions, with the same replacement rules.
std::string Big5ToUtf8(std::string_view big5);
std::string Utf8ToBig5(std::string_view utf8);

// True for the first byte of a GBK double-byte character (0x81..0xFE).
bool IsGbkLeadByte(uint8_t byte);

// The longest prefix of at most maxBytes bytes that does not split a double-byte character
// (nor a GB18030 four-byte one).
std::string_view CutGbk(std::string_view gbk, size_t maxBytes);

// The bytes of a fixed-width text field up to its first NUL, never reading past width.
std::string FixedField(const char* field, size_t width);

// Copies GBK text into a fixed-width field: cut on a character boundary to fit, the rest
// of the field filled with NULs. With terminated set, one byte is kept for a closing NUL.
void StoreFixedField(char* field, size_t width, std::string_view gbk, bool terminated = false);

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

}  // namespace qerno::platform

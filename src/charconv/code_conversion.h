// Simplified/traditional conversion between GBK text and Big5 text, one double-byte
// character at a time, through the tables of code_tables.h. Lookups only read
// constant data: they take no lock and may run on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qerno::charconv {

// The Big5 code of the preferred traditional form of one GBK code, as two bytes, lead
// byte first; a code without a row comes back as its own two bytes.
std::string GBKCodeToBig5(int32_t code);
// The GBK code of one Big5 code, as two bytes; a code without a row comes back as its
// own two bytes.
std::string Big5CodeToGBK(int32_t code);

// Whole texts. A byte below 80 is copied; a byte of 80 or above is joined with the
// next byte, whatever that is, and the pair is converted as one code. A lead byte
// left at the end is dropped, so the result is never longer than the text: callers
// write it back into the fixed-size field it came from.
std::string GBKToBig5(std::string_view text);
std::string Big5ToGBK(std::string_view text);

}  // namespace qerno::charconv

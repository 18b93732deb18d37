// Small helpers over ICU shared by the table generators: one double-byte code of a
// Windows code page to a Unicode code point and back, and an ICU transform of one
// code point. Everything here fails loudly; a generator that cannot trust ICU must
// not write a table.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <unicode/translit.h>
#include <unicode/ucnv.h>
#include <unicode/uversion.h>

namespace qerno::gen {

[[noreturn]] void Fail(const std::string& message);

// One ICU converter with substitution turned off, so an unmapped code reads as
// "no character" instead of a replacement character.
class CodePage {
 public:
  explicit CodePage(const char* name);
  ~CodePage();
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;

  // The code point of the double-byte code lead x 256 + trail, when the code page
  // maps it to exactly one code point. With roundTripOnly, also only when that code
  // point maps back to the same two bytes (a code page may give two codes one
  // character, and then only one of them is that character's code).
  std::optional<char32_t> Decode(uint32_t code, bool roundTripOnly = true) const;
  // The double-byte code of a code point; none when the code page has no
  // double-byte code for it (single bytes and unmapped characters).
  std::optional<uint32_t> Encode(char32_t c) const;

 private:
  UConverter* converter_ = nullptr;
};

// An ICU transliterator applied to single code points.
class Transform {
 public:
  explicit Transform(const char* id);
  std::u32string Apply(char32_t c) const;

 private:
  std::unique_ptr<icu::Transliterator> transliterator_;
};

// "ICU 72.1, Unicode 15.0": written into every generated file so that a later
// difference can be traced to the ICU release it came from.
std::string IcuVersionText();

}  // namespace qerno::gen

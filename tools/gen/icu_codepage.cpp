/*
 * Opens ICU converters and transliterators and turns their status codes into two outcomes: a
 * constructor that gets no usable ICU object ends the process through Fail, while a code or
 * character without a mapping gives an empty optional. Decode leans on Encode for its round-trip
 * check, and both reset and reuse one converter, so a CodePage must not be used by two threads at
 * once.
 */
#include "icu_codepage.h"

#include <cstdio>
#include <cstdlib>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace qerno::gen {

void Fail(const std::string& message) {
  std::fprintf(stderr, "generator: %s\n", message.c_str());
  std::exit(1);
}

CodePage::CodePage(const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  converter_ = ucnv_open(name, &status);
  if (U_FAILURE(status)) Fail(std::string("cannot open code page ") + name + ": " + u_errorName(status));
  status = U_ZERO_ERROR;
  // ICU calls return at once when status already holds a failure, so the one check below covers
  // both callbacks.
  ucnv_setToUCallBack(converter_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(converter_, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) Fail(std::string("cannot set up code page ") + name);
}

CodePage::~CodePage() { ucnv_close(converter_); }

std::optional<char32_t> CodePage::Decode(uint32_t code, bool roundTripOnly) const {
  const char bytes[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  UChar out[8];
  UErrorCode status = U_ZERO_ERROR;
  ucnv_reset(converter_);
  const int32_t n = ucnv_toUChars(converter_, out, 8, bytes, 2, &status);
  if (U_FAILURE(status) || n <= 0) return std::nullopt;
  const icu::UnicodeString text(out, n);
  // 0x0041 goes in as the bytes 00 41; where those are two characters the count is 2 and the code
  // is refused.
  if (text.countChar32() != 1) return std::nullopt;
  const char32_t c = static_cast<char32_t>(text.char32At(0));
  // Only round-trip mappings count: a one-way "best fit" is not the character.
  if (roundTripOnly && Encode(c) != code) return std::nullopt;
  return c;
}

std::optional<uint32_t> CodePage::Encode(char32_t c) const {
  const icu::UnicodeString text(static_cast<UChar32>(c));
  char out[8];
  UErrorCode status = U_ZERO_ERROR;
  ucnv_reset(converter_);
  const int32_t n = ucnv_fromUChars(converter_, out, 8, text.getBuffer(), text.length(), &status);
  // A one-byte result has n == 1 and is refused here; the bytes 0x81 0x40 give 0x8140.
  if (U_FAILURE(status) || n != 2) return std::nullopt;
  // Without the unsigned char step, a signed char 0x81 would widen to 0xFFFFFF81.
  return (static_cast<uint32_t>(static_cast<unsigned char>(out[0])) << 8) |
         static_cast<unsigned char>(out[1]);
}

Transform::Transform(const char* id) {
  UParseError parseError;
  UErrorCode status = U_ZERO_ERROR;
  transliterator_.reset(
      icu::Transliterator::createInstance(icu::UnicodeString::fromUTF8(id), UTRANS_FORWARD, parseError, status));
  if (U_FAILURE(status) || !transliterator_) Fail(std::string("cannot open transform ") + id);
}

std::u32string Transform::Apply(char32_t c) const {
  icu::UnicodeString text(static_cast<UChar32>(c));
  transliterator_->transliterate(text);
  std::u32string out;
  for (int32_t i = 0; i < text.length();) {
    const UChar32 cp = text.char32At(i);
    out.push_back(static_cast<char32_t>(cp));
    // A code point above U+FFFF takes two UTF-16 units, so a fixed step of one would read it
    // twice.
    i += U16_LENGTH(cp);
  }
  return out;
}

std::string IcuVersionText() {
  UVersionInfo icu;
  UVersionInfo unicode;
  u_getVersion(icu);
  u_getUnicodeVersion(unicode);
  char text[64];
  std::snprintf(text, sizeof text, "ICU %d.%d, Unicode %d.%d", icu[0], icu[1], unicode[0], unicode[1]);
  return text;
}

}  // namespace qerno::gen

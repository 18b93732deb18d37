// Writes resources/pinyin_initials.inc: one byte for each GBK double-byte code whose
// lead and trail bytes both lie in A1..FE (94 x 94 = 8,836), at index
// (lead - A1) x 94 + (trail - A1), for the code search by pinyin initials.
//
//   hanzi                      the upper-case first letter of its reading from ICU's
//                              Han-Latin transform
//   full-width digits and      the ASCII digit or upper-case letter, so that a name
//   Latin letters, pinyin      written with them is found by the same typed text
//   letters with tone marks
//   everything else            kNoInitial (7F): symbols, Greek, Cyrillic, kana,
//                              unassigned and user-defined codes
//
// kNoInitial is copied into the initials text of a name, so it must be a byte that a
// typed search text never holds: not 0 (it would cut the text), not a space or a
// printable sign. DEL is plain ASCII, so the initials text stays valid in any text
// encoding, and a line edit does not let it be typed.
//
// Usage: gen_pinyin_initials <output folder>, or --icu-version to print the ICU release it uses
#include <cstdio>
#include <string>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include "icu_codepage.h"

namespace {

using qerno::gen::CodePage;
using qerno::gen::Fail;
using qerno::gen::Transform;

constexpr unsigned char kNoInitial = 0x7F;

bool IsHan(char32_t c) {
  UErrorCode status = U_ZERO_ERROR;
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_IDEOGRAPHIC) &&
         uscript_getScript(static_cast<UChar32>(c), &status) == USCRIPT_HAN;
}

unsigned char AsciiInitial(char32_t c) {
  if (c >= U'a' && c <= U'z') return static_cast<unsigned char>(c - U'a' + 'A');
  if (c >= U'A' && c <= U'Z') return static_cast<unsigned char>(c);
  return kNoInitial;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) Fail("usage: gen_pinyin_initials <output folder> | --icu-version");
  if (std::string(argv[1]) == "--icu-version") {
    std::printf("%s\n", qerno::gen::IcuVersionText().c_str());
    return 0;
  }
  const std::string path = std::string(argv[1]) + "/pinyin_initials.inc";
  const CodePage gbk("windows-936-2000");
  const Transform hanToLatin("Han-Latin");
  const Transform latinToAscii("Latin-ASCII");

  std::vector<unsigned char> table;
  int hanzi = 0;
  int withoutReading = 0;
  for (int lead = 0xA1; lead <= 0xFE; ++lead) {
    for (int trail = 0xA1; trail <= 0xFE; ++trail) {
      const auto c = gbk.Decode(static_cast<uint32_t>(lead << 8 | trail));
      unsigned char initial = kNoInitial;
      if (!c) {
        // not a character of the code page
      } else if (IsHan(*c)) {
        ++hanzi;
        const std::u32string latin = hanToLatin.Apply(*c);
        if (!latin.empty() && latin[0] != *c) {
          const std::u32string ascii = latinToAscii.Apply(latin[0]);
          if (!ascii.empty()) initial = AsciiInitial(ascii[0]);
        }
        if (initial == kNoInitial) ++withoutReading;
      } else if (*c >= 0xFF10 && *c <= 0xFF19) {
        initial = static_cast<unsigned char>('0' + (*c - 0xFF10));
      } else if (*c >= 0xFF21 && *c <= 0xFF3A) {
        initial = static_cast<unsigned char>('A' + (*c - 0xFF21));
      } else if (*c >= 0xFF41 && *c <= 0xFF5A) {
        initial = static_cast<unsigned char>('A' + (*c - 0xFF41));
      } else {
        UErrorCode status = U_ZERO_ERROR;
        if (u_isalpha(static_cast<UChar32>(*c)) && uscript_getScript(static_cast<UChar32>(*c), &status) == USCRIPT_LATIN) {
          const std::u32string ascii = latinToAscii.Apply(*c);
          if (ascii.size() == 1) initial = AsciiInitial(ascii[0]);
        }
      }
      table.push_back(initial);
    }
  }
  if (table.size() != 94 * 94) Fail("table size");
  // GB2312 alone holds 6,763 hanzi in these rows; every one of them must have a reading.
  if (hanzi < 6763 || withoutReading != 0) {
    Fail("hanzi " + std::to_string(hanzi) + ", without reading " + std::to_string(withoutReading));
  }

  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) Fail("cannot write " + path);
  std::fprintf(out,
               "// Pinyin initials of the GBK codes A1A1..FEFE, 94 x 94 bytes, from tools/gen/gen_pinyin_initials.cpp\n"
               "// (%s). 0x7F: no initial. Generated; do not edit.\n",
               qerno::gen::IcuVersionText().c_str());
  for (size_t i = 0; i < table.size(); ++i) {
    std::fprintf(out, "0x%02X,%s", table[i], (i % 16 == 15 || i + 1 == table.size()) ? "\n" : " ");
  }
  if (std::fclose(out) != 0) Fail("cannot write " + path);
  return 0;
}

// Names converted between GBK and Big5 come from the server's code table files.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "charconv/code_conversion.h"

namespace {

// Each pair gives two bytes and each byte below 80 outside a pair one; a lead byte
// left at the end gives nothing.
size_t ExpectedSize(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++n;
    } else if (i + 1 < text.size()) {
      n += 2;
      ++i;
    }
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so a read past the end of the text is caught.
  auto copy = std::make_unique<char[]>(size == 0 ? 1 : size);
  for (size_t i = 0; i < size; ++i) copy[i] = static_cast<char>(data[i]);
  const std::string_view text(copy.get(), size);
  const size_t expected = ExpectedSize(text);
  const std::string big5 = qerno::charconv::GBKToBig5(text);
  const std::string gbk = qerno::charconv::Big5ToGBK(text);
  if (big5.size() != expected || gbk.size() != expected) std::abort();
  // The whole pairs of a converted text convert again without losing a byte.
  if (qerno::charconv::Big5ToGBK(big5).size() != ExpectedSize(big5)) std::abort();
  if (size >= 4) {
    int32_t code = 0;
    for (int i = 0; i < 4; ++i) code = code << 8 | data[i];
    if (qerno::charconv::GBKCodeToBig5(code).size() != 2 || qerno::charconv::Big5CodeToGBK(code).size() != 2) std::abort();
  }
  return 0;
}

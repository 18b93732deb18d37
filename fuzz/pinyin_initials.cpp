// Instrument names come from the server's code table and from user files.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "quotechannel/store/code_search.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so a read past the end of the text is caught.
  auto copy = std::make_unique<char[]>(size == 0 ? 1 : size);
  for (size_t i = 0; i < size; ++i) copy[i] = static_cast<char>(data[i]);
  const std::string_view text(copy.get(), size);
  const std::string initials = qerno::channel::PinyinInitials(text);
  if (initials.size() > size) std::abort();
  const std::vector<uint8_t> shortTable(size % 97);
  qerno::channel::PinyinInitials(text, shortTable);
  return 0;
}

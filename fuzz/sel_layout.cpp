// Instrument list files "cfg\*.Sel" come from older versions, other programs and users.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "quotechannel/store/sel_files.h"

using qerno::channel::kLayoutSize;
using qerno::channel::kOldLayoutSize;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto bytes = std::as_bytes(std::span<const uint8_t>(data, size));
  const auto layout = qerno::channel::LayoutFromBytes(bytes);
  if (layout.has_value() != (size >= kOldLayoutSize)) std::abort();
  if (layout && size >= kLayoutSize && std::memcmp(&*layout, data, kLayoutSize) != 0) std::abort();
  return 0;
}

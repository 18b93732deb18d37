// A tick file is written by the live road while the report reads it, and frames on the
// trading program's socket come from another process. The first eight bytes are the
// report's start and end keys, the rest the tick file; the report never lists more ticks
// than the file holds whole records after the first. Every 20 bytes are also read as a
// frame of the local link.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "mainwin/dialogs/tick_report.h"
#include "platform/local_link.h"

using namespace qerno;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  int32_t fromKey = 0;
  int32_t toKey = 0;
  std::memcpy(&fromKey, data, 4);
  std::memcpy(&toKey, data + 4, 4);
  const std::string_view file(reinterpret_cast<const char*>(data + 8), size - 8);
  const size_t records = file.size() / 22;
  const auto rows = mainwin::BuildTickReport(file, fromKey, toKey, "x");
  if (rows.size() > (records == 0 ? 0 : records - 1)) std::abort();
  for (const auto& row : rows) {
    if (row.price <= 0) std::abort();
  }

  for (size_t at = 0; at + platform::kLinkFrameBytes <= size; at += platform::kLinkFrameBytes) {
    std::array<std::byte, platform::kLinkFrameBytes> bytes{};
    std::memcpy(bytes.data(), data + at, bytes.size());
    if (const auto frame = platform::DecodeLinkFrame(bytes)) {
      if (platform::EncodeLinkFrame(*frame) != bytes) std::abort();
    }
  }
  return 0;
}

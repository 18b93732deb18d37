// "ServerInfo.dat" arrives from the server; "SysFunc.Dat" may be any file a user copied in.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "quotechannel/store/program_files.h"

using namespace qerno::channel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto bytes = std::as_bytes(std::span<const uint8_t>(data, size));
  const TServerInfo info = ServerInfoFromBytes(bytes);
  const double codeTableDate = info.CodeTableDate;
  const double serverTime = info.ServerTime;
  // Whatever the bytes, even none, the build must be this client's own and both times must be
  // finite, neither NaN nor infinity.
  if (info.ClientBuild != kClientBuild || !std::isfinite(codeTableDate) || !std::isfinite(serverTime)) {
    std::abort();
  }
  auto table = std::make_unique<TIndicatorTable>();
  IndicatorTableFromBytes(bytes, *table);
  // Counts the records the input fills completely. With two and a half records whole is 2, and row
  // 2, only half supplied, must have an empty name. A full table has no such row, so the index is
  // tested first.
  const size_t whole = std::min(size, kIndicatorTableSize) / sizeof(TIndicatorDef);
  if (whole < table->size() && (*table)[whole].Name[0] != '\0') std::abort();
  return 0;
}

#pragma once
// SHA-1 as the 2.0 service computes it: the standard algorithm, with each of the five
// result words stored little-endian ("abc" gives 36 3e 99 a9 6a 81 06 47 ...).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace qerno::service {

using TSha1Digest = std::array<uint8_t, 20>;

class TSecHash {
public:
  // Every call starts from the initial state; the text's bytes are hashed as unsigned bytes,
  // embedded NULs included.
  void HashString(std::string_view text, TSha1Digest& digest);
  void HashBytes(std::span<const uint8_t> bytes, TSha1Digest& digest);

private:
  void Reset();
  void Update(const uint8_t* bytes, size_t count);
  void Finish(TSha1Digest& digest);
  void ProcessBlock();

  std::array<uint32_t, 5> state_{};
  std::array<uint8_t, 64> block_{};
  size_t blockUsed_ = 0;
  uint64_t totalBytes_ = 0;
};

}  // namespace qerno::service

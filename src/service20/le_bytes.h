/*
 * Builds and splits integers by shifts, lowest byte first, so the host's byte order and alignment
 * do not matter. The Put functions overwrite bytes the vector must already hold; the Append ones
 * grow it.
 */
#pragma once
// Little-endian reads and writes of the payloads' integers. Callers check the bounds.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qerno::service {

inline uint16_t U16(std::span<const uint8_t> p, size_t at) {
  return static_cast<uint16_t>(p[at] | (p[at + 1] << 8));
}

inline uint32_t U32(std::span<const uint8_t> p, size_t at) {
  // Widened before shifting: a promoted int would push a top byte of 0x80 or more into the sign
  // bit.
  return static_cast<uint32_t>(p[at]) | (static_cast<uint32_t>(p[at + 1]) << 8) |
         (static_cast<uint32_t>(p[at + 2]) << 16) | (static_cast<uint32_t>(p[at + 3]) << 24);
}

inline void Put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  // 0x12345678 is stored as 78 56 34 12.
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void Append16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void Append32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace qerno::service

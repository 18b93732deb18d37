#pragma once
// Small helpers shared by the bar and tick file tests: DOS times to build records with,
// and the columns of a bar list to compare against.
#include <cstdint>
#include <vector>

#include "quotechannel/store/kline_records.h"

namespace qerno::test {}
namespace qerno::channel::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;

// DOS date-time of a calendar date and clock time.
inline int32_t Dos(int year, int month, int day, int hour, int minute, int second = 0) {
  return static_cast<int32_t>(static_cast<uint32_t>(year - 1980) << 25 | static_cast<uint32_t>(month) << 21 |
                              static_cast<uint32_t>(day) << 16 | static_cast<uint32_t>(hour) << 11 |
                              static_cast<uint32_t>(minute) << 5 | static_cast<uint32_t>(second / 2));
}

// The compact date-time (the DOS date-time shifted right by 5) of a calendar date and clock time.
inline int32_t Compact(int year, int month, int day, int hour, int minute) {
  return static_cast<int32_t>(static_cast<uint32_t>(Dos(year, month, day, hour, minute)) >> 5);
}

inline std::vector<int32_t> Keys(const std::vector<TBarRecord>& bars) {
  std::vector<int32_t> keys;
  for (const auto& b : bars) keys.push_back(b.TimeKey);
  return keys;
}

inline std::vector<int32_t> Volumes(const std::vector<TBarRecord>& bars) {
  std::vector<int32_t> v;
  for (const auto& b : bars) v.push_back(b.BarVolume);
  return v;
}

}  // namespace qerno::channel::test

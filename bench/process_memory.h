// What the benchmark's own process holds in memory, for the benchmarks that watch it over
// long runs.
#pragma once

#include <malloc.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

namespace qerno::bench {

// Resident bytes, as the system counts them.
inline size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Bytes the heap holds in use: what a leak adds to, whatever pages the heap keeps resident
// from a larger run before.
inline size_t HeapBytes() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

}  // namespace qerno::bench

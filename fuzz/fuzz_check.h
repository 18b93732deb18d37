#pragma once
// A fuzz target's check: on failure it names the check's file and line before it aborts,
// so that a fault a short run in CI finds can be read from its log alone.
#include <cstdio>
#include <cstdlib>

namespace qerno::fuzz {

inline void Check(bool ok, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "%s:%u: check failed\n", file, line);
  std::abort();
}

}  // namespace qerno::fuzz

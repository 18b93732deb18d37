// The two simplified/traditional conversion tables: GBK code to Big5 code and back.
// They are constant data built into the program from resources/*.inc, which the
// generator in tools/gen writes; the order of the keys, which the binary search relies
// on, is checked when this library is compiled.
#pragma once

#include <array>
#include <cstdint>

namespace qerno::charconv {

// One row: Key is the double-byte code looked up, Value the code it converts to,
// each as lead byte x 256 + trail byte.
struct TCodePair {
  int32_t Key;
  int32_t Value;
};
static_assert(sizeof(TCodePair) == 8);

inline constexpr int CodePairCount = 13468;

// Keys (GBK) in non-decreasing order; the rows of one key are in order of
// preference of its traditional forms, the first being the preferred one.
extern const std::array<TCodePair, CodePairCount> GBKToBig5Table;
// Keys (Big5) strictly ascending, one row for every Big5 code A140..A3BF, A440..C67E,
// C940..F9DC; exactly the rows of GBKToBig5Table with key and value exchanged.
extern const std::array<TCodePair, CodePairCount> Big5ToGBKTable;

// The start-up step of the conversion module. The tables are complete before any
// code runs, so there is nothing left to fill; the call stays so that start-up keeps
// its order, and it may be made any number of times from any thread.
void InitCodeTables();

}  // namespace qerno::charconv

#include "charconv/code_tables.h"

#include <cstddef>

namespace qerno::charconv {

constexpr std::array<TCodePair, CodePairCount> GBKToBig5Table = {{
#include "gbk_to_big5.inc"
}};

constexpr std::array<TCodePair, CodePairCount> Big5ToGBKTable = {{
#include "big5_to_gbk.inc"
}};

namespace {

// Checks cheap enough for every compiler's constant evaluation; that each table is the
// other's mirror is left to the tests and the generator. A short generated file would
// leave zero rows at the end, which no code holds.
constexpr bool AllRowsFilled(const std::array<TCodePair, CodePairCount>& table) {
  for (const TCodePair& row : table) {
    if (row.Key <= 0 || row.Key > 0xFFFF || row.Value <= 0 || row.Value > 0xFFFF) return false;
  }
  return true;
}

constexpr bool KeysAscend(const std::array<TCodePair, CodePairCount>& table, bool strictly) {
  for (std::size_t i = 1; i < table.size(); ++i) {
    if (strictly ? table[i - 1].Key >= table[i].Key : table[i - 1].Key > table[i].Key) return false;
  }
  return true;
}

static_assert(AllRowsFilled(GBKToBig5Table) && AllRowsFilled(Big5ToGBKTable), "a table has empty rows");
static_assert(KeysAscend(Big5ToGBKTable, true), "Big5 keys must ascend strictly");
static_assert(KeysAscend(GBKToBig5Table, false), "GBK keys must not descend");

}  // namespace

void InitCodeTables() {}

}  // namespace qerno::charconv

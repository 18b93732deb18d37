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

// A short generated file would leave zero rows at the end, which no code holds.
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

// Each Big5 row stands in the GBK table with key and value exchanged. Both tables
// have the same number of rows and Big5 keys are unique, so this also makes the GBK
// table hold nothing else, provided no GBK row repeats.
constexpr bool Mirrored() {
  for (const TCodePair& row : Big5ToGBKTable) {
    std::size_t low = 0;
    std::size_t high = GBKToBig5Table.size();
    while (low < high) {  // first row whose key is not below row.Value
      const std::size_t mid = (low + high) / 2;
      if (GBKToBig5Table[mid].Key < row.Value) low = mid + 1; else high = mid;
    }
    bool found = false;
    for (std::size_t i = low; i < GBKToBig5Table.size() && GBKToBig5Table[i].Key == row.Value; ++i) {
      if (GBKToBig5Table[i].Value == row.Key) found = true;
    }
    if (!found) return false;
  }
  return true;
}

constexpr bool NoRepeatedGbkRow() {
  for (std::size_t i = 1; i < GBKToBig5Table.size(); ++i) {
    for (std::size_t j = i; j > 0 && GBKToBig5Table[j - 1].Key == GBKToBig5Table[i].Key; --j) {
      if (GBKToBig5Table[j - 1].Value == GBKToBig5Table[i].Value) return false;
    }
  }
  return true;
}

static_assert(AllRowsFilled(GBKToBig5Table) && AllRowsFilled(Big5ToGBKTable), "a table has empty rows");
static_assert(KeysAscend(Big5ToGBKTable, true), "Big5 keys must ascend strictly");
static_assert(KeysAscend(GBKToBig5Table, false), "GBK keys must not descend");
static_assert(NoRepeatedGbkRow() && Mirrored(), "the tables must mirror each other");

}  // namespace

void InitCodeTables() {}

}  // namespace qerno::charconv
